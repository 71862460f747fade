/*
 * Runs the Facebook adapter's connecting and sign-in reading against local servers and checks the
 * account, the secrets and the requests that result. A test scripts the Graph answers, connects
 * with a form, and inspects what the fake server received. A form with a user token goes to the
 * token exchange directly, while an empty one sends the adapter to a broker that plays the browser
 * or the person pasting. The authorization server stands behind the sign-in page and the code
 * exchange only; the fake Graph API answers the rest. Answers must be scripted before the call,
 * since an unscripted path gets a Graph error.
 */
#include "facebook_fixture.h"
#include "oauth2_mock_server.h"

#include "auth/sign_in_policies.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::operator<<;

// The defaults give a form that connects. The spaces around the app ID are deliberate: the account
// must hold "1234567890123456" without them. An empty token selects the browser sign-in, and an
// empty page leaves the choice to the adapter, which takes the first Page listed.
ConnectInput form(const char* token = "EAAUserPasted", const char* page = "")
{
    return { { QStringLiteral("app_id"), QStringLiteral(" 1234567890123456 ") },
        { QStringLiteral("app_secret"), QStringLiteral("app-secret-1") },
        { QStringLiteral("user_access_token"), QString::fromLatin1(token) },
        { QStringLiteral("page"), QString::fromLatin1(page) } };
}

/// Facebook's dialog answers "response_type=token" with the token in the fragment; the authorization server
/// of the tests knows only codes, so this browser asks it for one, which connecting then exchanges.
class CodeDialogBroker : public testing::LoopbackBrowserBroker {
public:
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds timeout) override
    {
        // Kept before the query is changed, so a test sees the response_type the adapter itself
        // asked for.
        asked = authorizationUrl;
        waited = timeout;
        QUrlQuery query(authorizationUrl);
        // addQueryItem appends and does not replace, so without the removal the address would
        // carry both "token" and "code".
        query.removeQueryItem(QStringLiteral("response_type"));
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        authorizationUrl.setQuery(query);
        co_return co_await LoopbackBrowserBroker::authorize(authorizationUrl, redirect, timeout);
    }
    QUrl asked;
    // Stays zero until the adapter has called authorize, so the check for 600 s also shows that
    // the broker was used.
    std::chrono::milliseconds waited { 0 };
};

/// The person pastes the address of Facebook's "Success" page, whose fragment holds the token.
class PastedSuccessBroker : public testing::LoopbackBrowserBroker {
public:
    explicit PastedSuccessBroker(bool sameAttempt)
        : m_sameAttempt(sameAttempt)
    { }
    // Opens nothing and ignores the timeout; the answer is built from the two addresses alone.
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds) override
    {
        // The state in the authorization address is what ties an answer to its attempt. Echoing it
        // makes the paste valid; any other value makes it foreign, although the token in it is the
        // same.
        const QString state = m_sameAttempt ? QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("state"))
                                            : QStringLiteral("another-attempt");
        // The pasted address is encoded as a whole and becomes the value of "code". Left as they
        // are, its "#" would end the outer query and its "&" would split it; encoded,
        // "#access_token=" travels as "%23access_token%3D".
        QUrl pasted(QStringLiteral("pelmora:paste"));
        pasted.setQuery(QStringLiteral("code=")
            + QString::fromLatin1(QUrl::toPercentEncoding(
                redirect.toString() + QStringLiteral("#access_token=EAAFromFragment&expires_in=5400&state=") + state)));
        co_return pasted;
    }

private:
    bool m_sameAttempt;
};

