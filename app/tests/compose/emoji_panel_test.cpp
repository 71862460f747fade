/*
 * Tests the character panel from its plain rules up to a running QML window: the field an emoji
 * goes into, what the grid and the other tabs list, the character counts, the press that closes
 * the panel, and what a screen reader finds. The first tests call functions and models directly.
 * Those on EmojiTargetsQml load a window, find items by name, act through models, clicks or
 * accessible actions, and fail on QML warnings. The device check, the catalog loader and the
 * remembered tab group outlive a single test, so tests that depend on them wait for them or reset
 * them.
 */
#include "ui/compose/character_tabs.h"
#include "ui/compose/emoji_panel.h"
#include "ui/compose/emoji_targets.h"
#include "ui/compose/favourite_cell.h"

#include "characters/emoji_catalog.h"
#include "state/composer/composer_previews.h"
#include "state/settings_notifier.h"

#include "quick_items.h"
#include "wait_for.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Routes stand for pages, dialogs and sheets.
const int pageRoute = 0;
// Both routes hold the same value because the cases use them by address alone, and two objects
// have two addresses.
const int sheetRoute = 0;

// The answer is an index into the candidates, or -1 when the route has no field. Among the route's
// fields the first focused one wins, then the default target, then the first in the list. A
// candidate is written as its route, whether it had focus and whether it is the default.
TEST(EmojiTargets, ChoosesTheFieldOfTheButtonsRoute)
{
    const void* page = &pageRoute;
    const void* sheet = &sheetRoute;
    const struct {
        const char* what;
        QList<EmojiTargetCandidate> fields;
        const void* route;
        qsizetype expected;
    } cases[] = {
        { "no field", {}, page, -1 },
        { "only another route's fields, even focused and default", { { sheet, true, true } }, page, -1 },
        { "none focused: the default target", { { page, false, false }, { page, false, true } }, page, 1 },
        { "none focused, no default: the earliest", { { page, false, false }, { page, false, false } }, page, 0 },
        { "the last focused (first in the list) wins over the default",
            { { page, true, false }, { page, false, true } }, page, 0 },
        { "a focused field of another route is skipped", { { sheet, true, false }, { page, false, true } }, page, 1 },
        { "the first focused of the route", { { sheet, true, false }, { page, true, false }, { page, true, true } },
            page, 1 },
    };
    // The words of the case name the row in a failure, and EXPECT lets the other rows run.
    for (const auto& c : cases)
        EXPECT_EQ(resolveEmojiTarget(c.fields, c.route), c.expected) << c.what;
}

// Starts on Smileys, since a category without a value means the recents. The tests then change
// just the inputs they are about.
EmojiTabInputs inputs()
{
    EmojiTabInputs in;
    in.category = EmojiCategory::smileysEmotion;
    return in;
}

// Takes the glyphs in grid order, so that a test can ask whether an emoji is offered.
QStringList glyphs(const EmojiTabView& view)
{
    QStringList out;
    for (const EmojiGridItem& item : view.items)
        out << item.glyph;
    return out;
}

// The grid holds texts of one grapheme cluster, so longer recents such as a kaomoji do not count
// when the first category is chosen. With no usable recent the panel opens on Smileys, otherwise
// on the recents, which are written as no category.
TEST(EmojiTab, OpensOnSmileysWithoutRecentsOfOneCluster)
{
    EXPECT_EQ(firstEmojiCategory({}), EmojiCategory::smileysEmotion);
    const QStringList onlyLong = singleClusters({ QStringLiteral("ヽ(^‿^)ﾉ"), QStringLiteral("ab") });
    EXPECT_TRUE(onlyLong.isEmpty());
    EXPECT_EQ(firstEmojiCategory(onlyLong), EmojiCategory::smileysEmotion);
    EXPECT_EQ(firstEmojiCategory({ QStringLiteral("\U0001F600") }), std::nullopt);
    // The waving hand with its skin tone is two code points but one cluster and stays. The two
    // stars are two clusters and go.
    EXPECT_EQ(singleClusters({ QStringLiteral("\U0001F44B\U0001F3FD"), QStringLiteral("★★") }),
        QStringList { QStringLiteral("\U0001F44B\U0001F3FD") });
}

// With a tone set, the toned glyph takes the place of the plain one: the medium waving hand is
// listed and the yellow one is not.
TEST(EmojiTab, CategoriesFollowTheToneAndTheDevice)
{
    const EmojiCatalog& emoji = EmojiCatalog::bundled();
    EmojiTabInputs in = inputs();
    in.category = EmojiCategory::peopleBody;
    in.tone = 3;
    const EmojiTabView toned = emojiTabView(emoji, in);
    ASSERT_FALSE(toned.items.isEmpty());
    EXPECT_TRUE(glyphs(toned).contains(QStringLiteral("\U0001F44B\U0001F3FD"))) << "the waving hand, medium";
    EXPECT_FALSE(glyphs(toned).contains(QStringLiteral("\U0001F44B")));
    // Under the assumed support nothing after 12.1 is offered in a category.
    for (const EmojiGridItem& item : toned.items) {
        // The catalog also finds a record by its toned glyph, so the items of a toned category can
        // be looked up like the others.
        const EmojiRecord* r = emoji.emojiByGlyph(item.glyph);
        ASSERT_NE(r, nullptr);
        // Versions are text and are compared as numbers. As text, "9.0" would sort after "12.1".
        EXPECT_LE(r->addedIn.toDouble(), 12.1) << item.name.toStdString();
        EXPECT_EQ(item.id, r->code);
    }
    EXPECT_TRUE(toned.note.isEmpty());

    // No emoji font: empty categories, and a search lists plain icons with the note.
    in.support.hasEmojiFont = false;
    const EmojiTabView empty = emojiTabView(emoji, in);
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.emptyText, QStringLiteral("Search by name to add an emoji."));
    EXPECT_EQ(empty.note,
        QStringLiteral(
            "This device has no emoji font, so emoji cannot be shown here. They still go out in your post."));
    in.query = QStringLiteral("cat");
    const EmojiTabView found = emojiTabView(emoji, in);
    ASSERT_FALSE(found.items.isEmpty());
    EXPECT_FALSE(found.items.first().drawn);
    // A search without a match has its own text, different from the hint that an empty category
    // shows.
    in.query = QStringLiteral("zzzz");
    EXPECT_EQ(emojiTabView(emoji, in).emptyText, QStringLiteral("No emoji found"));
}

