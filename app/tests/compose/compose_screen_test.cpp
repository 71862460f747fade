/*
 * Drives a ComposeScreenController over a real ComposerNotifier and ComposerPreviewsNotifier,
 * while post actions, file imports, clipboard, clock and sign-in risks are scripted by the
 * fixture. A test puts a post into the composer, calls the screen as the interface would, and lets
 * testing::settle() run the pending coroutines before it asserts. What the screen sends out lands
 * in the fixture: prompts, visited locations, debug lines and progress requests are recorded, and
 * messages show in the ToastHost. A prompt suspends the flow that raised it, so tests answer or
 * dismiss it and settle again. The scripted actions share state with the running coroutines, which
 * lets a test decide the outcome while a post is under way.
 */
#include "platform/media_file_copy.h"
#include "platform/media_library.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/schedule_sheet.h"

#include "publish/schedule_hold_plan.h"
#include "state/actions/post_action_rules.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "ui/shell/shell_prompt.h"
#include "widgets/toast_host.h"

#include "composer_test_support.h"
#include "state_fakes.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace compose_screen_test {

using testing::composerAccount;

// Account ids. SetUp puts T1 and T2 on the "text" network, which takes words alone, and P1 on
// "photo", which refuses them; adding P1 to a words-only post is how tests get a post with a
// problem.
const QString T1 = QStringLiteral("t1");
const QString T2 = QStringLiteral("t2");
const QString P1 = QStringLiteral("p1");

/// A post action the test ends: it waits for the gate, then answers or throws what the test set.
struct ScriptedAction {
    // Counted on entry, before the gate, so a run that is still waiting already shows up here.
    int calls = 0;
    // Null lets the run go straight through. A test that needs the screen held in its busy state
    // sets a Completion first and completes it later.
    std::shared_ptr<Completion> gate;
    // Empty means success. Otherwise it is expected to throw, and the exception leaves run()
    // through the returned task.
    std::function<void()> fail;

    // Order matters here: count, wait, then fail or answer. Tests rely on it to see a started run
    // and still choose its ending.
    QCoro::Task<Post> run()
    {
        ++calls;
        // The copy of the shared pointer lives in the coroutine frame, so the Completion outlasts
        // the wait even if the test replaces the gate meanwhile.
        if (auto waitFor = gate) {
            auto open = waitFor->wait();
            co_await std::move(open);
        }
        // Read only after the wait, so a test may set it while the run is suspended.
        if (fail)
            fail();
        co_return Post();
    }
};

/// The workspace's post actions as the test scripts them.
class ScriptedWriting final : public PostWriting {
public:
    // Keeps references, not copies: the actions must outlive this object, and later changes a test
    // makes to gate or fail reach the next run.
    ScriptedWriting(ScriptedAction& publishNow, ScriptedAction& schedule, ScriptedAction& saveDraft)
        : m_publishNow(publishNow)
        , m_schedule(schedule)
        , m_saveDraft(saveDraft)
    { }

    QCoro::Task<Post> publishNow() override { return m_publishNow.run(); }
    QCoro::Task<Post> schedule() override { return m_schedule.run(); }
    QCoro::Task<Post> saveDraft() override { return m_saveDraft.run(); }

private:
    ScriptedAction& m_publishNow;
    ScriptedAction& m_schedule;
    ScriptedAction& m_saveDraft;
};

