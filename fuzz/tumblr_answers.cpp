// Tumblr answers: created posts, the user and blogs of /v2/user/info, and the error bodies of refusals outside
// 2xx with their rate-limit heads, through the pure readers and the error mapping.

#include "support/fuzz_http.h"

#include "adapters/tumblr/tumblr_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    const TumblrHosts hosts;
    for (const auto& step : answers) {
        const PelmoraResponse response
            = fuzz::responseOf(step, hosts.api.resolved(QUrl(QStringLiteral("/v2/blog/pelmora/posts"))));
        if (const auto id = TumblrApi::createdId(response))
            check(!id->isEmpty(), "a created id is not empty", response.body().left(80));
        const Json body = response.jsonMap();
        const auto text = TumblrApi::errorText(body);
        check(!text || !text->isEmpty() || body.contains("meta"), "an error text says something",
            response.body().left(80));
        TumblrApi::errorCodes(body);
        const PublishError e = TumblrApi::mapFailure(HttpFailure(response), QStringLiteral("Posting to Tumblr"), now);
        check(!e.message.isEmpty(), "a refusal says something", response.body().left(80));
        check(!e.retryAfter || e.retryAfter->count() >= 0, "a wait is not negative", e.message);
        check(e.kind != PublishErrorKind::quota || e.retryable, "a quota refusal is retryable", e.message);
        check(!text || e.message.endsWith(QStringLiteral(" (") + *text + u')') || e.message.endsWith(*text),
            "the refusal names what Tumblr said", e.message);
        const Json user = TumblrApi::userOf(body);
        check(user.is_object(), "a user is a map", response.body().left(80));
        for (const TumblrBlog& blog : TumblrApi::blogsOf(user))
            check(!blog.name.isEmpty(), "a blog has a name", response.body().left(80));
        const auto wait = TumblrApi::rateLimitWait(response, now);
        check(wait.count() >= 0, "a rate-limit wait is not negative", response.body().left(80));
    }
    return 0;
}
