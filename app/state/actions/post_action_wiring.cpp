#include "state/actions/post_action_wiring.h"

#include "state/publish_run_state.h"
#include "state/results/result_notices.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_run_session.h"
#include "state/run/publish_surface.h"
#include "state/run/publish_surface_notifier.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/app_scheduler.h"

#include <QGuiApplication>

namespace pelmora {

namespace {

/// A run session of the surface, as the post actions see it.
class SurfaceRunSession final : public PostRunSession {
public:
    explicit SurfaceRunSession(std::shared_ptr<PublishRunSession> session) : m_session(std::move(session)) {}

    const std::shared_ptr<PublishRunSession>& session() const { return m_session; }
    PublishPauseSignalPtr pauseSignal() const override { return m_session->pauseSignal(); }
    void progress(const PostProgress& progress) override { m_session->progress(progress); }
    QCoro::Task<void> finish(std::optional<PostProgress> progress, std::optional<QString> error,
                             QSet<QString> unknown) override
    {
        const auto session = m_session;
        const PublishSurfaceState last = co_await session->finish(progress, error, unknown);
        Q_UNUSED(last);
    }
    bool ended() const override { return m_session->ended(); }

private:
    std::shared_ptr<PublishRunSession> m_session;
};

} // namespace

PostActionSeams appPostActionSeams(std::shared_ptr<AppServices> services, std::shared_ptr<PublishRunKeeper> keeper,
                                   QPointer<PublishSurfaceNotifier> surface, QPointer<AppScheduler> scheduler,
                                   QPointer<PublishSheetOpenNotifier> sheetOpen)
{
    const std::weak_ptr<AppServices> weakServices = services;
    PostActionSeams seams = standInPostActionSeams(std::move(services));
    seams.planReminders = [scheduler](PostPtr post) -> QCoro::Task<void> {
        if (scheduler)
            co_await scheduler->planReminders(post);
    };
    seams.cancelReminders = [scheduler](PostPtr post) -> QCoro::Task<void> {
        if (scheduler)
            co_await scheduler->cancelReminders(post);
    };
    seams.announce = [weakServices, sheetOpen](PostPtr post, QStringList changed, bool discarded) -> QCoro::Task<void> {
        const auto container = weakServices.lock();
        if (!container)
            co_return;
        std::optional<Qt::ApplicationState> state;
        if (qGuiApp)
            state = qGuiApp->applicationState();
        const RunEndDelivery delivery = tappedRunDelivery(state, sheetOpen && sheetOpen->value() >= 1);
        const QSet<QString> changedIds(changed.begin(), changed.end());
        co_await announcePublishResult(container, post, changedIds, delivery, discarded);
    };
    const std::weak_ptr<PublishRunKeeper> weakKeeper = keeper;
    seams.keeperBegin = [weakKeeper](const QString& postId) {
        if (const auto k = weakKeeper.lock())
            k->begin(postId);
    };
    seams.keeperEnd = [weakKeeper](const QString& postId) {
        if (const auto k = weakKeeper.lock()) {
            auto releasing = k->end(postId);
            Q_UNUSED(releasing);
        }
    };
    seams.keeperAlive = [weakKeeper](const QString& postId) {
        if (const auto k = weakKeeper.lock())
            k->alive(postId);
    };
    seams.keeperPlanned = [weakKeeper](const QString& postId, const PublishRunPlan& plan) {
        if (const auto k = weakKeeper.lock())
            k->planned(postId, plan);
    };
    seams.surfaceTitle = [](int networks) { return publishSurfaceTitle(networks); };
    seams.startSession = [surface](const QString& postId, const QList<PublishHostNetwork>& networks,
                                   const QString& title) -> PostRunSessionPtr {
        if (!surface)
            return {};
        return std::make_shared<SurfaceRunSession>(surface->start(postId, networks, title));
    };
    seams.removeSession = [surface](const QString& postId, const PostRunSessionPtr& session) {
        const auto* own = dynamic_cast<const SurfaceRunSession*>(session.get());
        if (surface && own)
            surface->remove(postId, own->session());
    };
    return seams;
}

} // namespace pelmora
