// The settings page in the application's window over a data folder of the person's own: every row
// changed through the window survives a restart over the same folder, read back from the window and from
// "settings.json"; the collapsing and the two navigation aids.
#include "main_window_fixture.h"

#include "characters/character_data_license.h"
#include "http/loopback_server.h"
#include "platform/url_opener.h"
#include "state/app_router.h"
#include "state/notification_access_notifier.h"
#include "state/settings_notifier.h"
#include "state/update_check_notifier.h"
#include "ui/accounts/guide_sheet.h"
#include "ui/settings/about_section.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/notification_hint.h"
#include "util/json.h"

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>

#include <cmath>
#include <functional>

// Qt's build tools generate this function for the QML module. It lives in the global namespace, so
// its declaration has to stand outside pelmora.
void qml_register_types_Pelmora_Settings();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::Behaviour;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

// Drives the real page by the object names of its items. The tests compare three views of a
// setting: the item in the window, the open workspace's settings in memory and the document on
// disk. They change at different moments, which is why most steps poll with waitUntil before they
// go on.
class SettingsWindowTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because start() works on the members it provides.
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Settings();
        start();
    }

    /// The services over the data folder, as the application starts them; the question about another
    /// device is answered already.
    void start()
    {
        // Runs in SetUp, again within restart(), and from tests that set up the environment first
        // and need services created after that. The old workspace is let go and queued events run
        // before its services are disposed; after restart() there are none left, hence the null
        // check.
        testing::openWorkspace(nullptr);
        drainEvents();
        if (services)
            services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        // The secret store is new at every start, so secrets do not carry over a restart. What a
        // test finds again afterwards has come from the data folder.
        options.keychain = std::make_shared<InMemorySecretStore>();
        // The first argument chooses between the demo workspace and the person's own; false is the
        // person's own.
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
        setSetting(QStringLiteral("syncOfferAnsweredAt"), QStringLiteral("2026-12-01T10:00:00.000Z"));
    }
    /// Closes the window and the services, lets every write land, and starts again over the same folder.
    void restart(int width, int height)
    {
        // The window goes first, while the workspace its items are bound to still exists. Then the
        // workspace closes, queued events run, and the services are disposed last.
        window.reset();
        testing::openWorkspace(nullptr);
        drainEvents();
        services->dispose();
        services.reset();
        time.flush();
        // Handling events can queue further storage work, so a single wait is not enough. The loop
        // ends once no pool thread is active after a drain; starting earlier could read a
        // "settings.json" that lacks the last change.
        do {
            storageThreadPool()->waitForDone();
            drainEvents();
        } while (storageThreadPool()->activeThreadCount() > 0);
        start();
        openSettings(width, height);
    }
    // Also used to open the page again at another size within one test. The page is ready for use
    // once its screen item is shown, not as soon as the router has been told to go there.
    void openSettings(int width, int height)
    {
        open(width, height);
        testing::openedWorkspace().router->go(QStringLiteral("/settings"));
        // A failed ASSERT in a helper returns from the helper alone; the calling test carries on
        // with its next line.
        ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("SettingsScreen")) != nullptr; }));
    }
    // Null while the page is not shown. The jump tests map section positions into this item, so a
    // y of 0 there means the top edge of the visible page and not the top of its content.
    QQuickItem* page() const { return shownNamed(QStringLiteral("settings-page")); }
    /// Scrolls the page so that the named item stands in the upper part of the window.
    void reveal(const QString& name)
    {
        QQuickItem* body = page();
        ASSERT_TRUE(body);
        QQuickItem* item = testing::findQuickItem(body, name);
        ASSERT_TRUE(item) << name.toStdString();
        // The scrolled content is a separate item. A position mapped into it does not depend on
        // how far the page is scrolled now, so reveal() can be called from any scroll position.
        auto* content = body->property("contentItem").value<QQuickItem*>();
        const double y = item->mapToItem(content, QPointF(0, 0)).y();
        // Content shorter than the page would give a negative limit, and std::clamp needs its
        // lower bound not to exceed the upper one.
        const double most = std::max(0.0, body->property("contentHeight").toDouble() - body->height());
        // Leaves 120 points above the item where the page allows it. With content of 3000 and a
        // page of 900 the limit is 2100: an item at 1000 scrolls to 880, one at 50 to 0, and one
        // at 2900 to 2100.
        body->setProperty("contentY", std::clamp(y - 120, 0.0, most));
        drainEvents();
    }
    void clickRow(const QString& name)
    {
        reveal(name);
        // A change of the text size lays the page out again over a few frames, and a busy machine may lay it
        // out after the row was scrolled to: tap once the row stands still inside the window.
        QPointF last(-1, -1);
        // The row counts as still when two polls in a row see it at the same place, so the first
        // poll as a rule just records the position. The position is taken in scene coordinates,
        // which also change when the page scrolls.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* item = shownNamed(name);
            // The row can be missing for a moment while the page lays itself out; that is a reason
            // to poll again and not a failure.
            if (!item)
                return false;
            const QPointF now = item->mapToScene(QPointF(0, 0));
            const bool still = now == last;
            // Judged by the middle of the item, so a row that is partly cut off by the window's
            // edge can still be tapped.
            const bool inside
                = window->contentItem()->contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
            last = now;
            // A layout change after the first scroll may have moved the row out of sight, so it is
            // scrolled to again before the next poll. Enabled or not plays no part here, which
            // lets tests tap dimmed controls and check that nothing happens.
            if (!still || !inside)
                reveal(name);
            return still && inside;
        })) << name.toStdString();
        clickShown(name);
    }
    // Reads the file anew on each call, so it can be polled until a write has landed. A file that
    // cannot be opened reads as an empty object, which makes "no such key" hold before the first
    // write too.
    Json document() const
    {
        QFile file(QDir(data.path()).filePath(QStringLiteral("settings.json")));
        if (!file.open(QIODevice::ReadOnly))
            return Json::object();
        return Json::parse(file.readAll().toStdString());
    }
    // Looks in the whole window, scrolled into sight or not. An item that is not found gives an
    // invalid variant, which differs from both true and false when variants are compared but reads
    // as false through toBool().
    QVariant shownValue(const QString& name) const
    {
        QQuickItem* item = testing::findQuickItem(window->contentItem(), name);
        if (!item)
            return {};
        // Options, chips and swatches carry "chosen", switches carry "checked". "chosen" is asked
        // first and wins where an item has it.
        if (item->property("chosen").isValid())
            return item->property("chosen");
        return item->property("checked");
    }

    // The controller is a QObject child somewhere below the screen item, so it exists as long as
    // that screen does. Calling it directly lets a test pass a picture without going through a
    // file dialog.
    SettingsScreenController* controller() const
    {
        QQuickItem* screen = shownNamed(QStringLiteral("SettingsScreen"));
        return screen ? screen->findChild<SettingsScreenController*>() : nullptr;
    }
    // Goes through the open workspace on every call and so follows a restart. Values to be
    // compared across a restart are copied first, as the tests do with the opacity, the dim and
    // the time of asking.
    const AppSettings& current() const { return testing::openedWorkspace().settings->settings(); }
    /// Picks a colour in the open colour dialog by its swatch and uses it.
    void useSwatch(const char* hex)
    {
        // The swatch's name ends in the six hex digits without "#", in upper case.
        clickShown(QStringLiteral("color-choice-swatch-") + QString::fromLatin1(hex));
        clickShown(QStringLiteral("color-choice-use"));
        // Waits for the dialog to go, so that the next tap reaches the page and not the dialog
        // above it.
        ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("color-choice-dialog")) == nullptr; }));
    }
    QString picture(const QString& name)
    {
        // The pixels are written as PNG whatever the name says, so a test can give a real picture
        // an odd extension such as "second.webp.backup1".
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(QColor(0x40, 0x80, 0xC0));
        const QString path = pictures.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Outlives every restart within a test and is new for the next test, since gtest builds a
    // fixture object for each one.
    QTemporaryDir data;
    // Source pictures lie outside the data folder, so a path inside the data folder shows that the
    // application made its own copy.
    QTemporaryDir pictures;
};

// One tap and the value it leaves behind. The changes pile up in one window, so the order of the
// table counts: the card rows come before the switch that turns cards off, and the Instagram chip
// comes before the story switch that depends on it.
struct RowChange {
    const char* control; ///< what the person taps
    const char* key;
    Json stored; ///< the value "settings.json" holds afterwards
};

