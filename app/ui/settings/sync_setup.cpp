#include "sync_setup.h"

#include "platform/secret_clipboard.h"
#include "ui/shell/sync_setup_request.h"

#include "auth/oauth2.h"
#include "http/local_host.h"
#include "platform/app_storage.h"
#include "platform/files_app_folder.h"
#include "platform/host_channels.h"
#include "platform/secret_clipboard.h"
#include "state/cloud_sync.h"
#include "state/settings_notifier.h"
#include "state/store_watch.h"
#include "state/sync_join.h"
#include "state/workspace_parts.h"
#include "storage/secret_store.h"
#include "sync/oauth_token_source.h"
#include "sync/sync_engine.h"
#include "widgets/sheet_rules.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <array>
#include <exception>

namespace pelmora {

namespace {

const QString unlocking = QStringLiteral("Unlocking the sync file: this takes a moment on purpose\u2026");

constexpr std::array<std::pair<SyncBackendKind, const char*>, 4> kindNames = { {
    { SyncBackendKind::folder, "folder" },
    { SyncBackendKind::googleDrive, "googleDrive" },
    { SyncBackendKind::webdav, "webdav" },
    { SyncBackendKind::s3, "s3" },
} };

struct FieldSpec {
    SyncBackendKind kind;
    const char* key;
    const char* label;
    bool optional;
    bool secret;
    const char* help;
};

// The text fields of each kind's block, in the order they show.
const std::array<FieldSpec, 11> fieldSpecs = { {
    { SyncBackendKind::googleDrive, "clientId", "Client ID", false, false,
        "From your Google Cloud project: Clients > a \"Desktop app\" client. The same on every device." },
    { SyncBackendKind::googleDrive, "clientSecret", "Client secret", false, true, "" },
    { SyncBackendKind::webdav, "url", "WebDAV folder address", false, false,
        "The file PELMORA.pelmorasync goes in this folder; it is created if missing. An https:// address: plain "
        "http only reaches this computer." },
    { SyncBackendKind::webdav, "username", "Username", false, false, "" },
    { SyncBackendKind::webdav, "password", "App password", false, true,
        "An app password where the service offers one, not your main password." },
    { SyncBackendKind::s3, "endpoint", "Endpoint", false, false,
        "An https:// address: plain http only reaches this computer." },
    { SyncBackendKind::s3, "region", "Region", true, false, "Leave empty to guess from the endpoint." },
    { SyncBackendKind::s3, "bucket", "Bucket", false, false, "A private bucket: the file never needs to be public." },
    { SyncBackendKind::s3, "folder", "Folder in the bucket", true, false, "" },
    { SyncBackendKind::s3, "accessKeyId", "Access key ID", false, false, "" },
    { SyncBackendKind::s3, "secretAccessKey", "Secret access key", false, true, "" },
} };

QString setupTrimmed(const SyncSetupForm& form, const char* key)
{
    return form.texts.value(QString::fromLatin1(key)).trimmed();
}

/// An address the person filled in completely: it parses, names a scheme and a host, and no "<part>"
/// of an example is left in it.
bool isFilledSyncAddress(const QString& text)
{
    if (text.contains(u'<'))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

/// What keeping a sync set-up writes to, taken from the workspace the set-up began on.
struct SyncSetupParts {
    std::shared_ptr<CloudSync> cloudSync;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<AppStorage> storage;
};

std::optional<SecretMap> setupCopyOf(const std::optional<SecretMap>& map)
{
    return map;
}

} // namespace

std::optional<SyncBackendKind> syncBackendKindNamed(const QString& name)
{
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
    const auto put = [&](const char* key, bool leaveOutEmpty) {
        const QString text = setupTrimmed(form, key);
        if (!leaveOutEmpty || !text.isEmpty())
            config.insert(QString::fromLatin1(key), text);
    };
    switch (form.provider->kind) {
    case SyncBackendKind::folder:
        if (!form.folder.trimmed().isEmpty())
            config.insert(QStringLiteral("folder"), form.folder.trimmed());
        if (!form.bookmark.isEmpty())
            config.insert(QStringLiteral("bookmark"), form.bookmark);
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
    secrets.insert(QStringLiteral("passphrase"), form.passphrase);
    if (!form.provider)
        return secrets;
    switch (form.provider->kind) {
    case SyncBackendKind::webdav:
        secrets.insert(QStringLiteral("password"), form.texts.value(QStringLiteral("password")));
        break;
    case SyncBackendKind::s3:
        secrets.insert(QStringLiteral("secretAccessKey"), setupTrimmed(form, "secretAccessKey"));
        break;
    case SyncBackendKind::googleDrive:
        secrets.insert(QStringLiteral("clientSecret"), setupTrimmed(form, "clientSecret"));
        break;
    case SyncBackendKind::folder:
        break;
    }
    return secrets;
}

std::optional<QString> syncSetupMissing(const SyncSetupForm& form)
{
    if (!form.provider)
        return QStringLiteral("Choose where the sync file goes.");
    const SettingsTextMap config = syncSetupConfig(form);
    const auto configText = [&](const char* key) { return config.value(QString::fromLatin1(key)).value_or(QString()); };
    switch (form.provider->kind) {
    case SyncBackendKind::folder:
        if (configText("folder").isEmpty())
            return QStringLiteral("Choose a folder for the sync file.");
        break;
    case SyncBackendKind::googleDrive:
        if (configText("clientId").isEmpty() || setupTrimmed(form, "clientSecret").isEmpty())
            return QStringLiteral("Paste the Client ID and Client secret of your Google Cloud \"Desktop app\" client.");
        if (!configText("clientId").endsWith(googleClientIdSuffix))
            return QStringLiteral("That does not look like a Google Client ID (it ends in ") + googleClientIdSuffix
                + QStringLiteral(").");
        break;
    case SyncBackendKind::webdav:
        if (!isFilledSyncAddress(configText("url")))
            return QStringLiteral("Fill in the WebDAV address (replace the <parts>).");
        if (const QUrl url(configText("url"), QUrl::StrictMode); !carriesCredentialsSafely(url))
            return plainHttpRefusal(QStringLiteral("WebDAV folder address"), url);
        if (configText("username").isEmpty() || form.texts.value(QStringLiteral("password")).isEmpty())
            return QStringLiteral("Fill in the username and password.");
        break;
    case SyncBackendKind::s3:
        if (!isFilledSyncAddress(configText("endpoint")))
            return QStringLiteral("Fill in the endpoint (replace the <parts>).");
        if (const QUrl url(configText("endpoint"), QUrl::StrictMode); !carriesCredentialsSafely(url))
            return plainHttpRefusal(QStringLiteral("Endpoint"), url);
        if (configText("bucket").isEmpty() || configText("accessKeyId").isEmpty()
            || setupTrimmed(form, "secretAccessKey").isEmpty())
            return QStringLiteral("Fill in the bucket and the access key with its secret.");
        break;
    }
    if (passphraseStrength(form.passphrase) == PassphraseStrength::tooShort)
        return QStringLiteral("The passphrase needs at least 10 characters.");
    if (!form.writtenDown)
        return QStringLiteral("Confirm that you wrote the passphrase down.");
    return std::nullopt;
}

QList<const SyncProvider*> availableSyncProviders(SyncBackendKind kind)
{
    QList<const SyncProvider*> rows;
    if (!syncKindReachable(kind))
        return rows;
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
    QList<SyncProviderGroup> groups;
    for (const GroupText& text : texts) {
        if (preselected && *preselected != text.kind)
            continue;
        SyncProviderGroup group { text.kind, QString::fromUtf8(text.title),
            QString::fromUtf8(preselected ? text.shortDescription : text.description),
            availableSyncProviders(text.kind) };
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
    if (redirect.scheme() != QLatin1String("http"))
        throw SyncBackendException(QStringLiteral("Google sign-in is not available on this device."), false);
    const QString secret = clientSecret.trimmed();
    const OAuth2Client client = OAuthTokenSource::googleDriveClient(
        clientId, secret.isEmpty() ? std::nullopt : std::optional<QString>(secret));
    const OAuthTokens tokens = co_await client.authorize(http, *broker, redirect);
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty())
        throw SyncBackendException(QStringLiteral("Google did not give PELMORA a lasting sign-in. Try again."), false);
    if (tokens.scope && !tokens.scope->split(u' ', Qt::SkipEmptyParts).contains(OAuthTokenSource::googleDriveFileScope))
        throw SyncBackendException(QStringLiteral("The Google Drive permission was not granted. Sign in again and "
                                                  "allow PELMORA to see the files it makes."),
            false);
    co_return tokens.toSecrets();
}

// ---- The dialog ----

SyncSetupController::SyncSetupController(QObject* parent)
    : QObject(parent)
{ }

SyncSetupController::~SyncSetupController()
{
    *m_alive = false;
}

void SyncSetupController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        storesHandedIn(!settings);
}

void SyncSetupController::setParts(WorkspaceParts* parts)
{
    if (holdStore(m_parts, parts))
        storesHandedIn(!parts);
}

// The form reads what is stored once both are there (the first of the two alone would mark it loaded
// before it read anything), or at once when the workspace went away.
void SyncSetupController::storesHandedIn(bool gone)
{
    if (!gone && (!m_settings || !m_parts))
        return;
    load();
    Q_EMIT formChanged();
    Q_EMIT changed();
}

QString SyncSetupController::kindName() const
{
    return m_preset ? syncBackendKindName(*m_preset) : QString();
}

void SyncSetupController::setKindName(const QString& name)
{
    const auto kind = syncBackendKindNamed(name);
    if (!kind || !syncKindReachable(*kind) || m_form.provider)
        return;
    m_preset = kind;
    const auto rows = availableSyncProviders(*kind);
    if (rows.size() == 1)
        select(rows.first());
    Q_EMIT formChanged();
    Q_EMIT changed();
}

void SyncSetupController::load()
{
    WorkspaceParts* parts = m_parts;
    if (!parts || !m_settings) {
        m_loaded = true;
        return;
    }
    const AppSettings& settings = m_settings->settings();
    const SyncProvider* row = syncProviderById(settings.syncProviderId);
    if (!row || !syncKindReachable(row->kind)) {
        m_loaded = true;
        return;
    }
    select(row);
    for (const QString& key : settings.syncConfig.keys()) {
        const QString value = settings.syncConfig.value(key).value_or(QString());
        if (key == QLatin1String("folder") && row->kind == SyncBackendKind::folder)
            m_form.folder = value;
        else if (key == QLatin1String("bookmark") && row->kind == SyncBackendKind::folder)
            m_form.bookmark = value;
        else if (key == QLatin1String("target") && row->kind == SyncBackendKind::folder)
            m_form.isFile = value == QLatin1String("file");
        else
            m_form.texts.insert(key, value);
    }
    m_untyped = m_form;
    (void)loadSecrets();
}

QCoro::Task<void> SyncSetupController::loadSecrets()
{
    WorkspaceParts* parts = m_parts;
    const std::weak_ptr<bool> alive = m_alive;
    const auto secrets = parts->secrets();
    std::optional<SecretMap> stored;
    std::optional<SecretMap> tokens;
    try {
        stored = co_await secrets->read(CloudSync::secretsEntry);
        tokens = co_await secrets->read(CloudSync::signInEntry);
    } catch (...) {
        stored.reset();
        tokens.reset();
    }
    const auto still = alive.lock();
    if (!still || !*still || m_closed)
        co_return;
    const SecretMap map = stored.value_or(SecretMap());
    m_form.passphrase = map.value(QStringLiteral("passphrase"));
    for (const char* key : { "password", "secretAccessKey", "clientSecret" })
        m_form.texts.insert(QString::fromLatin1(key), map.value(QString::fromLatin1(key)));
    m_form.writtenDown = !m_form.passphrase.isEmpty();
    if (tokens && m_form.provider && m_form.provider->kind == SyncBackendKind::googleDrive) {
        m_rememberedTokens = tokens;
        m_rememberedClientId = setupTrimmed(m_form, "clientId");
    }
    m_loaded = true;
    m_untyped = m_form;
    Q_EMIT formChanged();
    Q_EMIT passphraseChanged();
    Q_EMIT changed();
}

void SyncSetupController::select(const SyncProvider* provider)
{
    m_form.provider = provider;
    m_error.reset();
    if (!provider)
        return;
    const auto fillEmpty = [&](const char* key, const QString& value) {
        const QString k = QString::fromLatin1(key);
        if (m_form.texts.value(k).isEmpty())
            m_form.texts.insert(k, value);
    };
    if (provider->kind == SyncBackendKind::webdav)
        fillEmpty("url", provider->urlExample.value_or(QString()));
    if (provider->kind == SyncBackendKind::s3) {
        fillEmpty("endpoint", provider->urlExample.value_or(QString()));
        if (provider->defaultRegion)
            fillEmpty("region", *provider->defaultRegion);
        fillEmpty("folder", QStringLiteral("pelmora"));
    }
    m_untyped = m_form;
}

bool SyncSetupController::holdsTyping() const
{
    if (!m_form.provider)
        return false;
    QStringList keys = m_form.texts.keys() + m_untyped.texts.keys();
    keys.removeDuplicates();
    QStringList before { m_untyped.passphrase };
    QStringList now { m_form.passphrase };
    for (const QString& key : std::as_const(keys)) {
        before.append(m_untyped.texts.value(key));
        now.append(m_form.texts.value(key));
    }
    return sheetHoldsTyping(before, now);
}

QString SyncSetupController::title() const
{
    if (m_form.provider)
        return QStringLiteral("Sync with ") + m_form.provider->name;
    return m_preset ? QStringLiteral("Where is your sync file?") : QStringLiteral("Where should the sync file go?");
}

QString SyncSetupController::listLine() const
{
    return m_preset ? QStringLiteral("Pick the storage your other devices use.")
                    : QStringLiteral("Pick the storage you already use. Use the same one on every device.");
}

QVariantList SyncSetupController::groups() const
{
    QVariantList out;
    for (const SyncProviderGroup& group : syncProviderGroups(m_preset)) {
        QVariantList rows;
        for (const SyncProvider* row : group.rows)
            rows.append(QVariantMap { { QStringLiteral("id"), row->id }, { QStringLiteral("name"), row->name } });
        out.append(QVariantMap { { QStringLiteral("kind"), syncBackendKindName(group.kind) },
            { QStringLiteral("title"), group.title }, { QStringLiteral("description"), group.description },
            { QStringLiteral("rows"), rows } });
    }
    return out;
}

QString SyncSetupController::selectedKind() const
{
    return m_form.provider ? syncBackendKindName(m_form.provider->kind) : QString();
}

QString SyncSetupController::hint() const
{
    return m_form.provider ? m_form.provider->hintFor(false, false) : QString();
}

QVariantList SyncSetupController::fields() const
{
    QVariantList out;
    if (!m_form.provider)
        return out;
    for (const FieldSpec& spec : fieldSpecs) {
        if (spec.kind != m_form.provider->kind)
            continue;
        QString label = QString::fromUtf8(spec.label);
        if (spec.optional)
            label += QStringLiteral(" (optional)");
        out.append(
            QVariantMap { { QStringLiteral("key"), QString::fromLatin1(spec.key) }, { QStringLiteral("label"), label },
                { QStringLiteral("secret"), spec.secret }, { QStringLiteral("help"), QString::fromUtf8(spec.help) } });
    }
    return out;
}

QString SyncSetupController::folderText() const
{
    if (m_form.folder.isEmpty())
        return QStringLiteral("Nothing chosen yet");
    return (m_form.isFile ? QStringLiteral("Sync file: ") : QStringLiteral("Folder: ")) + m_form.folder;
}

bool SyncSetupController::hostPicks() const
{
    return hostChannels().syncFolder() != nullptr;
}

QCoro::Task<void> SyncSetupController::chooseWithHostTask(QString mode)
{
    if (m_busy || m_closed)
        co_return;
    const PickMode pickMode = mode == u"file" ? PickMode::file
        : mode == u"create"                   ? PickMode::create
                                              : PickMode::folder;
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<PickedPlace> picked;
    try {
        picked = co_await FilesAppFolder::pick(hostChannels().syncFolder(), pickMode);
    } catch (const HostChannelMissing&) {
        if (alive.lock() && !m_closed)
            setError(QStringLiteral(
                "PELMORA cannot open the file picker on this device. Use WebDAV or S3-compatible storage instead."));
        co_return;
    } catch (const HostChannelError& e) {
        if (alive.lock() && !m_closed)
            setError(e.hostMessage().value_or(QStringLiteral("Could not open the file picker.")));
        co_return;
    }
    const auto still = alive.lock();
    if (!still || !*still || m_closed || !picked)
        co_return;
    usePicked(*picked);
}

void SyncSetupController::usePlace(const QVariantMap& place)
{
    const QString bookmark = place.value(QStringLiteral("bookmark")).toString();
    if (m_busy || m_closed || bookmark.isEmpty())
        return;
    usePicked(PickedPlace {
        bookmark, place.value(QStringLiteral("isFile")).toBool(), place.value(QStringLiteral("name")).toString() });
}

void SyncSetupController::usePicked(const PickedPlace& picked)
{
    if (picked.isFile && isSyncConflictCopyName(picked.name)) {
        setError(
            QStringLiteral("That is a copy a cloud app made (%1). Pick PELMORA.pelmorasync instead.").arg(picked.name));
        return;
    }
    // The desktop host's bookmark is the place's path, which is also what a desktop shows and keeps as
    // "folder", so that the place opens by path where the host's channel is missing.
    m_form.folder = picked.bookmark;
    m_form.bookmark = picked.bookmark;
    m_form.isFile = picked.isFile;
    m_error.reset();
    Q_EMIT changed();
}

QUrl SyncSetupController::pickFolder() const
{
    return QUrl::fromLocalFile(QDir::homePath());
}

void SyncSetupController::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    Q_EMIT changed();
}

void SyncSetupController::setWrittenDown(bool on)
{
    if (m_busy || m_form.writtenDown == on)
        return;
    m_form.writtenDown = on;
    Q_EMIT changed();
}

bool SyncSetupController::googleSignedIn() const
{
    return m_rememberedTokens && !m_rememberedClientId.isEmpty()
        && m_rememberedClientId == setupTrimmed(m_form, "clientId");
}

QString SyncSetupController::googleLine() const
{
    return googleSignedIn()
        ? QStringLiteral("This device is signed in to Google Drive.")
        : QStringLiteral("When you click Turn on sync, Google asks you to sign in in your browser and "
                         "to let PELMORA see the files it makes.");
}

QString SyncSetupController::connectLabel() const
{
    return m_busy ? QStringLiteral("Connecting\u2026") : QStringLiteral("Turn on sync");
}

QVariantMap SyncSetupController::joinQuestion() const
{
    if (!m_join)
        return {};
    return { { QStringLiteral("headline"), m_join->headline }, { QStringLiteral("lines"), m_join->lines },
        { QStringLiteral("swapLabel"), m_join->swapLabel } };
}

void SyncSetupController::pick(const QString& providerId)
{
    if (m_busy)
        return;
    const SyncProvider* row = syncProviderById(providerId);
    if (!row || !syncKindReachable(row->kind))
        return;
    select(row);
    Q_EMIT formChanged();
    Q_EMIT changed();
}

void SyncSetupController::back()
{
    if (m_busy || !m_form.provider)
        return;
    m_form.provider = nullptr;
    if (m_preset && availableSyncProviders(*m_preset).size() < 2)
        m_preset.reset();
    Q_EMIT formChanged();
    Q_EMIT changed();
}

void SyncSetupController::otherStorage()
{
    if (m_busy)
        return;
    m_preset.reset();
    Q_EMIT formChanged();
    Q_EMIT changed();
}

void SyncSetupController::setText(const QString& key, const QString& text)
{
    if (m_busy)
        return;
    m_form.texts.insert(key, text);
    // The Google line follows the client id.
    Q_EMIT changed();
}

QVariantMap SyncSetupController::editPassphrase(int caret, const QString& newText)
{
    const PassphraseFieldEdit e
        = m_formatter.edit(caret < 0 ? std::nullopt : std::optional<int>(caret), newText, m_form.passphrase);
    m_form.passphrase = e.text;
    Q_EMIT passphraseChanged();
    Q_EMIT changed();
    return { { QStringLiteral("text"), e.text }, { QStringLiteral("caret"), e.caret } };
}

void SyncSetupController::generate()
{
    if (m_busy)
        return;
    m_form.passphrase = generatePassphrase();
    m_formatter = PassphraseInputFormatter();
    m_hidden = false;
    Q_EMIT passphraseChanged();
    Q_EMIT changed();
}

void SyncSetupController::copyPassphrase() const
{
    copySecretText(QGuiApplication::clipboard(), m_form.passphrase);
}

void SyncSetupController::chooseFolder(const QUrl& folder)
{
    if (m_busy || m_closed)
        return;
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        setError(QStringLiteral("Choose a folder on this computer."));
        return;
    }
    m_form.folder = QDir::cleanPath(path);
    m_form.bookmark.clear();
    m_form.isFile = false;
    m_error.reset();
    Q_EMIT changed();
}

