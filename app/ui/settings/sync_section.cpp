/*
 * Turns the sync status, the stored settings and the provider table into the texts of the
 * settings' Sync section, and starts a pass or the turning off from there. The free functions
 * build the wording from plain values; the controller gathers those values on each read and caches
 * none of the texts. Both stores may be absent, so the getters fall back to empty or neutral
 * answers. Handing in another store goes through follow(), which renews the subscriptions and
 * emits changed, the one signal that makes the QML read all properties again.
 */
#include "sync_section.h"

#include "state/settings_notifier.h"
#include "state/sync_setup/sync_setup_operation.h"

#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

QString sectionConfigText(const SettingsTextMap& config, const QString& key)
{
    return config.value(key).value_or(QString()).trimmed();
}

} // namespace

namespace {

QString phaseText(const CloudSyncStatus& status, const TimeFormatting& formatting)
{
    // The switch has no default, so the empty text after it is reached only by a value outside the
    // listed phases. An error without a message, or with an empty one, still gets a sentence of
    // its own.
    switch (status.phase) {
    case CloudSyncPhase::off:
        return QStringLiteral("Starting\u2026");
    case CloudSyncPhase::syncing:
        return QStringLiteral("Syncing\u2026");
    case CloudSyncPhase::ok:
        if (!status.lastSyncAt)
            return QStringLiteral("On.");
        return QStringLiteral("Up to date (synced at ") + formatting.clock(*status.lastSyncAt) + QStringLiteral(").");
    case CloudSyncPhase::error:
        if (status.error && !status.error->isEmpty())
            return *status.error;
        return QStringLiteral("Sync failed.");
    }
    return {};
}

} // namespace

QString syncStatusText(const CloudSyncStatus& status, const TimeFormatting& formatting)
{
    QString text = phaseText(status, formatting);
    // The additions start with a space because they continue the phase's sentence. With phase ok,
    // no sync time, no plain writes and 3 posts waiting, the result is "On. 3 scheduled posts wait
    // until the sync file can be checked, ...".
    if (status.plainWrites) {
        text += QStringLiteral(" This store does not refuse a write that crosses another device's, so two devices "
                               "changing something at the same moment may overwrite each other.");
    }
    if (status.postsWaiting > 0) {
        text += status.postsWaiting == 1
            ? QStringLiteral(" A scheduled post waits until the sync file can be checked, so that only one device "
                             "publishes it.")
            : QStringLiteral(" %1 scheduled posts wait until the sync file can be checked, so that only one device "
                             "publishes each.")
                  .arg(status.postsWaiting);
    }
    return text;
}

QString syncPlaceText(const SyncProvider* provider, const SettingsTextMap& config)
{
    if (!provider)
        return {};
    switch (provider->kind) {
    case SyncBackendKind::folder:
        return config.value(QStringLiteral("folder")).value_or(QString());
    case SyncBackendKind::googleDrive:
        return QStringLiteral("The PELMORA Sync folder in your Google Drive");
    case SyncBackendKind::webdav:
        return config.value(QStringLiteral("url")).value_or(QString());
    case SyncBackendKind::s3: {
        // Endpoint and bucket are trimmed before use, and of the endpoint only the host is shown,
        // without scheme, port or path. Strict parsing leaves the host empty for an address that
        // is not a valid URL.
        const QUrl endpoint(sectionConfigText(config, QStringLiteral("endpoint")), QUrl::StrictMode);
        const QString host = endpoint.isValid() ? endpoint.host() : QString();
        return sectionConfigText(config, QStringLiteral("bucket")) + QStringLiteral(" at ") + host;
    }
    }
    return {};
}

QString syncingTitle(const SyncProvider* provider)
{
    return QStringLiteral("Syncing with ") + (provider ? provider->name : QStringLiteral("your storage"));
}

QStringList otherSyncDeviceLines(const CloudSyncStatus& status, bool use24Hour)
{
    QList<SyncDeviceInfo> others;
    for (const QString& id : status.devices.keys()) {
        // While this device has no id yet, nothing is skipped and all known devices are listed.
        if (status.deviceId && id == *status.deviceId)
            continue;
        others.append(*status.devices.value(id));
    }
    // The sort is stable, so devices last seen at the same moment keep the order of their ids in
    // the map.
    std::stable_sort(others.begin(), others.end(),
        [](const SyncDeviceInfo& a, const SyncDeviceInfo& b) { return a.seenAt > b.seenAt; });
    const DateFormatter date(QStringLiteral("MMM d, y"));
    const DateFormatter clock = clockFormat(use24Hour);
    QStringList lines;
    for (const SyncDeviceInfo& device : others) {
        const QString name = device.label.isEmpty() ? device.platform : device.label;
        lines.append(name + QStringLiteral(" \u00B7 PELMORA ") + device.appVersion
            + QStringLiteral(" \u00B7 last seen ") + date.format(device.seenAt) + u' ' + clock.format(device.seenAt));
    }
    return lines;
}

