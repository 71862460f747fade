// The Reddit adapter's posting against the fake Reddit API (tests/fixtures/reddit), with uploads to a storage
// route of the same server read back by an independent multipart parser, and the media status socket
// scripted: kinds, forms, refusals inside 200 answers, the rate limit's waits, the media wait, the first
// comment, the checks and the hand-off plan.

#include "adapters/reddit/reddit_adapter.h"

#include "reddit_fixture.h"
#include "util/form_encoding.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out << QString::fromLatin1(n);
    return out;
}

QString formValue(const TextPairs& form, const char* key)
{
    for (const auto& [k, v] : form)
        if (k == QLatin1String(key))
            return v;
    return QStringLiteral("<absent>");
}

QStringList keysOf(const TextPairs& form)
{
    QStringList keys;
    for (const auto& pair : form)
        keys << pair.first;
    return keys;
}

/// The parts of a multipart body as busboy reads them.
Json multipartParts(const ReceivedRequest& request)
{
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE),
        { QStringLiteral(PELMORA_MULTIPART_PEER), QString::fromLatin1(request.header("Content-Type")) });
    if (!node.waitForStarted(30000))
        return Json { { "error", "node did not start" } };
    node.write(request.body);
    node.closeWriteChannel();
    node.waitForFinished(60000);
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

class RedditPublishTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        RedditSites sites;
        sites.hosts = RedditHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) };
        adapter->setHosts(sites);
        adapter->setClock(time.clock());
        fake.on("POST", "/api/comment", { fake.fixture(QStringLiteral("POST_api_comment.json")) });
    }

    /// Upload slots in turn, slot i storing at "/storage/<i>" (answered by `stores`, 201 by default).
    void leases(int count, QList<Behaviour> stores = {})
    {
        QList<Behaviour> answers;
        for (int i = 1; i <= count; ++i) {
            const QByteArray n = QByteArray::number(i);
            answers << fake.FakeNetwork::fixture(QStringLiteral("POST_api_media_asset.json"), 200,
                { { "action", fake.base().toUtf8() + "/storage/" + n }, { "key", "asset" + n }, { "mime", "image/png" },
                    { "name", "x" } });
            fake.on("POST", "/storage/" + n, { i <= stores.size() ? stores[i - 1] : Behaviour::reply(201) });
        }
        fake.on("POST", "/api/media/asset.json", answers);
    }
    void submitAnswers(const QString& fixture) { fake.on("POST", "/api/submit", { fake.fixture(fixture) }); }

    /// The form of the latest submission.
    TextPairs submitted() const
    {
        const auto requests = fake.requestsTo("POST", "/api/submit");
        return requests.isEmpty() ? TextPairs {} : decodeForm(QString::fromUtf8(requests.last().body));
    }
    /// The form of the latest comment.
    TextPairs comment() const
    {
        const auto requests = fake.requestsTo("POST", "/api/comment");
        return requests.isEmpty() ? TextPairs {} : decodeForm(QString::fromUtf8(requests.last().body));
    }

    static ConnectedAccount account(Json config = { { "clientId", "p-jcoLKBynTLew" }, { "username", "alice_pelmora" },
                                        { "userId", "1w72" }, { "defaultSubreddit", "pelmora_test" } })
    {
        ConnectedAccount a = accountOf(QStringLiteral("reddit-1w72"), QStringLiteral("reddit"), PlatformTier::byokApi,
            QStringLiteral("u/alice_pelmora"));
        a.config = std::move(config);
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), QStringLiteral("rd-access-1") },
            { QStringLiteral("refresh_token"), QStringLiteral("rd-refresh-1") },
            { QStringLiteral("token_type"), QStringLiteral("bearer") },
            { QStringLiteral("expires_at"), (time.now() + 1h).toTimestamp() } };
    }
    static PostVariant titled(const QString& text, const QString& title = QStringLiteral("Hello Reddit"))
    {
        PostVariant v = post(text);
        v.title = title;
        return v;
    }
    PublishResult publish(const PostVariant& v, const ConnectedAccount& a)
    {
        return publishThrough(*adapter, v, a, secrets(), contextFor(QStringLiteral("Reddit")));
    }
    PublishResult publish(const PostVariant& v) { return publish(v, account()); }

    /// A video file on disk of `size` bytes.
    MediaAttachment videoFile(qint64 size)
    {
        MediaAttachment m = media(QStringLiteral("clip"), QStringLiteral("video/mp4"), size);
        m.path = dir.filePath(QStringLiteral("clip.mp4"));
        QFile f(m.path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return m;
    }

    QTemporaryDir dir;
    std::optional<QString> socketMessage;
    QList<QUrl> socketsOpened;
    std::shared_ptr<RedditAdapter> adapter = std::make_shared<RedditAdapter>(
        [this](QUrl socket, std::chrono::milliseconds) -> QCoro::Task<QString> {
            socketsOpened << socket;
            if (!socketMessage)
                throw TimeoutException(QStringLiteral("no status"), 1s);
            co_return *socketMessage;
        },
        1s);
    FakeReddit fake { server };
};

