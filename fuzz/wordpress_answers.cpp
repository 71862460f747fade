// WordPress answers: the REST index of discovery (both roots, and the home it reports), the index's
// application-password page, the client's calls and uploads, and the error bodies of refusals with the
// publish errors made from them; and the adapter over them: the login check of a connect, a post's upload,
// term lookups and creates and its create, the look for a cut-off attempt's post and the taking back of a
// held one. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/blog_common.h"
#include "adapters/wordpress/wordpress_adapter.h"
#include "adapters/wordpress/wordpress_api.h"
#include "util/json.h"

#include <QBuffer>

#include <cstring>

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl site(QStringLiteral("https://blog.example/news"));

bool sameOrTwin(const QString& host)
{
    return host == u"blog.example" || host == u"www.blog.example";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        if (const auto found = server.run(discoverWordPress(site, server.adapterContext()))) {
            // The application password goes only to the site the person named (or its www twin), over https.
            check(sameOrTwin(found->site.host()) && found->site.scheme() == u"https",
                "discovery stays on the named site", found->site.toString());
            check(found->root.base().host() == found->site.host(), "the root is on the site",
                found->root.base().toString());
            applicationPasswordsEndpoint(found->index);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        WordPressApi api(WordPressRoot(QUrl(QStringLiteral("https://blog.example/?rest_route=/"))),
            server.adapterContext(), QStringLiteral("abcd efgh"), QStringLiteral("lea"));
        server.run(
            api.get(QStringLiteral("wp/v2/users/me"), { { QStringLiteral("context"), QStringLiteral("edit") } }));
        server.run(api.postJson(QStringLiteral("wp/v2/posts"), Json { { "title", "t" } }));
        server.run(
            api.deleteRoute(QStringLiteral("wp/v2/posts/1"), { { QStringLiteral("force"), QStringLiteral("true") } }));
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(QByteArrayLiteral("GIF89a"));
        buffer->open(QIODevice::ReadOnly);
        server.run(api.uploadMedia(HttpBodyStream { buffer }, QStringLiteral("image/gif"), QStringLiteral("a.gif")));
    }
    {
        fuzz::ScriptedServer server(answers);
        WordPressAdapter adapter;
        const ConnectInput input { { QStringLiteral("site"), site.toString() },
            { QStringLiteral("username"), QStringLiteral("lea") },
            { QStringLiteral("password"), QStringLiteral("abcd efgh ijkl") } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext()))) {
            check(!connected->secrets.value(QStringLiteral("app_password")).contains(u' '),
                "the stored password has no spaces", connected->account.id);
            const QUrl base(QString::fromStdString(connected->account.config.value("restBase", std::string())));
            check(sameOrTwin(base.host()) && base.scheme() == u"https", "the password goes only to the named site",
                base.toString());
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        WordPressAdapter adapter;
        ConnectedAccount account;
        account.id = QStringLiteral("wordpress:1@blog.example/news");
        account.platformId = QStringLiteral("wordpress");
        account.config = Json { { "restBase", "https://blog.example/news/wp-json/" }, { "username", "lea" },
            { "userId", 1 }, { "categories", "News, 4" } };
        const SecretMap secrets { { QStringLiteral("app_password"), QStringLiteral("abcdefgh") } };
        PostVariant post;
        post.postId = QStringLiteral("p");
        post.title = QStringLiteral("A title");
        post.text = QStringLiteral("Text");
        post.tags = { QStringLiteral("news"), QStringLiteral("#Q&A") };
        post.scheduledAt = DateTime::utc(2030, 1, 2, 3, 4, 5);
        MediaAttachment image;
        image.id = QStringLiteral("m");
        image.mimeType = QStringLiteral("image/gif");
        image.fileName = QStringLiteral("a.gif");
        image.altText = QStringLiteral("alt");
        post.media = { image };
        if (const auto result = server.run(adapter.publish(post, account, secrets, server.adapterContext()))) {
            if (result->success) {
                bool numeric = false;
                result->remoteId.value_or(QString()).toLongLong(&numeric);
                check(numeric, "a published post has WordPress's numeric id", result->toString());
                check(!result->extras->scheduledFor || result->extras->scheduledFor == post.scheduledAt,
                    "a held post keeps the time it was given", result->toString());
            } else {
                check(result->error && !result->error->message.isEmpty(), "a failure says why", result->toString());
            }
        }
        const CreateAttempt attempt { QStringLiteral("k"), DateTime::utc(2026, 3, 1, 12) };
        if (const auto found
            = server.run(adapter.findPublished(post, account, secrets, attempt, server.adapterContext())))
            check(!*found || (*found)->remoteId, "a found post has an id", QString());
        PublishResult held = PublishResult::scheduled(QStringLiteral("7"), *post.scheduledAt);
        server.runVoid(adapter.cancelScheduled(held, account, secrets, server.adapterContext()));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), site.resolved(QUrl(QStringLiteral("/wp-json/wp/v2/posts"))));
        const auto index = parseJson(response.bodyBytes.toStdString());
        if (index) {
            if (const auto home = wordPressCanonicalHome(*index, site))
                check(sameOrTwin(home->host()) && home->scheme() == u"https", "a followed home is the named site",
                    home->toString());
            applicationPasswordsEndpoint(*index);
        }
        for (const char* label : { "WordPress post", "WordPress image upload 1/2" }) {
            const PublishError e
                = mapWordPressFailure(HttpFailure(response), QString::fromLatin1(label), DateTime::utc(2026, 3, 1, 12));
            check(e.message.startsWith(QString::fromLatin1(label)), "the message starts with its label", e.message);
            // An error page is said in a few words of its text; the page itself stays in the details.
            const Json answer = response.jsonMap();
            const bool coded = answer.is_object() && answer.contains("code") && blogStr(&answer["code"]);
            if (isHtmlResponse(response) && !coded)
                check(e.message.size() <= qsizetype(std::strlen(label)) + 400, "an error page's words are cut",
                    e.message);
        }
    }
    return 0;
}
