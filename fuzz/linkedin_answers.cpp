// LinkedIn answers: image and video upload instructions, the video status, the created post, the sign-in's
// token answer and userinfo, and the error bodies. Every call reads the same scripted answers. Whatever the
// answers name, the token (and every other request) goes only to LinkedIn's own https hosts.

#include "support/fuzz_http.h"

#include "adapters/linkedin/linkedin_adapter.h"
#include "adapters/linkedin/linkedin_api.h"
#include "auth/oauth2.h"
#include "model/media_attachment.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QUrlQuery>

using namespace pelmora;
using fuzz::check;

namespace {

const QString token = QStringLiteral("li-fuzz-token");

MediaAttachment medium(const QString& mime)
{
    MediaAttachment m;
    m.id = QStringLiteral("m1");
    m.path = QStringLiteral("media/m1");
    m.mimeType = mime;
    m.sizeBytes = 6;
    return m;
}

bool linkedInsOwn(const QUrl& url)
{
    const QString host = url.host().toLower();
    return url.scheme() == u"https" && url.userInfo().isEmpty()
        && (host == u"linkedin.com" || host.endsWith(u".linkedin.com"));
}

/// Every request went to LinkedIn over https; none of the others carried a token.
void checkRequests(const fuzz::ScriptedServer& server)
{
    for (const TransportRequest& request : server.transport->requests)
        check(linkedInsOwn(request.url), "every request goes to LinkedIn's own https hosts",
            request.url.toString(QUrl::RemoveUserInfo));
}

/// The browser answers at once with a code and the state it was asked to carry.
class AnsweringBroker : public AuthBroker {
public:
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>& fixed) override
    {
        return fixed ? *fixed : QUrl(QStringLiteral("http://127.0.0.1:52771/callback"));
    }
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds) override
    {
        const QString state = QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("state"));
        redirectUri.setQuery(QStringLiteral("code=c1&state=") + state);
        co_return redirectUri;
    }
};

// A named function, not a lambda: GCC 12 gives two coroutine lambdas of an extern "C" function one
// symbol, and the assembler refuses it.
QCoro::Task<QByteArray> noMediaBytes(const MediaAttachment&)
{
    co_return QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        LinkedInApi api(
            server.adapterContext(), LinkedInHosts {}, token, LinkedInApi::defaultVersion, server.time.delay());
        server.run(api.uploadImage(medium(QStringLiteral("image/gif")), QStringLiteral("urn:li:person:1")));
        checkRequests(server);
    }
    {
        fuzz::ScriptedServer server(answers);
        LinkedInApi api(
            server.adapterContext(), LinkedInHosts {}, token, LinkedInApi::defaultVersion, server.time.delay());
        server.run(api.uploadVideo(medium(QStringLiteral("video/mp4")), QStringLiteral("urn:li:person:1")));
        checkRequests(server);
    }
    {
        fuzz::ScriptedServer server(answers);
        LinkedInApi api(
            server.adapterContext(), LinkedInHosts {}, token, LinkedInApi::defaultVersion, server.time.delay());
        server.run(api.createPost(Json { { "commentary", "Hello" } }));
        checkRequests(server);
    }
    {
        // The sign-in: the token answer, then userinfo.
        fuzz::ScriptedServer server(answers);
        AdapterContextOptions options;
        options.clock = server.time.clock();
        options.log = fuzz::ScriptedServer::quietLogger();
        options.networkName = QStringLiteral("LinkedIn");
        AdapterContext context(std::make_shared<AnsweringBroker>(), server.http, MediaHostPtr {}, StatusCallback {},
            noMediaBytes, std::move(options));
        LinkedInAdapter adapter;
        const ConnectInput input { { QStringLiteral("clientId"), QStringLiteral("77abc") },
            { QStringLiteral("clientSecret"), QStringLiteral("secret-1") },
            { QStringLiteral("apiVersion"), QStringLiteral("202609") } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::byokApi, input, context))) {
            check(connected->account.id.startsWith(QStringLiteral("linkedin:")), "an account is LinkedIn's",
                connected->account.id);
            check(!connected->secrets.value(QStringLiteral("access_token")).isEmpty(), "a sign-in keeps its token",
                connected->account.id);
        }
        checkRequests(server);
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), QUrl(QStringLiteral("https://api.linkedin.com/rest/posts")));
        LinkedInApi::mapFailure(
            HttpFailure(response), QStringLiteral("Creating the post"), DateTime::utc(2026, 3, 1, 12));
    }
    return 0;
}
