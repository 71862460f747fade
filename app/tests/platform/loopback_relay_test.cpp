#include "platform/loopback_relay.h"

#include "loopback_browser.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::BrowserAnswer;
using testing::freeLoopbackPort;
using testing::LoopbackBrowser;
using testing::portIsFree;
using testing::waitForTask;

class LoopbackRelayTest : public ::testing::Test {
protected:
    std::shared_ptr<LoopbackRelay> start(const QString& host = u"127.0.0.1"_s, const QString& path = u"/callback"_s,
        std::optional<QString> state = std::nullopt)
    {
        port = freeLoopbackPort();
        redirect = QUrl(u"http://%1:%2%3"_s.arg(host).arg(port).arg(path));
        std::optional<SignInAnswerKey> key;
        if (state)
            key = SignInAnswerKey { u"state"_s, *state };
        return waitForTask(startLoopbackRelay(redirect, QUrl(u"pelmora://callback"_s), std::move(key),
            [this](const QUrl& address) { forwarded.append(address); }));
    }
    QUrl at(const QString& pathAndQuery) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(pathAndQuery)); }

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
    const QString first = u"/callback?code=c1&state=s1"_s;
    const QString second = u"/callback?code=c2%20x&state=s2"_s;
    const Case cases[] = {
        { "an answer", "GET", first, 302, "pelmora://callback?code=c1&state=s1", true, first },
        { "no query", "GET", u"/callback"_s, 302, "pelmora://callback", true, first },
        { "another path", "GET", u"/favicon.ico"_s, 404, "", false, first },
        { "a form sent", "POST", u"/callback?code=c9&state=s9"_s, 405, "", false, first },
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
    EXPECT_EQ(forwarded[0].toString(QUrl::FullyEncoded), u"pelmora://callback?code=c1&state=s1"_s);
    EXPECT_EQ(forwarded[1].toString(QUrl::FullyEncoded), u"pelmora://callback?code=c2%20x&state=s2"_s);
    EXPECT_TRUE(relay->answered().isCompleted());
    waitForTask(relay->close());
}

TEST_F(LoopbackRelayTest, AnAnswerOfAnotherSignInIsRefusedAndTheRightOneStillEndsIt)
{
    const auto relay = start(u"127.0.0.1"_s, u"/callback"_s, u"mine"_s);
    const BrowserAnswer stranger = browser.visit(at(u"/callback?code=old&state=theirs"_s));
    EXPECT_EQ(stranger.status, 400);
    EXPECT_TRUE(stranger.location.isEmpty());
    EXPECT_TRUE(stranger.body.contains("Not this sign-in"));
    const BrowserAnswer stateless = browser.visit(at(u"/callback?code=bare"_s));
    EXPECT_EQ(stateless.status, 400);
    EXPECT_FALSE(relay->lastRequest().has_value());
    EXPECT_FALSE(relay->answered().isCompleted());
    EXPECT_TRUE(forwarded.isEmpty());

    const BrowserAnswer mine = browser.visit(at(u"/callback?code=new&state=mine"_s));
    EXPECT_EQ(mine.status, 302);
    EXPECT_EQ(mine.location, "pelmora://callback?code=new&state=mine");
    EXPECT_TRUE(relay->answered().isCompleted());
    EXPECT_EQ(relay->lastRequest()->toString(QUrl::FullyEncoded), u"/callback?code=new&state=mine"_s);
    waitForTask(relay->close());
}

