/*
 * Tests the caption editor's model, which edits either the caption style of the current post, held
 * by the composer, or the default style, held by the settings. The second argument of open picks
 * between them: false for the post, true for the default. Most tests call the model directly and
 * read the stored style back; the last one binds the sheet to the same objects in a real window
 * and requires that QML logs no warning.
 */
#include "ui/compose/caption_editor_sheet.h"

#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"
#include "ui/compose/font_picker_sheet.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace caption_editor_sheet_test {

// Members are destroyed in reverse order, so the sheet, which is given pointers to the composer
// and the settings, goes before both.
struct CaptionEditorTest : ::testing::Test {
    testing::ComposerWorld world;
    ComposerNotifier composer { world.sources() };
    int settingsSaves = 0;
    // The save function just counts and finishes at once, so nothing is written and a test can
    // tell whether a save took place.
    SettingsNotifier settings { AppSettings {}, [this](AppSettings) -> QCoro::Task<void> {
                                   ++settingsSaves;
                                   co_return;
                               } };
    CaptionEditorModel sheet;

    void SetUp() override
    {
        registerNetwork(QStringLiteral("instagram"));
        registerNetwork(QStringLiteral("tiktok"));
        // Both accounts exist but none is selected; a test that needs one selected toggles it
        // itself.
        world.accounts = { testing::composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")),
            testing::composerAccount(QStringLiteral("tt"), QStringLiteral("tiktok")) };
        sheet.setComposer(&composer);
        sheet.setSettings(&settings);
    }
    void registerNetwork(const QString& id)
    {
        // Stories are given to instagram alone, which the story switch test builds on.
        world.registry->register_(testing::makeNetwork({ .id = id, .stories = id == u"instagram" }));
    }
    // An empty object reads as the built-in style, which makes this the yardstick for a full
    // reset.
    static CaptionStyle defaultStyle() { return CaptionStyle::fromJson(Json::object()); }
    // A post without a style of its own reads as the built-in one here. To prove that nothing was
    // stored, a test has to look at the composer's optional itself.
    CaptionStyle postStyle() const
    {
        return CaptionStyle::fromJson(composer.state().captionStyle.value_or(Json::object()));
    }
    // Keeps the order of the rows, since the tests compare order as well as content.
    QStringList switchNetworks() const
    {
        QStringList out;
        for (const QVariant& row : sheet.switches())
            out << row.toMap().value(QStringLiteral("network")).toString();
        return out;
    }
};

TEST_F(CaptionEditorTest, OpeningAndClosingWritesNothing)
{
    sheet.open(QStringLiteral("tiktok"), false);
    // Looks at the optional and not at postStyle(), which would give the same result for an unset
    // style and a stored copy of the default.
    EXPECT_FALSE(composer.state().captionStyle);
    EXPECT_EQ(settingsSaves, 0);
    EXPECT_EQ(sheet.heading(), QStringLiteral("Caption on photo"));
    EXPECT_EQ(sheet.resetLabel(), QStringLiteral("Use the default"));
}

TEST_F(CaptionEditorTest, TheDefaultStyleChangesAtOnceWithoutWordsAndResetsToTheBuiltInStyle)
{
    // No network is given, and the sheet falls back to tiktok for its preview. The per-network
    // switches and the story switch don't apply to a default, so they stay away.
    sheet.open(QString(), true);
    EXPECT_EQ(sheet.platformId(), QStringLiteral("tiktok"));
    EXPECT_TRUE(sheet.switches().isEmpty());
    EXPECT_FALSE(sheet.storyShown());
    EXPECT_EQ(
        sheet.preview().value(QStringLiteral("words")).toString(), QStringLiteral("Your caption, on your photo."));
    sheet.setPlacement(QStringLiteral("top"));
    sheet.setWords(QStringLiteral("Never stored"));
    const CaptionStyle stored = CaptionStyle::fromJson(settings.settings().captionStyle);
    EXPECT_EQ(stored.placement, CaptionPlacement::top);
    // Words belong to a single post, so the default takes the placement and drops the text. The
    // post's own style stays unset as well.
    EXPECT_FALSE(stored.text);
    EXPECT_FALSE(composer.state().captionStyle);
    sheet.reset();
    EXPECT_EQ(CaptionStyle::fromJson(settings.settings().captionStyle), defaultStyle());
    EXPECT_EQ(sheet.captionStyle(), defaultStyle());
}