class FacebookConnectTest : public testing::WithAuthorizationServer<testing::FacebookTest> {
protected:
    // The base must run first: it sets a fresh FacebookHosts holding just the API and web
    // addresses. Reading the hosts back and adding two fields keeps those, whereas the other order
    // would lose the sign-in page and token endpoint. A failed assertion here keeps the test body
    // from running.
    void SetUp() override
    {
        FacebookTest::SetUp();
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        FacebookHosts hosts = adapter->hosts();
        hosts.authorizePage = authServer->url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer->url(QStringLiteral("/token"));
        adapter->setHosts(hosts);
    }
    /// The answers of a sign-in that goes through.
    void graphAnswers(const QByteArray& engagement = "granted")
    {
        fake.on("oauth/access_token",
            { fake.fixture(QStringLiteral("facebook-login_guides_access-tokens_get-long-lived")) }, "GET");
        fake.on("me", { fake.fixture(QStringLiteral("graph-api_reference_user")) }, "GET");
        // The status of pages_read_engagement is the one value a test varies; "declined" makes
        // connecting stop before the Pages are listed.
        fake.on("me/permissions",
            { fake.fixture(
                QStringLiteral("graph-api_reference_user_permissions"), 200, { { "engagement", engagement } }) },
            "GET");
        // These values fill the first Page of the listing. The second one, 204000000000002
        // "Pelmora Readers", stands in the fixture itself.
        fake.on("me/accounts",
            { fake.fixture(QStringLiteral("graph-api_reference_user_accounts"), 200,
                { { "id", "204000000000001" }, { "name", "Pelmora Test Page" }, { "token", "EAAPageToken1" },
                    { "username", "PelmoraTestPage" } }) },
            "GET");
    }
    // connect takes the context by reference, so the local pointer has to hold it until run has
    // finished the coroutine.
    ConnectResult connect(ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        auto context = makeContext(std::move(broker));
        return run(adapter->connect(PlatformTier::byokApi, std::move(input), *context));
    }
    // Hands back the exception so that a test can check its message and field. The broker is there
    // for forms without a token.
    ConnectException connectFails(ConnectInput input, PlatformTier tier = PlatformTier::byokApi)
    {
        auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
        return failure<ConnectException>(adapter->connect(tier, std::move(input), *context));
    }
};

// Follows one token through the exchange: "EAAUserPasted" is traded for "EAALongLivedUser", that
// one lists the Pages, and the first Page's "EAAPageToken1" is what gets stored.
TEST_F(FacebookConnectTest, APastedTokenBecomesThePagesToken)
{
    graphAnswers();
    const ConnectResult result = connect(form());
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, QStringLiteral("facebook-204000000000001"));
    EXPECT_EQ(a.tier, PlatformTier::byokApi);
    EXPECT_EQ(a.displayName, QStringLiteral("Pelmora Test Page"));
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://www.facebook.com/PelmoraTestPage"));
    EXPECT_EQ(a.config["app_id"], "1234567890123456");
    EXPECT_EQ(a.config["user_id"], "10160000000000001");
    EXPECT_EQ(a.config["user_name"], "Pelmora Tester");
    EXPECT_EQ(a.config["available_pages"].size(), 2u);
    // An exact comparison: the entry of a Page that was not chosen holds its id and name and
    // nothing else, so its token must not reach the config.
    EXPECT_EQ(a.config["available_pages"][1], Json::parse(R"({"id":"204000000000002","name":"Pelmora Readers"})"));
    EXPECT_EQ(a.config["scopes"], "pages_show_list,pages_read_engagement,pages_manage_posts,business_management");
    // What the account keeps is the Page's own token, never the User token.
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), QStringLiteral("EAAPageToken1"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("app_secret")), QStringLiteral("app-secret-1"));
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("refresh_token")));
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("expires_at")));

    const auto exchange = testing::FakeGraphServer::fieldsOf(fake.requestsTo("oauth/access_token", "GET").first());
    EXPECT_EQ(exchange.value(QStringLiteral("grant_type")), QStringLiteral("fb_exchange_token"));
    EXPECT_EQ(exchange.value(QStringLiteral("fb_exchange_token")), QStringLiteral("EAAUserPasted"));
    // Every later call carries the long-lived token with its proof instead of the secret.
    const auto listing = testing::FakeGraphServer::fieldsOf(fake.requestsTo("me/accounts", "GET").first());
    EXPECT_EQ(listing.value(QStringLiteral("access_token")), QStringLiteral("EAALongLivedUser"));
    EXPECT_FALSE(listing.contains(QStringLiteral("client_secret")));
    // The proof depends on the token as well as the secret, so it has to be computed from the
    // long-lived token; one made from the pasted token would not match the access_token beside it.
    EXPECT_EQ(listing.value(QStringLiteral("appsecret_proof")),
        appSecretProof(QStringLiteral("EAALongLivedUser"), QStringLiteral("app-secret-1")));
    // The whole list is compared, so a new or reordered progress text in connecting needs a change
    // here.
    EXPECT_EQ(statuses,
        (QStringList { QStringLiteral("Exchanging for a long-lived token"), QStringLiteral("Fetching your Pages") }));
}

