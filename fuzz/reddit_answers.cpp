// Reddit answers: the signed-in user, submissions (self, gallery), comments, the error lists Reddit puts in
// 200 answers and the refusals outside 2xx with their rate-limit heads. Every call reads the same scripted
// answers.

#include "support/fuzz_http.h"

#include "adapters/reddit/reddit_api.h"
#include "util/json.h"
#include "util/redaction.h"

using namespace pelmora;
using fuzz::check;

namespace {

const RedditHosts hosts {};

void checkError(const PublishError& e)
{
    check(!e.message.isEmpty(), "a refusal says something", e.message);
    check(!e.retryAfter || e.retryAfter->count() >= 0, "a wait is not negative", e.message);
    check(e.kind != PublishErrorKind::quota || e.retryable, "a quota refusal is retryable", e.message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        RedditApi api(server.adapterContext(), hosts, QStringLiteral("tok"), QStringLiteral("pelmora-fuzz"));
        if (const auto user = server.run(api.me()))
            check(!user->id.isEmpty() && !user->name.isEmpty(), "a user has an id and a name", user->name);
        if (const auto posted = server.run(api.submit(TextPairs {})))
            check(posted->postId || posted->url || posted->websocketUrl, "a submission names a post",
                posted->userSubmittedPage.value_or(QString()));
        server.run(api.submitGallery(Json::object()));
        server.run(api.comment(QStringLiteral("t3_1"), QStringLiteral("text")));
    }
    {
        fuzz::ScriptedServer server(answers);
        RedditApi api(server.adapterContext(), hosts, QStringLiteral("tok"), QStringLiteral("pelmora-fuzz"));
        RedditMediaFile file { .bytes = QByteArrayLiteral("GIF89a"),
            .fileName = QStringLiteral("a.gif"),
            .mimeType = QStringLiteral("image/gif") };
        if (const auto up = server.run(api.uploadMedia(std::move(file))))
            check(!up->assetId.isEmpty() && up->url.contains(u'/'), "an upload has an asset and an address", up->url);
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), hosts.api.resolved(QUrl(QStringLiteral("/api/submit"))));
        const DateTime now = DateTime::utc(2026, 3, 1, 12);
        checkError(RedditApi::mapHttpError(HttpFailure(response), now));
        const auto wait = RedditApi::rateLimitReset(response, now);
        check(!wait || wait->count() >= 0, "a reset is not negative", response.body().left(80));
        checkError(RedditApi::storageError(response));
        if (const auto status = RedditMediaStatus::parse(response.body()))
            check(
                !status->postId() || !status->postId()->isEmpty(), "a post id is not empty", response.body().left(80));
        const Json json = response.jsonMap();
        const Json inner = json.contains("json") ? json["json"] : Json();
        if (inner.is_object() && inner.contains("errors") && inner["errors"].is_array() && !inner["errors"].empty())
            checkError(RedditApi::mapApiErrors(inner["errors"], QString(), inner.value("ratelimit", Json())));
    }
    return 0;
}
