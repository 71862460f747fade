#include "ui/root/window_close_guard.h"

#include "wait_for.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Action = WindowCloseAction;

// The rows are all eight combinations of the three flags. Hiding needs the setting and a tray
// together; in the other six rows runGoing alone chooses between ask and quit.
TEST(WindowClosePolicy, TheTrayHoldsTheWindowOnlyWhenAskedAndThere)
{
    struct Case {
        bool minimizeToTray;
        bool trayAvailable;
        bool runGoing;
        Action close;
    };
    for (const Case& c : {
             Case { true, true, false, Action::hide },
             Case { true, true, true, Action::hide },
             // No tray to hold it (a desktop without one): as with the setting off.
             Case { true, false, false, Action::quit },
             Case { true, false, true, Action::ask },
             Case { false, true, false, Action::quit },
             Case { false, true, true, Action::ask },
             Case { false, false, false, Action::quit },
             Case { false, false, true, Action::ask },
         }) {
        // One EXPECT serves the whole table, so the trace names the failing row by its flags run
        // together, such as "truefalsetrue".
        SCOPED_TRACE(::testing::Message() << c.minimizeToTray << c.trayAvailable << c.runGoing);
        EXPECT_EQ(windowCloseAction(c.minimizeToTray, c.trayAvailable, c.runGoing), c.close);
    }
    // Quitting from the tray takes no tray flags, since hiding would be no answer to it: only a
    // post going out turns quit into ask here.
    EXPECT_EQ(trayQuitAction(false), Action::quit);
    EXPECT_EQ(trayQuitAction(true), Action::ask);
}

/// A desktop without a publishing timer, with what the tests set.
class PlainCloseHost : public WindowCloseHost {
public:
    bool minimizeToTray() const override { return minimize; }
    bool trayHolds() const override { return tray; }
    bool runGoing() const override { return running; }
    WaitingPosts waitingPosts() const override { return {}; }
    QString dueWords(DateTime) const override { return QStringLiteral("soon"); }
    bool hasTimer() const override { return false; }
    // With co_return and nothing awaited, the task is complete as soon as it is called; no event
    // loop is needed for its result.
    QCoro::Task<PublishTimerStatus> timerStatus() override { co_return PublishTimerStatus {}; }
    QCoro::Task<std::optional<QString>> turnOnTimer() override { co_return std::nullopt; }
    void quit() override { ++quits; }

    // The question's texts are read without closing a window, so these can stay at their defaults
    // there.
    bool minimize = false;
    bool tray = false;
    bool running = false;
    int quits = 0;
};

// Starts each test with a visible window, the setting on, a tray that holds the window and no post
// going out, so a plain close() hides. A test turns off or on just the flag it is about. No posts
// wait here, which keeps the timer out of every decision.
class WindowCloseGuardTest : public ::testing::Test {
protected:
    /// The desktop as the test sets it, without a publishing timer.
    class Host final : public WindowCloseHost {
    public:
        explicit Host(WindowCloseGuardTest& test)
            : m_test(test)
        { }
        bool minimizeToTray() const override { return m_test.minimizeToTray; }
        bool trayHolds() const override { return m_test.trayHolds; }
        bool runGoing() const override { return m_test.runGoing; }
        WaitingPosts waitingPosts() const override { return {}; }
        QString dueWords(DateTime) const override { return QStringLiteral("soon"); }
        bool hasTimer() const override { return false; }
        QCoro::Task<PublishTimerStatus> timerStatus() override { co_return PublishTimerStatus {}; }
        QCoro::Task<std::optional<QString>> turnOnTimer() override { co_return std::nullopt; }
        void quit() override { ++m_test.quits; }

    private:
        // A reference to the fixture, not copies of its flags: a flag changed between two calls
        // counts from the next call on, as when a post starts while the window is already in the
        // tray.
        WindowCloseGuardTest& m_test;
    };

    void SetUp() override
    {
        guard = std::make_unique<WindowCloseGuard>(host, nullptr);
        window.resize(200, 100);
        // Shown before any test closes it: QWindow sends a close event only once it has a platform
        // window, and a visible start lets isVisible() tell a hidden window from one that was not
        // shown yet.
        window.show();
        guard->setWindow(&window);
    }

    bool minimizeToTray = true;
    bool trayHolds = true;
    bool runGoing = false;
    int quits = 0;
    // Declared before guard and so destroyed after it: the guard calls back into this object and
    // must not outlive it.
    Host host { *this };
    QWindow window;
    std::unique_ptr<WindowCloseGuard> guard;
};

// A post is going out, yet nothing is asked: hiding leaves the application running, so the post is
// not cut short. This is the row (true, true, true) of the policy table, seen from the window.
TEST_F(WindowCloseGuardTest, ClosingIntoTheTrayHidesTheWindowAndOpenBringsItBack)
{
    runGoing = true;
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 0) << "the application keeps running, publishing and sweeping";
    EXPECT_FALSE(guard->asking());
    guard->open();
    EXPECT_TRUE(window.isVisible());
}

