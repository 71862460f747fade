// Pixelfed against the Mastodon tests' fake server answering as Pixelfed's API documentation says: connecting
// with a personal access token (its end date checked against the token's own claims as PyJWT reads them) or
// through the browser, refusing a server that is really Mastodon, the one caption, the artwork checks, the
// hand-off plan and keeping a sign-in alive.

#include "adapters/pixelfed/pixelfed_adapter.h"
#include "adapters/pixelfed/pixelfed_family.h"

#include "auth/sign_in_policies.h"

#include "../mastodon/mastodon_fixture.h"

#include <QProcess>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using testing::FakeMastodonServer;
using testing::formValue;

/// A JSON Web Token signed by PyJWT with the given claims (a JSON object as Python reads it).
QString pyJwt(const QString& claims)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral("-c"),
            QStringLiteral("import jwt,json,sys; sys.stdout.write(jwt.encode(json.loads(sys.argv[1]), 'k', "
                           "algorithm='HS256'))"),
            claims });
    python.waitForFinished(testing::processHangLimitMs);
    EXPECT_EQ(python.exitCode(), 0) << "PyJWT failed (tools/setup installs python3-jwt): "
                                    << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

/// The "exp" claim of a token as PyJWT reads it (signature not checked), in seconds since the epoch.
std::int64_t pyJwtExp(const QString& token)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral("-c"),
            QStringLiteral("import jwt,sys; sys.stdout.write(str(jwt.decode(sys.argv[1], options={'verify_signature': "
                           "False})['exp']))"),
            token });
    python.waitForFinished(testing::processHangLimitMs);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).toLongLong();
}

class PixelfedTest : public testing::MastodonTest {
protected:
    void SetUp() override
    {
        adapter = pixelfed;
        MastodonTest::SetUp();
    }

    /// A Pixelfed server: v1 instance only, NodeInfo naming Pixelfed (or `nodeinfo`), its account.
    void pixelfedServer(const char* nodeinfo = "nodeinfo.json")
    {
        fake.on("GET", "/api/v1/instance", { fake.fixture(QStringLiteral("instance.json")) });
        fake.on("GET", "/.well-known/nodeinfo",
            { FakeMastodonServer::json(200,
                R"({"links":[{"rel":"http://nodeinfo.diaspora.software/ns/schema/2.0","href":")" + fake.base().toUtf8()
                    + R"(/api/nodeinfo/2.0.json"}]})") });
        fake.on("GET", "/api/nodeinfo/2.0.json", { fake.fixture(QString::fromLatin1(nodeinfo)) });
        fake.on(
            "GET", "/api/v1/accounts/verify_credentials", { fake.fixture(QStringLiteral("verify_credentials.json")) });
    }

    ConnectInput tokenInput(const QString& token, const QString& endDate = {}) const
    {
        return { { QStringLiteral("instance"), fake.base() }, { QStringLiteral("access_token"), token },
            { QStringLiteral("token_end_date"), endDate } };
    }

    ConnectResult connect(PlatformTier tier, const ConnectInput& input)
    {
        return connectOn(*pixelfed, QStringLiteral("Pixelfed"), tier, input);
    }
    ConnectException connectRefused(PlatformTier tier, const ConnectInput& input)
    {
        return connectRefusedOn(*pixelfed, QStringLiteral("Pixelfed"), tier, input);
    }

    ConnectedAccount pixelfedAccount()
    {
        ConnectedAccount a = account(QStringLiteral("pixelfed"));
        a.platformId = QStringLiteral("pixelfed");
        return a;
    }

    static PostVariant artwork(const QString& text, std::optional<QString> title = std::nullopt)
    {
        PostVariant v = post(text);
        v.title = std::move(title);
        v.artwork = ArtworkDetails {};
        v.media = { photo(QStringLiteral("p1")) };
        return v;
    }

    std::shared_ptr<PixelfedAdapter> pixelfed = std::make_shared<PixelfedAdapter>();
};

