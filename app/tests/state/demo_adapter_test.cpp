/*
 * Checks the demo adapter, which wraps a network's real adapter and acts out connecting,
 * publishing and cancelling with timed waits. A test network supplies the answers that the demo
 * forwards or filters, and a virtual clock supplies the waits, so exact delays and end times can
 * be demanded. Progress events travel through the context's callback into a list that the fixture
 * shares. The last test wraps the whole built-in registry and compares it with the original,
 * adapter by adapter.
 */
#include "state/demo_adapter.h"

#include "adapters/builtin_adapters.h"
#include "model/post_placement.h"

#include "test_adapter.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::TestAdapter;
using testing::VirtualTime;

/// A network whose checks, stories, plans and schedules the test sets.
class DemoTestNetwork : public TestAdapter {
public:
    // The id feeds the hash behind the creation wait, so the tests compute their expected waits
    // from the same "mastodon".
    DemoTestNetwork()
        : TestAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"))
    {
        // Comes back as the remote URL of demo posts, both published and scheduled.
        desc.homepage = QStringLiteral("https://joinmastodon.org");
        desc.tiers = PlatformTiers { PlatformTier::openApi };
    }

    // The overrides below read these fields at each call. A test can therefore set them after the
    // demo adapter has been built around this object.
    ValidationIssues issues;
    bool stories = false;
    std::optional<SubscriptionPlans> plans;

    ValidationIssues validate(const PostVariant&, const ConnectedAccount&) const override { return issues; }
    bool supportsStories(const ConnectedAccount&) const override { return stories; }
    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier) const override { return plans; }
    // Sets fixed values for the forwarding test to compare with.
    SignInPolicy signInPolicyFor(const ConnectedAccount&) const override
    {
        SignInPolicy policy;
        policy.limit = SignInLimit::date;
        policy.renewal = SignInRenewal::onUse;
        return policy;
    }
};

// The demo adapter wraps the very object that real points to, so a test steers the demo by
// changing real.
class DemoAdapterTest : public ::testing::Test {
protected:
    DemoAdapterTest()
        : real(std::make_shared<DemoTestNetwork>())
        , demo(real, time.delay())
    { }

    // Runs while the clock and the adapter still exist, since the fixture's members are destroyed
    // only after TearDown.
    void TearDown() override { time.flush(); }

    std::unique_ptr<AdapterContext> context()
    {
        AdapterContextOptions options;
        options.clock = time.clock();
        // The signal is shared, so cancelling it reaches contexts that were handed out earlier.
        options.cancellation = cancellation;
        // The callback holds its own shared pointer to the list and not the fixture. Contexts made
        // in the same test all append to one list.
        options.onEvent = [events = events](const ProgressEvent& event) { events->push_back(event); };
        // The arguments before the options are null or empty; what these tests need travels in the
        // options.
        return std::make_unique<AdapterContext>(
            nullptr, nullptr, MediaHostPtr(), StatusCallback(), MediaReader(), std::move(options));
    }

    // No file is created at the path. The byte counts in the progress events come from the size
    // given here.
    static MediaAttachment photo(const QString& id, std::int64_t size)
    {
        MediaAttachment media;
        media.id = id;
        media.path = QStringLiteral("/media/") + id + QStringLiteral(".jpg");
        media.mimeType = QStringLiteral("image/jpeg");
        media.sizeBytes = size;
        return media;
    }

    ConnectedAccount account() const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("demo-mastodon");
        a.platformId = QStringLiteral("mastodon");
        a.displayName = QStringLiteral("Rowan");
        return a;
    }

    PublishResult publish(const PostVariant& variant)
    {
        // The context has to live until the task is done. It does, because time.run returns only
        // with the finished result.
        auto ctx = context();
        return time.run(demo.publish(variant, account(), SecretMap(), *ctx));
    }

    // The order of these members matters: they are initialized as declared, and demo is built from
    // both real and the delay that time supplies.
    VirtualTime time { DateTime::utc(2026, 5, 4, 10) };
    std::shared_ptr<DemoTestNetwork> real;
    DemoAdapter demo;
    CancellationSignalPtr cancellation = std::make_shared<CancellationSignal>();
    std::shared_ptr<std::vector<ProgressEvent>> events = std::make_shared<std::vector<ProgressEvent>>();
};

