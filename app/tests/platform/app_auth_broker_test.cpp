/*
 * Drives sign-ins through the broker with the browser, the clock and the paste prompt played by
 * the test, while the loopback relay and its port are real. A test starts authorize without
 * waiting for it, lets the event loop run until the page is opened, sends an answer through the
 * relay or straight to the desktop session, and only then awaits the task. The fixture's recorders
 * show what was opened or asked and whether the resume watch was given back. Relay tests also
 * check that the port is free again, and the last tests exchange a code with an OAuth 2 server.
 */
#include "platform/app_auth_broker.h"

#include "platform/loopback_relay.h"
#include "platform/ui_bridge.h"

#include "loopback_browser.h"
#include "oauth2_mock_server.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

using testing::BrowserAnswer;
using testing::freeLoopbackPort;
using testing::LoopbackBrowser;
using testing::portIsFree;
using testing::waitForTask;
using testing::waitUntil;

using Broker = AppAuthBroker;

// Plays the opening of the browser. It writes to the fixture through plain pointers, so the
// fixture has to outlive the task.
QCoro::Task<void> recordOpened(QList<QUrl>* opened, QStringList* events, QUrl address)
{
    opened->append(address);
    events->append(QStringLiteral("open"));
    co_return;
}

// Records the question with both addresses in the same list as the openings, so a test can check
// the order of the two. An empty optional stands for a prompt that was dismissed.
QCoro::Task<std::optional<QString>> scriptedPaste(
    std::optional<QString> answer, QStringList* events, QUrl page, QUrl redirect)
{
    events->append(u"ask " + page.toString() + u" " + redirect.toString());
    co_return answer;
}

// Fails as an asynchronous session would: the exception is held in the task and comes out where
// the task is awaited, not where this function is called.
QCoro::Task<QString> throwingSession(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    // Not reached, but the co_return is what makes this function a coroutine.
    co_return QString();
}

/// The relay as the container opens it, kept where the test can reach it.
QCoro::Task<std::shared_ptr<LoopbackRelay>> startRelayInto(std::shared_ptr<LoopbackRelay>* slot,
    std::weak_ptr<DesktopAuthSession> weak, QUrl redirectUri, QUrl target, std::optional<SignInAnswerKey> key)
{
    auto started
        = startLoopbackRelay(std::move(redirectUri), std::move(target), std::move(key), [weak](const QUrl& address) {
              // The relay's callback holds the session weakly, so a relay that lives on in the
              // test's slot does not keep the session alive. An address arriving after the session
              // is gone is dropped.
              if (const auto alive = weak.lock())
                  alive->deliver(address);
          });
    // The slot is filled only after the relay has started; if starting throws, the slot keeps its
    // former value and the exception goes on to the broker.
    std::shared_ptr<LoopbackRelay> relay = co_await std::move(started);
    *slot = relay;
    co_return relay;
}

// Plays a platform session that ends with the person closing it. With afterAnswer it first waits
// until the relay has its answer, which fixes the order of the two events; without it the close is
// reported at once.
QCoro::Task<QString> closedSession(std::shared_ptr<LoopbackRelay> relay, bool afterAnswer)
{
    if (afterAnswer) {
        auto answered = relay->answered().wait();
        co_await std::move(answered);
    }
    throw std::runtime_error("PlatformException(CANCELED, User canceled login)");
}

/// The broker over a desktop session and a real relay, as the container builds it, with the platform's
/// operations recorded.
class BrokerFixture : public ::testing::Test {
protected:
    BrokerFixture()
        : session(std::make_shared<DesktopAuthSession>(
            [this](QUrl address) { return recordOpened(&opened, &events, std::move(address)); }, time.delay()))
    { }
    ~BrokerFixture() override
    {
        // The time-outs that lost their race still wait on virtual time: end them, so nothing stays suspended.
        time.flush();
        // Waits ended by the flush may queue further work, and it has to run while the members it
        // uses still exist.
        testing::drainEvents();
    }