TEST_F(CaptionEditorTest, EachControlChangesThePostsStyle)
{
    sheet.open(QStringLiteral("instagram"), false);
    // The actions capture the fixture, so they are held as std::function and not as plain function
    // pointers.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void(const CaptionStyle&)> check;
    };
    // The rows run in order on one sheet and their effects add up: "fit automatically again" needs
    // the fixed size set before it, and the built-in font needs a custom one to clear. Padding of
    // 33.6 is rounded to 34. The colour text has alpha first, so #ffffff00 is opaque yellow,
    // 0xFFFFFF00. The last row expects bottom because no earlier row moved the caption.
    const Case cases[] = {
        { "words with spaces round them are stored as typed", [&] { sheet.setWords(QStringLiteral("  Sea  ")); },
            [](const CaptionStyle& s) { EXPECT_EQ(s.text, QStringLiteral("  Sea  ")); } },
        { "only spaces leave the post's caption", [&] { sheet.setWords(QStringLiteral("   ")); },
            [](const CaptionStyle& s) { EXPECT_FALSE(s.text); } },
        { "a fixed size starts at 100 %", [&] { sheet.setAutomaticSize(false); },
            [](const CaptionStyle& s) { EXPECT_EQ(s.textScale, 1.0); } },
        { "fit automatically again", [&] { sheet.setAutomaticSize(true); },
            [](const CaptionStyle& s) { EXPECT_FALSE(s.textScale); } },
        { "padding is whole pixels", [&] { sheet.setPadding(33.6); },
            [](const CaptionStyle& s) { EXPECT_EQ(s.padding, 34); } },
        { "a swatch", [&] { sheet.setTextColor(QStringLiteral("#ffffff00")); },
            [](const CaptionStyle& s) { EXPECT_EQ(s.textColor, 0xFFFFFF00u); } },
        { "a picked custom font",
            [&] {
                sheet.setPickedFont(QVariantMap { { QStringLiteral("family"), QStringLiteral("Lobster") } });
            },
            [](const CaptionStyle& s) { EXPECT_EQ(s.customFont->family, QStringLiteral("Lobster")); } },
        { "a built-in font clears the custom one", [&] { sheet.setFont(QStringLiteral("arial")); },
            [](const CaptionStyle& s) {
                EXPECT_FALSE(s.customFont);
                EXPECT_EQ(s.font, TextCardFont::arial);
            } },
        { "an unknown name changes nothing", [&] { sheet.setPlacement(QStringLiteral("sideways")); },
            [](const CaptionStyle& s) { EXPECT_EQ(s.placement, CaptionPlacement::bottom); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        c.check(postStyle());
        // The sheet's own copy must agree with the composer's after each step; otherwise the
        // controls would show something the post does not have.
        EXPECT_EQ(sheet.captionStyle(), postStyle());
    }
    // A custom font chip selected means no built-in chip is.
    sheet.setPickedFont(QVariantMap { { QStringLiteral("family"), QStringLiteral("Lobster") } });
    // The last font row above cleared the custom font, so one is picked again first. Counting over
    // the whole list catches a built-in chip that stays selected beside it.
    int selected = 0;
    for (const QVariant& chip : sheet.fonts())
        selected += chip.toMap().value(QStringLiteral("selected")).toBool() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    const QVariantList chips = sheet.fonts();
    // With a custom font set, its chip is second to last, just before the one that opens the
    // picker.
    EXPECT_EQ(chips[chips.size() - 2].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("custom"));
    EXPECT_EQ(chips.last().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("More fonts…"));
}

TEST_F(CaptionEditorTest, UseTheDefaultCopiesTheSettingsStyleAndEmptiesTheWords)
{
    // The default holds nothing but a placement. Keys that are missing take the built-in values
    // when read, which is why bold is expected to be false after the reset.
    settings.adopt([] {
        AppSettings s;
        s.captionStyle = Json { { "placement", "middle" } };
        return s;
    }());
    sheet.open(QStringLiteral("tiktok"), false);
    sheet.setWords(QStringLiteral("Mine"));
    sheet.setBold(true);
    // For a post, reset goes to the default from the settings (middle) and not to the built-in
    // style (bottom), and undoes the bold and the words set above.
    sheet.reset();
    EXPECT_EQ(sheet.words(), QString());
    EXPECT_EQ(postStyle().placement, CaptionPlacement::middle);
    EXPECT_FALSE(postStyle().bold);
    EXPECT_FALSE(postStyle().text);
    // Saving as the default leaves the words out.
    sheet.setWords(QStringLiteral("Mine"));
    sheet.saveAsDefault();
    EXPECT_FALSE(CaptionStyle::fromJson(settings.settings().captionStyle).text);
    // The words are left out of the default alone; the post keeps its own.
    EXPECT_EQ(postStyle().text, QStringLiteral("Mine"));
}

TEST_F(CaptionEditorTest, NetworkSwitchesFollowTheSheetsNetworkAndTheSelectedAccounts)
{
    sheet.open(QStringLiteral("tiktok"), false);
    // No account is selected, so the sheet's own network is the one row. Selecting the instagram
    // account adds a row, which comes before tiktok although the sheet was opened for tiktok.
    EXPECT_EQ(switchNetworks(), QStringList { QStringLiteral("tiktok") });
    composer.toggleAccount(QStringLiteral("ig"));
    EXPECT_EQ(switchNetworks(), (QStringList { QStringLiteral("instagram"), QStringLiteral("tiktok") }));

    sheet.setCaptionOn(QStringLiteral("tiktok"), true);
    EXPECT_EQ(settings.settings().captionPhotoPlatforms, QStringList { QStringLiteral("tiktok") });
    sheet.setCaptionOn(QStringLiteral("tiktok"), false);
    // Switching off stores an explicit false for this post and does not remove the entry, so the
    // lookup finds a value. The settings list, by contrast, loses the network.
    EXPECT_FALSE(*composer.state().captionOnPhoto.find(QStringLiteral("tiktok")));
    EXPECT_TRUE(settings.settings().captionPhotoPlatforms.isEmpty());
    // The style is not touched by the switches.
    EXPECT_FALSE(composer.state().captionStyle);

    // Duplicates collapse to their first place and the added name goes last: a, b, a with c
    // switched on gives a, b, c.
    EXPECT_EQ(captionPlatformsAfter(
                  { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") }, QStringLiteral("c"), true),
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
}

TEST_F(CaptionEditorTest, TheStorySwitchWaitsForTheInstagramCaption)
{
    composer.toggleAccount(QStringLiteral("ig"));
    // The story switch is shown for a selected account that posts to feed and story, yet it stays
    // disabled until the caption is on for instagram.
    composer.setPlacement(QStringLiteral("ig"), PostPlacement::feedAndStory);
    sheet.open(QStringLiteral("instagram"), false);
    EXPECT_TRUE(sheet.storyShown());
    EXPECT_FALSE(sheet.storyEnabled());
    sheet.setCaptionOn(QStringLiteral("instagram"), true);
    EXPECT_TRUE(sheet.storyEnabled());
    // The starting value is read and then inverted, so the test holds whichever way the setting
    // begins.
    const bool before = sheet.storyOn();
    sheet.setCaptionOnStory(!before);
    EXPECT_EQ(settings.settings().captionOnStory, !before);
}

// A saved post opens with the caption choices and the style its copies were drawn with.
TEST_F(CaptionEditorTest, ASavedPostOpensWithTheCaptionItWasSavedWith)
{
    const MediaAttachment photo = testing::composerMedia(QStringLiteral("p"));
    MediaAttachment copy = testing::composerMedia(QStringLiteral("c"), QStringLiteral("image/jpeg"), true);
    // These extras mark the picture as a copy drawn from the photo: the id it came from, a key
    // that names instagram, and the style it was drawn with.
    copy.extras.edit().derivedFrom = photo.id;
    copy.extras.edit().fitKey = QStringLiteral("caption|instagram|p|1|2");
    // Top differs from the built-in bottom, so falling back to the default style on load would be
    // noticed.
    const Json style = defaultStyle().copyWith({ .placement = CaptionPlacement::top }).toJson();
    copy.extras.edit().renderParameters = Json { { "kind", "caption" }, { "style", style } };
    Post post;
    post.id = QStringLiteral("saved");
    post.text = QStringLiteral("Harbour");
    post.media = { photo, copy };
    PostTarget ig;
    ig.accountId = QStringLiteral("ig");
    // Instagram's target uses the captioned copy and tiktok's has no media list of its own. That
    // difference is what loading turns into true for one and false for the other.
    ig.overrides.edit().mediaIds = QStringList { copy.id };
    PostTarget tt;
    tt.accountId = QStringLiteral("tt");
    post.targets = { ig, tt };
    composer.load(post);
    EXPECT_TRUE(*composer.state().captionOnPhoto.find(QStringLiteral("instagram")));
    EXPECT_FALSE(*composer.state().captionOnPhoto.find(QStringLiteral("tiktok")));
    EXPECT_EQ(composer.state().captionStyle, style);
    sheet.open(QStringLiteral("instagram"), false);
    EXPECT_EQ(sheet.captionStyle().placement, CaptionPlacement::top);
}

// Static because the message handler has no other way to reach it; the window test empties it
// before use.
QStringList& captionQmlWarnings()
{
    static QStringList list;
    return list;
}

// Keeps warnings and criticals for the final check and passes nothing on to the earlier handler.
void collectCaptionQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        captionQmlWarnings().append(message);
}

// Searches depth first, starting with the root itself, and returns the first match or null. It
// follows childItems, the visual tree, so it also finds items whose QObject parent is someone
// else. A null root is allowed.
QQuickItem* captionItemNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = captionItemNamed(child, name))
            return found;
    }
    return nullptr;
}

