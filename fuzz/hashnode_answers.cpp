// Hashnode answers: GraphQL answers of any shape (data, errors beside data, redirects, pages that are no GraphQL)
// through the client's reader and the publish errors made from them; and the adapter over them: a connect with
// the account's publications, a post's presigned image upload and its publishPost, and the look for a cut-off
// attempt's post. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/hashnode/hashnode_adapter.h"
#include "adapters/hashnode/hashnode_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl endpoint(QStringLiteral("https://gql.example.net/"));
const QString token = QStringLiteral("5f1e0c2a-7b9d-4e3f-a6c8-0d2b4f6e8a1c");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    if (!answers.isEmpty()) {
        const PelmoraResponse response = fuzz::responseOf(answers.first(), endpoint);
        try {
            const Json read = HashnodeApi::readAnswer(response, endpoint.host(), DateTime::utc(2026, 3, 1, 12));
            check(read.is_object(), "the data is an object", QString());
        } catch (const HashnodeError& e) {
            for (const char* label : { "Hashnode post", "Hashnode image 1/2" }) {
                const PublishError mapped = hashnodePublishError(e, QString::fromLatin1(label));
                check(mapped.message.startsWith(QString::fromLatin1(label)), "the message starts with its label",
                    mapped.message);
                check(mapped.statusCode == response.statusCode, "the error keeps the status", mapped.message);
                check(!mapped.retryAfter || mapped.retryAfter->count() >= 0, "a wait is not negative", mapped.message);
                check(!mapped.raw || mapped.raw->size() <= 601, "the raw text is cut", mapped.message);
            }
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        HashnodeAdapter adapter;
        const ConnectInput input { { QStringLiteral("token"), token }, { QStringLiteral("publication"), QString() },
            { QStringLiteral("endpoint"), endpoint.toString() } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::byokApi, input, server.adapterContext()))) {
            check(connected->secrets.value(QStringLiteral("access_token")) == token, "the token is stored as typed",
                connected->account.id);
            check(connected->account.id.startsWith(QStringLiteral("hashnode:"))
                    && connected->account.id.size() > QStringLiteral("hashnode:").size(),
                "an account names its publication", connected->account.id);
            check(!QString::fromStdString(connected->account.config.dump()).contains(token),
                "the token is never in the account's configuration", connected->account.id);
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        HashnodeAdapter adapter;
        ConnectedAccount account;
        account.id = QStringLiteral("hashnode:65b2e1d3c8a0f4b6d7e91234");
        account.platformId = QStringLiteral("hashnode");
        account.tier = PlatformTier::byokApi;
        account.config = Json { { "publicationId", "65b2e1d3c8a0f4b6d7e91234" }, { "username", "ada" },
            { "endpoint", endpoint.toString().toStdString() } };
        const SecretMap secrets { { QStringLiteral("access_token"), token } };
        PostVariant post;
        post.postId = QStringLiteral("p");
        post.title = QStringLiteral("A title");
        post.text = QStringLiteral("Text");
        post.tags = { QStringLiteral("News"), QStringLiteral("news!") };
        MediaAttachment image;
        image.id = QStringLiteral("m");
        image.mimeType = QStringLiteral("image/gif");
        image.fileName = QStringLiteral("a.gif");
        post.media = { image };
        if (const auto result = server.run(adapter.publish(post, account, secrets, server.adapterContext()))) {
            if (result->success)
                check(!result->remoteId.value_or(QString()).isEmpty(), "a published post has Hashnode's id",
                    result->toString());
            else
                check(result->error && !result->error->message.isEmpty(), "a failure says why", result->toString());
            check(!result->toString().contains(token), "the token is never in a result", result->toString());
        }
        const CreateAttempt attempt { QStringLiteral("k"), DateTime::utc(2026, 3, 1, 12) };
        if (const auto found
            = server.run(adapter.findPublished(post, account, secrets, attempt, server.adapterContext())))
            check(!*found || (*found)->remoteId, "a found post has an id", QString());
    }
    return 0;
}
