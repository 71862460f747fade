/*
 * Drives the Ghost adapter through publishing, cancelling and looking up posts, and checks both
 * the result it returns and the requests the site got. A test builds a post variant, scripts or
 * prepares the fake site where the normal answer is not wanted, runs the adapter and compares. The
 * site's posts, request counts and log lines add up over a test, so later expectations include
 * what earlier steps did. Where the HTML has to be understood by Ghost, its own converter judges
 * it instead of a text comparison.
 */
#include "ghost_fixture.h"

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

class GhostPublishTest : public GhostTest { };

// Follows one post with a sound file and two images through upload and create: the first image
// becomes the feature image, and the other files become cards after the text.
TEST_F(GhostPublishTest, APlainPostTakesItsImagesFeatureImageAndSoundCard)
{
    PostVariant v = titled(q("  Morning notes "), q("First line\n\nSee https://example.com/a?b=1&c=2"));
    // The sound file stands first, so the test can tell the order of the uploads, which is the
    // post's, from the order in the HTML, where it comes last. The spaces around "Boat" must be
    // gone in the alternative text.
    v.media = { sound(q("s1")), media(q("one"), q("image/png"), 1000, q(" Boat ")), media(q("two"), q("image/jpeg")) };
    v.tags = { q("News"), q("Q&A") };
    v.extra = Json { { "excerpt", "Short" }, { "slug", "morning" }, { "canonicalUrl", "https://first.example/a" } };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    const QList<Json> sent = createdPosts();
    ASSERT_EQ(sent.size(), 1);
    const Json& post = sent[0];
    const QString images = apiUrl() + q("/content/images/2026/03/");
    const QString sounds = apiUrl() + q("/content/media/2026/03/");
    EXPECT_EQ(str(post["title"]), q("Morning notes"));
    EXPECT_EQ(str(post["status"]), q("published"));
    EXPECT_EQ(str(post["visibility"]), q("public"));
    // A post that goes out at once carries no time; the site sets it.
    EXPECT_FALSE(post.contains("published_at"));
    EXPECT_EQ(post["tags"], Json::parse(R"([{"name":"News"},{"name":"Q&A"}])"));
    // The fake builds the address from the file name in the form, so this also shows which upload
    // the adapter took the address from.
    EXPECT_EQ(str(post["feature_image"]), images + q("one.jpg"));
    EXPECT_EQ(str(post["feature_image_alt"]), q("Boat"));
    // The alternative text must not turn into a caption as well.
    EXPECT_FALSE(post.contains("feature_image_caption"));
    EXPECT_EQ(str(post["custom_excerpt"]), q("Short"));
    EXPECT_EQ(str(post["slug"]), q("morning"));
    EXPECT_EQ(str(post["canonical_url"]), q("https://first.example/a"));
    // The text, then the second image, then the sound file with its cover as the player's picture.
    const QString html = str(post["html"]);
    const qsizetype text = html.indexOf(q("First line"));
    const qsizetype second = html.indexOf(q("kg-card kg-image-card"));
    const qsizetype card = html.indexOf(q("<!--kg-card-begin: html-->"));
    // A missing piece gives -1 from indexOf. As the text must be at 0 or later, the chain also
    // fails when the image or the sound card is absent.
    EXPECT_TRUE(text >= 0 && text < second && second < card) << html.toStdString();
    EXPECT_TRUE(html.contains(images + q("two.jpg"))) << html.toStdString();
    // The feature image is shown above the post, so repeating it in the text would show it twice.
    EXPECT_FALSE(html.contains(images + q("one.jpg")));
    // The sound file has no caption of its own, so the one here is made of its tags, the artist
    // and the title.
    EXPECT_TRUE(html.contains(q("<figcaption>Lea \u2013 Morning</figcaption>"))) << html.toStdString();
    EXPECT_TRUE(html.endsWith(q("</figure>\n<!--kg-card-end: html-->"))) << html.toStdString();
    // Files go one after the other, in the post's order, the sound file under the name its tags give.
    EXPECT_EQ(fake.count("media/upload/"), 1);
    EXPECT_EQ(fake.count("images/upload/"), 2);
    // The numbers count the files of the post together, not per kind: the first image is 2 of 3
    // because the sound file was 1.
    EXPECT_EQ(statuses.filter(q("Uploading")),
        (QStringList { q("Uploading sound file 1 of 3"), q("Uploading image 2 of 3"), q("Uploading image 3 of 3") }));
    // Part 0 is the ref and part 1 the file. The name comes from the tags and not from s1.mp3.
    EXPECT_TRUE(multipartOf(fake.requestsTo("media/upload/")[0])[1].fileName.startsWith(q("Lea - Morning")));
    EXPECT_EQ(r.remoteId, str(fake.posts().last()["id"]));
    EXPECT_EQ(r.remoteUrl, str(fake.posts().last()["url"]));
    // A notice is for a success that left the post short of being live, so here there must be
    // none.
    EXPECT_FALSE(r.extras->notice);
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("Ghost post %1 created with status published").arg(*r.remoteId)));
}