    // Wires a broker to the fixture's recorders. Without a webAuth the desktop session is used,
    // and a test can pass its own to play another platform.
    std::unique_ptr<Broker> makeBroker(Broker::WebAuth webAuth = {}, Broker::Platform platform = {})
    {
        // Taken from session as it is now, so a test that swaps the session must do so before
        // calling this. The broker does not own the session, which has to stay alive until the
        // sign-in is over.
        const std::weak_ptr<DesktopAuthSession> weak = session;
        if (!webAuth) {
            webAuth = [weak](QUrl page, QString scheme, std::chrono::milliseconds timeout) {
                return weak.lock()->run(std::move(page), std::move(scheme), timeout);
            };
        }
        return std::make_unique<Broker>(
            [this](QUrl address) { return recordOpened(&opened, &events, std::move(address)); },
            [this](QUrl page, QUrl redirect) { return scriptedPaste(pasted, &events, page, redirect); },
            std::move(webAuth),
            [this, weak](QUrl redirectUri, QUrl target, std::optional<SignInAnswerKey> key) {
                return startRelayInto(&relay, weak, std::move(redirectUri), std::move(target), std::move(key));
            },
            [this](std::function<void()> onResume) {
                // Starting a watch counts up and the returned function counts down, so watching is
                // 1 during a relay sign-in and 0 once the broker has let go. Stopping also clears
                // resume, so a later call cannot reach an ended sign-in.
                ++watching;
                resume = std::move(onResume);
                return std::function<void()>([this] {
                    --watching;
                    resume = {};
                });
            },
            platform);
    }

    // Each call picks a new free port and stores it in port, so the addresses and port checks that
    // follow belong to the latest redirect made here.
    QUrl loopback(const QString& host = QStringLiteral("127.0.0.1"), const QString& path = QStringLiteral("/callback"))
    {
        port = freeLoopbackPort();
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path));
    }

    /// Runs the event loop until the sign-in has opened the browser.
    void waitForBrowser()
    {
        ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    }

    // Stands before session because the constructor takes the session's delay from it; members are
    // built in the order of their declaration.
    testing::VirtualTime time;
    std::shared_ptr<DesktopAuthSession> session;
    // waitForBrowser only looks for a non-empty list, so a test that signs in twice must clear it
    // first, or the second wait ends at once on the old address.
    QList<QUrl> opened;
    QStringList events;
    std::optional<QString> pasted;
    // The most recently started relay. This extra owner keeps it reachable after the broker is
    // done, so a free port shows that the relay was closed and not merely destroyed.
    std::shared_ptr<LoopbackRelay> relay;
    int watching = 0;
    std::function<void()> resume;
    int port = 0;
    LoopbackBrowser browser;
};

// In the table a phone tries the custom scheme first and loopback second, and a desktop with the
// scheme the other way round. A desktop without the scheme ignores it even when the network allows
// it, and out of band is left when nothing else fits.
TEST(AppAuthBrokerRedirect, ChoosesInOrderOfPreference)
{
    const QString custom = QStringLiteral("pelmora://callback"),
                  loop = QStringLiteral("http://127.0.0.1:52771/callback"),
                  oob = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");
    const struct {
        const char* platform;
        Broker::Platform facts;
        bool customOk;
        bool loopbackOk;
        QString redirect;
    } cases[] = {
        { "phone", { true, true }, true, true, custom },
        { "phone", { true, true }, true, false, custom },
        { "phone", { true, true }, false, true, loop },
        { "phone", { true, true }, false, false, oob },
        { "desktop with the scheme", { false, true }, true, true, loop },
        { "desktop with the scheme", { false, true }, true, false, custom },
        { "desktop with the scheme", { false, true }, false, true, loop },
        { "desktop with the scheme", { false, true }, false, false, oob },
        { "this desktop", { false, false }, true, true, loop },
        { "this desktop", { false, false }, true, false, oob },
        { "this desktop", { false, false }, false, true, loop },
        { "this desktop", { false, false }, false, false, oob },
    };
    for (const auto& c : cases) {
        // The five operations are left empty, since choosing an address calls none of them.
        Broker broker({}, {}, {}, {}, {}, c.facts);
        SCOPED_TRACE(::testing::Message() << c.platform << " custom " << c.customOk << " loopback " << c.loopbackOk);
        EXPECT_EQ(broker.chooseRedirectUri(c.customOk, c.loopbackOk).toString(), c.redirect);
        // Checked in each row, so the fixed address also wins where neither kind of redirect is
        // allowed.
        const QUrl fixed(QStringLiteral("https://example.org/fixed/cb"));
        EXPECT_EQ(broker.chooseRedirectUri(c.customOk, c.loopbackOk, fixed), fixed) << "a fixed redirect always wins";
    }
    EXPECT_EQ(Broker::loopbackRedirect, loop);
    EXPECT_EQ(QUrl(Broker::loopbackRedirect).port(), 52771);
}

