// The adapter's checks, hand-off plan and the shape of what it posts, against a loopback server standing in
// for the account's server, the video service and a web page.
#include "adapters/bluesky/bluesky_adapter.h"
#include "adapters/handoff_recipe.h"

#include "../adapter_fixture.h"
#include "http_fixture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::Behaviour;
using testing::ReceivedRequest;

ConnectedAccount account(PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a = testing::accountOf(
        QStringLiteral("bluesky:did:plc:me"), QStringLiteral("bluesky"), tier, QStringLiteral("@me.test"));
    a.config = { { "did", "did:plc:me" }, { "handle", "me.test" }, { "pds", "http://127.0.0.1:1" } };
    return a;
}

// No file name is set, so messages about such an attachment fall back to its id, as in "i1 is
// 1,000,001 bytes". The size matters beyond validation: the loader in makeContext() produces
// exactly that many bytes for the upload.
MediaAttachment media(const QString& id, const QString& type)
{
    MediaAttachment m;
    m.id = id;
    m.mimeType = type;
    m.sizeBytes = 10;
    return m;
}

// Keeps only issues whose code starts with "bluesky.", in the order validate() reported them. An
// empty result therefore does not mean there were no issues: one such as media.image_too_large is
// dropped here and has to be checked separately.
QStringList codes(const ValidationIssues& issues)
{
    QStringList out;
    for (const ValidationIssue& issue : issues)
        if (issue.code.startsWith(u"bluesky."))
            out << issue.code + QStringLiteral(": ") + issue.message;
    return out;
}

TEST(BlueskyAdapterChecksTest, ImagesOverTheServersMillionBytesAreRefusedBeforePosting)
{
    BlueskyAdapter adapter;
    EXPECT_EQ(adapter.descriptor().media.imageMaxBytes, 1000000);
    EXPECT_TRUE(adapter.descriptor().media.notes.startsWith(QStringLiteral("Up to 4 images (1,000,000 bytes each)")));
    struct Case {
        qint64 bytes;
        const char* issue; // empty: none
    };
    // The limit is inclusive and decimal: 1000000 passes and 1000001 is refused. 1048576 is 1024 *
    // 1024, so the row fails if the limit is ever taken as a binary megabyte.
    const Case cases[] = {
        { 999999, "" },
        { 1000000, "" },
        { 1000001, "photo.jpg is 1,000,001 bytes; Bluesky accepts images up to 1,000,000 bytes" },
        { 1048576, "photo.jpg is 1,048,576 bytes; Bluesky accepts images up to 1,000,000 bytes" },
        { 1500000, "photo.jpg is 1,500,000 bytes; Bluesky accepts images up to 1,000,000 bytes" },
        { 2000000, "photo.jpg is 2,000,000 bytes; Bluesky accepts images up to 1,000,000 bytes" },
    };
    // Returns just the messages, so the severity and field are checked inside, on each issue found
    // by each call. The account has no part in the size rule under test, so the default one
    // serves.
    const auto sizeIssues = [&](const PostVariant& post) {
        QStringList out;
        for (const ValidationIssue& issue : adapter.validate(post, account()))
            if (issue.code == u"media.image_too_large") {
                EXPECT_EQ(issue.severity, IssueSeverity::error);
                EXPECT_EQ(issue.field, QStringLiteral("media"));
                out << issue.message;
            }
        return out;
    };
    for (const Case& c : cases) {
        PostVariant post;
        post.text = QStringLiteral("photo");
        MediaAttachment photo = media(QStringLiteral("m1"), QStringLiteral("image/jpeg"));
        photo.fileName = QStringLiteral("photo.jpg");
        photo.sizeBytes = c.bytes;
        post.media = { photo };
        const QStringList expected = *c.issue ? QStringList { QString::fromUtf8(c.issue) } : QStringList {};
        EXPECT_EQ(sizeIssues(post), expected) << c.bytes;
    }

    // Each image over the limit is named once, in order, among the other issues; a GIF counts as an image
    // and a video keeps its own limit.
    PostVariant mixed;
    mixed.text = QStringLiteral("photos");
    MediaAttachment first = media(QStringLiteral("a"), QStringLiteral("image/png"));
    first.sizeBytes = 1200000;
    MediaAttachment fine = media(QStringLiteral("b"), QStringLiteral("image/webp"));
    fine.sizeBytes = 1000000;
    MediaAttachment gif = media(QStringLiteral("c"), QStringLiteral("image/gif"));
    gif.fileName = QStringLiteral("dance.gif");
    gif.sizeBytes = 3000000;
    mixed.media = { first, fine, gif };
    EXPECT_EQ(sizeIssues(mixed),
        (QStringList { QStringLiteral("a is 1,200,000 bytes; Bluesky accepts images up to 1,000,000 bytes"),
            QStringLiteral("dance.gif is 3,000,000 bytes; Bluesky accepts images up to 1,000,000 bytes") }));
    PostVariant clip;
    clip.text = QStringLiteral("clip");
    MediaAttachment video = media(QStringLiteral("v"), QStringLiteral("video/mp4"));
    video.sizeBytes = 50000000;
    clip.media = { video };
    EXPECT_EQ(sizeIssues(clip), QStringList());

    // The server holds a video blob to 100,000,000 bytes as well, so a larger one is caught here, not after
    // the other networks have posted.
    EXPECT_EQ(adapter.descriptor().media.videoMaxBytes, 100000000);
    // Changes the size of the one attachment in clip, which is captured by reference, so clip must
    // still hold a video when this is called. Each matching issue adds 1 to the count; one
    // reported below error severity adds 0 and would fail the checks that follow.
    const auto videoIssues = [&](qint64 bytes) {
        clip.media[0].sizeBytes = bytes;
        int found = 0;
        for (const ValidationIssue& issue : adapter.validate(clip, account()))
            found += issue.code == u"media.video_too_large" && issue.severity == IssueSeverity::error;
        return found;
    };
    EXPECT_EQ(videoIssues(100000000), 0);
    EXPECT_EQ(videoIssues(100000001), 1);
    EXPECT_EQ(videoIssues(300000000), 1);
}

