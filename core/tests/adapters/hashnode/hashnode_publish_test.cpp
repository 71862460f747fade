#include "hashnode_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

class HashnodePublishTest : public FindPublishedTest<HashnodeTest> {
protected:
    PostVariant threeImages(Json extra = Json::object())
    {
        PostVariant v = titled(q("Three"), q("Body text"));
        v.media = { media(q("a"), q("image/jpeg"), 1000, q("First")),
            media(q("b"), q("image/png"), 1000, q("[Second]")), media(q("c"), q("image/webp"), 1000, q("Third")) };
        v.extra = std::move(extra);
        return v;
    }
    static QString cdn(int n) { return q("https://cdn.hashnode.com/res/hashnode/image/uploads/%1/image").arg(n); }
};

// One post: every image through the slot, the PUT of its bytes and the confirmation, then one publishPost.
// Every document and its variables are judged against Hashnode's schema at the end of each test.
TEST_F(HashnodePublishTest, APlainPostWithImagesTakesTheFirstAsTheCover)
{
    struct Case {
        const char* name;
        Json extra;
        std::optional<QString> cover;
        QString markdown;
    };
    const QList<Case> cases = {
        { "no options", Json::object(), cdn(1), q("Body text\n\n![Second](%1)\n\n![Third](%2)").arg(cdn(2), cdn(3)) },
        { "the first photo not the cover", Json { { "coverFromFirstImage", false } }, std::nullopt,
            q("Body text\n\n![First](%1)\n\n![Second](%2)\n\n![Third](%3)").arg(cdn(5), cdn(6), cdn(7)) },
        { "a cover of its own", Json { { "coverImageUrl", " https://example.org/cover.png " } },
            q("https://example.org/cover.png"),
            q("Body text\n\n![First](%1)\n\n![Second](%2)\n\n![Third](%3)").arg(cdn(9), cdn(10), cdn(11)) },
    };
    int published = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(threeImages(c.extra));
        ASSERT_TRUE(r.success) << r.error->message.toStdString();
        ++published;
        ASSERT_EQ(inputs().size(), published);
        const Json input = inputs().last();
        EXPECT_EQ(stringOf(input["contentMarkdown"]), c.markdown) << input.dump();
        if (c.cover) {
            EXPECT_EQ(stringOf(input["coverImageOptions"]["coverImageURL"]), *c.cover);
        } else {
            EXPECT_FALSE(input.contains("coverImageOptions"));
        }
        EXPECT_EQ(r.remoteId, stringOf(fake.posts().last()["id"]));
        EXPECT_EQ(r.remoteUrl, stringOf(fake.posts().last()["url"]));
    }
    // Three requests an image, in order; the bytes as read, with their type.
    EXPECT_EQ(fake.uploads().size(), 9);
    EXPECT_EQ(fake.uploads().first().header("content-type"), "image/jpeg");
    EXPECT_EQ(fake.uploads().first().body, QByteArray(1000, 'x'));
    EXPECT_EQ(stringOf(fake.variablesOf(q("CreateImageUpload")).at(1)["input"]["contentType"]), q("image/png"));
    EXPECT_TRUE(logLines(LogLevel::info).contains(q("Published Hashnode post ") + stringOf(fake.posts().last()["id"])));
}

TEST_F(HashnodePublishTest, ThePostInputCarriesTheOptionsAndTheArticlesFields)
{
    PostVariant v = titled(q("  Spaced title  "), q("Words"));
    v.tags = { q("C++"), q("c"), q("Qt 6"), q("qt-6"), q("!!!") };
    v.extra = Json { { "subtitle", " A subtitle " }, { "slug", "my-post" }, { "canonicalUrl", "https://ada.example/p" },
        { "disableComments", true } };
    ASSERT_TRUE(publish(v).success);
    const Json input = inputs().last();
    EXPECT_EQ(stringOf(input["publicationId"]), blogId);
    EXPECT_EQ(stringOf(input["title"]), q("Spaced title"));
    EXPECT_EQ(stringOf(input["subtitle"]), q("A subtitle"));
    EXPECT_EQ(stringOf(input["slug"]), q("my-post"));
    EXPECT_EQ(stringOf(input["originalArticleURL"]), q("https://ada.example/p"));
    EXPECT_EQ(input["disableComments"], Json(true));
    EXPECT_EQ(input["tags"], Json::parse(R"([{"slug":"c","name":"C++"},{"slug":"qt-6","name":"Qt 6"}])"));

    // "disableComments" only for the boolean true; nothing set, nothing sent.
    v.extra = Json { { "disableComments", "yes" } };
    v.tags.clear();
    ASSERT_TRUE(publish(v).success);
    for (const char* key : { "disableComments", "tags", "subtitle", "slug", "originalArticleURL", "coverImageOptions" })
        EXPECT_FALSE(inputs().last().contains(key)) << key;
}

