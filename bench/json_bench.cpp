// Writing and re-reading an ordered JSON document of 2,000 post-sized objects in the stored form,
// against nlohmann's own dump(2) and parse of the same value.

#include "metric.h"
#include "util/json.h"

#include <benchmark/benchmark.h>

namespace {

using pelmora::Json;

Json postLike(int i)
{
    Json post = Json::object();
    post["id"] = std::string("0190f1c2-7a3b-7c4d-8e9f-").append(std::to_string(100000000000 + i));
    post["text"] = "Morning light over the harbour, ferries leaving one by one. "
                   "Café au lait, a croissant, and the first draft of the week's thread. 🌅 #harbour #morning";
    post["createdAt"] = "2026-12-16T08:15:30.123Z";
    post["updatedAt"] = "2026-12-16T08:17:02.456789Z";
    post["status"] = i % 3 == 0 ? "published" : "scheduled";
    post["visibility"] = "public";
    Json media = Json::array();
    for (int m = 0; m < 2; ++m) {
        media.push_back({ { "id", std::string("m").append(std::to_string(i)).append("-").append(std::to_string(m)) },
            { "path", std::string("media/2026/12/photo-").append(std::to_string(i * 10 + m)).append(".jpg") },
            { "kind", "image" }, { "mimeType", "image/jpeg" }, { "width", 4032 }, { "height", 3024 },
            { "bytes", 2483917 + m }, { "altText", "Ferries crossing the harbour at sunrise." }, { "focusX", 0.25 },
            { "focusY", -0.5 } });
    }
    post["media"] = media;
    Json targets = Json::array();
    for (const char* network : { "mastodon", "bluesky", "threads" }) {
        targets.push_back({ { "accountId", std::string(network) + "-acct-1" }, { "status", "published" },
            { "attempts", 1 },
            { "result",
                { { "url", std::string("https://") + network + ".example/p/" + std::to_string(i) },
                    { "remoteId", std::to_string(1000000 + i) }, { "publishedAt", "2026-12-16T08:20:00.000Z" } } } });
    }
    post["targets"] = targets;
    post["options"] = { { "mastodon.sensitive", false }, { "bluesky.langs", Json::array({ "en", "fr" }) } };
    return post;
}

const Json& document()
{
    static const Json doc = [] {
        Json posts = Json::array();
        for (int i = 0; i < 2000; ++i)
            posts.push_back(postLike(i));
        return Json { { "version", 1 }, { "posts", posts } };
    }();
    return doc;
}

void BM_StoredForm_WriteRead(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Json& doc = document();
    for (auto _ : state) {
        const std::string text = pelmora::encodeJson(doc);
        Json back = Json::parse(text);
        benchmark::DoNotOptimize(back);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}

void BM_Baseline_WriteRead(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Json& doc = document();
    for (auto _ : state) {
        const std::string text = doc.dump(2);
        Json back = Json::parse(text);
        benchmark::DoNotOptimize(back);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}

void BM_StoredForm_Write(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Json& doc = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::encodeJson(doc));
}

void BM_Baseline_Write(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Json& doc = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.dump(2));
}

} // namespace

BENCHMARK(BM_StoredForm_WriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_WriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredForm_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Write)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