// Holds the world around one screen. Members are destroyed in reverse order of declaration, so the
// screen, declared last, goes before the composer, toasts and window it works with.
class ComposeScreen : public ::testing::Test {
protected:
    // The world is filled before the composer is built from its sources, and the screen comes last
    // because its seams hand out the composer and previews.
    void SetUp() override
    {
        world.accounts = { composerAccount(T1, QStringLiteral("text")), composerAccount(T2, QStringLiteral("text")),
            composerAccount(P1, QStringLiteral("photo")) };
        // Words alone are refused by the photo network here, not turned into a card.
        world.settings.textCards = false;
        // An empty list means the posts are loaded and there are none. The std::nullopt used in
        // the edit request test stands for posts that are still loading.
        world.posts = QList<PostPtr> {};
        composer = std::make_unique<ComposerNotifier>(world.sources());
        ComposerPreviewSources sources;
        // Accounts and settings are read through lambdas at each call, so a test can change the
        // world after SetUp.
        sources.accounts = [this] { return world.accounts; };
        sources.registry = world.registry;
        sources.settings = [this] { return world.settings; };
        sources.clock = time.clock();
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), sources);
        window.resize(800, 600);
        // The toast delays run on virtual time, so no test waits for a real timer.
        toasts = std::make_unique<ToastHost>(time.delay());
        toasts->setWindow(&window);
        // The screen is handed this item and no ToastHost. The item therefore has to sit in the
        // same window the toast host was given, before the screen is made.
        context.setParentItem(window.contentItem());
        screen = makeScreen();
    }
    // The screen goes first, while everything it points to still exists. Flushing virtual time and
    // settling then lets leftover delays and coroutines finish before the fixture's members are
    // destroyed.
    void TearDown() override
    {
        screen.reset();
        time.flush();
        testing::settle();
    }
    // Separate from SetUp because a test may close its screen and build another over the same
    // composer and world.
    std::unique_ptr<ComposeScreenController> makeScreen()
    {
        ComposeScreenSeams s;
        s.composer = [this] { return composer.get(); };
        s.previews = [this] { return previews.get(); };
        s.settings = [this] { return world.settings; };
        s.posts = [this] { return world.posts; };
        // Hands over whatever risks holds when the screen asks, so a test changes the answer by
        // assigning the list before publish().
        s.signInRisks = [this]() -> QCoro::Task<QList<SignInRisk>> { co_return risks; };
        s.go = [this](const QString& location) { locations.append(location); };
        s.debugLine = [this](const QString& line) { debugLines.append(line); };
        // These texts are fixed whatever time is passed in, which keeps label and toast assertions
        // independent of locale and time zone. They show which formatter was used, not that the
        // time was formatted properly.
        s.scheduledText = [](DateTime) { return QStringLiteral("Tomorrow, 9:00 AM"); };
        s.scheduleButtonLabel = [](DateTime) { return QStringLiteral("Schedule for Mon 9:00 AM"); };
        s.scheduleChipTime = [](DateTime, bool shortForm) {
            return shortForm ? QStringLiteral("Mar 2, 9:00 AM") : QStringLiteral("Mon, Mar 2, 9:00 AM");
        };
        // The path picks the outcome, and the tests are made in order with the first match
        // winning. "/tmp/notes.txt" is unsupported, "/tmp/fake2.png" is an unreadable picture, and
        // "/tmp/a.jpg" matches nothing and is imported. The contains() checks look at the whole
        // path, so a folder name would count as well.
        s.importFile = [](QString path) -> QCoro::Task<MediaAttachment> {
            if (path.endsWith(QStringLiteral(".txt")))
                throw UnsupportedMediaException(QFileInfo(path).fileName(), QStringLiteral("text/plain"));
            if (path.contains(QStringLiteral("fake")))
                throw UnreadablePictureException(QFileInfo(path).fileName(), std::nullopt);
            if (path.contains(QStringLiteral("cut-off")))
                throw UnreadableVideoException(QFileInfo(path).fileName());
            if (path.contains(QStringLiteral("broken")))
                throw PelmoraException(QFileInfo(path).fileName() + QStringLiteral(" could not be read"));
            if (path.contains(QStringLiteral("huge")))
                throw DiskFullException(QFileInfo(path).fileName());
            if (path.contains(QStringLiteral("stopped")))
                throw CopyCancelledException(QFileInfo(path).fileName());
            // The attachment id is the name up to its first dot: "/tmp/a.jpg" becomes "a". Tests
            // use distinct base names to tell attachments apart.
            co_return testing::composerMedia(QFileInfo(path).baseName());
        };
        // The failure is checked before the name is recorded, so pastedNames lists successful
        // pastes only.
        s.importBytes = [this](QByteArray, QString name, QString) -> QCoro::Task<MediaAttachment> {
            if (failPastedImport)
                throw PelmoraException(QStringLiteral("no room left"));
            pastedNames.append(name);
            // The name has been appended already, so the first paste gets the id "pasted1".
            co_return testing::composerMedia(QStringLiteral("pasted%1").arg(pastedNames.size()));
        };
        s.readClipboard = [this] { return clipboard; };
        s.clock = time.clock();
        auto made = std::make_unique<ComposeScreenController>(s);
        made->setWriting(&writing);
        made->setContext(&context);
        // The controller is both sender and receiver context, so the connection ends with that
        // controller. The lambda itself uses the fixture, which outlives it.
        QObject::connect(made.get(), &ComposeScreenController::promptRequested, made.get(),
            [this](ShellPrompt* prompt) { prompts.append(prompt); });
        QObject::connect(
            made.get(), &ComposeScreenController::publishProgressRequested, made.get(), [this] { ++progressSheets; });
        return made;
    }
    // Replaces both the selection and the main text. Tests call it again after a successful post,
    // since success empties the composer.
    void write(const QString& text, const QStringList& accounts)
    {
        composer->selectAccounts(accounts);
        composer->setText(text);
    }
    // Null both when nothing was asked and when the last prompt has since been deleted, because
    // the list holds QPointers. Tests check it with ASSERT_TRUE before they first rely on it.
    ShellPrompt* lastPrompt() { return prompts.isEmpty() ? nullptr : prompts.last().data(); }

    testing::VirtualTime time;
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    QQuickWindow window;
    // A member, not a heap object. Being declared after the window, it is destroyed first and
    // leaves the window's content item while that still exists.
    QQuickItem context;
    std::unique_ptr<ToastHost> toasts;
    ScriptedAction publishNow;
    ScriptedAction scheduleAction;
    ScriptedAction saveDraftAction;
    // Must stay below the three actions, as it binds references to them.
    ScriptedWriting writing { publishNow, scheduleAction, saveDraftAction };
    QList<SignInRisk> risks;
    QStringList locations;
    QStringList debugLines;
    // QPointer rather than a raw pointer: a prompt can vanish together with its screen, and the
    // test for a closed screen then has to read null, not a dangling address.
    QList<QPointer<ShellPrompt>> prompts;
    int progressSheets = 0;
    ClipboardContent clipboard;
    QStringList pastedNames;
    // While true, each importBytes call throws before it attaches anything.
    bool failPastedImport = false;
    std::unique_ptr<ComposeScreenController> screen;
};

TEST_F(ComposeScreen, PublishRefusesWhatTheButtonWouldRefuse)
{
    struct Case {
        QString text;
        QStringList accounts;
    };
    // One case per reason: no words, no account, and words alone for a photo network. In the last
    // one T1 could take the post, yet the refusal from P1 holds back the whole post.
    for (const Case& c :
        { Case { QString(), { T1 } }, Case { QStringLiteral("hi"), {} }, Case { QStringLiteral("hi"), { T1, P1 } } }) {
        write(c.text, c.accounts);
        EXPECT_FALSE(screen->canPost());
        // Called although the button would be disabled, since publish() has to apply the same
        // check itself; a shortcut does not pass through the button.
        screen->publish();
        testing::settle();
        EXPECT_EQ(publishNow.calls, 0) << c.text.toStdString() << " "
                                       << c.accounts.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(prompts.isEmpty());
    }
    write(QStringLiteral("hi"), { T1, P1 });
    // The two texts count different things: one of the selected accounts has a problem, while the
    // post label still counts both.
    EXPECT_EQ(screen->disabledReason(), QStringLiteral("1 network needs attention; see the previews"));
    EXPECT_EQ(screen->postLabelLong(), QStringLiteral("Post to 2"));
}