TEST_F(HashnodePublishTest, TagSlugs)
{
    QStringList many;
    for (int i = 1; i <= 16; ++i)
        many << q("tag%1").arg(i);
    struct Case {
        const char* name;
        QStringList tags;
        QStringList slugs;
    };
    const QList<Case> cases = {
        { "case and punctuation give one slug", { q("Web Dev"), q("web-dev"), q("WEB.DEV") }, { q("web-dev") } },
        { "punctuation only is skipped", { q("..."), q("--"), q("ok") }, { q("ok") } },
        { "letters outside Latin script", { q("Ελληνικά κείμενα"), q("日本語"), q("\U0001D538lgebra") },
            { q("ελληνικά-κείμενα"), q("日本語"), q("\U0001D538lgebra") } },
        { "leading and trailing runs", { q("  #hash tag!  ") }, { q("hash-tag") } },
        { "a sixteenth slug is dropped", many, many.mid(0, 15) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList slugs;
        for (const HashnodeTag& tag : HashnodeAdapter::tagsOf(c.tags))
            slugs << tag.slug;
        EXPECT_EQ(slugs, c.slugs);
    }
}

TEST_F(HashnodePublishTest, AnArticleIsRenderedAndItsCoverIsAnUploadedImage)
{
    PostVariant v = titled(q("Article"), q("ignored"));
    v.article = ArticleDocument::fromJson(Json::parse(R"({
        "subtitle": "From the article",
        "cover": { "mediaId": "pic" },
        "blocks": [
            { "id": "h1", "type": "heading", "level": 1, "spans": [ { "text": "Hello" } ] },
            { "id": "p1", "type": "paragraph", "spans": [ { "text": "Some words." } ] },
            { "id": "i1", "type": "image", "media": { "mediaId": "pic", "altText": "A boat" } }
        ] })"));
    v.media = { media(q("pic"), q("image/png")) };
    ASSERT_TRUE(publish(v).success);
    Json input = inputs().last();
    EXPECT_EQ(stringOf(input["subtitle"]), q("From the article"));
    EXPECT_EQ(stringOf(input["coverImageOptions"]["coverImageURL"]), cdn(1));
    EXPECT_TRUE(stringOf(input["contentMarkdown"]).contains(q("# Hello"))) << input.dump();
    EXPECT_TRUE(stringOf(input["contentMarkdown"]).contains(cdn(1))) << input.dump();

    // A video as the cover gives none.
    v.media = { media(q("pic"), q("video/mp4")) };
    ASSERT_TRUE(publish(v).success);
    EXPECT_FALSE(inputs().last().contains("coverImageOptions")) << inputs().last().dump();
}

TEST_F(HashnodePublishTest, RefusedUploadsAndAnswers)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        PublishErrorKind kind;
        QString message;
    };
    const QList<Case> cases = {
        { "no upload address",
            [this] {
                fake.onOperation(
                    q("CreateImageUpload"), { FakeHashnode::data(Json { { "createImageUploadURL", nullptr } }) });
            },
            PublishErrorKind::platform, q("Hashnode image 1/1: Hashnode returned no upload URL") },
        { "an expired link",
            [this] {
                fake.on("PUT", "/upload/uploads/1/image", { Behaviour::reply(403, "<Error>AccessDenied</Error>") });
            },
            PublishErrorKind::platform, q("Hashnode image 1/1: the upload link was refused (expired?)") },
        { "a refused confirmation",
            [this] {
                fake.onOperation(q("ConfirmImageUpload"),
                    { FakeHashnode::data(Json { { "confirmImageUpload", { { "ok", false } } } }) });
            },
            PublishErrorKind::validation, q("Hashnode image 1/1: Hashnode refused the image (larger than 8 MB?)") },
        { "errors and no data",
            [this] {
                fake.onOperation(q("PublishPost"),
                    { FakeHashnode::errors(Json::array({ Json {
                        { "message", "Publication not found" }, { "extensions", { { "code", "NOT_FOUND" } } } } })) });
            },
            PublishErrorKind::configuration, q("Hashnode post: the publication was not found; reconnect the account") },
        { "data without a post",
            [this] {
                fake.onOperation(
                    q("PublishPost"), { FakeHashnode::data(Json { { "publishPost", { { "post", nullptr } } } }) });
            },
            PublishErrorKind::platform, q("Hashnode did not return the new post") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.onOperation(q("CreateImageUpload"), {});
        fake.onOperation(q("ConfirmImageUpload"), {});
        fake.onOperation(q("PublishPost"), {});
        c.script();
        PostVariant v = titled(q("With a picture"));
        v.media = { media(q("a")) };
        const PublishResult r = publish(v);
        EXPECT_TRUE(failedWith(r, c.kind, c.message));
        EXPECT_TRUE(logLines(LogLevel::warn).contains(q("Hashnode publish failed: ") + c.message));
    }
}