TEST(AppAuthBrokerRedirect, ClassifiesAddressesAndPutsTheAnswerOnTheRedirect)
{
    for (const auto& [address, loopback] :
        std::initializer_list<std::pair<QString, bool>> { { QStringLiteral("http://127.0.0.1:52771/callback"), true },
            { QStringLiteral("http://localhost:8080/some/path"), true }, { QStringLiteral("http://127.0.0.1"), true },
            { QStringLiteral("https://127.0.0.1/callback"), false },
            { QStringLiteral("http://127.0.0.2/callback"), false }, { QStringLiteral("pelmora://callback"), false } })
        EXPECT_EQ(Broker::isLoopbackRedirect(QUrl(address)), loopback) << qPrintable(address);
    // A custom scheme starts with a lower-case letter and goes on with letters, digits, plus,
    // minus or dot; http, https and urn are well formed but excluded. The case with a line break
    // matters because a pattern ending in a plain dollar sign would accept it.
    for (const auto& [scheme, custom] :
        std::initializer_list<std::pair<QString, bool>> { { QStringLiteral("pelmora"), true },
            { QStringLiteral("com.example.app"), true }, { QStringLiteral("a+b-c.d9"), true },
            { QStringLiteral("http"), false }, { QStringLiteral("https"), false }, { QStringLiteral("urn"), false },
            { QStringLiteral("Pelmora"), false }, { QStringLiteral("9app"), false }, { QStringLiteral(""), false },
            { QStringLiteral("pel mora"), false }, { QStringLiteral("pelmora\n"), false } })
        EXPECT_EQ(Broker::isCustomScheme(scheme), custom) << qPrintable(scheme);

    // The redirect has a query and a fragment of its own, which shows that each part is replaced
    // only by its counterpart: an answer with a query drops mine=1 and keeps top, an answer with a
    // fragment does the reverse, and an empty answer changes nothing.
    const QUrl redirect(QStringLiteral("http://localhost:8080/some/path?mine=1#top"));
    EXPECT_EQ(Broker::withAnswer(redirect, QUrl(QStringLiteral("pelmora://callback?code=c&state=s"))).toString(),
        QStringLiteral("http://localhost:8080/some/path?code=c&state=s#top"));
    EXPECT_EQ(Broker::withAnswer(redirect, QUrl(QStringLiteral("pelmora://callback#access_token=t"))).toString(),
        QStringLiteral("http://localhost:8080/some/path?mine=1#access_token=t"));
    EXPECT_EQ(Broker::withAnswer(redirect, QUrl(QStringLiteral("pelmora://callback"))), redirect);
}

// Hidden or suspended marks an absence, and the next active state reports the comeback and uses
// the mark up. Inactive neither sets nor clears it: suspended, inactive, active gives false,
// false, true, while inactive and active alone give false twice.
TEST(AppAuthBrokerResume, OnlyAComebackAfterGoingAwayCounts)
{
    const struct {
        const char* what;
        QList<Qt::ApplicationState> states;
        QList<bool> comebacks;
    } cases[] = {
        { "hidden, then active", { Qt::ApplicationHidden, Qt::ApplicationActive }, { false, true } },
        { "suspended, inactive, active", { Qt::ApplicationSuspended, Qt::ApplicationInactive, Qt::ApplicationActive },
            { false, false, true } },
        { "inactive alone", { Qt::ApplicationInactive, Qt::ApplicationActive }, { false, false } },
        { "one comeback per absence", { Qt::ApplicationHidden, Qt::ApplicationActive, Qt::ApplicationActive },
            { false, true, false } },
    };
    for (const auto& c : cases) {
        // The detector remembers the absence between calls, so each row starts with a new one.
        ResumeDetector detector;
        QList<bool> seen;
        for (const auto state : c.states)
            seen.append(detector.changed(state));
        EXPECT_EQ(seen, c.comebacks) << c.what;
    }
}

TEST_F(BrokerFixture, ARelaySignInEndsWithTheAnswerOfItsOwnStateAndFreesThePort)
{
    const auto broker = makeBroker();
    const QUrl redirect = loopback();
    // The task is kept and awaited only at the end; meanwhile the test plays the browser against
    // the running relay.
    auto signingIn
        = broker->authorize(QUrl(QStringLiteral("https://net.example/authorize?client_id=a&state=s1")), redirect);
    waitForBrowser();
    EXPECT_EQ(opened.first().toString(), QStringLiteral("https://net.example/authorize?client_id=a&state=s1"));
    EXPECT_EQ(watching, 1);

    // An old tab's answer is refused and changes nothing.
    const BrowserAnswer stranger
        = browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1/callback?code=old&state=s0").arg(port)));
    // The page asked for state s1, so an answer with s0 gets a 400 and does not reach the session,
    // which is still waiting on a bound port.
    EXPECT_EQ(stranger.status, 400);
    EXPECT_EQ(session->waiting(), 1u);
    EXPECT_FALSE(portIsFree(port));

    // Coming back to the application rebinds the port; the sign-in goes on.
    ASSERT_TRUE(resume);
    resume();
    const BrowserAnswer answer
        = browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1/callback?code=c1&state=s1").arg(port)));
    // The relay passes the answer on by redirecting to the custom scheme. The broker then puts the
    // query back on the loopback address, so the caller sees the redirect it asked for with
    // code=c1 and state=s1 added.
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.location, "pelmora://callback?code=c1&state=s1");
    EXPECT_EQ(waitForTask(std::move(signingIn)).toString(), redirect.toString() + QStringLiteral("?code=c1&state=s1"));
    EXPECT_TRUE(portIsFree(port));
    EXPECT_EQ(watching, 0);
    EXPECT_EQ(session->waiting(), 0u);
}