TEST_F(ComposeScreen, PublishNowOpensTheProgressSheetAndTheBusyFlagStopsASecondPress)
{
    // The gate keeps the first run suspended, which is what makes the busy state observable.
    publishNow.gate = std::make_shared<Completion>();
    write(QStringLiteral("hello"), { T1 });
    EXPECT_TRUE(screen->canPost());
    EXPECT_TRUE(screen->handleKey(Qt::Key_Return, Qt::ControlModifier));
    testing::settle();
    EXPECT_EQ(publishNow.calls, 1);
    EXPECT_EQ(progressSheets, 1);
    EXPECT_TRUE(screen->busy());
    // Qt reports the keypad's Enter as Key_Enter with KeypadModifier. The key is still taken while
    // busy, so it does not fall through to the editor, but no second run starts.
    EXPECT_TRUE(screen->handleKey(Qt::Key_Enter, int(Qt::ControlModifier | Qt::KeypadModifier)));
    testing::settle();
    EXPECT_EQ(publishNow.calls, 1) << "a second press while busy starts nothing";
    // With Shift added the combination is not the shortcut, and the screen leaves the key to
    // others.
    EXPECT_FALSE(screen->handleKey(Qt::Key_Return, int(Qt::ControlModifier | Qt::ShiftModifier)));

    // Set while the run is waiting. Completing the gate resumes it, it finds fail and throws into
    // the screen.
    publishNow.fail = [] { throw std::runtime_error("the network went away"); };
    publishNow.gate->complete();
    testing::settle();
    EXPECT_FALSE(screen->busy());
    // A failed immediate post is logged with the exception's text, unlike a failed scheduled post,
    // which is told in a toast.
    EXPECT_EQ(debugLines, QStringList { QStringLiteral("Publishing stopped: the network went away") });
    EXPECT_FALSE(toasts->showing()) << "the progress sheet reports a failed run, not a toast";
}

TEST_F(ComposeScreen, ConfirmBeforePostingAsksWithTheNumberOfReachableNetworks)
{
    world.settings.confirmBeforePosting = true;
    write(QStringLiteral("hello"), { T1 });
    screen->publish();
    testing::settle();
    ASSERT_TRUE(lastPrompt());
    EXPECT_EQ(lastPrompt()->kind(), PromptKind::Confirm);
    const QVariantMap payload = lastPrompt()->payload().toMap();
    EXPECT_EQ(payload[QStringLiteral("title")].toString(), QStringLiteral("Post to 1 network?"));
    EXPECT_EQ(payload[QStringLiteral("message")].toString(), QStringLiteral("Your post goes out right away."));
    EXPECT_EQ(payload[QStringLiteral("confirmLabel")].toString(), QStringLiteral("Post now"));
    // Dismissing counts as a no: nothing is published and the screen is free again, so the next
    // publish() can ask anew.
    lastPrompt()->dismiss();
    testing::settle();
    EXPECT_EQ(publishNow.calls, 0);
    EXPECT_FALSE(screen->busy());

    // T1 and T2 are on the same "text" network but count as two in the title, which also switches
    // to the plural.
    write(QStringLiteral("hello"), { T1, T2 });
    screen->publish();
    testing::settle();
    EXPECT_EQ(
        lastPrompt()->payload().toMap()[QStringLiteral("title")].toString(), QStringLiteral("Post to 2 networks?"));
    lastPrompt()->respond(true);
    testing::settle();
    EXPECT_EQ(publishNow.calls, 1);
}

TEST_F(ComposeScreen, AScheduledPostIsScheduledResetAndAnnounced)
{
    // Turned on to show that it has no say here: the question about posting right away must not
    // appear for a post with a time.
    world.settings.confirmBeforePosting = true;
    write(QStringLiteral("later"), { T1 });
    // Setting a time is what moves the button, its tooltip and its icon from posting to
    // scheduling, and what makes publish() run schedule() instead of publishNow().
    composer->setSchedule(DateTime::utc(2026, 3, 2, 9));
    EXPECT_EQ(screen->postLabelShort(), QStringLiteral("Schedule"));
    EXPECT_EQ(screen->postLabelLong(), QStringLiteral("Schedule for Mon 9:00 AM"));
    EXPECT_EQ(screen->postTooltip(), QStringLiteral("Adds it to the queue"));
    EXPECT_EQ(screen->chipTextShort(), QStringLiteral("Mar 2, 9:00 AM"));
    EXPECT_EQ(screen->postIcon(), QStringLiteral("event_available"));

    // A single risk of kind endsFirst is enough to hold the flow at a prompt before schedule() is
    // called.
    risks = { SignInRisk {
        QStringLiteral("Text"), SignInRiskKind::endsFirst, QStringLiteral("Text's sign-in ends soon.") } };
    screen->publish();
    testing::settle();
    ASSERT_EQ(prompts.size(), 1) << "a scheduled post is never asked to post now, only about its risks";
    EXPECT_EQ(
        lastPrompt()->payload().toMap()[QStringLiteral("confirmLabel")].toString(), QStringLiteral("Schedule anyway"));
    // Backing out has to leave the post as it was, because the person may want another time or a
    // fresh sign-in.
    lastPrompt()->dismiss();
    testing::settle();
    EXPECT_EQ(scheduleAction.calls, 0);
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(composer->state().text, QStringLiteral("later"));

    // With no risks left there is nothing to ask, so this press goes straight to schedule().
    risks.clear();
    screen->publish();
    testing::settle();
    EXPECT_EQ(scheduleAction.calls, 1);
    EXPECT_EQ(publishNow.calls, 0);
    // Success resets the composer, so the texts for the toast cannot be read from its state
    // afterwards.
    EXPECT_TRUE(composer->state().text.isEmpty()) << "the composer is ready for a new post";
    ASSERT_TRUE(toasts->showing());
    EXPECT_EQ(toasts->message(), QStringLiteral("Scheduled for Tomorrow, 9:00 AM"));
    EXPECT_EQ(toasts->actionLabel(), QStringLiteral("View queue"));
    toasts->triggerAction();
    EXPECT_EQ(locations, QStringList { QStringLiteral("/queue") });
    EXPECT_FALSE(screen->busy());
}

