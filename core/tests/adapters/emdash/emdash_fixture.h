#pragma once

// A fake EmDash site on 127.0.0.1 after EmDash's documentation of its REST API ("/_emdash/api"): the health
// answer, the "posts" collection (posts made as drafts under a slug each, a taken slug refused with
// SLUG_CONFLICT, read by id or slug, published), the media library (multipart uploads) and the "tag"
// taxonomy's terms, and the site's home page. Every call but the health check must carry
// "Authorization: Bearer <token>" with a token the site made, else the documented INVALID_TOKEN. Answers come
// from the fixtures in tests/fixtures/emdash, named after the documentation's pages. And a fixture that runs
// the EmDash adapter against it on virtual time, with real judges of what it sends (node's
// @portabletext/to-html and busboy, sha256sum).

#include "adapters/adapter_context.h"
#include "adapters/emdash/emdash_adapter.h"
#include "adapters/emdash/emdash_api.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"
#include "wait_for.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace pelmora::testing {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

inline QString str(const Json& value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

/// A JSON text literal of `text`.
inline QByteArray jsonText(const QString& text)
{
    return QByteArray::fromStdString(Json(toStd(text)).dump());
}

/// The token the tests' site made, and one that has run out.
inline const QString emdashToken = QStringLiteral("ec_pat_Zk3v9Q2mX7pL4tR8wY1bN6cH5jD0sF2a");
inline const QString expiredToken = QStringLiteral("ec_pat_Qq1Ww2Ee3Rr4Tt5Yy6Uu7Ii8Oo9Pp0Aa");

class FakeEmDash : public FakeNetwork<FakeEmDash> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_EMDASH_FIXTURES, jsonUtf8, "/_emdash/api/", pathThenMethod };

    FakeEmDash(LoopbackServer& server, Clock clock)
        : FakeNetwork(server)
        , m_clock(std::move(clock))
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    Behaviour error(int status, const QByteArray& code, const QString& message) const
    {
        return fixture(QStringLiteral("reference_api_errors.json"), status,
            { { "code", code }, { "message", jsonText(message) } });
    }

    /// Every post the site holds, oldest first, as it answers them.
    const QList<Json>& posts() const { return m_posts; }
    const QList<Json>& terms() const { return m_terms; }
    /// What each create asked for ("data", "slug", "taxonomies"), in order.
    const QList<Json>& creates() const { return m_creates; }
    /// A post someone else made under `slug`.
    void hold(const QString& slug,
        const Json& content = Json::array({ Json { { "_type", "block" }, { "_key", "other0" } } }),
        const QString& title = QStringLiteral("Someone else's post"))
    {
        store(Json { { "title", toStd(title) }, { "content", content } }, slug, {});
    }
    /// The site has no "tag" taxonomy, no "posts" collection.
    bool tags = true;
    bool postsCollection = true;
    /// The title of the home page: og:site_name, else <title>; none: neither.
    std::optional<QByteArray> siteName = QByteArrayLiteral("Notes &amp; Sketches");
    bool titleOnly = false;
    bool homePageFails = false;

