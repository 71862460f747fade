// Publishing to Tumblr against a fake API on loopback: the post's JSON (or the multipart body, read back by
// busboy, with its files and their names), the queue and its lead time, the post states, what Tumblr's error
// codes decide, a post Tumblr took without naming it, a create cut off on the wire, long paragraphs and the
// link budget on the way out, the checks, and taking a queued post back.

#include "tumblr_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

// The fake matches on method and exact path, so both paths must carry the same blog identifier the
// fixture's accounts use. The addresses expected in results use the blog's host name instead.
const QByteArray postsPath = "/blog/t:Qx9-ab_C/posts";
const QByteArray deletePath = "/blog/t:Qx9-ab_C/post/delete";

// Runs each test against a fake that accepts creates by default. A test that needs another outcome
// calls fake.on() again for the same path, and the later registration is the one that answers.
class TumblrPublishTest : public TumblrTest {
protected:
    void SetUp() override
    {
        TumblrTest::SetUp();
        // One answer is listed, yet the tests that publish in a loop, such as StatesAndTheQueue
        // with its six posts, need it for each of them. The last listed answer therefore has to
        // keep being served.
        fake.on("POST", postsPath, { fake.created() });
    }
    // Validation alone, without sending. Issues come back as a list with codes, and an issue here
    // does not have to stop a publish: a comma in a tag is reported by this path but merely
    // rewritten on the way out.
    ValidationIssues check(const PostVariant& v, const ConnectedAccount& a) const { return adapter->validate(v, a); }
    static QStringList codes(const ValidationIssues& issues) { return issueCodes(issues); }
};

TEST_F(TumblrPublishTest, ATextPostGoesOutAsJsonBlocksWithTagsAndSource)
{
    // The run of three newlines must leave no empty text block, so this becomes two blocks. In the
    // second, "World " takes 6 characters and the address 21, which gives the link range 6 to 27
    // with an exclusive end.
    PostVariant v = post(QStringLiteral("Hello\n\n\nWorld https://example.org/a"));
    v.title = QStringLiteral(" A title ");
    v.link = QStringLiteral("https://example.org/page");
    // Covers three tag rules at once. The leading "#" goes, "art" is dropped as a repeat of "Art"
    // regardless of case, and the comma inside "a,b" turns into a space because commas separate
    // the tags in the sent string. The result is "Art,a b".
    v.tags = { QStringLiteral("#Art"), QStringLiteral("art"), QStringLiteral("a,b") };
    const PublishResult r = publish(v, oauth2Account(), tokens());
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.remoteId, u"7000000000000000001");
    EXPECT_EQ(r.remoteUrl, u"https://pelmora.tumblr.com/post/7000000000000000001");
    // An exact comparison works because the result takes its time from the fixture's clock, not
    // from the system's.
    EXPECT_EQ(r.publishedAt, time.now());

    const auto requests = fake.requestsTo("POST", postsPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tb-access-1");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    const Json sent = lastPost();
    // The whole object is compared, so an extra key such as publish_on or an empty block fails the
    // test too. The link shows up twice by design: as the closing link block and as source_url.
    const Json expected = Json::parse(R"({
        "content": [
            {"type": "text", "subtype": "heading1", "text": "A title"},
            {"type": "text", "text": "Hello"},
            {"type": "text", "text": "World https://example.org/a",
             "formatting": [{"start": 6, "end": 27, "type": "link", "url": "https://example.org/a"}]},
            {"type": "link", "url": "https://example.org/page"}
        ],
        "state": "published",
        "tags": "Art,a b",
        "source_url": "https://example.org/page"
    })");
    EXPECT_EQ(sent, expected) << sent.dump(2);
    EXPECT_EQ(statuses.last(), u"Publishing to Tumblr");
}