// A search keeps emoji the device cannot draw and marks them as not drawn, and the note explains
// the plain icons. A category leaves such emoji out instead.
TEST(EmojiTab, SearchNotesWhatTheDeviceCannotDraw)
{
    const EmojiCatalog& emoji = EmojiCatalog::bundled();
    EmojiTabInputs in = inputs();
    in.support.missingVersions = QSet<QString> { QStringLiteral("16.0") };
    in.query = QStringLiteral("face");
    const EmojiTabView view = emojiTabView(emoji, in);
    EXPECT_TRUE(std::any_of(view.items.begin(), view.items.end(), [](const EmojiGridItem& i) { return !i.drawn; }))
        << "the face with bags under the eyes (16.0)";
    EXPECT_EQ(view.note,
        QStringLiteral("This device cannot show the emoji marked with a plain icon. They still go out in your post, "
                       "and show on devices that have them."));

    // An empty set says that no version is missing, so the note about plain icons goes away and
    // the one about flags can be seen alone.
    in.support.missingVersions = QSet<QString>();
    in.support.flagsAsLetters = true;
    in.query.clear();
    in.category = EmojiCategory::flags;
    EXPECT_EQ(emojiTabView(emoji, in).note,
        QStringLiteral("Flags look like letters on this device. The networks show them as flags, but a text card made "
                       "here shows the letters."));
    // The same device gives no note in another category: the words about letters belong to the
    // flags.
    in.category = EmojiCategory::objects;
    EXPECT_TRUE(emojiTabView(emoji, in).note.isEmpty());
}

// Stored texts are shown as they were stored. The dark waving hand keeps its tone although the
// inputs ask for none, and the emoji the device cannot draw stays in the list with a note.
TEST(EmojiTab, RecentsAndFavouritesKeepWhatWasStored)
{
    const EmojiCatalog& emoji = EmojiCatalog::bundled();
    EmojiTabInputs in = inputs();
    in.category.reset();
    in.recents = { QStringLiteral("\U0001F44B\U0001F3FF"), QStringLiteral("★"), QStringLiteral("\U0001FAE9") };
    in.favourites = { QStringLiteral("★") };
    // The star is not in the emoji catalog, so its name comes from this function. An empty string
    // stands for a text without a name.
    in.nameOf
        = [](const QString& text) { return text == QStringLiteral("★") ? QStringLiteral("black star") : QString(); };
    const EmojiTabView recent = emojiTabView(emoji, in);
    ASSERT_EQ(recent.items.size(), 3);
    EXPECT_EQ(recent.items[0].glyph, QStringLiteral("\U0001F44B\U0001F3FF")) << "a toned emoji stays toned";
    // The name is that of the emoji without its tone.
    EXPECT_EQ(recent.items[0].name, QStringLiteral("waving hand"));
    EXPECT_EQ(recent.items[1].name, QStringLiteral("black star"));
    EXPECT_TRUE(recent.items[1].favourite);
    EXPECT_FALSE(recent.items[2].drawn) << "16.0 under the assumed support";
    EXPECT_FALSE(recent.note.isEmpty());

    // This switches from the recents to the favourites. The three recents are still in the inputs,
    // so the empty list shows that the two are not mixed.
    in.favouritesShown = true;
    in.favourites.clear();
    const EmojiTabView none = emojiTabView(emoji, in);
    EXPECT_TRUE(none.items.isEmpty());
    EXPECT_EQ(none.emptyText, QStringLiteral("Long press or right-click an emoji to add it to your favourites."));
}