void SyncSetupController::forgetGoogleSignIn()
{
    if (m_busy)
        return;
    m_rememberedTokens.reset();
    m_rememberedClientId.clear();
    Q_EMIT changed();
}

void SyncSetupController::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    Q_EMIT changed();
}

void SyncSetupController::setProgress(std::optional<QString> progress)
{
    m_progress = std::move(progress);
    Q_EMIT changed();
}

void SyncSetupController::answerJoin(const QString& choice)
{
    if (!m_join)
        return;
    m_join.reset();
    Q_EMIT joinChanged();
    const int answer = choice == QLatin1String("join") ? 0 : choice == QLatin1String("swap") ? 1 : -1;
    Q_EMIT joinAnswered(answer);
}

void SyncSetupController::dismissed()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_join) {
        m_join.reset();
        Q_EMIT joinChanged();
        Q_EMIT joinAnswered(-1);
    }
}

QCoro::Task<std::optional<SyncJoinChoice>> SyncSetupController::askJoin(SyncJoinQuestion question)
{
    m_join = std::move(question);
    Q_EMIT joinChanged();
    const int answer = co_await qCoro(this, &SyncSetupController::joinAnswered);
    if (answer == 0)
        co_return SyncJoinChoice::join;
    if (answer == 1)
        co_return SyncJoinChoice::swap;
    co_return std::nullopt;
}

