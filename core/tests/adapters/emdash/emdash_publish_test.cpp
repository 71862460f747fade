/*
 * Publishes posts through the EmDash adapter to a fake site, then checks what the site received,
 * what it now holds and what the caller is told. The publishing tests build a variant with
 * titled(), add media, tags or options, call publish() and read the requests, creates and posts
 * recorded in the shared `fake`. Upload bodies and Portable Text go through emdashJudge, so they
 * are read by busboy and the HTML renderer and not by the adapter's own code. Records pile up
 * within a test, which is why later steps look at last() or compare with a count taken before. A
 * scripted answer set with fake.on() is taken off again with an empty list, and that has to happen
 * before a step that needs the fake's normal behaviour.
 */
#include "emdash_fixture.h"

#include "model/article_document.h"

#include <QRegularExpression>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

class EmDashPublishTest : public EmDashTest {
protected:
    /// Every upload the site received, as busboy parses it.
    Json uploadsParsed() const
    {
        // Starts as an array and not as null, so a test without uploads hands the judge an empty
        // list.
        Json requests = Json::array();
        // The content type goes along because it names the boundary, without which the multipart
        // body can't be split. Base64 carries the raw file bytes, which are not valid UTF-8 in
        // general and so can't stand in a JSON string as they are.
        for (const ReceivedRequest& r : fake.requestsTo("media"))
            requests.push_back(Json { { "contentType", r.header("content-type").toStdString() },
                { "body", r.body.toBase64().toStdString() } });
        return emdashJudge(Json { { "do", "multipart" }, { "requests", requests } });
    }
    /// The body of every create, as @portabletext/to-html renders it.
    Json rendered() const
    {
        // A create without content still adds an empty body, so the position in this list stays
        // the position of the create.
        Json bodies = Json::array();
        for (const Json& data : createdData())
            bodies.push_back(data.value("content", Json::array()));
        return emdashJudge(Json { { "do", "render" }, { "bodies", bodies } });
    }
    // Folds white space, so comparisons rest on the words and not on how the renderer separates
    // blocks: " First\n  line " becomes "First line".
    static QString words(const QString& text)
    {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        return text.simplified().replace(space, QStringLiteral(" "));
    }
    /// Every block key of a body.
    static QStringList keys(const Json& content)
    {
        QStringList out;
        // A block without a `_key` is not skipped but passed on as null, so a missing key is not
        // silently dropped from the checks.
        for (const Json& block : content)
            out << str(block.value("_key", Json()));
        return out;
    }
};

