// The video uploads of TikTok, LinkedIn, Bluesky and Discord to one loopback server that speaks just enough of
// each protocol and discards the bytes it gets: the wall time of each upload as the family makes it, against
// curl making the same requests with the same bytes to the same server (one curl process, one request after
// another with --next, a chunk or part from a file of its own), and the resident memory each upload needs
// above the process's idle size (sampled during the transfer; its bound is 64 MiB).
// - TikTok: a 100,000,000-byte video as its chunk plan cuts it (five chunks of 16 MiB, the last with the rest),
//   each a PUT with its Content-Range.
// - LinkedIn: the same video registered, sent as parts of 4 MiB (each a PUT answered with an ETag), finalised
//   and its status asked for once.
// - Bluesky: the same video to the video service after a service token is asked for (one raw POST).
// - Discord: a 20,000,000-byte video in one webhook message (multipart with "payload_json"), against `curl -F`.
// The files are sparse, made under a temporary folder.

#include "adapters/adapter_context.h"
#include "adapters/bluesky/bluesky_api.h"
#include "adapters/discord/discord_adapter.h"
#include "adapters/linkedin/linkedin_api.h"
#include "adapters/tiktok/tiktok_api.h"
#include "adapters/upload_body.h"
#include "http/pelmora_http.h"
#include "loopback_sink.h"
#include "metric.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace pelmora;

// At this size the 4 MiB LinkedIn parts come to 24: 23 full ones covering 96,468,992 bytes and a
// last one of 3,531,008.
constexpr qint64 videoSize = 100'000'000;
constexpr qint64 discordSize = 20'000'000;
constexpr qint64 linkedInPart = 4'194'304;

// The folder is made at the first call and removed with its files when the static is destroyed at
// exit, so a path from it is good for the whole run.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

/// A sparse file of `size` bytes under the folder: nothing of it is resident until read.
QString sparseFile(const QString& name, qint64 size)
{
    const QString path = folder().filePath(name);
    // A file is reused by name alone and its size is not compared, so a name must go with one size
    // throughout. The uploads and their curl baselines share video.mp4 and clip.mp4 this way.
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Growing the file writes no data: the added range reads back as zeros.
        file.resize(size);
    }
    return path;
}

QString video()
{
    return sparseFile(QStringLiteral("video.mp4"), videoSize);
}