// The grid keeps its cells while nothing it shows changes (the catalog loading, a settings change elsewhere,
// the same category again); a change of tone, favourites or category tells QML.
TEST(EmojiTab, OnlyAChangeOfWhatTheGridShowsRebuildsIt)
{
    // The run's device check and symbols are in before the panel opens: their ends change the view.
    EmojiDeviceSupportCheck::instance()->start();
    CharacterCatalogLoader::instance()->start();
    ASSERT_TRUE(testing::waitUntil([] {
        return EmojiDeviceSupportCheck::instance()->isFinished() && CharacterCatalogLoader::instance()->isDone();
    }));
    // The save function stores nothing, which keeps the test from touching real settings.
    SettingsNotifier settings(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
    EmojiPanelModel model;
    model.setSettings(&settings);
    // Whatever handing over the settings sets off is drained before the spy is made, so its counts
    // start at the first deliberate change.
    testing::drainEvents();
    QSignalSpy changed(&model, &EmojiPanelModel::viewChanged);
    auto same = settings.update([](const AppSettings& current) {
        AppSettings out = current;
        out.emojiRecents.clear(); // as it was: the panel keeps the recents it opened with anyway
        return out;
    });
    Q_UNUSED(same);
    testing::drainEvents();
    // Without recents the model opened on Smileys, so this choice is the one already shown and may
    // not count as a change.
    model.chooseCategory(QString::number(static_cast<int>(EmojiCategory::smileysEmotion)));
    EXPECT_EQ(changed.count(), 0);
    model.chooseCategory(QString::number(static_cast<int>(EmojiCategory::peopleBody)));
    EXPECT_EQ(changed.count(), 1);
    // The tone is changed while the people category is shown, where the hands follow it. Draining
    // before the count includes a change that is told through the event loop.
    model.setSkinTone(3);
    testing::drainEvents();
    EXPECT_EQ(changed.count(), 2);
    // This emoji is not in the people category on screen. The view still changes, because the
    // first favourite adds a category button.
    model.toggleFavourite(QStringLiteral("\U0001F600"));
    testing::drainEvents();
    EXPECT_EQ(changed.count(), 3) << "the favourites' category button";
}

// The device check on this machine's real font, Debian 12's Noto Color Emoji (2.042, bookworm's update, which
// reaches Emoji 15.1). It has no face with bags under the eyes, so 16.0 is missing. The sample of 2.0, the
// fully-qualified eye in speech bubble (U+FE0F inside the sequence), is drawn by Qt as two pictures, as the
// panel would show it, since the font's ligature leaves the variation selectors out: 2.0 counts as missing.
TEST(EmojiDeviceSupportCheck, NotoColorEmojiOnDebianLacksTheNewestVersions)
{
    EmojiDeviceSupportCheck* check = EmojiDeviceSupportCheck::instance();
    // The check is one object for the whole process and may already have finished in an earlier
    // test. It is reset so that it runs again, and the empty probe leaves the answer to the
    // machine's font.
    check->reset();
    check->setProbe({});
    check->start();
    ASSERT_TRUE(testing::waitUntil([check] { return check->isFinished(); }));
    const EmojiDeviceSupport support = check->support();
    EXPECT_TRUE(support.hasEmojiFont);
    EXPECT_FALSE(support.flagsAsLetters);
    // The set is read through the optional on the next line, so a check that gave no answer has to
    // end the test here.
    ASSERT_TRUE(support.missingVersions.has_value());
    EXPECT_EQ(*support.missingVersions, (QSet<QString> { QStringLiteral("2.0"), QStringLiteral("16.0") }));
}

// The first function lists the separate characters a font has to draw, each once and in order of
// appearance. The combining accent is dropped, so the two texts "áb" and "ba" need just a and b.
TEST(CharacterTabs, DrawnPartsAndCuts)
{
    EXPECT_EQ(drawnParts({ QStringLiteral("a\u0301b"), QStringLiteral("ba") }),
        (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // Spaces, joiners, variation selectors and combining marks need no drawing of their own, so
    // these texts have no parts.
    EXPECT_TRUE(drawnParts({ QStringLiteral("   "), QStringLiteral("\u200D\uFE0F\u0E31") }).isEmpty());
    // A skin tone is a part of its own next to the hand, unlike in the emoji grid, where the two
    // form one item.
    EXPECT_EQ(drawnParts({ QStringLiteral("\U0001F44B\U0001F3FD") }),
        (QStringList { QStringLiteral("\U0001F44B"), QStringLiteral("\U0001F3FD") }));
    // Forty characters pass unchanged. One more, here an e with a combining accent, is dropped as
    // a whole and replaced by the ellipsis, so no accent is left behind on the last x.
    const QString forty = QString(40, u'x');
    EXPECT_EQ(cutToCharacters(forty), forty);
    EXPECT_EQ(cutToCharacters(forty + QStringLiteral("e\u0301")), forty + QStringLiteral("…"));
}

TEST(CharacterTabs, TheKaomojiBuilder)
{
    // The chosen group is remembered in static state, so a group chosen by another test would
    // replace the default checked below.
    CharacterTabModel::resetRememberedGroups();
    CharacterTabModel tab;
    tab.setKind(QStringLiteral("kaomoji"));
    EXPECT_EQ(tab.group(), QStringLiteral("kaomoji:joy")) << "no recents yet";
    tab.chooseGroup(QStringLiteral("build"));
    // The catalog loads and the tab answers after the call returns. The preview and the parts are
    // read once both are done.
    ASSERT_TRUE(testing::waitUntil([&tab] { return tab.catalogLoaded() && tab.answered(); }));
    EXPECT_TRUE(tab.building());
    EXPECT_EQ(tab.preview(), QStringLiteral("ヽ(^‿^)ﾉ"));
    // A part is picked by its index among the chips. Face 2 replaces the round brackets and mouth
    // 1 the curve, while arms and eyes stay as they were.
    tab.pickPart(QStringLiteral("face"), 2);
    tab.pickPart(QStringLiteral("mouth"), 1);
    EXPECT_EQ(tab.preview(), QStringLiteral("ヽʕ^ᴥ^ʔﾉ"));
    // Index 0 of the arms is "None", and face 7 draws no outline in this result. With the first
    // mouth back, eyes and mouth alone remain: "^‿^".
    tab.pickPart(QStringLiteral("arms"), 0);
    tab.pickPart(QStringLiteral("face"), 7);
    tab.pickPart(QStringLiteral("mouth"), 0);
    EXPECT_EQ(tab.preview(), QStringLiteral("^‿^"));
    const QVariantList parts = tab.builderParts();
    // The arms are the first of the four parts. The code below reads parts[0] and would look at
    // another part if the order changed.
    ASSERT_EQ(parts.size(), 4);
    const QVariantList arms = parts[0].toMap().value(QStringLiteral("chips")).toList();
    ASSERT_FALSE(arms.isEmpty());
    EXPECT_EQ(arms[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("None"));
    EXPECT_TRUE(arms[0].toMap().value(QStringLiteral("selected")).toBool());

    // The chosen group holds for the next tab of the run.
    CharacterTabModel again;
    // A new tab takes the remembered group over the default of the first check, although there are
    // still no recents.
    again.setKind(QStringLiteral("kaomoji"));
    EXPECT_EQ(again.group(), QStringLiteral("build"));
    // Clears the remembered group again, so that it does not carry over into later tests.
    CharacterTabModel::resetRememberedGroups();
}

// Without a selection the styles show a faint sample text, and styling gives nothing to insert.
// With a selection the same rows style the selected words.
TEST(CharacterTabs, TextStylesOfferWhatTheDeviceDraws)
{
    CharacterTabModel tab;
    tab.setKind(QStringLiteral("textStyles"));
    ASSERT_TRUE(testing::waitUntil([&tab] { return tab.catalogLoaded() && tab.answered(); }));
    const QVariantList all = tab.styles();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all[0].toMap().value(QStringLiteral("preview")).toString(), QStringLiteral("𝐘𝐨𝐮𝐫 𝐭𝐞𝐱𝐭 𝟏𝟐𝟑"));
    EXPECT_TRUE(all[0].toMap().value(QStringLiteral("faint")).toBool());
    EXPECT_TRUE(tab.styled(0).isEmpty()) << "nothing to style: a tap does nothing";
    tab.setQuery(QStringLiteral("bold"));
    // Results arrive after setQuery returns, so each change of the inputs is followed by a wait.
    // Reading at once could return the rows of the previous query.
    ASSERT_TRUE(testing::waitUntil([&tab] { return tab.answered(); }));
    for (const QVariant& row : tab.styles())
        EXPECT_TRUE(
            row.toMap().value(QStringLiteral("label")).toString().contains(QStringLiteral("Bold"), Qt::CaseInsensitive))
            << row.toMap().value(QStringLiteral("label")).toString().toStdString();
    // Clearing the search brings back the full list, so index 0 is again the bold style of the
    // first check.
    tab.setQuery(QString());
    tab.setSelection(QStringLiteral("Hi"));
    ASSERT_TRUE(testing::waitUntil([&tab] { return tab.answered(); }));
    EXPECT_EQ(tab.styled(0), QStringLiteral("𝐇𝐢"));
    EXPECT_EQ(tab.selectionLabel(), QStringLiteral("Styles your selection: \"Hi\""));
}

// The thread is made of equal copies of the text, as many as parts says. With 0 the list stays
// empty and the post is not a thread.
TargetPreview budgetPreview(const QString& name, std::optional<int> limit, const QString& text, int parts = 0)
{
    TargetPreview p;
    p.descriptor.name = name;
    p.descriptor.text.limit = limit;
    p.variant.text = text;
    for (int i = 0; i < parts; ++i)
        p.variant.threadParts << text;
    return p;
}

// The thread comes first whatever its room. The others follow by characters left: Tight 10 - 30 =
// -20, Mid and Also 95 each in input order, Roomy 495. Free has no limit and is not listed.
TEST(CharacterBudgetStrip, ThreadsFirstThenTheLeastRoomFourAtMost)
{
    EXPECT_TRUE(
        characterBudget({ budgetPreview(QStringLiteral("Blog"), std::nullopt, QStringLiteral("hi")) }).isEmpty())
        << "a network without a limit is not listed";
    const QList<CharacterBudgetEntry> entries = characterBudget({
        budgetPreview(QStringLiteral("Roomy"), 500, QStringLiteral("hello")),
        budgetPreview(QStringLiteral("Tight"), 10, QString(30, u'x')),
        budgetPreview(QStringLiteral("Long"), 300, QStringLiteral("part"), 3),
        budgetPreview(QStringLiteral("Mid"), 100, QStringLiteral("hello")),
        budgetPreview(QStringLiteral("Free"), std::nullopt, QStringLiteral("hello")),
        budgetPreview(QStringLiteral("Also"), 100, QStringLiteral("hello")),
    });
    QStringList names;
    for (const CharacterBudgetEntry& e : entries)
        names << e.name;
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("Long"), QStringLiteral("Tight"), QStringLiteral("Mid"), QStringLiteral("Also"),
            QStringLiteral("Roomy") }));
    const QVariantList line = characterBudgetLine(entries);
    // The entries hold five networks and the line shows four, so Roomy is the one cut.
    ASSERT_EQ(line.size(), 4);
    EXPECT_EQ(line[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Long 3-part thread"));
    EXPECT_EQ(line[0].toMap().value(QStringLiteral("tone")).toString(), QStringLiteral("warning"));
    // The -20 is written as "20 over" with the danger tone. A thread gets the warning tone, and a
    // network with room left a muted one.
    EXPECT_EQ(line[1].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Tight 20 over"));
    EXPECT_EQ(line[1].toMap().value(QStringLiteral("tone")).toString(), QStringLiteral("danger"));
    EXPECT_EQ(line[2].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Mid 95 left"));
    EXPECT_EQ(line[2].toMap().value(QStringLiteral("tone")).toString(), QStringLiteral("muted"));
}

// Each styled text shows what every selected network with a limit counts of it, networks that count alike
// (the same rule and link weight) once, under the first one's short name.
TEST(TextStyleCounts, EachWayOfCountingOnceUnderItsFirstNetwork)
{
    // The tests below depend on rule, link weight, limit and short name, so this sets just those
    // over an empty text. Leaving out the link weight is a value of its own and not the same as
    // 23.
    const auto preview = [](const QString& name, std::optional<QString> shortName, std::optional<int> limit,
                             CountingRule rule, std::optional<int> urlWeight = std::nullopt) {
        TargetPreview p = budgetPreview(name, limit, QString());
        p.descriptor.shortName = shortName;
        p.descriptor.text.countingRule = rule;
        p.descriptor.text.urlWeight = urlWeight;
        return p;
    };
    // Blog has no limit and drops out. Threads counts like Bluesky, and Misskey has Mastodon's
    // rule and weight, so neither gets an entry. Other has the same rule without a link weight and
    // keeps its own. X appears under its short name.
    const QList<CountingRuleEntry> rules = distinctCountingRules({
        preview(QStringLiteral("Bluesky"), std::nullopt, 300, CountingRule::graphemes),
        preview(QStringLiteral("Blog"), std::nullopt, std::nullopt, CountingRule::utf16),
        preview(QStringLiteral("Threads"), std::nullopt, 500, CountingRule::graphemes),
        preview(QStringLiteral("X (Twitter)"), QStringLiteral("X"), 280, CountingRule::weightedX, 23),
        preview(QStringLiteral("Mastodon"), std::nullopt, 500, CountingRule::codePointsWithUrlWeight, 23),
        preview(QStringLiteral("Misskey"), std::nullopt, 3000, CountingRule::codePointsWithUrlWeight, 23),
        preview(QStringLiteral("Other"), std::nullopt, 3000, CountingRule::codePointsWithUrlWeight),
    });
    QStringList names;
    for (const CountingRuleEntry& r : rules)
        names << r.name;
    EXPECT_EQ(names,
        (QStringList {
            QStringLiteral("Bluesky"), QStringLiteral("X"), QStringLiteral("Mastodon"), QStringLiteral("Other") }))
        << "no limit, no count; alike once; the short name";
    // Bold letters are one character each to Bluesky, two UTF-16 units each to X's weighting (2 each).
    const QString bold = QString::fromUtf8("\xF0\x9D\x90\x87\xF0\x9D\x90\xA2"); // "Hi" in bold
    EXPECT_EQ(countsLine(bold, rules.first(2)), QStringLiteral("Bluesky 2 · X 4"));
    EXPECT_TRUE(countsLine(bold, {}).isEmpty());
}

// The floating panel closes on a press outside it and its button, but not on one into a text field (the
// person goes on writing in another field), nor while it is not shown.
TEST(PressOutsideTest, APressOutsideButNotInATextFieldIsTold)
{
    // The engine is declared before the window it runs, so the window is destroyed first when the
    // test ends.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.Compose\n"
                      "Window { width: 400; height: 300; visible: true\n"
                      " property alias watcher: watcher\n"
                      // As the popups' overlay while one is open: an item over the whole window.
                      " Item { anchors.fill: parent; z: 100 }\n"
                      " Rectangle { id: panel; width: 100; height: 100 }\n"
                      " Rectangle { id: button; x: 110; width: 30; height: 30 }\n"
                      " Item { x: 200; width: 150; height: 40; TextInput { anchors.fill: parent; text: \"words\" } }\n"
                      " PressOutside { id: watcher; target: panel; keep: button; active: true } }",
        QUrl(QStringLiteral("qrc:/press_outside_test.qml")));
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* watcher = made->property("watcher").value<QObject*>();
    ASSERT_NE(watcher, nullptr);
    // The watcher is held as a plain QObject, so its signal is named as text and not through a
    // member pointer.
    QSignalSpy told(watcher, SIGNAL(pressedOutside()));
    const auto press = [window](QPoint at) {
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    };
    // The first point lies in the panel (100 by 100), the second on the button that starts at x
    // 110, the third in the text field that starts at x 200. None of them may be told, although an
    // item with a higher z covers the whole window.
    press({ 50, 50 });
    press({ 120, 10 });
    press({ 250, 20 });
    EXPECT_EQ(told.count(), 0) << "in the panel, on its button, into a text field";
    press({ 250, 200 });
    EXPECT_EQ(told.count(), 1) << "anywhere else";
    watcher->setProperty("active", false);
    // The same point that was told a moment ago. The spy's count adds up over the test, so staying
    // at 1 means that this press added nothing.
    press({ 250, 200 });
    EXPECT_EQ(told.count(), 1) << "not while the panel is hidden";
}

// QML's warnings of the running test.
QStringList& emojiQmlWarnings()
{
    // Qt's message handler is a plain function and carries no object with it. A static list lets
    // the handler and the fixture reach the same warnings.
    static QStringList warnings;
    return warnings;
}

// Keeps warnings and critical messages and drops the rest. Messages are not passed on to the
// previous handler, so they appear when TearDown reports them.
void collectEmojiQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        emojiQmlWarnings().append(message);
}

// Loads a page with a title, a body that is the default target and a plain item as the button,
// with an open popup as a second route that has a default target of its own. Tests that need
// another window reset this one and load theirs on the same engine. The warnings of both windows
// count.
class EmojiTargetsQml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives a single test, so it is emptied before the handler is put in place.
        // The handler comes before the QML is loaded, so that warnings from loading are caught
        // too.
        emojiQmlWarnings().clear();
        previousHandler = qInstallMessageHandler(collectEmojiQmlWarnings);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Pelmora.Compose
Window {
    id: root
    width: 600; height: 500; visible: true
    property int inserted: 0
    property string lastInserted
    Column {
        TextField { id: title; objectName: "title"; width: 300
            EmojiTargetField { field: title; onTextInserted: (text) => { root.inserted++; root.lastInserted = text } } }
        TextArea { id: body; objectName: "body"; width: 300
            EmojiTargetField { field: body; defaultTarget: true } }
        Item { objectName: "button"; width: 20; height: 20 }
    }
    Popup {
        objectName: "sheet"
        visible: true
        TextField { id: alt; objectName: "alt"; width: 200
            EmojiTargetField { field: alt; defaultTarget: true } }
    }
})",
            QUrl(QStringLiteral("qrc:/emoji_panel_test.qml")));
        // A component that failed to load, or whose root is not a window, gives a null pointer
        // here, and the next line reports the reason.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window goes first and its pending events are run while the handler is still in
        // place, so warnings from closing are collected. The previous handler comes back before
        // the check, which lets a failure print as usual.
        window.reset();
        testing::drainEvents();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(emojiQmlWarnings().isEmpty()) << emojiQmlWarnings().join(u'\n').toStdString();
    }
    // Searches the window held at that moment. Items found earlier die with their window, so a
    // test that replaces it has to look them up again.
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }

    QtMessageHandler previousHandler = nullptr;
    QQmlEngine engine;
    // Declared after the engine, so that it is destroyed before it.
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(EmojiTargetsQml, InsertsIntoTheFieldThePersonUsedLastOnTheButtonsPage)
{
    QQuickItem* button = find(QStringLiteral("button"));
    QQuickItem* title = find(QStringLiteral("title"));
    QQuickItem* body = find(QStringLiteral("body"));
    QQuickItem* alt = find(QStringLiteral("alt"));
    // The four items are used without further checks below, so a renamed one has to stop the test
    // here.
    ASSERT_TRUE(button && title && body && alt);
    EmojiTargets* targets = EmojiTargets::instance();

    // Before any field had focus: the page's default target, never the sheet's field.
    body->setProperty("text", QStringLiteral("abc"));
    body->setProperty("cursorPosition", 1);
    ASSERT_TRUE(targets->insert(button, QStringLiteral("\U0001F600")));
    EXPECT_EQ(body->property("text").toString(), QStringLiteral("a\U0001F600bc"));
    // The cursor was at 1 and the emoji takes two UTF-16 units, so it ends behind the emoji at 3.
    EXPECT_EQ(body->property("cursorPosition").toInt(), 3);
    EXPECT_TRUE(alt->property("text").toString().isEmpty());

    // The person taps into the title and selects a word: it replaces the selection, and the owner hears the
    // whole new text once (a changed value runs no edit handler of the field's).
    title->setProperty("text", QStringLiteral("hello world"));
    title->forceActiveFocus();
    // Selects the characters 0 to 4, "hello", and leaves the space, which is why the result keeps
    // " world" as it was.
    QMetaObject::invokeMethod(title, "select", Q_ARG(int, 0), Q_ARG(int, 5));
    EXPECT_EQ(targets->selection(button), QStringLiteral("hello"));
    ASSERT_TRUE(targets->insert(button, QStringLiteral("★")));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("★ world"));
    // The count and the text come from the title's onTextInserted handler in the page. A count of
    // 2 would mean that removing the selection and inserting were told separately.
    EXPECT_EQ(window->property("inserted").toInt(), 1);
    EXPECT_EQ(window->property("lastInserted").toString(), QStringLiteral("★ world"));
    EXPECT_TRUE(targets->selection(button).isEmpty());

    // A button inside the sheet writes to the sheet's field, even after the page's fields had focus.
    ASSERT_TRUE(targets->insert(alt, QStringLiteral("x")));
    // The sheet's field itself was passed in place of a button: the item serves to find the route.
    // The title had focus last, yet it stays unchanged.
    EXPECT_EQ(alt->property("text").toString(), QStringLiteral("x"));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("★ world"));

    // Undo takes the insertion back: it went through the field's own editing.
    QMetaObject::invokeMethod(body, "undo");
    EXPECT_EQ(body->property("text").toString(), QStringLiteral("abc"));
}

