#include "state/run/publish_surface_notifier.h"

#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "state/app_services.h"
#include "state/app_state.h"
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

using namespace Qt::Literals::StringLiterals;

namespace pelmora {
namespace {

using testing::runProgress;
using testing::runTarget;
using testing::settle;
using testing::StartedTask;

class PublishSurfaceNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PublishRunKeeper::Options options;
        options.host = host;
        options.lifecycleState = [] { return std::optional<AppLifecycleState>(AppLifecycleState::resumed); };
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

TEST_F(PublishSurfaceNotifierTest, ARunInTheOrderOfThePostActionsGivesTheHostOneSession)
{
    const QList<PublishHostNetwork> networks { { u"a1"_s, u"Mastodon"_s, 1048576 }, { u"a2"_s, u"Bluesky"_s, 1048576 } };
    keeper->begin(u"p1"_s); // the post actions hold the post for the whole call
    settle();
    const auto session = notifier->start(u"p1"_s, networks, publishSurfaceTitle(2));
    settle();
    EXPECT_EQ(notifier->sessionOf(u"p1"_s), session);
    session->progress(runProgress(u"p1"_s,
        { runTarget(u"a1"_s, u"Mastodon"_s, std::nullopt, ProgressStage::uploading, 300),
            runTarget(u"a2"_s, u"Bluesky"_s) },
        150));
    ASSERT_TRUE(notifier->hasState());
    EXPECT_EQ(notifier->state()->phase, PublishSurfacePhase::posting);

    const auto done = runProgress(u"p1"_s,
        { runTarget(u"a1"_s, u"Mastodon"_s, TargetOutcome::published, std::nullopt, 1000),
            runTarget(u"a2"_s, u"Bluesky"_s, TargetOutcome::published, std::nullopt, 1000) },
        1000);
    StartedTask<PublishSurfaceState> finishing(session->finish(done));
    settle();
    EXPECT_EQ(finishing.take().phase, PublishSurfacePhase::done);
    notifier->remove(u"p1"_s, session);
    EXPECT_FALSE(notifier->sessionOf(u"p1"_s));
    StartedTask<PublishSurfaceState> again(session->finish(std::nullopt, u"ended"_s));
    settle();
    EXPECT_TRUE(host->ends.isEmpty()); // the post actions still hold the post
    StartedTask<void> released(keeper->end(u"p1"_s));
    settle();

    ASSERT_EQ(host->begins.size(), 2);
    EXPECT_EQ(host->begins[1].networks, networks);
    EXPECT_EQ(host->begins[1].title, u"Posting to 2 networks"_s);
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, u"Posted to 2 networks"_s);
    EXPECT_EQ(host->updates.last().value(u"phase"_s), QVariant(u"done"_s));
    // The state stays after the session has ended.
    EXPECT_EQ(notifier->state()->phase, PublishSurfacePhase::done);
}

TEST_F(PublishSurfaceNotifierTest, StartingAPostAgainEndsTheOldSessionsHoldFirst)
{
    const auto first = notifier->start(u"p1"_s, {}, publishSurfaceTitle(1));
    settle();
    const auto second = notifier->start(u"p1"_s, {}, publishSurfaceTitle(1));
    settle();
    EXPECT_TRUE(first->ended());
    EXPECT_FALSE(second->ended());
    EXPECT_EQ(host->calls.filter(u"begin"_s).size() + host->calls.filter(u"end"_s).size(), 3);
    const auto endAt = host->calls.indexOf(u"end p1: Posting stopped"_s);
    ASSERT_GE(endAt, 0);
    EXPECT_EQ(host->calls.lastIndexOf(u"begin p1"_s) > endAt, true);
    EXPECT_EQ(keeper->holdsOf(u"p1"_s), 1);

    // Removing with a session that is not the post's leaves the entry.
    notifier->remove(u"p1"_s, first);
    EXPECT_EQ(notifier->sessionOf(u"p1"_s), second);
}

TEST_F(PublishSurfaceNotifierTest, TheWindowAndContinueReachEverySession)
{
    const auto one = notifier->start(u"p1"_s, {}, publishSurfaceTitle(1));
    const auto two = notifier->start(u"p2"_s, {}, publishSurfaceTitle(1));
    QSignalSpy visibleChanges(notifier.get(), &PublishSurfaceNotifier::visibleChanged);
    notifier->windowChanged(false);
    EXPECT_FALSE(one->visible());
    EXPECT_FALSE(two->visible());
    EXPECT_EQ(visibleChanges.size(), 1);
    // A session started now begins hidden.
    const auto three = notifier->start(u"p3"_s, {}, publishSurfaceTitle(1));
    EXPECT_FALSE(three->visible());
    notifier->continueRun(u"p1"_s);
    notifier->continueRun(u"nobody"_s);
    EXPECT_EQ(one->lifecycle(), PublishRunLifecycle::preparing);
}

TEST_F(PublishSurfaceNotifierTest, QmlReadsTheStateAsAValue)
{
    QSignalSpy changes(notifier.get(), &PublishSurfaceNotifier::stateChanged);
    EXPECT_FALSE(notifier->property("hasState").toBool());
    const auto session = notifier->start(u"p1"_s, {}, publishSurfaceTitle(1));
    session->progress(runProgress(u"p1"_s, { runTarget(u"a1"_s, u"Mastodon"_s, std::nullopt, ProgressStage::posting) }));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(notifier->property("hasState").toBool());
    const auto value = notifier->property("state").value<PublishSurfaceStateValue>();
    EXPECT_EQ(value.phase(), u"posting"_s);
    EXPECT_EQ(value.headline(), u"Posting to Mastodon"_s);
    EXPECT_TRUE(value.detail().isNull());
    EXPECT_EQ(value.postId(), QVariant(u"p1"_s));
    EXPECT_EQ(value.networks().value(0).toMap().value(u"state"_s), QVariant(u"working"_s));
}

TEST_F(PublishSurfaceNotifierTest, GoingAwayDisposesEverySession)
{
    const auto session = notifier->start(u"p1"_s, {}, publishSurfaceTitle(1));
    settle();
    notifier.reset();
    settle();
    EXPECT_TRUE(session->ended());
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends[0].summary, u"Posting stopped"_s);
}

