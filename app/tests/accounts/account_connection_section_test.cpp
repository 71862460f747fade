// The connection section of an account card and "Copy all setups": their state over scripted services,
// and the section in a real window over demo and real workspaces.
#include "ui/accounts/account_connection_state.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/app_services.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"
#include "storage/secret_store.h"
#include "util/exceptions.h"

#include "fake_account_operations.h"
#include "open_workspace.h"
#include "quick_items.h"
#include "screen_fakes.h"
#include "services_fixture.h"
#include "test_adapter.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A network that replaces its refresh token at each renewal and signs in through the browser.
class SectionAdapter final : public testing::TestAdapter {
public:
    SectionAdapter()
        : TestAdapter(QStringLiteral("tumblr"), QStringLiteral("Tumblr"))
    {
        ConnectSpec spec;
        spec.tier = PlatformTier::byokApi;
        spec.usesBrowser = true;
        spec.fields = { ConnectField { .key = QStringLiteral("blogName"), .label = QStringLiteral("Blog") },
            ConnectField { .key = QStringLiteral("consumerKey"), .label = QStringLiteral("Consumer key") } };
        specs = { spec };
    }
    bool rotatesRefreshTokensFor(const ConnectedAccount&) const override { return true; }
};

// A keychain that fails, or holds its answers until the test lets them go.
class SectionKeychain final : public SecretStore {
public:
    InMemorySecretStore inner;
    bool fail = false;
    bool hold = false;
    std::shared_ptr<Completion> gate = std::make_shared<Completion>();
    int reads = 0;

    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override
    {
        const QString key = id;
        ++reads;
        if (hold) {
            auto waitFor = gate;
            co_await waitFor->wait();
        }
        if (fail)
            throw PelmoraException(QStringLiteral("The keychain is locked."));
        co_return co_await inner.read(key);
    }
    QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override { return inner.write(id, secrets); }
    QCoro::Task<void> delete_(const QString& id) override { return inner.delete_(id); }
};

class ConnectionSectionState : public ::testing::Test {
protected:
    void SetUp() override
    {
        account.id = QStringLiteral("t1");
        account.platformId = QStringLiteral("tumblr");
        account.tier = PlatformTier::byokApi;
        account.displayName = QStringLiteral("Kit");
        account.handle = QStringLiteral("kit");
        account.createdAt = DateTime::utc(2026, 1, 10, 9);
        account.config = Json { { "blogName", "kitsblog" }, { "consumerKey", "ck-1234567" } };
        accounts = { account };
        registry->register_(std::make_shared<SectionAdapter>());
        testing::waitForTask(keychain->inner.write(account.id,
            { { QStringLiteral("oauth1_consumer_key"), QStringLiteral("ck-1234567") },
                { QStringLiteral("refresh_token"), QStringLiteral("rt-secret") } }));
    }
    void TearDown() override
    {
        keychain->gate->complete();
        time.runOut();
    }
    ConnectionSeams seams()
    {
        operations->adapters = registry;
        operations->keychain = keychain;
        operations->statuses = statuses;
        ConnectionSeams s;
        s.desktop = desktop;
        s.clock = time.clock();
        s.delay = time.delay();
        return s;
    }
    /// A state over the accounts as the test left them, the settings and the operations.
    template<typename State> std::unique_ptr<State> made(ConnectionSeams given)
    {
        auto repository = std::make_shared<InMemoryAccountRepository>();
        for (const ConnectedAccount& each : accounts)
            testing::waitForTask(repository->upsert(each));
        store = std::make_unique<AccountStore>(repository);
        EXPECT_TRUE(testing::waitUntil([this] { return store->loaded(); }));
        auto state = std::make_unique<State>(std::move(given));
        state->setAccounts(store.get());
        state->setSettings(&settings);
        state->setOperations(operations.get());
        return state;
    }
    template<typename State> std::unique_ptr<State> made() { return made<State>(seams()); }

