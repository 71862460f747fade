/*
 * Drives the dialog that turns sync on: it fills a form from the stored settings and secrets,
 * takes the person's edits and runs the set-up. Loading waits for both stores, puts the plain
 * values in first and the secrets later, once they have been read. connectTask() copies the form
 * into a request, signs in to Google when needed and hands the run to the operations, which talk
 * back through RunListener. Coroutines can outlive the dialog, so they check m_alive after a wait
 * before they touch members; m_closed marks a dialog that was dismissed but still exists. m_busy
 * keeps a second run out and blocks most edits meanwhile.
 */
#include "sync_setup.h"

#include "platform/secret_clipboard.h"
#include "ui/shell/sync_setup_request.h"

#include "platform/files_app_folder.h"
#include "platform/host_channels.h"
#include "platform/secret_clipboard.h"
#include "state/settings_notifier.h"
#include "state/store_watch.h"
#include "state/sync_setup/sync_setup_operation.h"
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

// One text field of the form. The key is the name under which the value sits in the form's texts,
// and the loading and Google code look up the same spellings, so a renamed key has to change there
// too. The table's size is written out: a row added or removed needs the number changed with it,
// since a number too large leaves a zeroed row.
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

} // namespace

// ---- The dialog ----

SyncSetupController::SyncSetupController(QObject* parent)
    : QObject(parent)
{ }

// Waiting coroutines hold only a weak pointer to this flag. They test both that it still exists
// and that it is true, so one resumed during the teardown also sees the dialog as gone.
SyncSetupController::~SyncSetupController()
{
    *m_alive = false;
}

void SyncSetupController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        storesHandedIn(!settings);
}

void SyncSetupController::setOperations(SyncSetup* operations)
{
    if (holdStore(m_operations, operations))
        storesHandedIn(!operations);
}

// The form reads what is stored once both are there (the first of the two alone would mark it loaded
// before it read anything), or at once when the workspace went away.
void SyncSetupController::storesHandedIn(bool gone)
{
    // With one store handed in and the other still to come, nothing is loaded yet. A store taken
    // away passes through, and load() then just marks the form as loaded.
    if (!gone && (!m_settings || !m_operations))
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
    // A preset is a starting point only: once a provider is selected, for instance the stored one,
    // it is ignored, as is a name that is unknown or a kind this device cannot reach.
    if (!kind || !syncKindReachable(*kind) || m_form.provider)
        return;
    m_preset = kind;
    const auto rows = availableSyncProviders(*kind);
    // With a single provider there is nothing to choose, so the dialog skips the list and opens
    // that provider's fields.
    if (rows.size() == 1)
        select(rows.first());
    Q_EMIT formChanged();
    Q_EMIT changed();
}