TEST_F(ComposeScreen, SignInRisksAreConfirmedBeforeScheduling)
{
    write(QStringLiteral("later"), { T1, T2 });
    composer->setSchedule(DateTime::utc(2026, 3, 2, 9));
    const SignInRisk held { QStringLiteral("Held"), SignInRiskKind::heldEndsFirst,
        QStringLiteral("Held holds this post.") };
    const SignInRisk ends { QStringLiteral("Text"), SignInRiskKind::endsFirst,
        QStringLiteral("Text's sign-in ends first.") };
    const SignInRisk refused { QStringLiteral("Other"), SignInRiskKind::refused,
        QStringLiteral("Other refused its sign-in.") };

    // A held risk alone raises no prompt.
    risks = { held };
    screen->publish();
    testing::settle();
    EXPECT_TRUE(prompts.isEmpty()) << "a copy the network holds goes out anyway";
    EXPECT_EQ(scheduleAction.calls, 1);

    struct Case {
        QList<SignInRisk> risks;
        QString title;
        QString message;
    };
    // Held risks are filtered out before the title is chosen. From held and ends one remains, so
    // the title names "Text"; from ends, held and refused two remain, so the title gives the
    // number and the messages are joined by a blank line in their given order.
    for (const Case& c : { Case { { held, ends }, QStringLiteral("Text may miss this post"), ends.message },
             Case { { ends, held, refused }, QStringLiteral("2 networks may miss this post"),
                 ends.message + QStringLiteral("\n\n") + refused.message } }) {
        // The run before this one succeeded and emptied the composer, so words, accounts and time
        // are set again.
        write(QStringLiteral("later"), { T1, T2 });
        composer->setSchedule(DateTime::utc(2026, 3, 2, 9));
        risks = c.risks;
        // The counter runs on across the cases: it stands at 1 after the held post, 2 after the
        // first case and 3 after the second. Comparing with the value before the press keeps each
        // case independent.
        const int scheduled = scheduleAction.calls;
        screen->publish();
        testing::settle();
        ASSERT_TRUE(lastPrompt());
        const QVariantMap payload = lastPrompt()->payload().toMap();
        EXPECT_EQ(lastPrompt()->kind(), PromptKind::Confirm);
        EXPECT_EQ(payload[QStringLiteral("title")].toString(), c.title);
        EXPECT_EQ(payload[QStringLiteral("message")].toString(), c.message);
        EXPECT_EQ(payload[QStringLiteral("confirmLabel")].toString(), QStringLiteral("Schedule anyway"));
        EXPECT_EQ(payload[QStringLiteral("cancelLabel")].toString(), QStringLiteral("Go back"));
        // This prompt comes before the action, so the screen is not busy. The prompt for held
        // copies comes out of a running action and keeps it busy.
        EXPECT_FALSE(screen->busy()) << "nothing runs while the person decides";
        lastPrompt()->respond(true);
        testing::settle();
        EXPECT_EQ(scheduleAction.calls, scheduled + 1) << c.title.toStdString();
    }
}

TEST_F(ComposeScreen, SchedulingFailuresKeepThePost)
{
    write(QStringLiteral("later"), { T1 });
    composer->setSchedule(DateTime::utc(2026, 3, 2, 9));

    // The failures below share one post: each must leave words and time in place, or the following
    // publish() would have nothing to schedule.
    scheduleAction.fail = [] { throw SchedulePassedException(); };
    screen->publish();
    testing::settle();
    EXPECT_EQ(toasts->message(), QStringLiteral("That time has passed. Pick a new one."));
    EXPECT_EQ(toasts->actionLabel(), QStringLiteral("Pick a time"));
    EXPECT_EQ(composer->state().text, QStringLiteral("later"));
    EXPECT_FALSE(screen->busy());
    // The toast's action runs the same flow as the schedule button, so a prompt of kind Schedule
    // appears.
    toasts->triggerAction();
    testing::settle();
    ASSERT_TRUE(lastPrompt());
    EXPECT_EQ(lastPrompt()->kind(), PromptKind::Schedule) << "\"Pick a time\" opens the schedule sheet";
    // Dismissing the sheet keeps the scheduled time, so the next publish() still takes the
    // scheduling path.
    lastPrompt()->dismiss();
    testing::settle();

    // The network names end up in the title, joined by a comma.
    scheduleAction.fail = [] {
        throw HeldCopiesException({ QStringLiteral("Mastodon"), QStringLiteral("Bluesky") }, QStringLiteral("offline"));
    };
    screen->publish();
    testing::settle();
    ASSERT_TRUE(lastPrompt());
    EXPECT_EQ(lastPrompt()->kind(), PromptKind::HeldCopies);
    EXPECT_EQ(lastPrompt()->payload().toMap()[QStringLiteral("title")].toString(),
        QStringLiteral("Still scheduled on Mastodon, Bluesky"));
    EXPECT_TRUE(screen->busy()) << "busy until the dialog is closed";
    lastPrompt()->respond(true);
    testing::settle();
    EXPECT_FALSE(screen->busy());

    // An exception without a case of its own is reported with its what() text.
    scheduleAction.fail = [] { throw std::runtime_error("disk full"); };
    screen->publish();
    testing::settle();
    EXPECT_EQ(toasts->message(), QStringLiteral("Could not publish: disk full"));
    EXPECT_EQ(composer->state().text, QStringLiteral("later"));
}