// Content-Length is counted from `body`, so the client knows where the answer ends. `extra` lands
// between two header lines and has to end each line of its own with CRLF.
QByteArray jsonAnswer(const QByteArray& body, const QByteArray& extra = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + extra
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

/// The LinkedIn parts of the video: first and last byte of each.
QList<std::pair<qint64, qint64>> linkedInParts()
{
    QList<std::pair<qint64, qint64>> parts;
    // Both ends are inclusive, hence the -1, and std::min cuts the last part at the end of the
    // video: 0-4194303, 4194304-8388607, and so on to 96468992-99999999.
    for (qint64 first = 0; first < videoSize; first += linkedInPart)
        parts.append({ first, std::min(first + linkedInPart, videoSize) - 1 });
    return parts;
}

/// Every request's answer, by its request line.
QByteArray answerTo(const QByteArray& head, quint16 port)
{
    // Only the request line decides the answer. Nothing is remembered between requests, so every
    // iteration and both sides of a comparison get the same replies.
    const QByteArray line = head.left(head.indexOf("\r\n"));
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port);
    // The part addresses lead back to this server by its port, numbered /linkedin/part/0 to
    // /linkedin/part/23. They come from linkedInParts(), which the curl baseline walks too, so
    // both sides send the same ranges.
    if (line.contains("action=initializeUpload")) {
        QByteArray instructions;
        int i = 0;
        for (const auto& [first, last] : linkedInParts()) {
            if (!instructions.isEmpty())
                instructions += ',';
            instructions += R"({"uploadUrl":")" + base + "/linkedin/part/" + QByteArray::number(i++)
                + R"(","firstByte":)" + QByteArray::number(first) + R"(,"lastByte":)" + QByteArray::number(last) + '}';
        }
        return jsonAnswer(
            R"({"value":{"video":"urn:li:video:1","uploadToken":"","uploadInstructions":[)" + instructions + "]}}");
    }
    // Each part gets the same ETag, which is why the baseline can write its list of part ids
    // without reading any answer.
    if (line.startsWith("PUT /linkedin/part/"))
        return "HTTP/1.1 200 OK\r\nETag: \"part\"\r\nContent-Length: 0\r\n\r\n";
    // The video is available at the first asking, so no waiting between status requests enters the
    // measured time.
    if (line.startsWith("GET /rest/videos/"))
        return jsonAnswer(R"({"status":"AVAILABLE"})");
    // The baseline sends this same token as its Bearer value in the video request.
    if (line.contains("com.atproto.server.getServiceAuth"))
        return jsonAnswer(R"({"token":"service-token"})");
    // The upload's own answer already reports the job as completed and carries the blob.
    if (line.contains("app.bsky.video.uploadVideo"))
        return jsonAnswer(
            R"({"jobStatus":{"jobId":"j1","state":"JOB_STATE_COMPLETED","blob":{"$type":"blob","ref":{"$link":"b"},"mimeType":"video/mp4","size":1}}})");
    if (line.contains("/webhooks/"))
        return jsonAnswer(R"({"id":"1200000000000000001","channel_id":"199737254929760256","attachments":[]})");
    // Each chunk is answered with 206, the last one too; BM_Upload_TikTokChunks takes any other
    // status as a refusal.
    if (line.startsWith("PUT /tiktok/"))
        return "HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\n\r\n";
    // LinkedIn's finalizeUpload request ends up here, as it matches none of the lines above.
    return jsonAnswer("{}");
}

// One server, and so one port, serves all the benchmarks. It starts at the first call, which main
// makes before any of them runs.
bench::LoopbackSink& server()
{
    static bench::LoopbackSink sink { bench::SinkAnswer(&answerTo) };
    return sink;
}

// The path is removed so that callers can append their own, which begins with a slash.
QString base()
{
    return server().url().adjusted(QUrl::RemovePath).toString();
}

// `size` is taken on trust and not read from the file, so it must be the size that `path` was made
// with.
MediaAttachment videoAttachment(const QString& path, qint64 size)
{
    MediaAttachment m;
    m.id = QStringLiteral("v");
    m.path = path;
    m.fileName = QStringLiteral("video.mp4");
    m.mimeType = QStringLiteral("video/mp4");
    m.sizeBytes = size;
    return m;
}

using Upload = std::function<QCoro::Task<void>(AdapterContext&)>;

