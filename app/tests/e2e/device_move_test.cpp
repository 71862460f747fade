// Moving to another device as a person does it, against real peers: on the first device's data folder two
// accounts are added through the wizard (Bluesky on the reference PDS, Nostr on a real relay), a transfer
// file is exported with a generated code and the move recorded; on a fresh data folder with the real
// keychain (GNOME Keyring on a private session bus, run_with_keyring.sh) the file is imported with the code
// typed in small letters without dashes, and a post written in the window there reaches both networks with
// the moved accounts. With PELMORA_SCREENSHOTS set, every step leaves a picture there.
//
// Not driven like a person: the export and import dialogs are driven through their controllers (their
// layout has its own window test), and the file goes from one to the other in memory.
#include "main_window_fixture.h"

#include "adapters/nostr/nostr_relay.h"
#include "state/composer/composer_notifier.h"
#include "theme/pm_theme_state.h"
#include "ui/settings/move_device.h"

#include "nip96_harness.h"
#include "pds_harness.h"
#include "relay_harness.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

const QString movedNostrKey = QStringLiteral("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");

class DeviceMove : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        MainWindowTest::SetUp();
        PmThemeState::instance()->setPlatformReduceMotion(true);
        ASSERT_TRUE(home.isValid());
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        letThrottledProgressEnd();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }
    /// A device over its own data folder; without `keychain`, the real one.
    void startDevice(const QString& name, std::shared_ptr<SecretStore> keychain)
    {
        const QString folder = QDir(home.path()).filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder));
        options.keychain = std::move(keychain);
        services = waitForTask(AppServices::create(false, options));
        AppState::instance()->setServices(services);
    }
    void stopDevice()
    {
        window.reset();
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();
        services.reset();
        drainEvents();
    }
    QString formError() const
    {
        QQuickItem* error = shownNamed(QStringLiteral("connect-form-error-text"));
        return error ? error->property("text").toString() : QStringLiteral("none");
    }
    void addAccount(const QString& platformId, const std::function<void()>& fill)
    {
        AppState::instance()->router()->go(QStringLiteral("/accounts/add"));
        clickShown(QStringLiteral("platformCard-") + platformId);
        clickShown(QStringLiteral("tierContinue"));
        ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("connectForm")) != nullptr; }));
        fill();
        clickShown(QStringLiteral("connect-action"));
        ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("wizardDone")) != nullptr; }, 180s))
            << platformId.toStdString() << " form error: " << formError().toStdString();
    }
    QString accountOf(const QString& platformId)
    {
        for (const ConnectedAccount& a : waitForTask(services->accounts()->all()))
            if (a.platformId == platformId)
                return a.id;
        return {};
    }
    QList<NostrEvent> relayEvents()
    {
        auto opening = RelaySession::open(relay.url(QStringLiteral("main")), Logger(QStringLiteral("e2e")), {}, 8s);
        RelayOpenResult opened = waitForTask(std::move(opening));
        if (!opened.session) {
            ADD_FAILURE() << "the relay could not be read";
            return {};
        }
        const Json filter { { "kinds", Json::array({ 1 }) }, { "limit", 500 } };
        const RelayQueryResult read = waitForTask(opened.session->query(filter, 10s));
        waitForTask(opened.session->close());
        return read.events;
    }

    QTemporaryDir home;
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
    clickShown(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    addAccount(u"bluesky"_s, [&] {
        typeInto(QStringLiteral("connect-input-identifier"), pds.account(0).handle);
        typeInto(QStringLiteral("connect-input-app_password"), pds.account(0).appPassword);
        typeInto(QStringLiteral("connect-input-service"), pds.url().toString());
    });
    addAccount(u"nostr"_s, [&] {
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
    exporter.setState(AppState::instance());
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
    stopDevice();

    // The new device: a fresh data folder and the real keychain.
    startDevice(u"new-device"_s, nullptr);
    open(1400, 1500);
    clickShown(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    ImportBackupController importer;
    importer.setState(AppState::instance());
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
    AppState::instance()->router()->go(QStringLiteral("/compose"));
    clickShown(QStringLiteral("editor-text"));
    typeText(words);
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(waitUntil([&] { return composer->text() == words; }));
    for (const QString& id : { bluesky, nostr }) {
        if (composer->selectedIds().contains(id))
            continue;
        ASSERT_TRUE(waitUntil([&] {
            return !sliding(window->contentItem())
                && (shownNamed(QStringLiteral("target-") + id) || shownNamed(QStringLiteral("account-cell-box-") + id)
                    || shownNamed(QStringLiteral("target-picker-summary-open")));
        }));
        if (shownNamed(QStringLiteral("target-") + id)) {
            clickShown(QStringLiteral("target-") + id);
            continue;
        }
        if (!shownNamed(QStringLiteral("account-cell-box-") + id))
            clickShown(QStringLiteral("target-picker-summary-open"));
        clickShown(QStringLiteral("account-cell-box-") + id);
    }
    ASSERT_TRUE(waitUntil([&] { return composer->selectedIds().size() == 2; }));
    snapshot(u"move-02-new-device-written"_s);
    clickShown(QStringLiteral("compose-post"));
    ASSERT_TRUE(waitUntil([&] {
        return shownNamed(QStringLiteral("publish-progress-headline"))
            || shownNamed(QStringLiteral("composeConfirmOk"));
    }));
    if (shownNamed(QStringLiteral("composeConfirmOk")))
        clickShown(QStringLiteral("composeConfirmOk"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("publish-progress-done")) != nullptr; }, 240s));
    snapshot(u"move-03-published"_s);

    const Json records = pds.command({ { "cmd", "listRecords" }, { "did", pds.account(0).did.toStdString() } });
    ASSERT_EQ(records.size(), 1u) << records.dump();
    EXPECT_EQ(records[0]["value"]["text"], words.toStdString());
    bool onRelay = false;
    for (const NostrEvent& e : relayEvents())
        onRelay = onRelay || e.content == words;
    EXPECT_TRUE(onRelay);
    stopDevice();
}

} // namespace
} // namespace pelmora
