#include "lemmy_fixture.h"

namespace pelmora::testing {
namespace {

using namespace Qt::StringLiterals;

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
        LemmyTest::SetUp();
        fake.on("POST", "/api/v3/post", { fake.fixture(u"post.json"_s) });
        fake.on("POST", "/pictrs/image", { fake.fixture(u"pictrs_files.json"_s) });
        fake.on("GET", "/api/v3/community", { fake.fixture(u"community.json"_s) });
    }
    Json postBody(int index = 0) const { return bodyOf(fake.requestsTo("POST", "/api/v3/post").at(index)); }
    QString uploaded() const { return fake.base() + u"/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"_s; }

    static MediaAttachment soundVideo()
    {
        MediaAttachment m;
        m.id = u"track"_s;
        m.path = u"/media/track.mp4"_s;
        m.fileName = u"track.mp4"_s;
        m.mimeType = u"video/mp4"_s;
        m.sizeBytes = 1452;
        m.generated = true;
        m.renderParameters = Json { { "kind", "audioVideo" } };
        return m;
    }
};

TEST_F(LemmyPublish, PostsWithAnImageAsItsUrl)
{
    PostVariant v = post(u"Hello\r\n  Lemmy"_s, u"  The body.  "_s);
    v.media = { photo(u"cat"_s, u"  A [small] cat  "_s), photo(u"dog"_s) };
    v.language = u"en"_s;
    files[u"/media/cat.jpg"_s] = "CATBYTES";
    const PublishResult result = publish(v, account(std::nullopt, 15));

    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, u"123"_s);
    EXPECT_EQ(result.remoteUrl, fake.base() + u"/post/123"_s);
    EXPECT_EQ(result.publishedAt, time.clock()());

    // Only the first item goes, read from the media library.
    const auto uploads = fake.requestsTo("POST", "/pictrs/image");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().body.contains("CATBYTES"));
    EXPECT_TRUE(uploads.first().body.contains("filename=\"cat.jpg\""));
    EXPECT_EQ(uploads.first().header("cookie"), "jwt=" + fake.jwt.toUtf8());

    const auto posts = fake.requestsTo("POST", "/api/v3/post");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().header("authorization"), "Bearer " + fake.jwt.toUtf8());
    Json expected = Json::object();
    expected["name"] = "Hello Lemmy";
    expected["community_id"] = 15;
    expected["url"] = toStd(uploaded());
    expected["body"] = "The body.";
    expected["alt_text"] = "A [small] cat";
    expected["nsfw"] = false;
    expected["language_id"] = 37;
    EXPECT_EQ(postBody().dump(), expected.dump());
    // No community lookup: the number was known.
    EXPECT_EQ(fake.count("GET", "/api/v3/community"), 0);
    EXPECT_TRUE(statuses.contains(u"Uploading image 1 of 1"_s));
    EXPECT_TRUE(adapterLines(LogLevel::info).contains(u"Posted to community 15 on 127.0.0.1 as post 123"_s));
}

TEST_F(LemmyPublish, WithALinkTheImageOpensTheBody)
{
    fake.on("POST", "/pictrs/image", { fake.fixture(u"pictrs_image_url.json"_s) });
    PostVariant v = post(u"A good read"_s, u"What I think."_s);
    v.link = u" https://example.org/article "_s;
    v.media = { photo(u"cat"_s, u"A [small]\ncat"_s) };
    publish(v, account(std::nullopt, 15));
    const Json body = postBody();
    EXPECT_EQ(body["url"], "https://example.org/article");
    EXPECT_EQ(body["body"],
        toStd(u"![A  small  cat]("_s + fake.base()
            + u"/pictrs/image/6c1b0e7a-2d4f-4e8a-b3c9-5f7a1d2e3b4c.webp)\n\nWhat I think."_s));
    EXPECT_FALSE(body.contains("alt_text"));

    // Without a body the image stands alone.
    PostVariant bare = post(u"A good read"_s, u"  "_s);
    bare.link = u"https://example.org/article"_s;
    bare.media = { photo(u"cat"_s) };
    publish(bare, account(std::nullopt, 15));
    EXPECT_EQ(postBody(1)["body"],
        toStd(u"![]("_s + fake.base() + u"/pictrs/image/6c1b0e7a-2d4f-4e8a-b3c9-5f7a1d2e3b4c.webp)"_s));
}

