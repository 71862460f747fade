// The Instagram adapter against a fake Instagram Graph API on 127.0.0.1 (answering from the fixtures in
// tests/fixtures/instagram, named after the documentation pages they follow) and a real WebDAV media host:
// rclone serving a temporary folder, as the media host tests run it.

#include "adapters/instagram/instagram_adapter.h"
#include "media_hosts/webdav_media_host.h"
#include "model/post_placement.h"

#include "../../media_hosts/webdav_peer.h"
#include "../large_media.h"
#include "fake_instagram.h"
#include "http_fixture.h"
#include "oauth2_mock_server.h"
#include "scripted_routes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <map>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// The paths scripted below start with this id and account() repeats it as igUserId. The two have
// to agree: a request for an address without a script gets the fake's 400 answer.
const QByteArray igUser = "17841400000000001";

using testing::FakeInstagram;

// Joins one adapter to the fake Graph API and to a real WebDAV folder. A test first scripts its
// answers with containers(), status() and published(), then calls publish(), and last reads the
// requests the fake received and the files left on the host. The scripts must be in place before
// publish(), because the fake answers from them while the adapter is running.
class InstagramPublishTest : public testing::AdapterTest {
protected:
    // A skip or a failed ASSERT in here ends SetUp at that point, and GoogleTest then leaves out
    // the test body, so no test runs with a half-wired adapter or a null host.
    void SetUp() override
    {
        AdapterTest::SetUp();
        // Media bytes are made up from the attachment's declared size, so the paths that photo()
        // gives need no file on disk: 2048 declared bytes become 2048 letters.
        readMedium = [](const MediaAttachment& m) { return QByteArray(static_cast<qsizetype>(m.sizeBytes), 'j'); };
        if (!testing::WebDavPeer::available())
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        ASSERT_TRUE(peer.start(QStringLiteral("pw")));
        // The fake Instagram fetches nothing: the public addresses only have to take the documented shape.
        const MediaHostConfig config = peer.config(QStringLiteral("http://127.0.0.1:1/PELMORA/{name}"));
        // The media host shares the test's HTTP client and takes its delays from the test's time
        // helper, as the adapter does below.
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        host = WebDavMediaHost::fromConfig(config, deps);
        // The Graph calls and the unversioned ones, such as token renewal, both go to the fake.
        // The web address leads nowhere useful; the post link checked in the tests comes from the
        // permalink answer instead.
        InstagramHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter.setHosts(hosts);
        adapter.setClock(time.clock());
        // The pauses between two looks at a container's status also come from the test's time
        // helper, so an IN_PROGRESS answer goes through the adapter's waiting path under the
        // test's control.
        adapter.setPollDelay(time.delay());
    }

