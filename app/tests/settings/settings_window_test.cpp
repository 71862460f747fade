// The settings page in the application's window over a data folder of the person's own: every row
// changed through the window survives a restart over the same folder, read back from the window and from
// "settings.json"; the collapsing and the two navigation aids.
#include "main_window_fixture.h"

#include "state/settings_notifier.h"
#include "util/json.h"

#include <QFile>
#include <QQuickItem>

#include <cmath>

void qml_register_types_Pelmora_Settings();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class SettingsWindowTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Settings();
        start();
    }

    /// The services over the data folder, as the application starts them; the question about another
    /// device is answered already.
    void start()
    {
        AppState::instance()->setServices(nullptr);
        drainEvents();
        if (services)
            services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = waitForTask(AppServices::create(false, options));
        AppState::instance()->setServices(services);
        setSetting(QStringLiteral("syncOfferAnsweredAt"), QStringLiteral("2026-12-01T10:00:00.000Z"));
    }
    /// Closes the window and the services, lets every write land, and starts again over the same folder.
    void restart(int width, int height)
    {
        window.reset();
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();
        services.reset();
        time.flush();
        do {
            storageThreadPool()->waitForDone();
            drainEvents();
        } while (storageThreadPool()->activeThreadCount() > 0);
        start();
        openSettings(width, height);
    }
    void openSettings(int width, int height)
    {
        open(width, height);
        AppState::instance()->router()->go(QStringLiteral("/settings"));
        ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("SettingsScreen")) != nullptr; }));
    }
    QQuickItem* page() const { return shownNamed(QStringLiteral("settings-page")); }
    /// Scrolls the page so that the named item stands in the upper part of the window.
    void reveal(const QString& name)
    {
        QQuickItem* body = page();
        ASSERT_TRUE(body);
        QQuickItem* item = testing::findQuickItem(body, name);
        ASSERT_TRUE(item) << name.toStdString();
        auto* content = body->property("contentItem").value<QQuickItem*>();
        const double y = item->mapToItem(content, QPointF(0, 0)).y();
        const double most = std::max(0.0, body->property("contentHeight").toDouble() - body->height());
        body->setProperty("contentY", std::clamp(y - 120, 0.0, most));
        drainEvents();
    }
    void clickRow(const QString& name)
    {
        reveal(name);
        clickShown(name);
    }
    Json document() const
    {
        QFile file(QDir(data.path()).filePath(QStringLiteral("settings.json")));
        if (!file.open(QIODevice::ReadOnly))
            return Json::object();
        return Json::parse(file.readAll().toStdString());
    }
    QVariant shownValue(const QString& name) const
    {
        QQuickItem* item = testing::findQuickItem(window->contentItem(), name);
        if (!item)
            return {};
        if (item->property("chosen").isValid())
            return item->property("chosen");
        return item->property("checked");
    }

    QTemporaryDir data;
};

struct RowChange {
    const char* control; ///< what the person taps
    const char* key;
    Json stored; ///< the value "settings.json" holds afterwards
};

// One change per row of every section that writes a setting.
const RowChange rowChanges[] = {
    { "setting-themeMode-dark", "themeMode", "dark" },
    { "setting-navigationChrome-theme", "navigationChrome", "theme" },
    { "setting-cornerStyle-square", "cornerStyle", "square" },
    { "setting-interfaceDensity-compact", "interfaceDensity", "compact" },
    { "setting-seamlessSurfaces-switch", "seamlessSurfaces", true },
    { "setting-compactPreviews-switch", "compactPreviews", true },
    { "setting-overflow-truncate", "overflow", "truncate" },
    { "setting-photoFit-crop", "photoFit", "crop" },
    { "setting-captionOnStory-switch", "captionOnStory", false },
    { "setting-threadNumbering-switch", "threadNumbering", false },
    { "setting-threadMediaLayout-singleTray", "threadMediaLayout", "singleTray" },
    { "setting-appendHashtags-switch", "appendHashtags", false },
    { "setting-appendLink-switch", "appendLink", false },
    { "setting-discordMentionEveryone-switch", "discordMentionEveryone", false },
    { "setting-fallbackToHandoff-switch", "fallbackToHandoff", false },
    { "setting-confirmBeforePosting-switch", "confirmBeforePosting", true },
    { "setting-defaultVisibility-unlisted", "defaultVisibility", "unlisted" },
    { "setting-delegateSchedules-switch", "delegateSchedules", false },
    { "setting-textCards-switch", "textCards", false },
    { "setting-textCardEveryNetwork-switch", "textCardEveryNetwork", true },
    { "setting-artworkMaturity-mature", "artworkMaturity", "mature" },
    { "setting-artworkDisallowAiTraining-switch", "artworkDisallowAiTraining", false },
    { "setting-publishedPostRetention-retainSevenDays", "publishedPostRetention", "retainSevenDays" },
    { "setting-timestampDisplay-exact", "timestampDisplay", "exact" },
    { "setting-clockFormat-twentyFourHour", "clockFormat", "twentyFourHour" },
    { "setting-notifyOnPublish-switch", "notifyOnPublish", false },
};