TEST_F(LemmyPublish, AThreadIsOneBodyAndSensitiveIsNsfw)
{
    PostVariant v = post(u"Three parts"_s, u"one"_s, { u"one"_s, u"two"_s, u"three "_s });
    v.sensitive = true;
    publish(v, account(std::nullopt, 15));
    const Json body = postBody();
    EXPECT_EQ(body["body"], "one\n\ntwo\n\nthree");
    EXPECT_EQ(body["nsfw"], true);
    EXPECT_FALSE(body.contains("url"));
    EXPECT_FALSE(body.contains("language_id"));

    PostVariant flagged = post(u"Flagged"_s, QString());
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
        { Json { { "communityId", 99 }, { "community", "other" } }, u"technology"_s, 15, 99, 0 },
        { Json { { "communityId", 98.0 } }, std::nullopt, std::nullopt, 98, 0 },
        // A name equal to the default uses the stored number.
        { Json { { "community", "!Technology@127.0.0.1" } }, u"technology"_s, 16, 16, 0 },
        // Any other name is looked up (the fixture's community is 15).
        { Json { { "community", "c/technology" } }, u"linux"_s, 16, 15, 1 },
        { Json::object(), u"technology"_s, std::nullopt, 15, 1 },
        { Json { { "community", "" } }, std::nullopt, 17, 17, 0 },
    };
    int lookups = 0;
    int index = 0;
    for (const auto& c : cases) {
        PostVariant v = post(u"Title here"_s, u"Body"_s);
        v.extra = c.extra;
        const PublishResult result = publish(v, account(c.defaultName, c.defaultId));
        ASSERT_TRUE(result.success) << c.extra.dump() << " " << result.toString().toStdString();
        EXPECT_EQ(postBody(index++)["community_id"], c.expected) << c.extra.dump();
        lookups += c.lookups;
        EXPECT_EQ(fake.count("GET", "/api/v3/community"), lookups) << c.extra.dump();
    }
    EXPECT_EQ(
        FakeLemmyServer::queryValue(fake.requestsTo("GET", "/api/v3/community").first(), u"name"_s), u"technology"_s);
}

TEST_F(LemmyPublish, FindsTheInstancesLanguageAndRetriesWithoutARefusedOne)
{
    struct Case {
        std::optional<QString> language;
        Json extra;
        std::optional<std::int64_t> expected;
    } cases[] = {
        { u" pt_BR "_s, Json::object(), 126 },
        { u"pt-PT"_s, Json::object(), 125 },
        { u"de"_s, Json::object(), std::nullopt },
        { u"pt"_s, Json { { "languageId", 40 } }, 40 },
    };
    int index = 0;
    for (const auto& c : cases) {
        PostVariant v = post(u"Title here"_s, u"Body"_s);
        v.language = c.language;
        v.extra = c.extra;
        publish(v, account(std::nullopt, 15));
        const Json body = postBody(index++);
        if (c.expected)
            EXPECT_EQ(body.value("language_id", Json()), *c.expected) << c.language.value_or(QString()).toStdString();
        else
            EXPECT_FALSE(body.contains("language_id"));
    }

    fake.on(
        "POST", "/api/v3/post", { FakeLemmyServer::error(400, "language_not_allowed"), fake.fixture(u"post.json"_s) });
    PostVariant v = post(u"Title here"_s, u"Body"_s);
    v.language = u"pt_BR"_s;
    const PublishResult result = publish(v, account(std::nullopt, 15));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(postBody(index)["language_id"], 126);
    EXPECT_FALSE(postBody(index + 1).contains("language_id"));
    EXPECT_EQ(postBody(index + 1)["name"], "Title here");
    EXPECT_TRUE(
        adapterLines(LogLevel::info).contains(u"Community does not allow language 126; posting without a language"_s));
}

