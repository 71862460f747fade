#include "quota/quota_tracker.h"

#include "quota/quota_file.h"

#include "storage/json_file.h"
#include "util/completion.h"

#include "faulty_file_system.h"
#include "manual_clock.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

ConnectedAccount account(PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = QStringLiteral("a1");
    a.platformId = QStringLiteral("net");
    a.displayName = QStringLiteral("Ann");
    a.tier = tier;
    return a;
}

PlatformDescriptor descriptor()
{
    PlatformDescriptor d;
    d.id = QStringLiteral("net");
    d.name = QStringLiteral("Net");
    d.quotaRules = { QuotaRule {
                         QStringLiteral("net.posts_per_day"), 100, 24h, QStringLiteral("Posts a day"), std::nullopt },
        QuotaRule { QStringLiteral("net.byok_per_hour"), 2, 1h, QStringLiteral("An hour"), PlatformTier::byokApi } };
    return d;
}

struct QuotaTest : ::testing::Test {
    testing::ManualClock clock { DateTime::utc(2026, 12, 16, 10) };
    std::shared_ptr<InMemoryQuotaRepository> repo = std::make_shared<InMemoryQuotaRepository>();
    QuotaTracker tracker { repo, clock.clock() };
};

TEST_F(QuotaTest, WindowsOverridesAndTiers)
{
    ConnectedAccount a = account();
    a.quotaOverrides = { { QStringLiteral("net.posts_per_day"), 5 } };
    waitForTask(tracker.record(a, descriptor(), 3));
    clock.advance(1h);
    waitForTask(tracker.record(a, descriptor(), 2));
    auto status = waitForTask(tracker.status(a, descriptor()));
    ASSERT_EQ(status.size(), 1); // the byok rule does not apply
    EXPECT_EQ(status[0].used, 5);
    EXPECT_EQ(status[0].limit, 5);
    EXPECT_EQ(status[0].resetsAt, DateTime::utc(2026, 12, 17, 10));
    EXPECT_EQ(status[0].toString(), QStringLiteral("net.posts_per_day: 5/5"));
    EXPECT_EQ(waitForTask(tracker.firstExceeded(a, descriptor()))->rule.id, QStringLiteral("net.posts_per_day"));
    EXPECT_EQ(waitForTask(tracker.firstExceeded(a, descriptor(), 0)), std::nullopt);
    // Exactly at the window start the first event still counts; a microsecond later it does not.
    clock.set(DateTime::utc(2026, 12, 17, 10));
    EXPECT_EQ(waitForTask(tracker.status(a, descriptor()))[0].used, 5);
    clock.advance(1us);
    EXPECT_EQ(waitForTask(tracker.status(a, descriptor()))[0].used, 2);
    EXPECT_EQ(QuotaTracker::rulesFor(account(PlatformTier::byokApi), descriptor()).size(), 2);
    EXPECT_TRUE(waitForTask(tracker.status(a, PlatformDescriptor {})).isEmpty());
}

// The repository answers only when the gate opens, as a file read does some loop turns later.
class GatedRepository final : public QuotaRepository {
public:
    std::shared_ptr<Completion> gate = std::make_shared<Completion>();
    std::shared_ptr<InMemoryQuotaRepository> inner = std::make_shared<InMemoryQuotaRepository>();

    using QuotaRepository::record;
    QCoro::Task<void> record(QList<QuotaEvent> events, QuotaWindows windows) override
    {
        auto g = gate;
        auto i = inner;
        co_await g->wait();
        co_await i->record(std::move(events), std::move(windows));
    }
    QCoro::Task<std::int64_t> countSince(const QString& accountId, const QString& ruleId, DateTime since) override
    {
        const QString a = accountId, r = ruleId;
        auto g = gate;
        auto i = inner;
        co_await g->wait();
        co_return co_await i->countSince(a, r, since);
    }
    QCoro::Task<std::optional<DateTime>> oldestSince(
        const QString& accountId, const QString& ruleId, DateTime since) override
    {
        const QString a = accountId, r = ruleId;
        auto g = gate;
        auto i = inner;
        co_await g->wait();
        co_return co_await i->oldestSince(a, r, since);
    }
};