TEST_F(TumblrPublishTest, PhotosAndAVideoTravelInOneMultipartBodyThatBusboyReadsBack)
{
    PostVariant v = post(QStringLiteral("Three files"));
    // Images and videos share one counter, so the fields run media0, media1, media2 in attachment
    // order. Those field names are also the identifiers in the JSON, which is how Tumblr pairs a
    // block with its file.
    v.media = { media(QStringLiteral("p1"), QStringLiteral("image/jpeg"), 3000, QStringLiteral("A red door")),
        media(QStringLiteral("p2"), QStringLiteral("image/png"), 2000),
        media(QStringLiteral("v1"), QStringLiteral("video/quicktime"), 5000) };
    // A name that tries to end its part's header, and a video without a name of its own. (No "/": busboy
    // keeps only what follows the last one of a file name.)
    v.media[1].fileName = QStringLiteral("a\"b\r\nContent-Type: text; x=\".png");
    // Without a name, one is built from the field name and the MIME type: media2 plus ".mov" for
    // video/quicktime.
    v.media[2].fileName = std::nullopt;
    // Only the first picture gets dimensions. The JSON expected below has width and height for it
    // and leaves both keys out for the second, so unknown sizes must be omitted, not sent as zero.
    v.media[0].width = 640;
    v.media[0].height = 480;
    const PublishResult r = publish(v, oauth2Account(), tokens());
    ASSERT_TRUE(r.success) << r.toString().toStdString();

    const auto requests = fake.requestsTo("POST", postsPath);
    ASSERT_EQ(requests.size(), 1);
    // The parser needs the Content-Type header along with the body, since the boundary that splits
    // the parts is named there.
    const Json parts = busboyParts(requests[0].header("Content-Type"), requests[0].body);
    ASSERT_TRUE(parts.contains("files")) << parts.dump();
    // Exactly one plain field is allowed, the post's JSON. If the hostile file name had broken out
    // of its header, the parts would no longer come out as one field and three files.
    ASSERT_EQ(parts["fields"].size(), 1u) << parts.dump();
    EXPECT_EQ(parts["fields"][0][0], "json");
    // In the second name each quote becomes %22, and CR and LF become one space each, hence the
    // two spaces after "b". The text after them stays part of the file name and does not become a
    // header.
    const Json expectedFiles = Json::parse(R"([
        {"field": "media0", "filename": "p1.jpg", "mime": "image/jpeg", "bytes": 3000},
        {"field": "media1", "filename": "a%22b  Content-Type: text; x=%22.png", "mime": "image/png", "bytes": 2000},
        {"field": "media2", "filename": "media2.mov", "mime": "video/quicktime", "bytes": 5000}
    ])");
    Json files = parts["files"];
    // Digests are dropped before comparing, so names, types and byte counts are what is checked
    // here.
    for (Json& file : files)
        file.erase("sha256");
    EXPECT_EQ(files, expectedFiles) << parts.dump(2);
    // Each entry in "fields" is a name and value pair; index 1 is the JSON text, which has to be
    // parsed a second time.
    const Json sent = Json::parse(parts["fields"][0][1].get<std::string>());
    const Json expected = Json::parse(R"({
        "content": [
            {"type": "image", "media": [{"type": "image/jpeg", "identifier": "media0", "width": 640, "height": 480}],
             "alt_text": "A red door"},
            {"type": "image", "media": [{"type": "image/png", "identifier": "media1"}]},
            {"type": "video", "media": {"type": "video/quicktime", "identifier": "media2"}},
            {"type": "text", "text": "Three files"}
        ],
        "state": "published"
    })");
    EXPECT_EQ(sent, expected) << sent.dump(2);
    // Three preparing messages and one upload message are the minimum. Checking this first keeps
    // mid() and last() below from working on too short a list; further messages in between are
    // allowed.
    ASSERT_GE(statuses.size(), 4);
    EXPECT_EQ(statuses.mid(0, 3),
        (QStringList { QStringLiteral("Preparing image 1 of 3"), QStringLiteral("Preparing image 2 of 3"),
            QStringLiteral("Preparing video 3 of 3") }));
    EXPECT_EQ(statuses.last(), u"Uploading 3 files to Tumblr");
}

