#include "platform/loopback_relay.h"

#include "loopback_browser.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pelmora {
namespace {

using testing::BrowserAnswer;
using testing::freeLoopbackPort;
using testing::LoopbackBrowser;
using testing::portIsFree;
using testing::waitForTask;

class LoopbackRelayTest : public ::testing::Test {
protected:
    std::shared_ptr<LoopbackRelay> start(const QString& host = QStringLiteral("127.0.0.1"),
        const QString& path = QStringLiteral("/callback"), std::optional<QString> state = std::nullopt)
    {
        port = freeLoopbackPort();
        redirect = QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path));
        std::optional<SignInAnswerKey> key;
        if (state)
            key = SignInAnswerKey { QStringLiteral("state"), *state };
        return waitForTask(startLoopbackRelay(redirect, QUrl(QStringLiteral("pelmora://callback")), std::move(key),
            [this](const QUrl& address) { forwarded.append(address); }));
    }
    QUrl at(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery));
    }

    LoopbackBrowser browser;
    int port = 0;
    QUrl redirect;
    QList<QUrl> forwarded;
};

TEST_F(LoopbackRelayTest, AnswersOnlyTheRedirectPathAndRemembersTheLastAnswer)
{
    const auto relay = start();
    EXPECT_EQ(relay->port(), port);
    struct Case {
        const char* what;
        QByteArray method;
        QString pathAndQuery;
        int status;
        QByteArray location; // empty: no location
        bool page;
        std::optional<QString> lastRequest;
    };
    const QString first = QStringLiteral("/callback?code=c1&state=s1");
    const QString second = QStringLiteral("/callback?code=c2%20x&state=s2");
    const Case cases[] = {
        { "an answer", "GET", first, 302, "pelmora://callback?code=c1&state=s1", true, first },
        { "no query", "GET", QStringLiteral("/callback"), 302, "pelmora://callback", true, first },
        { "another path", "GET", QStringLiteral("/favicon.ico"), 404, "", false, first },
        { "a form sent", "POST", QStringLiteral("/callback?code=c9&state=s9"), 405, "", false, first },
        { "a head request", "HEAD", second, 302, "pelmora://callback?code=c2%20x&state=s2", false, second },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BrowserAnswer answer = browser.visit(at(c.pathAndQuery), c.method);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.location, c.location);
        if (c.status == 302) {
            EXPECT_EQ(answer.cacheControl, "no-store");
            EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
        }
        if (c.status == 405) {
            EXPECT_EQ(answer.allow, "GET, HEAD");
        }
        if (c.page) {
            EXPECT_EQ(QString::fromUtf8(answer.body), relayPage(QUrl::fromEncoded(c.location)));
        } else {
            EXPECT_TRUE(answer.body.isEmpty());
        }
        ASSERT_TRUE(relay->lastRequest().has_value());
        EXPECT_EQ(relay->lastRequest()->toString(QUrl::FullyEncoded), *c.lastRequest);
    }
    // Every answer with a query went on to the application's scheme as well, in order.
    ASSERT_EQ(forwarded.size(), 2);
    EXPECT_EQ(forwarded[0].toString(QUrl::FullyEncoded), QStringLiteral("pelmora://callback?code=c1&state=s1"));
    EXPECT_EQ(forwarded[1].toString(QUrl::FullyEncoded), QStringLiteral("pelmora://callback?code=c2%20x&state=s2"));
    EXPECT_TRUE(relay->answered().isCompleted());
    waitForTask(relay->close());
}

TEST_F(LoopbackRelayTest, AnAnswerOfAnotherSignInIsRefusedAndTheRightOneStillEndsIt)
{
    const auto relay = start(QStringLiteral("127.0.0.1"), QStringLiteral("/callback"), QStringLiteral("mine"));
    const BrowserAnswer stranger = browser.visit(at(QStringLiteral("/callback?code=old&state=theirs")));
    EXPECT_EQ(stranger.status, 400);
    EXPECT_TRUE(stranger.location.isEmpty());
    EXPECT_TRUE(stranger.body.contains("Not this sign-in"));
    const BrowserAnswer stateless = browser.visit(at(QStringLiteral("/callback?code=bare")));
    EXPECT_EQ(stateless.status, 400);
    EXPECT_FALSE(relay->lastRequest().has_value());
    EXPECT_FALSE(relay->answered().isCompleted());
    EXPECT_TRUE(forwarded.isEmpty());

    const BrowserAnswer mine = browser.visit(at(QStringLiteral("/callback?code=new&state=mine")));
    EXPECT_EQ(mine.status, 302);
    EXPECT_EQ(mine.location, "pelmora://callback?code=new&state=mine");
    EXPECT_TRUE(relay->answered().isCompleted());
    EXPECT_EQ(relay->lastRequest()->toString(QUrl::FullyEncoded), QStringLiteral("/callback?code=new&state=mine"));
    waitForTask(relay->close());
}

