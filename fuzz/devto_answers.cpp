// DEV (Forem) answers: the signed-in user, a created article (its id, url, Location or path), listings of the
// user's articles, and refusals with their `error` texts and rate-limit heads, through the readers and the error
// mapping; and the adapter over them: a connect, an article's create and the look for a cut-off attempt's
// article. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/dev/devto_adapter.h"
#include "adapters/dev/devto_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl base(QStringLiteral("https://forem.example.com"));
const QString key = QStringLiteral("pMmcE7dvAbC4uQ5ZfXyR9wNt");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), base.resolved(QUrl(QStringLiteral("/api/articles"))));
        if (const auto user = devto_answers::user(response.jsonMap()))
            check(!user->id.isEmpty() && !user->username.trimmed().isEmpty(), "a user has an id and a name", user->id);
        const devto_answers::Article article = devto_answers::article(response, base);
        check(!article.id || !article.id->trimmed().isEmpty(), "an article's id is not blank", QString());
        if (response.statusCode >= 400) {
            const PublishError e
                = devtoError(HttpFailure(response), QStringLiteral("DEV article"), DateTime::utc(2026, 3, 1, 12));
            check(e.message.startsWith(QStringLiteral("DEV article")), "the message starts with its label", e.message);
            check(e.statusCode == response.statusCode, "the error keeps the status", e.message);
            check(!e.retryAfter || e.retryAfter->count() >= 0, "a wait is not negative", e.message);
            if (e.kind == PublishErrorKind::quota)
                check(e.retryable && e.retryAfter, "a rate limit is retried after a wait", e.message);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        DevtoAdapter adapter;
        const ConnectInput input { { QStringLiteral("apiKey"), key }, { QStringLiteral("instance"), base.toString() } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext()))) {
            check(connected->secrets.value(QStringLiteral("access_token")) == key, "the key is stored as typed",
                connected->account.id);
            check(connected->account.config.value("base", std::string()) == "https://forem.example.com",
                "the key goes only to the community the person named", connected->account.id);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        DevtoAdapter adapter;
        ConnectedAccount account;
        account.id = QStringLiteral("devto:1@forem.example.com");
        account.platformId = QStringLiteral("devto");
        account.tier = PlatformTier::openApi;
        account.config = Json { { "base", "https://forem.example.com" }, { "userId", "1" }, { "username", "ada" } };
        const SecretMap secrets { { QStringLiteral("access_token"), key } };
        PostVariant post;
        post.postId = QStringLiteral("p");
        post.title = QStringLiteral("A title");
        post.text = QStringLiteral("Text");
        post.tags = { QStringLiteral("C++"), QStringLiteral("qt") };
        if (const auto result = server.run(adapter.publish(post, account, secrets, server.adapterContext()))) {
            if (result->success)
                check(!result->remoteId.value_or(QString()).isEmpty(), "a published article has DEV's id",
                    result->toString());
            else
                check(result->error && !result->error->message.isEmpty(), "a failure says why", result->toString());
            check(!result->toString().contains(key), "the key is never in a result", result->toString());
        }
        const CreateAttempt attempt { QStringLiteral("k"), DateTime::utc(2026, 3, 1, 12) };
        if (const auto found
            = server.run(adapter.findPublished(post, account, secrets, attempt, server.adapterContext())))
            check(!*found || (*found)->remoteId, "a found article has an id", QString());
    }
    return 0;
}
