// Moving to another device through the controllers of its rows and dialogs, without a display: the export
// on one data folder, the import on another, and the rules of each dialog.
#include "ui/settings/move_device.h"

#include "backup/backup_cipher.h"
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/device_move/device_move.h"
#include "state/media_host_config.h"
#include "state/settings_notifier.h"
#include "storage/storage_worker.h"

#include "open_workspace.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

// Drives the export, import and finish-move controllers over temporary data folders and in-memory
// keychains, then checks what they say and what they leave stored. device() builds a set of
// services and makes it the opened workspace, and a controller gets its settings and deviceMove
// from whichever workspace is open at that moment, so the order of these calls decides which
// device it acts on. Exported bytes are caught by a recorded delivery or saved to a file, and an
// importer on a second device can open them. Tasks are awaited with waitForTask, and state that
// loads on its own with waitUntil.
class RotatingAdapter : public testing::TestAdapter {
public:
    using TestAdapter::TestAdapter;
    // Answers yes for any account of this adapter, which is what brings its network into
    // singleSessionNames() and the warning about staying connected on one device.
    bool rotatesRefreshTokensFor(const ConnectedAccount&) const override { return true; }
};

// Leaves enabled at its default, so a test that wants an account switched off sets that itself.
// The fixed creation time keeps the data the same on each run.
ConnectedAccount account(QString id, QString network, QString name, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = std::move(id);
    a.platformId = std::move(network);
    a.displayName = std::move(name);
    a.tier = tier;
    a.createdAt = DateTime::utc(2026, 1, 1);
    return a;
}

// Holds the last file handed over, while calls counts all deliveries, so a test can tell a second
// attempt from the first.
struct Delivered {
    QString name;
    QByteArray bytes;
    QString mime;
    int calls = 0;
};

class MoveDeviceTest : public ::testing::Test {
protected:
    // The order matters. The workspace is closed before the services it uses are disposed, and the
    // pool is emptied last, so that no storage work of this test runs on into the next one.
    void TearDown() override
    {
        testing::openWorkspace(nullptr);
        drainEvents();
        for (auto& s : devices)
            s->dispose();
        devices.clear();
        // A finished storage job can post an event, and handling that event can start another job.
        // Waiting and draining are therefore repeated until no thread is active after a drain.
        do {
            storageThreadPool()->waitForDone();
            drainEvents();
        } while (storageThreadPool()->activeThreadCount() > 0);
    }

    /// A device over its own data folder and keychain, made current.
    std::shared_ptr<AppServices> device(QTemporaryDir& folder, std::shared_ptr<InMemorySecretStore> keychain)
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = std::move(keychain);
        // X and Tumblr rotate their refresh tokens and Mastodon does not, so the tests have both
        // kinds. Instagram is not registered, which lets a test see how an account without an
        // adapter is shown.
        options.registry = std::make_shared<AdapterRegistry>(
            QList<std::shared_ptr<PlatformAdapter>> { std::make_shared<RotatingAdapter>(u"x"_s, u"X"_s),
                std::make_shared<RotatingAdapter>(u"tumblr"_s, u"Tumblr"_s),
                std::make_shared<testing::TestAdapter>(u"mastodon"_s, u"Mastodon"_s) });
        // The fixed clock is what the expected file name "pelmora-linux-2026-12-15" and the shown
        // date "Dec 15, 2026" come from.
        options.clock = [] { return DateTime::local(2026, 12, 15, 10, 30); };
        auto services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
        // Keeps the services alive until TearDown, so a test can open a second device and then go
        // back to the first.
        devices.append(services);
        return services;
    }

    // The returned delivery holds out by reference, so the Delivered has to live as long as
    // exports may run. The outcome plays the person's answer: with unknown the export counts as
    // done, with dismissed nothing on the device changes.
    BackupDelivery recordInto(Delivered& out, ShareOutcome outcome = ShareOutcome::unknown)
    {
        return [&out, outcome](QString name, QByteArray bytes, QString mime) -> QCoro::Task<ShareOutcome> {
            // The new value is built in full before it is assigned, so out.calls + 1 still reads
            // the old count.
            out = { name, bytes, mime, out.calls + 1 };
            co_return outcome;
        };
    }

    QList<std::shared_ptr<AppServices>> devices;
};