TEST_F(ComposeScreen, TheScheduleSheetSetsClearsOrLeavesTheTime)
{
    write(QStringLiteral("x"), { T1 });
    const DateTime first = DateTime::utc(2026, 3, 2, 9);
    screen->schedule();
    testing::settle();
    ASSERT_TRUE(lastPrompt());
    // A post without a time sends a null value, which the sheet can tell from a real moment.
    EXPECT_TRUE(lastPrompt()->payload().toMap()[QStringLiteral("current")].isNull());
    // The sheet answers in milliseconds since the epoch as a qint64, the same form in which it
    // receives "current" when it is opened again below.
    lastPrompt()->respond(qint64(first.millisecondsSinceEpoch()));
    testing::settle();
    ASSERT_TRUE(composer->state().scheduledAt);
    EXPECT_TRUE(composer->state().scheduledAt->isAtSameMomentAs(first));

    screen->schedule();
    testing::settle();
    EXPECT_EQ(lastPrompt()->payload().toMap()[QStringLiteral("current")].toLongLong(), first.millisecondsSinceEpoch());
    lastPrompt()->dismiss();
    testing::settle();
    EXPECT_TRUE(composer->state().scheduledAt) << "dismissing keeps the time";

    screen->schedule();
    testing::settle();
    // Clearing needs its own marker value: a dismissed sheet gives no answer and must leave the
    // time alone, so the absence of an answer cannot mean "clear".
    lastPrompt()->respond(qint64(kClearSchedule.millisecondsSinceEpoch()));
    testing::settle();
    EXPECT_FALSE(composer->state().scheduledAt);
}

TEST_F(ComposeScreen, SavingADraft)
{
    // The composer is still empty here, so the screen answers by itself and never calls the
    // action.
    screen->saveDraft();
    testing::settle();
    EXPECT_EQ(toasts->message(), QStringLiteral("Nothing to save yet"));
    EXPECT_EQ(saveDraftAction.calls, 0);

    write(QStringLiteral("draft words"), { T1 });
    // Copies still held elsewhere stop a draft from being saved just as they stop scheduling, and
    // the words stay in the composer.
    saveDraftAction.fail = [] { throw HeldCopiesException({ QStringLiteral("X") }, QStringLiteral("offline")); };
    // The shortcut takes the same path as saveDraft(): the prompt that follows comes from the
    // scripted failure.
    EXPECT_TRUE(screen->handleKey(Qt::Key_S, Qt::MetaModifier));
    testing::settle();
    ASSERT_TRUE(lastPrompt());
    EXPECT_EQ(lastPrompt()->kind(), PromptKind::HeldCopies);
    lastPrompt()->respond(true);
    testing::settle();
    EXPECT_EQ(composer->state().text, QStringLiteral("draft words"));

    // Assigning nullptr empties the function, so the next run succeeds.
    saveDraftAction.fail = nullptr;
    screen->saveDraft();
    testing::settle();
    EXPECT_TRUE(composer->state().text.isEmpty());
    EXPECT_EQ(toasts->message(), QStringLiteral("Saved to drafts"));
    toasts->triggerAction();
    EXPECT_EQ(locations, QStringList { QStringLiteral("/queue") });
}

TEST_F(ComposeScreen, AScreenClosedDuringAWaitTouchesNothingMore)
{
    publishNow.gate = std::make_shared<Completion>();
    write(QStringLiteral("hello"), { T1 });
    screen->publish();
    testing::settle();
    // The screen is destroyed while its publish coroutine is suspended at the gate. Completing the
    // gate then resumes that wait with the controller gone, so nothing after it may use the
    // controller.
    screen.reset();
    publishNow.gate->complete();
    testing::settle();
    EXPECT_EQ(publishNow.calls, 1);

    // The second half closes a screen that waits for an answer instead of an action.
    world.settings.confirmBeforePosting = true;
    screen = makeScreen();
    write(QStringLiteral("hello"), { T1 });
    screen->publish();
    testing::settle();
    ASSERT_TRUE(lastPrompt());
    screen.reset();
    testing::settle();
    // Either outcome is fine: the prompt was deleted with the screen, which turns the QPointer
    // null, or it still exists and is finished.
    EXPECT_TRUE(!lastPrompt() || lastPrompt()->done()) << "its question goes unanswered once it is gone";
    // Still the one call from the first half: closing the screen must not be taken as a yes.
    EXPECT_EQ(publishNow.calls, 1);
}