TEST(BlueskyAdapterChecksTest, ValidationFindsWhatBlueskyCannotShow)
{
    BlueskyAdapter adapter;
    PostVariant single;
    // 3000 ASCII letters are 3000 UTF-8 bytes, exactly at the limit.
    single.text = QString(3000, u'a');
    EXPECT_EQ(codes(adapter.validate(single, account())), QStringList());
    // The accented letter takes two bytes in UTF-8, so 1500 of them and one "a" make 3001 bytes
    // from only 1501 characters. Counting characters instead of bytes would let this text through.
    single.text = QString(1500, u'\u00e9') + u'a';
    EXPECT_EQ(codes(adapter.validate(single, account())),
        QStringList {
            QStringLiteral("bluesky.text_bytes: Text is 3001 bytes; Bluesky allows 3000 UTF-8 bytes per post") });

    PostVariant thread;
    // The first part holds a tag of 65 characters, one over the 64 allowed. The second is 1501
    // two-byte letters, 3002 bytes, so the message has to name part 2 and not the thread as a
    // whole.
    thread.threadParts = { QStringLiteral("short #") + QString(65, u't'), QString(1501, u'\u00e9') };
    // Thread posts in these tests repeat the first part in text, so both ways of reading the post
    // agree on how it begins.
    thread.text = thread.threadParts.first();
    thread.visibility = Visibility::followers;
    thread.contentWarning = QStringLiteral(" spoilers ");
    thread.sensitive = true;
    // With no media on the thread, a label is wrong in two ways at once: it has nothing to apply
    // to, and "gore" is not one of the accepted values. Both issues are expected, one after the
    // other.
    thread.extra = { { "bluesky.selfLabel", "gore" } };
    thread.link = QStringLiteral("example.com");
    // The lists are compared whole, so the order counts too: issues about single parts come first,
    // in part order, then those about the post as a whole. Adding or moving a check in validate()
    // means changing this list.
    EXPECT_EQ(codes(adapter.validate(thread, account())),
        (QStringList {
            QStringLiteral(
                "bluesky.tag_too_long: #tttttttttttttttttttt… is longer than 64 characters and will not be clickable"),
            QStringLiteral("bluesky.text_bytes: Part 2 is 3002 bytes; Bluesky allows 3000 UTF-8 bytes per post"),
            QStringLiteral(
                "bluesky.always_public: Bluesky has no private or followers-only posts; this will be public"),
            QStringLiteral(
                "bluesky.no_cw: Bluesky has no content-warning text; only media can carry an adult/graphic label"),
            QStringLiteral("bluesky.label_media_only: Bluesky content labels only apply to images and video"),
            QStringLiteral("bluesky.bad_label: Unknown Bluesky label \"gore\"; use one of sexual, nudity, porn, "
                           "graphic-media") }));

    PostVariant withMedia;
    withMedia.text = QStringLiteral("see https://example.com");
    withMedia.media = { media(QStringLiteral("m1"), QStringLiteral("image/png")) };
    // The hand-off tier adds the second issue; the missing card is reported for the openApi tier
    // as well, as the end of this test shows. The expected hand-off text is built with
    // handoffWording() so that it follows whichever of the two wordings that function picks.
    EXPECT_EQ(codes(adapter.validate(withMedia, account(PlatformTier::handoff))),
        (QStringList { QStringLiteral("bluesky.no_link_card: A Bluesky post holds one attachment, so the link stays a "
                                      "plain link without a preview card"),
            QStringLiteral("bluesky.handoff_media: ")
                + handoffWording(QStringLiteral("The Bluesky compose link cannot carry media; attach it in the "
                                                "composer or use the share sheet"),
                    QStringLiteral(
                        "The Bluesky compose link cannot carry media; attach it in the composer yourself")) }));

    // In a thread the card goes with the part that holds the link: a photo on another part does not take it.
    PostVariant photoThenLink;
    photoThenLink.threadParts = { QStringLiteral("the catch"), QStringLiteral("see https://example.com") };
    photoThenLink.text = photoThenLink.threadParts.first();
    photoThenLink.media = { media(QStringLiteral("m1"), QStringLiteral("image/png")) };
    // Entry i gives the zero-based part that attachment i belongs to. With 0 the photo sits on
    // "the catch" and the link in the second part keeps its card; with 1 both fall on the same
    // part and the card is lost.
    photoThenLink.mediaPartIndexes = { 0 };
    EXPECT_EQ(codes(adapter.validate(photoThenLink, account())), QStringList());
    photoThenLink.mediaPartIndexes = { 1 };
    EXPECT_EQ(codes(adapter.validate(photoThenLink, account())),
        QStringList { QStringLiteral("bluesky.no_link_card: A Bluesky post holds one attachment, so the link stays a "
                                     "plain link without a preview card") });
}

