#include "writefreely_fixture.h"

#include "model/article_document.h"

namespace pelmora::testing {
namespace {

class WriteFreelyPublishTest : public WriteFreelyTest {
protected:
    /// The one create that reached the server.
    Json sent() const
    {
        const QList<Json> bodies = createdBodies();
        EXPECT_EQ(bodies.size(), 1);
        return bodies.isEmpty() ? Json() : bodies.first();
    }

    /// An article with a heading, a list, a quote, a link and two images.
    static ArticleDocument article()
    {
        return ArticleDocument::fromJson(Json::parse(R"({
            "title": "Harbour days", "slug": "harbour-days",
            "blocks": [
                {"id": "h", "type": "heading", "level": 2, "spans": [{"text": "Morning"}]},
                {"id": "p", "type": "paragraph", "spans": [{"text": "Read the "},
                    {"text": "tide table", "link": "https://tides.example/today"}, {"text": " first."}]},
                {"id": "i1", "type": "image", "media": {"mediaId": "a", "altText": "Boats at dawn"}},
                {"id": "l", "type": "list", "items": [[{"text": "Nets"}], [{"text": "Ropes"}]]},
                {"id": "q", "type": "quote", "spans": [{"text": "The sea is calm."}]},
                {"id": "i2", "type": "image", "media": {"mediaId": "b", "altText": "A gull"}}
            ]})"));
    }
};

TEST_F(WriteFreelyPublishTest, APlainPostEmbedsItsImagesFromTheMediaHostAfterTheText)
{
    PostVariant v = post(q("  Hello harbour  "));
    v.media = { media(q("a")), media(q("b"), q("image/png"), 1000, q("a [big]\r\n  cat")) };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, q("rf3t35fkax0001"));
    // The fake makes the slug of a post without title or slug from its id.
    EXPECT_EQ(result.remoteUrl, fake.base() + q("/matt/rf3t35fkax0001"));
    ASSERT_EQ(host->uploads.size(), 2u);
    EXPECT_EQ(sent().dump(),
        Json({ { "body", "Hello harbour\n\n![](https://media.test/1/a)\n\n![a big cat](https://media.test/2/b)" },
                 { "rtl", false } })
            .dump());
    const ReceivedRequest create = fake.requestsTo("collections/matt/posts").first();
    EXPECT_EQ(create.header("authorization"), "Token " + wfToken.toUtf8());
    EXPECT_EQ(create.header("accept"), "application/json");
    EXPECT_TRUE(statuses.contains(q("Uploading image 2 of 2 to Test host")));
    EXPECT_TRUE(statuses.contains(q("Publishing the post")));
}

TEST_F(WriteFreelyPublishTest, ASoundFileBecomesALinkOnTheMediaHost)
{
    PostVariant v = post(q("Tune"));
    MediaAttachment sound = media(q("s"), q("audio/mpeg"));
    sound.fileName = q("harbour-bells.mp3");
    v.media = { sound, media(q("a")) };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_EQ(host->uploads.size(), 2u);
    EXPECT_EQ(toQString(sent().value("body", std::string())),
        q("Tune\n\n[harbour-bells (MP3)](https://media.test/1/s)\n\n![](https://media.test/2/a)"));
}

TEST_F(WriteFreelyPublishTest, LanguageDirectionFontAndSlugGoInTheirFields)
{
    struct Case {
        const char* what;
        std::optional<QString> language;
        Json extra;
        Json expected;
    };
    const std::vector<Case> cases = {
        { "Arabic as spoken in Egypt", q("ar-EG"), Json::object(), Json { { "lang", "ar" }, { "rtl", true } } },
        // The toggle's default (off) written into the options leaves the direction to the language.
        { "the default of the toggle", q("ar-EG"), Json { { "rtl", false } },
            Json { { "lang", "ar" }, { "rtl", true } } },
        { "the toggle switched on", q("en"), Json { { "rtl", true } }, Json { { "lang", "en" }, { "rtl", true } } },
        { "English", q("en"), Json::object(), Json { { "lang", "en" }, { "rtl", false } } },
        { "Brazilian Portuguese", q("pt-BR"), Json::object(), Json { { "lang", "pt" }, { "rtl", false } } },
        { "Traditional Chinese", q("zh_Hant"), Json::object(), Json { { "lang", "zh" }, { "rtl", false } } },
        { "Sorani, a three-letter code", q("ckb"), Json::object(), Json { { "lang", "ckb" }, { "rtl", true } } },
        { "no such code", q("english"), Json::object(), Json { { "rtl", false } } },
        { "no language", std::nullopt, Json::object(), Json { { "rtl", false } } },
        { "a font and a slug", std::nullopt, Json { { "font", " mono " }, { "slug", " my-own-slug " } },
            Json { { "rtl", false }, { "font", "mono" }, { "slug", "my-own-slug" } } },
        { "blank font and slug", std::nullopt, Json { { "font", "  " }, { "slug", "" } }, Json { { "rtl", false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostVariant v = titled(q(" A title "), q("Words"));
        v.language = c.language;
        v.extra = c.extra;
        const int before = int(createdBodies().size());
        ASSERT_TRUE(publish(v).success);
        Json expected = Json { { "body", "Words" }, { "title", "A title" } };
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            expected[it.key()] = it.value();
        EXPECT_EQ(createdBodies().at(before).dump(), expected.dump());
    }
}

TEST_F(WriteFreelyPublishTest, TheSlugThePersonChoseIsTheAddressOfThePost)
{
    PostVariant v = titled(q("Tides"), q("Low at noon"));
    v.extra = Json { { "slug", "low-tide" } };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.remoteUrl, fake.base() + q("/matt/low-tide"));

    // An answer without a slug: the server's address and the id.
    fake.on("collections/matt/posts",
        { FakeWriteFreely::json(201, R"({"code":201,"data":{"id":"abc123","slug":null,"collection":{}}})") });
    const PublishResult bare = publish(v);
    ASSERT_TRUE(bare.success);
    EXPECT_EQ(bare.remoteUrl, fake.base() + q("/abc123"));
}

TEST_F(WriteFreelyPublishTest, AnAnonymousPostGoesWithoutTokenOrSlug)
{
    PostVariant v = titled(q("Hi"), q("Anonymous words"));
    v.extra = Json { { "slug", "wanted" } };
    const PublishResult result = publish(v, anonymousAccount(), {});
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_EQ(fake.count("posts"), 1);
    const ReceivedRequest create = fake.requestsTo("posts").first();
    EXPECT_TRUE(create.header("authorization").isEmpty());
    EXPECT_EQ(sent().dump(), Json({ { "body", "Anonymous words" }, { "title", "Hi" }, { "rtl", false } }).dump());
    EXPECT_EQ(result.remoteUrl, fake.base() + q("/rf3t35fkax0001"));
}

TEST_F(WriteFreelyPublishTest, TheImageHostTakesThePicturesWithTheBareToken)
{
    PostVariant v = post(q("Two photos"));
    v.media = { media(q("a")), unnamed(media(q("b"), q("image/png"))) };
    files[q("/media/a")] = QByteArray("\xff\xd8\xff\xe0 a jpeg", 12);
    const PublishResult result = publish(v, account(Json { { "snapAs", true } }), secrets());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_TRUE(host->uploads.empty());
    const QList<ReceivedRequest> uploads = fake.requestsTo("photos/upload");
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].header("authorization"), wfToken.toUtf8());
    ASSERT_EQ(fake.photos().size(), 2);
    EXPECT_EQ(fake.photos()[0].fileName, q("a.jpg"));
    EXPECT_EQ(fake.photos()[0].contentType, "image/jpeg");
    EXPECT_EQ(fake.photos()[1].contentType, "image/png");
    EXPECT_TRUE(fake.photos()[1].fileName.endsWith(q(".png")));
    EXPECT_EQ(toQString(sent().value("body", std::string())),
        q("Two photos\n\n![](https://i.snap.as/p1.jpg)\n\n![](https://i.snap.as/p2.png)"));
    EXPECT_TRUE(statuses.contains(q("Uploading image 1 of 2 to Snap.as")));
}

TEST_F(WriteFreelyPublishTest, AnArticleIsMarkdownThatCmarkReadsAsTheArticlesBlocks)
{
    PostVariant v = titled(q("Harbour days"), QString());
    v.article = article();
    v.media = { media(q("a")), media(q("b")) };
    v.tags = { q("sea") };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const Json body = sent();
    EXPECT_EQ(body.value("slug", std::string()), "harbour-days");
    const QString markdown = toQString(body.value("body", std::string()));
    const QString html = cmarkHtml(markdown);
    // Each block of the article is the element it should be, in order, with its words.
    const QStringList expected
        = { q("<h2>Morning</h2>"), q("<p>Read the <a href=\"https://tides.example/today\">tide table</a> first.</p>"),
              q("<img src=\"https://media.test/1/a\" alt=\"Boats at dawn\" />"), q("<li>Nets</li>"),
              q("<li>Ropes</li>"), q("<blockquote>\n<p>The sea is calm.</p>\n</blockquote>"),
              q("<img src=\"https://media.test/2/b\" alt=\"A gull\" />"), q("#sea") };
    qsizetype at = 0;
    for (const QString& element : expected) {
        const qsizetype found = html.indexOf(element, at);
        EXPECT_GE(found, 0) << element.toStdString() << " not in order in:\n" << html.toStdString();
        if (found >= 0)
            at = found + element.size();
    }
    EXPECT_EQ(html.count(q("<img ")), 2);
}

TEST_F(WriteFreelyPublishTest, RefusedBeforeAnythingIsUploaded)
{
    struct Case {
        const char* what;
        PostVariant variant;
        ConnectedAccount account;
        bool mediaHost;
        PublishErrorKind kind;
        QString message;
    };
    PostVariant video = post(q("Clip"));
    video.media = { media(q("a")), media(q("v"), q("video/mp4")) };
    PostVariant photo = post(q("Photo"));
    photo.media = { media(q("a")) };
    ConnectedAccount noServer = account();
    noServer.config["instance"] = "";
    ConnectedAccount plainHttp = account();
    plainHttp.config["instance"] = "http://blog.example.org";
    ConnectedAccount noAlias = account();
    noAlias.config.erase("alias");
    const std::vector<Case> cases = {
        { "a video", video, account(), true, PublishErrorKind::unsupported,
            q("WriteFreely posts cannot contain uploaded videos") },
        { "images with nowhere to put them", photo, account(), false, PublishErrorKind::configuration,
            q("WriteFreely cannot store images. Configure a public media host in PELMORA settings (or turn on Snap.as "
              "for a Write.as account), or remove the images.") },
        { "a hand-off account", post(q("x")), atTier(account(), PlatformTier::handoff), true,
            PublishErrorKind::unsupported, q("Hand-off accounts publish through the editor") },
        { "no server", post(q("x")), noServer, true, PublishErrorKind::configuration,
            q("This account has no server address; reconnect it") },
        { "a server over plain http", post(q("x")), plainHttp, true, PublishErrorKind::configuration,
            q("PELMORA only connects to blogs over https:// because your password is sent with every request. Use the "
              "https:// address of your server address. Reconnect the account.") },
        { "no alias", post(q("x")), noAlias, true, PublishErrorKind::auth,
            q("No access token stored for this blog; reconnect the account") },
    };
    const SecretMap keys = secrets();
    const int before = int(server.requests().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        withHost = c.mediaHost;
        EXPECT_TRUE(failedWith(publish(c.variant, c.account, keys), c.kind, c.message));
    }
    EXPECT_EQ(int(server.requests().size()), before);
    EXPECT_TRUE(host->uploads.empty());
    EXPECT_TRUE(failedWith(publish(post(q("x")), account(), {}), PublishErrorKind::auth,
        q("No access token stored for this blog; reconnect the account")));
}

TEST_F(WriteFreelyPublishTest, RefusalsOfTheServerAreClearErrors)
{
    struct Case {
        const char* what;
        std::optional<Behaviour> answer;
        bool anonymous;
        PublishErrorKind kind;
        QString message;
        bool retryable;
    };
    const std::vector<Case> cases = {
        { "a revoked token", fake.error(401, "Invalid access token."), false, PublishErrorKind::auth,
            q("WriteFreely post: the access token is no longer valid: Invalid access token.. Reconnect the account."),
            false },
        { "a blog removed since connect", std::nullopt, false, PublishErrorKind::configuration,
            q("WriteFreely post: blog not found on 127.0.0.1: Collection doesn't exist.. Reconnect the account."),
            false },
        { "not allowed", fake.error(403, "You don't own this collection."), false, PublishErrorKind::auth,
            q("WriteFreely post: this account is not allowed to do that: You don't own this collection."), false },
        { "gone", fake.error(410, "Post was unpublished."), false, PublishErrorKind::platform,
            q("WriteFreely post: gone: Post was unpublished."), false },
        { "the posting limit", fake.error(429, "You're doing that too much.", { { "Retry-After", "120" } }), false,
            PublishErrorKind::quota,
            q("WriteFreely post: posting limit reached: You're doing that too much.. Free Write.as accounts can only "
              "publish a few posts per day."),
            true },
        { "a server without anonymous posts", std::nullopt, true, PublishErrorKind::auth,
            q("WriteFreely post: 127.0.0.1 does not take anonymous posts: Anonymous posting is disabled on this "
              "instance.. Connect the blog with a username and password instead."),
            false },
        { "HTML where JSON is expected",
            Behaviour::reply(200, "<!doctype html><title>Write.as</title>", { { "Content-Type", "text/html" } }), false,
            PublishErrorKind::platform, q("The server did not return the created post"), false },
    };
    fake.removeBlog(q("matt"));
    fake.refuseAnonymous();
    const SecretMap keys = secrets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clearScripts();
        if (c.answer) {
            fake.on("collections/matt/posts", { *c.answer });
            fake.on("posts", { *c.answer });
        }
        const PublishResult result
            = c.anonymous ? publish(post(q("x")), anonymousAccount(), {}) : publish(post(q("x")), account(), keys);
        ASSERT_FALSE(result.success);
        EXPECT_TRUE(failedWith(result, c.kind, c.message));
        EXPECT_EQ(result.error->retryable, c.retryable);
        if (c.kind == PublishErrorKind::quota) {
            EXPECT_EQ(result.error->statusCode, 429);
            EXPECT_EQ(result.error->retryAfter, std::chrono::milliseconds(120'000));
        }
        expectLeftNowhere(result, wfToken);
    }
}

TEST_F(WriteFreelyPublishTest, ImageUploadsThatFailSayWhich)
{
    PostVariant v = post(q("Big"));
    v.media = { media(q("a")), media(q("b")) };
    fake.on("photos/upload",
        { FakeWriteFreely::json(201, R"({"code":201,"data":{"url":"https://i.snap.as/ok.jpg"}})"),
            fake.error(413, "File too large.") });
    const PublishResult tooLarge = publish(v, account(Json { { "snapAs", true } }), secrets());
    EXPECT_TRUE(failedWith(tooLarge, PublishErrorKind::validation,
        q("Snap.as upload 2/2: the file is too large for 127.0.0.1: File too large.")));
    EXPECT_EQ(createdBodies().size(), 0);

    fake.clearScripts();
    fake.on("photos/upload", { FakeWriteFreely::json(201, R"({"code":201,"data":{}})") });
    EXPECT_TRUE(failedWith(publish(v, account(Json { { "snapAs", true } }), secrets()), PublishErrorKind::platform,
        q("Snap.as upload 1/2: no URL returned")));

    host->failure = MediaHostException(q("the host is full"), q("test"));
    EXPECT_TRUE(failedWith(publish(v), PublishErrorKind::network, q("Upload to Test host failed: the host is full")));
    host->failure.reset();
    host->expiresAt = DateTime::utc(2030, 1, 1);
    EXPECT_TRUE(failedWith(publish(v), PublishErrorKind::configuration,
        q("Test host only makes temporary links, but the images of a WriteFreely post stay in it. Choose a media host "
          "with lasting links in Settings > Media hosting.")));
    EXPECT_EQ(createdBodies().size(), 0);
}

} // namespace
} // namespace pelmora::testing