/// Runs `upload` once per iteration, sampling the resident memory it needs above the idle size.
void measure(benchmark::State& state, const Upload& upload, qint64 bytes)
{
    // The client is shared by all iterations, while the context is made anew for each.
    auto http = std::make_shared<PelmoraHttp>();
    qint64 extra = 0;
    for (auto _ : state) {
        // The idle size is read before the context is made, so what the context itself needs
        // counts as the upload's memory.
        const qint64 start = bench::residentBytes();
        AdapterContext context(nullptr, http, nullptr, {},
            [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray(); });
        bool finished = false;
        bool failed = false;
        // The lambda captures nothing and takes everything as parameters: the closure is a
        // temporary that is gone after this statement, while the coroutine goes on running. The
        // references it gets are to objects that outlive the task.
        auto task = [](const Upload& run, AdapterContext& ctx, bool& done, bool& fail) -> QCoro::Task<void> {
            try {
                co_await run(ctx);
            } catch (...) {
                // The exception becomes a flag because nobody awaits this task. `done` is set
                // after the catch, so a failed upload ends the wait below as well.
                fail = true;
            }
            done = true;
        }(upload, context, finished, failed);
        // A QCoro task starts at once and runs to its first suspension inside the call above,
        // before any sampling. That growth is taken here and added to what the sampler reports: 3
        // MiB held and 9 MiB sampled count as 12.
        const qint64 held = bench::residentBytes() - start;
        extra = std::max(extra, held + bench::runSampling([&] { return finished; }));
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // Sizes are in binary units: 100,000,000 bytes show as about 95.4 MiB and 20,000,000 as about
    // 19.1.
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_extra_MiB"] = static_cast<double>(extra) / (1 << 20);
}

void BM_Upload_TikTokChunks(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const QString path = video();
    // The coroutine reads `path` from the closure, not from a copy in its own frame. The closure
    // lives in the Upload argument until measure() returns, which is after the task has finished.
    measure(
        state,
        [path](AdapterContext& context) -> QCoro::Task<void> {
            const TikTokHosts hosts { .api = QUrl(base()), .web = QUrl(base()) };
            TikTokApi api(context, hosts, QStringLiteral("token"));
            const TikTokChunkPlan plan = planTikTokChunks(videoSize);
            const QUrl upload(base() + QStringLiteral("/tiktok/upload"));
            for (std::int64_t i = 0; i < plan.chunkCount; ++i) {
                const qint64 start = plan.start(i);
                // `end` is exclusive, while Content-Range wants the last byte. The fifth chunk
                // starts at 67,108,864 and takes 32,891,136 bytes, so its header reads "bytes
                // 67108864-99999999/100000000".
                const qint64 end = plan.end(i);
                const TextPairs headers { { QStringLiteral("Content-Type"), QStringLiteral("video/mp4") },
                    { QStringLiteral("Content-Range"),
                        QStringLiteral("bytes %1-%2/%3").arg(start).arg(end - 1).arg(plan.size) } };
                // Each chunk is awaited before the next one is opened, so they go out in order,
                // one at a time, as in the curl run.
                const PelmoraResponse sent = co_await api.putChunk(
                    upload, HttpBodyStream::openFile(path, start, end - start), headers, start, plan.size);
                if (sent.statusCode != 206)
                    throw std::runtime_error("chunk refused");
            }
        },
        videoSize);
}

void BM_Upload_LinkedInParts(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const QString path = video();
    measure(
        state,
        [path](AdapterContext& context) -> QCoro::Task<void> {
            LinkedInHosts hosts;
            hosts.api = QUrl(base());
            hosts.web = QUrl(base());
            LinkedInApi api(context, hosts, QStringLiteral("token"));
            // This one call makes the whole exchange; the addresses it sends the parts to are
            // those answerTo() hands out.
            co_await api.uploadVideo(videoAttachment(path, videoSize), QStringLiteral("urn:li:person:1"));
        },
        videoSize);
}

void BM_Upload_BlueskyVideo(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const QString path = video();
    measure(
        state,
        [path](AdapterContext& context) -> QCoro::Task<void> {
            BlueskyApi api(context, QUrl(base()), QStringLiteral("access"), QUrl(base()));
            // The body names a range of the file, here all of it, and not bytes already loaded.
            co_await api.uploadVideo(UploadBody::fromFile(path, 0, videoSize, QStringLiteral("video.mp4")),
                QStringLiteral("did:plc:bench"), QStringLiteral("video.mp4"));
        },
        videoSize);
}

// Only the path is constant, since the port is known once the server runs. The id in it is the one
// the account below is set up with.
const QString webhook = QStringLiteral("/api/v10/webhooks/223704706495545344/benchWebhookToken_0123456789");

void BM_Upload_DiscordMessage(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const QString path = sparseFile(QStringLiteral("clip.mp4"), discordSize);
    measure(
        state,
        [path](AdapterContext& context) -> QCoro::Task<void> {
            DiscordAdapter adapter;
            DiscordHosts hosts;
            hosts.apiBase = QUrl(base() + QStringLiteral("/api/v10"));
            adapter.setHosts(hosts);
            ConnectedAccount account;
            account.id = QStringLiteral("discord:223704706495545344");
            account.platformId = QStringLiteral("discord");
            account.config = Json { { "webhookId", "223704706495545344" }, { "webhookName", "Bench" },
                { "channelId", "199737254929760256" }, { "guildId", "199737254929760256" }, { "forum", false } };
            PostVariant post;
            post.postId = QStringLiteral("bench");
            post.text = QStringLiteral("A clip");
            post.media << videoAttachment(path, discordSize);
            SecretMap secrets;
            secrets.insert(QStringLiteral("webhook_url"), base() + webhook);
            // A failed publish is told by its result, so it is turned into an exception for
            // measure() to notice.
            const PublishResult result = co_await adapter.publish(post, account, secrets, context);
            if (!result.success)
                throw std::runtime_error("the message failed");
        },
        discordSize);
}

/// Runs one curl process with `arguments` to its end (the server runs on its own thread).
void curl(const QStringList& arguments, benchmark::State& state)
{
    QProcess process;
    process.start(QStringLiteral("curl"), arguments);
    // The wait blocks this thread for up to ten minutes. A timeout, a curl that could not be
    // started and a non-zero exit code are all reported as a failed run.
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        state.SkipWithError("curl failed");
}

/// One request of a curl run: its options before its address, separated from the one before by --next.
void request(QStringList& arguments, const QStringList& options, const QString& address)
{
    // curl forgets a request's options at --next, so the common ones below are repeated for each
    // request.
    if (!arguments.isEmpty())
        arguments << QStringLiteral("--next");
    // An empty Expect header stops curl from asking for "100 Continue" and pausing for it before
    // it sends a large body.
    arguments << QStringLiteral("-sS") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-H")
              << QStringLiteral("Expect:") << options << address;
}

/// The range [first, last] of the video as a file of its own (sparse, as the video is).
QString rangeFile(const QString& name, qint64 first, qint64 last)
{
    // Both ends are inclusive, so 0-16777215 gives a file of 16,777,216 bytes. Its zeros equal
    // that range of the video.
    return sparseFile(name, last - first + 1);
}

void BM_Baseline_TikTokChunks(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const TikTokChunkPlan plan = planTikTokChunks(videoSize);
    QStringList arguments;
    for (std::int64_t i = 0; i < plan.chunkCount; ++i) {
        const qint64 start = plan.start(i);
        const qint64 last = plan.end(i) - 1;
        // -T sends the file as a PUT with its length taken from the file, so each chunk needs a
        // file of exactly its range.
        request(arguments,
            { QStringLiteral("-T"), rangeFile(QStringLiteral("tiktok%1.part").arg(i), start, last),
                QStringLiteral("-H"), QStringLiteral("Content-Type: video/mp4"), QStringLiteral("-H"),
                QStringLiteral("Content-Range: bytes %1-%2/%3").arg(start).arg(last).arg(videoSize) },
            base() + QStringLiteral("/tiktok/upload"));
    }
    // Arguments and part files are ready before this loop; the time covers starting curl, its
    // requests and its exit.
    for (auto _ : state)
        curl(arguments, state);
    state.SetBytesProcessed(state.iterations() * videoSize);
}

void BM_Baseline_LinkedInParts(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    // These headers go with the register, finalise and status requests; the part PUTs are sent
    // without them.
    const QStringList rest { QStringLiteral("-H"), QStringLiteral("Authorization: Bearer token"), QStringLiteral("-H"),
        QStringLiteral("LinkedIn-Version: 202609"), QStringLiteral("-H"),
        QStringLiteral("X-Restli-Protocol-Version: 2.0.0") };
    QStringList arguments;
    request(arguments,
        rest
            + QStringList { QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                QStringLiteral("--data"),
                QStringLiteral(R"({"initializeUploadRequest":{"owner":"urn:li:person:1","fileSizeBytes":%1,)"
                               R"("uploadCaptions":false,"uploadThumbnail":false}})")
                    .arg(videoSize) },
        base() + QStringLiteral("/rest/videos?action=initializeUpload"));
    int i = 0;
    QStringList tags;
    for (const auto& [first, last] : linkedInParts()) {
        // curl's answers are thrown away, so the part addresses are rebuilt here by the numbering
        // answerTo() uses.
        request(arguments,
            { QStringLiteral("-T"), rangeFile(QStringLiteral("linkedin%1.part").arg(i), first, last),
                QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream") },
            base() + QStringLiteral("/linkedin/part/%1").arg(i));
        // The quotes are those of the JSON string: joined by commas, the 24 tags fill the
        // uploadedPartIds array.
        tags << QStringLiteral("\"part\"");
        ++i;
    }
    request(arguments,
        rest
            + QStringList { QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                QStringLiteral("--data"),
                QStringLiteral(
                    R"({"finalizeUploadRequest":{"video":"urn:li:video:1","uploadToken":"","uploadedPartIds":[%1]}})")
                    .arg(tags.join(u',')) },
        base() + QStringLiteral("/rest/videos?action=finalizeUpload"));
    // The address is joined with + because QString::arg would take the %3 of "%3A" for a place
    // marker.
    request(arguments, rest, base() + QStringLiteral("/rest/videos/urn%3Ali%3Avideo%3A1"));
    for (auto _ : state)
        curl(arguments, state);
    state.SetBytesProcessed(state.iterations() * videoSize);
}

void BM_Baseline_BlueskyVideo(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    QStringList arguments;
    request(arguments, { QStringLiteral("-H"), QStringLiteral("Authorization: Bearer access") },
        base()
            + QStringLiteral("/xrpc/com.atproto.server.getServiceAuth?aud=did%3Aweb%3A127.0.0.1&lxm=com.atproto.repo."
                             "uploadBlob&exp=1800000000"));
    // -T alone would make this a PUT; -X POST keeps the raw file as the body and changes the
    // method.
    request(arguments,
        { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"), video(), QStringLiteral("-H"),
            QStringLiteral("Authorization: Bearer service-token"), QStringLiteral("-H"),
            QStringLiteral("Content-Type: video/mp4") },
        base() + QStringLiteral("/xrpc/app.bsky.video.uploadVideo?did=did%3Aplc%3Abench&name=video.mp4"));
    for (auto _ : state)
        curl(arguments, state);
    state.SetBytesProcessed(state.iterations() * videoSize);
}

void BM_Baseline_DiscordMessage(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    QStringList arguments;
    // The 0 in files[0] ties the file part to the attachment with id 0 in payload_json.
    request(arguments,
        { QStringLiteral("-F"),
            QStringLiteral(R"(payload_json={"content":"A clip","attachments":[{"id":0,"filename":"clip.mp4"}]})"),
            QStringLiteral("-F"),
            QStringLiteral("files[0]=@%1;type=video/mp4").arg(sparseFile(QStringLiteral("clip.mp4"), discordSize)) },
        base() + webhook + QStringLiteral("?wait=true"));
    for (auto _ : state)
        curl(arguments, state);
    state.SetBytesProcessed(state.iterations() * discordSize);
}

} // namespace

// Real time is what counts here, as much of the work is done outside this thread's CPU time: in
// the server, in curl, or waiting on the socket. Each upload is registered next to its baseline so
// the two are reported side by side.
BENCHMARK(BM_Upload_TikTokChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_TikTokChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload_LinkedInParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_LinkedInParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload_BlueskyVideo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_BlueskyVideo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload_DiscordMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Baseline_DiscordMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    // The application object has to exist before the uploads and QProcess use Qt's event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The video and the server are made up front so that the first benchmark does not pay for
    // them. The folder comes first, so at exit it is removed after the server is destroyed.
    video();
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