TEST_F(PixelfedTest, APersonalTokenEndsWhenItsOwnClaimsOrThePersonSay)
{
    pixelfedServer();
    const DateTime now = time.now();
    const QString mayFirst = QString::number(DateTime::utc(2026, 5, 1).millisecondsSinceEpoch() / 1000);
    const QString withExp = pyJwt(QStringLiteral(R"({"aud":"1","sub":"7","exp":)") + mayFirst + u'}');
    const std::int64_t claimed = pyJwtExp(withExp);
    const QString opaque = QStringLiteral("a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b2");
    struct Case {
        const char* name;
        QString token;
        QString entered;
        DateTime end;
        const char* source;
    };
    const Case cases[] = {
        { "claims end before the typed date", withExp, QStringLiteral("2026-06-01"),
            DateTime::fromMicrosecondsSinceEpoch(claimed * 1'000'000, true), "serverReported" },
        { "typed date before the claims", withExp, QStringLiteral("2026-04-01"), DateTime::utc(2026, 4, 1),
            "userEntered" },
        { "claims alone", withExp, QString(), DateTime::fromMicrosecondsSinceEpoch(claimed * 1'000'000, true),
            "serverReported" },
        { "an opaque token with a typed time", opaque, QStringLiteral("2030-01-01T12:00:00+02:00"),
            DateTime::utc(2030, 1, 1, 10), "userEntered" },
        { "no date anywhere", opaque, QString(), now.add(365 * 24h), "computed" },
        { "a pasted Bearer prefix", QStringLiteral("  bEaReR   ") + opaque, QString(), now.add(365 * 24h), "computed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectResult result = connect(PlatformTier::openApi, tokenInput(c.token, c.entered));
        EXPECT_EQ(result.account.platformId, u"pixelfed");
        EXPECT_EQ(result.account.displayName, u"dan (" + fake.host() + u')');
        EXPECT_EQ(result.account.handle, u"@dansup@" + fake.host());
        EXPECT_EQ(result.account.configString(QStringLiteral("authMethod")), u"token");
        EXPECT_EQ(result.account.configString(QStringLiteral("remoteAccountId")), u"497159164983001089");
        EXPECT_EQ(result.account.configString(QStringLiteral("software")), u"pixelfed");
        const auto tokens = OAuthTokens::fromSecrets(result.secrets);
        ASSERT_TRUE(tokens);
        EXPECT_EQ(tokens->accessToken, PixelfedAdapter::personalToken(c.token));
        EXPECT_FALSE(tokens->refreshToken);
        ASSERT_TRUE(tokens->expiresAt);
        EXPECT_EQ(tokens->expiresAt->toTimestampUtf8(), c.end.toUtc().toTimestampUtf8());
        EXPECT_EQ(result.secrets.value(QStringLiteral("expires_at_source")), QString::fromLatin1(c.source));
        const auto checked = fake.requestsTo("GET", "/api/v1/accounts/verify_credentials").last();
        EXPECT_EQ(checked.header("authorization"), "Bearer " + PixelfedAdapter::personalToken(c.token).toUtf8());
        EXPECT_TRUE(pixelfed->signInPolicyFor(result.account) == SignInPolicies::pixelfed(result.account));
        EXPECT_FALSE(pixelfed->rotatesRefreshTokensFor(result.account));
    }
}

TEST_F(PixelfedTest, BadEndDatesTokensAndServersAreRefusedOnTheirField)
{
    pixelfedServer();
    const QString token = QStringLiteral("opaque-token");
    struct Case {
        const char* name;
        QString entered;
        const char* message;
    };
    const Case dates[] = {
        { "30 February", QStringLiteral("2027-02-30"), "Enter the token's end date as YYYY-MM-DD" },
        { "month 13", QStringLiteral("2027-13-01"), "Enter the token's end date as YYYY-MM-DD" },
        { "words", QStringLiteral("next year"), "Enter the token's end date as YYYY-MM-DD" },
        { "a time that does not read", QStringLiteral("2027-01-01Tnoon"), "Enter the token's end date as YYYY-MM-DD" },
        { "yesterday", QStringLiteral("2026-02-28"), "That end date has passed" },
    };
    const qsizetype before = server.requests().size();
    for (const Case& c : dates) {
        SCOPED_TRACE(c.name);
        const ConnectException refused = connectRefused(PlatformTier::openApi, tokenInput(token, c.entered));
        EXPECT_TRUE(refused.message().startsWith(QString::fromLatin1(c.message))) << refused.message().toStdString();
        EXPECT_EQ(refused.field(), u"token_end_date");
    }
    EXPECT_EQ(server.requests().size(), before) << "a bad date fails before any request";

    struct Refusal {
        int status;
        const char* message;
    };
    for (const Refusal r : { Refusal { 401, " did not accept this token (HTTP 401)." },
             Refusal { 403, " refused to show your profile with this token (HTTP 403)." } }) {
        SCOPED_TRACE(r.status);
        fake.on("GET", "/api/v1/accounts/verify_credentials",
            { FakeMastodonServer::json(r.status, R"({"error":"Unauthenticated."})") });
        const ConnectException refused = connectRefused(PlatformTier::openApi, tokenInput(token));
        EXPECT_TRUE(refused.message().startsWith(fake.host() + QString::fromLatin1(r.message)))
            << refused.message().toStdString();
        EXPECT_EQ(refused.field(), u"access_token");
    }
    const ConnectException empty = connectRefused(PlatformTier::openApi, { { QStringLiteral("instance"), QString() } });
    EXPECT_EQ(empty.field(), u"instance");
}

TEST_F(PixelfedTest, AServerThatIsReallyMastodonIsRefusedForEveryWayIn)
{
    pixelfedServer("nodeinfo_mastodon.json");
    const QString expected
        = fake.host() + QStringLiteral(" runs Mastodon 4.3.2, not Pixelfed. Add it as a Mastodon account instead.");
    for (const auto& [tier, input] : { std::pair { PlatformTier::openApi, tokenInput(QStringLiteral("tok")) },
             std::pair { PlatformTier::openApi, tokenInput(QString()) },
             std::pair { PlatformTier::handoff, tokenInput(QString()) } }) {
        const ConnectException refused = connectRefused(tier, input);
        EXPECT_EQ(refused.message(), expected);
        EXPECT_EQ(refused.field(), u"instance");
    }
    EXPECT_EQ(fake.count("POST", "/api/v1/apps"), 0) << "nothing is registered on a Mastodon server";
    EXPECT_EQ(fake.count("GET", "/api/v1/accounts/verify_credentials"), 0);
}

TEST_F(PixelfedTest, AHandoffAccountOfAPixelfedServer)
{
    pixelfedServer();
    ConnectInput input { { QStringLiteral("instance"), fake.base() },
        { QStringLiteral("handle"), QStringLiteral("@dansup") } };
    const ConnectResult result = connect(PlatformTier::handoff, input);
    EXPECT_EQ(result.account.platformId, u"pixelfed");
    EXPECT_EQ(result.account.tier, PlatformTier::handoff);
    EXPECT_TRUE(result.secrets.isEmpty());
    EXPECT_TRUE(pixelfed->signInPolicyFor(result.account) == SignInPolicies::pixelfed(result.account));
}

TEST_F(PixelfedTest, OneCaptionOfTitleTextAndSensitivity)
{
    struct Case {
        const char* name;
        std::optional<QString> title;
        QString text;
        std::optional<ArtworkMaturity> maturity;
        QString caption;
        bool sensitive;
    };
    const Case cases[] = {
        { "title in front", QStringLiteral(" Harbour "), QStringLiteral("At dusk #photo"), std::nullopt,
            QStringLiteral("Harbour\n\nAt dusk #photo"), false },
        { "text already begins with it", QStringLiteral("Harbour"), QStringLiteral("  Harbour at dusk"), std::nullopt,
            QStringLiteral("  Harbour at dusk"), false },
        { "title alone", QStringLiteral("Harbour"), QStringLiteral("  "), std::nullopt, QStringLiteral("Harbour"),
            false },
        { "no title", std::nullopt, QStringLiteral("At dusk"), std::nullopt, QStringLiteral("At dusk"), false },
        { "mature artwork", std::nullopt, QStringLiteral("Nude study"), ArtworkMaturity::mature,
            QStringLiteral("Nude study"), true },
        { "general artwork", std::nullopt, QStringLiteral("Still life"), ArtworkMaturity::general,
            QStringLiteral("Still life"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(c.text);
        v.title = c.title;
        if (c.maturity)
            v.artwork = ArtworkDetails { .maturity = *c.maturity };
        const PostVariant caption = PixelfedAdapter::captionVariant(v);
        EXPECT_EQ(caption.text, c.caption);
        EXPECT_EQ(caption.sensitive, c.sensitive);
    }
}

TEST_F(PixelfedTest, APhotoPostGoesOutAsOneCaptionAndArtworkIsChecked)
{
    fake.on("POST", "/api/v2/media", { fake.fixture(QStringLiteral("media.json")) });
    fake.on("POST", "/api/v1/statuses", { fake.fixture(QStringLiteral("status.json")) });
    const ConnectedAccount a = pixelfedAccount();
    const PublishResult r = publish(artwork(QStringLiteral("At dusk"), QStringLiteral("Harbour")), a);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, u"734881460004352052");
    const auto created = fake.requestsTo("POST", "/api/v1/statuses");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(formValue(created.first(), QStringLiteral("status")), u"Harbour\n\nAt dusk");
    EXPECT_EQ(formValue(created.first(), QStringLiteral("media_ids[]")), u"734881374021165105");

    // Without media, or not marked as artwork: the art rule's words, and nothing is sent.
    PostVariant bare = artwork(QStringLiteral("No picture"));
    bare.media.clear();
    PostVariant notArt = artwork(QStringLiteral("Just text"));
    notArt.artwork.reset();
    for (const auto& [v, wanted] :
        { std::pair { bare, "art.media_required" }, std::pair { notArt, "art.not_artwork" } }) {
        const QString code = QString::fromLatin1(wanted);
        SCOPED_TRACE(wanted);
        const ValidationIssues issues = pixelfed->validate(v, a);
        EXPECT_TRUE(std::none_of(
            issues.cbegin(), issues.cend(), [](const ValidationIssue& i) { return i.code == u"media.required"; }));
        EXPECT_TRUE(
            std::any_of(issues.cbegin(), issues.cend(), [&](const ValidationIssue& i) { return i.code == code; }));
        const qsizetype sent = server.requests().size();
        const PublishResult refused = publish(v, a);
        EXPECT_FALSE(refused.success);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->kind, PublishErrorKind::validation);
        EXPECT_EQ(server.requests().size(), sent) << "refused before any request";
    }
    // The caption with its title counts toward the server's limit.
    ConnectedAccount small = a;
    Json config = small.config;
    config["maxCharacters"] = 10;
    small.config = config;
    const ValidationIssues issues
        = pixelfed->validate(artwork(QStringLiteral("At dusk"), QStringLiteral("Harbour")), small);
    EXPECT_TRUE(std::any_of(issues.cbegin(), issues.cend(), [](const ValidationIssue& i) {
        return i.severity == IssueSeverity::error && i.code.startsWith(u"text.");
    })) << "\"Harbour\\n\\nAt dusk\" is 16 characters";
}

TEST_F(PixelfedTest, TheHandoffPlan)
{
    PostVariant v = artwork(QStringLiteral("At dusk"), QStringLiteral("Harbour"));
    v.media.append(photo(QStringLiteral("p2")));
    v.artwork = ArtworkDetails { .maturity = ArtworkMaturity::adult };
    v.contentWarning = QStringLiteral(" nudity ");
    const auto plan = pixelfed->buildHandoff(v, testing::atTier(pixelfedAccount(), PlatformTier::handoff));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->platformId, u"pixelfed");
    EXPECT_EQ(plan->instructions,
        u"1. The **Create New Post** page on " + fake.host()
            + u" opens (sign in if asked).\n"
              u"2. Add your 2 images: click **Save media to Downloads** here, then pick them in the file picker."
            + (currentHandoffDevice() == HandoffDevice::desktop
                    ? u""_s
                    : u" On a phone, share them to your Pixelfed app instead."_s)
            + u"\n"
              u"3. Paste the caption (it is on the clipboard).\n"
              u"4. Turn on **Sensitive** (contains NSFW content).\n"
              u"5. Add the content warning \"nudity\".\n"
              u"6. Press **Post**.");
    EXPECT_EQ(plan->copyText, u"Harbour\n\nAt dusk");
    EXPECT_EQ(plan->shareText, u"Harbour\n\nAt dusk");
    EXPECT_EQ(plan->webUrl, fake.base() + u"/i/compose");
    EXPECT_EQ(plan->method, HandoffMethod::shareSheet);
    EXPECT_EQ(plan->media.size(), 2);

    ConnectedAccount unknown = testing::accountOf(
        QStringLiteral("h"), QStringLiteral("pixelfed"), PlatformTier::handoff, QStringLiteral("Hand-off"));
    PostVariant bare = post(QString());
    const auto empty = pixelfed->buildHandoff(bare, unknown);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->instructions,
        u"1. The **Create New Post** page on your Pixelfed server opens (sign in if asked).\n"
        u"2. Pixelfed needs an image: add one in PELMORA first, or pick it there.\n"
        u"3. Press **Post**.");
    EXPECT_EQ(empty->webUrl, QString::fromUtf16(pixelfedHomepage));
    EXPECT_EQ(empty->method, HandoffMethod::manual);
    EXPECT_FALSE(empty->copyText);
    EXPECT_FALSE(empty->note);
}