QCoro::Task<std::optional<SyncSeed>> SyncSetupController::joinStep(
    std::shared_ptr<SyncBackend> backend, QString passphrase)
{
    WorkspaceParts* parts = m_parts;
    const std::weak_ptr<bool> alive = m_alive;
    const auto sync = parts->cloudSync();
    // A dry run over copies: nothing on this device or in the file changes while the person decides.
    SyncJoinPlanner planner = co_await sync->joinPlanner(backend, passphrase);
    std::optional<SyncSeed> forced;
    std::optional<SyncSeed> chosen;
    while (true) {
        const SyncPreview preview = co_await planner.preview(forced);
        const auto still = alive.lock();
        if (!still || !*still || m_closed)
            break;
        const SyncJoinSummary summary = describeJoinPreview(preview, forced.has_value());
        SyncJoinQuestion question { summary.headline, summary.lines, summary.alternative };
        const std::optional<SyncJoinChoice> answer = co_await askJoin(std::move(question));
        const auto stillThere = alive.lock();
        if (!stillThere || !*stillThere || !answer)
            break;
        const SyncSeed shown = preview.seed.value_or(SyncSeed::file);
        if (*answer == SyncJoinChoice::join) {
            chosen = shown;
            break;
        }
        forced = shown == SyncSeed::thisDevice ? SyncSeed::file : SyncSeed::thisDevice;
        if (!m_closed)
            setProgress(QStringLiteral("Working out what changes\u2026"));
    }
    co_return chosen;
}

