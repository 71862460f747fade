// YouTube answers: the resumable session's opening (its Location), the transfers and status probes with
// their Range heads, the finished video, the channel list, and Google's error bodies through the wording.
// Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/youtube/youtube_upload.h"
#include "util/json.h"

#include <QFile>
#include <QTemporaryDir>

using namespace pelmora;
using fuzz::check;

namespace {

const YouTubeHosts hosts {};

// Holds the rules for an error made from an answer: it has a message, and a wait, where there is
// one, is not negative.
void checkError(const PublishError& e)
{
    check(!e.message.isEmpty(), "a refusal says something", e.message);
    check(!e.retryAfter || e.retryAfter->count() >= 0, "a wait is not negative", e.message);
    // Reads as: a quota error may wait longer than 25 hours just when its message speaks of rate
    // limiting or the upload limit. A 30-hour wait with any other quota message fails; an error of
    // another kind, or without a wait, passes.
    check(!e.retryAfter || *e.retryAfter <= std::chrono::hours(25) || e.kind != PublishErrorKind::quota
            || e.message.contains(u"rate limiting") || e.message.contains(u"upload limit"),
        "the daily quota waits at most a day", e.message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        YouTubeApi api(server.adapterContext(), hosts, QStringLiteral("tok"));
        // The session's address is taken from the answer's Location, which can name any host. An
        // address on plain http or on another host has to end as a failed call, not as a session.
        if (const auto session = server.run(api.openSession(Json::object(), 10, QStringLiteral("video/mp4"), true)))
            check(session->scheme() == u"https" && session->host() == hosts.api.host(),
                "the token goes only to Google's upload host", session->toString());
        server.run(api.channelsMine());
    }
    {
        // Static, so the folder outlives a single input: the file is written once and read again
        // by later runs, and the folder goes when the process ends.
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.mp4"));
        // The ten bytes match the length of 10 given to upload() below. If the file could not be
        // opened for writing, the next run finds it missing and tries again.
        if (!QFile::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("0123456789");
        }
        fuzz::ScriptedServer server(answers);
        YouTubeApi api(server.adapterContext(), hosts, QStringLiteral("tok"));
        // The upload uses both the server's context and the api, so it is declared after them and
        // destroyed before them. Its waits go through the server's delay.
        YouTubeResumableUpload upload(server.adapterContext(), api, 3, std::chrono::seconds(2), server.time.delay());
        if (const auto video = server.run(upload.upload(path, 10, Json::object(), QStringLiteral("video/mp4"), true)))
            check(video->is_object(), "a finished upload answers an object", QString());
    }
    // first() needs a list that is not empty, and an input may give no answers.
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), hosts.api.resolved(QUrl(QStringLiteral("/upload/youtube/v3/videos"))));
        // This is 01:30 in US Pacific time, half an hour before the clocks there go forward. A
        // wait until the next midnight there would be 21.5 hours, not 22.5.
        const DateTime now = DateTime::utc(2026, 3, 8, 9, 30);
        checkError(mapYouTubeError(response, QStringLiteral("YouTube video upload"), now));
        // The head is taken as the answer has it, so the offset must hold for a malformed or
        // absent range too.
        const auto range = response.headers.value(QStringLiteral("range"));
        check(parseUploadedOffset(range) >= 0, "an offset is not negative", range);
        googleErrorReason(response);
    }
    return 0;
}
