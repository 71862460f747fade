#include "ui/root/window_close_guard.h"

#include "wait_for.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Action = WindowCloseAction;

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
        SCOPED_TRACE(::testing::Message() << c.minimizeToTray << c.trayAvailable << c.runGoing);
        EXPECT_EQ(windowCloseAction(c.minimizeToTray, c.trayAvailable, c.runGoing), c.close);
    }
    EXPECT_EQ(trayQuitAction(false), Action::quit);
    EXPECT_EQ(trayQuitAction(true), Action::ask);
}

class WindowCloseGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowCloseGuard::Seams seams;
        seams.minimizeToTray = [this] { return minimizeToTray; };
        seams.trayHolds = [this] { return trayHolds; };
        seams.runGoing = [this] { return runGoing; };
        seams.quit = [this] { ++quits; };
        guard = std::make_unique<WindowCloseGuard>(std::move(seams), nullptr);
        window.resize(200, 100);
        window.show();
        guard->setWindow(&window);
    }

    bool minimizeToTray = true;
    bool trayHolds = true;
    bool runGoing = false;
    int quits = 0;
    QWindow window;
    std::unique_ptr<WindowCloseGuard> guard;
};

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

TEST_F(WindowCloseGuardTest, ClosingWhileAPostGoesOutAsksAndOnlyAYesQuits)
{
    minimizeToTray = false;
    runGoing = true;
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

    window.close();
    ASSERT_TRUE(guard->asking());
    guard->answer(true);
    EXPECT_EQ(quits, 1);
    guard->answer(true);
    EXPECT_EQ(quits, 1) << "an answer without a question does nothing";
}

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
    runGoing = true;
    guard->requestQuit();
    EXPECT_TRUE(guard->asking());
    EXPECT_TRUE(window.isVisible()) << "the question is asked in the window";
    EXPECT_EQ(quits, 0);
    guard->answer(true);
    EXPECT_EQ(quits, 1);
}

TEST_F(WindowCloseGuardTest, TheTraysQuitEndsAnIdleApplication)
{
    guard->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(guard->asking());
}

TEST(WindowCloseQuestion, TheQuestionSaysAPostIsStillGoingOut)
{
    WindowCloseGuard::Seams seams;
    const WindowCloseGuard guard(seams, nullptr);
    EXPECT_EQ(guard.questionTitle(), u"Quit PELMORA?");
    EXPECT_EQ(guard.questionBody(),
        u"A post is still going out. If you quit now, it stops where it is, and you can retry it when you open "
        u"PELMORA again.");
    EXPECT_EQ(guard.quitLabel(), u"Quit anyway");
}

} // namespace
} // namespace pelmora