TEST_F(EmDashPublishTest, APlainPostTakesItsPhotosFeaturedImageAndPortableText)
{
    // The padding around the title must be gone from both the title and the slug. The & in the
    // link's query is there to show that it arrives unharmed and is escaped once, as &amp;, in the
    // rendered HTML.
    PostVariant v
        = titled(q("  Morning notes "), q("First *line* and a [link](https://example.com/a?b=1&c=2)\n\n- one\n- two"));
    // Just this photo gets alt text and dimensions; the one with the id "two" shows what an upload
    // looks like without them.
    MediaAttachment first = media(q("one"), q("image/png"), 1000, q(" Boat "));
    first.width = 1200;
    first.height = 800;
    // The sound file stands between the photos on purpose: the statuses "1 of 2" and "2 of 2" show
    // that it is dropped before the files are counted.
    v.media = { first, media(q("s1"), q("audio/mpeg")), media(q("two"), q("image/jpeg")) };
    v.extra = Json { { "excerpt", "Short" } };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    // Stops the test on a mismatch, as the lines below read the first create.
    ASSERT_EQ(fake.creates().size(), 1);
    const Json& create = fake.creates()[0];
    const Json& data = create["data"];
    // Computed from the same account and variant that were published, so the key checks compare
    // with this post's own prefix and not with a fixed string.
    const QString prefix = emdashKeyPrefix(emdashPostKey(account(), v));
    EXPECT_EQ(str(data["title"]), q("Morning notes"));
    EXPECT_EQ(str(data["excerpt"]), q("Short"));
    EXPECT_EQ(str(create["slug"]), q("morning-notes"));
    // Without tags the field is left out altogether; an empty list would fail here.
    EXPECT_FALSE(create.contains("taxonomies"));
    // The first photo is featured with its alt text and size; the second follows the text as block "i0".
    const Json& featured = data["featured_image"];
    EXPECT_EQ(str(featured["provider"]), q("local"));
    EXPECT_EQ(str(featured["alt"]), q("Boat"));
    EXPECT_EQ(featured["width"], 1200);
    EXPECT_EQ(featured["height"], 800);
    EXPECT_EQ(str(featured["mimeType"]), q("image/png"));
    const Json& content = data["content"];
    ASSERT_TRUE(content.is_array());
    for (const QString& key : keys(content))
        EXPECT_TRUE(key.startsWith(prefix)) << key.toStdString();
    EXPECT_EQ(str(content.back()["_type"]), q("image"));
    // The number counts the photos placed in the body, not the uploads: "two" is the second upload
    // but the first body photo, hence i0 and not i1.
    EXPECT_EQ(str(content.back()["_key"]), prefix + q("i0"));
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("EmDash takes no sound files; 1 left out")));
    // Sent one after the other, no sound file; each upload as busboy reads it: the fields in order, one file.
    EXPECT_EQ(
        statuses.filter(q("Uploading")), (QStringList { q("Uploading photo 1 of 2"), q("Uploading photo 2 of 2") }));
    const Json parsed = uploadsParsed();
    ASSERT_EQ(parsed.size(), 2u) << parsed.dump();
    // The file comes last. Busboy hands parts over as they arrive, so a reader has all the fields
    // by the time the file's data begins.
    EXPECT_EQ(parsed[0]["order"], Json::parse(R"(["deduplicate","alt","width","height","file"])"));
    // Multipart fields have no types, so the size is text here, "1200", while the featured image
    // above holds it as the number 1200.
    EXPECT_EQ(parsed[0]["fields"],
        Json::parse(R"([["deduplicate","true"],["alt","Boat"],["width","1200"],["height","800"]])"));
    // The name ends in .jpg while the type is image/png: the type of the part follows the
    // attachment's MIME type and is not worked out from the name.
    EXPECT_EQ(parsed[0]["files"][0]["filename"], "one.jpg");
    EXPECT_EQ(parsed[0]["files"][0]["mimeType"], "image/png");
    EXPECT_EQ(parsed[0]["files"][0]["size"], 1000);
    // Without known dimensions no width or height; without alt text no alt.
    EXPECT_EQ(parsed[1]["order"], Json::parse(R"(["deduplicate","file"])"));
    // The body renders whole, with the post's words.
    const Json html = rendered();
    ASSERT_EQ(html.size(), 1u);
    EXPECT_TRUE(html[0]["missing"].empty()) << html[0]["missing"].dump();
    // The emphasis marks, the link address and the list dashes must not show up as text, and the
    // image adds no words.
    EXPECT_EQ(words(str(html[0]["text"])), q("First line and a link one two"));
    EXPECT_NE(str(html[0]["html"]).indexOf(q("<a href=\"https://example.com/a?b=1&amp;c=2\">link</a>")), -1)
        << html[0]["html"].dump();
    // Published after the create, at the post's address.
    ASSERT_EQ(fake.posts().size(), 1);
    EXPECT_EQ(str(fake.posts()[0]["status"]), q("published"));
    EXPECT_EQ(r.remoteId, str(fake.posts()[0]["id"]));
    EXPECT_EQ(r.remoteUrl, site() + q("/posts/morning-notes"));
    // The dropped sound file is reported in the log alone; it does not count as a notice for the
    // user.
    EXPECT_FALSE(r.extras->notice);
}