// A tracker may go away while its calls wait on the store (a screen that closed): the calls still finish
// on what they hold and touch nothing of the tracker.
TEST_F(QuotaTest, CallsOutliveTheTracker)
{
    auto gated = std::make_shared<GatedRepository>();
    std::vector<LogRecord> logs;
    auto owned = std::make_unique<QuotaTracker>(
        gated, clock.clock(), Logger(QStringLiteral("quota"), [&logs](const LogRecord& r) { logs.push_back(r); }));
    const ConnectedAccount a = account();
    auto recording = owned->record(a, descriptor(), 2);
    auto counting = owned->status(a, descriptor());
    auto checking = owned->firstExceeded(a, descriptor(), 99);
    owned.reset();
    gated->gate->complete();
    waitForTask(std::move(recording));
    const QList<QuotaStatus> status = waitForTask(std::move(counting));
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0].used, 2);
    EXPECT_EQ(status[0].resetsAt, DateTime::utc(2026, 12, 17, 10));
    EXPECT_EQ(waitForTask(std::move(checking))->rule.id, QStringLiteral("net.posts_per_day"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, QStringLiteral("Recorded 2 call(s) for Ann"));
}

TEST_F(QuotaTest, Fractions)
{
    QuotaStatus s;
    s.used = 150;
    s.limit = 100;
    EXPECT_EQ(s.fraction(), 1.0);
    s.used = 0;
    s.limit = 0;
    EXPECT_EQ(s.fraction(), 1.0);
    s.used = 25;
    s.limit = 100;
    EXPECT_EQ(s.fraction(), 0.25);
}

struct JsonQuotaTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("quota.json"));
    std::shared_ptr<testing::FaultyFileSystem> fs = std::make_shared<testing::FaultyFileSystem>();
    testing::RecordingDelay delay;
    std::shared_ptr<JsonQuotaRepository> repo = std::make_shared<JsonQuotaRepository>(
        std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, delay.delay() }));
};

TEST_F(JsonQuotaTest, StoredFormFailedSavesAndAnotherWriter)
{
    const DateTime at = DateTime::utc(2026, 12, 16, 10);
    waitForTask(repo->record({ QStringLiteral("a1"), QStringLiteral("r"), at, 1 }));
    EXPECT_EQ(waitForTask(JsonFile(path, 20).read()),
        Json::array(
            { { { "accountId", "a1" }, { "ruleId", "r" }, { "at", "2026-12-16T10:00:00.000Z" }, { "count", 1 } } }));
    // A save failing every attempt takes its event out again.
    fs->failFrom(testing::FaultyFileSystem::Op::rename, fs->calls(testing::FaultyFileSystem::Op::rename) + 1);
    EXPECT_THROW(waitForTask(repo->record({ QStringLiteral("a1"), QStringLiteral("r"), at, 7 })), FileSystemException);
    EXPECT_EQ(delay.waits().size(), 19u);
    EXPECT_EQ(waitForTask(repo->countSince(QStringLiteral("a1"), QStringLiteral("r"), at)), 1);
    fs->heal();
    // The background task records through its own store; neither loses the other's events.
    JsonQuotaRepository other(std::make_shared<JsonFile>(path, 20));
    waitForTask(other.record({ QStringLiteral("a1"), QStringLiteral("r"), at, 2 }));
    waitForTask(repo->record({ QStringLiteral("a1"), QStringLiteral("r"), at, 4 }));
    JsonQuotaRepository fresh(std::make_shared<JsonFile>(path, 20));
    EXPECT_EQ(waitForTask(fresh.countSince(QStringLiteral("a1"), QStringLiteral("r"), at)), 7);
    EXPECT_EQ(waitForTask(fresh.oldestSince(QStringLiteral("a1"), QStringLiteral("r"), at + 1us)), std::nullopt);
}