TEST_F(EmojiTargetsQml, PickRemembersOnlyWhatWentIn)
{
    QStringList saved;
    // The save function keeps a copy of the recents in a local variable, so nothing is stored
    // outside the test.
    SettingsNotifier settings(AppSettings {}, [&saved](AppSettings s) -> QCoro::Task<void> {
        saved = s.emojiRecents;
        co_return;
    });
    QQuickItem* button = find(QStringLiteral("button"));
    ASSERT_TRUE(EmojiTargets::instance()->pick(button, QStringLiteral("\U0001F600"), &settings));
    ASSERT_TRUE(EmojiTargets::instance()->pick(button, QStringLiteral("★"), &settings));
    // The newest pick comes first. Both went into the body, the page's default target, since no
    // field had focus.
    EXPECT_EQ(settings.settings().emojiRecents, (QStringList { QStringLiteral("★"), QStringLiteral("\U0001F600") }));
    // A button on a window without target fields: nothing goes in, nothing is remembered.
    QQuickItem lonely;
    // The refused text does not reach the recents either: a pick is remembered after it went in,
    // and the size below stays at 2.
    EXPECT_FALSE(EmojiTargets::instance()->pick(&lonely, QStringLiteral("x"), &settings));
    EXPECT_FALSE(EmojiTargets::instance()->insert(&lonely, QStringLiteral("x")));
    EXPECT_TRUE(EmojiTargets::instance()->selection(&lonely).isEmpty());
    EXPECT_EQ(settings.settings().emojiRecents.size(), 2);
}

