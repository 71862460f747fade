#pragma once

#include "platform/publish_host.h"
#include "publish/publish_progress.h"
#include "state/refresh_tick.h"
#include "state/run/publish_surface.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/delay.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

/// Whether the host's window is there, as far as the keeper knows.
enum class PublishWindowPresence {
    open,
    /// The host said the window is closing.
    gone,
};

/// The application's life-cycle states the keeper tells apart.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

/// Whether the application window is seen in that state.
inline bool isShownLifecycle(AppLifecycleState state)
{
    return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

/// Counts the times the phone did not take the session of a post that the person started in front; the
/// shell tells the person with `message`. A desktop never limits a run in the background, so nothing
/// counts there.
class PublishKeepAliveRefused : public RefreshTick {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    using RefreshTick::RefreshTick;

    /// What the shell tells the person at each refusal.
    static QString message();
};

/// The single owner of the publish host. Several parties want the host's session of a post for
/// overlapping times (the post actions for the whole publish call, the run session while it runs); the
/// keeper counts their holds, begins the host's session on the first hold and again whenever networks
/// or a title become known, keeps the host's "update"s to changes and a refresh at most once a minute,
/// and ends the session when the last hold goes. Main thread only; the host never breaks a run: its
/// failures are printed and count as a session not taken.
class PublishRunKeeper : public std::enable_shared_from_this<PublishRunKeeper> {
public:
    /// An unchanged snapshot goes to the host again only this long after it was last sent.
    static constexpr std::chrono::seconds resendAfter { 60 };
    /// The longest wait for cloud sync before the last release while the application is hidden.
    static constexpr std::chrono::seconds releaseWait { 30 };

    struct Options {
        std::shared_ptr<PublishHost> host;
        std::function<void(const QString& postId)> onCancel;
        std::function<void(const QString& postId)> openPost;
        std::function<void(const QString& title, const QString& body, const QString& postId)> notify;
        /// Awaited, at most `releaseWait`, before the last release while hidden.
        std::function<QCoro::Task<void>()> beforeRelease;
        std::function<void()> onRefused;
        PublishSurfacePlatform platform = PublishSurfacePlatform::desktop;
        bool cancelOnTimeout = false;
        /// The application's life-cycle state; none before it is known.
        std::function<std::optional<AppLifecycleState>()> lifecycleState;
        Clock clock = systemClock;
        /// Measures the release wait; none: a platform timer, stopped as soon as the wait ends.
        Delay delay {};
    };

    explicit PublishRunKeeper(Options options);
    ~PublishRunKeeper();
    PublishRunKeeper(const PublishRunKeeper&) = delete;
    PublishRunKeeper& operator=(const PublishRunKeeper&) = delete;

    /// Holds the post; the first hold begins the host's session. Answers whether the host took it.
    QCoro::Task<bool> hold(QString postId, QList<PublishHostNetwork> networks = {}, std::optional<QString> title = {});
    /// `hold` without networks or title, whose answer nobody needs.
    void begin(const QString& postId);
    /// Begins the host's session of a held post again; false when the post is not held.
    QCoro::Task<bool> retake(QString postId, QList<PublishHostNetwork> networks, std::optional<QString> title = {});
    /// For a held post: the host learns the networks of the run's plan.
    void planned(const QString& postId, const PublishRunPlan& plan);
    void progress(const QString& postId, const PostProgress& progress);
    /// The latest snapshot the post's run session built.
    void sessionUpdate(const QString& postId, const QVariantMap& snapshot);
    /// Something goes on for the post (videos being shrunk): refreshes the host when it is due.
    void alive(const QString& postId);
    /// Releases one hold; the last one ends the host's session with the first summary a release gave.
    QCoro::Task<void> end(QString postId, std::optional<QString> summary = {});
    PublishWindowPresence windowState();
    /// Stops listening to the host and disposes it.
    void dispose();

    /// The posts held, in the order they were first held.
    QStringList heldPosts() const;
    int holdsOf(const QString& postId) const;
    const std::shared_ptr<PublishHost>& host() const { return m_options.host; }

private:
    struct KeptRun;

    KeptRun* find(const QString& postId) const;
    QCoro::Task<bool> beginHost(QString postId, QList<PublishHostNetwork> networks, bool first);
    void send(bool force = false);
    QVariantMap snapshotOf(const KeptRun& run, int otherRuns);
    bool hidden() const;
    bool visible();
    void onSignal(const PublishHostSignal& signal);

    Options m_options;
    std::vector<std::shared_ptr<KeptRun>> m_runs;
    PublishWindowPresence m_presence = PublishWindowPresence::open;
    std::unique_ptr<QObject> m_listener;
    bool m_disposed = false;
};

/// The keeper as the host of one run session: the session's begin, update and end become holds,
/// session snapshots and releases of the keeper, and only the host's window-closing and time-out
/// signals reach the session (cancel and open-post requests are the keeper's).
class KeptPublishHost final : public PublishHost {
public:
    explicit KeptPublishHost(std::shared_ptr<PublishRunKeeper> keeper);
    ~KeptPublishHost() override;

    QCoro::Task<bool> begin(QList<PublishHostNetwork> networks, QString postId, QString title) override;
    QCoro::Task<void> update(QVariantMap snapshot) override;
    QCoro::Task<void> end(QString postId, QString summary) override;
    PublishHostSignals& signals() override { return m_signals; }
    void dispose() override;

private:
    std::shared_ptr<PublishRunKeeper> m_keeper;
    QSet<QString> m_begun;
    PublishHostSignals m_signals;
    QMetaObject::Connection m_forward;
};

} // namespace pelmora
