/*
 * Runs the export, the import and the finishing of a device move, in three controllers that QML
 * drives. Each takes a settings store and a DeviceMove, does its slow work in coroutines that a
 * busy or opening flag keeps from overlapping, and reports through changed() and toastRequested().
 * An export in move mode switches the accounts off and records their ids in the settings;
 * MoveDeviceController reads that record for its card and clears it when the move is finished. The
 * import walks through the stages passphrase, preview and done, and cancel() takes it back to
 * idle. Since a controller may be destroyed while a coroutine is suspended, its members are
 * touched after a wait only once a QPointer to it has been checked.
 */
#include "move_device.h"

#include "platform/secret_clipboard.h"
#include "state/device_move/device_move.h"
#include "state/settings_notifier.h"
#include "state/synced_settings.h"
#include "state/time_formatting.h"
#include "ui/settings/data_privacy.h"
#include "util/exceptions.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

// Callers pass whole phrases, verb included where needed. Exactly 1 picks the singular, so 0 reads
// "0 accounts".
QString plural(qsizetype n, const QString& one, const QString& many)
{
    return n == 1 ? one : many;
}

} // namespace

// With count 2 and no time this gives "Moved 2 accounts"; a time adds " on " and its local date.
QString movedTitle(int count, std::optional<DateTime> movedAt)
{
    QString out = QStringLiteral("Moved ") + QString::number(count)
        + plural(count, QStringLiteral(" account"), QStringLiteral(" accounts"));
    if (movedAt)
        out += QStringLiteral(" on ") + skeletonLabel(movedAt->toLocal(), QStringLiteral("yMMMd"));
    return out;
}

// Takes the list by value, so sorting leaves the caller's order alone. The names "B", "A" read "A
// and B can stay connected..." with "them" as pronoun; a single name gets "it". No names give an
// empty string, so no warning.
QString singleSessionWarning(QStringList names)
{
    if (names.isEmpty())
        return {};
    std::sort(names.begin(), names.end());
    const QString pronoun = names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
    return names.join(QStringLiteral(" and "))
        + QStringLiteral(" can stay connected on only one device: the first device to renew the sign-in ends the "
                         "other's. After copying, reconnect ")
        + pronoun + QStringLiteral(" on the device that should keep ") + pronoun + QStringLiteral(", or choose Move.");
}

QString joinParts(const QStringList& parts)
{
    if (parts.isEmpty())
        return {};
    // Without this case a single part would come out with a leading " and ", since nothing stands
    // before the last one.
    if (parts.size() == 1)
        return parts.first();
    // The parts "a", "b", "c" give "a, b and c".
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

// ---- The rows and the moved card ----

MoveDeviceController::MoveDeviceController(QObject* parent)
    : QObject(parent)
{ }

void MoveDeviceController::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    // The old watch goes before the new one is added, so a replaced notifier no longer triggers
    // changed(). The new pointer may be null, and then nothing is watched.
    m_watches.drop();
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &MoveDeviceController::changed));
    Q_EMIT changed();
}

void MoveDeviceController::setOperations(DeviceMove* operations)
{
    if (holdStore(m_operations, operations))
        Q_EMIT changed();
}

bool MoveDeviceController::demo() const
{
    return m_operations && m_operations->demo();
}

QString MoveDeviceController::description() const
{
    if (demo())
        return QStringLiteral("Not available in the demo workspace.");
    return QStringLiteral("One encrypted file with your accounts and their keys, media hosts, settings and drafts, "
                          "locked with a passphrase. Carry it to your phone or computer yourself (USB, LocalSend, "
                          "Nearby Share, AirDrop): no cloud, no server.");
}

// The stored list of moved ids is what marks a move as unfinished: exportTask writes it, and
// finishTask asks for it to be cleared after its work succeeds.
bool MoveDeviceController::movedCardShown() const
{
    return m_settings && !m_settings->settings().movedAccountIds.isEmpty();
}

QString MoveDeviceController::movedTitleText() const
{
    // This also covers missing settings, so the dereference below needs no check of its own.
    if (!movedCardShown())
        return {};
    const AppSettings& s = m_settings->settings();
    return movedTitle(int(s.movedAccountIds.size()), s.movedAt);
}