// The panel's first frame shows its grid: the first view is built before the panel is drawn (the emoji data,
// read on a worker while the panel is made, waited for when it is not in yet; in a process of its own this test
// opens the first panel of the run). The rows below the visible ones are made once that frame is on screen.
TEST_F(EmojiTargetsQml, TheFirstFrameShowsTheGridAndTheRowsBelowComeAfterIt)
{
    // The fixture's window is closed and its events are run before the panel gets a window of its
    // own.
    window.reset();
    testing::drainEvents();
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Pelmora.Compose
Window {
    width: 420; height: 520; visible: true
    EmojiPanel { width: 380; height: 480 }
})",
        QUrl(QStringLiteral("qrc:/emoji_panel_first_frame_test.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    QQuickItem* grid = find(QStringLiteral("emoji-grid"));
    ASSERT_NE(grid, nullptr);
    // Read before the window is exposed on purpose. After the wait below the grid could have been
    // filled late and the check would still pass.
    EXPECT_GT(grid->property("count").toInt(), 50) << "the Smileys, before any frame";
    // With no cache buffer the grid makes the cells in view and no more. The buffer grows once the
    // first frame is out, which is what the wait below looks for.
    EXPECT_EQ(grid->property("cacheBuffer").toInt(), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(testing::waitUntil([grid] { return grid->property("cacheBuffer").toInt() > 0; }));
    // A cell two screens down the grid is made without any scrolling.
    const int below = int(grid->height() / 44 + 3) * int(grid->width() / grid->property("cellWidth").toReal());
    // The index has to lie past the visible rows and still exist. A grid 400 high with six columns
    // gives int(400 / 44 + 3) = 12 rows and so index 72. With fewer items than that, itemAtIndex
    // would return null whatever the buffer does.
    ASSERT_LT(below, grid->property("count").toInt());
    // The grid returns null for a cell it has not made yet, so the result tells whether the cell
    // exists without creating it.
    const auto cellAt = [grid](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return cellAt(below) != nullptr; }));
    // The grid is still at its top, so it was the buffer and not scrolling that made the cell.
    EXPECT_EQ(grid->property("contentY").toReal(), 0);
}

