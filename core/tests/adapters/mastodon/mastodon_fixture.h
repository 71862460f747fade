#pragma once

// A fake Mastodon-API server on 127.0.0.1 with answers scripted per request path, built from the recorded
// answers in tests/fixtures/mastodon, and a fixture that runs the adapter against it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/mastodon/mastodon_adapter.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "util/form_encoding.h"

#include "../adapter_fixture.h"
#include "http_fixture.h"
#include "scripted_routes.h"
#include "test_media_host.h"

#include <QFile>
#include <QMap>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pelmora::testing {

/// Answers each request by its method and path: the scripted answers in turn (the last one repeats), a
/// 404 with Mastodon's error body for anything unscripted.
class FakeMastodonServer : public FakeNetwork<FakeMastodonServer> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_MASTODON_FIXTURES, "application/json", "", methodThenPath };

    explicit FakeMastodonServer(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) { return decide(r); });
    }

    /// One recorded answer file with its status, as the server words its content type.
    Behaviour fixture(const QString& name, int status = 200, Headers headers = {}) const
    {
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
        return Behaviour::reply(status, recorded(name), headers);
    }

    /// From now on the server keeps the statuses posted to it and lists them on the account's statuses
    /// page (newest first, "limit" and "max_id" as the API takes them), stamped with `now`. A server that
    /// does not honour the Idempotency-Key makes a new status for every request.
    void keepStatuses(std::function<DateTime()> now, bool honoursIdempotency, QByteArray accountId = "14715")
    {
        m_now = std::move(now);
        m_honoursKeys = honoursIdempotency;
        m_accountId = std::move(accountId);
    }
    /// The statuses the server keeps, oldest first.
    QList<Json> keptStatuses() const
    {
        // The server answers when it has read a request's head, so the texts come from the requests kept.
        const QList<ReceivedRequest> posted = requestsMatching("POST", "/api/v1/statuses");
        QList<Json> out;
        for (const Kept& kept : m_kept) {
            QString text;
            Json replyTo;
            for (const auto& [k, v] : decodeForm(QString::fromUtf8(posted.value(kept.request).body))) {
                if (k == QStringLiteral("status"))
                    text = v;
                else if (k == QStringLiteral("in_reply_to_id"))
                    replyTo = v.toStdString();
            }
            out.append(Json { { "id", kept.id.toStdString() }, { "created_at", kept.at.toTimestampUtf8() },
                { "in_reply_to_id", replyTo }, { "visibility", "public" }, { "url", urlOf(kept.id).toStdString() },
                { "content",
                    QString(QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>")).toStdString() },
                { "media_attachments", Json::array() }, { "reblog", nullptr } });
        }
        return out;
    }

private:
    struct Kept {
        QString id;
        DateTime at;
        qsizetype request = 0;
    };

    QString urlOf(const QString& id) const { return base() + QStringLiteral("/@me/") + id; }

    Behaviour decide(const ReceivedRequest& r)
    {
        if (auto answer = scripted(r))
            return *answer;
        if (m_now && r.method == "POST" && pathOf(r) == "/api/v1/statuses")
            return create(r);
        if (m_now && r.method == "GET" && pathOf(r) == "/api/v1/accounts/" + m_accountId + "/statuses")
            return list(r);
        return json(404, R"({"error":"Record not found"})");
    }

    Behaviour answerFor(const Kept& kept) const
    {
        const Json status = { { "id", kept.id.toStdString() }, { "url", urlOf(kept.id).toStdString() } };
        return json(200, QByteArray::fromStdString(status.dump()));
    }

    Behaviour create(const ReceivedRequest& r)
    {
        const QByteArray key = r.header("idempotency-key");
        if (m_honoursKeys && !key.isEmpty() && m_byKey.contains(key))
            return answerFor(m_kept[m_byKey.value(key)]);
        Kept kept { QString::number(1000 + m_kept.size()), m_now(),
            requestsMatching("POST", "/api/v1/statuses").size() - 1 };
        if (!key.isEmpty())
            m_byKey.insert(key, static_cast<int>(m_kept.size()));
        m_kept.append(kept);
        return answerFor(kept);
    }

    Behaviour list(const ReceivedRequest& r) const
    {
        const QUrlQuery query(QUrl(QString::fromUtf8(r.target)).query());
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
        const QString maxId = query.queryItemValue(QStringLiteral("max_id"));
        const QList<Json> statuses = keptStatuses();
        Json page = Json::array();
        for (qsizetype i = statuses.size() - 1; i >= 0 && static_cast<int>(page.size()) < limit; --i) {
            const QString id = QString::fromStdString(statuses[i]["id"].get<std::string>());
            if (maxId.isEmpty() || id.toLongLong() < maxId.toLongLong())
                page.push_back(statuses[i]);
        }
        return json(200, QByteArray::fromStdString(page.dump()));
    }

    std::function<DateTime()> m_now;
    bool m_honoursKeys = true;
    QByteArray m_accountId;
    QList<Kept> m_kept;
    QMap<QByteArray, int> m_byKey;
};

/// The adapter against the fake server, on virtual time: processing polls and retry pauses end at once.
class MastodonTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
        adapter->setPollDelay(time.delay());
    }

    std::shared_ptr<AdapterContext> makeContext(
        std::shared_ptr<AuthBroker> broker = nullptr, std::optional<CreateAttempt> attempt = std::nullopt)
    {
        AdapterContextOptions options;
        options.attempt = std::move(attempt);
        return contextFor(QStringLiteral("Mastodon"), std::move(options), std::move(broker), mediaHost);
    }

    /// An account of the fake server with the given software.
    ConnectedAccount account(
        const QString& software = QStringLiteral("mastodon"), std::optional<QString> version = std::nullopt)
    {
        MastodonInstanceProfile profile;
        profile.instance = fake.base();
        profile.domain = fake.host();
        profile.software = software;
        profile.softwareVersion = version;
        ConnectedAccount a = accountOf(
            QStringLiteral("acct-1"), QStringLiteral("mastodon"), PlatformTier::openApi, QStringLiteral("Me"));
        a.config = profile.toConfig();
        return a;
    }
    SecretMap secrets() const { return { { QStringLiteral("access_token"), QStringLiteral("tok-1") } }; }

    /// A photo read from "/media/<id>.jpg".
    static MediaAttachment photo(const QString& id, qint64 bytes = 1000, std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m = media(id, QStringLiteral("image/jpeg"), bytes, std::move(alt));
        m.path += QStringLiteral(".jpg");
        return m;
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a)
    {
        return publishThrough(*adapter, v, a, secrets(), makeContext());
    }

    std::shared_ptr<MastodonAdapter> adapter = std::make_shared<MastodonAdapter>();
    FakeMastodonServer fake { server };
    MediaHostPtr mediaHost;
};

/// The form fields of a URL-encoded body, in order.
inline TextPairs formOf(const ReceivedRequest& r)
{
    return decodeForm(QString::fromUtf8(r.body));
}
inline QString formValue(const ReceivedRequest& r, const QString& key)
{
    for (const auto& [k, v] : formOf(r))
        if (k == key)
            return v;
    return {};
}

/// A Mastodon account on the fake server as a sign-in leaves it stored (its token goes to the keychain apart).
inline ConnectedAccount mastodonAccountOn(const FakeMastodonServer& fake, QString id, QString displayName)
{
    MastodonInstanceProfile profile;
    profile.instance = fake.base();
    profile.domain = fake.host();
    profile.software = QStringLiteral("mastodon");
    ConnectedAccount account
        = accountOf(std::move(id), QStringLiteral("mastodon"), PlatformTier::openApi, std::move(displayName));
    account.createdAt = DateTime::utc(2026, 1, 1);
    account.config = profile.toConfig();
    return account;
}

} // namespace pelmora::testing