QCoro::Task<SecretMap> SyncSetupController::signInWithGoogle(QString clientId, QString clientSecret)
{
    WorkspaceParts* parts = m_parts;
    const auto broker = parts ? parts->authBroker() : nullptr;
    if (!broker)
        throw SyncBackendException(QStringLiteral("Google sign-in is not available on this device."), false);
    SecretMap tokens = co_await signInToGoogleDrive(parts->http(), broker, clientId, clientSecret);
    co_return tokens;
}

namespace {

// The sync set-up kept: this device leaves the sync it had, the keys and the storage's sign-in go to the
// keychain, a changed storage starts from the join's state (`joined`: the seed chosen, when it changed),
// and the settings name the storage.
QCoro::Task<void> saveSyncSetup(SyncSetupParts workspace, QPointer<SettingsNotifier> notifier, SecretMap secrets,
    std::optional<SecretMap> signIn, std::optional<std::optional<SyncSeed>> joined, QString id, SettingsTextMap config)
{
    const auto sync = workspace.cloudSync;
    if (sync)
        sync->detach();
    const auto store = workspace.secrets;
    co_await store->write(CloudSync::secretsEntry, secrets);
    if (signIn)
        co_await store->write(CloudSync::signInEntry, *signIn);
    else
        co_await store->delete_(CloudSync::signInEntry);
    if (joined) {
        const auto storage = workspace.storage;
        const Json state = *joined ? SyncEngine::joinState(*joined) : Json::object();
        co_await storage->writeJson(CloudSync::stateDocument, state);
    }
    if (notifier) {
        SettingsNotifier::Change apply = [id, config](const AppSettings& now) {
            AppSettings next = now;
            next.syncProviderId = id;
            next.syncConfig = config;
            return next;
        };
        co_await notifier->update(apply);
    }
}

// The first of the typed pass phrases that opens the sync file.
QCoro::Task<QString> passphraseThatOpens(QStringList attempts, QByteArray bytes)
{
    std::function<QCoro::Task<Json>(QString)> opener = [bytes](QString passphrase) -> QCoro::Task<Json> {
        Json opened = co_await openSyncFileOffThread(passphrase, bytes);
        co_return opened;
    };
    const auto opened = co_await openWithPassphraseAttempts<Json>(attempts, opener);
    co_return opened.first;
}

// Whether the form names another storage than the settings do.
bool storageChanges(const AppSettings& current, const QString& providerId, const SettingsTextMap& config)
{
    const QString was
        = current.syncProviderId ? syncStorageIdentity(*current.syncProviderId, current.syncConfig, false) : QString();
    return was != syncStorageIdentity(providerId, config, false);
}

// A failure that ends the remembered Google sign-in: refused for good, not a passing one.
bool endsRememberedSignIn(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncBackendException& e) {
        return !e.retryable();
    } catch (const OAuthException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// A new Google sign-in for the set-up, remembered for the next try; false when the form went meanwhile.
QCoro::Task<bool> SyncSetupController::signInForSetup(
    std::shared_ptr<std::optional<SecretMap>> tokens, QString clientId, QString clientSecret)
{
    const std::weak_ptr<bool> alive = m_alive;
    setProgress(QStringLiteral("Signing in with Google in your browser\u2026"));
    const SecretMap signedIn = co_await signInWithGoogle(clientId, clientSecret);
    const auto still = alive.lock();
    if (!still || !*still)
        co_return false;
    *tokens = signedIn;
    m_rememberedTokens = signedIn;
    m_rememberedClientId = clientId;
    if (!m_closed)
        setProgress(QStringLiteral("Checking Google Drive\u2026"));
    co_return true;
}

// The storage the form describes, over the settings as they are. Renewed tokens replace both the run's and
// the remembered ones, so that the newest are written.
std::shared_ptr<SyncBackend> SyncSetupController::candidateBackend(const AppSettings& current,
    const QString& providerId, const SettingsTextMap& config, const SecretMap& secrets,
    std::shared_ptr<std::optional<SecretMap>> tokens, std::shared_ptr<PelmoraHttp> http)
{
    AppSettings candidate = current;
    candidate.syncProviderId = providerId;
    candidate.syncConfig = config;
    QPointer<SyncSetupController> self = this;
    SyncTokenSave saveTokens = [tokens, self](SecretMap renewed) -> QCoro::Task<void> {
        *tokens = renewed;
        if (self && self->m_rememberedTokens)
            self->m_rememberedTokens = renewed;
        co_return;
    };
    const std::optional<SecretMap> tokenMap = setupCopyOf(*tokens);
    // The place as the workspace's sync will reach it: on a desktop whose host has the sync folder channel,
    // through the host.
    WorkspaceParts* parts = m_parts;
    const std::shared_ptr<CloudSync> sync = parts ? parts->cloudSync() : nullptr;
    const SyncFolderPlace place = sync ? sync->folderPlace() : SyncFolderPlace {};
    const std::shared_ptr<SyncBackend> backend
        = buildSyncBackend(candidate, secrets, http, tokenMap, saveTokens, place);
    if (!backend)
        throw SyncBackendException(QStringLiteral("Some details are missing."), false);
    return backend;
}

QCoro::Task<void> SyncSetupController::connectTask()
{
    if (m_busy || m_closed)
        co_return;
    if (const auto missing = syncSetupMissing(m_form)) {
        setError(*missing);
        co_return;
    }
    WorkspaceParts* parts = m_parts;
    if (!parts || !m_settings)
        co_return;
    const SyncSetupParts workspace { parts->cloudSync(), parts->secrets(), parts->storage() };
    const auto http = parts->http();
    const std::weak_ptr<bool> alive = m_alive;
    const auto gone = [alive]() {
        const auto still = alive.lock();
        return !still || !*still;
    };
    QPointer<SettingsNotifier> notifier = m_settings;
    m_busy = true;
    m_error.reset();
    m_progress = QStringLiteral("Checking the storage\u2026");
    Q_EMIT changed();

    const SyncProvider* row = m_form.provider;
    const SettingsTextMap config = syncSetupConfig(m_form);
    SecretMap secrets = syncSetupSecrets(m_form);
    const QStringList attempts = passphraseAttempts(m_form.passphrase, m_formatter.typedFor(m_form.passphrase));
    const bool google = row->kind == SyncBackendKind::googleDrive;
    const bool reused = google && googleSignedIn();
    auto tokens = std::make_shared<std::optional<SecretMap>>();
    std::optional<QString> failure;
    bool cancelled = false;
    bool createdFile = false;
    try {
        if (google && reused) {
            *tokens = m_rememberedTokens;
        } else if (google) {
            const QString clientId = config.value(QStringLiteral("clientId")).value_or(QString());
            auto signingIn = signInForSetup(tokens, clientId, secrets.value(QStringLiteral("clientSecret")));
            if (!co_await std::move(signingIn))
                co_return;
        }
        const AppSettings current = notifier ? notifier->settings() : AppSettings();
        const std::shared_ptr<SyncBackend> backend = candidateBackend(current, row->id, config, secrets, tokens, http);
        co_await backend->check();
        if (gone())
            co_return;
        if (!m_closed)
            setProgress(QStringLiteral("Looking for a sync file\u2026"));
        const std::optional<SyncBlob> blob = co_await backend->read();
        if (gone())
            co_return;
        const bool changed = storageChanges(current, row->id, config);
        std::optional<SyncSeed> seed;
        if (blob && (!changed || attempts.size() == 2)) {
            if (!m_closed)
                setProgress(unlocking);
            auto unlocking = passphraseThatOpens(attempts, blob->bytes);
            const QString passphrase = co_await std::move(unlocking);
            if (gone())
                co_return;
            secrets.insert(QStringLiteral("passphrase"), passphrase);
        }
        if (blob && changed) {
            if (!m_closed)
                setProgress(unlocking);
            const QString passphrase = secrets.value(QStringLiteral("passphrase"));
            seed = co_await joinStep(backend, passphrase);
            if (gone())
                co_return;
            if (!seed)
                cancelled = true;
        }
        if (!cancelled && !m_closed) {
            const std::optional<SecretMap> written = setupCopyOf(*tokens);
            auto saving = saveSyncSetup(workspace, notifier, secrets, written,
                changed ? std::optional<std::optional<SyncSeed>>(seed) : std::nullopt, row->id, config);
            co_await std::move(saving);
            createdFile = !blob;
        } else if (m_closed) {
            cancelled = true;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (gone())
            co_return;
        if (reused && endsRememberedSignIn(error)) {
            m_rememberedTokens.reset();
            m_rememberedClientId.clear();
        }
        failure = describeSyncError(error);
    }
    if (gone())
        co_return;
    finishConnect(failure, cancelled, createdFile);
}

void SyncSetupController::finishConnect(const std::optional<QString>& failure, bool cancelled, bool createdFile)
{
    m_busy = false;
    m_progress.reset();
    if (failure) {
        m_error = failure;
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    if (cancelled || m_closed)
        return;
    Q_EMIT closeRequested();
    Q_EMIT toastRequested(createdFile ? QStringLiteral("Sync is on: the sync file was created")
                                      : QStringLiteral("Sync is on: this device joined the sync file"),
        QStringLiteral("sync"));
}

SettingsNotifier* SyncSetupController::settings() const
{
    return m_settings;
}

WorkspaceParts* SyncSetupController::parts() const
{
    return m_parts;
}

} // namespace pelmora

#include "moc_sync_setup.cpp"