TEST_F(EmDashPublishTest, TheFeaturedImageOptionAndVideosPlaceEveryFileInTheBody)
{
    struct Row {
        Json extra;
        MediaList media;
        bool featured;
        QStringList blocks; // after the text, by key suffix
    };
    // Photos and videos are numbered apart. With featuring off, both photos of the first row go to
    // the body as i0 and i1. A video is not featured, so the second row has v0 and no featured
    // image. In the third row "a" is featured, which leaves "b" as i0 and the video as v0; the
    // photo comes before the video although the video was attached first.
    const QList<Row> rows = {
        { Json { { "featuredImage", false } }, { media(q("a")), media(q("b")) }, false, { q("i0"), q("i1") } },
        { Json::object(), { media(q("v"), q("video/mp4")) }, false, { q("v0") } },
        { Json::object(), { media(q("a")), media(q("v"), q("video/mp4")), media(q("b")) }, true, { q("i0"), q("v0") } },
    };
    // Gives each row its own title and so its own slug. With a shared title, a later row would
    // meet the earlier row's post behind the slug.
    int n = 0;
    for (const Row& row : rows) {
        PostVariant v = titled(q("Files %1").arg(++n), q("Words"));
        v.media = row.media;
        v.extra = row.extra;
        ASSERT_TRUE(publish(v).success);
        const Json data = createdData().last();
        EXPECT_EQ(data.contains("featured_image"), row.featured);
        const QString prefix = emdashKeyPrefix(emdashPostKey(account(), v));
        QStringList suffixes;
        // The text's blocks carry the same prefix, so just the suffixes that begin with i or v are
        // kept. They stay in body order, which makes the comparison below a check of the order
        // too.
        for (const QString& key : keys(data["content"]))
            if (key.startsWith(prefix + u'i') || key.startsWith(prefix + u'v'))
                suffixes << key.mid(prefix.size());
        EXPECT_EQ(suffixes, row.blocks);
    }
    // One call after the loop renders the bodies of all the rows, since the creates have been
    // collected along the way.
    const Json html = rendered();
    for (const Json& one : html)
        EXPECT_TRUE(one["missing"].empty()) << one["missing"].dump();
}

TEST_F(EmDashPublishTest, AnArticleGoesAsPortableTextWithItsCoverFeatured)
{
    PostVariant v = titled(q("An article"));
    v.media = { media(q("c"), q("image/jpeg"), 2000, q("Cover")), media(q("i"), q("image/png")) };
    // Media ids tie the article to the attachments above: "c" is the cover and becomes the
    // featured image, "i" is placed by the image block. The attachment "i" has no alt text of its
    // own, so "Harbour" in the HTML can come from the block alone.
    v.article = ArticleDocument::fromJson(Json::parse(R"({
        "excerpt": "In short",
        "cover": { "mediaId": "c" },
        "blocks": [
            { "id": "h", "type": "heading", "level": 2, "spans": [ { "text": "A heading" } ] },
            { "id": "p", "type": "paragraph", "spans": [ { "text": "See " },
                { "text": "the site", "link": "https://example.org/" }, { "text": " now", "marks": ["bold"] } ] },
            { "id": "l", "type": "list", "ordered": false, "items": [ [ { "text": "first" } ], [ { "text": "second" } ] ] },
            { "id": "q", "type": "quote", "spans": [ { "text": "Quoted words" } ] },
            { "id": "i1", "type": "image", "media": { "mediaId": "i", "altText": "Harbour" } }
        ] })"));
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    const Json data = createdData().last();
    EXPECT_EQ(str(data["featured_image"]["alt"]), q("Cover"));
    EXPECT_EQ(str(data["excerpt"]), q("In short"));
    const QString prefix = emdashKeyPrefix(emdashPostKey(account(), v));
    for (const QString& key : keys(data["content"]))
        EXPECT_TRUE(key.startsWith(prefix)) << key.toStdString();
    const Json html = rendered();
    EXPECT_TRUE(html[0]["missing"].empty()) << html[0]["missing"].dump();
    // The spans have to be joined without adding or losing spaces: "See " + "the site" + " now"
    // gives "See the site now".
    EXPECT_EQ(words(str(html[0]["text"])), q("A heading See the site now first second Quoted words"));
    const QString out = str(html[0]["html"]);
    // Portable Text keeps each list item as a block of its own, and the renderer gathers
    // neighbours into one list. The single <ul> with both items therefore shows that the two
    // blocks follow each other and share their list type.
    for (const char* piece : { "<h2>A heading</h2>", "<a href=\"https://example.org/\">the site</a>",
             "<ul><li>first</li><li>second</li></ul>", "<blockquote>Quoted words</blockquote>", "alt=\"Harbour\"" })
        EXPECT_NE(out.indexOf(q(piece)), -1) << piece << "\n" << out.toStdString();
    // A draft article stays a draft, addressed in the admin.
    PostVariant draft = v;
    // A new title means a new slug, so the draft is not taken for the article published above.
    draft.title = q("A draft article");
    // The draft is asked for through the article's own status here, not through the "status"
    // option in `extra`.
    draft.article->status = ArticleStatus::draft;
    const PublishResult kept = publish(draft);
    ASSERT_TRUE(kept.success);
    EXPECT_EQ(str(fake.posts().last()["status"]), q("draft"));
    EXPECT_EQ(kept.remoteUrl, site() + q("/_emdash/admin/content/posts/") + *kept.remoteId);
}

