/*
 * Drives the compose screen through simulated keys, mouse, drag events and accessibility actions,
 * then checks both what the scene shows and what the ComposerNotifier holds. A test opens a window
 * through the fixture, looks items up by object name, acts on them and waits until state and scene
 * have caught up. Window, clock and settings come from MainWindowTest, and the workspace is asked
 * for only once a window has been opened. Tests that open several windows in a loop reset the
 * window and drain events between rounds. The two track details tests share one static list of
 * warnings, which they clear before they start.
 */
#include "main_window_fixture.h"

#include "state/composer/composer_notifier.h"

#include "state/account_store.h"
#include "state/results/publishing_sequence.h"
#include "storage/account_repository.h"
#include "theme/pm_theme_state.h"
#include "ui/compose/account_grid_section.h"
#include "ui/compose/publishing_order_editor.h"

#include "model_roles.h"
#include "ui/compose/schedule_sheet_state.h"
#include "widgets/toast_host.h"
#include <QAccessible>
#include <QAccessibleActionInterface>

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QQuickTextDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCursor>

namespace pelmora {
namespace compose_window_test {

using testing::MainWindowTest;

// GoogleTest builds a new instance for each test, so fixture members set by one test do not reach
// the next. The helpers that assert return void because ASSERT macros need it. A failed ASSERT
// ends only the helper it stands in, and the test body that called it carries on.
class ComposeWindowTest : public MainWindowTest {
protected:
    // Set in the constructor, the flag is in place before SetUp and before a test can open the
    // window.
    ComposeWindowTest() { virtualPublishing = true; }

    // The state is looked up again on each call, so a loop that replaces the window does not hold
    // the old window's object. It is null while the screen is absent. Most callers use the result
    // at once, so the compose screen has to be up first.
    QObject* screenState() const
    {
        QQuickItem* screen = find(QStringLiteral("composeScreen"));
        return screen ? screen->property("screenState").value<QObject*>() : nullptr;
    }
    // The keys go to the window, not to an item, so the text lands in whatever has the focus and
    // the caller must focus a field first. The conversion gives 0 for a character outside Latin-1,
    // so the helper is for plain text such as the words used below.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }
    // The press goes to the window at the item's centre in scene coordinates, so it reaches
    // whatever lies on top at that point. The item has to be shown already, inside the window and
    // uncovered. The helper does not wait or scroll for it.
    void click(const QString& name)
    {
        QQuickItem* item = shownItem(window->contentItem(), name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The height is fixed at 800. Tests that need more room call open themselves and repeat the
    // wait for the editor, because lookups made before that wait could find nothing.
    void openCompose(int width)
    {
        open(width, 800);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }))
            << "the app opens on the compose screen";
        EXPECT_EQ(location(), QStringLiteral("/compose"));
    }
    /// The wide compose screen with "Hello" typed into the editor and its schedule button pressed; the
    /// sheet is ready once `ready` is shown.
    void writeAndOpenSchedule(const QString& ready)
    {
        openCompose(1280);
        find(QStringLiteral("editor-text"))->forceActiveFocus();
        type(QStringLiteral("Hello"));
        // The composer belongs to the workspace of the window just opened, so it is fetched after
        // openCompose and not earlier.
        ComposerNotifier* composer = testing::openedWorkspace().composer;
        // The words must have reached the composer before the button is pressed, or the sheet
        // could open on a post that is still empty.
        ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("Hello"); }));
        click(QStringLiteral("compose-schedule"));
        // The search starts at the window's content item because popups are drawn in an overlay
        // beneath it, not inside the compose screen.
        ASSERT_TRUE(testing::waitUntil([&] { return shownItem(window->contentItem(), ready); }));
    }
};

// Each boundary is tried one unit to either side. From 719 to 720 the action bar goes from compact
// to full while one pane remains, and from 1179 to 1180 the second pane appears while the bar
// stays full. The two switches are therefore shown to be independent of each other.
TEST_F(ComposeWindowTest, TheLayoutSwitchesAtTheWidthClassBoundaries)
{
    struct Case {
        int width;
        bool bothPanes;
        QString arrangement;
    };
    // The shell's navigation takes part of the width; the action bar's own width picks its row.
    for (const Case& c : { Case { 719, false, QStringLiteral("compact") }, Case { 720, false, QStringLiteral("full") },
             Case { 1179, false, QStringLiteral("full") }, Case { 1180, true, QStringLiteral("full") } }) {
        SCOPED_TRACE(c.width);
        openCompose(c.width);
        // The state is waited for before the items, so a failure tells whether the layout decision
        // or the drawing of it went wrong.
        ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("bothPanes").toBool() == c.bothPanes; }));
        // The panes cross-fade when the layout changes.
        ASSERT_TRUE(testing::waitUntil([&] {
            // All three conditions have to hold at the same moment. Checked one after another,
            // they could pass at different stages of the fade.
            return shown(QStringLiteral("compose-pane-switch")) == !c.bothPanes
                && shown(QStringLiteral("compose-write-column"))
                && shown(QStringLiteral("compose-preview-pane")) == c.bothPanes;
        }));
        // The previews' header stands above them only beside the write side; a narrow window makes none.
        EXPECT_EQ(shown(QStringLiteral("preview-header-title")), c.bothPanes);
        // The line above asks whether the header is visible, this one whether it exists at all. At
        // 1179 a hidden header would pass the first check and fail this one.
        EXPECT_EQ(find(QStringLiteral("preview-header-title")) != nullptr, c.bothPanes);
        EXPECT_EQ(find(QStringLiteral("compose-action-bar"))->property("arrangement").toString(), c.arrangement);
        // The window goes and its pending events are worked off before the next width opens, so
        // the next round's lookups meet one window only.
        window.reset();
        testing::drainEvents();
    }
}

// Below the width of both panes the previews are made when the person first switches to them, and kept
// after: a person who only writes holds no preview cards, one who looks sees them as before.
TEST_F(ComposeWindowTest, ANarrowWindowMakesThePreviewCardsWhenThePreviewIsFirstShown)
{
    // A width of 800 lies between the 720 and 1180 boundaries, so the screen shows one pane at a
    // time and has the switch that the test presses.
    openCompose(800);
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    // The card's name is built from the first selected account, so the selection must have arrived
    // before the name can be formed.
    ASSERT_TRUE(testing::waitUntil([&] { return !composer->selectedIds().isEmpty(); }));
    const QString card = QStringLiteral("preview-card-") + composer->selectedIds().first();
    QQuickItem* list = find(QStringLiteral("compose-preview-list"));
    ASSERT_NE(list, nullptr);
    // Pending work runs before the checks for absence. Without this, cards that were about to be
    // made would be missed and the test would pass too early.
    testing::drainEvents();
    // The list itself exists from the start and only its rows are held back, which is why it can
    // be found above while its count is still 0.
    EXPECT_EQ(list->property("count").toInt(), 0);
    EXPECT_EQ(find(card), nullptr);
    EXPECT_EQ(find(QStringLiteral("text-card-master")), nullptr);
    EXPECT_EQ(find(QStringLiteral("preview-empty")), nullptr) << "nor the pane's empty state";

    click(QStringLiteral("compose-pane-preview"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(card); })) << "the previews show once chosen";
    EXPECT_EQ(list->property("count").toInt(), composer->selectedIds().size());
    ASSERT_NE(find(QStringLiteral("preview-empty")), nullptr) << "made with the cards";
    EXPECT_FALSE(shown(QStringLiteral("preview-empty"))) << "and out of sight while there are cards";
    EXPECT_FALSE(shown(QStringLiteral("preview-header-title")));

    click(QStringLiteral("compose-pane-write"));
    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("compose-preview-pane")); }));
    // The pane is hidden by now, so the card is looked for by existence. A check for visibility
    // would fail even though the card was kept.
    EXPECT_NE(find(card), nullptr) << "cards once made are kept";
}

// Files dragged over the editor card cover it with the drop overlay while they are over it; words dragged
// over it bring none.
TEST_F(ComposeWindowTest, FilesDraggedOverTheEditorShowTheDropOverlayOnlyWhileThere)
{
    openCompose(1280);
    QQuickItem* card = find(QStringLiteral("editor-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(shown(QStringLiteral("editor-drop-overlay")));
    // The point is worked out once and used for both drags, which relies on the card staying where
    // it is between them.
    const QPoint over = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    // The drag is played with hand-made events, an enter followed by a move at the same point. The
    // events only point to the mime data and do not own it, so the data must outlive the drag.
    // Both callers keep theirs on the stack until after leave.
    const auto dragOver = [&](QMimeData& data) {
        QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QDragMoveEvent move(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
    };
    const auto leave = [&] {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(window.get(), &left);
    };

    QMimeData words;
    words.setText(QStringLiteral("only words"));
    dragOver(words);
    EXPECT_FALSE(shown(QStringLiteral("editor-drop-overlay")));
    // The first drag is ended before the second begins, so the overlay seen later can only come
    // from the files.
    leave();

    QMimeData files;
    // The test does not create this file. The overlay has to appear on the strength of the local
    // file URL in the mime data alone.
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/photo.png")) });
    dragOver(files);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("editor-drop-overlay")); }));
    QQuickItem* overlay = find(QStringLiteral("editor-drop-overlay"));
    EXPECT_EQ(overlay->size(), card->size()) << "it covers the whole card";
    leave();
    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("editor-drop-overlay")); }));
}

