// Journal writes of a publish run against the least the journal must write: 1 record at the start,
// 1 begin per create (the create's end and the clear after its result is saved add nothing a crash could
// act on, so they go with the next write), 1 per heartbeat and 1 release. Runs of one post with 1, 3, 10
// and 30 targets through the engine, on virtual time, each run lasting 130 s so that the heartbeat fires
// twice; the journal's document counts its writes and each write is told apart by what it changed.
// Counters per run: "writes", "minimum", "ratio" (writes / minimum) and the breakdown ("records",
// "heartbeats", "begins", "ends", "clears", "releases", "idle" for a write that changed nothing of the
// run's entry).

#include "publish/publish_engine.h"

#include "metric.h"
#include "test_adapter.h"
#include "virtual_time.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace pelmora;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds runLength = 130s;

struct WriteCounts {
    std::optional<Json> last;
    int records = 0;
    int heartbeats = 0;
    int begins = 0;
    int ends = 0;
    int clears = 0;
    int releases = 0;
    int idle = 0;

    int total() const { return records + heartbeats + begins + ends + clears + releases + idle; }

    // Names the write by what it changed of the entry of post "p".
    void count(const Json& next)
    {
        const Json none;
        const Json& before = last && last->contains("p") ? (*last)["p"] : none;
        const Json& after = next.contains("p") ? next["p"] : none;
        const auto has = [](const Json& e, const char* key) { return e.is_object() && e.contains(key); };
        const auto inFlight = [&](const Json& e) { return has(e, "inFlightCreate") ? e["inFlightCreate"] : none; };
        if (before.is_null() && !after.is_null())
            ++records;
        else if (!before.is_null() && after.is_null())
            ++releases;
        else if (before.is_null() || before == after)
            ++idle;
        // A create announced: the write may carry the previous create's end and clear along with it.
        else if (!inFlight(after).is_null() && inFlight(after) != inFlight(before))
            ++begins;
        else if (before["heartbeatAt"] != after["heartbeatAt"])
            ++heartbeats;
        else if (has(before, "inFlightCreate") && !has(after, "inFlightCreate") && has(after, "createdUnsaved"))
            ++ends;
        else if (has(before, "createdUnsaved") && !has(after, "createdUnsaved"))
            ++clears;
        else
            ++idle;
        last = next;
    }
};

// The journal's document in memory, counting every write.
JsonDocumentAccess counted(std::shared_ptr<WriteCounts> counts)
{
    JsonDocumentAccess access = JsonDocumentAccess::inMemory();
    access.write = [inner = access.write, counts](const Json& value) {
        counts->count(value);
        return inner(value);
    };
    return access;
}

// A network whose create takes a share of the run's length and then succeeds.
class TimedNetwork final : public testing::TestAdapter {
public:
    TimedNetwork(Delay delay, std::chrono::milliseconds perCreate)
        : TestAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"))
        , m_delay(std::move(delay))
        , m_perCreate(perCreate)
    {
        desc.text.limit = 500;
    }

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap, AdapterContext& context) override
    {
        co_await m_delay(m_perCreate);
        const QString id = variant.postId + u'-' + account.id;
        auto create = [id]() -> QCoro::Task<QString> { co_return id; };
        const QString remoteId = co_await context.creating(QStringLiteral("Posting"), std::move(create));
        co_return PublishResult::ok(context.clock()(), remoteId);
    }

private:
    Delay m_delay;
    std::chrono::milliseconds m_perCreate;
};

class NoHandoffs final : public HandoffLauncher {
public:
    QCoro::Task<HandoffResult> launch(HandoffPlan, ConnectedAccount, Post, PostVariant) override
    {
        co_return HandoffResult {};
    }
};

SecretMap someKeys()
{
    return SecretMap { { QStringLiteral("access_token"), QStringLiteral("token") } };
}

// One run of post "p" to `targets` accounts; the counts of its journal writes.
WriteCounts oneRun(int targets)
{
    testing::VirtualTime time(DateTime::utc(2026, 12, 17, 10));
    auto accounts = std::make_shared<InMemoryAccountRepository>();
    auto posts = std::make_shared<InMemoryPostRepository>();
    auto secrets = std::make_shared<InMemorySecretStore>();
    Post post;
    post.id = QStringLiteral("p");
    post.text = QStringLiteral("Hello world");
    post.createdAt = time.now();
    post.updatedAt = time.now();
    for (int i = 0; i < targets; ++i) {
        ConnectedAccount a;
        a.id = QStringLiteral("a%1").arg(i);
        a.platformId = QStringLiteral("mastodon");
        a.tier = PlatformTier::openApi;
        a.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::seconds(i));
        time.run(accounts->upsert(a));
        time.run(secrets->write(a.id, someKeys()));
        PostTarget target;
        target.accountId = a.id;
        post.targets.push_back(target);
    }
    time.run(posts->upsert(std::make_shared<const Post>(post)));

    auto counts = std::make_shared<WriteCounts>();
    PublishServiceSetup s;
    s.registry = std::make_shared<AdapterRegistry>(
        QList<std::shared_ptr<PlatformAdapter>> { std::make_shared<TimedNetwork>(time.delay(), runLength / targets) });
    s.accounts = accounts;
    s.posts = posts;
    s.secrets = secrets;
    s.quota = std::make_shared<QuotaTracker>(std::make_shared<InMemoryQuotaRepository>(), time.clock());
    s.mediaHost = [] { return MediaHostPtr(); };
    s.browserFills = [] { return false; };
    s.handoffLauncher = std::make_shared<NoHandoffs>();
    s.resolver = std::make_shared<VariantResolver>(ResolverOptions {});
    s.journal = std::make_shared<PublishJournal>(std::nullopt, counted(counts), time.clock());
    s.signInNoter = [](ConnectedAccount, AdapterContextPtr, bool, bool) -> QCoro::Task<void> { co_return; };
    s.publishingOrder = [] { return QStringList(); };
    s.readMedia = [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    s.clock = time.clock();
    s.logger = Logger(QStringLiteral("publish"), [](const LogRecord&) {});
    s.delay = time.delay();
    const Post published
        = time.run(std::make_shared<PublishEngine>(s)->publish(QStringLiteral("p"), false, false, false));
    if (published.status != PostStatus::published)
        std::abort();
    // The heartbeat's last wait ends on its own; nothing it does writes.
    time.runOut();
    return *counts;
}

void BM_JournalWrites(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const int targets = static_cast<int>(state.range(0));
    WriteCounts counts;
    for (auto _ : state)
        counts = oneRun(targets);
    const int heartbeats = static_cast<int>(runLength / PublishJournal::heartbeatInterval);
    const int minimum = 1 + targets + heartbeats + 1;
    state.counters["writes"] = counts.total();
    state.counters["minimum"] = minimum;
    state.counters["ratio"] = double(counts.total()) / minimum;
    state.counters["records"] = counts.records;
    state.counters["heartbeats"] = counts.heartbeats;
    state.counters["begins"] = counts.begins;
    state.counters["ends"] = counts.ends;
    state.counters["clears"] = counts.clears;
    state.counters["releases"] = counts.releases;
    state.counters["idle"] = counts.idle;
}

BENCHMARK(BM_JournalWrites)->ArgName("targets")->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
