#include "platform/publish_timer.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVariant>

#include <utility>

namespace pelmora {

SystemdCallException::SystemdCallException(QString errorName, const QString& message)
    : PelmoraException(message)
    , m_errorName(std::move(errorName))
{ }

namespace {

const QString systemdService = QStringLiteral("org.freedesktop.systemd1");
const QString managerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
// A user manager that hangs must not hold the window's close for D-Bus's 25 s.
constexpr int callTimeoutMs = 8000;
const QString noBusError = QStringLiteral("org.freedesktop.DBus.Error.Disconnected");

QString noBusMessage()
{
    return QStringLiteral("There is no session bus.");
}

class BusSystemdUserManager final : public SystemdUserManager {
public:
    explicit BusSystemdUserManager(QDBusConnection bus)
        : m_bus(std::move(bus))
    { }

    QCoro::Task<QString> unitFileState(QString unit) override
    {
        const QDBusMessage request = managed(u"GetUnitFileState", { unit });
        const QDBusMessage reply = co_await call(request);
        co_return firstArgument(reply).toString();
    }

    QCoro::Task<QString> activeState(QString unit) override
    {
        const QDBusMessage request = managed(u"LoadUnit", { unit });
        const QDBusMessage loaded = co_await call(request);
        const QString path = firstArgument(loaded).value<QDBusObjectPath>().path();
        if (path.isEmpty())
            throw noUnitObject(unit);
        const QDBusMessage get = activeStateOf(path);
        const QDBusMessage property = co_await call(get);
        co_return firstArgument(property).value<QDBusVariant>().variant().toString();
    }

    QCoro::Task<void> linkUnitFiles(QStringList paths) override
    {
        const QDBusMessage request = managed(u"LinkUnitFiles", { paths, false, false });
        co_await call(request);
    }

    QCoro::Task<void> enableUnitFiles(QStringList units) override
    {
        const QDBusMessage request = managed(u"EnableUnitFiles", { units, false, false });
        co_await call(request);
    }

    QCoro::Task<void> reload() override
    {
        const QDBusMessage request = managed(u"Reload", {});
        co_await call(request);
    }

    QCoro::Task<void> startUnit(QString unit) override
    {
        const QDBusMessage request = managed(u"StartUnit", { unit, replaceMode() });
        co_await call(request);
    }

private:
    static QVariant firstArgument(const QDBusMessage& reply)
    {
        const QList<QVariant> arguments = reply.arguments();
        return arguments.isEmpty() ? QVariant() : arguments.constFirst();
    }

    static SystemdCallException noUnitObject(const QString& unit)
    {
        return SystemdCallException(QString(), QStringLiteral("systemd gave no object for %1.").arg(unit));
    }

    static QDBusMessage activeStateOf(const QString& path)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            systemdService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.systemd1.Unit") << QStringLiteral("ActiveState");
        return get;
    }

    // A call of the manager's own interface.
    static QVariant replaceMode() { return QStringLiteral("replace"); }

    static QDBusMessage managed(const char16_t* method, const QList<QVariant>& arguments)
    {
        QDBusMessage request
            = QDBusMessage::createMethodCall(systemdService, managerPath, managerInterface, QString::fromUtf16(method));
        request.setArguments(arguments);
        return request;
    }

    // The reply, or the error systemd (or the bus) gave as an exception.
    QCoro::Task<QDBusMessage> call(QDBusMessage request)
    {
        if (!m_bus.isConnected())
            throw SystemdCallException(noBusError, noBusMessage());
        const QDBusConnection bus = m_bus;
        QDBusPendingCall pending = bus.asyncCall(request, callTimeoutMs);
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw SystemdCallException(reply.errorName(), reply.errorMessage());
        co_return reply;
    }