// Types into a pass phrase field one character at a time, as the field would send each edit.
void typeInto(ImportBackupController& c, const QString& chars)
{
    for (QChar ch : chars) {
        // Reads the text again for each character, because the controller may have put dashes or
        // capitals into it. The next character goes after what the field really shows, and the
        // number passed is the position behind it.
        const QString now = c.passphraseText();
        c.editPassphrase(int(now.size()) + 1, now + ch);
    }
}

// Follows one move from end to end: export on the old device, import on a new one, then removal on
// the old one. Both the stored data and the shown texts are checked at each stage.
TEST_F(MoveDeviceTest, aMoveCarriesAccountsAndKeysToAFreshDeviceWithACodeTypedInSmallLetters)
{
    QTemporaryDir oldFolder;
    auto oldKeys = std::make_shared<InMemorySecretStore>();
    auto old = device(oldFolder, oldKeys);
    waitForTask(old->accounts()->upsert(account(u"m1"_s, u"mastodon"_s, u"Me on Mastodon"_s)));
    waitForTask(old->secrets()->write(u"m1"_s, { { u"accessToken"_s, u"tok-SECRET"_s } }));
    ConnectedAccount off = account(u"x1"_s, u"x"_s, u"Me on X"_s);
    // This account is off before the move begins. It is still counted among the moved ones and
    // must arrive switched on.
    off.enabled = false;
    waitForTask(old->accounts()->upsert(off));
    waitForTask(old->secrets()->write(u"x1"_s, { { u"refreshToken"_s, u"ref-SECRET"_s } }));

    ExportBackupController exporter;
    Delivered file;
    exporter.setDelivery(recordInto(file));
    exporter.setSettings(testing::openedWorkspace().settings);
    exporter.setOperations(testing::openedWorkspace().deviceMove);
    // The names are loaded after the controller is connected, so the warning can't be checked
    // until they have come.
    ASSERT_TRUE(waitUntil([&] { return !exporter.singleSessionNames().isEmpty(); }));
    EXPECT_EQ(exporter.warning(),
        u"X can stay connected on only one device: the first device to renew the sign-in ends the other's. After "
        "copying, reconnect it on the device that should keep it, or choose Move."_s);
    exporter.setMode(u"move"_s);
    // Moving switches the accounts off here, so two devices don't compete for one sign-in and the
    // warning goes away.
    EXPECT_EQ(exporter.warning(), QString());
    EXPECT_FALSE(exporter.ready()) << "the written-down box comes first";
    exporter.setWrittenDown(true);
    ASSERT_TRUE(exporter.ready());
    QSignalSpy toasts(&exporter, &ExportBackupController::toastRequested);
    QSignalSpy closed(&exporter, &ExportBackupController::closeRequested);
    waitForTask(exporter.exportTask());

    EXPECT_EQ(file.name, u"pelmora-linux-2026-12-15.pelmorabackup"_s);
    EXPECT_EQ(file.mime, u"application/octet-stream"_s);
    EXPECT_TRUE(looksLikeBackup(file.bytes));
    // The tokens were stored in plain form in the keychain, so finding either of them in the file
    // or its name would mean that it was not sealed.
    for (const char* secret : { "tok-SECRET", "ref-SECRET" }) {
        EXPECT_FALSE(file.bytes.contains(secret));
        EXPECT_FALSE(file.name.contains(QLatin1String(secret)));
    }
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), u"Backup saved. 2 accounts are switched off here until you finish the move."_s);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(waitForTask(old->accounts()->get(u"m1"_s))->enabled);
    EXPECT_EQ(old->settings().movedAccountIds, (QStringList { u"m1"_s, u"x1"_s }));
    // Connected while the old device is still the open one. device() opens another workspace
    // below, and these rows must go on acting on the old device for the final step.
    MoveDeviceController rows;
    rows.setSettings(testing::openedWorkspace().settings);
    rows.setOperations(testing::openedWorkspace().deviceMove);
    EXPECT_TRUE(rows.movedCardShown());
    EXPECT_EQ(rows.movedTitleText(), u"Moved 2 accounts on Dec 15, 2026"_s);

    // The new device: a fresh folder and keychain.
    QTemporaryDir newFolder;
    auto newKeys = std::make_shared<InMemorySecretStore>();
    // Opens the new device's workspace, so the importer below is connected to the new device and
    // not to the old one.
    auto fresh = device(newFolder, newKeys);
    ImportBackupController importer;
    importer.setSettings(testing::openedWorkspace().settings);
    importer.setOperations(testing::openedWorkspace().deviceMove);
    QSignalSpy importToasts(&importer, &ImportBackupController::toastRequested);
    // Neither input is a backup, one being a bare word and the other readable JSON. Each gives a
    // message and leaves the importer idle, with no passphrase asked for.
    importer.openBytes("PELMORA");
    importer.openBytes("{\"app\":\"PELMORA\"}");
    ASSERT_EQ(importToasts.size(), 2);
    EXPECT_EQ(importToasts[0][0].toString(), u"That is not a PELMORA backup file"_s);
    EXPECT_EQ(importer.stage(), u"idle"_s);

    importer.openBytes(file.bytes);
    ASSERT_EQ(importer.stage(), u"passphrase"_s);
    typeInto(importer, u"wrong-pass"_s);
    waitForTask(importer.unlockTask());
    EXPECT_EQ(importer.error(), u"Wrong passphrase or damaged file."_s);
    EXPECT_EQ(importer.stage(), u"passphrase"_s);

    // The wrong passphrase is still in the field, so it has to be cleared before the right one is
    // typed.
    importer.editPassphrase(0, QString());
    // Typed in small letters and without dashes. The field must bring back the capitals and dashes
    // by itself, and the next line compares it with the generated code.
    typeInto(importer, exporter.generated().toLower().remove(u'-'));
    EXPECT_EQ(importer.passphraseText(), exporter.generated());
    waitForTask(importer.unlockTask());
    ASSERT_EQ(importer.stage(), u"preview"_s) << importer.error().toStdString();
    // Reaching the preview stage does not mean that the rows are ready, since the comparison with
    // this device's accounts ends later.
    ASSERT_TRUE(waitUntil([&] { return importer.candidatesReady(); }));
    EXPECT_EQ(importer.previewTitle(), u"Import (moved accounts)"_s);
    EXPECT_EQ(importer.sourceLine(), u"From Linux, Dec 15, 2026"_s);
    const QVariantList rowsShown = importer.rows();
    ASSERT_EQ(rowsShown.size(), 2);
    EXPECT_EQ(
        rowsShown[1].toMap()[u"detail"_s].toString(), u"X \u00B7 Open API \u00B7 stays connected on one device only"_s);
    // Nothing is stored on this device yet, so no account in the file can have a match.
    EXPECT_FALSE(rowsShown[0].toMap()[u"matched"_s].toBool());
    EXPECT_TRUE(importer.settingsShown());

    waitForTask(importer.importTask());
    ASSERT_EQ(importer.stage(), u"done"_s);
    EXPECT_EQ(importer.reportText(), u"Imported 2 accounts and settings."_s);
    EXPECT_EQ(importer.reportParagraphs(),
        QStringList {
            u"On the other device, open Settings > Data & privacy and choose \"Remove them here\" to finish the move."_s });
    const auto moved = waitForTask(fresh->accounts()->get(u"m1"_s));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->enabled);
    // This one was already off on the old device and still arrives on, so the import does not copy
    // that earlier state.
    EXPECT_TRUE(waitForTask(fresh->accounts()->get(u"x1"_s))->enabled);
    EXPECT_EQ(waitForTask(newKeys->read(u"m1"_s))->value(u"accessToken"_s), u"tok-SECRET"_s);
    EXPECT_EQ(waitForTask(newKeys->read(u"x1"_s))->value(u"refreshToken"_s), u"ref-SECRET"_s);

    // Back on the old device: "Remove them here" removes the accounts and their keys.
    testing::openWorkspace(old);
    QSignalSpy rowToasts(&rows, &MoveDeviceController::toastRequested);
    // With true, the moved accounts and their keys are deleted from this device. With false, as in
    // the last test, they are switched on again instead.
    waitForTask(rows.finishTask(true));
    EXPECT_TRUE(waitForTask(old->accounts()->all()).isEmpty());
    EXPECT_FALSE(waitForTask(oldKeys->read(u"m1"_s)));
    EXPECT_TRUE(old->settings().movedAccountIds.isEmpty());
    ASSERT_EQ(rowToasts.size(), 1);
    EXPECT_EQ(rowToasts[0][0].toString(), u"Removed 2 moved accounts from this device"_s);
    EXPECT_FALSE(rows.movedCardShown());
}

