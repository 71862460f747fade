/*
 * Runs the demo seeding against in-memory stores and compares what lands there with literal tables
 * of accounts, posts, photo imports, quota events and sign-in statuses. Most fixture tests go the
 * same way: a registry of test networks goes into seed(), which builds fresh stores, waits until
 * seedDemo has finished with them and hands them back for inspection. The fixture pins both the
 * local time zone and the current moment, because the expected scheduling times are calendar times
 * in that zone. Sign-in statuses are a second step that needs the accounts stored first. The photo
 * test stands apart: it recomputes the expected colours from the circles' random sequence and
 * samples the decoded JPEG.
 */
#include "state/demo_seed.h"

#include "adapters/builtin_adapters.h"
#include "auth/sign_in_policies.h"
#include "quota/quota_tracker.h"
#include "state/demo_adapter.h"

#include "test_adapter.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimeZone>

#include <cmath>
#include <random>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::TestAdapter;

/// A network with a home page, tiers and a sign-in policy of the test's choosing.
class SeedTestNetwork : public TestAdapter {
public:
    SeedTestNetwork(const QString& id, PlatformTiers tiers, PlatformTier defaultTier)
        : TestAdapter(id, id.toUpper())
    {
        desc.homepage = QStringLiteral("https://") + id + QStringLiteral(".example");
        desc.tiers = tiers;
        desc.defaultTier = defaultTier;
    }
    // While this is empty the base class's policy applies. It is read on each call of
    // signInPolicyFor, so a test may set it after the adapter is already in a registry.
    std::optional<SignInPolicy> policy;
    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override
    {
        return policy ? *policy : TestAdapter::signInPolicyFor(account);
    }
};

const PlatformTiers everyTier { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::handoff,
    PlatformTier::webSession };

/// Every network of the demo, plus one it has no account for. LinkedIn lacks the demo's tier.
std::shared_ptr<AdapterRegistry> fullRegistry()
{
    // The order here differs from the order of the seeded accounts: LinkedIn comes last in this
    // list but sixth among the accounts. The account order the tests expect is therefore the
    // seed's own and not the registry's.
    QList<std::shared_ptr<PlatformAdapter>> adapters;
    for (const char* id : { "mastodon", "bluesky", "x", "threads", "instagram", "reddit", "telegram", "tiktok",
             "youtube_posts", "nostr", "misskey" })
        adapters.append(std::make_shared<SeedTestNetwork>(QString::fromUtf8(id), everyTier, PlatformTier::openApi));
    adapters.append(std::make_shared<SeedTestNetwork>(QStringLiteral("linkedin"),
        PlatformTiers { PlatformTier::openApi, PlatformTier::handoff }, PlatformTier::handoff));
    return std::make_shared<AdapterRegistry>(adapters);
}

// Keeps the events in the order in which they were recorded, across calls, and ignores the windows
// passed along. The quota test relies on this order when it looks events up by index.
class RecordingQuota final : public QuotaRepository {
public:
    std::vector<QuotaEvent> events;
    using QuotaRepository::record;
    // Without the using-declaration above, this override would hide any other record overload of
    // the base class from callers that hold a RecordingQuota.
    QCoro::Task<void> record(QList<QuotaEvent> added, QuotaWindows) override
    {
        events.insert(events.end(), added.cbegin(), added.cend());
        co_return;
    }
    // The two queries give constant answers for an account that has used nothing, whatever was
    // recorded. Tests therefore have to look at events and cannot ask for counts.
    QCoro::Task<std::int64_t> countSince(const QString&, const QString&, DateTime) override { co_return 0; }
    QCoro::Task<std::optional<DateTime>> oldestSince(const QString&, const QString&, DateTime) override
    {
        co_return std::nullopt;
    }
};

struct Import {
    QByteArray bytes;
    QString fileName;
    std::optional<QString> hint;
};

/// The stores of one demo start and what went into them.
struct Seeded {
    // The members are shared pointers, so a copy of Seeded refers to the same stores rather than
    // to a snapshot. A later write through one copy, such as the extra account in the sign-in
    // test, shows in the others.
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<RecordingQuota> quota = std::make_shared<RecordingQuota>();
    // Shared with the import callback in seed(), which holds its own pointer. The list stays valid
    // for the callback even when the Seeded object it came from has been moved or returned.
    std::shared_ptr<std::vector<Import>> imports = std::make_shared<std::vector<Import>>();

