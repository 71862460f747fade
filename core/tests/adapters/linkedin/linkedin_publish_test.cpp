/*
 * Runs the adapter's publishing path against the fake LinkedIn and checks both the result and the
 * requests that arrived. A test scripts the answers first, with the accepts helpers or with on for
 * a single path, then calls publish and reads the recorded requests back. The script has to be in
 * place before publish, because an unscripted path answers 404. Recorded requests pile up for the
 * length of a test, so the loops that reach the server compare with a count taken before each
 * call.
 */
#include "linkedin_fixture.h"

#include "adapters/handoff_recipe.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeLinkedInServer;

class LinkedInPublishTest : public testing::LinkedInTest {
protected:
    // The URN's colons are percent-encoded just as acceptsVideo does when it scripts this GET.
    // With the plain URN the path would be a different one, and a count of 0 on it would prove
    // nothing.
    QByteArray videoStatusPath() const
    {
        return "/rest/videos/" + QUrl::toPercentEncoding(QString::fromLatin1(FakeLinkedInServer::videoUrn));
    }
};

TEST_F(LinkedInPublishTest, ATextPostWithItsLinkInTheTextGoesOutWithALinkCard)
{
    fake.acceptsPosts();
    // The text holds what the expected commentary below turns on: parentheses and @ come out with
    // a backslash, the hashtag stays as it is, and the trailing blanks and line feed are dropped.
    PostVariant v = post(QStringLiteral("New release (v2) of @pelmora, see http://127.0.0.1:9/notes #OpenSource  \n"));
    // With no media the link becomes the article card. The blanks around it, and those around
    // linkTitle, must be gone from the card's source and title.
    v.link = QStringLiteral(" http://127.0.0.1:9/notes ");
    v.extra = { { "linkTitle", " Release notes " }, { "linkDescription", "What changed" } };

    const PublishResult result = publish(v);

    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    EXPECT_EQ(result.remoteId, QString::fromLatin1(FakeLinkedInServer::postUrn));
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/feed/update/urn:li:share:7140000000000000001/"));
    // Exact equality works because SetUp gave the adapter the virtual clock, which stands still
    // during this publish.
    EXPECT_EQ(result.publishedAt, time.now());
    ASSERT_EQ(fake.posts().size(), 1);
    // Inside the raw string \\( is JSON for a single backslash, so the text sent is "New release
    // \(v2\) of \@pelmora". The whole object is compared, so a field too many fails as well as a
    // missing one.
    EXPECT_EQ(fake.posts().first(), Json::parse(R"({"author":"urn:li:person:782bbtaQ",
            "commentary":"New release \\(v2\\) of \\@pelmora, see http://127.0.0.1:9/notes #OpenSource",
            "visibility":"PUBLIC",
            "distribution":{"feedDistribution":"MAIN_FEED","targetEntities":[],"thirdPartyDistributionChannels":[]},
            "content":{"article":{"source":"http://127.0.0.1:9/notes","title":"Release notes",
                "description":"What changed"}},
            "lifecycleState":"PUBLISHED","isReshareDisabledByAuthor":false})"));
    const auto sent = fake.requestsTo("POST", "/rest/posts").first();
    EXPECT_EQ(sent.header("authorization"), "Bearer li-access-1");
    EXPECT_EQ(sent.header("linkedin-version"), "202609");
    EXPECT_EQ(sent.header("x-restli-protocol-version"), "2.0.0");
}