// A call counts against every rule of its tier at once: one save, and a failed save keeps none of them.
TEST_F(JsonQuotaTest, TheRulesOfOneCallAreSavedTogether)
{
    QuotaTracker tracker(repo, [] { return DateTime::utc(2026, 12, 16, 10); });
    const ConnectedAccount byok = account(PlatformTier::byokApi);
    const int renames = fs->calls(testing::FaultyFileSystem::Op::rename);
    waitForTask(tracker.record(byok, descriptor(), 1));
    EXPECT_EQ(fs->calls(testing::FaultyFileSystem::Op::rename), renames + 1);
    EXPECT_EQ(waitForTask(JsonFile(path, 20).read())->size(), 2u);

    fs->failFrom(testing::FaultyFileSystem::Op::rename, fs->calls(testing::FaultyFileSystem::Op::rename) + 1);
    EXPECT_THROW(waitForTask(tracker.record(byok, descriptor(), 1)), FileSystemException);
    const QList<QuotaStatus> status = waitForTask(tracker.status(byok, descriptor()));
    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[0].used, 1);
    EXPECT_EQ(status[1].used, 1);
    fs->heal();

    // A run's uses, counted as its targets finished and recorded at its end: one save, each at its time.
    ConnectedAccount other = account();
    other.id = QStringLiteral("a2");
    const DateTime early = DateTime::utc(2026, 12, 16, 9);
    const QList<QuotaUse> uses { { byok, descriptor(), 2, early }, { other, descriptor(), 3, early + 1h } };
    const int before = fs->calls(testing::FaultyFileSystem::Op::rename);
    waitForTask(tracker.record(uses));
    EXPECT_EQ(fs->calls(testing::FaultyFileSystem::Op::rename), before + 1);
    EXPECT_EQ(waitForTask(repo->countSince(byok.id, QStringLiteral("net.byok_per_hour"), early)), 3);
    EXPECT_EQ(waitForTask(repo->countSince(byok.id, QStringLiteral("net.posts_per_day"), early)), 3);
    EXPECT_EQ(waitForTask(repo->oldestSince(byok.id, QStringLiteral("net.posts_per_day"), early)), early);
    // The open tier's account counts under its one rule only.
    EXPECT_EQ(waitForTask(repo->countSince(other.id, QStringLiteral("net.posts_per_day"), early)), 3);
    EXPECT_EQ(waitForTask(repo->countSince(other.id, QStringLiteral("net.byok_per_hour"), early)), 0);
    EXPECT_EQ(waitForTask(repo->oldestSince(other.id, QStringLiteral("net.posts_per_day"), early)), early + 1h);
}