    QList<ConnectedAccount> accountList() { return testing::waitForTask(accounts->all()); }
    PostPtr post(const QString& id) { return testing::waitForTask(posts->get(id)); }
    // Joins the JSON of demo-post-1 to demo-post-5 in that order, so that two workspaces can be
    // compared by content; post() hands out pointers, which differ between stores. It dereferences
    // each post and so needs all five to exist.
    QString postsJson()
    {
        QString out;
        for (int i = 1; i <= 5; ++i)
            out += toQString(encodeJson(post(QStringLiteral("demo-post-") + QString::number(i))->toJson()));
        return out;
    }
};

Seeded seed(std::shared_ptr<const AdapterRegistry> registry, const DateTime& now)
{
    Seeded s;
    // Stands in for the real import and notes what it was given. The body is a coroutine: its
    // by-value parameters live in the coroutine frame, but the captured pointer lives in the
    // callable itself, which must therefore outlive the tasks it returns. Here the wait below ends
    // before the local callable goes away.
    DemoMediaImport import = [imports = s.imports](QByteArray bytes, QString fileName,
                                 std::optional<QString> hint) -> QCoro::Task<MediaAttachment> {
        imports->push_back(Import { bytes, fileName, hint });
        MediaAttachment media;
        // The size is read after the push, so numbering starts at 1 while the photo files count
        // from 0: demo-0.jpg becomes media-1 and demo-1.jpg becomes media-2.
        media.id = QStringLiteral("media-") + QString::number(imports->size());
        media.path = QStringLiteral("/data/media/") + media.id + QStringLiteral(".jpg");
        media.mimeType = hint.value_or(QStringLiteral("application/octet-stream"));
        media.sizeBytes = bytes.size();
        media.fileName = fileName;
        co_return media;
    };
    // A clock that stands still: however often the seed reads it, it gets the same moment, which
    // is why the tests can compare times for equality without a tolerance.
    const Clock clock = [now] { return now; };
    testing::waitForTask(seedDemo(s.accounts, import, s.posts, s.quota, registry, clock));
    return s;
}

/// "<account>:<target status>:<result>" per target, the result as "ok <remote id> <address>",
/// "held <remote id> <address>", "failed <kind> <message> retryable" or "-".
QStringList describeTargets(const Post& post)
{
    QStringList out;
    for (const PostTarget& t : post.targets) {
        QString result = QStringLiteral("-");
        // This case has to come before the plain success below. A held post also has a successful
        // result and differs only in carrying a scheduled time, so with the order swapped it would
        // be described as "ok".
        if (t.result && t.result->success && t.result->extras->scheduledFor) {
            // A missing id or address shows up as "?" in the text, so the comparison fails with a
            // readable difference.
            result = QStringLiteral("held ") + t.result->remoteId.value_or(QStringLiteral("?")) + u' '
                + t.result->remoteUrl.value_or(QStringLiteral("?"));
            // The time held at the network must agree with the post's own schedule, which the
            // description string does not show.
            EXPECT_EQ(t.result->extras->scheduledFor, post.scheduledAt);
        } else if (t.result && t.result->success) {
            result = QStringLiteral("ok ") + t.result->remoteId.value_or(QStringLiteral("?")) + u' '
                + t.result->remoteUrl.value_or(QStringLiteral("?"));
            EXPECT_EQ(t.result->publishedAt, post.updatedAt) << "went out when the post was last changed";
        } else if (t.result) {
            const PublishError& e = t.result->error.value();
            result = QStringLiteral("failed ") + enumName(e.kind) + u' ' + e.message
                + (e.retryable ? QStringLiteral(" retryable") : QStringLiteral(""));
        }
        // Checked for every target whatever its status: even the published and failed ones count
        // no attempts, and none carries overrides.
        EXPECT_EQ(t.attempts, 0);
        EXPECT_TRUE(t.overrides->isEmpty());
        out.append(t.accountId + u':' + enumName(t.status) + u':' + result);
    }
    return out;
}