void SyncSetupController::load()
{
    if (!m_operations || !m_settings) {
        m_loaded = true;
        return;
    }
    const AppSettings& settings = m_settings->settings();
    const SyncProvider* row = syncProviderById(settings.syncProviderId);
    // Nothing usable is stored, so the form is complete as it stands. On the other path m_loaded
    // is set by loadSecrets(), once the secrets have been read.
    if (!row || !syncKindReachable(row->kind)) {
        m_loaded = true;
        return;
    }
    // Selecting comes first because it fills in examples and defaults; the stored values below
    // then overwrite them. The other way round, a field stored as empty would be filled with the
    // default again.
    select(row);
    for (const QString& key : settings.syncConfig.keys()) {
        const QString value = settings.syncConfig.value(key).value_or(QString());
        // For the folder kind these three keys have form members of their own. For S3 "folder" is
        // an ordinary text, the folder in the bucket, which is why the kind is checked as well.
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
    // Taken before the wait: the store may be replaced or destroyed while its secrets are being
    // read.
    const QPointer<SyncSetup> operations = m_operations;
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<SecretMap> stored;
    std::optional<SecretMap> tokens;
    try {
        if (operations) {
            QCoro::Task<StoredSyncSecrets> reading = operations->storedSecrets();
            const StoredSyncSecrets read = co_await reading;
            stored = read.keys;
            tokens = read.signIn;
        }
    } catch (...) {
        // A failed read counts as nothing stored. The form still finishes loading, with empty
        // secrets that the person can type in.
        stored.reset();
        tokens.reset();
    }
    const auto still = alive.lock();
    if (!still || !*still || m_closed)
        co_return;
    const SecretMap map = stored.value_or(SecretMap());
    m_form.passphrase = map.value(QStringLiteral("passphrase"));
    // These keys are set for each kind of storage; a secret that is not stored becomes an empty
    // text.
    for (const char* key : { "password", "secretAccessKey", "clientSecret" })
        m_form.texts.insert(QString::fromLatin1(key), map.value(QString::fromLatin1(key)));
    // A stored passphrase has been through a set-up before, so the person is not asked to confirm
    // again that it is written down.
    m_form.writtenDown = !m_form.passphrase.isEmpty();
    // Tokens are remembered together with the client ID they belong to, because googleSignedIn()
    // accepts them only while the form shows that same ID.
    if (tokens && m_form.provider && m_form.provider->kind == SyncBackendKind::googleDrive) {
        m_rememberedTokens = tokens;
        m_rememberedClientId = syncSetupTrimmed(m_form, "clientId");
    }
    m_loaded = true;
    // The baseline moves along with the loaded secrets; otherwise holdsTyping() would take them
    // for something the person typed.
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
        // Only empty fields are filled, so a value that was typed or loaded survives going back
        // and picking a provider again.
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
    // Examples and defaults become part of the baseline and do not count as typing.
    m_untyped = m_form;
}

bool SyncSetupController::holdsTyping() const
{
    if (!m_form.provider)
        return false;
    // Keys from both sides are needed: a text that exists in only one of the two reads as empty in
    // the other and so shows up as a difference.
    QStringList keys = m_form.texts.keys() + m_untyped.texts.keys();
    keys.removeDuplicates();
    QStringList before { m_untyped.passphrase };
    QStringList now { m_form.passphrase };
    for (const QString& key : std::as_const(keys)) {
        before.append(m_untyped.texts.value(key));
        now.append(m_form.texts.value(key));
    }
    // The lists pair up by position, the passphrase first. The chosen folder and the written-down
    // tick are left out of the comparison.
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
        // The table's order is kept. For S3 six rows pass, the second of them labelled "Region
        // (optional)"; the folder kind has none, as its place is picked instead of typed.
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

// The mode is taken by value because the coroutine goes on after the caller's string may be gone.
// Anything other than "file" or "create" picks a folder.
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
    // An empty result means that no place was picked: the earlier choice stays and no error is
    // shown.
    if (!still || !*still || m_closed || !picked)
        co_return;
    usePicked(*picked);
}

void SyncSetupController::usePlace(const QVariantMap& place)
{
    const QString bookmark = place.value(QStringLiteral("bookmark")).toString();
    // A place without a bookmark cannot be opened later, so it is ignored without a message.
    if (m_busy || m_closed || bookmark.isEmpty())
        return;
    usePicked(PickedPlace {
        bookmark, place.value(QStringLiteral("isFile")).toBool(), place.value(QStringLiteral("name")).toString() });
}

void SyncSetupController::usePicked(const PickedPlace& picked)
{
    // A refused conflict copy leaves the earlier choice in the form. Folders are not held to this
    // name check.
    if (picked.isFile && isSyncConflictCopyName(picked.name)) {
        setError(
            QStringLiteral("That is a copy a cloud app made (%1). Pick PELMORA.pelmorasync instead.").arg(picked.name));
        return;
    }
    // The desktop host's bookmark is the place's path, which is also what a desktop shows and keeps as
    // "folder", so that the place opens by path where the host's channel is missing.
    m_form.folder = picked.bookmark;
    // Folder and bookmark get the same value here, while chooseFolder() keeps a path only and
    // clears the bookmark.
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
    // Typing another client ID makes this false at once, and typing the remembered one back makes
    // it true again, since the tokens are kept in the meantime.
    return m_rememberedTokens && !m_rememberedClientId.isEmpty()
        && m_rememberedClientId == syncSetupTrimmed(m_form, "clientId");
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
    // The ID comes from the QML, so an unknown one, or one of a kind this device cannot reach, is
    // ignored.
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
    // Only the provider is cleared; texts, passphrase and folder stay in the form for the next
    // pick.
    m_form.provider = nullptr;
    // A preset with fewer than two providers would lead back to a list with nothing else to
    // choose, so it is dropped and the full list shows.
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
    // A negative caret stands for no known position. The formatter may change both text and caret,
    // so the field has to take over the returned pair instead of keeping what was typed.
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
    // The old formatter still remembers what was typed before, and connectTask() asks it for that
    // text, so a generated passphrase starts with a new one.
    m_formatter = PassphraseInputFormatter();
    // A new passphrase is shown in clear so that it can be read and written down.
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
    // An address that is not local gives an empty path and ends in the same message as a path that
    // is not an existing folder.
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        setError(QStringLiteral("Choose a folder on this computer."));
        return;
    }
    m_form.folder = QDir::cleanPath(path);
    // A bookmark from an earlier pick would point to another place than the new path.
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
    // The question is cleared before the answer goes out, so a second click finds none and is
    // ignored. "join" sends 0, "swap" sends 1 and anything else sends -1, which means no choice.
    m_join.reset();
    Q_EMIT joinChanged();
    const int answer = choice == QLatin1String("join") ? 0 : choice == QLatin1String("swap") ? 1 : -1;
    Q_EMIT joinAnswered(answer);
}