TEST_F(LemmyPublish, ARefusedLanguageWithoutOneSentIsAnError)
{
    fake.on("POST", "/api/v3/post", { FakeLemmyServer::error(400, "language_not_allowed") });
    const PublishResult result = publish(post(u"Title here"_s, u"Body"_s), account(std::nullopt, 15));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(result.error->message, u"Lemmy post: The community does not allow posts in this language"_s);
    EXPECT_EQ(fake.count("POST", "/api/v3/post"), 1);
}

TEST_F(LemmyPublish, FailuresBecomeFailedResults)
{
    struct Case {
        QList<Behaviour> post;
        PublishErrorKind kind;
        bool retryable;
        QString message;
    } cases[] = {
        { { FakeLemmyServer::error(401, "not_logged_in") }, PublishErrorKind::auth, false,
            u"Lemmy post: The stored login was signed out (password change or logout). Reconnect the account"_s },
        { { FakeLemmyServer::error(400, "rate_limit_error") }, PublishErrorKind::quota, true,
            u"Lemmy post: Your instance is rate limiting posts (by default 6 posts per 10 minutes)"_s },
        { { FakeLemmyServer::error(400, "only_mods_can_post_in_community") }, PublishErrorKind::validation, false,
            u"Lemmy post: Only moderators can post in this community"_s },
        { { FakeLemmyServer::json(200, R"({"post_view":{"post":{"id":"123"}}})") }, PublishErrorKind::platform, false,
            u"Lemmy did not return the created post"_s },
    };
    for (const auto& c : cases) {
        fake.on("POST", "/api/v3/post", c.post);
        const PublishResult result = publish(post(u"Title here"_s, u"Body"_s), account(std::nullopt, 15));
        ASSERT_FALSE(result.success);
        EXPECT_FALSE(result.handedOff);
        EXPECT_EQ(result.remoteId, std::nullopt);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->retryable, c.retryable);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_TRUE(adapterLines(LogLevel::warn).contains(u"Lemmy publish failed: "_s + c.message));
    }
    EXPECT_EQ(postBody(3).value("name", Json()), "Title here");
}

TEST_F(LemmyPublish, ARetryAfterDateIsReckonedFromTheInjectedClock)
{
    // The test's clock stands at 1 March 2026, 12:00 UTC, months away from the machine's: only the injected
    // clock makes this date 90 s away.
    fake.on("POST", "/api/v3/post",
        { FakeLemmyServer::json(429, R"({"error":"rate_limit_error"})",
            { { "Retry-After", "Sun, 01 Mar 2026 12:01:30 GMT" } }) });
    const PublishResult result = publish(post(u"Title here"_s, u"Body"_s), account(std::nullopt, 15));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::quota);
    EXPECT_EQ(result.error->retryAfter, std::chrono::milliseconds(90000));
}

TEST_F(LemmyPublish, AnAnswerLostAfterTheRequestLeavesTheOutcomeUnknown)
{
    fake.on("POST", "/api/v3/post", { Behaviour::of(Behaviour::Mode::truncated) });
    const PublishResult result = publish(post(u"Title here"_s, u"Body"_s), account(std::nullopt, 15));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->outcomeUnknown, true);
    EXPECT_FALSE(result.error->retryable);
    // Never repeated: it may have made the post.
    EXPECT_EQ(fake.count("POST", "/api/v3/post"), 1);
}

