#include "hashnode_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

class HashnodeApiTest : public HashnodeTest {
protected:
    /// The publish error of one call answered by `answer`, at the step "Hashnode post".
    PublishError errorOf(Behaviour answer)
    {
        fake.onOperation(q("PublishPost"), { std::move(answer) });
        auto context = makeContext();
        HashnodeApi api(*context, hashnodeToken, QUrl(fake.endpoint()));
        auto call = [&api]() { return api.call(hashnode_documents::publishPost, Json { { "input", input() } }); };
        return failure<AdapterException>(guardHashnode(q("Hashnode post"), time.clock(), call)).error();
    }
    static Json input()
    {
        return Json { { "publicationId", toStd(blogId) }, { "title", "T" }, { "contentMarkdown", "Body" } };
    }
    static Json error(const char* message, std::optional<const char*> code = std::nullopt)
    {
        Json e { { "message", message } };
        if (code)
            e["extensions"] = Json { { "code", *code } };
        return e;
    }
};

TEST_F(HashnodeApiTest, SendsTheDocumentWithTheTokenAsItIsAndReturnsTheData)
{
    auto context = makeContext();
    HashnodeApi api(*context, hashnodeToken, QUrl(fake.endpoint()));
    const Json data = run(api.call(hashnode_documents::me));
    EXPECT_EQ(stringOf(data["me"]["username"]), q("ada"));
    const ReceivedRequest& sent = server.requests().last();
    EXPECT_EQ(sent.header("authorization"), hashnodeToken.toUtf8());
    EXPECT_EQ(sent.header("accept"), "application/json");
    const Json body = Json::parse(sent.body.toStdString());
    // No variables: the member is left out.
    EXPECT_FALSE(body.contains("variables"));
    EXPECT_EQ(stringOf(body["query"]), hashnode_documents::me);
}