    // A null media host stands for a user who has not set one up; connecting works with that,
    // publishing does not.
    std::shared_ptr<AdapterContext> context(MediaHostPtr mediaHost)
    {
        return contextFor(QStringLiteral("Instagram"), {}, nullptr, std::move(mediaHost));
    }
    // Runs the whole publish with the account and token below. Passing false for withHost leaves
    // the media host out of the context while the WebDAV peer keeps running.
    PublishResult publish(const PostVariant& v, bool withHost = true)
    {
        return publishThrough(adapter, v, account(), secrets(), context(withHost ? host : nullptr));
    }
    // The id has the form that connect() produces, "instagram-" followed by the user id, so
    // publishing starts from the same kind of account that a sign-in would give.
    static ConnectedAccount account()
    {
        ConnectedAccount a;
        a.id = QStringLiteral("instagram-17841400000000001");
        a.platformId = QStringLiteral("instagram");
        a.tier = PlatformTier::byokApi;
        a.config = { { "igUserId", "17841400000000001" }, { "username", "pelmora_test" } };
        return a;
    }
    static SecretMap secrets()
    {
        return { { QStringLiteral("access_token"), QStringLiteral("IGQVJ-token") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }
    // A square JPEG of 1080 by 1080, ratio 1.0, which lies inside the feed limits of 4:5 to
    // 1.91:1. A test can therefore change one property and know that this one caused the refusal.
    // The id also gives the file name, so photo("tall") appears in messages as tall.jpg.
    static MediaAttachment photo(const char* id, std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m;
        m.id = QString::fromLatin1(id);
        m.path = QStringLiteral("/media/") + m.id;
        m.fileName = m.id + QStringLiteral(".jpg");
        m.mimeType = QStringLiteral("image/jpeg");
        m.sizeBytes = 2048;
        m.width = 1080;
        m.height = 1080;
        m.altText = std::move(alt);
        return m;
    }
    // Scripts the answers to container creation, one id for each request in the order given. For a
    // carousel the item ids come first and the carousel's own id last.
    void containers(QList<QByteArray> ids)
    {
        QList<testing::Behaviour> created;
        for (const QByteArray& id : ids)
            created << fake.fixture("instagram-platform_content-publishing_container", { { "id", id } });
        fake.on(igUser + "/media", created);
    }
    // Scripts what successive status queries for one container answer, first entry first. The pair
    // is the status code and the text that goes with it; the text matters for ERROR, where it ends
    // up in the message to the user.
    void status(const QByteArray& id, QList<std::pair<QByteArray, QByteArray>> codes)
    {
        QList<testing::Behaviour> answers;
        for (const auto& [code, text] : codes)
            answers << fake.fixture(
                "instagram-platform_reference_ig-container", { { "code", code }, { "status", text }, { "id", id } });
        fake.on(id, answers, "GET");
    }
    void published(QList<QByteArray> ids)
    {
        QList<testing::Behaviour> answers;
        for (const QByteArray& id : ids)
            answers << fake.fixture("instagram-platform_reference_media-publish", { { "id", id } });
        fake.on(igUser + "/media_publish", answers);
        for (const QByteArray& id : ids)
            fake.on(id,
                { fake.fixture(
                    "instagram-platform_reference_ig-media_permalink", { { "code", "C" + id }, { "id", id } }) },
                "GET");
    }
    // Asks the WebDAV peer itself, not the adapter, so an empty list shows that the hosted copies
    // really were removed.
    QStringList leftOnHost() const { return peer.files(); }

    InstagramAdapter adapter;
    // The server belongs to the base class, which is constructed before these members, so the fake
    // can take a reference to it here.
    FakeInstagram fake { server };
    testing::WebDavPeer peer;
    // Stays null until SetUp has started the peer, since the host's configuration comes from the
    // running peer.
    std::shared_ptr<WebDavMediaHost> host;
};

// Follows one photo through every step: upload to the host, container, status queries, publish,
// permalink, removal of the copy.
TEST_F(InstagramPublishTest, APhotoIsHostedPublishedAndTakenDownAgain)
{
    containers({ "c1" });
    // One unfinished answer and one finished one: the adapter has to ask exactly twice, which the
    // count of GET requests below confirms.
    status("c1", { { "IN_PROGRESS", "In progress" }, { "FINISHED", "Finished" } });
    published({ "m1" });
    PostVariant v;
    // The caption here and the alt text below are padded with spaces to show that both are trimmed
    // before they are sent.
    v.text = QStringLiteral(" A harbour at dawn ");
    v.media = { photo("p1", QStringLiteral(" Boats ")) };
    const PublishResult r = publish(v);
    // The streamed text is evaluated only when the assertion fails, so the error is not
    // dereferenced on success.
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("m1"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("https://www.instagram.com/p/Cm1/"));
    const auto fields = FakeInstagram::form(fake.to(igUser + "/media").first());
    // Only the start of the address is compared, because the adapter's side fills in the {name}
    // part of the public URL.
    EXPECT_TRUE(fields.value(QStringLiteral("image_url")).startsWith(QStringLiteral("http://127.0.0.1:1/PELMORA/")));
    EXPECT_EQ(fields.value(QStringLiteral("caption")), QStringLiteral("A harbour at dawn"));
    EXPECT_EQ(fields.value(QStringLiteral("alt_text")), QStringLiteral("Boats"));
    EXPECT_EQ(fake.to(igUser + "/media").first().header("authorization"), QByteArray("Bearer IGQVJ-token"));
    EXPECT_EQ(FakeInstagram::form(fake.to(igUser + "/media_publish").first()).value(QStringLiteral("creation_id")),
        QStringLiteral("c1"));
    EXPECT_EQ(fake.to("c1", "GET").size(), 2);
    // The copy went into the host's folder and is gone again.
    EXPECT_TRUE(QDir(peer.root() + QStringLiteral("/PELMORA")).exists());
    EXPECT_TRUE(leftOnHost().isEmpty()) << leftOnHost().join(u' ').toStdString();
}

TEST_F(InstagramPublishTest, ACarouselWhoseThirdItemFailsPostsNothing)
{
    containers({ "i1", "i2", "i3" });
    status("i1", { { "FINISHED", "" } });
    status("i2", { { "FINISHED", "" } });
    status("i3", { { "IN_PROGRESS", "" }, { "ERROR", "Error: 2207026 The video format is not supported" } });
    // No publish is expected. The answer is scripted all the same, so that a wrong publish would
    // succeed and show up in the checks below instead of being hidden behind the fake's 400.
    published({ "never" });
    PostVariant v;
    v.text = QStringLiteral("Three");
    v.media = { photo("a"), photo("b"), photo("c") };
    const PublishResult r = publish(v);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, PublishErrorKind::validation);
    // The text of the ERROR status is passed on unchanged behind the adapter's own introduction,
    // so the user sees Instagram's reason.
    EXPECT_EQ(r.error->message,
        QStringLiteral("Instagram could not process the media: Error: 2207026 The video format is not supported"));
    EXPECT_FALSE(r.remoteId);
    EXPECT_TRUE(fake.to(igUser + "/media_publish").isEmpty());
    // Three items, each waited for in turn; no carousel container was made.
    ASSERT_EQ(fake.to(igUser + "/media").size(), 3);
    EXPECT_EQ(FakeInstagram::form(fake.to(igUser + "/media")[2]).value(QStringLiteral("is_carousel_item")),
        QStringLiteral("true"));
    EXPECT_TRUE(leftOnHost().isEmpty());
}

// Items are created first because the carousel container names them by id: creations 0 and 1
// return i1 and i2, and creation 2 sends children "i1,i2" in the order of the post's media.
TEST_F(InstagramPublishTest, ACarouselGoesAsItsItemsThenOneContainer)
{
    containers({ "i1", "i2", "car" });
    for (const char* id : { "i1", "i2", "car" })
        status(id, { { "FINISHED", "" } });
    published({ "m9" });
    PostVariant v;
    v.text = QStringLiteral("Two");
    v.media = { photo("a", QStringLiteral("First")), photo("b") };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    const auto carousel = FakeInstagram::form(fake.to(igUser + "/media")[2]);
    EXPECT_EQ(carousel.value(QStringLiteral("media_type")), QStringLiteral("CAROUSEL"));
    EXPECT_EQ(carousel.value(QStringLiteral("children")), QStringLiteral("i1,i2"));
    EXPECT_EQ(carousel.value(QStringLiteral("caption")), QStringLiteral("Two"));
    // Alt text belongs to the item's container, while the caption goes on the carousel.
    EXPECT_EQ(
        FakeInstagram::form(fake.to(igUser + "/media")[0]).value(QStringLiteral("alt_text")), QStringLiteral("First"));
}

// Story frames are published one by one, so a failure at the third cannot undo the first two. The
// result has to be a failure that still carries the ids of the live frames.
TEST_F(InstagramPublishTest, AFailedThirdStoryFrameSaysWhatIsLive)
{
    containers({ "s1", "s2", "s3" });
    for (const char* id : { "s1", "s2", "s3" })
        status(id, { { "FINISHED", "" } });
    // Written out instead of using published(), because the third answer is an error: frames one
    // and two go live as f1 and f2, then publishing fails with status 500.
    fake.on(igUser + "/media_publish",
        { fake.fixture("instagram-platform_reference_media-publish", { { "id", "f1" } }),
            fake.fixture("instagram-platform_reference_media-publish", { { "id", "f2" } }),
            fake.fixture("instagram-platform_reference_error-codes",
                { { "message", "Fatal" }, { "code", "-1" }, { "subcode", "2207001" } }, 500) });
    fake.on("f1",
        { fake.fixture("instagram-platform_reference_ig-media_permalink", { { "code", "S1" }, { "id", "f1" } }) },
        "GET");
    PostVariant v;
    v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    v.media = { photo("a"), photo("b"), photo("c") };
    const PublishResult r = publish(v);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.remoteId, QStringLiteral("f1"));
    EXPECT_EQ(r.extras->additionalRemoteIds, QStringList { QStringLiteral("f2") });
    // A server error might otherwise invite another try, but repeating this post would put the
    // first two frames up a second time.
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message.toStdString(),
        std::string(
            "Story frame 3 of 3 failed: Instagram refused publishing the post: Fatal. 2 story frames are already "
            "live on Instagram (f1, f2); post the rest by hand."));
    EXPECT_TRUE(leftOnHost().isEmpty());
}