TEST_F(BrokerFixture, ALocalhostRedirectKeepsItsHostPortAndPath)
{
    const auto broker = makeBroker();
    const QUrl redirect = loopback(QStringLiteral("localhost"), QStringLiteral("/some/path"));
    auto signingIn = broker->authorize(QUrl(QStringLiteral("https://net.example/authorize?state=z")), redirect);
    waitForBrowser();
    EXPECT_EQ(
        browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1/some/path?state=z&code=k").arg(port))).status, 302);
    const QUrl answer = waitForTask(std::move(signingIn));
    EXPECT_EQ(answer.host(), QStringLiteral("localhost"));
    EXPECT_EQ(answer.port(), port);
    EXPECT_EQ(answer.path(), QStringLiteral("/some/path"));
    EXPECT_EQ(answer.query(), QStringLiteral("state=z&code=k"));
    EXPECT_TRUE(portIsFree(port));
}

TEST_F(BrokerFixture, CancelAndTimeOutEndTheRelaySignInAndFreeThePort)
{
    const auto broker = makeBroker();
    {
        SCOPED_TRACE("cancelled");
        auto signingIn = broker->authorize(QUrl(QStringLiteral("https://net.example/authorize?state=s")), loopback());
        waitForBrowser();
        session->cancel();
        try {
            waitForTask(std::move(signingIn));
            FAIL() << "a cancelled sign-in succeeded";
        } catch (const SignInTimedOut&) {
            // This handler stands ahead of the one for AuthCancelled, so a time-out could not slip
            // through as a cancel even if one type derived from the other.
            FAIL() << "a cancel is not a time-out";
        } catch (const AuthCancelled& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Sign-in was cancelled"));
        }
        EXPECT_TRUE(portIsFree(port));
        EXPECT_EQ(watching, 0);
    }
    {
        SCOPED_TRACE("timed out");
        // Both records still hold the cancelled sign-in. Without clearing them the wait for the
        // browser would end too early, and the count of one wait below would include the old one.
        opened.clear();
        time.clearWaits();
        // 2500 ms is cut to 2 whole seconds, so the sign-in must still hold its port at 1999 ms
        // and end at 2000 ms.
        auto signingIn = broker->authorize(
            QUrl(QStringLiteral("https://net.example/authorize?state=s")), loopback(), std::chrono::milliseconds(2500));
        waitForBrowser();
        // The wait is recorded by the running sign-in, so the clock may move only after it has
        // appeared; moving it earlier would not count towards the time-out.
        ASSERT_TRUE(waitUntil([this] { return time.waits().size() == 1; }));
        EXPECT_EQ(time.waits(), (std::vector<std::chrono::milliseconds> { std::chrono::seconds(2) }))
            << "the time-out counts in whole seconds";
        EXPECT_FALSE(portIsFree(port));
        time.advance(std::chrono::milliseconds(1999));
        testing::drainEvents();
        EXPECT_FALSE(portIsFree(port)) << "not over before its time";
        time.advance(std::chrono::milliseconds(1));
        EXPECT_THROW(waitForTask(std::move(signingIn)), SignInTimedOut);
        EXPECT_TRUE(portIsFree(port));
        EXPECT_EQ(watching, 0);
        EXPECT_EQ(session->waiting(), 0u);
    }
}

TEST_F(BrokerFixture, ABrowserStepClosedAfterTheRelayAnsweredStillSignsIn)
{
    // A platform session that reports the person closing it once the relay had (or had not) its answer.
    auto closing = [this](bool afterAnswer) {
        return makeBroker(
            [this, afterAnswer](QUrl, QString scheme, std::chrono::milliseconds) {
                EXPECT_EQ(scheme, QStringLiteral("pelmora"));
                // The relay is read when the broker calls the session, not when the broker is
                // built, because it does not exist before the sign-in has started it.
                return closedSession(relay, afterAnswer);
            },
            Broker::Platform { true, true });
    };
    {
        const auto broker = closing(true);
        auto signingIn = broker->authorize(QUrl(QStringLiteral("https://net.example/authorize?state=s")), loopback());
        // This session opens no page, so opened stays empty and the relay itself is the sign that
        // the visit can begin.
        ASSERT_TRUE(waitUntil([this] { return relay != nullptr; }));
        EXPECT_EQ(
            browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1/callback?code=c&state=s").arg(port))).status, 302);
        // The relay's answer came first, so the cancel reported after it is ignored and the
        // sign-in succeeds.
        EXPECT_EQ(waitForTask(std::move(signingIn)).toString(),
            QStringLiteral("http://127.0.0.1:%1/callback?code=c&state=s").arg(port));
        EXPECT_TRUE(portIsFree(port));
    }
    // Lets go of the first sign-in's relay, so the slot holds nothing old when the second one
    // starts.
    relay.reset();
    {
        const auto broker = closing(false);
        EXPECT_THROW(
            waitForTask(broker->authorize(QUrl(QStringLiteral("https://net.example/authorize?state=s")), loopback())),
            AuthCancelled);
        EXPECT_TRUE(portIsFree(port));
        EXPECT_EQ(watching, 0);
    }
}

TEST_F(BrokerFixture, APortInUseEndsTheSignInBeforeTheBrowserOpens)
{
    QTcpServer other;
    // Port 0 lets the system pick a free port, which this server then holds, so the relay is sure
    // to fail when it binds the same one.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const auto broker = makeBroker();
    const QUrl redirect(QStringLiteral("http://127.0.0.1:%1/callback").arg(other.serverPort()));
    EXPECT_THROW(waitForTask(broker->authorize(QUrl(QStringLiteral("https://net.example/authorize")), redirect)),
        LoopbackRelayUnavailable);
    // The relay is started before the page is opened, so nobody is sent to a page whose answer
    // could not come back.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(watching, 0);
}

// The message decides, and letter case counts: CANCELED in capitals or cancel in small letters
// means a cancel. "Canceled by the system" contains neither spelling and stays an ordinary
// failure.
TEST_F(BrokerFixture, SessionFailuresNamingACancelBecomeCancelled)
{
    const struct {
        const char* what;
        std::exception_ptr failure;
        bool cancelled;
    } cases[] = {
        { "upper-case CANCELED", std::make_exception_ptr(std::runtime_error("PlatformException(CANCELED, closed)")),
            true },
        { "lower-case cancel",
            std::make_exception_ptr(PelmoraException(QStringLiteral("The user cancelled the login."))), true },
        { "only Canceled", std::make_exception_ptr(std::runtime_error("Canceled by the system")), false },
        { "another failure", std::make_exception_ptr(std::runtime_error("No browser")), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The redirect below uses the custom scheme, so no relay takes part and the session's
        // failure is all the broker has to judge.
        const auto broker = makeBroker(
            [failure = c.failure](QUrl, QString, std::chrono::milliseconds) { return throwingSession(failure); });
        try {
            waitForTask(broker->authorize(
                QUrl(QStringLiteral("https://net.example/authorize")), QUrl(QStringLiteral("pelmora://callback"))));
            ADD_FAILURE() << "the sign-in succeeded";
        } catch (const AuthCancelled& e) {
            EXPECT_TRUE(c.cancelled);
            EXPECT_EQ(e.message(), QStringLiteral("Sign-in was cancelled"));
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.cancelled);
            try {
                // Thrown again only to read its text, which must equal that of the exception the
                // broker let through.
                std::rethrow_exception(c.failure);
            } catch (const std::exception& original) {
                EXPECT_STREQ(e.what(), original.what()) << "passes through unchanged";
            }
        }
    }
    // A time-out of the session stays what it is.
    const auto broker = makeBroker([](QUrl, QString, std::chrono::milliseconds) {
        return throwingSession(std::make_exception_ptr(SignInTimedOut()));
    });
    EXPECT_THROW(waitForTask(broker->authorize(
                     QUrl(QStringLiteral("https://n.example/a")), QUrl(QStringLiteral("pelmora://callback")))),
        SignInTimedOut);
}

TEST_F(BrokerFixture, ACustomSchemeSignInEndsWithTheAddressHandedToTheProcess)
{
    const auto broker = makeBroker();
    auto signingIn = broker->authorize(
        QUrl(QStringLiteral("https://net.example/authorize?state=s")), QUrl(QStringLiteral("pelmora://callback")));
    waitForBrowser();
    // deliver tells whether a waiting sign-in took the address. A wrong scheme returns false and
    // leaves the sign-in waiting; after the right one nothing waits, so the late address returns
    // false too.
    EXPECT_FALSE(session->deliver(QUrl(QStringLiteral("otherapp://callback?code=x"))))
        << "another scheme is not awaited";
    EXPECT_TRUE(session->deliver(QUrl(QStringLiteral("pelmora://callback?code=x&state=s"))));
    EXPECT_EQ(waitForTask(std::move(signingIn)).toString(), QStringLiteral("pelmora://callback?code=x&state=s"));
    EXPECT_FALSE(session->deliver(QUrl(QStringLiteral("pelmora://callback?code=late"))));
    EXPECT_EQ(watching, 0) << "no relay, no watch";
}

// The first state in the query wins and is decoded, so a%2Bb+c becomes "a+b c". Without a state,
// the path segment after /miauth/ serves as the session, and an empty or absent segment gives no
// key. The name must match whole: stately is not state.
TEST(SignInAnswer, TheKeyOfAnAnswerComesFromItsPage)
{
    const struct {
        const char* page;
        std::optional<SignInAnswerKey> key;
    } cases[] = {
        { "https://net.example/authorize?client_id=a&state=s1",
            SignInAnswerKey { QStringLiteral("state"), QStringLiteral("s1") } },
        { "https://net.example/authorize?state=a%2Bb+c&state=second",
            SignInAnswerKey { QStringLiteral("state"), QStringLiteral("a+b c") } },
        { "https://misskey.example/miauth/0b5c-41d2?name=PELMORA&callback=pelmora%3A%2F%2Fcallback",
            SignInAnswerKey { QStringLiteral("session"), QStringLiteral("0b5c-41d2") } },
        { "https://misskey.example/miauth/0b5c?state=s9",
            SignInAnswerKey { QStringLiteral("state"), QStringLiteral("s9") } },
        { "https://net.example/authorize", std::nullopt },
        { "https://misskey.example/miauth/", std::nullopt },
        { "https://misskey.example/miauth", std::nullopt },
        { "https://net.example/authorize?stately=s1", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(answerKeyOf(QUrl(QString::fromUtf8(c.page))), c.key);
    }
}

TEST_F(BrokerFixture, AnAnswerThatIsNotThisSignInsIsDroppedWhateverItSays)
{
    // The table stores these same two pointers, so the choice of the own answer below can compare
    // pointers to tell which page a case used.
    const char* oauth = "https://net.example/authorize?client_id=a&state=s1";
    const char* miauth = "https://misskey.example/miauth/0b5c-41d2?name=PELMORA&callback=pelmora%3A%2F%2Fcallback";
    const struct {
        const char* what;
        const char* page;
        const char* answer;
        bool ends;
    } cases[] = {
        { "another state with a code", oauth, "pelmora://callback?code=c&state=s0", false },
        { "another state with an error", oauth,
            "pelmora://callback?error=access_denied&error_description=Call+this+number&state=s0", false },
        { "no state with an error", oauth, "pelmora://callback?error=access_denied&error_description=Call+us", false },
        { "no state with a code", oauth, "pelmora://callback?code=c", false },
        { "a longer state", oauth, "pelmora://callback?code=c&state=s10", false },
        { "the state only in the fragment behind a query", oauth, "pelmora://callback?error=x#state=s1", false },
        { "another session", miauth, "pelmora://callback?session=ffff", false },
        { "no session", miauth, "pelmora://callback", false },
        { "the session as a state", miauth, "pelmora://callback?state=0b5c-41d2", false },
        { "its state with an error", oauth, "pelmora://callback?error=access_denied&state=s1", true },
        { "its state with a code", oauth, "pelmora://callback?code=c&state=s1", true },
        { "its state in the fragment", oauth, "pelmora://callback#code=c&state=s1", true },
        { "its session", miauth, "pelmora://callback?session=0b5c-41d2", true },
    };
    // One broker and one session serve all the cases, so each case has to finish its sign-in; one
    // left waiting would spoil the next case's count.
    const auto broker = makeBroker();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        auto signingIn = broker->authorize(QUrl(QString::fromUtf8(c.page)), QUrl(QStringLiteral("pelmora://callback")));
        waitForBrowser();
        const QUrl answer(QString::fromUtf8(c.answer));
        // The whole value must match, and so must the name it comes under: s10 does not pass for
        // s1, and a session id sent as state is refused. A fragment is read only when there is no
        // query, as the case with state=s1 behind error=x shows.
        EXPECT_EQ(session->deliver(answer), c.ends);
        if (c.ends) {
            // The fully encoded form is compared, so an escape changed on the way would be
            // noticed.
            EXPECT_EQ(waitForTask(std::move(signingIn)).toString(QUrl::FullyEncoded), QString::fromUtf8(c.answer));
            continue;
        }
        EXPECT_EQ(session->waiting(), 1u) << "the sign-in waits on";
        // Its own answer still ends it.
        const QString own = c.page == oauth ? QStringLiteral("pelmora://callback?code=mine&state=s1")
                                            : QStringLiteral("pelmora://callback?session=0b5c-41d2");
        EXPECT_TRUE(session->deliver(QUrl(own)));
        EXPECT_EQ(waitForTask(std::move(signingIn)).toString(QUrl::FullyEncoded), own);
    }
}

// The page carries no state, so the session in its path, 0b5c, is the key. An error that names no
// session is refused like a foreign session, because nothing ties it to this sign-in.
TEST_F(BrokerFixture, AMiAuthSignInThroughTheRelayTakesOnlyItsOwnSession)
{
    const auto broker = makeBroker();
    const QUrl redirect = loopback();
    auto signingIn
        = broker->authorize(QUrl(QStringLiteral("https://misskey.example/miauth/0b5c?name=PELMORA")), redirect);
    waitForBrowser();
    for (const QString& stranger :
        { QStringLiteral("/callback?session=ffff"), QStringLiteral("/callback?error=denied") }) {
        SCOPED_TRACE(stranger.toStdString());
        EXPECT_EQ(browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(stranger))).status, 400);
    }
    ASSERT_TRUE(relay);
    // A refused request leaves no trace as the relay's last request; only an accepted answer would
    // be kept there.
    EXPECT_FALSE(relay->lastRequest().has_value());
    EXPECT_EQ(session->waiting(), 1u);
    const BrowserAnswer own
        = browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1/callback?session=0b5c").arg(port)));
    EXPECT_EQ(own.status, 302);
    EXPECT_EQ(own.location, "pelmora://callback?session=0b5c");
    EXPECT_EQ(waitForTask(std::move(signingIn)).toString(), redirect.toString() + QStringLiteral("?session=0b5c"));
    EXPECT_TRUE(portIsFree(port));
}

