#pragma once

// A fake WriteFreely server on 127.0.0.1 after WriteFreely's API documentation (developers.write.as/docs/api):
// the sign-in that swaps a user name and password for a token, the user's blogs, posts created in a blog (with
// "Authorization: Token <token>") or anonymously, the user's posts listed newest first, and the token revoked.
// The same server answers the image host's photo upload (the bare token as "Authorization"). Answers come from
// the fixtures in tests/fixtures/writefreely, named after the documentation's sections. And a fixture that runs
// the WriteFreely adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/writefreely/writefreely_adapter.h"
#include "adapters/writefreely/writefreely_api.h"
#include "auth/oauth2.h"

#include "../adapter_fixture.h"
#include "multipart_parts.h"
#include "test_media_host.h"
#include "wait_for.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

namespace pelmora::testing {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

inline const QString wfUser = QStringLiteral("matt");
inline const QString wfPassword = QStringLiteral("correct horse battery");
inline const QString wfToken = QStringLiteral("00000000-0000-4000-8000-00000000c0de");

class FakeWriteFreely : public FakeNetwork<FakeWriteFreely> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_WRITEFREELY_FIXTURES, jsonUtf8, "/api/", pathThenMethod };

    FakeWriteFreely(LoopbackServer& server, Clock clock)
        : FakeNetwork(server)
        , m_clock(std::move(clock))
    {
        m_blogs << QStringLiteral("matt") << QStringLiteral("notes");
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    /// The documented error body.
    Behaviour error(int status, const QByteArray& message, Headers headers = {}) const
    {
        return fixture(QStringLiteral("api_errors.json"), status,
            { { "code", QByteArray::number(status) }, { "message", message } }, std::move(headers));
    }
    /// Forgets what the test scripted on every route the adapter calls.
    void clearScripts()
    {
        for (const char* route : { "auth/login", "collections/matt/posts", "posts", "photos/upload" })
            on(route, {});
        for (const char* route : { "me/collections", "me/posts" })
            on("GET", route, {});
        on("DELETE", "auth/me", {});
    }
    /// The blog is deleted on the server.
    void removeBlog(const QString& alias) { m_blogs.removeAll(alias); }
    /// Anonymous posts are refused, as on a server that turned them off.
    void refuseAnonymous() { m_anonymous = false; }

    /// Every post the server holds, oldest first, as it answers them.
    const QList<Json>& posts() const { return m_posts; }
    /// The tokens the server still takes.
    const QStringList& tokens() const { return m_tokens; }
    /// The photos the image host took: their bytes by file name.
    const QList<FormPart>& photos() const { return m_photos; }

private:
    Behaviour answer(const ReceivedRequest& r)
    {
        if (auto scripted = this->scripted(r))
            return *scripted;
        const QByteArray path = pathOf(r);
        if (!path.startsWith(shape.routePrefix))
            return Behaviour::reply(404, "<!doctype html><title>404 page not found</title>",
                { { "Content-Type", "text/html; charset=utf-8" } });
        const QByteArray route = path.mid(qsizetype(strlen(shape.routePrefix)));
        if (r.method == "POST" && route == "auth/login")
            return login(r);
        if (r.method == "POST" && route == "photos/upload")
            return photo(r);
        if (r.method == "POST" && route == "posts" && r.header("authorization").isEmpty())
            return m_anonymous ? created(r, std::nullopt)
                               : error(403, "Anonymous posting is disabled on this instance.");
        if (!signedIn(r))
            return error(401, "Invalid access token.");
        if (r.method == "GET" && route == "me/collections")
            return collections();
        if (r.method == "GET" && route == "me/posts")
            return listing();
        if (r.method == "DELETE" && route == "auth/me") {
            m_tokens.removeAll(tokenOf(r));
            return Behaviour::reply(204);
        }
        static const QRegularExpression blogPosts(QStringLiteral("\\Acollections/([a-z0-9-]+)/posts\\z"));
        if (const auto m = blogPosts.match(QString::fromUtf8(route)); r.method == "POST" && m.hasMatch()) {
            if (!m_blogs.contains(m.captured(1)))
                return error(404, "Collection doesn't exist.");
            return created(r, m.captured(1));
        }
        return error(404, "Page not found.");
    }

    static QString tokenOf(const ReceivedRequest& r)
    {
        const QByteArray auth = r.header("authorization");
        return QString::fromLatin1(auth.startsWith("Token ") ? auth.mid(6) : auth);
    }
    bool signedIn(const ReceivedRequest& r) const
    {
        return r.header("authorization").startsWith("Token ") && m_tokens.contains(tokenOf(r));
    }

    Behaviour login(const ReceivedRequest& r)
    {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || body.value("alias", std::string()).empty())
            return error(400, "Expected JSON with alias and pass.");
        if (body.value("alias", std::string()) != wfUser.toStdString())
            return error(404, "User doesn't exist.");
        if (body.value("pass", std::string()) != wfPassword.toStdString())
            return error(401, "Incorrect password.");
        // A fresh token per sign-in, as the server makes them.
        const QString token = m_tokens.isEmpty() && m_logins == 0 ? wfToken : wfToken + QString::number(m_logins);
        ++m_logins;
        m_tokens << token;
        return fixture(QStringLiteral("api_authenticate-a-user.json"), 200,
            { { "token", token.toUtf8() }, { "username", wfUser.toUtf8() } });
    }

    Behaviour collections() const
    {
        Json answer = Json::parse(recorded(QStringLiteral("api_retrieve-user-s-collections.json"),
            { { "base",
                base().toUtf8() } }).toStdString());
        Json kept = Json::array();
        for (const Json& blog : answer["data"])
            if (m_blogs.contains(toQString(blog.value("alias", std::string()))))
                kept.push_back(blog);
        answer["data"] = kept;
        return json(200, QByteArray::fromStdString(answer.dump()));
    }

    Behaviour listing() const
    {
        Json answer = Json::parse(recorded(QStringLiteral("api_retrieve-user-s-posts.json")).toStdString());
        for (auto it = m_posts.crbegin(); it != m_posts.crend(); ++it)
            if (it->contains("collection"))
                answer["data"].push_back(*it);
        return json(200, QByteArray::fromStdString(answer.dump()));
    }

    Behaviour created(const ReceivedRequest& r, const std::optional<QString>& alias)
    {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("body") || !body["body"].is_string())
            return error(400, "Post body is required.");
        const QString id = QStringLiteral("rf3t35fkax%1").arg(++m_lastId, 4, 10, QLatin1Char('0'));
        const QString title = toQString(body.value("title", std::string()));
        QString slug = toQString(body.value("slug", std::string()));
        if (slug.isEmpty())
            slug = title.isEmpty() ? id
                                   : title.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), q("-"));
        const QString fixtureName
            = alias ? QStringLiteral("api_publish-a-collection-post.json") : QStringLiteral("api_publish-a-post.json");
        Json post = Json::parse(recorded(fixtureName,
            { { "id", id.toUtf8() }, { "slug", slug.toUtf8() },
                { "created", QByteArray::fromStdString(m_clock().toTimestampUtf8()) },
                { "alias", alias.value_or(QString()).toUtf8() }, { "base", base().toUtf8() } })
                                    .toStdString())["data"];
        post["title"] = toStd(title);
        post["body"] = body["body"];
        post["language"] = body.value("lang", std::string());
        post["rtl"] = body.value("rtl", false);
        if (body.contains("font"))
            post["appearance"] = body["font"];
        m_posts.append(post);
        return json(201, QByteArray::fromStdString(Json { { "code", 201 }, { "data", post } }.dump()));
    }

    Behaviour photo(const ReceivedRequest& r)
    {
        if (!m_tokens.contains(QString::fromLatin1(r.header("authorization"))))
            return error(401, "Invalid access token.");
        for (const FormPart& part : multipartOf(r))
            if (part.name == u"file" && !part.content.isEmpty()) {
                m_photos << part;
                const QString id = QStringLiteral("p%1").arg(m_photos.size());
                return fixture(QStringLiteral("snapas_upload-a-photo.json"), 201,
                    { { "id", id.toUtf8() }, { "filename", part.fileName.toUtf8() },
                        { "size", QByteArray::number(part.content.size()) },
                        { "ext", part.fileName.section(u'.', -1).toUtf8() } });
            }
        return error(400, "Expected a file.");
    }

    Clock m_clock;
    QStringList m_blogs;
    QStringList m_tokens;
    QList<Json> m_posts;
    QList<FormPart> m_photos;
    bool m_anonymous = true;
    int m_lastId = 0;
    int m_logins = 0;
};