// Two refusals that come before any container is created. A photo without a media host is a
// configuration error, which the user mends in Settings; a post of words only is a validation
// error even with a host present.
TEST_F(InstagramPublishTest, RefusesWithoutAMediaHostOrAnAccountId)
{
    PostVariant v;
    v.media = { photo("a") };
    const PublishResult noHost = publish(v, false);
    EXPECT_EQ(noHost.error->kind, PublishErrorKind::configuration);
    EXPECT_EQ(noHost.error->message,
        QStringLiteral("Instagram downloads media from a public link: set up a media host in Settings first"));
    PostVariant text;
    text.text = QStringLiteral("Words only");
    const PublishResult noPhoto = publish(text);
    EXPECT_EQ(noPhoto.error->kind, PublishErrorKind::validation);
    EXPECT_TRUE(fake.to(igUser + "/media").isEmpty());
}

TEST_F(InstagramPublishTest, WhatInstagramWouldRefuseIsNeitherHostedNorSent)
{
    containers({ "never" });
    struct Case {
        const char* what;
        QList<MediaAttachment> media;
        QString message;
    };
    MediaAttachment tall = photo("tall");
    // 1080 / 1366 is about 0.79, just under the lower limit of 4:5 = 0.8. A height of 1350 would
    // meet that limit exactly.
    tall.height = 1366;
    const QList<Case> cases = {
        { "no photo", {}, QStringLiteral("Instagram posts need at least one image or video") },
        { "too tall", { tall },
            QStringLiteral("tall.jpg has aspect ratio 0.79:1; Instagram feed photos must be between 4:5 and 1.91:1") },
    };
    for (const Case& c : cases) {
        PostVariant v;
        v.text = QStringLiteral("Harbour");
        v.media = c.media;
        const PublishResult r = publish(v);
        ASSERT_FALSE(r.success) << c.what;
        EXPECT_EQ(r.error->kind, PublishErrorKind::validation) << c.what;
        EXPECT_FALSE(r.error->retryable) << c.what;
        EXPECT_EQ(r.error->message, c.message) << c.what;
    }
    EXPECT_TRUE(fake.to(igUser + "/media").isEmpty());
    EXPECT_TRUE(fake.to(igUser + "/media_publish").isEmpty());
    // An empty file list could also mean a copy that was uploaded and removed. The folder appears
    // with the first upload and outlives it, as the photo test shows, so its absence proves that
    // nothing was hosted.
    EXPECT_FALSE(QDir(peer.root() + QStringLiteral("/PELMORA")).exists()) << "something was hosted";
}