// A preview card's customise button opens that account's copy: Cancel keeps the main post, Save stores
// the words the person typed for that network alone, and Reset brings the main post back.
TEST_F(ComposeWindowTest, ThePreviewCardsCustomiseButtonEditsThatAccountsCopy)
{
    // Tall enough that the first account's preview card stands in the window beside every demo account's card
    // (TikTok's is a tall portrait one).
    open(1280, 1600);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    // Typed keys go to the focused item, so the editor takes the focus before the text is sent.
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    type(QStringLiteral("Hello"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("Hello"); }));
    ASSERT_FALSE(composer->selectedIds().isEmpty());
    const QString account = composer->selectedIds().first();
    const QString button = QStringLiteral("preview-customise-") + account;
    // Returns a copy of the account's overrides, or nothing when it has none. Copying means the
    // caller does not hold a pointer into the composer's state while Save or Reset changes that
    // state.
    const auto own = [&]() -> std::optional<PostOverrides> {
        const PostOverrides* found = composer->state().overrides.find(account);
        return found ? std::optional<PostOverrides>(*found) : std::nullopt;
    };
    // Waits for the sheet's text field, so code that follows may use the field at once. The field
    // is looked up again after each opening, because the one from an earlier opening need not
    // exist any more.
    const auto openSheet = [&] {
        clickShown(button);
        ASSERT_TRUE(
            testing::waitUntil([&] { return shownItem(window->contentItem(), QStringLiteral("customize-text")); }));
    };
    ASSERT_TRUE(testing::waitUntil([&] { return shownItem(window->contentItem(), button) != nullptr; }));
    EXPECT_TRUE(shownNamed(button)->property("tooltip").toString().startsWith(QStringLiteral("Customize for ")));
    EXPECT_FALSE(shownNamed(button)->property("active").toBool());

    openSheet();
    QQuickItem* field = shownNamed(QStringLiteral("customize-text"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Hello"));
    // Reset is offered only once there is a copy to drop. It is absent here and pressed in the
    // third round, after Save has stored one.
    EXPECT_EQ(shownNamed(QStringLiteral("customize-reset")), nullptr);
    // Setting the property replaces the whole text wherever the cursor stands, while typed keys
    // would be added to the main post's words already in the field.
    field->setProperty("text", QStringLiteral("Not this"));
    clickShown(QStringLiteral("customize-cancel"));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return shownItem(window->contentItem(), QStringLiteral("customize-text")) == nullptr; }));
    EXPECT_FALSE(own()) << "Cancel changes nothing";

    openSheet();
    field = shownNamed(QStringLiteral("customize-text"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Hello")) << "the sheet opens afresh";
    field->setProperty("text", QStringLiteral("Hello, fediverse"));
    snapshot(QStringLiteral("customize-sheet"));
    clickShown(QStringLiteral("customize-save"));
    // The copy has to exist before the next line reads its text, since reading through an empty
    // optional is undefined.
    ASSERT_TRUE(testing::waitUntil([&] { return own().has_value(); }));
    EXPECT_EQ(own()->text, QStringLiteral("Hello, fediverse"));
    EXPECT_EQ(composer->text(), QStringLiteral("Hello")) << "the main post stays as it was";
    // The button is looked up inside the predicate and tested for null first, because the card may
    // be redrawn while its state changes.
    ASSERT_TRUE(
        testing::waitUntil([&] { return shownNamed(button) && shownNamed(button)->property("active").toBool(); }));

    // The third opening shows that the sheet now starts from the account's own words and no longer
    // from the main post.
    openSheet();
    EXPECT_EQ(
        shownNamed(QStringLiteral("customize-text"))->property("text").toString(), QStringLiteral("Hello, fediverse"));
    clickShown(QStringLiteral("customize-reset"));
    ASSERT_TRUE(testing::waitUntil([&] { return !own().has_value(); }));
}

TEST_F(ComposeWindowTest, TypingKeepsTheCursorAndARevisionReloadPutsItAtTheEnd)
{
    openCompose(1280);
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    type(QStringLiteral("hello #world"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("hello #world"); }));
    // Position 5 is right behind "hello". The comma typed there makes "hello, #world" and the
    // cursor must then stand at 6. A field that reloaded its text on each key would typically
    // throw the cursor elsewhere.
    editor->setProperty("cursorPosition", 5);
    type(QStringLiteral(","));
    // There is no wait here: a typed character is expected in the composer as soon as the key
    // event has been handled.
    EXPECT_EQ(composer->text(), QStringLiteral("hello, #world"));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 6) << "typing never moves the cursor";

    // prefill changes the text from the composer's side, which is the case in which the field must
    // reload and the cursor may move.
    composer->prefill(QStringLiteral("Worth a read: "));
    ASSERT_TRUE(
        testing::waitUntil([&] { return editor->property("text").toString() == QStringLiteral("Worth a read: "); }));
    // "Worth a read: " has 14 characters with its trailing space, so 14 is the position behind the
    // last one.
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 14);
}

TEST_F(ComposeWindowTest, ControlEnterInTheEditorAsksBeforePostingAndShiftMakesItNoShortcut)
{
    // The setting is written before the window opens, so the screen starts with the question
    // switched on.
    setSetting(QStringLiteral("confirmBeforePosting"), true);
    openCompose(1280);
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    type(QStringLiteral("Hello"));
    // The post holds text only. A selected network that demands media would keep canPost false, so
    // those are left out before the wait. On a timeout the screen's own reason is printed.
    leaveOutNetworksThatNeedMedia();
    ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }))
        << screenState()->property("disabledReason").toString().toStdString();
    // The combination with Shift comes first, while nothing is open. In the other order the dialog
    // would already be showing and its absence could not be checked.
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    testing::drainEvents();
    EXPECT_FALSE(shown(QStringLiteral("composeConfirmOk")));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("composeConfirmOk")); }));
    snapshot(QStringLiteral("compose-confirm"));
    // Both key presses went to the focused editor, so the unchanged text covers Ctrl+Shift+Return
    // as well as Ctrl+Return.
    EXPECT_EQ(testing::openedWorkspace().composer->text(), QStringLiteral("Hello"))
        << "the shortcut wrote no line break";
}

// The confirmation is made from its file when asked and let go of once it has closed: asked again, it is made
// anew, with the window's layout as it is by then and its answers reaching the post.
TEST_F(ComposeWindowTest, TheConfirmationAskedAgainAfterACancelIsMadeAnewForTheWindowAsItIsThen)
{
    setSetting(QStringLiteral("confirmBeforePosting"), true);
    openCompose(1280);
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    // The text is set on the composer and the editor is not focused, so the first question is
    // asked without the test having placed the cursor in the field. The second time, the editor is
    // focused first.
    composer->setText(QStringLiteral("Hello"));
    leaveOutNetworksThatNeedMedia();
    ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }))
        << screenState()->property("disabledReason").toString().toStdString();
    QQuickItem* page = find(QStringLiteral("composeScreen"));
    ASSERT_NE(page, nullptr);
    // findChild follows QObject parents, not the visual tree, so this works as long as the dialog
    // is a QObject descendant of the compose screen. It gives null when there is none.
    const auto confirmation = [page] { return page->findChild<QObject*>(QStringLiteral("composeConfirmDialog")); };
    EXPECT_EQ(confirmation(), nullptr) << "no question asked yet";

    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("composeConfirmOk")); }));
    // A QPointer turns null when its object is destroyed, which is how the test sees that the
    // dialog was let go of. A plain pointer could not tell, and a new dialog might even be given
    // the same address.
    const QPointer<QObject> first = confirmation();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->property("sheet").toBool()) << "a dialog on a wide window";
    click(QStringLiteral("composeConfirmCancel"));
    ASSERT_TRUE(testing::waitUntil([&] { return first.isNull(); })) << "the closed dialog is let go of";
    EXPECT_EQ(composer->text(), QStringLiteral("Hello")) << "a cancel keeps the post";

    // The width of 480 lies under the 720 boundary, so the second question has to come up in the
    // compact form.
    window->resize(480, 800);
    ASSERT_TRUE(testing::waitUntil([&] { return window->width() == 480; })) << window->width();
    // The resize rearranges the screen, so the test waits until posting is possible again before
    // it presses the shortcut.
    ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }));
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("composeConfirmOk")); }));
    QObject* second = confirmation();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->property("sheet").toBool()) << "a sheet on a compact window";
    click(QStringLiteral("composeConfirmOk"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("publish-progress-headline")); }))
        << "the answer reaches the post";
    EXPECT_TRUE(composer->text().isEmpty()) << "the post left the composer";
    EXPECT_TRUE(advanceUntil([] { return testing::openedWorkspace().activePublishing->state().isEmpty(); }));
    time.advance(4 * PublishProgressTracker::throttle);
    testing::drainEvents();
}

// The confirmation setting is left alone here, and Ctrl+Return is expected to lead straight to the
// progress sheet without a question.
TEST_F(ComposeWindowTest, PostingOpensTheProgressSheetAndCountsItOpen)
{
    openCompose(1280);
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    type(QStringLiteral("Hello"));
    leaveOutNetworksThatNeedMedia();
    ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }))
        << screenState()->property("disabledReason").toString().toStdString();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("publish-progress-headline")); }))
        << screenState()->property("disabledReason").toString().toStdString();
    // The value is a count, not a flag. One posting in a fresh workspace must raise it to exactly
    // 1, so a sheet counted twice would show here.
    EXPECT_EQ(testing::openedWorkspace().publishSheetOpen->value(), 1);
    EXPECT_TRUE(testing::openedWorkspace().composer->text().isEmpty()) << "the composer is ready for the next post";
    // The demo run goes on by itself, on the fixture's time: it ends before the workspace does, and so does
    // the progress sheet's last throttled update, so nothing is left suspended.
    EXPECT_TRUE(advanceUntil([] { return testing::openedWorkspace().activePublishing->state().isEmpty(); }));
    // Four throttle intervals are well past the single one for which an update can be held back,
    // so the last update has run before the events are drained.
    time.advance(4 * PublishProgressTracker::throttle);
    testing::drainEvents();
}