// The cells the visual tree below `item` holds, in order.
QList<FavouriteCell*> favouriteCellsBelow(QQuickItem* item)
{
    QList<FavouriteCell*> out;
    // Walks the visual children and not the QObject children, since the items a view makes are
    // placed in the visual tree and may have another object as owner.
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (auto* cell = qobject_cast<FavouriteCell*>(child))
            out << cell;
        // Cells are searched as well as other items, and a cell is added before what lies below
        // it, which gives the order from top to bottom of the tree.
        out << favouriteCellsBelow(child);
    }
    return out;
}

// Joins the names into one string, so that a mismatch prints readable names and a single
// comparison covers both content and order.
std::string joinedActions(const QStringList& names)
{
    return names.join(QStringLiteral(" | ")).toStdString();
}

// Whether the accessible tree below `above` reaches `target`, each child naming `above` as its parent.
bool accessibleTreeHolds(QAccessibleInterface* above, QAccessibleInterface* target)
{
    // Goes depth first. A null child is skipped, since an index may have no interface behind it.
    for (int i = 0; i < above->childCount(); ++i) {
        QAccessibleInterface* child = above->child(i);
        if (!child)
            continue;
        // The link is checked in both directions: the child has to name this parent, and the
        // parent has to find the child at the same index. A target with a broken link ends the
        // search with false.
        if (child == target)
            return target->parent() == above && above->indexOfChild(target) == i;
        if (accessibleTreeHolds(child, target))
            return true;
    }
    return false;
}

