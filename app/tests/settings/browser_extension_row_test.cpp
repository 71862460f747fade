#include "ui/settings/browser_extension_row.h"

#include "platform/app_storage.h"
#include "platform/io_browser_bridge.h"
#include "state/app_services.h"
#include "state/settings_operations/settings_operations.h"
#include "storage/secret_store.h"
#include "ui/settings/settings_sections.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pelmora {
namespace browser_extension_row_test {

using testing::drainEvents;
using testing::waitForTask;

/// A loopback port nothing listens on right now.
quint16 unusedPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

PairedBrowser paired(const QString& label, const QString& token)
{
    PairedBrowser browser;
    browser.label = label;
    browser.token = token;
    browser.origin = QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop");
    browser.createdAt = DateTime::utc(2026, 4, 1);
    browser.lastSeen = DateTime::utc(2026, 4, 2);
    return browser;
}

/// Puts the browsers into the keychain entry the bridge reads.
void storePaired(SecretStore& secrets, const QList<PairedBrowser>& browsers)
{
    auto list = nlohmann::ordered_json::array();
    for (const PairedBrowser& browser : browsers)
        list.push_back(browser.toJson());
    SecretMap map;
    map.insert(QStringLiteral("browsers"), QString::fromStdString(list.dump()));
    waitForTask(secrets.write(pairedBrowsersSecretId, map));
}

struct ViewCase {
    const char* name;
    BrowserBridgeState state;
    QList<PairedBrowser> browsers;
    std::optional<QString> code;
    BrowserExtensionRowView view;
};

TEST(BrowserExtensionRowView, EachStateSaysWhatHoldsAndOffersWhatWorks)
{
    const QList<PairedBrowser> two { paired(QStringLiteral("Chromium"), QStringLiteral("t1")),
        paired(QStringLiteral("Firefox"), QStringLiteral("t2")) };
    const QStringList names { QStringLiteral("Chromium"), QStringLiteral("Firefox") };
    const QString pairHint = QStringLiteral("No browser is paired. Choose Pair a browser, then type the code it shows "
                                            "into the PELMORA extension: it then fills in hand-off pages for you.");
    const QString retryOthers = QStringLiteral("Another copy of PELMORA is running on this computer and answers the "
                                               "extension. Close it, then choose Try again.");
    const QString taken = QStringLiteral("The extension cannot reach PELMORA: other programs use every port it looks "
                                         "on (52772 to 52779 and 41772 to 41779). Close the program that holds "
                                         "them, then choose Try again.");
    const QString typeCode
        = QStringLiteral("Type this code into the PELMORA extension in your browser. It works once, for 2 minutes.");
    const QList<ViewCase> cases {
        { "nothing paired", BrowserBridgeState::listening, {}, std::nullopt,
            { pairHint, {}, {}, true, false, false, false } },
        { "two paired", BrowserBridgeState::listening, two, std::nullopt,
            { QStringLiteral("The PELMORA extension fills in hand-off pages in the paired browsers."), {}, names, true,
                false, false, true } },
        { "code shown", BrowserBridgeState::listening, two, QStringLiteral("482913"),
            { typeCode, QStringLiteral("482913"), names, false, true, false, true } },
        // The bridge cannot hear the extension: no code is offered, the paired browsers can still be forgotten.
        { "ports taken", BrowserBridgeState::portsTaken, two, QStringLiteral("482913"),
            { taken, {}, names, false, false, true, true } },
        { "another copy", BrowserBridgeState::otherInstance, {}, std::nullopt,
            { retryOthers, {}, {}, false, false, true, false } },
        { "off", BrowserBridgeState::off, {}, std::nullopt,
            { QStringLiteral("PELMORA is not listening for the extension."), {}, {}, false, false, true, false } },
    };
    for (const ViewCase& c : cases) {
        const auto view = browserExtensionRowView(c.state, c.browsers, c.code, BrowserBridgeLimits {});
        EXPECT_EQ(view.text, c.view.text) << c.name;
        EXPECT_EQ(view, c.view) << c.name;
    }
}

TEST(BrowserExtensionSection, OfferedOnlyWhereTheWorkspaceHasABridge)
{
    const auto titles = [](const QList<SettingsSectionSpec>& sections) {
        QStringList list;
        for (const auto& section : sections)
            list.append(section.title);
        return list;
    };
    SettingsPageFacts facts;
    EXPECT_FALSE(titles(settingsSections(facts)).contains(QStringLiteral("Browser extension")));
    facts.browserBridge = true;
    const auto sections = settingsSections(facts);
    const auto found = std::find_if(sections.begin(), sections.end(),
        [](const SettingsSectionSpec& s) { return s.title == QStringLiteral("Browser extension"); });
    ASSERT_NE(found, sections.end());
    ASSERT_EQ(found->rows.size(), 3);
    EXPECT_EQ(found->rows[0].key, QStringLiteral("browserExtension"));
    // The pairing row and the switch of scheduled posting only while the bridge may listen.
    EXPECT_EQ(found->rows[1].kind, SettingRowKind::browserExtension);
    EXPECT_EQ(found->rows[2].kind, SettingRowKind::toggle);
    EXPECT_EQ(found->rows[2].key, QStringLiteral("automaticHandoffPosting"));
    for (const int i : { 1, 2 }) {
        EXPECT_EQ(found->rows[i].onlyWhileKey, QStringLiteral("browserExtension")) << i;
        EXPECT_EQ(found->rows[i].onlyWhileValue, QStringLiteral("true")) << i;
    }
}

class BrowserExtensionRowTest : public ::testing::Test {
protected:
    BrowserExtensionRowTest() { limits.ports = { unusedPort() }; }
    void TearDown() override
    {
        if (bridge)
            waitForTask(bridge->dispose());
        drainEvents();
    }
    void makeBridge()
    {
        bridge = std::make_unique<IoBrowserBridge>(
            secrets, [] { return DateTime::utc(2026, 5, 1, 9); }, limits);
        row.setBridge(bridge.get());
    }

    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    BrowserBridgeLimits limits;
    std::unique_ptr<IoBrowserBridge> bridge;
    BrowserExtensionRowController row;
};

TEST_F(BrowserExtensionRowTest, ShowsACodeOnRequestAndForgettingDeletesTheKeychainEntry)
{
    storePaired(*secrets, { paired(QStringLiteral("Chromium"), QStringLiteral("token-1")) });
    makeBridge();
    ASSERT_TRUE(waitForTask(bridge->start()));
    EXPECT_TRUE(row.available());
    EXPECT_EQ(row.browsers(), QStringList { QStringLiteral("Chromium") });
    EXPECT_TRUE(row.forgetOffered());
    EXPECT_TRUE(row.code().isEmpty());

    QSignalSpy changed(&row, &BrowserExtensionRowController::changed);
    row.pair();
    EXPECT_GE(changed.count(), 1);
    ASSERT_TRUE(bridge->pairingCode());
    EXPECT_EQ(row.code(), *bridge->pairingCode());
    EXPECT_EQ(row.code().size(), 6);
    EXPECT_TRUE(row.cancelOffered());
    row.cancelPairing();
    EXPECT_TRUE(row.code().isEmpty());
    EXPECT_FALSE(bridge->pairingCode());

    QSignalSpy toasts(&row, &BrowserExtensionRowController::toast);
    waitForTask(row.forgetting());
    EXPECT_FALSE(waitForTask(secrets->read(pairedBrowsersSecretId)));
    EXPECT_TRUE(row.browsers().isEmpty());
    EXPECT_FALSE(row.forgetOffered());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("Every paired browser was forgotten."));
}