TEST_F(LinkedInPublishTest, PhotosAreUploadedOneAfterTheOtherAndALinkNotInTheTextIsAppended)
{
    // The first registration answers with /upload/image/1 and an image URN ending in 1, the second
    // with 2. That lets the checks below tell which photo went to which address and in what order
    // the ids reach the post.
    fake.acceptsImages(2);
    fake.acceptsPosts();
    // The sizes given to media below, 11 and 12, are the lengths of these two contents.
    files[QStringLiteral("/media/p1")] = "first-photo";
    files[QStringLiteral("/media/p2")] = "second-photo";
    PostVariant v = post(QStringLiteral("Two photos"));
    v.link = QStringLiteral("http://127.0.0.1:9/album");
    v.media = { media(QStringLiteral("p1"), QStringLiteral("image/jpeg"), 11, QStringLiteral(" A red door ")),
        media(QStringLiteral("p2"), QStringLiteral("image/png"), 12) };
    // The option is written in lower case here and has to arrive as LOGGED_IN.
    v.extra = { { "linkedinDisableReshare", true }, { "linkedinVisibility", "logged_in" } };

    ASSERT_TRUE(publish(v).success);

    const auto inits = fake.requestsTo("POST", "/rest/images");
    ASSERT_EQ(inits.size(), 2);
    // The body is compared as bytes, not as parsed JSON, so spacing and key order count too. The
    // owner of the upload is the same person URN that later becomes the post's author.
    EXPECT_EQ(inits[0].body, R"({"initializeUploadRequest":{"owner":"urn:li:person:782bbtaQ"}})");
    for (int i = 0; i < 2; ++i) {
        const auto put = fake.requestsTo("PUT", "/upload/image/" + QByteArray::number(i + 1));
        ASSERT_EQ(put.size(), 1);
        EXPECT_EQ(put[0].header("authorization"), "Bearer li-access-1");
        // An upload address gets the bearer token but not the version header that goes with the
        // calls under /rest.
        EXPECT_FALSE(put[0].headers.contains("linkedin-version"));
    }
    EXPECT_EQ(fake.requestsTo("PUT", "/upload/image/1")[0].body, "first-photo");
    EXPECT_EQ(fake.requestsTo("PUT", "/upload/image/1")[0].header("content-type"), "image/jpeg");
    EXPECT_EQ(fake.requestsTo("PUT", "/upload/image/2")[0].header("content-type"), "image/png");

    const Json body = fake.posts().first();
    // The link does not occur in the text and the photos take the place of a card, so it is
    // appended after two line feeds; otherwise it would be lost.
    EXPECT_EQ(body["commentary"], "Two photos\n\nhttp://127.0.0.1:9/album");
    EXPECT_EQ(body["visibility"], "LOGGED_IN");
    EXPECT_EQ(body["isReshareDisabledByAuthor"], true);
    // Two photos go out as multiImage, whereas a single one uses media. The alt text is trimmed,
    // and a photo without any gets no altText key instead of an empty one.
    EXPECT_EQ(body["content"],
        Json::parse(R"({"multiImage":{"images":[{"id":"urn:li:image:C4E10AQFoyyAjHPMQuQ1","altText":"A red door"},
            {"id":"urn:li:image:C4E10AQFoyyAjHPMQuQ2"}]}})"));
    // A label may come with several progress events, so repeats are skipped. The list keeps the
    // order of first appearance, which shows image 1 starting before image 2.
    QStringList labels;
    for (const ProgressEvent& e : events)
        if (e.label.startsWith(u"Uploading image") && !labels.contains(e.label))
            labels << e.label;
    EXPECT_EQ(
        labels, (QStringList { QStringLiteral("Uploading image 1 of 2"), QStringLiteral("Uploading image 2 of 2") }));
}

