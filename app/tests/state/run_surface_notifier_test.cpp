#include "state/run/publish_surface_notifier.h"

#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "state/app_services.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_run_wiring.h"
#include "storage/secret_store.h"

#include "run_fakes.h"
#include "virtual_time.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "services_fixture.h"
#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::runProgress;
using testing::runTarget;
using testing::settle;
using testing::StartedTask;

// Joins one keeper and one notifier to the same recording host. The fixture keeps its own shared
// pointers to the recorders, so a test can still read them after the notifier has gone.
class PublishSurfaceNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PublishRunKeeper::Options options;
        options.host = host;
        options.lifecycleState = [] { return std::optional<AppLifecycleState>(AppLifecycleState::resumed); };
        // The keeper and the notifier get the same virtual clock and delay, so both agree on the
        // time and no test waits for real time to pass.
        options.clock = time.clock();
        options.delay = time.delay();
        keeper = std::make_shared<PublishRunKeeper>(std::move(options));
        PublishSurfaceNotifierOptions surface;
        surface.keeper = keeper;
        surface.deadMan = deadMan;
        surface.cancel = [this](const QString& postId) { cancelled.append(postId); };
        surface.platform = PublishSurfacePlatform::desktop;
        surface.environment.clock = time.clock();
        surface.environment.delay = time.delay();
        notifier = std::make_unique<PublishSurfaceNotifier>(std::move(surface));
    }
    void TearDown() override
    {
        // The notifier goes first because dropping it ends its sessions, and those ends travel
        // through the keeper to the host. Only then is the keeper disposed; the flush and settle()
        // let pending delays and coroutines finish before the fixture's members are destroyed.
        notifier.reset();
        keeper->dispose();
        time.flush();
        settle();
    }

    testing::VirtualTime time;
    std::shared_ptr<testing::RecordingPublishHost> host = std::make_shared<testing::RecordingPublishHost>();
    std::shared_ptr<testing::RecordingDeadMan> deadMan = std::make_shared<testing::RecordingDeadMan>();
    std::shared_ptr<PublishRunKeeper> keeper;
    std::unique_ptr<PublishSurfaceNotifier> notifier;
    QStringList cancelled;
};

// Two parties hold the same post here: the caller through keeper->begin() and the session through
// start(). The host must see a single end, and only when the second of the two holds is released.
TEST_F(PublishSurfaceNotifierTest, ARunInTheOrderOfThePostActionsGivesTheHostOneSession)
{
    const QList<PublishHostNetwork> networks { { QStringLiteral("a1"), QStringLiteral("Mastodon"), 1048576 },
        { QStringLiteral("a2"), QStringLiteral("Bluesky"), 1048576 } };
    keeper->begin(QStringLiteral("p1")); // the post actions hold the post for the whole call
    settle();
    const auto session = notifier->start(QStringLiteral("p1"), networks, publishSurfaceTitle(2));
    settle();
    EXPECT_EQ(notifier->sessionOf(QStringLiteral("p1")), session);
    // The overall 150 is the mean of the two targets: one at 300 permille and one not started, so
    // (300 + 0) / 2.
    session->progress(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), std::nullopt, ProgressStage::uploading, 300),
            runTarget(QStringLiteral("a2"), QStringLiteral("Bluesky")) },
        150));
    ASSERT_TRUE(notifier->hasState());
    EXPECT_EQ(notifier->state()->phase, PublishSurfacePhase::posting);

    const auto done = runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), TargetOutcome::published, std::nullopt, 1000),
            runTarget(QStringLiteral("a2"), QStringLiteral("Bluesky"), TargetOutcome::published, std::nullopt, 1000) },
        1000);
    // The task is started and kept, then settle() lets it run to its end, and only after that does
    // take() read the result.
    StartedTask<PublishSurfaceState> finishing(session->finish(done));
    settle();
    EXPECT_EQ(finishing.take().phase, PublishSurfacePhase::done);
    notifier->remove(QStringLiteral("p1"), session);
    EXPECT_FALSE(notifier->sessionOf(QStringLiteral("p1")));
    // A second finish must not replace the first result: the summary checked below is still the
    // one from the completed run, not one for a run that ended early.
    StartedTask<PublishSurfaceState> again(session->finish(std::nullopt, QStringLiteral("ended")));
    settle();
    EXPECT_TRUE(host->ends.isEmpty()); // the post actions still hold the post
    StartedTask<void> released(keeper->end(QStringLiteral("p1")));
    settle();

    // Two begins are expected for one post: index 0 comes from keeper->begin(), which knew only
    // the id, and index 1 from start(), which adds the networks and the title.
    ASSERT_EQ(host->begins.size(), 2);
    EXPECT_EQ(host->begins[1].networks, networks);
    EXPECT_EQ(host->begins[1].title, QStringLiteral("Posting to 2 networks"));
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posted to 2 networks"));
    EXPECT_EQ(host->updates.last().value(QStringLiteral("phase")), QVariant(QStringLiteral("done")));
    // The state stays after the session has ended.
    EXPECT_EQ(notifier->state()->phase, PublishSurfacePhase::done);
}

