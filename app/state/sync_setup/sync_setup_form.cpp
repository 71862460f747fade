/*
 * Turns what the person entered in the sync set-up form into the plain configuration and the
 * secrets that get stored, and names the first thing still missing. The check reads the same
 * trimmed configuration that is saved, so both judge one set of values. The storage list is built
 * from the provider table, filtered by a trial that builds a backend of each kind from sample
 * details and keeps the answer for the life of the process. The Google Drive sign-in stands apart:
 * it runs the browser step and checks that the tokens are of lasting use before handing them back
 * as a map.
 */
#include "state/sync_setup/sync_setup_form.h"

#include "auth/oauth2.h"
#include "backup/passphrase.h"
#include "http/local_host.h"
#include "http/pelmora_http.h"
#include "state/cloud_sync.h"
#include "sync/oauth_token_source.h"

#include <QUrl>

#include <array>
#include <memory>

namespace pelmora {

namespace {

// A complete configuration of the kind: the backend of a kind this build reaches is made from it.
AppSettings sampleOf(SyncBackendKind kind, SecretMap& secrets, std::optional<SecretMap>& tokens)
{
    // The first table row of the kind lends its id, since settings name a provider row and not a
    // kind.
    AppSettings settings;
    for (const SyncProvider& row : syncProviders()) {
        if (row.kind == kind) {
            settings.syncProviderId = row.id;
            break;
        }
    }
    const auto put = [&settings](const char* key, const char* value) {
        settings.syncConfig.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    };
    // This entry is made for every kind; the switch adds the kind's own secret, if it has one.
    // Only Google Drive fills `tokens`, so for the others it stays none.
    secrets.insert(QStringLiteral("passphrase"), QStringLiteral("a passphrase of some length"));
    switch (kind) {
    case SyncBackendKind::folder:
        put("folder", "/");
        break;
    case SyncBackendKind::googleDrive:
        put("clientId", "0-sample.apps.googleusercontent.com");
        secrets.insert(QStringLiteral("clientSecret"), QStringLiteral("secret"));
        tokens = SecretMap { { QStringLiteral("access_token"), QStringLiteral("a") },
            { QStringLiteral("refresh_token"), QStringLiteral("r") },
            { QStringLiteral("expires_at"), QStringLiteral("2026-01-01T00:00:00.000Z") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
        break;
    case SyncBackendKind::webdav:
        put("url", "https://dav.example.invalid/PELMORA");
        put("username", "someone");
        secrets.insert(QStringLiteral("password"), QStringLiteral("password"));
        break;
    case SyncBackendKind::s3:
        put("endpoint", "https://s3.example.invalid");
        put("bucket", "bucket");
        put("accessKeyId", "key");
        secrets.insert(QStringLiteral("secretAccessKey"), QStringLiteral("secret"));
        break;
    }
    return settings;
}

} // namespace

bool syncKindReachable(SyncBackendKind kind)
{
    // Fixed for the build: worked out once per kind.
    static std::array<std::optional<bool>, 4> known;
    // The enum value is the index, so the kinds have to number 0 to 3. A fifth kind needs a larger
    // array, or `at` throws std::out_of_range.
    std::optional<bool>& answer = known.at(static_cast<size_t>(kind));
    // The optional keeps "not tried yet" apart from "tried and not reachable", so a kind that gave
    // false is not built again either.
    if (answer)
        return *answer;
    SecretMap secrets;
    std::optional<SecretMap> tokens;
    const AppSettings settings = sampleOf(kind, secrets, tokens);
    // A renewed sign-in would have nowhere to go during the trial, so this save callback finishes
    // without doing anything.
    SyncTokenSave ignore = [](SecretMap) -> QCoro::Task<void> { co_return; };
    // Nothing is reached while building: the backend only keeps what it was given.
    answer = buildSyncBackend(settings, secrets, std::make_shared<PelmoraHttp>(), tokens, ignore) != nullptr;
    return *answer;
}

namespace {

// Read in both directions, by name and by kind. A kind without a row here would get an empty name
// and could not be found by one.
constexpr std::array<std::pair<SyncBackendKind, const char*>, 4> kindNames = { {
    { SyncBackendKind::folder, "folder" },
    { SyncBackendKind::googleDrive, "googleDrive" },
    { SyncBackendKind::webdav, "webdav" },
    { SyncBackendKind::s3, "s3" },
} };

/// An address the person filled in completely: it parses, names a scheme and a host, and no "<part>"
/// of an example is left in it.
bool isFilledSyncAddress(const QString& text)
{
    if (text.contains(u'<'))
        return false;
    // Strict mode reports bad characters as an error where the tolerant default would repair them.
    // Validity alone is not enough: "server/dav" parses as a relative path with neither scheme nor
    // host, and is refused by the tests below.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

QString syncSetupTrimmed(const SyncSetupForm& form, const char* key)
{
    // A key the form never set reads as an empty text, so callers cannot tell it from a blank
    // field and need not.
    return form.texts.value(QString::fromLatin1(key)).trimmed();
}

std::optional<SyncBackendKind> syncBackendKindNamed(const QString& name)
{
    // The match is exact and case-sensitive: "webdav" is found, "WebDAV" gives none.
    for (const auto& [kind, text] : kindNames)
        if (name == QLatin1String(text))
            return kind;
    return std::nullopt;
}

QString syncBackendKindName(SyncBackendKind kind)
{
    for (const auto& [k, text] : kindNames)
        if (k == kind)
            return QString::fromLatin1(text);
    return {};
}

SettingsTextMap syncSetupConfig(const SyncSetupForm& form)
{
    SettingsTextMap config;
    if (!form.provider)
        return config;
    // Required keys go in even when blank, optional ones only with text. An S3 form with no region
    // and no folder gives endpoint, bucket, accessKeyId and perhaps addressing, with no entry at
    // all for the two blank ones.
    const auto put = [&](const char* key, bool leaveOutEmpty) {
        const QString text = syncSetupTrimmed(form, key);
        if (!leaveOutEmpty || !text.isEmpty())
            config.insert(QString::fromLatin1(key), text);
    };
    switch (form.provider->kind) {
    case SyncBackendKind::folder:
        // The folder kind reads the form's own members, not `texts`; the "folder" key of the S3
        // case below comes from `texts` instead.
        if (!form.folder.trimmed().isEmpty())
            config.insert(QStringLiteral("folder"), form.folder.trimmed());
        // The bookmark goes in exactly as the form holds it, without trimming, unlike the path
        // above.
        if (!form.bookmark.isEmpty())
            config.insert(QStringLiteral("bookmark"), form.bookmark);
        // Written only for a file; a missing "target" stands for a folder.
        if (form.isFile)
            config.insert(QStringLiteral("target"), QStringLiteral("file"));
        break;
    case SyncBackendKind::googleDrive:
        put("clientId", false);
        break;
    case SyncBackendKind::webdav:
        put("url", false);
        put("username", false);
        break;
    case SyncBackendKind::s3:
        put("endpoint", false);
        put("region", true);
        put("bucket", false);
        put("folder", true);
        put("accessKeyId", false);
        put("addressing", true);
        break;
    }
    return config;
}

SecretMap syncSetupSecrets(const SyncSetupForm& form)
{
    SecretMap secrets;
    // Not trimmed: a space at either end is part of the pass phrase and has to be typed again on
    // the next device. It is stored even when no provider is chosen.
    secrets.insert(QStringLiteral("passphrase"), form.passphrase);
    if (!form.provider)
        return secrets;
    switch (form.provider->kind) {
    case SyncBackendKind::webdav:
        // Taken as typed, while the two keys below are trimmed. A password made only of spaces
        // therefore counts as filled in when the form is checked.
        secrets.insert(QStringLiteral("password"), form.texts.value(QStringLiteral("password")));
        break;
    case SyncBackendKind::s3:
        secrets.insert(QStringLiteral("secretAccessKey"), syncSetupTrimmed(form, "secretAccessKey"));
        break;
    case SyncBackendKind::googleDrive:
        secrets.insert(QStringLiteral("clientSecret"), syncSetupTrimmed(form, "clientSecret"));
        break;
    case SyncBackendKind::folder:
        break;
    }
    return secrets;
}

std::optional<QString> syncSetupMissing(const SyncSetupForm& form)
{
    // Has to come first, because the switch below reads the provider's kind through this pointer.
    if (!form.provider)
        return QStringLiteral("Choose where the sync file goes.");
    // Checking the built configuration rather than the raw fields means a text of spaces counts as
    // empty here, just as it would be stored.
    const SettingsTextMap config = syncSetupConfig(form);
    const auto configText = [&](const char* key) { return config.value(QString::fromLatin1(key)).value_or(QString()); };
    switch (form.provider->kind) {
    case SyncBackendKind::folder:
        if (configText("folder").isEmpty())
            return QStringLiteral("Choose a folder for the sync file.");
        break;
    case SyncBackendKind::googleDrive:
        if (configText("clientId").isEmpty() || syncSetupTrimmed(form, "clientSecret").isEmpty())
            return QStringLiteral("Paste the Client ID and Client secret of your Google Cloud \"Desktop app\" client.");
        // Reached only with a non-empty id, so a blank field gets the request to paste one instead
        // of this remark about its ending.
        if (!configText("clientId").endsWith(googleClientIdSuffix))
            return QStringLiteral("That does not look like a Google Client ID (it ends in ") + googleClientIdSuffix
                + QStringLiteral(").");
        break;
    case SyncBackendKind::webdav:
        if (!isFilledSyncAddress(configText("url")))
            return QStringLiteral("Fill in the WebDAV address (replace the <parts>).");
        // Runs after the completeness test, so the address handed on here has already parsed
        // strictly and has a scheme and a host.
        if (const QUrl url(configText("url"), QUrl::StrictMode); !carriesCredentialsSafely(url))
            return plainHttpRefusal(QStringLiteral("WebDAV folder address"), url);
        // The username was trimmed on its way into the configuration; the password is read
        // untrimmed, matching what the secrets will hold.
        if (configText("username").isEmpty() || form.texts.value(QStringLiteral("password")).isEmpty())
            return QStringLiteral("Fill in the username and password.");
        break;
    case SyncBackendKind::s3:
        if (!isFilledSyncAddress(configText("endpoint")))
            return QStringLiteral("Fill in the endpoint (replace the <parts>).");
        if (const QUrl url(configText("endpoint"), QUrl::StrictMode); !carriesCredentialsSafely(url))
            return plainHttpRefusal(QStringLiteral("Endpoint"), url);
        if (configText("bucket").isEmpty() || configText("accessKeyId").isEmpty()
            || syncSetupTrimmed(form, "secretAccessKey").isEmpty())
            return QStringLiteral("Fill in the bucket and the access key with its secret.");
        break;
    }
    // The pass phrase is judged last, after the storage details, and as typed, since that is the
    // text that is stored.
    if (passphraseStrength(form.passphrase) == PassphraseStrength::tooShort)
        return QStringLiteral("The passphrase needs at least 10 characters.");
    if (!form.writtenDown)
        return QStringLiteral("Confirm that you wrote the passphrase down.");
    return std::nullopt;
}

QList<const SyncProvider*> availableSyncProviders(SyncBackendKind kind)
{
    QList<const SyncProvider*> rows;
    // An empty list is how an unreachable kind disappears from the choice: the group made from it
    // is dropped.
    if (!syncKindReachable(kind))
        return rows;
    // The result holds the addresses of these rows, so the loop must go by reference: a copy per
    // turn would leave every pointer dangling.
    for (const SyncProvider& row : syncProviders())
        if (row.kind == kind && row.availableOn(false, false))
            rows.append(&row);
    return rows;
}

QList<SyncProviderGroup> syncProviderGroups(std::optional<SyncBackendKind> preselected)
{
    struct GroupText {
        SyncBackendKind kind;
        const char* title;
        const char* description;
        const char* shortDescription;
    };
    // Google Drive first: it works on every device, phones included.
    static const std::array<GroupText, 4> texts = { {
        { SyncBackendKind::googleDrive, "Google Drive, directly",
            "PELMORA signs in to Google Drive itself with your own Google Cloud key. Works on every device: use it "
            "on all of them.",
            "PELMORA signs in to Google Drive itself with your own Google Cloud key." },
        { SyncBackendKind::folder, "A folder your cloud app syncs",
            "Pick a folder that OneDrive, Dropbox, iCloud Drive, Syncthing or another app keeps in sync on this "
            "computer; that app does the syncing.",
            "Then pick the folder that holds the sync file, or where it should go." },
        { SyncBackendKind::webdav, "WebDAV", "PELMORA reaches the server itself, from any device.",
            "PELMORA reaches the server itself." },
        { SyncBackendKind::s3, "S3-compatible storage", "PELMORA reaches the bucket itself, from any device.",
            "PELMORA reaches the bucket itself." },
    } };
    // Without a preselection the groups follow the order of `texts`. With one, at most a single
    // group comes back, carrying the shorter text.
    QList<SyncProviderGroup> groups;
    for (const GroupText& text : texts) {
        if (preselected && *preselected != text.kind)
            continue;
        SyncProviderGroup group { text.kind, QString::fromUtf8(text.title),
            QString::fromUtf8(preselected ? text.shortDescription : text.description),
            availableSyncProviders(text.kind) };
        // A kind with no rows to offer gets no heading, so even a preselected kind can give an
        // empty list.
        if (!group.rows.isEmpty())
            groups.append(group);
    }
    return groups;
}

QCoro::Task<SecretMap> signInToGoogleDrive(
    std::shared_ptr<PelmoraHttp> http, std::shared_ptr<AuthBroker> broker, QString clientId, QString clientSecret)
{
    // The browser comes back to a loopback address; without one there is no sign-in here.
    const QUrl redirect = broker->chooseRedirectUri(false, true);
    // Any scheme other than http means the broker offered no loopback address, and the sign-in
    // stops before a browser opens.
    if (redirect.scheme() != QLatin1String("http"))
        throw SyncBackendException(QStringLiteral("Google sign-in is not available on this device."), false);
    // A blank secret is passed on as none, so the client is not set up with an empty string as its
    // secret.
    const QString secret = clientSecret.trimmed();
    const OAuth2Client client = OAuthTokenSource::googleDriveClient(
        clientId, secret.isEmpty() ? std::nullopt : std::optional<QString>(secret));
    // The client gets the broker by reference. The shared pointer taken by value lives in this
    // coroutine's frame and keeps the broker alive while the person is in the browser.
    const OAuthTokens tokens = co_await client.authorize(http, *broker, redirect);
    // An access token expires; without a refresh token sync would stop working soon after the
    // set-up, so such an answer is refused.
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty())
        throw SyncBackendException(QStringLiteral("Google did not give PELMORA a lasting sign-in. Try again."), false);
    // OAuth lets a server leave the scope out when it granted what was asked, so a missing scope
    // passes. A scope that is given is split at spaces and compared whole, so a longer one that
    // merely contains the wanted text does not count.
    if (tokens.scope && !tokens.scope->split(u' ', Qt::SkipEmptyParts).contains(OAuthTokenSource::googleDriveFileScope))
        throw SyncBackendException(QStringLiteral("The Google Drive permission was not granted. Sign in again and "
                                                  "allow PELMORA to see the files it makes."),
            false);
    co_return tokens.toSecrets();
}

} // namespace pelmora
