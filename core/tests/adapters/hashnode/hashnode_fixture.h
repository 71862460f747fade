#pragma once

// A fake of Hashnode's GraphQL API on 127.0.0.1 after its documentation (apidocs.hashnode.com): every call is
// a POST of {"query", "variables"} to one address with the personal access token as the Authorization header
// itself, the answer {"data"} or {"errors"} (UNAUTHENTICATED without a token it knows). It knows the signed-in
// user and their publications, a publication by id or host and its posts (newest first, paged by cursor),
// publishPost, and the presigned image upload: a slot, the PUT of the bytes to it, the confirmation. Answers
// come from the fixtures in tests/fixtures/hashnode where they are recorded. A test scripts an operation's
// answers by its name, or has one performed and its answer cut off on the way back.
//
// And the fixture that runs the adapter against it on virtual time; after each test, every document the
// client sent is judged by npm graphql against the schema written from Hashnode's documentation.

#include "adapters/adapter_context.h"
#include "adapters/hashnode/hashnode_adapter.h"
#include "adapters/hashnode/hashnode_api.h"

#include "../adapter_fixture.h"
#include "node_script.h"
#include "wait_for.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

inline const QString hashnodeToken = QStringLiteral("5f1e0c2a-7b9d-4e3f-a6c8-0d2b4f6e8a1c");
inline const QString hashnodeUserId = QStringLiteral("64a1f0c2b7d9e3a5c6f80123");
inline const QString blogId = QStringLiteral("65b2e1d3c8a0f4b6d7e91234");

