// Moving to another device as a person does it, against real peers: on the first device's data folder two
// accounts are added through the wizard (Bluesky on the reference PDS, Nostr on a real relay), a transfer
// file is exported with a generated code and the move recorded; on a fresh data folder with the real
// keychain (GNOME Keyring on a private session bus, run_with_keyring.sh) the file is imported with the code
// typed in small letters without dashes, and a post written in the window there reaches both networks with
// the moved accounts. With PELMORA_SCREENSHOTS set, every step leaves a picture there.
//
// Not driven like a person: the export and import dialogs are driven through their controllers (their
// layout has its own window test), and the file goes from one to the other in memory.
#include "person_workspace_test.h"

#include "adapters/nostr/nostr_relay.h"
#include "state/composer/composer_notifier.h"
#include "ui/settings/move_device.h"

#include "nip96_harness.h"
#include "pds_harness.h"
#include "relay_harness.h"
#include "relay_read_back.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testing::waitForTask;
using testing::waitUntil;

const QString movedNostrKey = QStringLiteral("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");

class DeviceMove : public testing::PersonWorkspaceTest {
protected:
    /// A device over its own data folder; without `keychain`, the real one.
    void startDevice(const QString& name, std::shared_ptr<SecretStore> keychain)
    {
        const QString folder = QDir(home.path()).filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        startServices({}, folder, std::move(keychain));
    }

    testing::PdsHarness pds { { QStringLiteral("carol") } };
    testing::RelayHarness relay { { QStringLiteral("main=accept") } };
    testing::Nip96Server media;
};

TEST_F(DeviceMove, AnImportedMovePublishesToThePdsAndTheRelayFromTheNewDevice)
{
    ASSERT_TRUE(pds.failure().empty()) << pds.failure();

    // The first device, with a keychain of its own.
    startDevice(u"old-device"_s, std::make_shared<InMemorySecretStore>());
    open(1400, 1500);
    startAsNewPerson();
    addAccount(u"bluesky"_s, {}, [&] {
        typeInto(QStringLiteral("connect-input-identifier"), pds.account(0).handle);
        typeInto(QStringLiteral("connect-input-app_password"), pds.account(0).appPassword);
        typeInto(QStringLiteral("connect-input-service"), pds.url().toString());
    });
    addAccount(u"nostr"_s, {}, [&] {
        typeInto(QStringLiteral("connect-input-privateKey"), movedNostrKey);
        typeInto(QStringLiteral("connect-area-relays"), relay.url(QStringLiteral("main")));
        typeInto(QStringLiteral("connect-input-nip96Server"), media.base(QStringLiteral("ok")));
    });
    const QString bluesky = accountOf(u"bluesky"_s), nostr = accountOf(u"nostr"_s);
    ASSERT_FALSE(bluesky.isEmpty() || nostr.isEmpty());
    snapshot(u"move-01-old-device"_s);

    ExportBackupController exporter;
    QString fileName;
    QByteArray file;
    exporter.setDelivery([&](QString name, QByteArray bytes, QString) -> QCoro::Task<ShareOutcome> {
        fileName = name;
        file = bytes;
        co_return ShareOutcome::unknown;
    });
    exporter.setSettings(testing::openedWorkspace().settings);
    exporter.setOperations(testing::openedWorkspace().deviceMove);
    exporter.setMode(u"move"_s);
    exporter.setWrittenDown(true);
    const QString code = exporter.generated();
    waitForTask(exporter.exportTask());
    ASSERT_TRUE(looksLikeBackup(file));
    EXPECT_TRUE(fileName.endsWith(u".pelmorabackup"_s));
    for (const QString& secret : { pds.account(0).appPassword, movedNostrKey }) {
        EXPECT_FALSE(file.contains(secret.toUtf8()));
        EXPECT_FALSE(fileName.contains(secret));
    }
    EXPECT_EQ(services->settings().movedAccountIds, (QStringList { bluesky, nostr }));
    EXPECT_FALSE(waitForTask(services->accounts()->get(bluesky))->enabled) << "switched off here after the move";
    stopServices();

    // The new device: a fresh data folder and the real keychain.
    startDevice(u"new-device"_s, nullptr);
    open(1400, 1500);
    startAsNewPerson();
    ImportBackupController importer;
    importer.setSettings(testing::openedWorkspace().settings);
    importer.setOperations(testing::openedWorkspace().deviceMove);
    importer.openBytes(file);
    const QString typed = code.toLower().remove(u'-');
    for (QChar c : typed) {
        const QString now = importer.passphraseText();
        importer.editPassphrase(int(now.size()) + 1, now + c);
    }
    EXPECT_EQ(importer.passphraseText(), code);
    waitForTask(importer.unlockTask());
    ASSERT_EQ(importer.stage(), u"preview"_s) << importer.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return importer.candidatesReady(); }));
    waitForTask(importer.importTask());
    EXPECT_EQ(importer.reportText(), u"Imported 2 accounts and settings."_s);
    for (const QString& id : { bluesky, nostr }) {
        EXPECT_TRUE(waitForTask(services->accounts()->get(id))->enabled);
        EXPECT_TRUE(waitForTask(services->secrets()->read(id)).has_value()) << "the keys are in the real keychain";
    }
    QFile accounts(QDir(home.path()).filePath(u"new-device/accounts.json"_s));
    ASSERT_TRUE(accounts.open(QIODevice::ReadOnly));
    const QByteArray stored = accounts.readAll();
    for (const QString& secret : { pds.account(0).appPassword, movedNostrKey })
        EXPECT_FALSE(stored.contains(secret.toUtf8()));

    // A post written on the new device, to both moved accounts.
    const QString words = u"Written on the new device after the move."_s;
    writePost(words, {});
    chooseAccounts({ bluesky, nostr });
    snapshot(u"move-02-new-device-written"_s);
    publishFromCompose();

    const Json records = pds.command({ { "cmd", "listRecords" }, { "did", pds.account(0).did.toStdString() } });
    ASSERT_EQ(records.size(), 1u) << records.dump();
    EXPECT_EQ(records[0]["value"]["text"], words.toStdString());
    bool onRelay = false;
    for (const NostrEvent& e : testing::relayNotes(relay))
        onRelay = onRelay || e.content == words;
    EXPECT_TRUE(onRelay);
    stopServices();
}

} // namespace
} // namespace pelmora