TEST_F(ComposeWindowTest, TheScheduleSheetOpensFromTheScheduleButtonAndAQuickPickSetsTheTime)
{
    // The quick picks are named after their visible label, so the space and capital in the name
    // matter, and a reworded label has to be changed here too.
    writeAndOpenSchedule(QStringLiteral("quick-pick-Tomorrow morning"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    EXPECT_TRUE(shown(QStringLiteral("schedule-calendar")));
    EXPECT_FALSE(shown(QStringLiteral("scheduleRemove"))) << "the post had no time";
    EXPECT_EQ(find(QStringLiteral("schedule-title"))->property("text").toString(), QStringLiteral("Schedule post"));

    // The same card is watched across the click, so the wait below sees its own selected property
    // change and not that of another card.
    QQuickItem* card = find(QStringLiteral("quick-pick-Tomorrow morning"));
    EXPECT_FALSE(card->property("selected").toBool());
    click(QStringLiteral("quick-pick-Tomorrow morning"));
    ASSERT_TRUE(testing::waitUntil([&] { return card->property("selected").toBool(); }));
    const QString label = find(QStringLiteral("scheduleSetLabel"))->property("text").toString();
    EXPECT_TRUE(label.startsWith(QStringLiteral("Set time: "))) << label.toStdString();
    // The character before AM is U+202F, a narrow no-break space, as newer locale data writes it.
    // An ordinary space in the expected text would make the comparison fail although both look
    // alike.
    EXPECT_TRUE(label.endsWith(QStringLiteral("9:00\u202fAM"))) << label.toStdString();

    click(QStringLiteral("scheduleSet"));
    // The pick above only marks the card. The time is looked for in the composer after the Set
    // button, which is the step that hands it over.
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().scheduledAt.has_value(); }));
    const DateTime at = *composer->state().scheduledAt;
    // The moment is turned into local time before the hour is read, because the card's 9:00 is a
    // wall-clock time. Read in UTC, the hour would differ on a machine in another zone.
    const DateTime::Fields f = at.toLocal().fields();
    EXPECT_EQ(f.hour, 9);
    EXPECT_EQ(f.minute, 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("schedule-calendar")); })) << "the sheet closed";
}

// A set time shows as the chip in place of Schedule; its close button takes the time away again.
TEST_F(ComposeWindowTest, AScheduledTimeShowsAsTheChipThatItsCloseButtonTakesAway)
{
    openCompose(1280);
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("compose-schedule")) != nullptr; }));
    // Button and chip stand in for each other: one is shown exactly when the other is not. The
    // test checks both at the start, after the time is set and after it is cleared.
    EXPECT_EQ(shownNamed(QStringLiteral("compose-schedule-chip")), nullptr);

    // The time is set on the composer and not through the sheet, so a failure here points to the
    // chip and not to the sheet.
    composer->setSchedule(DateTime::local(2031, 3, 4, 9, 0));
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("compose-schedule-chip")) != nullptr; }));
    EXPECT_EQ(shownNamed(QStringLiteral("compose-schedule")), nullptr);
    // On a wide window the time reads whole.
    QQuickItem* time = shownNamed(QStringLiteral("compose-schedule-time"));
    // In this test the local name hides the fixture's clock of the same name. Code added below
    // that wants to advance the clock has to write this->time.
    ASSERT_NE(time, nullptr);
    EXPECT_FALSE(time->property("text").toString().isEmpty());
    // The implicit width is what the whole text needs. A smaller actual width would mean the text
    // is shortened, for example 90 units given to a text that needs 120.
    EXPECT_GE(time->width(), time->implicitWidth()) << "the time is cut to " << time->width();

    clickShown(QStringLiteral("compose-schedule-clear"));
    ASSERT_TRUE(testing::waitUntil([&] { return !composer->state().scheduledAt.has_value(); }));
    EXPECT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("compose-schedule-chip")) == nullptr; }));
    EXPECT_NE(shownNamed(QStringLiteral("compose-schedule")), nullptr);
}

// The notes stand under the pickers.
TEST_F(ComposeWindowTest, TheScheduleSheetListsItsNotesUnderThePickers)
{
    openCompose(1280);
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    type(QStringLiteral("Hello"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("Hello"); }));
    // Every connected account goes into the post before the sheet opens, so the sheet has the full
    // mix of networks to write its notes about.
    QStringList all;
    for (const ConnectedAccount& a : testing::openedWorkspace().accounts->accounts())
        all.append(a.id);
    composer->selectAccounts(all);
    click(QStringLiteral("compose-schedule"));
    ASSERT_TRUE(testing::waitUntil([&] { return shownItem(window->contentItem(), QStringLiteral("schedule-notes")); }));
    QQuickItem* notes = find(QStringLiteral("schedule-notes"));
    // The item can be visible before it has been laid out. Measured at height 0, the scroll end
    // computed below would be wrong.
    ASSERT_TRUE(testing::waitUntil([&] { return notes->height() > 0; }));

    // Scrolled to the end of the sheet's body, the notes are in view.
    QQuickItem* flick = notes->parentItem() ? notes->parentItem()->parentItem() : nullptr;
    // The climb goes from the notes to their parent, to the flickable's content item and then to
    // the flickable itself, with a null check at each step. Another container put around the notes
    // would make it stop one level short, and the properties read below would be missing.
    flick = flick ? flick->parentItem() : nullptr;
    ASSERT_NE(flick, nullptr);
    // The last scroll position is the content height less the visible height: 900 of content in a
    // view of 600 gives 300. Content shorter than the view gives a negative number, which the next
    // line raises to 0.
    const qreal end = flick->property("contentHeight").toReal() - flick->height();
    flick->setProperty("contentY", std::max<qreal>(0, end));
    testing::drainEvents();
    // The position is taken relative to the view, not to the content, so a value from 0 to the
    // view's height means that the top edge of the notes can be seen.
    const QPointF top = notes->mapToItem(flick, QPointF(0, 0));
    EXPECT_GE(top.y(), 0);
    EXPECT_LE(top.y(), flick->height());
}

// The state of the open schedule sheet, reached through its content (the sheet itself is a popup).
ScheduleSheetState* openScheduleState(QQuickItem* content)
{
    // The property carries a plain QObject pointer, so the cast checks the type. Null comes back
    // for missing content, an unset property or an object of another type, and callers assert on
    // the result before using it.
    return content ? qobject_cast<ScheduleSheetState*>(content->property("sheetState").value<QObject*>()) : nullptr;
}

TEST_F(ComposeWindowTest, TheCalendarDrawsYesterdayFaintAndTakesNoTapOnIt)
{
    // The sheet stays open for the whole test, since the state and calendar pointers taken next
    // belong to it.
    writeAndOpenSchedule(QStringLiteral("schedule-calendar"));
    ScheduleSheetState* st = openScheduleState(find(QStringLiteral("schedule-content")));
    ASSERT_NE(st, nullptr);
    ScheduleCalendar* cal = st->calendar();
    // Today is asked of the calendar and not of the system clock, so the test agrees with the date
    // the sheet itself works with.
    const QDate today = cal->today();
    const QDate yesterday = today.addDays(-1);
    // The day's cell in the month shown, moving the calendar to its month when need be.
    const auto cellOf = [&](QDate day) -> QQuickItem* {
        // Year times 12 plus month puts the months on one line, so the turn of a year needs no
        // special case: December 2030 is 24372 and January 2031 is 24373. The loop also stops when
        // the calendar can go no further, and the cell is then simply not found.
        while (cal->year() * 12 + cal->month() > day.year() * 12 + day.month() && cal->canGoBack())
            cal->goBack();
        while (cal->year() * 12 + cal->month() < day.year() * 12 + day.month() && cal->canGoForward())
            cal->goForward();
        QQuickItem* cell = nullptr;
        // The numbers carry no leading zeros, so a day in March is named like
        // schedule-day-2031-3-4.
        const QString name = QStringLiteral("schedule-day-%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
        // The predicate stores the cell as it finds it. The result of the wait is ignored on
        // purpose: after a timeout the pointer is still null, and callers assert on that.
        testing::waitUntil([&] { return (cell = shownNamed(name)) != nullptr; });
        return cell;
    };
    QQuickItem* past = cellOf(yesterday);
    ASSERT_NE(past, nullptr);
    EXPECT_FALSE(past->property("pickable").toBool());
    EXPECT_FALSE(past->isEnabled());
    // The colour is copied now, because cellOf may move the calendar to another month later and
    // yesterday's cell may be gone by then.
    const QColor pastInk = shownItem(past, QStringLiteral("schedule-day-number"))->property("color").value<QColor>();
    const qint64 picked = st->pickedMs();
    const QPoint centre = past->mapToScene(QPointF(past->width() / 2, past->height() / 2)).toPoint();
    // The mouse is used directly on the cell's centre, so the tap is really delivered even though
    // the cell is disabled. Comparing the chosen moment before and after shows whether it had an
    // effect.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    testing::drainEvents();
    EXPECT_EQ(st->pickedMs(), picked) << "a tap on yesterday chooses nothing";

    QQuickItem* now = cellOf(today);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->property("pickable").toBool());
    EXPECT_TRUE(now->isEnabled());
    // A day ahead that is not the chosen one (the sheet opens on today or tomorrow) is drawn in ink.
    QQuickItem* ahead = cellOf(today.addDays(2));
    ASSERT_NE(ahead, nullptr);
    // The chosen day may be drawn in a colour of its own, so the comparison is only meaningful if
    // this day is not the chosen one. Hence the assertion and not a mere expectation.
    ASSERT_FALSE(ahead->property("chosen").toBool());
    const QColor aheadInk = shownItem(ahead, QStringLiteral("schedule-day-number"))->property("color").value<QColor>();
    EXPECT_NE(pastInk, aheadInk) << "yesterday is drawn faint";
}