void SyncSetupController::dismissed()
{
    if (m_closed)
        return;
    // Set before the open question is answered, so that the run resumed by that answer already
    // sees the dialog as closed. Without the -1 the run would go on waiting for an answer.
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
    // The wait begins after joinChanged was emitted, so the answer has to come later than that
    // signal's slots.
    const int answer = co_await qCoro(this, &SyncSetupController::joinAnswered);
    if (answer == 0)
        co_return SyncJoinChoice::join;
    if (answer == 1)
        co_return SyncJoinChoice::swap;
    co_return std::nullopt;
}

QCoro::Task<SecretMap> SyncSetupController::signInWithGoogle(QString clientId, QString clientSecret)
{
    const QPointer<SyncSetup> operations = m_operations;
    // The exception travels up to connectTask(), which turns it into the dialog's error line.
    if (!operations)
        throw PelmoraException(QStringLiteral("The workspace went away."));
    QCoro::Task<SecretMap> signingIn = operations->signInToGoogle(clientId, clientSecret);
    SecretMap tokens = co_await signingIn;
    co_return tokens;
}

// A new Google sign-in for the set-up, remembered for the next try; false when the form went meanwhile.
QCoro::Task<bool> SyncSetupController::signInForSetup(
    std::shared_ptr<std::optional<SecretMap>> tokens, QString clientId, QString clientSecret)
{
    // When the dialog is gone the result is false and no member is touched. When it was only
    // closed, the tokens are still remembered and the result is true, but no progress is written.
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

/// What the set-up's run tells the dialog and asks of it, while the dialog is there.
class SyncSetupController::RunListener final : public SyncTurnOnListener {
public:
    RunListener(QPointer<SyncSetupController> dialog, std::weak_ptr<bool> alive)
        : m_dialog(std::move(dialog))
        , m_alive(std::move(alive))
    { }

    bool gone() const override
    {
        const auto still = m_alive.lock();
        return !still || !*still || !m_dialog;
    }
    // gone() has to be asked first: it covers the case in which the dialog pointer is null and
    // must not be followed.
    bool closed() const override { return gone() || m_dialog->m_closed; }
    void progress(const QString& line) override
    {
        if (!gone())
            m_dialog->setProgress(line);
    }
    QCoro::Task<std::optional<SyncJoinChoice>> askJoin(SyncJoinQuestion question) override
    {
        // No dialog means nobody to ask, which counts as no choice, the same as a dismissed
        // question.
        if (gone())
            co_return std::nullopt;
        co_return co_await m_dialog->askJoin(std::move(question));
    }
    // Renewed tokens replace the remembered ones, so that the next try uses the newest.
    void signInRenewed(const SecretMap& tokens) override
    {
        // Tokens are only replaced, not introduced: when none are remembered, renewed ones are
        // dropped.
        if (m_dialog && m_dialog->m_rememberedTokens)
            m_dialog->m_rememberedTokens = tokens;
    }

private:
    QPointer<SyncSetupController> m_dialog;
    std::weak_ptr<bool> m_alive;
};

QCoro::Task<void> SyncSetupController::connectTask()
{
    if (m_busy || m_closed)
        co_return;
    // An incomplete form is reported before m_busy is set, so the person can correct it straight
    // away.
    if (const auto missing = syncSetupMissing(m_form)) {
        setError(*missing);
        co_return;
    }
    const QPointer<SyncSetup> operations = m_operations;
    if (!operations || !m_settings)
        co_return;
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
    // Config, secrets and passphrase are copied before the first wait, so the run works with the
    // form as it was at the click.
    SyncTurnOnRequest request;
    request.providerId = row->id;
    request.config = syncSetupConfig(m_form);
    request.secrets = syncSetupSecrets(m_form);
    // The formatted passphrase and the text as it was typed both go in, so that the run can try
    // more than one reading of it.
    request.attempts = passphraseAttempts(m_form.passphrase, m_formatter.typedFor(m_form.passphrase));
    const bool google = row->kind == SyncBackendKind::googleDrive;
    // Fixed before any sign-in: a fresh one also fills the remembered tokens, after which
    // googleSignedIn() could no longer tell the two cases apart.
    const bool reused = google && googleSignedIn();
    auto tokens = std::make_shared<std::optional<SecretMap>>();
    std::optional<QString> failure;
    bool cancelled = false;
    bool createdFile = false;
    try {
        if (google && reused) {
            *tokens = m_rememberedTokens;
        } else if (google) {
            const QString clientId = request.config.value(QStringLiteral("clientId")).value_or(QString());
            auto signingIn = signInForSetup(tokens, clientId, request.secrets.value(QStringLiteral("clientSecret")));
            // False means that the dialog went away during the sign-in, so the run ends without
            // touching a member.
            if (!co_await std::move(signingIn))
                co_return;
        }
        // The workspace can go away during the browser sign-in; the QPointer is then null and must
        // not be called.
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace went away."));
        request.signIn = *tokens;
        const auto listener = std::make_shared<RunListener>(QPointer<SyncSetupController>(this), alive);
        QCoro::Task<SyncTurnOnOutcome> turningOn = operations->turnOn(std::move(request), notifier, listener);
        const SyncTurnOnOutcome outcome = co_await turningOn;
        if (outcome == SyncTurnOnOutcome::gone || gone())
            co_return;
        // An outcome that is neither cancelled nor created leaves both flags false, and the final
        // toast then says that this device joined the file.
        cancelled = outcome == SyncTurnOnOutcome::cancelled;
        createdFile = outcome == SyncTurnOnOutcome::created;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (gone())
            co_return;
        // Remembered tokens that the error shows to be ended are forgotten, so the next click
        // opens a new sign-in instead of failing on them again. Tokens obtained in this same run
        // are kept.
        if (reused && SyncSetup::endsSignIn(error)) {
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
    // Busy and progress are cleared on each way out, so the form can be used again after a failure
    // or a cancelled question.
    m_busy = false;
    m_progress.reset();
    if (failure) {
        m_error = failure;
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    // A cancelled run leaves the dialog open without an error. A dialog already closed asks for no
    // second closing and shows no toast, even if sync was turned on.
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

SyncSetup* SyncSetupController::operations() const
{
    return m_operations;
}

} // namespace pelmora

#include "moc_sync_setup.cpp"