// A year of calls in the file: the next write keeps only what a window still counts, so the file stops
// growing with every call ever made. Events of a rule no record named a window for stay, as do those
// still inside their window; the statuses read the same before and after.
TEST_F(JsonQuotaTest, AWriteForgetsWhatNoWindowCountsAnyMore)
{
    const DateTime now = DateTime::utc(2026, 12, 16, 10);
    Json stored = Json::array();
    const auto event = [](const char* rule, const DateTime& at) {
        return QuotaEvent { QStringLiteral("a1"), QString::fromUtf8(rule), at, 1 }.toJson();
    };
    for (int day = 1; day <= 365; ++day) {
        stored.push_back(event("net.posts_per_day", now - std::chrono::hours(24 * day) + 1h));
        stored.push_back(event("net.byok_per_hour", now - std::chrono::hours(24 * day) + 1h));
        stored.push_back(event("gone.posts_per_day", now - std::chrono::hours(24 * day)));
    }
    stored.push_back(event("net.byok_per_hour", now - 30min));
    waitForTask(JsonFile(path, 20).write(stored));

    QuotaTracker tracker(repo, [&] { return now; });
    const ConnectedAccount byok = account(PlatformTier::byokApi);
    const QList<QuotaStatus> before = waitForTask(tracker.status(byok, descriptor()));
    waitForTask(tracker.record(byok, descriptor(), 1));

    QList<QString> kept;
    const std::optional<Json> written = waitForTask(JsonFile(path, 20).read());
    ASSERT_TRUE(written);
    for (const Json& e : *written) {
        const QuotaEvent read = QuotaEvent::fromJson(e);
        kept.append(read.ruleId + u' ' + read.at.toTimestamp());
    }
    const QList<QString> gone = kept.filter(QStringLiteral("gone."));
    EXPECT_EQ(gone.size(), 365);
    kept.removeIf([](const QString& k) { return k.startsWith(u"gone."); });
    EXPECT_EQ(kept,
        QList<QString>({ QStringLiteral("net.posts_per_day 2026-12-15T11:00:00.000Z"),
            QStringLiteral("net.byok_per_hour 2026-12-16T09:30:00.000Z"),
            QStringLiteral("net.posts_per_day 2026-12-16T10:00:00.000Z"),
            QStringLiteral("net.byok_per_hour 2026-12-16T10:00:00.000Z") }));
    QList<QuotaStatus> after = waitForTask(tracker.status(byok, descriptor()));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].used, before[0].used + 1);
    EXPECT_EQ(after[0].resetsAt, before[0].resetsAt);
    EXPECT_EQ(after[1].used, before[1].used + 1);
    // A fresh store of the same file counts the same.
    QuotaTracker fresh(
        std::make_shared<JsonQuotaRepository>(std::make_shared<JsonFile>(path, 20)), [&] { return now; });
    EXPECT_EQ(waitForTask(fresh.status(byok, descriptor())), after);
}

// The demo's store forgets in the same way.
TEST_F(QuotaTest, TheMemoryStoreForgetsWhatNoWindowCountsAnyMore)
{
    const ConnectedAccount a = account();
    waitForTask(tracker.record(a, descriptor(), 1));
    clock.advance(24h + 1us);
    waitForTask(tracker.record(a, descriptor(), 2));
    EXPECT_EQ(waitForTask(repo->countSince(a.id, QStringLiteral("net.posts_per_day"), DateTime::utc(2000, 1, 1))), 2);
}

TEST_F(JsonQuotaTest, AMalformedFileFailsEveryCallAndIsNeverOverwritten)
{
    for (const QByteArray& bad :
        { QByteArray("[{\"accountId\": \"a\", \"ruleId\": \"r\", \"at\": \"soon\"}]"),
            QByteArray("[{\"accountId\": \"a\", \"ruleId\": \"r\", \"at\": \"2026-01-01T00:00:00Z\", \"count\": 2.0}]"),
            QByteArray("{}") }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        JsonQuotaRepository r(std::make_shared<JsonFile>(path, 20));
        QuotaTracker t(std::make_shared<JsonQuotaRepository>(std::make_shared<JsonFile>(path, 20)));
        EXPECT_THROW(waitForTask(t.status(account(), descriptor())), JsonReadException);
        EXPECT_THROW(waitForTask(t.record(account(), descriptor())), JsonReadException);
        QFile check(path);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), bad);
    }
}

// A file far larger than any year of calls is refused with a sentence before it is read, and kept.
TEST_F(JsonQuotaTest, AFileTooLargeToHoldIsRefusedUnreadAndKept)
{
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(maxQuotaFileBytes + 1)); // sparse: no disk is used
    }
    QuotaTracker t(repo);
    try {
        waitForTask(t.status(account(), descriptor()));
        FAIL() << "a file of 128 MB and more was read";
    } catch (const JsonReadException& e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("Could not read \"quota.json\": it holds 129 MB, more than the 128 MB it may hold. Move it "
                           "out of the data folder to count calls afresh."));
    }
    EXPECT_THROW(waitForTask(t.record(account(), descriptor())), JsonReadException);
    EXPECT_EQ(QFileInfo(path).size(), maxQuotaFileBytes + 1);
}