TEST_F(ComposeScreen, AnEditRequestWaitsForThePostsAndOpensThePostOnce)
{
    world.posts = std::nullopt;
    // The id cannot be looked up yet, so the screen has to remember it until postsChanged()
    // arrives.
    screen->setEditPostId(QStringLiteral("saved"));
    testing::settle();
    EXPECT_TRUE(locations.isEmpty()) << "waits while the posts load";

    // makePost returns a shared post, so it is copied to set the text, and the copy is wrapped in
    // a new pointer for the list.
    Post post = *testing::makePost(QStringLiteral("saved"), PostStatus::draft);
    post.text = QStringLiteral("from the queue");
    world.posts = QList<PostPtr> { std::make_shared<const Post>(post) };
    // The posts seam is only read on demand; this call tells the screen that a new look is
    // worthwhile.
    screen->postsChanged();
    testing::settle();
    EXPECT_EQ(composer->state().text, QStringLiteral("from the queue"));
    EXPECT_EQ(composer->state().editingPostId, QStringLiteral("saved"));
    // Exactly one entry shows that the waiting request was carried out once and not for each
    // notice.
    EXPECT_EQ(locations, QStringList { QStringLiteral("/compose") });
    EXPECT_EQ(screen->heading(), QStringLiteral("Edit draft"));
    EXPECT_TRUE(screen->editingSaved());

    // The posts are loaded and this id is not among them, so it is reported at once instead of
    // waiting.
    screen->setEditPostId(QStringLiteral("gone"));
    testing::settle();
    EXPECT_EQ(toasts->message(), QStringLiteral("This post is no longer in PELMORA"));
    EXPECT_EQ(composer->state().text, QStringLiteral("from the queue")) << "the composer keeps what it held";

    // Discarding leaves the edit altogether: the text goes, and the heading returns to that of a
    // new post.
    screen->discardChanges();
    EXPECT_TRUE(composer->state().text.isEmpty());
    EXPECT_EQ(screen->heading(), QStringLiteral("New post"));
}

TEST_F(ComposeScreen, PanesProblemsAndStarters)
{
    // The two widths mark the boundary: both panes show from 1180 on, and 1179 is one short of it.
    screen->setWindowWidth(1179);
    EXPECT_FALSE(screen->bothPanes());
    EXPECT_EQ(screen->previewCount(), int(composer->state().selected.size()));
    int scrolls = 0;
    QObject::connect(screen.get(), &ComposeScreenController::scrollPreviewsToTop, screen.get(), [&] { ++scrolls; });
    // With a single pane visible, the problems are in the other one, so the screen both switches
    // to it and asks for a scroll to the top.
    screen->showProblems();
    EXPECT_EQ(screen->pane(), QStringLiteral("preview"));
    EXPECT_EQ(scrolls, 1);
    screen->setWindowWidth(1180);
    EXPECT_TRUE(screen->bothPanes());
    // Narrow again after both panes were shown: the choice made by showProblems() must still be
    // there.
    screen->setWindowWidth(900);
    EXPECT_EQ(screen->pane(), QStringLiteral("preview")) << "the pane survives a resize";

    int focus = 0;
    QObject::connect(screen.get(), &ComposeScreenController::focusMainText, screen.get(), [&] { ++focus; });
    EXPECT_TRUE(screen->startersShown());
    const qint64 revision = composer->revision();
    screen->startLink();
    EXPECT_EQ(composer->state().text, QStringLiteral("Worth a read: "));
    EXPECT_GT(composer->revision(), revision);
    EXPECT_FALSE(screen->startersShown());
    // Empties the text left by startLink(), so that the added thread part is the only thing that
    // can hide the starters.
    composer->setText(QString());
    screen->startThread();
    EXPECT_EQ(composer->state().additionalParts.size(), 1);
    EXPECT_FALSE(screen->startersShown()) << "a blank thread part hides them too";
    // One request from startLink() and one from startThread(): each starter puts the cursor back
    // into the main text.
    EXPECT_EQ(focus, 2);

    composer->setSchedule(DateTime::utc(2026, 3, 2, 9));
    screen->clearSchedule();
    EXPECT_FALSE(composer->state().scheduledAt);
}

TEST_F(ComposeScreen, ClearingThePostOffersUndoUntilTheNextKeystroke)
{
    write(QStringLiteral("words"), { T1 });
    screen->clearPost();
    EXPECT_TRUE(composer->state().text.isEmpty());
    EXPECT_EQ(composer->state().selected, QStringList { T1 }) << "the accounts stay";
    ASSERT_TRUE(toasts->showing());
    EXPECT_EQ(toasts->message(), QStringLiteral("Post cleared"));
    // Having an action button does not make this toast stay until it is closed.
    EXPECT_FALSE(toasts->persist()) << "an undo toast closes after its time";
    toasts->triggerAction();
    EXPECT_EQ(composer->state().text, QStringLiteral("words"));
    // The undo has to reach the editor's fields too, or the editor would go on showing an empty
    // post over a filled composer.
    EXPECT_EQ(screen->editorFields()[QStringLiteral("text")].toString(), QStringLiteral("words"));

    screen->clearPost();
    // A later undo would overwrite what was typed since, so any new text ends the offer.
    composer->setText(QStringLiteral("n"));
    EXPECT_FALSE(toasts->showing()) << "a keystroke withdraws the offer";
}

// Keeps the list's order, so one comparison checks which attachments there are, how many and in
// what order.
QStringList idsOf(const MediaList& media)
{
    QStringList ids;
    for (const MediaAttachment& m : media)
        ids.append(m.id);
    return ids;
}

TEST_F(ComposeScreen, RemovingAnAttachmentTakesItAndItsParagraphLinkOutAtOnce)
{
    write(QStringLiteral("words"), { T1 });
    MediaAttachment photo = testing::composerMedia(QStringLiteral("photo"));
    photo.fileName = QStringLiteral("harbour.jpg");
    composer->addMedia({ photo, testing::composerMedia(QStringLiteral("clip"), QStringLiteral("video/mp4")) });
    // Ties the photo to the first paragraph, which gives the removal a link to clean up.
    composer->toggleParagraphMedia(0, QStringLiteral("photo"));

    screen->removeMedia(QStringLiteral("photo"));
    EXPECT_EQ(idsOf(composer->state().media), QStringList { QStringLiteral("clip") });
    EXPECT_TRUE(composer->state().paragraphMedia.empty()) << "its paragraph link goes with it";
    EXPECT_EQ(composer->state().text, QStringLiteral("words"));
    EXPECT_FALSE(toasts->showing()) << "no question and no undo";

    // An id the post does not hold changes nothing and offers nothing.
    const ComposerStatePtr still = composer->statePtr();
    screen->removeMedia(QStringLiteral("gone"));
    // Compares the pointers, so even an equal state published anew would fail here.
    EXPECT_EQ(composer->statePtr(), still);
    EXPECT_FALSE(toasts->showing());
}