TEST_F(EmDashPublishTest, TagsBecomeTermSlugsAndMissingOnesAreMade)
{
    PostVariant v = titled(q("Tagged"));
    // Six tags come down to three slugs. "#News" and "news" both lead to "breaking", the blank one
    // is dropped, "Hello World" and "hello_world" both become "hello-world", and "Deep dive"
    // becomes "deep-dive". The slugs keep the order in which the tags first appear.
    v.tags = { q("#News"), q("news"), q("  "), q("Hello World"), q("hello_world"), q("Deep dive") };
    ASSERT_TRUE(publish(v).success);
    const Json create = fake.creates().last();
    // "NEWS" is the existing term "breaking"; one term is made for the two spellings of hello world.
    EXPECT_EQ(create["taxonomies"]["tag"], Json::parse(R"(["breaking","hello-world","deep-dive"])"));
    ASSERT_EQ(fake.terms().size(), 1);
    // The label is the spelling that came first, not the later "hello_world".
    EXPECT_EQ(str(fake.terms()[0]["label"]), q("Hello World"));
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("EmDash tag \"Hello World\" made")));
    EXPECT_EQ(
        FakeEmDash::queryValue(fake.requestsTo("taxonomies/tag/terms", "GET").last(), q("includeCounts")), q("false"));

    // A site without the taxonomy gets the post without tags, and says so.
    fake.tags = false;
    PostVariant other = titled(q("Tagged again"));
    other.tags = { q("x") };
    const PublishResult r = publish(other);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_FALSE(fake.creates().last().contains("taxonomies"));
    EXPECT_EQ(r.extras->notice, q("The tags were left out: this EmDash site has no Tags taxonomy."));
    // A 404 without an error object is no EmDash API at all.
    fake.tags = true;
    fake.on("GET", "taxonomies/tag/terms",
        { Behaviour::reply(404, "<html>404</html>", { { "Content-Type", "text/html" } }) });
    // Without tags the adapter does not ask for the terms, so the scripted 404 is not met and the
    // post goes through. The next post has the same title plus one tag, and that tag is what leads
    // it into the failure.
    const PublishResult refused = publish(titled(q("Tagged thrice")));
    EXPECT_TRUE(refused.success) << "no tags, no look";
    PostVariant third = titled(q("Tagged thrice"));
    third.tags = { q("y") };
    const PublishResult gone = publish(third);
    EXPECT_TRUE(failedWith(gone, PublishErrorKind::configuration,
        q("Reading the EmDash tags: 127.0.0.1 has no EmDash API at /_emdash/api/taxonomies/tag/terms. Reconnect with "
          "the address of your EmDash site.")));
}

TEST_F(EmDashPublishTest, ATakenSlugGoesToTheFallbackAndBothTakenIsRefused)
{
    PostVariant v = titled(q("Same title"));
    // The fallback slug ends in the first six characters of this key. The key depends on the
    // account and the variant, so the test can work out the address, and another try at the same
    // post arrives at the same fallback.
    const QString key = emdashPostKey(account(), v);
    fake.hold(q("same-title"));
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.remoteUrl, site() + q("/posts/same-title-") + key.left(6));
    EXPECT_FALSE(r.extras->notice);
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("The slug \"same-title\" belongs to another EmDash post")));

    PostVariant w = titled(q("Twice taken"));
    fake.hold(q("twice-taken"));
    fake.hold(emdashFallbackSlug(q("twice-taken"), emdashPostKey(account(), w)));
    // Taken after the two hold() calls, which put posts on the site themselves; the refused
    // publish must add none.
    const int before = static_cast<int>(fake.posts().size());
    const PublishResult refused = publish(w);
    EXPECT_TRUE(failedWith(refused, PublishErrorKind::validation,
        q("EmDash already has posts at /posts/twice-taken and /posts/twice-taken-%1. Set another slug for this post.")
            .arg(emdashPostKey(account(), w).left(6))));
    EXPECT_EQ(fake.posts().size(), before);
    // The fallback held by an empty post of the same title is an earlier try's (the create answered nothing).
    PostVariant x = titled(q("Empty earlier"));
    fake.hold(q("empty-earlier"));
    fake.hold(emdashFallbackSlug(q("empty-earlier"), emdashPostKey(account(), x)), Json::array(), q("Empty earlier"));
    const PublishResult resumed = publish(x);
    ASSERT_TRUE(resumed.success) << resumed.toString().toStdString();
    EXPECT_TRUE(resumed.extras->notice->startsWith(q("PELMORA found this post from an earlier try")));
    // The same under the first slug is someone else's.
    PostVariant y = titled(q("Empty first"));
    // The plain slug shows no more than an equal title, which anyone's post can have. The fallback
    // slug also holds part of this post's key, and that is why an empty post is taken over there
    // but not here.
    fake.hold(q("empty-first"), Json::array(), q("Empty first"));
    const PublishResult fallback = publish(y);
    ASSERT_TRUE(fallback.success);
    EXPECT_EQ(fallback.remoteUrl, site() + q("/posts/empty-first-") + emdashPostKey(account(), y).left(6));
}

