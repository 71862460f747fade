/*
 * Checks the shell's decisions as plain functions and small objects, with no shell or window
 * behind them: layout by width, navigation by key and mouse, pasted codes, prompts and the
 * restored window size. The first-start questions are coroutines that reach the outside through
 * FirstStartHost. Here a scripted host answers them from its fields and logs what was asked, so a
 * test sets the fields, waits for the coroutine and reads the log. The host keeps its settings and
 * results between calls, which is how tests show that something is asked only once.
 */
#include "ui/shell/first_start.h"
#include "ui/shell/nav_input.h"
#include "ui/shell/shell_layout.h"
#include "ui/shell/shell_prompt.h"
#include "ui/shell/window_memory.h"

#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A limit belongs to the wider class: 720 is already medium and 1180 expanded. The 719.5 row
// guards against rounding, which would turn that width into 720 and change the layout too early.
TEST(WindowSizeClass, SwitchesExactlyAt720And1180)
{
    struct Case {
        double width;
        WindowSizeClass sizeClass;
    };
    const Case cases[] = {
        { 360, WindowSizeClass::compact },
        { 719, WindowSizeClass::compact },
        { 719.5, WindowSizeClass::compact },
        { 720, WindowSizeClass::medium },
        { 1179, WindowSizeClass::medium },
        { 1180, WindowSizeClass::expanded },
        { 2560, WindowSizeClass::expanded },
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowSizeClassOf(c.width), c.sizeClass) << c.width;
    // The width taken by the side navigation goes with the class: none when compact, 88 for medium
    // and 264 for expanded.
    EXPECT_EQ(sideChromeWidth(WindowSizeClass::compact), 0);
    EXPECT_EQ(sideChromeWidth(WindowSizeClass::medium), 88);
    EXPECT_EQ(sideChromeWidth(WindowSizeClass::expanded), 264);
}

// The hand-off part is dropped when there are no such accounts, instead of reading "0 hand-off".
TEST(ConnectedSummary, CountsAutomaticAndHandoffAccounts)
{
    EXPECT_EQ(connectedSummaryLine(4), QStringLiteral("4 connected"));
    EXPECT_EQ(automaticSummaryLine(3, 1), QStringLiteral("3 automatic · 1 hand-off"));
    EXPECT_EQ(automaticSummaryLine(4, 0), QStringLiteral("4 automatic"));
}

// Alt with an arrow belongs to the text while one is being edited, so it steps only outside.
// Shift, Control or Meta on top make it another shortcut. The keypad flag is ignored, since macOS
// sets it for ordinary arrow keys. Dedicated Back and Forward keys work inside text too.
TEST(NavKeys, AltArrowsStepOutsideTextAndBrowserKeysAlways)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // True for the presses a held key generates. They never step, or holding Alt+Left would
        // run back through the whole history.
        bool repeat;
        bool inText;
        NavStep step;
    };
    const Case cases[] = {
        { Qt::Key_Left, Qt::AltModifier, false, false, NavStep::back },
        { Qt::Key_Right, Qt::AltModifier, false, false, NavStep::forward },
        { Qt::Key_Left, Qt::AltModifier | Qt::KeypadModifier, false, false, NavStep::back },
        { Qt::Key_Left, Qt::AltModifier, false, true, NavStep::none },
        { Qt::Key_Right, Qt::AltModifier, false, true, NavStep::none },
        { Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, false, false, NavStep::none },
        { Qt::Key_Left, Qt::AltModifier | Qt::ControlModifier, false, false, NavStep::none },
        { Qt::Key_Left, Qt::AltModifier | Qt::MetaModifier, false, false, NavStep::none },
        { Qt::Key_Left, Qt::NoModifier, false, false, NavStep::none },
        { Qt::Key_Left, Qt::AltModifier, true, false, NavStep::none },
        { Qt::Key_Back, Qt::NoModifier, false, true, NavStep::back },
        { Qt::Key_Forward, Qt::NoModifier, false, true, NavStep::forward },
        { Qt::Key_Back, Qt::NoModifier, true, false, NavStep::none },
        { Qt::Key_Up, Qt::AltModifier, false, false, NavStep::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(navKeyStep(c.key, c.modifiers, c.repeat, c.inText), c.step)
            << c.key << " " << c.modifiers.toInt() << " repeat " << c.repeat << " text " << c.inText;
}

// The search climbs from the given item through its parents, which is why the plain Item inside
// the TextEdit counts as editable text. A read-only field does not, so Alt+Left still goes back
// from there. With no focused item the answer is no.
TEST(NavKeys, EditableTextIsFoundFromTheFocusedItemUp)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            TextInput { objectName: "input" }
            TextInput { objectName: "readOnly"; readOnly: true }
            TextEdit { objectName: "edit"; Item { objectName: "inside" } }
            Rectangle { objectName: "plain" }
        })",
        QUrl());
    // Declared after the engine, so the items are destroyed before the engine that made them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_TRUE(focusIsInEditableText(root->findChild<QObject*>(QStringLiteral("input"))));
    EXPECT_FALSE(focusIsInEditableText(root->findChild<QObject*>(QStringLiteral("readOnly"))));
    EXPECT_TRUE(focusIsInEditableText(root->findChild<QObject*>(QStringLiteral("edit"))));
    EXPECT_TRUE(focusIsInEditableText(root->findChild<QObject*>(QStringLiteral("inside"))));
    EXPECT_FALSE(focusIsInEditableText(root->findChild<QObject*>(QStringLiteral("plain"))));
    EXPECT_FALSE(focusIsInEditableText(nullptr));
}