class FakeHashnode : public FakeNetwork<FakeHashnode> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_HASHNODE_FIXTURES, jsonUtf8, "", methodThenPath };

    struct Blog {
        QString id;
        QString title;
        QString url;
    };

    FakeHashnode(LoopbackServer& server, Clock clock)
        : FakeNetwork(server)
        , m_clock(std::move(clock))
    {
        m_blogs = { { blogId, q("Ada's notes"), q("https://ada.hashnode.dev") } };
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    QString endpoint() const { return base() + u'/'; }
    void setBlogs(QList<Blog> blogs) { m_blogs = std::move(blogs); }
    /// The answers of one operation ("PublishPost"), in turn; the last one repeats.
    void onOperation(const QString& name, QList<Behaviour> answers) { m_operations[name] = std::move(answers); }
    /// The operation is performed, and its answer cut off on the way back (`times` times).
    void cutAnswerOf(const QString& name, int times = 1) { m_cut[name] = times; }

    /// Every post the publication holds, oldest first, as it answers them.
    const QList<Json>& posts() const { return m_posts; }
    /// A post made earlier, published at `at`.
    void hold(const QString& title, const DateTime& at) { m_posts.append(newPost(title, at)); }
    /// The GraphQL requests received, in order: {"query", "variables"}.
    QList<Json> calls() const
    {
        QList<Json> out;
        for (const ReceivedRequest& r : m_server.requests())
            if (r.method == "POST" && pathOf(r) == "/")
                out << Json::parse(r.body.toStdString(), nullptr, false);
        return out;
    }
    /// The variables of every call of the operation.
    QList<Json> variablesOf(const QString& operation) const
    {
        QList<Json> out;
        for (const Json& call : calls())
            if (operationOf(call) == operation)
                out << call.value("variables", Json::object());
        return out;
    }
    int countOf(const QString& operation) const { return static_cast<int>(variablesOf(operation).size()); }
    /// The image PUTs received.
    QList<ReceivedRequest> uploads() const { return requestsMatching("PUT", "/upload/", true); }

    static QString operationOf(const Json& call)
    {
        static const QRegularExpression name(QStringLiteral("^\\s*(?:query|mutation)\\s+(\\w+)"));
        const QString query = call.is_object() ? toQString(call.value("query", std::string())) : QString();
        return name.match(query).captured(1);
    }
    /// {"data": data}.
    static Behaviour data(const Json& data, int status = 200)
    {
        return json(status, QByteArray::fromStdString(Json { { "data", data } }.dump()));
    }
    /// {"errors": [...]} (with "data" when given).
    static Behaviour errors(
        const Json& errors, std::optional<Json> data = std::nullopt, int status = 200, Headers headers = {})
    {
        Json body { { "errors", errors } };
        if (data)
            body["data"] = *data;
        return json(status, QByteArray::fromStdString(body.dump()), std::move(headers));
    }

private:
    QList<ReceivedRequest> requestsMatching(const QByteArray& method, const QByteArray& prefix, bool) const
    {
        QList<ReceivedRequest> out;
        for (const ReceivedRequest& r : m_server.requests())
            if (r.method == method && pathOf(r).startsWith(prefix))
                out << r;
        return out;
    }

    Json newPost(const QString& title, const DateTime& at)
    {
        const QString id = QStringLiteral("66c3f2e4d9b1a5c7e8f0%1").arg(++m_next, 4, 16, QLatin1Char('0'));
        const QString slug = title.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), q("-"));
        return Json { { "id", toStd(id) }, { "slug", toStd(slug) }, { "title", toStd(title) },
            { "url", toStd(m_blogs.first().url + u'/' + slug) }, { "publishedAt", toStd(at.toUtc().toIso8601()) } };
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        if (auto scripted = this->scripted(r))
            return *scripted;
        const QByteArray path = pathOf(r);
        if (r.method == "PUT" && path.startsWith("/upload/"))
            return Behaviour::reply(200);
        if (r.method != "POST" || path != "/")
            return Behaviour::reply(404, "<!doctype html><title>404</title>", { { "Content-Type", "text/html" } });
        if (QString::fromUtf8(r.header("authorization")) != hashnodeToken)
            return fixture(q("errors_unauthenticated.json"));
        const Json call = Json::parse(r.body.toStdString(), nullptr, false);
        const QString operation = operationOf(call);
        if (auto it = m_operations.find(operation); it != m_operations.end() && !it->second.isEmpty()) {
            QList<Behaviour>& list = it->second;
            return list.size() > 1 ? list.takeFirst() : list.first();
        }
        Behaviour out = perform(operation, call.value("variables", Json::object()));
        if (auto cut = m_cut.find(operation); cut != m_cut.end() && cut->second > 0) {
            --cut->second;
            out.mode = Behaviour::Mode::truncated;
            out.cutAfter = 5;
        }
        return out;
    }

    Behaviour perform(const QString& operation, const Json& variables)
    {
        if (operation == u"PelmoraMe") {
            QStringList edges;
            for (const Blog& blog : m_blogs)
                edges << toQString(Json {
                    { "node",
                        { { "id", toStd(blog.id) }, { "title", toStd(blog.title) }, { "url", toStd(blog.url) } } } }
                                       .dump());
            return fixture(q("queries_me.json"), 200,
                { { "userId", hashnodeUserId.toUtf8() }, { "username", "ada" },
                    { "edges", edges.join(u',').toUtf8() } });
        }
        if (operation == u"PelmoraPublication") {
            const QString id = toQString(variables.value("id", std::string()));
            const QString host = toQString(variables.value("host", std::string()));
            for (const Blog& blog : m_blogs)
                if (blog.id == id || QUrl(blog.url).host() == host)
                    return fixture(q("queries_publication.json"), 200,
                        { { "id", blog.id.toUtf8() }, { "title", blog.title.toUtf8() }, { "url", blog.url.toUtf8() } });
            return data(Json { { "publication", nullptr } });
        }
        if (operation == u"CreateImageUpload") {
            const QString key = QStringLiteral("uploads/%1/%2").arg(++m_next).arg(q("image"));
            return data(Json { { "createImageUploadURL",
                { { "presignedPut",
                    { { "url", toStd(base() + QStringLiteral("/upload/") + key) },
                        { "cdnUrl", toStd(q("https://cdn.hashnode.com/res/hashnode/image/") + key) },
                        { "key", toStd(key) } } } } } });
        }
        if (operation == u"ConfirmImageUpload") {
            const QString key = toQString(variables["input"].value("key", std::string()));
            return data(Json { { "confirmImageUpload",
                { { "ok", true }, { "cdnUrl", toStd(q("https://cdn.hashnode.com/res/hashnode/image/") + key) } } } });
        }
        if (operation == u"PublishPost") {
            const Json input = variables.value("input", Json::object());
            Json post = newPost(toQString(input.value("title", std::string())), m_clock());
            post["input"] = input;
            m_posts.append(post);
            return data(Json { { "publishPost",
                { { "post", { { "id", post["id"] }, { "slug", post["slug"] }, { "url", post["url"] } } } } } });
        }
        if (operation == u"PelmoraOwnPosts") {
            const int first = variables.value("first", 20);
            const int offset = variables.contains("after") ? std::stoi(variables["after"].get<std::string>()) : 0;
            Json edges = Json::array();
            const int total = static_cast<int>(m_posts.size());
            for (int i = offset; i < std::min(total, offset + first); ++i) {
                const Json& post = m_posts[total - 1 - i];
                edges.push_back(Json { { "cursor", std::to_string(i + 1) },
                    { "node",
                        { { "id", post["id"] }, { "title", post["title"] }, { "url", post["url"] },
                            { "publishedAt", post["publishedAt"] } } } });
            }
            const bool more = offset + first < total;
            return data(Json { { "publication",
                { { "posts",
                    { { "edges", edges },
                        { "pageInfo",
                            { { "hasNextPage", more }, { "endCursor", std::to_string(offset + first) } } } } } } } });
        }
        return errors(Json::array({ Json { { "message", "Cannot query this operation" },
                          { "extensions", { { "code", "GRAPHQL_VALIDATION_FAILED" } } } } }),
            std::nullopt, 400);
    }

    Clock m_clock;
    QList<Blog> m_blogs;
    QList<Json> m_posts;
    std::map<QString, QList<Behaviour>> m_operations;
    std::map<QString, int> m_cut;
    int m_next = 0;
};