TEST_F(LemmyPublish, RefusesWhatCannotBePostedBeforeAnyRequest)
{
    ConnectedAccount handoff = account(std::nullopt, 15);
    handoff.tier = PlatformTier::handoff;
    ConnectedAccount noInstance = account(std::nullopt, 15);
    noInstance.config.erase("instance");
    struct Case {
        PostVariant variant;
        ConnectedAccount account;
        SecretMap secrets;
        PublishErrorKind kind;
        QString message;
    } cases[] = {
        { post(u"Title"_s, u"x"_s), handoff, secrets(), PublishErrorKind::unsupported,
            u"Hand-off accounts publish through the web composer"_s },
        { post(u"Title"_s, u"x"_s), noInstance, secrets(), PublishErrorKind::configuration,
            u"This Lemmy account has no instance; reconnect it"_s },
        { post(u"Title"_s, u"x"_s), account(std::nullopt, 15), {}, PublishErrorKind::auth,
            u"No Lemmy login stored; reconnect the account"_s },
        { post(u"\U0001F600\U0001F600"_s, u"x"_s), account(std::nullopt, 15), secrets(), PublishErrorKind::validation,
            u"Lemmy posts need a title of at least 3 characters"_s },
        { post(u"Title"_s, u"x"_s), account(), secrets(), PublishErrorKind::configuration,
            u"No Lemmy community chosen. Set a default community on the account or pick one for this post."_s },
        { post(u"Title"_s, u"x"_s), account(u"tech-news"_s), secrets(), PublishErrorKind::validation,
            u"\"tech-news\" is not a Lemmy community (write it as !name@instance)"_s },
    };
    for (const auto& c : cases) {
        auto context = makeContext();
        const PublishResult result = run(adapter->publishSettled(c.variant, c.account, c.secrets, *context));
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->kind, c.kind) << c.message.toStdString();
        EXPECT_EQ(result.error->message, c.message);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LemmyPublish, LongAltTextIsCutWithoutSplittingAPair)
{
    const QString plain(1600, u'a');
    const QString pair = QString(1499, u'b') + u"\U0001F600"_s + QString(100, u'c');
    int index = 0;
    for (const auto& [alt, expected] :
        { std::pair { plain, QString(1500, u'a') }, std::pair { pair, QString(1499, u'b') } }) {
        PostVariant v = post(u"Title here"_s, u"Body"_s);
        v.media = { photo(u"cat"_s, alt) };
        publish(v, account(std::nullopt, 15));
        EXPECT_EQ(postBody(index++)["alt_text"], toStd(expected));
    }
    EXPECT_EQ(LemmyAdapter::clipAltText(u""_s), std::nullopt);
    EXPECT_EQ(LemmyAdapter::clipAltText(QString(1500, u'x')), QString(1500, u'x'));
}

TEST_F(LemmyPublish, ASilentSoundVideoIsDeletedAndNeedsAMediaHost)
{
    const QByteArray silent = readFile(QStringLiteral(PELMORA_AUDIO_FIXTURES "/video_without_sound.mp4"));
    const QByteArray path = "/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg";
    fake.on("GET", path, { Behaviour::reply(200, silent, { { "Content-Type", "video/mp4" } }) });
    fake.on("GET",
        "/pictrs/image/delete/a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg",
        { Behaviour::reply(204) });
    PostVariant v = post(u"My track"_s, u"Listen"_s);
    v.media = { soundVideo() };

    const PublishResult refused = publish(v, account(std::nullopt, 15));
    ASSERT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::configuration);
    EXPECT_EQ(refused.error->message,
        u"127.0.0.1 removes the sound from uploaded videos, so the track would not play there, and PELMORA cannot "
        "put the video on a media host yet."_s);
    EXPECT_EQ(fake.count("GET",
                  "/pictrs/image/delete/a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d/"
                  "0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"),
        1);
    EXPECT_EQ(fake.count("POST", "/api/v3/post"), 0);
    EXPECT_TRUE(adapterLines(LogLevel::warn).contains(u"127.0.0.1 removed the sound from the uploaded video"_s));
    EXPECT_TRUE(statuses.contains(u"Uploading video 1 of 1"_s));

    // With a media host the video goes there, with its sound, and the post links it.
    auto host = std::make_shared<TestMediaHost>();
    mediaHost = host;
    files[u"/media/track.mp4"_s] = "VIDEO";
    const PublishResult hosted = publish(v, account(std::nullopt, 15));
    ASSERT_TRUE(hosted.success) << hosted.toString().toStdString();
    ASSERT_EQ(host->uploads.size(), 1u);
    EXPECT_TRUE(fake.requestsTo("POST", "/pictrs/image").last().body.contains("VIDEO"));
    EXPECT_EQ(host->uploads.front().bytes, "VIDEO");
    EXPECT_EQ(postBody()["url"], "https://media.test/1/track");
    EXPECT_TRUE(statuses.contains(u"Uploading the video to Test host, with its sound"_s));
}