TEST(DemoAdapterHash, IsFnv1aOfTheUtf8Bytes)
{
    // The published FNV-1a 32-bit test vectors.
    EXPECT_EQ(DemoAdapter::textHash(QString()), 0x811c9dc5u);
    EXPECT_EQ(DemoAdapter::textHash(QStringLiteral("a")), 0xe40c292cu);
    EXPECT_EQ(DemoAdapter::textHash(QStringLiteral("foobar")), 0xbf9cf968u);
    for (const QString& id : { QStringLiteral("mastodon"), QStringLiteral("x"), QStringLiteral("youtube_posts") }) {
        // The hash modulo 7 picks one of seven waits, from 500 to 1220 ms in steps of 120. For
        // example, "a" hashes to 0xe40c292c, which leaves 5 and would give 500 + 600 = 1100 ms.
        // The remainder is taken while the hash is still unsigned; as a signed int a large hash
        // could leave a negative one.
        const auto wait = DemoAdapter::creationWait(id);
        EXPECT_EQ(wait.count(), 500 + 120 * static_cast<int>(DemoAdapter::textHash(id) % 7u)) << id.toStdString();
        EXPECT_GE(wait, 500ms);
        EXPECT_LE(wait, 1220ms);
    }
}

TEST_F(DemoAdapterTest, ConnectNamesTheAccountFromTheFormAfterWaiting)
{
    struct Case {
        const char* what;
        ConnectInput input;
        std::optional<QString> name; ///< none: "Demo user <n>"
    };
    // The sentence has 41 characters and is cut to 40. The assert makes sure the input really is
    // longer than the 28 that a name may have.
    const QString forty = QStringLiteral("Rowan Ashby of the Garage Keyboard Works!").left(40);
    ASSERT_EQ(forty.size(), 40);
    // The first usable value becomes the name: blanks, "true" and web addresses are passed over,
    // the spaces around Rowan are trimmed, and Later is not reached. In the last row the emoji
    // takes two UTF-16 units, so 27 letters and the emoji make 29. A cut at 28 would leave half of
    // it, so the name ends at 27.
    const std::vector<Case> cases = {
        { "only an address", { { QStringLiteral("instance"), QStringLiteral("https://fosstodon.org") } },
            std::nullopt },
        { "empty form", {}, std::nullopt },
        { "plan choice is no name", { { QStringLiteral("subscriptionTier"), QStringLiteral("Premium") } },
            std::nullopt },
        { "blank, switch and address skipped",
            { { QStringLiteral("a"), QStringLiteral("   ") }, { QStringLiteral("b"), QStringLiteral("true") },
                { QStringLiteral("c"), QStringLiteral("http://x.example") },
                { QStringLiteral("d"), QStringLiteral("  Rowan  ") },
                { QStringLiteral("e"), QStringLiteral("Later") } },
            QStringLiteral("Rowan") },
        { "forty characters cut to 28", { { QStringLiteral("name"), forty } }, forty.left(28) },
        { "a cut never splits a surrogate pair",
            { { QStringLiteral("name"), QStringLiteral("a").repeated(27) + QStringLiteral("\U0001F600") } },
            QStringLiteral("a").repeated(27) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter is static and goes on from connects made in other tests, so only the
        // increase by one can be expected, not a fixed number.
        const int before = DemoAdapter::connectCount();
        const DateTime start = time.now();
        // All rows share one clock, so the waits of the row before are cleared first.
        time.clearWaits();
        auto ctx = context();
        const ConnectResult result = time.run(demo.connect(PlatformTier::openApi, c.input, *ctx));
        const int n = before + 1;
        EXPECT_EQ(DemoAdapter::connectCount(), n);
        EXPECT_EQ(time.waits(), std::vector<std::chrono::milliseconds> { 700ms });
        // The id and createdAt are taken when the wait is over, not when connecting starts.
        const DateTime end = start + 700ms;
        EXPECT_EQ(time.now(), end);
        const ConnectedAccount& a = result.account;
        EXPECT_EQ(a.displayName, c.name.value_or(QStringLiteral("Demo user ") + QString::number(n)));
        EXPECT_EQ(a.id, QStringLiteral("demo-mastodon-") + QString::number(end.microsecondsSinceEpoch()));
        EXPECT_EQ(a.platformId, QStringLiteral("mastodon"));
        EXPECT_EQ(a.tier, PlatformTier::openApi);
        EXPECT_EQ(a.handle, QStringLiteral("@demo") + QString::number(n));
        EXPECT_EQ(a.createdAt, end);
        EXPECT_EQ(a.config, Json({ { "demo", true } }));
        EXPECT_TRUE(a.quotaOverrides.isEmpty());
        EXPECT_TRUE(a.enabled);
        // A demo account has no keys, so there must be nothing to store.
        EXPECT_TRUE(result.secrets.isEmpty());
    }
}

// The fixture's network offers no plans until this test sets them, and it has to do so before
// connecting.
TEST_F(DemoAdapterTest, ConnectSetsThePlanChosenInTheForm)
{
    SubscriptionPlans plans;
    plans.tiers = { { QStringLiteral("free"), QStringLiteral("Free"), {} },
        { QStringLiteral("pro"), QStringLiteral("Pro"), {} } };
    plans.defaultTierId = QStringLiteral("free");
    real->plans = plans;
    auto ctx = context();
    // The form value is "true" and not a plan id. With free as the default, it has to come out as
    // the other plan, pro.
    const ConnectInput input { { QStringLiteral("subscriptionTier"), QStringLiteral("true") } };
    const ConnectResult result = time.run(demo.connect(PlatformTier::byokApi, input, *ctx));
    EXPECT_EQ(result.account.tier, PlatformTier::byokApi);
    EXPECT_EQ(AccountSubscription::storedTierId(result.account), QStringLiteral("pro"));
    // Storing the plan must leave the demo flag in the config.
    EXPECT_EQ(result.account.config.value("demo", false), true);
    EXPECT_EQ(demo.subscriptionTierOf(result.account)->id, QStringLiteral("pro"));
}

TEST_F(DemoAdapterTest, ValidateDropsWhatASignInWouldFix)
{
    const auto issue = [](const char* code, const char* message, std::optional<QString> field) {
        ValidationIssue i;
        i.code = QString::fromUtf8(code);
        i.message = QString::fromUtf8(message);
        i.field = std::move(field);
        return i;
    };
    const ValidationIssue tooLong
        = issue("text.tooLong", "The text is 20 characters over the limit.", QStringLiteral("text"));
    const ValidationIssue tooMany = issue("media.tooMany", "Mastodon takes at most 4 images.", QStringLiteral("media"));
    // The five issues to be dropped differ in what gives them away: the account field, "reconnect"
    // in the message in either spelling, or "config" inside the code, whatever the field. The
    // first and last issue have none of these and must come through unchanged and in order.
    real->issues = {
        tooLong,
        issue("account.scope", "The account lacks the write scope.", QStringLiteral("account")),
        issue("auth.expired", "Sign in again: RECONNECT the account.", QStringLiteral("text")),
        issue("auth.expired", "Please Reconnect.", std::nullopt),
        issue("server.config", "The server address is missing.", std::nullopt),
        issue("x.configMissing", "Keys are missing.", QStringLiteral("media")),
        tooMany,
    };
    EXPECT_EQ(demo.validate(PostVariant(), account()), (ValidationIssues { tooLong, tooMany }));
}

TEST_F(DemoAdapterTest, ThreadWithTwoPhotosUploadsEachInFourStepsThenPostsTheThread)
{
    PostVariant variant;
    variant.text = QStringLiteral("one");
    variant.threadParts = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
    // The sizes are chosen for their division by four: 1000 splits evenly, 7 does not.
    variant.media = { photo(QStringLiteral("p1"), 1000), photo(QStringLiteral("p2"), 7) };
    const DateTime start = time.now();
    const PublishResult result = publish(variant);

    const auto creation = DemoAdapter::creationWait(QStringLiteral("mastodon"));
    // Each photo takes four waits of 95 ms. The creation wait comes once for the whole thread, not
    // once for each part.
    const std::vector<std::chrono::milliseconds> waits = { 95ms, 95ms, 95ms, 95ms, 95ms, 95ms, 95ms, 95ms, creation };
    EXPECT_EQ(time.waits(), waits);

    // An empty optional means the event must not carry that value at all, which is different from
    // zero.
    struct Expected {
        ProgressStage stage;
        QString label;
        std::optional<QString> slot;
        std::optional<qint64> position;
        std::optional<qint64> total;
        bool confirmed;
        std::optional<int> stepDone;
    };
    const QString first = QStringLiteral("Uploading 1 of 2");
    const QString second = QStringLiteral("Uploading 2 of 2");
    const QString thread = QStringLiteral("Posting 3-part thread");
    // A file opens with an event that has no position, then reports size times step divided by
    // four, rounded down: 7 bytes give 1, 3, 5 and 7. The last step thus always lands on the full
    // size. Posting events name no file, and the closing one reports one step done.
    const std::vector<Expected> expected = {
        { ProgressStage::uploading, first, QStringLiteral("p1"), {}, {}, false, {} },
        { ProgressStage::uploading, first, QStringLiteral("p1"), 250, 1000, true, {} },
        { ProgressStage::uploading, first, QStringLiteral("p1"), 500, 1000, true, {} },
        { ProgressStage::uploading, first, QStringLiteral("p1"), 750, 1000, true, {} },
        { ProgressStage::uploading, first, QStringLiteral("p1"), 1000, 1000, true, {} },
        { ProgressStage::uploading, second, QStringLiteral("p2"), {}, {}, false, {} },
        { ProgressStage::uploading, second, QStringLiteral("p2"), 1, 7, true, {} },
        { ProgressStage::uploading, second, QStringLiteral("p2"), 3, 7, true, {} },
        { ProgressStage::uploading, second, QStringLiteral("p2"), 5, 7, true, {} },
        { ProgressStage::uploading, second, QStringLiteral("p2"), 7, 7, true, {} },
        { ProgressStage::posting, thread, {}, {}, {}, false, {} },
        { ProgressStage::posting, thread, {}, {}, {}, false, 1 },
    };
    // Has to stop on a different count, since the loop indexes both lists by the same number.
    ASSERT_EQ(events->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ProgressEvent& e = (*events)[i];
        EXPECT_EQ(e.stage, expected[i].stage);
        EXPECT_EQ(e.label, expected[i].label);
        EXPECT_EQ(e.slot, expected[i].slot);
        EXPECT_EQ(e.position, expected[i].position);
        EXPECT_EQ(e.slotTotal, expected[i].total);
        EXPECT_EQ(e.confirmed, expected[i].confirmed);
        EXPECT_EQ(e.stepDone, expected[i].stepDone);
    }
    // Each upload step is reported when its wait is over.
    EXPECT_EQ((*events)[1].at, start + 95ms);
    // Event 9 is the last step of the second photo, after eight waits, or 760 ms.
    EXPECT_EQ((*events)[9].at, start + 8 * 95ms);

    const DateTime end = start + 8 * 95ms + creation;
    EXPECT_EQ(time.now(), end);
    // Post ids use the end time in milliseconds, while the account ids from connect use
    // microseconds.
    const QString id = QStringLiteral("demo") + QString::number(end.millisecondsSinceEpoch());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.remoteId, id);
    EXPECT_EQ(result.remoteUrl, QStringLiteral("https://joinmastodon.org"));
    EXPECT_EQ(result.publishedAt, end);
    // Each of the three parts gets an id of its own, made from the post's id and the part's index
    // from zero.
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { id + QStringLiteral("-0"), id + QStringLiteral("-1"), id + QStringLiteral("-2") }));
    EXPECT_TRUE(result.extras->additionalRemoteIds.isEmpty());
}