TEST_F(EmDashPublishTest, APublishStepThatFailsKeepsTheDraftAndTheRetryFinishesIt)
{
    PostVariant v = titled(q("Kept draft"), q("Body words"));
    v.media = { media(q("p")) };
    // The route names the id that the fake gives its first post, so the script can be set before
    // that post exists. The create still works; just the publish step that follows it fails.
    fake.on("content/posts/01JQ9P00000000000000000001/publish",
        { FakeEmDash::json(500, R"({"error":{"code":"INTERNAL_ERROR","message":"D1 is away"}})"),
            FakeEmDash::json(200, "{}") });
    // The answer of the second publish is scripted; the fake publishes on the unscripted route only.
    const PublishResult failed = publish(v);
    ASSERT_FALSE(failed.success);
    ASSERT_EQ(fake.posts().size(), 1);
    const QString id = str(fake.posts()[0]["id"]);
    EXPECT_TRUE(
        failed.error->message.contains(q("The post is kept in EmDash as draft %1; Retry publishes it.").arg(id)))
        << failed.error->message.toStdString();
    // The draft exists but is not public, so the failure must both allow a retry and hand over the
    // id in threadRemoteIds that the retry needs.
    EXPECT_TRUE(failed.resumable);
    EXPECT_TRUE(failed.holdsOnlySavedDrafts());
    ASSERT_EQ(failed.extras->threadRemoteIds.size(), 1);

    // The retry carries what the failure named: no second post, the same slug, published.
    fake.on("content/posts/01JQ9P00000000000000000001/publish", {});
    PostVariant retry = v;
    // Hands the draft's id back to the adapter, which then finishes that post. Without a second
    // create, creates() stays at 1.
    retry.postedThreadIds = failed.extras->threadRemoteIds;
    const PublishResult done = publish(retry);
    ASSERT_TRUE(done.success) << done.toString().toStdString();
    EXPECT_EQ(fake.posts().size(), 1);
    EXPECT_EQ(fake.creates().size(), 1);
    EXPECT_EQ(done.remoteId, id);
    EXPECT_EQ(done.remoteUrl, site() + q("/posts/kept-draft"));
    EXPECT_EQ(str(fake.posts()[0]["status"]), q("published"));
    EXPECT_TRUE(done.extras->notice->startsWith(q("PELMORA found this post")));
}