// One change per row of every section that writes a setting.
const RowChange rowChanges[] = {
    { "setting-themeMode-dark", "themeMode", "dark" },
    { "setting-accent-coral", "accent", "coral" },
    { "setting-navigationChrome-theme", "navigationChrome", "theme" },
    { "setting-cornerStyle-square", "cornerStyle", "square" },
    { "setting-interfaceDensity-compact", "interfaceDensity", "compact" },
    { "setting-seamlessSurfaces-switch", "seamlessSurfaces", true },
    { "setting-compactPreviews-switch", "compactPreviews", true },
    { "setting-overflow-truncate", "overflow", "truncate" },
    { "setting-photoFit-crop", "photoFit", "crop" },
    { "setting-threadNumbering-switch", "threadNumbering", false },
    { "setting-threadMediaLayout-singleTray", "threadMediaLayout", "singleTray" },
    { "setting-appendHashtags-switch", "appendHashtags", false },
    { "setting-appendLink-switch", "appendLink", false },
    { "setting-discordMentionEveryone-switch", "discordMentionEveryone", true },
    // The text-card rows answer while text-only posts become cards, as they do from the start.
    { "setting-textCardEveryNetwork-switch", "textCardEveryNetwork", true },
    { "setting-textCardTheme-light", "textCardTheme", "light" },
    { "setting-textCardFont-arial", "textCardFont", "arial" },
    { "setting-textCardAlignment-center", "textCardAlignment", "center" },
    { "setting-textCardShape-square", "textCardShape", "square" },
    { "setting-textCardLayout-panel", "textCardLayout", "panel" },
    { "setting-textCards-switch", "textCards", false },
    { "setting-fallbackToHandoff-switch", "fallbackToHandoff", false },
    { "setting-confirmBeforePosting-switch", "confirmBeforePosting", true },
    { "setting-defaultVisibility-unlisted", "defaultVisibility", "unlisted" },
    { "setting-delegateSchedules-switch", "delegateSchedules", false },
    { "setting-publishedPostRetention-retainSevenDays", "publishedPostRetention", "retainSevenDays" },
    { "setting-timestampDisplay-exact", "timestampDisplay", "exact" },
    { "setting-clockFormat-twentyFourHour", "clockFormat", "twentyFourHour" },
    { "setting-notifyOnPublish-switch", "notifyOnPublish", false },
    // The story switch answers once the caption goes on Instagram's photo.
    { "setting-captionPhotoPlatforms-chip-instagram", "captionPhotoPlatforms", Json::array({ "instagram" }) },
    { "setting-captionOnStory-switch", "captionOnStory", false },
    // The artwork rows come with the first art network (Pixelfed).
    { "setting-artworkMaturity-mature", "artworkMaturity", "mature" },
};

TEST_F(SettingsWindowTest, EveryRowChangedInTheWindowSurvivesARestart)
{
    // The page stays open for the whole table; it is not opened again for each row.
    openSettings(1280, 900);
    for (const RowChange& change : rowChanges) {
        SCOPED_TRACE(change.control);
        // Taken before the tap, so that the wait below sees a change from the real starting state.
        // The exact value is compared after the restart.
        const QVariant before = shownValue(QString::fromLatin1(change.control));
        clickRow(QString::fromLatin1(change.control));
        // Asserted, since later rows build on the state left by earlier ones.
        ASSERT_TRUE(waitUntil([&] { return shownValue(QString::fromLatin1(change.control)) != before; }));
    }
    // The text size slider: a click on it lands on its grid; "Reset" puts it back and the document leaves
    // the key out again.
    const QString slider = QStringLiteral("setting-mobileTextScale-slider");
    // A tap on the slider need not hit a known value, so the test asks that the size has left its
    // default of 1.0 and reads the actual value further down.
    clickRow(slider);
    ASSERT_TRUE(waitUntil([] { return testing::openedWorkspace().settings->mobileTextScale() != 1.0; }));
    // The settings in memory change before the document is written, so the file is polled
    // separately.
    ASSERT_TRUE(waitUntil([&] { return document().contains("mobileTextScale"); }));
    // The row hears of the new value after the settings do; until then its "Reset" is still disabled.
    const QString reset = QStringLiteral("setting-mobileTextScale-reset");
    ASSERT_TRUE(waitUntil([&] {
        const QQuickItem* button = testing::findQuickItem(window->contentItem(), reset);
        return button && button->isEnabled();
    }));
    // The new text size lays the page out again over several frames, and on a busy machine a pointer
    // press can still land on where the button stood: it is pressed as assistive technology presses it.
    reveal(reset);
    QQuickItem* resetButton = shownNamed(reset);
    ASSERT_TRUE(resetButton);
    // invokeMethod returns false when the item has no such signal, so the assertion also guards
    // the button's type.
    ASSERT_TRUE(QMetaObject::invokeMethod(resetButton, "clicked"));
    ASSERT_TRUE(waitUntil([] { return testing::openedWorkspace().settings->mobileTextScale() == 1.0; }));
    // The default size is stored as the absence of the key and not as 1.0.
    ASSERT_TRUE(waitUntil([&] { return !document().contains("mobileTextScale"); }));
    // Moved away from the default a second time, so that there is a stored size for the restart to
    // bring back.
    clickRow(slider);
    ASSERT_TRUE(waitUntil([] { return testing::openedWorkspace().settings->mobileTextScale() != 1.0; }));
    const double scale = testing::openedWorkspace().settings->mobileTextScale();
    // Twenty steps make 1.0, a grid of 0.05. A size of 1.15 gives 23 and comes back as 1.15; 1.17
    // would give 23.4, round to 23 and come back as 1.15, which fails.
    EXPECT_DOUBLE_EQ(scale, std::round(scale * 20) / 20);
    // The collapsed sections are a setting of their own.
    clickRow(QStringLiteral("settings-section-header-Sync"));
    ASSERT_TRUE(waitUntil([] {
        return testing::openedWorkspace().settings->settings().collapsedSettingsSections == QStringList { u"Sync"_s };
    }));

    restart(1280, 900);
    // Read once after the restart, so the comparisons below look at one state of the file.
    const Json stored = document();
    for (const RowChange& change : rowChanges) {
        SCOPED_TRACE(change.control);
        // A missing key reads as null, which equals none of the values in the table, so a setting
        // that was not written fails here.
        EXPECT_EQ(stored.value(change.key, Json()), change.stored);
        // A choice shows the option chosen; a switch shows the stored state.
        const QVariant shown = shownValue(QString::fromLatin1(change.control));
        // The tapped item of a choice or a chip row has to be chosen, whatever text or list is
        // stored. For a switch the stored boolean itself is expected: threadNumbering is stored as
        // false, so its switch has to be off.
        EXPECT_EQ(shown, QVariant(change.stored.is_boolean() ? change.stored.get<bool>() : true));
    }
    EXPECT_DOUBLE_EQ(stored.value("mobileTextScale", 0.0), scale);
    QQuickItem* shownSlider = testing::findQuickItem(window->contentItem(), slider);
    ASSERT_TRUE(shownSlider);
    EXPECT_DOUBLE_EQ(shownSlider->property("value").toDouble(), scale);
    EXPECT_EQ(stored.value("collapsedSettingsSections", Json()), Json::array({ "Sync" }));
    auto* sync = testing::findQuickItem(window->contentItem(), QStringLiteral("settings-section-Sync"));
    ASSERT_TRUE(sync);
    // The collapsed state is read from the section item itself, so the stored list has to have
    // reached the page.
    EXPECT_TRUE(sync->property("collapsed").toBool());
}

