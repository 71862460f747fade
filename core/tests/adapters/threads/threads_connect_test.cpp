/*
 * Runs the adapter's connect, renew and read steps for a Threads account and checks the account,
 * the secrets and the errors that come out. Two servers answer: a real authorization server takes
 * the browser sign-in and the code, and the fake Threads API takes profile reads, token checks,
 * swaps and renewals. A test sets the fake, the clock or the broker before it connects, since each
 * connect builds its context anew from them. Secrets returned by one step are handed to the next,
 * as the renewal test does.
 */
#include "threads_fixture.h"

#include "oauth2_mock_server.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;

class ThreadsConnect : public testing::WithAuthorizationServer<testing::ThreadsTest> {
protected:
    // The base set-up comes first because the hosts are read from its adapter. Only the authorize
    // page and the token endpoint are replaced; the rest keep pointing where the base set them.
    void SetUp() override
    {
        ThreadsTest::SetUp();
        // A fatal failure here keeps the test body from running, so a server that did not start
        // shows as this message and not as a puzzling sign-in error.
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        ThreadsHosts hosts = adapter->hosts();
        hosts.authorizePage = authServer->url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(hosts);
    }
    // The adapter gets the context by reference, so the local pointer must stay alive until run
    // has the result.
    ConnectResult connect(PlatformTier tier, ConnectInput input)
    {
        auto context = makeContext(nullptr, broker);
        return run(adapter->connect(tier, std::move(input), *context));
    }
    // For the byokApi tier alone; a connect that succeeds or throws another type counts as a test
    // failure.
    ConnectException connectFails(ConnectInput input)
    {
        auto context = makeContext(nullptr, broker);
        return failure<ConnectException>(adapter->connect(PlatformTier::byokApi, std::move(input), *context));
    }
    // Turns the fake's Unix seconds into the text form in which the secrets keep their times.
    static QString stamp(qint64 unixSeconds)
    {
        return DateTime::fromMillisecondsSinceEpoch(unixSeconds * 1000, true).toTimestamp();
    }

    // A test may put another broker here between two connects; the next one picks it up.
    std::shared_ptr<testing::LoopbackBrowserBroker> broker = std::make_shared<testing::LoopbackBrowserBroker>();
};

TEST_F(ThreadsConnect, APastedLongLivedTokenConnectsWithoutAnExchange)
{
    // The spaces around the pasted token are deliberate: the stored secret below has none.
    const ConnectResult result
        = connect(PlatformTier::byokApi, { { QStringLiteral("access_token"), QStringLiteral(" threads-long-1 ") } });
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, QStringLiteral("threads:") + fake.userId);
    EXPECT_EQ(a.displayName, QStringLiteral("@pelmora_test (Threads)"));
    EXPECT_EQ(a.handle, QStringLiteral("@pelmora_test"));
    EXPECT_EQ(a.profileUrl, QStringLiteral("http://127.0.0.1:1/@pelmora_test"));
    EXPECT_EQ(a.avatarUrl, fake.base() + QStringLiteral("/avatar.jpg"));
    // The whole object is compared, so a token or any other extra value that slipped into the
    // config would fail here.
    EXPECT_EQ(a.config,
        (Json { { "token_source", "pasted" }, { "user_id", toStd(fake.userId) }, { "username", "pelmora_test" } }));
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), QStringLiteral("threads-long-1"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("token_type")), QStringLiteral("Bearer"));
    // The issue time comes from the token check, a day before the test clock, and not from the
    // moment of connecting.
    EXPECT_EQ(result.secrets.value(QStringLiteral("token_issued_at")), stamp(fake.tokenIssued));
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("app_secret")));
    // The token still has 59 days to run, so no swap is asked for and no app secret is needed.
    EXPECT_TRUE(fake.requestsTo("GET", "/access_token").isEmpty());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Checking the Threads token")));
}

TEST_F(ThreadsConnect, AnHourTokenNeedsTheSecretAndIsSwappedForSixtyDays)
{
    // The clock starts at 1772366400, and 3600 seconds more give this value.
    fake.tokenEnds = 1772370000; // an hour after the clock's start
    const ConnectException refused
        = connectFails({ { QStringLiteral("access_token"), QStringLiteral("threads-long-1") } });
    EXPECT_EQ(refused.message(),
        QStringLiteral("This token only lasts about an hour. Also enter the Threads app secret so PELMORA can swap it "
                       "for a 60-day token."));
    EXPECT_EQ(refused.field(), QStringLiteral("app_secret"));

    const ConnectResult result = connect(PlatformTier::byokApi,
        { { QStringLiteral("access_token"), QStringLiteral("threads-long-1") },
            { QStringLiteral("app_secret"), QStringLiteral("app-secret-1") } });
    // One request after two attempts: the first was refused before any swap was sent.
    EXPECT_EQ(fake.requestsTo("GET", "/access_token").size(), 1);
    // The swap yields a new token, so its issue time is the clock's and its expiry is counted from
    // the swap, not taken from the hour that the token check still reports.
    EXPECT_EQ(result.secrets.value(QStringLiteral("token_issued_at")), time.now().toTimestamp());
    EXPECT_EQ(result.secrets.value(QStringLiteral("app_secret")), QStringLiteral("app-secret-1"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("expires_at")), (time.now() + 5183944s).toTimestamp());
}

