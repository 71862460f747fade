#pragma once

// oauth2-mock-server run by node for the tests that sign in, and a browser that follows its redirect. The
// test target defines PELMORA_NODE, PELMORA_AUTH_TEST_DIR and PELMORA_NODE_MODULES.

#include "auth/oauth2.h"
#include "util/json.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <gtest/gtest.h>

#include <vector>

namespace pelmora::testing {

/// The browser: opens the authorization page and reads where the server sends it.
class LoopbackBrowserBroker : public AuthBroker {
public:
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>& fixed = std::nullopt) override
    {
        return fixed ? *fixed : QUrl(QStringLiteral("http://127.0.0.1:52771/callback"));
    }
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl, std::chrono::milliseconds) override
    {
        QNetworkRequest request(authorizationUrl);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_manager.get(request);
        co_await qCoro(reply).waitForFinished();
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        reply->deleteLater();
        opened = authorizationUrl;
        co_return location;
    }
    QUrl opened;

private:
    QNetworkAccessManager m_manager;
};

/// A browser that lands at once on the redirect with `answer` after it ("?code=x", "#access_token=y"): an
/// answer a web page made up, or one of another attempt.
class MadeUpAnswerBroker : public LoopbackBrowserBroker {
public:
    explicit MadeUpAnswerBroker(QString answer)
        : m_answer(std::move(answer))
    { }
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds) override
    {
        opened = authorizationUrl;
        co_return QUrl(redirect.toString() + m_answer);
    }

private:
    QString m_answer;
};

/// A browser that approves at once: it chooses `redirect` and lands on it with `code` and the request's own
/// state, so the page that was opened (the network's own) is only recorded, with what it was offered.
class ApprovingBroker : public AuthBroker {
public:
    explicit ApprovingBroker(QUrl redirect = QUrl(QStringLiteral("http://127.0.0.1:52771/callback")),
        QString code = QStringLiteral("code-1"))
        : m_redirect(std::move(redirect))
        , m_code(std::move(code))
    { }
    QUrl chooseRedirectUri(bool customScheme, bool loopback, const std::optional<QUrl>&) override
    {
        offered = { customScheme, loopback };
        return m_redirect;
    }
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds) override
    {
        opened = authorizationUrl;
        QUrl back = redirect;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("code"), m_code);
        query.addQueryItem(
            QStringLiteral("state"), QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("state")));
        back.setQuery(query);
        co_return back;
    }
    QUrl opened;
    std::pair<bool, bool> offered;

private:
    QUrl m_redirect;
    QString m_code;
};

/// oauth2-mock-server, started for the test suite on `host`, a loopback address (127.0.0.1 or ::1).
class AuthorizationServer {
public:
    explicit AuthorizationServer(QString host = QStringLiteral("127.0.0.1"))
        : m_host(std::move(host))
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_process.setProcessEnvironment(env);
        m_process.start(
            QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_AUTH_TEST_DIR "/oauth2_server.js"), m_host });
        m_process.waitForStarted(processHangLimitMs);
        waitUntil(
            [this] {
                readLines();
                return m_port != 0 || m_process.state() != QProcess::Running;
            },
            std::chrono::milliseconds(processHangLimitMs));
    }
    ~AuthorizationServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    int port() const { return m_port; }
    QUrl url(const QString& path) const
    {
        const QString host = m_host.contains(u':') ? u'[' + m_host + u']' : m_host;
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(m_port).arg(path));
    }
    /// How many token requests the server has reported so far.
    std::size_t tokenCount()
    {
        readLines();
        return m_tokens.size();
    }
    /// The last token request, once the server has reported more than `seen` (its line may come after the
    /// answer).
    Json tokenRequestAfter(std::size_t seen)
    {
        const bool reported = waitUntil([&] {
            readLines();
            return m_tokens.size() > seen || m_process.state() != QProcess::Running;
        });
        if (!reported || m_tokens.size() <= seen) {
            ADD_FAILURE() << "the authorization server did not report the token request";
            return Json::object();
        }
        return m_tokens.back();
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            const Json line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
            if (line.contains("port"))
                m_port = line["port"].get<int>();
            if (line.contains("token"))
                m_tokens.push_back(line["token"]);
        }
    }
    QString m_host;
    QProcess m_process;
    int m_port = 0;
    std::vector<Json> m_tokens;
};

/// A test suite over `Base` that signs in against one authorization server (`authServer`), started before
/// the suite's first test and ended after its last.
template<class Base> class WithAuthorizationServer : public Base {
protected:
    static void SetUpTestSuite()
    {
        Base::SetUpTestSuite();
        authServer = new AuthorizationServer();
    }
    static void TearDownTestSuite()
    {
        delete authServer;
        authServer = nullptr;
        Base::TearDownTestSuite();
    }

    inline static AuthorizationServer* authServer = nullptr;
};

} // namespace pelmora::testing