TEST_F(InstagramPublishTest, RateLimitsOnPublishingWaitAsInstagramSays)
{
    containers({ "c1" });
    status("c1", { { "FINISHED", "" } });
    // The HTTP status is a plain 400; the error code 4 in the body marks the rate limit. The
    // waiting time comes from the usage header, which lists it in minutes under the account's id:
    // 7 there becomes 7min in the result.
    fake.on(igUser + "/media_publish",
        { testing::Behaviour::reply(400,
            R"({"error":{"message":"Application request limit reached","type":"OAuthException","code":4,"fbtrace_id":"A"}})",
            { { "Content-Type", "application/json" },
                { "X-Business-Use-Case-Usage",
                    R"({"17841400000000001":[{"estimated_time_to_regain_access":7}]})" } }) });
    PostVariant v;
    v.media = { photo("a") };
    const PublishResult r = publish(v);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, PublishErrorKind::quota);
    EXPECT_TRUE(r.error->retryable);
    EXPECT_EQ(r.error->retryAfter, 7min);
    // The copies are removed even though the error can be retried, so a later attempt has to host
    // the media again.
    EXPECT_TRUE(leftOnHost().isEmpty());
}

// Takes one pasted token through its life: connecting, a renewal that is not yet due, a successful
// renewal, a failed one, and at last a personal account, which is turned away.
TEST_F(InstagramPublishTest, ConnectsAPastedTokenOfAProfessionalAccount)
{
    fake.on("me", { fake.fixture("instagram-platform_reference_me", { { "type", "MEDIA_CREATOR" } }) }, "GET");
    auto c = context(nullptr);
    const ConnectResult result = run(adapter.connect(
        PlatformTier::byokApi, { { QStringLiteral("access_token"), QStringLiteral("  IGQVJ-pasted ") } }, *c));
    EXPECT_EQ(result.account.id, QStringLiteral("instagram-17841400000000001"));
    EXPECT_EQ(result.account.displayName, QStringLiteral("Pelmora Tester (@pelmora_test)"));
    EXPECT_EQ(result.account.config["tokenSource"], "dashboard");
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), QStringLiteral("IGQVJ-pasted"));
    // A pasted token comes without a known end, so none is stored; the renewal rule has to go by
    // the time since connecting instead.
    EXPECT_FALSE(result.secrets.contains(QStringLiteral("expires_at")));

    // Right after connecting nothing is renewed; a day later the token is, since no end is known.
    EXPECT_FALSE(run(adapter.refreshSecrets(result.account, result.secrets, *c)));
    time.advance(25h);
    // The renewal address lies outside the versioned Graph path, hence onPath() and not on().
    fake.onPath("/refresh_access_token",
        { fake.fixture("instagram-platform_reference_refresh-access-token", { { "token", "IGQVJ-renewed" } }) });
    const auto renewed = run(adapter.refreshSecrets(result.account, result.secrets, *c));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->value(QStringLiteral("access_token")), QStringLiteral("IGQVJ-renewed"));
    EXPECT_EQ(renewed->value(QStringLiteral("expires_at_source")), QStringLiteral("serverReported"));
    EXPECT_FALSE(renewed->value(QStringLiteral("expires_at")).isEmpty());
    // A renewal that fails for a passing reason keeps the token.
    time.advance(std::chrono::hours(24 * 8));
    // The empty result tells the caller that there are no new secrets to store, and a passing
    // server error does not surface as an exception.
    fake.onPath("/refresh_access_token", { fake.json(500, "{}") });
    EXPECT_FALSE(run(adapter.refreshSecrets(result.account, *renewed, *c)));

    fake.on("me", { fake.fixture("instagram-platform_reference_me", { { "type", "PERSONAL" } }) }, "GET");
    const auto personal = failure<ConnectException>(adapter.connect(
        PlatformTier::byokApi, { { QStringLiteral("access_token"), QStringLiteral("IGQVJ-pasted") } }, *c));
    EXPECT_TRUE(personal.message().startsWith(QStringLiteral("This is a personal Instagram account.")));
}

