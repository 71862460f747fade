// Ghost answers: the site's public information and the key check of a connect, the client's calls and
// uploads, the error bodies of refusals with the publish errors made from them; and the adapter over them: a
// post's image and sound uploads (with the second try of a sound file without its cover) and its create, the
// look for a cut-off attempt's post and the taking back of a held one. Every call reads the same scripted
// answers.

#include "support/fuzz_http.h"

#include "adapters/ghost/ghost_adapter.h"
#include "adapters/ghost/ghost_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl apiUrl(QStringLiteral("https://blog.example/news"));
const QString keyText = QStringLiteral("6489a5d5b6f2a00001c4d3e2:8f3c5a1e9b7d2f4a6c0e1b3d5f7a9c2e");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        GhostAdapter adapter;
        const ConnectInput input { { QStringLiteral("apiUrl"), apiUrl.toString() },
            { QStringLiteral("adminKey"), keyText }, { QStringLiteral("defaultStatus"), QStringLiteral("draft") } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext()))) {
            check(connected->secrets.value(QStringLiteral("admin_api_key")) == keyText, "the key is stored as typed",
                connected->account.id);
            check(connected->account.config.value("apiUrl", std::string()) == apiUrl.toString().toStdString(),
                "the key goes only to the API URL the person gave", connected->account.id);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        GhostApi api(apiUrl, server.adapterContext(), GhostAdminKey::parse(keyText));
        server.run(api.get(QStringLiteral("posts/")));
        const QMap<QString, QString> source { { QStringLiteral("source"), QStringLiteral("html") } };
        server.run(api.postJson(Json { { "posts", Json::array() } }, source));
        server.run(api.uploadImage(QByteArrayLiteral("GIF89a"), QStringLiteral("image/gif"), QStringLiteral("a.gif")));
        server.run(api.uploadMedia(
            QByteArrayLiteral("ID3"), QStringLiteral("audio/mpeg"), QStringLiteral("a.mp3"), std::nullopt));
        server.run(api.deleteRoute(QStringLiteral("posts/1/")));
    }
    {
        fuzz::ScriptedServer server(answers);
        GhostAdapter adapter;
        ConnectedAccount account;
        account.id = QStringLiteral("ghost:blog.example/news:6489a5d5b6f2a00001c4d3e2");
        account.platformId = QStringLiteral("ghost");
        account.config = Json { { "apiUrl", "https://blog.example/news" }, { "site", "https://blog.example/news/" } };
        const SecretMap secrets { { QStringLiteral("admin_api_key"), keyText } };
        PostVariant post;
        post.postId = QStringLiteral("p");
        post.title = QStringLiteral("A title");
        post.text = QStringLiteral("Text");
        post.tags = { QStringLiteral("news") };
        post.scheduledAt = DateTime::utc(2030, 1, 2, 3, 4, 5);
        MediaAttachment image;
        image.id = QStringLiteral("m");
        image.mimeType = QStringLiteral("image/gif");
        image.fileName = QStringLiteral("a.gif");
        MediaAttachment sound;
        sound.id = QStringLiteral("s");
        sound.mimeType = QStringLiteral("audio/mpeg");
        sound.fileName = QStringLiteral("s.mp3");
        post.media = { sound, image };
        if (const auto result = server.run(adapter.publish(post, account, secrets, server.adapterContext()))) {
            if (result->success) {
                check(!result->remoteId.value_or(QString()).isEmpty(), "a published post has Ghost's id",
                    result->toString());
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
        PublishResult held = PublishResult::scheduled(QStringLiteral("6601a2b3c4d5e6f7a8b90001"), *post.scheduledAt);
        server.runVoid(adapter.cancelScheduled(held, account, secrets, server.adapterContext()));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), apiUrl.resolved(QUrl(QStringLiteral("/news/ghost/api/admin/posts/"))));
        ghostErrorOf(response);
        for (const char* label : { "Ghost post", "Ghost image upload 1/2" }) {
            const PublishError e
                = mapGhostFailure(HttpFailure(response), QString::fromLatin1(label), DateTime::utc(2026, 3, 1, 12));
            check(e.message.startsWith(QString::fromLatin1(label)), "the message starts with its label", e.message);
            check(
                !e.message.contains(QStringLiteral("8f3c5a1e9b7d2f4a")), "the secret is never in a message", e.message);
        }
    }
    return 0;
}