// Walks the question through both answers. The close is refused while it waits, a no drops the
// question and leaves everything as it was, and a yes calls quit() once.
TEST_F(WindowCloseGuardTest, ClosingWhileAPostGoesOutAsksAndOnlyAYesQuits)
{
    minimizeToTray = false;
    runGoing = true;
    // Counts changes of asking(), not its value, so a second question over the first would show as
    // 2 even though asking() stays true throughout.
    QSignalSpy asking(guard.get(), &WindowCloseGuard::askingChanged);
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(guard->asking());
    EXPECT_EQ(asking.size(), 1);
    window.close(); // a second close while the question waits asks nothing more
    EXPECT_EQ(asking.size(), 1);
    guard->answer(false);
    EXPECT_FALSE(guard->asking());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window.isVisible());

    // The no above has cleared the question, so this close starts a new one instead of being
    // swallowed like the second close before.
    window.close();
    ASSERT_TRUE(guard->asking());
    guard->answer(true);
    EXPECT_EQ(quits, 1);
    guard->answer(true);
    EXPECT_EQ(quits, 1) << "an answer without a question does nothing";
}

// minimizeToTray stays on from the fixture, which shows that the setting has no effect without a
// tray. No post waits, so quit() is reached within close() and the count can be read without
// draining events.
TEST_F(WindowCloseGuardTest, ClosingWhenIdleWithoutATrayQuits)
{
    trayHolds = false;
    window.close();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->asking());
}

TEST_F(WindowCloseGuardTest, TheTraysQuitAsksWhileAPostGoesOutAndShowsTheWindowForIt)
{
    window.close();
    ASSERT_FALSE(window.isVisible());
    // The order matters: the window is closed while idle, which hides it, and the post starts only
    // afterwards. Quitting must then bring the window back to have somewhere to ask.
    runGoing = true;
    guard->requestQuit();
    EXPECT_TRUE(guard->asking());
    EXPECT_TRUE(window.isVisible()) << "the question is asked in the window";
    EXPECT_EQ(quits, 0);
    guard->answer(true);
    EXPECT_EQ(quits, 1);
}

// The setting and the tray are both on, as for a close that hides, but a request to quit is taken
// at its word.
TEST_F(WindowCloseGuardTest, TheTraysQuitEndsAnIdleApplication)
{
    guard->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->asking());
}

// Adds the fourth flag, posts left behind with nothing to publish them. The rows show the order of
// precedence: a tray that holds the window wins for a close, then a post going out, then posts
// left behind, and quit is what remains. The last row has all flags on: closing hides, while the
// tray's quit asks about the post going out.
TEST(WindowClosePolicy, WaitingPostsThatNothingPublishesAskBeforeTheApplicationEnds)
{
    struct Case {
        bool minimizeToTray;
        bool trayAvailable;
        bool runGoing;
        bool leftBehind;
        Action close;
        Action trayQuit;
    };
    for (const Case& c : {
             // In the tray the application goes on publishing them; its "Quit" would leave them.
             Case { true, true, false, true, Action::hide, Action::askScheduled },
             Case { true, true, false, false, Action::hide, Action::quit },
             Case { true, false, false, true, Action::askScheduled, Action::askScheduled },
             Case { false, true, false, true, Action::askScheduled, Action::askScheduled },
             Case { false, false, false, false, Action::quit, Action::quit },
             // A post going out asks its own question first.
             Case { false, false, true, true, Action::ask, Action::ask },
             Case { true, true, true, true, Action::hide, Action::ask },
         }) {
        SCOPED_TRACE(::testing::Message() << c.minimizeToTray << c.trayAvailable << c.runGoing << c.leftBehind);
        EXPECT_EQ(windowCloseAction(c.minimizeToTray, c.trayAvailable, c.runGoing, c.leftBehind), c.close);
        EXPECT_EQ(trayQuitAction(c.runGoing, c.leftBehind), c.trayQuit);
    }
    const PublishTimerStatus publishing { PublishTimerState::publishing, {} };
    const PublishTimerStatus off { PublishTimerState::off, {} };
    // With no posts waiting the timer does not matter, so a missing status gives false here, while
    // the same missing status with one post gives true below.
    EXPECT_FALSE(postsLeftBehind(0, std::nullopt));
    EXPECT_FALSE(postsLeftBehind(2, publishing)) << "the timer sends them while PELMORA is closed";
    EXPECT_TRUE(postsLeftBehind(1, off));
    EXPECT_TRUE(postsLeftBehind(1, std::nullopt)) << "a timer nobody could ask about counts as off";
}