TEST(BlueskyAdapterChecksTest, HandoffOpensTheComposerOrTheShareSheet)
{
    BlueskyAdapter adapter;
    PostVariant thread;
    thread.threadParts = { QStringLiteral("one & two"), QStringLiteral("three") };
    thread.text = QStringLiteral("one & two");
    const HandoffPlan plan = *adapter.buildHandoff(thread, account(PlatformTier::handoff));
    // Only the first part goes into the link. The ampersand has to arrive as %26, because a bare
    // one would end the text parameter after "one ".
    EXPECT_EQ(plan.composeUri, QUrl(QStringLiteral("https://bsky.app/intent/compose?text=one%20%26%20two")));
    EXPECT_EQ(plan.method, HandoffMethod::webIntent);
    // The clipboard text carries the whole thread, parts separated by a blank line, since the link
    // has room for the first part alone.
    EXPECT_EQ(plan.copyText, QStringLiteral("one & two\n\nthree"));
    EXPECT_EQ(plan.instructions.split(u'\n').size(), 3);
    // The number is the parts left after the one in the composer: 2 - 1 = 1.
    EXPECT_EQ(plan.extensionInstructions,
        QStringLiteral("1. The Bluesky composer opens with your text filled in (sign in if asked), and the PELMORA "
                       "browser extension "
                       "adds the other 1 posts of the thread.\n2. Check the post and select **Post all**."));

    PostVariant photo;
    photo.text = QStringLiteral("look");
    photo.media = { media(QStringLiteral("m1"), QStringLiteral("image/png")) };
    // One attachment is enough to change the plan from the web composer to the share sheet,
    // because the compose link cannot carry media. The extension text then speaks of adding images
    // or video and of alt text instead of further posts.
    const HandoffPlan share = *adapter.buildHandoff(photo, account(PlatformTier::handoff));
    EXPECT_EQ(share.method, HandoffMethod::shareSheet);
    EXPECT_TRUE(share.note.has_value());
    EXPECT_EQ(share.extensionInstructions,
        QStringLiteral("1. The Bluesky composer opens with your text filled in (sign in if asked), and the PELMORA "
                       "browser extension "
                       "adds your images or video.\n2. Check the post, add alt text and select **Post**."));
}