TEST_F(EmDashPublishTest, ARetryAfterACutOffAttemptFindsItsPostBehindTheSlug)
{
    PostVariant v = titled(q("Cut off"), q("Words"));
    v.tags = { q("News") };
    // The connection drops as the publish goes out: the post is on the site as a draft, and what the attempt
    // learnt is lost with its process.
    fake.on("content/posts/01JQ9P00000000000000000001/publish", { Behaviour::of(Behaviour::Mode::truncated) });
    const PublishResult cut = publish(v);
    ASSERT_FALSE(cut.success);
    ASSERT_EQ(fake.posts().size(), 1);
    // The process dies here; a new one retries the same post, knowing nothing of the first.
    fake.on("content/posts/01JQ9P00000000000000000001/publish", {});
    // The variant goes in unchanged and without postedThreadIds, unlike the retry in the previous
    // test. The slug "cut-off", made from the title, is what leads back to the draft.
    const PublishResult done = publish(v);
    ASSERT_TRUE(done.success) << done.toString().toStdString();
    EXPECT_EQ(fake.posts().size(), 1) << "one post on the site, never two";
    // Had the draft been taken for someone else's post, the retry would have ended at the fallback
    // slug with a second post.
    EXPECT_EQ(str(fake.posts()[0]["slug"]), q("cut-off"));
    EXPECT_EQ(done.remoteUrl, site() + q("/posts/cut-off"));
    EXPECT_EQ(str(fake.posts()[0]["status"]), q("published"));
    EXPECT_EQ(done.extras->notice,
        q("PELMORA found this post from an earlier try and finished it instead of posting it twice."));
    // A resumed post that is already published is not published again.
    const int publishes = fake.count("content/posts/01JQ9P00000000000000000001/publish");
    const PublishResult again = publish(v);
    ASSERT_TRUE(again.success);
    EXPECT_EQ(fake.count("content/posts/01JQ9P00000000000000000001/publish"), publishes);
    EXPECT_EQ(fake.posts().size(), 1);
}