// Walks through the choices of the export dialog and checks after each whether an export is
// possible, then tries one that the person dismisses.
TEST_F(MoveDeviceTest, theExportDialogOffersOnlyWhatCanWork)
{
    QTemporaryDir folder;
    auto services = device(folder, std::make_shared<InMemorySecretStore>());
    waitForTask(services->accounts()->upsert(account(u"t1"_s, u"tumblr"_s, u"Blog"_s)));
    waitForTask(services->accounts()->upsert(account(u"x1"_s, u"x"_s, u"Me"_s)));
    // A second account on X. The network must still be named once in the list, giving "Tumblr" and
    // "X".
    waitForTask(services->accounts()->upsert(account(u"h1"_s, u"x"_s, u"Hand"_s, PlatformTier::handoff)));
    ExportBackupController dialog;
    Delivered file;
    dialog.setDelivery(recordInto(file, ShareOutcome::dismissed));
    dialog.setSettings(testing::openedWorkspace().settings);
    dialog.setOperations(testing::openedWorkspace().deviceMove);
    ASSERT_TRUE(waitUntil([&] { return !dialog.singleSessionNames().isEmpty(); }));
    EXPECT_EQ(dialog.singleSessionNames(), (QStringList { u"Tumblr"_s, u"X"_s }));
    EXPECT_TRUE(dialog.warning().startsWith(u"Tumblr and X can stay connected"_s));
    EXPECT_TRUE(dialog.warning().contains(u"reconnect them on the device that should keep them"_s));
    dialog.setIncludeAccounts(false);
    EXPECT_EQ(dialog.warning(), QString());

    // The box is ticked first, so that from here on ready() depends just on whether anything is
    // chosen for the file.
    dialog.setWrittenDown(true);
    dialog.setIncludeMediaHosts(false);
    dialog.setIncludeSettings(false);
    dialog.setIncludeDrafts(false);
    EXPECT_FALSE(dialog.ready()) << "nothing to put in the file";
    dialog.setIncludeHistory(true);
    EXPECT_TRUE(dialog.ready());

    // Going over to an own passphrase keeps the tick set earlier, so ready() below depends on the
    // length of the text.
    dialog.switchPassphrase();
    EXPECT_EQ(dialog.switchLabel(), u"Use a generated passphrase instead"_s);
    EXPECT_EQ(dialog.writtenDownLabel(), u"I have written my passphrase down"_s);
    struct Typed {
        QString text;
        QString strength;
        bool ready;
        bool codeNote;
    };
    // The limits are 10 and 14 characters: 9 are refused, 10 are accepted as weak and 14 are good.
    // "abcdefghjkmn" has 12 letters, but it is recognised as a code and shown as ABCD-EFGH-JKMN,
    // which is 14 characters and therefore good.
    for (const Typed& t :
        { Typed { u"ninechars"_s, u"At least 10 characters (14 or more recommended)"_s, false, false },
            Typed { u"ten chars!"_s, u"Weak: 14 characters or more is much safer"_s, true, false },
            Typed { u"fourteen chars"_s, u"Good"_s, true, false },
            Typed { u"abcdefghjkmn"_s, u"Good"_s, true, true } }) { // the shown text has its dashes
        dialog.editOwn(-1, t.text);
        EXPECT_EQ(dialog.strengthText(), t.strength) << t.text.toStdString();
        EXPECT_EQ(dialog.ready(), t.ready) << t.text.toStdString();
        EXPECT_EQ(dialog.codeNoteShown(), t.codeNote) << t.text.toStdString();
    }
    EXPECT_EQ(dialog.ownText(), u"ABCD-EFGH-JKMN"_s);

    // A dismissed share sheet leaves the dialog open, not busy, with nothing changed; it can try again.
    QSignalSpy closed(&dialog, &ExportBackupController::closeRequested);
    // In this mode a finished export would switch the accounts off and record them as moved. That
    // makes it the case where a dismissed one could do harm, and the checks below show that it
    // does neither.
    dialog.setMode(u"move"_s);
    dialog.setIncludeAccounts(true);
    waitForTask(dialog.exportTask());
    EXPECT_EQ(file.calls, 1);
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(closed.size(), 0);
    EXPECT_TRUE(waitForTask(services->accounts()->get(u"x1"_s))->enabled);
    EXPECT_TRUE(services->settings().movedAccountIds.isEmpty());
    // The outcome is the same, but the second call proves that the first attempt did not leave the
    // dialog blocked.
    waitForTask(dialog.exportTask());
    EXPECT_EQ(file.calls, 2);
    // The passphrase is the dashed form in capitals that the person sees and writes down, not the
    // small letters that were typed.
    EXPECT_EQ(decryptBackup(file.bytes, u"ABCD-EFGH-JKMN"_s)["mode"], "move") << "sealed with the text as shown";
}

