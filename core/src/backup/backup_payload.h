#pragma once

// The JSON object inside a device transfer file: collected from this device's stores, read back on the
// receiving device, previewed against its accounts and applied with the person's choice per account.

#include "adapters/adapter_registry.h"
#include "auth/secret_map.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

/// copy: both devices keep the accounts; move: the sending device switches them off until the move ends.
enum class BackupMode { copy, move };
QString backupModeName(BackupMode mode);

/// The device a file was made on.
struct BackupDevice {
    QString platform;
    QString appVersion;
    std::optional<QString> label;

    Json toJson() const;
};

/// One account of a payload with its keys.
struct BackupAccount {
    ConnectedAccount account;
    SecretMap secrets;
};

/// A payload read back.
struct BackupPayload {
    BackupMode mode = BackupMode::copy;
    std::optional<DateTime> exportedAt;
    std::optional<BackupDevice> fromDevice;
    QList<BackupAccount> accounts;
    std::optional<Json> settings;
    std::optional<Json> mediaHosts;
    QList<Post> posts;
    /// Account and post entries that could not be read and were skipped.
    int damaged = 0;

    /// Throws BackupException (invalidContent, tooNew) when the object is no payload of this version.
    static BackupPayload parse(const Json& object);
};

/// One account offered for import, with the local account it matches (same id, or a hand-off account of
/// the same network and display name).
struct ImportCandidate {
    BackupAccount entry;
    std::optional<ConnectedAccount> local;
    /// The network replaces its refresh token at each renewal: the sign-in stays alive on one device only.
    bool singleSession = false;
};

enum class ImportChoice { add, keep, replace };

struct ImportReport {
    int added = 0;
    int replaced = 0;
    int posts = 0;
    QStringList notes;
};

struct CollectBackupInput {
    /// Account ids to take; none for every account (an empty set takes none).
    std::optional<QSet<QString>> accountFilter;
    std::shared_ptr<AccountRepository> accounts;
    BackupDevice device;
    bool drafts = false;
    bool history = false;
    std::optional<Json> mediaHosts;
    BackupMode mode = BackupMode::copy;
    DateTime now;
    std::shared_ptr<PostRepository> posts;
    std::shared_ptr<SecretStore> secrets;
    std::optional<Json> settings;
};

/// The payload object, its keys in the order written.
QCoro::Task<Json> collectBackup(CollectBackupInput input);

/// The candidates in the payload's account order.
QList<ImportCandidate> previewImport(
    const BackupPayload& payload, const QList<ConnectedAccount>& localAccounts, const AdapterRegistry& registry);

/// The choice the preview proposes: add without a match, replace for the same id, keep for a match by
/// network and name.
ImportChoice proposedChoice(const ImportCandidate& candidate);

struct ApplyBackupInput {
    BackupPayload payload;
    std::shared_ptr<AccountRepository> accounts;
    QList<ImportCandidate> candidates;
    QHash<QString, ImportChoice> choices;
    bool importPosts = false;
    std::shared_ptr<PostRepository> posts;
    std::shared_ptr<SecretStore> secrets;
    QSet<QString> selected;
};

/// Writes the chosen accounts with their keys and the new posts (those in one write, all or none). Store
/// failures reach the caller; what was written before stays written.
QCoro::Task<ImportReport> applyBackup(ApplyBackupInput input);

/// The form a post arrives in: drafts and scheduled posts as drafts (keeping their time), no media, no
/// targets held by a network, no per-target media choice.
Post arrivingPost(const Post& post);

} // namespace pelmora