// "More fonts…" follows the built-in and custom chips; the picker's choice changes only the fonts.
TEST_F(CaptionEditorTest, MoreFontsTakesThePickersChoice)
{
    sheet.open(QStringLiteral("tiktok"), false);
    // Reads the chips again on each call, so it shows the list after the latest change.
    const auto values = [this] {
        QStringList out;
        for (const QVariant& chip : sheet.fonts())
            out << chip.toMap().value(QStringLiteral("value")).toString();
        return out;
    };
    EXPECT_EQ(values().last(), QStringLiteral("more"));
    sheet.setBold(true);
    const TextCardFont before = postStyle().font;
    const CaptionFont mine { QStringLiteral("Mine"), std::nullopt, QStringLiteral("0190.ttf") };
    // The choice carries both arial and a custom font. The custom one wins and arial is ignored,
    // so the built-in font set before stays as it was.
    sheet.applyFontChoice(fontChoiceMap(FontChoice { TextCardFont::arial, mine }));
    EXPECT_EQ(postStyle().customFont, mine);
    EXPECT_EQ(postStyle().font, before) << "a custom font keeps the built-in one";
    EXPECT_TRUE(postStyle().bold);
    EXPECT_EQ(values().mid(values().size() - 2), (QStringList { QStringLiteral("custom"), QStringLiteral("more") }));
    // Reading the choice back gives the kept built-in font together with the custom one, not the
    // arial that was passed in.
    EXPECT_EQ(sheet.fontChoice(), fontChoiceMap(FontChoice { before, mine }));

    // A choice without a custom font clears the old one and takes the built-in font.
    sheet.applyFontChoice(fontChoiceMap(FontChoice { TextCardFont::timesNewRoman, std::nullopt }));
    EXPECT_FALSE(postStyle().customFont);
    EXPECT_EQ(postStyle().font, TextCardFont::timesNewRoman);
    sheet.applyFontChoice(QVariantMap {});
    EXPECT_EQ(postStyle().font, TextCardFont::timesNewRoman) << "no choice, no change";
}