TEST_F(LemmyPublish, AVideoThatKeptItsSoundOrCannotBeReadKeepsItsAddress)
{
    const QByteArray path = "/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg";
    fake.on("GET", path,
        { Behaviour::reply(200, readFile(QStringLiteral(PELMORA_AUDIO_FIXTURES "/video_with_sound.mp4"))),
            Behaviour::reply(404) });
    PostVariant v = post(u"My track"_s, u"Listen"_s);
    v.media = { soundVideo() };
    ASSERT_TRUE(publish(v, account(std::nullopt, 15)).success);
    EXPECT_EQ(postBody()["url"], toStd(uploaded()));
    ASSERT_TRUE(publish(v, account(std::nullopt, 15)).success);
    EXPECT_EQ(postBody(1)["url"], toStd(uploaded()));
    EXPECT_EQ(adapterLines(LogLevel::warn).size(), 1);
    EXPECT_TRUE(adapterLines(LogLevel::warn)
                    .first()
                    .startsWith(u"Could not read the uploaded video back to check its sound: "_s));
    const auto& requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                  [](const ReceivedRequest& r) { return r.target.contains("/delete/"); }),
        0);
}

TEST_F(LemmyPublish, ASoundFileBecomesALinkOnTheMediaHost)
{
    MediaAttachment sound;
    sound.id = u"song"_s;
    sound.path = u"/media/song.mp3"_s;
    sound.fileName = u"song.mp3"_s;
    sound.mimeType = u"audio/mpeg"_s;
    sound.sizeBytes = 10;
    PostVariant v = post(u"My song"_s, u"Hear it"_s);
    v.media = { sound };
    const PublishResult noHost = publish(v, account(std::nullopt, 15));
    ASSERT_FALSE(noHost.success);
    EXPECT_EQ(noHost.error->kind, PublishErrorKind::configuration);

    mediaHost = std::make_shared<TestMediaHost>();
    ASSERT_TRUE(publish(v, account(std::nullopt, 15)).success);
    const Json body = postBody();
    EXPECT_TRUE(QString::fromStdString(body["body"].get<std::string>()).contains(u"](https://media.test/1/song)"_s));
    EXPECT_FALSE(body.contains("url"));
    EXPECT_EQ(fake.count("POST", "/pictrs/image"), 0);
}

// ---- checks ----

