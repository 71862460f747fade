// Tumblr's hand-off plans: the share tool for text, links, quotes and chats, the share sheet for media, the
// audio post's track link, the photo plan whose photos go to the media host first (and come off it again
// once the hand-off ends), and the steps the browser extension follows.

#include "tumblr_fixture.h"

#include "adapters/handoff_recipe.h"
#include "test_media_host.h"
#include "util/form_encoding.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

/// A host whose `failAt`-th upload (from 1) fails; it keeps what it took and what it was asked to delete.
class FlakyHost : public MediaHost {
public:
    // Compared with a count that has already gone up, so the default 0 matches no upload and the
    // host takes everything.
    int failAt = 0;
    // Reported through maxBytes(); left unset, the host names no size limit.
    std::optional<qint64> limit;
    // Counts attempts, the failing one included, so a test can tell that no further upload was
    // tried after a failure.
    int uploads = 0;
    // Holds deletions in the order they were asked for, repeats included, which lets a test notice
    // a photo being deleted twice.
    std::vector<HostedMedia> deleted;

    QString id() const override { return QStringLiteral("flaky"); }
    QString name() const override { return QStringLiteral("Flaky host"); }
    std::optional<qint64> maxBytes() const override { return limit; }
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray, MediaUploadOptions options) override
    {
        // Counting comes before the failure check, which makes failAt count from 1 and gives each
        // attempt its own number for the URL and the delete handle.
        ++uploads;
        ttls.push_back(options.ttl);
        // Thrown inside a coroutine, so the caller receives it on awaiting the task. No
        // HostedMedia comes back for this attempt, which leaves the caller nothing to delete for
        // it.
        if (uploads == failAt)
            throw MediaHostException(QStringLiteral("Flaky host is full"), id());
        co_return HostedMedia { id(), QUrl(QStringLiteral("https://media.test/a,%1/").arg(uploads) + attachment.id),
            QString::number(uploads) };
    }
    QCoro::Task<void> delete_(HostedMedia hosted) override
    {
        deleted.push_back(hosted);
        co_return;
    }
    QCoro::Task<void> verify() override { co_return; }
    QString verifiedMessage() const override { return QStringLiteral("works"); }
    // One entry per attempt, recorded even when that upload then fails.
    std::vector<std::optional<std::chrono::seconds>> ttls;
};

class TumblrHandoffTest : public TumblrTest {
protected:
    // The plan as built without a context or media host, so photos cannot be uploaded on this
    // path; prepared() covers that one.
    HandoffPlan plan(const PostVariant& v) { return *adapter->buildHandoff(v, handoffAccount()); }
    // Runs the preparing coroutine to its end with the given host. The context is passed by
    // reference, so the local pointer has to keep it alive until run() returns.
    HandoffPlan prepared(const PostVariant& v, MediaHostPtr host, bool browserFills = false)
    {
        AdapterContextOptions options;
        options.browserFills = browserFills;
        auto context = contextFor(QStringLiteral("Tumblr"), options, nullptr, std::move(host));
        return *run(adapter->prepareHandoff(v, handoffAccount(), *context));
    }
    // Takes the query fully encoded so that decodeForm does the one and only decoding; an escape
    // still visible in a result was therefore escaped twice in the URL. A plan without a compose
    // address gives an empty list.
    static TextPairs query(const HandoffPlan& p)
    {
        return p.composeUri ? decodeForm(p.composeUri->query(QUrl::FullyEncoded)) : TextPairs {};
    }
    // Ids run from p1 to pn, and the upload URLs and the file name in the size message are built
    // on them.
    static PostVariant photos(int n)
    {
        PostVariant v = post(QStringLiteral("Look"));
        for (int i = 1; i <= n; ++i)
            v.media.append(media(QStringLiteral("p%1").arg(i)));
        return v;
    }
};