// The file read ahead as the data folder opens serves the first count only while the file is as it was
// read: a file changed meanwhile, or one the read ahead could not read, is read again at use.
TEST_F(JsonQuotaTest, AFileReadAheadCountsOnlyWhileItIsUnchanged)
{
    const DateTime at = DateTime::utc(2026, 12, 16, 10);
    const auto stored = [&](std::int64_t count) {
        waitForTask(JsonFile(path, 20).write(
            Json::array({ QuotaEvent { QStringLiteral("a1"), QStringLiteral("r"), at, count }.toJson() })));
    };
    const auto counted = [&](JsonQuotaRepository& repository) {
        return waitForTask(repository.countSince(QStringLiteral("a1"), QStringLiteral("r"), at));
    };
    stored(2);
    {
        JsonQuotaRepository ahead(std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, delay.delay() }));
        ahead.prefetch();
        // Unchanged: the first count takes what was read ahead and reads nothing more.
        ASSERT_TRUE(testing::waitUntil([&] { return fs->calls(testing::FaultyFileSystem::Op::read) == 1; }));
        EXPECT_EQ(counted(ahead), 2);
        EXPECT_EQ(fs->calls(testing::FaultyFileSystem::Op::read), 1);
    }
    {
        JsonQuotaRepository ahead(std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, delay.delay() }));
        ahead.prefetch();
        stored(5);
        EXPECT_EQ(counted(ahead), 5);
    }
    {
        const int reads = fs->calls(testing::FaultyFileSystem::Op::read);
        fs->failFrom(testing::FaultyFileSystem::Op::read, reads + 1);
        JsonQuotaRepository ahead(std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, delay.delay() }));
        ahead.prefetch();
        ASSERT_TRUE(testing::waitUntil([&] { return fs->calls(testing::FaultyFileSystem::Op::read) == reads + 1; }));
        fs->heal();
        EXPECT_EQ(counted(ahead), 5);
    }
}

// Two stores over copies of one file: one told the networks' windows before it reads ahead (the read
// leaves out what they no longer count), one that reads every event, as a store told nothing does.
struct KnownWindowsTest : ::testing::Test {
    testing::ManualClock clock { DateTime::utc(2026, 12, 16, 10) };
    QTemporaryDir dir;
    QString knowingPath = dir.filePath(QStringLiteral("knowing/quota.json"));
    QString wholePath = dir.filePath(QStringLiteral("whole/quota.json"));
    std::shared_ptr<testing::FaultyFileSystem> fs = std::make_shared<testing::FaultyFileSystem>();
    std::shared_ptr<JsonQuotaRepository> knowing;
    std::shared_ptr<JsonQuotaRepository> whole;

    static QuotaRule rule(const char* id, std::chrono::microseconds window)
    {
        return QuotaRule { QString::fromLatin1(id), 1000000, window, QString::fromLatin1(id), std::nullopt };
    }
    // Daily, monthly and rolling rules, and the longest window a network has.
    static PlatformDescriptor network()
    {
        PlatformDescriptor d;
        d.id = QStringLiteral("net");
        d.quotaRules = { rule("net.daily", 24h), rule("net.monthly", std::chrono::hours(24 * 30)),
            rule("net.rolling", 15min), rule("net.yearly", std::chrono::hours(24 * 365)) };
        return d;
    }

