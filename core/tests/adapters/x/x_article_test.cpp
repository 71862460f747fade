// X Articles through the adapter against the fake X: the photos up first, the Article saved as a draft and
// published, the draft alone when the article is one, and a publish that fails leaving the one draft that a
// retry publishes.

#include "x_fixture.h"

#include "model/post.h"

namespace pelmora {
namespace {

using testing::Behaviour;

class XArticleTest : public testing::XTest {
protected:
    /// An article post with a photo, a GIF and a video, each in a block of its own.
    static PostVariant articlePost(std::optional<QString> title = QStringLiteral("  Notes from the coast "))
    {
        PostVariant v = post(QStringLiteral("The short version"));
        v.title = std::move(title);
        v.extra = { { "xArticle", true } };
        v.media = { media(QStringLiteral("shore")), media(QStringLiteral("waves"), QStringLiteral("image/gif")),
            media(QStringLiteral("clip"), QStringLiteral("video/mp4")) };
        ArticleDocument article;
        article.blocks = { ArticleParagraph::plain(QStringLiteral("intro"), QStringLiteral("We walked the shore.")),
            ArticleImage {
                QStringLiteral("i1"), ArticleMediaRef { QStringLiteral("shore"), QStringLiteral("Low tide") } },
            ArticleImage { QStringLiteral("i2"), ArticleMediaRef { QStringLiteral("waves") } },
            ArticleVideo { QStringLiteral("v1"), ArticleMediaRef { QStringLiteral("clip") } } };
        v.article = article;
        return v;
    }
    static PostVariant draftPost()
    {
        PostVariant v = articlePost();
        v.article->status = ArticleStatus::draft;
        return v;
    }
    /// The media items of the image entities of a saved draft, as "category:id".
    static QStringList imagesOf(const Json& draft)
    {
        QStringList out;
        for (const Json& entity : draft["content_state"]["entities"])
            if (entity["value"]["type"] == "image")
                for (const Json& item : entity["value"]["data"]["media_items"])
                    out << toQString(
                        item["media_category"].get<std::string>() + ":" + item["media_id"].get<std::string>());
        return out;
    }
    void photosAnswer() { fake.on("/2/media/upload", { fake.uploaded("901"), fake.uploaded("902") }); }
};

TEST_F(XArticleTest, AnArticleIsSavedAsADraftWithItsPhotosThenPublished)
{
    photosAnswer();
    fake.on("/2/articles/draft", { fake.draft("1146654567674912769") });
    fake.on("/2/articles/1146654567674912769/publish", { fake.published("1900000000000000001") });
    const PublishResult result = publish(articlePost());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, u"1900000000000000001");
    EXPECT_EQ(result.remoteUrl, QStringLiteral("http://127.0.0.1:1/pelmora_test/status/1900000000000000001"));
    EXPECT_FALSE(result.extras->notice);

