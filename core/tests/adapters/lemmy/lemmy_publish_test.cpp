/*
 * Runs the adapter's publishing, validation and hand-off against the fake instance and checks both
 * the outcome and the exact requests sent. The fixture scripts a successful post, image upload and
 * community lookup, and a test scripts a route again where it needs another answer. The fake keeps
 * its requests for the whole test, so tests that publish several times pick their post by a
 * running index. Image and video bytes come from the files map, and the media host is read anew
 * for each publish, so both can be changed between two calls. Hand-off tests build a plan for the
 * web page and inspect its address and steps.
 */
#include "lemmy_fixture.h"

namespace pelmora::testing {
namespace {

// A file that does not open fails the test, but the function goes on and returns an empty array: a
// fatal ASSERT is not possible in a function that returns a value.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class LemmyPublish : public LemmyTest {
protected:
    void SetUp() override
    {
        // The base has to run first, as it gives the adapter the virtual clock that publishedAt
        // and Retry-After dates are measured by.
        LemmyTest::SetUp();
        // One scripted answer is enough for several publishes, since the last one repeats.
        fake.on("POST", "/api/v3/post", { fake.fixture(QStringLiteral("post.json")) });
        fake.on("POST", "/pictrs/image", { fake.fixture(QStringLiteral("pictrs_files.json")) });
        fake.on("GET", "/api/v3/community", { fake.fixture(QStringLiteral("community.json")) });
    }
    // The index counts create requests since the test began, refused ones included, so a retry
    // inside one publish takes up an index of its own.
    Json postBody(int index = 0) const { return bodyOf(fake.requestsTo("POST", "/api/v3/post").at(index)); }
    // The address expected after an upload answered by pictrs_files.json. It starts with the
    // fake's base, which account() also stores as the instance.
    QString uploaded() const
    {
        return fake.base() + QStringLiteral("/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg");
    }

    // A video marked as generated, of kind audioVideo, for which the adapter checks that the
    // instance kept the sound. Its bytes are not set here: a test that cares about them puts them
    // in files under this path.
    static MediaAttachment soundVideo()
    {
        MediaAttachment m;
        m.id = QStringLiteral("track");
        m.path = QStringLiteral("/media/track.mp4");
        m.fileName = QStringLiteral("track.mp4");
        m.mimeType = QStringLiteral("video/mp4");
        m.sizeBytes = 1452;
        m.extras.edit().generated = true;
        m.extras.edit().renderParameters = Json { { "kind", "audioVideo" } };
        return m;
    }
};

TEST_F(LemmyPublish, PostsWithAnImageAsItsUrl)
{
    // Title, body and alt text all carry stray white space, to show that the title's line break
    // and spaces shrink to one space and the other two are trimmed at the ends.
    PostVariant v = post(QStringLiteral("Hello\r\n  Lemmy"), QStringLiteral("  The body.  "));
    v.media = { photo(QStringLiteral("cat"), QStringLiteral("  A [small] cat  ")), photo(QStringLiteral("dog")) };
    v.language = QStringLiteral("en");
    files[QStringLiteral("/media/cat.jpg")] = "CATBYTES";
    // The account has a community number but no name, which is enough to post without a lookup.
    const PublishResult result = publish(v, account(std::nullopt, 15));

    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, QStringLiteral("123"));
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/post/123"));
    EXPECT_EQ(result.publishedAt, time.clock()());

    // Only the first item goes, read from the media library.
    const auto uploads = fake.requestsTo("POST", "/pictrs/image");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().body.contains("CATBYTES"));
    EXPECT_TRUE(uploads.first().body.contains("filename=\"cat.jpg\""));
    // The upload carries the login as a cookie, while the post below carries it as a bearer token;
    // both must hold the same token.
    EXPECT_EQ(uploads.first().header("cookie"), "jwt=" + fake.jwt.toUtf8());

    const auto posts = fake.requestsTo("POST", "/api/v3/post");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().header("authorization"), "Bearer " + fake.jwt.toUtf8());
    // The whole body is compared as text, so a field too many fails the test as surely as a wrong
    // value. The brackets in the alt text survive here because alt_text is a plain field, not
    // Markdown.
    Json expected = Json::object();
    expected["name"] = "Hello Lemmy";
    expected["community_id"] = 15;
    expected["url"] = toStd(uploaded());
    expected["body"] = "The body.";
    expected["alt_text"] = "A [small] cat";
    expected["nsfw"] = false;
    // 37 is the number the account's language list holds for "en".
    expected["language_id"] = 37;
    EXPECT_EQ(postBody().dump(), expected.dump());
    // No community lookup: the number was known.
    EXPECT_EQ(fake.count("GET", "/api/v3/community"), 0);
    // The count covers what is sent, not what is attached: two photos still give "1 of 1".
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading image 1 of 1")));
    EXPECT_TRUE(
        adapterLines(LogLevel::info).contains(QStringLiteral("Posted to community 15 on 127.0.0.1 as post 123")));
}