TEST_F(ComposeScreen, PickedFilesAreAttachedInOrderAndUnsupportedOnesCounted)
{
    composer->selectAccounts({ T1 });
    // Adds a thread part, which gets index 1; index 0 is the main text.
    composer->addPart();
    // The unsupported file in the middle is passed over and counted, and the files on either side
    // keep their order.
    screen->attachPicked(
        { QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")), QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/b.png")) },
        1);
    testing::settle();
    ASSERT_EQ(composer->state().media.size(), 2);
    EXPECT_EQ(composer->state().media[0].id, QStringLiteral("a"));
    EXPECT_EQ(composer->state().media[1].id, QStringLiteral("b"));
    EXPECT_EQ(composer->state().partOfMedia(QStringLiteral("a")), 1) << "a thread part's pick goes to that part";
    EXPECT_EQ(
        toasts->message(), QStringLiteral("1 file(s) skipped: only images, videos and sound files can be attached"));

    // A file that cannot be read ends the pick: nothing of it is attached.
    screen->attachPicked(
        { QUrl::fromLocalFile(QStringLiteral("/tmp/c.jpg")), QUrl::fromLocalFile(QStringLiteral("/tmp/broken.jpg")) },
        0);
    testing::settle();
    // c.jpg was imported before broken.jpg threw, so the count of 2 shows that a pick is attached
    // as a whole at its end and not file by file.
    EXPECT_EQ(composer->state().media.size(), 2);
    EXPECT_EQ(toasts->message(), QStringLiteral("Could not open the picker: broken.jpg could not be read"));

    // Dropped files go to the main text; every failure is a skipped file.
    screen->attachDropped({ QUrl::fromLocalFile(QStringLiteral("/tmp/d.jpg")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/broken.jpg")), QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt")) });
    testing::settle();
    // d.jpg joins the two from before. broken.jpg, which ended the pick above, is only counted
    // here together with x.txt, giving "2 file(s) skipped".
    ASSERT_EQ(composer->state().media.size(), 3);
    EXPECT_EQ(composer->state().partOfMedia(QStringLiteral("d")), 0);
    EXPECT_EQ(
        toasts->message(), QStringLiteral("2 file(s) skipped: only images, videos and sound files can be attached"));
}