TEST_F(LoopbackRelayTest, CloseFreesThePortForGoodAndALateRestartReopensNothing)
{
    const auto relay = start();
    EXPECT_FALSE(portIsFree(port)) << "the relay holds its port while it is open";
    EXPECT_EQ(browser.visit(at(QStringLiteral("/callback?code=a&state=b"))).status, 302);
    waitForTask(relay->restart());
    EXPECT_EQ(browser.visit(at(QStringLiteral("/callback?code=c&state=d"))).status, 302) << "a restart listens again";
    EXPECT_EQ(relay->lastRequest()->toString(QUrl::FullyEncoded), QStringLiteral("/callback?code=c&state=d"));

    waitForTask(relay->close());
    EXPECT_TRUE(portIsFree(port));
    waitForTask(relay->restart());
    waitForTask(relay->close());
    EXPECT_EQ(relay->port(), 0);
    EXPECT_TRUE(portIsFree(port));
}

TEST_F(LoopbackRelayTest, APortInUseFailsWithTheSentenceForThePerson)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const int taken = other.serverPort();
    try {
        waitForTask(startLoopbackRelay(QUrl(QStringLiteral("http://127.0.0.1:%1/callback").arg(taken)),
            QUrl(QStringLiteral("pelmora://callback"))));
        FAIL() << "the relay opened a port another listener holds";
    } catch (const LoopbackRelayUnavailable& e) {
        EXPECT_EQ(e.port(), taken);
        EXPECT_EQ(e.errorCode(), EADDRINUSE);
        EXPECT_FALSE(e.refused());
        EXPECT_EQ(e.message(),
            QStringLiteral("Port %1 is in use by another app, so PELMORA cannot receive the sign-in. Close the "
                           "other app (or another PELMORA) and try again.")
                .arg(taken));
    }
}

TEST_F(LoopbackRelayTest, OnLocalhostWithoutTheIpv6LoopbackItServesIpv4Alone)
{
    // Something else holds the IPv6 loopback at the port (or there is none): the relay goes on without it.
    port = freeLoopbackPort();
    QTcpServer ipv6;
    ipv6.listen(QHostAddress::LocalHostIPv6, static_cast<quint16>(port));
    const auto relay = waitForTask(startLoopbackRelay(
        QUrl(QStringLiteral("http://localhost:%1/cb").arg(port)), QUrl(QStringLiteral("pelmora://callback"))));
    EXPECT_EQ(browser.visit(at(QStringLiteral("/cb?code=x"))).status, 302);
    EXPECT_EQ(browser.visit(at(QStringLiteral("/callback?code=x"))).status, 404) << "the redirect's own path is served";
    waitForTask(relay->close());
    EXPECT_TRUE(portIsFree(port));
}

TEST(LoopbackRelayTexts, UnavailableMessagesByErrorNumber)
{
    const struct {
        std::optional<int> code;
        bool refused;
        QString message;
    } cases[] = {
        { 10013, true,
            QStringLiteral("Windows has reserved port 52771 (Hyper-V, used by WSL, Docker and Windows Sandbox, "
                           "reserves random port "
                           "blocks), so PELMORA cannot receive the sign-in. Restart the computer, or reserve the port "
                           "for PELMORA, "
                           "and try again.") },
        { 13, true,
            QStringLiteral(
                "This device refused to open port 52771 (error 13), so PELMORA cannot receive the sign-in.") },
        { 1, true,
            QStringLiteral(
                "This device refused to open port 52771 (error 1), so PELMORA cannot receive the sign-in.") },
        { 98, false,
            QStringLiteral(
                "Port 52771 is in use by another app, so PELMORA cannot receive the sign-in. Close the other app (or "
                "another PELMORA) and try again.") },
        { std::nullopt, false,
            QStringLiteral(
                "Port 52771 is in use by another app, so PELMORA cannot receive the sign-in. Close the other app (or "
                "another PELMORA) and try again.") },
    };
    for (const auto& c : cases) {
        const LoopbackRelayUnavailable failure(52771, c.code);
        EXPECT_EQ(failure.refused(), c.refused) << c.code.value_or(-1);
        EXPECT_EQ(failure.message(), c.message);
    }
}

TEST(LoopbackRelayTexts, ThePageLinksBackWithTheAddressEscaped)
{
    const QString page = relayPage(QUrl(QStringLiteral("pelmora://callback?code=a&state=\"b\"")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<a href=\"pelmora://callback?code=a&amp;state=%22b%22\">Return to PELMORA</a> to "
                                     "finish signing in.")))
        << qPrintable(page);
    for (const QString& part : { QStringLiteral("<meta charset=\"utf-8\">"),
             QStringLiteral("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"),
             QStringLiteral("<title>PELMORA</title>"), QStringLiteral("<h1>Almost done</h1>"),
             QStringLiteral("background:#111"), QStringLiteral("color:#eee"), QStringLiteral("color:#8ab4ff"),
             QStringLiteral("padding:2rem") })
        EXPECT_TRUE(page.contains(part)) << qPrintable(part);

    EXPECT_EQ(relayTarget(QUrl(QStringLiteral("pelmora://callback?old=1")), QStringLiteral("code=x")).toString(),
        QStringLiteral("pelmora://callback?code=x"));
    EXPECT_EQ(relayTarget(QUrl(QStringLiteral("pelmora://callback?old=1")), QString()).toString(),
        QStringLiteral("pelmora://callback?old=1"));
}

} // namespace
} // namespace pelmora