// Needs neither server nor fixture, since extractCode() is static and works on the callback
// address alone.
TEST(InstagramSignInAnswer, TheStateIsRequiredAndCheckedBeforeTheError)
{
    AuthorizationRequest request;
    request.state = QStringLiteral("s1");
    const QString mismatch = QStringLiteral("The sign-in response did not match this request; try again");
    // The state is compared before anything else is read. An error without a state therefore gives
    // the mismatch message and not its own reason, while the same kind of error with state s1 is
    // reported as declined. In the first row the trailing "#_" is a URL fragment and does not
    // become part of the code c1.
    const QList<std::pair<const char*, QString>> cases = {
        { "https://localhost:52771/callback?code=c1&state=s1#_", QStringLiteral("c1") },
        { "https://localhost:52771/callback?code=forged", mismatch },
        { "https://localhost:52771/callback?code=forged&state=", mismatch },
        { "https://localhost:52771/callback?code=forged&state=s2", mismatch },
        { "https://localhost:52771/callback?error=access_denied&error_reason=Forged", mismatch },
        { "https://localhost:52771/callback?error=x&error_reason=user_denied&state=s1",
            QStringLiteral("You declined the Instagram permissions") },
    };
    for (const auto& [address, expected] : cases) {
        // Holds either the code or the exception's message, so one expected column serves both
        // outcomes.
        QString got;
        try {
            got = InstagramAdapter::extractCode(QUrl(QString::fromLatin1(address)), request);
        } catch (const ConnectException& e) {
            got = e.message();
        }
        EXPECT_EQ(got, expected) << address;
    }
}