TEST_F(BrowserExtensionRowTest, TakenPortsAreSaidAndTryAgainListensOnceOneIsFree)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, limits.ports.front()));
    makeBridge();
    EXPECT_FALSE(waitForTask(bridge->start()));
    EXPECT_EQ(bridge->state(), BrowserBridgeState::portsTaken);
    EXPECT_TRUE(row.text().contains(QString::number(limits.ports.front())));
    EXPECT_TRUE(row.text().startsWith(QStringLiteral("The extension cannot reach PELMORA")));
    EXPECT_TRUE(row.retryOffered());
    EXPECT_FALSE(row.pairOffered());
    row.pair();
    EXPECT_FALSE(bridge->pairingCode());

    squatter.close();
    waitForTask(row.retrying());
    EXPECT_EQ(bridge->state(), BrowserBridgeState::listening);
    EXPECT_TRUE(row.pairOffered());
}

TEST_F(BrowserExtensionRowTest, ASecondCopyOverTheSameDataStaysOffAndSaysSo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    limits.instanceLock = folder.filePath(QStringLiteral("browser-bridge.lock"));
    BrowserBridgeLimits firstLimits = limits;
    firstLimits.ports = { unusedPort() };
    IoBrowserBridge first(std::make_shared<InMemorySecretStore>(), systemClock, firstLimits);
    ASSERT_TRUE(waitForTask(first.start()));

    makeBridge();
    EXPECT_FALSE(waitForTask(bridge->start()));
    EXPECT_EQ(bridge->state(), BrowserBridgeState::otherInstance);
    EXPECT_EQ(bridge->port(), 0);
    EXPECT_TRUE(row.text().startsWith(QStringLiteral("Another copy of PELMORA is running")));
    EXPECT_TRUE(row.retryOffered());

    // Once the first copy has stopped, this one takes over.
    first.stop();
    waitForTask(row.retrying());
    EXPECT_EQ(bridge->state(), BrowserBridgeState::listening);
    waitForTask(first.dispose());
    // Its lock goes with the folder.
    waitForTask(bridge->dispose());
}