// A decision reads as three flags: cancel the press, go back, go forward. A step comes from a
// button that was not held at the previous event, so moving the mouse with Back down does not step
// again.
TEST(NavMouseButtons, SideButtonsStepOnceOnTheirPress)
{
    // One object goes through the whole sequence and remembers which buttons are held. Each
    // expectation depends on the events before it, so steps cannot be moved or removed alone.
    MouseNavButtons buttons;
    // Back alone: the press is cancelled and goes back.
    EXPECT_EQ(
        buttons.onEvent(QEvent::MouseButtonPress, Qt::BackButton, true), (MouseNavDecision { true, true, false }));
    // Held while moving: nothing more.
    EXPECT_EQ(buttons.onEvent(QEvent::MouseMove, Qt::BackButton, true), MouseNavDecision {});
    // The release clears the held buttons; without it the next press of Back would look like one
    // still held down.
    EXPECT_EQ(buttons.onEvent(QEvent::MouseButtonRelease, Qt::NoButton, true), MouseNavDecision {});
    // Added while the main button is held: not cancelled, still goes back.
    EXPECT_EQ(buttons.onEvent(QEvent::MouseButtonPress, Qt::LeftButton, true), MouseNavDecision {});
    // Left was already down, so Back alone is new and steps once. The press is not cancelled,
    // because the main button is still in the middle of its own click or drag.
    EXPECT_EQ(buttons.onEvent(QEvent::MouseButtonPress, Qt::LeftButton | Qt::BackButton, true),
        (MouseNavDecision { false, true, false }));
    EXPECT_EQ(buttons.onEvent(QEvent::MouseButtonRelease, Qt::NoButton, true), MouseNavDecision {});
    // Both at once: back, then forward.
    EXPECT_EQ(buttons.onEvent(QEvent::MouseButtonPress, Qt::BackButton | Qt::ForwardButton, true),
        (MouseNavDecision { true, true, true }));
    // A cancelled pointer holds nothing; other devices are ignored.
    buttons.cancel();
    // Both side buttons were held before the cancel, so an empty set shows that it forgets them
    // without waiting for a release.
    EXPECT_EQ(buttons.held(), Qt::NoButton);
    // The last argument is false for a device that is not to be heard. Its press must leave no
    // trace: had Forward been noted as held here, the real press of Forward below would count as
    // nothing new.
    EXPECT_EQ(buttons.onEvent(QEvent::MouseButtonPress, Qt::ForwardButton, false), MouseNavDecision {});
    EXPECT_EQ(buttons.held(), Qt::NoButton);
    EXPECT_EQ(
        buttons.onEvent(QEvent::MouseButtonPress, Qt::ForwardButton, true), (MouseNavDecision { true, false, true }));
}

