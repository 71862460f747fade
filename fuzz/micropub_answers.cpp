// Micropub answers: a site's home page and IndieAuth metadata through discovery and a connect with a pasted
// token (its q=config answer), a publish of a note with a photo through the media endpoint and of an article,
// the retry's post list (q=source), and refusals read by the error table. Every call reads the same scripted
// answers. A connect stores only https (or local) endpoints and the token as pasted; a published post has an
// address; a failure says why; a refusal's message starts with its step.

#include "support/fuzz_http.h"

#include "adapters/micropub/micropub_adapter.h"
#include "adapters/micropub/micropub_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QString token = QStringLiteral("fuzz-token-3f9c2a");

bool storedSafe(const Json& config, const char* key)
{
    if (!config.contains(key))
        return true;
    return micropubAddressSafe(QUrl(QString::fromStdString(config[key].get<std::string>()), QUrl::StrictMode));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        MicropubAdapter adapter;
        const ConnectInput input { { QStringLiteral("me"), QStringLiteral("https://site.example/") },
            { QStringLiteral("token"), token } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext()))) {
            for (const char* key :
                { "micropubEndpoint", "mediaEndpoint", "tokenEndpoint", "authorizationEndpoint", "revocationEndpoint" })
                check(storedSafe(connected->account.config, key), "only secure endpoints are kept",
                    QString::fromStdString(connected->account.config.dump()));
            check(connected->secrets.value(QStringLiteral("access_token")) == token, "the pasted token is stored",
                connected->account.id);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        MicropubAdapter adapter;
        ConnectedAccount account;
        account.id = QStringLiteral("micropub:https://site.example/");
        account.platformId = QStringLiteral("micropub");
        account.config
            = Json { { "me", "https://site.example/" }, { "micropubEndpoint", "https://site.example/micropub" },
                  { "mediaEndpoint", "https://site.example/media" }, { "authMethod", "token" } };
        const SecretMap secrets { { QStringLiteral("access_token"), token } };
        PostVariant note;
        note.postId = QStringLiteral("p");
        note.text = QStringLiteral("A note");
        MediaAttachment image;
        image.id = QStringLiteral("m");
        image.mimeType = QStringLiteral("image/gif");
        image.fileName = QStringLiteral("a.gif");
        note.media = { image };
        if (const auto result = server.run(adapter.publish(note, account, secrets, server.adapterContext()))) {
            if (result->success)
                check(!result->remoteId.value_or(QString()).isEmpty(), "a published post has an address",
                    result->toString());
            else
                check(result->error && !result->error->message.isEmpty(), "a failure says why", result->toString());
        }
        const CreateAttempt attempt { QStringLiteral("k"), DateTime::utc(2026, 3, 1, 12) };
        if (const auto found
            = server.run(adapter.findPublished(note, account, secrets, attempt, server.adapterContext())))
            check(!*found || (*found)->remoteId, "a found post has an address", QString());
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), QUrl(QStringLiteral("https://site.example/micropub")));
        readMicropubConfig(response.jsonMap(), response.uri);
        createdAddress(response, response.uri);
        uploadedAddress(response, response.uri);
        for (const char* label : { "Micropub post", "Media upload 1/2" }) {
            const PublishError e
                = micropubError(HttpFailure(response), QString::fromLatin1(label), DateTime::utc(2026, 3, 1, 12));
            check(e.message.startsWith(QString::fromLatin1(label)), "the message starts with its label", e.message);
        }
    }
    return 0;
}