TEST_F(SettingsWindowTest, TheAppearanceColoursAndThePictureSurviveARestart)
{
    openSettings(1280, 900);
    // A custom accent through its dialog: one write of the style and the colour.
    clickRow(QStringLiteral("setting-accent-custom-color"));
    ASSERT_TRUE(waitUntil([this] { return (shownNamed(QStringLiteral("color-choice-dialog")) != nullptr); }));
    // Nothing can be used until a colour has been picked, and opening the dialog picks none.
    EXPECT_FALSE(shownNamed(QStringLiteral("color-choice-use"))->isEnabled());
    useSwatch("0288D1");
    // Colours are stored as 0xAARRGGBB. The swatch gives 0288D1, and the full alpha FF is put in
    // front.
    ASSERT_TRUE(waitUntil([this] { return current().customAccentColor == 0xFF0288D1; }));
    // Checked without a wait: once the colour is there the style has to be there too, which holds
    // because both arrive in the same write.
    EXPECT_EQ(current().accent, AccentChoice::custom);
    ASSERT_TRUE(waitUntil([this] { return shownValue(QStringLiteral("setting-accent-custom")) == QVariant(true); }));

    // "Your own color" with no colour stored asks for one first; the hex field gives it.
    clickRow(QStringLiteral("setting-navigationChrome-custom"));
    ASSERT_TRUE(waitUntil([this] { return (shownNamed(QStringLiteral("color-choice-dialog")) != nullptr); }));
    // Tapping the option has stored nothing yet; the bar stays in the brand style until a colour
    // is confirmed.
    EXPECT_EQ(current().navigationChrome, NavigationChromeStyle::brand);
    // Typed in lower case with "#"; the number below does not depend on the case, and the label
    // shows the colour in upper case.
    typeInto(QStringLiteral("color-choice-hex"), QStringLiteral("#2e7d32"));
    clickShown(QStringLiteral("color-choice-use"));
    ASSERT_TRUE(waitUntil([this] { return current().navigationChromeColor == 0xFF2E7D32u; }));
    EXPECT_EQ(current().navigationChrome, NavigationChromeStyle::custom);
    reveal(QStringLiteral("setting-navigationChromeColor-inuse-label"));
    ASSERT_TRUE(waitUntil([this] {
        const QQuickItem* label = shownNamed(QStringLiteral("setting-navigationChromeColor-inuse-label"));
        return label && label->property("text").toString() == QStringLiteral("#2E7D32");
    }));

    // See-through: the tint dialog offers the page colour only while a tint is stored.
    clickRow(QStringLiteral("setting-navigationChrome-transparent"));
    ASSERT_TRUE(waitUntil([this] { return current().navigationChrome == NavigationChromeStyle::transparent; }));
    // The colour of the custom style is not shown for the see-through bar, although it stays
    // stored, as the check after the restart confirms.
    EXPECT_FALSE((shownNamed(QStringLiteral("setting-navigationChromeColor-inuse")) != nullptr));
    clickRow(QStringLiteral("setting-navigationChromeTint-custom"));
    ASSERT_TRUE(waitUntil([this] { return (shownNamed(QStringLiteral("color-choice-dialog")) != nullptr); }));
    // There is no tint to take away yet, so the dialog has no reset.
    EXPECT_FALSE((shownNamed(QStringLiteral("color-choice-reset")) != nullptr));
    useSwatch("D32F2F");
    ASSERT_TRUE(waitUntil([this] { return current().navigationChromeTint == 0xFFD32F2Fu; }));
    clickRow(QStringLiteral("setting-navigationChromeTint-custom"));
    clickShown(QStringLiteral("color-choice-reset"));
    // Resetting empties the optional; it does not store the page colour as a tint.
    ASSERT_TRUE(waitUntil([this] { return !current().navigationChromeTint; }));
    // A second tint is stored after the reset, so that the restart has one to bring back. D32F2F
    // must not return; 8E24AA must.
    clickRow(QStringLiteral("setting-navigationChromeTint-custom"));
    useSwatch("8E24AA");
    ASSERT_TRUE(waitUntil([this] { return current().navigationChromeTint == 0xFF8E24AAu; }));
    // Without a picture there is no blur line for the bar.
    EXPECT_FALSE((shownNamed(QStringLiteral("setting-navigationChromeBlur-slider")) != nullptr));
    clickRow(QStringLiteral("setting-navigationChromeOpacity-slider"));
    ASSERT_TRUE(waitUntil([this] { return current().navigationChromeOpacity > 0; }));
    const double opacity = current().navigationChromeOpacity;
    // The same grid of 0.05 as the text size: 0.35 times 20 is 7, and 7 divided by 20 is 0.35
    // again.
    EXPECT_DOUBLE_EQ(opacity, std::round(opacity * 20) / 20);

    // A picture: stored in the data folder under its own extension; a new one replaces it and only then is
    // the old file deleted; a file that is no picture changes nothing.
    SettingsScreenController* screen = controller();
    ASSERT_TRUE(screen);
    // The signal comes once for each picture offered, accepted or refused, so the counts 1, 2 and
    // 3 mark the end of the three attempts.
    QSignalSpy settled(screen, &SettingsScreenController::backgroundSettled);
    QSignalSpy toasts(screen, &SettingsScreenController::toast);
    screen->chooseBackground(QUrl::fromLocalFile(picture(QStringLiteral("first.PNG"))));
    ASSERT_TRUE(waitUntil([&] { return settled.size() == 1; }));
    const QString first = current().backgroundImagePath.value_or(QString());
    EXPECT_TRUE(first.startsWith(QDir(data.path()).filePath(QStringLiteral("appearance/background-"))));
    // The extension is taken over in lower case: "first.PNG" becomes ".png".
    EXPECT_TRUE(first.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFile::exists(first));
    screen->chooseBackground(QUrl::fromLocalFile(picture(QStringLiteral("second.webp.backup1"))));
    ASSERT_TRUE(waitUntil([&] { return settled.size() == 2; }));
    const QString second = current().backgroundImagePath.value_or(QString());
    // The last extension is "backup1", which is not taken over; the copy is named ".img" although
    // the name also holds ".webp".
    EXPECT_TRUE(second.endsWith(QStringLiteral(".img")));
    EXPECT_TRUE(QFile::exists(second));
    // Checked without a wait, so the old file has to be gone by the time the second choice
    // settles.
    EXPECT_FALSE(QFile::exists(first));
    // The name promises a PNG and the content is plain text, so it has to be refused for what it
    // holds and not for its name.
    QFile notAPicture(pictures.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("not a picture");
    // Closed before it is offered, so that the text has reached the disk when it is read.
    notAPicture.close();
    screen->chooseBackground(QUrl::fromLocalFile(notAPicture.fileName()));
    ASSERT_TRUE(waitUntil([&] { return settled.size() == 3; }));
    // The two accepted pictures brought no toast; the refusal brings the first.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().first().toString(), QStringLiteral("Choose a picture (JPEG, PNG, WebP, GIF or BMP)"));
    EXPECT_EQ(current().backgroundImagePath, second);
    // With a picture the row shows it with its sliders, and the bar gains its blur line.
    ASSERT_TRUE(
        waitUntil([this] { return (shownNamed(QStringLiteral("setting-backgroundImagePath-thumbnail")) != nullptr); }));
    clickRow(QStringLiteral("setting-backgroundDim-slider"));
    // The slider stands at 0.4 before it is touched, so any other value shows that the tap
    // arrived.
    ASSERT_TRUE(waitUntil([this] { return current().backgroundDim != 0.4; }));
    const double dim = current().backgroundDim;
    EXPECT_TRUE((shownNamed(QStringLiteral("setting-navigationChromeBlur-slider")) != nullptr));

    restart(1280, 900);
    const Json stored = document();
    EXPECT_EQ(stored.value("accent", Json()), "custom");
    EXPECT_EQ(stored.value("customAccentColor", Json()), Json(0xFF0288D1));
    EXPECT_EQ(stored.value("navigationChrome", Json()), "transparent");
    // The colour of the custom style outlasts the change to the see-through bar, ready for going
    // back to that style.
    EXPECT_EQ(stored.value("navigationChromeColor", Json()), Json(0xFF2E7D32));
    EXPECT_EQ(stored.value("navigationChromeTint", Json()), Json(0xFF8E24AA));
    EXPECT_DOUBLE_EQ(stored.value("navigationChromeOpacity", 0.0), opacity);
    EXPECT_EQ(stored.value("backgroundImagePath", Json()), second.toStdString());
    EXPECT_DOUBLE_EQ(stored.value("backgroundDim", 0.0), dim);
    EXPECT_EQ(shownValue(QStringLiteral("setting-accent-custom")), QVariant(true));
    EXPECT_EQ(shownValue(QStringLiteral("setting-backgroundImagePath-image")), QVariant(true));
    reveal(QStringLiteral("setting-navigationChromeTint-inuse-label"));
    const QQuickItem* tint = shownNamed(QStringLiteral("setting-navigationChromeTint-inuse-label"));
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->property("text").toString(), QStringLiteral("#8E24AA"));

    // Removing the picture deletes its file and keeps the dim for the next one.
    clickRow(QStringLiteral("setting-backgroundImagePath-remove"));
    ASSERT_TRUE(waitUntil([this] { return !current().backgroundImagePath; }));
    // The setting is emptied first and the file goes after it, possibly a little later, so the
    // file is polled on its own.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(second); }));
    EXPECT_DOUBLE_EQ(current().backgroundDim, dim);
}

TEST_F(SettingsWindowTest, TheTableOfContentsJumpsToACollapsedSectionAndExpandsIt)
{
    // Stored before the page opens, so Scheduling starts collapsed. "Gone" is the title of no
    // section and shows what happens to entries the page does not know.
    setSetting(QStringLiteral("collapsedSettingsSections"), QStringList { u"Scheduling"_s, u"Gone"_s });
    openSettings(1280, 900);
    EXPECT_TRUE(shown(QStringLiteral("settings-toc")));
    EXPECT_FALSE(shown(QStringLiteral("settings-chip-bar")));
    clickShown(QStringLiteral("settings-toc-Scheduling"));
    // The jump takes its own title out of the list and leaves "Gone" alone.
    ASSERT_TRUE(waitUntil([] {
        return testing::openedWorkspace().settings->settings().collapsedSettingsSections == QStringList { u"Gone"_s };
    }));
    QQuickItem* entry = shownNamed(QStringLiteral("settings-toc-Scheduling"));
    ASSERT_TRUE(waitUntil([&] { return entry->property("current").toBool(); }));
    // The jump scrolled the section to the top of the page.
    QQuickItem* section = shownNamed(QStringLiteral("settings-section-Scheduling"));
    ASSERT_TRUE(waitUntil([&] {
        const double top = section->mapToItem(page(), QPointF(0, 0)).y();
        // The jump may leave some space above the section, so its top is accepted in the upper 30
        // % of the page: from 0 to just under 240 on a page 800 high. Polled, because the scroll
        // can take several frames.
        return top >= 0 && top < page()->height() * 0.3;
    })) << section->mapToItem(page(), QPointF(0, 0)).y()
        << " " << page()->property("contentY").toDouble();

    // Collapse all, then expand all: the titles of no section stay, the key goes once nothing else is in it.
    // The person's own workspace has every section, the browser extension's too.
    clickShown(QStringLiteral("settings-collapse-all"));
    // "Gone" is one of the 15 entries, which leaves 14 for the page's sections.
    ASSERT_TRUE(waitUntil(
        [] { return testing::openedWorkspace().settings->settings().collapsedSettingsSections.size() == 15; }));
    // A button with nothing left to do is disabled: every section is collapsed, so just expanding
    // is offered.
    EXPECT_FALSE(shownNamed(QStringLiteral("settings-collapse-all"))->isEnabled());
    EXPECT_TRUE(shownNamed(QStringLiteral("settings-expand-all"))->isEnabled());
    clickShown(QStringLiteral("settings-expand-all"));
    ASSERT_TRUE(waitUntil([] {
        return testing::openedWorkspace().settings->settings().collapsedSettingsSections == QStringList { u"Gone"_s };
    }));
    // "Gone" is still in the list, yet expanding is disabled. The button goes by the sections on
    // the page and not by whether the list is empty.
    EXPECT_FALSE(shownNamed(QStringLiteral("settings-expand-all"))->isEnabled());
}