    testing::VirtualTime time { DateTime::utc(2026, 3, 1, 12) };
    ConnectedAccount account;
    QList<ConnectedAccount> accounts;
    std::shared_ptr<AdapterRegistry> registry = std::make_shared<AdapterRegistry>();
    std::shared_ptr<SectionKeychain> keychain = std::make_shared<SectionKeychain>();
    std::shared_ptr<SignInStatusStore> statuses = SignInStatusStore::inMemory();
    SettingsNotifier settings { AppSettings(), [](AppSettings) -> QCoro::Task<void> { co_return; } };
    std::unique_ptr<AccountStore> store;
    std::shared_ptr<testing::RecordingDesktop> desktop = std::make_shared<testing::RecordingDesktop>();
    const QStringList& clipboard = desktop->copied;
    std::shared_ptr<testing::FakeAccountOperations> operations = testing::FakeAccountOperations::make();
};

QStringList sectionValues(const ConnectionLinesModel& model)
{
    QStringList out;
    for (const auto& line : model.rows())
        out.append(line.label + QStringLiteral(": ") + line.value
            + (line.withheld ? QStringLiteral(" [withheld]") : QString()));
    return out;
}

TEST_F(ConnectionSectionState, ShowsTheConnectionAndFollowsSync)
{
    auto state = made<AccountConnectionState>();
    QAbstractItemModelTester rowsTester(state->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester keysTester(state->keyLines(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    state->setAccountId(account.id);
    time.runOut();
    ASSERT_TRUE(state->ready());
    EXPECT_FALSE(state->failed());
    EXPECT_EQ(sectionValues(*state->rows()),
        (QStringList { QStringLiteral("Network: Tumblr"),
            QStringLiteral("How it posts: Automatically, through the official Tumblr API and your own "
                           "developer app"),
            QStringLiteral("Consumer key: Not shown: it is one of the stored keys [withheld]"),
            QStringLiteral("Blog: kitsblog") }));
    EXPECT_EQ(state->rows()->rows()[2].tone, QStringLiteral("muted"));
    EXPECT_EQ(sectionValues(*state->keyLines()),
        (QStringList { QStringLiteral("Refresh token: stored"), QStringLiteral("Consumer key (API key): stored") }));
    EXPECT_EQ(state->pillText(), QStringLiteral("Only on this device"));
    EXPECT_EQ(state->travelExplanation(),
        QStringLiteral("To have them on another device, turn on Settings > Sync, or use Settings > Data & privacy > "
                       "Move to another device."));
    EXPECT_EQ(state->oneDeviceWarning(),
        QStringLiteral("Tumblr can stay connected on only one device: the first device to renew the sign-in ends "
                       "the other's."));

    AppSettings synced = settings.settings();
    synced.syncProviderId = QStringLiteral("folder");
    operations->isSyncFailing = true;
    settings.adopt(synced);
    EXPECT_EQ(state->pillText(), QStringLiteral("Sync is not working"));
    EXPECT_FALSE(state->oneDeviceWarning().isEmpty());
    operations->isSyncFailing = false;
    state->refreshTravel();
    EXPECT_EQ(state->pillText(), QStringLiteral("Synced"));
    EXPECT_TRUE(state->oneDeviceWarning().isEmpty());
    // Travelling again read nothing anew.
    EXPECT_EQ(keychain->reads, 1);
}

TEST_F(ConnectionSectionState, CopySetupPutsTheSetupWithoutKeysOnTheClipboard)
{
    auto state = made<AccountConnectionState>();
    QStringList toasts;
    QObject::connect(state.get(), &AccountConnectionState::toasted,
        [&](const QString& m, const QString& icon) { toasts.append(m + u'|' + icon); });
    state->setAccountId(account.id);
    time.runOut();
    state->copySetup();
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_TRUE(
        clipboard[0].startsWith(QStringLiteral("Setup copied from desk (Linux) on 2026-03-01\n\nTumblr: Kit\n")))
        << clipboard[0].toStdString();
    EXPECT_TRUE(clipboard[0].contains(
        QStringLiteral("Keys on this device: Refresh token, Consumer key (API key) (Only on this device)")));
    EXPECT_FALSE(clipboard[0].contains(QStringLiteral("rt-secret")));
    EXPECT_FALSE(clipboard[0].contains(QStringLiteral("ck-1234567")));
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Setup copied, without keys or passwords|check") });
}

TEST_F(ConnectionSectionState, UnreadableKeysAndMissingAccounts)
{
    keychain->fail = true;
    auto state = made<AccountConnectionState>();
    state->setAccountId(account.id);
    time.runOut();
    EXPECT_TRUE(state->failed());
    EXPECT_FALSE(state->ready());
    EXPECT_EQ(state->rows()->rowCount(), 0);

    state->setAccountId(QStringLiteral("nobody"));
    time.runOut();
    EXPECT_FALSE(state->exists());
    EXPECT_FALSE(state->failed());
    EXPECT_FALSE(state->ready());
}

TEST_F(ConnectionSectionState, AnAnswerForAnEarlierAccountIsDropped)
{
    ConnectedAccount other = account;
    other.id = QStringLiteral("t2");
    other.config = Json { { "blogName", "otherblog" } };
    accounts.append(other);
    keychain->hold = true;
    auto state = made<AccountConnectionState>();
    state->setAccountId(account.id);
    state->setAccountId(other.id);
    keychain->hold = false;
    keychain->gate->complete();
    time.runOut();
    ASSERT_TRUE(state->ready());
    EXPECT_TRUE(sectionValues(*state->rows()).contains(QStringLiteral("Blog: otherblog")));
    EXPECT_FALSE(sectionValues(*state->rows()).contains(QStringLiteral("Blog: kitsblog")));
}

TEST_F(ConnectionSectionState, CopyAllRunsOnceAtATimeAndSaysWhatItCopied)
{
    ConnectedAccount second = account;
    second.id = QStringLiteral("t2");
    ConnectedAccount handoff = account;
    handoff.id = QStringLiteral("h1");
    handoff.tier = PlatformTier::handoff;
    accounts = { handoff, account, second };
    testing::waitForTask(
        keychain->inner.write(QStringLiteral("t2"), { { QStringLiteral("access_token"), QStringLiteral("a") } }));

    auto copier = made<CopyAllSetupsState>();
    QStringList toasts;
    QObject::connect(copier.get(), &CopyAllSetupsState::toasted,
        [&](const QString& m, const QString& icon) { toasts.append(m + u'|' + icon); });
    keychain->hold = true;
    copier->copy();
    EXPECT_TRUE(copier->busy());
    copier->copy(); // ignored while the first runs
    testing::settle();
    EXPECT_EQ(keychain->reads, 1);
    keychain->hold = false;
    keychain->gate->complete();
    time.runOut();
    EXPECT_FALSE(copier->busy());
    EXPECT_EQ(keychain->reads, 3);
    ASSERT_EQ(clipboard.size(), 1);
    const QStringList blocks = clipboard[0].split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_TRUE(blocks[3].contains(QStringLiteral("How it posts: Hand-off")));
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Setups of 3 accounts copied, without keys or passwords|check") });
}

TEST_F(ConnectionSectionState, CopyAllNamesTheKeychainThatDidNotAnswer)
{
    ConnectedAccount second = account;
    second.id = QStringLiteral("t2");
    accounts = { account, second };
    keychain->hold = true;
    auto copier = made<CopyAllSetupsState>();
    QStringList toasts;
    QObject::connect(
        copier.get(), &CopyAllSetupsState::toasted, [&](const QString& m, const QString&) { toasts.append(m); });
    copier->copy();
    time.runOut();
    EXPECT_FALSE(copier->busy());
    EXPECT_EQ(toasts,
        QStringList { QStringLiteral("Setups of 2 accounts copied, without keys or passwords. The keychain "
                                     "did not answer, so the keys of 2 accounts were not read: unlock it "
                                     "and copy again.") });
    EXPECT_EQ(keychain->reads, 1);
}

TEST_F(ConnectionSectionState, ACopyThatFailsWritesNothing)
{
    auto copier = made<CopyAllSetupsState>([this] {
        auto s = seams();
        // Sign-ins that cannot be read.
        operations->statuses = nullptr;
        return s;
    }());
    QStringList toasts;
    QObject::connect(copier.get(), &CopyAllSetupsState::toasted,
        [&](const QString& m, const QString& icon) { toasts.append(m + u'|' + icon); });
    copier->copy();
    time.runOut();
    EXPECT_FALSE(copier->busy());
    EXPECT_TRUE(clipboard.isEmpty());
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Could not copy the setups. Nothing was copied.|error") });
}

TEST_F(ConnectionSectionState, ACopyFinishingAfterItsButtonWentShowsNothing)
{
    keychain->hold = true;
    auto copier = made<CopyAllSetupsState>();
    int toasts = 0;
    QObject::connect(copier.get(), &CopyAllSetupsState::toasted, [&] { ++toasts; });
    copier->copy();
    copier.reset();
    keychain->hold = false;
    keychain->gate->complete();
    time.runOut();
    EXPECT_EQ(clipboard.size(), 1); // the copy itself still lands
    EXPECT_EQ(toasts, 0);
}

// The section in a real window, over the application's own state.
class ConnectionSectionWindow : public testing::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        window.reset();
        testing::drainEvents();
        ServicesTest::TearDown();
    }
    void show(const QString& accountId, const QString& network)
    {
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Accounts\n"
                           "Window { width: 460; height: 640; visible: true; color: PmColors.surface\n"
                           "  AccountConnectionSection { objectName: \"section\"; x: 16; y: 16; width: 428;"
                           " accountId: \"%1\"; networkName: \"%2\" }\n}")
                .arg(accountId, network)
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/connection_section_test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        section = testing::findQuickItem(window->contentItem(), QStringLiteral("section"));
        ASSERT_TRUE(section);
    }
    AccountConnectionState* unfold()
    {
        EXPECT_EQ(testing::findQuickItem(section, QStringLiteral("connectionDetails")), nullptr);
        section->setProperty("expanded", true);
        QQuickItem* details = nullptr;
        EXPECT_TRUE(testing::waitUntil([&] {
            details = testing::findQuickItem(section, QStringLiteral("connectionDetails"));
            auto* state = details ? details->property("state_").value<AccountConnectionState*>() : nullptr;
            return state && (state->ready() || state->failed());
        }));
        return details ? details->property("state_").value<AccountConnectionState*>() : nullptr;
    }
    QString itemText(const QString& name) const
    {
        QQuickItem* item = testing::findQuickItem(section, name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    void shoot(const QString& name)
    {
        // Pictures for a person to look at, when asked for.
        const QString folder = qEnvironmentVariable("PELMORA_TEST_SHOTS");
        if (folder.isEmpty())
            return;
        // Once unfolded all the way: the row and the whole panel below it.
        QQuickItem* details = testing::findQuickItem(section, QStringLiteral("connectionDetails"));
        ASSERT_TRUE(details);
        ASSERT_TRUE(testing::waitUntil([&] { return section->height() >= 40 + details->implicitHeight() - 0.5; }));
        window->grabWindow().save(QDir(folder).filePath(name));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* section = nullptr;
};

TEST_F(ConnectionSectionWindow, ADemoAccountHasNoKeys)
{
    auto services = build(true);
    testing::openWorkspace(services);
    const QString id = QStringLiteral("demo-mastodon");
    ASSERT_TRUE(testing::waitUntil([&] {
        AccountStore* store = testing::openedWorkspace().accounts;
        return store && store->accountById(id).has_value();
    }));
    show(id, QStringLiteral("Mastodon"));
    AccountConnectionState* state = unfold();
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->ready());
    EXPECT_EQ(itemText(QStringLiteral("noKeys")), QStringLiteral("None: this is a demo account."));
    EXPECT_EQ(state->keyLines()->rowCount(), 0);
    EXPECT_FALSE(testing::findQuickItem(section, QStringLiteral("travelPill"))->isVisible());
    shoot(QStringLiteral("connection-demo.png"));
}

TEST_F(ConnectionSectionWindow, ARealAccountShowsItsStoredKeys)
{
    auto services = build(false);
    ConnectedAccount account;
    account.id = QStringLiteral("m1");
    account.platformId = QStringLiteral("mastodon");
    account.tier = PlatformTier::openApi;
    account.displayName = QStringLiteral("Ada");
    account.handle = QStringLiteral("@ada@example.social");
    account.createdAt = DateTime::utc(2026, 2, 1, 10);
    account.config = Json { { "instance", "https://example.social" }, { "client_id", "cid-778899" } };
    testing::waitForTask(services->accounts()->upsert(account));
    testing::waitForTask(services->secrets()->write(account.id,
        { { QStringLiteral("access_token"), QStringLiteral("tok-abc") },
            { QStringLiteral("client_secret"), QStringLiteral("cs-1") },
            { QStringLiteral("client_id"), QStringLiteral("cid-778899") } }));
    testing::openWorkspace(services);
    ASSERT_TRUE(testing::waitUntil([&] {
        AccountStore* store = testing::openedWorkspace().accounts;
        return store && store->accountById(account.id).has_value();
    }));
    show(account.id, QStringLiteral("Mastodon"));
    AccountConnectionState* state = unfold();
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->ready());
    EXPECT_EQ(sectionValues(*state->keyLines()),
        (QStringList { QStringLiteral("Access token: stored"), QStringLiteral("Client ID: stored"),
            QStringLiteral("Client secret: stored") }));
    EXPECT_TRUE(sectionValues(*state->rows()).contains(QStringLiteral("Server address: https://example.social")));
    EXPECT_TRUE(sectionValues(*state->rows())
                    .contains(QStringLiteral("Client ID: Not shown: it is one of the stored keys [withheld]")));
    EXPECT_EQ(itemText(QStringLiteral("travelPill")).isEmpty(), true); // a pill is no text item
    QQuickItem* pill = testing::findQuickItem(section, QStringLiteral("travelPill"));
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->property("label").toString(), QStringLiteral("Only on this device"));
    EXPECT_TRUE(testing::findQuickItem(section, QStringLiteral("copySetup"))->isVisible());
    shoot(QStringLiteral("connection-real.png"));

    // Turning sync on shows in the open panel without reopening it.
    SettingsNotifier* settings = testing::openedWorkspace().settings;
    ASSERT_TRUE(settings);
    AppSettings withSync = settings->settings();
    withSync.syncProviderId = QStringLiteral("folder");
    settings->adopt(withSync);
    EXPECT_EQ(pill->property("label").toString(), QStringLiteral("Synced"));
    EXPECT_EQ(state->keyLines()->rowCount(), 3);

    // Folding takes the details away again.
    section->setProperty("expanded", false);
    EXPECT_TRUE(testing::waitUntil(
        [&] { return testing::findQuickItem(section, QStringLiteral("connectionDetails")) == nullptr; }));
}

TEST_F(ConnectionSectionWindow, CopyAllSetupsCopiesEveryDemoAccount)
{
    auto services = build(true);
    testing::openWorkspace(services);
    ASSERT_TRUE(testing::waitUntil([&] {
        AccountStore* store = testing::openedWorkspace().accounts;
        return store && store->loaded() && !store->accounts().isEmpty();
    }));
    const qsizetype count = testing::openedWorkspace().accounts->accounts().size();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.Accounts\nWindow { width: 300; height: 100; visible: true\n"
                      "  CopyAllSetupsButton { objectName: \"button\" }\n}",
        QUrl(QStringLiteral("qrc:/copy_all_setups_test.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    QQuickItem* button = testing::findQuickItem(window->contentItem(), QStringLiteral("button"));
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "pressed");
    ASSERT_TRUE(testing::waitUntil([] { return QGuiApplication::clipboard()->text() != u"before"; }));
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Setup copied from "))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\nKeys on this device: None (demo account)")), count);
    EXPECT_TRUE(testing::waitUntil([&] { return button->isEnabled(); }));
}

} // namespace
} // namespace pelmora