/// The adapter against a loopback server that answers as a PDS, a video service and a web page.
class BlueskyAdapterTest : public testing::HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        server.handler([this](const ReceivedRequest& r) { return answer(r); });
        // Notes the record from each createRecord request as it arrives, whatever answer()
        // replies. Attempts answered with an error are therefore in created as well: it shows what
        // the adapter sent, not what the server accepted.
        server.whenReceived([this](const ReceivedRequest& r) {
            if (r.target == "/xrpc/com.atproto.repo.createRecord")
                created.push_back(Json::parse(r.body.toStdString())["record"]);
        });
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        const QByteArray path = r.target.split('?').first();
        if (path == "/xrpc/com.atproto.repo.createRecord") {
            // The count goes up before the failure check, so a failed attempt uses up a number.
            // With failAt = 2 the first record is r1, the second request fails, and the next one
            // accepted is r3.
            const int n = ++recordsMade;
            if (n == failAt)
                return json(500, R"({"error":"InternalServerError","message":"db down"})");
            return json(200,
                "{\"uri\":\"at://did:plc:me/app.bsky.feed.post/r" + QByteArray::number(n) + "\",\"cid\":\"c"
                    + QByteArray::number(n) + "\"}");
        }
        // Rebuilds the answer createRecord gave for the same key: "r1" loses its first letter and
        // yields cid "c1". A resumed thread hands over only the uris of its posted parts, while a
        // reply needs the cid too, so the two routes must keep the same numbering.
        if (path == "/xrpc/com.atproto.repo.getRecord") {
            const QUrlQuery q(QString::fromLatin1(r.target.mid(r.target.indexOf('?') + 1)));
            const QString key = q.queryItemValue(QStringLiteral("rkey"));
            return json(200,
                "{\"uri\":\"at://did:plc:me/app.bsky.feed.post/" + key.toLatin1() + "\",\"cid\":\"c"
                    + key.mid(1).toLatin1() + "\"}");
        }
        // Echoes the type and length of the upload into the blob. The adapter places that blob in
        // the record, which lets a test read the uploaded size back from created.
        if (path == "/xrpc/com.atproto.repo.uploadBlob")
            return json(200,
                "{\"blob\":{\"$type\":\"blob\",\"ref\":{\"$link\":\"b\"},\"mimeType\":\"" + r.header("content-type")
                    + "\",\"size\":" + r.header("content-length") + "}}");
        // Only bob.test resolves. Other handles get a 400, which the adapter must take as "no
        // mention" rather than as a failed post.
        if (path == "/xrpc/com.atproto.identity.resolveHandle")
            return r.target.contains("bob.test") ? json(200, R"({"did":"did:plc:bob"})")
                                                 : json(400, R"({"error":"InvalidRequest"})");
        if (path == "/xrpc/com.atproto.server.getServiceAuth")
            return json(200, R"({"token":"svc"})");
        // Matches at the root of the server, although publish() gives the video service as an
        // address ending in /video. The blob comes back in the first answer, and no route here
        // reports on a running job, so a request for its status would get the 404 below.
        if (path == "/xrpc/app.bsky.video.uploadVideo") {
            videoNames << QUrlQuery(QString::fromLatin1(r.target.mid(r.target.indexOf('?') + 1)))
                              .queryItemValue(QStringLiteral("name"));
            return json(200, R"({"jobStatus":{"jobId":"j","blob":{"ref":{"$link":"vid"}}}})");
        }
        // The image address is relative, so the adapter must resolve it against the page's own
        // address before it can fetch the thumbnail.
        if (path == "/page")
            return Behaviour::reply(200,
                "<meta property=\"og:title\" content=\"Page\"><meta property=\"og:image\" content=\"/card.png\">",
                { { "Content-Type", "text/html" } });
        if (path == "/card.png")
            return Behaviour::reply(200, QByteArray(1000, 'p'), { { "Content-Type", "image/png" } });
        return Behaviour::reply(404);
    }

    static Behaviour json(int status, const QByteArray& body)
    {
        return Behaviour::reply(status, body, { { "Content-Type", "application/json" } });
    }

    ConnectedAccount local() const
    {
        ConnectedAccount a = account();
        // The server's address is known only once it runs, so it is filled in here on each call.
        a.config["pds"] = server.url().toString();
        return a;
    }

    std::shared_ptr<AdapterContext> makeContext()
    {
        AdapterContextOptions options;
        options.clock = time.clock();
        // The loader makes up content of the declared size, so the bytes uploaded always agree
        // with sizeBytes and no file is needed.
        return std::make_shared<AdapterContext>(
            nullptr, http, nullptr, StatusCallback {},
            [](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                co_return QByteArray(static_cast<int>(m.sizeBytes), 'm');
            },
            std::move(options));
    }

    // Runs one post to its end and returns the outcome, failures included. The adapter is new on
    // each call, so nothing carries over inside it between a broken attempt and its resumption;
    // what carries over is the post and the server's counters. The .invalid name is reserved and
    // does not resolve, so a request sent there cannot reach a real service.
    PublishResult publish(const PostVariant& post)
    {
        BlueskyAdapter adapter(BlueskyAdapterOptions {
            QUrl(QStringLiteral("https://bsky.invalid")), server.url(QStringLiteral("/video")), time.delay() });
        auto context = makeContext();
        return run(adapter.publishSettled(
            post, local(), { { QStringLiteral("access_token"), QStringLiteral("jwt") } }, *context));
    }

    // Records as sent, oldest first, across all publish() calls of a test until it clears the
    // list.
    std::vector<Json> created;
    QStringList videoNames;
    // Number of the createRecord request to answer with a 500, counted from 1; 0 matches none.
    int failAt = 0;
    // Counts attempts, failed ones included, and is not reset between publish() calls.
    int recordsMade = 0;
};

