/*
 * Drives a real main window and checks what a person would meet: zoomed layout, workspace
 * switches, the backdrop, toasts, banners and the questions asked on closing. A test opens the
 * window at a given size, looks items up by object name and reads their properties or clicks them.
 * Much of the interface settles only as the event loop runs, so such conditions are polled with
 * waitUntil instead of being read once. The window and the tests share AppState::instance(), so a
 * test that begins a publish or swaps the services has to put that shared state in order before it
 * ends.
 */
#include "main_window_fixture.h"

#include "platform/host_channels.h"
#include "platform/publish_timer.h"
#include "state/app_state.h"
#include "state/run/publish_run_wiring.h"
#include "storage/post_repository.h"
#include "ui/root/window_close_guard.h"

#include <QPointer>

#include <chrono>
#include <optional>

namespace pelmora {
namespace {

using testing::MainWindowTest;

TEST_F(MainWindowTest, TheShellLaysOutInTheZoomedWidthAndTheChromeFollowsIt)
{
    struct Case {
        double zoom;
        int width;
        // Equals width / zoom, so 1600 at 2.0 gives 800. This is what separates the last two
        // cases, which have the same zoom but expect different chrome.
        double logicalWidth;
        const char* chrome;
    };
    // The width classes take the logical width after the zoom: 1400 at 200 % is 700, under 720.
    for (const Case& c : { Case { 1.0, 1400, 1400, "navSidebar" }, Case { 2.0, 1400, 700, "navBar" },
             Case { 2.0, 1600, 800, "navRail" } }) {
        SCOPED_TRACE(c.zoom);
        SCOPED_TRACE(c.width);
        // The zoom is in place before the window opens, so there is no later change of zoom to
        // wait for.
        setSetting(QStringLiteral("uiZoom"), c.zoom);
        open(c.width, 800);
        ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("appShell"))->width() == c.logicalWidth; }))
            << find(QStringLiteral("appShell"))->width();
        EXPECT_EQ(find(QStringLiteral("zoomLayer"))->property("zoom").toDouble(), c.zoom);
        // The height shrinks by the same factor as the width: 800 stays 800 at 1.0 and becomes 400
        // at 2.0.
        EXPECT_DOUBLE_EQ(find(QStringLiteral("appShell"))->height(), 800 / c.zoom);
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QString::fromLatin1(c.chrome)); }));
        for (const char* other : { "navBar", "navRail", "navSidebar" }) {
            // The wait above would also pass with two kinds of chrome on screen, so the other two
            // must be hidden. QLatin1String compares the text, where two bare char pointers would
            // be compared by address.
            if (QLatin1String(other) != QLatin1String(c.chrome)) {
                EXPECT_FALSE(shown(QString::fromLatin1(other))) << other;
            }
        }
        // This case's window goes, and the events it left behind are run, before the next case
        // changes the zoom and opens another.
        window.reset();
        testing::drainEvents();
    }
}

// The order is recorded at the moment switching() turns false. A look after the wait would prove
// little, since the old items could have gone in between.
TEST_F(MainWindowTest, AWorkspaceSwitchLetsGoOfTheOldShellAndItsPagesBeforeTheNewShellIsMade)
{
    open(1100, 760);
    QQuickItem* stack = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        stack = find(QStringLiteral("sectionStack-0"));
        return stack && stack->property("currentItem").value<QQuickItem*>();
    }));
    // A QPointer turns null when its object is destroyed and does not keep it alive, so it can be
    // asked later where a plain pointer would dangle.
    const QPointer<QQuickItem> oldShell = find(QStringLiteral("appShell"));
    const QPointer<QQuickItem> oldPage = stack->property("currentItem").value<QQuickItem*>();
    AppState* state = AppState::instance();
    // Stays empty until a switch is seen to end, which tells "never observed" apart from "observed
    // too early".
    std::optional<bool> goneBeforeTheNewShell;
    const auto watch = QObject::connect(state, &AppState::switchingChanged, state, [&] {
        if (!state->switching())
            goneBeforeTheNewShell = oldShell.isNull() && oldPage.isNull();
    });
    // Started and waited for in place, as a handler that keeps the loop going itself would.
    state->setDemo(false);
    ASSERT_TRUE(state->switching());
    // Only an EXPECT, so a timeout still reaches the disconnect below. The handler refers to
    // locals of this test and must not outlive them.
    EXPECT_TRUE(testing::waitUntil([&] { return !state->switching(); }));
    QObject::disconnect(watch);
    // The fixture's teardown disposes the workspace now live.
    services = state->services();
    ASSERT_FALSE(state->demo()) << state->switchError().toStdString();
    // An empty optional must not be dereferenced, so the value's presence is asserted first.
    ASSERT_TRUE(goneBeforeTheNewShell.has_value());
    EXPECT_TRUE(*goneBeforeTheNewShell);
    ASSERT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("appShell")) != nullptr; }));
}