TEST_F(LemmyPublish, ValidationAddsLemmysOwnIssues)
{
    auto codes = [&](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const auto& issue : adapter->validate(v, a))
            if (issue.code.startsWith(u"lemmy."_s) || issue.code == u"title.too_short" || issue.code == u"title.newline"
                || issue.code.startsWith(u"link."_s) || issue.code.startsWith(u"media."_s))
                out << issue.code;
        return out;
    };
    ConnectedAccount handoff = account();
    handoff.tier = PlatformTier::handoff;
    MediaAttachment video = soundVideo();
    video.altText = QString(1501, u'a');

    PostVariant twoWords = post(u"Two\r\n  words"_s, u"x"_s);
    EXPECT_EQ(codes(twoWords, account(u"technology"_s)), QStringList { u"title.newline"_s });
    EXPECT_EQ(LemmyAdapter::cleanTitle(twoWords.title.value()), u"Two words"_s);
    EXPECT_EQ(
        codes(post(u"\U0001F600\U0001F600"_s, u"x"_s), account(u"technology"_s)), QStringList { u"title.too_short"_s });
    EXPECT_EQ(codes(post(u"Fine title"_s, u"x"_s), account()), QStringList { u"lemmy.community_required"_s });
    EXPECT_EQ(codes(post(u"Fine title"_s, u"x"_s), handoff), QStringList { u"lemmy.community_on_page"_s });

    PostVariant links = post(u"Fine title"_s, u"x"_s);
    links.link = u"ftp://example.org/"_s + QString(2000, u'a');
    EXPECT_EQ(codes(links, account(u"technology"_s)), (QStringList { u"link.invalid"_s, u"link.too_long"_s }));
    links.link = u"magnet:?xt=urn:btih:abc"_s;
    EXPECT_EQ(codes(links, account(u"technology"_s)), QStringList {});

    PostVariant media = post(u"Fine title"_s, u"x"_s);
    media.media = { video };
    media.link = u"https://example.org"_s;
    EXPECT_EQ(codes(media, account(u"technology"_s)),
        (QStringList { u"media.alt_too_long"_s, u"media.video_instance"_s, u"media.embedded"_s }));
    EXPECT_EQ(codes(media, handoff),
        (QStringList { u"lemmy.community_on_page"_s, u"media.alt_too_long"_s, u"media.handoff"_s }));
}

// ---- hand-off ----

TEST_F(LemmyPublish, HandoffFillsTheCreatePostPage)
{
    ConnectedAccount a = account(u"technology"_s, 15);
    a.tier = PlatformTier::handoff;
    PostVariant v = post(u"Hello\nthere"_s, u"Some text"_s);
    v.link = u"https://example.org/a b"_s;
    v.language = u"pt_BR"_s;
    v.sensitive = true;
    const HandoffPlan plan = *adapter->buildHandoff(v, a);
    EXPECT_EQ(plan.platformId, u"lemmy"_s);
    ASSERT_TRUE(plan.composeUri);
    EXPECT_EQ(plan.composeUri->path(), u"/create_post"_s);
    EXPECT_EQ(decodeForm(plan.composeUri->query(QUrl::FullyEncoded)),
        (TextPairs { { u"title"_s, u"Hello there"_s }, { u"url"_s, u"https://example.org/a b"_s },
            { u"body"_s, u"Some text"_s }, { u"communityId"_s, u"15"_s }, { u"languageId"_s, u"126"_s },
            { u"nsfw"_s, u"true"_s } }));
    EXPECT_EQ(plan.webUrl, plan.composeUri->toString(QUrl::FullyEncoded));
    EXPECT_EQ(plan.instructions,
        u"1. PELMORA opens **Create post** on 127.0.0.1 with the title, link and text filled "
        "in (log in there if asked).\n2. Check everything and press **Create**."_s);
    EXPECT_EQ(plan.copyText, u"Some text"_s);
    EXPECT_EQ(plan.shareText, u"Hello there\n\nhttps://example.org/a b\n\nSome text"_s);
    EXPECT_EQ(plan.method, HandoffMethod::webIntent);
    EXPECT_EQ(plan.androidPackage, LemmyAdapter::androidPackage);
    EXPECT_EQ(plan.note, std::nullopt);
}