// A size of zero is counted as one byte, so the upload still ends at 1 of 1 and never reports a
// total of zero.
TEST_F(DemoAdapterTest, SinglePostOfAnEmptyFileCountsOneByte)
{
    PostVariant variant;
    variant.text = QStringLiteral("hello");
    variant.media = { photo(QStringLiteral("p"), 0) };
    const PublishResult result = publish(variant);
    // Event 4 is the fourth and last upload step, so at least five events must exist before it is
    // read.
    ASSERT_GE(events->size(), 5u);
    EXPECT_EQ((*events)[4].position, 1);
    EXPECT_EQ((*events)[4].slotTotal, 1);
    EXPECT_EQ(events->back().label, QStringLiteral("Posting"));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
}

TEST_F(DemoAdapterTest, StoryIdsFollowThePlacementWhereTheNetworkHasStories)
{
    struct Case {
        bool stories;
        PostPlacement placement;
        int frames;
        int expectedIds;
    };
    // With a story alone, the first frame is the post itself and is covered by remoteId, so three
    // frames leave two further ids and one frame leaves none. Next to a feed post, each frame gets
    // its own id. A network without stories yields none, whatever the placement.
    const std::vector<Case> cases = {
        { true, PostPlacement::feedAndStory, 3, 3 },
        { true, PostPlacement::story, 3, 2 },
        { true, PostPlacement::story, 1, 0 },
        { true, PostPlacement::feed, 3, 0 },
        { false, PostPlacement::feedAndStory, 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enumName(c.placement).toStdString()) + (c.stories ? " with stories" : " without"));
        real->stories = c.stories;
        PostVariant variant;
        variant.text = QStringLiteral("story");
        // The placement travels in the variant's extra JSON, where the adapter has to find it.
        variant.extra = extraWithPlacement(Json::object(), c.placement);
        for (int f = 0; f < c.frames; ++f)
            variant.storyMedia.append(photo(QStringLiteral("s") + QString::number(f), 10));
        const PublishResult result = publish(variant);
        QStringList expected;
        // The ids are built on the remote id of this very run, which changes from row to row as
        // the clock moves on.
        for (int j = 0; j < c.expectedIds; ++j)
            expected.append(*result.remoteId + QStringLiteral("-story-") + QString::number(j));
        EXPECT_EQ(result.extras->additionalRemoteIds, expected);
    }
}