SyncSectionController::SyncSectionController(QObject* parent)
    : QObject(parent)
{ }

void SyncSectionController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        follow();
}

void SyncSectionController::setOperations(SyncSetup* operations)
{
    if (holdStore(m_operations, operations))
        follow();
}

void SyncSectionController::follow()
{
    // Old subscriptions go before new ones are made; otherwise a store that stays while the other
    // is replaced would report each change twice.
    m_watches.drop();
    // Listeners made earlier carry the former number. One made at 1 compares 1 with 2 after the
    // next call and stays silent, even if it sits on the same operations object.
    ++*m_generation;
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &SyncSectionController::changed));
    if (m_operations) {
        // The driver keeps its listeners for its life: this one checks that it still speaks for the
        // workspace and the section it was made for.
        QPointer<SyncSectionController> self = this;
        const std::weak_ptr<int> generation = m_generation;
        const int made = *m_generation;
        m_operations->onStatus([self, generation, made](const CloudSyncStatus&) {
            const auto current = generation.lock();
            if (self && current && *current == made)
                Q_EMIT self->changed();
        });
    }
    Q_EMIT changed();
}

// The pointer reaches into the notifier's own settings, so take it anew for each use and do not
// hold it across a co_await.
const AppSettings* SyncSectionController::settings() const
{
    return m_settings ? &m_settings->settings() : nullptr;
}

CloudSyncStatus SyncSectionController::status() const
{
    return m_operations ? m_operations->status() : CloudSyncStatus {};
}

bool SyncSectionController::demo() const
{
    return m_operations && m_operations->demo();
}

bool SyncSectionController::configured() const
{
    // Only the presence of an id counts here. An id that names no provider is still configured,
    // and the title then says "your storage".
    const AppSettings* s = settings();
    return s && s->syncProviderId.has_value();
}

QString SyncSectionController::setupDescription() const
{
    if (demo())
        return QStringLiteral("Not available in the demo workspace.");
    return QStringLiteral("PELMORA keeps one encrypted file in a folder your cloud app syncs (OneDrive, Google Drive, "
                          "Dropbox, iCloud Drive, Syncthing and more), on a WebDAV server (Nextcloud, Koofr, pCloud, a "
                          "NAS...) or in an S3 bucket. Each device reads and writes it. The storage only ever sees the "
                          "encrypted file; there is no PELMORA server.");
}

QString SyncSectionController::title() const
{
    const AppSettings* s = settings();
    return syncingTitle(s ? syncProviderById(s->syncProviderId) : nullptr);
}

QString SyncSectionController::description() const
{
    const AppSettings* s = settings();
    if (!s)
        return {};
    const TimeFormatting formatting = TimeFormatting::from(*s, platformPrefers24HourClock());
    const QString place = syncPlaceText(syncProviderById(s->syncProviderId), s->syncConfig);
    const QString text = syncStatusText(status(), formatting);
    return place.isEmpty() ? text : text + u'\n' + place;
}

bool SyncSectionController::syncing() const
{
    return status().phase == CloudSyncPhase::syncing;
}

QStringList SyncSectionController::otherDevices() const
{
    const AppSettings* s = settings();
    // Without settings the clock falls back to 12 hours.
    const bool use24Hour = s && TimeFormatting::from(*s, platformPrefers24HourClock()).use24Hour;
    return otherSyncDeviceLines(status(), use24Hour);
}

void SyncSectionController::syncNow()
{
    // A click during a running pass is dropped, not queued.
    if (!m_operations || !m_operations->hasSync() || syncing())
        return;
    // The returned task is let go on purpose: the pass runs on without anybody awaiting it, and
    // its progress shows through the status.
    auto syncing = m_operations->syncNow();
    Q_UNUSED(syncing);
}

QCoro::Task<void> SyncSectionController::turnOffTask()
{
    // m_busy spans the whole run, so a second call returns here before it can start another
    // turn-off.
    if (!m_operations || m_busy)
        co_return;
    const QPointer<SyncSetup> operations = m_operations;
    // The section can be destroyed while the turn-off is awaited, so members are touched again
    // only after this pointer has been checked.
    QPointer<SyncSectionController> self = this;
    m_busy = true;
    Q_EMIT changed();
    bool done = false;
    try {
        QCoro::Task<void> turningOff = operations->turnOff();
        co_await turningOff;
        done = true;
    } catch (...) {
        // The steps before the failing one stay done; the section shows what the settings say.
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    // The toast is tied to success. After a failure the section only stops being busy and rereads
    // its state.
    if (done)
        Q_EMIT toastRequested(QStringLiteral("Sync is off on this device"), QStringLiteral("cloud_off"));
}

SettingsNotifier* SyncSectionController::settingsNotifier() const
{
    return m_settings;
}

SyncSetup* SyncSectionController::operations() const
{
    return m_operations;
}

} // namespace pelmora

#include "moc_sync_section.cpp"
