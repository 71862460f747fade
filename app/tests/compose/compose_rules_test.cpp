/*
 * Pins the composer's layout, shortcut, action bar and schedule rules as plain input-to-output
 * checks, with no window or event loop. Most tests walk a table of cases or probe both sides of a
 * threshold, so moving a breakpoint or rewording a label fails here first. Several rules feed each
 * other: the post found for the edited id decides heading and header, and the key sequences
 * offered window-wide are fed back through the key handler's rule. Readiness counts are passed as
 * three numbers in the order ready, needing attention, hand-off.
 */
#include "ui/compose/compose_rules.h"
#include "ui/compose/schedule_sheet.h"

#include "state_fakes.h"

#include <QKeySequence>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelmora {
namespace compose_rules_test {

TEST(ComposeLayout, TwoPanesFrom1180AndAClampedPreviewPane)
{
    // The breakpoint is inclusive: 1179 still gives one pane, 1180 gives two.
    EXPECT_FALSE(composeShowsBothPanes(1179));
    EXPECT_TRUE(composeShowsBothPanes(1180));
    EXPECT_FALSE(composeShowsBothPanes(719));
    // The three widths cover the middle and both clamps. 1180 gives 34 percent, 401.2; 2000 would
    // give 680 and is capped at 580; 800 would give 272 and is raised to 380.
    EXPECT_DOUBLE_EQ(composePreviewPaneWidth(1180), 401.2);
    EXPECT_DOUBLE_EQ(composePreviewPaneWidth(2000), 580);
    EXPECT_DOUBLE_EQ(composePreviewPaneWidth(800), 380);
}

TEST(ComposeLayout, HeaderFollowsTheEditedPostOnlyWhileItIsADraftOrScheduled)
{
    // The published post is in the list on purpose: its id can be found, yet it must not count as
    // being edited.
    const QList<PostPtr> posts = { testing::makePost(QStringLiteral("d"), PostStatus::draft),
        testing::makePost(QStringLiteral("s"), PostStatus::scheduled),
        testing::makePost(QStringLiteral("p"), PostStatus::published) };
    struct Case {
        std::optional<QString> editing;
        QString heading;
    };
    // Each element names Case because a range-for over a braced list deduces its type from the
    // elements, which bare inner braces would not allow.
    for (const Case& c :
        { Case { std::nullopt, QStringLiteral("New post") }, Case { QStringLiteral("d"), QStringLiteral("Edit draft") },
            Case { QStringLiteral("s"), QStringLiteral("Edit scheduled post") },
            Case { QStringLiteral("p"), QStringLiteral("New post") },
            Case { QStringLiteral("gone"), QStringLiteral("New post") } }) {
        // Null stands for three situations alike: no id, an id that matches no post, and a post
        // whose status is neither draft nor scheduled. Heading and header then need only this
        // pointer.
        const PostPtr edited = editedPostOf(c.editing, posts);
        EXPECT_EQ(composeHeading(edited), c.heading) << c.editing.value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(composeHeaderShown(true, edited), edited != nullptr) << "compact windows show it only while editing";
        EXPECT_TRUE(composeHeaderShown(false, edited));
    }
    // Without the header only the 40 comes off: 800 - 40 = 760. With it the result falls by a
    // further 78, which is more than the 52 passed in, so the header costs additional space beyond
    // that argument.
    EXPECT_DOUBLE_EQ(composeAvailableHeight(800, 40, false, 52), 760);
    EXPECT_DOUBLE_EQ(composeAvailableHeight(800, 40, true, 52), 682);
}

TEST(ComposeLayout, StarterChipsOnlyOnAnEmptyPostWithoutThreadPartsOutsideArticleMode)
{
    ComposerState s;
    EXPECT_TRUE(composeStartersShown(s));
    s.contentWarning = QStringLiteral("spoilers");
    EXPECT_TRUE(composeStartersShown(s)) << "a content warning alone keeps them";
    // Each entry makes one change that must hide the chips by itself. Setting an optional or
    // adding a part is enough, even when the part is an empty string or the article is
    // default-constructed. The std::function type is needed because every lambda has its own type.
    const std::function<void(ComposerState&)> changes[] = {
        [](ComposerState& c) { c.text = QStringLiteral("a"); },
        [](ComposerState& c) { c.title.emplace(QStringLiteral("a")); },
        [](ComposerState& c) { c.link.emplace(QStringLiteral("a")); },
        [](ComposerState& c) { c.additionalParts = { QString() }; },
        [](ComposerState& c) { c.article.emplace(); },
    };
    int change = 0;
    for (const auto& apply : changes) {
        // A fresh state per change keeps an earlier change from hiding the chips on behalf of a
        // later one.
        auto c = std::make_unique<ComposerState>();
        apply(*c);
        EXPECT_FALSE(composeStartersShown(*c)) << change++;
    }
    ComposerState blank;
    // Whitespace counts as empty text, so the chips stay until a visible character is typed.
    blank.text = QStringLiteral("   \n");
    EXPECT_TRUE(composeStartersShown(blank)) << "blank words are no words";
}

TEST(ComposeShortcuts, ExactlyControlOrMetaWithReturnEnterOrS)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ComposeShortcut expected;
    };
    // Exactly one of Control and Meta must be held: both together give none, as does adding Shift
    // or Alt. The keypad flag is the exception, since Qt sets it for the numeric keypad's Enter,
    // which must still publish.
    const Case cases[] = {
        { Qt::Key_Return, Qt::ControlModifier, ComposeShortcut::publish },
        { Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, ComposeShortcut::publish },
        { Qt::Key_Return, Qt::MetaModifier, ComposeShortcut::publish },
        { Qt::Key_S, Qt::ControlModifier, ComposeShortcut::saveDraft },
        { Qt::Key_S, Qt::MetaModifier, ComposeShortcut::saveDraft },
        { Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, ComposeShortcut::none },
        { Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, ComposeShortcut::none },
        { Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier, ComposeShortcut::none },
        { Qt::Key_S, Qt::MetaModifier | Qt::ShiftModifier, ComposeShortcut::none },
        { Qt::Key_Return, Qt::NoModifier, ComposeShortcut::none },
        { Qt::Key_S, Qt::NoModifier, ComposeShortcut::none },
        { Qt::Key_A, Qt::ControlModifier, ComposeShortcut::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeShortcutOf(c.key, c.modifiers), c.expected) << c.key << " " << c.modifiers.toInt();
}