class DemoSeedTest : public ::testing::Test {
protected:
    // The last Saturday before summer time in Berlin, late in the evening: "tomorrow" is a calendar day of
    // another offset, not 24 hours on.
    const ScopedLocalZone zone { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    // This is 23:30 on 28 March by Berlin's clock. The next morning's 09:30 is already summer time
    // and equals 07:30 UTC, only nine hours later although the wall clock moves on by ten. The
    // member must stay declared after the zone, because members are initialised in declaration
    // order and toLocal() depends on the zone in force.
    const DateTime now = DateTime::utc(2026, 3, 28, 22, 30).toLocal();
};

TEST_F(DemoSeedTest, FillsTheAccountsOfEveryNetworkInTheTable)
{
    Seeded s = seed(fullRegistry(), now);
    const QList<ConnectedAccount> accounts = s.accountList();
    // The position in this table matters as well as the content, since the creation date is
    // computed from the index k.
    const std::vector<std::pair<const char*, PlatformTier>> expected = {
        { "mastodon", PlatformTier::openApi },
        { "bluesky", PlatformTier::openApi },
        { "x", PlatformTier::byokApi },
        { "threads", PlatformTier::byokApi },
        { "instagram", PlatformTier::handoff },
        { "linkedin", PlatformTier::handoff }, // the network's default
        { "reddit", PlatformTier::openApi },
        { "telegram", PlatformTier::openApi },
        { "tiktok", PlatformTier::handoff },
        { "youtube_posts", PlatformTier::handoff },
        { "nostr", PlatformTier::openApi },
    };
    // Stops the test on a mismatch, because the loop indexes accounts with the length of the
    // expected table.
    ASSERT_EQ(accounts.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const ConnectedAccount& a = accounts[static_cast<qsizetype>(k)];
        const QString network = QString::fromUtf8(expected[k].first);
        SCOPED_TRACE(network.toStdString());
        EXPECT_EQ(a.id, QStringLiteral("demo-") + network);
        EXPECT_EQ(a.platformId, network);
        EXPECT_EQ(a.tier, expected[k].second);
        // Each account is one day younger than the one before: Mastodon (k = 0) is 30 days old,
        // Reddit (k = 6) is 24 and Nostr (k = 10) is 20.
        EXPECT_EQ(a.createdAt, now - std::chrono::hours(24 * (30 - static_cast<int>(k))));
        if (network == u"reddit") {
            EXPECT_EQ(a.config, Json({ { "demo", true }, { "defaultSubreddit", "MechanicalKeyboards" } }));
        } else {
            EXPECT_EQ(a.config, Json({ { "demo", true } }));
        }
        EXPECT_TRUE(a.quotaOverrides.isEmpty());
        EXPECT_TRUE(a.enabled);
        EXPECT_FALSE(a.displayName.trimmed().isEmpty());
        EXPECT_FALSE(a.handle.value_or(QString()).trimmed().isEmpty());
    }
    EXPECT_TRUE(accounts[6].handle->startsWith(QStringLiteral("r/"))); // Reddit: a community
}

TEST_F(DemoSeedTest, ImportsThreePhotosAndAttachesThemWithTheirDescriptions)
{
    Seeded s = seed(fullRegistry(), now);
    ASSERT_EQ(s.imports->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Import& imported = (*s.imports)[static_cast<std::size_t>(i)];
        EXPECT_EQ(imported.fileName, QStringLiteral("demo-") + QString::number(i) + QStringLiteral(".jpg"));
        EXPECT_EQ(imported.hint, QStringLiteral("image/jpeg"));
        EXPECT_EQ(imported.bytes, demoPhoto(i));
    }
    const PostPtr second = s.post(QStringLiteral("demo-post-2"));
    ASSERT_EQ(second->media.size(), 2);
    // media-1 and media-2 are the ids that the callback in seed() gave to photos 0 and 1, so this
    // also checks that attachments keep the order of import.
    EXPECT_EQ(second->media[0].id, QStringLiteral("media-1"));
    EXPECT_EQ(second->media[0].altText, QStringLiteral("A workbench at golden hour with tools hanging on a pegboard"));
    EXPECT_EQ(second->media[1].id, QStringLiteral("media-2"));
    EXPECT_EQ(second->media[1].altText, QStringLiteral("A split keyboard on a desk under soft blue light"));
    const PostPtr third = s.post(QStringLiteral("demo-post-3"));
    ASSERT_EQ(third->media.size(), 1);
    // The same attachment as the second one of demo-post-2. A photo used by two posts is imported
    // once, which is how three imports are enough here.
    EXPECT_EQ(third->media[0].id, QStringLiteral("media-2"));
    EXPECT_EQ(demoPhotoAltText(2), QStringLiteral("Plants on a sunny windowsill next to a soldering iron"));
    // Valid photo indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_THROW(demoPhoto(3), std::out_of_range);
}

TEST_F(DemoSeedTest, StoresTheFivePostsWithTheirTargetsAndResults)
{
    Seeded s = seed(fullRegistry(), now);
    using std::chrono::hours;
    using std::chrono::minutes;
    // The two ages are distances back from now, not absolute times. The second post is the one
    // where they differ: created 20 hours ago and changed 19 hours ago, and its published targets
    // must carry the later moment.
    struct Expected {
        const char* id;
        PostStatus status;
        DateTime::Micros createdAgo;
        DateTime::Micros updatedAgo;
        std::optional<DateTime> scheduledAt;
        QStringList tags;
        QStringList targets;
    };
    const QString held = QStringLiteral("held demo-held-1 https://mastodon.example");
    const std::vector<Expected> expected = {
        { "demo-post-1", PostStatus::published, hours(51), hours(51), std::nullopt,
            { QStringLiteral("opensource"), QStringLiteral("keyboards") },
            { QStringLiteral("demo-mastodon:published:ok demo-mastodon https://mastodon.example"),
                QStringLiteral("demo-bluesky:published:ok demo-bluesky https://bluesky.example"),
                QStringLiteral("demo-x:published:ok demo-x https://x.example"),
                QStringLiteral("demo-linkedin:published:ok demo-linkedin https://linkedin.example"),
                QStringLiteral("demo-reddit:published:ok demo-reddit https://reddit.example"),
                QStringLiteral("demo-nostr:published:ok demo-nostr https://nostr.example") } },
        { "demo-post-2", PostStatus::partial, hours(20), hours(19), std::nullopt, {},
            { QStringLiteral("demo-mastodon:published:ok demo-mastodon https://mastodon.example"),
                QStringLiteral("demo-bluesky:published:ok demo-bluesky https://bluesky.example"),
                QStringLiteral("demo-threads:published:ok demo-threads https://threads.example"),
                QStringLiteral("demo-instagram:awaitingHandoff:-"), QStringLiteral("demo-tiktok:awaitingHandoff:-"),
                QStringLiteral("demo-x:failed:failed quota Monthly post cap reached (500/500) retryable") } },
        // Tomorrow 09:30 in Berlin, which is on summer time by then.
        { "demo-post-3", PostStatus::scheduled, hours(2), hours(2), DateTime::utc(2026, 3, 29, 7, 30),
            { QStringLiteral("live"), QStringLiteral("diy") },
            { QStringLiteral("demo-mastodon:heldByPlatform:") + held, QStringLiteral("demo-bluesky:pending:-"),
                QStringLiteral("demo-x:pending:-"), QStringLiteral("demo-threads:pending:-"),
                QStringLiteral("demo-telegram:pending:-"), QStringLiteral("demo-instagram:pending:-") } },
        { "demo-post-4", PostStatus::scheduled, hours(1), hours(1), DateTime::utc(2026, 3, 31, 10), {},
            { QStringLiteral("demo-mastodon:pending:-"), QStringLiteral("demo-bluesky:pending:-"),
                QStringLiteral("demo-linkedin:pending:-"), QStringLiteral("demo-reddit:pending:-") } },
        { "demo-post-5", PostStatus::draft, minutes(30), minutes(30), std::nullopt, {},
            { QStringLiteral("demo-mastodon:pending:-"), QStringLiteral("demo-bluesky:pending:-") } },
    };
    // The loop below looks posts up by id and would not notice an additional one, so the total is
    // checked separately.
    EXPECT_EQ(testing::waitForTask(s.posts->all()).size(), 5);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const PostPtr post = s.post(QString::fromUtf8(e.id));
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, e.status);
        EXPECT_EQ(post->createdAt, now - e.createdAgo);
        EXPECT_EQ(post->updatedAt, now - e.updatedAgo);
        // Comparing presence first, and stopping on a difference, makes it sound to dereference
        // both values below.
        ASSERT_EQ(post->scheduledAt.has_value(), e.scheduledAt.has_value());
        if (e.scheduledAt) {
            // Compares instants: the expected value is built in UTC, whereas the schedule is a
            // local calendar time, so the check must not depend on how either is represented.
            EXPECT_TRUE(post->scheduledAt->isAtSameMomentAs(*e.scheduledAt));
        }
        EXPECT_EQ(post->tags, e.tags);
        EXPECT_EQ(describeTargets(*post), e.targets);
        EXPECT_EQ(post->visibility, Visibility::public_);
        EXPECT_FALSE(post->sensitive);
        EXPECT_FALSE(post->title);
        EXPECT_EQ(post->link.has_value(), QString::fromUtf8(e.id) == QStringLiteral("demo-post-1"));
    }
    EXPECT_TRUE(s.post(QStringLiteral("demo-post-1"))->link->startsWith(QStringLiteral("https://")));
}