TEST_F(BlueskyAdapterTest, AThreadBrokenAtPartTwoIsResumedFromIt)
{
    PostVariant post;
    post.threadParts = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
    post.text = QStringLiteral("one");
    failAt = 2;
    const PublishResult broken = publish(post);
    EXPECT_FALSE(broken.success);
    EXPECT_TRUE(broken.resumable);
    // Only the part that got through is listed. This list is what the caller hands back to
    // continue the thread.
    EXPECT_EQ(broken.extras->threadRemoteIds, QStringList { QStringLiteral("at://did:plc:me/app.bsky.feed.post/r1") });
    EXPECT_EQ(broken.remoteUrl, QStringLiteral("https://bsky.app/profile/me.test/post/r1"));
    EXPECT_TRUE(broken.error->message.contains(QStringLiteral("Part 2 of 3"))) << broken.error->message.toStdString();

    failAt = 0;
    // Drops part one and the failed part two, so that the list below shows the second run alone.
    created.clear();
    // The failed part counted as record 2 on the server.
    post.postedThreadIds = broken.extras->threadRemoteIds;
    const PublishResult resumed = publish(post);
    ASSERT_TRUE(resumed.success) << resumed.toString().toStdString();
    // Two records mean that part one was not posted again.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0]["text"], "two");
    EXPECT_EQ(created[0]["reply"], Json::parse(R"({"root":{"uri":"at://did:plc:me/app.bsky.feed.post/r1","cid":"c1"},
                                                 "parent":{"uri":"at://did:plc:me/app.bsky.feed.post/r1","cid":"c1"}})"));
    EXPECT_EQ(created[1]["reply"]["root"]["cid"], "c1");
    // Part two took number 3 on the second run, so part three answers r3, while its root stays at
    // part one.
    EXPECT_EQ(created[1]["reply"]["parent"]["uri"], "at://did:plc:me/app.bsky.feed.post/r3");
    EXPECT_EQ(resumed.extras->threadRemoteIds.size(), 3);
}

