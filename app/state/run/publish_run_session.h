#pragma once

#include "platform/publish_dead_man.h"
#include "platform/publish_host.h"
#include "publish/publish_progress.h"
#include "state/run/publish_surface.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// What a run session runs on besides its collaborators: the clock, the waits of its timers, its log.
struct PublishRunSessionEnvironment {
    Clock clock = systemClock;
    /// Measures the timers (tests); none: platform timers, stopped with the session.
    Delay delay {};
    Logger log { QStringLiteral("publish-run") };
};

/// Accompanies one foreground publish run of one post, from the moment the engine gets the saved post
/// until the run ends. It turns the latest progress into a surface state for the screens and a snapshot
/// for the host, notices when the platform froze the process (its heartbeat finds a gap), pauses the
/// engine while iOS closes the hidden window or ends the background time, and keeps a notice armed 45 s
/// ahead, so that when the platform freezes the process the beats stop and the notice tells the person.
///
/// Calling order: make it and `begin` it once the host networks and the title are known; hand
/// `pauseSignal` to the engine; every progress of the tracker goes to `progress`; when the engine returns,
/// `finish` with the tracker's progress and the targets whose outcome is unknown; when the run throws,
/// `finish` with the error's text. After `finish` or `dispose` every call does nothing.
class PublishRunSession : public std::enable_shared_from_this<PublishRunSession> {
public:
    static constexpr std::chrono::seconds heartbeatEvery { 15 };
    /// Beats further apart than this mean the process was suspended.
    static constexpr std::chrono::seconds suspensionGap { 45 };
    /// On iOS a run that was just suspended is described as continuing this long.
    static constexpr std::chrono::seconds grace { 5 };
    /// The dead-man notice is planned this far ahead.
    static constexpr std::chrono::seconds deadManAhead { 45 };

    using OnCancel = std::function<void()>;
    using OnState = std::function<void(const PublishSurfaceState&)>;

    PublishRunSession(std::shared_ptr<PublishDeadMan> deadMan, std::shared_ptr<PublishHost> host, OnCancel onCancel,
        OnState onState, PublishSurfacePlatform platform, QString postId, bool visible,
        PublishRunSessionEnvironment environment = {});
    ~PublishRunSession();
    PublishRunSession(const PublishRunSession&) = delete;
    PublishRunSession& operator=(const PublishRunSession&) = delete;

    /// Starts the heartbeat and asks the host to begin.
    void begin(QList<PublishHostNetwork> networks, QString title);
    void progress(const PostProgress& progress);
    void windowChanged(bool visible);
    void beat();
    /// Continues a run the platform stopped.
    void continueRun();
    /// Ends the run and gives its final state; a second call only gives that state again.
    QCoro::Task<PublishSurfaceState> finish(std::optional<PostProgress> progress = std::nullopt,
        std::optional<QString> error = std::nullopt, QSet<QString> unknown = {}, PublishRunRetries retries = {});
    /// Ends the session without a final state: the host's hold ends with "Posting stopped"; the dead-man
    /// notice stays planned.
    void dispose();

    /// Given by the caller to the publishing engine; only the session opens and ends its pauses.
    const PublishPauseSignalPtr& pauseSignal() const { return m_pauseSignal; }

    const QString& postId() const { return m_postId; }
    PublishSurfacePlatform platform() const { return m_platform; }
    PublishRunLifecycle lifecycle() const { return m_lifecycle; }
    const PublishSurfaceState& state() const { return m_state; }
    bool visible() const { return m_visible; }
    bool suspended() const { return m_suspended; }
    const std::optional<DateTime>& graceUntil() const { return m_graceUntil; }
    bool ended() const { return m_ended; }
    bool begun() const { return m_begun; }
    bool keeperTookIt() const { return m_keeperTookIt; }
    int freezes() const { return m_freezes; }
    int closings() const { return m_closings; }
    int stops() const { return m_stops; }
    bool heartbeatRunning() const { return m_heartbeatRunning; }

private:
    void publish();
    void alignDeadMan();
    void askHostToBegin();
    void startHeartbeat();
    void startGraceTimer();
    void stopTimers();
    void unsubscribe();
    void onSignal(const PublishHostSignal& signal);
    PublishSurfaceState reduce() const;
    static QCoro::Task<void> heartbeatLoop(
        std::weak_ptr<PublishRunSession> weak, Delay delay, std::uint64_t generation);
    static QCoro::Task<void> graceLoop(std::weak_ptr<PublishRunSession> weak, Delay delay, std::uint64_t generation);
    static QCoro::Task<void> hostBegin(std::weak_ptr<PublishRunSession> weak, std::shared_ptr<PublishHost> host,
        QList<PublishHostNetwork> networks, QString postId, QString title);

    QString m_postId;
    PublishSurfacePlatform m_platform;
    PublishPauseSignalPtr m_pauseSignal;
    std::shared_ptr<PublishHost> m_host;
    std::shared_ptr<PublishDeadMan> m_deadMan;
    OnCancel m_onCancel;
    OnState m_onState;
    Clock m_clock;
    Delay m_delay;
    Logger m_log;
    QMetaObject::Connection m_events;
    PublishRunLifecycle m_lifecycle = PublishRunLifecycle::preparing;
    std::optional<PostProgress> m_progress;
    QSet<QString> m_outcomeUnknown;
    PublishRunRetries m_retries;
    bool m_visible;
    std::optional<DateTime> m_graceUntil;
    DateTime m_lastBeat;
    bool m_suspended = false;
    bool m_deadManArmed = false;
    std::optional<QString> m_armedText;
    std::optional<QString> m_shownText;
    // The timers run on the injected delay; a new generation makes the waiting one end without effect.
    bool m_heartbeatRunning = false;
    std::unique_ptr<QTimer> m_heartbeatTimer;
    std::unique_ptr<QTimer> m_graceTimer;
    std::uint64_t m_heartbeatGeneration = 0;
    std::uint64_t m_graceGeneration = 0;
    bool m_ended = false;
    bool m_begun = false;
    PublishSurfaceState m_state;
    QList<PublishHostNetwork> m_networks;
    QString m_title;
    bool m_keeperTookIt = false;
    int m_freezes = 0;
    int m_closings = 0;
    int m_stops = 0;
};

} // namespace pelmora