// ---- kinds and forms ----

TEST_F(RedditPublishTest, ASelfPostSendsTheCommonFieldsThenItsText)
{
    submitAnswers(QStringLiteral("POST_api_submit.json"));
    PostVariant v = titled(QStringLiteral("See https://example.org/a"), QStringLiteral("  Hello Reddit  "));
    v.link = QStringLiteral("https://example.org/a");
    v.link.reset(); // a self post: no link field at all
    v.sensitive = true;
    v.contentWarning = QStringLiteral("spoilers");
    v.extra = Json { { "subreddit", "  " }, { "sr", "r/selfhosted" }, { "flair_id", "abc-123" },
        { "sendReplies", "false" } };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("1abc2d"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("https://www.reddit.com/r/pelmora_test/comments/1abc2d/hello_reddit/"));
    const TextPairs form = submitted();
    EXPECT_EQ(keysOf(form),
        names({ "api_type", "sr", "title", "nsfw", "spoiler", "sendreplies", "resubmit", "validate_on_submit",
            "flair_id", "kind", "text" }));
    EXPECT_EQ(formValue(form, "sr"), u"selfhosted");
    EXPECT_EQ(formValue(form, "title"), u"Hello Reddit");
    EXPECT_EQ(formValue(form, "nsfw"), u"true");
    EXPECT_EQ(formValue(form, "spoiler"), u"true");
    EXPECT_EQ(formValue(form, "sendreplies"), u"false");
    EXPECT_EQ(formValue(form, "kind"), u"self");
    EXPECT_EQ(formValue(form, "text"), u"See https://example.org/a");
    const auto requests = fake.requestsTo("POST", "/api/submit");
    EXPECT_EQ(requests[0].header("Authorization"), "bearer rd-access-1");
    EXPECT_EQ(requests[0].header("User-Agent"), "cross-platform:org.pelmora.app:v0.1.0 (by /u/alice_pelmora)");
    EXPECT_EQ(fake.count("POST", "/api/comment"), 0);
}

TEST_F(RedditPublishTest, ALinkPostCarriesItsTextAsTheFirstCommentUnlessTurnedOff)
{
    for (const bool asComment : { true, false }) {
        SCOPED_TRACE(asComment);
        const int comments = fake.count("POST", "/api/comment");
        submitAnswers(QStringLiteral("POST_api_submit.json"));
        PostVariant v = titled(QStringLiteral("Why this matters"));
        v.link = QStringLiteral(" https://example.org/post ");
        v.extra = Json { { "bodyAsComment", asComment } };
        const PublishResult r = publish(v);
        ASSERT_TRUE(r.success);
        EXPECT_EQ(formValue(submitted(), "kind"), u"link");
        EXPECT_EQ(formValue(submitted(), "url"), u"https://example.org/post");
        EXPECT_EQ(formValue(submitted(), "text"), u"<absent>");
        EXPECT_EQ(fake.count("POST", "/api/comment") - comments, asComment ? 1 : 0);
        if (asComment) {
            EXPECT_EQ(formValue(comment(), "thing_id"), u"t3_1abc2d");
            EXPECT_EQ(formValue(comment(), "text"), u"Why this matters");
        }
    }
}

