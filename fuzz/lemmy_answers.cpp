// Lemmy answers: the API's bodies (login, communities, resolving), the image service's uploads and
// deletions, and the error codes of refusals with the publish errors made from them. Every call reads the
// same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/lemmy/lemmy_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl instance(QStringLiteral("https://lemmy.example"));

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        LemmyApi api(server.adapterContext(), instance);
        server.run(api.login(QStringLiteral("lea"), QStringLiteral("secret"), QString()));
    }
    {
        fuzz::ScriptedServer server(answers);
        LemmyApi api(server.adapterContext(), instance, QStringLiteral("jwt"));
        server.run(api.getCommunity(QStringLiteral("harbour")));
        server.run(api.resolveCommunity(QStringLiteral("harbour@lemmy.example")));
        server.run(api.get(QStringLiteral("/api/v3/site")));
        server.runVoid(api.logout());
    }
    {
        fuzz::ScriptedServer server(answers);
        LemmyApi api(server.adapterContext(), instance, QStringLiteral("jwt"));
        if (const auto upload = server.run(
                api.uploadMedia(QByteArrayLiteral("GIF89a"), QStringLiteral("image/gif"), QStringLiteral("a.gif"))))
            check(upload->url.isValid(), "an upload answers a valid address", upload->url.toString());
        server.run(api.deleteUpload(QStringLiteral("token-1"), QStringLiteral("file-1")));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), instance.resolved(QUrl(QStringLiteral("/api/v3/post"))));
        lemmyErrorCode(response);
        lemmyPublishError(HttpFailure(response), QStringLiteral("Posting"), DateTime::utc(2026, 3, 1, 12));
    }
    return 0;
}