TEST_F(TumblrPublishTest, OAuth1AccountsSignEveryCreateAndOneFileIsNamedSingular)
{
    PostVariant v = post(QStringLiteral("One"));
    v.media = { media(QStringLiteral("p1")) };
    const PublishResult r = publish(v, oauth1Account(), oauth1Keys());
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    const auto requests = fake.requestsTo("POST", postsPath);
    ASSERT_EQ(requests.size(), 1);
    // The same request path serves both kinds of account and only this header differs: an OAuth 1
    // account sends its consumer key and token as quoted parameters where the others send a bearer
    // token.
    const QByteArray authorization = requests[0].header("Authorization");
    EXPECT_TRUE(authorization.startsWith("OAuth ")) << authorization.toStdString();
    EXPECT_TRUE(authorization.contains("oauth_consumer_key=\"ck-1\"")) << authorization.toStdString();
    EXPECT_TRUE(authorization.contains("oauth_token=\"tok-1\"")) << authorization.toStdString();
    // With a single attachment the noun must be "file", while the three-file post above ends with
    // "files".
    EXPECT_EQ(statuses.last(), u"Uploading 1 file to Tumblr");
}

TEST_F(TumblrPublishTest, StatesAndTheQueue)
{
    const DateTime now = time.now();
    // An empty stateOption means that the "state" key is left out altogether, which lets
    // visibility and schedule decide. hasAddress is also true for a scheduled post, although its
    // address is the blog's front page and not the post's own; scheduled tells whether the result
    // carries a due time.
    struct Case {
        const char* name;
        std::optional<const char*> stateOption;
        Visibility visibility;
        std::optional<DateTime> scheduledAt;
        const char* sentState;
        bool sendsPublishOn;
        bool hasAddress;
        bool scheduled;
    } cases[] = {
        { "private visibility", std::nullopt, Visibility::private_, std::nullopt, "private", false, true, false },
        { "QUEUED without a time", " QUEUED ", Visibility::public_, std::nullopt, "queue", false, false, false },
        { "draft", "draft", Visibility::public_, std::nullopt, "draft", false, false, false },
        { "publish", "publish", Visibility::public_, std::nullopt, "published", false, true, false },
        { "a time ahead queues", std::nullopt, Visibility::public_, now + 6min, "queue", true, true, true },
        { "a time passed goes out now", std::nullopt, Visibility::public_, now - 1min, "published", false, true,
            false },
    };
    // Two rows reach "queue" by different routes. " QUEUED " is trimmed and matched without regard
    // to case and sends no publish_on, so no due time comes back. A time 6 minutes ahead gives
    // "queue" with publish_on and a due time. A time already passed is ignored and the post is
    // published at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(QStringLiteral("State"));
        v.visibility = c.visibility;
        v.scheduledAt = c.scheduledAt;
        if (c.stateOption)
            v.extra["state"] = *c.stateOption;
        const PublishResult r = publish(v, oauth2Account(), tokens());
        ASSERT_TRUE(r.success) << r.toString().toStdString();
        // Must be read inside the loop, because lastPost() gives the latest create and the next
        // case sends another.
        const Json sent = lastPost();
        EXPECT_EQ(sent["state"], c.sentState);
        EXPECT_EQ(sent.contains("publish_on"), c.sendsPublishOn);
        if (c.sendsPublishOn) {
            EXPECT_EQ(sent["publish_on"], c.scheduledAt->toTimestampUtf8());
        }
        EXPECT_EQ(r.remoteUrl.has_value(), c.hasAddress);
        // Dereferenced without a check, so a successful result has to carry extras in each of
        // these cases, even when scheduledFor inside it is empty.
        EXPECT_EQ(r.extras->scheduledFor.has_value(), c.scheduled);
        if (c.scheduled) {
            // For a scheduled post the result points at the blog itself, without the "/post/" part
            // that a published one has.
            EXPECT_EQ(r.remoteUrl, u"https://pelmora.tumblr.com/");
        }
    }
}