TEST_F(PixelfedTest, BrowserSignInsRenewInTheirLastMonth)
{
    const DateTime now = time.now();
    const ConnectedAccount a = pixelfedAccount();
    const auto keys = [&](std::chrono::seconds left, bool refresh, bool client) {
        OAuthTokens t;
        t.accessToken = QStringLiteral("tok");
        t.expiresAt = now.add(left);
        if (refresh)
            t.refreshToken = QStringLiteral("ref");
        SecretMap base;
        if (client)
            base.insert(QStringLiteral("client_id"), QStringLiteral("cid"));
        return t.toSecrets(base);
    };
    struct Case {
        const char* name;
        SecretMap secrets;
        bool early;
    };
    const Case cases[] = {
        { "ten days left", keys(10 * 24h, true, true), true },
        { "sixty days left", keys(60 * 24h, true, true), false },
        { "already ended", keys(-1h, true, true), false },
        { "no refresh token", keys(10 * 24h, false, true), false },
        { "no client id", keys(10 * 24h, true, false), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixelfed->renewsEarly(a, c.secrets, now), c.early);
    }
    EXPECT_FALSE(pixelfed->renewsEarly(testing::atTier(a, PlatformTier::handoff), keys(10 * 24h, true, true), now));
    EXPECT_TRUE(pixelfed->rotatesRefreshTokensFor(a));

    // A refused early renewal that is not an auth refusal keeps the current keys.
    fake.on("POST", "/oauth/token", { testing::Behaviour::reply(503, "down") });
    auto context = makeContext();
    const std::optional<SecretMap> kept = run(pixelfed->refreshSecrets(a, keys(10 * 24h, true, true), *context));
    EXPECT_FALSE(kept);
    EXPECT_GE(fake.count("POST", "/oauth/token"), 1) << "the renewal was tried";
    EXPECT_TRUE(std::any_of(records.cbegin(), records.cend(), [](const auto& r) {
        return r.message.startsWith(QStringLiteral("The early Pixelfed renewal failed; the current token still works"));
    }));
}