TEST_F(RedditPublishTest, ARefusedFirstCommentLeavesThePostPublished)
{
    submitAnswers(QStringLiteral("POST_api_submit.json"));
    fake.on("POST", "/api/comment", { FakeReddit::json(500, R"({"message":"Internal Server Error"})") });
    PostVariant v = titled(QStringLiteral("words"));
    v.link = QStringLiteral("https://example.org/post");
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.remoteId, QStringLiteral("1abc2d"));
    EXPECT_TRUE(logLines(LogLevel::warn).contains(u"The post was created but Reddit refused the text as a comment"));
}

TEST_F(RedditPublishTest, AGalleryUploadsEachImageAndSendsJsonWithTheLinkInItsText)
{
    leases(2);
    fake.on("POST", "/api/submit_gallery_post.json", { fake.fixture(QStringLiteral("POST_api_submit.json")) });
    PostVariant v = titled(QStringLiteral("Two shots"));
    v.link = QStringLiteral("https://example.org/album");
    v.media = { media(QStringLiteral("a"), QStringLiteral("image/png")),
        media(QStringLiteral("b"), QStringLiteral("image/gif")) };
    v.extra = Json { { "flairText", "OC" }, { "nsfw", true } };

    const auto issues = adapter->validate(v, account());
    QStringList codes;
    for (const auto& i : issues)
        codes << i.code;
    EXPECT_TRUE(codes.contains(u"reddit.link_in_body"));
    EXPECT_FALSE(codes.contains(u"reddit.body_as_comment"));

    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    const QList<Json> bodies = fake.bodiesOf("POST", "/api/submit_gallery_post.json");
    ASSERT_EQ(bodies.size(), 1);
    const Json expected = Json::parse(R"({"api_type":"json","sr":"pelmora_test","title":"Hello Reddit",
        "items":[{"media_id":"asset1","caption":"","outbound_url":""},{"media_id":"asset2","caption":"","outbound_url":""}],
        "nsfw":true,"spoiler":false,"sendreplies":true,"show_error_list":true,"validate_on_submit":true,
        "flair_text":"OC","text":"Two shots\n\nhttps://example.org/album"})");
    EXPECT_EQ(bodies[0], expected);
    EXPECT_EQ(bodies[0].begin().key(), "api_type");
    const auto leased = fake.requestsTo("POST", "/api/media/asset.json");
    ASSERT_EQ(leased.size(), 2);
    EXPECT_EQ(formValue(decodeForm(QString::fromUtf8(leased[1].body)), "mimetype"), u"image/gif");
    EXPECT_EQ(formValue(decodeForm(QString::fromUtf8(leased[1].body)), "filepath"), u"b.gif");
    EXPECT_EQ(fake.count("POST", "/api/comment"), 0);
}

TEST_F(RedditPublishTest, AGalleryItemRefusedMidwaySubmitsNothing)
{
    leases(3,
        { Behaviour::reply(201),
            Behaviour::reply(403, fake.recorded(QStringLiteral("s3_AccessDenied.xml")),
                { { "Content-Type", "application/xml" } }) });
    PostVariant v = titled(QString());
    v.media = { media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")) };
    const PublishResult r = publish(v);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::platform);
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message,
        QStringLiteral(
            "Reddit's media storage refused the upload: AccessDenied Invalid according to Policy: Policy expired."));
    EXPECT_EQ(fake.count("POST", "/api/media/asset.json"), 2);
    EXPECT_EQ(fake.count("POST", "/api/submit_gallery_post.json"), 0);
}