// A host channel whose "begin" answers no.
class RefusingChannel final : public HostChannel {
public:
    QStringList methods;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant) override
    {
        methods.append(method);
        co_return QVariant(false);
    }
    void setMethodCallHandler(Handler handler) override { this->handler = std::move(handler); }
    Handler handler;
};

class PublishRunWiringTest : public testing::ServicesTest {
protected:
    bool holdOnce(PublishRunKeeper& keeper, const QString& postId)
    {
        return testing::waitForTask(keeper.hold(postId));
    }
};

TEST_F(PublishRunWiringTest, AMissingChannelTurnsTheHostOffWithoutWarningThePerson)
{
    const auto services = build(false);
    PublishKeepAliveRefused refused;
    PublishRunKeeperParts parts;
    parts.refused = &refused;
    parts.lifecycleState = [] { return std::optional<AppLifecycleState>(AppLifecycleState::resumed); };
    parts.platform = PublishSurfacePlatform::desktop;
    const auto keeper = makePublishRunKeeper(services, parts);
    EXPECT_FALSE(holdOnce(*keeper, u"p1"_s));
    keeper->progress(u"p1"_s, runProgress(u"p1"_s, {}));
    testing::waitForTask(keeper->end(u"p1"_s));
    EXPECT_EQ(refused.value(), 0);
    keeper->dispose();

    // With the channel, a phone's host that does not take the run is told to the person once; a desktop's
    // (no notification server to show it) refuses nothing: the run goes on.
    struct Case {
        PublishSurfacePlatform platform;
        int told;
    };
    for (const Case& c : { Case { PublishSurfacePlatform::desktop, 0 }, Case { PublishSurfacePlatform::android, 1 },
             Case { PublishSurfacePlatform::ios, 1 } }) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        PublishKeepAliveRefused counted;
        RefusingChannel channel;
        parts.channel = &channel;
        parts.refused = &counted;
        parts.platform = c.platform;
        const auto withChannel = makePublishRunKeeper(services, parts);
        EXPECT_FALSE(holdOnce(*withChannel, u"p1"_s));
        testing::drainEvents();
        EXPECT_EQ(counted.value(), c.told);
        EXPECT_TRUE(channel.methods.contains(u"begin"_s));
        EXPECT_TRUE(channel.methods.contains(u"update"_s));
        withChannel->dispose();
        EXPECT_FALSE(channel.handler);
    }
    parts.refused = &refused;
    parts.platform = PublishSurfacePlatform::android;

    // Demo mode: a host that takes every run and reaches nothing.
    const auto demo = build(true);
    parts.channel = nullptr;
    const auto demoKeeper = makePublishRunKeeper(demo, parts);
    EXPECT_TRUE(holdOnce(*demoKeeper, u"p1"_s));
    EXPECT_EQ(refused.value(), 0);
    demoKeeper->dispose();
    EXPECT_TRUE(std::dynamic_pointer_cast<NoPublishDeadMan>(makePublishDeadMan(demo)));
    EXPECT_TRUE(std::dynamic_pointer_cast<NotificationPublishDeadMan>(makePublishDeadMan(services)));
}

TEST_F(PublishRunWiringTest, EveryWorkspaceHasItsOwnSurfaceAndKeeper)
{
    auto* state = AppState::instance();
    state->setServices(build(false));
    QPointer<PublishSurfaceNotifier> oldSurface = state->publishSurface();
    const std::weak_ptr<PublishRunKeeper> oldKeeper = state->publishRunKeeper();
    ASSERT_TRUE(oldSurface);
    ASSERT_TRUE(state->publishKeepAliveRefused());
    EXPECT_EQ(oldSurface->platform(), PublishSurfacePlatform::desktop);
    state->setServices(build(true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldSurface.isNull());
    EXPECT_TRUE(oldKeeper.expired());
    ASSERT_TRUE(state->publishSurface());
    EXPECT_TRUE(state->publishRunKeeper());
}

TEST_F(PublishRunWiringTest, QmlBindsToTheSurfaceState)
{
    auto* state = AppState::instance();
    state->setServices(build(true));
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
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
    )", QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    EXPECT_FALSE(item->property("hasState").toBool());
    const auto session = state->publishSurface()->start(u"p1"_s, {}, publishSurfaceTitle(1));
    session->progress(runProgress(u"p1"_s, { runTarget(u"a1"_s, u"Mastodon"_s, std::nullopt, ProgressStage::posting) }));
    EXPECT_TRUE(item->property("hasState").toBool());
    EXPECT_EQ(item->property("phase").toString(), u"posting"_s);
    EXPECT_EQ(item->property("headline").toString(), u"Posting to Mastodon"_s);
    EXPECT_TRUE(item->property("detailIsNull").toBool());
    EXPECT_EQ(item->property("total").toInt(), 1);
    EXPECT_EQ(item->property("refused").toInt(), 0);
    session->dispose();
}

} // namespace
} // namespace pelmora