// On the desktop the sealed file waits for the save dialog: closing it leaves the dialog as it was, and a
// chosen place gets the whole file.
TEST_F(MoveDeviceTest, theDesktopSavesWhereThePersonChoosesAndADismissedDialogChangesNothing)
{
    QTemporaryDir folder;
    QTemporaryDir chosen;
    auto services = device(folder, std::make_shared<InMemorySecretStore>());
    waitForTask(services->accounts()->upsert(account(u"m1"_s, u"mastodon"_s, u"Me"_s)));
    // No delivery is set here, so the export asks for a place through saveRequested and waits for
    // saveTo or saveDismissed.
    ExportBackupController dialog;
    dialog.setSettings(testing::openedWorkspace().settings);
    dialog.setOperations(testing::openedWorkspace().deviceMove);
    dialog.setWrittenDown(true);
    QSignalSpy asked(&dialog, &ExportBackupController::saveRequested);
    QSignalSpy closed(&dialog, &ExportBackupController::closeRequested);
    QSignalSpy toasts(&dialog, &ExportBackupController::toastRequested);

    // The task is started but not awaited yet. It is waiting for the person's answer, so awaiting
    // it here would block before saveDismissed can be called.
    auto first = dialog.exportTask();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    const QUrl suggestion = asked[0][0].toUrl();
    EXPECT_TRUE(suggestion.isLocalFile());
    EXPECT_EQ(QFileInfo(suggestion.toLocalFile()).fileName(), u"pelmora-linux-2026-12-15.pelmorabackup"_s);
    // The folder of the suggestion must exist, so that a save dialog can open there.
    EXPECT_TRUE(QFileInfo(QFileInfo(suggestion.toLocalFile()).path()).isDir());
    EXPECT_TRUE(dialog.busy());
    dialog.saveDismissed();
    waitForTask(std::move(first));
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(closed.size(), 0);
    EXPECT_EQ(toasts.size(), 0);

    // A file already there, readable by everyone, is replaced by one only its owner may read.
    const QString target = chosen.filePath(u"moving.pelmorabackup"_s);
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older copy");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    auto second = dialog.exportTask();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    dialog.saveTo(QUrl::fromLocalFile(target));
    waitForTask(std::move(second));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(looksLikeBackup(bytes));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. 0600 instead of the earlier
    // 0644 shows that the old file's permissions were not carried over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(closed.size(), 1);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), u"Encrypted backup saved"_s);
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files), QStringList { u"moving.pelmorabackup"_s })
        << "no temporary file is left beside it";

    // A place the file cannot go is said, and nothing is recorded as saved.
    const QString missing = chosen.filePath(u"gone/deeper/moving.pelmorabackup"_s);
    auto third = dialog.exportTask();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 3; }));
    dialog.saveTo(QUrl::fromLocalFile(missing));
    waitForTask(std::move(third));
    // The failed save ends the busy state as well, so the dialog can be used again. The count of
    // closed stays at 1, from the export before.
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(closed.size(), 1);
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_TRUE(toasts[1][0].toString().startsWith(u"Could not export: "_s)) << toasts[1][0].toString().toStdString();
}