TEST_F(SettingsWindowTest, EveryRowChangedInTheWindowSurvivesARestart)
{
    openSettings(1280, 900);
    for (const RowChange& change : rowChanges) {
        SCOPED_TRACE(change.control);
        const QVariant before = shownValue(QString::fromLatin1(change.control));
        clickRow(QString::fromLatin1(change.control));
        ASSERT_TRUE(waitUntil([&] { return shownValue(QString::fromLatin1(change.control)) != before; }));
    }
    // The text size slider: a click on it lands on its grid; "Reset" puts it back and the document leaves
    // the key out again.
    const QString slider = QStringLiteral("setting-mobileTextScale-slider");
    clickRow(slider);
    ASSERT_TRUE(waitUntil([] { return AppState::instance()->settings()->mobileTextScale() != 1.0; }));
    ASSERT_TRUE(waitUntil([&] { return document().contains("mobileTextScale"); }));
    // The row hears of the new value after the settings do; until then its "Reset" is still disabled.
    const QString reset = QStringLiteral("setting-mobileTextScale-reset");
    ASSERT_TRUE(waitUntil([&] {
        const QQuickItem* button = testing::findQuickItem(window->contentItem(), reset);
        return button && button->isEnabled();
    }));
    clickRow(reset);
    ASSERT_TRUE(waitUntil([] { return AppState::instance()->settings()->mobileTextScale() == 1.0; }));
    ASSERT_TRUE(waitUntil([&] { return !document().contains("mobileTextScale"); }));
    clickRow(slider);
    ASSERT_TRUE(waitUntil([] { return AppState::instance()->settings()->mobileTextScale() != 1.0; }));
    const double scale = AppState::instance()->settings()->mobileTextScale();
    EXPECT_DOUBLE_EQ(scale, std::round(scale * 20) / 20);
    // The collapsed sections are a setting of their own.
    clickRow(QStringLiteral("settings-section-header-Sync"));
    ASSERT_TRUE(waitUntil([] {
        return AppState::instance()->settings()->settings().collapsedSettingsSections == QStringList { u"Sync"_s };
    }));

    restart(1280, 900);
    const Json stored = document();
    for (const RowChange& change : rowChanges) {
        SCOPED_TRACE(change.control);
        EXPECT_EQ(stored.value(change.key, Json()), change.stored);
        // A choice shows the option chosen; a switch shows the stored state.
        const QVariant shown = shownValue(QString::fromLatin1(change.control));
        EXPECT_EQ(shown, QVariant(change.stored.is_boolean() ? change.stored.get<bool>() : true));
    }
    EXPECT_DOUBLE_EQ(stored.value("mobileTextScale", 0.0), scale);
    QQuickItem* shownSlider = testing::findQuickItem(window->contentItem(), slider);
    ASSERT_TRUE(shownSlider);
    EXPECT_DOUBLE_EQ(shownSlider->property("value").toDouble(), scale);
    EXPECT_EQ(stored.value("collapsedSettingsSections", Json()), Json::array({ "Sync" }));
    auto* sync = testing::findQuickItem(window->contentItem(), QStringLiteral("settings-section-Sync"));
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->property("collapsed").toBool());
}