TEST_F(ComposeWindowTest, TheRandomTimeCardDrawsAMinuteAndTheSheetSchedulesIt)
{
    writeAndOpenSchedule(QStringLiteral("schedule-random-card"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    click(QStringLiteral("schedule-random-card"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("random-time")); }));
    EXPECT_FALSE(shown(QStringLiteral("schedule-calendar"))) << "the panel takes the calendar's place";
    EXPECT_TRUE(shown(QStringLiteral("random-preset-next7Days")));
    const ScheduleSheetState* st = openScheduleState(find(QStringLiteral("schedule-content")));
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(st->model()->drawnMoment());
    // The drawn moment is copied before Set is pressed. Afterwards the sheet closes, and the state
    // and model it was read from should not be used any more.
    const DateTime drawn = *st->model()->drawnMoment();
    EXPECT_EQ(find(QStringLiteral("random-time"))->property("text").toString(), st->randomMomentText());
    // A minute has 60000 milliseconds, so a remainder of 0 means the draw has no stray seconds or
    // milliseconds.
    EXPECT_EQ(drawn.millisecondsSinceEpoch() % 60000, 0);

    click(QStringLiteral("scheduleSet"));
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().scheduledAt.has_value(); }));
    // The comparison is exact: Set must hand over the very moment that was shown and not draw a
    // new one.
    EXPECT_EQ(*composer->state().scheduledAt, drawn);
    EXPECT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("random-time")); })) << "the sheet closed";
}

// The compact picker's grid state and the id of a cell that a tap toggles.
AccountGridSectionState* compactGridOf(QQuickItem* section)
{
    // Null comes back for a missing section or a state of another type, so the caller can assert
    // once on the result.
    return section ? qobject_cast<AccountGridSectionState*>(section->property("sectionState").value<QObject*>())
                   : nullptr;
}

QString toggledCellOf(const AccountGridSectionState& grid)
{
    // Walks the rows in order and returns the first account whose cell can be tapped and does not
    // carry the "brush" icon. Those cells are passed over because the test needs a tap that
    // changes the selection. An empty string means no row fits.
    const AccountCellModel* cells = grid.cells();
    for (int row = 0; row < cells->rowCount(); ++row) {
        const QModelIndex at = cells->index(row);
        if (at.data(testing::roleOf<AccountCellModel>("tappable")).toBool()
            && at.data(testing::roleOf<AccountCellModel>("stateIcon")).toString() != QStringLiteral("brush"))
            return at.data(testing::roleOf<AccountCellModel>("accountId")).toString();
    }
    return {};
}

TEST_F(ComposeWindowTest, TheCompactPickerShowsTheAccountGridAndATapKeepsItsCell)
{
    // The width of 400 is below the 720 boundary, so the picker has to take its compact form.
    openCompose(400);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("target-picker-section")); }));
    EXPECT_FALSE(shown(QStringLiteral("target-picker-chips"))) << "the chips are the wide form";
    AccountGridSectionState* grid = compactGridOf(find(QStringLiteral("target-picker-section")));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return grid->cells()->rowCount() > 0; }));
    EXPECT_EQ(grid->cells()->rowCount(), testing::openedWorkspace().accounts->accounts().size());
    EXPECT_TRUE(shown(QStringLiteral("target-picker-open")));
    EXPECT_FALSE(shown(QStringLiteral("target-picker-summary")));

    const QString id = toggledCellOf(*grid);
    ASSERT_FALSE(id.isEmpty());
    QQuickItem* cell = nullptr;
    // A cell can be found before it has been given its place. The wait therefore also asks for
    // visibility and a width, since the checks below read its geometry.
    ASSERT_TRUE(testing::waitUntil([&] {
        cell = find(QStringLiteral("account-cell-box-") + id);
        return cell && cell->isVisible() && cell->width() > 0;
    }));
    EXPECT_GE(cell->height(), 48);
    // The placement is the grid's own calculation and the cell's geometry is what was drawn.
    // Comparing all four numbers shows that the two agree.
    const QRectF box = *grid->placement().boxOf(id);
    EXPECT_EQ(QRectF(cell->x(), cell->y(), cell->width(), cell->height()), box) << "drawn where it was measured";

    ComposerNotifier* composer = testing::openedWorkspace().composer;
    // The starting state is noted and the test waits for the opposite, so it works whether the tap
    // adds the account to the post or takes it out.
    const bool before = composer->state().selected.contains(id);
    const QPoint centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint();
    // A click below the window's lower edge would reach nothing. This assertion reports that
    // directly, where otherwise the wait further down would time out without a reason.
    ASSERT_LT(centre.y(), window->height());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().selected.contains(id) != before; }));
    ASSERT_TRUE(testing::waitUntil([&] {
        // The composer changes first and the grid's model follows it, so the model is waited for
        // separately. The row is looked up by account again on each try.
        return grid->cells()
                   ->index(grid->cells()->rowOf(id))
                   .data(testing::roleOf<AccountCellModel>("posting"))
                   .toBool()
            != before;
    }));
    // Both sides are pointers, so this holds only if the grid updated the existing cell. A model
    // reset would have made a new one under the same name.
    EXPECT_EQ(find(QStringLiteral("account-cell-box-") + id), cell) << "the same cell took the change";

    // Folding puts the summary in the header's place and is remembered.
    grid->toggle(false);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("target-picker-summary")); }));
    EXPECT_FALSE(shown(QStringLiteral("target-picker-open")));
    EXPECT_FALSE(shown(QStringLiteral("target-picker-grid")));
    // The fold is read back from the settings, which is where it has to be for the next window to
    // open folded.
    EXPECT_TRUE(testing::openedWorkspace().settings->settings().targetPickerFolded);
}

// The workspace's groups as the editor shows them.
PublishingOrderGroups shownOrderGroups()
{
    // The groups are worked out from the accounts and the saved order at the moment of the call.
    // The result is a snapshot, so a test that has moved a row since has to ask again for the new
    // order.
    const testing::OpenWorkspace app = testing::openedWorkspace();
    return publishingOrderGroups(
        PublishingSequence::of(app.accounts->accounts(), app.settings->settings().publishingOrder));
}

TEST_F(ComposeWindowTest, ThePublishingOrderOpensFromTheWidePickerAndMovesAreSaved)
{
    openCompose(1280);
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    const PublishingOrderGroups groups = shownOrderGroups();
    ASSERT_GE(groups.automatic.size(), 3);
    const QString first = groups.automatic[0].id;
    const QString second = groups.automatic[1].id;
    // Only the second account is put into the post, so the mark must appear on its row and be
    // missing on the first. With both chosen, a mark drawn on all rows would go unnoticed.
    composer->selectAccounts({ second });
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("target-picker-publishing-order")); }));
    click(QStringLiteral("target-picker-publishing-order"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("publishing-order-title")); }));
    QQuickItem* editor = find(QStringLiteral("publishing-order-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->property("bottomSheet").toBool()) << "a dialog on wide windows";
    EXPECT_EQ(editor->width(), 560);
    EXPECT_LE(editor->height(), 760);
    EXPECT_FALSE(find(QStringLiteral("publishing-order-reset"))->property("enabledAction").toBool())
        << "no saved order yet";

    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("publishing-order-") + second); }));
    EXPECT_TRUE(
        shownItem(find(QStringLiteral("publishing-order-") + second), QStringLiteral("publishing-order-in-post")))
        << "the post's account is marked";
    EXPECT_FALSE(
        shownItem(find(QStringLiteral("publishing-order-") + first), QStringLiteral("publishing-order-in-post")));

    // "Move up" on the second row.
    QQuickItem* row = find(QStringLiteral("publishing-order-") + second);
    // Rows are named after the account and not after their position, so this pointer stays with
    // the second account while it moves up and down. The spoken name does carry the position,
    // hence "2. " at its start.
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(readOut, nullptr);
    EXPECT_EQ(readOut->text(QAccessible::Name).left(3), QStringLiteral("2. "));
    ASSERT_NE(readOut->actionInterface(), nullptr);
    // The row offers "move up" as the standard scroll-up action of accessibility, so this is the
    // path a screen reader takes, without a pointer.
    readOut->actionInterface()->doAction(QAccessibleActionInterface::scrollUpAction());
    // The order is read without waiting: the action is expected to have saved it by the time it
    // returns. The size check that follows guards the comparison of the first two ids.
    const QStringList afterAction = testing::openedWorkspace().settings->settings().publishingOrder;
    ASSERT_GE(afterAction.size(), 2);
    // The extra parentheses around the list are needed. Without them the preprocessor would take
    // the comma between the ids for one between macro arguments.
    EXPECT_EQ(afterAction.mid(0, 2), (QStringList { second, first }));
    ASSERT_TRUE(testing::waitUntil([&] { return row->y() < find(QStringLiteral("publishing-order-") + first)->y(); }))
        << "the same row moved up";
    EXPECT_TRUE(find(QStringLiteral("publishing-order-reset"))->property("enabledAction").toBool());

    // Dragging the top row's handle down by one row puts it second again.
    QQuickItem* handle = shownItem(row, QStringLiteral("publishing-order-handle"));
    ASSERT_NE(handle, nullptr);
    // The row has just changed places, so pending events run before the handle's position is read.
    // A point taken too early could miss the handle.
    testing::drainEvents();
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    // The pointer moves in eight steps of 7, from 7 to 56, so the drag passes its start threshold
    // and follows the pointer as it would for a hand. The release comes at the same 56 where the
    // last step ended.
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(window.get(), from + QPoint(0, step * 7));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + QPoint(0, 56));
    // The wanted result is the order the test began with, first before second, now reached by
    // dragging and stored as a saved list.
    ASSERT_TRUE(testing::waitUntil([&] {
        return testing::openedWorkspace().settings->settings().publishingOrder.mid(0, 2)
            == QStringList { first, second };
    })) << testing::openedWorkspace().settings->settings().publishingOrder.join(u' ').toStdString();

    // Reset empties the saved list, and an empty list stands for "no order of one's own". The test
    // checks this before Done is pressed, so the reset does not depend on the sheet being closed.
    click(QStringLiteral("publishing-order-reset"));
    ASSERT_TRUE(
        testing::waitUntil([&] { return testing::openedWorkspace().settings->settings().publishingOrder.isEmpty(); }));
    click(QStringLiteral("publishing-order-done"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("publishing-order-title")); }));
}

