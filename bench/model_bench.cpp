// Reading and writing a "posts.json" of 2,000 realistic posts through the records (parse, Post::fromJson,
// and the records' stored writer as a save uses it), against nlohmann's own parse and dump(2) of the same
// document. "RecordsViaJson" writes through Post::toJson and the stored writer of JSON values instead.

#include "metric.h"
#include "model/post.h"
#include "realistic_post.h"
#include "util/json.h"

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

// A realistic post with the rarer parts of the record filled in for some: a fitted photo, a written
// thread, media on a later part, per-network versions and options, a failed target.
Post realisticPost(int i)
{
    Post p = bench::realisticPost(i);
    if (i % 4 == 0) {
        MediaAttachment fitted = bench::photo(i, 2);
        MediaExtras& extras = fitted.extras.edit();
        extras.generated = true;
        extras.derivedFrom = p.media[0].id;
        extras.fitKey = QStringLiteral("crop|0.8|1.91|image/jpeg,image/png|8000000||");
        fitted.width = 1080;
        fitted.height = 1350;
        p.media.append(fitted);
    }
    p.sensitive = i % 7 == 0;
    if (i % 5 == 0)
        p.additionalParts = { QStringLiteral("The second part of the thread, with more about the ferries."),
            QStringLiteral("And a third.") };
    if (i % 6 == 0)
        p.mediaParts.insert(p.media[1].id, 1);
    for (PostTarget& t : p.targets) {
        t.overrides.edit().extra
            = Json { { "replySettings", "following" }, { "bluesky.langs", Json::array({ "en", "fr" }) } };
        if (i % 2 == 0)
            t.overrides.edit().text = QStringLiteral("Morning light over the harbour. #harbour");
    }
    if (i % 10 == 0) {
        PublishError error;
        error.kind = PublishErrorKind::network;
        error.message = QStringLiteral("The server did not answer.");
        error.retryable = true;
        error.statusCode = 503;
        p.targets[2].status = TargetStatus::failed;
        p.targets[2].result = PublishResult::failure(error);
    }
    return p;
}

const std::string& document()
{
    static const std::string text = [] {
        Json posts = Json::array();
        for (int i = 0; i < 2000; ++i)
            posts.push_back(realisticPost(i).toJson());
        return encodeJson(posts);
    }();
    return text;
}

QList<Post> readPosts(const std::string& text)
{
    const Json list = decodeJson(text, QStringLiteral("posts.json"));
    QList<Post> posts;
    posts.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& element : list)
        posts.append(Post::fromJson(element));
    return posts;
}

std::string writePosts(const QList<Post>& posts)
{
    return bench::writeStoredPosts(posts.size(), [&](qsizetype i) -> const Post& { return posts[i]; });
}

std::string writePostsViaJson(const QList<Post>& posts)
{
    Json list = Json::array();
    for (const auto& p : posts)
        list.push_back(p.toJson());
    return encodeJson(list);
}

void BM_Records_ReadWrite(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const std::string& text = document();
    for (auto _ : state) {
        const std::string back = writePosts(readPosts(text));
        benchmark::DoNotOptimize(back);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}

void BM_Baseline_ReadWrite(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const std::string& text = document();
    for (auto _ : state) {
        const std::string back = Json::parse(text).dump(2);
        benchmark::DoNotOptimize(back);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}

void BM_Records_Read(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const std::string& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(readPosts(text));
}

void BM_Baseline_Read(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const std::string& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
}

void BM_Records_Write(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QList<Post> posts = readPosts(document());
    if (writePosts(posts) != document() || writePostsViaJson(posts) != document())
        state.SkipWithError("the records do not write the document they were read from");
    for (auto _ : state)
        benchmark::DoNotOptimize(writePosts(posts));
}

void BM_RecordsViaJson_Write(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QList<Post> posts = readPosts(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(writePostsViaJson(posts));
}

void BM_Baseline_Write(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Json json = Json::parse(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(json.dump(2));
}

} // namespace

BENCHMARK(BM_Records_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsViaJson_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Write)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