TEST_F(TumblrPublishTest, ScheduleChecksKeepTheLeadAndOnlyQueuedPosts)
{
    const ConnectedAccount account = oauth2Account();
    PostVariant v = post(QStringLiteral("Soon"));
    v.media = { media(QStringLiteral("p1"), QStringLiteral("image/jpeg"), 5'000'000) };
    // One minute short of the 5 minute lead, with a 5,000,000 byte picture attached. The same post
    // at 6 minutes passes below, so a file of this size does not lengthen the lead.
    v.scheduledAt = time.now() + 4min;
    ValidationIssues issues = check(v, account);
    ASSERT_TRUE(codes(issues).contains(QStringLiteral("schedule.too_soon"))) << codes(issues).join(u',').toStdString();
    // The assertion above proves that a matching issue exists, so this loop cannot pass by finding
    // nothing.
    for (const ValidationIssue& i : issues)
        if (i.code == u"schedule.too_soon") {
            EXPECT_EQ(i.message,
                u"Tumblr needs the post at least 5 minutes before its publishing time; PELMORA keeps this schedule "
                "itself");
            EXPECT_EQ(i.field, u"scheduledAt");
        }
    v.scheduledAt = time.now() + 6min;
    EXPECT_FALSE(codes(check(v, account)).contains(QStringLiteral("schedule.too_soon")));
    // The time is still 6 minutes ahead, so the lead is kept and the draft state is what
    // conflicts: a schedule only goes together with a queued post.
    v.extra["state"] = "draft";
    issues = check(v, account);
    ASSERT_TRUE(codes(issues).contains(QStringLiteral("schedule.state")));
    // A hand-off account keeps its schedule on the device: no lead to check.
    v.extra.erase("state");
    // One minute would be too soon for the connected account above, which makes the missing issue
    // meaningful here.
    v.scheduledAt = time.now() + 1min;
    EXPECT_FALSE(codes(check(v, handoffAccount())).contains(QStringLiteral("schedule.too_soon")));
}