TEST_F(DemoSeedTest, RecordsTheQuotaUseOfXAndThreads)
{
    Seeded s = seed(fullRegistry(), now);
    // 37 events for X followed by 12 for Threads. The loops below index straight into the list,
    // hence the hard stop if the count differs.
    ASSERT_EQ(s.quota->events.size(), 49u);
    for (int j = 0; j < 37; ++j) {
        const QuotaEvent& e = s.quota->events[static_cast<std::size_t>(j)];
        EXPECT_EQ(e.accountId, QStringLiteral("demo-x"));
        EXPECT_EQ(e.ruleId, QStringLiteral("x.posts_per_month"));
        // The newest event is at now itself and the others go back in steps of 17 hours. The last
        // one (j = 36) lies 612 hours back, or 25.5 days.
        EXPECT_EQ(e.at, now - std::chrono::hours(17 * j));
        EXPECT_EQ(e.count, 1);
    }
    for (int j = 0; j < 12; ++j) {
        // The Threads events start after the 37 of X. In steps of 90 minutes the twelfth is 990
        // minutes old, so the whole series fits within 16.5 hours.
        const QuotaEvent& e = s.quota->events[static_cast<std::size_t>(37 + j)];
        EXPECT_EQ(e.accountId, QStringLiteral("demo-threads"));
        EXPECT_EQ(e.ruleId, QStringLiteral("threads.posts_per_day"));
        EXPECT_EQ(e.at, now - std::chrono::minutes(90 * j));
        EXPECT_EQ(e.count, 1);
    }
}