TEST_F(PixelfedTest, AnEndedPersonalTokenFailsEveryRefresh)
{
    ConnectedAccount a = pixelfedAccount();
    Json config = a.config;
    config["authMethod"] = "token";
    a.config = config;
    const QString ended = pyJwt(
        QStringLiteral(R"({"exp":)") + QString::number(time.now().subtract(1h).millisecondsSinceEpoch() / 1000) + u'}');
    const QString live = pyJwt(
        QStringLiteral(R"({"exp":)") + QString::number(time.now().add(24h).millisecondsSinceEpoch() / 1000) + u'}');
    auto context = makeContext();
    const AdapterException failed = failure<AdapterException>(
        pixelfed->refreshSecrets(a, { { QStringLiteral("access_token"), ended } }, *context));
    EXPECT_EQ(failed.error().kind, PublishErrorKind::auth);
    EXPECT_EQ(failed.error().message, PixelfedAdapter::personalTokenEndedMessage(fake.host()));
    EXPECT_FALSE(run(pixelfed->refreshSecrets(a, { { QStringLiteral("access_token"), live } }, *context)));
    const AdapterException none = failure<AdapterException>(
        pixelfed->refreshSecrets(a, { { QStringLiteral("access_token"), QString() } }, *context));
    EXPECT_EQ(none.error().message, u"No access token stored for this account. Reconnect it.");
    EXPECT_TRUE(server.requests().isEmpty()) << "a personal token is never renewed";
}

} // namespace
} // namespace pelmora