// Imports the same file twice into a device that already has its accounts and its post. The first
// time everything is left as it is, the second time both accounts are replaced, and names, keys
// and ids are compared after each.
TEST_F(MoveDeviceTest, importingIntoADeviceWithAccountsShowsTheMergeFirst)
{
    // The file: a copy with an X account, a hand-off account and a post.
    QTemporaryDir there;
    auto other = device(there, std::make_shared<InMemorySecretStore>());
    waitForTask(other->accounts()->upsert(account(u"x1"_s, u"x"_s, u"X there"_s)));
    waitForTask(other->secrets()->write(u"x1"_s, { { u"refreshToken"_s, u"r"_s } }));
    waitForTask(
        other->accounts()->upsert(account(u"hand-there"_s, u"instagram"_s, u"Studio"_s, PlatformTier::handoff)));
    // The same draft, with the same id, is stored on both devices, so its import adds nothing new.
    Post draft;
    draft.id = u"p1"_s;
    draft.text = u"hello"_s;
    draft.createdAt = draft.updatedAt = DateTime::local(2026, 12, 1);
    waitForTask(other->posts()->upsert(std::make_shared<const Post>(draft)));
    // Built directly, without the dialog. The default options make it a copy and not a move, which
    // is why the note after the import speaks of reconnecting.
    const QByteArray file
        = waitForTask(buildDeviceBackup(other, other->settings(), ExportOptions {}, u"a long pass phrase"_s));

    // This device already has both accounts, the hand-off one under another id, and the post.
    QTemporaryDir here;
    // Kept in a variable so that the test can look at the stored token after each import.
    auto keys = std::make_shared<InMemorySecretStore>();
    auto services = device(here, keys);
    waitForTask(services->accounts()->upsert(account(u"x1"_s, u"x"_s, u"X here"_s)));
    waitForTask(keys->write(u"x1"_s, { { u"refreshToken"_s, u"mine"_s } }));
    waitForTask(
        services->accounts()->upsert(account(u"hand-here"_s, u"instagram"_s, u"Studio"_s, PlatformTier::handoff)));
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(draft)));

    ImportBackupController importer;
    importer.setSettings(testing::openedWorkspace().settings);
    importer.setOperations(testing::openedWorkspace().deviceMove);
    importer.openBytes(file);
    typeInto(importer, u"a long pass phrase"_s);
    waitForTask(importer.unlockTask());
    ASSERT_TRUE(waitUntil([&] { return importer.candidatesReady(); }));
    const QVariantList rows = importer.rows();
    ASSERT_EQ(rows.size(), 2);
    // The X account has the same id on both sides, and the file's version is chosen at first.
    EXPECT_EQ(rows[0].toMap()[u"choice"_s].toString(), u"replace"_s);
    EXPECT_TRUE(rows[0].toMap()[u"matched"_s].toBool());
    EXPECT_EQ(
        rows[0].toMap()[u"detail"_s].toString(), u"X \u00B7 Open API \u00B7 stays connected on one device only"_s);
    // The ids differ here, hand-there and hand-here, so the match rests on what the two accounts
    // share. A matched hand-off account starts as "keep".
    EXPECT_EQ(rows[1].toMap()[u"choice"_s].toString(), u"keep"_s);
    // No adapter is registered for this network, so the raw id "instagram" stands where a network
    // name would.
    EXPECT_EQ(rows[1].toMap()[u"detail"_s].toString(), u"instagram \u00B7 Hand-off (share sheet)"_s);
    EXPECT_EQ(importer.postsLabel(), u"1 post (scheduled ones arrive as drafts)"_s);
    EXPECT_EQ(importer.mediaHostsLabel(), QString()) << "no host configured there";
    // Nothing is written before the press of Import.
    EXPECT_EQ(waitForTask(services->accounts()->get(u"x1"_s))->displayName, u"X here"_s);

    // Unticking the X account and keeping the hand-off one: nothing new.
    importer.setSelected(u"x1"_s, false);
    // Settings would count as something imported. With them off as well, the X account unticked,
    // the hand-off one kept and the post already here, nothing is left to bring in.
    importer.setIncludeSettings(false);
    waitForTask(importer.importTask());
    EXPECT_EQ(importer.reportText(), u"Nothing new was imported."_s);
    EXPECT_TRUE(importer.reportParagraphs().isEmpty());
    EXPECT_EQ(waitForTask(services->accounts()->get(u"x1"_s))->displayName, u"X here"_s);
    EXPECT_EQ(waitForTask(keys->read(u"x1"_s))->value(u"refreshToken"_s), u"mine"_s);

    // Again, replacing both: the X note, and the hand-off account written under this device's id.
    importer.openBytes(file);
    typeInto(importer, u"a long pass phrase"_s);
    waitForTask(importer.unlockTask());
    ASSERT_TRUE(waitUntil([&] { return importer.candidatesReady(); }));
    // The choice is given under the id in the file, although the account is then written under
    // this device's own id.
    importer.setChoice(u"hand-there"_s, u"replace"_s);
    waitForTask(importer.importTask());
    // The file was opened anew, so the earlier choices are gone: the X account is ticked and the
    // settings are included again.
    EXPECT_EQ(importer.reportText(), u"Imported 2 accounts and settings."_s);
    EXPECT_EQ(importer.reportParagraphs(),
        QStringList { u"X stays connected on only one device: reconnect it on the device that should keep it."_s });
    EXPECT_EQ(waitForTask(services->accounts()->get(u"x1"_s))->displayName, u"X there"_s);
    EXPECT_EQ(waitForTask(keys->read(u"x1"_s))->value(u"refreshToken"_s), u"r"_s);
    // The file's id must not appear as an account of its own. Together with the total of two, this
    // shows that the hand-off account was replaced and not added.
    EXPECT_FALSE(waitForTask(services->accounts()->get(u"hand-there"_s)));
    EXPECT_EQ(waitForTask(services->accounts()->all()).size(), 2);
}