TEST_F(TumblrPublishTest, TheChecksTumblrAdds)
{
    const ConnectedAccount account = oauth2Account();
    // The cases below hold pointers to this copy and to account, so both have to stay alive until
    // the loop is done.
    ConnectedAccount noBlog = account;
    noBlog.config.erase("blogName");
    // Each row changes a valid post in one respect and names the code that must appear; without a
    // message only the code is compared. The GIF row is one byte over 10 MB (10 × 1024 × 1024 +
    // 1). Its file is called "g.jpg", so the check has to go by the MIME type, while the message
    // quotes the file name.
    struct Case {
        const char* name;
        std::function<void(PostVariant&)> change;
        const ConnectedAccount* account;
        const char* code;
        std::optional<QString> message;
    } cases[] = {
        { "no blog", [](PostVariant&) {}, &noBlog, "account.no_blog", std::nullopt },
        { "a big GIF",
            [](PostVariant& v) { v.media = { media(QStringLiteral("g"), QStringLiteral("image/gif"), 10'485'761) }; },
            &account, "media.gif_too_large", QStringLiteral("g.jpg is larger than Tumblr's 10 MB limit for GIFs") },
        { "long alt text",
            [](PostVariant& v) {
                // The picture is only 10 bytes, which keeps size limits out of it; the 4,097
                // characters of alt text are what is reported.
                v.media = { media(QStringLiteral("p"), QStringLiteral("image/jpeg"), 10, QString(4097, u'a')) };
            },
            &account, "media.alt_too_long", std::nullopt },
        { "an unknown type", [](PostVariant& v) { v.extra["tumblrPostType"] = "photo"; }, &account, "tumblr.post_type",
            QStringLiteral("Unknown Tumblr post type \"photo\"; choose quote, chat or audio (or leave it automatic)") },
        { "an unknown state", [](PostVariant& v) { v.extra["state"] = "later"; }, &account, "tumblr.state",
            QStringLiteral("Unknown Tumblr post state \"later\"; use published, queue, draft or private") },
        { "an empty quote",
            [](PostVariant& v) {
                // Blank text counts as empty, so spaces do not make a quote. The type is written
                // "Quote " to show that it is trimmed and matched in any case before the quote's
                // own rule applies.
                v.text = QStringLiteral("  ");
                v.extra["tumblrPostType"] = "Quote ";
            },
            &account, "tumblr.quote_empty", std::nullopt },
        { "an audio post without a track", [](PostVariant& v) { v.extra["tumblrPostType"] = "audio"; }, &account,
            "tumblr.audio_url", std::nullopt },
        { "a comma in a tag", [](PostVariant& v) { v.tags = { QStringLiteral("a,b") }; }, &account, "tags.comma",
            std::nullopt },
        { "followers only", [](PostVariant& v) { v.visibility = Visibility::followers; }, &account, "visibility.public",
            std::nullopt },
        { "sensitive", [](PostVariant& v) { v.sensitive = true; }, &account, "tumblr.community_label",
            QStringLiteral("Tumblr content labels cannot be set through the API; add them on tumblr.com after "
                           "posting") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(QStringLiteral("Text"));
        c.change(v);
        const ValidationIssues issues = check(v, *c.account);
        // Searches for the expected code among all issues, so a row may raise others as well
        // without failing.
        const auto found = std::find_if(
            issues.begin(), issues.end(), [&c](const ValidationIssue& i) { return i.code == QLatin1String(c.code); });
        ASSERT_NE(found, issues.end()) << codes(issues).join(u',').toStdString();
        if (c.message) {
            EXPECT_EQ(found->message, *c.message);
        }
    }
}

TEST_F(TumblrPublishTest, LongParagraphsAreCutAndTheHundredAndFirstLinkStaysPlain)
{
    // 4,096 + 904 code points without a space: cut hard. Emoji outside the basic plane count once.
    QString paragraph;
    // Even positions hold an emoji and odd ones an "a". That makes 5,000 code points but 7,500
    // UTF-16 units, so a cut that counted QString units would fall in the wrong place and could
    // even split a surrogate pair.
    for (int i = 0; i < 5000; ++i)
        paragraph += i % 2 ? QStringLiteral("a") : QStringLiteral("\U0001F600");
    QStringList links;
    // Counting from 1 makes the number in an address its position, so the entry ending in 100 is
    // the last one that may be a link.
    for (int i = 1; i <= 101; ++i)
        links << QStringLiteral("https://example.org/%1").arg(i);
    // A single newline is enough to start a new paragraph. The 101 addresses with their spaces
    // come to 2,315 characters, below the 4,096 limit, so they stay in one block.
    PostVariant v = post(paragraph + u'\n' + links.join(u' '));
    // The check reports the surplus link, yet the publish below still goes through; the post only
    // loses that link's formatting.
    EXPECT_TRUE(codes(check(v, oauth2Account())).contains(QStringLiteral("text.too_many_links")));
    const PublishResult r = publish(v, oauth2Account(), tokens());
    ASSERT_TRUE(r.success) << r.toString().toStdString();

    const Json content = lastPost()["content"];
    // Two blocks from the cut paragraph and one with the links.
    ASSERT_EQ(content.size(), 3u) << content.dump().substr(0, 400);
    // Converted to UCS-4 first, since size() on a QString would count each emoji twice: this block
    // is 6,144 units long for its 4,096 code points.
    EXPECT_EQ(QString::fromStdString(content[0]["text"].get<std::string>()).toUcs4().size(), 4096);
    EXPECT_EQ(QString::fromStdString(content[1]["text"].get<std::string>()).toUcs4().size(), 904);
    const Json& formatting = content[2]["formatting"];
    // The budget limits the formatting entries only. Address 101 must still stand at the end of
    // the text, so nothing the user wrote is lost.
    ASSERT_EQ(formatting.size(), 100u);
    EXPECT_EQ(formatting.back()["url"], "https://example.org/100");
    EXPECT_TRUE(QString::fromStdString(content[2]["text"].get<std::string>()).endsWith(u"https://example.org/101"));
}

TEST_F(TumblrPublishTest, RefusalsAreReadByTheirCodesBeforeTheirStatus)
{
    // Replaces the accepting answer from SetUp for this test.
    fake.on("POST", postsPath, { fake.fixture(QStringLiteral("errors_media_format.json"), 400) });
    PostVariant v = post(QStringLiteral("Odd file"));
    v.media = { media(QStringLiteral("p1")) };
    const PublishResult r = publish(v, oauth2Account(), tokens());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::validation);
    // The app's own sentence comes first and Tumblr's wording follows in brackets, so the user
    // gets both.
    EXPECT_EQ(
        r.error->message, u"Tumblr cannot accept this media format (Bad Request: The media format is not supported.)");
    EXPECT_EQ(r.error->statusCode, 400);
    // The same file would be refused again, so no retry is offered.
    EXPECT_FALSE(r.error->retryable);
}