TEST_F(GhostPublishTest, GhostsEditorReadsTheCardsWeSend)
{
    // Stands before any publish, so a skipped test has sent nothing and leaves no tokens to check.
    PELMORA_NEEDS_NPM(q("@tryghost/kg-html-to-lexical"));
    // The angle brackets are part of the text. Unescaped they would be read as a tag, and the
    // words would be lost from the paragraph.
    PostVariant v = titled(q("Cards"), q("Hello <there>"));
    v.media = { media(q("one"), q("image/png")), media(q("two"), q("image/png"), 1000, q("Harbour")), sound(q("s1")) };
    ASSERT_TRUE(publish(v).success);
    const Json cards = ghostOracle(Json { { "do", "lexical" }, { "html", toStd(str(createdPosts().last()["html"])) } });
    // Three files and a text give three cards, not four, because the first image is the feature
    // image and is no part of the HTML.
    ASSERT_EQ(cards.size(), 3u) << cards.dump();
    EXPECT_EQ(cards[0]["type"], "paragraph");
    EXPECT_EQ(cards[1]["type"], "image");
    EXPECT_EQ(cards[1]["alt"], "Harbour");
    EXPECT_EQ(cards[2]["type"], "html");
    EXPECT_NE(cards[2]["html"].get<std::string>().find("kg-audio-card"), std::string::npos);

    // An article: its image, its gallery and its sound file become Ghost's image, gallery and HTML cards.
    PostVariant a = titled(q("An article"));
    // The cover is named by the article, so "c" becomes the feature image and "i" stays in its
    // block. Four blocks then have to give four cards in the same order.
    a.article = ArticleDocument::fromJson(Json::parse(R"({
        "subtitle": "Below the title",
        "cover": { "mediaId": "c", "caption": "The cover" },
        "blocks": [
            { "id": "p1", "type": "paragraph", "spans": [ { "text": "Hello " }, { "text": "there", "marks": ["bold"] } ] },
            { "id": "i1", "type": "image", "media": { "mediaId": "i", "altText": "Boat" } },
            { "id": "g1", "type": "gallery", "items": [ { "mediaId": "g" }, { "mediaId": "h" } ] },
            { "id": "s1", "type": "audio", "media": { "mediaId": "s", "caption": "Listen" } }
        ] })"));
    a.media = { media(q("c"), q("image/png")), media(q("i"), q("image/png")), media(q("g"), q("image/png")),
        media(q("h"), q("image/png")), sound(q("s")) };
    ASSERT_TRUE(publish(a).success);
    const Json post = createdPosts().last();
    EXPECT_EQ(str(post["custom_excerpt"]), q("Below the title"));
    EXPECT_EQ(str(post["feature_image"]), apiUrl() + q("/content/images/2026/03/c.jpg"));
    EXPECT_EQ(str(post["feature_image_caption"]), q("The cover"));
    const Json article = ghostOracle(Json { { "do", "lexical" }, { "html", toStd(str(post["html"])) } });
    QStringList types;
    for (const Json& c : article)
        types << str(c["type"]);
    EXPECT_EQ(types, (QStringList { q("paragraph"), q("image"), q("gallery"), q("html") })) << article.dump();
    // Both pictures must share one gallery card; two image cards would mean that Ghost did not
    // recognise the gallery's markup.
    EXPECT_EQ(article[2]["images"].size(), 2u);
    EXPECT_NE(article[3]["html"].get<std::string>().find("<figcaption>Listen</figcaption>"), std::string::npos);
    EXPECT_NE(article[3]["html"].get<std::string>().find("kg-audio-thumbnail"), std::string::npos);
}