TEST_F(LoopbackRelayTest, CloseFreesThePortForGoodAndALateRestartReopensNothing)
{
    const auto relay = start();
    EXPECT_FALSE(portIsFree(port)) << "the relay holds its port while it is open";
    EXPECT_EQ(browser.visit(at(u"/callback?code=a&state=b"_s)).status, 302);
    waitForTask(relay->restart());
    EXPECT_EQ(browser.visit(at(u"/callback?code=c&state=d"_s)).status, 302) << "a restart listens again";
    EXPECT_EQ(relay->lastRequest()->toString(QUrl::FullyEncoded), u"/callback?code=c&state=d"_s);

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
        waitForTask(
            startLoopbackRelay(QUrl(u"http://127.0.0.1:%1/callback"_s.arg(taken)), QUrl(u"pelmora://callback"_s)));
        FAIL() << "the relay opened a port another listener holds";
    } catch (const LoopbackRelayUnavailable& e) {
        EXPECT_EQ(e.port(), taken);
        EXPECT_EQ(e.errorCode(), EADDRINUSE);
        EXPECT_FALSE(e.refused());
        EXPECT_EQ(e.message(),
            u"Port %1 is in use by another app, so PELMORA cannot receive the sign-in. Close the "
            u"other app (or another PELMORA) and try again."_s.arg(taken));
    }
}

TEST_F(LoopbackRelayTest, OnLocalhostWithoutTheIpv6LoopbackItServesIpv4Alone)
{
    // Something else holds the IPv6 loopback at the port (or there is none): the relay goes on without it.
    port = freeLoopbackPort();
    QTcpServer ipv6;
    ipv6.listen(QHostAddress::LocalHostIPv6, static_cast<quint16>(port));
    const auto relay
        = waitForTask(startLoopbackRelay(QUrl(u"http://localhost:%1/cb"_s.arg(port)), QUrl(u"pelmora://callback"_s)));
    EXPECT_EQ(browser.visit(at(u"/cb?code=x"_s)).status, 302);
    EXPECT_EQ(browser.visit(at(u"/callback?code=x"_s)).status, 404) << "the redirect's own path is served";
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
            u"Windows has reserved port 52771 (Hyper-V, used by WSL, Docker and Windows Sandbox, reserves random port "
            u"blocks), so PELMORA cannot receive the sign-in. Restart the computer, or reserve the port for PELMORA, "
            u"and try again."_s },
        { 13, true, u"This device refused to open port 52771 (error 13), so PELMORA cannot receive the sign-in."_s },
        { 1, true, u"This device refused to open port 52771 (error 1), so PELMORA cannot receive the sign-in."_s },
        { 98, false,
            u"Port 52771 is in use by another app, so PELMORA cannot receive the sign-in. Close the other app (or "
            u"another PELMORA) and try again."_s },
        { std::nullopt, false,
            u"Port 52771 is in use by another app, so PELMORA cannot receive the sign-in. Close the other app (or "
            u"another PELMORA) and try again."_s },
    };
    for (const auto& c : cases) {
        const LoopbackRelayUnavailable failure(52771, c.code);
        EXPECT_EQ(failure.refused(), c.refused) << c.code.value_or(-1);
        EXPECT_EQ(failure.message(), c.message);
    }
}

TEST(LoopbackRelayTexts, ThePageLinksBackWithTheAddressEscaped)
{
    const QString page = relayPage(QUrl(u"pelmora://callback?code=a&state=\"b\""_s));
    EXPECT_TRUE(page.contains(u"<a href=\"pelmora://callback?code=a&amp;state=%22b%22\">Return to PELMORA</a> to "
                              u"finish signing in."_s))
        << qPrintable(page);
    for (const QString& part : { u"<meta charset=\"utf-8\">"_s,
             u"<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"_s, u"<title>PELMORA</title>"_s,
             u"<h1>Almost done</h1>"_s, u"background:#111"_s, u"color:#eee"_s, u"color:#8ab4ff"_s, u"padding:2rem"_s })
        EXPECT_TRUE(page.contains(part)) << qPrintable(part);

    EXPECT_EQ(relayTarget(QUrl(u"pelmora://callback?old=1"_s), u"code=x"_s).toString(), u"pelmora://callback?code=x"_s);
    EXPECT_EQ(relayTarget(QUrl(u"pelmora://callback?old=1"_s), QString()).toString(), u"pelmora://callback?old=1"_s);
}

} // namespace
} // namespace pelmora