// A screen reader sees every cell of the emoji grid and of the Symbols and Kaomoji tabs as a button named as
// the cell, listed in the window's accessible tree, with the press and a named action that adds it to the
// favourites or, once it is one, removes it, as a long press does.
TEST_F(EmojiTargetsQml, EveryCellOffersScreenReadersItsFavouriteAction)
{
    // The fixture's window holds target fields of its own, so it is replaced by one in which the
    // post is the only field.
    window.reset();
    testing::drainEvents();
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Pelmora.Compose
Window {
    width: 420; height: 620; visible: true
    TextArea { id: post; objectName: "post"; width: 300; height: 40
        EmojiTargetField { field: post; defaultTarget: true } }
    Item { id: button; y: 40; width: 20; height: 20 }
    EmojiPanel { y: 70; width: 380; height: 540; button: button }
})",
        QUrl(QStringLiteral("qrc:/emoji_panel_accessible_test.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Recent texts, which the Symbols and Kaomoji tabs list whether or not the test's fonts draw them.
    const QString star = QStringLiteral("★");
    const QString kaomoji = QStringLiteral("ヽ(^‿^)ﾉ");
    AppSettings stored;
    stored.emojiRecents = QStringList { star, kaomoji };
    SettingsNotifier settings(stored, [](AppSettings) -> QCoro::Task<void> { co_return; });
    QQuickItem* panel = find(QStringLiteral("character-panel"));
    ASSERT_NE(panel, nullptr);
    // The model belongs to the panel's QML and is found among its children. Giving it the test's
    // settings lets the checks below read the favourites directly.
    auto* panelModel = panel->findChild<EmojiPanelModel*>();
    ASSERT_NE(panelModel, nullptr);
    panelModel->setSettings(&settings);
    QAccessibleInterface* windowInterface = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(windowInterface, nullptr);

    // The cell's interface as a screen reader finds it, with its name and its actions. Every cell has the
    // model's record of it.
    const auto recordOf = [](QQuickItem* cell) { return cell->property("modelData").toMap(); };
    // Looks up the interface afresh, checks role, name and place in the tree, and hands the action
    // names out through the pointer. It returns null for a cell without actions, which the callers
    // check before they use the result.
    const auto interfaceOf = [&](QQuickItem* cell, QStringList* actions) -> QAccessibleInterface* {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(cell);
        if (!iface || !iface->actionInterface())
            return nullptr;
        const QString name = recordOf(cell).value(QStringLiteral("name")).toString();
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(iface->text(QAccessible::Name), name);
        EXPECT_TRUE(accessibleTreeHolds(windowInterface, iface)) << name.toStdString();
        *actions = iface->actionInterface()->actionNames();
        return iface;
    };
    const QString add = QStringLiteral("Add to favourites");
    const QString remove = QStringLiteral("Remove from favourites");
    const QString press = QAccessibleActionInterface::pressAction();
    // Accepts a null cell, because the waits below can run while the old cell is gone and the new
    // one is not made yet.
    const auto isFavourite
        = [&](QQuickItem* cell) { return cell && recordOf(cell).value(QStringLiteral("favourite")).toBool(); };

    // The emoji grid: its first cell, remade with each change of the favourites.
    const auto firstEmoji = [this]() -> QQuickItem* {
        // Finds the grid and its first cell anew at each call. A change of the favourites remakes
        // the cells, so a pointer kept from before would point to a deleted item.
        QQuickItem* grid = find(QStringLiteral("emoji-grid"));
        QQuickItem* item = nullptr;
        if (grid)
            QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, 0));
        return item;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return firstEmoji() != nullptr; }));
    const QString grinning = recordOf(firstEmoji()).value(QStringLiteral("glyph")).toString();
    ASSERT_FALSE(grinning.isEmpty());
    QStringList actions;
    QAccessibleInterface* emoji = interfaceOf(firstEmoji(), &actions);
    ASSERT_NE(emoji, nullptr);
    ASSERT_EQ(joinedActions(actions), joinedActions(QStringList { press, add }));
    // The action is chosen by the name a screen reader reads out, so the words of the label are
    // part of what is tested.
    emoji->actionInterface()->doAction(add);
    EXPECT_EQ(settings.settings().characterFavourites, QStringList { grinning });
    ASSERT_TRUE(testing::waitUntil([&] { return isFavourite(firstEmoji()); }));
    // The cell was remade, so its interface is asked for again before the second action.
    emoji = interfaceOf(firstEmoji(), &actions);
    ASSERT_NE(emoji, nullptr);
    ASSERT_EQ(joinedActions(actions), joinedActions(QStringList { press, remove }));
    emoji->actionInterface()->doAction(remove);
    EXPECT_TRUE(settings.settings().characterFavourites.isEmpty());
    // Null is tested first: isFavourite is also false for a cell that does not exist, and the wait
    // would end too early without it.
    ASSERT_TRUE(testing::waitUntil([&] { return firstEmoji() && !isFavourite(firstEmoji()); }));
    ASSERT_NE(interfaceOf(firstEmoji(), &actions), nullptr);
    EXPECT_EQ(joinedActions(actions), joinedActions(QStringList { press, add }));

    // The Symbols and Kaomoji tabs: a recent cell, which the keyboard also reaches.
    for (const std::pair<int, QString>& shown : { std::pair { 1, star }, std::pair { 2, kaomoji } }) {
        // Tab 1 holds the symbols and tab 2 the kaomoji. The star and the kaomoji are the recents
        // stored above, one for each tab.
        const int tab = shown.first;
        const QString text = shown.second;
        SCOPED_TRACE(text.toStdString());
        panelModel->setTab(tab);
        CharacterTabModel* tabModel = nullptr;
        // The tab's model comes with the tab, so it is looked for until it is there. The inner
        // assignment keeps the pointer the wait has found.
        ASSERT_TRUE(testing::waitUntil([&] { return (tabModel = panel->findChild<CharacterTabModel*>()) != nullptr; }));
        tabModel->setSettings(&settings);
        const auto cellOf = [panel, tab, &recordOf](const QString& shownText) -> QQuickItem* {
            for (FavouriteCell* cell : favouriteCellsBelow(panel)) {
                // Cells of both tabs are of one type and both texts are recents, so the kaomoji
                // flag has to match the tab before the text is compared.
                if (cell->property("kaomoji").toBool() == (tab == 2)
                    && recordOf(cell).value(QStringLiteral("text")).toString() == shownText)
                    return cell;
            }
            return nullptr;
        };
        ASSERT_TRUE(testing::waitUntil([&] { return cellOf(text) != nullptr; }));
        QAccessibleInterface* iface = interfaceOf(cellOf(text), &actions);
        ASSERT_NE(iface, nullptr);
        // Unlike the emoji cells, these also offer an action that gives them the focus, because
        // the keyboard can reach them.
        ASSERT_EQ(joinedActions(actions),
            joinedActions(QStringList { press, add, QAccessibleActionInterface::setFocusAction() }));
        if (tab == 2) {
            // A kaomoji is hard to read aloud, so its name starts with words and ends with ": "
            // and the text itself.
            EXPECT_TRUE(iface->text(QAccessible::Name).endsWith(QStringLiteral(": ") + text));
        }
        // Its focus as the keyboard gives it.
        EXPECT_TRUE(iface->state().focusable);
        // Checked before the action, so that the focus seen afterwards is known to come from it.
        EXPECT_FALSE(iface->state().focused);
        iface->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(cellOf(text)->hasActiveFocus());
        EXPECT_TRUE(iface->state().focused);
        iface->actionInterface()->doAction(add);
        EXPECT_EQ(settings.settings().characterFavourites, QStringList { text });
        ASSERT_TRUE(testing::waitUntil([&] { return isFavourite(cellOf(text)); }));
        iface = interfaceOf(cellOf(text), &actions);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(joinedActions(actions),
            joinedActions(QStringList { press, remove, QAccessibleActionInterface::setFocusAction() }));
        iface->actionInterface()->doAction(remove);
        // The settings are empty again before the next tab, whose check expects its own text as
        // the single favourite.
        EXPECT_TRUE(settings.settings().characterFavourites.isEmpty());
        ASSERT_TRUE(testing::waitUntil([&] { return cellOf(text) && !isFavourite(cellOf(text)); }));
    }

    // The press inserts the emoji, as a tap does.
    panelModel->setTab(0);
    ASSERT_TRUE(testing::waitUntil([&] { return firstEmoji() != nullptr; }));
    const QString first = recordOf(firstEmoji()).value(QStringLiteral("glyph")).toString();
    emoji = interfaceOf(firstEmoji(), &actions);
    ASSERT_NE(emoji, nullptr);
    emoji->actionInterface()->doAction(press);
    // The post was empty and the panel's button lies on the same page, so the whole text is now
    // the emoji of the first cell.
    EXPECT_EQ(find(QStringLiteral("post"))->property("text").toString(), first);
    // The press and the favourite action are separate: inserting leaves the favourites empty.
    EXPECT_TRUE(settings.settings().characterFavourites.isEmpty());
}

