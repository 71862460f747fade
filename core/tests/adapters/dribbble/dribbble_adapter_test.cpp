// The Dribbble adapter against the fake: the browser sign-in of the person's own app against a real OAuth 2
// server (oauth2-mock-server), the shot of a post's one image as one multipart upload (read back by busboy)
// with its id from the Location header, the API's one image, 8 MiB and 800 x 600 / 400 x 300 rules checked
// before anything is sent, the retry's lookup, Dribbble's error answers, the checks and the hand-off.

#include "dribbble_fixture.h"
#include "oauth2_mock_server.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;
using namespace Qt::StringLiterals;

// ---- the answers ----

TEST(DribbbleAnswersTest, TheShotIdIsTheLeadingDigitsAfterTheLastShotsSegment)
{
    // The last "/shots/" segment counts, so ".../shots/1/shots/99x" gives 99 and not 1. Reading
    // stops at the first character that is not a digit, which drops the slug:
    // "471756-Harbour-at-dusk" gives 471756. An empty segment, a slug without leading digits,
    // another path and an absent header each give no id rather than an empty string.
    struct Case {
        std::optional<QString> location;
        std::optional<QString> id;
    } cases[] = {
        { u"https://api.dribbble.com/v2/shots/471756-Harbour-at-dusk"_s, u"471756"_s },
        { u"/v2/shots/12"_s, u"12"_s },
        { u"https://api.dribbble.com/shots/1/shots/99x"_s, u"99"_s },
        { u"https://api.dribbble.com/v2/shots/"_s, std::nullopt },
        { u"https://api.dribbble.com/v2/shots/slug-1"_s, std::nullopt },
        { u"https://api.dribbble.com/v2/user"_s, std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DribbbleAnswers::shotIdFrom(c.location), c.id) << c.location.value_or(u"(none)"_s).toStdString();
}

// The status picks the kind, and the body supplies the wording where it can. 401 and 403 are both
// auth, but 403 also sets notAllowed, because signing in again would not help there. Of these rows
// just 429 is retryable, and its message names the limits instead of repeating the body's text.
TEST(DribbbleAnswersTest, ErrorAnswersAreWordedByTheirStatus)
{
    const QUrl at(u"https://api.dribbble.com/v2/shots"_s);
    // The 422 body mixes usable and unusable entries on purpose. The bare number 3 and the object
    // whose message is the number 7 are skipped without failing the parse, an entry with an
    // attribute reads "image must be 400x300", one without reads "is bad", and the pieces are
    // joined with "; ". An empty body falls back to "HTTP 400", and error_description is used when
    // there is no message.
    struct Case {
        int status;
        QByteArray body;
        K kind;
        bool retryable;
        bool notAllowed;
        QString message;
    } cases[] = {
        { 401, R"({"message":"Bad credentials"})", K::auth, false, false,
            u"Posting to Dribbble: Dribbble refused the sign-in (Bad credentials). Reconnect Dribbble in Accounts."_s },
        { 403, R"({"message":"You are not allowed to upload shots"})", K::auth, false, true,
            u"Posting to Dribbble: Dribbble does not let this account upload shots yet (You are not allowed to upload "
            u"shots). Shots need an approved Designer account (a player) or a team."_s },
        { 422,
            R"({"message":"Validation failed","errors":[{"attribute":"image","message":"must be 400x300"},3,)"
            R"({"message":7},{"message":"is bad"}]})",
            K::validation, false, false, u"Posting to Dribbble: Validation failed; image must be 400x300; is bad"_s },
        { 400, "", K::validation, false, false, u"Posting to Dribbble: HTTP 400"_s },
        { 429, R"({"message":"API rate limit exceeded"})", K::quota, true, false,
            u"Posting to Dribbble: Dribbble allows 60 requests a minute and 1,440 a day; PELMORA tries again later"_s },
        { 404, R"({"error_description":"gone"})", K::platform, false, false, u"Posting to Dribbble: gone"_s },
    };
    for (const Case& c : cases) {
        // Every row carries the same retry-after of 30 seconds, but it is checked for 429 alone,
        // where it must come out as 30000 milliseconds.
        PelmoraResponse answer { c.status, { { u"retry-after"_s, u"30"_s } }, c.body, at };
        const PublishError e
            = DribbbleApi::mapFailure(HttpFailure(answer), u"Posting to Dribbble"_s, DateTime::utc(2026, 3, 1));
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.retryable, c.retryable) << c.status;
        // An unset notAllowed counts as false here, so the table does not tell "not set" from "set
        // to false".
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed) << c.status;
        EXPECT_EQ(e.message, c.message) << c.status;
        EXPECT_EQ(e.statusCode, c.status);
        if (c.status == 429) {
            EXPECT_EQ(e.retryAfter, std::chrono::milliseconds(30000));
        }
    }
}