TEST_F(FacebookConnectTest, AChosenPageWithoutALinkGetsOneFromItsId)
{
    graphAnswers();
    const ConnectResult result
        = connect(form("EAAUserPasted", "https://www.facebook.com/profile.php?id=204000000000002"));
    EXPECT_EQ(result.account.id, QStringLiteral("facebook-204000000000002"));
    EXPECT_EQ(result.account.profileUrl, QStringLiteral("http://127.0.0.1:1/204000000000002"));
}

TEST_F(FacebookConnectTest, BrowserSignInExchangesTheCodeAtARealAuthorizationServer)
{
    graphAnswers();
    auto broker = std::make_shared<CodeDialogBroker>();
    // Counted before connecting, so that tokenRequestAfter finds the request this sign-in makes.
    const auto seen = authServer->tokenCount();
    ConnectInput input = form("");
    // Uneven separators on purpose: the spaces and the empty entry between the two commas must
    // vanish, leaving three names joined by single commas in the opened address.
    input.insert(
        QStringLiteral("scopes"), QStringLiteral("pages_show_list, pages_manage_posts,,  pages_read_engagement"));
    const ConnectResult result = connect(input, broker);
    const QUrlQuery opened(broker->asked);
    EXPECT_EQ(broker->waited, 600s);
    // "token" is what the adapter asked for; the broker turned it into "code" only after keeping
    // this address.
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("response_type")), QStringLiteral("token"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("client_id")), QStringLiteral("1234567890123456"));
    // The redirect address is percent-encoded inside the query, so it is decoded fully before
    // comparing.
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral("http://127.0.0.1:1/connect/login_success.html"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
        QStringLiteral("pages_show_list,pages_manage_posts,pages_read_engagement"));
    EXPECT_FALSE(opened.hasQueryItem(QStringLiteral("code_challenge")));
    const Json token = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientSecret"], "app-secret-1");
    // The server's access token is what Facebook exchanges for a long-lived one.
    const auto exchange = testing::FakeGraphServer::fieldsOf(fake.requestsTo("oauth/access_token", "GET").first());
    // The authorization server makes up this token, so its value is unknown here; the test can
    // only require that there is one and that it is not the form's default.
    EXPECT_FALSE(exchange.value(QStringLiteral("fb_exchange_token")).isEmpty());
    EXPECT_NE(exchange.value(QStringLiteral("fb_exchange_token")), QStringLiteral("EAAUserPasted"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), QStringLiteral("EAAPageToken1"));
}

// The same paste is tried twice, first with the state of the attempt and then with
// "another-attempt". The second must fail although it holds a usable token, which shows that the
// state is compared before the token is taken.
TEST_F(FacebookConnectTest, APastedSuccessAddressOfThisAttemptGivesItsToken)
{
    graphAnswers();
    const ConnectResult result = connect(form(""), std::make_shared<PastedSuccessBroker>(true));
    const auto exchange = testing::FakeGraphServer::fieldsOf(fake.requestsTo("oauth/access_token", "GET").first());
    EXPECT_EQ(exchange.value(QStringLiteral("fb_exchange_token")), QStringLiteral("EAAFromFragment"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), QStringLiteral("EAAPageToken1"));

    auto context = makeContext(std::make_shared<PastedSuccessBroker>(false));
    const auto e = failure<ConnectException>(adapter->connect(PlatformTier::byokApi, form(""), *context));
    EXPECT_EQ(e.message(), QStringLiteral("The pasted address belongs to a different sign-in attempt; try again."));
}