    QDBusConnection m_bus;
};

// systemd knows no unit file of that name.
bool isUnknownUnit(const QString& errorName)
{
    return errorName == u"org.freedesktop.DBus.Error.FileNotFound"
        || errorName == u"org.freedesktop.systemd1.NoSuchUnit";
}

// Nobody answers for systemd on this bus: no user manager in this session. A bus without one may still
// offer systemd's name for activation, which then fails to start ("Spawn.ChildExited" on Debian).
bool isNoManager(const QString& errorName)
{
    return errorName.startsWith(u"org.freedesktop.DBus.Error.Spawn.")
        || errorName == u"org.freedesktop.DBus.Error.ServiceUnknown"
        || errorName == u"org.freedesktop.DBus.Error.NameHasNoOwner"
        || errorName == u"org.freedesktop.DBus.Error.Disconnected"
        || errorName == u"org.freedesktop.DBus.Error.NoServer" || errorName == u"org.freedesktop.DBus.Error.NoReply"
        || errorName == u"org.freedesktop.DBus.Error.Timeout" || errorName == u"org.freedesktop.DBus.Error.TimedOut";
}

bool isRunning(const QString& activeState)
{
    return activeState == u"active" || activeState == u"activating" || activeState == u"reloading";
}

QString noManagerReason()
{
    return QStringLiteral("This desktop has no systemd user session to run PELMORA's publishing timer.");
}

QString notInstalledReason()
{
    return QStringLiteral("PELMORA's publishing timer is not installed with this copy of PELMORA.");
}

// systemd's own sentence follows each of these.
QString unansweredReason(bool running, const QString& said)
{
    return (running ? QStringLiteral("systemd did not say whether PELMORA's publishing timer runs: %1")
                    : QStringLiteral("systemd did not say whether PELMORA's publishing timer is on: %1"))
        .arg(said);
}

QString refusedReason(const QString& said)
{
    return QStringLiteral("systemd would not turn on PELMORA's publishing timer: %1").arg(said);
}

QString maskedReason()
{
    return QStringLiteral("systemd keeps PELMORA's publishing timer masked, so it cannot run (systemctl --user "
                          "unmask %1 lifts that).")
        .arg(PublishTimer::timerUnit);
}

QString unitPath(const QString& folder, const QString& unit)
{
    return QDir(folder).absoluteFilePath(unit);
}

bool unitsInstalled(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(unitPath(folder, PublishTimer::timerUnit)).isFile()
        && QFileInfo(unitPath(folder, PublishTimer::serviceUnit)).isFile();
}

PublishTimerStatus unavailable(QString reason)
{
    return { PublishTimerState::unavailable, std::move(reason) };
}

QCoro::Task<PublishTimerStatus> askStatus(std::shared_ptr<SystemdUserManager> manager, QString folder)
{
    QString fileState;
    try {
        fileState = co_await manager->unitFileState(PublishTimer::timerUnit);
    } catch (const SystemdCallException& e) {
        if (isNoManager(e.errorName()))
            co_return unavailable(noManagerReason());
        if (!isUnknownUnit(e.errorName()))
            co_return unavailable(unansweredReason(false, e.message()));
        if (unitsInstalled(folder))
            co_return PublishTimerStatus { PublishTimerState::off, {} };
        co_return PublishTimerStatus { PublishTimerState::notInstalled, notInstalledReason() };
    }
    QString active;
    try {
        active = co_await manager->activeState(PublishTimer::timerUnit);
    } catch (const SystemdCallException& e) {
        co_return unavailable(isNoManager(e.errorName()) ? noManagerReason() : unansweredReason(true, e.message()));
    }
    if (isRunning(active))
        co_return PublishTimerStatus { PublishTimerState::publishing, {} };
    if (fileState.startsWith(u"masked"))
        co_return unavailable(maskedReason());
    co_return PublishTimerStatus { PublishTimerState::off, {} };
}

QCoro::Task<std::optional<QString>> turnOn(std::shared_ptr<SystemdUserManager> manager, QString folder)
{
    try {
        bool known = true;
        try {
            co_await manager->unitFileState(PublishTimer::timerUnit);
        } catch (const SystemdCallException& e) {
            if (!isUnknownUnit(e.errorName()))
                throw;
            known = false;
        }
        if (!known) {
            if (!unitsInstalled(folder))
                co_return notInstalledReason();
            const QStringList files { unitPath(folder, PublishTimer::serviceUnit),
                unitPath(folder, PublishTimer::timerUnit) };
            co_await manager->linkUnitFiles(files);
        }
        const QStringList units { PublishTimer::timerUnit };
        co_await manager->enableUnitFiles(units);
        co_await manager->reload();
        co_await manager->startUnit(PublishTimer::timerUnit);
        co_return std::nullopt;
    } catch (const SystemdCallException& e) {
        if (isNoManager(e.errorName()))
            co_return noManagerReason();
        co_return refusedReason(e.message());
    }
}

} // namespace

std::shared_ptr<SystemdUserManager> systemdUserManagerOnBus(const QDBusConnection& bus)
{
    return std::make_shared<BusSystemdUserManager>(bus);
}

const QString PublishTimer::timerUnit = QStringLiteral("pelmora-publish-due.timer");
const QString PublishTimer::serviceUnit = QStringLiteral("pelmora-publish-due.service");

PublishTimer::PublishTimer(std::shared_ptr<SystemdUserManager> manager, QString unitFolder)
    : m_manager(std::move(manager))
    , m_unitFolder(std::move(unitFolder))
{ }

QCoro::Task<PublishTimerStatus> PublishTimer::status() const
{
    // The coroutine holds what it needs: the caller's timer may go while systemd answers.
    return askStatus(m_manager, m_unitFolder);
}

QCoro::Task<std::optional<QString>> PublishTimer::enable() const
{
    return turnOn(m_manager, m_unitFolder);
}

QString installedUnitFolder()
{
    const QString program = QCoreApplication::applicationDirPath();
    if (program.isEmpty())
        return {};
    return QDir::cleanPath(program + QStringLiteral("/../lib/systemd/user"));
}

PublishTimerWatch::PublishTimerWatch(std::shared_ptr<PublishTimer> timer, QObject* parent)
    : QObject(parent)
    , m_timer(std::move(timer))
{ }

QCoro::Task<PublishTimerStatus> PublishTimerWatch::refresh()
{
    QPointer<PublishTimerWatch> self(this);
    const std::shared_ptr<PublishTimer> timer = m_timer;
    const PublishTimerStatus status = co_await timer->status();
    if (self)
        self->take(status);
    co_return status;
}

QCoro::Task<std::optional<QString>> PublishTimerWatch::enable()
{
    QPointer<PublishTimerWatch> self(this);
    const std::shared_ptr<PublishTimer> timer = m_timer;
    std::optional<QString> failure = co_await timer->enable();
    if (self)
        co_await self->refresh();
    co_return failure;
}

void PublishTimerWatch::take(const PublishTimerStatus& status)
{
    if (m_last == status)
        return;
    m_last = status;
    Q_EMIT changed();
}

PublishTimerWatch* publishTimerWatch()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    // Owned by the application, so that it goes before Qt's D-Bus connections do.
    static QPointer<PublishTimerWatch> watch;
    if (!watch) {
        auto timer = std::make_shared<PublishTimer>(
            systemdUserManagerOnBus(QDBusConnection::sessionBus()), installedUnitFolder());
        watch = new PublishTimerWatch(std::move(timer), application);
    }
    return watch;
}

} // namespace pelmora

#include "moc_publish_timer.cpp"