// With the ghostHtmlCard option the text and the sound file share a single pair of card markers.
// The sound figure must not bring its own pair, since an inner end marker would close the outer
// card early.
TEST_F(GhostPublishTest, OneHtmlCardHoldsTheWholePost)
{
    PostVariant v = titled(q("Card"), q("Text"));
    v.media = { sound(q("s1")) };
    v.extra = Json { { "ghostHtmlCard", true } };
    ASSERT_TRUE(publish(v).success);
    const QString html = str(createdPosts().last()["html"]);
    EXPECT_EQ(html.count(q("<!--kg-card-begin: html-->")), 1) << html.toStdString();
    EXPECT_TRUE(html.startsWith(q("<!--kg-card-begin: html-->\n<p>Text</p>")));
    EXPECT_TRUE(html.endsWith(q("</figure>\n<!--kg-card-end: html-->")));
}

// A refused cover costs only the picture, so the file is sent again without it. A refused key
// would fail the second time too, so that upload ends the publish.
TEST_F(GhostPublishTest, ACoverGhostRefusesIsLeftOutButARefusedKeyIsNotRetried)
{
    PostVariant v = titled(q("Sound"));
    v.media = { sound(q("s1")) };
    fake.refuseThumbnails(415);
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.toString().toStdString();
    // Two uploads for one file: the first with the cover is answered 415, the second without it is
    // taken.
    ASSERT_EQ(fake.count("media/upload/"), 2);
    // Gives the part names of the i-th media upload in the order they were sent, so the
    // comparisons below check the order as well.
    const auto partsOf = [this](int i) {
        QStringList names;
        for (const FormPart& p : multipartOf(fake.requestsTo("media/upload/")[i]))
            names << p.name;
        return names;
    };
    EXPECT_EQ(partsOf(0), (QStringList { q("ref"), q("file"), q("thumbnail") }));
    EXPECT_EQ(partsOf(1), (QStringList { q("ref"), q("file") }));
    EXPECT_FALSE(str(createdPosts().last()["html"]).contains(q("kg-audio-thumbnail")));
    EXPECT_TRUE(
        logLines(LogLevel::warn)
            .contains(q("Ghost refused the upload of s1.mp3 with its cover (HTTP 415); trying without the cover")));

    fake.refuseThumbnails(401);
    const PublishResult refused = publish(v);
    ASSERT_FALSE(refused.success);
    // The count goes on from the two uploads above, so 3 means one further attempt; a repeat
    // without the cover would make it 4.
    EXPECT_EQ(fake.count("media/upload/"), 3);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::auth);
    EXPECT_TRUE(refused.error->message.startsWith(q("Ghost sound file upload 1/1: Ghost rejected the Admin API key")))
        << refused.error->message.toStdString();
}