TEST(WindowCloseQuestion, AWaitingPostsTimeReadsInTheSentence)
{
    // A fixed moment, so the words don't depend on the day the test runs. The distance from it
    // picks the form: due or overdue is "now", then today, tomorrow, the weekday (Friday is 4 days
    // ahead) and the date (2 April is 24 days ahead).
    const DateTime now = DateTime::local(2026, 3, 9, 10, 0); // a Monday
    struct Case {
        DateTime due;
        bool use24Hour;
        const char16_t* words;
    };
    for (const Case& c : {
             Case { DateTime::local(2026, 3, 9, 9, 58), true, u"now" },
             Case { now, true, u"now" },
             Case { DateTime::local(2026, 3, 9, 14, 5), true, u"at 14:05 today" },
             Case { DateTime::local(2026, 3, 10, 9, 30), false, u"at 9:30 AM tomorrow" },
             Case { DateTime::local(2026, 3, 13, 14, 5), true, u"on Friday at 14:05" },
             Case { DateTime::local(2026, 4, 2, 8, 0), true, u"on Thu 2 Apr at 08:00" },
         }) {
        EXPECT_EQ(waitingDueWords(c.due, now, c.use24Hour), QString::fromUtf16(c.words));
    }
}

// The body is a base text, in the singular or plural by the count, followed by one more sentence.
// For a timer that is off it is the offer to turn it on; for one that is unavailable it is the
// status's own reason, word for word.
TEST(WindowCloseQuestion, TheQuestionAboutWaitingPostsSaysWhenAndWhatTheTimerCanDo)
{
    const QString one = QStringLiteral("A scheduled post is due at 14:05 today, and nothing publishes it while PELMORA "
                                       "is closed. If you quit now, it goes out when you open PELMORA again.");
    const QString three = QStringLiteral("3 scheduled posts are waiting, the first due at 14:05 today, and nothing "
                                         "publishes them while PELMORA is closed. If you quit now, they go out when "
                                         "you open PELMORA again.");
    EXPECT_EQ(quitWithPostsWaitingBody(1, QStringLiteral("at 14:05 today"), { PublishTimerState::off, {} }),
        one
            + QStringLiteral(" Turn on PELMORA's publishing timer, and your desktop sends what is due every 15 minutes "
                             "while PELMORA is closed."));
    const QString why = QStringLiteral("This desktop has no systemd user session to run PELMORA's publishing timer.");
    EXPECT_EQ(quitWithPostsWaitingBody(3, QStringLiteral("at 14:05 today"), { PublishTimerState::unavailable, why }),
        three + u' ' + why);
}

// Without a tray, scheduled posts wait and the timer is asked whether it publishes them.
class WaitingPostsCloseTest : public ::testing::Test {
protected:
    /// A desktop with a publishing timer, as the test sets it.
    class Host final : public WindowCloseHost {
    public:
        explicit Host(WaitingPostsCloseTest& test)
            : m_test(test)
        { }
        bool minimizeToTray() const override { return m_test.minimizeToTray; }
        bool trayHolds() const override { return m_test.trayHolds; }
        // Fixed to false, so a question in these tests can only be about the waiting posts.
        bool runGoing() const override { return false; }
        WaitingPosts waitingPosts() const override { return m_test.waiting; }
        QString dueWords(DateTime) const override { return QStringLiteral("at 14:05 today"); }
        bool hasTimer() const override { return true; }
        QCoro::Task<PublishTimerStatus> timerStatus() override
        {
            // Counted on every call, so a test can prove that the timer was left alone as well as
            // that it was asked.
            ++m_test.timerAsked;
            co_return m_test.timer;
        }
        QCoro::Task<std::optional<QString>> turnOnTimer() override
        {
            ++m_test.turnedOn;
            // No failure text means success: the status then changes to publishing, so a later
            // timerStatus() agrees with it. On failure the timer stays off and the text goes back
            // as the reason.
            if (!m_test.turnOnFailure)
                m_test.timer = { PublishTimerState::publishing, {} };
            co_return m_test.turnOnFailure;
        }
        void quit() override { ++m_test.quits; }

    private:
        WaitingPostsCloseTest& m_test;
    };

    void SetUp() override
    {
        guard = std::make_unique<WindowCloseGuard>(host, nullptr);
        window.resize(200, 100);
        window.show();
        guard->setWindow(&window);
    }

    // The setting is on but no tray holds the window, so a close gets past hiding and on to the
    // one waiting post.
    bool minimizeToTray = true;
    bool trayHolds = false;
    WaitingPosts waiting { 1, DateTime::local(2026, 3, 9, 14, 5) };
    PublishTimerStatus timer { PublishTimerState::off, {} };
    std::optional<QString> turnOnFailure;
    int timerAsked = 0;
    int turnedOn = 0;
    int quits = 0;
    Host host { *this };
    QWindow window;
    std::unique_ptr<WindowCloseGuard> guard;
};

