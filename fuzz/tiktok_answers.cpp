// TikTok answers: the envelope of every Content Posting call ("data" beside "error" with its code), the
// token endpoint's answers and refusals, the answers to a video chunk and the fail reasons of a status
// answer. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/tiktok/tiktok_api.h"
#include "http/local_host.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const TikTokHosts hosts {};

void checkError(const PublishError& e)
{
    check(!e.message.isEmpty(), "a refusal says something", e.message);
    check(!e.retryAfter || e.retryAfter->count() >= 0, "a wait is not negative", e.message);
    check(e.kind != PublishErrorKind::quota || e.retryable, "a quota refusal is retryable", e.message);
    check(!e.raw || e.raw->size() <= 601, "a snippet is cut", e.message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        TikTokApi api(server.adapterContext(), hosts, QStringLiteral("act.token"));
        const Json body = Json::object();
        if (const auto answered = server.run(api.call(
                QStringLiteral("POST"), api.endpoints().statusFetch, QStringLiteral("TikTok status"), body, true)))
            check(answered->is_object(), "the data of an answer is an object", QString());
    }
    {
        fuzz::ScriptedServer server(answers);
        const TextPairs form { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") } };
        const DateTime now = DateTime::utc(2026, 3, 1, 12);
        if (const auto tokens = server.run(
                TikTokApi::tokenRequest(server.adapterContext(), TikTokEndpoints::at(hosts).token, form, now))) {
            check(!tokens->accessToken.isEmpty() || tokens->raw.contains("access_token"), "tokens have an access token",
                tokens->accessToken);
            const SecretMap secrets = tiktokTokensToSecrets(*tokens, {}, now);
            check(secrets.contains(QStringLiteral("access_token")), "the secrets keep the token", QString());
        }
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), QUrl(QStringLiteral("https://upload.test/")));
        const DateTime now = DateTime::utc(2026, 3, 1, 12);
        checkError(chunkUploadError(response, 0, 3));
        checkError(
            tiktokErrors().refused(HttpFailure(response), FailureScene { .network = QStringLiteral("TikTok") }, now));
        checkError(mapFailReason(response.body().left(200)));
        const Json error = response.jsonMap().value("error", Json::object());
        if (error.is_object() && error.contains("code") && error["code"].is_string())
            checkError(mapTikTokError(toQString(error["code"].get<std::string>()), QStringLiteral("TikTok video init"),
                std::nullopt, QString(), tiktokSnippet(response.body()), response.retryAfter(now),
                response.statusCode));
        if (const auto upload = TikTokApi::uploadAddress(response.body().left(300)))
            check(carriesCredentialsSafely(*upload), "an upload address is secure", upload->toString());
    }
    return 0;
}