TEST_F(TumblrHandoffTest, ATextPostWithALinkOpensTheShareToolAsALinkPost)
{
    PostVariant v = post(QStringLiteral("Read this  \n"));
    v.title = QStringLiteral("Title");
    v.link = QStringLiteral("https://example.org/x");
    v.tags = { QStringLiteral("a"), QStringLiteral("#b") };
    const HandoffPlan p = plan(v);
    EXPECT_EQ(p.composeUri->path(), u"/widgets/share/tool");
    // A link makes this a link post: content and canonicalUrl both carry the link, and the body
    // moves to the caption without its trailing blanks. Tags lose their # and are joined by
    // commas.
    EXPECT_EQ(query(p),
        (TextPairs { { QStringLiteral("posttype"), QStringLiteral("link") },
            { QStringLiteral("content"), QStringLiteral("https://example.org/x") },
            { QStringLiteral("caption"), QStringLiteral("Read this") },
            { QStringLiteral("canonicalUrl"), QStringLiteral("https://example.org/x") },
            { QStringLiteral("title"), QStringLiteral("Title") }, { QStringLiteral("tags"), QStringLiteral("a,b") } }));
    EXPECT_EQ(p.copyText, u"Title\n\nRead this\n\nhttps://example.org/x");
    EXPECT_EQ(p.method, HandoffMethod::webIntent);
    // The plain web address opens a text post, while the extension's address opens the link form,
    // because the extension adds the link itself.
    EXPECT_EQ(p.webUrl, fake.base() + QStringLiteral("/new/text"));
    EXPECT_EQ(p.extensionUri->path(), u"/new/link");
    EXPECT_EQ(p.androidPackage, u"com.tumblr");
    EXPECT_EQ(p.instructions,
        u"1. Tumblr opens a new post with your text and tags filled in (sign in if asked; the draft survives the "
        "sign-in).\n2. If anything is missing, paste it: the text is on the clipboard, the tags are listed below.\n3. "
        "Click **Post now**.");
    EXPECT_EQ(p.extensionInstructions,
        u"1. Tumblr opens a new link post (sign in if asked), and the PELMORA browser extension adds the link, the "
        "text and your tags.\n2. If the tags are missing, click Tumblr's tags field, then **Insert** next to Tags in "
        "the PELMORA panel (they are also listed below).\n3. Check the post, then click **Post now**.");
    EXPECT_EQ(p.snippets, (QList<HandoffSnippet> { { QStringLiteral("Tags"), QStringLiteral("a,b") } }));
    // The body holding the link already: it is not added again.
    v.text = QStringLiteral("Read https://example.org/x");
    EXPECT_EQ(plan(v).copyText, u"Title\n\nRead https://example.org/x");
}

TEST_F(TumblrHandoffTest, MediaGoThroughTheShareSheet)
{
    PostVariant v = post(QStringLiteral("Two clips"));
    v.media = { media(QStringLiteral("v1"), QStringLiteral("video/mp4")),
        media(QStringLiteral("v2"), QStringLiteral("video/mp4")) };
    const HandoffPlan p = plan(v);
    // Videos are not handed to the share tool, so there is no compose address and the files
    // themselves travel by the share sheet. The web address follows the kind of media, here
    // /new/video.
    EXPECT_EQ(p.method, HandoffMethod::shareSheet);
    EXPECT_FALSE(p.composeUri.has_value());
    EXPECT_EQ(p.webUrl, fake.base() + QStringLiteral("/new/video"));
    EXPECT_EQ(p.media.size(), 2);
    // A phone shares the files to the app; a computer only drags them in, and its steps say nothing else.
    EXPECT_EQ(p.instructions.contains(u"On a phone, share the files to the **Tumblr** app"),
        currentHandoffDevice() == HandoffDevice::phone);
    EXPECT_TRUE(p.instructions.contains(u"On a computer, click **Save media to Downloads** (it saves the files"));
    // One sentence of the note differs between phone and computer, so the expected text takes it
    // from handoffWording as well and the check holds on either device.
    EXPECT_EQ(*p.note,
        QStringLiteral("Tumblr's website cannot take files from another app, so PELMORA cannot attach the files "
                       "there. ")
            + handoffWording(QStringLiteral("On a phone the share sheet hands them to the Tumblr app. On a computer "
                                            "PELMORA opens "),
                QStringLiteral("PELMORA opens "))
            + QStringLiteral("a new Tumblr video post; use \"Save media to Downloads\" and drag the files in."));
    EXPECT_TRUE(p.extensionInstructions->startsWith(u"1. Tumblr opens a new video post (sign in if asked), and the "
                                                    "PELMORA browser extension adds your videos and the text."));
}

TEST_F(TumblrHandoffTest, QuoteChatAndAudioPosts)
{
    PostVariant quote = post(QStringLiteral("To be or not"));
    quote.title = QStringLiteral("Hamlet");
    quote.extra["tumblrPostType"] = "quote";
    HandoffPlan p = plan(quote);
    // A quote puts its words into content and its source into caption. With no source given, the
    // title fills that role and is not sent as a title too.
    EXPECT_EQ(query(p),
        (TextPairs { { QStringLiteral("posttype"), QStringLiteral("quote") },
            { QStringLiteral("content"), QStringLiteral("To be or not") },
            { QStringLiteral("caption"), QStringLiteral("Hamlet") } }));
    EXPECT_EQ(p.snippets, (QList<HandoffSnippet> { { QStringLiteral("Quote source"), QStringLiteral("Hamlet") } }));
    EXPECT_TRUE(
        p.instructions.startsWith(u"1. Tumblr opens a new quote post with your quote and its source filled in"));
    quote.extra["tumblrQuoteSource"] = "Shakespeare";
    // An explicit tumblrQuoteSource outranks the title.
    EXPECT_EQ(plan(quote).snippets.first().text, u"Shakespeare");

    PostVariant audio = post(QStringLiteral("New track soundcloud.com/x/y out now"));
    audio.extra["tumblrPostType"] = "audio";
    p = plan(audio);
    EXPECT_FALSE(p.composeUri.has_value());
    EXPECT_EQ(p.method, HandoffMethod::manual);
    // The link's place keeps its spaces: only blanks before a line break go.
    EXPECT_EQ(p.copyText, u"New track  out now");
    EXPECT_EQ(p.snippets,
        (QList<HandoffSnippet> { { QStringLiteral("Track link"), QStringLiteral("https://soundcloud.com/x/y") } }));
    EXPECT_EQ(p.webUrl, fake.base() + QStringLiteral("/new/audio"));
}