TEST_F(BlueskyAdapterTest, ASinglePostFailureIsAPlainFailure)
{
    PostVariant post;
    post.text = QStringLiteral("only");
    failAt = 1;
    const PublishResult result = publish(post);
    EXPECT_FALSE(result.success);
    // Nothing was posted before the failure, so there is no progress to continue from, unlike a
    // thread that broke after its first part.
    EXPECT_FALSE(result.resumable);
    EXPECT_EQ(result.error->message, QStringLiteral("Bluesky: InternalServerError: db down (HTTP 500)"));
}

TEST_F(BlueskyAdapterTest, RecordsCarryCardsMentionsLabelsAndVideo)
{
    PostVariant card;
    card.text = QStringLiteral("hi @bob.test @eve.test read ") + server.url(QStringLiteral("/page")).toString();
    // Not a valid language tag; the record must leave out langs rather than send it on.
    card.language = QStringLiteral("english!");
    ASSERT_TRUE(publish(card).success);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_FALSE(created[0].contains("langs"));
    EXPECT_EQ(created[0]["embed"]["$type"], "app.bsky.embed.external");
    EXPECT_EQ(created[0]["embed"]["external"]["title"], "Page");
    EXPECT_EQ(created[0]["embed"]["external"]["thumb"]["size"], 1000);
    EXPECT_EQ(created[0]["facets"][0]["features"][0]["did"], "did:plc:bob");
    EXPECT_EQ(created[0]["facets"].size(), 2u); // bob's mention and the link: eve does not resolve

    // The request log also covers the first publish, which did fetch the page. Starting from this
    // index looks only at what the second publish asked for.
    const qsizetype before = server.requests().size();
    card.extra = { { "bluesky.linkCard", false } };
    ASSERT_TRUE(publish(card).success);
    for (qsizetype i = before; i < server.requests().size(); ++i)
        EXPECT_NE(server.requests()[i].target, "/page");

    PostVariant video;
    video.text = QStringLiteral("clip");
    video.sensitive = true;
    MediaAttachment clip = media(QStringLiteral("v1"), QStringLiteral("video/mp4"));
    clip.fileName = QStringLiteral("CLIP.MP4");
    clip.width = 1920;
    clip.height = 1080;
    MediaAttachment second = media(QStringLiteral("v2"), QStringLiteral("video/mp4"));
    // The name ends in .mov while the type is video/mp4, so .mp4 is appended. CLIP.MP4 is left
    // alone, which means the ending is compared without regard to case.
    second.fileName = QStringLiteral("holiday.mov");
    video.media = { clip };
    ASSERT_TRUE(publish(video).success);
    video.media = { second };
    // The post is still marked sensitive here. A chosen label takes the place of graphic-media,
    // which sensitive gives when no label is set.
    video.extra = { { "bluesky.selfLabel", "porn" } };
    ASSERT_TRUE(publish(video).success);
    EXPECT_EQ(videoNames, (QStringList { QStringLiteral("CLIP.MP4"), QStringLiteral("holiday.mov.mp4") }));
    // A reference into created, which a further publish() may reallocate. It must not be used
    // after the next post below.
    const Json& first = created[created.size() - 2];
    EXPECT_EQ(first["embed"]["$type"], "app.bsky.embed.video");
    EXPECT_EQ(first["embed"]["aspectRatio"], Json::parse(R"({"width":1920,"height":1080})"));
    EXPECT_EQ(first["labels"]["values"][0]["val"], "graphic-media");
    EXPECT_EQ(created.back()["labels"]["values"][0]["val"], "porn");

    // An image of exactly 1,000,000 bytes goes up; one byte more stops the post before anything is made.
    PostVariant photo;
    photo.text = QStringLiteral("photo");
    MediaAttachment big = media(QStringLiteral("i1"), QStringLiteral("image/jpeg"));
    big.sizeBytes = BlueskyAdapter::imageByteLimit;
    photo.media = { big };
    ASSERT_TRUE(publish(photo).success);
    EXPECT_EQ(created.back()["embed"]["images"][0]["image"]["size"], BlueskyAdapter::imageByteLimit);
    const std::size_t made = created.size();
    big.sizeBytes = BlueskyAdapter::imageByteLimit + 1;
    // The post holds its own copy of the attachment, so the new size has to be assigned again.
    photo.media = { big };
    const PublishResult refused = publish(photo);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(
        refused.error->message, QStringLiteral("i1 is 1,000,001 bytes; Bluesky accepts images up to 1,000,000 bytes"));
    EXPECT_EQ(created.size(), made);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

using testing::Behaviour;
using testing::ReceivedRequest;

/// Connecting against a loopback server that answers createSession as told.
class BlueskyConnectTest : public testing::HttpTest {
protected:
    // Returns the message and field of the refusal. If connecting succeeds, the placeholder text
    // and empty field make the caller's comparison fail with a readable value; exceptions of other
    // types are not caught.
    std::pair<QString, std::optional<QString>> refusal(const ConnectInput& input)
    {
        BlueskyAdapter adapter;
        AdapterContext context(nullptr, http);
        try {
            run(adapter.connect(PlatformTier::openApi, input, context));
        } catch (const ConnectException& e) {
            return { e.message(), e.field() };
        }
        return { QStringLiteral("(connected)"), std::nullopt };
    }

    // Pads the password with spaces and gives the service a path and a query, so that each test
    // using it also relies on the trimming and on the cut down to scheme, host and port.
    ConnectInput input(const QString& identifier, const QString& password = QStringLiteral("ABCD-efgh-1234-mnop")) const
    {
        return { { QStringLiteral("identifier"), identifier },
            { QStringLiteral("app_password"), QStringLiteral("  ") + password + QStringLiteral(" ") },
            { QStringLiteral("service"), server.url(QStringLiteral("/some/path?x=1")).toString() } };
    }
};

TEST_F(BlueskyConnectTest, SendsTheCleanedIdentifierToTheServiceOrigin)
{
    server.handler([](const ReceivedRequest& r) {
        if (r.target != "/xrpc/com.atproto.server.createSession")
            return Behaviour::reply(404);
        return Behaviour::reply(200, R"({"accessJwt":"a","refreshJwt":"r","did":"did:plc:me","handle":"me.test"})",
            { { "Content-Type", "application/json" } });
    });
    QList<ReceivedRequest> sessions;
    // Other requests may reach the server and get a 404; only sign-ins are kept, so the counts
    // below are sign-in attempts.
    server.whenReceived([&sessions](const ReceivedRequest& r) {
        if (r.target == "/xrpc/com.atproto.server.createSession")
            sessions.append(r);
    });
    BlueskyAdapter adapter;
    AdapterContext context(nullptr, http);
    const ConnectResult result
        = run(adapter.connect(PlatformTier::openApi, input(QStringLiteral(" @Me.Test")), context));
    ASSERT_EQ(sessions.size(), 1);
    // Spaces and the leading @ are gone and the handle is in lower case. The password has lost its
    // padding but keeps its capitals.
    EXPECT_EQ(Json::parse(sessions[0].body.toStdString()),
        Json::parse(R"({"identifier":"me.test","password":"ABCD-efgh-1234-mnop"})"));
    EXPECT_EQ(result.secrets.value(QStringLiteral("app_password")), QStringLiteral("ABCD-efgh-1234-mnop"));
    EXPECT_EQ(result.account.config["service"], Json(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
    EXPECT_EQ(result.account.config["pds"], result.account.config["service"]); // no DID document: the service

    // An e-mail address is passed on with its case unchanged; only handles are lowered.
    run(adapter.connect(PlatformTier::openApi, input(QStringLiteral("Me@Mail.Test")), context));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(Json::parse(sessions[1].body.toStdString())["identifier"], "Me@Mail.Test");
}

TEST_F(BlueskyConnectTest, RefusalsNameTheFieldToFix)
{
    // One answer for each sign-in that reaches the server, used up in this order. A refusal that
    // should be decided locally but sends a request would take the next answer and shift those
    // after it.
    QList<Behaviour> answers
        = { Behaviour::reply(200,
                R"({"accessJwt":"a","refreshJwt":"r","did":"did:plc:me","active":false,"status":"deactivated"})",
                { { "Content-Type", "application/json" } }),
              Behaviour::reply(400, R"({"error":"InvalidRequest","message":"no such user"})",
                  { { "Content-Type", "application/json" } }),
              Behaviour::reply(429, R"({"error":"RateLimitExceeded"})", { { "Content-Type", "application/json" } }),
              Behaviour::reply(200, R"({"did":"did:plc:me"})", { { "Content-Type", "application/json" } }) };
    server.handler([&answers](const ReceivedRequest&) { return answers.takeFirst(); });
    EXPECT_EQ(refusal(input(QStringLiteral("me.test"))),
        std::make_pair(
            QStringLiteral("This Bluesky account is deactivated and cannot post."), std::optional<QString>()));
    // The refusals from here to the matching check are decided from the input alone, so the
    // request count must not move.
    const qsizetype asked = server.requests().size();
    EXPECT_EQ(refusal(input(QStringLiteral(" @ "))).second, QStringLiteral("identifier"));
    EXPECT_EQ(refusal(input(QStringLiteral("me.test"), QStringLiteral("my-main-password"))).second,
        QStringLiteral("app_password"));
    // The padding turns the empty password into spaces only, and this still counts as nothing
    // entered.
    EXPECT_EQ(refusal(input(QStringLiteral("me.test"), QString())),
        std::make_pair(
            QStringLiteral("Enter an app password"), std::optional<QString>(QStringLiteral("app_password"))));
    ConnectInput plain = input(QStringLiteral("me.test"));
    // Plain http is turned down for this host, while the loopback server used by the other calls
    // is accepted over http.
    plain.insert(QStringLiteral("service"), QStringLiteral("http://bsky.example.com"));
    EXPECT_EQ(refusal(plain).second, QStringLiteral("service"));
    EXPECT_EQ(server.requests().size(), asked);

    EXPECT_EQ(refusal(input(QStringLiteral("nobody.test"))).second, QStringLiteral("identifier"));
    EXPECT_EQ(refusal(input(QStringLiteral("me.test"))).first,
        QStringLiteral("Too many sign-in attempts. Wait a few minutes and try again."));
    // The status is 200 but the tokens are absent, so it is reported as a bad answer from the
    // service, named by its origin without the path and query that were typed in.
    EXPECT_EQ(refusal(input(QStringLiteral("me.test"))).first,
        QStringLiteral(
            "Unexpected answer from http://127.0.0.1:%1: Session response is missing accessJwt/refreshJwt/did")
            .arg(server.port()));
}

} // namespace
} // namespace pelmora