TEST_F(SettingsWindowTest, ALocationNamingASectionOpensThePageThereExpanded)
{
    // The target starts collapsed, so that opening its location has something to expand.
    setSetting(QStringLiteral("collapsedSettingsSections"), QStringList { u"Activity and history"_s });
    open(1280, 900);
    // The helper builds the location from the title, blanks included, so the test does not spell
    // out the address.
    testing::openedWorkspace().router->go(settingsSectionLocation(u"Activity and history"_s));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("SettingsScreen")) != nullptr; }));
    // The section was the sole entry, so expanding it empties the list.
    ASSERT_TRUE(
        waitUntil([] { return testing::openedWorkspace().settings->settings().collapsedSettingsSections.isEmpty(); }));
    QQuickItem* section = shownNamed(QStringLiteral("settings-section-Activity and history"));
    ASSERT_TRUE(section);
    ASSERT_TRUE(waitUntil([&] {
        const double top = section->mapToItem(page(), QPointF(0, 0)).y();
        return top >= 0 && top < page()->height() * 0.3;
    })) << section->mapToItem(page(), QPointF(0, 0)).y();
    // A row inside the section is shown, which proves it is open in the window and not just in the
    // settings.
    EXPECT_TRUE(shownNamed(QStringLiteral("setting-publishedPostRetention-discardOnCompletion")));
}

TEST_F(SettingsWindowTest, ANarrowPageHasChipsAndTheJumpSheet)
{
    // A page inside a window 700 wide cannot reach the 840 at which the wide layout begins.
    openSettings(700, 900);
    EXPECT_FALSE(shown(QStringLiteral("settings-toc")));
    ASSERT_TRUE(shown(QStringLiteral("settings-chip-bar")));
    QQuickItem* first = shownNamed(QStringLiteral("settings-chip-Appearance"));
    ASSERT_TRUE(first);
    // Before any scrolling the first section is the one being read.
    EXPECT_TRUE(first->property("current").toBool());

    clickShown(QStringLiteral("settings-jump"));
    clickShown(QStringLiteral("settings-jump-Workspace"));
    // Searched in the whole window instead of among the shown items, since the chip may still lie
    // beyond the visible part of its bar.
    QQuickItem* chip = testing::findQuickItem(window->contentItem(), QStringLiteral("settings-chip-Workspace"));
    ASSERT_TRUE(chip);
    ASSERT_TRUE(waitUntil([&] { return chip->property("current").toBool(); }));
    // Once the jump has ended, the scroll follows again: the chip stays on the section in sight.
    QQuickItem* section = shownNamed(QStringLiteral("settings-section-Workspace"));
    ASSERT_TRUE(waitUntil([&] {
        const double top = section->mapToItem(page(), QPointF(0, 0)).y();
        return top >= 0 && top < page()->height() * 0.3;
    }));
    // Asked again after the scroll has come to rest. A chip set by the jump alone could lose its
    // mark as soon as the scroll position decides again.
    EXPECT_TRUE(chip->property("current").toBool());
    EXPECT_FALSE(first->property("current").toBool());
}

// Walks the page at three window sizes and measures every visible choice of each segmented row
// against the row that holds it.
TEST_F(SettingsWindowTest, EveryChoiceOfARowStaysInsideTheRowOnAWideAndANarrowPage)
{
    // The shape row's four choices once ran past the card's edge at 1280 points, the last one cut off.
    for (const auto& [width, height] : { std::pair { 1280, 800 }, std::pair { 1000, 800 }, std::pair { 700, 900 } }) {
        SCOPED_TRACE(width);
        openSettings(width, height);
        // Gathered anew for each size, because opening the page again may replace its items.
        QList<QQuickItem*> rows;
        // A std::function, because a plain lambda cannot call itself by name. It follows
        // childItems, the visual tree, which is the one that decides where things are drawn.
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->isVisible() && item->objectName().startsWith(u"setting-"_s)
                && item->property("kind").toString() == u"segmented"_s)
                rows.append(item);
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        collect(page());
        // Without this a page on which no row matched would pass with nothing measured.
        ASSERT_FALSE(rows.isEmpty());
        for (QQuickItem* row : rows) {
            reveal(row->objectName());
            QList<QQuickItem*> segments;
            const std::function<void(QQuickItem*)> segmentsOf = [&](QQuickItem* item) {
                // The choices are named after their row with a dash and the value. The "chosen"
                // property tells them from labels and other parts whose names begin the same way.
                if (item != row && item->objectName().startsWith(row->objectName() + u'-')
                    && item->property("chosen").isValid() && item->isVisible())
                    segments.append(item);
                for (QQuickItem* child : item->childItems())
                    segmentsOf(child);
            };
            segmentsOf(row);
            ASSERT_FALSE(segments.isEmpty()) << row->objectName().toStdString();
            for (QQuickItem* segment : segments) {
                // Brought into the row's own coordinates, so the limits below do not depend on the
                // scroll position or on how deeply the choice is nested.
                const QRectF box = segment->mapRectToItem(row, QRectF(0, 0, segment->width(), segment->height()));
                EXPECT_GE(box.left(), 0.0) << segment->objectName().toStdString();
                // Keeps 20 points free at the right and allows half a point for rounding: in a row
                // 600 wide a choice may end at 580.5 at most.
                EXPECT_LE(box.right(), row->width() - 20 + 0.5) << segment->objectName().toStdString();
                // Choices that wrap onto another line have to make the row taller, not hang out
                // below it.
                EXPECT_LE(box.bottom(), row->height() + 0.5) << segment->objectName().toStdString();
            }
        }
    }
}

TEST_F(SettingsWindowTest, TheDataFolderRowShowsTheFolderAndTheMediaHostIsNotSetUp)
{
    openSettings(1280, 900);
    // This row is named by its title, blank included, where rows that store a setting are named by
    // their key.
    reveal(QStringLiteral("setting-Data folder"));
    QQuickItem* folder
        = testing::findQuickItem(window->contentItem(), QStringLiteral("setting-Data folder-description"));
    ASSERT_TRUE(folder);
    // The path is shown with the separators of the platform, so the expected text is converted the
    // same way.
    EXPECT_EQ(folder->property("text").toString(), QDir::toNativeSeparators(data.path()));
    QQuickItem* pill = testing::findQuickItem(window->contentItem(), QStringLiteral("setting-mediaHostId-pill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->property("label").toString(), QStringLiteral("Not set up"));
}

TEST_F(SettingsWindowTest, ABackgroundPictureWhosePathHoldsUrlCharactersStillShows)
{
    // "#", "?" and "%" are ordinary in a file name but mean something in an address.
    ASSERT_TRUE(QDir(pictures.path()).mkpath(QStringLiteral("a #1 ?2 %41")));
    // The folder was made first, because saving an image does not create one. Read as an address,
    // "#" would cut the path off, "?" would begin a query, and "%41" would turn into "A", so the
    // file would be looked for in the wrong place.
    const QString path = picture(QStringLiteral("a #1 ?2 %41/b #3.png"));
    setSetting(QStringLiteral("backgroundImagePath"), path);
    openSettings(1280, 900);
    reveal(QStringLiteral("setting-backgroundImagePath-thumbnail"));
    QQuickItem* thumbnail = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        thumbnail = shownNamed(QStringLiteral("setting-backgroundImagePath-thumbnail"));
        return thumbnail != nullptr;
    }));
    // Going from the address back to a local path has to give the same text, character for
    // character.
    EXPECT_EQ(thumbnail->property("source").toUrl().toLocalFile(), path);
    // Ready, not Error: the picture was found where the path says.
    ASSERT_TRUE(waitUntil([&] { return thumbnail->property("status").toInt() != 2; })); // Loading
    // The wait also ends when loading fails, which Image reports as 3, so this line is the one
    // that tells success from failure.
    EXPECT_EQ(thumbnail->property("status").toInt(), 1); // Ready
}