// Runs the browser sign-in in two exchanges: the code becomes a token at the authorization server,
// and that token becomes a long-lived one at the fake's /access_token. The account is then looked
// up with the long-lived token.
TEST_F(InstagramPublishTest, BrowserSignInExchangesTheCodeAtARealAuthorizationServer)
{
    testing::AuthorizationServer auth;
    ASSERT_NE(auth.port(), 0) << "the authorization server did not start";
    // Starts from the hosts set in SetUp, so the Graph calls still reach the fake and only the two
    // sign-in addresses move to the authorization server.
    InstagramHosts hosts = adapter.hosts();
    hosts.authorizePage = auth.url(QStringLiteral("/authorize"));
    hosts.tokenEndpoint = auth.url(QStringLiteral("/token"));
    adapter.setHosts(hosts);
    fake.onPath(
        "/access_token", { fake.fixture("instagram-platform_reference_access_token", { { "token", "IGQVJ-long" } }) });
    fake.on("me", { fake.fixture("instagram-platform_reference_me", { { "type", "BUSINESS" } }) }, "GET");

    const auto broker = std::make_shared<testing::LoopbackBrowserBroker>();
    AdapterContextOptions options;
    options.clock = time.clock();
    options.networkName = QStringLiteral("Instagram");
    // Built by hand because a sign-in needs a browser broker. The media reader returns nothing, as
    // connecting reads no media.
    auto c = std::make_shared<AdapterContext>(
        broker, http, nullptr, [this](const QString& s) { statuses << s; },
        [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray(); }, std::move(options));
    // Taken before connecting, so that tokenRequestAfter() picks out the request made by this
    // sign-in.
    const std::size_t seen = auth.tokenCount();
    const ConnectInput input { { QStringLiteral("app_id"), QStringLiteral(" 990000000000001 ") },
        { QStringLiteral("app_secret"), QStringLiteral("ig-secret") } };
    const ConnectResult result = run(adapter.connect(PlatformTier::byokApi, input, *c));

    // The page asked for both permissions, comma-separated, with the fixed https redirect and no PKCE.
    const QUrlQuery opened(broker->opened);
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("client_id")), QStringLiteral("990000000000001"));
    // Full decoding turns the percent-encoded characters of the address back into plain ones, so
    // the comparison does not depend on how the query was encoded.
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral("https://localhost:52771/callback"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
        QStringLiteral("instagram_business_basic,instagram_business_content_publish"));
    EXPECT_FALSE(opened.hasQueryItem(QStringLiteral("code_challenge")));
    // The code went to the server with the secret in the form; its token is what became the long-lived one.
    const Json token = auth.tokenRequestAfter(seen);
    EXPECT_EQ(token["grant"], "authorization_code");
    EXPECT_EQ(token["clientSecret"], "ig-secret");
    EXPECT_EQ(token["redirectUri"], "https://localhost:52771/callback");
    const auto exchange = FakeInstagram::query(fake.toPath("/access_token").first());
    EXPECT_EQ(exchange.value(QStringLiteral("grant_type")), QStringLiteral("ig_exchange_token"));
    EXPECT_EQ(exchange.value(QStringLiteral("client_secret")), QStringLiteral("ig-secret"));
    // The authorization server makes up this first token, so the test can only require that one
    // was passed on.
    EXPECT_FALSE(exchange.value(QStringLiteral("access_token")).isEmpty());
    EXPECT_EQ(fake.to("me", "GET").first().header("authorization"), QByteArray("Bearer IGQVJ-long"));

    EXPECT_EQ(result.account.id, QStringLiteral("instagram-17841400000000001"));
    EXPECT_EQ(result.account.config["tokenSource"], "oauth");
    EXPECT_EQ(result.account.config["appId"], "990000000000001");
    EXPECT_EQ(result.account.config["redirectUri"], "https://localhost:52771/callback");
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), QStringLiteral("IGQVJ-long"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("expires_at_source")), QStringLiteral("serverReported"));
    // The app secret was used to connect and is not kept.
    for (auto it = result.secrets.cbegin(); it != result.secrets.cend(); ++it)
        EXPECT_NE(it.value(), QStringLiteral("ig-secret")) << it.key().toStdString();

    // A refusal on the sign-in page says what Instagram said and exchanges nothing.
    QUrl refusing = *hosts.authorizePage;
    // The query makes the authorization server turn the sign-in down with this text; the plus
    // signs come back as spaces in the message.
    refusing.setQuery(QStringLiteral("refuse=The+user+denied+your+request"));
    hosts.authorizePage = refusing;
    adapter.setHosts(hosts);
    // The successful sign-in has already made an exchange, so the check afterwards compares with
    // this count and not with zero.
    const qsizetype exchanges = fake.toPath("/access_token").size();
    const auto refused = failure<ConnectException>(adapter.connect(PlatformTier::byokApi, input, *c));
    EXPECT_EQ(refused.message(), QStringLiteral("Instagram refused the sign-in: The user denied your request"));
    EXPECT_EQ(fake.toPath("/access_token").size(), exchanges);
}