// Every failure of a call, through the mapping of a publish step: GraphQL errors win over data, on any status.
TEST_F(HashnodeApiTest, ErrorTable)
{
    struct Case {
        const char* name;
        Behaviour answer;
        PublishErrorKind kind;
        QString message;
        bool retryable = false;
        std::optional<std::chrono::milliseconds> wait {};
        bool notAllowed = false;
    };
    const QString host = q("127.0.0.1");
    const Json post { { "publishPost", { { "post", { { "id", "66c3f2e4d9b1a5c7e8f00001" } } } } } };
    const QList<Case> cases = {
        { "two errors, the second coded: both messages, no code",
            FakeHashnode::errors(Json::array({ error("first went wrong"), error("second", "NOT_FOUND") })),
            PublishErrorKind::platform, q("Hashnode post: first went wrong; second") },
        { "errors beside data win",
            FakeHashnode::errors(Json::array({ error("Tag limit exceeded", "BAD_USER_INPUT") }), post),
            PublishErrorKind::validation, q("Hashnode post: Tag limit exceeded") },
        { "no data, no errors", FakeHashnode::json(200, "{}"), PublishErrorKind::platform,
            q("Hashnode post: %1 did not answer with GraphQL (HTTP 200)").arg(host) },
        { "an HTML page", Behaviour::reply(200, "<html>hi</html>", { { "Content-Type", "text/html" } }),
            PublishErrorKind::platform, q("Hashnode post: %1 did not answer with GraphQL (HTTP 200)").arg(host) },
        { "rate limited by status", FakeHashnode::json(429, "{}", { { "Retry-After", "17" } }), PublishErrorKind::quota,
            q("Hashnode post: Hashnode rate limit reached"), true, 17s },
        { "rate limited by code", FakeHashnode::errors(Json::array({ error("slow down", "TOO_MANY_REQUESTS") })),
            PublishErrorKind::quota, q("Hashnode post: Hashnode rate limit reached"), true },
        { "unauthenticated", FakeHashnode::errors(Json::array({ error("Invalid token", "UNAUTHENTICATED") })),
            PublishErrorKind::auth, q("Hashnode post: Hashnode rejected the access token; reconnect the account") },
        { "401 without a body", FakeHashnode::json(401, ""), PublishErrorKind::auth,
            q("Hashnode post: Hashnode rejected the access token; reconnect the account") },
        { "forbidden, Pro", FakeHashnode::errors(Json::array({ error("Requires a PRO plan", "FORBIDDEN") })),
            PublishErrorKind::configuration,
            q("Hashnode post: Hashnode only allows API access for blogs on Hashnode Pro. Upgrade the blog (Dashboard "
              "> Billing) or use the hand-off option.") },
        { "forbidden, a word holding the letters",
            FakeHashnode::errors(Json::array({ error("Not the owner of this profile", "FORBIDDEN") })),
            PublishErrorKind::configuration,
            q("Hashnode post: Hashnode only allows API access for blogs on Hashnode Pro. Upgrade the blog (Dashboard "
              "> Billing) or use the hand-off option.") },
        { "forbidden otherwise", FakeHashnode::errors(Json::array({ error("Not a member", "FORBIDDEN") })),
            PublishErrorKind::auth, q("Hashnode post: this token may not post to the publication (Not a member)"),
            false, std::nullopt, true },
        { "403 without a code", FakeHashnode::json(403, "{}"), PublishErrorKind::auth,
            q("Hashnode post: this token may not post to the publication (HTTP 403 from %1)").arg(host), false,
            std::nullopt, true },
        { "a token for no publication",
            FakeHashnode::errors(Json::array({ error("Publication not found", "NOT_FOUND") })),
            PublishErrorKind::configuration, q("Hashnode post: the publication was not found; reconnect the account") },
        { "400 without a code is an input error",
            FakeHashnode::errors(Json::array({ error("Title is required") }), std::nullopt, 400),
            PublishErrorKind::validation, q("Hashnode post: Title is required") },
        { "400 with another code is the platform's",
            FakeHashnode::errors(Json::array({ error("odd", "SOMETHING_ELSE") }), std::nullopt, 400),
            PublishErrorKind::platform, q("Hashnode post: odd") },
        { "validation failed",
            FakeHashnode::errors(Json::array({ error("Unknown field", "GRAPHQL_VALIDATION_FAILED") })),
            PublishErrorKind::validation, q("Hashnode post: Unknown field") },
        { "too large", FakeHashnode::json(413, "{}"), PublishErrorKind::validation,
            q("Hashnode post: HTTP 413 from %1").arg(host) },
        { "internal error", FakeHashnode::errors(Json::array({ error("boom", "INTERNAL_SERVER_ERROR") })),
            PublishErrorKind::network, q("Hashnode post: boom"), true },
        { "502", FakeHashnode::json(502, "{}"), PublishErrorKind::network,
            q("Hashnode post: HTTP 502 from %1").arg(host), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishError e = errorOf(c.answer);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message) << e.message.toStdString();
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.statusCode, c.answer.status);
        if (c.wait) {
            EXPECT_EQ(e.retryAfter, c.wait);
        }
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
    }
}

// A redirect names where the API went (the HTTP client follows one of a GET only; a POST's is read here), and
// during publishing asks for the endpoint to be set.
TEST_F(HashnodeApiTest, ARedirectNamesTheNewAddress)
{
    PelmoraResponse moved;
    moved.statusCode = 301;
    moved.headers.insert(q("location"), q("https://gql.hashnode.com/"));
    moved.uri = QUrl(q("https://api.hashnode.com/"));
    const auto read = [&moved]() -> HashnodeError {
        try {
            HashnodeApi::readAnswer(moved, q("api.hashnode.com"), DateTime::utc(2026, 3, 1));
        } catch (const HashnodeError& e) {
            return e;
        }
        throw std::runtime_error("no error");
    };
    const HashnodeError e = read();
    EXPECT_EQ(e.text(), q("Hashnode's API at api.hashnode.com answered HTTP 301 (moved to https://gql.hashnode.com/)"));
    EXPECT_FALSE(e.code());
    const PublishError mapped = hashnodePublishError(e, q("Hashnode post"));
    EXPECT_EQ(mapped.kind, PublishErrorKind::configuration);
    EXPECT_EQ(mapped.message,
        q("Hashnode post: Hashnode's API at api.hashnode.com answered HTTP 301 (moved to https://gql.hashnode.com/). "
          "Reconnect the account, or set the API endpoint (advanced) to Hashnode's current GraphQL address."));
    moved.headers.clear();
    EXPECT_EQ(read().text(), q("Hashnode's API at api.hashnode.com answered HTTP 301"));
}

