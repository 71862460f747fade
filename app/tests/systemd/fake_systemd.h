#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

namespace pelmora::testing {

/// One change systemd reports for a unit file: (type, file, destination), D-Bus "(sss)".
struct UnitFileChange {
    QString type;
    QString file;
    QString destination;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const UnitFileChange& change)
{
    argument.beginStructure();
    argument << change.type << change.file << change.destination;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, UnitFileChange& change)
{
    argument.beginStructure();
    argument >> change.type >> change.file >> change.destination;
    argument.endStructure();
    return argument;
}

} // namespace pelmora::testing

Q_DECLARE_METATYPE(pelmora::testing::UnitFileChange)

namespace pelmora::testing {

/// What the fake systemd knows and heard.
struct FakeSystemdState {
    /// Unit file states by unit name; a unit without one has no unit file.
    QHash<QString, QString> fileStates;
    /// Active states by unit name ("inactive" when none).
    QHash<QString, QString> activeStates;
    /// The calls as "Method argument…".
    QStringList calls;
    /// A method that answers with `failName` and `failMessage`.
    QString failing;
    QString failName;
    QString failMessage;
};

/// The object path systemd gives a unit: its name with every byte other than letters and digits as "_xx".
inline QString unitObjectPath(const QString& unit)
{
    QString path = QStringLiteral("/org/freedesktop/systemd1/unit/");
    for (const char c : unit.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QLatin1Char(c);
        else
            path += QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
    }
    return path;
}

/// A unit object with its ActiveState, read through org.freedesktop.DBus.Properties as from systemd.
class FakeSystemdUnit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Unit")
    Q_PROPERTY(QString ActiveState READ activeState)

public:
    FakeSystemdUnit(std::shared_ptr<FakeSystemdState> state, QString unit, QObject* parent)
        : QObject(parent)
        , m_state(std::move(state))
        , m_unit(std::move(unit))
    { }

    QString activeState() const { return m_state->activeStates.value(m_unit, QStringLiteral("inactive")); }

private:
    std::shared_ptr<FakeSystemdState> m_state;
    QString m_unit;
};

/// org.freedesktop.systemd1.Manager, as much of it as PELMORA's timer uses, with systemd's signatures.
class FakeSystemdManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")

public:
    FakeSystemdManager(std::shared_ptr<FakeSystemdState> state, QDBusConnection bus)
        : m_state(std::move(state))
        , m_bus(std::move(bus))
    { }

public Q_SLOTS:
    QString GetUnitFileState(const QString& unit)
    {
        if (refused(QStringLiteral("GetUnitFileState"), { unit }))
            return {};
        if (!m_state->fileStates.contains(unit)) {
            sendErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.FileNotFound"), QStringLiteral("No such file or directory"));
            return {};
        }
        return m_state->fileStates.value(unit);
    }
    QDBusObjectPath LoadUnit(const QString& unit)
    {
        if (refused(QStringLiteral("LoadUnit"), { unit }))
            return {};
        const QString path = unitObjectPath(unit);
        if (!m_units.contains(unit)) {
            auto* object = new FakeSystemdUnit(m_state, unit, this);
            m_units.insert(unit, object);
            m_bus.registerObject(path, object, QDBusConnection::ExportAllProperties);
        }
        return QDBusObjectPath(path);
    }
    QList<UnitFileChange> LinkUnitFiles(const QStringList& files, bool runtime, bool force)
    {
        if (refused(QStringLiteral("LinkUnitFiles"), { files.join(u' '), flag(runtime), flag(force) }))
            return {};
        QList<UnitFileChange> changes;
        for (const QString& file : files) {
            const QString unit = file.section(u'/', -1);
            m_state->fileStates.insert(unit, QStringLiteral("linked"));
            changes.append({ QStringLiteral("symlink"), QStringLiteral("/home/.config/systemd/user/") + unit, file });
        }
        return changes;
    }
    // Answers (b, a(sss)) itself: an output argument of a type of the test's own is not exported.
    void EnableUnitFiles(const QStringList& units, bool runtime, bool force)
    {
        if (refused(QStringLiteral("EnableUnitFiles"), { units.join(u' '), flag(runtime), flag(force) }))
            return;
        QList<UnitFileChange> changes;
        for (const QString& unit : units) {
            m_state->fileStates.insert(unit, QStringLiteral("enabled"));
            changes.append({ QStringLiteral("symlink"),
                QStringLiteral("/home/.config/systemd/user/timers.target.wants/") + unit, unit });
        }
        setDelayedReply(true);
        connection().send(message().createReply({ QVariant(true), QVariant::fromValue(changes) }));
    }
    void Reload() { refused(QStringLiteral("Reload"), {}); }
    QDBusObjectPath StartUnit(const QString& unit, const QString& mode)
    {
        if (refused(QStringLiteral("StartUnit"), { unit, mode }))
            return {};
        m_state->activeStates.insert(unit, QStringLiteral("active"));
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1"));
    }

private:
    static QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    // Notes the call; answers with the scripted error when this method is the failing one.
    bool refused(const QString& method, const QStringList& arguments)
    {
        m_state->calls.append((QStringList { method } + arguments).join(u' '));
        if (method != m_state->failing)
            return false;
        sendErrorReply(m_state->failName, m_state->failMessage);
        return true;
    }

    std::shared_ptr<FakeSystemdState> m_state;
    QDBusConnection m_bus;
    QHash<QString, FakeSystemdUnit*> m_units;
};

/// The user's systemd on the test's session bus (a private one that dbus-run-session starts), on a
/// connection of its own, so that every call crosses the bus as it would to systemd.
class FakeSystemd {
public:
    std::shared_ptr<FakeSystemdState> state = std::make_shared<FakeSystemdState>();

    /// Takes systemd's name on the bus; false when there is no bus or the name is taken.
    bool start()
    {
        qDBusRegisterMetaType<UnitFileChange>();
        qDBusRegisterMetaType<QList<UnitFileChange>>();
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-systemd")));
        m_manager = std::make_unique<FakeSystemdManager>(state, *m_bus);
        return m_bus->isConnected()
            && m_bus->registerObject(
                QStringLiteral("/org/freedesktop/systemd1"), m_manager.get(), QDBusConnection::ExportAllSlots)
            && m_bus->registerService(QStringLiteral("org.freedesktop.systemd1"));
    }

    ~FakeSystemd()
    {
        if (m_bus) {
            m_bus->unregisterService(QStringLiteral("org.freedesktop.systemd1"));
            m_bus->unregisterObject(QStringLiteral("/org/freedesktop/systemd1"), QDBusConnection::UnregisterTree);
        }
        m_manager.reset();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-systemd"));
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<FakeSystemdManager> m_manager;
};

} // namespace pelmora::testing