// Tumblr took the post but named none: most likely live, so it is no plain failure that invites a Retry.
TEST_F(TumblrPublishTest, APostTumblrTookWithoutAnIdIsAnUnconfirmedOutcome)
{
    // The status alone says success. The missing id has to turn the result into a failure, since
    // without an id there is no post to link to.
    fake.on("POST", postsPath, { fake.fixture(QStringLiteral("posts_create_no_id.json"), 201) });
    const PublishResult r = publish(post(QStringLiteral("Where did it go")), oauth2Account(), tokens());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::platform);
    EXPECT_FALSE(r.error->retryable);
    // An absent flag counts as false here, so the adapter has to set it explicitly; a failure that
    // is merely not retryable would not do.
    EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
    EXPECT_EQ(r.error->statusCode, 201);
    EXPECT_EQ(r.error->message,
        u"Tumblr accepted the post but did not return its id (HTTP 201). PELMORA could not confirm this. Check your "
        "blog on Tumblr (https://pelmora.tumblr.com/) before retrying.");
    // The answer's own text is kept with the error, so there is something to look at when the
    // outcome is unclear.
    EXPECT_TRUE(r.error->raw.value_or(QString()).contains(u"Posted to Tumblr"));
}

// The connection drops once the whole post has gone out: Tumblr may hold it, so the attempt is not repeated.
TEST_F(TumblrPublishTest, ACreateCutOffAfterItWasSentIsNeverRepeated)
{
    fake.on("POST", postsPath, { Behaviour::of(Behaviour::Mode::truncated) });
    const PublishResult r = publish(post(QStringLiteral("Cut")), oauth2Account(), tokens());
    ASSERT_FALSE(r.success);
    EXPECT_TRUE(r.error->outcomeUnknown.value_or(false)) << r.toString().toStdString();
    EXPECT_FALSE(r.error->retryable);
    // Looks at the wire, not at the result: a repeat hidden inside the HTTP layer would show up
    // here as a second create.
    EXPECT_EQ(fake.count("POST", postsPath), 1);
}

