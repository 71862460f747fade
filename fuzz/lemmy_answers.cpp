// Lemmy answers: the API's bodies (login, communities, resolving), the image service's uploads and
// deletions, and the error codes of refusals with the publish errors made from them. Every call reads the
// same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/lemmy/lemmy_api.h"
#include "util/json.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using fuzz::check;

namespace {

const QUrl instance(u"https://lemmy.example"_s);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        LemmyApi api(server.adapterContext(), instance);
        server.run(api.login(u"lea"_s, u"secret"_s, QString()));
    }
    {
        fuzz::ScriptedServer server(answers);
        LemmyApi api(server.adapterContext(), instance, u"jwt"_s);
        server.run(api.getCommunity(u"harbour"_s));
        server.run(api.resolveCommunity(u"harbour@lemmy.example"_s));
        server.run(api.get(u"/api/v3/site"_s));
        server.runVoid(api.logout());
    }
    {
        fuzz::ScriptedServer server(answers);
        LemmyApi api(server.adapterContext(), instance, u"jwt"_s);
        if (const auto upload = server.run(api.uploadMedia(QByteArrayLiteral("GIF89a"), u"image/gif"_s, u"a.gif"_s)))
            check(upload->url.isValid(), "an upload answers a valid address", upload->url.toString());
        server.run(api.deleteUpload(u"token-1"_s, u"file-1"_s));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response = fuzz::responseOf(answers.first(), instance.resolved(QUrl(u"/api/v3/post"_s)));
        lemmyErrorCode(response);
        lemmyPublishError(HttpFailure(response), u"Posting"_s, DateTime::utc(2026, 3, 1, 12));
    }
    return 0;
}