TEST_F(TumblrHandoffTest, PhotosGoToTheMediaHostAndComeOffItOnceTheHandoffEnds)
{
    PostVariant v = photos(2);
    // Just the second photo has alt text, so the snippet must be named "photo 2", after the
    // photo's place in the post and not its place among the alt texts.
    v.media[1].altText = QStringLiteral(" A cat ");
    v.tags = { QStringLiteral("cats") };
    auto host = std::make_shared<FlakyHost>();
    const HandoffPlan p = prepared(v, host);
    EXPECT_EQ(host->uploads, 2);
    // The uploads are asked to last 24 hours, 86400 seconds, leaving the share tool time to fetch
    // them even if the plan is never released.
    EXPECT_EQ(host->ttls.front(), 86400s);
    // After one decoding the comma inside each host URL still reads %2C, so the single bare comma
    // is the separator between the two photos. Unescaped, the list would seem to have four
    // entries.
    EXPECT_EQ(query(p),
        (TextPairs { { QStringLiteral("posttype"), QStringLiteral("photo") },
            { QStringLiteral("content"), QStringLiteral("https://media.test/a%2C1/p1,https://media.test/a%2C2/p2") },
            { QStringLiteral("caption"), QStringLiteral("Look") },
            { QStringLiteral("tags"), QStringLiteral("cats") } }));
    // The method stays shareSheet although a compose address now exists, so the method alone does
    // not tell whether the photos went online.
    EXPECT_EQ(p.method, HandoffMethod::shareSheet);
    EXPECT_TRUE(p.instructions.startsWith(u"1. Open the Tumblr composer: Tumblr's share tool shows a photo post with "
                                          "your 2 photos, text and tags filled in (sign in if asked).\n2. Add the alt "
                                          "text listed below to each photo."));
    EXPECT_TRUE(p.note->startsWith(u"PELMORA put the 2 photos on Flaky host, your media host"));
    EXPECT_TRUE(p.snippets.contains(HandoffSnippet { QStringLiteral("Alt text, photo 2"), QStringLiteral("A cat") }));
    EXPECT_EQ(statuses.last(), u"Uploading photo 2 of 2 to Flaky host");
    EXPECT_TRUE(host->deleted.empty()) << "the share tool still has to fetch them";

    // The hand-off ends: the photos come off the host, once.
    ASSERT_NE(p.release, nullptr);
    // Releasing deletes each upload through the handle the host returned, here in upload order.
    // The second call below finds nothing left, so ending a hand-off twice does no harm.
    run(p.release->release());
    ASSERT_EQ(host->deleted.size(), 2u);
    EXPECT_EQ(host->deleted[0].deleteHandle, u"1");
    run(p.release->release());
    EXPECT_EQ(host->deleted.size(), 2u);
}

TEST_F(TumblrHandoffTest, WhenThePhotosCannotGoOnlineThePlainPlanNamesWhy)
{
    // The second of three fails: the first comes off the host again.
    auto host = std::make_shared<FlakyHost>();
    host->failAt = 2;
    HandoffPlan p = prepared(photos(3), host);
    // Two attempts for three photos: the failure at the second stops the run before the third. One
    // deletion follows, for the first photo, the only one the host had taken.
    EXPECT_EQ(host->uploads, 2);
    ASSERT_EQ(host->deleted.size(), 1u);
    EXPECT_EQ(p.method, HandoffMethod::shareSheet);
    EXPECT_FALSE(p.composeUri.has_value());
    // Cleaning up has already happened, so the plan carries nothing to release. It falls back to
    // the share sheet, with the host's own message closing the note.
    EXPECT_EQ(p.release, nullptr);
    EXPECT_TRUE(p.note->endsWith(u" PELMORA could not put the photos on your media host, so they are not filled in "
                                 "this time. Flaky host is full."))
        << p.note->toStdString();

    // Too large for the host: nothing is uploaded.
    auto small = std::make_shared<FlakyHost>();
    // The size is compared with the host's limit before uploading, so a photo over 999 bytes costs
    // no attempt, and the note names the file.
    small->limit = 999;
    p = prepared(photos(1), small);
    EXPECT_EQ(small->uploads, 0);
    EXPECT_TRUE(p.note->endsWith(u"The photo p1.jpg is larger than Flaky host accepts.")) << p.note->toStdString();

    // The browser extension fills the page itself: nothing goes online.
    auto unused = std::make_shared<FlakyHost>();
    p = prepared(photos(1), unused, true);
    // This host would accept any photo, so zero attempts show that browserFills alone keeps the
    // photos from going online.
    EXPECT_EQ(unused->uploads, 0);
    EXPECT_EQ(p.note->contains(u"With a media host set up in Settings"), true);
}

} // namespace
} // namespace pelmora::testing