TEST_F(FacebookConnectTest, AnAnswerWithoutThisAttemptsStateIsRefusedBeforeItsErrorIsRead)
{
    graphAnswers();
    // Four ways to miss the state: absent, empty, absent beside an error, and wrong inside the
    // fragment. The third is the telling one: its own text, "Forged refusal", must not reach the
    // person, so the state has to be checked before the error is read.
    const QStringList madeUp { QStringLiteral("?code=forged"), QStringLiteral("?code=forged&state="),
        QStringLiteral("?error=access_denied&error_description=Forged+refusal"),
        QStringLiteral("#access_token=EAAForged&state=other") };
    for (const QString& answer : madeUp) {
        auto context = makeContext(std::make_shared<testing::MadeUpAnswerBroker>(answer));
        const auto e = failure<ConnectException>(adapter->connect(PlatformTier::byokApi, form(""), *context));
        EXPECT_EQ(e.message(), QStringLiteral("The pasted address belongs to a different sign-in attempt; try again."))
            << answer.toStdString();
    }
    // None of the four tokens or codes may get as far as the exchange.
    EXPECT_EQ(fake.count("oauth/access_token", "GET"), 0);
}

TEST_F(FacebookConnectTest, APastedAddressNeedsItsOwnStateWhereABarePasteIsGivenOne)
{
    graphAnswers();
    // Makes a broker whose prompt answers with the given text. The inner lambda is a coroutine,
    // and its captured text lives in the closure and not in the coroutine frame, so the closure
    // has to outlive the answer.
    const auto pasting = [](QString text) {
        return std::make_shared<PasteCodeAuthBroker>(
            [text](QUrl, QUrl) -> QCoro::Task<std::optional<QString>> { co_return text; });
    };
    // A full address and a lone fragment are treated alike: both carry named parameters but no
    // state, so neither can be tied to this attempt.
    for (const char* pasted : { "https://www.facebook.com/connect/login_success.html#access_token=EAAForged",
             "#access_token=EAAForged&expires_in=5400" }) {
        auto context = makeContext(pasting(QString::fromLatin1(pasted)));
        const auto e = failure<ConnectException>(adapter->connect(PlatformTier::byokApi, form(""), *context));
        EXPECT_EQ(e.message(), QStringLiteral("The pasted address belongs to a different sign-in attempt; try again."))
            << pasted;
    }
    // Has to stand before the accepted paste below, which makes the first exchange request of this
    // test.
    EXPECT_EQ(fake.count("oauth/access_token", "GET"), 0);
    // A bare token the person pasted answers the sign-in they were shown.
    const ConnectResult result = connect(form(""), pasting(QStringLiteral("EAAPastedBare")));
    const auto exchange = testing::FakeGraphServer::fieldsOf(fake.requestsTo("oauth/access_token", "GET").first());
    EXPECT_EQ(exchange.value(QStringLiteral("fb_exchange_token")), QStringLiteral("EAAPastedBare"));
}

TEST_F(FacebookConnectTest, ARefusedBrowserSignInRecommendsTheExplorer)
{
    ConnectInput input = form("");
    FacebookHosts hosts = adapter->hosts();
    QUrl refusing = *hosts.authorizePage;
    // The query makes the authorization server answer with a refusal. It reaches the server only
    // because the adapter adds its parameters to the address and the broker changes no more than
    // response_type. The plus signs come back as spaces in the message below.
    refusing.setQuery(QStringLiteral("refuse=The+user+denied+your+request"));
    // Must be set on the adapter before connecting, with the other hosts kept from SetUp.
    hosts.authorizePage = refusing;
    adapter->setHosts(hosts);
    auto context = makeContext(std::make_shared<CodeDialogBroker>());
    const auto e = failure<ConnectException>(adapter->connect(PlatformTier::byokApi, input, *context));
    EXPECT_EQ(e.message(),
        QStringLiteral("Facebook refused the sign-in: The user denied your request. Pasting a token from the Graph API "
                       "Explorer is the recommended way to connect (see the steps above)."));
    // The refusal concerns the sign-in as a whole, so no input of the form is marked.
    EXPECT_FALSE(e.field());
    EXPECT_EQ(fake.count("oauth/access_token", "GET"), 0);
}