TEST_F(DemoSeedTest, TheOpenNetworksAloneKeepTheirAccountsAndTargets)
{
    // The open networks of the built-in set, whatever else joins it: the table's other networks leave no trace.
    const QStringList open { QStringLiteral("mastodon"), QStringLiteral("bluesky"), QStringLiteral("misskey"),
        QStringLiteral("nostr"), QStringLiteral("lemmy") };
    QList<std::shared_ptr<PlatformAdapter>> adapters;
    for (const std::shared_ptr<PlatformAdapter>& adapter : builtinAdapters()) {
        if (open.contains(adapter->id()))
            adapters.append(adapter);
    }
    // Fails early if one of the five ids is not among the built-in adapters; otherwise the filter
    // would silently shrink the set under test.
    ASSERT_EQ(adapters.size(), open.size());
    const auto registry = demoRegistry(AdapterRegistry(adapters));
    Seeded s = seed(registry, now);
    QStringList ids;
    for (const ConnectedAccount& a : s.accountList()) {
        ids.append(a.id);
        EXPECT_EQ(a.tier, PlatformTier::openApi);
    }
    // Misskey and Lemmy are registered but get no account. Nostr is now third, so its age follows
    // from index 2, giving 30 - 2 = 28 days, where the full registry has it at index 10 and 20
    // days.
    ASSERT_EQ(ids,
        (QStringList {
            QStringLiteral("demo-mastodon"), QStringLiteral("demo-bluesky"), QStringLiteral("demo-nostr") }));
    // Counted among the accounts added, not the rows of the table.
    EXPECT_EQ(s.accountList()[2].createdAt, now - std::chrono::hours(24 * 28));

    const QString mastodonHome = registry->descriptor(QStringLiteral("mastodon"))->homepage;
    const PostPtr first = s.post(QStringLiteral("demo-post-1"));
    EXPECT_EQ(describeTargets(*first),
        (QStringList { QStringLiteral("demo-mastodon:published:ok demo-mastodon ") + mastodonHome,
            QStringLiteral("demo-bluesky:published:ok demo-bluesky ")
                + registry->descriptor(QStringLiteral("bluesky"))->homepage,
            QStringLiteral("demo-nostr:published:ok demo-nostr ")
                + registry->descriptor(QStringLiteral("nostr"))->homepage }));
    const PostPtr third = s.post(QStringLiteral("demo-post-3"));
    // The targets on X, Threads, Telegram and Instagram that this post has with the full registry
    // are dropped altogether, not kept as pending or failed.
    EXPECT_EQ(describeTargets(*third),
        (QStringList { QStringLiteral("demo-mastodon:heldByPlatform:held demo-held-1 ") + mastodonHome,
            QStringLiteral("demo-bluesky:pending:-") }));
    // Both of the workshop tour's networks are live: nothing waits for the person.
    const PostPtr second = s.post(QStringLiteral("demo-post-2"));
    EXPECT_EQ(describeTargets(*second),
        (QStringList { QStringLiteral("demo-mastodon:published:ok demo-mastodon ") + mastodonHome,
            QStringLiteral("demo-bluesky:published:ok demo-bluesky ")
                + registry->descriptor(QStringLiteral("bluesky"))->homepage }));
    // The status follows from the targets that remain. With the full registry the same post is
    // partial, because X fails and Instagram and TikTok wait for a handoff.
    EXPECT_EQ(second->status, PostStatus::published);
    // The seeded quota use belongs to X and Threads, and neither has an account here.
    EXPECT_TRUE(s.quota->events.empty());
}