TEST_F(ThreadsConnect, WhatThePersonCanFixIsShownOnItsField)
{
    struct Case {
        ConnectInput input;
        QString message;
        std::optional<QString> field;
    };
    // The first four rows are mistakes visible in the form: letters in the app ID, an empty form,
    // no secret, and a redirect address with http. The last one passes the form and fails at the
    // server, whose sentence is wrapped in advice and tied to the token's field.
    const QList<Case> cases {
        { { { QStringLiteral("app_id"), QStringLiteral("70815abc") } },
            QStringLiteral(
                "The Threads app ID is a number (copy it from Use cases > Access the Threads API > Settings)"),
            QStringLiteral("app_id") },
        { {}, QStringLiteral("Enter your Threads app ID, or paste a token from the User Token Generator"),
            QStringLiteral("app_id") },
        { { { QStringLiteral("app_id"), QStringLiteral("7081552493360718") } },
            QStringLiteral("Enter your Threads app secret"), QStringLiteral("app_secret") },
        { { { QStringLiteral("app_id"), QStringLiteral("7081552493360718") },
              { QStringLiteral("app_secret"), QStringLiteral("app-secret-1") },
              { QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:52771/callback") } },
            QStringLiteral("Meta only accepts redirect URIs that start with https://"),
            QStringLiteral("redirect_uri") },
        { { { QStringLiteral("access_token"), QStringLiteral("revoked-token") } },
            QStringLiteral("Threads did not accept the token: Reading your Threads profile: Your Threads sign-in has "
                           "expired or was revoked; reconnect the account. Generate a new one and paste all of it."),
            QStringLiteral("access_token") },
    };
    for (const Case& c : cases) {
        const ConnectException e = connectFails(c.input);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }
    // Nothing was sent for the mistakes found in the form.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ThreadsConnect, SignsInThroughTheBrowserAgainstARealAuthorizationServer)
{
    // Taken before connecting, so that the lookup below finds the token request of this attempt
    // and not an earlier one.
    const auto seen = authServer->tokenCount();
    const ConnectResult result = connect(PlatformTier::byokApi,
        { { QStringLiteral("app_id"), QStringLiteral("7081552493360718") },
            { QStringLiteral("app_secret"), QStringLiteral("app-secret-1") } });
    QString scope;
    // The query is taken still encoded because decodeForm does the decoding; decoding twice could
    // change a value.
    for (const auto& [k, v] : decodeForm(broker->opened.query(QUrl::FullyEncoded)))
        if (k == u"scope")
            scope = v;
    EXPECT_EQ(scope, QStringLiteral("threads_basic,threads_content_publish"));
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientId"], "7081552493360718");
    EXPECT_EQ(token["clientSecret"], "app-secret-1");
    // The default redirect address is https even on loopback, in line with the rule that http is
    // turned down.
    EXPECT_EQ(token["redirectUri"], "https://127.0.0.1:52771/callback");
    // The code is redeemed with the client secret and without a PKCE verifier.
    EXPECT_TRUE(token["codeVerifier"].is_null());

    EXPECT_EQ(result.account.id, QStringLiteral("threads:") + fake.userId);
    EXPECT_EQ(result.account.config["token_source"], "oauth");
    EXPECT_EQ(result.account.config["app_id"], "7081552493360718");
    EXPECT_EQ(result.account.config["redirect_uri"], "https://127.0.0.1:52771/callback");
    // This is the fake's long-lived token, not the one the authorization server gave: the code is
    // first redeemed there, and the result is then swapped at the fake with the app secret.
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), fake.validToken);
    EXPECT_EQ(result.secrets.value(QStringLiteral("app_secret")), QStringLiteral("app-secret-1"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("token_issued_at")), time.now().toTimestamp());
}

TEST_F(ThreadsConnect, AnAnswerWithoutThisAttemptsStateIsRefusedBeforeItsErrorIsRead)
{
    const auto seen = authServer->tokenCount();
    // No state, an empty state, an error without a state, and a token in the fragment with a
    // foreign state. All must give the same sentence; the third would otherwise show its forged
    // refusal text to the person.
    const QStringList madeUp { QStringLiteral("?code=forged"), QStringLiteral("?code=forged&state="),
        QStringLiteral("?error=access_denied&error_description=Forged+refusal"),
        QStringLiteral("#access_token=EAAForged&state=other") };
    for (const QString& answer : madeUp) {
        broker = std::make_shared<testing::MadeUpAnswerBroker>(answer);
        const ConnectException e = connectFails({ { QStringLiteral("app_id"), QStringLiteral("7081552493360718") },
            { QStringLiteral("app_secret"), QStringLiteral("app-secret-1") } });
        EXPECT_EQ(
            e.message(), QStringLiteral("The pasted address belongs to a different sign-in attempt; please try again"))
            << answer.toStdString();
    }
    // An unchanged count shows that the forged codes never reached the token endpoint.
    EXPECT_EQ(authServer->tokenCount(), seen);
}

TEST_F(ThreadsConnect, AHandOffAccountIsOnlyALabel)
{
    // The name is trimmed and loses its @. The id is also lower-cased, so PelmoraFan and
    // pelmorafan give the same account, while the label and the config keep the case as typed.
    const ConnectResult result
        = connect(PlatformTier::handoff, { { QStringLiteral("username"), QStringLiteral(" @PelmoraFan ") } });
    EXPECT_EQ(result.account.id, QStringLiteral("threads-handoff:pelmorafan"));
    EXPECT_EQ(result.account.displayName, QStringLiteral("@PelmoraFan (Threads hand-off)"));
    EXPECT_EQ(result.account.config, (Json { { "username", "PelmoraFan" } }));
    EXPECT_TRUE(result.secrets.isEmpty());
    // Without a name the id has just its prefix checked, and the label drops the name.
    const ConnectResult unnamed = connect(PlatformTier::handoff, {});
    EXPECT_TRUE(unnamed.account.id.startsWith(QStringLiteral("threads-handoff:")));
    EXPECT_EQ(unnamed.account.displayName, QStringLiteral("Threads (hand-off)"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ThreadsConnect, TheTokenIsRenewedAtMostOnceADay)
{
    const ConnectResult connected
        = connect(PlatformTier::byokApi, { { QStringLiteral("access_token"), QStringLiteral("threads-long-1") } });
    SecretMap keys = connected.secrets;
    // The fake reports an issue time exactly 24 hours before the clock, which would already be due
    // for renewal. Setting it to now makes the token fresh.
    keys.insert(QStringLiteral("token_issued_at"), time.now().toTimestamp());
    auto context = makeContext();
    EXPECT_FALSE(run(adapter->refreshSecrets(connected.account, keys, *context)));
    // The daily limit also holds when renewal is asked for directly.
    EXPECT_FALSE(run(adapter->renewSignInNow(connected.account, keys, *context)));

    // Exactly 24 hours is enough; the limit is not "more than a day".
    time.advance(24h);
    const auto renewed = run(adapter->refreshSecrets(connected.account, keys, *context));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->value(QStringLiteral("access_token")), QStringLiteral("threads-long-2"));
    EXPECT_EQ(renewed->value(QStringLiteral("token_issued_at")), time.now().toTimestamp());

    // A refusal with code 190 is a dead sign-in; a server failure only leaves the current token in use.
    const auto dead = failure<AdapterException>(adapter->refreshSecrets(connected.account, keys, *context));
    // The old keys still hold threads-long-1, but the renewal above made threads-long-2 the
    // accepted token, so using them again is refused.
    EXPECT_EQ(dead.error().kind, PublishErrorKind::auth);
    EXPECT_EQ(dead.error().message,
        QStringLiteral(
            "Refreshing the Threads token: Your Threads sign-in has expired or was revoked; reconnect the account"));
    fake.on("GET", "/refresh_access_token", { Behaviour::reply(500, "oops") });
    // The renewed token was stamped at the last step of the clock. Without another day it would
    // not be due, and the failing server would not be asked.
    time.advance(24h);
    // No result means "keep what you have": a passing server failure must not cost the person
    // their sign-in.
    EXPECT_FALSE(run(adapter->refreshSecrets(connected.account, *renewed, *context)));
    EXPECT_TRUE(logLines(LogLevel::warn)
                    .join(u'\n')
                    .contains(QStringLiteral("Threads token refresh failed; using the current token")));

    // Reads with the renewed secrets, because the fake no longer accepts the first token. The
    // failed renewal left its token unchanged.
    const auto read = run(adapter->readSignIn(connected.account, *renewed, *context));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->expiresAt, DateTime::fromMillisecondsSinceEpoch(fake.tokenEnds * 1000, true));
    EXPECT_EQ(read->dataAccessExpiresAt, DateTime::fromMillisecondsSinceEpoch(fake.dataAccessEnds * 1000, true));
    EXPECT_TRUE(read->isValid);

    SecretMap expired = *renewed;
    // One second past the end is enough. Here the refresh must throw instead of quietly keeping
    // the token, as it did for the server failure, since a token past its end cannot be used any
    // longer.
    expired.insert(QStringLiteral("expires_at"), (time.now() - 1s).toTimestamp());
    EXPECT_EQ(failure<AdapterException>(adapter->refreshSecrets(connected.account, expired, *context)).error().message,
        QStringLiteral("Your Threads sign-in expired (tokens last 60 days without use); reconnect the account"));
}

} // namespace
} // namespace pelmora
