// Nostr: the time a broadcast takes to reach its outcome, on a virtual clock against the bounds the relay
// timings imply (reported as counters: virtual_s and bound_s; the wall time is the simulation's own cost),
// and notes signed per second against nostr-tools' finalizeEvent in node, side by side.
#include "adapters/nostr/nostr_broadcast.h"

#include "fake_relay.h"
#include "metric.h"
#include "virtual_time.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

const QString kSecret = QStringLiteral("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");

const NostrKeys& keys()
{
    static const NostrKeys k = NostrKeys::parse(kSecret);
    return k;
}

QCoro::Task<void> pushLater(
    Delay delay, std::chrono::milliseconds after, std::weak_ptr<t::ScriptedRelay> relay, Json frame)
{
    auto waiting = delay(after);
    co_await std::move(waiting);
    if (auto r = relay.lock())
        r->push(frame);
}

struct Relay {
    enum class Ok { accept, refuse, silent } ok = Ok::silent;
    std::chrono::milliseconds after { 0 };
};

// One pool opened and one note broadcast over scripted relays; answers the virtual seconds from the start
// of the broadcast to its outcome.
double broadcastSeconds(const std::vector<Relay>& relays)
{
    t::VirtualTime time;
    t::ScriptedNetwork network;
    network.delay = time.delay();
    QStringList urls;
    for (std::size_t i = 0; i < relays.size(); ++i) {
        const QString url = QStringLiteral("wss://r%1.bench").arg(i);
        urls.append(url);
        const Relay behaviour = relays[i];
        network.endpoints[url] = t::ScriptedEndpoint {};
        network.endpoints[url].make = [&time, behaviour] {
            auto relay = std::make_shared<t::ScriptedRelay>();
            std::weak_ptr<t::ScriptedRelay> weak = relay;
            relay->onFrame = [&time, behaviour, weak](t::ScriptedRelay&, const Json& frame) {
                if (frame[0] == "EVENT" && behaviour.ok != Relay::Ok::silent) {
                    const Json ok = Json::array({ "OK", frame[1]["id"], behaviour.ok == Relay::Ok::accept,
                        behaviour.ok == Relay::Ok::accept ? "" : "blocked: no" });
                    auto pushing = pushLater(time.delay(), behaviour.after, weak, ok);
                } else if (frame[0] == "REQ") {
                    if (auto r = weak.lock())
                        r->push(Json::array({ "EOSE", frame[1] }));
                }
            };
            return relay;
        };
    }
    auto pool = RelayPool::create(
        Logger(QStringLiteral("bench")), {}, network.connector(), NostrRelayTimings::standard(), time.delay());
    time.run(pool->openAll(urls));
    RelayBroadcast broadcast(
        pool, NostrRelayTimings::standard(), Logger(QStringLiteral("bench")), [](const QString&) {}, time.delay(),
        [] {}, time.delay());
    const NostrEvent event = keys().sign(QStringLiteral("bench"), 1700000000, 1, {});
    const DateTime start = time.now();
    time.run(broadcast.send(event, QStringLiteral("the note")));
    const double seconds = double(time.now().microsecondsSinceEpoch() - start.microsecondsSinceEpoch()) / 1e6;
    time.run(pool->close());
    time.runOut();
    return seconds;
}

void outcome(benchmark::State& state, const std::vector<Relay>& relays, double bound)
{
    double seconds = 0;
    for (auto _ : state)
        seconds = broadcastSeconds(relays);
    state.counters["virtual_s"] = seconds;
    state.counters["bound_s"] = bound;
}

// One relay accepts at 1 s, two stay silent: the others get the 2 s grace, 3 s in all.
void BM_Outcome_OneAcceptsAt1s(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    outcome(state, { { Relay::Ok::accept, 1s }, {}, {} }, 3.0);
}
BENCHMARK(BM_Outcome_OneAcceptsAt1s)->Unit(benchmark::kMillisecond);

// Every relay refuses within 300 ms: the outcome comes with the last refusal.
void BM_Outcome_AllRefuse(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    outcome(state, { { Relay::Ok::refuse, 100ms }, { Relay::Ok::refuse, 300ms } }, 0.3);
}
BENCHMARK(BM_Outcome_AllRefuse)->Unit(benchmark::kMillisecond);

// Nobody answers and nobody has the note: 20 s, 2 s pause, 10 s, 5 s pause, 10 s.
void BM_Outcome_NobodyAnswers(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    outcome(state, { {}, {}, {} }, 47.0);
}
BENCHMARK(BM_Outcome_NobodyAnswers)->Unit(benchmark::kMillisecond);

constexpr int kNotes = 2000;

NostrTags benchTags()
{
    return { { QStringLiteral("t"), QStringLiteral("bench") } };
}

// Notes signed here (SHA-256 id and a libsecp256k1 signature with fresh auxiliary bytes), 2000 per pass.
void BM_Sign_Notes(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const NostrTags tags = benchTags();
    for (auto _ : state)
        for (int i = 0; i < kNotes; ++i)
            benchmark::DoNotOptimize(
                keys().sign(QStringLiteral("A note to sign, number %1").arg(i), 1700000000 + i, 1, tags));
    state.counters["notes_per_s"] = benchmark::Counter(double(kNotes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sign_Notes)->Unit(benchmark::kMillisecond);

// nostr-tools' finalizeEvent for the same notes, timed inside node.
void BM_Baseline_Notes(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_BENCH_DIR "/nostr_sign_tools.js") });
    node.waitForStarted();
    const nlohmann::json input = { { "count", kNotes }, { "secret", kSecret.toStdString() } };
    node.write(QByteArray::fromStdString(input.dump()));
    node.closeWriteChannel();
    node.waitForFinished(600000);
    const auto result = nlohmann::json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
    if (result.is_discarded()) {
        state.SkipWithError("node with nostr-tools did not answer");
        return;
    }
    const double seconds = result["nsPerPass"].get<double>() / 1e9;
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["notes_per_s"] = double(kNotes) / seconds;
}
BENCHMARK(BM_Baseline_Notes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