TEST_F(FacebookConnectTest, FormFaultsAreNamedOnTheirFields)
{
    // One field of a valid form is replaced per case, so the fault named can come from that value
    // alone.
    struct Case {
        const char* key;
        const char* value;
        QString field;
    };
    // "1234" is only digits but too short, "12345x" contains a letter, and the secret of two
    // spaces counts as empty.
    const QList<Case> cases = {
        { "app_id", "1234", QStringLiteral("app_id") },
        { "app_id", "12345x", QStringLiteral("app_id") },
        { "app_secret", "  ", QStringLiteral("app_secret") },
    };
    for (const Case& c : cases) {
        ConnectInput input = form();
        input.insert(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        EXPECT_EQ(connectFails(input).field(), c.field) << c.key << "=" << c.value;
    }
    // Faults in the form are found before the token exchange is tried.
    EXPECT_EQ(fake.count("oauth/access_token", "GET"), 0);
    // The form is valid here, so the refusal comes from the tier alone.
    EXPECT_EQ(connectFails(form(), PlatformTier::webSession).message(),
        QStringLiteral("Facebook does not support the \"Web session (experimental)\" tier in PELMORA"));
}

TEST_F(FacebookConnectTest, RefusedTokensSayWhatToDo)
{
    // An expired pasted token is named on its field.
    fake.on("oauth/access_token", { fake.error(400, "190", "463", "Error validating access token") }, "GET");
    const ConnectException expired = connectFails(form());
    // The pasted token caused the failure, so its own field is marked. The message joins code and
    // subcode as "#190/463"; only its beginning is compared because instructions follow.
    EXPECT_EQ(expired.field(), QStringLiteral("user_access_token"));
    EXPECT_TRUE(expired.message().startsWith(QStringLiteral(
        "Facebook did not accept the pasted token (Error validating access token (#190/463)). Explorer")));

    // A token of another app names that app, from debug_token with the User token when the app token fails.
    fake.on("oauth/access_token",
        { fake.error(400, "100", {},
            "Error validating application. The token does not belong to application 1234567890123456") },
        "GET");
    // The answers are given in turn: the first lookup is refused, the second describes the token.
    // Connecting must therefore ask again with other credentials before it can name the app.
    fake.on("debug_token",
        { fake.error(400, "190", "", "Invalid OAuth access token"),
            fake.fixture(QStringLiteral("graph-api_reference_debug_token"), 200,
                { { "app", "999999999999" }, { "type", "USER" }, { "application", "Other App" }, { "expires", "0" },
                    { "valid", "true" } }) },
        "GET");
    const ConnectException other = connectFails(form());
    EXPECT_TRUE(other.message().startsWith(QStringLiteral(
        "This token was made for a different Meta app, \"Other App\" (App ID 999999999999). The App ID you entered is "
        "1234567890123456. In the Graph API Explorer")))
        << other.message().toStdString();
    // The message sets the token's app against the App ID entered, and no single field is marked.
    EXPECT_FALSE(other.field());
    const auto tries = fake.requestsTo("debug_token", "GET");
    ASSERT_EQ(tries.size(), 2);
    // The first try uses the app token, made of the App ID and the secret with "|" between them;
    // the second uses the pasted User token.
    EXPECT_EQ(testing::FakeGraphServer::fieldsOf(tries[0]).value(QStringLiteral("access_token")),
        QStringLiteral("1234567890123456|app-secret-1"));
    EXPECT_EQ(testing::FakeGraphServer::fieldsOf(tries[1]).value(QStringLiteral("access_token")),
        QStringLiteral("EAAUserPasted"));

    // A server failing without a Graph error.
    fake.on("oauth/access_token", { fake.json(500, "oops") }, "GET");
    // The body holds no Graph error to quote, so the message falls back to the HTTP status.
    EXPECT_EQ(connectFails(form()).message(), QStringLiteral("Facebook returned HTTP 500 while connecting"));
}

TEST_F(FacebookConnectTest, AMissingPermissionFailsAPastedTokenOnItsField)
{
    graphAnswers("declined");
    // The exchange succeeds and the check of permissions fails. Since the token was pasted, its
    // field is marked, and the Pages are never requested.
    const ConnectException e = connectFails(form());
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("The token is missing pages_read_engagement. In the Graph API")));
    EXPECT_EQ(e.field(), QStringLiteral("user_access_token"));
    EXPECT_EQ(fake.count("me/accounts", "GET"), 0);
}