TEST_F(ComposeWindowTest, CompactWindowsOpenThePublishingOrderFromTheLinkAsABottomSheet)
{
    openCompose(400);
    EXPECT_FALSE(shown(QStringLiteral("target-picker-publishing-order"))) << "the wide header's button";
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("composer-publishing-order")); }));
    QQuickItem* link = find(QStringLiteral("composer-publishing-order"));
    EXPECT_GE(link->height(), 48);
    EXPECT_GE(link->width(), 48);
    // Puts one account from the automatic group into the post, so the sheet has a row to mark as
    // being in the post.
    testing::openedWorkspace().composer->selectAccounts({ shownOrderGroups().automatic[1].id });
    // The link sits under the editor card, maybe below the fold: it is pressed the way a screen reader would.
    QAccessible::queryAccessibleInterface(link)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("publishing-order-title")); }));
    QQuickItem* editor = find(QStringLiteral("publishing-order-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->property("bottomSheet").toBool());
    // The sheet keeps 16 units on both sides, so 400 less 32 leaves 368.
    EXPECT_EQ(editor->width(), 400 - 2 * 16) << "the whole width less the sheet's padding";
    // The sheet takes 85 percent of the room it reports, rounded down. A room of 701 gives 595.85
    // and so a height of 595.
    EXPECT_DOUBLE_EQ(editor->height(), std::floor(editor->property("room").toDouble() * 0.85));

    // Pictures are taken only when the variable names a folder. In an ordinary run the test ends
    // with the checks above.
    const QString folder = qEnvironmentVariable("PELMORA_PICKER_SHOTS");
    if (!folder.isEmpty()) {
        // Motion is reduced so that no picture catches a half-finished animation. The theme state
        // is one shared instance that outlives the window, which is why the setting is taken back
        // at the end of the block.
        PmThemeState::instance()->setPlatformReduceMotion(true);
        testing::drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("order-compact.png"))));
        // The same open sheet is stretched to the wide layout for the second picture and is not
        // opened anew.
        window->resize(1280, 800);
        testing::drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("order-wide.png"))));
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }
}

TEST_F(ComposeWindowTest, AThreadPartIsTypedInItsOwnFieldAndRemovedWithUndo)
{
    // Tall enough that the part's card lies in the window without scrolling.
    open(1280, 1400);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    EXPECT_FALSE(shown(QStringLiteral("add-to-thread"))) << "an empty post";
    clickShown(QStringLiteral("starter-thread"));
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("thread-part-editor-1")) != nullptr; }));
    // The list holds one empty part, which is not the same as an empty list: the thread already
    // exists, but nothing has been written in it.
    EXPECT_EQ(composer->additionalParts(), QStringList { QString() });
    EXPECT_TRUE(shown(QStringLiteral("add-to-thread")));

    // Clicking the part's field gives it the focus, and the typed keys follow the focus. The check
    // on the main text below shows they did not go to the editor.
    clickShown(QStringLiteral("thread-part-editor-1"));
    type(QStringLiteral("more words"));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return composer->additionalParts() == QStringList { QStringLiteral("more words") }; }));
    EXPECT_TRUE(composer->text().isEmpty()) << "the main text took none of it";
    // "more words" has 10 characters, so the cursor stands behind the last one and was not set
    // back while typing.
    EXPECT_EQ(find(QStringLiteral("thread-part-editor-1"))->property("cursorPosition").toInt(), 10);

    clickShown(QStringLiteral("part-remove-1"));
    EXPECT_TRUE(composer->additionalParts().isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("thread-part-editor-1")));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("toast-action")); }));
    // The names count the additional parts from 1, while the person sees the main post as part 1.
    // The field thread-part-editor-1 is therefore "Part 2" in the message.
    EXPECT_EQ(find(QStringLiteral("toast-message"))->property("text").toString(), QStringLiteral("Part 2 removed"));
    clickShown(QStringLiteral("toast-action"));
    // Undo has to bring back the part together with its words, not just an empty field.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return composer->additionalParts() == QStringList { QStringLiteral("more words") }; }));
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("thread-part-editor-1")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("thread-part-editor-1"))->property("text").toString(), QStringLiteral("more words"));

    clickShown(QStringLiteral("add-to-thread"));
    // The field is made only after the button is pressed, so it is looked up on each try and
    // checked for null before its focus is read.
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* added = shownNamed(QStringLiteral("thread-part-editor-2"));
        return added && added->hasActiveFocus();
    })) << "the new part's field takes the cursor";
    EXPECT_EQ(composer->additionalParts(), (QStringList { QStringLiteral("more words"), QString() }));
}

TEST_F(ComposeWindowTest, TheSaveAndPostShortcutsActWhereverTheFocusIsOnTheScreen)
{
    // Pairs the item that holds the focus with the key pressed together with Ctrl. The word
    // "window" is no object name but stands for the window's content item.
    struct Case {
        const char* focus;
        Qt::Key key;
    };
    // Nothing focused yet, a control of the picker, "Add to thread": none of them a text field.
    for (const Case& c : { Case { "window", Qt::Key_S }, Case { "target-filter-all", Qt::Key_S },
             Case { "add-to-thread", Qt::Key_S }, Case { "window", Qt::Key_Return } }) {
        SCOPED_TRACE(std::string(c.focus) + (c.key == Qt::Key_S ? " Ctrl+S" : " Ctrl+Return"));
        // Posting asks first, so that the shortcut shows it acted without starting a run.
        setSetting(QStringLiteral("confirmBeforePosting"), true);
        openCompose(1280);
        ComposerNotifier* composer = testing::openedWorkspace().composer;
        // The text is set through the composer, because typing would need the focus in the editor,
        // and this test needs it elsewhere.
        composer->setText(QStringLiteral("Hello"));
        leaveOutNetworksThatNeedMedia();
        ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }));
        const QString focus = QString::fromLatin1(c.focus);
        QQuickItem* focused = focus == QStringLiteral("window") ? window->contentItem() : shownNamed(focus);
        ASSERT_NE(focused, nullptr);
        focused->forceActiveFocus(Qt::TabFocusReason);
        testing::drainEvents();
        QQuickItem* editor = find(QStringLiteral("editor-text"));
        // With the editor focused, the round would only show that the shortcut works while
        // writing. The assertion makes sure the focus really went elsewhere.
        ASSERT_FALSE(editor->hasActiveFocus());

        QTest::keyClick(window.get(), c.key, Qt::ControlModifier);
        if (c.key == Qt::Key_S) {
            ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("toast-message")); }));
            EXPECT_EQ(
                find(QStringLiteral("toast-message"))->property("text").toString(), QStringLiteral("Saved to drafts"));
            // Saving moves the post to the drafts, so the composer must be empty afterwards. With
            // the Return key the post stays, since the question has not been answered.
            EXPECT_TRUE(composer->text().isEmpty()) << "the post left the composer";
        } else {
            ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("composeConfirmOk")); }));
        }
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(ComposeWindowTest, AnAttachedPictureShowsAsAThumbnailThatItsRemoveButtonTakesOut)
{
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    EXPECT_FALSE(shown(QStringLiteral("media-tray-post"))) << "no strip without attachments";

    // The folder is removed when this object goes out of scope, so it is declared in the test body
    // and the picture stays on disk for as long as the checks run.
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QString path = pictures.filePath(QStringLiteral("harbour.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path));
    // What the picker hands over when the person chose the file.
    ASSERT_TRUE(QMetaObject::invokeMethod(
        screenState(), "attachPicked", Q_ARG(QList<QUrl>, { QUrl::fromLocalFile(path) }), Q_ARG(int, 0)));
    // The picture is taken in asynchronously, so the attachment is waited for before its id is
    // read. The tray names its items after that id.
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().media.size() == 1; }));
    const QString id = composer->state().media.at(0).id;

    QQuickItem* item = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (item = shownNamed(id)) != nullptr; }));
    EXPECT_TRUE(shown(QStringLiteral("media-tray-post")));
    QQuickItem* drawn = shownItem(item, QStringLiteral("media-thumb-picture"));
    ASSERT_NE(drawn, nullptr);
    // Status 1 is Image.Ready in Qt Quick. Waiting for it shows that the file was loaded, which
    // visibility alone would not, since an image that failed to load can be visible too.
    EXPECT_TRUE(testing::waitUntil([&] { return drawn->property("status").toInt() == 1; }))
        << "the picture is drawn from the media folder: " << drawn->property("source").toString().toStdString();
    // The extra entries serve the screenshot only. They are taken out again by id, so the checks
    // below see the one picture with or without the variable set.
    if (!qEnvironmentVariable("PELMORA_SCREENSHOTS").isEmpty()) {
        MediaAttachment clip;
        clip.id = QStringLiteral("clip");
        clip.path = QStringLiteral("clip.mp4");
        clip.mimeType = QStringLiteral("video/mp4");
        clip.fileName = QStringLiteral("Boats at dawn.mp4");
        MediaAttachment take = clip;
        take.id = QStringLiteral("take");
        take.mimeType = QStringLiteral("audio/mpeg");
        take.fileName = QStringLiteral("morning.mp3");
        composer->addMedia({ clip, take });
        snapshot(QStringLiteral("editor-media-strip"));
        composer->removeMedia(QStringLiteral("clip"));
        composer->removeMedia(QStringLiteral("take"));
    }

    // The remove button carries the attachment's id in its name, so it can be told apart from the
    // buttons of other attachments.
    const QString removeKey = QStringLiteral("media-remove-") + id;
    QQuickItem* remove = shownItem(item, removeKey);
    ASSERT_NE(remove, nullptr);
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(remove);
    ASSERT_NE(readOut, nullptr);
    EXPECT_EQ(readOut->text(QAccessible::Name), QStringLiteral("Remove"));
    // The name read out is just "Remove", the same for all items. The file name in the description
    // tells a listener which picture is meant.
    EXPECT_TRUE(readOut->text(QAccessible::Description).contains(QStringLiteral("harbour.png")))
        << readOut->text(QAccessible::Description).toStdString();
    EXPECT_EQ(readOut->role(), QAccessible::Button);

    clickShown(removeKey);
    // The attachment leaves the composer at once, while the thumbnail and tray may take a moment
    // longer to go. Hence a direct check here and a wait below.
    EXPECT_TRUE(composer->state().media.isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(id) == nullptr; }));
    EXPECT_FALSE(shown(QStringLiteral("media-tray-post")));
}