// A second start() for a post replaces its session. The old hold has to end before the new one
// begins, or the host would be told to end the run that has just started.
TEST_F(PublishSurfaceNotifierTest, StartingAPostAgainEndsTheOldSessionsHoldFirst)
{
    const auto first = notifier->start(QStringLiteral("p1"), {}, publishSurfaceTitle(1));
    settle();
    const auto second = notifier->start(QStringLiteral("p1"), {}, publishSurfaceTitle(1));
    settle();
    EXPECT_TRUE(first->ended());
    EXPECT_FALSE(second->ended());
    // The two filters match different entries, so their sum counts the whole sequence begin, end,
    // begin: 1 + 2 = 3.
    EXPECT_EQ(host->calls.filter(QStringLiteral("begin")).size() + host->calls.filter(QStringLiteral("end")).size(), 3);
    // indexOf() gives -1 when the entry is missing, so the position is asserted before it is
    // compared with the last begin.
    const auto endAt = host->calls.indexOf(QStringLiteral("end p1: Posting stopped"));
    ASSERT_GE(endAt, 0);
    EXPECT_EQ(host->calls.lastIndexOf(QStringLiteral("begin p1")) > endAt, true);
    EXPECT_EQ(keeper->holdsOf(QStringLiteral("p1")), 1);

    // Removing with a session that is not the post's leaves the entry.
    notifier->remove(QStringLiteral("p1"), first);
    EXPECT_EQ(notifier->sessionOf(QStringLiteral("p1")), second);
}

// One window change has to reach both open sessions yet emit visibleChanged once, not once per
// session. The hidden window is also remembered for sessions started later.
TEST_F(PublishSurfaceNotifierTest, TheWindowAndContinueReachEverySession)
{
    const auto one = notifier->start(QStringLiteral("p1"), {}, publishSurfaceTitle(1));
    const auto two = notifier->start(QStringLiteral("p2"), {}, publishSurfaceTitle(1));
    QSignalSpy visibleChanges(notifier.get(), &PublishSurfaceNotifier::visibleChanged);
    notifier->windowChanged(false);
    EXPECT_FALSE(one->visible());
    EXPECT_FALSE(two->visible());
    EXPECT_EQ(visibleChanges.size(), 1);
    // A session started now begins hidden.
    const auto three = notifier->start(QStringLiteral("p3"), {}, publishSurfaceTitle(1));
    EXPECT_FALSE(three->visible());
    // Continuing an unknown post must do nothing, and continuing p1 before it has any progress
    // leaves it in preparing.
    notifier->continueRun(QStringLiteral("p1"));
    notifier->continueRun(QStringLiteral("nobody"));
    EXPECT_EQ(one->lifecycle(), PublishRunLifecycle::preparing);
}

