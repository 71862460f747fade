#pragma once

// The Sync section of the settings: the offer to set sync up while this device has no sync
// configuration, else which storage this device syncs with, how the last pass went, the other devices
// on the same sync file, "Sync now" and "Turn off". Every decision lives here; the QML binds and lays out.

#include "settings/app_settings.h"
#include "state/cloud_sync.h"
#include "state/store_watch.h"
#include "state/time_formatting.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

class SettingsNotifier;
class SyncSetup;
struct SyncProvider;

/// The first line of the status row's description: the phase in words ("Up to date (synced at 3:04 PM).").
QString syncStatusText(const CloudSyncStatus& status, const TimeFormatting& formatting);

/// Where the file is, by the provider's kind: the folder's name, the WebDAV address, "<bucket> at <host>";
/// empty without a provider row.
QString syncPlaceText(const SyncProvider* provider, const SettingsTextMap& config);

/// "Syncing with <name>", or "Syncing with your storage" for an id that names no provider.
QString syncingTitle(const SyncProvider* provider);

/// One line per device other than this one, most recently seen first:
/// "<name> · PELMORA <version> · last seen <date and time>".
QStringList otherSyncDeviceLines(const CloudSyncStatus& status, bool use24Hour);

class SyncSectionController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SyncSectionState)
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/sync_setup/sync_setup_operation.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settingsNotifier WRITE setSettings NOTIFY changed)
    /// The workspace's sync: its status, syncing now, turning it off, and whether it is the demo.
    Q_PROPERTY(pelmora::SyncSetup* operations READ operations WRITE setOperations NOTIFY changed)
    Q_PROPERTY(bool demo READ demo NOTIFY changed)
    /// A sync provider is stored: the status rows show instead of the set-up row.
    Q_PROPERTY(bool configured READ configured NOTIFY changed)
    Q_PROPERTY(QString setupDescription READ setupDescription NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    /// The status text and, on a line of its own, the place text when there is one.
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(QStringList otherDevices READ otherDevices NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit SyncSectionController(QObject* parent = nullptr);

    SettingsNotifier* settingsNotifier() const;
    void setSettings(SettingsNotifier* settings);
    SyncSetup* operations() const;
    void setOperations(SyncSetup* operations);

    bool demo() const;
    bool configured() const;
    QString setupDescription() const;
    QString title() const;
    QString description() const;
    bool syncing() const;
    QStringList otherDevices() const;
    bool busy() const { return m_busy; }

    /// "Sync now": one pass of cloud sync.
    Q_INVOKABLE void syncNow();
    /// "Turn off" once the person confirmed it.
    Q_INVOKABLE void turnOff() { (void)turnOffTask(); }
    QCoro::Task<void> turnOffTask();

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& icon);

private:
    void follow();
    const AppSettings* settings() const;
    CloudSyncStatus status() const;

    QPointer<SettingsNotifier> m_settings;
    QPointer<SyncSetup> m_operations;
    StoreWatch m_watches;
    /// Counts the workspaces followed, so that a status listener of a replaced one stays silent.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    bool m_busy = false;
};

} // namespace pelmora