TEST_F(GhostPublishTest, StatusVisibilityAndScheduleOfThePost)
{
    // The milliseconds are set so that the sent time shows whether they were kept.
    const DateTime later = DateTime::utc(2030, 1, 2, 3, 4, 5, 678);
    // One row holds the post's options, visibility, time and account settings, and the status and
    // visibility they must lead to.
    struct Case {
        const char* what;
        Json extra;
        Visibility visibility;
        bool scheduled;
        Json config;
        bool draftArticle;
        QString status;
        std::optional<QString> visibilitySent;
    };
    // A valid option in the post comes first. After it a draft article or the account's draft
    // setting beats a set time, and with none of these the post is published. Visibility goes the
    // same way: a valid ghostVisibility wins, otherwise public and unlisted give "public", and
    // followers and private give "members".
    const std::vector<Case> cases = {
        { "a time makes it scheduled", Json::object(), Visibility::public_, true, Json::object(), false, q("scheduled"),
            q("public") },
        { "the account's draft", Json::object(), Visibility::unlisted, true, Json { { "defaultStatus", "draft" } },
            false, q("draft"), q("public") },
        { "a draft article", Json::object(), Visibility::followers, false, Json::object(), true, q("draft"),
            q("members") },
        { "the option wins", Json { { "status", "published" }, { "ghostVisibility", "paid" } }, Visibility::private_,
            false, Json { { "defaultStatus", "draft" } }, true, q("published"), q("paid") },
        { "scheduled without a time stays so", Json { { "status", "scheduled" } }, Visibility::public_, false,
            Json::object(), false, q("scheduled"), q("public") },
        { "unknown values count as unset", Json { { "status", "later" }, { "ghostVisibility", "friends" } },
            Visibility::private_, false, Json::object(), false, q("published"), q("members") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostVariant v = titled(q("T"));
        v.extra = c.extra;
        v.visibility = c.visibility;
        if (c.scheduled)
            v.scheduledAt = later;
        // An empty article marked as a draft is enough, because just its status is looked at here.
        if (c.draftArticle) {
            v.article = ArticleDocument {};
            v.article->status = ArticleStatus::draft;
        }
        // These two are static and send nothing, so the table needs no site; the publishes below
        // show that the values reach the request.
        EXPECT_EQ(GhostAdapter::status(v, account(c.config)), c.status);
        EXPECT_EQ(GhostAdapter::visibility(v), c.visibilitySent);
    }

    // Ghost holds a post with a time and publishes it then; a draft with a time is sent without it.
    PostVariant held = titled(q("Later"));
    held.scheduledAt = later;
    const PublishResult r = publish(held);
    ASSERT_TRUE(r.success);
    // The result carries the time back, which tells the caller that the post is held and not yet
    // live.
    EXPECT_EQ(r.extras->scheduledFor, later);
    const Json sent = createdPosts().last();
    EXPECT_EQ(str(sent["status"]), q("scheduled"));
    EXPECT_EQ(str(sent["published_at"]), q("2030-01-02T03:04:05.678Z"));
    EXPECT_EQ(statuses.last(), q("Scheduling the post"));

    // The same post with its time, but the account's setting makes it a draft: the time must
    // vanish from both the request and the result, or the caller would wait for a publication that
    // does not come.
    const PublishResult draft = publish(held, account(Json { { "defaultStatus", "draft" } }));
    ASSERT_TRUE(draft.success);
    EXPECT_FALSE(createdPosts().last().contains("published_at"));
    EXPECT_FALSE(draft.extras->scheduledFor);
    // A draft is no live post: the success says so.
    EXPECT_EQ(draft.extras->notice, q("The post is a draft on Ghost; it is not published yet."));
    fake.on("POST", "posts/",
        { FakeGhost::json(201, R"({"posts":[{"id":"6601a2b3c4d5e6f7a8b9ffff","status":"draft","url":"u"}]})") });
    // Here the adapter asked for "published" and the site answered "draft". The notice must follow
    // the answer, and its wording differs from that of a draft the user asked for.
    const PublishResult demoted = publish(titled(q("Now")));
    EXPECT_EQ(demoted.extras->notice, q("Ghost saved the post as a draft; it is not published yet."));
}

TEST_F(GhostPublishTest, WhatGhostCannotTakeFailsBeforeAnyUpload)
{
    PostVariant video = titled(q("Clip"));
    // The image stands before the video on purpose. If the video were noticed when its turn came,
    // the image would already be on the site.
    video.media = { media(q("one"), q("image/png")), media(q("v"), q("video/mp4")) };
    const PublishResult r = publish(video);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, PublishErrorKind::unsupported);
    EXPECT_EQ(r.error->message, q("PELMORA can only upload images to Ghost; remove the video or add it in Ghost"));
    // A title of spaces is empty once trimmed, so it counts as missing.
    PostVariant untitled = titled(q("   "));
    untitled.media = { media(q("one"), q("image/png")) };
    EXPECT_EQ(publish(untitled).error->message, q("Ghost posts need a title"));
    // Covers both publishes above, so it has to stay ahead of the scripted answers below, whose
    // publishes do send requests.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(logLines(LogLevel::warn).contains(q("Ghost publish failed: Ghost posts need a title")));

    // Answers that are not what Ghost sends are failures, never a success.
    fake.on("POST", "images/upload/", { FakeGhost::json(201, R"({"images":[]})") });
    // The upload was answered 201, yet its list of images is empty. The status alone must not
    // count as success, since the post would lack its picture.
    EXPECT_EQ(
        publish(titled(q("T")).copyWith({ .media = MediaList { media(q("one"), q("image/png")) } })).error->message,
        q("Ghost image upload 1/1: Ghost did not return an image URL"));
    fake.on("POST", "posts/",
        { Behaviour::reply(200, "<!doctype html><p>Welcome</p>", { { "Content-Type", "text/html" } }) });
    const PublishResult html = publish(titled(q("T")));
    // A web page with status 200 holds no post, so there is no id to report and the publish has to
    // fail.
    EXPECT_EQ(html.error->message, q("Ghost did not return the created post"));
    EXPECT_EQ(html.error->kind, PublishErrorKind::platform);
}