TEST_F(EmDashPublishTest, BadAnswersAndLimitsGetClearErrorsAndLoseNothing)
{
    struct Row {
        const char* what;
        QByteArray route;
        QByteArray method;
        Behaviour answer;
        PublishErrorKind kind;
        QString message;
        // True in the 429 row alone, the one failure here that waiting can cure.
        bool retryable;
    };
    // The first four rows fail at the photo upload, the last three at the create, when the photo
    // is already on the site. The two rows with a 201 or 200 answer at the create show that a
    // success status is not enough: without the created item in the answer, the publish counts as
    // failed.
    const QList<Row> rows = {
        { "a 413 on a large image", "media", "POST", Behaviour::reply(413, "<html><h1>413</h1></html>"),
            PublishErrorKind::validation, q("EmDash photo upload 1/1: the file is too large for this EmDash site"),
            false },
        { "a 429 with Retry-After", "media", "POST",
            Behaviour::reply(429, R"({"error":{"code":"RATE_LIMITED","message":"Too many requests"}})",
                { { "Retry-After", "120" }, { "Content-Type", "application/json" } }),
            PublishErrorKind::quota, q("EmDash photo upload 1/1: EmDash is limiting requests: Too many requests"),
            true },
        { "an expired token", "media", "POST",
            FakeEmDash::json(401, R"({"error":{"code":"INVALID_TOKEN","message":"Token expired"}})"),
            PublishErrorKind::auth,
            q("EmDash photo upload 1/1: EmDash did not accept the API token. It may have expired or been revoked; make "
              "a new one in Settings > API Tokens and reconnect."),
            false },
        { "an upload without its file", "media", "POST", FakeEmDash::json(201, R"({"data":{"item":{"id":"m"}}})"),
            PublishErrorKind::platform, q("EmDash photo upload 1/1: EmDash did not return the file"), false },
        { "a missing posts collection", "content/posts", "POST",
            FakeEmDash::json(
                404, R"({"error":{"code":"COLLECTION_NOT_FOUND","message":"Collection 'posts' not found"}})"),
            PublishErrorKind::configuration,
            q("EmDash post: this EmDash site has no \"posts\" collection: Collection 'posts' not found. PELMORA posts "
              "to "
              "the blog template's Posts."),
            false },
        { "a create without its item", "content/posts", "POST", FakeEmDash::json(201, R"({"data":{}})"),
            PublishErrorKind::platform, q("EmDash did not return the created post"), false },
        { "a site that is not EmDash", "content/posts", "POST",
            Behaviour::reply(200, "<!doctype html><p>Hello</p>", { { "Content-Type", "text/html" } }),
            PublishErrorKind::platform, q("EmDash did not return the created post"), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The script is bound to the method as well, so it is the POST that gets the bad answer
        // and not a read of the same route.
        fake.on(row.method, row.route, { row.answer });
        // One title serves every row, because no row leaves a post behind that would hold the
        // slug.
        PostVariant v = titled(q("Limits"));
        v.media = { media(q("big"), q("image/jpeg"), 4000) };
        const int posts = static_cast<int>(fake.posts().size());
        const PublishResult r = publish(v);
        EXPECT_TRUE(failedWith(r, row.kind, row.message)) << r.toString().toStdString();
        EXPECT_EQ(r.error->retryable, row.retryable);
        // Retry-After counts in seconds, so the header's "120" must arrive as 120000 milliseconds.
        if (row.kind == PublishErrorKind::quota) {
            EXPECT_EQ(r.error->retryAfter, std::chrono::milliseconds(120s));
        }
        EXPECT_EQ(fake.posts().size(), posts);
        expectLeftNowhere(r, emdashToken);
        // Takes this row's script off. Left in place, a bad upload answer would stop the later
        // create rows before they reach their create.
        fake.on(row.method, row.route, {});
    }
    // A title of white space stops before any upload.
    PostVariant blank = titled(q("   "));
    blank.media = { media(q("x")) };
    EXPECT_TRUE(failedWith(publish(blank), PublishErrorKind::validation, q("EmDash posts need a title")));
    // Seven rows make seven uploads: each row tried its photo once, the 429 was not repeated
    // within the same publish, and the blank title added none.
    EXPECT_EQ(fake.count("media"), static_cast<int>(rows.size()));
    // A hand-off account and an account without a token never reach the site.
    EXPECT_TRUE(failedWith(publish(titled(q("t")), atTier(account(), PlatformTier::handoff)),
        PublishErrorKind::unsupported, q("Hand-off accounts publish through the EmDash editor")));
    EXPECT_TRUE(failedWith(publish(titled(q("t")), account(), {}), PublishErrorKind::auth,
        q("No EmDash API token stored; reconnect the account")));
}

TEST_F(EmDashPublishTest, TheStatusOptionAndTheAccountDecideDraftOrPublished)
{
    struct Row {
        Json extra;
        Json config;
        const char* status;
    };
    // The post's own status wins if it is "draft" or "published". "pending" is unknown and counts
    // as not set, so the account's defaultStatus decides: "draft" in the third row. Where that is
    // missing too, as in the second and last rows, the post is published.
    const Row rows[] = {
        { Json { { "status", "draft" } }, Json::object(), "draft" },
        { Json { { "status", "pending" } }, Json::object(), "published" },
        { Json { { "status", "pending" } }, Json { { "defaultStatus", "draft" } }, "draft" },
        { Json { { "status", "published" } }, Json { { "defaultStatus", "draft" } }, "published" },
        { Json::object(), Json::object(), "published" },
    };
    for (const Row& row : rows) {
        PostVariant v = titled(q("S"));
        v.extra = row.extra;
        EXPECT_EQ(EmDashAdapter::status(v, account(row.config)), q(row.status)) << row.extra.dump();
    }
    // The validation reports the unknown status first, and that posts are public.
    PostVariant v = titled(q("S"));
    v.extra = Json { { "status", "pending" } };
    v.visibility = Visibility::private_;
    const ValidationIssues issues = adapter->validate(v, account());
    EXPECT_EQ(issueCodes(issues, u"emdash."), (QStringList { q("emdash.bad_status"), q("emdash.public_only") }));
    // The same variant raises neither issue on a hand-off account, where the post is finished by
    // hand in the EmDash editor.
    const ValidationIssues handoff = adapter->validate(v, atTier(account(), PlatformTier::handoff));
    EXPECT_TRUE(issueCodes(handoff, u"emdash.").isEmpty());
}

TEST_F(EmDashPublishTest, TheHandOffOpensANewPostInTheAdmin)
{
    PostVariant v = titled(q("Title"), q("Body"));
    v.media = { media(q("a")), media(q("b")) };
    v.tags = { q("a"), q("b") };
    const auto plan = adapter->buildHandoff(v, atTier(account(), PlatformTier::handoff));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->webUrl, site() + q("/_emdash/admin/content/posts/new"));
    EXPECT_TRUE(plan->instructions.endsWith(q("5. Add the tags a, b, then press **Publish**.")))
        << plan->instructions.toStdString();
    ConnectedAccount bare = atTier(account(), PlatformTier::handoff);
    // The site's address comes from the config. Without it there is no link to build, so webUrl
    // stays empty and the first step has to tell the user in words to open the admin.
    bare.config = Json::object();
    const auto noSite = adapter->buildHandoff(v, bare);
    ASSERT_TRUE(noSite);
    EXPECT_FALSE(noSite->webUrl);
    EXPECT_TRUE(noSite->instructions.startsWith(q("1. Open your EmDash admin and start a new post.")));
}

} // namespace
} // namespace pelmora::testing
