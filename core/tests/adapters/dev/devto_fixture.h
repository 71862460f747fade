#pragma once

// A fake Forem community (the DEV API, version 1) on 127.0.0.1 after its documentation
// (developers.forem.com/api/v1): the signed-in user (GET /api/users/me), a new article (POST /api/articles,
// answered 201 with the article) and the user's articles, published and not, newest first and paged
// (GET /api/articles/me/all). Every request must carry the "api-key" the community knows, else the documented
// 401 answer. Answers come from the fixtures in tests/fixtures/devto where they are recorded.
//
// And the fixture that runs the adapter against it on virtual time, with a test media host for the images.

#include "adapters/adapter_context.h"
#include "adapters/dev/devto_adapter.h"
#include "adapters/dev/devto_api.h"

#include "../adapter_fixture.h"
#include "test_media_host.h"
#include "wait_for.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora::testing {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

inline const QString devtoKey = QStringLiteral("pMmcE7dvAbC4uQ5ZfXyR9wNt");

class FakeForem : public FakeNetwork<FakeForem> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_DEVTO_FIXTURES, jsonUtf8, "/api/", pathThenMethod };

    FakeForem(LoopbackServer& server, Clock clock)
        : FakeNetwork(server)
        , m_clock(std::move(clock))
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    /// Every article the community holds, oldest first.
    const QList<Json>& articles() const { return m_articles; }
    /// An article made earlier: published at `at`, or a draft (none).
    void hold(const QString& title, std::optional<DateTime> at) { m_articles.append(newArticle(title, QString(), at)); }
    /// The next create is made and its answer cut off on the way back.
    void cutNextCreate() { m_cut = true; }
    /// The bodies of the creates received.
    QList<Json> creates() const { return bodiesOf("articles"); }

private:
    Json newArticle(const QString& title, const QString& body, std::optional<DateTime> at)
    {
        const int id = 1900000 + static_cast<int>(m_articles.size()) + 1;
        const QString slug
            = title.toLower().replace(QRegularExpression(q("[^a-z0-9]+")), q("-")) + q("-%1").arg(id, 0, 36);
        const QString path = q("/ada/") + slug;
        return Json { { "type_of", "article" }, { "id", id }, { "title", toStd(title) }, { "slug", toStd(slug) },
            { "path", toStd(path) }, { "url", toStd(base() + path) }, { "body_markdown", toStd(body) },
            { "published", at.has_value() }, { "published_at", at ? Json(toStd(at->toUtc().toIso8601())) : Json() } };
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        if (auto scripted = this->scripted(r))
            return *scripted;
        const QByteArray path = pathOf(r);
        if (!path.startsWith("/api/"))
            return Behaviour::reply(
                404, "<!DOCTYPE html><title>Not found</title>", { { "Content-Type", "text/html" } });
        if (r.header("api-key") != devtoKey.toUtf8())
            return fixture(q("api-v1_errors_unauthorized.json"), 401);
        if (r.method == "GET" && path == "/api/users/me")
            return fixture(
                q("api-v1_users_me.json"), 200, { { "id", "1234567" }, { "username", "ada" }, { "name", "Ada" } });
        if (r.method == "POST" && path == "/api/articles") {
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            const Json article = body.value("article", Json::object());
            const bool published = article.value("published", false);
            Json made = newArticle(toQString(article.value("title", std::string())),
                toQString(article.value("body_markdown", std::string())),
                published ? std::optional(m_clock()) : std::nullopt);
            m_articles.append(made);
            Behaviour out = json(201, QByteArray::fromStdString(made.dump()),
                { { "Location", (base() + toQString(made["path"].get<std::string>())).toUtf8() } });
            if (m_cut) {
                m_cut = false;
                out.mode = Behaviour::Mode::truncated;
                out.cutAfter = 4;
            }
            return out;
        }
        if (r.method == "GET" && path == "/api/articles/me/all") {
            const int perPage = queryValue(r, q("per_page")).toInt();
            const int page = queryValue(r, q("page")).toInt();
            Json out = Json::array();
            const int total = static_cast<int>(m_articles.size());
            for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
                out.push_back(m_articles[total - 1 - i]);
            return json(200, QByteArray::fromStdString(out.dump()));
        }
        return json(404, R"({"error":"not found","status":404})");
    }

    Clock m_clock;
    QList<Json> m_articles;
    bool m_cut = false;
};

class DevtoTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {})
    {
        return contextFor(QStringLiteral("DEV"), std::move(options), nullptr, host);
    }
    ConnectInput form(const QString& key = devtoKey) const
    {
        return { { q("apiKey"), key }, { q("instance"), fake.base() } };
    }
    ConnectedAccount account() const
    {
        ConnectedAccount a
            = accountOf(q("devto:1234567@127.0.0.1"), q("devto"), PlatformTier::openApi, q("Ada (127.0.0.1)"));
        a.config = Json { { "base", toStd(fake.base()) }, { "userId", "1234567" }, { "username", "ada" } };
        return a;
    }
    static SecretMap secrets() { return { { q("access_token"), devtoKey }, { q("token_type"), q("api-key") } }; }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, AdapterContextOptions options = {})
    {
        auto context = makeContext(std::move(options));
        return run(adapter->publish(v, a, secrets(), *context));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account()); }
    Json lastArticle() const { return fake.creates().last().value("article", Json::object()); }

    FakeForem fake { server, time.clock() };
    std::shared_ptr<TestMediaHost> host = std::make_shared<TestMediaHost>();
    std::shared_ptr<DevtoAdapter> adapter = std::make_shared<DevtoAdapter>();
};

} // namespace pelmora::testing