TEST_F(WaitingPostsCloseTest, ClosingAsksSaysWhenAndTurningTheTimerOnQuits)
{
    window.close();
    // Whether to ask depends on the timer's status, so pending events are run before asking() is
    // read.
    testing::drainEvents();
    ASSERT_TRUE(guard->asking());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(guard->questionBody().startsWith(QStringLiteral("A scheduled post is due at 14:05 today")));
    EXPECT_TRUE(guard->questionBody().contains(QStringLiteral("Turn on PELMORA's publishing timer")));
    EXPECT_EQ(guard->turnOnLabel(), u"Turn on timer and quit");
    // Turning the timer on is itself the consent to quit: quit() follows without a call to
    // answer().
    guard->turnOnTimerAndQuit();
    testing::drainEvents();
    EXPECT_EQ(turnedOn, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->asking());
}

TEST_F(WaitingPostsCloseTest, ATimerThatPublishesThemLetsTheWindowCloseAtOnce)
{
    timer = { PublishTimerState::publishing, {} };
    window.close();
    testing::drainEvents();
    EXPECT_EQ(timerAsked, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->asking());
}

// The count of waiting posts is looked at before the timer, so quit() comes within close(),
// without draining, and timerAsked stays 0.
TEST_F(WaitingPostsCloseTest, WithNothingWaitingTheWindowClosesWithoutAskingSystemd)
{
    waiting = {};
    window.close();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(timerAsked, 0);
}

// One post waits and the timer is off, but hiding is settled first, so the timer is not even
// asked.
TEST_F(WaitingPostsCloseTest, ATrayHoldingTheWindowKeepsPublishingThemWithoutAsking)
{
    trayHolds = true;
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(timerAsked, 0);
}

TEST_F(WaitingPostsCloseTest, TheTraysQuitAsksTheSameWhileTheWindowIsHidden)
{
    trayHolds = true;
    window.close();
    ASSERT_FALSE(window.isVisible());
    guard->requestQuit();
    testing::drainEvents();
    EXPECT_TRUE(guard->asking());
    EXPECT_TRUE(window.isVisible()) << "the question is asked in the window";
    // A plain yes quits and leaves the timer as it is; the posts then wait for the next start.
    guard->answer(true);
    EXPECT_EQ(quits, 1);
}

TEST_F(WaitingPostsCloseTest, ATimerThatWouldNotTurnOnSaysWhyAndIsNotOfferedAgain)
{
    turnOnFailure = QStringLiteral("systemd would not turn on PELMORA's publishing timer: Access denied");
    window.close();
    testing::drainEvents();
    ASSERT_TRUE(guard->asking());
    guard->turnOnTimerAndQuit();
    testing::drainEvents();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(guard->asking()) << "the question stays, with the reason";
    EXPECT_EQ(guard->turnOnError(),
        u"The timer is still off. systemd would not turn on PELMORA's publishing timer: Access denied");
    EXPECT_EQ(guard->turnOnLabel(), QString());
    EXPECT_FALSE(guard->questionBody().contains(u"Turn on")) << "the body offers no more what failed";
    // A second attempt after the failure is ignored, so turnedOn stays at 1, while the plain yes
    // below still quits.
    guard->turnOnTimerAndQuit();
    EXPECT_EQ(turnedOn, 1);
    guard->answer(true);
    EXPECT_EQ(quits, 1);
}

// A state that can't be turned on ends the body with its reason and leaves the label empty, which
// means no button. Answering no still works as it does for the other questions.
TEST_F(WaitingPostsCloseTest, WhereTheTimerCannotRunTheQuestionSaysWhyAndOffersNoButton)
{
    const QString why = QStringLiteral("PELMORA's publishing timer is not installed with this copy of PELMORA.");
    timer = { PublishTimerState::notInstalled, why };
    window.close();
    testing::drainEvents();
    ASSERT_TRUE(guard->asking());
    EXPECT_TRUE(guard->questionBody().endsWith(why));
    EXPECT_EQ(guard->turnOnLabel(), QString());
    guard->answer(false);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window.isVisible());
}

TEST(WindowCloseQuestion, TheQuestionSaysAPostIsStillGoingOut)
{
    PlainCloseHost host;
    // No window is set and nothing has been asked, so these are the texts the guard starts with:
    // those about a post going out.
    const WindowCloseGuard guard(host, nullptr);
    EXPECT_EQ(guard.questionTitle(), u"Quit PELMORA?");
    EXPECT_EQ(guard.questionBody(),
        u"A post is still going out. If you quit now, it stops where it is, and you can retry it when you open "
        u"PELMORA again.");
    EXPECT_EQ(guard.quitLabel(), u"Quit anyway");
}

} // namespace
} // namespace pelmora
