#pragma once

// A Mastodon server's side of a browser sign-in for tests that sign in through the loopback relay: the
// server's discovery, app and token answers on the fake server, an authorization page that approves at
// once, and a "browser" that follows that page to the relay's address.

#include "mastodon_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace pelmora::testing {

/// The authorization page's answer: approved at once, the browser sent to the redirect with a code.
inline Behaviour approveSignInAtOnce(const ReceivedRequest& r)
{
    const QUrlQuery query(QUrl(QString::fromUtf8(r.target)).query());
    QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("code"), QStringLiteral("code-1"));
    answer.addQueryItem(QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    back.setQuery(answer);
    return Behaviour::reply(302, {}, { { "Location", back.toEncoded() } });
}

/// The server's answers for a browser sign-in whose authorization page is `signInPage`; the token
/// endpoint hands out `accessToken`. The page itself is the caller's (often `approveSignInAtOnce`).
inline void serveMastodonSignIn(
    FakeMastodonServer& fake, LoopbackServer& signInPage, const QByteArray& accessToken = "access-ZZ-1234567890")
{
    fake.on("GET", "/api/v2/instance", { fake.fixture(QStringLiteral("instance_v2.json")) });
    fake.on("GET", "/.well-known/nodeinfo",
        { FakeMastodonServer::json(200,
            R"({"links":[{"rel":"http://nodeinfo.diaspora.software/ns/schema/2.0","href":")" + fake.base().toUtf8()
                + R"(/nodeinfo/2.0"}]})") });
    fake.on("GET", "/nodeinfo/2.0", { fake.fixture(QStringLiteral("nodeinfo_2_0.json")) });
    fake.on("GET", "/.well-known/oauth-authorization-server",
        { FakeMastodonServer::json(200,
            R"({"authorization_endpoint":")" + signInPage.url(QStringLiteral("/oauth/authorize")).toEncoded()
                + R"(","token_endpoint":")" + fake.base().toUtf8()
                + R"(/oauth/token","scopes_supported":["read","write","profile"],"code_challenge_methods_supported":["S256"]})") });
    fake.on("POST", "/api/v1/apps", { fake.fixture(QStringLiteral("app.json")) });
    fake.on("POST", "/oauth/token",
        { FakeMastodonServer::json(200,
            R"({"access_token":")" + accessToken
                + R"(","token_type":"Bearer","scope":"write:statuses write:media profile","created_at":1700000000})") });
    fake.on("GET", "/api/v1/accounts/verify_credentials", { fake.fixture(QStringLiteral("account.json")) });
}

/// The system browser of a sign-in: opens the authorization page and follows its redirect to the
/// loopback relay with plain requests.
class SignInBrowser {
public:
    void browse(QUrl address)
    {
        QTimer::singleShot(0, &m_network, [this, address] {
            QNetworkReply* page = m_network.get(QNetworkRequest(address));
            QObject::connect(page, &QNetworkReply::finished, &m_network, [this, page] {
                page->deleteLater();
                const QUrl next = page->header(QNetworkRequest::LocationHeader).toUrl();
                QNetworkReply* relay = m_network.get(QNetworkRequest(next));
                QObject::connect(relay, &QNetworkReply::finished, relay, &QObject::deleteLater);
            });
        });
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace pelmora::testing