// Reads the notifier through its Qt properties, the way a QML binding does. start() and the first
// progress together emit stateChanged only once.
TEST_F(PublishSurfaceNotifierTest, QmlReadsTheStateAsAValue)
{
    QSignalSpy changes(notifier.get(), &PublishSurfaceNotifier::stateChanged);
    EXPECT_FALSE(notifier->property("hasState").toBool());
    const auto session = notifier->start(QStringLiteral("p1"), {}, publishSurfaceTitle(1));
    session->progress(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), std::nullopt, ProgressStage::posting) }));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(notifier->property("hasState").toBool());
    const auto value = notifier->property("state").value<PublishSurfaceStateValue>();
    EXPECT_EQ(value.phase(), QStringLiteral("posting"));
    EXPECT_EQ(value.headline(), QStringLiteral("Posting to Mastodon"));
    // The stage label for posting would repeat the headline and one target needs no count, so
    // nothing is left for the detail.
    EXPECT_TRUE(value.detail().isNull());
    EXPECT_EQ(value.postId(), QVariant(QStringLiteral("p1")));
    EXPECT_EQ(value.networks().value(0).toMap().value(QStringLiteral("state")), QVariant(QStringLiteral("working")));
}

// Destroying the notifier without finishing the session must still release the host. The end is
// sent from a coroutine, so settle() has to run before the host's record is read.
TEST_F(PublishSurfaceNotifierTest, GoingAwayDisposesEverySession)
{
    const auto session = notifier->start(QStringLiteral("p1"), {}, publishSurfaceTitle(1));
    settle();
    notifier.reset();
    settle();
    EXPECT_TRUE(session->ended());
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, QStringLiteral("Posting stopped"));
}

// A host channel whose "begin" answers no.
class RefusingChannel final : public HostChannel {
public:
    QStringList methods;
    // Answers false to every method, not just to begin, and records the name first so a test can
    // see which calls were still made after the refusal.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant) override
    {
        methods.append(method);
        co_return QVariant(false);
    }
    void setMethodCallHandler(Handler onCall) override { handler = std::move(onCall); }
    // Kept so the test can check that disposing the keeper clears it; a handler left behind could
    // call into a keeper that is gone.
    Handler handler;
};

class PublishRunWiringTest : public testing::ServicesTest {
protected:
    // Blocks until the hold has completed and returns whether the host took the run.
    bool holdOnce(PublishRunKeeper& keeper, const QString& postId) { return testing::waitForTask(keeper.hold(postId)); }
};

// Covers the keeper's three kinds of host: none for lack of a channel, one that refuses, and the
// demo host. The same parts object is reused and changed between them.
TEST_F(PublishRunWiringTest, AMissingChannelTurnsTheHostOffWithoutWarningThePerson)
{
    const auto services = build(false);
    PublishKeepAliveRefused refused;
    PublishRunKeeperParts parts;
    parts.refused = &refused;
    parts.lifecycleState = [] { return std::optional<AppLifecycleState>(AppLifecycleState::resumed); };
    parts.platform = PublishSurfacePlatform::desktop;
    const auto keeper = makePublishRunKeeper(services, parts);
    EXPECT_FALSE(holdOnce(*keeper, QStringLiteral("p1")));
    // With the host turned off, progress and end must still be accepted and must not raise the
    // refusal counter.
    keeper->progress(QStringLiteral("p1"), runProgress(QStringLiteral("p1"), {}));
    testing::waitForTask(keeper->end(QStringLiteral("p1")));
    EXPECT_EQ(refused.value(), 0);
    keeper->dispose();

    // With the channel, a phone's host that does not take the run is told to the person once; a desktop's
    // (no notification server to show it) refuses nothing: the run goes on.
    struct Case {
        PublishSurfacePlatform platform;
        // Expected value of the refusal counter after one refused hold.
        int told;
    };
    for (const Case& c : { Case { PublishSurfacePlatform::desktop, 0 }, Case { PublishSurfacePlatform::android, 1 },
             Case { PublishSurfacePlatform::ios, 1 } }) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        // The counter and the channel are declared before the keeper, which is handed pointers to
        // them, so they outlive it in each pass.
        PublishKeepAliveRefused counted;
        RefusingChannel channel;
        parts.channel = &channel;
        parts.refused = &counted;
        parts.platform = c.platform;
        const auto withChannel = makePublishRunKeeper(services, parts);
        EXPECT_FALSE(holdOnce(*withChannel, QStringLiteral("p1")));
        testing::drainEvents();
        EXPECT_EQ(counted.value(), c.told);
        EXPECT_TRUE(channel.methods.contains(QStringLiteral("begin")));
        // An update is sent although begin was refused, which shows that a refusal does not stop
        // the reporting.
        EXPECT_TRUE(channel.methods.contains(QStringLiteral("update")));
        withChannel->dispose();
        EXPECT_FALSE(channel.handler);
    }
    // After the loop this pointer still names the counter of the last pass, which no longer
    // exists, so it is set again before the next keeper is built.
    parts.refused = &refused;
    parts.platform = PublishSurfacePlatform::android;

    // Demo mode: a host that takes every run and reaches nothing.
    const auto demo = build(true);
    // A missing channel made the first hold fail; in demo mode the same null must not matter.
    parts.channel = nullptr;
    const auto demoKeeper = makePublishRunKeeper(demo, parts);
    EXPECT_TRUE(holdOnce(*demoKeeper, QStringLiteral("p1")));
    EXPECT_EQ(refused.value(), 0);
    demoKeeper->dispose();
    EXPECT_TRUE(std::dynamic_pointer_cast<NoPublishDeadMan>(makePublishDeadMan(demo)));
    EXPECT_TRUE(std::dynamic_pointer_cast<NotificationPublishDeadMan>(makePublishDeadMan(services)));
}