TEST_F(FacebookConnectTest, HandOffTakesAnOptionalAddressOnFacebook)
{
    // The hand-off tier needs no app, token or scripted answer, so even an empty input connects.
    // The id gets the prefix "facebook-handoff-" and an ending this test leaves open.
    auto context = makeContext();
    const ConnectResult empty = run(adapter->connect(PlatformTier::handoff, {}, *context));
    EXPECT_TRUE(empty.account.id.startsWith(QStringLiteral("facebook-handoff-")));
    EXPECT_EQ(empty.account.displayName, QStringLiteral("Facebook (hand-off)"));
    // An empty object and not null, which would compare as different.
    EXPECT_EQ(empty.account.config, Json::object());
    EXPECT_TRUE(empty.secrets.isEmpty());
    const ConnectResult page = run(adapter->connect(PlatformTier::handoff,
        { { QStringLiteral("page_url"), QStringLiteral("https://www.facebook.com/PelmoraPage") } }, *context));
    EXPECT_EQ(page.account.config["page_url"], "https://www.facebook.com/PelmoraPage");
    // The address lacks its scheme and is refused on its own field, although leaving the field out
    // altogether is accepted.
    EXPECT_EQ(connectFails({ { QStringLiteral("page_url"), QStringLiteral("www.facebook.com/PelmoraPage") } },
                  PlatformTier::handoff)
                  .field(),
        QStringLiteral("page_url"));
}

TEST_F(FacebookConnectTest, TheUserTokenMayExpireWhileThePageTokenLives)
{
    graphAnswers();
    const ConnectResult connected = connect(form());
    // The long-lived User token ends after about 60 days; the account never kept it.
    time.advance(std::chrono::hours(24 * 61));
    fake.on("204000000000001/feed",
        { fake.fixture(QStringLiteral("graph-api_reference_page_feed"), 200, { { "id", "204000000000001_900" } }) });
    const PublishResult posted = publish(post(QStringLiteral("Still here")), connected.account, connected.secrets);
    ASSERT_TRUE(posted.success) << posted.error->message.toStdString();
    // Posting after that time still sends the Page token stored at connecting.
    EXPECT_EQ(testing::FakeGraphServer::fieldsOf(fake.requestsTo("204000000000001/feed").first())
                  .value(QStringLiteral("access_token")),
        QStringLiteral("EAAPageToken1"));

    // The Page token itself reports no end.
    fake.on("debug_token",
        { fake.fixture(QStringLiteral("graph-api_reference_debug_token"), 200,
            { { "app", "1234567890123456" }, { "type", "PAGE" }, { "application", "Pelmora" }, { "expires", "0" },
                { "valid", "true" } }) },
        "GET");
    auto context = makeContext();
    const auto read = run(adapter->readSignIn(connected.account, connected.secrets, *context));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->expiresAt);
    EXPECT_TRUE(read->isValid);
    // The token being looked up travels as input_token, and it has to be the one the account
    // stores.
    EXPECT_EQ(testing::FakeGraphServer::fieldsOf(fake.requestsTo("debug_token", "GET").last())
                  .value(QStringLiteral("input_token")),
        QStringLiteral("EAAPageToken1"));
    EXPECT_EQ(adapter->signInPolicyFor(connected.account), SignInPolicies::facebookFor(connected.account));
}