// ---- connecting ----

class DribbbleConnect : public WithAuthorizationServer<DribbbleTest> {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it points the adapter's hosts at the fake, and the
        // lines below replace two of them.
        DribbbleTest::SetUp();
        ASSERT_NE(authServer->port(), 0) << "the authorization server did not start";
        // Starting from the adapter's current hosts keeps the API and web addresses on the fake.
        // Only the authorize page and the token endpoint move to the authorization server, so one
        // connect talks to both servers.
        DribbbleHosts hosts = adapter->hosts();
        hosts.authorizePage = authServer->url(u"/authorize"_s);
        hosts.tokenEndpoint = authServer->url(u"/token"_s);
        adapter->setHosts(hosts);
    }
    static ConnectInput app(const QString& redirect = {})
    {
        // The spaces around the Client ID are deliberate: the sign-in test expects "client-1" in
        // the page address, in the token exchange and in the stored config, so the adapter must
        // trim it.
        ConnectInput input { { u"clientId"_s, u" client-1 "_s }, { u"clientSecret"_s, u"secret-1"_s } };
        if (!redirect.isEmpty())
            input.insert(u"redirectUri"_s, redirect);
        return input;
    }
};

TEST_F(DribbbleConnect, SignsInWithTheAppsOwnSecretAgainstARealAuthorizationServer)
{
    // A name of three spaces and a can_upload_shot of false reach the account through this answer:
    // the first must give way to the login, the second must end up as canUploadShot in the config.
    fake.on("GET", "/user", { fake.user("   ", "false") });
    auto broker = std::make_shared<LoopbackBrowserBroker>();
    auto context = contextFor(u"Dribbble"_s, {}, broker);
    // Taken before connecting, so that tokenRequestAfter below finds the exchange made by this
    // sign-in and not an earlier one.
    const auto seen = authServer->tokenCount();
    const ConnectResult made = run(adapter->connect(PlatformTier::byokApi, app(), *context));

    const QUrlQuery page(broker->opened);
    EXPECT_EQ(page.queryItemValue(u"client_id"_s), u"client-1"_s);
    QString scope;
    // QUrlQuery does not read a plus sign as a space, and the scope holds a space between its two
    // words. The raw query is therefore decoded as a form before the comparison.
    for (const auto& [k, value] : decodeForm(broker->opened.query(QUrl::FullyEncoded)))
        if (k == u"scope")
            scope = value;
    EXPECT_EQ(scope, u"public upload"_s);
    EXPECT_FALSE(page.hasQueryItem(u"code_challenge"_s)) << "no PKCE";
    const Json exchange = authServer->tokenRequestAfter(seen);
    EXPECT_EQ(exchange["grant"], "authorization_code");
    EXPECT_EQ(exchange["clientId"], "client-1");
    // The authorization server makes up the access token, so there is no fixed value to expect.
    // What matters is that the profile was asked for with the same token that the result hands
    // back to be stored.
    EXPECT_EQ(fake.requestsTo("GET", "/user").first().header("authorization"),
        "Bearer " + made.secrets.value(u"access_token"_s).toUtf8());

    const ConnectedAccount& a = made.account;
    EXPECT_EQ(a.id, u"dribbble:1"_s);
    EXPECT_EQ(a.displayName, u"simplebits"_s) << "a name of spaces gives the login";
    EXPECT_EQ(a.handle, u"simplebits"_s);
    EXPECT_EQ(a.profileUrl, u"https://dribbble.com/simplebits"_s);
    // The whole config is compared, not single keys, so anything extra that slips into it, such as
    // the client secret, fails the test.
    EXPECT_EQ(a.config,
        (Json { { "clientId", "client-1" }, { "redirectUri", "http://127.0.0.1:52771/callback" },
            { "canUploadShot", false } }));
    EXPECT_FALSE(made.secrets.contains(u"client_secret"_s)) << "the secret is used once and not kept";
    EXPECT_FALSE(made.secrets.value(u"access_token"_s).isEmpty());
}

