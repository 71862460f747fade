#pragma once

#include "util/exceptions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDBusConnection;

namespace pelmora {

/// A call that the user's systemd refused or never answered: the D-Bus error's name and its sentence.
class SystemdCallException : public PelmoraException {
public:
    SystemdCallException(QString errorName, const QString& message);
    const QString& errorName() const { return m_errorName; }

private:
    QString m_errorName;
};

/// The calls of the user's systemd manager (org.freedesktop.systemd1.Manager on the session bus) that the
/// publishing timer needs. Each throws SystemdCallException.
class SystemdUserManager {
public:
    virtual ~SystemdUserManager() = default;
    /// GetUnitFileState: "enabled", "linked", "disabled", "static", "masked", …
    virtual QCoro::Task<QString> unitFileState(QString unit) = 0;
    /// The ActiveState of the unit ("active", "inactive", "activating", "failed", …), loaded for the question.
    virtual QCoro::Task<QString> activeState(QString unit) = 0;
    /// LinkUnitFiles of unit files outside systemd's folders, for good (not only until the next start).
    virtual QCoro::Task<void> linkUnitFiles(QStringList paths) = 0;
    /// EnableUnitFiles, for good.
    virtual QCoro::Task<void> enableUnitFiles(QStringList units) = 0;
    /// Reload: systemd reads its unit files again.
    virtual QCoro::Task<void> reload() = 0;
    /// StartUnit in the mode "replace".
    virtual QCoro::Task<void> startUnit(QString unit) = 0;
};

/// The manager of the user's systemd over `bus`.
std::shared_ptr<SystemdUserManager> systemdUserManagerOnBus(const QDBusConnection& bus);

/// Whether the desktop's periodic task publishes due posts while PELMORA is closed.
enum class PublishTimerState {
    /// systemd runs the timer: what is due goes out every 15 minutes while PELMORA is closed.
    publishing,
    /// Installed but not running: `PublishTimer::enable` turns it on.
    off,
    /// systemd knows no such timer and none was installed beside PELMORA: nothing to turn on.
    notInstalled,
    /// No user systemd answers here, or it keeps the timer from running.
    unavailable,
};

struct PublishTimerStatus {
    PublishTimerState state = PublishTimerState::unavailable;
    /// Why the timer cannot be turned on here (notInstalled, unavailable), as a sentence for the person.
    QString reason;

    bool publishes() const { return state == PublishTimerState::publishing; }
    /// The person can turn it on from the application.
    bool canEnable() const { return state == PublishTimerState::off; }

    friend bool operator==(const PublishTimerStatus&, const PublishTimerStatus&) = default;
};

/// PELMORA's periodic task on the desktop: the systemd user timer "pelmora-publish-due.timer" with its
/// service, which the installation puts in `lib/systemd/user/` of its prefix, asked about and turned on
/// through the user's systemd.
class PublishTimer {
public:
    static const QString timerUnit;
    static const QString serviceUnit;

    /// `unitFolder`: where the installation put the two unit files.
    PublishTimer(std::shared_ptr<SystemdUserManager> manager, QString unitFolder);

    QCoro::Task<PublishTimerStatus> status() const;
    /// Turns the timer on: links the installed units when systemd does not know them, enables the timer,
    /// has systemd read its units again and starts the timer. None once it runs; else why not, as a sentence
    /// for the person.
    QCoro::Task<std::optional<QString>> enable() const;

private:
    std::shared_ptr<SystemdUserManager> m_manager;
    QString m_unitFolder;
};

/// Where an installed PELMORA keeps its systemd user units: `lib/systemd/user` of the prefix whose `bin`
/// holds the running program.
QString installedUnitFolder();

/// The last known state of the publishing timer, for the pages and questions that depend on it; one per
/// process. Main thread only.
class PublishTimerWatch : public QObject {
    Q_OBJECT

public:
    explicit PublishTimerWatch(std::shared_ptr<PublishTimer> timer, QObject* parent = nullptr);

    /// None until the first answer.
    const std::optional<PublishTimerStatus>& last() const { return m_last; }
    /// Asks systemd again; `changed` follows when the answer differs.
    QCoro::Task<PublishTimerStatus> refresh();
    /// Turns the timer on and asks again; none when it runs, else why not.
    QCoro::Task<std::optional<QString>> enable();

Q_SIGNALS:
    void changed();

private:
    void take(const PublishTimerStatus& status);

    std::shared_ptr<PublishTimer> m_timer;
    std::optional<PublishTimerStatus> m_last;
};

/// The application's watch: over the session bus and the installed units; none without an application.
PublishTimerWatch* publishTimerWatch();

} // namespace pelmora
