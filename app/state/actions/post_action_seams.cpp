#include "state/actions/post_action_seams.h"

#include "main/app_services.h"

namespace pelmora {

namespace {

/// A session that only hands the engine a pause signal nobody opens.
class PauseOnlySession final : public PostRunSession {
public:
    PublishPauseSignalPtr pauseSignal() const override { return m_pause; }
    void progress(const PostProgress&) override {}
    QCoro::Task<void> finish(std::optional<PostProgress>, std::optional<QString>, QSet<QString>) override
    {
        m_ended = true;
        co_return;
    }
    bool ended() const override { return m_ended; }

private:
    PublishPauseSignalPtr m_pause = std::make_shared<PublishPauseSignal>();
    bool m_ended = false;
};

QCoro::Task<void> nothingFor(PostPtr)
{
    co_return;
}

} // namespace

PostActionSeams standInPostActionSeams(std::shared_ptr<AppServices> services)
{
    const std::weak_ptr<AppServices> weak = services;
    PostActionSeams seams;
    seams.keeperBegin = [](const QString&) {};
    seams.keeperEnd = [](const QString&) {};
    seams.keeperAlive = [](const QString&) {};
    seams.keeperPlanned = [](const QString&, const PublishRunPlan&) {};
    seams.surfaceTitle = [](int) { return QStringLiteral("Posting"); };
    seams.startSession = [](const QString&, const QList<PublishHostNetwork>&, const QString&) -> PostRunSessionPtr {
        return std::make_shared<PauseOnlySession>();
    };
    seams.removeSession = [](const QString&, const PostRunSessionPtr&) {};
    seams.planReminders = nothingFor;
    seams.cancelReminders = nothingFor;
    seams.changedByRun = [](const PostPtr& before, const PostPtr& after) {
        QStringList changed;
        for (const auto& target : after->targets) {
            const auto earlier = before->targetFor(target.accountId);
            if (!earlier || earlier->status != target.status)
                changed.append(target.accountId);
        }
        return changed;
    };
    seams.announce = [](PostPtr, QStringList, bool) -> QCoro::Task<void> { co_return; };
    seams.refreshNotificationAccess = [] {};
    seams.concludeStoppedRun = [weak](QString postId, std::exception_ptr) -> QCoro::Task<void> {
        // Until the container settles stopped runs, the run at least leaves the journal.
        const auto container = weak.lock();
        if (!container)
            co_return;
        const auto journal = container->journal();
        try {
            co_await journal->release(postId);
        } catch (...) {
        }
    };
    seams.applySkips = [](QString) -> QCoro::Task<PostPtr> { co_return PostPtr(); };
    seams.discardIfComplete = [](QString, QStringList) -> QCoro::Task<bool> { co_return false; };
    seams.discardPosts = [weak](QList<PostPtr> posts, QStringList) -> QCoro::Task<void> {
        // Deletes the posts only: their media files stay until the container can tell which are unused.
        const auto container = weak.lock();
        if (!container)
            co_return;
        const auto repository = container->posts();
        for (const auto& post : posts) {
            const QString postId = post->id;
            co_await repository->delete_(postId);
        }
    };
    return seams;
}

} // namespace pelmora
