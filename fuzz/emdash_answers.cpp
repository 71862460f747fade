// EmDash answers: the health check, the token check and the home page of a connect, the client's calls and
// multipart uploads, the error envelope of refusals with the publish errors made from them; and the adapter
// over them: a post's photo and video uploads, the tag terms read and made, the create with its slug
// conflict and the look at the post that holds the slug, and the publish step. Every call reads the same
// scripted answers.

#include "support/fuzz_http.h"

#include "adapters/emdash/emdash_adapter.h"
#include "adapters/emdash/emdash_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl site(QStringLiteral("https://blog.example/news"));
const QString token = QStringLiteral("ec_pat_Zk3v9Q2mX7pL4tR8wY1bN6cH5jD0sF2a");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        EmDashAdapter adapter;
        const ConnectInput input { { QStringLiteral("site"), site.toString() },
            { QStringLiteral("token"), QStringLiteral("Bearer ") + token },
            { QStringLiteral("defaultStatus"), QStringLiteral("draft") } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext()))) {
            check(connected->secrets.value(QStringLiteral("access_token")) == token, "the token is stored bare",
                connected->account.id);
            check(connected->account.config.value("site", std::string()) == site.toString().toStdString(),
                "the token goes only to the site the person gave", connected->account.id);
            check(!connected->account.displayName.isEmpty(), "an account has a name", connected->account.id);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        EmDashApi api(site, server.adapterContext(), token);
        server.run(api.get(QStringLiteral("content/posts")));
        server.run(api.postJson(QStringLiteral("content/posts"), Json::object()));
        server.run(api.uploadMedia(QByteArrayLiteral("GIF89a"), QStringLiteral("alt"), QStringLiteral("image/gif"),
            QStringLiteral("a.gif"), 10, 20));
        server.run(api.sitePage());
    }
    {
        fuzz::ScriptedServer server(answers);
        EmDashAdapter adapter;
        ConnectedAccount account;
        account.id = QStringLiteral("emdash:blog.example/news");
        account.platformId = QStringLiteral("emdash");
        account.config = Json { { "site", "https://blog.example/news" } };
        const SecretMap secrets { { QStringLiteral("access_token"), token } };
        PostVariant post;
        post.postId = QStringLiteral("p");
        post.title = QStringLiteral("A title");
        post.text = QStringLiteral("Text with *words* and [a link](https://example.org)");
        post.tags = { QStringLiteral("news"), QStringLiteral("#Deep dive") };
        MediaAttachment image;
        image.id = QStringLiteral("m");
        image.mimeType = QStringLiteral("image/gif");
        image.fileName = QStringLiteral("a.gif");
        MediaAttachment video;
        video.id = QStringLiteral("v");
        video.mimeType = QStringLiteral("video/mp4");
        video.fileName = QStringLiteral("v.mp4");
        post.media = { image, video };
        if (const auto result = server.run(adapter.publish(post, account, secrets, server.adapterContext()))) {
            if (result->success)
                check(!result->remoteId.value_or(QString()).isEmpty(), "a published post has EmDash's id",
                    result->toString());
            else
                check(result->error && !result->error->message.isEmpty(), "a failure says why", result->toString());
            check(!result->toString().contains(token), "the token is never in a result", result->toString());
        }
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), site.resolved(QUrl(QStringLiteral("/news/_emdash/api/content/posts"))));
        emdashErrorOf(response);
        emdashData(response);
        for (const char* label : { "EmDash post", "EmDash photo upload 1/2" }) {
            const PublishError e
                = mapEmDashFailure(HttpFailure(response), QString::fromLatin1(label), DateTime::utc(2026, 3, 1, 12));
            check(e.message.startsWith(QString::fromLatin1(label)), "the message starts with its label", e.message);
        }
        const Json terms = emdashData(response).value("terms", Json());
        for (const Json& term : emdashFlattenTerms(terms))
            check(term.is_object(), "a flattened term is an object", QString());
        const QString slug = emdashSlug(response.body());
        check(!slug.isEmpty() && slug.toUcs4().size() <= 80, "a slug is there and short", slug);
        check(!slug.startsWith(u'-') && !slug.endsWith(u'-'), "a slug has no dash at its ends", slug);
    }
    return 0;
}