TEST_F(DemoSeedTest, TwoStartsAtTheSameMomentSeedTheSameWorkspace)
{
    const auto registry = fullRegistry();
    Seeded a = seed(registry, now);
    Seeded b = seed(registry, now);
    EXPECT_EQ(a.accountList(), b.accountList());
    EXPECT_EQ(a.postsJson(), b.postsJson());
    EXPECT_EQ(a.quota->events, b.quota->events);
    ASSERT_EQ(a.imports->size(), b.imports->size());
    for (std::size_t i = 0; i < a.imports->size(); ++i) {
        // Equal content is checked first, then equal data pointers. QByteArray shares its buffer
        // between copies and constData() does not detach, so the same address shows that both
        // starts got the one kept drawing and not two identical ones.
        EXPECT_EQ((*a.imports)[i].bytes, (*b.imports)[i].bytes);
        // The photos are drawn once per process; every later start imports the kept drawing.
        EXPECT_EQ((*a.imports)[i].bytes.constData(), (*b.imports)[i].bytes.constData()) << i;
    }
    EXPECT_THROW(drawnDemoPhoto(3), std::out_of_range);

    // A later start moves every time with it.
    const DateTime later = now + std::chrono::hours(24 * 5);
    // Five days on, the moment is 2 April 22:30 UTC, which in Berlin is already 00:30 on 3 April.
    // Post 4 is due three calendar days later at 12:00 local time, so on 6 April at 10:00 UTC;
    // counting from the UTC date would give 5 April.
    Seeded c = seed(registry, later);
    const QList<ConnectedAccount> before = a.accountList();
    const QList<ConnectedAccount> after = c.accountList();
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        EXPECT_EQ(after[k].createdAt - before[k].createdAt, std::chrono::hours(24 * 5));
    EXPECT_EQ(c.post(QStringLiteral("demo-post-2"))->updatedAt, later - std::chrono::hours(19));
    EXPECT_TRUE(c.post(QStringLiteral("demo-post-4"))->scheduledAt->isAtSameMomentAs(DateTime::utc(2026, 4, 6, 10)));
    EXPECT_EQ(c.quota->events.front().at, later);
}