// Whitespace alone is no code, so it cannot be sent; around a code it is cut off, as copied text
// often brings a line break along.
TEST(PasteCode, AnswersTheTrimmedTextAndContinuesOnlyWithOne)
{
    EXPECT_FALSE(pasteCanContinue(QString()));
    EXPECT_FALSE(pasteCanContinue(QStringLiteral("   \n\t")));
    EXPECT_TRUE(pasteCanContinue(QStringLiteral(" x ")));
    EXPECT_EQ(pasteAnswerOf(QStringLiteral("\n  https://example.org/cb?code=abc \n")),
        QStringLiteral("https://example.org/cb?code=abc"));
    EXPECT_EQ(
        pasteHintOf(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")), QStringLiteral("urn:ietf:wg:oauth:2.0:oob?code=…"));
    // "Paste" replaces the field with the clipboard's text trimmed; a clipboard without text changes nothing.
    EXPECT_EQ(pastedFieldText(QStringLiteral("  https://a.example/cb?code=1\r\n")),
        QStringLiteral("https://a.example/cb?code=1"));
    // No text on the clipboard gives no value, not an empty string, so the caller can tell "leave
    // the field alone" from "clear it".
    EXPECT_FALSE(pastedFieldText(std::nullopt));
}

// The first answer stands. The dismissal after respond() neither emits finished a second time nor
// wipes the answer, so a dialog may dismiss its prompt on closing without checking whether it was
// answered.
TEST(ShellPrompt, AnswersOnceAndADismissalIsNone)
{
    ShellPrompt prompt(PromptKind::Paste, QStringLiteral("https://a.example/cb"));
    int finished = 0;
    QObject::connect(&prompt, &ShellPrompt::finished, [&finished] { ++finished; });
    prompt.respond(QStringLiteral("code"));
    prompt.dismiss();
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(prompt.answer());
    EXPECT_EQ(prompt.answer()->toString(), QStringLiteral("code"));

    ShellPrompt dismissed(PromptKind::SyncOffer, {});
    dismissed.dismiss();
    // A dismissed prompt is done yet has no answer; done() alone does not tell that there is
    // something to read.
    EXPECT_TRUE(dismissed.done());
    EXPECT_FALSE(dismissed.answer());
}

// A stored size is held between the minimum and the screen: 200 by 100 becomes 360 by 480, and
// 5000 by 5000 becomes 1280 by 900. If the width is missing or zero the whole size is refused,
// even though the height of 700 would do, and the caller keeps its own default.
TEST(WindowMemory, RestoresAStoredSizeWithinTheScreen)
{
    const QSize minimum(360, 480);
    const QSize screen(1280, 900);
    EXPECT_EQ(restoredWindowSize(900, 700, minimum, screen), QSize(900, 700));
    EXPECT_EQ(restoredWindowSize(200, 100, minimum, screen), QSize(360, 480));
    EXPECT_EQ(restoredWindowSize(5000, 5000, minimum, screen), QSize(1280, 900));
    EXPECT_FALSE(restoredWindowSize(QVariant(), 700, minimum, screen));
    EXPECT_FALSE(restoredWindowSize(0, 700, minimum, screen));
}

/// The first-start questions over a scripted shell.
class ScriptedFirstStart final : public FirstStartHost {
public:
    // The defaults describe a new installation that is ready to be asked: mounted, not a demo,
    // accounts loaded and none connected. A test changes only the fields its case is about.
    bool isMounted = true;
    bool isDemo = false;
    AppSettings current;
    bool accountsLoad = true;
    // Zero accounts lets the sync offer appear, so tests of the later questions set 1 to keep it
    // out of the log.
    int accounts = 0;
    // Unset means that the offer was dismissed; the other optional answers below work the same
    // way.
    std::optional<SyncOfferChoice> syncAnswer;
    bool updatesApply = false;
    std::optional<bool> updateAnswer;
    bool accessKnown = true;
    bool notificationsOn = false;
    QList<UnseenResultEntry> unseen;
    std::optional<bool> unseenAnswer;
    /// The posts that Activity still lists.
    QStringList inActivity = { QStringLiteral("p1"), QStringLiteral("p2") };
    UnseenResultsOffer offered;
    // Each question in the order it was put, with its detail after a colon. Most expectations
    // compare this whole list, so an extra question fails them too.
    QStringList asked;
    bool cleared = false;
    bool wentToActivity = false;
    // A fixed time, so the stored moment of an answer can be compared exactly.
    DateTime clock = DateTime::utc(2026, 12, 17, 9, 0, 0);

    bool mounted() const override { return isMounted; }
    bool demo() const override { return isDemo; }
    AppSettings settings() const override { return current; }
    QCoro::Task<void> updateSettings(std::function<AppSettings(const AppSettings&)> change) override
    {
        // Applied at once, so whatever the coroutine reads after awaiting this sees the change.
        current = change(current);
        co_return;
    }
    DateTime now() const override { return clock; }
    QCoro::Task<bool> accountsLoaded() override { co_return accountsLoad; }
    int accountCount() const override { return accounts; }
    QCoro::Task<std::optional<SyncOfferChoice>> showSyncOffer() override
    {
        asked.append(QStringLiteral("syncOffer"));
        // Called after the offer is logged and before it is answered, which is the time during
        // which a real dialog would be open.
        if (whileSyncOffer)
            whileSyncOffer();
        co_return syncAnswer;
    }
    /// Runs while the sync offer is up.
    std::function<void()> whileSyncOffer;
    QCoro::Task<void> openSyncOfferChoice(SyncOfferChoice choice) override
    {
        asked.append(QStringLiteral("open:%1").arg(static_cast<int>(choice)));
        co_return;
    }
    // Never applies here, so the notification question cannot mix into the logs of the others.
    bool notificationPromptApplies() const override { return false; }
    QCoro::Task<void> askAboutNotifications() override { co_return; }
    bool updateChecksApply() const override { return updatesApply; }
    QCoro::Task<std::optional<bool>> askAboutUpdateChecks() override
    {
        asked.append(QStringLiteral("updateCheck"));
        co_return updateAnswer;
    }
    bool notificationAccessKnown() const override { return accessKnown; }
    bool notificationsNeedNoAttention() const override { return notificationsOn; }
    QCoro::Task<QList<UnseenResultEntry>> readUnseenResults() override { co_return unseen; }
    QCoro::Task<void> clearUnseenResults() override
    {
        cleared = true;
        // Emptied for real, not just flagged, so a second read finds nothing and the same results
        // are not shown twice.
        unseen.clear();
        co_return;
    }
    QCoro::Task<int> postsInActivity(QStringList postIds) override
    {
        int listed = 0;
        for (const QString& id : postIds)
            listed += inActivity.contains(id) ? 1 : 0;
        co_return listed;
    }
    QCoro::Task<std::optional<bool>> showUnseenResults(
        QList<UnseenResultEntry> newestFirst, UnseenResultsOffer offer) override
    {
        // Keeps what the caller decided to offer, and below logs the titles in the order received,
        // so the log also proves the sorting.
        offered = offer;
        QStringList titles;
        for (const auto& entry : newestFirst)
            titles.append(entry.title);
        asked.append(QStringLiteral("unseen:") + titles.join(u','));
        co_return unseenAnswer;
    }
    void goToActivity() override { wentToActivity = true; }
};

// Dismissing the offer counts as an answer: the time is stored, nothing is opened, and the second
// run on the same host stays silent because its settings were kept. With WebDAV chosen, the log
// shows the choice being opened after the offer.
TEST(FirstStart, TheSyncOfferComesOnceToANewInstallationAndADismissalOpensNothing)
{
    auto host = std::make_shared<ScriptedFirstStart>();
    testing::waitForTask(askFirstStartQuestions(host));
    EXPECT_EQ(host->asked, QStringList { QStringLiteral("syncOffer") });
    EXPECT_EQ(host->current.syncOfferAnsweredAt, host->clock);

    host->asked.clear();
    testing::waitForTask(askFirstStartQuestions(host));
    EXPECT_TRUE(host->asked.isEmpty()) << "answered once, never again";

    auto webdav = std::make_shared<ScriptedFirstStart>();
    webdav->syncAnswer = SyncOfferChoice::webdav;
    testing::waitForTask(offerSyncOnFirstStart(webdav));
    EXPECT_EQ(webdav->asked,
        (QStringList {
            QStringLiteral("syncOffer"), QStringLiteral("open:%1").arg(static_cast<int>(SyncOfferChoice::webdav)) }));
}

// Each setup breaks one condition: an account exists, a sync provider is set, it is a demo, the
// accounts did not load, or the shell is gone. The time of the answer must stay unset as well, so
// that an offer that was never shown is not taken for one that was turned down.
TEST(FirstStart, TheSyncOfferStaysAwayWhenItDoesNotApply)
{
    const std::function<void(ScriptedFirstStart&)> setups[] = {
        [](ScriptedFirstStart& h) { h.accounts = 1; },
        [](ScriptedFirstStart& h) { h.current.syncProviderId = QStringLiteral("webdav"); },
        [](ScriptedFirstStart& h) { h.isDemo = true; },
        [](ScriptedFirstStart& h) { h.accountsLoad = false; },
        [](ScriptedFirstStart& h) { h.isMounted = false; },
    };
    for (const auto& setup : setups) {
        auto host = std::make_shared<ScriptedFirstStart>();
        setup(*host);
        testing::waitForTask(offerSyncOnFirstStart(host));
        EXPECT_TRUE(host->asked.isEmpty());
        EXPECT_FALSE(host->current.syncOfferAnsweredAt);
    }
}

TEST(FirstStart, TheUpdateQuestionSetsAutomaticOrOffUntilAnswered)
{
    // The types are spelled out because all pairs in the braces must have the same type for the
    // loop to accept the list. The last one, without a value, is a dismissal and switches the
    // checks off just like a no.
    for (const auto& [answer, mode] : { std::pair { std::optional<bool>(true), UpdateCheckMode::automatic },
             std::pair { std::optional<bool>(false), UpdateCheckMode::off },
             std::pair { std::optional<bool>(), UpdateCheckMode::off } }) {
        auto host = std::make_shared<ScriptedFirstStart>();
        host->accounts = 1;
        host->updatesApply = true;
        host->updateAnswer = answer;
        testing::waitForTask(askFirstStartQuestions(host));
        EXPECT_EQ(host->asked, QStringList { QStringLiteral("updateCheck") });
        EXPECT_EQ(host->current.updateCheck, mode);
    }
    auto answered = std::make_shared<ScriptedFirstStart>();
    answered->accounts = 1;
    answered->updatesApply = true;
    // A mode chosen earlier stands for an answer already given, so the question does not come back
    // even though update checks apply.
    answered->current.updateCheck = UpdateCheckMode::off;
    testing::waitForTask(askFirstStartQuestions(answered));
    EXPECT_TRUE(answered->asked.isEmpty());
}

TEST(FirstStart, UnseenResultsShowNewestFirstOnlyWhenNotificationsDidNotTell)
{
    // Listed oldest first on purpose; the log has to read "newer,older", which it could not if the
    // order were simply passed through.
    const QList<UnseenResultEntry> entries = {
        { QStringLiteral("older"), { QStringLiteral("a") }, DateTime::utc(2026, 12, 16), QStringLiteral("p1") },
        { QStringLiteral("newer"), { QStringLiteral("b") }, DateTime::utc(2026, 12, 17), QStringLiteral("p2") },
    };
    auto off = std::make_shared<ScriptedFirstStart>();
    off->unseen = entries;
    off->unseenAnswer = true;
    testing::waitForTask(showUnseenResultsIfAny(off));
    EXPECT_TRUE(off->cleared);
    EXPECT_EQ(off->asked, QStringList { QStringLiteral("unseen:newer,older") });
    EXPECT_TRUE(off->wentToActivity);

    // With notifications working, the user has already been told. The kept results are still
    // cleared, or they would all turn up once notifications were switched off.
    auto on = std::make_shared<ScriptedFirstStart>();
    on->unseen = entries;
    on->notificationsOn = true;
    testing::waitForTask(showUnseenResultsIfAny(on));
    EXPECT_TRUE(on->cleared) << "emptied silently";
    EXPECT_TRUE(on->asked.isEmpty());

    auto demo = std::make_shared<ScriptedFirstStart>();
    demo->unseen = entries;
    // A demo shows nothing and also leaves the stored results in place.
    demo->isDemo = true;
    testing::waitForTask(showUnseenResultsIfAny(demo));
    EXPECT_FALSE(demo->cleared);
}

// A due post or a retry that goes out while the shell is shown is summed up at once, or, while another
// question is up, right after it.
TEST(FirstStart, AResultKeptWhileAQuestionIsUpIsShownAfterIt)
{
    const UnseenResultEntry entry { QStringLiteral("Posted to 1 network"), {}, DateTime::utc(2026, 12, 17),
        QStringLiteral("p1") };
    auto host = std::make_shared<ScriptedFirstStart>();
    auto turn = std::make_shared<PromptTurn>();
    // The host owns this callback, so capturing the host by a shared pointer would make it keep
    // itself alive for good. The weak pointer avoids that, and it can be locked here because the
    // host is in use while the callback runs.
    host->whileSyncOffer = [weak = std::weak_ptr<ScriptedFirstStart>(host), turn, entry] {
        const auto scripted = weak.lock();
        scripted->unseen.append(entry);
        // The scheduler's word comes while the offer is up: it waits for its turn.
        testing::waitForTask(askInTurn(scripted, turn, false));
        // The inner call has to return without asking and without waiting for its turn. The offer
        // cannot close before this callback ends, so a call that waited here would never finish.
        EXPECT_EQ(scripted->asked, QStringList { QStringLiteral("syncOffer") });
    };
    // The outer call holds the turn through the offer. When that is answered it finds the word
    // left by the inner call and shows the result itself, which is why the log has the offer first
    // and the result second.
    testing::waitForTask(askInTurn(host, turn, true));
    EXPECT_EQ(host->asked, (QStringList { QStringLiteral("syncOffer"), QStringLiteral("unseen:Posted to 1 network") }));
    // Both flags must be down again; a turn left busy would keep back each later result.
    EXPECT_FALSE(turn->busy);
    EXPECT_FALSE(turn->pending);

    // Later, with nothing else asked, at once.
    host->asked.clear();
    // The list is empty again at this point, since the first showing cleared it, so the same entry
    // can be used once more.
    host->unseen.append(entry);
    testing::waitForTask(askInTurn(host, turn, false));
    EXPECT_EQ(host->asked, QStringList { QStringLiteral("unseen:Posted to 1 network") });
}

// A link to Activity makes sense only if one of the posts is still there. Otherwise a note gives
// the reason, chosen by the retention setting: with discardOnCompletion the copies were deleted on
// purpose, with retainSevenDays the posts are merely said to be gone.
TEST(FirstStart, UnseenResultsLinkToActivityOnlyWhileActivityListsOneOfTheirPosts)
{
    struct Case {
        QStringList inActivity;
        PublishedPostRetention retention;
        bool link;
        QString note;
    };
    const QString deleted = QStringLiteral("Every network has these posts, so PELMORA deleted its copies (Settings > "
                                           "Activity and history).");
    const QList<Case> cases = {
        { { QStringLiteral("p2") }, PublishedPostRetention::discardOnCompletion, true, {} },
        // Deleted once every network had them: Activity would read "No posts yet".
        { {}, PublishedPostRetention::discardOnCompletion, false, deleted },
        { {}, PublishedPostRetention::retainSevenDays, false, QStringLiteral("These posts are no longer in PELMORA.") },
    };
    for (const Case& c : cases) {
        auto host = std::make_shared<ScriptedFirstStart>();
        host->unseen
            = { { QStringLiteral("Posted to 2 networks"), {}, DateTime::utc(2026, 12, 17), QStringLiteral("p2") } };
        host->inActivity = c.inActivity;
        host->current.publishedPostRetention = c.retention;
        // The answer is yes in each case, so whether Activity opens depends on the offer alone.
        // With no post listed there was no link to press, and the yes must not lead to an empty
        // page.
        host->unseenAnswer = true;
        testing::waitForTask(showUnseenResultsIfAny(host));
        EXPECT_EQ(host->asked, QStringList { QStringLiteral("unseen:Posted to 2 networks") });
        EXPECT_EQ(host->offered.seeActivity, c.link);
        EXPECT_EQ(host->offered.note, c.note);
        EXPECT_EQ(host->wentToActivity, c.link) << "an answer without the link opens nothing";
    }
}

} // namespace
} // namespace pelmora