TEST_F(ComposeScreen, AFullDiskOrACancelEndsThePickInItsOwnWords)
{
    const QString full
        = QStringLiteral("huge.mp4 could not be attached: the disk is full. Free some space and try again.");
    // The number attached is the total after the case, which works because each case starts from
    // an emptied composer. The fake importer recognises "huge" and "stopped" in the paths.
    const struct {
        const char* name;
        bool dropped;
        QStringList paths;
        qsizetype attached;
        QString message;
        QString icon;
    } cases[] = {
        // A full disk ends a pick as any failure to store does, in its own sentence; nothing of the pick is
        // attached.
        { "picked, disk full", false,
            { QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/huge.mp4"), QStringLiteral("/tmp/b.jpg") }, 0, full,
            QStringLiteral("error") },
        // Dropped files before it are kept; none after it is tried.
        { "dropped, disk full", true,
            { QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/huge.mp4"), QStringLiteral("/tmp/b.jpg") }, 1, full,
            QStringLiteral("error") },
        // A cancel keeps the whole files before it and stops there.
        { "picked, cancelled", false,
            { QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/stopped.mp4"), QStringLiteral("/tmp/b.jpg") }, 1,
            QStringLiteral("Attaching stopped.mp4 was cancelled."), QStringLiteral("info") },
        { "dropped, cancelled", true, { QStringLiteral("/tmp/stopped.mp4"), QStringLiteral("/tmp/b.jpg") }, 0,
            QStringLiteral("Attaching stopped.mp4 was cancelled."), QStringLiteral("info") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the selected accounts, hence the selection on the next line.
        composer->reset();
        composer->selectAccounts({ T1 });
        QList<QUrl> files;
        for (const QString& path : c.paths)
            files.append(QUrl::fromLocalFile(path));
        if (c.dropped)
            screen->attachDropped(files);
        else
            screen->attachPicked(files, 0);
        testing::settle();
        EXPECT_EQ(composer->state().media.size(), c.attached);
        ASSERT_TRUE(toasts->showing());
        EXPECT_EQ(toasts->message(), c.message);
        // The icon separates a failure from a cancel, which the person asked for and which is
        // shown as information.
        EXPECT_EQ(toasts->icon(), c.icon);
    }
}

TEST_F(ComposeScreen, APictureThatDoesNotDecodeOrAVideoThatCannotBeReadIsLeftOutWithItsOwnSentence)
{
    composer->selectAccounts({ T1 });
    const QString fake
        = QStringLiteral("fake.png could not be attached: its contents are not a picture that can be read.");
    const auto urls = [](std::initializer_list<QString> paths) {
        QList<QUrl> out;
        for (const QString& path : paths)
            out.append(QUrl::fromLocalFile(path));
        return out;
    };
    // An unreadable picture does not end a pick the way broken.jpg does: it is left out and the
    // others go on.
    screen->attachPicked(urls({ QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/fake.png") }), 0);
    testing::settle();
    ASSERT_EQ(composer->state().media.size(), 1) << "the other files of the pick are attached";
    EXPECT_EQ(toasts->message(), fake);
    EXPECT_EQ(toasts->icon(), QStringLiteral("error"));

    screen->attachPicked(urls({ QStringLiteral("/tmp/fake.png"), QStringLiteral("/tmp/fake2.png"),
                             QStringLiteral("/tmp/notes.txt"), QStringLiteral("/tmp/b.jpg") }),
        0);
    testing::settle();
    EXPECT_EQ(composer->state().media.size(), 2);
    // The first unreadable file gets the full sentence and the rest are only counted: fake2.png
    // and notes.txt make 2, while b.jpg is attached.
    EXPECT_EQ(toasts->message(), fake + QStringLiteral(" 2 other file(s) could not be attached."));

    screen->attachDropped(
        urls({ QStringLiteral("/tmp/c.jpg"), QStringLiteral("/tmp/fake.png"), QStringLiteral("/tmp/broken.jpg") }));
    testing::settle();
    EXPECT_EQ(composer->state().media.size(), 3);
    // In a drop, broken.jpg is one more file left out, so it adds 1 to the count instead of ending
    // the run.
    EXPECT_EQ(toasts->message(), fake + QStringLiteral(" 1 other file(s) could not be attached."));
    EXPECT_EQ(toasts->icon(), QStringLiteral("error"));

    // A video the compositor cannot read is left out the same way, picked or dropped.
    const QString cut
        = QStringLiteral("cut-off.mp4 could not be attached: its contents are not a video that can be read.");
    screen->attachPicked(urls({ QStringLiteral("/tmp/cut-off.mp4"), QStringLiteral("/tmp/e.jpg") }), 0);
    testing::settle();
    EXPECT_EQ(composer->state().media.size(), 4) << "the other files of the pick are attached";
    EXPECT_EQ(toasts->message(), cut);
    EXPECT_EQ(toasts->icon(), QStringLiteral("error"));
    screen->attachDropped(urls({ QStringLiteral("/tmp/cut-off.mp4") }));
    testing::settle();
    EXPECT_EQ(composer->state().media.size(), 4);
    EXPECT_EQ(toasts->message(), cut);

    // Copied files are pasted through the same road.
    clipboard.paths = { QStringLiteral("/tmp/fake.png") };
    // True although nothing was attached: the result tells whether the clipboard held media, and
    // that keeps the path from being pasted as text.
    EXPECT_TRUE(testing::waitForTask(screen->pasteMedia()));
    EXPECT_EQ(composer->state().media.size(), 4);
    EXPECT_EQ(toasts->message(), fake);
}

TEST_F(ComposeScreen, PastingAttachesCopiedMediaFilesOrAPictureAndOtherwiseLeavesTheTextPaste)
{
    composer->selectAccounts({ T1 });
    // An extension that is not media and a name without one are both turned down before any
    // import, so no toast is needed.
    clipboard.paths = { QStringLiteral("/tmp/notes.md"), QStringLiteral("/home/me/README") };
    EXPECT_FALSE(testing::waitForTask(screen->pasteMedia())) << "only other kinds of files: the text paste follows";

    // The extension is matched regardless of case, and the file that is not media is left out
    // without stopping the paste.
    clipboard.paths = { QStringLiteral("/tmp/Photo.JPG"), QStringLiteral("/tmp/notes.md") };
    EXPECT_TRUE(testing::waitForTask(screen->pasteMedia()));
    ASSERT_EQ(composer->state().media.size(), 1);
    EXPECT_EQ(composer->state().media[0].id, QStringLiteral("Photo"));

    // The copied paths are cleared first, so that the next paste has only the picture to go on.
    clipboard = {};
    clipboard.png = QByteArray("png bytes");
    EXPECT_TRUE(testing::waitForTask(screen->pasteMedia()));
    ASSERT_EQ(composer->state().media.size(), 2);
    // The expected name is built from virtual time converted to local time, so it matches in any
    // time zone. Dots stand between hours, minutes and seconds, where a colon is not allowed in
    // file names on some platforms.
    EXPECT_EQ(pastedNames,
        QStringList {
            QStringLiteral("Pasted image %1.png")
                .arg(time.now().toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))) });

    failPastedImport = true;
    EXPECT_TRUE(testing::waitForTask(screen->pasteMedia())) << "a failed import was still media";
    EXPECT_EQ(toasts->message(), QStringLiteral("Could not attach the pasted image: no room left"));

    clipboard = {};
    // An empty clipboard leaves the key press to the ordinary text paste.
    EXPECT_FALSE(testing::waitForTask(screen->pasteMedia()));

    // "jpg" without a dot is a bare name and not an extension, so it is refused, while "a.OPUS"
    // passes despite its capitals.
    for (const auto& [path, accepted] : { std::pair { QStringLiteral("a.webm"), true },
             std::pair { QStringLiteral("a.OPUS"), true }, std::pair { QStringLiteral("a.aifc"), true },
             std::pair { QStringLiteral("jpg"), false }, std::pair { QStringLiteral("a.pdf"), false } })
        EXPECT_EQ(pastableMediaPath(path), accepted) << path.toStdString();
}

TEST_F(ComposeScreen, PreviewRowsPutTheAccountsThatNeedAttentionFirst)
{
    // P1 is selected in the middle, so finding it first shows that the rows were reordered and did
    // not merely keep the selection order.
    write(QStringLiteral("words only"), { T1, P1, T2 });
    const QVariantList rows = screen->previewRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("accountId")].toString(), P1);
    EXPECT_FALSE(rows[0].toMap()[QStringLiteral("problem")].toString().isEmpty());
    // Accounts without a problem keep the order in which they were selected.
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("accountId")].toString(), T1);
    EXPECT_EQ(rows[2].toMap()[QStringLiteral("accountId")].toString(), T2);
}

} // namespace compose_screen_test
} // namespace pelmora