TEST_F(DemoAdapterTest, ScheduledPostIsHeldAndCancelledWhereTheNetworkHoldsSchedules)
{
    // The demo shares the real network's descriptor, so the change takes effect although the demo
    // was built earlier.
    real->desc.holdsSchedules = true;
    PostVariant variant;
    variant.text = QStringLiteral("later");
    const DateTime at = DateTime::utc(2026, 5, 5, 9, 30);
    variant.scheduledAt = at;
    const DateTime start = time.now();
    const PublishResult held = publish(variant);
    EXPECT_EQ(events->back().label, QStringLiteral("Handing the schedule to Mastodon"));
    // There is no media and so no upload; the creation wait is the only time that passes.
    const DateTime end = start + DemoAdapter::creationWait(QStringLiteral("mastodon"));
    EXPECT_TRUE(held.success);
    EXPECT_EQ(held.remoteId, QStringLiteral("demo") + QString::number(end.millisecondsSinceEpoch()));
    EXPECT_EQ(held.extras->scheduledFor, at);
    EXPECT_EQ(held.remoteUrl, QStringLiteral("https://joinmastodon.org"));
    // The post is only held, so it has a scheduledFor but no time of publishing yet.
    EXPECT_FALSE(held.publishedAt);

    // Drops the creation wait from the record, so that the 300 ms of cancelling stand alone below.
    time.clearWaits();
    auto ctx = context();
    time.run(demo.cancelScheduled(held, account(), SecretMap(), *ctx));
    EXPECT_EQ(time.waits(), std::vector<std::chrono::milliseconds> { 300ms });
    EXPECT_EQ(time.now(), end + 300ms);
}