TEST(CaptionMissingFont, TheNoteShowsOnlyOnceTheFontIsKnownNotToLoad)
{
    CaptionStyle style;
    style.font = TextCardFont::original;
    EXPECT_TRUE(captionMissingFontNote(style, false).isEmpty()) << "no custom font";
    style.customFont = CaptionFont { QStringLiteral("Far Sans"), std::nullopt, std::nullopt,
        CatalogFontSource { QStringLiteral("far-sans"), QStringLiteral("1.0.0"), std::nullopt } };
    // The second argument has three states: unset while unknown, true when the font loads, false
    // when it does not. The note needs a custom font and a definite false.
    EXPECT_TRUE(captionMissingFontNote(style, std::nullopt).isEmpty()) << "while it is worked out";
    EXPECT_TRUE(captionMissingFontNote(style, true).isEmpty());
    EXPECT_EQ(captionMissingFontNote(style, false),
        QStringLiteral("Far Sans is not on this device, so the caption uses Inter here."));
    // The note names the built-in font of the style, which stands in for the missing one: Inter
    // for original, Times New Roman here.
    style.font = TextCardFont::timesNewRoman;
    EXPECT_EQ(captionMissingFontNote(style, false),
        QStringLiteral("Far Sans is not on this device, so the caption uses Times New Roman here."));
}