TEST_F(SettingsWindowTest, TheTableOfContentsJumpsToACollapsedSectionAndExpandsIt)
{
    setSetting(QStringLiteral("collapsedSettingsSections"), QStringList { u"Artwork"_s, u"Gone"_s });
    openSettings(1280, 900);
    EXPECT_TRUE(shown(QStringLiteral("settings-toc")));
    EXPECT_FALSE(shown(QStringLiteral("settings-chip-bar")));
    clickShown(QStringLiteral("settings-toc-Artwork"));
    ASSERT_TRUE(waitUntil([] {
        return AppState::instance()->settings()->settings().collapsedSettingsSections == QStringList { u"Gone"_s };
    }));
    QQuickItem* entry = shownNamed(QStringLiteral("settings-toc-Artwork"));
    ASSERT_TRUE(waitUntil([&] { return entry->property("current").toBool(); }));
    // The jump scrolled the section to the top of the page.
    QQuickItem* section = shownNamed(QStringLiteral("settings-section-Artwork"));
    ASSERT_TRUE(waitUntil([&] {
        const double top = section->mapToItem(page(), QPointF(0, 0)).y();
        return top >= 0 && top < page()->height() * 0.3;
    })) << section->mapToItem(page(), QPointF(0, 0)).y()
        << " " << page()->property("contentY").toDouble();

    // Collapse all, then expand all: the titles of no section stay, the key goes once nothing else is in it.
    clickShown(QStringLiteral("settings-collapse-all"));
    ASSERT_TRUE(
        waitUntil([] { return AppState::instance()->settings()->settings().collapsedSettingsSections.size() == 13; }));
    EXPECT_FALSE(shownNamed(QStringLiteral("settings-collapse-all"))->isEnabled());
    EXPECT_TRUE(shownNamed(QStringLiteral("settings-expand-all"))->isEnabled());
    clickShown(QStringLiteral("settings-expand-all"));
    ASSERT_TRUE(waitUntil([] {
        return AppState::instance()->settings()->settings().collapsedSettingsSections == QStringList { u"Gone"_s };
    }));
    EXPECT_FALSE(shownNamed(QStringLiteral("settings-expand-all"))->isEnabled());
}

TEST_F(SettingsWindowTest, ANarrowPageHasChipsAndTheJumpSheet)
{
    openSettings(700, 900);
    EXPECT_FALSE(shown(QStringLiteral("settings-toc")));
    ASSERT_TRUE(shown(QStringLiteral("settings-chip-bar")));
    QQuickItem* first = shownNamed(QStringLiteral("settings-chip-Appearance"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->property("current").toBool());

    clickShown(QStringLiteral("settings-jump"));
    clickShown(QStringLiteral("settings-jump-Workspace"));
    QQuickItem* chip = testing::findQuickItem(window->contentItem(), QStringLiteral("settings-chip-Workspace"));
    ASSERT_TRUE(chip);
    ASSERT_TRUE(waitUntil([&] { return chip->property("current").toBool(); }));
    // Once the jump has ended, the scroll follows again: the chip stays on the section in sight.
    QQuickItem* section = shownNamed(QStringLiteral("settings-section-Workspace"));
    ASSERT_TRUE(waitUntil([&] {
        const double top = section->mapToItem(page(), QPointF(0, 0)).y();
        return top >= 0 && top < page()->height() * 0.3;
    }));
    EXPECT_TRUE(chip->property("current").toBool());
    EXPECT_FALSE(first->property("current").toBool());
}

TEST_F(SettingsWindowTest, TheDataFolderRowShowsTheFolderAndTheMediaHostIsNotSetUp)
{
    openSettings(1280, 900);
    reveal(QStringLiteral("setting-Data folder"));
    QQuickItem* folder
        = testing::findQuickItem(window->contentItem(), QStringLiteral("setting-Data folder-description"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->property("text").toString(), QDir::toNativeSeparators(data.path()));
    QQuickItem* pill = testing::findQuickItem(window->contentItem(), QStringLiteral("setting-mediaHostId-pill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->property("label").toString(), QStringLiteral("Not set up"));
}

/// Pictures of the page for a person to look at (PELMORA_SCREENSHOTS names the folder).
TEST_F(SettingsWindowTest, Pictures)
{
    if (qEnvironmentVariable("PELMORA_SCREENSHOTS").isEmpty())
        GTEST_SKIP() << "no folder for pictures";
    for (const char* theme : { "light", "dark" }) {
        setSetting(QStringLiteral("themeMode"), QString::fromLatin1(theme));
        openSettings(1280, 900);
        snapshot(QStringLiteral("settings-wide-") + QString::fromLatin1(theme));
        reveal(QStringLiteral("settings-section-Activity and history"));
        snapshot(QStringLiteral("settings-wide-scrolled-") + QString::fromLatin1(theme));
        openSettings(600, 1000);
        snapshot(QStringLiteral("settings-narrow-") + QString::fromLatin1(theme));
        clickShown(QStringLiteral("settings-jump"));
        snapshot(QStringLiteral("settings-narrow-jump-") + QString::fromLatin1(theme));
    }
}

} // namespace
} // namespace pelmora