TEST_F(MainWindowTest, AClickAtTwiceTheLogicalPositionLandsOnTheSectionButton)
{
    setSetting(QStringLiteral("uiZoom"), 2.0);
    open(1600, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("navRail-queue")); }));
    QQuickItem* layer = find(QStringLiteral("zoomLayer"));
    QQuickItem* button = find(QStringLiteral("navRail-queue"));
    // Laid out in logical pixels; the window's physical pixels are twice as many.
    const QPointF logical = button->mapToItem(layer, QPointF(button->width() / 2, button->height() / 2));
    // A centre at logical (40, 100) is clicked at (80, 200); toPoint rounds to the nearest whole
    // pixel.
    const QPoint physical = (logical * 2).toPoint();
    // A click below the window's edge would reach no button, and the failure would then look like
    // a wrong mapping.
    ASSERT_LT(physical.y(), window->height());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, physical);
    // Read without a wait: the section has to change while the click is being handled.
    EXPECT_EQ(location(), QStringLiteral("/queue"));
}

TEST_F(MainWindowTest, TheBackdropShowsThePictureOnceAPathIsSet)
{
    const QString picture = folder.filePath(QStringLiteral("backdrop.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    // A QImage made from a size has uninitialised pixels, so it is filled before it is saved.
    image.fill(QColor(30, 90, 160));
    ASSERT_TRUE(image.save(picture));

    open(1100, 760);
    QQuickItem* backdrop = find(QStringLiteral("appBackdrop"));
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->property("active").toBool());
    EXPECT_FALSE(shown(QStringLiteral("backdropLayer")));
    EXPECT_TRUE(shown(QStringLiteral("pageFill")));

    setSetting(QStringLiteral("backgroundImagePath"), picture);
    EXPECT_TRUE(backdrop->property("active").toBool());
    EXPECT_TRUE(shown(QStringLiteral("backdropLayer")));
    EXPECT_FALSE(shown(QStringLiteral("pageFill"))) << "the frame is transparent over a picture";
    // The properties above must follow the setting at once, while the picture itself may take some
    // turns of the event loop to appear.
    ASSERT_TRUE(testing::waitUntil([backdrop] { return backdrop->property("shown").toBool(); }));
    const double scrim = backdrop->property("scrimOpacity").toDouble();
    EXPECT_GE(scrim, 0.4) << "at least the default dim";
    EXPECT_LE(scrim, 1.0);

    // An invalid QVariant takes the path away again, and the page's own fill has to return.
    setSetting(QStringLiteral("backgroundImagePath"), QVariant());
    EXPECT_FALSE(backdrop->property("active").toBool());
    EXPECT_TRUE(shown(QStringLiteral("pageFill")));
}

// A host channel whose "begin" answers no, as the desktop's does without a notification server.
class RefusingChannel final : public HostChannel {
public:
    // Gives the same answer to every method, whatever its name or argument, and completes without
    // suspending.
    QCoro::Task<QVariant> invokeMethod(QString, QVariant) override { co_return QVariant(false); }
    void setMethodCallHandler(Handler) override { }
};

TEST_F(MainWindowTest, OnlyAPhonesRefusalToKeepARunGoingShowsTheToast)
{
    struct Case {
        PublishSurfacePlatform platform;
        bool toast;
    };
    // Declared before the services that store into it, so it is destroyed after them and the
    // folder outlasts their use.
    QTemporaryDir ownFolder;
    ASSERT_TRUE(ownFolder.isValid());
    AppServices::Options options;
    options.storage = testing::waitForTask(openAppStorage(ownFolder.path()));
    options.keychain = std::make_shared<InMemorySecretStore>();
    const auto own = testing::waitForTask(AppServices::create(false, options));
    open(1100, 760);
    // The desktop case has to come first: a toast left over from the phone case would spoil the
    // check that none is shown.
    for (const Case& c :
        { Case { PublishSurfacePlatform::desktop, false }, Case { PublishSurfacePlatform::android, true } }) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        // The keeper's parts hold a plain pointer to this channel. It is declared before the
        // keeper, so it outlives it within each pass.
        RefusingChannel channel;
        PublishRunKeeperParts parts;
        parts.channel = &channel;
        // Taken from the shared state, so a keeper built by hand here can still reach the toast in
        // the open window.
        parts.refused = AppState::instance()->publishKeepAliveRefused();
        parts.platform = c.platform;
        parts.lifecycleState = [] { return std::optional<AppLifecycleState>(AppLifecycleState::resumed); };
        const auto keeper = makePublishRunKeeper(own, parts);
        // The refusal is returned to the caller on both platforms; only the toast differs between
        // them.
        EXPECT_FALSE(testing::waitForTask(keeper->hold(QStringLiteral("p1"))));
        // Gives a wrongly raised toast the chance to appear, as its absence would otherwise be
        // checked too early to mean anything.
        testing::drainEvents();
        const QQuickItem* message = find(QStringLiteral("toast-message"));
        if (c.toast) {
            ASSERT_TRUE(testing::waitUntil([this] {
                const QQuickItem* shownMessage = find(QStringLiteral("toast-message"));
                return shownMessage && shownMessage->property("text").toString() == PublishKeepAliveRefused::message();
            }));
        } else {
            EXPECT_TRUE(!message || message->property("text").toString().isEmpty())
                << message->property("text").toString().toStdString();
        }
        testing::waitForTask(keeper->end(QStringLiteral("p1")));
        keeper->dispose();
    }
    // These services were never handed to AppState or the fixture, so the test disposes them
    // itself.
    own->dispose();
}