private:
    Behaviour answer(const ReceivedRequest& r)
    {
        if (auto scripted = this->scripted(r))
            return *scripted;
        const QByteArray path = pathOf(r);
        if (path == "/" && r.method == "GET")
            return homePageFails ? Behaviour::of(Behaviour::Mode::truncated) : homePage();
        if (!path.startsWith(shape.routePrefix))
            return Behaviour::reply(
                404, "<!doctype html><title>Not found</title>", { { "Content-Type", "text/html" } });
        const QByteArray route = path.mid(qsizetype(strlen(shape.routePrefix)));
        if (r.method == "GET" && route == "health")
            return fixture(QStringLiteral("reference_api_health.json"));
        const QByteArray auth = r.header("authorization");
        if (auth == "Bearer " + expiredToken.toUtf8())
            return error(401, "INVALID_TOKEN", QStringLiteral("Token expired"));
        if (auth != "Bearer " + emdashToken.toUtf8())
            return error(401, "INVALID_TOKEN", QStringLiteral("Invalid or missing API token"));
        if (route.startsWith("content/posts") && !postsCollection)
            return error(404, "COLLECTION_NOT_FOUND", QStringLiteral("Collection 'posts' not found"));
        if (r.method == "GET" && route == "content/posts")
            return json(200, R"({"data":{"items":[],"nextCursor":null}})");
        if (r.method == "POST" && route == "content/posts")
            return created(r);
        if (r.method == "POST" && route.startsWith("content/posts/") && route.endsWith("/publish"))
            return published(QString::fromUtf8(QByteArray::fromPercentEncoding(route.mid(14).chopped(8))));
        if (r.method == "GET" && route.startsWith("content/posts/"))
            return read(QString::fromUtf8(QByteArray::fromPercentEncoding(route.mid(14))));
        if (r.method == "POST" && route == "media")
            return uploaded(r);
        if (route == "taxonomies/tag/terms" && !tags)
            return error(404, "NOT_FOUND", QStringLiteral("Taxonomy 'tag' not found"));
        if (r.method == "GET" && route == "taxonomies/tag/terms")
            return listTerms();
        if (r.method == "POST" && route == "taxonomies/tag/terms")
            return madeTerm(r);
        return error(404, "NOT_FOUND", QStringLiteral("Not found"));
    }

    Behaviour homePage() const
    {
        QByteArray head;
        if (siteName && !titleOnly)
            head = "<meta property=\"og:site_name\" content=\"" + *siteName + "\"><title>Home | Site</title>";
        else if (siteName)
            head = "<title>" + *siteName + "</title>";
        return Behaviour::reply(200, "<!doctype html><html><head>" + head + "</head><body></body></html>",
            { { "Content-Type", "text/html; charset=utf-8" } });
    }

    Json item(const Json& post) const
    {
        const Values values { { "id", QByteArray::fromStdString(post["id"].get<std::string>()) },
            { "slug", QByteArray::fromStdString(post["slug"].dump()) },
            { "status", QByteArray::fromStdString(post["status"].get<std::string>()) },
            { "data", QByteArray::fromStdString(post["data"].dump()) },
            { "created", QByteArray::fromStdString(post["createdAt"].get<std::string>()) },
            { "published", QByteArray::fromStdString(post["publishedAt"].dump()) } };
        return Json::parse(recorded(QStringLiteral("reference_api_content_item.json"), values).toStdString());
    }

    Json& store(const Json& data, const QString& slug, const Json& taxonomies)
    {
        Json post = Json::object();
        post["id"] = toStd(QStringLiteral("01JQ9P%1").arg(++m_lastId, 20, 10, QLatin1Char('0')));
        post["slug"] = toStd(slug);
        post["status"] = "draft";
        post["data"] = data;
        post["taxonomies"] = taxonomies;
        post["createdAt"] = m_clock().toTimestampUtf8();
        post["publishedAt"] = nullptr;
        m_posts.append(post);
        return m_posts.last();
    }

    Json* find(const QString& idOrSlug)
    {
        for (Json& post : m_posts)
            if (str(post["id"]) == idOrSlug || str(post["slug"]) == idOrSlug)
                return &post;
        return nullptr;
    }

    Behaviour created(const ReceivedRequest& r)
    {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        m_creates.append(body);
        if (!body.is_object() || !body.contains("data") || !body["data"].is_object())
            return error(400, "VALIDATION_ERROR", QStringLiteral("data is required"));
        const QString slug = str(body.value("slug", Json()));
        if (!slug.isEmpty() && find(slug))
            return error(
                409, "SLUG_CONFLICT", QStringLiteral("Slug '%1' already exists in collection 'posts'").arg(slug));
        const Json& post = store(body["data"], slug, body.value("taxonomies", Json::object()));
        return json(201, QByteArray::fromStdString(item(post).dump()));
    }

    Behaviour read(const QString& idOrSlug)
    {
        const Json* post = find(idOrSlug);
        if (!post)
            return error(404, "NOT_FOUND", QStringLiteral("Content item not found"));
        return json(200, QByteArray::fromStdString(item(*post).dump()));
    }

    Behaviour published(const QString& id)
    {
        Json* post = find(id);
        if (!post)
            return error(404, "NOT_FOUND", QStringLiteral("Content item not found"));
        (*post)["status"] = "published";
        (*post)["publishedAt"] = m_clock().toTimestampUtf8();
        return json(200, QByteArray::fromStdString(item(*post).dump()));
    }

    Behaviour uploaded(const ReceivedRequest& r)
    {
        const FormPart* file = nullptr;
        const QList<FormPart> parts = multipartOf(r);
        QString alt;
        QByteArray width = "null";
        QByteArray height = "null";
        for (const FormPart& part : parts) {
            if (part.name == u"file" && !part.fileName.isEmpty())
                file = &part;
            if (part.name == u"alt")
                alt = QString::fromUtf8(part.content);
            if (part.name == u"width")
                width = part.content;
            if (part.name == u"height")
                height = part.content;
        }
        if (!file)
            return error(400, "VALIDATION_ERROR", QStringLiteral("No file provided"));
        const QString id = QStringLiteral("01JQ9M%1").arg(++m_lastMedia, 20, 10, QLatin1Char('0'));
        const QString extension = file->fileName.section(u'.', -1);
        return fixture(QStringLiteral("reference_api_media_upload.json"), 201,
            { { "id", id.toUtf8() }, { "filename", file->fileName.toUtf8() }, { "mimeType", file->contentType },
                { "size", QByteArray::number(file->content.size()) }, { "width", width }, { "height", height },
                { "alt", alt.isEmpty() ? QByteArray("null") : jsonText(alt) }, { "extension", extension.toUtf8() },
                { "base", base().toUtf8() } });
    }

    Behaviour listTerms() const
    {
        Json out = Json::parse(recorded(QStringLiteral("reference_api_taxonomies_terms.json")).toStdString());
        for (const Json& term : m_terms)
            out["data"]["terms"].push_back(term);
        return json(200, QByteArray::fromStdString(out.dump()));
    }

    Behaviour madeTerm(const ReceivedRequest& r)
    {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        const QString slug = str(body.value("slug", Json()));
        for (const Json& term : m_terms)
            if (str(term["slug"]) == slug)
                return error(409, "CONFLICT", QStringLiteral("Term '%1' already exists").arg(slug));
        const QString id = QStringLiteral("01JQ9T%1").arg(m_terms.size() + 1, 20, 10, QLatin1Char('0'));
        const QByteArray answer = recorded(QStringLiteral("reference_api_taxonomies_term.json"),
            { { "id", id.toUtf8() }, { "slug", slug.toUtf8() },
                { "label", QByteArray::fromStdString(body.value("label", Json("")).dump()) } });
        m_terms.append(Json::parse(answer.toStdString())["data"]["term"]);
        return json(201, answer);
    }

    Clock m_clock;
    QList<Json> m_posts;
    QList<Json> m_terms;
    QList<Json> m_creates;
    int m_lastId = 0;
    int m_lastMedia = 0;
};

