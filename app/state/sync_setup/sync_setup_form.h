#pragma once

// The sync set-up form as the set-up reads it: the storage kinds and rows this build offers, the plain and
// the secret part of the configuration a form gives, what the form still lacks, and the Google Drive
// sign-in with the person's own client.

#include "auth/secret_map.h"
#include "settings/app_settings.h"
#include "sync/sync_backend.h"
#include "sync/sync_providers.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

class AuthBroker;
class PelmoraHttp;

/// The storage kinds this build can reach: the sync set-up and the first-start question offer only these.
bool syncKindReachable(SyncBackendKind kind);

/// The fixed end of every Google OAuth client id.
inline const QString googleClientIdSuffix = QStringLiteral(".apps.googleusercontent.com");

/// "folder", "googleDrive", "webdav", "s3"; none for another name.
std::optional<SyncBackendKind> syncBackendKindNamed(const QString& name);
QString syncBackendKindName(SyncBackendKind kind);

/// What the form holds, as the set-up's checks and writes read it.
struct SyncSetupForm {
    const SyncProvider* provider = nullptr;
    /// Field texts by key, as typed.
    QHash<QString, QString> texts;
    /// The chosen folder's path (folder rows), or the sync file's path when `isFile`.
    QString folder;
    /// The host's bookmark of the chosen place (a place picked through the host), else empty.
    QString bookmark;
    /// The chosen place is the sync file itself.
    bool isFile = false;
    QString passphrase;
    bool writtenDown = false;
};

/// The plain configuration of the form ("syncConfig"): texts trimmed, optional keys left out when empty.
SettingsTextMap syncSetupConfig(const SyncSetupForm& form);
/// The secret configuration ("pelmora.sync"): the pass phrase as typed and the kind's secret.
SecretMap syncSetupSecrets(const SyncSetupForm& form);
/// The first thing missing from the form, or none when it is complete.
std::optional<QString> syncSetupMissing(const SyncSetupForm& form);

/// One group of the storage list.
struct SyncProviderGroup {
    SyncBackendKind kind;
    QString title;
    QString description;
    QList<const SyncProvider*> rows;
};

/// The rows of a kind this build offers, in table order.
QList<const SyncProvider*> availableSyncProviders(SyncBackendKind kind);
/// The storage list: every kind in its order, or only the preselected one with its shorter text.
QList<SyncProviderGroup> syncProviderGroups(std::optional<SyncBackendKind> preselected);

/// A new Google Drive sign-in in the system browser with the person's own client: the token map. Fails
/// when the platform has no loopback redirect, when Google gives no refresh token or when the per-file
/// Drive permission was not granted; the browser step's own failures pass through.
QCoro::Task<SecretMap> signInToGoogleDrive(
    std::shared_ptr<PelmoraHttp> http, std::shared_ptr<AuthBroker> broker, QString clientId, QString clientSecret);

/// The form's text for `key`, trimmed.
QString syncSetupTrimmed(const SyncSetupForm& form, const char* key);

/// What the join dialog shows.
struct SyncJoinQuestion {
    QString headline;
    QStringList lines;
    QString swapLabel;
};

/// The person's answer to the join dialog.
enum class SyncJoinChoice { join, swap };

} // namespace pelmora