// The tests' application has no tray: closing the window can only quit it, or ask first.
TEST_F(MainWindowTest, ClosingTheWindowWhileAPostGoesOutAsksAndCancelKeepsItOpen)
{
    open(1100, 760);
    auto* guard = window->findChild<WindowCloseGuard*>(QStringLiteral("windowCloseGuard"));
    ASSERT_NE(guard, nullptr);
    auto* active = AppState::instance()->activePublishing();
    const auto signal = std::make_shared<CancellationSignal>();
    // Nothing is really published: registering the id with a signal is enough to count as a post
    // going out. The same pair is passed to end().
    active->begin(QStringLiteral("p1"), signal);

    window->close();
    // The question is made when it is first asked.
    QObject* question = nullptr;
    ASSERT_TRUE(testing::waitUntil([this, &question] {
        question = window->findChild<QObject*>(QStringLiteral("quitQuestion"));
        // Finding the dialog is not enough; it must also report itself opened before its Cancel
        // button is located and clicked.
        return question && question->property("opened").toBool();
    }));
    EXPECT_TRUE(guard->asking());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(question->property("title").toString(), quitWhilePostingTitle());
    EXPECT_TRUE(question->property("body").toString().startsWith(QStringLiteral("A post is still going out.")));
    QQuickItem* cancel = testing::findQuickItem(window->contentItem(), QStringLiteral("confirm-dialog-cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
        cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    ASSERT_TRUE(testing::waitUntil([question] { return !question->property("visible").toBool(); }));
    EXPECT_FALSE(guard->asking());
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the application as it was";
    // The registry belongs to the shared AppState, so the entry is taken out before the test ends.
    active->end(QStringLiteral("p1"), signal);
}

// A post due in two minutes, in the person's own workspace, on a desktop without a tray: the timer is asked
// over the session bus (none here, or one without systemd), and closing asks first and says when.
TEST_F(MainWindowTest, ClosingWithAScheduledPostThatNothingWouldPublishAsksFirst)
{
    QTemporaryDir ownFolder;
    ASSERT_TRUE(ownFolder.isValid());
    AppServices::Options options;
    options.storage = testing::waitForTask(openAppStorage(ownFolder.path()));
    options.keychain = std::make_shared<InMemorySecretStore>();
    const auto own = testing::waitForTask(AppServices::create(false, options));
    Post post;
    post.id = QStringLiteral("due-soon");
    post.text = QStringLiteral("Two minutes from now");
    post.status = PostStatus::scheduled;
    post.scheduledAt = systemClock().toLocal() + std::chrono::minutes(2);
    PostTarget target;
    target.accountId = QStringLiteral("a1");
    target.status = TargetStatus::pending;
    post.targets.append(target);
    // Stored before the workspace is handed to AppState, so the post is already there when the
    // post store loads.
    testing::waitForTask(own->posts()->upsert(std::make_shared<const Post>(post)));
    // The new services go in before the old ones are disposed, so AppState is not left holding a
    // disposed workspace. The fixture's own pointer then follows.
    AppState::instance()->setServices(own);
    services->dispose();
    services = own;
    open(1100, 760);
    auto* guard = window->findChild<WindowCloseGuard*>(QStringLiteral("windowCloseGuard"));
    ASSERT_NE(guard, nullptr);
    // The window is closed only after the posts are loaded, because the question depends on the
    // one that is due.
    ASSERT_TRUE(testing::waitUntil([] { return AppState::instance()->postStore()->loaded(); }));

    window->close();
    QObject* question = nullptr;
    // The result is kept and not asserted at once, since no question is the right outcome where a
    // timer would publish the post. The limit is 20 seconds, as the timer is asked about over the
    // bus.
    const bool asked = testing::waitUntil(
        [this, &question] {
            question = window->findChild<QObject*>(QStringLiteral("quitQuestion"));
            return question && question->property("opened").toBool();
        },
        std::chrono::seconds(20));
    const PublishTimerWatch* watch = publishTimerWatch();
    // Skips only when no question came and the last answer says the timer publishes. The pointers
    // are tested first, as either may be null.
    if (!asked && watch && watch->last() && watch->last()->publishes())
        GTEST_SKIP() << "this desktop's systemd runs PELMORA's publishing timer";
    ASSERT_TRUE(asked);
    EXPECT_TRUE(guard->asking());
    EXPECT_TRUE(window->isVisible());
    const QString body = question->property("body").toString();
    // The due time changes with every run, so the fixed opening and the closing advice are matched
    // apart from it.
    EXPECT_TRUE(body.startsWith(QStringLiteral("A scheduled post is due at "))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("If you quit now, it goes out when you open PELMORA again.")))
        << body.toStdString();
    QQuickItem* cancel = testing::findQuickItem(window->contentItem(), QStringLiteral("confirm-dialog-cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
        cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    ASSERT_TRUE(testing::waitUntil([question] { return !question->property("visible").toBool(); }));
    EXPECT_FALSE(guard->asking());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, CtrlQWhileAPostGoesOutAsksAsTheTraysQuitDoes)
{
    open(1100, 760);
    auto* guard = window->findChild<WindowCloseGuard*>(QStringLiteral("windowCloseGuard"));
    ASSERT_NE(guard, nullptr);
    auto* active = AppState::instance()->activePublishing();
    const auto signal = std::make_shared<CancellationSignal>();
    active->begin(QStringLiteral("p1"), signal);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([guard] { return guard->asking(); }));
    EXPECT_TRUE(window->isVisible());
    // Answered through the guard directly, so this test does not depend on the dialog having
    // finished opening.
    guard->answer(false);
    active->end(QStringLiteral("p1"), signal);
}

TEST_F(MainWindowTest, ARenderWarningShowsTheBannerUntilDismissed)
{
    open(1100, 760);
    // A banner with nothing to say is not made at all (the keychain's says whether this machine has one).
    for (const char* banner : { "renderWarningBanner", "switchErrorBanner" })
        EXPECT_EQ(find(QString::fromUtf8(banner)), nullptr) << banner;
    reportRenderWarning(QStringLiteral("A text card used the default font."));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("renderWarningBanner")); }));
    EXPECT_GE(find(QStringLiteral("renderWarningBanner"))->height(), 52);
    QQuickItem* dismiss = find(QStringLiteral("renderWarningDismiss"));
    ASSERT_NE(dismiss, nullptr);
    const QPoint centre = dismiss->mapToScene(QPointF(dismiss->width() / 2, dismiss->height() / 2)).toPoint();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    // Dismissal has two steps: the banner is hidden at once, and its item is destroyed later,
    // which is waited for.
    EXPECT_FALSE(shown(QStringLiteral("renderWarningBanner")));
    ASSERT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("renderWarningBanner")) == nullptr; }))
        << "and let go once dismissed";
}

} // namespace
} // namespace pelmora