TEST_F(LinkedInPublishTest, ContentFollowsTheMedia)
{
    struct Case {
        const char* name;
        PostVariant variant;
        // Null means that the post must have no content key at all, which is stricter than a key
        // holding null.
        Json content;
    };
    PostVariant one = post(QStringLiteral("one"));
    one.media = { media(QStringLiteral("p1")) };
    PostVariant clip = post(QStringLiteral("clip"));
    clip.title = QStringLiteral(" Demo reel ");
    clip.media = { media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 80'000) };
    PostVariant bare = post(QStringLiteral("no title"));
    bare.link = QStringLiteral("http://www.example.invalid/page");
    PostVariant plain = post(QStringLiteral("just words"));
    const QList<Case> cases = {
        { "one photo", one, Json::parse(R"({"media":{"id":"urn:li:image:C4E10AQFoyyAjHPMQuQ1"}})") },
        { "a video with its title", clip,
            Json::parse(R"({"media":{"id":"urn:li:video:C5F10AQGKQg_6y2a4sQ","title":"Demo reel"}})") },
        { "a link card titled by its host", bare,
            Json::parse(R"({"article":{"source":"http://www.example.invalid/page","title":"example.invalid"}})") },
        { "no content", plain, nullptr },
    };
    fake.acceptsPosts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Photo and video answers are scripted in every round, whichever the case needs. The byte
        // range includes its last byte: 0 to 79'999 is one part covering the clip's 80'000 bytes.
        fake.acceptsImages(1);
        fake.acceptsVideo({ { 0, 79'999 } }, { "e1" });
        const int before = static_cast<int>(fake.posts().size());
        ASSERT_TRUE(publish(c.variant).success);
        ASSERT_EQ(fake.posts().size(), before + 1);
        const Json body = fake.posts().last();
        if (c.content.is_null())
            EXPECT_FALSE(body.contains("content"));
        else
            EXPECT_EQ(body["content"], c.content);
    }
    // A video has to be reported AVAILABLE after its upload before it can be posted, a wait the
    // single photo does not have, so the two differ in progress family.
    EXPECT_EQ(adapter->progressShape(clip).family, ProgressFamily::waitNoNumber);
    EXPECT_EQ(adapter->progressShape(one).family, ProgressFamily::direct);
}

TEST_F(LinkedInPublishTest, VisibilityComesFromTheOptionElseFromThePost)
{
    struct Case {
        Json extra;
        Visibility visibility;
        const char* sent;
    };
    // A known option wins in either letter case, even over a narrower or wider post visibility. An
    // unknown word ("everyone") or a value that is no string (3) counts as no option, and the
    // post's own visibility decides: public and unlisted give PUBLIC, followers and private give
    // CONNECTIONS.
    const QList<Case> cases = {
        { { { "linkedinVisibility", "logged_in" } }, Visibility::followers, "LOGGED_IN" },
        { { { "linkedinVisibility", "CONNECTIONS" } }, Visibility::public_, "CONNECTIONS" },
        { { { "linkedinVisibility", "everyone" } }, Visibility::public_, "PUBLIC" },
        { { { "linkedinVisibility", 3 } }, Visibility::private_, "CONNECTIONS" },
        { Json::object(), Visibility::unlisted, "PUBLIC" },
        { Json::object(), Visibility::followers, "CONNECTIONS" },
        { Json::object(), Visibility::private_, "CONNECTIONS" },
    };
    for (const Case& c : cases) {
        PostVariant v = post(QStringLiteral("x"));
        v.extra = c.extra;
        v.visibility = c.visibility;
        EXPECT_EQ(LinkedInAdapter::visibilityFor(v), QString::fromLatin1(c.sent)) << c.extra.dump();
    }
}

// Without a personUrn in the config the author is built from sub, so "abc123" becomes
// urn:li:person:abc123.
TEST_F(LinkedInPublishTest, AnAccountWithOnlyItsSubjectPostsAsThatMember)
{
    fake.acceptsPosts();
    ASSERT_TRUE(
        publish(post(QStringLiteral("hi")), account({ { "clientId", "c" }, { "sub", "abc123" } }), secrets()).success);
    EXPECT_EQ(fake.posts().first()["author"], "urn:li:person:abc123");
    // No version stored: the default one.
    EXPECT_EQ(fake.requestsTo("POST", "/rest/posts").first().header("linkedin-version"), "202609");
}

TEST_F(LinkedInPublishTest, WhatCannotBePostedIsRefusedBeforeAnyCall)
{
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    PostVariant thread = post(QStringLiteral("a"));
    thread.threadParts = { QStringLiteral("a"), QStringLiteral("b") };
    SecretMap expired = secrets();
    // One second before the virtual now is already expired, while secrets() lies 30 days ahead.
    // Apart from this value the two sets of tokens are the same.
    expired[QStringLiteral("expires_at")] = (time.now() - 1s).toTimestamp();
    struct Case {
        const char* name;
        PostVariant variant;
        ConnectedAccount account;
        SecretMap secrets;
        PublishErrorKind kind;
        QString message;
    };
    // A computer has no share sheet to speak of.
    const QList<Case> cases = {
        { "hand-off account", post(QStringLiteral("a")), handoff, secrets(), PublishErrorKind::unsupported,
            handoffWording(QStringLiteral("Hand-off LinkedIn accounts are posted through the share sheet"),
                QStringLiteral("Hand-off LinkedIn accounts are posted by hand on LinkedIn's website")) },
        { "a thread", thread, account(), secrets(), PublishErrorKind::validation,
            QStringLiteral("LinkedIn has no threads; shorten the text to 3000 characters") },
        { "no tokens", post(QStringLiteral("a")), account(), SecretMap {}, PublishErrorKind::auth,
            QStringLiteral("LinkedIn is not signed in. Reconnect LinkedIn in Accounts.") },
        { "expired", post(QStringLiteral("a")), account(), expired, PublishErrorKind::auth,
            QStringLiteral(
                "Your LinkedIn sign-in has expired (LinkedIn tokens last 60 days). Reconnect LinkedIn in Accounts.") },
        { "no member id", post(QStringLiteral("a")), account({ { "clientId", "c" } }), secrets(),
            PublishErrorKind::configuration, QStringLiteral("This LinkedIn account has no member id; reconnect it") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(c.variant, c.account, c.secrets);
        ASSERT_TRUE(testing::failedWith(r, c.kind, c.message));
        // Sending the same thing again would meet the same refusal, so none of these may be
        // offered for a retry.
        EXPECT_FALSE(r.error->retryable);
        EXPECT_FALSE(r.remoteId);
    }
    // Checked once after the loop: a single request from any of the cases, even an image
    // registration, would fail it.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LinkedInPublishTest, RefusalsAreClearErrorsAndNothingIsPostedTwice)
{
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray path;
        Behaviour answer;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        // Set from the Retry-After header where the answer has one: "3600" becomes 3600s.
        std::optional<std::chrono::milliseconds> retryAfter;
        // Create requests the case causes: 1 when the create itself is refused, 0 when an image
        // step fails before it.
        int posts;
    };
    // The daily limit is the one retryable case here, and it too expects a single create: the
    // delay is handed to the caller, and the adapter does not wait and resend by itself.
    const QList<Case> cases = {
        { "commentary too long", "POST", "/rest/posts", fake.error(QStringLiteral("commentary-too-long"), 422),
            PublishErrorKind::validation, false,
            QStringLiteral("Creating the post: LinkedIn rejected the request: Field Value validation failed in "
                           "REQUEST_BODY: Data length (3142) cannot be longer than 3000 characters / commentary "
                           "exceeds the maximum length"),
            std::nullopt, 1 },
        { "revoked token", "POST", "/rest/images", fake.error(QStringLiteral("unauthorized"), 401),
            PublishErrorKind::auth, false,
            QStringLiteral("LinkedIn no longer accepts this sign-in: The token used in the request has been revoked by "
                           "the user. Reconnect LinkedIn in Accounts (LinkedIn tokens expire after 60 days and cannot "
                           "be renewed automatically)."),
            std::nullopt, 0 },
        { "daily limit with its delay", "POST", "/rest/posts",
            fake.error(QStringLiteral("too-many-requests"), 429, { { "Retry-After", "3600" } }),
            PublishErrorKind::quota, true, QStringLiteral("LinkedIn daily limit reached; it resets at midnight UTC"),
            3600s, 1 },
        { "refused photo upload", "PUT", "/upload/image/1", fake.error(QStringLiteral("access-denied"), 403),
            PublishErrorKind::auth, false,
            QStringLiteral("Uploading the image: LinkedIn refused access: Not enough permissions to access: "
                           "partnerApiPostsExternal.CREATE.20260901. Check that your developer app has the \"Share on "
                           "LinkedIn\" product (w_member_social) and reconnect LinkedIn."),
            std::nullopt, 0 },
    };
    // A photo post passes through registration, upload and create, so this one variant can be made
    // to fail at each of the three.
    PostVariant photo = post(QStringLiteral("a photo"));
    photo.media = { media(QStringLiteral("p1")) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = fake.count("POST", "/rest/posts");
        // The order matters: every step is first scripted to succeed, then the case's answer takes
        // the place of one of them. The other way round the good answer would cover the refusal.
        fake.acceptsImages(1);
        fake.acceptsPosts();
        fake.on(c.method, c.path, { c.answer });
        const PublishResult r = publish(photo);
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->retryable, c.retryable);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->retryAfter, c.retryAfter);
        EXPECT_FALSE(r.remoteId);
        EXPECT_EQ(fake.count("POST", "/rest/posts") - before, c.posts);
    }
}

// Registering and finishing a video are both POSTs to /rest/videos, so a count of 1 there means
// that finishing was never asked for.
TEST_F(LinkedInPublishTest, AFailedVideoPartStopsBeforeTheVideoIsFinishedOrPosted)
{
    // The ranges include both ends, so the 80'000 bytes split into two parts of 40'000. The second
    // part's answer is then replaced by a 500, after the first has gone through.
    fake.acceptsVideo({ { 0, 39'999 }, { 40'000, 79'999 } }, { "e1", "e2" });
    fake.on("PUT", "/upload/video/2", { fake.error(QStringLiteral("internal-server-error"), 500) });
    fake.acceptsPosts();
    PostVariant v = post(QStringLiteral("clip"));
    v.media = { media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 80'000) };

    const PublishResult r = publish(v);

    ASSERT_FALSE(r.success);
    // The general wording of a server failure, named for LinkedIn, with LinkedIn's own message.
    EXPECT_EQ(r.error->kind, PublishErrorKind::network);
    EXPECT_TRUE(r.error->message.startsWith(u"LinkedIn: HTTP 500 from 127.0.0.1/upload/video/"))
        << r.error->message.toStdString();
    EXPECT_TRUE(r.error->message.endsWith(u"/upload/video/2: Internal Server Error")) << r.error->message.toStdString();
    EXPECT_EQ(r.error->statusCode, 500);
    EXPECT_EQ(fake.count("PUT", "/upload/video/1"), 1);
    // One request also shows that a part answered with a 500 is not resent within the same
    // publish.
    EXPECT_EQ(fake.count("PUT", "/upload/video/2"), 1);
    // Only the registration: no finalize, no status check, no post.
    EXPECT_EQ(fake.count("POST", "/rest/videos"), 1);
    EXPECT_EQ(fake.count("GET", videoStatusPath()), 0);
    EXPECT_EQ(fake.count("POST", "/rest/posts"), 0);
}

TEST_F(LinkedInPublishTest, ALostAnswerToTheCreateIsUnknownAndNotSentAgain)
{
    fake.on("POST", "/rest/posts", { Behaviour::of(Behaviour::Mode::neverAnswer) });
    // Time moves only once the create has arrived, so the request is already under way when its 61
    // virtual seconds pass and it ends without an answer. Moving the clock before publish would
    // merely shift the start.
    server.whenReceived([this](const testing::ReceivedRequest& r) {
        if (r.target == "/rest/posts")
            advanceSoon(61s);
    });
    const PublishResult r = publish(post(QStringLiteral("once")));
    ASSERT_FALSE(r.success);
    // LinkedIn may have created the post before the answer was lost. The error therefore has to
    // say that the outcome is unknown and must not invite a retry, which could publish the text
    // twice.
    EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message, u"PELMORA could not confirm this. Check LinkedIn before retrying.");
    EXPECT_EQ(fake.count("POST", "/rest/posts"), 1);
    // Matches the single request above: the adapter declares no safe way to repeat a create.
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::none);
}

} // namespace
} // namespace pelmora