TEST_F(RedditPublishTest, AnImagePostTakesItsIdFromTheMediaSocketsRedirect)
{
    leases(1);
    submitAnswers(QStringLiteral("POST_api_submit_media.json"));
    socketMessage = QStringLiteral(
        R"({"type":"success","payload":{"redirect":"https://www.reddit.com/r/pelmora_test/comments/9zz8y/hello/"}})");
    PostVariant v = titled(QString());
    v.media = { media(QStringLiteral("one"), QStringLiteral("image/jpg")) };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("9zz8y"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("https://www.reddit.com/r/pelmora_test/comments/9zz8y/hello/"));
    ASSERT_EQ(socketsOpened.size(), 1);
    EXPECT_EQ(socketsOpened[0].host(), QStringLiteral("ws-078adc7cb2099a9df.wss.redditmedia.com"));
    EXPECT_EQ(formValue(submitted(), "kind"), u"image");
    EXPECT_EQ(formValue(submitted(), "url"), fake.base() + QStringLiteral("/storage/1/rte_images/asset1"));
    EXPECT_TRUE(statuses.contains(u"Waiting for Reddit to process the media"));
}

TEST_F(RedditPublishTest, TheMediaSocketDecidesOnlyWhenItSaysFailed)
{
    struct Case {
        std::optional<QString> message;
        bool success;
        QString error;
    } cases[] = {
        { std::nullopt, true, {} }, // a silent socket: published, without an id
        { QStringLiteral("not json"), true, {} },
        { QStringLiteral(R"({"type":"success","payload":{"redirect":"https://www.reddit.com/user/x/"}})"), true, {} },
        { QStringLiteral(R"({"type":"failed","payload":{"message":"Video too long"}})"), false,
            QStringLiteral("Reddit could not process the media: Video too long") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.value_or(QStringLiteral("<silent>")).toStdString());
        const int comments = fake.count("POST", "/api/comment");
        leases(1);
        submitAnswers(QStringLiteral("POST_api_submit_media.json"));
        socketMessage = c.message;
        PostVariant v = titled(QStringLiteral("caption"));
        v.media = { media(QStringLiteral("one")) };
        const PublishResult r = publish(v);
        ASSERT_EQ(r.success, c.success);
        if (c.success) {
            EXPECT_FALSE(r.remoteId.has_value());
            EXPECT_EQ(r.remoteUrl, QStringLiteral("https://www.reddit.com/user/alice_pelmora/submitted/"));
            EXPECT_EQ(fake.count("POST", "/api/comment"), comments);
        } else {
            EXPECT_EQ(r.error->kind, K::validation);
            EXPECT_EQ(r.error->message, c.error);
        }
    }
}

TEST_F(RedditPublishTest, AVideoStreamsFromDiskWithAPlaceholderPosterAndHostileNamesStayQuoted)
{
    leases(2);
    submitAnswers(QStringLiteral("POST_api_submit_media.json"));
    socketMessage
        = QStringLiteral(R"({"type":"success","payload":{"redirect":"https://www.reddit.com/comments/v1d30/"}})");
    MediaAttachment video = videoFile(2'000'000);
    video.fileName = QStringLiteral("a\"b\r\nX-Evil: 1.mp4");
    int reads = 0;
    readMedium = [&reads](const MediaAttachment& m) {
        ++reads;
        return QByteArray(static_cast<qsizetype>(m.sizeBytes), 'x');
    };
    PostVariant v = titled(QStringLiteral("clip"));
    v.media = { video, media(QStringLiteral("also"), QStringLiteral("image/png")) };
    v.extra = Json { { "videogif", "true" } };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("v1d30"));
    EXPECT_EQ(reads, 0) << "the video went through memory";

    const TextPairs form = submitted();
    EXPECT_EQ(formValue(form, "kind"), u"videogif");
    EXPECT_EQ(formValue(form, "url"), fake.base() + QStringLiteral("/storage/1/rte_images/asset1"));
    EXPECT_EQ(formValue(form, "video_poster_url"), fake.base() + QStringLiteral("/storage/2/rte_images/asset2"));

    const auto video_upload = fake.requestsTo("POST", "/storage/1");
    ASSERT_EQ(video_upload.size(), 1);
    const Json parts = multipartParts(video_upload[0]);
    ASSERT_TRUE(parts.contains("files")) << parts.dump();
    ASSERT_EQ(parts["files"].size(), 1u) << parts.dump();
    EXPECT_EQ(parts["files"][0]["field"], "file");
    EXPECT_EQ(parts["files"][0]["mime"], "video/mp4");
    EXPECT_EQ(parts["files"][0]["bytes"], 2'000'000);
    const std::string name = parts["files"][0]["filename"].get<std::string>();
    EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    EXPECT_EQ(name.find('"'), std::string::npos) << name;
    for (const auto& field : parts["fields"])
        EXPECT_NE(field[0], "X-Evil") << parts.dump();
    EXPECT_EQ(video_upload[0].header("Authorization"), "") << "the sign-in went to the storage";

    const Json poster = multipartParts(fake.requestsTo("POST", "/storage/2")[0]);
    EXPECT_EQ(poster["files"][0]["filename"], "poster.png");
    EXPECT_EQ(poster["files"][0]["bytes"], redditPlaceholderPoster().size());
    EXPECT_EQ(formValue(comment(), "text"), u"clip");
}

// ---- failures ----

TEST_F(RedditPublishTest, RefusalsInside200AnswersAndRateLimitsAreClearErrors)
{
    struct Case {
        QString fixture;
        int status;
        QList<std::pair<QByteArray, QByteArray>> headers;
        K kind;
        bool retryable;
        QString message;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        { QStringLiteral("POST_api_submit_no_subreddit.json"), 200, {}, K::validation, false,
            QStringLiteral(
                "Reddit refused the post: Hmm, that community doesn't exist. Try checking the spelling. [sr]"),
            std::nullopt },
        { QStringLiteral("POST_api_submit_private.json"), 200, {}, K::validation, false, {}, std::nullopt },
        { QStringLiteral("POST_api_submit_flair_required.json"), 200, {}, K::validation, false, {}, std::nullopt },
        { QStringLiteral("POST_api_submit_ratelimit.json"), 200, {}, K::quota, true, {}, 156s },
        { QStringLiteral("POST_api_submit_ratelimit_minutes.json"), 200, {}, K::quota, true, {}, 180s },
        { QStringLiteral("POST_api_submit_ratelimit_minutes.json"), 429, { { "x-ratelimit-reset", "41.2" } }, K::quota,
            true, {}, 42s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString() + " " + std::to_string(c.status));
        fake.on("POST", "/api/submit",
            { FakeReddit::json(c.status, fake.recorded(c.fixture, { { "id", "1abc2d" } }), c.headers) });
        const PublishResult r = publish(titled(QStringLiteral("text")));
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, c.kind) << r.error->message.toStdString();
        EXPECT_EQ(r.error->retryable, c.retryable);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(r.error->message, c.message);
        }
        EXPECT_EQ(r.error->retryAfter, c.wait);
        EXPECT_FALSE(r.error->outcomeUnknown);
    }
}

TEST_F(RedditPublishTest, ASubmissionCutOffAfterItWasSentIsNeverRepeated)
{
    fake.on("POST", "/api/submit", { Behaviour::of(Behaviour::Mode::truncated) });
    const PublishResult r = publish(titled(QStringLiteral("text")));
    ASSERT_FALSE(r.success);
    EXPECT_TRUE(r.error->outcomeUnknown) << r.error->message.toStdString();
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(fake.count("POST", "/api/submit"), 1);
}

TEST_F(RedditPublishTest, ChecksBeforeAnyRequestFailAtOnce)
{
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    ConnectedAccount noDefault = account(Json { { "clientId", "c" } });
    PostVariant longTitle = titled(QStringLiteral("t"), QString(301, u'x'));
    PostVariant badName = titled(QStringLiteral("t"));
    badName.extra = Json { { "subreddit", "r/a" } };
    struct Case {
        const char* name;
        PostVariant variant;
        ConnectedAccount account;
        std::optional<SecretMap> keys;
        K kind;
        QString message;
    } cases[] = {
        { "hand-off", titled(QStringLiteral("t")), handoff, std::nullopt, K::unsupported,
            QStringLiteral("This Reddit account posts through hand-off, not the API") },
        { "no tokens", titled(QStringLiteral("t")), account(), SecretMap {}, K::auth,
            QStringLiteral("No Reddit sign-in stored for this account; reconnect it") },
        { "no subreddit", titled(QStringLiteral("t")), noDefault, std::nullopt, K::validation,
            QStringLiteral("Choose a subreddit for this Reddit post (or set a default subreddit on the account)") },
        { "bad name", badName, account(), std::nullopt, K::validation,
            QStringLiteral("\"a\" is not a valid subreddit name") },
        { "no title", titled(QStringLiteral("t"), QStringLiteral("  ")), account(), std::nullopt, K::validation,
            QStringLiteral("Reddit posts need a title") },
        { "long title", longTitle, account(), std::nullopt, K::validation,
            QStringLiteral("The title is 301/300 characters") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publishThrough(
            *adapter, c.variant, c.account, c.keys.value_or(secrets()), contextFor(QStringLiteral("Reddit")));
        ASSERT_TRUE(testing::failedWith(r, c.kind, c.message));
        EXPECT_FALSE(r.error->retryable);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- reading the post ----

TEST(RedditPost, KindsAndBodies)
{
    const auto m = [](const char* id, const char* mime) {
        MediaAttachment a;
        a.id = QString::fromLatin1(id);
        a.mimeType = QString::fromLatin1(mime);
        return a;
    };
    using Kind = RedditAdapter::Kind;
    struct Case {
        const char* name;
        MediaList media;
        QString link;
        QString text;
        QStringList parts;
        Kind kind;
        QString body;
    } cases[] = {
        { "self", {}, {}, QStringLiteral(" hi "), {}, Kind::self, QStringLiteral("hi") },
        { "self with its link in the text", {}, {}, QStringLiteral("see https://x.org"), {}, Kind::self,
            QStringLiteral("see https://x.org") },
        { "link", {}, QStringLiteral("https://x.org"), QStringLiteral("why"), {}, Kind::link, QStringLiteral("why") },
        { "one gif", { m("g", "image/gif") }, {}, {}, {}, Kind::image, {} },
        { "image and link", { m("i", "image/png") }, QStringLiteral("https://x.org"), QStringLiteral("why"), {},
            Kind::image, QStringLiteral("why\n\nhttps://x.org") },
        { "image, link and no text", { m("i", "image/png") }, QStringLiteral("https://x.org"), {}, {}, Kind::image,
            QStringLiteral("https://x.org") },
        { "two images", { m("a", "image/png"), m("b", "image/jpeg") }, {}, {}, {}, Kind::gallery, {} },
        { "a video and two images", { m("a", "image/png"), m("v", "video/mp4"), m("b", "image/jpeg") }, {}, {}, {},
            Kind::video, {} },
        { "a thread", {}, {}, QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two") }, Kind::self,
            QStringLiteral("one\n\ntwo") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v;
        v.media = c.media;
        v.link = c.link;
        v.text = c.text;
        v.threadParts = c.parts;
        EXPECT_EQ(RedditAdapter::kindFor(v), c.kind);
        EXPECT_EQ(RedditAdapter::bodyFor(v, c.kind), c.body);
    }
}

TEST(RedditPost, SubredditsAreNormalised)
{
    const struct {
        const char* typed;
        std::optional<QString> stored;
        bool valid;
    } cases[] = {
        { "https://www.reddit.com/r/SelfHosted/", QStringLiteral("SelfHosted"), true },
        { "HTTPS://old.Reddit.com/r/linux", QStringLiteral("linux"), true },
        { "/user/alice_pelmora", QStringLiteral("u_alice_pelmora"), true },
        { "u/Bob-9", QStringLiteral("u_Bob-9"), true },
        { "r/", QStringLiteral("r"), false },
        { "/r/", QStringLiteral("/r"), false },
        { "  ", std::nullopt, false },
        { "a", QStringLiteral("a"), false },
        { "_under", QStringLiteral("_under"), false },
        { "abcdefghijklmnopqrstuv", QStringLiteral("abcdefghijklmnopqrstuv"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto got = RedditAdapter::normalizeSubreddit(QString::fromLatin1(c.typed));
        EXPECT_EQ(got, c.stored);
        EXPECT_EQ(got && RedditAdapter::isSubredditName(*got), c.valid);
    }
}

TEST_F(RedditPublishTest, ValidationNamesWhatRedditWillDo)
{
    const auto codes = [this](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const auto& i : adapter->validate(v, a))
            if (i.code.startsWith(u"reddit.") || i.code.startsWith(u"account."))
                out << i.code;
        return out;
    };
    ConnectedAccount handoff = testing::atTier(account(Json::object()), PlatformTier::handoff);
    PostVariant link = titled(QStringLiteral("why"));
    link.link = QStringLiteral("https://x.org");
    PostVariant linkOff = link;
    linkOff.extra = Json { { "bodyAsComment", false } };
    PostVariant longComment = link;
    longComment.text = QString(10001, u'w');
    PostVariant video = titled(QString());
    video.media = { media(QStringLiteral("v"), QStringLiteral("video/mp4")) };
    PostVariant flair = titled(QStringLiteral("t"));
    flair.extra = Json { { "flairId", std::string(37, 'f') }, { "flair_text", std::string(65, 'g') } };
    PostVariant badName = titled(QStringLiteral("t"));
    badName.extra = Json { { "sr", "x" } };

    EXPECT_EQ(codes(link, account()), names({ "reddit.body_as_comment" }));
    EXPECT_EQ(codes(linkOff, account()), names({ "reddit.body_dropped" }));
    EXPECT_EQ(codes(longComment, account()), names({ "reddit.body_as_comment", "reddit.comment_too_long" }));
    EXPECT_EQ(codes(video, account()), names({ "reddit.video_poster" }));
    EXPECT_EQ(codes(video, handoff), QStringList {});
    EXPECT_EQ(codes(flair, account()), names({ "reddit.flair_id", "reddit.flair_text" }));
    EXPECT_EQ(codes(badName, account()), names({ "reddit.subreddit_invalid" }));
    EXPECT_EQ(codes(titled(QStringLiteral("t")), account(Json { { "clientId", "" } })),
        names({ "reddit.subreddit_required", "account.not_configured" }));
    EXPECT_EQ(codes(titled(QStringLiteral("t")), handoff), QStringList {});
}

// ---- hand-off ----

TEST_F(RedditPublishTest, HandOffOpensTheCreatePostPage)
{
    ConnectedAccount handoff
        = testing::atTier(account(Json { { "defaultSubreddit", "pelmora_test" } }), PlatformTier::handoff);

    PostVariant link = titled(QStringLiteral("why & how"));
    link.link = QStringLiteral("https://x.org/?a=1&b=2");
    const auto plan = adapter->buildHandoff(link, handoff);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->composeUri->scheme(), u"https");
    EXPECT_EQ(plan->composeUri->path(), u"/r/pelmora_test/submit");
    const TextPairs query = decodeForm(plan->composeUri->query(QUrl::FullyEncoded));
    EXPECT_EQ(query,
        (TextPairs { { QStringLiteral("title"), QStringLiteral("Hello Reddit") },
            { QStringLiteral("url"), QStringLiteral("https://x.org/?a=1&b=2") } }));
    EXPECT_EQ(plan->copyText, u"why & how");
    EXPECT_EQ(plan->shareText, u"Hello Reddit\n\nhttps://x.org/?a=1&b=2");
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    EXPECT_EQ(plan->instructions,
        QStringLiteral(
            "1. PELMORA opens Reddit's Create post page for r/pelmora_test with the title filled in; your "
            "text is on the clipboard.\n"
            "2. Paste the text if it is missing, add flair if the community asks for it, and press **Post**."));

    PostVariant pictures = titled(QStringLiteral("look"));
    pictures.media = { media(QStringLiteral("a")) };
    pictures.extra = Json { { "subreddit", "u/alice_pelmora" } };
    const auto shared = adapter->buildHandoff(pictures, handoff);
    EXPECT_EQ(shared->composeUri->path(), u"/submit");
    EXPECT_EQ(formValue(decodeForm(shared->composeUri->query(QUrl::FullyEncoded)), "text"), u"look");
    EXPECT_EQ(shared->method, HandoffMethod::shareSheet);
    EXPECT_EQ(shared->androidPackage, u"com.reddit.frontpage");
    EXPECT_EQ(shared->copyText, u"look");
    EXPECT_TRUE(shared->note.has_value());
    const QString attach = currentHandoffDevice() == HandoffDevice::desktop
        ? QStringLiteral("3. Attach your images or video.\n")
        : QStringLiteral("3. Attach your images or video (on phones the share sheet does it).\n");
    EXPECT_EQ(shared->instructions,
        QStringLiteral("1. PELMORA opens Reddit's Create post page with the title filled in; your text is on the "
                       "clipboard.\n"
                       "2. Choose the community (your profile) to post in.\n")
            + attach
            + QStringLiteral("4. Paste the text if it is missing, add flair if the community asks for it, and press "
                             "**Post**."));
}

} // namespace
} // namespace pelmora::testing