TEST_F(ComposeWindowTest, ASoundFileBringsTheAudioQualityChoiceThatSetsThePostsQuality)
{
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    EXPECT_FALSE(shown(QStringLiteral("audio-quality"))) << "no choice without a sound file";
    // The attachment is filled in by hand and the file does not exist on disk. The choice has to
    // appear from the type and codec alone, here uncompressed WAV.
    MediaAttachment take;
    take.id = QStringLiteral("take");
    take.path = QStringLiteral("take.wav");
    take.mimeType = QStringLiteral("audio/wav");
    take.extras.edit().audioCodec = QStringLiteral("pcm");
    take.fileName = QStringLiteral("Take 1.wav");
    composer->addMedia({ take });
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("audio-quality-lossless")); }));
    clickShown(QStringLiteral("audio-quality-lossless"));
    EXPECT_EQ(composer->state().audioQuality, AudioQuality::lossless);
    QQuickItem* sentence = shownNamed(QStringLiteral("audio-quality-explanation"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_TRUE(sentence->property("text").toString().startsWith(
        QStringLiteral("Networks that take WAV files get your original.")));
    // Taking out the only sound file must also take away the choice, which shows that it follows
    // the attachments and not the quality chosen before.
    composer->removeMedia(QStringLiteral("take"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("audio-quality")); }));
}

// A Qt message handler is a plain function and cannot capture anything, so the messages it gathers
// need a place reachable from everywhere. The list lives as long as the process, which is why the
// tests that use it clear it first.
QStringList& trackSheetWarnings()
{
    static QStringList list;
    return list;
}

// Keeps warnings and critical messages that mention one of three component names. QML puts the
// file name into its warnings, so this picks out those from the track sheet and the tray. Nothing
// is passed on to the previous handler, so other messages are not printed while this one is
// installed.
void collectTrackSheetWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg)
        && (message.contains(QStringLiteral("TrackDetails")) || message.contains(QStringLiteral("MediaTray"))
            || message.contains(QStringLiteral("MediaItem"))))
        trackSheetWarnings().append(message);
}

TEST_F(ComposeWindowTest, ASoundFileBringsTheTrackDetailsRowWhoseSheetSavesTheEdits)
{
    trackSheetWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectTrackSheetWarnings);
    // The guard puts the old handler back however the test ends, including the early return of a
    // failed ASSERT. Without it, later tests would go on writing into this list.
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    EXPECT_FALSE(shown(QStringLiteral("track-details"))) << "no row without a sound file";
    MediaAttachment song;
    song.id = QStringLiteral("song");
    song.path = QStringLiteral("song.mp3");
    song.mimeType = QStringLiteral("audio/mpeg");
    song.fileName = QStringLiteral("song.mp3");
    AudioTags tags;
    tags.title = QStringLiteral("Harbour Lights");
    tags.artist = QStringLiteral("The Quay");
    song.extras.edit().audioTags = tags;
    composer->addMedia({ song });
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("track-details-button")); }));
    QQuickItem* summary = shownNamed(QStringLiteral("track-summary"));
    ASSERT_NE(summary, nullptr);
    // The row joins artist and title with an en dash, U+2013, set between spaces. A plain hyphen
    // in the expected text would not match.
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("The Quay \u2013 Harbour Lights"));
    EXPECT_TRUE(shown(QStringLiteral("track-use-as-text")));

    clickShown(QStringLiteral("track-details-button"));
    ASSERT_TRUE(testing::waitUntil([this] { return shownNamed(QStringLiteral("track-title")) != nullptr; }));
    QQuickItem* title = shownNamed(QStringLiteral("track-title"));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Harbour Lights"));
    title->forceActiveFocus();
    // The cursor is sent to the end first, so " (live)" is added behind the title and does not
    // land in front of it or replace it.
    QTest::keyClick(window.get(), Qt::Key_End);
    typeText(QStringLiteral(" (live)"));
    clickShown(QStringLiteral("track-save"));
    // The edits are kept under the attachment's id, apart from the tags that came with the file.
    // The wait makes sure the entry exists before the next line reads through the pointer that
    // find returns.
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().audioDetails.contains(QStringLiteral("song")); }));
    EXPECT_EQ(
        composer->state().audioDetails.find(QStringLiteral("song"))->title, QStringLiteral("Harbour Lights (live)"));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return summary->property("text").toString().endsWith(QStringLiteral(" \u00b7 edited")); }));

    // The offer to use the track as text is meant for a post without words, so it was shown above
    // and must go once the composer has some.
    composer->setText(QStringLiteral("Out now"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("track-use-as-text")); }));
    composer->removeMedia(QStringLiteral("song"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("track-details")); }));
    // The warnings are checked last, so those raised while the row and its sheet are taken down
    // count as well.
    EXPECT_TRUE(trackSheetWarnings().isEmpty()) << trackSheetWarnings().join(u'\n').toStdString();
}

TEST_F(ComposeWindowTest, TheSoundFilesTagsChipInTheMediaTrayOpensItsTrackDetails)
{
    trackSheetWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectTrackSheetWarnings);
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    MediaAttachment song;
    song.id = QStringLiteral("song");
    song.path = QStringLiteral("song.mp3");
    song.mimeType = QStringLiteral("audio/mpeg");
    song.fileName = QStringLiteral("song.mp3");
    // The second sound starts as a copy of the first and differs in its id, path and type and in
    // the mark that it was generated. That mark is what should keep the chip away.
    MediaAttachment made = song;
    made.id = QStringLiteral("made");
    made.path = QStringLiteral("made.m4a");
    made.mimeType = QStringLiteral("audio/mp4");
    made.extras.edit().generated = true;
    composer->addMedia({ song, made });
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("media-tray-post")); }));

    // A file without tags offers to add them; a sound the application made offers nothing.
    const auto chipOf = [this](const QString& id) {
        return shownItem(
            shownItem(shownNamed(QStringLiteral("media-tray-post")), id), QStringLiteral("track-tags-chip"));
    };
    // The chip's name is the same on all sound files, so it is searched within the item of one
    // attachment. A search by that name across the window could return the chip of another file.
    ASSERT_TRUE(testing::waitUntil([&] { return chipOf(QStringLiteral("song")) != nullptr; }));
    QQuickItem* chip = chipOf(QStringLiteral("song"));
    EXPECT_EQ(chip->property("tip").toString(), QStringLiteral("Add track details: title, artist, album, cover"));
    // The item of the generated sound has to be there. Otherwise the missing chip checked next
    // would prove nothing.
    EXPECT_NE(shownItem(shownNamed(QStringLiteral("media-tray-post")), QStringLiteral("made")), nullptr);
    EXPECT_EQ(chipOf(QStringLiteral("made")), nullptr);

    // The click is placed by hand on the chip found inside its own item, because the click helper
    // searches the whole window by name.
    const QPointF centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    testing::drainEvents();
    ASSERT_TRUE(testing::waitUntil([this] { return shownNamed(QStringLiteral("track-title")) != nullptr; }));
    QQuickItem* title = shownNamed(QStringLiteral("track-title"));
    EXPECT_EQ(title->property("text").toString(), QString());
    title->forceActiveFocus();
    typeText(QStringLiteral("Harbour Lights"));
    clickShown(QStringLiteral("track-save"));
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().audioDetails.contains(QStringLiteral("song")); }));
    EXPECT_EQ(composer->state().audioDetails.find(QStringLiteral("song"))->title, QStringLiteral("Harbour Lights"));
    EXPECT_FALSE(composer->state().audioDetails.contains(QStringLiteral("made")));
    // The chip now says the file has details.
    ASSERT_TRUE(testing::waitUntil([&] {
        // The chip is looked up afresh on each try, since the tray may have rebuilt it after the
        // save.
        QQuickItem* now = chipOf(QStringLiteral("song"));
        return now && now->property("tip").toString() == QStringLiteral("Edit the track details");
    }));

    composer->removeMedia(QStringLiteral("song"));
    composer->removeMedia(QStringLiteral("made"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("media-tray-post")); }));
    EXPECT_TRUE(trackSheetWarnings().isEmpty()) << trackSheetWarnings().join(u'\n').toStdString();
}