TEST_F(DemoSeedTest, SignInStatusesFollowEachNetworksPolicy)
{
    auto registry = fullRegistry();
    // Returns a reference into the adapter, so assigning to the result changes the network in the
    // registry. The unchecked cast holds only because fullRegistry() consists of SeedTestNetwork
    // objects, and the id must be one it registers. The reference stays valid as long as the
    // registry keeps the adapter.
    const auto policyOf = [&](const char* id) -> std::optional<SignInPolicy>& {
        return std::static_pointer_cast<SeedTestNetwork>(registry->byId(QString::fromUtf8(id)))->policy;
    };
    SignInPolicy plain; // a token that never ends
    plain.hasConnection = true;
    policyOf("mastodon") = plain;
    SignInPolicy credential;
    credential.limit = SignInLimit::idleUnknown;
    credential.renewal = SignInRenewal::credential;
    policyOf("bluesky") = credential;
    SignInPolicy onUse;
    onUse.limit = SignInLimit::date;
    onUse.renewal = SignInRenewal::onUse;
    onUse.lifetime = std::chrono::hours(24 * 90);
    policyOf("x") = onUse;
    SignInPolicy dated;
    dated.limit = SignInLimit::date;
    dated.renewal = SignInRenewal::never;
    policyOf("threads") = dated;
    policyOf("instagram") = SignInPolicies::none();

    Seeded s = seed(registry, now);
    // An account of a network the registry lacks takes the policy of no sign-in.
    ConnectedAccount stray;
    stray.id = QStringLiteral("demo-gone");
    stray.platformId = QStringLiteral("gone");
    stray.createdAt = now;
    // Has to be stored before seedDemoSignIns runs, which works from the accounts in the
    // repository.
    testing::waitForTask(s.accounts->upsert(stray));

    const auto statuses = SignInStatusStore::inMemory();
    const Clock clock = [t = now] { return t; };
    testing::waitForTask(seedDemoSignIns(s.accounts, registry, statuses, clock));
    const SignInStatusMap all = testing::waitForTask(statuses->all());
    // Eleven seeded accounts plus the stray one. This also covers the accounts that the table
    // below does not examine one by one.
    EXPECT_EQ(all.size(), 12u);

    struct Expected {
        const char* account;
        SignInState state;
        std::optional<DateTime> expiresAt;
        bool hasConnection;
        bool usesCredential;
    };
    // The Threads policy sets no lifetime, and its date is expected 45 days ahead. For X the 90
    // days count from a renewal three days ago, leaving 87. Reddit was given no policy above and
    // so shows what the base adapter's policy leads to.
    const std::vector<Expected> expected = {
        { "demo-mastodon", SignInState::noDate, std::nullopt, true, false },
        { "demo-bluesky", SignInState::renews, std::nullopt, true, true },
        // Renewed three days ago, good for 90 days after that.
        { "demo-x", SignInState::renewsUntil, now + std::chrono::hours(24 * 87), true, false },
        { "demo-threads", SignInState::endsOn, now + std::chrono::hours(24 * 45), true, false },
        { "demo-instagram", SignInState::noDate, std::nullopt, false, false },
        { "demo-reddit", SignInState::noDate, std::nullopt, false, false },
        { "demo-gone", SignInState::noDate, std::nullopt, false, false },
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.account);
        const SignInStatusPtr status = testing::waitForTask(statuses->get(QString::fromUtf8(e.account)));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->state, e.state);
        EXPECT_EQ(status->expiresAt.has_value(), e.expiresAt.has_value());
        if (e.expiresAt && status->expiresAt) {
            EXPECT_TRUE(status->expiresAt->isAtSameMomentAs(*e.expiresAt));
        }
        EXPECT_EQ(status->hasConnection, e.hasConnection);
        EXPECT_EQ(status->usesCredential, e.usesCredential);
        ASSERT_TRUE(status->lastConfirmedAt);
        // The last confirmation is two days back for each listed account, including those without
        // a connection. It is separate from the three-day-old renewal behind the date of X.
        EXPECT_TRUE(status->lastConfirmedAt->isAtSameMomentAs(now - std::chrono::hours(48)));
    }
}

// ---- the photos ----

struct PhotoColours {
    // Channels are in the order red, green, blue, matching the order in which the test unpacks a
    // pixel.
    int top[3];
    int bottom[3];
    int accent[3];
};
// Indexed by photo number, the same index that demoPhoto() takes.
const PhotoColours photoColours[3] = {
    { { 247, 178, 103 }, { 217, 93, 57 }, { 59, 47, 47 } },
    { { 142, 197, 252 }, { 224, 195, 252 }, { 45, 58, 92 } },
    { { 168, 230, 207 }, { 46, 139, 87 }, { 30, 43, 36 } },
};

struct Circle {
    int radius, x, y, alpha;
};