/// The verdicts of npm graphql on `calls`: each document parsed, validated against the schema written from
/// Hashnode's documentation, its variables coerced to the schema's types; one list of errors per call.
inline Json judgeGraphql(const QList<Json>& calls)
{
    Json requests = Json::array();
    for (const Json& call : calls)
        requests.push_back(Json { { "query", call.value("query", std::string()) },
            { "variables", call.value("variables", Json::object()) } });
    return runNodeScript(QStringLiteral(PELMORA_HASHNODE_TEST_DIR "/graphql_judge.js"),
        Json { { "schema", PELMORA_HASHNODE_FIXTURES "/schema.graphql" }, { "requests", requests } });
}

/// The adapter against the fake API, on virtual time; every GraphQL request it sent is judged at the end.
class HashnodeTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }
    void TearDown() override
    {
        const QList<Json> sent = fake.calls();
        if (!sent.isEmpty() && judged) {
            const Json verdicts = judgeGraphql(sent);
            for (std::size_t i = 0; i < verdicts.size(); ++i)
                EXPECT_TRUE(verdicts[i]["errors"].empty())
                    << "Hashnode's schema refuses " << sent[static_cast<qsizetype>(i)].dump() << ": "
                    << verdicts[i].dump();
        }
        AdapterTest::TearDown();
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {}, MediaHostPtr host = nullptr)
    {
        return contextFor(QStringLiteral("Hashnode"), std::move(options), nullptr, std::move(host));
    }
    ConnectInput form(const QString& publication = QString()) const
    {
        return { { q("token"), hashnodeToken }, { q("publication"), publication }, { q("endpoint"), fake.endpoint() } };
    }
    ConnectedAccount account(Json extra = Json::object()) const
    {
        ConnectedAccount a = accountOf(q("hashnode:") + blogId, q("hashnode"), PlatformTier::byokApi, q("Ada's notes"));
        a.config = Json { { "publicationId", toStd(blogId) }, { "publicationUrl", "https://ada.hashnode.dev" },
            { "username", "ada" }, { "endpoint", toStd(fake.endpoint()) } };
        overlayConfig(a.config, extra);
        return a;
    }
    static SecretMap secrets() { return { { q("access_token"), hashnodeToken }, { q("token_type"), q("PAT") } }; }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, AdapterContextOptions options = {})
    {
        auto context = makeContext(std::move(options));
        return run(adapter->publish(v, a, secrets(), *context));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account()); }
    /// The post inputs publishPost received.
    QList<Json> inputs() const
    {
        QList<Json> out;
        for (const Json& v : fake.variablesOf(q("PublishPost")))
            out << v.value("input", Json::object());
        return out;
    }

    FakeHashnode fake { server, time.clock() };
    std::shared_ptr<HashnodeAdapter> adapter = std::make_shared<HashnodeAdapter>();
    /// Whether the requests are judged at the end (a test that sends malformed documents on purpose says no).
    bool judged = true;
};

} // namespace pelmora::testing