TEST_F(DribbbleConnect, RefusalsOfTheFormAndOfTheProfileSaySo)
{
    // Each row gives the tier, the form, the message and the form field the message belongs to.
    // The refused tier has no field, since nothing the person typed is at fault.
    expectConnectRefusals(
        {
            { PlatformTier::byokApi, { { u"clientSecret"_s, u"s"_s } }, u"Enter the Client ID of your Dribbble app"_s,
                u"clientId"_s },
            { PlatformTier::byokApi, { { u"clientId"_s, u"c"_s } }, u"Enter the Client Secret of your Dribbble app"_s,
                u"clientSecret"_s },
            { PlatformTier::byokApi, app(u"not an address"_s),
                u"The redirect URI must be a full address such as http://127.0.0.1:52771/callback"_s,
                u"redirectUri"_s },
            { PlatformTier::openApi, app(), u"Dribbble does not support the Open API tier"_s, std::nullopt },
        },
        [this](PlatformTier tier, const ConnectInput& input) {
            return connectRefusedOn(*adapter, u"Dribbble"_s, tier, input, std::make_shared<LoopbackBrowserBroker>());
        });
    // Here the form is good and the browser sign-in succeeds; it is the profile request afterwards
    // that fails. The message shows both halves: "Signed in, but" followed by the ordinary wording
    // of a 401.
    fake.on("GET", "/user", { Behaviour::reply(401, R"({"message":"Bad credentials"})") });
    const ConnectException e = connectRefusedOn(
        *adapter, u"Dribbble"_s, PlatformTier::byokApi, app(), std::make_shared<LoopbackBrowserBroker>());
    EXPECT_EQ(e.message(),
        u"Signed in, but Dribbble: Dribbble refused the sign-in (Bad credentials). Reconnect Dribbble in Accounts."_s);
}

TEST(DribbbleSignInWording, ARefusedSignInSaysWhatToFix)
{
    const QUrl redirect(u"http://127.0.0.1:52771/callback"_s);
    // The first argument "x" must not show up when the server gave an error code: the code and its
    // description are quoted instead. access_denied is worded as the person's own choice, without
    // a quote. With no code at all, the exception's own text is used and closed with a full stop.
    struct Case {
        OAuthException refusal;
        QString message;
    } cases[] = {
        { OAuthException(u"x"_s, u"invalid_request"_s, u"redirect_uri mismatch"_s),
            u"Dribbble refused the return address http://127.0.0.1:52771/callback. Enter exactly that address as the "
            u"Callback URL of your app at dribbble.com/account/applications, save, and connect again. Dribbble said: "
            u"\"invalid_request: redirect_uri mismatch\"."_s },
        { OAuthException(u"x"_s, u"access_denied"_s), u"You did not allow PELMORA to access Dribbble."_s },
        { OAuthException(u"x"_s, u"invalid_client"_s),
            u"Dribbble did not accept the Client ID / Client Secret. Copy both again from "
            u"dribbble.com/account/applications. Dribbble said: \"invalid_client\"."_s },
        { OAuthException(u"The state did not match"_s), u"Dribbble sign-in failed. The state did not match."_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DribbbleAdapter::oauthMessage(c.refusal, redirect), c.message);
}

// ---- publishing ----

TEST_F(DribbbleTest, AShotIsOneMultipartUploadWithTwelveTagsAndItsIdFromTheLocation)
{
    fake.on("/shots", { fake.createdShot("471756") });
    PostVariant v = artwork({ unnamed(shot(u"p1"_s)) });
    v.tags.clear();
    // Three tags more than are sent: tags 13 to 15 must be dropped without failing the post.
    for (int i = 1; i <= 15; ++i)
        v.tags.append(u"tag %1"_s.arg(i));

    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, u"471756"_s);
    // The address is built from the id and the adapter's web host. The Location header itself
    // names the API host and carries a slug, so it would be no page to open.
    EXPECT_EQ(r.remoteUrl, fake.base() + u"/shots/471756"_s);
    ASSERT_EQ(fake.shots().size(), 1);
    EXPECT_EQ(fake.shots()[0].header("Authorization"), "Bearer dr-token");
    const Json parts = shotParts(0);
    QStringList order;
    for (const Json& name : parts["order"])
        order.append(stringOf(name));
    EXPECT_EQ(order.first(), u"title"_s);
    EXPECT_EQ(order[1], u"description"_s);
    EXPECT_EQ(order.count(u"tags[]"_s), 12) << "the first 12 tags";
    EXPECT_EQ(order.last(), u"image"_s);
    EXPECT_EQ(parts["fields"][0], Json::array({ "title", "Harbour at dusk" }));
    // Fields 0 and 1 are the title and the description, so the tags fill 2 to 13 and index 13 is
    // the twelfth and last.
    EXPECT_EQ(parts["fields"][13], Json::array({ "tags[]", "tag 12" }));
    EXPECT_EQ(parts["files"][0]["filename"], "shot") << "an image without a name is sent as shot";
    EXPECT_EQ(parts["files"][0]["mime"], "image/png");
}