// The workspace's bridge: listening outside the demo with the setting on, filling hand-offs once a browser is
// paired; the demo has none to show.
class WorkspaceBridgeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = keychain;
        options.browserBridgePorts = QList<quint16> { unusedPort() };
        services = waitForTask(AppServices::create(GetParam(), options));
    }
    void TearDown() override
    {
        drainEvents();
        if (services)
            services->dispose();
        drainEvents();
        testing::finishStorageWork();
    }

    QTemporaryDir folder;
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<AppServices> services;
};

TEST_P(WorkspaceBridgeTest, FillsHandoffsWhileItListensWithAPairedBrowser)
{
    const bool demo = GetParam();
    SettingsOperations operations(services);
    const auto bridge = services->browserBridge();
    ASSERT_TRUE(bridge);
    EXPECT_FALSE(services->extensionFillsHandoffs());
    waitForTask(services->startBrowserBridge());
    if (demo) {
        EXPECT_EQ(bridge->state(), BrowserBridgeState::off);
        EXPECT_EQ(operations.browserBridge(), nullptr);
        EXPECT_FALSE(services->extensionFillsHandoffs());
        return;
    }
    EXPECT_EQ(operations.browserBridge(), bridge.get());
    ASSERT_EQ(bridge->state(), BrowserBridgeState::listening);
    // Listening alone fills nothing: no browser is paired yet.
    EXPECT_FALSE(services->extensionFillsHandoffs());
    waitForTask(bridge->dispose());
    storePaired(*services->secrets(), { paired(QStringLiteral("Chromium"), QStringLiteral("token-1")) });
    AppServices::Options again = services->options();
    services->dispose();
    services = waitForTask(AppServices::create(false, again));
    waitForTask(services->startBrowserBridge());
    EXPECT_TRUE(services->extensionFillsHandoffs());

    // Turning the setting off stops the bridge.
    AppSettings settings = services->settings();
    settings.browserExtension = false;
    waitForTask(services->saveSettings(settings));
    EXPECT_EQ(services->browserBridge()->state(), BrowserBridgeState::off);
    EXPECT_FALSE(services->extensionFillsHandoffs());
}

INSTANTIATE_TEST_SUITE_P(Workspaces, WorkspaceBridgeTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "demo" : "own"; });

} // namespace browser_extension_row_test
} // namespace pelmora