TEST_F(LemmyPublish, WithALinkTheImageOpensTheBody)
{
    // Another upload answer, so the image address expected below ends in .webp and differs from
    // uploaded().
    fake.on("POST", "/pictrs/image", { fake.fixture(QStringLiteral("pictrs_image_url.json")) });
    PostVariant v = post(QStringLiteral("A good read"), QStringLiteral("What I think."));
    v.link = QStringLiteral(" https://example.org/article ");
    v.media = { photo(QStringLiteral("cat"), QStringLiteral("A [small]\ncat")) };
    publish(v, account(std::nullopt, 15));
    const Json body = postBody();
    // A Lemmy post has one url, and the link takes it, so the image has to go into the body.
    EXPECT_EQ(body["url"], "https://example.org/article");
    // Square brackets would break the Markdown label, so "[", "]" and the line break each become a
    // space. "A [small]\ncat" therefore has two spaces on both sides of "small": one from the text
    // or line break and one from a bracket.
    EXPECT_EQ(body["body"],
        toStd(QStringLiteral("![A  small  cat](") + fake.base()
            + QStringLiteral("/pictrs/image/6c1b0e7a-2d4f-4e8a-b3c9-5f7a1d2e3b4c.webp)\n\nWhat I think.")));
    // The alt text describes the image in url; with a link there it lives in the Markdown label
    // instead.
    EXPECT_FALSE(body.contains("alt_text"));

    // Without a body the image stands alone.
    PostVariant bare = post(QStringLiteral("A good read"), QStringLiteral("  "));
    bare.link = QStringLiteral("https://example.org/article");
    bare.media = { photo(QStringLiteral("cat")) };
    publish(bare, account(std::nullopt, 15));
    // No blank line trails the image when the text is only white space, and a photo without alt
    // text gets an empty label.
    EXPECT_EQ(postBody(1)["body"],
        toStd(QStringLiteral("![](") + fake.base()
            + QStringLiteral("/pictrs/image/6c1b0e7a-2d4f-4e8a-b3c9-5f7a1d2e3b4c.webp)")));
}