TEST_F(DemoAdapterTest, CancellingWhereTheNetworkHoldsNoSchedulesFails)
{
    real->desc.holdsSchedules = false;
    auto ctx = context();
    // Built by hand, as cancelling needs a held result to work on.
    const PublishResult held = PublishResult::scheduled(QStringLiteral("demo1"), time.now());
    try {
        time.run(demo.cancelScheduled(held, account(), SecretMap(), *ctx));
        // Reached only if nothing was thrown. FAIL records the failure and leaves the test, so the
        // handler below does not swallow it.
        FAIL() << "cancelling should fail";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::unsupported);
        EXPECT_EQ(e.error().message, QStringLiteral("Mastodon cannot cancel scheduled posts"));
        // Asking again would not help, as the network lacks the feature altogether.
        EXPECT_FALSE(e.error().retryable);
    }
    // The refusal comes before any wait, so the person gets it at once.
    EXPECT_TRUE(time.waits().empty());
}

TEST_F(DemoAdapterTest, ACancelledRunStopsThePublish)
{
    PostVariant variant;
    variant.text = QStringLiteral("hello");
    auto ctx = context();
    // Starts the task directly and not through the publish helper, which would run it to its end
    // before the test could cancel.
    auto task = demo.publish(variant, account(), SecretMap(), *ctx);
    // The coroutine must have reached its wait before the signal is given, and the assert below
    // confirms that it has. Otherwise the test would show a cancel before the start and not one in
    // the middle.
    testing::settle();
    ASSERT_EQ(time.pendingWaits(), 1u); // the creation wait
    cancellation->cancel();
    // Accepts any exception: that the publish stops is checked, the type is not.
    EXPECT_ANY_THROW(time.run(std::move(task)));
    time.runOut(); // the creation wait that lost the race ends on its own
}