TEST_F(GhostPublishTest, ARevokedKeyNoLongerPublishes)
{
    // The site drops the key, but the account still signs with it. The signature stays right, so
    // the check after the test passes while the site answers 401.
    fake.forget(ghostKeyId);
    const PublishResult r = publish(titled(q("After deleting the integration")));
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, PublishErrorKind::auth);
    // The message keeps Ghost's own reason and adds what the user can do about it.
    EXPECT_EQ(r.error->message,
        q("Ghost post: Ghost rejected the Admin API key: Unknown Admin API Key. If you deleted or regenerated the "
          "integration key, reconnect with the new one."));
    EXPECT_TRUE(fake.posts().isEmpty());
}

// Schedules a post, removes it by the id in its publish result and then goes through the answers
// that a later removal can meet.
TEST_F(GhostPublishTest, AHeldPostIsTakenBack)
{
    PostVariant v = titled(q("Later"));
    v.scheduledAt = DateTime::utc(2030, 1, 2);
    const PublishResult held = publish(v);
    ASSERT_TRUE(held.extras->scheduledFor);
    auto context = makeContext();
    run(adapter->cancelScheduled(held, account(), secrets(), *context));
    // The fake drops the post from its list when the delete arrives, so an empty list shows that
    // the right id was sent.
    EXPECT_TRUE(fake.posts().isEmpty());
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("Ghost post %1 deleted").arg(*held.remoteId)));
    // Already gone: nothing to do.
    run(adapter->cancelScheduled(held, account(), secrets(), *context));
    // The second delete is answered 404 with Ghost's JSON error. The post is gone, as wanted, so
    // this ends without an exception.
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("Ghost post %1 no longer exists").arg(*held.remoteId)));
    // A page instead of the API is no answer about the post.
    fake.on("DELETE", "posts/" + held.remoteId->toUtf8() + '/',
        { Behaviour::reply(404, "<!doctype html><p>Not here</p>", { { "Content-Type", "text/html" } }) });
    // The status is 404 as above, but the body is a web page. Taking it for "already gone" would
    // report a post as removed that may still go out on its date.
    const PublishError page
        = failure<AdapterException>(adapter->cancelScheduled(held, account(), secrets(), *context)).error();
    EXPECT_EQ(page.kind, PublishErrorKind::configuration);
    EXPECT_TRUE(page.message.startsWith(q("Removing the scheduled Ghost post: 127.0.0.1 has no Ghost Admin API")));
    // An id of another kind is refused before any request.
    const qsizetype before = server.requests().size();
    // The id becomes part of the request path. The first value would lead to another route, the
    // empty one names no post, and the last has the right length of 24 but a "g", which is no hex
    // digit.
    for (const char* id : { "12/../site", "", "6601a2b3c4d5e6f7a8b9000g" }) {
        PublishResult odd = held;
        odd.remoteId = q(id);
        const PublishError e
            = failure<AdapterException>(adapter->cancelScheduled(odd, account(), secrets(), *context)).error();
        EXPECT_EQ(e.kind, PublishErrorKind::configuration);
        EXPECT_EQ(e.message,
            q("PELMORA does not know which Ghost post holds this schedule; delete it in Ghost under "
              "Posts > Scheduled"));
    }
    // Compares with the count taken before the loop, since the earlier deletes are still in the
    // list.
    EXPECT_EQ(server.requests().size(), before);
}

