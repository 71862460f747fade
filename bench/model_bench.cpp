// Reading and writing a "posts.json" of 2,000 realistic posts through the records (parse, Post::fromJson,
// Post::toJson, the stored writer), against a plain parse and stored-form write of the same bytes.

#include "model/post.h"
#include "util/json.h"

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;

MediaAttachment photo(int post, int n)
{
    MediaAttachment m;
    m.id = QStringLiteral("0193a1b2-7c3d-7e4f-8a9b-%1").arg(post * 10 + n, 12, 10, QLatin1Char('0'));
    m.path = QStringLiteral("media/") + m.id + QStringLiteral(".jpg");
    m.mimeType = QStringLiteral("image/jpeg");
    m.sizeBytes = 2483917 + n;
    m.width = 4032;
    m.height = 3024;
    m.altText = QStringLiteral("Ferries crossing the harbour at sunrise, gulls over the pier.");
    m.fileName = QStringLiteral("IMG_%1.jpg").arg(post * 10 + n);
    return m;
}

Post realisticPost(int i)
{
    Post p;
    p.id = QStringLiteral("0190f1c2-7a3b-7c4d-8e9f-%1").arg(i, 12, 10, QLatin1Char('0'));
    p.text = QStringLiteral("Morning light over the harbour, ferries leaving one by one.\n\n"
                            "Café au lait, a croissant, and the first draft of the week's thread. 🌅 #harbour #morning");
    p.createdAt = DateTime::utc(2026, 12, 16, 8, 15, 30, 123).toLocal();
    p.updatedAt = DateTime::utc(2026, 12, 16, 8, 17, 2, 456, 789).toLocal();
    p.media = {photo(i, 0), photo(i, 1)};
    if (i % 4 == 0) {
        MediaAttachment fitted = photo(i, 2);
        fitted.generated = true;
        fitted.derivedFrom = p.media[0].id;
        fitted.fitKey = QStringLiteral("crop|0.8|1.91|image/jpeg,image/png|8000000||");
        fitted.width = 1080;
        fitted.height = 1350;
        p.media.append(fitted);
    }
    p.sensitive = i % 7 == 0;
    p.language = QStringLiteral("en");
    p.tags = {QStringLiteral("harbour"), QStringLiteral("morning")};
    p.status = i % 3 == 0 ? PostStatus::published : PostStatus::partial;
    if (i % 5 == 0)
        p.additionalParts = {QStringLiteral("The second part of the thread, with more about the ferries."),
                             QStringLiteral("And a third.")};
    if (i % 6 == 0)
        p.mediaParts.insert(p.media[1].id, 1);
    for (const char* network : {"mastodon", "bluesky", "threads"}) {
        PostTarget t;
        t.accountId = QString::fromLatin1(network) + QStringLiteral("-acct-1");
        t.status = TargetStatus::published;
        t.attempts = 1;
        t.lastAttemptAt = DateTime::utc(2026, 12, 16, 8, 20).toLocal();
        t.overrides.extra = Json{{"replySettings", "following"}, {"bluesky.langs", Json::array({"en", "fr"})}};
        if (i % 2 == 0)
            t.overrides.text = QStringLiteral("Morning light over the harbour. #harbour");
        PublishOkDetails details;
        details.remoteUrl = QStringLiteral("https://%1.example/p/%2").arg(QString::fromLatin1(network)).arg(i);
        t.result = PublishResult::ok(DateTime::utc(2026, 12, 16, 8, 20), QString::number(1000000 + i), details);
        p.targets.append(t);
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
    Json list = Json::array();
    for (const auto& p : posts)
        list.push_back(p.toJson());
    return encodeJson(list);
}

void BM_Records_ReadWrite(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        const std::string back = writePosts(readPosts(text));
        benchmark::DoNotOptimize(back);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}

void BM_Baseline_ReadWrite(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        const std::string back = encodeJson(Json::parse(text));
        benchmark::DoNotOptimize(back);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
    }
}

void BM_Records_Read(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(readPosts(text));
}

void BM_Baseline_Read(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
}

void BM_Records_Write(benchmark::State& state)
{
    const QList<Post> posts = readPosts(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(writePosts(posts));
}

void BM_Baseline_Write(benchmark::State& state)
{
    const Json json = Json::parse(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeJson(json));
}

} // namespace

BENCHMARK(BM_Records_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Records_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Write)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