TEST_F(DribbbleTest, AnAnswerWithoutALocationIsLiveAtTheProfileAndAnEmptyDescriptionIsNotSent)
{
    // An empty argument leaves the Location header out of the 202. The shot exists by then, so the
    // publish must still succeed: it has no remote id, and its address falls back to the account's
    // profile.
    fake.on("/shots", { fake.created("") });
    PostVariant v = artwork({ shot(u"p1"_s) }, u""_s);
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteUrl, u"https://dribbble.com/simplebits"_s);
    EXPECT_EQ(r.remoteId, std::nullopt);
    QStringList order;
    for (const Json& name : shotParts(0)["order"])
        order.append(stringOf(name));
    EXPECT_FALSE(order.contains(u"description"_s));
}

TEST_F(DribbbleTest, TheEightMegabyteLimitIsCheckedBeforeAnythingIsSent)
{
    fake.on("/shots", { fake.createdShot("1") });
    EXPECT_TRUE(publish(artwork({ shot(u"p1"_s, 800, 600, u"image/png"_s, 8'388'608) })).success)
        << "exactly 8 MiB is taken";
    // The upload of exactly 8 MiB has already been counted here. Both refusals below must leave
    // the number as it is.
    const qsizetype sent = fake.shots().size();
    // Stored as one byte over: the checks refuse it.
    const PublishResult over = publish(artwork({ shot(u"p3"_s, 800, 600, u"image/png"_s, 8'388'609) }));
    // 8 MiB is 8,388,608 bytes, and the comparison is in bytes while the message rounds to one
    // decimal. One byte over is refused although both figures read 8.0 MB.
    EXPECT_TRUE(failedWith(over, K::validation, u"p3.png is 8.0 MB; limit 8.0 MB"_s));
    // Stored as small, but the file holds one byte over: the bytes read are refused.
    files[u"/media/p5"_s] = QByteArray(8'388'609, 'x');
    // The attachment claims the default 1000 bytes, so the check of the stored size lets it
    // through. Only the size of what was really read can stop it, hence the different message.
    const PublishResult read = publish(artwork({ shot(u"p5"_s) }));
    EXPECT_TRUE(failedWith(read, K::validation, u"p5.png is larger than Dribbble's 8 MB limit"_s));
    EXPECT_EQ(fake.shots().size(), sent) << "nothing was sent";
}