TEST_F(HashnodeApiTest, TheErrorsTextNamesTheFirstCodeOrTheStatus)
{
    auto context = makeContext();
    HashnodeApi api(*context, hashnodeToken, QUrl(fake.endpoint()));
    fake.onOperation(q("PelmoraMe"),
        { FakeHashnode::errors(Json::array({ error("a", "NOT_FOUND"), error("b") })), FakeHashnode::json(502, "{}") });
    const HashnodeError coded = failure<HashnodeError>(api.call(hashnode_documents::me));
    EXPECT_EQ(coded.message(), q("HashnodeError(NOT_FOUND: a; b)"));
    EXPECT_EQ(coded.code(), q("NOT_FOUND"));
    const HashnodeError uncoded = failure<HashnodeError>(api.call(hashnode_documents::me));
    EXPECT_EQ(uncoded.message(), q("HashnodeError(502: HTTP 502 from 127.0.0.1)"));
}

TEST_F(HashnodeApiTest, TheRawTextIsCutAt600Characters)
{
    const std::string words(2000, 'w');
    const PublishError e = errorOf(FakeHashnode::errors(Json::array({ Json { { "message", words } } })));
    ASSERT_TRUE(e.raw);
    EXPECT_EQ(e.raw->size(), 601);
    EXPECT_TRUE(e.raw->endsWith(QChar(0x2026)));
}

TEST_F(HashnodeApiTest, TheEndpointRule)
{
    struct Case {
        std::optional<QUrl> given;
        QUrl expected;
    };
    const Case cases[] = {
        { std::nullopt, hashnodeDefaultEndpoint },
        { QUrl(), hashnodeDefaultEndpoint },
        { QUrl(q("https://api.hashnode.com")), hashnodeDefaultEndpoint },
        { QUrl(q("https://API.Hashnode.com/graphql")), hashnodeDefaultEndpoint },
        { QUrl(q("relative/path")), hashnodeDefaultEndpoint },
        { QUrl(q("https://gql.example.net/v2")), QUrl(q("https://gql.example.net/v2")) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashnodeEndpointOrDefault(c.given), c.expected)
            << (c.given ? c.given->toString().toStdString() : "none");
}

TEST_F(HashnodeApiTest, ATimeOutAndALostConnectionAreRetryableNetworkErrorsOfTheStep)
{
    struct Case {
        Behaviour answer;
        QString message;
        bool clockRuns;
    };
    const Case cases[] = {
        { Behaviour::of(Behaviour::Mode::neverAnswer), q("Hashnode image 1/2: timed out"), true },
        { Behaviour::of(Behaviour::Mode::resetMidBody, 3), q("Hashnode image 1/2: network error"), false },
    };
    for (const Case& c : cases) {
        fake.onOperation(q("CreateImageUpload"), { c.answer });
        auto context = makeContext();
        HashnodeApi api(*context, hashnodeToken, QUrl(fake.endpoint()));
        auto call = [&api]() {
            return api.call(
                hashnode_documents::createImageUpload, Json { { "input", { { "contentType", "image/png" } } } });
        };
        if (c.clockRuns)
            keepAdvancing(10s);
        const PublishError e
            = failure<AdapterException>(guardHashnode(q("Hashnode image 1/2"), time.clock(), call)).error();
        stopAdvancing();
        EXPECT_EQ(e.kind, PublishErrorKind::network);
        EXPECT_EQ(e.message, c.message) << e.message.toStdString();
        EXPECT_TRUE(e.retryable);
    }
}

} // namespace
} // namespace pelmora::testing