/// Two pictures in the post as the picker hands them over, in the order given.
QStringList attachPictures(QObject* screenState, const QTemporaryDir& folder, const QStringList& names)
{
    // Writes one PNG per name, hands them over in a single call and waits until all have arrived.
    // It returns the ids of all media in the post, including what was attached before the call.
    // EXPECT is used throughout because ASSERT cannot stand in a function that returns a value.
    QList<QUrl> files;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder.filePath(names.at(i));
        // The pictures differ in width and colour so that they can be told apart: the first is 160
        // wide and dark cyan, the second 240 wide and dark magenta.
        QImage picture(160 + 80 * i, 120, QImage::Format_RGB32);
        picture.fill(i == 0 ? Qt::darkCyan : Qt::darkMagenta);
        EXPECT_TRUE(picture.save(path));
        files.append(QUrl::fromLocalFile(path));
    }
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    // Counting from what is already there lets the wait hold for a post that has attachments: 1
    // before and 2 names means waiting for 3.
    const qsizetype before = composer->state().media.size();
    EXPECT_TRUE(QMetaObject::invokeMethod(screenState, "attachPicked", Q_ARG(QList<QUrl>, files), Q_ARG(int, 0)));
    EXPECT_TRUE(testing::waitUntil([&] { return composer->state().media.size() == before + names.size(); }));
    QStringList ids;
    for (const MediaAttachment& m : composer->state().media)
        ids.append(m.id);
    return ids;
}

TEST_F(ComposeWindowTest, AltTextWrittenInTheDialogShowsOnTheThumbnailAndCtrlArrowsReorderTheTray)
{
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QStringList ids
        = attachPictures(screenState(), pictures, { QStringLiteral("heron.png"), QStringLiteral("reeds.png") });
    // The test reads ids[0] and ids[1] throughout, so it stops here if either picture is missing.
    ASSERT_EQ(ids.size(), 2);
    QQuickItem* first = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (first = shownNamed(ids[0])) != nullptr; }));
    QQuickItem* alt = shownItem(first, QStringLiteral("media-alt-button"));
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->property("tip").toString(), QStringLiteral("Add a description for people using screen readers"));
    snapshot(QStringLiteral("media-tray-wide"));

    const QPointF centre = alt->mapToScene(QPointF(alt->width() / 2, alt->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* field = shownNamed(QStringLiteral("alt-text-field"));
        return field && field->hasActiveFocus();
    })) << "the field has the keyboard when the dialog opens";
    EXPECT_EQ(shownNamed(QStringLiteral("alt-text-title"))->property("text").toString(),
        QStringLiteral("Describe this image"));
    typeText(QStringLiteral("  A grey heron "));
    // The counter takes the text as typed: two spaces, the 12 characters of "A grey heron" and one
    // more space make 15. The stored description below has lost the outer spaces.
    EXPECT_EQ(shownNamed(QStringLiteral("alt-text-counter"))->property("text").toString(), QStringLiteral("15 / 1500"));
    EXPECT_FALSE(composer->state().media.at(0).altText.has_value()) << "nothing is stored while typing";
    snapshot(QStringLiteral("alt-text-dialog-wide"));
    clickShown(QStringLiteral("alt-text-save"));
    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("alt-text-field")); }));
    // Saving trims the text at both ends, so 12 characters are stored out of the 15 typed.
    EXPECT_EQ(composer->state().media.at(0).altText, QStringLiteral("A grey heron"));
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* button = shownItem(shownNamed(ids[0]), QStringLiteral("media-alt-button"));
        return button && button->property("tip").toString() == QStringLiteral("Edit description");
    })) << "the thumbnail shows that it has a description";

    // Cancel keeps what was there.
    QQuickItem* again = shownItem(shownNamed(ids[0]), QStringLiteral("media-alt-button"));
    const QPointF againCentre = again->mapToScene(QPointF(again->width() / 2, again->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, againCentre.toPoint());
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("alt-text-field")); }));
    EXPECT_EQ(
        shownNamed(QStringLiteral("alt-text-field"))->property("text").toString(), QStringLiteral("A grey heron"));
    // Words are added before Cancel, so that the unchanged description shows the edit was dropped
    // and not merely that nothing had been typed.
    typeText(QStringLiteral(" in the reeds"));
    clickShown(QStringLiteral("alt-text-cancel"));
    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("alt-text-field")); }));
    EXPECT_EQ(composer->state().media.at(0).altText, QStringLiteral("A grey heron"));

    // The keyboard way of dragging: Ctrl+Right moves the focused item one place later, Ctrl+Left back.
    shownNamed(ids[0])->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().media.at(0).id == ids[1]; }));
    EXPECT_EQ(composer->state().media.at(1).id, ids[0]);
    // The focus has to travel with the item. If it stayed at the old place, a second Ctrl+Right
    // would move the other picture.
    EXPECT_TRUE(shownNamed(ids[0])->hasActiveFocus()) << "the moved item keeps the keyboard";
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::ControlModifier);
    // At the end of the tray the key does nothing. In particular the order does not wrap round,
    // which would bring this item back to the front.
    EXPECT_EQ(composer->state().media.at(1).id, ids[0]) << "the last item goes no later";
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().media.at(0).id == ids[0]; }));

    // Held, the first item follows the pointer; dropped past the second, it goes to the end.
    QQuickItem* holder = shownItem(shownNamed(ids[0]), QStringLiteral("media-tray-holder"));
    ASSERT_NE(holder, nullptr);
    const QPoint start = holder->mapToScene(QPointF(holder->width() / 2, holder->height() / 2)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
    // The item's drag object has a target only while the item is held. The test reads it to learn
    // when the long press has taken effect, because moves sent earlier would not carry the item.
    QObject* drag = holder->property("drag").value<QObject*>();
    ASSERT_NE(drag, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return drag->property("target").value<QObject*>() != nullptr; }))
        << "a long press picks the item up";
    EXPECT_EQ(composer->state().media.at(0).id, ids[0]) << "nothing moves before the drop";
    // Twelve steps of 12 units lead to 144, the point where the button is released. That distance
    // has to carry the item past the second thumbnail.
    for (int step = 1; step <= 12; ++step)
        QTest::mouseMove(window.get(), start + QPoint(step * 12, 0));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(144, 0));
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().media.at(0).id == ids[1]; }));
    EXPECT_EQ(composer->state().media.at(1).id, ids[0]);
    EXPECT_EQ(composer->state().media.at(1).altText, QStringLiteral("A grey heron")) << "the description moves with it";
}