// Opening a second workspace must release the first one's surface and keeper. Both are watched
// through weak handles, so the test does not keep them alive itself.
TEST_F(PublishRunWiringTest, EveryWorkspaceHasItsOwnSurfaceAndKeeper)
{
    testing::openWorkspace(build(false));
    QPointer<PublishSurfaceNotifier> oldSurface = testing::openedWorkspace().publishSurface;
    const std::weak_ptr<PublishRunKeeper> oldKeeper = testing::openedWorkspace().publishRunKeeper;
    ASSERT_TRUE(oldSurface);
    ASSERT_TRUE(testing::openedWorkspace().publishKeepAliveRefused);
    EXPECT_EQ(oldSurface->platform(), PublishSurfacePlatform::desktop);
    testing::openWorkspace(build(true));
    // Objects given to deleteLater() are destroyed only when their deferred delete event is
    // delivered; no event loop runs here, so it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldSurface.isNull());
    EXPECT_TRUE(oldKeeper.expired());
    ASSERT_TRUE(testing::openedWorkspace().publishSurface);
    EXPECT_TRUE(testing::openedWorkspace().publishRunKeeper);
}

// Checks that QML bindings can be created before there is a state and that they follow the first
// progress without being reloaded.
TEST_F(PublishRunWiringTest, QmlBindsToTheSurfaceState)
{
    testing::openWorkspace(build(true));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.State
        Item {
            property bool hasState: AppState.publishSurface.hasState
            property string phase: AppState.publishSurface.state.phase
            property string headline: AppState.publishSurface.state.headline
            property bool detailIsNull: AppState.publishSurface.state.detail === null
            property int total: AppState.publishSurface.state.total
            property int refused: AppState.publishKeepAliveRefused.value
        }
    )",
        QUrl());
    // The caller owns what create() returns. Declared last of the three, the item is destroyed
    // before its component and engine.
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    EXPECT_FALSE(item->property("hasState").toBool());
    const auto session
        = testing::openedWorkspace().publishSurface->start(QStringLiteral("p1"), {}, publishSurfaceTitle(1));
    session->progress(runProgress(QStringLiteral("p1"),
        { runTarget(QStringLiteral("a1"), QStringLiteral("Mastodon"), std::nullopt, ProgressStage::posting) }));
    EXPECT_TRUE(item->property("hasState").toBool());
    EXPECT_EQ(item->property("phase").toString(), QStringLiteral("posting"));
    EXPECT_EQ(item->property("headline").toString(), QStringLiteral("Posting to Mastodon"));
    // The binding compares with ===, so an absent detail has to arrive in QML as null; undefined
    // would give false.
    EXPECT_TRUE(item->property("detailIsNull").toBool());
    EXPECT_EQ(item->property("total").toInt(), 1);
    EXPECT_EQ(item->property("refused").toInt(), 0);
    session->dispose();
}

} // namespace
} // namespace pelmora