TEST_F(TumblrPublishTest, RefusedBeforeAnyRequest)
{
    ConnectedAccount noBlog = oauth2Account();
    // The whole config is replaced, leaving the sign-in mode but no blog, so the refusal is about
    // the blog and not about how the account signs in.
    noBlog.config = Json { { "authMode", "oauth2" } };
    PostVariant badState = post(QStringLiteral("x"));
    // A number where text is expected. It has to end in an ordinary validation error that shows
    // the value as "3", not in an exception from the JSON library.
    badState.extra["state"] = 3;
    // Each row is a complete publish that differs from a working one in a single point, so the
    // expected kind and message can be put down to that point.
    struct Case {
        const char* name;
        ConnectedAccount account;
        SecretMap secrets;
        PostVariant variant;
        K kind;
        QString message;
    } cases[] = {
        { "a hand-off account", handoffAccount(), {}, post(QStringLiteral("x")), K::unsupported,
            QStringLiteral("Hand-off Tumblr accounts are posted through the composer or share sheet") },
        { "an ended sign-in", oauth2Account(), tokens(-1s), post(QStringLiteral("x")), K::auth,
            QStringLiteral("Your Tumblr sign-in has expired (not renewed for about 42 days, or revoked). Reconnect "
                           "Tumblr in Accounts.") },
        { "no blog", noBlog, tokens(), post(QStringLiteral("x")), K::configuration,
            QStringLiteral("No Tumblr blog selected; reconnect Tumblr") },
        { "a state that is no text", oauth2Account(), tokens(), badState, K::validation,
            QStringLiteral("Unknown Tumblr post state \"3\"; use published, queue, draft or private") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(c.variant, c.account, c.secrets);
        ASSERT_TRUE(testing::failedWith(r, c.kind, c.message));
    }
    // Counted after the loop, so it covers all the cases together: not one of them may have
    // reached the create call.
    EXPECT_EQ(fake.count("POST", postsPath), 0);
}

TEST_F(TumblrPublishTest, TakingAQueuedPostBack)
{
    const DateTime now = time.now();
    // Stands for the result stored when the post was queued. The blanks around the id are
    // deliberate: the request below must carry "id=42", so the id is trimmed before use.
    const auto held = [](const DateTime& due) { return PublishResult::scheduled(QStringLiteral(" 42 "), due); };

    fake.on("POST", deletePath, { fake.fixture(QStringLiteral("post_delete.json"), 200, { { "id", "42" } }) });
    auto context = contextFor(QStringLiteral("Tumblr"));
    run(adapter->cancelScheduled(held(now + 1h), oauth2Account(), tokens(), *context));
    const auto deletes = fake.requestsTo("POST", deletePath);
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].body, "id=42");
    EXPECT_EQ(deletes[0].header("Authorization"), "Bearer tb-access-1");

    // Gone an hour ahead of its time: removed already, nothing to do. A minute ahead: it may be live.
    fake.on("POST", deletePath, { fake.fixture(QStringLiteral("errors_not_found.json"), 404) });
    // Has to return normally. With an hour to go the post cannot have been published on schedule,
    // so a 404 means that the goal is already reached, and only an info line in the log tells of
    // it.
    run(adapter->cancelScheduled(held(now + 1h), oauth2Account(), tokens(), *context));
    EXPECT_TRUE(logLines(LogLevel::info).contains(QStringLiteral("Tumblr post 42 was already gone from the queue")));
    // Same 404, but with the due time a minute away the post may have gone live in the meantime.
    // Treating that as removed could lead the user to post it twice, so it is an error that names
    // the due time.
    const AdapterException soon
        = failure<AdapterException>(adapter->cancelScheduled(held(now + 1min), oauth2Account(), tokens(), *context));
    EXPECT_EQ(soon.error().kind, K::platform);
    EXPECT_EQ(soon.error().statusCode, 404);
    EXPECT_EQ(soon.error().message,
        QStringLiteral("Tumblr no longer has the scheduled post under its original id. It was due at ")
            + (now + 1min).toTimestamp()
            + QStringLiteral(", so it may already be live; check your blog before posting it again."));

    // Only "not found" may count as already removed. With the same hour to go, a 401 must surface
    // as a sign-in problem, because the post is still in the queue.
    fake.on("POST", deletePath, { FakeTumblr::json(401, R"({"meta":{"status":401,"msg":"Unauthorized"}})") });
    const AdapterException refused
        = failure<AdapterException>(adapter->cancelScheduled(held(now + 1h), oauth2Account(), tokens(), *context));
    EXPECT_EQ(refused.error().kind, K::auth);

    // The id is blank once trimmed. The fake would still answer 401, which gives the auth kind, so
    // the configuration kind shows that the refusal comes from the missing id and not from an
    // answer.
    const AdapterException unknown = failure<AdapterException>(adapter->cancelScheduled(
        PublishResult::scheduled(QStringLiteral(" "), now + 1h), oauth2Account(), tokens(), *context));
    EXPECT_EQ(unknown.error().kind, K::configuration);
}

} // namespace
} // namespace pelmora::testing