// A QCoro task starts at once and goes on after its returned object is dropped, so the caller need
// not wait. The same holds for the other plain methods here that discard a task.
void MoveDeviceController::finish(bool removing)
{
    (void)finishTask(removing);
}

// Hands the recorded ids to finishMove and then clears the record. The flag is passed on and also
// picks the closing message: removed from this device, or back on here.
QCoro::Task<void> MoveDeviceController::finishTask(bool removing)
{
    QPointer<MoveDeviceController> self(this);
    const QPointer<DeviceMove> operations = m_operations;
    SettingsNotifier* notifier = m_settings;
    // A second click while the first run is under way ends here, as does a call before both stores
    // are set.
    if (!operations || !notifier || m_busy)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    // A copy, because the record is cleared further down while the closing message still needs the
    // number of accounts.
    const QStringList ids = notifier->settings().movedAccountIds;
    try {
        QCoro::Task<void> finishing = operations->finishMove(ids, removing);
        // The record is cleared after this succeeds, not before: if it throws, the ids are still
        // stored, the card stays and the user can try again.
        co_await finishing;
        QPointer<SettingsNotifier> settings(notifier);
        if (settings) {
            // Changes the settings it is handed rather than a copy taken earlier, so edits made
            // while finishMove ran are kept.
            const SettingsNotifier::Change clear
                = [](const AppSettings& current) { return current.copyWith({ .clearMoved = true }); };
            co_await settings->update(clear);
        }
    } catch (...) {
        // No message of its own: what was handled stays handled and the move stays recorded.
        if (self) {
            self->m_busy = false;
            Q_EMIT self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    if (removing)
        Q_EMIT toastRequested(QStringLiteral("Removed ") + QString::number(ids.size()) + QStringLiteral(" moved ")
                + plural(ids.size(), QStringLiteral("account"), QStringLiteral("accounts"))
                + QStringLiteral(" from this device"),
            QStringLiteral("check"));
    else
        Q_EMIT toastRequested(QStringLiteral("The accounts are back on here"), QStringLiteral("check"));
}

QUrl MoveDeviceController::pickFolder() const
{
    return personalFolder();
}

// ---- The export dialog ----

ExportBackupController::ExportBackupController(QObject* parent)
    : QObject(parent)
    , m_generated(generatePassphrase())
{ }

void ExportBackupController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        Q_EMIT changed();
}

void ExportBackupController::setOperations(DeviceMove* operations)
{
    if (!holdStore(m_operations, operations))
        return;
    // Announced before the load, so the dialog shows at once; the single-session names follow with
    // a changed() of their own.
    Q_EMIT changed();
    if (m_operations)
        (void)load();
}

// Fetches the names that warning() needs. A failure is not shown: the names stay as they were, and
// the export itself does not depend on them.
QCoro::Task<void> ExportBackupController::load()
{
    QPointer<ExportBackupController> self(this);
    const QPointer<DeviceMove> operations = m_operations;
    if (!operations)
        co_return;
    QStringList names;
    try {
        QCoro::Task<QStringList> reading = operations->singleSessionNetworks();
        names = co_await reading;
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    m_singleSessionNames = names;
    Q_EMIT changed();
}

// The field is a reference to one of the controller's own flags. Changes are ignored while an
// export runs, and setting the same value sends no signal, so a two-way binding comes to rest.
void ExportBackupController::setFlag(bool& field, bool on)
{
    if (m_busy || field == on)
        return;
    field = on;
    Q_EMIT changed();
}

void ExportBackupController::setMode(const QString& mode)
{
    // Every text other than "move" means copy, the mode that switches nothing off here.
    const BackupMode next = mode == u"move" ? BackupMode::move : BackupMode::copy;
    if (m_busy || next == m_mode)
        return;
    m_mode = next;
    Q_EMIT changed();
}

QString ExportBackupController::modeLine() const
{
    return m_mode == BackupMode::copy
        ? QStringLiteral("Both devices keep the accounts.")
        : QStringLiteral("After saving, the accounts are switched off here (nothing posts twice) until you confirm the "
                         "other device has them.");
}

// Applies to copies that include accounts. A move switches the accounts off here, so the two
// devices do not compete for the sign-in. It is also empty while the names are not loaded.
QString ExportBackupController::warning() const
{
    if (m_mode != BackupMode::copy || !m_options.accounts)
        return {};
    return singleSessionWarning(m_singleSessionNames);
}

// Rates the user's own passphrase. Of the three ratings, tooShort is the one that ready() turns
// into a refusal; weak is a hint, and the export can still go ahead.
QString ExportBackupController::strengthText() const
{
    switch (passphraseStrength(m_ownText)) {
    case PassphraseStrength::tooShort:
        return QStringLiteral("At least 10 characters (14 or more recommended)");
    case PassphraseStrength::weak:
        return QStringLiteral("Weak: 14 characters or more is much safer");
    case PassphraseStrength::ok:
        return QStringLiteral("Good");
    }
    return {};
}

QString ExportBackupController::writtenDownLabel() const
{
    return m_own ? QStringLiteral("I have written my passphrase down")
                 : QStringLiteral("I have written this passphrase down");
}

QString ExportBackupController::switchLabel() const
{
    return m_own ? QStringLiteral("Use a generated passphrase instead") : QStringLiteral("Use my own passphrase");
}

// Needs something chosen for export, the written-down box ticked and, for an own passphrase, a
// rating above tooShort. A generated one is not rated. exportTask asks this again, so a call that
// gets past a disabled button does nothing.
bool ExportBackupController::ready() const
{
    if (!m_options.any() || !m_writtenDown)
        return false;
    return !m_own || passphraseStrength(m_ownText) != PassphraseStrength::tooShort;
}

QString ExportBackupController::saveLabel() const
{
    return m_busy ? QStringLiteral("Encrypting\u2026") : QStringLiteral("Encrypt and save");
}

// The formatter sees the new text together with the text held before, and its result is what gets
// stored. The returned map lets the field take over that text and put the caret in its place. A
// negative caret stands for none and is passed as nullopt.
QVariantMap ExportBackupController::editOwn(int caret, const QString& newText)
{
    const PassphraseFieldEdit e
        = m_formatter.edit(caret < 0 ? std::nullopt : std::optional<int>(caret), newText, m_ownText);
    m_ownText = e.text;
    Q_EMIT changed();
    return { { QStringLiteral("text"), e.text }, { QStringLiteral("caret"), e.caret } };
}

void ExportBackupController::switchPassphrase()
{
    if (m_busy)
        return;
    // Neither passphrase is cleared, so switching back brings up the same one again.
    m_own = !m_own;
    Q_EMIT changed();
}

// The generated passphrase is made once, in the constructor, so what is copied is the one the
// export will use. It goes through copySecretText rather than straight to the clipboard, because
// it opens the backup.
void ExportBackupController::copyGenerated() const
{
    copySecretText(QGuiApplication::clipboard(), m_generated);
}

void ExportBackupController::exportFile()
{
    (void)exportTask();
}

// Seals the backup, delivers the file and, for a move with accounts, switches them off and records
// their ids. The order matters: switching off first could leave the user with accounts that are
// off and no file to carry.
QCoro::Task<void> ExportBackupController::exportTask()
{
    QPointer<ExportBackupController> self(this);
    const QPointer<DeviceMove> operations = m_operations;
    QPointer<SettingsNotifier> notifier = m_settings;
    if (!operations || !notifier || m_busy || !ready())
        co_return;
    m_busy = true;
    Q_EMIT changed();
    // Options and passphrase are copied before the first wait. editOwn() still accepts typing
    // during an export, and the file must be sealed with the passphrase as it was when the user
    // pressed save.
    ExportOptions options = m_options;
    options.mode = m_mode;
    const QString passphrase = m_own ? m_ownText : m_generated;
    // A delivery set on the controller takes precedence; otherwise the user is asked for a place
    // through the save dialog.
    const BackupDelivery delivery = m_delivery ? m_delivery : askWhereToSave();
    int recorded = 0;
    try {
        // One moment serves both the sealed content and the file name, so the two agree even when
        // sealing takes a while.
        const DateTime sealedAt = operations->now().toLocal();
        QCoro::Task<QByteArray> sealing = operations->sealBackup(notifier->settings(), options, passphrase, sealedAt);
        const QByteArray bytes = co_await sealing;
        const QString name = backupFileName(sealedAt);
        const ShareOutcome outcome = co_await delivery(name, bytes, QStringLiteral("application/octet-stream"));
        // A dismissed dialog is no error: the export dialog stays open without a message, and no
        // account has been switched off yet.
        if (outcome == ShareOutcome::dismissed) {
            if (self) {
                self->m_busy = false;
                Q_EMIT self->changed();
            }
            co_return;
        }
        if (options.mode == BackupMode::move && options.accounts) {
            // The workspace may have closed while the save dialog was open. The throw leads to the
            // catch below, which resets the busy flag and shows the message.
            if (!operations)
                throw PelmoraException(QStringLiteral("The workspace went away."));
            QCoro::Task<QStringList> switching = operations->switchOffAccounts();
            const QStringList ids = co_await switching;
            // The workspace can also go during the switch-off. The sealing time then stands in, so
            // the record still gets a time.
            const DateTime now = operations ? operations->now().toLocal() : sealedAt;
            // The ids are the ones switchOffAccounts returned; finishTask later hands this same
            // list to finishMove.
            const SettingsNotifier::Change record = [ids, now](const AppSettings& current) {
                AppSettingsChanges changes;
                changes.movedAccountIds = ids;
                changes.movedAt = now;
                return current.copyWith(changes);
            };
            if (notifier)
                co_await notifier->update(record);
            // Stays 0 for a copy, for a move without accounts and when no account was switched
            // off; the closing message then speaks of a plain backup.
            recorded = int(ids.size());
        }
    } catch (...) {
        const QString message = exceptionMessage(std::current_exception());
        if (self) {
            self->m_busy = false;
            Q_EMIT self->changed();
            Q_EMIT self->toastRequested(QStringLiteral("Could not export: ") + message, QStringLiteral("error"));
        }
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    Q_EMIT closeRequested();
    if (recorded == 0)
        Q_EMIT toastRequested(QStringLiteral("Encrypted backup saved"), QStringLiteral("lock"));
    else
        Q_EMIT toastRequested(QStringLiteral("Backup saved. ") + QString::number(recorded) + QStringLiteral(" ")
                + plural(recorded, QStringLiteral("account is"), QStringLiteral("accounts are"))
                + QStringLiteral(" switched off here until you finish the move."),
            QStringLiteral("lock"));
}

// The returned function is itself a coroutine and reads its capture from the function object, so
// the caller must keep that object alive until the wait ends, as exportTask does with its local.
// The name and bytes are taken by value because they are needed after the suspension.
BackupDelivery ExportBackupController::askWhereToSave()
{
    QPointer<ExportBackupController> self(this);
    return [self](QString fileName, QByteArray bytes, QString) -> QCoro::Task<ShareOutcome> {
        if (!self)
            co_return ShareOutcome::dismissed;
        const QUrl suggestion = saveSuggestion(fileName);
        // Listening for the answer starts after this signal returns, so the answer must not be
        // sent from inside its handler. Until saveTo() or saveDismissed() answers, the export
        // stays suspended and busy.
        Q_EMIT self->saveRequested(suggestion);
        const QString path = co_await qCoro(self.data(), &ExportBackupController::saveAnswered);
        // An empty path covers both a closed dialog and a place that is no local file.
        if (path.isEmpty())
            co_return ShareOutcome::dismissed;
        // The whole file or none: a half-written backup would fail to open on the other device. Only its
        // owner may read it from the start, though it is sealed: it holds every account's keys.
        DeviceMove::writeBackupFile(path, bytes);
        co_return ShareOutcome::success;
    };
}

// Answers the waiting export. A place without a local path is answered with an empty one, which
// ends the export as dismissed; as that end is silent, the reason is shown from here.
void ExportBackupController::saveTo(const QUrl& file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty()) {
        Q_EMIT saveAnswered(QString());
        Q_EMIT toastRequested(
            QStringLiteral("Could not export: choose a folder on this computer"), QStringLiteral("error"));
        return;
    }
    Q_EMIT saveAnswered(path);
}

// Must be called when the dialog closes without a choice, or exportTask waits on and the
// controller stays busy.
void ExportBackupController::saveDismissed()
{
    Q_EMIT saveAnswered(QString());
}

// ---- The import ----

ImportBackupController::ImportBackupController(QObject* parent)
    : QObject(parent)
{ }

void ImportBackupController::setSettings(SettingsNotifier* settings)
{
    if (holdStore(m_settings, settings))
        Q_EMIT changed();
}

void ImportBackupController::setOperations(DeviceMove* operations)
{
    if (holdStore(m_operations, operations))
        Q_EMIT changed();
}

// Sends changed(), so callers set their other fields first and the views read the new stage
// together with its data.
void ImportBackupController::setStage(QString stage)
{
    m_stage = std::move(stage);
    Q_EMIT changed();
}

void ImportBackupController::openFile(const QUrl& file)
{
    // A URL that is not a local file is passed as its full text, a form QFile can open for Android
    // content URIs.
    QFile f(file.isLocalFile() ? file.toLocalFile() : file.toString());
    // Read no more than a container may be, plus one byte to tell that it is too large.
    if (!f.open(QIODevice::ReadOnly)) {
        Q_EMIT toastRequested(QStringLiteral("Could not open the picker: ") + f.errorString(), QStringLiteral("error"));
        return;
    }
    openBytes(f.read(maxBackupFileBytes + 1));
}

void ImportBackupController::openBytes(QByteArray bytes)
{
    // Checked before anything is touched, so picking a wrong file leaves the present import as it
    // was.
    if (!looksLikeBackup(bytes)) {
        Q_EMIT toastRequested(QStringLiteral("That is not a PELMORA backup file"), QStringLiteral("error"));
        return;
    }
    m_bytes = std::move(bytes);
    // Everything from an earlier import is reset, the three include switches to on, before the
    // passphrase stage shows.
    m_error.clear();
    m_passphraseText.clear();
    m_formatter = {};
    m_payload.reset();
    m_candidates.reset();
    m_includeMediaHosts = m_includeSettings = m_includePosts = true;
    setStage(QStringLiteral("passphrase"));
}

// Works like editOwn() of the export: the field takes over the returned text and caret, and a
// negative caret means none.
QVariantMap ImportBackupController::editPassphrase(int caret, const QString& newText)
{
    const PassphraseFieldEdit e
        = m_formatter.edit(caret < 0 ? std::nullopt : std::optional<int>(caret), newText, m_passphraseText);
    m_passphraseText = e.text;
    Q_EMIT changed();
    return { { QStringLiteral("text"), e.text }, { QStringLiteral("caret"), e.caret } };
}

void ImportBackupController::unlock()
{
    (void)unlockTask();
}

QCoro::Task<void> ImportBackupController::unlockTask()
{
    QPointer<ImportBackupController> self(this);
    // One attempt at a time, and just in the stage where sealed bytes are waiting.
    if (m_opening || m_stage != u"passphrase")
        co_return;
    m_opening = true;
    m_error.clear();
    Q_EMIT changed();
    // The field shows formatted text, so the attempts are built from that text and from what the
    // formatter gives as typed for it.
    const QStringList attempts = passphraseAttempts(m_passphraseText, m_formatter.typedFor(m_passphraseText));
    // A copy for the lambda to own, so the attempts do not depend on the controller staying alive.
    // QByteArray shares its data, which keeps the copy cheap.
    const QByteArray bytes = m_bytes;
    try {
        // Built outside the co_await expression: GCC 12 mishandles lambda captures made inside one.
        std::function<QCoro::Task<BackupPayload>(QString)> open
            = [bytes](QString passphrase) { return openDeviceBackup(bytes, std::move(passphrase)); };
        QCoro::Task<std::pair<QString, BackupPayload>> trying
            = openWithPassphraseAttempts<BackupPayload>(attempts, open);
        // The pair holds the passphrase that fitted and the opened payload; the payload alone is
        // used.
        auto opened = co_await std::move(trying);
        if (!self)
            co_return;
        m_opening = false;
        m_payload = std::move(opened.second);
        // The sealed bytes and the passphrase have done their work and are dropped. After a
        // failure they are kept instead, so the user can correct the passphrase without picking
        // the file again.
        m_bytes.clear();
        m_passphraseText.clear();
        m_formatter = {};
        setStage(QStringLiteral("preview"));
    } catch (const BackupException& e) {
        // The stage stays at passphrase, ready for another try. A BackupException brings a message
        // fit to show as it is; other errors get a lead-in below.
        if (self) {
            self->m_opening = false;
            self->m_error = e.message();
            Q_EMIT self->changed();
        }
        co_return;
    } catch (...) {
        const QString message = exceptionMessage(std::current_exception());
        if (self) {
            self->m_opening = false;
            self->m_error = QStringLiteral("Could not open the backup: ") + message;
            Q_EMIT self->changed();
        }
        co_return;
    }
    // The preview already shows by now. Until the candidates arrive rows() is empty and
    // importTask() refuses to start.
    co_await loadCandidates();
}

QCoro::Task<void> ImportBackupController::loadCandidates()
{
    QPointer<ImportBackupController> self(this);
    const QPointer<DeviceMove> operations = m_operations;
    if (!operations || !m_payload)
        co_return;
    QList<ImportCandidate> candidates;
    try {
        QCoro::Task<QList<ImportCandidate>> reading = operations->importCandidates(*m_payload);
        candidates = co_await reading;
    } catch (...) {
        if (self)
            Q_EMIT self->toastRequested(
                QStringLiteral("Could not import: ") + exceptionMessage(std::current_exception()),
                QStringLiteral("error"));
        co_return;
    }
    // cancel() is allowed during this wait and drops the payload; the candidates then belong to
    // nothing and are discarded.
    if (!self || !m_payload)
        co_return;
    m_selected.clear();
    m_choices.clear();
    // Every account starts out selected, with the proposed choice. This must run before the list
    // is moved into the member below.
    for (const ImportCandidate& c : candidates) {
        m_selected.insert(c.entry.account.id);
        m_choices.insert(c.entry.account.id, proposedChoice(c));
    }
    m_candidates = std::move(candidates);
    Q_EMIT changed();
}

QString ImportBackupController::previewTitle() const
{
    return m_payload && m_payload->mode == BackupMode::move ? QStringLiteral("Import (moved accounts)")
                                                            : QStringLiteral("Import");
}

// A device labelled "Laptop" without an export time gives "From Laptop"; with a time, a comma and
// the local date follow. With neither there is no line.
QString ImportBackupController::sourceLine() const
{
    if (!m_payload)
        return {};
    QStringList parts;
    if (m_payload->fromDevice && m_payload->fromDevice->label)
        parts.append(*m_payload->fromDevice->label);
    if (m_payload->exportedAt)
        parts.append(skeletonLabel(m_payload->exportedAt->toLocal(), QStringLiteral("yMMMd")));
    return parts.isEmpty() ? QString() : QStringLiteral("From ") + parts.join(QStringLiteral(", "));
}

QVariantList ImportBackupController::rows() const
{
    QVariantList out;
    if (!m_candidates)
        return out;
    const DeviceMove* operations = m_operations;
    for (const ImportCandidate& c : *m_candidates) {
        const ConnectedAccount& a = c.entry.account;
        // Without a workspace to ask for the network's name, the bare platform id is shown.
        QString detail = (operations ? operations->networkName(a.platformId) : a.platformId)
            + QStringLiteral(" \u00B7 ") + tierLabel(a.tier);
        if (c.singleSession)
            detail += QStringLiteral(" \u00B7 stays connected on one device only");
        // The stored choice wins; the proposal fills in for an account that has none. The texts
        // for it below are the ones setChoice() reads back.
        const ImportChoice choice = m_choices.value(a.id, proposedChoice(c));
        out.append(QVariantMap {
            { QStringLiteral("id"), a.id },
            { QStringLiteral("name"), a.displayName },
            { QStringLiteral("detail"), detail },
            { QStringLiteral("network"), a.platformId },
            { QStringLiteral("selected"), m_selected.contains(a.id) },
            { QStringLiteral("matched"), c.local.has_value() },
            { QStringLiteral("choice"),
                choice == ImportChoice::keep          ? QStringLiteral("keep")
                    : choice == ImportChoice::replace ? QStringLiteral("replace")
                                                      : QStringLiteral("add") },
        });
    }
    return out;
}

// Two hosts give "2 media hosts (replaces this device's)". The result is empty when there is no
// payload or it holds no hosts.
QString ImportBackupController::mediaHostsLabel() const
{
    if (!m_payload)
        return {};
    const qsizetype n = mediaHostsIn(m_payload->mediaHosts).size();
    if (n == 0)
        return {};
    return QString::number(n) + QStringLiteral(" media ") + plural(n, QStringLiteral("host"), QStringLiteral("hosts"))
        + QStringLiteral(" (replaces this device's)");
}

QString ImportBackupController::postsLabel() const
{
    if (!m_payload || m_payload->posts.isEmpty())
        return {};
    const qsizetype n = m_payload->posts.size();
    return QString::number(n) + QStringLiteral(" ") + plural(n, QStringLiteral("post"), QStringLiteral("posts"))
        + QStringLiteral(" (scheduled ones arrive as drafts)");
}

QString ImportBackupController::damagedLine() const
{
    if (!m_payload || m_payload->damaged == 0)
        return {};
    // With 3 this reads "3 damaged entries were skipped.", with 1 "1 damaged entry was skipped."
    const int n = m_payload->damaged;
    return QString::number(n) + QStringLiteral(" damaged ")
        + plural(n, QStringLiteral("entry was"), QStringLiteral("entries were")) + QStringLiteral(" skipped.");
}

void ImportBackupController::setIncludeMediaHosts(bool on)
{
    // importTask() reads the switches at its start, so a change during the import could no longer
    // take effect and would show something untrue. The setters below refuse for the same reason.
    if (m_busy)
        return;
    m_includeMediaHosts = on;
    Q_EMIT changed();
}

void ImportBackupController::setIncludeSettings(bool on)
{
    if (m_busy)
        return;
    m_includeSettings = on;
    Q_EMIT changed();
}

void ImportBackupController::setIncludePosts(bool on)
{
    if (m_busy)
        return;
    m_includePosts = on;
    Q_EMIT changed();
}

void ImportBackupController::setSelected(const QString& accountId, bool selected)
{
    if (m_busy)
        return;
    if (selected)
        m_selected.insert(accountId);
    else
        m_selected.remove(accountId);
    Q_EMIT changed();
}

void ImportBackupController::setChoice(const QString& accountId, const QString& choice)
{
    if (m_busy)
        return;
    // Texts other than "keep" and "replace" count as add. The id is not checked against the
    // candidates.
    m_choices.insert(accountId,
        choice == u"keep"          ? ImportChoice::keep
            : choice == u"replace" ? ImportChoice::replace
                                   : ImportChoice::add);
    Q_EMIT changed();
}

void ImportBackupController::cancel()
{
    // Refused while a passphrase is being tried or an import runs. A loadCandidates() still under
    // way is no obstacle: it notices the missing payload and stops.
    if (m_busy || m_opening)
        return;
    m_bytes.clear();
    m_passphraseText.clear();
    m_payload.reset();
    m_candidates.reset();
    setStage(QStringLiteral("idle"));
}

void ImportBackupController::importNow()
{
    (void)importTask();
}

// Brings in accounts and posts first, then builds the new settings, stores them and last rebuilds
// the media host. There is no rollback: if a later step fails, what was imported before it stays.
QCoro::Task<void> ImportBackupController::importTask()
{
    QPointer<ImportBackupController> self(this);
    const QPointer<DeviceMove> operations = m_operations;
    QPointer<SettingsNotifier> notifier = m_settings;
    if (!operations || !notifier || m_busy || !m_candidates || !m_payload)
        co_return;
    // Fetched before the first wait, because the workspace may be gone by the time it is called at
    // the end.
    const MediaHostRebuild rebuild = operations->mediaHostRebuild();
    m_busy = true;
    Q_EMIT changed();
    // A copy, so the run keeps working on the same backup whatever happens to the member during
    // the waits.
    const BackupPayload payload = *m_payload;
    // True when the user wants the settings and the backup has some, which makes the later
    // dereference of the optional valid. The media hosts follow the same pattern.
    const bool withSettings = m_includeSettings && payload.settings.has_value();
    const bool withHosts = m_includeMediaHosts && payload.mediaHosts.has_value();
    ImportReport report;
    int hosts = 0;
    try {
        ApplyBackupInput in;
        in.payload = payload;
        in.candidates = *m_candidates;
        in.choices = m_choices;
        in.importPosts = m_includePosts;
        in.selected = m_selected;
        QCoro::Task<ImportReport> importing = operations->importBackup(std::move(in));
        report = co_await importing;
        if (!notifier)
            throw PelmoraException(QStringLiteral("The settings went away."));
        // Read after the accounts are in, so setting changes made during that wait are the base to
        // build on.
        AppSettings settings = notifier->settings();
        if (withSettings)
            settings = withImportedSettings(settings, *payload.settings);
        if (withHosts) {
            hosts = int(mediaHostsIn(payload.mediaHosts).size());
            if (!operations)
                throw PelmoraException(QStringLiteral("The workspace went away."));
            // Gets the settings with the imported ones already merged, so the media hosts are laid
            // over them and not the other way round.
            QCoro::Task<AppSettings> taking = operations->withImportedMediaHosts(settings, *payload.mediaHosts);
            settings = co_await taking;
        }
        const SettingsNotifier::Change take = [settings](const AppSettings&) { return settings; };
        if (notifier)
            co_await notifier->update(take);
        // The hosts' keys went to the keychain; settings that read the same would not rebuild the host.
        if (hosts > 0)
            co_await rebuild();
    } catch (...) {
        const QString message = exceptionMessage(std::current_exception());
        if (self) {
            self->m_busy = false;
            Q_EMIT self->changed();
            Q_EMIT self->toastRequested(QStringLiteral("Could not import: ") + message, QStringLiteral("error"));
        }
        co_return;
    }
    if (!self)
        co_return;
    QStringList parts;
    // Accounts the user chose to keep are not counted. With 2 added, 1 replaced, 1 media host and
    // the settings, the report reads "Imported 3 accounts, 1 media host and settings."
    const int accounts = report.added + report.replaced;
    if (accounts > 0)
        parts.append(
            QString::number(accounts) + plural(accounts, QStringLiteral(" account"), QStringLiteral(" accounts")));
    if (hosts > 0)
        parts.append(
            QString::number(hosts) + plural(hosts, QStringLiteral(" media host"), QStringLiteral(" media hosts")));
    if (withSettings)
        parts.append(QStringLiteral("settings"));
    if (report.posts > 0)
        parts.append(
            QString::number(report.posts) + plural(report.posts, QStringLiteral(" post"), QStringLiteral(" posts")));
    m_reportText = parts.isEmpty() ? QStringLiteral("Nothing new was imported.")
                                   : QStringLiteral("Imported ") + joinParts(parts) + QStringLiteral(".");
    // An earlier import may have left its paragraphs here.
    m_reportParagraphs.clear();
    if (report.posts > 0)
        m_reportParagraphs.append(
            QStringLiteral("Posts that were scheduled on the other device are drafts here: schedule "
                           "them again on the device that should post them."));
    m_reportParagraphs.append(report.notes);
    // After a move the other device still has its accounts switched off and recorded as moved,
    // until the move is finished there.
    if (payload.mode == BackupMode::move)
        m_reportParagraphs.append(
            QStringLiteral("On the other device, open Settings > Data & privacy and choose \"Remove "
                           "them here\" to finish the move."));
    // Busy flag, payload and candidates are reset before the stage changes, so one changed() shows
    // the finished state.
    m_busy = false;
    m_payload.reset();
    m_candidates.reset();
    setStage(QStringLiteral("done"));
}

// Hands out the pointer held by the QPointer, which is null once the store has been destroyed;
// callers must check it. The getters below do the same.
SettingsNotifier* MoveDeviceController::settings() const
{
    return m_settings;
}

DeviceMove* MoveDeviceController::operations() const
{
    return m_operations;
}

SettingsNotifier* ExportBackupController::settings() const
{
    return m_settings;
}

DeviceMove* ExportBackupController::operations() const
{
    return m_operations;
}

SettingsNotifier* ImportBackupController::settings() const
{
    return m_settings;
}

DeviceMove* ImportBackupController::operations() const
{
    return m_operations;
}

} // namespace pelmora

#include "moc_move_device.cpp"