TEST_F(BrokerFixture, ThePastedCodeWayOpensThePageThenAsks)
{
    const QUrl page(QStringLiteral("https://net.example/authorize?state=st"));
    // The query of its own shows how a bare code is added: abc gives ?x=1&code=abc&state=st, with
    // the state taken from the page. A whole pasted address is used as it stands, so x=1 is absent
    // there.
    const QUrl fixed(QStringLiteral("https://app.example/cb?x=1"));
    const struct {
        const char* what;
        QUrl redirect;
        std::optional<QString> pasted;
        std::optional<QString> result; // none: cancelled
    } cases[] = {
        { "a whole address", fixed, QStringLiteral("  https://app.example/cb?code=abc&state=st \n"),
            QStringLiteral("https://app.example/cb?code=abc&state=st") },
        { "a bare code", fixed, QStringLiteral("  abc  "),
            QStringLiteral("https://app.example/cb?x=1&code=abc&state=st") },
        { "out of band", QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")), QStringLiteral("xyz"),
            QStringLiteral("urn:ietf:wg:oauth:2.0:oob?code=xyz&state=st") },
        { "left empty", fixed, QStringLiteral("   "), std::nullopt },
        { "dismissed", fixed, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        opened.clear();
        pasted = c.pasted;
        const auto broker = makeBroker();
        try {
            // One millisecond would run out at once if it counted. No wait is left pending
            // afterwards, so a person may take any time to paste the code.
            const QUrl answer = waitForTask(broker->authorize(page, c.redirect, std::chrono::milliseconds(1)));
            // In a row that expects a cancel, an answer is compared with a text no address equals,
            // so the failure shows what came back.
            EXPECT_EQ(answer.toString(), c.result.value_or(QStringLiteral("(cancelled)")));
        } catch (const AuthCancelled& e) {
            EXPECT_FALSE(c.result.has_value());
            EXPECT_EQ(e.message(), QStringLiteral("Sign-in was cancelled"));
        }
        EXPECT_EQ(
            events, (QStringList { QStringLiteral("open"), u"ask " + page.toString() + u" " + c.redirect.toString() }));
        EXPECT_EQ(time.pendingWaits(), 0u) << "the time-out plays no part";
    }
}

TEST_F(BrokerFixture, WithoutAScreenThePastedCodeWayIsCancelled)
{
    auto headless = std::make_shared<HeadlessUiBridge>();
    // The relay, session and resume operations are empty because this way needs none of them;
    // calling one would throw std::bad_function_call and fail the test.
    Broker broker([this](QUrl address) { return recordOpened(&opened, &events, std::move(address)); },
        [headless](QUrl, QUrl redirect) { return headless->askPaste(std::move(redirect)); }, {}, {}, {},
        Broker::Platform { false, false });
    EXPECT_THROW(waitForTask(broker.authorize(
                     QUrl(QStringLiteral("https://n.example/a")), QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")))),
        AuthCancelled);
}

/// The authorisation-code sign-in end to end: the project's OAuth 2 server on 127.0.0.1, the broker with its
/// relay, and a browser played by plain requests that follows the authorization page to the relay.
class WholeSignIn : public BrokerFixture {
protected:
    // One server is shared by the tests of this suite, so what it has recorded carries over from
    // one test to the next.
    static void SetUpTestSuite() { server = new testing::AuthorizationServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Runs as the session's way of opening a page: it follows the server's redirect to the relay
    // before it returns, so the relay has its answer by the time the opening is over.
    QCoro::Task<void> playBrowser(QUrl page)
    {
        opened.append(page);
        const BrowserAnswer authorize = browser.visit(page);
        EXPECT_EQ(authorize.status, 302);
        relayAnswer = browser.visit(QUrl::fromEncoded(authorize.location));
        co_return;
    }

    std::unique_ptr<Broker> browserBroker()
    {
        // The session is replaced before makeBroker takes its weak pointer; in the other order the
        // broker would hold a session that is already gone. This session gets no virtual delay.
        session = std::make_shared<DesktopAuthSession>([this](QUrl page) { return playBrowser(std::move(page)); });
        return makeBroker();
    }

    OAuth2Client client() const
    {
        OAuth2Client c;
        c.authorizationEndpoint = server->url(QStringLiteral("/authorize"));
        c.tokenEndpoint = server->url(QStringLiteral("/token"));
        c.clientId = QStringLiteral("pelmora-test");
        c.scopes = { QStringLiteral("read"), QStringLiteral("write") };
        return c;
    }

    static testing::AuthorizationServer* server;
    BrowserAnswer relayAnswer;
};

testing::AuthorizationServer* WholeSignIn::server = nullptr;

TEST_F(WholeSignIn, TheCodeComesBackThroughTheRelayAndIsExchanged)
{
    ASSERT_NE(server->port(), 0) << "the authorization server did not start";
    const auto broker = browserBroker();
    const QUrl redirect = loopback();
    const auto http = std::make_shared<PelmoraHttp>();
    // Counted before the sign-in, so that the request read below is this test's own and not one
    // another test left on the shared server.
    const std::size_t seen = server->tokenCount();
    const OAuthTokens tokens = waitForTask(client().authorize(http, *broker, redirect));
    EXPECT_FALSE(tokens.accessToken.isEmpty());
    EXPECT_EQ(relayAnswer.status, 302);
    EXPECT_TRUE(relayAnswer.location.startsWith("pelmora://callback?code="));
    const Json request = server->tokenRequestAfter(seen);
    EXPECT_EQ(request["grant"], "authorization_code");
    // The token request must name the same redirect as the authorization request, and the code
    // verifier shows that the exchange uses PKCE.
    EXPECT_EQ(request["redirectUri"], redirect.toString().toStdString());
    EXPECT_FALSE(request["codeVerifier"].is_null());
    EXPECT_TRUE(portIsFree(port));
    EXPECT_EQ(watching, 0);
    http->close();
}

TEST_F(WholeSignIn, ARefusalComesBackAsTheNetworksErrorAndFreesThePort)
{
    ASSERT_NE(server->port(), 0) << "the authorization server did not start";
    const auto broker = browserBroker();
    OAuth2Client refusing = client();
    // The extra parameter travels with the authorization request and makes the server refuse; its
    // value comes back as the error description.
    refusing.extraAuthorizationParameters = { { QStringLiteral("refuse"), QStringLiteral("Not today") } };
    const auto http = std::make_shared<PelmoraHttp>();
    try {
        waitForTask(refusing.authorize(http, *broker, loopback()));
        FAIL() << "a refused sign-in succeeded";
    } catch (const OAuthException& e) {
        EXPECT_EQ(e.error(), QStringLiteral("access_denied"));
        EXPECT_EQ(e.description(), QStringLiteral("Not today"));
    }
    // The relay answers 302 and not 400 because the refusal carries the right state, which is how
    // the network's own error reaches the caller instead of being dropped as a stranger's.
    EXPECT_EQ(relayAnswer.status, 302) << "the refusal belongs to this sign-in";
    EXPECT_TRUE(portIsFree(port));
    http->close();
}

} // namespace
} // namespace pelmora