// Ghost takes no idempotency key. A create cut off after it may have reached the site is never repeated on
// its own; a retry first looks among the site's latest posts, drafts and scheduled ones included, for the
// title, made in the attempt's time.
TEST_F(GhostPublishTest, ACutOffCreateIsLookedForBeforeARetry)
{
    // Tells the caller that a retry must go through findPublished() first, the order the rest of
    // this test follows.
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
    // Holds the time of the attempt, against which the creation times of the site's posts are
    // measured below.
    const CreateAttempt attempt { q("a1b2c3"), time.clock()() };
    PostVariant v = titled(q("Only once"));
    v.extra = Json { { "status", "draft" } };
    // The site makes the post, but the answer is cut off on the way back.
    fake.on("POST", "posts/", { Behaviour::of(Behaviour::Mode::truncated) });
    AdapterContextOptions options;
    options.attempt = attempt;
    auto context = makeContext(options);
    const PublishResult cut = run(adapter->publish(v, account(), secrets(), *context));
    ASSERT_FALSE(cut.success);
    // The request went out and its answer broke off, so the adapter cannot know whether a post was
    // made. It has to say so and must not offer the error as one to simply retry.
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->message.toStdString();
    EXPECT_FALSE(cut.error->retryable);
    // One request shows that the adapter did not repeat the create by itself.
    EXPECT_EQ(fake.count("posts/"), 1);

    // What the site holds: someone else's post of that title from before the attempt, and ours as a draft.
    fake.hold(q("Only once"), q("published"), attempt.at - 2h);
    // Made in the right time but with another title, so the time alone must not be enough for a
    // match.
    fake.hold(q("Something else"), q("published"), attempt.at + 1min);
    // Two spaces in the title, where the variant has one: titles have to match apart from such
    // differences in spacing. The scripted answer stored no post, so this one stands for the
    // result of the cut-off create.
    fake.hold(q("Only  once"), q("draft"), attempt.at + 20s);
    const QString ours = str(fake.posts().last()["id"]);
    const auto found = run(adapter->findPublished(v, account(), secrets(), attempt, *context));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->success);
    // Of the three posts, two have the title and two fall after the attempt, but just this one
    // meets both conditions.
    EXPECT_EQ(found->remoteId, ours);
    const QByteArray asked = fake.requestsTo("posts/", "GET").last().target;
    // The filter is percent-encoded in the request, so it is decoded before the comparison.
    // Without the statuses the site would list published posts alone, and the draft would not be
    // found.
    EXPECT_TRUE(QUrl::fromPercentEncoding(asked).contains(q("filter=status:[draft,published,scheduled]")))
        << asked.toStdString();
    EXPECT_TRUE(QUrl::fromPercentEncoding(asked).contains(q("order=created_at desc")));

    // A title that is not there: the attempt is made again.
    EXPECT_FALSE(run(adapter->findPublished(titled(q("Never sent")), account(), secrets(), attempt, *context)));
    // Posts that do not reach back to the attempt cannot tell.
    for (int i = 0; i < GhostAdapter::lookupPageSize * GhostAdapter::lookupPages; ++i)
        fake.hold(q("Busy %1").arg(i), q("published"), attempt.at + 25min - std::chrono::seconds(i));
    // The busy posts fill the pages the lookup reads. They start 25 minutes after the attempt and
    // go back one second each, which leaves room for 1500 before its time is reached. The lookup
    // therefore cannot see as far back as the attempt and has to fail; an empty result would lead
    // to a second post.
    const PublishError unsure = failure<AdapterException>(
        adapter->findPublished(titled(q("Never sent")), account(), secrets(), attempt, *context))
                                    .error();
    EXPECT_TRUE(unsure.message.startsWith(q("PELMORA looked at your latest"))) << unsure.message.toStdString();
    // The one create is the cut-off one from the start; the lookups sent GET requests and made no
    // post.
    EXPECT_EQ(fake.count("posts/", "POST"), 1);
}

} // namespace