// Guards the streaming upload: the video must reach the host in pieces, and the heap's peak is the
// evidence.
TEST_F(InstagramPublishTest, AHundredMegabyteVideoGoesToTheHostFromTheFileNotFromMemory)
{
    constexpr qint64 size = 100'000'000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<MediaAttachment> made = testing::sparseVideo(dir, size);
    ASSERT_TRUE(made);
    const MediaAttachment& video = *made;
    containers({ "c1" });
    status("c1", { { "FINISHED", "Finished" } });
    published({ "m1" });
    PostVariant v;
    v.text = QStringLiteral("A long take");
    v.media = { video };
    AdapterContextOptions options;
    options.clock = time.clock();
    options.networkName = QStringLiteral("Instagram");
    options.log = log;
    // Uses readWholeFile in place of the made-up bytes from SetUp. If the adapter fetched the
    // video through this reader, the whole file would land in memory and the heap check would
    // fail.
    const auto context = std::make_shared<AdapterContext>(
        nullptr, http, host, StatusCallback {}, testing::readWholeFile, std::move(options));

    // Created right before the publish and read right after it, so that neither the preparation
    // nor the checks count towards the rise.
    testing::HeapPeak heap;
    const PublishResult r = run(adapter.publishSettled(v, account(), secrets(), *context));
    const std::int64_t rise = heap.rise();
    ASSERT_TRUE(r.success) << r.error->message.toStdString() << r.error->raw.value_or(QString()).toStdString();
    EXPECT_EQ(FakeInstagram::form(fake.to(igUser + "/media").first()).value(QStringLiteral("media_type")),
        QStringLiteral("REELS"));
    // Holding the file whole would cost its hundred megabytes; what is left is the pieces in flight.
    EXPECT_LT(rise, size / 4) << "the heap rose by " << rise / 1000000 << " MB";
    EXPECT_TRUE(leftOnHost().isEmpty());
}

} // namespace
} // namespace pelmora
