#pragma once

// Moving to another device with one encrypted file: building it from the service container, naming it,
// opening a received one off the main thread, and the portable form of the two media-host slots that
// the transfer file and cloud sync share.

#include "backup/backup_payload.h"
#include "media_hosts/media_host_registry.h"
#include "settings/app_settings.h"
#include "storage/secret_store.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

class AppServices;

/// What a transfer file holds.
struct ExportOptions {
    BackupMode mode = BackupMode::copy;
    bool accounts = true;
    bool mediaHosts = true;
    bool settings = true;
    bool drafts = true;
    bool history = false;

    bool any() const { return accounts || mediaHosts || settings || drafts || history; }
};

/// The name the platform shows for this device ("Linux" here, "iOS" on the phone).
QString platformDisplayName();
/// The version the application shows.
QString applicationVersionText();

/// The sealed file for the container's stores and the options. Collecting runs on the calling thread,
/// sealing (the key derivation included) on a worker. Errors of the stores and of the sealing pass on.
QCoro::Task<QByteArray> buildDeviceBackup(
    std::shared_ptr<AppServices> services, AppSettings settings, ExportOptions options, QString passphrase);
/// The same over explicit stores, for callers without a container.
QCoro::Task<QByteArray> buildDeviceBackup(std::shared_ptr<AccountRepository> accounts,
    std::shared_ptr<PostRepository> posts, std::shared_ptr<SecretStore> secrets, AppSettings settings,
    ExportOptions options, QString passphrase, DateTime now);

/// "pelmora-<platform>-<yyyy>-<mm>-<dd>.pelmorabackup", the platform in small letters with each run of
/// other characters as one "-". Never carries anything from the file.
QString backupFileName(const DateTime& time, const QString& platform = platformDisplayName());

/// Opens a received file: decryption on a worker, reading the payload here. Throws BackupException.
QCoro::Task<BackupPayload> openDeviceBackup(QByteArray bytes, QString passphrase);

/// Both media-host slots with their keys, {"main": slot or null, "fallback": slot or null}.
QCoro::Task<Json> collectMediaHosts(AppSettings settings, std::shared_ptr<SecretStore> secrets);
/// The slots of a portable map whose kind this application knows, main first.
QList<std::pair<MediaHostSlot, QString>> mediaHostsIn(const std::optional<Json>& hosts);
/// Stores each importable slot's keys in its keychain entry and gives the settings with its kind and plain
/// fields; slots not imported keep what the settings had.
QCoro::Task<AppSettings> withImportedMediaHosts(AppSettings settings, std::shared_ptr<SecretStore> secrets, Json hosts);
/// The merge of a first sync join: the winner's hosts in their slots, then the loser's where room is left.
Json mergeMediaHostsOnJoin(const Json& here, const Json& there, bool hereWins);

struct MediaHostRef {
    QString id;
    MediaHostSlot slot = MediaHostSlot::main;
    bool operator==(const MediaHostRef&) const = default;
};
struct MediaHostMove {
    MediaHostRef host;
    MediaHostSlot to = MediaHostSlot::main;
    bool operator==(const MediaHostMove&) const = default;
};
struct MediaHostDrop {
    MediaHostRef host;
    std::optional<QString> replacedBy;
    bool operator==(const MediaHostDrop&) const = default;
};
/// What replacing one portable map with another does to the hosts.
struct MediaHostChanges {
    QList<MediaHostRef> added;
    QList<MediaHostMove> moved;
    QList<MediaHostDrop> dropped;
};
MediaHostChanges mediaHostChanges(const Json& before, const Json& after);

} // namespace pelmora