// Goes through the places where an upload's answer gives an address: the image, the media file and
// the media file's thumbnail.
TEST_F(GhostPublishTest, AnUploadAnswerOfAnotherSchemeNeverReachesThePost)
{
    // The post's feature image, figures and sound cards take the address the upload answered as it is: one of
    // another scheme would have the post run or show what the site chose.
    struct Case {
        const char* route;
        const char* answer;
        // Chooses the attached file, which has to fit the route: a sound file for the media
        // upload, an image for the other.
        bool sound;
    };
    // The raw strings use the delimiter j because the JSON holds a parenthesis followed by a
    // quote, which would end a plain raw string. The \t is therefore left for the JSON parser,
    // which makes it a tab inside the scheme. In the last row the file's own address is fine and
    // the thumbnail's is not, so both have to be checked.
    const Case cases[] = {
        { "images/upload/", R"j({"images":[{"url":"javascript:alert(1)","ref":null}]})j", false },
        { "images/upload/", R"j({"images":[{"url":"&#106;avascript:alert(1)","ref":null}]})j", false },
        { "images/upload/", R"j({"images":[{"url":"data:image/svg+xml,<svg onload=alert(1)>","ref":null}]})j", false },
        { "media/upload/", R"j({"media":[{"url":"java\tscript:alert(1)","ref":null}]})j", true },
        { "media/upload/",
            R"j({"media":[{"url":"https://ghost.example/a.mp3","thumbnail_url":"javascript:alert(1)"}]})j", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fake.on("POST", c.route, { FakeGhost::json(201, c.answer) });
        PostVariant v = titled(q("Pictures"));
        v.media = { c.sound ? sound(q("s1")) : media(q("one"), q("image/png")) };
        const PublishResult r = publish(v);
        // The upload itself was answered 201, so the failure has to come from the adapter looking
        // at the address.
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, PublishErrorKind::platform);
        EXPECT_TRUE(r.error->message.contains(q("not a web address"))) << r.error->message.toStdString();
        // The list covers the rows so far, so a post created by an earlier row would show here as
        // well.
        EXPECT_TRUE(createdPosts().isEmpty());
    }
}

} // namespace pelmora::testing