TEST_F(SettingsWindowTest, AboutShowsTheWordmarkTheVersionAndOnlyButtonsThatOpenSomething)
{
    // Registered here because the test does not run the application's own start; the Licenses
    // sheet is checked for this notice at the end.
    registerCharacterDataLicense();
    openSettings(1280, 900);
    reveal(QStringLiteral("about-block"));
    QQuickItem* block = shownNamed(QStringLiteral("about-block"));
    ASSERT_TRUE(block);
    QQuickItem* wordmark = testing::findQuickItem(block, QStringLiteral("about-wordmark"));
    ASSERT_TRUE(wordmark);
    QQuickItem* name = testing::findQuickItem(wordmark, QStringLiteral("wordmark-name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("PELMORA"));
    // The wordmark takes its size as a property, and the section asks for 40.
    EXPECT_EQ(wordmark->property("size").toDouble(), 40);
    QQuickItem* version = testing::findQuickItem(block, QStringLiteral("about-version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->property("text").toString(), QStringLiteral("Version 1.4.4 \u00B7 Linux"));

    // The buttons are those whose page exists, in order.
    QStringList buttons;
    for (const AboutLink& link : aboutLinks())
        buttons << link.label;
    // Compared as a list, so an additional button fails as well as a missing one or another order.
    EXPECT_EQ(buttons, (QStringList { QStringLiteral("Platform guide"), QStringLiteral("Licenses") }));
    for (const QString& label : buttons)
        EXPECT_TRUE(testing::findQuickItem(block, QStringLiteral("about-link-") + label)) << label.toStdString();

    // Guides is shared by the whole process; a spy created just before the tap records no earlier
    // requests.
    QSignalSpy guides(Guides::instance(), &Guides::showRequested);
    clickRow(QStringLiteral("about-link-Platform guide"));
    ASSERT_EQ(guides.size(), 1);
    // The request carries the guide's id and then the file to show.
    EXPECT_EQ(guides.first().at(0).toString(), QStringLiteral("platforms"));
    EXPECT_EQ(guides.first().at(1).toString(), QStringLiteral("platforms.md"));
    QQuickItem* guideHost = testing::findQuickItem(window->contentItem(), QStringLiteral("guideSheetHost"));
    ASSERT_TRUE(guideHost);
    // Counts the sheets the host holds open, so the same question serves the opening and the
    // closing.
    const auto guidesShown = [guideHost] { return guideHost->property("sheets").toList().size(); };
    ASSERT_TRUE(waitUntil([&] { return guidesShown() == 1; }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // The sheet has to be gone before the next tap, which would otherwise meet the sheet instead
    // of the button behind it.
    ASSERT_TRUE(waitUntil([&] { return guidesShown() == 0; }));

    // The licence notices registered with the application, the Unicode data's among them.
    clickRow(QStringLiteral("about-link-Licenses"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("LicensesSheet")) != nullptr; }));
    QQuickItem* sheet = shownNamed(QStringLiteral("LicensesSheet"));
    QQuickItem* title = testing::findQuickItem(sheet, QStringLiteral("license-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Unicode Character Database, Unicode CLDR"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("LicensesSheet")) == nullptr; }));
}

TEST_F(SettingsWindowTest, TheFrameChipsFollowThePhotoFitAndSurviveARestart)
{
    openSettings(1280, 900);
    // Each network with an adapter has its chip, showing the stored choice.
    const QString tiktok = QStringLiteral("setting-fillFramePlatforms-chip-tiktok");
    const QString instagram = QStringLiteral("setting-fillFramePlatforms-chip-instagram");
    ASSERT_TRUE(shownValue(instagram).toBool());
    EXPECT_TRUE(shownValue(tiktok).toBool());
    clickRow(instagram);
    // Both chips start chosen. The tap removes Instagram alone, and the order of the rest stays.
    ASSERT_TRUE(waitUntil([this] { return current().fillFramePlatforms == QStringList { u"tiktok"_s }; }));
    ASSERT_TRUE(waitUntil([&] { return !shownValue(instagram).toBool(); }));

    // Photos never changed: the row dims and its chips stop answering; the list stays as it was.
    clickRow(QStringLiteral("setting-photoFit-off"));
    ASSERT_TRUE(waitUntil([this] { return current().photoFit == PhotoFitMode::off; }));
    QQuickItem* chip = testing::findQuickItem(window->contentItem(), instagram);
    ASSERT_TRUE(chip);
    ASSERT_TRUE(waitUntil([&] { return !chip->isEnabled(); }));
    // clickRow waits for the row to stand still and not for it to be enabled, so the tap really is
    // made on a disabled chip.
    clickRow(instagram);
    // The list must be the same as before the tap: switching the photo fit off has not emptied it
    // either.
    EXPECT_EQ(current().fillFramePlatforms, QStringList { u"tiktok"_s });

    // Another fit brings the chips back with the earlier selection.
    clickRow(QStringLiteral("setting-photoFit-color"));
    ASSERT_TRUE(waitUntil([&] { return chip->isEnabled(); }));
    EXPECT_FALSE(shownValue(instagram).toBool());
    clickRow(instagram);
    ASSERT_TRUE(waitUntil([this] {
        // Skip.
        return current().fillFramePlatforms == QStringList { u"tiktok"_s, u"instagram"_s };
    }));

    restart(1280, 900);
    // Instagram returns at the end of the list, and the document keeps that order.
    EXPECT_EQ(document().value("fillFramePlatforms", Json()), Json::array({ "tiktok", "instagram" }));
    EXPECT_TRUE(shownValue(instagram).toBool());
    EXPECT_TRUE(shownValue(tiktok).toBool());
}

// The card style and font rows are miniature cards, each drawn before it is chosen; a tap on one stores its
// value and moves the check to it; the caption row shows its sample caption drawn on a photo.
TEST_F(SettingsWindowTest, TheTextCardSwatchesAndTheCaptionSampleAreDrawnAndChoose)
{
    openSettings(1280, 900);
    // Looks the item up again on each poll, as the page may replace it. A status of 1 means the
    // image is ready, and the width makes sure that it has pixels.
    const auto drawn = [this](const QString& name, const char* image) {
        QQuickItem* item = testing::findQuickItem(window->contentItem(), name);
        QQuickItem* picture = item ? testing::findQuickItem(item, QString::fromLatin1(image)) : nullptr;
        return picture && picture->property("status").toInt() == 1
            && picture->property("sourceSize").toSize().width() > 0;
    };
    for (const char* swatch : { "setting-textCardTheme-dark", "setting-textCardTheme-light",
             "setting-textCardFont-original", "setting-textCardFont-arial", "setting-textCardCustomFont-more" }) {
        const QString name = QString::fromLatin1(swatch);
        reveal(name);
        EXPECT_TRUE(waitUntil([&] { return drawn(name, "text-card-swatch-image"); })) << swatch;
    }
    reveal(u"setting-captionStyle-sample"_s);
    EXPECT_TRUE(
        waitUntil([&] { return drawn(u"setting-captionStyle-sample"_s, "setting-captionStyle-sample-image"); }));
    // "More fonts" stands among the swatches but opens a further choice, hence the ellipsis in its
    // label.
    EXPECT_EQ(testing::findQuickItem(window->contentItem(), u"setting-textCardCustomFont-more"_s)
                  ->property("label")
                  .toString(),
        u"More fonts\u2026"_s);

    // The font swatches are drawn in the style chosen: the original font's picture is a new one.
    QQuickItem* original = testing::findQuickItem(window->contentItem(), u"setting-textCardFont-original"_s);
    ASSERT_TRUE(original);
    // The address stands for one particular drawing. It has to change with the card style even
    // though the font of this swatch does not.
    const QUrl before = original->property("picture").toUrl();
    EXPECT_TRUE(shownValue(u"setting-textCardTheme-dark"_s).toBool());
    clickRow(u"setting-textCardTheme-light"_s);
    ASSERT_TRUE(waitUntil([this] { return current().textCardTheme == TextCardTheme::light; }));
    ASSERT_TRUE(waitUntil([&] { return shownValue(u"setting-textCardTheme-light"_s).toBool(); }));
    EXPECT_FALSE(shownValue(u"setting-textCardTheme-dark"_s).toBool());
    // Both conditions are needed: the old picture is already drawn, so readiness alone would pass
    // before the new one has been asked for.
    EXPECT_TRUE(waitUntil([&] {
        return original->property("picture").toUrl() != before
            && drawn(u"setting-textCardFont-original"_s, "text-card-swatch-image");
    }));
}

TEST_F(SettingsWindowTest, TheCaptionChipsChooseTheNetworksThatGetTheCaptionOnTheirPhotos)
{
    openSettings(1280, 900);
    const QString instagram = QStringLiteral("setting-captionPhotoPlatforms-chip-instagram");
    reveal(instagram);
    ASSERT_FALSE(shownValue(instagram).toBool());
    // The story switch is dimmed and still while Instagram's photo gets no caption, showing its stored value.
    const QString story = QStringLiteral("setting-captionOnStory-switch");
    QQuickItem* storySwitch = testing::findQuickItem(window->contentItem(), story);
    ASSERT_TRUE(storySwitch);
    EXPECT_FALSE(storySwitch->isEnabled());
    // Being disabled does not alter what the switch shows: the stored value is on, and it stays
    // visible while it has no effect.
    EXPECT_TRUE(shownValue(story).toBool());
    // A tap on the dimmed switch; the setting is compared straight afterwards because it must not
    // change.
    clickRow(story);
    EXPECT_TRUE(current().captionOnStory);
    clickRow(instagram);
    ASSERT_TRUE(waitUntil([this] { return current().captionPhotoPlatforms == QStringList { u"instagram"_s }; }));
    ASSERT_TRUE(waitUntil([&] { return storySwitch->isEnabled(); }));
    // The photo fit does not reach these chips.
    clickRow(QStringLiteral("setting-photoFit-off"));
    // Unlike the frame chips, which stop answering when the photo fit is off, the caption chips
    // have to go on working.
    ASSERT_TRUE(waitUntil([this] { return current().photoFit == PhotoFitMode::off; }));
    clickRow(instagram);
    // The chip still answers: this second tap takes Instagram out again and leaves the list empty.
    ASSERT_TRUE(waitUntil([this] { return current().captionPhotoPlatforms.isEmpty(); }));
}

TEST_F(SettingsWindowTest, ThePublishingOrderRowSummarisesTheAccountsAndOpensTheEditor)
{
    const QString fixed = QStringLiteral(
        "PELMORA posts to your accounts one after another, in this order. Accounts that post automatically go "
        "first, then hand-offs, which wait for you. New accounts go to the end.");
    openSettings(1280, 900);
    const QString description = QStringLiteral("publishing-order-summary");
    const QString change = QStringLiteral("publishing-order-change");
    reveal(change);
    // Without accounts the summary is the fixed text alone, with no "Now:" part.
    EXPECT_EQ(testing::findQuickItem(window->contentItem(), description)->property("text").toString(), fixed);
    // There is no order to change yet, so the editor cannot be opened.
    EXPECT_FALSE(testing::findQuickItem(window->contentItem(), change)->isEnabled());

    // X and Matrix come twice, which shows that the summary numbers accounts and not networks.
    const QStringList networks = { u"x"_s, u"matrix"_s, u"x"_s, u"bluesky"_s, u"matrix"_s };
    for (qsizetype i = 0; i < networks.size(); ++i) {
        ConnectedAccount account;
        account.id = u"acct-"_s + QString::number(i);
        account.platformId = networks[i];
        account.displayName = u"Me "_s + QString::number(i);
        // One second apart, so the accounts have a definite order by age: 10:00:00 for the first
        // and 10:00:04 for the fifth.
        account.createdAt = DateTime::utc(2026, 11, 1, 10, 0, static_cast<int>(i));
        // Each account is stored before the next is begun, so the order of arrival agrees with the
        // order of creation.
        waitForTask(services->accounts()->upsert(account));
    }
    // The first four accounts are named, and the fifth is left to "and 1 more".
    const QString summary = fixed + u" Now: 1. X (Twitter), 2. Matrix, 3. X (Twitter), 4. Bluesky, and 1 more."_s;
    ASSERT_TRUE(waitUntil([&] {
        return testing::findQuickItem(window->contentItem(), description)->property("text").toString() == summary;
    })) << testing::findQuickItem(window->contentItem(), description)->property("text").toString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return testing::findQuickItem(window->contentItem(), change)->isEnabled(); }));
    clickRow(change);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("publishing-order-title")) != nullptr; }));
}