// A host that is already set up here but arrives with other keys: the keys are used from the import on,
// not from the next change of the settings.
TEST_F(MoveDeviceTest, anImportedMediaHostIsUsedAtOnce)
{
    // Builds the same host each time apart from the secret. Settings that hold just the endpoint,
    // bucket and key id would look unchanged by the import, and that is the situation under test.
    auto s3 = [](const QString& secret) {
        MediaHostConfig config;
        config.insert(u"endpoint"_s, u"http://127.0.0.1:1"_s);
        config.insert(u"bucket"_s, u"media"_s);
        config.insert(u"accessKeyId"_s, u"key-id"_s);
        config.insert(u"secretAccessKey"_s, secret);
        return config;
    };
    QTemporaryDir there;
    auto other = device(there, std::make_shared<InMemorySecretStore>());
    // storeMediaHost writes the secrets and returns settings that name the host. The result goes
    // straight into the backup, so the other device's own settings need no update.
    const AppSettings withHost = waitForTask(
        storeMediaHost(other->settings(), other->secrets(), u"s3"_s, s3(u"new-key"_s), MediaHostSlot::main));
    const QByteArray file = waitForTask(buildDeviceBackup(other, withHost, ExportOptions {}, u"a long pass phrase"_s));

    QTemporaryDir here;
    auto keys = std::make_shared<InMemorySecretStore>();
    auto services = device(here, keys);
    SettingsNotifier* settings = testing::openedWorkspace().settings;
    const AppSettings mine
        = waitForTask(storeMediaHost(settings->settings(), keys, u"s3"_s, s3(u"old-key"_s), MediaHostSlot::main));
    // Puts the returned settings into use. Without this step the services would have no host to
    // compare with later.
    waitForTask(settings->update([mine](const AppSettings&) { return mine; }));
    // Remembers which host object is in use. A different object after the import means that it was
    // built again, with the new key.
    const MediaHost* before = services->mediaHost().get();
    ASSERT_TRUE(before);

    ImportBackupController importer;
    importer.setSettings(testing::openedWorkspace().settings);
    importer.setOperations(testing::openedWorkspace().deviceMove);
    importer.openBytes(file);
    typeInto(importer, u"a long pass phrase"_s);
    waitForTask(importer.unlockTask());
    ASSERT_TRUE(waitUntil([&] { return importer.candidatesReady(); }));
    waitForTask(importer.importTask());
    EXPECT_EQ(waitForTask(keys->read(secretId(MediaHostSlot::main)))->value(u"secretAccessKey"_s), u"new-key"_s);
    ASSERT_TRUE(services->mediaHost());
    EXPECT_NE(services->mediaHost().get(), before) << "the host in use still holds the old key";
}