TEST_F(DemoAdapterTest, ForwardsTheNetworksOwnAnswersAndKeepsTheContractsDefaults)
{
    // The single spec is for the open API. Asking for another tier further down has to fall back
    // to this first one.
    real->specs = { ConnectSpec { PlatformTier::openApi, {}, true } };
    real->stories = true;
    // Compares addresses: the demo must return the real network's own descriptor and not a copy,
    // or later changes to it would go unseen.
    EXPECT_EQ(&demo.descriptor(), &real->descriptor());
    EXPECT_EQ(demo.id(), QStringLiteral("mastodon"));
    EXPECT_EQ(demo.connectSpecs(), real->specs);
    EXPECT_EQ(demo.specFor(PlatformTier::byokApi), real->specs.first());
    EXPECT_TRUE(demo.supportsStories(account()));
    EXPECT_EQ(demo.signInPolicyFor(account()), real->signInPolicyFor(account()));
    // These two are answered with a plain no, in line with a demo that holds no tokens to renew.
    EXPECT_FALSE(demo.resumesThreads());
    EXPECT_FALSE(demo.rotatesRefreshTokensFor(account()));
    EXPECT_EQ(demo.real(), real);
}

TEST(DemoRegistry, WrapsEveryAdapterInTheOrderOfAll)
{
    const auto builtin = builtinRegistry();
    const auto registry = demoRegistry(*builtin);
    const auto realAll = builtin->all();
    const auto demoAll = registry->all();
    ASSERT_EQ(demoAll.size(), realAll.size());
    // Without this, two empty registries would pass, as the loop below would not run at all.
    ASSERT_FALSE(demoAll.isEmpty());
    for (qsizetype i = 0; i < demoAll.size(); ++i) {
        // The cast gives null for an adapter that was left unwrapped, and the assert then ends the
        // test before it is used.
        const auto demo = std::dynamic_pointer_cast<DemoAdapter>(demoAll[i]);
        ASSERT_TRUE(demo);
        // Compares pointers, so each wrapper has to hold the same object as the original registry
        // at the same place, not an equal one.
        EXPECT_EQ(demo->real(), realAll[i]);
        EXPECT_EQ(demo->id(), realAll[i]->id());
        // Looking up by id must lead to the same wrapper as the list does.
        EXPECT_EQ(registry->byId(demo->id()), demoAll[i]);
    }
}

} // namespace
} // namespace pelmora