/// The adapter against the fake server, on virtual time, the image host and the main hosted instance both at
/// the fake (so that the image host may be switched on).
class WriteFreelyTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
        adapter->setHosts(WriteFreelyHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) });
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {})
    {
        return contextFor(QStringLiteral("WriteFreely"), std::move(options), nullptr, withHost ? host : nullptr);
    }

    ConnectInput form(const QString& user = wfUser, const QString& password = wfPassword) const
    {
        return { { q("instance"), fake.base() }, { q("username"), user }, { q("password"), password } };
    }
    ConnectResult connect(const ConnectInput& input, PlatformTier tier = PlatformTier::openApi)
    {
        auto context = makeContext();
        return run(adapter->connect(tier, input, *context));
    }
    ConnectException refusal(const ConnectInput& input, PlatformTier tier = PlatformTier::openApi)
    {
        auto context = makeContext();
        return failure<ConnectException>(adapter->connect(tier, input, *context));
    }

    /// The signed-in account of the blog "matt", with the token the fake took at a sign-in.
    ConnectedAccount account(Json extra = Json::object()) const
    {
        ConnectedAccount a = accountOf(
            q("writefreely:matt@127.0.0.1/matt"), q("writefreely"), PlatformTier::openApi, q("Matt (127.0.0.1)"));
        a.config = Json { { "instance", toStd(fake.base()) }, { "anonymous", false }, { "username", "matt" },
            { "alias", "matt" }, { "collectionUrl", toStd(fake.base() + q("/matt/")) }, { "collectionTitle", "Matt" } };
        overlayConfig(a.config, extra);
        return a;
    }
    ConnectedAccount anonymousAccount() const
    {
        ConnectedAccount a = accountOf(
            q("writefreely-anon:127.0.0.1"), q("writefreely"), PlatformTier::openApi, q("Anonymous (127.0.0.1)"));
        a.config = Json { { "instance", toStd(fake.base()) }, { "anonymous", true } };
        return a;
    }
    /// Signs in on the fake once, so that its token is one the server takes.
    SecretMap secrets()
    {
        if (m_secrets.isEmpty())
            m_secrets = connect(form()).secrets;
        return m_secrets;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, const SecretMap& s)
    {
        auto context = makeContext();
        return run(adapter->publish(v, a, s, *context));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account(), secrets()); }

    /// The JSON bodies of every create that reached the server, in a blog or anonymous.
    QList<Json> createdBodies() const
    {
        QList<Json> out = fake.bodiesOf("collections/matt/posts");
        out << fake.bodiesOf("posts");
        return out;
    }

    FakeWriteFreely fake { server, time.clock() };
    std::shared_ptr<WriteFreelyAdapter> adapter = std::make_shared<WriteFreelyAdapter>();
    std::shared_ptr<TestMediaHost> host = std::make_shared<TestMediaHost>();
    bool withHost = true;

private:
    SecretMap m_secrets;
};

/// The HTML that cmark-gfm makes of a Markdown text (with GitHub's extensions, as WriteFreely renders posts).
inline QString cmarkHtml(const QString& markdown)
{
    QProcess cmark;
    cmark.start(QStringLiteral("cmark-gfm"),
        { QStringLiteral("--unsafe"), QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"),
            QStringLiteral("strikethrough"), QStringLiteral("-e"), QStringLiteral("autolink") });
    if (!cmark.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << "cmark-gfm did not start (tools/setup installs it)";
        return {};
    }
    cmark.write(markdown.toUtf8());
    cmark.closeWriteChannel();
    cmark.waitForFinished(processHangLimitMs);
    return QString::fromUtf8(cmark.readAllStandardOutput());
}

} // namespace pelmora::testing