    // A year of events, as a version that never forgot one left it: each rule's every day, and its events
    // at the edges of its window and of what a read leaves out (a day further back), of two accounts.
    void storeYear(const PlatformDescriptor& descriptor, const QStringList& moreRules = {})
    {
        Json events = Json::array();
        const DateTime now = clock.clock()();
        QList<std::pair<QString, std::chrono::microseconds>> rules;
        for (const QuotaRule& r : descriptor.quotaRules)
            rules.append({ r.id, r.window });
        for (const QString& id : moreRules)
            rules.append({ id, std::chrono::hours(24) });
        for (const auto& [ruleId, window] : rules) {
            for (const char* accountId : { "a1", "a2" }) {
                const QString id = ruleId;
                const auto add = [&](const DateTime& at, std::int64_t count) {
                    events.push_back(QuotaEvent { QString::fromLatin1(accountId), id, at, count }.toJson());
                };
                for (int day = 400; day >= 0; --day)
                    add(now - std::chrono::hours(24 * day) - 7min, 1);
                for (const std::chrono::microseconds edge :
                    std::initializer_list<std::chrono::microseconds> { -24h - 1us, -24h, -24h + 1us, -1us, 0us, 1us })
                    add(now - window + edge, 10);
            }
        }
        for (const QString& path : { knowingPath, wholePath })
            waitForTask(JsonFile(path, 20).write(events));
    }

    void open(const QuotaWindows& windows)
    {
        knowing = std::make_shared<JsonQuotaRepository>(
            std::make_shared<JsonFile>(knowingPath, 20, JsonFileOptions { fs }));
        knowing->expectWindows(windows, clock.clock());
        knowing->prefetch();
        whole = std::make_shared<JsonQuotaRepository>(std::make_shared<JsonFile>(wholePath, 20));
    }

    int reads() const { return fs->calls(testing::FaultyFileSystem::Op::read); }

    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every count and oldest time of each rule of `descriptor` from `since` on, for each moment at the
    // edges of its window and of what the read left out, as both stores give them.
    void expectSameCounts(const PlatformDescriptor& descriptor, const QStringList& moreRules = {})
    {
        const DateTime now = clock.clock()();
        QList<std::pair<QString, std::chrono::microseconds>> rules;
        for (const QuotaRule& r : descriptor.quotaRules)
            rules.append({ r.id, r.window });
        for (const QString& id : moreRules)
            rules.append({ id, std::chrono::hours(24) });
        for (const auto& [id, window] : rules) {
            for (const std::chrono::microseconds edge :
                std::initializer_list<std::chrono::microseconds> { -48h, -24h - 1us, -24h, -1us, 0us, 1us, 1h }) {
                const DateTime since = now - window + edge;
                SCOPED_TRACE(QString(id + u' ' + since.toTimestamp()).toStdString());
                for (const QString& a : { QStringLiteral("a1"), QStringLiteral("a2") }) {
                    EXPECT_EQ(
                        waitForTask(knowing->countSince(a, id, since)), waitForTask(whole->countSince(a, id, since)));
                    EXPECT_EQ(
                        waitForTask(knowing->oldestSince(a, id, since)), waitForTask(whole->oldestSince(a, id, since)));
                }
            }
        }
    }
};

// The read leaves a year's events out, yet every rule counts what it counted from every event: through
// its statuses (read from what the read kept, the file read once), through its first write (the file
// left as a store that kept every event leaves it, byte for byte), and through counts reaching further
// back than the read kept (the file read whole again).
TEST_F(KnownWindowsTest, AReadKnowingTheWindowsCountsAsOneKeepingTheWholeYear)
{
    const PlatformDescriptor net = network();
    storeYear(net, { QStringLiteral("other.daily") });
    open(quotaWindowsOf({ net }));
    QuotaTracker knowingTracker(knowing, clock.clock());
    QuotaTracker wholeTracker(whole, clock.clock());
    ConnectedAccount a = account();
    for (const char* id : { "a1", "a2" }) {
        a.id = QString::fromLatin1(id);
        EXPECT_EQ(waitForTask(knowingTracker.status(a, net)), waitForTask(wholeTracker.status(a, net)));
    }
    EXPECT_EQ(reads(), 1);

    clock.advance(1h);
    a.id = QStringLiteral("a1");
    waitForTask(knowingTracker.record(a, net, 3));
    waitForTask(wholeTracker.record(a, net, 3));
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(bytesOf(knowingPath), bytesOf(wholePath));
    for (const char* id : { "a1", "a2" }) {
        a.id = QString::fromLatin1(id);
        EXPECT_EQ(waitForTask(knowingTracker.status(a, net)), waitForTask(wholeTracker.status(a, net)));
    }
    EXPECT_EQ(reads(), 1);
    expectSameCounts(net, { QStringLiteral("other.daily") });
}

