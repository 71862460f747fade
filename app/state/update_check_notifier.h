#pragma once

#include "platform/update_check.h"
#include "settings/app_settings.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The state of the update check.
struct UpdateCheckStatus {
    std::optional<LatestRelease> release;
    bool checking = false;
    /// The banner was hidden until the next start.
    bool hiddenThisRun = false;

    /// The release when it is newer than this build.
    std::optional<LatestRelease> available() const;
    bool showsBanner(const AppSettings& settings) const;
};

/// What the update check works with.
struct UpdateCheckSetup {
    bool demo = false;
    /// Checks are possible here at all (not installed by a package manager, a feed site set).
    bool available = true;
    std::function<AppSettings()> settings;
    std::function<QCoro::Task<void>(std::function<AppSettings(const AppSettings&)>)> update;
    Clock clock = systemClock;
    Delay delay = defaultDelay();
    /// Reads the release from the feed.
    std::function<QCoro::Task<LatestRelease>()> fetch;
    /// A whole number from 0 to 6600: the spread of the automatic check's time.
    std::function<int()> spread;
};

/// Looks for a newer release: by itself about once a day in the automatic mode (not in the demo), or
/// when asked. Nothing is downloaded or installed; the answer is kept in the settings.
class UpdateCheckNotifier : public QObject {
    Q_OBJECT

public:
    explicit UpdateCheckNotifier(UpdateCheckSetup setup, QObject* parent = nullptr);
    ~UpdateCheckNotifier() override;

    /// The wait of the workspace's automatic check (a test's virtual time in place of the real one).
    static Delay& workspaceDelay();

    const UpdateCheckStatus& status() const { return m_status; }
    /// Checks are available here and this is not the demo workspace.
    bool applies() const { return m_setup.available && !m_setup.demo; }

    /// Reads the feed now (a check already running gives its known release instead); none when checks
    /// are not available here. A failure reaches the caller.
    QCoro::Task<std::optional<LatestRelease>> checkNow();
    /// Hides the banner of the newer release for this run, and for good unless it is critical.
    QCoro::Task<void> dismiss();
    QCoro::Task<void> setMode(UpdateCheckMode mode);
    /// Arms the automatic check for the current mode (none unless it applies and the mode is automatic).
    void schedule();
    /// Cancels the waiting automatic check for good: the workspace is going.
    void dispose();
    /// Whether an automatic check is waiting.
    bool armed() const { return m_armed; }
    /// The settings changed: a new mode arms the schedule again.
    void settingsChanged();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> waitThenCheck(std::chrono::seconds delay, quint64 generation);
    void setStatus(UpdateCheckStatus status);
    AppSettings settings() const { return m_setup.settings ? m_setup.settings() : AppSettings(); }

    UpdateCheckSetup m_setup;
    UpdateCheckStatus m_status;
    std::optional<DateTime> m_lastAttempt;
    UpdateCheckMode m_mode = UpdateCheckMode::ask;
    quint64 m_generation = 0;
    bool m_armed = false;
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace pelmora