// A platform that asks for notification permission, as a phone does, and says yes when asked.
class AskingPlatform final : public NotificationAccessPlatform {
public:
    // Public and read afresh by every read(), so a test can change the access from outside. The
    // notifier learns of it at its next refresh().
    QString status = QStringLiteral("notDetermined");
    // Counts the questions put to the person, so that tests can tell one request from several or
    // none.
    int requests = 0;
    QCoro::Task<NotificationFacts> read() override { co_return DarwinNotificationFacts { status }; }
    QCoro::Task<bool> request() override
    {
        ++requests;
        // Set before the answer is returned, so a read that follows the request already finds the
        // permission granted.
        status = QStringLiteral("authorized");
        co_return true;
    }
    QCoro::Task<void> openSettings() override { co_return; }
    QCoro::Task<void> openResultsChannelSettings() override { co_return; }
    bool opensSettings() const override { return true; }
};

// Without a permission to ask for, the row says so and offers nothing; where one is needed, "Turn on" asks,
// and the time of asking survives a restart.
TEST_F(SettingsWindowTest, TheNotificationRowFollowsTheAccessAndTurnOnAsks)
{
    // The counterpart of AskingPlatform: its facts say that no permission has to be asked for, and
    // it has no settings page to open.
    class NoPrompt final : public NotificationAccessPlatform {
    public:
        QCoro::Task<NotificationFacts> read() override { co_return NoPromptFacts {}; }
        QCoro::Task<bool> request() override { co_return true; }
        QCoro::Task<void> openSettings() override { co_return; }
        QCoro::Task<void> openResultsChannelSettings() override { co_return; }
        bool opensSettings() const override { return false; }
    };
    openSettings(1280, 900);
    NotificationAccessNotifier* access = testing::openedWorkspace().notificationAccess;
    ASSERT_TRUE(access);
    // Replaces whatever access the machine running the test has, so the texts below do not depend
    // on it.
    waitForTask(access->usePlatform(std::make_shared<NoPrompt>()));
    const QString title = QStringLiteral("notification-access-title");
    const QString text = QStringLiteral("notification-access-text");
    const QString button = QStringLiteral("notification-access-action");
    reveal(QStringLiteral("notification-access-row"));
    // Expects the item to exist, which is why the row is revealed first. It also reads items that
    // are not visible.
    const auto textOf = [&](const QString& name) {
        return testing::findQuickItem(window->contentItem(), name)->property("text").toString();
    };
    ASSERT_TRUE(waitUntil([&] { return textOf(title) == u"Notifications"_s; }));
    EXPECT_EQ(textOf(text),
        u"This computer shows them without asking. Hand-off networks always get a reminder when it is time to post."_s);
    // The button stays in the row and is hidden, so it is looked up with the search that finds
    // invisible items too.
    EXPECT_FALSE(testing::findQuickItem(window->contentItem(), button)->isVisible());

    auto asking = std::make_shared<AskingPlatform>();
    // The same row follows the new platform without the page being opened again.
    waitForTask(access->usePlatform(asking));
    ASSERT_TRUE(waitUntil([&] { return textOf(title) == u"Notifications are off"_s; }));
    EXPECT_EQ(textOf(text), u"Scheduled posts will not remind you at their time."_s);
    EXPECT_EQ(textOf(button), u"Turn on"_s);
    clickRow(button);
    ASSERT_TRUE(waitUntil([&] { return textOf(title) == u"Notifications are on"_s; }));
    // One tap puts the question once, although the platform is read again around it.
    EXPECT_EQ(asking->requests, 1);
    EXPECT_EQ(textOf(button), u"Manage"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("toast-message")) != nullptr; }));
    EXPECT_EQ(shownNamed(QStringLiteral("toast-message"))->property("text").toString(), u"Notifications are on"_s);
    // A copy, kept to be compared after the restart, when the settings it came from are gone.
    const std::optional<DateTime> askedAt = current().notificationOsAskedAt;
    ASSERT_TRUE(askedAt);

    restart(1280, 900);
    EXPECT_TRUE(document().contains("notificationOsAskedAt"));
    ASSERT_TRUE(current().notificationOsAskedAt);
    // Compared as milliseconds since the epoch, so the time has to come back from the document to
    // the millisecond.
    EXPECT_EQ(current().notificationOsAskedAt->millisecondsSinceEpoch(), askedAt->millisecondsSinceEpoch());
}