// Plays a device after a move whose accounts are switched off, and takes the move back. At the end
// it checks the wording helpers on their own.
TEST_F(MoveDeviceTest, theRowsSayWhatTheDemoCannotDoAndRestoringTurnsAccountsBackOn)
{
    QTemporaryDir folder;
    auto services = device(folder, std::make_shared<InMemorySecretStore>());
    MoveDeviceController rows;
    rows.setSettings(testing::openedWorkspace().settings);
    rows.setOperations(testing::openedWorkspace().deviceMove);
    EXPECT_TRUE(rows.description().startsWith(u"One encrypted file with your accounts"_s));
    EXPECT_FALSE(rows.movedCardShown());

    ConnectedAccount a = account(u"a"_s, u"mastodon"_s, u"A"_s);
    a.enabled = false;
    waitForTask(services->accounts()->upsert(a));
    waitForTask(testing::openedWorkspace().settings->update([](const AppSettings& s) {
        AppSettingsChanges c;
        // The second id belongs to no stored account. The title counts the ids in the list and
        // still says 2, and restoring must cope with the absent one.
        c.movedAccountIds = QStringList { u"a"_s, u"gone"_s };
        c.movedAt = DateTime::local(2026, 12, 15, 9);
        return s.copyWith(c);
    }));
    EXPECT_EQ(rows.movedTitleText(), u"Moved 2 accounts on Dec 15, 2026"_s);
    QSignalSpy toasts(&rows, &MoveDeviceController::toastRequested);
    waitForTask(rows.finishTask(false));
    EXPECT_TRUE(waitForTask(services->accounts()->get(u"a"_s))->enabled);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), u"The accounts are back on here"_s);
    // One account takes the singular, and with no date the "on ..." part is left out.
    EXPECT_EQ(movedTitle(1, std::nullopt), u"Moved 1 account"_s);
    EXPECT_EQ(joinParts({ u"a"_s, u"b"_s, u"c"_s }), u"a, b and c"_s);
}

} // namespace
} // namespace pelmora