TEST_F(DribbbleTest, TheApiTakesOneImageAndTheHandOffUpToTenImagesAndAVideo)
{
    const ConnectedAccount handoff = atTier(apiAccount(), PlatformTier::handoff);
    MediaList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(shot(u"h%1"_s.arg(i)));
    MediaList eleven = ten;
    eleven.append(shot(u"h11"_s));
    MediaList tenAndAVideo = ten;
    tenAndAVideo.append(media(u"v1"_s, u"video/mp4"_s, 1000));
    // An empty list of errors means the post is accepted. A video through the API breaks two rules
    // at once, the limit of zero videos and the need for an image, and both are reported in this
    // order.
    struct Case {
        const char* name;
        MediaList files;
        ConnectedAccount account;
        QStringList errors;
    } cases[] = {
        { "one image through the API", { shot(u"a"_s) }, apiAccount(), {} },
        { "two images through the API", { shot(u"a"_s), shot(u"b"_s) }, apiAccount(),
            { u"2 images; Dribbble allows 1"_s } },
        { "a video through the API", { media(u"v1"_s, u"video/mp4"_s, 1000) }, apiAccount(),
            { u"1 videos; Dribbble allows 0"_s, u"Dribbble needs at least one image."_s } },
        { "ten images and a video by hand-off", tenAndAVideo, handoff, {} },
        { "eleven images by hand-off", eleven, handoff, { u"11 images; Dribbble allows 10"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList errors;
        // Warnings are left out, so advice that does not block a post cannot upset the comparison.
        for (const ValidationIssue& i : adapter->validate(artwork(c.files), c.account))
            if (i.severity == IssueSeverity::error)
                errors.append(i.message);
        EXPECT_EQ(errors, c.errors);
    }
    // The post of two images is refused with the same words before anything is sent.
    const PublishResult two = publish(artwork({ shot(u"a"_s), shot(u"b"_s) }));
    EXPECT_TRUE(failedWith(two, K::validation, u"2 images; Dribbble allows 1"_s));
    // This counts every request on the server, not just uploads, so a lookup or a profile request
    // before the refusal would fail it too.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(DribbbleTest, ADescriptionInSeveralPartsIsStillOneShotOfOneUpload)
{
    PostVariant v = artwork({ shot(u"a"_s) });
    v.threadParts = { u"Harbour at dusk"_s, u"Oil on board"_s, u"2026"_s };
    // Three parts of text would mean three steps on a network that posts threads. Here they make
    // one step, with one progress slot keyed by the image's id.
    const ProgressShape shape = adapter->progressShape(v);
    EXPECT_EQ(shape.steps, 1);
    ASSERT_EQ(shape.slots.size(), 1);
    EXPECT_EQ(shape.slots[0].key, u"a"_s);

    fake.on("/shots", { fake.createdShot("5001") });
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, u"5001"_s);
    EXPECT_TRUE(r.extras->threadRemoteIds.isEmpty());
    ASSERT_EQ(fake.shots().size(), 1);
    // The parts are joined with a blank line between them into the one description field, which
    // follows the title.
    EXPECT_EQ(shotParts(0)["fields"][1], Json::array({ "description", "Harbour at dusk\n\nOil on board\n\n2026" }));
}

TEST_F(DribbbleTest, TheApisSizesAreCheckedWithAdviceForPhotosAndGifs)
{
    // The pixels must match exactly: 640 x 480 has the same proportions as 800 x 600 and is still
    // refused, and so is 600 x 800 with the sides swapped. The advice differs by type because
    // photo fitting leaves GIFs alone.
    struct Case {
        MediaAttachment image;
        std::optional<QString> message;
    } cases[] = {
        { shot(u"ok"_s), std::nullopt },
        { shot(u"small"_s, 400, 300), std::nullopt },
        { shot(u"tall"_s, 600, 800),
            u"tall.png is 600 x 800; Dribbble's API takes exactly 800 x 600 or 400 x 300 pixels. Turn on photo fitting "
            u"in Settings, or use the hand-off."_s },
        { shot(u"anim"_s, 640, 480, u"image/gif"_s),
            u"anim.gif is 640 x 480; Dribbble's API takes exactly 800 x 600 or 400 x 300 pixels. Resize the GIF, or "
            u"use "
            u"the hand-off."_s },
    };
    for (const Case& c : cases) {
        const ValidationIssues issues = adapter->validate(artwork({ c.image }), apiAccount());
        // Stays empty when no issue has this code, which is what the two accepted sizes expect.
        // Other issues are ignored.
        std::optional<QString> found;
        for (const ValidationIssue& i : issues)
            if (i.code == u"dribbble.image_size")
                found = i.message;
        EXPECT_EQ(found, c.message) << c.image.id.toStdString();
        // A hand-off account takes any size.
        EXPECT_TRUE(issueCodes(adapter->validate(artwork({ c.image }), atTier(apiAccount(), PlatformTier::handoff)),
            u"dribbble.image_size")
                        .isEmpty());
    }
}

TEST_F(DribbbleTest, TheChecksOfMaturityAiAndAnAccountThatMayNotUpload)
{
    PostVariant adult = artwork({ shot(u"p1"_s) });
    adult.artwork->maturity = ArtworkMaturity::adult;
    PostVariant mature = artwork({ shot(u"p1"_s) });
    mature.artwork->maturity = ArtworkMaturity::mature;
    mature.artwork->aiGenerated = true;
    ConnectedAccount cannot = apiAccount();
    cannot.config["canUploadShot"] = false;
    ConnectedAccount unknown = apiAccount();
    // An account whose config lacks the key is not treated as one that may not upload: just an
    // explicit false raises dribbble.cannot_upload.
    unknown.config.erase("canUploadShot");
    const ConnectedAccount handoff = atTier(apiAccount(), PlatformTier::handoff);
    EXPECT_EQ(issueCodes(adapter->validate(adult, apiAccount()), u"dribbble."), QStringList { u"dribbble.adult"_s });
    EXPECT_EQ(issueCodes(adapter->validate(adult, handoff), u"dribbble."), QStringList { u"dribbble.adult"_s });
    EXPECT_EQ(issueCodes(adapter->validate(mature, handoff), u"dribbble."),
        (QStringList { u"dribbble.mature"_s, u"dribbble.ai"_s }));
    EXPECT_EQ(issueCodes(adapter->validate(artwork({ shot(u"p1"_s) }), cannot), u"dribbble."),
        QStringList { u"dribbble.cannot_upload"_s });
    EXPECT_TRUE(issueCodes(adapter->validate(artwork({ shot(u"p1"_s) }), unknown), u"dribbble.").isEmpty());
    EXPECT_TRUE(failedWith(publish(adult), K::validation, u"Dribbble does not accept adult (explicit) work"_s));
    // Both this call and the next pass no secrets. The hand-off account must be refused for its
    // tier and not for the missing token, so the tier is looked at first.
    EXPECT_TRUE(failedWith(publish(artwork({ shot(u"p1"_s) }), handoff, {}), K::unsupported,
        u"This is a hand-off account; use the hand-off instead"_s));
    EXPECT_TRUE(failedWith(publish(artwork({ shot(u"p1"_s) }), apiAccount(), {}), K::auth,
        u"Dribbble is not signed in. Reconnect Dribbble in Accounts."_s));
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(DribbbleTest, ThroughTheApiAPhotoIsFittedToTheShotSizesAndAGifIsNot)
{
    const PhotoFit fit = adapter->photoFit(apiAccount(), artwork({ shot(u"p1"_s) }));
    EXPECT_EQ(fit.exactSizes, (QList<PixelSize> { { 800, 600 }, { 400, 300 } }));
    EXPECT_EQ(fit.maxBytes, 8'388'608);
    EXPECT_FALSE(fit.includesGifs);
    EXPECT_EQ(fit.label, u"Dribbble"_s);
    EXPECT_EQ(adapter->descriptorForAccount(apiAccount()).media.maxImages, 1);
    EXPECT_EQ(adapter->descriptorForAccount(apiAccount()).media.maxVideos, 0);
    EXPECT_EQ(adapter->descriptorForAccount(apiAccount()).media.imageMaxBytes, 8'388'608);
    // The limit depends on the tier: 10 MiB (10,485,760 bytes) for the hand-off against 8 MiB
    // through the API. A descriptor taken for one account must not be reused for an account of the
    // other tier.
    EXPECT_EQ(
        adapter->descriptorForAccount(atTier(apiAccount(), PlatformTier::handoff)).media.imageMaxBytes, 10'485'760);
    EXPECT_NE(adapter->photoFit(atTier(apiAccount(), PlatformTier::handoff), artwork({ shot(u"p1"_s) })).exactSizes,
        fit.exactSizes);
}

TEST_F(DribbbleTest, TheHandOffOpensTheUploaderWithItsSteps)
{
    PostVariant v = artwork({ shot(u"p1"_s) });
    // Set so that the step about AI is among the instructions checked below.
    v.artwork->aiGenerated = true;
    const std::optional<HandoffPlan> plan = adapter->buildHandoff(v, atTier(apiAccount(), PlatformTier::handoff));
    ASSERT_TRUE(plan);
    // The uploader's address follows the adapter's web host, which the fixture points at the fake.
    EXPECT_EQ(plan->webUrl, fake.base() + u"/uploads/new"_s);
    // Each step is looked for by itself, so neither their order nor any further text is pinned
    // down.
    for (const QString& step : { u"Under **Publish as**, choose yourself or your team."_s,
             u"Add a **Text** block with the + button and paste the description"_s,
             u"Click **Continue** to open **Final Touches** and choose the thumbnail."_s,
             u"Say in the description how AI helped: Dribbble refuses work made entirely with AI."_s,
             u"Press **Publish**."_s })
        EXPECT_TRUE(plan->instructions.contains(step)) << step.toStdString() << "\n"
                                                       << plan->instructions.toStdString();
}

// ---- the retry's lookup ----

class DribbbleFindPublished : public FindPublishedTest<DribbbleTest> { };

TEST_F(DribbbleFindPublished, TheShotOfTheAttemptIsTheOldestWithItsTitleInTheAttemptsTime)
{
    // The times in the table are relative to the recorded attempt, which decides whether a shot
    // can be its own.
    const DateTime at = attempt.at;
    const PostVariant v = artwork({ shot(u"a"_s) });
    // Titles match even when their spacing differs. Time narrows the choice first, and the oldest
    // of what remains wins: a shot 40 seconds after the attempt loses to the one made at its time,
    // while a shot from two hours before is out although it is older still. If nothing remains,
    // the answer is "not found".
    struct Case {
        const char* name;
        QList<std::tuple<QByteArray, QByteArray, DateTime>> listed;
        std::optional<QString> id;
    } cases[] = {
        { "among other shots, its title written with other spacing",
            { { "92", "Something else", at }, { "91", "Harbour  at dusk", at } }, u"91"_s },
        { "two of the title in the attempt's time: the older",
            { { "93", "Harbour at dusk", at + std::chrono::seconds(40) }, { "91", "Harbour at dusk", at } }, u"91"_s },
        { "an older shot of the same title is not the attempt's",
            { { "91", "Harbour at dusk", at }, { "80", "Harbour at dusk", at - std::chrono::hours(2) } }, u"91"_s },
        { "only an older shot of the title", { { "80", "Harbour at dusk", at - std::chrono::hours(2) } },
            std::nullopt },
        { "no shot of the title", { { "70", "Another", at } }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/user/shots", { fake.listed(c.listed) });
        const std::optional<PublishResult> found = find(v, apiAccount());
        // Not found is a plain empty result and not a failure; it is what lets a retry make the
        // shot.
        if (!c.id) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->success);
        EXPECT_EQ(found->remoteId, c.id);
        EXPECT_EQ(found->remoteUrl, fake.base() + u"/shots/"_s + *c.id);
        EXPECT_TRUE(found->extras->threadRemoteIds.isEmpty());
    }
    // A listing that fails must not be read as "not found", because the retry would then upload a
    // shot that may already be there. The lookup has to report that it cannot tell.
    fake.on("GET", "/user/shots", { Behaviour::reply(500, "{}") });
    EXPECT_TRUE(cannotTell(v, apiAccount()).message.contains(u"Dribbble"_s));
}

} // namespace
} // namespace pelmora::testing