TEST_F(LemmyPublish, HandoffLeavesALongBodyToTheClipboard)
{
    ConnectedAccount a = account(u"technology"_s, 15);
    a.tier = PlatformTier::handoff;
    // The address stays within 6000 characters with the body up to a point, and goes without it beyond.
    const QString base
        = (*adapter->buildHandoff(post(u"Title"_s, QString()), a)).composeUri->toString(QUrl::FullyEncoded);
    const qsizetype room = LemmyAdapter::composeUrlLimit - base.size() - qsizetype(u"&body="_s.size());
    for (const auto& [length, inAddress] : { std::pair { room, true }, std::pair { room + 1, false } }) {
        PostVariant v = post(u"Title"_s, QString(length, u'a'));
        v.media = { photo(u"cat"_s) };
        const HandoffPlan plan = *adapter->buildHandoff(v, a);
        const QString address = plan.composeUri->toString(QUrl::FullyEncoded);
        EXPECT_EQ(address.contains(u"body="_s), inAddress) << length;
        EXPECT_LE(address.size(), LemmyAdapter::composeUrlLimit);
        EXPECT_EQ(plan.copyText, v.text);
        QStringList steps = plan.instructions.split(u'\n');
        if (inAddress) {
            EXPECT_EQ(steps.size(), 3);
        } else {
            ASSERT_EQ(steps.size(), 4);
            EXPECT_EQ(steps[0],
                u"1. PELMORA opens **Create post** on 127.0.0.1 with the title filled in (log in there "
                "if asked)."_s);
            EXPECT_EQ(steps[1], u"2. Paste the text into the body (it is on the clipboard)."_s);
        }
        EXPECT_EQ(steps[steps.size() - 2],
            QString::number(steps.size() - 1) + u". Upload your image with the image button next to the URL field."_s);
        EXPECT_EQ(plan.method, HandoffMethod::shareSheet);
        EXPECT_TRUE(plan.note);
    }
}

TEST_F(LemmyPublish, HandoffCommunityNumberOnlyWhenItIsTheRightOne)
{
    ConnectedAccount a = account(u"technology"_s, 15);
    a.tier = PlatformTier::handoff;
    struct Case {
        Json extra;
        std::optional<QString> communityId;
        QString chooseStep;
    } cases[] = {
        { Json::object(), u"15"_s, {} },
        { Json { { "community", "!Technology@127.0.0.1" } }, u"15"_s, {} },
        { Json { { "community", "linux" } }, std::nullopt, u"2. Choose the community linux."_s },
        { Json { { "community", "linux" }, { "communityId", 7 } }, u"7"_s, {} },
    };
    for (const auto& c : cases) {
        PostVariant v = post(u"Title"_s, u"Body"_s);
        v.extra = c.extra;
        const HandoffPlan plan = *adapter->buildHandoff(v, a);
        std::optional<QString> id;
        for (const auto& [k, value] : decodeForm(plan.composeUri->query(QUrl::FullyEncoded)))
            if (k == u"communityId")
                id = value;
        EXPECT_EQ(id, c.communityId) << c.extra.dump();
        if (!c.chooseStep.isEmpty()) {
            EXPECT_TRUE(plan.instructions.split(u'\n').contains(c.chooseStep)) << plan.instructions.toStdString();
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LemmyPublish, HandoffWithoutAnInstanceIsTheManualPlan)
{
    ConnectedAccount a = account();
    a.tier = PlatformTier::handoff;
    a.config = Json::object();
    PostVariant v = post(u"Title"_s, QString());
    v.media = { photo(u"cat"_s) };
    const HandoffPlan plan = *adapter->buildHandoff(v, a);
    EXPECT_EQ(plan.instructions,
        u"1. Open your Lemmy instance and choose **Create post**.\n2. Type the title, pick the "
        "community and paste the text (it is on the clipboard).\n3. Press **Create**."_s);
    EXPECT_EQ(plan.method, HandoffMethod::manual);
    EXPECT_EQ(plan.composeUri, std::nullopt);
    EXPECT_EQ(plan.webUrl, LemmyAdapter::instanceList);
    EXPECT_EQ(plan.copyText, u"Title"_s);
    EXPECT_EQ(plan.note, std::nullopt);
    EXPECT_EQ(plan.media.size(), 1);
}

} // namespace
} // namespace pelmora::testing