/// The circles as the standard's mt19937 draws them, independently of the drawing code.
std::vector<Circle> circlesOf(int index)
{
    // The output sequence of mt19937 is fixed by the C++ standard, so the same seed gives the same
    // circles on every platform. Plain modulo keeps it that way, whereas the standard
    // distributions may differ between libraries. Photo 0 uses seed 0, photo 1 uses 7919 and photo
    // 2 uses 15838.
    std::mt19937 generator(static_cast<std::uint32_t>(index * 7919));
    std::vector<Circle> circles;
    for (int i = 0; i < 5; ++i) {
        Circle c {};
        // Each circle takes four draws in the fixed order radius, x, y, alpha. Swapping two of
        // these lines or adding a draw would change this circle and the ones after it. The
        // resulting ranges are 40 to 179 for the radius, 0 to 959 for x, 252 to 683 for y and 70
        // to 159 for alpha.
        c.radius = 40 + static_cast<int>(generator() % 140);
        c.x = static_cast<int>(generator() % 960);
        c.y = 252 + static_cast<int>(generator() % 432);
        c.alpha = 70 + static_cast<int>(generator() % 90);
        circles.push_back(c);
    }
    return circles;
}

TEST(DemoPhoto, IsTheGradientWithTranslucentCirclesAndABand)
{
    constexpr int margin = 10; // JPEG blurs a few pixels around every edge
    constexpr int bandMargin = 16; // the colour is stored per 16-pixel block
    constexpr int tolerance = 7;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const QByteArray bytes = demoPhoto(index);
        EXPECT_EQ(bytes, demoPhoto(index));
        const QImage image = QImage::fromData(bytes, "JPEG");
        // The sampling below reads pixels by these dimensions, so a different size has to end the
        // test here.
        ASSERT_EQ(image.size(), QSize(960, 720));
        const PhotoColours& c = photoColours[index];
        const std::vector<Circle> circles = circlesOf(index);

        int outside = 0, band = 0, inside = 0;
        // The grid has 32 rows and 26 columns. The rows at 580 and 603 lie within 16 pixels of the
        // band's upper edge at 590 and are skipped, which leaves five rows inside the band, from
        // 626 to 718.
        for (int y = 5; y < 720; y += 23) {
            if (std::abs(y - 590) < bandMargin)
                continue;
            for (int x = 5; x < 960; x += 37) {
                int covering = 0;
                const Circle* cover = nullptr;
                bool nearEdge = false;
                for (const Circle& circle : circles) {
                    const double d = std::hypot(x - circle.x, y - circle.y);
                    if (std::abs(d - circle.radius) < margin)
                        nearEdge = true;
                    else if (d < circle.radius) {
                        ++covering;
                        cover = &circle;
                    }
                }
                // Samples near any circle's edge are unreliable after JPEG compression. Under two
                // or more circles the colour would depend on how they stack, and the calculation
                // below models a single one.
                if (nearEdge || covering > 1)
                    continue;
                int expected[3];
                for (int ch = 0; ch < 3; ++ch) {
                    // The gradient runs from top to bottom and is rounded to a whole level before
                    // anything is laid over it. For photo 0 at y = 626 the red channel is 247 - 30
                    // * 626 / 720, about 220.9, so 221.
                    double v = std::lround(c.top[ch] + (c.bottom[ch] - c.top[ch]) * y / 720.0);
                    if (cover)
                        v = (c.accent[ch] * cover->alpha + v * (255 - cover->alpha)) / 255.0;
                    // The band goes over the circle, so it must be blended last; the weights 140
                    // and 115 add up to 255. Continuing the red example without a circle: (59 *
                    // 140 + 221 * 115) / 255 gives 132.
                    if (y >= 590)
                        v = (c.accent[ch] * 140 + v * 115) / 255.0;
                    expected[ch] = static_cast<int>(std::lround(v));
                }
                const QRgb pixel = image.pixel(x, y);
                const int got[3] = { qRed(pixel), qGreen(pixel), qBlue(pixel) };
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(got[ch], expected[ch], tolerance) << "at " << x << "," << y << " channel " << ch;
                // A sample under a circle counts as inside even when it also lies in the band, so
                // band counts only uncovered samples there.
                if (cover)
                    ++inside;
                else if (y >= 590)
                    ++band;
                else
                    ++outside;
            }
        }
        // These minimums keep the test from passing merely because the skips above left nothing to
        // compare in one of the three regions.
        EXPECT_GT(outside, 50);
        EXPECT_GT(band, 10);
        EXPECT_GT(inside, 10);
    }
}

} // namespace
} // namespace pelmora