TEST(ComposeShortcuts, TheWindowWideSequencesAreThePressesTheKeyHandlerReads)
{
    // Round trip: each advertised sequence is parsed and its press handed to composeShortcutOf,
    // which must return the shortcut it came from. Changing one side alone breaks this.
    for (const ComposeShortcut shortcut : { ComposeShortcut::publish, ComposeShortcut::saveDraft }) {
        const QStringList keys = composeShortcutKeys(shortcut);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(keys.isEmpty());
        for (const QString& text : keys) {
            const QKeySequence sequence(text);
            // A sequence may hold several chords, such as "Ctrl+K, S". One is required because
            // only the first is read below, and reading it needs a non-empty sequence.
            ASSERT_EQ(sequence.count(), 1) << text.toStdString();
            const QKeyCombination press = sequence[0];
            EXPECT_EQ(composeShortcutOf(press.key(), press.keyboardModifiers()), shortcut) << text.toStdString();
        }
    }
    EXPECT_TRUE(composeShortcutKeys(ComposeShortcut::none).isEmpty());
}

TEST(ComposeShortcuts, ThePasteKeys)
{
    EXPECT_TRUE(composePasteKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_TRUE(composePasteKey(Qt::Key_V, Qt::MetaModifier));
    // Paste is as strict about extra modifiers as the other shortcuts: Shift turns the press down.
    EXPECT_FALSE(composePasteKey(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(composePasteKey(Qt::Key_V, Qt::NoModifier));
    EXPECT_FALSE(composePasteKey(Qt::Key_C, Qt::ControlModifier));
}

TEST(ComposeActionBar, DisabledReasonsFirstMatchWins)
{
    struct Case {
        bool empty;
        ComposerReadiness readiness;
        std::optional<QString> reason;
    };
    // An empty post is refused even with two networks ready, and three zeros mean no account is
    // picked. Any count needing attention blocks, whatever else is ready, with singular or plural
    // wording. Hand-off alone is enough to post, so { 0, 0, 1 } yields no reason.
    const Case cases[] = {
        { true, { 2, 0, 0 }, QStringLiteral("Write something or add media first") },
        { false, { 0, 0, 0 }, QStringLiteral("Pick at least one account under \"Post to\"") },
        { false, { 2, 1, 0 }, QStringLiteral("1 network needs attention; see the previews") },
        { false, { 0, 2, 1 }, QStringLiteral("2 networks need attention; see the previews") },
        { false, { 0, 0, 1 }, std::nullopt },
        { false, { 3, 0, 0 }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(postDisabledReason(c.empty, c.readiness), c.reason);
}

TEST(ComposeActionBar, DotsLabelsAndTooltips)
{
    const QVariantList dots = readinessDots({ 2, 1, 0 });
    // A zero count gets no dot, so { 2, 1, 0 } gives two. The size is asserted first because the
    // lines below index into the list.
    ASSERT_EQ(dots.size(), 2);
    EXPECT_EQ(dots[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("2 ready"));
    EXPECT_EQ(dots[1].toMap()[QStringLiteral("label")].toString(), QStringLiteral("1 need attention"));
    EXPECT_TRUE(dots[1].toMap()[QStringLiteral("tappable")].toBool());
    EXPECT_EQ(dots[1].toMap()[QStringLiteral("tone")].toString(), QStringLiteral("danger"));
    // With the first two counts zero, the hand-off dot moves up to index 0; positions are not
    // fixed per kind.
    EXPECT_EQ(readinessDots({ 0, 0, 3 })[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("3 hand-off"));
    EXPECT_TRUE(readinessDots({}).isEmpty());
    EXPECT_EQ(readinessTotal({ 2, 1, 1 }), 4);

    const QString longLabel = QStringLiteral("Schedule for Mon 9:30 AM");
    // A zero total drops the number from the label. Once the second argument is true the count no
    // longer shows, and either of the two flags after it shortens the long label to "Schedule".
    EXPECT_EQ(postButtonLabel(0, false, false, false, longLabel), QStringLiteral("Post"));
    EXPECT_EQ(postButtonLabel(3, false, false, true, longLabel), QStringLiteral("Post to 3"))
        << "blocked ones count too";
    EXPECT_EQ(postButtonLabel(3, true, false, true, longLabel), QStringLiteral("Schedule"));
    EXPECT_EQ(postButtonLabel(3, true, false, false, longLabel), longLabel);
    EXPECT_EQ(postButtonLabel(3, true, true, false, longLabel), QStringLiteral("Schedule"));

    // A disabled reason replaces the shortcut hint; the flag picks between hint and queue text
    // when there is no reason.
    EXPECT_EQ(postButtonTooltip(QStringLiteral("why"), false), QStringLiteral("why"));
    EXPECT_EQ(postButtonTooltip(std::nullopt, false), QStringLiteral("Ctrl+Enter"));
    EXPECT_EQ(postButtonTooltip(std::nullopt, true), QStringLiteral("Adds it to the queue"));
    EXPECT_EQ(scheduleChipText(true, QStringLiteral("Mar 2, 9:00 AM")), QStringLiteral("From Mar 2, 9:00 AM"));
    EXPECT_EQ(scheduleChipText(false, QStringLiteral("Mar 2")), QStringLiteral("Mar 2"));
    EXPECT_EQ(scheduleChipTooltip(true), QStringLiteral("Each network goes out at its own time"));
    EXPECT_TRUE(scheduleChipTooltip(false).isEmpty());

    EXPECT_EQ(confirmPostTitle(1), QStringLiteral("Post to 1 network?"));
    EXPECT_EQ(confirmPostTitle(3), QStringLiteral("Post to 3 networks?"));
}

TEST(ComposeActionBar, ArrangementByWindowAndBarWidth)
{
    // The compact flag decides before width is looked at, so even 2000 stays compact. Otherwise
    // the last argument picks the minimum for the full bar: 460 without a time, 780 with one. That
    // is why 700 gives both answers.
    EXPECT_EQ(actionBarArrangement(true, 2000, false), QStringLiteral("compact"));
    EXPECT_EQ(actionBarArrangement(false, 700, true), QStringLiteral("short")) << "a time needs 780";
    EXPECT_EQ(actionBarArrangement(false, 700, false), QStringLiteral("full"));
    EXPECT_EQ(actionBarArrangement(false, 459, false), QStringLiteral("short"));
    EXPECT_EQ(actionBarArrangement(false, 460, false), QStringLiteral("full"));
    EXPECT_EQ(actionBarArrangement(false, 780, true), QStringLiteral("full"));
}

TEST(ScheduleSheetDefaults, RoundsUpToTheNextQuarterHour)
{
    // A time already on a quarter is kept, but a single second past it moves on: 9:00:01 becomes
    // 9:15. Rounding carries over midnight, so 23:50 on March 1 becomes 0:00 on March 2.
    EXPECT_EQ(roundUpToQuarter(DateTime::utc(2026, 3, 1, 9, 0)), DateTime::utc(2026, 3, 1, 9, 0));
    EXPECT_EQ(roundUpToQuarter(DateTime::utc(2026, 3, 1, 9, 0, 1)), DateTime::utc(2026, 3, 1, 9, 15));
    EXPECT_EQ(roundUpToQuarter(DateTime::utc(2026, 3, 1, 23, 50)), DateTime::utc(2026, 3, 2, 0, 0));
    // The constant is an ordinary DateTime at the Unix epoch, so a schedule set to that very
    // moment could not be told apart from it.
    EXPECT_TRUE(kClearSchedule.isAtSameMomentAs(DateTime::fromMillisecondsSinceEpoch(0)));
}

} // namespace compose_rules_test
} // namespace pelmora