// The same from outside the process, as a screen reader does it: over AT-SPI, on an accessibility bus of the
// test's own (run_with_atspi.sh, under Xvfb, through its own CTest entry), by a Python reader.
TEST_F(EmojiTargetsQml, AScreenReaderOverAtSpiTogglesACellsFavourite)
{
    // The variable gives the path of the reader script. Without it the test is skipped and not
    // failed, so an ordinary run needs neither the bus nor Python.
    const QString reader = qEnvironmentVariable("PELMORA_ATSPI_CELL_READER");
    if (reader.isEmpty())
        GTEST_SKIP() << "runs under its own CTest entry, with an accessibility bus and a display";
    window.reset();
    testing::drainEvents();
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Pelmora.Compose
Window {
    width: 420; height: 520; visible: true
    EmojiPanel { width: 380; height: 480 }
})",
        QUrl(QStringLiteral("qrc:/emoji_panel_atspi_test.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    SettingsNotifier settings(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
    QQuickItem* panel = find(QStringLiteral("character-panel"));
    ASSERT_NE(panel, nullptr);
    panel->findChild<EmojiPanelModel*>()->setSettings(&settings);
    QQuickItem* grid = find(QStringLiteral("emoji-grid"));
    ASSERT_NE(grid, nullptr);
    QQuickItem* first = nullptr;
    // The first cell is made some time after the window is shown, so it is asked for until the
    // grid returns one.
    ASSERT_TRUE(testing::waitUntil([&] {
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        return first != nullptr;
    }));
    const QVariantMap record = first->property("modelData").toMap();
    const QString name = record.value(QStringLiteral("name")).toString();
    const QString glyph = record.value(QStringLiteral("glyph")).toString();

    // The reader runs while this process answers its questions.
    const auto read = [&](const QString& action) {
        QProcess python;
        // The reader's error output goes straight to the test's own. Standard output then holds
        // just the JSON that is parsed below.
        python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments { reader, QCoreApplication::applicationName(), QStringLiteral("60"), name };
        // Without an action the reader reports the cell and changes nothing. The last check of the
        // test uses it this way.
        if (!action.isEmpty())
            arguments << action;
        python.start(qEnvironmentVariable("PELMORA_ATSPI_PYTHON", QStringLiteral("python3")), arguments);
        EXPECT_TRUE(python.waitForStarted(30000));
        // Waits on the process state and not with QProcess::waitForFinished, which would block the
        // event loop. The reader's questions are answered in that loop, so both sides would wait
        // for each other.
        EXPECT_TRUE(testing::waitUntil([&] { return python.state() == QProcess::NotRunning; }, std::chrono::minutes(2)))
            << "the reader did not finish";
        const QByteArray out = python.readAllStandardOutput();
        EXPECT_EQ(python.exitCode(), 0) << out.toStdString();
        // Output that is not JSON gives an empty object. The role and action checks then fail with
        // an empty value.
        return QJsonDocument::fromJson(out).object();
    };
    const auto actionsOf = [](const QJsonObject& cell) {
        QStringList names;
        for (const QJsonValue& value : cell.value(QStringLiteral("actions")).toArray())
            names << value.toString();
        return joinedActions(names);
    };
    const QString press = QAccessibleActionInterface::pressAction();
    const QString add = QStringLiteral("Add to favourites");
    const QString remove = QStringLiteral("Remove from favourites");

    QJsonObject cell = read(add);
    EXPECT_EQ(cell.value(QStringLiteral("role")).toString(), QStringLiteral("push button"));
    // The reader lists the actions as they were before it ran the one it was asked for, so the
    // report still says "add" although the cell is being added.
    EXPECT_EQ(actionsOf(cell), joinedActions({ press, add }));
    EXPECT_TRUE(cell.value(QStringLiteral("done")).toBool());
    // The reader's success and the change of the settings are checked apart: "done" comes from the
    // other process, the favourites from this one.
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().characterFavourites == QStringList { glyph }; }));
    cell = read(remove);
    EXPECT_EQ(actionsOf(cell), joinedActions({ press, remove }));
    EXPECT_TRUE(cell.value(QStringLiteral("done")).toBool());
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().characterFavourites.isEmpty(); }));
    EXPECT_EQ(actionsOf(read(QString())), joinedActions({ press, add }));
}

TEST_F(EmojiTargetsQml, ThePanelOpensBesideItsButtonAndEveryTabShows)
{
    window.reset(); // its fields would share the page
    testing::drainEvents();
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Pelmora.Compose
Window {
    width: 600; height: 500; visible: true
    TextArea { id: post; objectName: "post"; width: 300; text: "ab"
        EmojiTargetField { field: post; defaultTarget: true } }
    EmojiButton { objectName: "emoji-button"; y: 60 }
})",
        QUrl(QStringLiteral("qrc:/emoji_panel_open_test.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* button = testing::findQuickItem(window->contentItem(), QStringLiteral("emoji-button"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "openPanel"));
    ASSERT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("character-panel")) != nullptr; }));
    QQuickItem* panel = find(QStringLiteral("character-panel"));
    EXPECT_TRUE(button->property("panelShown").toBool());
    // The panel item can exist before its grid is filled, so the lambda accepts a grid that is not
    // there yet.
    ASSERT_TRUE(testing::waitUntil([this] {
        QQuickItem* grid = find(QStringLiteral("emoji-grid"));
        return grid && grid->property("count").toInt() > 50;
    }));
    // The panel has to know the button it was opened from, since the button decides which page's
    // field receives the text.
    EXPECT_EQ(panel->property("button").value<QQuickItem*>(), button);
    // A QML function with untyped parameters takes and returns QVariant. The call would not be
    // found with QString as the argument type.
    QVariant picked;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        panel, "pick", Q_RETURN_ARG(QVariant, picked), Q_ARG(QVariant, QStringLiteral("\U0001F44B\U0001F3FD"))));
    EXPECT_TRUE(picked.toBool());
    EXPECT_EQ(find(QStringLiteral("post"))->property("text").toString(), QStringLiteral("\U0001F44B\U0001F3FDab"))
        << "at the cursor, which a field given its text keeps at its start";
    // Each other tab shows once the catalog has loaded.
    for (int tab : { 1, 2, 3, 0 }) {
        // The other tabs are opened by real clicks in the order 1, 2, 3, and 0 comes last to
        // return to the emoji. A tab that fails to load shows up through the warnings checked in
        // TearDown.
        QQuickItem* tabButton = find(QStringLiteral("character-tab-") + QString::number(tab));
        ASSERT_NE(tabButton, nullptr);
        // The mouse event needs window coordinates, so the centre of the button is mapped out of
        // the button's own system.
        const QPointF centre = tabButton->mapToScene(QPointF(tabButton->width() / 2, tabButton->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        testing::drainEvents();
        if (tab == 1) {
            // The symbols' group menu lists every set and block.
            ASSERT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("character-group-menu")) != nullptr; }));
            ASSERT_TRUE(
                testing::waitUntil([this] { return find(QStringLiteral("character-group-menu"))->isVisible(); }));
            // Emits the button's signal in place of a click. The frame grabbed next draws the
            // opened menu, so that warnings from its rows are collected too.
            ASSERT_TRUE(QMetaObject::invokeMethod(find(QStringLiteral("character-group-menu")), "tapped"));
            (void)window->grabWindow();
            testing::drainEvents();
        }
    }
    // Closing is asked for through the button, and the test waits until the button itself reports
    // the panel as gone.
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "closePanel"));
    ASSERT_TRUE(testing::waitUntil([button] { return !button->property("panelShown").toBool(); }));
}

} // namespace
} // namespace pelmora