/// Runs one command of the judge script (emdash_judges.js) with node, tools/node_modules on its module path;
/// gives what it printed.
inline Json emdashJudge(const Json& input)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_EMDASH_TEST_DIR "/emdash_judges.js") });
    if (!node.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << "node did not start (tools/setup installs nodejs)";
        return Json();
    }
    node.write(QByteArray::fromStdString(input.dump()));
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    const QByteArray out = node.readAllStandardOutput();
    if (node.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "the EmDash judge failed: " << node.readAllStandardError().toStdString();
        return Json();
    }
    return Json::parse(out.toStdString(), nullptr, false);
}

/// The adapter against the fake site, on virtual time.
class EmDashTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {})
    {
        return contextFor(QStringLiteral("EmDash"), std::move(options));
    }

    QString site() const { return fake.base(); }
    ConnectInput form(const QString& token = emdashToken) const
    {
        return { { QStringLiteral("site"), site() }, { QStringLiteral("token"), token } };
    }
    ConnectedAccount account(Json extra = Json::object()) const
    {
        ConnectedAccount a;
        a.id = QStringLiteral("emdash:127.0.0.1");
        a.platformId = QStringLiteral("emdash");
        a.tier = PlatformTier::openApi;
        a.config = Json { { "site", toStd(site()) }, { "siteTitle", "Notes & Sketches" } };
        overlayConfig(a.config, extra);
        return a;
    }
    static SecretMap secrets(const QString& token = emdashToken)
    {
        return { { QStringLiteral("access_token"), token },
            { QStringLiteral("token_type"), QStringLiteral("personal-access-token") } };
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& s = secrets())
    {
        auto context = makeContext();
        return run(adapter->publish(v, a, s, *context));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account()); }

    /// The "data" of every create that reached the site.
    QList<Json> createdData() const
    {
        QList<Json> out;
        for (const Json& body : fake.creates())
            out << body.value("data", Json());
        return out;
    }

    FakeEmDash fake { server, time.clock() };
    std::shared_ptr<EmDashAdapter> adapter = std::make_shared<EmDashAdapter>();
};

} // namespace pelmora::testing