TEST_F(FacebookConnectTest, ReadsTheSignInFromDebugToken)
{
    // Two answers in turn for the first two reads below. The quotes inside "expires" make it a
    // JSON string, so the time must be read from text as well as from a number.
    fake.on("debug_token",
        { fake.fixture(QStringLiteral("graph-api_reference_debug_token"), 200,
              { { "app", "1234567890123456" }, { "type", "PAGE" }, { "application", "Pelmora" },
                  { "expires", "\"1798761600\"" }, { "valid", "false" } }),
            fake.json(500, "{}") },
        "GET");
    auto context = makeContext();
    const auto read = run(adapter->readSignIn(account(), secrets(), *context));
    ASSERT_TRUE(read);
    // Graph gives seconds and DateTime takes microseconds: 1'798'761'600 times 1'000'000.
    EXPECT_EQ(read->expiresAt, DateTime::fromMicrosecondsSinceEpoch(1'798'761'600'000'000, true));
    // A token reported as not valid is still a successful read, which keeps it apart from the
    // empty result that follows.
    EXPECT_FALSE(read->isValid);
    // The second answer, HTTP 500, gives no value and throws nothing.
    EXPECT_FALSE(run(adapter->readSignIn(account(), secrets(), *context)));
    SecretMap noSecret = secrets();
    noSecret.remove(QStringLiteral("app_secret"));
    // Without the app secret there is no sign-in to read either, and the result is again empty.
    EXPECT_FALSE(run(adapter->readSignIn(account(), noSecret, *context)));
}

// Needs no server or fixture, because both functions under test are static and work on their input
// alone.
TEST(FacebookSignInTest, ReadsWhatTheRedirectCarried)
{
    struct Case {
        QString address;
        QString key;
        QString value;
    };
    // The token may stand in the fragment, in a whole address pasted as "code", in a pasted
    // fragment or alone as the paste. Each form must end up under access_token, so that callers
    // need not know which one arrived. The last case shows that an ordinary redirect keeps its
    // "code" as it is.
    const QList<Case> cases = {
        { QStringLiteral("https://www.facebook.com/connect/login_success.html#access_token=EAAx&expires_in=3600"),
            QStringLiteral("access_token"), QStringLiteral("EAAx") },
        { QStringLiteral("pelmora:paste?code=")
                + QString::fromLatin1(QUrl::toPercentEncoding(
                    QStringLiteral("https://www.facebook.com/connect/login_success.html#access_token=EAAy&state=s"))),
            QStringLiteral("access_token"), QStringLiteral("EAAy") },
        { QStringLiteral("pelmora:paste?code=")
                + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("#access_token=EAAz"))),
            QStringLiteral("access_token"), QStringLiteral("EAAz") },
        { QStringLiteral("pelmora:paste?code=EAAPastedAlone"), QStringLiteral("access_token"),
            QStringLiteral("EAAPastedAlone") },
        { QStringLiteral("https://x/cb?code=abc&state=1"), QStringLiteral("code"), QStringLiteral("abc") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FacebookAdapter::redirectParams(QUrl(c.address)).value(c.key), c.value) << c.address.toStdString();
    // Spaces and commas both separate, and a run of them counts as one, so "a b,,  c" gives three
    // names and no empty ones.
    EXPECT_EQ(FacebookAdapter::parseScopes(QStringLiteral("a b,,  c")),
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    // No text at all means the default permissions and not an empty list.
    EXPECT_EQ(FacebookAdapter::parseScopes(QString()), FacebookAdapter::defaultPermissions);
}

} // namespace
} // namespace pelmora