// Before the first write: counts before anything is recorded, counts of a clock set back further than
// the read allows for, a rule registered after the read with a longer window than the read knew of, and
// the events of a rule the read knew no window of. Each counts as from every event; the first write
// then leaves the file as the store that kept them all does.
TEST_F(KnownWindowsTest, WhatTheReadDidNotKnowOfFindsEveryEventItCounts)
{
    PlatformDescriptor longer = network();
    longer.quotaRules[0].window = std::chrono::hours(24 * 60); // net.daily, registered anew
    longer.quotaRules.append(rule("later.weekly", std::chrono::hours(24 * 7)));
    storeYear(longer);
    open(quotaWindowsOf({ network() }));
    expectSameCounts(network());
    clock.advance(-72h);
    expectSameCounts(network());
    clock.advance(72h);

    // A store that read ahead and was then told longer windows by a record.
    waitForTask(knowing->countSince(QStringLiteral("a1"), QStringLiteral("net.daily"), clock.clock()() - 24h));
    storeYear(longer);
    open(quotaWindowsOf({ network() }));
    QuotaTracker knowingTracker(knowing, clock.clock());
    QuotaTracker wholeTracker(whole, clock.clock());
    EXPECT_EQ(
        waitForTask(knowing->countSince(QStringLiteral("a1"), QStringLiteral("net.daily"), clock.clock()() - 24h)),
        waitForTask(whole->countSince(QStringLiteral("a1"), QStringLiteral("net.daily"), clock.clock()() - 24h)));
    const int readsBefore = reads();
    const ConnectedAccount a = account();
    waitForTask(knowingTracker.record(a, longer, 1));
    waitForTask(wholeTracker.record(a, longer, 1));
    EXPECT_EQ(reads(), readsBefore + 1);
    EXPECT_EQ(bytesOf(knowingPath), bytesOf(wholePath));
    expectSameCounts(longer);
}

// Writes in turn after a read that left a year out, the clock moving onto and past the edges of the
// windows the year holds events at, and set back by less than the day the read keeps besides: each write
// leaves the file as the store that kept every event leaves it, and every count stays that store's.
TEST_F(KnownWindowsTest, WritesInTurnCountAsTheStoreThatKeptEveryEvent)
{
    const PlatformDescriptor net = network();
    storeYear(net);
    open(quotaWindowsOf({ net }));
    QuotaTracker knowingTracker(knowing, clock.clock());
    QuotaTracker wholeTracker(whole, clock.clock());
    ConnectedAccount a = account();
    const std::chrono::microseconds steps[] = { 0us, 1us, 1us, 15min, -2h, 1us, 24h - 1us, 1us, -23h, 24h };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        clock.advance(steps[i]);
        SCOPED_TRACE(clock.clock()().toTimestamp().toStdString());
        a.id = i % 3 == 2 ? QStringLiteral("a2") : QStringLiteral("a1");
        waitForTask(knowingTracker.record(a, net, static_cast<std::int64_t>(i) + 1));
        waitForTask(wholeTracker.record(a, net, static_cast<std::int64_t>(i) + 1));
        EXPECT_EQ(bytesOf(knowingPath), bytesOf(wholePath));
        expectSameCounts(net);
    }
    // The first write left out of the file what the read had: no count or write needed the whole file.
    EXPECT_EQ(reads(), 1);
}

} // namespace
} // namespace pelmora