// The one-time hint goes to the first line that shows while notifications were never asked for; a
// blocked access shows under every schedule picker, and "Turn on" asks.
TEST_F(SettingsWindowTest, TheNotificationHintShowsOnceAndBlockedShowsEverywhere)
{
    NotificationAccessNotifier* access = testing::openedWorkspace().notificationAccess;
    ASSERT_TRUE(access);
    auto asking = std::make_shared<AskingPlatform>();
    // The access starts as not determined, the state in which the one-time hint is due.
    waitForTask(access->usePlatform(asking));
    {
        // Works without a window: the line's state is given its place, the access and the settings
        // directly, and its texts are read back. The block ends its life before the blocked access
        // is tried.
        NotificationHintState first;
        first.setForSchedule(true);
        first.setAccess(testing::openedWorkspace().notificationAccess);
        first.setSettings(testing::openedWorkspace().settings);
        EXPECT_EQ(first.text(), u"A notification lets you post at this time."_s);
        EXPECT_EQ(first.action(), u"Turn on"_s);
        // That the hint was shown is stored in the settings a little later. A second line made
        // before that would still be entitled to the hint.
        ASSERT_TRUE(waitUntil([this] { return current().notificationHintShownAt.has_value(); }));
        NotificationHintState second;
        second.setForSchedule(true);
        second.setAccess(testing::openedWorkspace().notificationAccess);
        second.setSettings(testing::openedWorkspace().settings);
        // The second line has the same place and the same access; the stored time is what keeps it
        // silent.
        EXPECT_EQ(second.text(), QString());
        // The first line keeps its hint while it is shown.
        EXPECT_EQ(first.text(), u"A notification lets you post at this time."_s);

        QSignalSpy toasts(&first, &NotificationHintState::toast);
        first.press();
        ASSERT_TRUE(waitUntil([&] { return toasts.size() == 1; }));
        EXPECT_EQ(toasts[0][0].toString(), u"Notifications are on"_s);
        EXPECT_EQ(asking->requests, 1);
        // Access is granted now, so the line that kept its hint gives it up.
        EXPECT_EQ(first.text(), QString());
    }
    // Changing the platform's answer is not enough; the notifier has to read it again.
    asking->status = u"denied"_s;
    waitForTask(access->refresh());
    NotificationHintState schedule;
    schedule.setForSchedule(true);
    schedule.setAccess(testing::openedWorkspace().notificationAccess);
    schedule.setSettings(testing::openedWorkspace().settings);
    // The hint was used up long ago, so this text is not bound by the one-time rule.
    EXPECT_EQ(schedule.text(), u"No reminder will appear at this time."_s);
    // A refused permission cannot be asked for again here, so the action leads to the settings
    // instead of "Turn on".
    EXPECT_EQ(schedule.action(), u"Open settings"_s);
    // Not marked as belonging to a schedule, so it stays empty even though the access is blocked.
    NotificationHintState progress;
    progress.setAccess(testing::openedWorkspace().notificationAccess);
    progress.setSettings(testing::openedWorkspace().settings);
    EXPECT_EQ(progress.text(), QString());
}

// The Updates section against a feed on 127.0.0.1: the switch, "Check now" with its toasts, and what a
// check stored read back after a restart.
TEST_F(SettingsWindowTest, TheUpdatesSectionChecksTheFeedAndKeepsItsAnswerOverARestart)
{
    testing::LoopbackServer feed;
    // The replies are given in this order, one for each request: first a failure, then a release.
    feed.script({ Behaviour::reply(500, "down"), Behaviour::reply(200, R"({"version": "1.5.0", "notes": "New"})") });
    // Cuts the address down to scheme, host and port, as the path of the feed is appended to the
    // site.
    const QByteArray site = feed.url(QStringLiteral("/")).toString(QUrl::RemovePath).toUtf8();
    // Set before start() below, so the services created there find the local feed.
    qputenv("PELMORA_UPDATE_SITE", site);
    // The delay before the automatic check is handed to the fixture's clock, so that check does
    // not come at a moment of its own and use up a scripted reply.
    UpdateCheckNotifier::workspaceDelay() = time.delay();
    // Both settings belong to the whole process. The guard puts them back even when an ASSERT
    // leaves the test early, so later tests are not affected.
    const auto restore = qScopeGuard([] {
        qunsetenv("PELMORA_UPDATE_SITE");
        UpdateCheckNotifier::workspaceDelay() = defaultDelay();
    });
    // SetUp has already started services without the feed; these replace them.
    start();
    openSettings(1280, 900);
    const auto textOf = [&](const QString& name) {
        QQuickItem* item = testing::findQuickItem(window->contentItem(), name);
        return item ? item->property("text").toString() : QString();
    };
    reveal(QStringLiteral("update-rows"));
    EXPECT_TRUE(textOf(QStringLiteral("update-check-description")).contains(u"from 127.0.0.1 (latest.json)"_s));
    EXPECT_EQ(textOf(QStringLiteral("update-version-title")), u"Version 1.4.4"_s);
    // The folder is new, so no check has been stored yet.
    EXPECT_EQ(textOf(QStringLiteral("update-version-description")), u"Never checked."_s);
    EXPECT_FALSE(testing::findQuickItem(window->contentItem(), QStringLiteral("update-download"))->isVisible());

    const QString toggle = QStringLiteral("setting-updateCheck-switch");
    EXPECT_FALSE(shownValue(toggle).toBool());
    clickRow(toggle);
    ASSERT_TRUE(waitUntil([this] { return current().updateCheck == UpdateCheckMode::automatic; }));
    // Switching on arms the automatic check; the request count at the end shows that it sent
    // nothing itself.
    EXPECT_TRUE(testing::openedWorkspace().updateCheck->armed());

    // A failing feed says why and leaves the row as it was.
    clickRow(QStringLiteral("update-check-now"));
    ASSERT_TRUE(waitUntil([this] {
        QQuickItem* toast = shownNamed(QStringLiteral("toast-message"));
        return toast
            && toast->property("text").toString() == u"Could not check for updates: latest.json answered 500"_s;
    }));
    // The failure is not stored as a check, so there is still no "Last checked".
    EXPECT_EQ(textOf(QStringLiteral("update-version-description")), u"Never checked."_s);
    clickRow(QStringLiteral("update-check-now"));
    ASSERT_TRUE(
        waitUntil([&] { return textOf(QStringLiteral("update-version-title")) == u"PELMORA 1.5.0 is available"_s; }));
    ASSERT_TRUE(waitUntil([this] {
        QQuickItem* toast = shownNamed(QStringLiteral("toast-message"));
        return toast && toast->property("text").toString() == u"PELMORA 1.5.0 is available"_s;
    }));
    EXPECT_TRUE(textOf(QStringLiteral("update-version-description")).startsWith(u"Last checked "_s));
    EXPECT_TRUE(shownNamed(QStringLiteral("update-download")));
    // Two taps, two requests: neither the switch nor opening the page has asked the feed.
    ASSERT_EQ(feed.requests().size(), 2);
    EXPECT_EQ(feed.requests().last().target, "/pelmora/latest.json");

    restart(1280, 900);
    const Json stored = document();
    EXPECT_EQ(stored.value("updateCheck", Json()), Json("automatic"));
    // The default for a missing release is an empty object, so the version below it can be asked
    // for either way and reads as null.
    EXPECT_EQ(stored.value("updateLatestRelease", Json::object()).value("version", Json()), Json("1.5.0"));
    EXPECT_TRUE(stored.contains("updateCheckedAt"));
    reveal(QStringLiteral("update-rows"));
    EXPECT_TRUE(shownValue(toggle).toBool());
    EXPECT_EQ(textOf(QStringLiteral("update-version-title")), u"PELMORA 1.5.0 is available"_s);
    // Still two after the restart, so the release shown comes from the document and not from a new
    // check.
    EXPECT_EQ(feed.requests().size(), 2);
}