    // The photo and the GIF go up, the video does not; the draft names them by X's ids, under the trimmed title.
    EXPECT_EQ(fake.count("/2/media/upload"), 2);
    EXPECT_EQ(fake.count("/2/media/upload/initialize"), 0);
    ASSERT_EQ(fake.drafts().size(), 1);
    const Json draft = fake.drafts().first();
    EXPECT_EQ(draft["title"], "Notes from the coast");
    EXPECT_EQ(imagesOf(draft), (QStringList { QStringLiteral("tweet_image:901"), QStringLiteral("tweet_gif:902") }));
    EXPECT_EQ(draft["content_state"]["blocks"][0]["text"], "We walked the shore.");
    // The rendered text goes out as it is: a JSON body in its compact form.
    const testing::ReceivedRequest sent = fake.requestsTo("/2/articles/draft").first();
    EXPECT_EQ(sent.body.toStdString(), draft.dump());
    EXPECT_EQ(sent.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(fake.bodiesOf("/2/articles/1146654567674912769/publish"), QList<Json> { Json::object() });
    EXPECT_EQ(fake.count("/2/tweets"), 0) << "the short version is not posted beside the Article";
    EXPECT_TRUE(statuses.contains(QStringLiteral("Publishing the X Article")));
    EXPECT_TRUE(logLines(LogLevel::info)
                    .contains(QStringLiteral("X Article 1146654567674912769 published as post 1900000000000000001")));
}

TEST_F(XArticleTest, ADraftArticleIsOnlySavedAndTheResultSaysSo)
{
    photosAnswer();
    fake.on("/2/articles/draft", { fake.draft("77") });
    const PublishResult result = publish(draftPost());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, u"77");
    EXPECT_FALSE(result.remoteUrl);
    EXPECT_EQ(result.extras->notice, QStringLiteral("The Article is saved as a draft on X."));
    EXPECT_EQ(fake.count("/2/articles/draft"), 1);
    EXPECT_EQ(fake.count("/2/articles/77/publish"), 0);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Saving the X Article draft")));
    EXPECT_TRUE(logLines(LogLevel::info).contains(QStringLiteral("X Article draft 77 saved")));
}

TEST_F(XArticleTest, AnArticleWithoutATitleFailsBeforeAnythingIsSent)
{
    for (const std::optional<QString>& title :
        { std::optional<QString>(), std::optional<QString>(QStringLiteral(" ")) }) {
        const PublishResult result = publish(articlePost(title));
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
        EXPECT_FALSE(result.error->retryable);
        EXPECT_EQ(result.error->message, QStringLiteral("X Articles need a title"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(XArticleTest, WithoutTheOptionTheShortVersionIsPosted)
{
    fake.on("/2/tweets", { fake.post("1001") });
    PostVariant v = articlePost();
    v.media.clear();
    v.extra = { { "xArticle", "true" } }; // not a switch's value: counts as off
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(fake.posts().first()["text"], "The short version");
    EXPECT_EQ(fake.count("/2/articles/draft"), 0);
}

TEST_F(XArticleTest, FailuresBeforeTheDraftIsSavedLeaveNothingToResume)
{
    struct Case {
        const char* name;
        QByteArray path;
        Behaviour answer;
        PublishErrorKind kind;
        QString start;
    };
    const Case cases[] = {
        { "a refused photo", "/2/media/upload", fake.error(QStringLiteral("unsupported-media-type"), 415),
            PublishErrorKind::validation, QStringLiteral("X rejected the post: Unsupported media type") },
        { "a refused draft", "/2/articles/draft", fake.error(QStringLiteral("client-forbidden"), 403),
            PublishErrorKind::platform, QStringLiteral("X refused the request: ") },
        { "a draft without an id", "/2/articles/draft", fake.json(200, R"({"data":{"title":"Notes"}})"),
            PublishErrorKind::platform, QStringLiteral("X saved the Article but returned no id") },
        { "X out of reach", "/2/articles/draft", Behaviour::of(Behaviour::Mode::resetMidBody),
            PublishErrorKind::network, QStringLiteral("Could not reach X: ") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        photosAnswer();
        fake.on("/2/articles/draft", { fake.draft("55") });
        fake.on(c.path, { c.answer });
        const PublishResult result = publish(articlePost());
        ASSERT_TRUE(result.error) << result.toString().toStdString();
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_TRUE(result.error->message.startsWith(c.start)) << result.error->message.toStdString();
        EXPECT_TRUE(result.allRemoteIds().isEmpty());
    }
    EXPECT_EQ(fake.count("/2/articles/55/publish"), 0);
}

// X keeps a draft whose publish fails. The result carries it, not as a live post, and the retry the engine
// makes from it (the ids already posted handed back) publishes that draft: one draft on X, published once.
TEST_F(XArticleTest, APublishThatFailsKeepsItsDraftAndTheRetryPublishesIt)
{
    struct Case {
        const char* name;
        Behaviour answer;
        PublishErrorKind kind;
        QString start;
        bool unknown = false;
    };
    const Case cases[] = {
        { "no paid plan", fake.error(QStringLiteral("client-forbidden"), 403), PublishErrorKind::platform,
            QStringLiteral("X refused the request: When authenticating requests") },
        { "X in trouble", fake.error(QStringLiteral("service-unavailable"), 503), PublishErrorKind::network,
            QStringLiteral("X is having trouble (HTTP 503)") },
        { "the connection cut off", Behaviour::of(Behaviour::Mode::truncated), PublishErrorKind::network, QString(),
            true },
    };
    int draftId = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray id = QByteArray::number(++draftId);
        const QByteArray publishPath = "/2/articles/" + id + "/publish";
        photosAnswer();
        fake.on("/2/articles/draft", { fake.draft(id) });
        fake.on(publishPath, { c.answer });
        const int drafts = fake.count("/2/articles/draft");
        const int uploads = fake.count("/2/media/upload");

        PostVariant v = articlePost();
        const PublishResult broken = publish(v);
        ASSERT_FALSE(broken.success);
        ASSERT_TRUE(broken.error);
        EXPECT_EQ(broken.error->kind, c.kind);
        EXPECT_TRUE(broken.error->message.startsWith(c.start)) << broken.error->message.toStdString();
        EXPECT_EQ(broken.error->outcomeUnknown.value_or(false), c.unknown);
        EXPECT_FALSE(broken.remoteId) << "a draft is no post";
        EXPECT_FALSE(broken.remoteUrl);
        ASSERT_EQ(broken.extras->threadRemoteIds.size(), 1);
        PostTarget target;
        target.status = TargetStatus::failed;
        target.result = broken;
        EXPECT_TRUE(target.canResume());

        // The retry: the draft is published; nothing is uploaded or saved again.
        fake.on(publishPath, { fake.published("1900000000000000" + id) });
        const int publishes = fake.count(publishPath);
        v.postedThreadIds = broken.extras->threadRemoteIds;
        const PublishResult resumed = publish(v);
        ASSERT_TRUE(resumed.success) << resumed.toString().toStdString();
        EXPECT_EQ(resumed.remoteId, QString::fromLatin1("1900000000000000" + id));
        EXPECT_EQ(fake.count("/2/articles/draft") - drafts, 1);
        EXPECT_EQ(fake.count("/2/media/upload") - uploads, 2);
        EXPECT_EQ(fake.count(publishPath) - publishes, 1);
    }
    EXPECT_EQ(fake.count("/2/tweets"), 0);
}

// A draft saved from other words is not published: the retry after an edit saves the article again.
TEST_F(XArticleTest, ARetryAfterAnEditSavesTheNewWords)
{
    photosAnswer();
    fake.on("/2/articles/draft", { fake.draft("61"), fake.draft("62") });
    fake.on("/2/articles/61/publish", { fake.error(QStringLiteral("client-forbidden"), 403) });
    fake.on("/2/articles/62/publish", { fake.published("1900000000000000062") });
    PostVariant v = articlePost();
    const PublishResult broken = publish(v);
    ASSERT_FALSE(broken.success);

    v.article->blocks[0] = ArticleParagraph::plain(QStringLiteral("intro"), QStringLiteral("We walked the dunes."));
    v.postedThreadIds = broken.extras->threadRemoteIds;
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, u"1900000000000000062");
    ASSERT_EQ(fake.drafts().size(), 2);
    EXPECT_EQ(fake.drafts().last()["content_state"]["blocks"][0]["text"], "We walked the dunes.");
    EXPECT_EQ(fake.count("/2/articles/61/publish"), 1);
    EXPECT_TRUE(logLines(LogLevel::info)
                    .contains(QStringLiteral("The X Article changed since its draft was saved; saving it again")));
}

// The draft a failed Article left is not taken for a live post when the same post goes out as a plain post.
TEST_F(XArticleTest, ASavedDraftIsNoPartOfAPlainPost)
{
    photosAnswer();
    fake.on("/2/articles/draft", { fake.draft("88") });
    fake.on("/2/articles/88/publish", { fake.error(QStringLiteral("service-unavailable"), 503) });
    fake.on("/2/tweets", { fake.post("1001") });
    PostVariant v = articlePost();
    const PublishResult broken = publish(v);
    ASSERT_FALSE(broken.success);

    PostVariant plain = post(QStringLiteral("The short version"));
    plain.postedThreadIds = broken.extras->threadRemoteIds;
    const PublishResult result = publish(plain);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, u"1001");
    ASSERT_EQ(fake.posts().size(), 1);
    EXPECT_FALSE(fake.posts().first().contains("reply"));
}

// An Article carries its photos, GIFs and videos inside it: the rules of how media share a post do not apply.
TEST_F(XArticleTest, AnArticleIsNotHeldToTheMediaOfOnePost)
{
    const auto codes = [&](const PostVariant& v) { return testing::issueCodes(adapter->validate(v, account())); };
    PostVariant asArticle = articlePost();
    EXPECT_FALSE(codes(asArticle).contains(QStringLiteral("x.gif_alone")));
    EXPECT_FALSE(codes(asArticle).contains(QStringLiteral("x.media_one_post")));
    PostVariant asPost = asArticle;
    asPost.extra = { { "xArticle", false } };
    EXPECT_TRUE(codes(asPost).contains(QStringLiteral("x.gif_alone")));
}

TEST(XArticleAddresses, TheDraftIdIsOnePathSegment)
{
    XHosts hosts;
    EXPECT_EQ(XEndpoints::articleDraft(hosts).toString(), QStringLiteral("https://api.x.com/2/articles/draft"));
    EXPECT_EQ(XEndpoints::articlePublish(hosts, QStringLiteral("12/../34?x")).toString(QUrl::FullyEncoded),
        QStringLiteral("https://api.x.com/2/articles/12%2F..%2F34%3Fx/publish"));
}

TEST(XArticleOption, TheSwitchIsOfferedToAccountsThatPostThroughTheApi)
{
    XAdapter adapter;
    const PlatformDescriptor& d = adapter.descriptor();
    EXPECT_EQ(d.articleOptionKey, QStringLiteral("xArticle"));
    const auto option
        = std::find_if(d.options.cbegin(), d.options.cend(), [](const PostOption& o) { return o.key == u"xArticle"; });
    ASSERT_NE(option, d.options.cend());
    EXPECT_EQ(option->label, QStringLiteral("Post as an X Article"));
    EXPECT_EQ(option->kind, PostOptionKind::toggle);
    EXPECT_EQ(option->defaultValue, std::optional<Json>(false));
    EXPECT_EQ(option->tiers, PlatformTiers { PlatformTier::byokApi });
    EXPECT_EQ(option->note, QStringLiteral("Only when the post has an article."));
}

} // namespace
} // namespace pelmora