// The sheet in a real offscreen window binds to its model, and a chip changes the post's style.
TEST_F(CaptionEditorTest, TheSheetLaysOutItsModelInAWindow)
{
    composer.addMedia({ testing::composerMedia(QStringLiteral("p")) });
    captionQmlWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectCaptionQmlWarnings);
    {
        // The scope destroys the window, the component and the engine while the collector is still
        // installed, so teardown messages count.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 900; height: 900; visible: true\n"
                          " property var composer\n property var settings\n"
                          " property alias sheet: editor\n"
                          " CaptionEditorSheet { id: editor; composer: root.composer; settings: root.settings } }",
            QUrl(QStringLiteral("qrc:/caption_editor_sheet_test.qml")));
        // Creation is split so that the composer and the settings are in place before
        // completeCreate; the sheet's bindings then never finish against unset values. The engine
        // is declared first and so outlives the window held here.
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(&composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
        component.completeCreate();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* sheetObject = made->property("sheet").value<QObject*>();
        ASSERT_NE(sheetObject, nullptr);
        // The QML function is called by name, and its untyped parameters are passed as QVariant.
        QMetaObject::invokeMethod(
            sheetObject, "openFor", Q_ARG(QVariant, QStringLiteral("instagram")), Q_ARG(QVariant, false));
        ASSERT_TRUE(testing::waitUntil([&] { return sheetObject->property("opened").toBool(); }));
        QQuickItem* chip = nullptr;
        // The chip may appear some time after the sheet reports itself open, so the search is
        // repeated until it is there and visible.
        ASSERT_TRUE(testing::waitUntil([&] {
            chip = captionItemNamed(window->contentItem(), QStringLiteral("caption-placement-blockAbove"));
            return chip && chip->isVisible();
        }));
        EXPECT_NE(captionItemNamed(window->contentItem(), QStringLiteral("caption-editor-preview")), nullptr);
        // Emits the chip's signal directly, which needs no mouse position. The handlers run before
        // the call returns, so the style can be checked on the next line.
        QMetaObject::invokeMethod(chip, "tapped");
        EXPECT_EQ(postStyle().placement, CaptionPlacement::blockAbove);
        testing::drainEvents();

        // "More fonts…" opens the font picker as a dialog on this wide window.
        QQuickItem* more = captionItemNamed(window->contentItem(), QStringLiteral("caption-more-fonts"));
        ASSERT_NE(more, nullptr);
        QMetaObject::invokeMethod(more, "tapped");
        // Looked up among the QObject children, unlike the chips, which are found through the
        // visual tree.
        QObject* picker = window->contentItem()->findChild<QObject*>(QStringLiteral("font-picker-sheet"));
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return picker->property("opened").toBool(); }));
        // The window is 900 wide, and at that width the picker must be a dialog of 560 by 760 and
        // not the compact form. Half a pixel of tolerance allows for rounding.
        EXPECT_FALSE(picker->property("compact").toBool());
        EXPECT_NEAR(picker->property("width").toReal(), 560, 0.5);
        EXPECT_NEAR(picker->property("height").toReal(), 760, 0.5);
        // Gives the opened picker time to settle before the optional screenshot, and gives late
        // warnings time to arrive even when none is taken.
        QTest::qWait(100);
        const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(window->grabWindow().save(folder + QStringLiteral("/caption-more-fonts.png")));
        }
        // Closes the picker and handles the events that follow while the engine and the window are
        // still alive.
        QMetaObject::invokeMethod(picker, "close");
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(captionQmlWarnings().isEmpty()) << captionQmlWarnings().join(u'\n').toStdString();
}

} // namespace caption_editor_sheet_test
} // namespace pelmora
