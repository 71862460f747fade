// WriteFreely answers: the sign-in and the blog list of a connect, the token's revoke, the client's calls, the
// readers of every answer and the publish errors made from refusals; and the adapter over them: a post's images
// on the image host and its create (signed in and anonymous), and the look for a cut-off attempt's post. Every
// call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/writefreely/writefreely_adapter.h"
#include "adapters/writefreely/writefreely_api.h"
#include "auth/oauth2.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl serverUrl(QStringLiteral("https://blog.example/wf"));
const QString password = QStringLiteral("hunter2-horse-battery");
const QString token = QStringLiteral("00000000-0000-4000-8000-00000000c0de");

ConnectedAccount signedIn()
{
    ConnectedAccount account;
    account.id = QStringLiteral("writefreely:matt@blog.example/wf/matt");
    account.platformId = QStringLiteral("writefreely");
    account.config = Json { { "instance", "https://blog.example/wf" }, { "anonymous", false }, { "username", "matt" },
        { "alias", "matt" }, { "collectionUrl", "https://blog.example/wf/matt/" }, { "snapAs", true } };
    return account;
}

SecretMap secrets()
{
    return { { QStringLiteral("access_token"), token }, { QStringLiteral("token_type"), QStringLiteral("Token") } };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        WriteFreelyAdapter adapter;
        const ConnectInput input { { QStringLiteral("instance"), serverUrl.toString() },
            { QStringLiteral("username"), QStringLiteral("matt") }, { QStringLiteral("password"), password },
            { QStringLiteral("blog"), QStringLiteral("Notes") } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext()))) {
            check(!QString::fromStdString(connected->account.config.dump()).contains(password),
                "the password is never kept", connected->account.id);
            for (const QString& value : connected->secrets)
                check(!value.contains(password), "the password is never a secret", value);
            check(!connected->account.config.value("alias", std::string()).empty(), "a blog has its alias",
                connected->account.id);
            check(!OAuthTokens::fromSecrets(connected->secrets)->accessToken.isEmpty(), "a token is kept",
                connected->account.id);
        }
        server.runVoid(adapter.disconnect(signedIn(), secrets(), server.adapterContext()));
    }
    {
        fuzz::ScriptedServer server(answers);
        WriteFreelyApi api(serverUrl, server.adapterContext(), token);
        server.run(api.collections());
        server.run(api.ownPosts());
        server.run(api.createPost(QStringLiteral("matt"), Json { { "body", "x" } }));
        server.run(api.createPost(std::nullopt, Json { { "body", "x" } }));
        server.run(api.uploadPhoto(QUrl(QStringLiteral("https://snap.example")),
            HttpFilePart { QStringLiteral("file"), QByteArrayLiteral("GIF89a"), QStringLiteral("a.gif"),
                QStringLiteral("image/gif") }));
    }
    {
        fuzz::ScriptedServer server(answers);
        WriteFreelyAdapter adapter;
        PostVariant post;
        post.postId = QStringLiteral("p");
        post.title = QStringLiteral("A title");
        post.text = QStringLiteral("Text");
        post.language = QStringLiteral("ar-EG");
        post.extra = Json { { "slug", "a-title" }, { "rtl", false } };
        MediaAttachment image;
        image.id = QStringLiteral("m");
        image.mimeType = QStringLiteral("image/gif");
        image.fileName = QStringLiteral("a.gif");
        post.media = { image };
        if (const auto result = server.run(adapter.publish(post, signedIn(), secrets(), server.adapterContext()))) {
            if (result->success)
                check(!result->remoteId.value_or(QString()).isEmpty(), "a published post has the server's id",
                    result->toString());
            else
                check(result->error && !result->error->message.isEmpty(), "a failure says why", result->toString());
        }
        ConnectedAccount anonymous = signedIn();
        anonymous.config = Json { { "instance", "https://blog.example/wf" }, { "anonymous", true } };
        post.media.clear();
        server.run(adapter.publish(post, anonymous, {}, server.adapterContext()));
        const CreateAttempt attempt { QStringLiteral("k"), DateTime::utc(2026, 3, 1, 12) };
        if (const auto found
            = server.run(adapter.findPublished(post, signedIn(), secrets(), attempt, server.adapterContext())))
            check(!*found || !(*found)->remoteId.value_or(QString()).isEmpty(), "a found post has an id", QString());
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response = fuzz::responseOf(
            answers.first(), serverUrl.resolved(QUrl(QStringLiteral("/wf/api/collections/matt/posts"))));
        writefreely_answers::errorMessage(response);
        writefreely_answers::login(response);
        writefreely_answers::collections(response);
        writefreely_answers::posts(response);
        writefreely_answers::photoUrl(response);
        for (const char* label : { "WriteFreely post", "Snap.as upload 1/2" }) {
            const PublishError e = mapWriteFreelyFailure(
                HttpFailure(response), QString::fromLatin1(label), DateTime::utc(2026, 3, 1, 12));
            check(e.message.startsWith(QString::fromLatin1(label)), "the message starts with its label", e.message);
            check(!e.message.contains(token), "the token is never in a message", e.message);
            mapAnonymousPostFailure(HttpFailure(response), QString::fromLatin1(label), DateTime::utc(2026, 3, 1, 12));
        }
    }
    return 0;
}