TEST_F(LemmyPublish, AThreadIsOneBodyAndSensitiveIsNsfw)
{
    // The text repeats the first part, as it does for a thread. The body is built from the parts,
    // so "one" must not appear twice.
    PostVariant v = post(QStringLiteral("Three parts"), QStringLiteral("one"),
        { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three ") });
    v.sensitive = true;
    publish(v, account(std::nullopt, 15));
    const Json body = postBody();
    EXPECT_EQ(body["body"], "one\n\ntwo\n\nthree");
    EXPECT_EQ(body["nsfw"], true);
    EXPECT_FALSE(body.contains("url"));
    EXPECT_FALSE(body.contains("language_id"));

    // The post's own nsfw option has the same effect as the sensitive flag. With no text, the body
    // field is left out rather than sent empty.
    PostVariant flagged = post(QStringLiteral("Flagged"), QString());
    flagged.extra = Json { { "nsfw", true } };
    publish(flagged, account(std::nullopt, 15));
    EXPECT_FALSE(postBody(1).contains("body"));
    EXPECT_EQ(postBody(1)["nsfw"], true);
}

TEST_F(LemmyPublish, FindsTheCommunityByTheFirstSourceThatNamesOne)
{
    struct Case {
        Json extra;
        std::optional<QString> defaultName;
        std::optional<std::int64_t> defaultId;
        std::int64_t expected;
        int lookups;
    } cases[] = {
        // The number in the post's options wins over its name and the account's default.
        { Json { { "communityId", 99 }, { "community", "other" } }, QStringLiteral("technology"), 15, 99, 0 },
        { Json { { "communityId", 98.0 } }, std::nullopt, std::nullopt, 98, 0 },
        // A name equal to the default uses the stored number.
        { Json { { "community", "!Technology@127.0.0.1" } }, QStringLiteral("technology"), 16, 16, 0 },
        // Any other name is looked up (the fixture's community is 15).
        { Json { { "community", "c/technology" } }, QStringLiteral("linux"), 16, 15, 1 },
        { Json::object(), QStringLiteral("technology"), std::nullopt, 15, 1 },
        { Json { { "community", "" } }, std::nullopt, 17, 17, 0 },
    };
    // A running total, because the fake counts lookups over the whole test and not per case.
    int lookups = 0;
    int index = 0;
    for (const auto& c : cases) {
        PostVariant v = post(QStringLiteral("Title here"), QStringLiteral("Body"));
        v.extra = c.extra;
        const PublishResult result = publish(v, account(c.defaultName, c.defaultId));
        ASSERT_TRUE(result.success) << c.extra.dump() << " " << result.toString().toStdString();
        EXPECT_EQ(postBody(index++)["community_id"], c.expected) << c.extra.dump();
        lookups += c.lookups;
        EXPECT_EQ(fake.count("GET", "/api/v3/community"), lookups) << c.extra.dump();
    }
    // The first lookup comes from the case "c/technology", so the "c/" must be gone before the
    // name is sent.
    EXPECT_EQ(FakeLemmyServer::queryValue(fake.requestsTo("GET", "/api/v3/community").first(), QStringLiteral("name")),
        QStringLiteral("technology"));
}

TEST_F(LemmyPublish, FindsTheInstancesLanguageAndRetriesWithoutARefusedOne)
{
    // A tag is trimmed, lower-cased and its underscore made a hyphen: " pt_BR " becomes "pt-br",
    // number 126. "pt-PT" is not in the account's list and falls back to "pt", 125. "de" has no
    // match, so no language is sent. A languageId in the options wins over the tag, even though 40
    // is not in the list.
    struct Case {
        std::optional<QString> language;
        Json extra;
        std::optional<std::int64_t> expected;
    } cases[] = {
        { QStringLiteral(" pt_BR "), Json::object(), 126 },
        { QStringLiteral("pt-PT"), Json::object(), 125 },
        { QStringLiteral("de"), Json::object(), std::nullopt },
        { QStringLiteral("pt"), Json { { "languageId", 40 } }, 40 },
    };
    int index = 0;
    for (const auto& c : cases) {
        PostVariant v = post(QStringLiteral("Title here"), QStringLiteral("Body"));
        v.language = c.language;
        v.extra = c.extra;
        publish(v, account(std::nullopt, 15));
        const Json body = postBody(index++);
        // A missing field reads as null here, so it shows up as a failed comparison instead of an
        // exception.
        if (c.expected)
            EXPECT_EQ(body.value("language_id", Json()), *c.expected) << c.language.value_or(QString()).toStdString();
        else
            EXPECT_FALSE(body.contains("language_id"));
    }

    // The answers are used in turn: the first create request is refused for its language and the
    // second accepted, both within one publish.
    fake.on("POST", "/api/v3/post",
        { FakeLemmyServer::error(400, "language_not_allowed"), fake.fixture(QStringLiteral("post.json")) });
    PostVariant v = post(QStringLiteral("Title here"), QStringLiteral("Body"));
    v.language = QStringLiteral("pt_BR");
    const PublishResult result = publish(v, account(std::nullopt, 15));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    // The loop left index at 4, so request 4 is the refused one with language 126 and request 5
    // the retry, which keeps the rest of the post.
    EXPECT_EQ(postBody(index)["language_id"], 126);
    EXPECT_FALSE(postBody(index + 1).contains("language_id"));
    EXPECT_EQ(postBody(index + 1)["name"], "Title here");
    EXPECT_TRUE(adapterLines(LogLevel::info)
                    .contains(QStringLiteral("Community does not allow language 126; posting without a language")));
}

TEST_F(LemmyPublish, ARefusedLanguageWithoutOneSentIsAnError)
{
    // The refusal would repeat for a second request. The count of 1 below shows that none is made:
    // without a language in the post there is nothing to drop, so a retry would be the same
    // request again.
    fake.on("POST", "/api/v3/post", { FakeLemmyServer::error(400, "language_not_allowed") });
    const PublishResult result
        = publish(post(QStringLiteral("Title here"), QStringLiteral("Body")), account(std::nullopt, 15));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(result.error->message, QStringLiteral("Lemmy post: The community does not allow posts in this language"));
    EXPECT_EQ(fake.count("POST", "/api/v3/post"), 1);
}

TEST_F(LemmyPublish, FailuresBecomeFailedResults)
{
    // The error code decides the kind, not the status alone: three of the refusals differ while
    // two of them share status 400, and the rate limit one is the retryable case. In the last case
    // the status is 200 but the id is the string "123" instead of a number, so no created post can
    // be read from it.
    struct Case {
        QList<Behaviour> post;
        PublishErrorKind kind;
        bool retryable;
        QString message;
    } cases[] = {
        { { FakeLemmyServer::error(401, "not_logged_in") }, PublishErrorKind::auth, false,
            QStringLiteral(
                "Lemmy post: The stored login was signed out (password change or logout). Reconnect the account") },
        { { FakeLemmyServer::error(400, "rate_limit_error") }, PublishErrorKind::quota, true,
            QStringLiteral("Lemmy post: Your instance is rate limiting posts (by default 6 posts per 10 minutes)") },
        { { FakeLemmyServer::error(400, "only_mods_can_post_in_community") }, PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: Only moderators can post in this community") },
        { { FakeLemmyServer::json(200, R"({"post_view":{"post":{"id":"123"}}})") }, PublishErrorKind::platform, false,
            QStringLiteral("Lemmy did not return the created post") },
    };
    for (const auto& c : cases) {
        fake.on("POST", "/api/v3/post", c.post);
        const PublishResult result
            = publish(post(QStringLiteral("Title here"), QStringLiteral("Body")), account(std::nullopt, 15));
        ASSERT_FALSE(result.success);
        // A failure must not look like a hand-off or carry a post id, or the caller would take it
        // for something that went out.
        EXPECT_FALSE(result.handedOff);
        EXPECT_EQ(result.remoteId, std::nullopt);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->retryable, c.retryable);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_TRUE(adapterLines(LogLevel::warn).contains(QStringLiteral("Lemmy publish failed: ") + c.message));
    }
    EXPECT_EQ(postBody(3).value("name", Json()), "Title here");
}

TEST_F(LemmyPublish, ARetryAfterDateIsReckonedFromTheInjectedClock)
{
    // The test's clock stands at 1 March 2026, 12:00 UTC, months away from the machine's: only the injected
    // clock makes this date 90 s away.
    fake.on("POST", "/api/v3/post",
        { FakeLemmyServer::json(
            429, R"({"error":"rate_limit_error"})", { { "Retry-After", "Sun, 01 Mar 2026 12:01:30 GMT" } }) });
    const PublishResult result
        = publish(post(QStringLiteral("Title here"), QStringLiteral("Body")), account(std::nullopt, 15));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::quota);
    // The date becomes a span from the adapter's clock: 12:01:30 less 12:00:00 is 90000 ms.
    EXPECT_EQ(result.error->retryAfter, std::chrono::milliseconds(90000));
}

TEST_F(LemmyPublish, AnAnswerLostAfterTheRequestLeavesTheOutcomeUnknown)
{
    fake.on("POST", "/api/v3/post", { Behaviour::of(Behaviour::Mode::truncated) });
    const PublishResult result
        = publish(post(QStringLiteral("Title here"), QStringLiteral("Body")), account(std::nullopt, 15));
    ASSERT_FALSE(result.success);
    // The unknown outcome and the missing retryable flag belong together: a plain retry could make
    // the post twice.
    EXPECT_EQ(result.error->outcomeUnknown, true);
    EXPECT_FALSE(result.error->retryable);
    // Never repeated: it may have made the post.
    EXPECT_EQ(fake.count("POST", "/api/v3/post"), 1);
}

TEST_F(LemmyPublish, RefusesWhatCannotBePostedBeforeAnyRequest)
{
    // Each account is spoiled in one respect, so each case reaches a different check.
    ConnectedAccount handoff = testing::atTier(account(std::nullopt, 15), PlatformTier::handoff);
    ConnectedAccount noInstance = account(std::nullopt, 15);
    noInstance.config.erase("instance");
    // The title of two emoji is 4 UTF-16 units but 2 characters; a check on the string's size
    // would let it pass the minimum of 3. The name "tech-news" is refused for its form, without
    // asking the instance whether it exists.
    struct Case {
        PostVariant variant;
        ConnectedAccount account;
        SecretMap secrets;
        PublishErrorKind kind;
        QString message;
    } cases[] = {
        { post(QStringLiteral("Title"), QStringLiteral("x")), handoff, secrets(), PublishErrorKind::unsupported,
            QStringLiteral("Hand-off accounts publish through the web composer") },
        { post(QStringLiteral("Title"), QStringLiteral("x")), noInstance, secrets(), PublishErrorKind::configuration,
            QStringLiteral("This Lemmy account has no instance; reconnect it") },
        { post(QStringLiteral("Title"), QStringLiteral("x")), account(std::nullopt, 15), {}, PublishErrorKind::auth,
            QStringLiteral("No Lemmy login stored; reconnect the account") },
        { post(QStringLiteral("\U0001F600\U0001F600"), QStringLiteral("x")), account(std::nullopt, 15), secrets(),
            PublishErrorKind::validation, QStringLiteral("Lemmy posts need a title of at least 3 characters") },
        { post(QStringLiteral("Title"), QStringLiteral("x")), account(), secrets(), PublishErrorKind::configuration,
            QStringLiteral(
                "No Lemmy community chosen. Set a default community on the account or pick one for this post.") },
        { post(QStringLiteral("Title"), QStringLiteral("x")), account(QStringLiteral("tech-news")), secrets(),
            PublishErrorKind::validation,
            QStringLiteral("\"tech-news\" is not a Lemmy community (write it as !name@instance)") },
    };
    for (const auto& c : cases) {
        auto context = makeContext();
        // Called directly because the secrets vary by case, while publish() passes the stored
        // login every time.
        const PublishResult result = run(adapter->publishSettled(c.variant, c.account, c.secrets, *context));
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->kind, c.kind) << c.message.toStdString();
        EXPECT_EQ(result.error->message, c.message);
    }
    // Counts every request to the server, so neither an upload nor a community lookup may happen
    // before a refusal.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LemmyPublish, LongAltTextIsCutWithoutSplittingAPair)
{
    const QString plain(1600, u'a');
    // The emoji takes units 1499 and 1500, counted from 0. A cut at 1500 would keep the first half
    // of the pair, so the cut moves back to 1499 and drops the emoji whole.
    const QString pair = QString(1499, u'b') + QStringLiteral("\U0001F600") + QString(100, u'c');
    int index = 0;
    for (const auto& [alt, expected] :
        { std::pair { plain, QString(1500, u'a') }, std::pair { pair, QString(1499, u'b') } }) {
        PostVariant v = post(QStringLiteral("Title here"), QStringLiteral("Body"));
        v.media = { photo(QStringLiteral("cat"), alt) };
        publish(v, account(std::nullopt, 15));
        EXPECT_EQ(postBody(index++)["alt_text"], toStd(expected));
    }
    // Empty alt text gives no value, so the field can be left out; text of exactly 1500 units
    // passes unchanged.
    EXPECT_EQ(LemmyAdapter::clipAltText(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(LemmyAdapter::clipAltText(QString(1500, u'x')), QString(1500, u'x'));
}

TEST_F(LemmyPublish, ASilentSoundVideoIsDeletedAndNeedsAMediaHost)
{
    const QByteArray silent = readFile(QStringLiteral(PELMORA_AUDIO_FIXTURES "/video_without_sound.mp4"));
    const QByteArray path = "/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg";
    // The adapter fetches the uploaded video back from its address to look for a sound track. This
    // answer has none.
    fake.on("GET", path, { Behaviour::reply(200, silent, { { "Content-Type", "video/mp4" } }) });
    // An upload is deleted by a GET on an address holding its delete token and file name.
    fake.on("GET",
        "/pictrs/image/delete/a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg",
        { Behaviour::reply(204) });
    PostVariant v = post(QStringLiteral("My track"), QStringLiteral("Listen"));
    v.media = { soundVideo() };

    // No media host is set yet, so there is nowhere to put a video with its sound, and publishing
    // stops with a configuration error.
    const PublishResult refused = publish(v, account(std::nullopt, 15));
    ASSERT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::configuration);
    EXPECT_EQ(refused.error->message,
        QStringLiteral("127.0.0.1 removes the sound from uploaded videos, so the track would not play there. Set up a "
                       "media host in Settings > Media hosting, and PELMORA links the video with its sound instead."));
    // The silent copy is of no use, so it is deleted once and not left on the instance, and no
    // post is made for it.
    EXPECT_EQ(fake.count("GET",
                  "/pictrs/image/delete/a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d/"
                  "0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"),
        1);
    EXPECT_EQ(fake.count("POST", "/api/v3/post"), 0);
    EXPECT_TRUE(
        adapterLines(LogLevel::warn).contains(QStringLiteral("127.0.0.1 removed the sound from the uploaded video")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading video 1 of 1")));

    // With a media host the video goes there, with its sound, and the post links it.
    auto host = std::make_shared<TestMediaHost>();
    // makeContext() reads this member for each publish, so setting it now affects the next call.
    mediaHost = host;
    files[QStringLiteral("/media/track.mp4")] = "VIDEO";
    const PublishResult hosted = publish(v, account(std::nullopt, 15));
    ASSERT_TRUE(hosted.success) << hosted.toString().toStdString();
    ASSERT_EQ(host->uploads.size(), 1u);
    // The video still goes to the instance first, since its sound can be checked only after an
    // upload. The media host gets the same bytes afterwards.
    EXPECT_TRUE(fake.requestsTo("POST", "/pictrs/image").last().body.contains("VIDEO"));
    EXPECT_EQ(host->uploads.front().bytes, "VIDEO");
    // Index 0 is this second publish, because the refused one made no post.
    EXPECT_EQ(postBody()["url"], "https://media.test/1/track");
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading the video to Test host, with its sound")));
}

TEST_F(LemmyPublish, AVideoThatKeptItsSoundOrCannotBeReadKeepsItsAddress)
{
    const QByteArray path = "/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg";
    // The first publish reads back a video with sound, the second gets a 404.
    fake.on("GET", path,
        { Behaviour::reply(200, readFile(QStringLiteral(PELMORA_AUDIO_FIXTURES "/video_with_sound.mp4"))),
            Behaviour::reply(404) });
    PostVariant v = post(QStringLiteral("My track"), QStringLiteral("Listen"));
    v.media = { soundVideo() };
    ASSERT_TRUE(publish(v, account(std::nullopt, 15)).success);
    EXPECT_EQ(postBody()["url"], toStd(uploaded()));
    ASSERT_TRUE(publish(v, account(std::nullopt, 15)).success);
    EXPECT_EQ(postBody(1)["url"], toStd(uploaded()));
    // The warning comes from the second publish. A video that cannot be read back is not taken for
    // a silent one: the post keeps the instance's address and goes out.
    EXPECT_EQ(adapterLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(adapterLines(LogLevel::warn)
                    .first()
                    .startsWith(QStringLiteral("Could not read the uploaded video back to check its sound: ")));
    // Looks for a delete address among all requests, whatever token it holds, because neither
    // video may be removed.
    const auto& requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                  [](const ReceivedRequest& r) { return r.target.contains("/delete/"); }),
        0);
}

TEST_F(LemmyPublish, ASoundFileBecomesALinkOnTheMediaHost)
{
    // A plain sound file, unlike the generated video above, so it takes another path: it is not
    // offered to the instance at all.
    MediaAttachment sound;
    sound.id = QStringLiteral("song");
    sound.path = QStringLiteral("/media/song.mp3");
    sound.fileName = QStringLiteral("song.mp3");
    sound.mimeType = QStringLiteral("audio/mpeg");
    sound.sizeBytes = 10;
    PostVariant v = post(QStringLiteral("My song"), QStringLiteral("Hear it"));
    v.media = { sound };
    // Without a media host there is no place for the sound, so the publish fails instead of
    // posting the text alone.
    const PublishResult noHost = publish(v, account(std::nullopt, 15));
    ASSERT_FALSE(noHost.success);
    EXPECT_EQ(noHost.error->kind, PublishErrorKind::configuration);

    mediaHost = std::make_shared<TestMediaHost>();
    ASSERT_TRUE(publish(v, account(std::nullopt, 15)).success);
    const Json body = postBody();
    // Checks the end of a Markdown link, leaving its label open. The link sits in the body and the
    // url field stays out.
    EXPECT_TRUE(QString::fromStdString(body["body"].get<std::string>())
                    .contains(QStringLiteral("](https://media.test/1/song)")));
    EXPECT_FALSE(body.contains("url"));
    EXPECT_EQ(fake.count("POST", "/pictrs/image"), 0);
}

// ---- checks ----

TEST_F(LemmyPublish, ValidationAddsLemmysOwnIssues)
{
    // Keeps the codes these checks are about and drops other issues, so the lists below can be
    // compared exactly, order included.
    auto codes = [&](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const auto& issue : adapter->validate(v, a))
            if (issue.code.startsWith(QStringLiteral("lemmy.")) || issue.code == u"title.too_short"
                || issue.code == u"title.newline" || issue.code.startsWith(QStringLiteral("link."))
                || issue.code.startsWith(QStringLiteral("media.")))
                out << issue.code;
        return out;
    };
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    MediaAttachment video = soundVideo();
    // One character over the 1500 that clipAltText keeps.
    video.altText = QString(1501, u'a');

    PostVariant twoWords = post(QStringLiteral("Two\r\n  words"), QStringLiteral("x"));
    // The line break is reported although publishing would clean it; cleanTitle() below gives the
    // title that would be sent.
    EXPECT_EQ(codes(twoWords, account(QStringLiteral("technology"))), QStringList { QStringLiteral("title.newline") });
    EXPECT_EQ(LemmyAdapter::cleanTitle(twoWords.title.value()), QStringLiteral("Two words"));
    EXPECT_EQ(
        codes(post(QStringLiteral("\U0001F600\U0001F600"), QStringLiteral("x")), account(QStringLiteral("technology"))),
        QStringList { QStringLiteral("title.too_short") });
    // The same missing community is required for posting through the API but left to the web page
    // for a hand-off account.
    EXPECT_EQ(codes(post(QStringLiteral("Fine title"), QStringLiteral("x")), account()),
        QStringList { QStringLiteral("lemmy.community_required") });
    EXPECT_EQ(codes(post(QStringLiteral("Fine title"), QStringLiteral("x")), handoff),
        QStringList { QStringLiteral("lemmy.community_on_page") });

    PostVariant links = post(QStringLiteral("Fine title"), QStringLiteral("x"));
    // One address with two faults, a scheme that is not accepted and too great a length, must give
    // both issues. The magnet link further down shows that http and https are not the sole schemes
    // taken.
    links.link = QStringLiteral("ftp://example.org/") + QString(2000, u'a');
    EXPECT_EQ(codes(links, account(QStringLiteral("technology"))),
        (QStringList { QStringLiteral("link.invalid"), QStringLiteral("link.too_long") }));
    links.link = QStringLiteral("magnet:?xt=urn:btih:abc");
    EXPECT_EQ(codes(links, account(QStringLiteral("technology"))), QStringList {});

    PostVariant media = post(QStringLiteral("Fine title"), QStringLiteral("x"));
    media.media = { video };
    // With a link in the url field, the video can only be embedded in the body, which adds the
    // third issue.
    media.link = QStringLiteral("https://example.org");
    EXPECT_EQ(codes(media, account(QStringLiteral("technology"))),
        (QStringList { QStringLiteral("media.alt_too_long"), QStringLiteral("media.video_instance"),
            QStringLiteral("media.embedded") }));
    // In a hand-off the person uploads the media on the page, so one hand-off issue replaces those
    // on the instance's videos and on embedding. The alt text limit applies to both.
    EXPECT_EQ(codes(media, handoff),
        (QStringList { QStringLiteral("lemmy.community_on_page"), QStringLiteral("media.alt_too_long"),
            QStringLiteral("media.handoff") }));
}

// ---- hand-off ----

TEST_F(LemmyPublish, HandoffFillsTheCreatePostPage)
{
    ConnectedAccount a = account(QStringLiteral("technology"), 15);
    a.tier = PlatformTier::handoff;
    PostVariant v = post(QStringLiteral("Hello\nthere"), QStringLiteral("Some text"));
    // The space has to survive the trip through the encoded query; the decoded pairs below hold it
    // unchanged.
    v.link = QStringLiteral("https://example.org/a b");
    v.language = QStringLiteral("pt_BR");
    v.sensitive = true;
    const HandoffPlan plan = *adapter->buildHandoff(v, a);
    EXPECT_EQ(plan.platformId, QStringLiteral("lemmy"));
    ASSERT_TRUE(plan.composeUri);
    EXPECT_EQ(plan.composeUri->path(), QStringLiteral("/create_post"));
    // Compares the pairs as a list, so their order is fixed as well and no further pair may
    // appear. 15 is the account's default community and 126 the number of "pt-br" in its list.
    EXPECT_EQ(decodeForm(plan.composeUri->query(QUrl::FullyEncoded)),
        (TextPairs { { QStringLiteral("title"), QStringLiteral("Hello there") },
            { QStringLiteral("url"), QStringLiteral("https://example.org/a b") },
            { QStringLiteral("body"), QStringLiteral("Some text") },
            { QStringLiteral("communityId"), QStringLiteral("15") },
            { QStringLiteral("languageId"), QStringLiteral("126") },
            { QStringLiteral("nsfw"), QStringLiteral("true") } }));
    EXPECT_EQ(plan.webUrl, plan.composeUri->toString(QUrl::FullyEncoded));
    EXPECT_EQ(plan.instructions,
        QStringLiteral("1. PELMORA opens **Create post** on 127.0.0.1 with the title, link and text filled "
                       "in (log in there if asked).\n2. Check everything and press **Create**."));
    EXPECT_EQ(plan.copyText, QStringLiteral("Some text"));
    // The share text has no fields of its own, so title, link and text are joined with blank
    // lines.
    EXPECT_EQ(plan.shareText, QStringLiteral("Hello there\n\nhttps://example.org/a b\n\nSome text"));
    // A plan without media opens the web page directly; the next test shows that a photo turns it
    // into a share sheet.
    EXPECT_EQ(plan.method, HandoffMethod::webIntent);
    EXPECT_EQ(plan.androidPackage, LemmyAdapter::androidPackage);
    EXPECT_EQ(plan.note, std::nullopt);
}

TEST_F(LemmyPublish, HandoffLeavesALongBodyToTheClipboard)
{
    ConnectedAccount a = account(QStringLiteral("technology"), 15);
    a.tier = PlatformTier::handoff;
    // The address stays within 6000 characters with the body up to a point, and goes without it beyond.
    const QString base = (*adapter->buildHandoff(post(QStringLiteral("Title"), QString()), a))
                             .composeUri->toString(QUrl::FullyEncoded);
    // The length left for the text once the address without a body and "&body=" are taken off. An
    // address of 100 characters would leave 6000 - 100 - 6 = 5894. The text is made of "a", which
    // needs no escaping, so one letter adds exactly one character.
    const qsizetype room = LemmyAdapter::composeUrlLimit - base.size() - qsizetype(QStringLiteral("&body=").size());
    // One letter too many drops the whole body from the address; it is not cut to fit.
    for (const auto& [length, inAddress] : { std::pair { room, true }, std::pair { room + 1, false } }) {
        PostVariant v = post(QStringLiteral("Title"), QString(length, u'a'));
        v.media = { photo(QStringLiteral("cat")) };
        const HandoffPlan plan = *adapter->buildHandoff(v, a);
        const QString address = plan.composeUri->toString(QUrl::FullyEncoded);
        EXPECT_EQ(address.contains(QStringLiteral("body=")), inAddress) << length;
        EXPECT_LE(address.size(), LemmyAdapter::composeUrlLimit);
        // The text is on the clipboard in both cases, so it can be pasted even when the address
        // holds it.
        EXPECT_EQ(plan.copyText, v.text);
        QStringList steps = plan.instructions.split(u'\n');
        // The three steps are opening the page, uploading the image and pressing Create. A body
        // that did not fit adds a paste step after the first.
        if (inAddress) {
            EXPECT_EQ(steps.size(), 3);
        } else {
            ASSERT_EQ(steps.size(), 4);
            EXPECT_EQ(steps[0],
                QStringLiteral("1. PELMORA opens **Create post** on 127.0.0.1 with the title filled in (log in there "
                               "if asked)."));
            EXPECT_EQ(steps[1], QStringLiteral("2. Paste the text into the body (it is on the clipboard)."));
        }
        // The upload step is the last but one, and its printed number follows the count: 2 of 3,
        // or 3 of 4.
        EXPECT_EQ(steps[steps.size() - 2],
            QString::number(steps.size() - 1)
                + QStringLiteral(". Upload your image with the image button next to the URL field."));
        EXPECT_EQ(plan.method, HandoffMethod::shareSheet);
        EXPECT_TRUE(plan.note);
    }
}

TEST_F(LemmyPublish, HandoffCommunityNumberOnlyWhenItIsTheRightOne)
{
    ConnectedAccount a = account(QStringLiteral("technology"), 15);
    a.tier = PlatformTier::handoff;
    // An empty chooseStep means the address already selects the community. For "linux" alone the
    // stored 15 belongs to another community and would preselect the wrong one, so the number is
    // left out and a step names the community instead. With a communityId of 7 beside the name,
    // that number is used.
    struct Case {
        Json extra;
        std::optional<QString> communityId;
        QString chooseStep;
    } cases[] = {
        { Json::object(), QStringLiteral("15"), {} },
        { Json { { "community", "!Technology@127.0.0.1" } }, QStringLiteral("15"), {} },
        { Json { { "community", "linux" } }, std::nullopt, QStringLiteral("2. Choose the community linux.") },
        { Json { { "community", "linux" }, { "communityId", 7 } }, QStringLiteral("7"), {} },
    };
    for (const auto& c : cases) {
        PostVariant v = post(QStringLiteral("Title"), QStringLiteral("Body"));
        v.extra = c.extra;
        const HandoffPlan plan = *adapter->buildHandoff(v, a);
        // Stays empty when the address has no communityId, which is what the "linux" case expects.
        std::optional<QString> id;
        for (const auto& [k, value] : decodeForm(plan.composeUri->query(QUrl::FullyEncoded)))
            if (k == u"communityId")
                id = value;
        EXPECT_EQ(id, c.communityId) << c.extra.dump();
        if (!c.chooseStep.isEmpty()) {
            EXPECT_TRUE(plan.instructions.split(u'\n').contains(c.chooseStep)) << plan.instructions.toStdString();
        }
    }
    // A hand-off plan is built from stored values alone, so the unknown name is not looked up.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LemmyPublish, HandoffWithoutAnInstanceIsTheManualPlan)
{
    ConnectedAccount a = account();
    a.tier = PlatformTier::handoff;
    // Clears everything, the instance included, so there is no address to open a page on.
    a.config = Json::object();
    PostVariant v = post(QStringLiteral("Title"), QString());
    v.media = { photo(QStringLiteral("cat")) };
    const HandoffPlan plan = *adapter->buildHandoff(v, a);
    EXPECT_EQ(plan.instructions,
        QStringLiteral("1. Open your Lemmy instance and choose **Create post**.\n2. Type the title, pick the "
                       "community and paste the text (it is on the clipboard).\n3. Press **Create**."));
    EXPECT_EQ(plan.method, HandoffMethod::manual);
    EXPECT_EQ(plan.composeUri, std::nullopt);
    // Without an instance the plan points to the general instance list, and there is no compose
    // address.
    EXPECT_EQ(plan.webUrl, LemmyAdapter::instanceList);
    // The post has no text, so the clipboard gets the title instead of nothing.
    EXPECT_EQ(plan.copyText, QStringLiteral("Title"));
    EXPECT_EQ(plan.note, std::nullopt);
    // The photo stays in the plan even though these steps do not mention it.
    EXPECT_EQ(plan.media.size(), 1);
}

} // namespace
} // namespace pelmora::testing