TEST_F(ComposeWindowTest, TheParagraphSheetLinksAPhotoAndTheDialogsOpenOnACompactWindow)
{
    for (const int width : { 1280, 480 }) {
        SCOPED_TRACE(width);
        const QString layout = width < 720 ? QStringLiteral("compact") : QStringLiteral("wide");
        open(width, 800);
        // The size is asked for again after opening and then waited for, so the layout checked
        // below is really the one for this width.
        window->resize(width, 800);
        ASSERT_TRUE(testing::waitUntil([&] { return window->width() == width; })) << window->width();
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
        ComposerNotifier* composer = testing::openedWorkspace().composer;
        // The post is emptied at the start and at the end of a round, so that nothing written for
        // the wide window is still there when the compact one is tested.
        composer->clearPost();
        composer->setText(QStringLiteral("The pond at dawn.\n\nA heron waits in the reeds."));
        QTemporaryDir pictures;
        ASSERT_TRUE(pictures.isValid());
        // Both layouts attach the same two pictures. The second is linked to a paragraph and the
        // first gets a description, so the two features are tested on different items.
        const QStringList ids
            = attachPictures(screenState(), pictures, { QStringLiteral("pond.png"), QStringLiteral("heron.png") });
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("paragraph-media-button")); }));
        EXPECT_EQ(shownNamed(QStringLiteral("paragraph-media-label"))->property("text").toString(),
            QStringLiteral("No paragraph linked to a photo or video"));
        // With every demo account chosen the row under the editor lies below the fold, as it does for a
        // person: the column scrolls to it.
        scrollToShow(QStringLiteral("paragraph-media-button"));
        clickShown(QStringLiteral("paragraph-media-button"));
        // Paragraphs are counted from 0 and a blank line divides them. Number 1 is therefore the
        // sentence about the heron, and it is linked to the second picture.
        clickShown(QStringLiteral("paragraph-link-1"));
        const QString tile = QStringLiteral("paragraph-1-pick-") + ids[1];
        clickShown(tile);
        // The entry is waited for before at(1) is called on the next line, since there is nothing
        // to read while no paragraph is linked.
        ASSERT_TRUE(testing::waitUntil([&] { return !composer->state().postParagraphMedia().empty(); }));
        EXPECT_EQ(composer->state().postParagraphMedia().at(1), QStringList { ids[1] });
        snapshot(QStringLiteral("paragraph-sheet-") + layout);
        clickShown(QStringLiteral("paragraph-media-done"));
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("paragraph-media-done")); }));
        ASSERT_TRUE(testing::waitUntil([&] {
            QQuickItem* chip = shownNamed(QStringLiteral("paragraph-chip-") + ids[1]);
            return chip != nullptr;
        })) << "the linked photo's tile shows its paragraph";
        EXPECT_EQ(shownNamed(QStringLiteral("paragraph-media-label"))->property("text").toString(),
            QStringLiteral("1 paragraph linked to photos or videos"));

        QQuickItem* alt = shownItem(shownNamed(ids[0]), QStringLiteral("media-alt-button"));
        ASSERT_NE(alt, nullptr);
        // With many accounts chosen the tray lies below the fold of a compact window.
        scrollToShow(alt);
        const QPointF centre = alt->mapToScene(QPointF(alt->width() / 2, alt->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("alt-text-field")); }));
        typeText(QStringLiteral("Mist over still water"));
        snapshot(QStringLiteral("alt-text-dialog-") + layout);
        clickShown(QStringLiteral("alt-text-save"));
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("alt-text-field")); }));
        EXPECT_EQ(composer->state().media.at(0).altText, QStringLiteral("Mist over still water"));
        snapshot(QStringLiteral("media-tray-") + layout);

        // The link and tags dialogs, made when first asked for, hand their answers to the post.
        QQuickItem* card = find(QStringLiteral("editor-card"));
        ASSERT_NE(card, nullptr);
        // The dialog is opened through the card's own method and not by a press, so the step does
        // not depend on where a button stands in either layout.
        ASSERT_TRUE(QMetaObject::invokeMethod(card, "editLink"));
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("link-dialog-field")); }));
        find(QStringLiteral("link-dialog-field"))->forceActiveFocus();
        typeText(QStringLiteral("example.com/story"));
        clickShown(QStringLiteral("link-dialog-save"));
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("link-dialog-field")); }));
        // The check looks for the typed address inside the link, not for equality, which leaves
        // room for a scheme placed in front of it.
        EXPECT_TRUE(composer->state().link.value_or(QString()).contains(QStringLiteral("example.com/story")));
        ASSERT_TRUE(QMetaObject::invokeMethod(card, "editTags"));
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("tags-dialog-field")); }));
        find(QStringLiteral("tags-dialog-field"))->forceActiveFocus();
        // The comma ends the tag and does not belong to it, so exactly one tag, "harbour", is
        // stored and no empty second one.
        typeText(QStringLiteral("harbour,"));
        clickShown(QStringLiteral("tags-dialog-save"));
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("tags-dialog-field")); }));
        EXPECT_EQ(composer->state().tags, QStringList { QStringLiteral("harbour") });
        composer->clearPost();
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(ComposeWindowTest, TheMediaPickerIsMadeInThePicturesFolderAndOneThatCannotLoadKeepsThePost)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Pictures")));
    // The old values are read before they are overwritten. A variable that was not set comes back
    // as a null array, which differs from one that is set but empty, and the restore step below
    // relies on that for XDG_CONFIG_HOME.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // On Linux, Qt looks in the configuration folder for the person's own choice of Pictures
    // folder. Pointed at a place without such a file, it falls back to Pictures under HOME, the
    // folder made above.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // The guard is declared after the temporary folder and so runs before the folder is removed.
    // The environment never points to a directory that is already gone.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
    });

    // Tall enough that the starters stand clear of the action bar with every demo account in the picker.
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    QQuickItem* picker = find(QStringLiteral("editor-media-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("dialog").value<QObject*>(), nullptr) << "made when first opened";

    // A dialog that does not load, as when a module it imports is missing: a toast says so.
    const QString broken = home.filePath(QStringLiteral("BrokenDialog.qml"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second import names a module that does not exist, so the component fails to load
    // although its syntax is right.
    file.write("import QtQuick\nimport Not.Installed.Here\nItem {}\n");
    // The file is closed before the picker is told of it, so the whole text is on disk when the
    // QML engine reads it.
    file.close();
    // The real address is kept because the second half of the test needs it again to load the
    // actual dialog.
    const QUrl realSource = picker->property("dialogSource").toUrl();
    picker->setProperty("dialogSource", QUrl::fromLocalFile(broken));
    const QString unavailable
        = QStringLiteral("Could not open the picker: the file dialog could not be loaded. The post is unchanged.");
    click(QStringLiteral("starter-photo"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("toast-message")); }));
    EXPECT_EQ(find(QStringLiteral("toast-message"))->property("text").toString(), unavailable);

    // From the toolbar, with words written: they stay.
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    type(QStringLiteral("Hello"));
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("Hello"); }));
    ToastHost* toasts = ToastHost::of(find(QStringLiteral("editor-text")));
    ASSERT_NE(toasts, nullptr);
    // The first message has to be gone before the second attempt. It has the same text, so a toast
    // left over would be taken for the new one.
    toasts->dismiss();
    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("toast-message")); }));
    click(QStringLiteral("editor-toolbar-media"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("toast-message")); }));
    EXPECT_EQ(find(QStringLiteral("toast-message"))->property("text").toString(), unavailable);
    EXPECT_EQ(composer->text(), QStringLiteral("Hello"));
    EXPECT_EQ(find(QStringLiteral("editor-text"))->property("text").toString(), QStringLiteral("Hello"));

    // The dialog itself is made, in the person's Pictures folder, with Qt's own QML dialog loaded: that
    // is what would fail here with a module it imports missing. (Opening it is left to a walk under a
    // display: Qt's folder bar leaks its crumbs, which the leak checker would report.)
    picker->setProperty("dialogSource", realSource);
    QVariant made;
    // The method makes the dialog without showing it. Since QML functions return a variant, the
    // result is received as one and then compared with the dialog property: both must be the same
    // object.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "prepare", Q_RETURN_ARG(QVariant, made)));
    QObject* dialog = picker->property("dialog").value<QObject*>();
    ASSERT_NE(dialog, nullptr) << "the real dialog loads";
    EXPECT_EQ(made.value<QObject*>(), dialog);
    EXPECT_EQ(
        dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(home.filePath(QStringLiteral("Pictures"))));
    // In Qt's FileDialog, mode 1 is OpenFiles. With mode 0, only a single file could be chosen.
    EXPECT_EQ(dialog->property("fileMode").toInt(), 1) << "several files at once";
    EXPECT_EQ(composer->text(), QStringLiteral("Hello"));
}

// The text card panel above the previews shows from its top: when it first appears over a list at its top,
// and when its editor unfolds, the list does not keep the first preview in place and push the panel's top
// out of sight.
TEST_F(ComposeWindowTest, TheTextCardPanelAboveThePreviewsStaysInSightFromItsTop)
{
    openCompose(1280);
    const testing::OpenWorkspace app = testing::openedWorkspace();
    // The setting is switched on while the window is open, so the panel has to appear without a
    // restart.
    ASSERT_TRUE(app.settings->setValue(QStringLiteral("textCards"), true));
    QStringList cardNetworks;
    for (const ConnectedAccount& a : app.accounts->accounts()) {
        if (a.platformId == u"instagram" || a.platformId == u"tiktok")
            cardNetworks.append(a.id);
    }
    // One account of each network is expected. With one missing, the previews would not be the
    // ones this test is about, so it stops here.
    ASSERT_EQ(cardNetworks.size(), 2);
    app.composer->selectAccounts(cardNetworks);
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    type(QStringLiteral("Harbour at dawn"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("text-card-master-toggle")); }));
    QQuickItem* list = find(QStringLiteral("compose-preview-list"));
    QQuickItem* slot = find(QStringLiteral("compose-preview-master-slot"));
    ASSERT_TRUE(list && slot);
    // Measures the top of the panel's slot in the list's view, where 0 is the upper edge. Less
    // than one unit either way is let through for fractional positions. Had the list held the
    // first preview in place while the panel grew by 200, the slot would stand near -200 and fail.
    const auto topInSight = [&] {
        const qreal y = slot->mapToItem(list, QPointF(0, 0)).y();
        return y > -1 && y < 1;
    };
    EXPECT_TRUE(testing::waitUntil(topInSight)) << slot->mapToItem(list, QPointF(0, 0)).y();
    const qreal folded = slot->height();
    click(QStringLiteral("text-card-master-toggle"));
    // Waiting for a change of height makes sure the panel has begun to unfold. Without it, the
    // next check could pass on the folded panel, whose top was already in sight.
    ASSERT_TRUE(testing::waitUntil([&] { return slot->height() != folded; }));
    EXPECT_TRUE(testing::waitUntil(topInSight))
        << "after the fold button: " << slot->mapToItem(list, QPointF(0, 0)).y();
}

} // namespace compose_window_test
} // namespace pelmora