// The update banner over a feed on 127.0.0.1: a release that is not critical stays away for its version
// once closed, also after a restart; a critical one comes back at the next start. "Download" opens the
// download page on the feed's site, from the banner and from the notes.
TEST_F(SettingsWindowTest, TheUpdateBannerOffersANewerReleaseUntilItIsHidden)
{
    testing::LoopbackServer feed;
    // One reply for each call of check(): the version already running, a newer release, and a
    // newer one marked critical.
    feed.script({ Behaviour::reply(200, R"({"version": "1.4.4.0", "notes": "Same"})"),
        Behaviour::reply(200, R"({"version": "1.5.0", "notes": "Faster uploads"})"),
        Behaviour::reply(200, R"({"version": "1.6.0", "critical": true})") });
    const QUrl site = feed.url(QStringLiteral("/")).adjusted(QUrl::RemovePath);
    qputenv("PELMORA_UPDATE_SITE", site.toString().toUtf8());
    QList<QUrl> opened;
    // Records the addresses instead of starting a browser, and reports success to the caller.
    setUrlOpener([&opened](const QUrl& address) {
        opened.append(address);
        return true;
    });
    // The opener holds a reference to the local list. The guard is declared after the list and so
    // runs before the list is destroyed.
    const auto restore = qScopeGuard([] {
        qunsetenv("PELMORA_UPDATE_SITE");
        setUrlOpener({});
    });
    start();
    open(1280, 900);
    const auto banner = [this] { return shownNamed(QStringLiteral("updateBanner")); };
    // The check returns the release it read even when it is not newer, so the result is present
    // for the first reply too. Whether the banner shows is decided afterwards.
    const auto check = [] {
        const std::optional<LatestRelease> found = waitForTask(testing::openedWorkspace().updateCheck->checkNow());
        ASSERT_TRUE(found);
    };
    const auto textOf = [this](const QString& name) {
        QQuickItem* item = shownNamed(name);
        return item ? item->property("text").toString() : QString();
    };
    const auto tooltipOfClose = [this] {
        QQuickItem* close = shownNamed(QStringLiteral("updateBannerClose"));
        return close ? close->property("tooltip").toString() : QString();
    };

    // The same version, written with one more part, brings nothing.
    check();
    // Gives a banner the chance to appear; without this its absence would prove nothing.
    drainEvents();
    EXPECT_EQ(banner(), nullptr);

    check();
    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr; }));
    EXPECT_EQ(banner()->property("message").toString(), u"PELMORA 1.5.0 is available"_s);
    EXPECT_EQ(textOf(QStringLiteral("updateBanner-detail")), u"Faster uploads"_s);
    EXPECT_EQ(tooltipOfClose(), u"Hide for this version"_s);
    snapshot(QStringLiteral("update-banner"));
    clickShown(QStringLiteral("updateBannerNotes"));
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("updateNotesText")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("updateNotesText")), u"Faster uploads"_s);
    snapshot(QStringLiteral("update-notes"));
    clickShown(QStringLiteral("updateNotesDownload"));
    ASSERT_EQ(opened.size(), 1);
    // The download page is the feed's folder on the same site, without "latest.json".
    EXPECT_EQ(opened[0], QUrl(site.toString() + u"/pelmora/"_s));
    // Opening the download closes the notes; the banner behind them can be tapped again.
    ASSERT_TRUE(waitUntil([&] { return shownNamed(QStringLiteral("updateNotesText")) == nullptr; }));
    clickShown(QStringLiteral("updateBannerDownload"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], opened[0]);

    clickShown(QStringLiteral("updateBannerClose"));
    ASSERT_TRUE(waitUntil([&] { return banner() == nullptr; }));
    // The version is stored, not a plain "closed" mark, which is what lets a later release show
    // again.
    ASSERT_TRUE(waitUntil([this] { return current().updateDismissedVersion == u"1.5.0"_s; }));
    restart(1280, 900);
    drainEvents();
    // No check has run since the restart. The stored 1.5.0 is still newer than the running
    // version, but it is the dismissed one.
    EXPECT_EQ(banner(), nullptr);

    // A newer release brings the banner back; being critical, it says so and returns after a restart.
    check();
    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr; }));
    EXPECT_EQ(banner()->property("message").toString(), u"Important update: PELMORA 1.6.0 fixes a serious problem"_s);
    // The third reply has no notes, so the banner offers no button for them.
    EXPECT_EQ(shownNamed(QStringLiteral("updateBannerNotes")), nullptr);
    EXPECT_EQ(tooltipOfClose(), u"Hide until the next start"_s);
    snapshot(QStringLiteral("update-banner-critical"));
    clickShown(QStringLiteral("updateBannerClose"));
    ASSERT_TRUE(waitUntil([&] { return banner() == nullptr; }));
    restart(1280, 900);
    // Comes back without another check, from the release stored before the restart.
    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr; }));
    // Closing the critical banner left no trace in the settings: the dismissed version is still
    // the earlier one.
    EXPECT_EQ(current().updateDismissedVersion, u"1.5.0"_s);
}

// The notifications banner and the "Notifications off" pill of Activity over a platform that asks for
// permission: "Turn on" asks; once blocked the banner leads to the settings, and a closed banner comes
// back when a scheduled post that needs this device changes after it was closed.
TEST_F(SettingsWindowTest, TheNotificationsBannerAndPillFollowTheAccess)
{
    open(1280, 900);
    testing::openedWorkspace().router->go(QStringLiteral("/activity"));
    NotificationAccessNotifier* access = testing::openedWorkspace().notificationAccess;
    ASSERT_TRUE(access);
    const auto banner = [this] { return shownNamed(QStringLiteral("notificationsBanner")); };
    const auto pill = [this] { return shownNamed(QStringLiteral("notificationsOffPill")); };
    const auto actionText = [this] {
        QQuickItem* action = shownNamed(QStringLiteral("notificationsBannerAction"));
        return action ? action->property("text").toString() : QString();
    };
    // This computer needs no permission: nothing to say.
    ASSERT_TRUE(waitUntil([&] { return access->known(); }));
    drainEvents();
    EXPECT_EQ(banner(), nullptr);
    EXPECT_EQ(pill(), nullptr);

    auto asking = std::make_shared<AskingPlatform>();
    waitForTask(access->usePlatform(asking));
    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr && pill() != nullptr; }));
    EXPECT_EQ(banner()->property("message").toString(),
        u"Notifications are off, so PELMORA cannot tell you how a post went while you are away."_s);
    EXPECT_EQ(actionText(), u"Turn on"_s);
    snapshot(QStringLiteral("notifications-banner"));
    clickShown(QStringLiteral("notificationsBannerAction"));
    // One answer clears both, since they follow the same access.
    ASSERT_TRUE(waitUntil([&] { return banner() == nullptr && pill() == nullptr; }));
    EXPECT_EQ(asking->requests, 1);

    // As if the person had withdrawn the permission in the system's settings; refresh() makes the
    // notifier notice.
    asking->status = u"denied"_s;
    waitForTask(access->refresh());
    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr && pill() != nullptr; }));
    EXPECT_EQ(actionText(), u"Open settings"_s);
    clickShown(QStringLiteral("notificationsBannerClose"));
    ASSERT_TRUE(waitUntil([&] { return banner() == nullptr; }));
    // Asserted, because the post below takes its times from this value.
    ASSERT_TRUE(current().notificationBannerClosedAt);
    // Closing hides the banner alone; the pill goes on telling that notifications are off.
    EXPECT_NE(pill(), nullptr);

    Post post;
    post.id = u"post-later"_s;
    post.text = u"Tomorrow"_s;
    post.status = PostStatus::scheduled;
    // Created at the very moment of closing and changed a minute later, so it is the update that
    // falls after the closing. The post is due 24 hours after that moment and still lies ahead.
    post.createdAt = *current().notificationBannerClosedAt;
    post.updatedAt = post.createdAt + std::chrono::minutes(1);
    post.scheduledAt = post.createdAt + std::chrono::hours(24);
    PostTarget target;
    target.accountId = u"acct-1"_s;
    post.targets = { target };
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr; }));
    // The message is now about scheduled posts, where the first banner spoke of how a post went.
    EXPECT_EQ(
        banner()->property("message").toString(), u"Scheduled posts will not remind you. Turn on notifications."_s);
}

/// Pictures of the page for a person to look at (PELMORA_SCREENSHOTS names the folder).
TEST_F(SettingsWindowTest, Pictures)
{
    // Skipped and not failed when no folder is named, so an ordinary run is not disturbed.
    if (qEnvironmentVariable("PELMORA_SCREENSHOTS").isEmpty())
        GTEST_SKIP() << "no folder for pictures";
    for (const char* theme : { "light", "dark" }) {
        // Set before the page is opened for this pass, so its pictures are all taken in the one
        // theme.
        setSetting(QStringLiteral("themeMode"), QString::fromLatin1(theme));
        openSettings(1280, 900);
        snapshot(QStringLiteral("settings-wide-") + QString::fromLatin1(theme));
        reveal(QStringLiteral("settings-section-Activity and history"));
        snapshot(QStringLiteral("settings-wide-scrolled-") + QString::fromLatin1(theme));
        reveal(QStringLiteral("setting-Data folder"));
        snapshot(QStringLiteral("settings-wide-data-") + QString::fromLatin1(theme));
        clickRow(QStringLiteral("setting-delete-everything"));
        snapshot(QStringLiteral("settings-delete-confirm-") + QString::fromLatin1(theme));
        // The confirmation is cancelled, so the data the following pictures need stays in place.
        if (shownNamed(QStringLiteral("confirm-dialog-cancel")))
            clickShown(QStringLiteral("confirm-dialog-cancel"));
        clickRow(QStringLiteral("setting-accent-custom-color"));
        clickShown(QStringLiteral("color-choice-swatch-D6338A"));
        snapshot(QStringLiteral("settings-accent-dialog-") + QString::fromLatin1(theme));
        // Cancelled after the picture: the swatch was picked for show, and the accent is not to
        // change for the next pass.
        clickShown(QStringLiteral("color-choice-cancel"));
        // The tint row belongs to the see-through bar, so that style is set for this picture and
        // put back to brand afterwards.
        setSetting(QStringLiteral("navigationChrome"), QStringLiteral("transparent"));
        clickRow(QStringLiteral("setting-navigationChromeTint-custom"));
        clickShown(QStringLiteral("color-choice-swatch-0F9F6E"));
        snapshot(QStringLiteral("settings-tint-dialog-") + QString::fromLatin1(theme));
        clickShown(QStringLiteral("color-choice-cancel"));
        setSetting(QStringLiteral("navigationChrome"), QStringLiteral("brand"));
        // Well below 840, so the chips and the jump button take the place of the table of
        // contents.
        openSettings(600, 1000);
        snapshot(QStringLiteral("settings-narrow-") + QString::fromLatin1(theme));
        clickShown(QStringLiteral("settings-jump"));
        snapshot(QStringLiteral("settings-narrow-jump-") + QString::fromLatin1(theme));
    }
}

} // namespace
} // namespace pelmora