TEST_F(HashnodePublishTest, ChecksBeforeAnythingIsSent)
{
    EXPECT_TRUE(failedWith(publish(titled(q("T")), atTier(account(), PlatformTier::handoff)),
        PublishErrorKind::unsupported, q("Hand-off accounts publish through the Hashnode editor")));
    auto context = makeContext();
    EXPECT_TRUE(failedWith(run(adapter->publish(titled(q("T")), account(), {}, *context)), PublishErrorKind::auth,
        q("No Hashnode token stored; reconnect the account")));
    EXPECT_TRUE(
        failedWith(publish(post(q("no title"))), PublishErrorKind::validation, q("Hashnode posts need a title")));
    ConnectedAccount elsewhere = account(Json { { "endpoint", "http://gql.example.net/" } });
    EXPECT_TRUE(failedWith(publish(titled(q("T")), elsewhere), PublishErrorKind::configuration,
        q("PELMORA sends the Hashnode token to gql.example.net only over https://; reconnect the account, or set the "
          "API endpoint (advanced) to Hashnode's GraphQL address")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HashnodePublishTest, Validation)
{
    const auto codes
        = [this](const PostVariant& v, const ConnectedAccount& a) { return issueCodes(adapter->validate(v, a)); };
    const auto sized = [](qsizetype arrayBytes) {
        // ["<text>",""] is 7 bytes besides the text.
        return titled(QString(), QString(arrayBytes - 7, u'a'));
    };
    PostVariant fits = sized(100352);
    fits.title = QString();
    EXPECT_EQ(HashnodeAdapter::requestBytes(fits), 102400);
    EXPECT_FALSE(issueCodes(adapter->validate(fits, account())).contains(q("hashnode.too_large")));
    PostVariant over = sized(100353);
    const ValidationIssues overIssues = adapter->validate(over, account());
    ASSERT_TRUE(issueCodes(overIssues).contains(q("hashnode.too_large")));
    for (const ValidationIssue& i : overIssues)
        if (i.code == u"hashnode.too_large") {
            EXPECT_EQ(i.message, q("The article is about 100 KB; Hashnode accepts requests up to 100 KB"));
        }
    PostVariant big = titled(QString(), QString(150000 - 7, u'a'));
    for (const ValidationIssue& i : adapter->validate(big, account()))
        if (i.code == u"hashnode.too_large") {
            EXPECT_EQ(i.message, q("The article is about 148 KB; Hashnode accepts requests up to 100 KB"));
        }
    // Quotes and backslashes count twice, other characters their UTF-8 bytes.
    PostVariant escaped = titled(q("\"\\"), q("é"));
    EXPECT_EQ(HashnodeAdapter::requestBytes(escaped), qint64(std::string(R"(["é","\"\\"])").size()) + 2048);

    PostVariant svg = titled(q("T"));
    svg.media = { media(q("s"), q("image/svg+xml")) };
    EXPECT_TRUE(codes(svg, account()).contains(q("media.svg")));
    EXPECT_TRUE(codes(svg, atTier(account(), PlatformTier::handoff)).contains(q("media.svg")));
    EXPECT_TRUE(codes(svg, atTier(account(), PlatformTier::handoff)).contains(q("media.handoff")));
    ConnectedAccount noBlog = account();
    noBlog.config.erase("publicationId");
    EXPECT_TRUE(codes(titled(q("T")), noBlog).contains(q("account.publication_missing")));
    EXPECT_FALSE(
        codes(titled(q("T")), atTier(noBlog, PlatformTier::handoff)).contains(q("account.publication_missing")));
}

TEST_F(HashnodePublishTest, TheHandOffPlan)
{
    PostVariant v = titled(q("My \"best\" post"), q("The article"));
    for (int i = 1; i <= 20; ++i)
        v.tags << q("t%1").arg(i);
    v.media = { media(q("a")) };
    const ConnectedAccount handoff = connectOn(*adapter, q("Hashnode"), PlatformTier::handoff, {}).account;
    const auto plan = adapter->buildHandoff(v, handoff);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->instructions,
        q("1. PELMORA opens Hashnode: go to your blog dashboard and start a new draft. Your article is on the "
          "clipboard.\n"
          "2. Paste it into the editor and type the title \"My \"best\" post\".\n"
          "3. Add the tags t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, upload your images, then "
          "press "
          "**Publish**."));
    EXPECT_EQ(plan->copyText, q("The article"));
    EXPECT_EQ(plan->webUrl, HashnodeAdapter::homepage);
    EXPECT_EQ(plan->method, HandoffMethod::manual);
    EXPECT_TRUE(plan->note);
    const auto plain = adapter->buildHandoff(post(q("Words")), handoff);
    EXPECT_EQ(plain->instructions,
        q("1. PELMORA opens Hashnode: go to your blog dashboard and start a new draft. Your article is on the "
          "clipboard.\n"
          "2. Paste it into the editor.\n3. Add tags, then press **Publish**."));
    EXPECT_FALSE(plain->note);
}

// Exactly once. Hashnode takes no idempotency key: a publishPost whose answer is lost is never sent again on its
// own, and a retry first looks among the publication's latest posts for the title, published in the attempt's
// time (the rule of `findPublished`).
TEST_F(HashnodePublishTest, ACutOffPublishIsLookedForBeforeARetry)
{
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
    fake.cutAnswerOf(q("PublishPost"));
    AdapterContextOptions options;
    options.attempt = CreateAttempt { q("a1b2c3"), time.clock()() };
    const PublishResult cut = publish(titled(q("Only once")), account(), options);
    ASSERT_FALSE(cut.success);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->message.toStdString();
    EXPECT_FALSE(cut.error->retryable);
    ASSERT_EQ(fake.posts().size(), 1);
    const QString ours = stringOf(fake.posts().last()["id"]);

    // Someone's post of that title long before, and another after ours.
    fake.hold(q("Something else"), time.clock()() + 1min);
    const CreateAttempt attempt { q("a1b2c3"), time.clock()() };
    const auto found = find(titled(q("Only  once")), account(), attempt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, ours);
    EXPECT_EQ(fake.countOf(q("PublishPost")), 1);
    // A title that is not there: the attempt is made again.
    EXPECT_FALSE(find(titled(q("Never sent")), account(), attempt));
    // Posts that do not reach back to the attempt cannot tell.
    for (int i = 0; i < HashnodeAdapter::lookupPageSize * HashnodeAdapter::lookupPages; ++i)
        fake.hold(q("Busy %1").arg(i), time.clock()() + 25min - std::chrono::seconds(i));
    auto context = makeContext();
    const PublishError unsure = failure<AdapterException>(
        adapter->findPublished(titled(q("Never sent")), account(), secrets(), attempt, *context))
                                    .error();
    EXPECT_TRUE(unsure.message.startsWith(q("PELMORA looked at your latest"))) << unsure.message.toStdString();
    // Cursors led from page to page.
    const QList<Json> pages = fake.variablesOf(q("PelmoraOwnPosts"));
    EXPECT_EQ(stringOf(pages.last()["after"]), q("40"));
}

// Errors beside data win: the publish fails with Hashnode's words. But data that names a new post says the post
// may well be live, so the failure is an unknown outcome, which a retry looks for before it posts again.
TEST_F(HashnodePublishTest, ErrorsBesideANewPostFailButAreLookedForBeforeARetry)
{
    const DateTime at = time.clock()();
    fake.hold(q("Half done"), at);
    const Json data { { "publishPost",
        { { "post", { { "id", fake.posts().last()["id"] }, { "slug", "half-done" } } } } } };
    fake.onOperation(q("PublishPost"),
        { FakeHashnode::errors(Json::array({ Json { { "message", "Newsletter could not be sent" },
                                   { "extensions", { { "code", "INTERNAL_SERVER_ERROR" } } } } }),
            data) });
    const PublishResult r = publish(titled(q("Half done")));
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->message, q("Hashnode post: Newsletter could not be sent"));
    EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
    EXPECT_FALSE(r.error->retryable);
    const auto found = find(titled(q("Half done")), account(), CreateAttempt { q("k"), at });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, stringOf(fake.posts().last()["id"]));

    // Errors beside data that names no post: a plain failure, retried as the table says.
    fake.onOperation(q("PublishPost"),
        { FakeHashnode::errors(
            Json::array({ Json { { "message", "boom" }, { "extensions", { { "code", "INTERNAL_SERVER_ERROR" } } } } }),
            Json { { "publishPost", nullptr } }) });
    const PublishResult plain = publish(titled(q("Other")));
    ASSERT_FALSE(plain.success);
    EXPECT_FALSE(plain.error->outcomeUnknown.value_or(false));
    EXPECT_TRUE(plain.error->retryable);
}

} // namespace
} // namespace pelmora::testing
