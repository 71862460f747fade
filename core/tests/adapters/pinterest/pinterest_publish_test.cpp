// The Pinterest adapter's checks, publishing and hand-off against the fake API v5 (tests/fixtures/pinterest):
// the Pin body for one image, a carousel and a video, the refusals before any request, the board that is gone,
// Trial access refused in production, a Pin request cut off after Pinterest made the Pin and the retry that finds
// it, the repeat of a cut-off video Pin that takes the video already uploaded, and the hand-off plan.

#include "adapters/pinterest/pinterest_adapter.h"

#include "pinterest_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

// Reduces the issues to their codes, so a test looks for one code and doesn't depend on the
// issue's wording or its place in the list.
QStringList codesOf(const ValidationIssues& issues)
{
    return issueCodes(issues);
}

// Runs one real adapter against a fake Pinterest, both created anew for each test. Token expiry,
// attempt times and the creation times of fake Pins come from the one clock `time`, so a test
// moves them together. `config` collects what the adapter asks to store with the account, and
// `accountWithConfig` hands it back to a later run.
class PinterestPublishTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
        // its clip into a folder that doesn't exist.
        ASSERT_TRUE(dir.isValid());
        PinterestSites sites;
        // Production, sandbox and website share the fake's address. Whatever environment an
        // account names, its requests are counted in one place, and the Pin addresses expected
        // below start with `fake.base()`.
        sites.hosts.api = QUrl(fake.base());
        sites.hosts.sandbox = QUrl(fake.base());
        sites.hosts.web = QUrl(fake.base());
        adapter->setHosts(sites);
        // The adapter must read the same clock that dates the tokens and attempts. With the system
        // clock, the sign-in of `secrets()` could look expired or far too young.
        adapter->setClock(time.clock());
    }
    // The board id here is the one the fake starts with in `boards`, so a Pin for this account is
    // accepted until a test clears that set. The defaults describe a production account with
    // Standard access; pass "sandbox" and "trial" for the restricted one.
    static ConnectedAccount account(const char* environment = "production", const char* level = "standard")
    {
        ConnectedAccount a = accountOf(QStringLiteral("pinterest:549755885175"), QStringLiteral("pinterest"),
            PlatformTier::byokApi, QStringLiteral("Pelmora Kitchen (My Recipes!)"));
        a.config = Json { { "appId", "1234567" }, { "accessLevel", level }, { "environment", environment },
            { "boardId", "549755885175" }, { "boardName", "My Recipes!" }, { "username", "pelmora_kitchen" } };
        return a;
    }
    // The access token must stay equal to the one the fake compares, or its `/v5` routes answer
    // 401. The expiry is worked out at the call, 24 hours ahead of the test clock, so a call made
    // after `time.advance` gives a sign-in that is valid again.
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), QStringLiteral("pin-access-1") },
            { QStringLiteral("refresh_token"), QStringLiteral("pin-refresh-1") },
            { QStringLiteral("token_type"), QStringLiteral("bearer") },
            { QStringLiteral("expires_at"), (time.now() + 24h).toTimestamp() } };
    }
    // The spaces around the title are deliberate: the publish test expects "Apple pie" in the
    // body, which shows that the adapter trims it. The link is the one the lookup and hand-off
    // tests expect too.
    static PostVariant pin(const QString& text, MediaList media)
    {
        PostVariant v = post(text);
        v.title = QStringLiteral(" Apple pie ");
        v.link = QStringLiteral("https://example.org/recipe");
        v.media = std::move(media);
        return v;
    }
    // Publishes with a fresh sign-in. A test that needs an expired one calls `publishThrough`
    // itself. Without options the run carries no attempt set by the test, so nothing links it to
    // an earlier run.
    PublishResult publish(
        const PostVariant& v, const ConnectedAccount& a = account(), AdapterContextOptions options = {})
    {
        return publishThrough(*adapter, v, a, secrets(), contextFor(QStringLiteral("Pinterest"), std::move(options)));
    }
    // Makes a real file of `size` zero bytes for the upload to read. The path is the same at each
    // call, so a later call rewrites the file behind an attachment made earlier: after
    // `videoFile(6000)`, an older attachment still says 5000 bytes but its file has 6000.
    MediaAttachment videoFile(qint64 size = 5000, std::optional<qint64> durationMs = 20000)
    {
        MediaAttachment m = media(QStringLiteral("clip"), QStringLiteral("video/mp4"), size);
        m.path = dir.filePath(QStringLiteral("clip.mp4"));
        m.durationMs = durationMs;
        QFile f(m.path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so doesn't compile
        // in a function that returns an attachment.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return m;
    }
    /// The options of the attempt "attempt-1" whose account config changes land in `config`.
    AdapterContextOptions attemptOptions(bool repeats)
    {
        AdapterContextOptions options;
        // The key is fixed so that a first run and its repeat count as the same attempt. It also
        // ends the config entry the tests look for, "pinterestVideo:attempt-1". The time is read
        // at the call, so both runs agree on it as long as the clock isn't moved between them.
        options.attempt = CreateAttempt { .key = QStringLiteral("attempt-1"), .at = time.now() };
        options.repeatsAttempt = repeats;
        // Captures the fixture, so a context made from these options must not outlive the test. A
        // change may also take an entry away: the tests expect the upload's entry to be gone once
        // the Pin is made.
        options.onAccountConfig = [this](Json change) -> QCoro::Task<void> {
            mergeConfig(config, change);
            co_return;
        };
        return options;
    }
    /// The account as its config stands after the changes the adapter made.
    ConnectedAccount accountWithConfig() const
    {
        // Starts from a new `account()` and lays the collected changes over it. A repeat has to
        // use this account, since plain `account()` knows nothing of an upload kept by the first
        // run.
        ConnectedAccount a = account();
        overlayConfig(a.config, config);
        return a;
    }
    // Gives a null Json when no Pin body was recorded, so callers first assert that the publish
    // succeeded and then read fields.
    Json lastPinBody() const
    {
        const auto bodies = fake.bodiesOf("/pins");
        return bodies.isEmpty() ? Json() : bodies.last();
    }

    QTemporaryDir dir;
    // An object from the start, so `contains` and the merge work before the adapter has stored
    // anything.
    Json config = Json::object();
    std::shared_ptr<PinterestAdapter> adapter = std::make_shared<PinterestAdapter>(5s, 60, time.delay());
    // The lambda reads the clock when a Pin is made, not when the fake is built, so a Pin made
    // after `time.advance` gets the later date.
    FakePinterest fake { server, [this] { return time.now(); } };
};

// ---- the Pin ----

TEST_F(PinterestPublishTest, OneImageSendsItsAltTextAndTheBodyInItsOrder)
{
    // The same bytes are expected back in base64 below, which shows that the image is sent as it
    // was read.
    files[QStringLiteral("/media/pie")] = QByteArrayLiteral("\xff\xd8\xff pie");
    PostVariant v = pin(QStringLiteral("  Our apple pie #baking  "),
        { media(QStringLiteral("pie"), QStringLiteral("image/jpeg"), 9, QStringLiteral(" A golden pie ")) });
    // The section id has spaces too. It must arrive as the string "42", neither padded nor turned
    // into a number.
    v.extra = Json { { "pinterestBoardSectionId", " 42 " } };
    const PublishResult r = publish(v);
    // The streamed message is evaluated only when the assertion fails, so `r.error` isn't read on
    // a success, where it may be empty.
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    // The fake numbers Pins from this id upward by the count it holds, so the first Pin of a test
    // gets exactly this one and a second would end in 885.
    EXPECT_EQ(r.remoteId, u"813744226420795884");
    EXPECT_EQ(r.remoteUrl, fake.base() + QStringLiteral("/pin/813744226420795884/"));
    const Json body = lastPinBody();
    // Comparing the keys as a list checks their order as well. It relies on `Json` keeping the
    // order of insertion: a type that sorts its keys would put `alt_text` first and fail here.
    QStringList keys;
    for (const auto& [key, value] : body.items())
        keys << toQString(key);
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("board_id"), QStringLiteral("board_section_id"), QStringLiteral("title"),
            QStringLiteral("description"), QStringLiteral("link"), QStringLiteral("alt_text"),
            QStringLiteral("media_source") }));
    EXPECT_EQ(body["board_section_id"], "42");
    EXPECT_EQ(body["title"], "Apple pie");
    EXPECT_EQ(body["description"], "Our apple pie #baking");
    EXPECT_EQ(body["alt_text"], "A golden pie");
    EXPECT_EQ(body["media_source"],
        (Json { { "source_type", "image_base64" }, { "content_type", "image/jpeg" },
            { "data", QByteArrayLiteral("\xff\xd8\xff pie").toBase64().toStdString() } }));
    EXPECT_EQ(fake.requestsTo("/pins")[0].header("Authorization"), "Bearer pin-access-1");
    EXPECT_TRUE(statuses.contains(u"Preparing image 1 of 1"));
}

TEST_F(PinterestPublishTest, ACarouselSendsNoAltTextAndTheChecksSaySo)
{
    // The three images do have alt text, so its absence from the body below comes from the adapter
    // and not from empty input.
    MediaList three;
    for (const char* id : { "a", "b", "c" })
        three << media(QString::fromLatin1(id), QStringLiteral("image/png"), 10, QStringLiteral("alt"));
    const PostVariant v = pin(QStringLiteral("Three pies"), three);
    // The check reports the dropped alt text and yet the publish goes through, so this issue must
    // not block a carousel.
    EXPECT_TRUE(codesOf(adapter->validate(v, account())).contains(u"pinterest.carousel_alt"));
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    const Json body = lastPinBody();
    EXPECT_FALSE(body.contains("alt_text"));
    EXPECT_EQ(body["media_source"]["source_type"], "multiple_image_base64");
    EXPECT_EQ(body["media_source"]["items"].size(), 3u);
    EXPECT_EQ(body["media_source"]["items"][2]["content_type"], "image/png");
}

TEST_F(PinterestPublishTest, AVideoPinNamesItsUploadAndItsCover)
{
    // Pairs the cover options with the cover fields expected in `media_source`. Without options
    // the key frame is second 1. A negative time is raised, so -5 becomes 0. With both an address
    // and a time, the trimmed address wins and the 7 isn't sent.
    const struct {
        Json extra;
        Json cover;
    } cases[] = {
        { Json::object(), Json { { "cover_image_key_frame_time", 1 } } },
        { Json { { "pinterestCoverKeyFrameSeconds", -5 } }, Json { { "cover_image_key_frame_time", 0 } } },
        { Json {
              { "pinterestCoverImageUrl", " https://example.org/cover.jpg " }, { "pinterestCoverKeyFrameSeconds", 7 } },
            Json { { "cover_image_url", "https://example.org/cover.jpg" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        // The fake remembers an upload for the whole test. Left at true, it would accept the next
        // case's Pin even if that case had not uploaded its video.
        fake.uploaded = false;
        PostVariant v = pin(QStringLiteral("Watch the pie"), { videoFile() });
        v.extra = c.extra;
        const PublishResult r = publish(v);
        ASSERT_TRUE(r.success) << r.error->message.toStdString();
        Json expected { { "source_type", "video_id" }, { "media_id", "12345" } };
        expected.update(c.cover);
        EXPECT_EQ(lastPinBody()["media_source"], expected);
        EXPECT_FALSE(lastPinBody().contains("alt_text"));
    }
    // Three cases, three uploads: runs that don't repeat a known attempt send the video each time,
    // even though the file looks the same.
    EXPECT_EQ(fake.storageRequests().size(), 3);
}

// ---- refused before anything is sent ----

TEST_F(PinterestPublishTest, WhatCannotBeAPinIsRefusedBeforeAnyRequest)
{
    // Six is one more than the five images a carousel may hold, so this list tests the limit at
    // its edge.
    MediaList six;
    for (int i = 0; i < 6; ++i)
        six << media(QStringLiteral("p%1").arg(i));
    // The thread has a valid image, so the missing-media refusal can't be what stops it.
    PostVariant thread = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    thread.threadParts = { QStringLiteral("a"), QStringLiteral("b") };
    // This Pin is an ordinary one; what is missing is in the account, whose `boardId` is erased
    // while `boardName` stays. A name alone must not be enough to post.
    PostVariant noBoard = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    ConnectedAccount boardless = account();
    boardless.config.erase("boardId");
    ConnectedAccount sandbox = account("sandbox", "trial");
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    // Pairs a variant and an account with the exact refusal. Each row should break one rule,
    // because the message of whichever rule is checked first is what comes back. The "too large"
    // row is one byte over: 20 * 1024 * 1024 = 20971520, and the image claims 20971521.
    const struct {
        const char* name;
        PostVariant variant;
        ConnectedAccount account;
        K kind;
        QString message;
    } cases[] = {
        { "hand-off", pin(QStringLiteral("a"), { media(QStringLiteral("p")) }), handoff, K::unsupported,
            QStringLiteral("Hand-off Pinterest accounts are posted through the share sheet") },
        { "thread", thread, account(), K::validation,
            QStringLiteral("Pinterest has no threads; shorten the description to 800 characters") },
        { "no board", noBoard, boardless, K::configuration,
            QStringLiteral("No Pinterest board chosen; reconnect Pinterest and pick a board") },
        { "no media", pin(QStringLiteral("a"), {}), account(), K::validation,
            QStringLiteral("Every Pin needs an image or a video") },
        { "mixed", pin(QStringLiteral("a"), { media(QStringLiteral("p")), videoFile() }), account(), K::validation,
            QStringLiteral("Pinterest cannot mix images and video in one Pin") },
        { "two videos", pin(QStringLiteral("a"), { videoFile(), videoFile() }), account(), K::validation,
            QStringLiteral("A Pin can hold only one video") },
        { "sandbox video", pin(QStringLiteral("a"), { videoFile() }), sandbox, K::validation,
            QStringLiteral("Pinterest's API Sandbox (Trial access) cannot make video Pins. Post a photo, or get "
                           "Standard access for video Pins.") },
        { "six images", pin(QStringLiteral("a"), six), account(), K::validation,
            QStringLiteral("6 images; a Pinterest carousel holds at most 5") },
        { "webp", pin(QStringLiteral("a"), { media(QStringLiteral("p"), QStringLiteral("image/webp")) }), account(),
            K::validation, QStringLiteral("p.jpg is image/webp; Pinterest only accepts JPEG or PNG uploads") },
        { "too large",
            pin(QStringLiteral("a"), { media(QStringLiteral("big"), QStringLiteral("image/png"), 20'971'521) }),
            account(), K::validation, QStringLiteral("big.jpg is larger than Pinterest's 20 MB limit") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishResult r = publish(c.variant, c.account);
        // ASSERT, because the next line reads `r.error`. A mismatch ends the whole test, so the
        // rows after it don't run.
        ASSERT_TRUE(testing::failedWith(r, c.kind, c.message));
        EXPECT_FALSE(r.error->retryable);
    }
    // Counted on the server and not per route, after the whole loop, so one stray request from any
    // row, the storage included, fails the test.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(PinterestPublishTest, AnExpiredSignInIsNamedByHowItWasMade)
{
    SecretMap old = secrets();
    // One second in the past is enough to count as expired. The insert replaces the valid date;
    // the refresh token stays in the map.
    old.insert(QStringLiteral("expires_at"), (time.now() - 1s).toTimestamp());
    ConnectedAccount pasted = account("sandbox", "trial");
    // The way the account signed in picks the wording: a pasted token gets the 30-day text, the
    // browser sign-in the 60-day one.
    pasted.config["authMethod"] = "token";
    const PostVariant v = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    const PublishResult browser = publishThrough(*adapter, v, account(), old, contextFor(QStringLiteral("Pinterest")));
    EXPECT_EQ(browser.error->message,
        u"Your Pinterest sign-in has expired (it lapses 60 days after its last renewal). Reconnect Pinterest in "
        u"Accounts.");
    const PublishResult token = publishThrough(*adapter, v, pasted, old, contextFor(QStringLiteral("Pinterest")));
    EXPECT_TRUE(token.error->message.startsWith(u"Your Pinterest sandbox token has run out (they last 30 days)."));
    // The expiry is judged from the stored date alone. Although a refresh token is present, no
    // renewal is tried and nothing is sent.
    EXPECT_EQ(server.requests().size(), 0);
}

// ---- Pinterest refuses ----

TEST_F(PinterestPublishTest, ABoardThatIsGoneAsksForAnExistingOne)
{
    fake.boards.clear(); // deleted since the account was connected
    const PublishResult r = publish(pin(QStringLiteral("a"), { media(QStringLiteral("p")) }));
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::configuration);
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message,
        u"Creating the Pin: Pinterest could not find the board or media (Board not found.). Reconnect Pinterest and "
        u"choose an existing board.");
    // The fake checks the board before it keeps a Pin, so the refusal leaves nothing behind and
    // the result can be a plain configuration error, not an unknown outcome.
    EXPECT_TRUE(fake.pins.isEmpty());
}

TEST_F(PinterestPublishTest, TrialAccessRefusedInProductionSaysHowToMoveToTheSandbox)
{
    // This one scripted 403 answers both publishes below. They differ only in the account's
    // `accessLevel`, so that field alone decides between the auth error, which points to the
    // sandbox, and the configuration error for an account added as Standard.
    fake.on("POST", "/pins", { fake.fixture(QStringLiteral("error-trial_access.json"), 403) });
    const PublishResult trial
        = publish(pin(QStringLiteral("a"), { media(QStringLiteral("p")) }), account("production", "trial"));
    EXPECT_EQ(trial.error->kind, K::auth);
    EXPECT_TRUE(trial.error->message.startsWith(
        u"Creating the Pin: your Pinterest app has Trial access, and Pinterest lets Trial apps create Pins only in its "
        u"API Sandbox. Reconnect Pinterest to move this account to the sandbox."));
    const PublishResult standard = publish(pin(QStringLiteral("a"), { media(QStringLiteral("p")) }));
    EXPECT_EQ(standard.error->kind, K::configuration);
    EXPECT_TRUE(standard.error->message.contains(u"this account was added as Standard access"));
}

TEST_F(PinterestPublishTest, AFailingVideoRegistrationIsWordedAsPostingToPinterest)
{
    // The refusal comes while the video is being registered, before any upload or Pin request. The
    // user should still read that posting failed, not which inner step did.
    fake.on("POST", "/media",
        { fake.fixture(QStringLiteral("error-rate_limited.json"), 429, {}, { { "x-ratelimit-reset", "30" } }) });
    const PublishResult r = publish(pin(QStringLiteral("a"), { videoFile() }));
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::quota);
    EXPECT_EQ(r.error->message, u"Posting to Pinterest: Pinterest rate limit reached (Too many requests)");
    // The header's "30" is read as seconds, so the wait is 30000 ms.
    EXPECT_EQ(r.error->retryAfter, std::chrono::milliseconds(30s));
}

// ---- exactly once ----

TEST_F(PinterestPublishTest, APinCutOffAfterPinterestMadeItIsFoundByTheRetryAndNotMadeAgain)
{
    // The fake keeps the Pin and then breaks off its answer, so Pinterest has the Pin while the
    // adapter can't know it.
    fake.afterPin = Behaviour::of(Behaviour::Mode::truncated);
    const PostVariant v = pin(QStringLiteral("Our apple pie"), { videoFile() });
    // Both runs must carry this same attempt, because the lookup uses it to tell this Pin from an
    // older one.
    const CreateAttempt attempt = CreateAttempt::fresh(time.now());
    AdapterContextOptions first;
    first.attempt = attempt;
    const PublishResult cut = publish(v, account(), first);
    ASSERT_FALSE(cut.success);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->message.toStdString();
    // Not retryable although the connection broke: sending again without looking first could put a
    // second Pin on the board.
    EXPECT_FALSE(cut.error->retryable);
    ASSERT_EQ(fake.pins.size(), 1);

    // The retry of the cut-off attempt looks first, and finds the Pin on the board.
    fake.afterPin.reset();
    // The Pin now lies two minutes back, but not before the attempt began, so the lookup must
    // still accept it.
    time.advance(2min);
    AdapterContextOptions again;
    again.attempt = attempt;
    again.repeatsAttempt = true;
    auto context = contextFor(QStringLiteral("Pinterest"), again);
    const auto found = run(adapter->findPublished(v, account(), secrets(), attempt, *context));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->success);
    EXPECT_EQ(found->remoteId, fake.pins.first().id);
    EXPECT_EQ(found->remoteUrl, fake.base() + QStringLiteral("/pin/") + fake.pins.first().id + u'/');
    EXPECT_EQ(fake.pins.size(), 1);
    // The board listing isn't counted under this path, so 1 is the request of the first run and
    // the retry sent none.
    EXPECT_EQ(fake.count("/pins"), 1);
}

TEST_F(PinterestPublishTest, TheLookupTellsAPinThatIsNotThereFromOneItCannotSee)
{
    const PostVariant v = pin(QStringLiteral("Our apple pie"), { media(QStringLiteral("p")) });
    const CreateAttempt attempt = CreateAttempt::fresh(time.now());
    auto context = contextFor(QStringLiteral("Pinterest"));
    // An empty board listed whole: the Pin is not there, so the retry makes it.
    EXPECT_FALSE(run(adapter->findPublished(v, account(), secrets(), attempt, *context)));
    // Another Pin of the same words from long before does not count.
    fake.pins.append({ QStringLiteral("1"), QStringLiteral("549755885175"),
        Json { { "title", "Apple pie" }, { "description", "Our apple pie" }, { "link", "https://example.org/recipe" } },
        time.now() - 24h });
    // The old Pin has the same board, title, description and link. Its date, 24 hours before the
    // attempt, is what rules it out.
    EXPECT_FALSE(run(adapter->findPublished(v, account(), secrets(), attempt, *context)));
    // A board Pinterest will not list cannot tell.
    fake.on("GET", "/boards/549755885175/pins", { Behaviour::reply(500) });
    // A failed listing must throw. An empty result would mean that the Pin isn't there, and the
    // retry would then make a possible duplicate.
    const AdapterException e
        = failure<AdapterException>(adapter->findPublished(v, account(), secrets(), attempt, *context));
    EXPECT_TRUE(e.error().message.startsWith(u"PELMORA could not read your latest posts on Pinterest"))
        << e.error().message.toStdString();
}

TEST_F(PinterestPublishTest, AVideoRunStoppedBetweenUploadAndPinMakesOnePinWhenRetried)
{
    // The first run is stopped while Pinterest processes the uploaded video: no Pin request went out.
    fake.statusAfterUpload = "processing";
    // Shared between the options and the callback, so the callback can cancel the very run that
    // calls it.
    auto cancellation = std::make_shared<CancellationSignal>();
    AdapterContextOptions first;
    first.cancellation = cancellation;
    // The processing stage comes after the upload and before the Pin request, which makes it the
    // point where the run has to stop for this test. The status "processing" keeps the video from
    // being ready by then.
    first.onEvent = [cancellation](const ProgressEvent& e) {
        if (e.stage == ProgressStage::serverProcessing)
            cancellation->cancel();
    };
    const PostVariant v = pin(QStringLiteral("Our apple pie"), { videoFile() });
    // A cancelled run ends with an exception and not with a failed result, so callers have to
    // handle it apart from `PublishResult`.
    EXPECT_THROW(publish(v, account(), first), OperationCancelledException);
    EXPECT_TRUE(fake.pins.isEmpty());
    EXPECT_EQ(fake.count("/pins"), 0);

    fake.statusAfterUpload = "succeeded";
    // Neither the attempt nor its config is passed on. Since no Pin request went out before,
    // starting over is enough to end with one Pin.
    const PublishResult retried = publish(v);
    ASSERT_TRUE(retried.success) << retried.error->message.toStdString();
    EXPECT_EQ(fake.pins.size(), 1);
}

TEST_F(PinterestPublishTest, ARepeatOfACutOffVideoPinTakesTheVideoAlreadyUploadedWhilePinterestHasIt)
{
    // The prefix is followed by the attempt's key as `attemptOptions` sets it; change one and the
    // other must follow.
    const char* key = "pinterestVideo:attempt-1";
    struct Case {
        const char* name;
        /// Pinterest no longer knows the first upload when the repeat asks.
        bool uploadGone;
        /// The repeat posts another file.
        bool otherFile;
        // Uploads expected over the first run and the repeat together: 1 means that the first
        // video was used again, 2 that it was sent once more.
        int uploads;
    };
    const Case cases[] = {
        { "the upload is there", false, false, 1 },
        { "another file", false, true, 2 },
        // Last: the media answers stay scripted.
        { "Pinterest forgot the upload", true, false, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fake, so its Pins, its upload flag and the stored config are reset.
        // The recorded requests aren't, hence the counts taken here and compared by difference.
        fake.pins.clear();
        fake.uploaded = false;
        config = Json::object();
        const auto storedBefore = fake.storageRequests().size();
        const int registeredBefore = fake.count("/media");
        const PostVariant v = pin(QStringLiteral("Our apple pie"), { videoFile() });

        // The Pin request is cut off before Pinterest took it: the outcome is unknown, the upload is kept.
        fake.insteadOfPin = Behaviour::of(Behaviour::Mode::truncated);
        const PublishResult cut = publish(v, account(), attemptOptions(false));
        ASSERT_FALSE(cut.success);
        EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->message.toStdString();
        // Together with the unknown outcome, the media id must have reached the account's config,
        // since that is where the repeat gets it from.
        ASSERT_TRUE(config.contains(key));
        EXPECT_EQ(config[key]["mediaId"], "12345");
        EXPECT_EQ(fake.storageRequests().size(), storedBefore + 1);

        // The repeat finds no Pin on the board and makes it, sending the video again only when it must.
        auto looking = contextFor(QStringLiteral("Pinterest"), attemptOptions(true));
        const CreateAttempt attempt = *looking->attempt();
        // An empty board gives no match, which is what allows the repeat to make the Pin.
        EXPECT_FALSE(run(adapter->findPublished(v, accountWithConfig(), secrets(), attempt, *looking)));
        // The 404 answers the repeat's question about the kept upload and forces a new one. The
        // second answer then reports the new upload as ready; it has the same id, because the
        // fake's registration hands out 12345 again.
        if (c.uploadGone)
            fake.on("GET", "/media/12345",
                { FakePinterest::json(404, R"({"code": 404, "message": "Media not found"})"),
                    FakePinterest::json(
                        200, R"({"media_id": "12345", "media_type": "video", "status": "succeeded"})") });
        // The other file has the same path and text and differs in size, 6000 bytes against 5000.
        // The kept upload must not be used for it, or the Pin would show the wrong video.
        const PostVariant repeat = c.otherFile ? pin(QStringLiteral("Our apple pie"), { videoFile(6000) }) : v;
        const PublishResult made = publish(repeat, accountWithConfig(), attemptOptions(true));
        ASSERT_TRUE(made.success) << made.error->message.toStdString();
        ASSERT_EQ(fake.pins.size(), 1);
        // The id is 12345 in all three cases, so it can't tell a reused upload from a new one. The
        // two counts that follow do.
        EXPECT_EQ(fake.pins.first().body["media_source"]["media_id"], "12345");
        EXPECT_EQ(fake.storageRequests().size(), storedBefore + c.uploads);
        EXPECT_EQ(fake.count("/media"), registeredBefore + c.uploads);
        // Made, the Pin needs the upload no more.
        EXPECT_FALSE(config.contains(key));
    }
}

TEST_F(PinterestPublishTest, TheUploadIsKeptOnlyWhileTheAttemptMayBeRepeated)
{
    const char* key = "pinterestVideo:attempt-1";
    const PostVariant v = pin(QStringLiteral("Our apple pie"), { videoFile() });
    // Refused, the Pin was not made: a retry is an attempt of its own.
    fake.boards.clear();
    // The missing board gives a definite refusal. As the outcome is known, no entry may stay in
    // the config, or uploads of finished attempts would pile up there.
    const PublishResult refused = publish(v, account(), attemptOptions(false));
    ASSERT_FALSE(refused.success);
    EXPECT_FALSE(refused.error->outcomeUnknown.value_or(false));
    EXPECT_FALSE(config.contains(key));

    // Cut off after Pinterest made it: kept for the repeat, which finds the Pin and makes nothing.
    fake.boards.insert(QStringLiteral("549755885175"));
    fake.afterPin = Behaviour::of(Behaviour::Mode::truncated);
    // Same video, same attempt key, but now the outcome is unknown. That is the one difference
    // that decides whether the upload is kept.
    const PublishResult cut = publish(v, account(), attemptOptions(false));
    ASSERT_FALSE(cut.success);
    EXPECT_TRUE(config.contains(key));
}

// ---- checks ----

TEST_F(PinterestPublishTest, TheChecksNameWhatPinterestWouldRefuse)
{
    // 3.5 seconds must count as too short and 301 seconds, one over five minutes, as too long. A
    // clip of unknown length must not be reported as too short.
    MediaAttachment shortClip = videoFile(5000, 3500);
    MediaAttachment longClip = videoFile(5000, 301'000);
    MediaAttachment unknownLength = videoFile(5000, std::nullopt);
    PostVariant badBoard = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    // The board id is a name, which is wrong, while the section id is a number instead of a
    // string, which is accepted. The count at the end of the test depends on that: one issue, not
    // two.
    badBoard.extra = Json { { "pinterestBoardId", " My recipes " }, { "pinterestBoardSectionId", 42 } };
    PostVariant badLink = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    badLink.link = QStringLiteral("ftp://example.org/x");
    PostVariant longLink = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    // The address has 20 characters before the padding, so the link is 2060 long and otherwise
    // valid.
    longLink.link = QStringLiteral("https://example.org/") + QString(2040, u'a');
    PostVariant privatePin = pin(QStringLiteral("a"), { media(QStringLiteral("p")) });
    privatePin.visibility = Visibility::followers;
    PostVariant longAlt = pin(
        QStringLiteral("a"), { media(QStringLiteral("p"), QStringLiteral("image/jpeg"), 10, QString(501, u'x')) });
    // `present` lets a row demand that a code is missing. The "unknown length" and "standard" rows
    // use it to catch a check that fires too often.
    const struct {
        const char* name;
        PostVariant variant;
        ConnectedAccount account;
        const char* code;
        bool present;
    } cases[] = {
        { "board name", badBoard, account(), "pinterest.bad_id", true },
        { "short video", pin(QStringLiteral("a"), { shortClip }), account(), "media.video_too_short", true },
        { "long video", pin(QStringLiteral("a"), { longClip }), account(), "media.video_too_long", true },
        { "unknown length", pin(QStringLiteral("a"), { unknownLength }), account(), "media.video_too_short", false },
        { "no media", pin(QStringLiteral("a"), {}), account(), "media.required", true },
        { "bad link", badLink, account(), "link.invalid", true },
        { "long link", longLink, account(), "link.too_long", true },
        { "followers", privatePin, account(), "visibility.board", true },
        { "long alt", longAlt, account(), "media.alt_too_long", true },
        { "sandbox video", pin(QStringLiteral("a"), { videoFile() }), account("sandbox", "trial"),
            "pinterest.sandbox_video", true },
        { "sandbox", pin(QStringLiteral("a"), { media(QStringLiteral("p")) }), account("sandbox", "trial"),
            "pinterest.trial_private", true },
        { "standard", pin(QStringLiteral("a"), { media(QStringLiteral("p")) }), account(), "pinterest.trial_private",
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codesOf(adapter->validate(c.variant, c.account)).contains(QString::fromLatin1(c.code)), c.present)
            << codesOf(adapter->validate(c.variant, c.account)).join(u' ').toStdString();
    }
    const ValidationIssues issues = adapter->validate(badBoard, account());
    const auto bad = std::find_if(
        issues.cbegin(), issues.cend(), [](const ValidationIssue& i) { return i.code == u"pinterest.bad_id"; });
    // Stops the test before `bad` is read, since an end iterator must not be dereferenced.
    ASSERT_NE(bad, issues.cend());
    // The message quotes the id without the spaces it was given with, so the value is trimmed
    // before it is judged.
    EXPECT_EQ(bad->message, u"pinterestBoardId must be a numeric Pinterest id, not \"My recipes\"");
    EXPECT_EQ(std::count_if(issues.cbegin(), issues.cend(),
                  [](const ValidationIssue& i) { return i.code == u"pinterest.bad_id"; }),
        1);
}

// ---- hand-off ----

TEST_F(PinterestPublishTest, AHandOffPrefillsWhatPinterestsWebsiteTakes)
{
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    // The "&" tests the encoding: put into the address as it stands, it would end the description
    // at "Our pie ".
    PostVariant online = pin(QStringLiteral("Our pie & more"), { media(QStringLiteral("p")) });
    online.extra = Json { { "pinterestMediaUrl", "https://cdn.example.org/pie.jpg" } };
    const HandoffPlan web = *adapter->buildHandoff(online, handoff);
    EXPECT_EQ(web.method, HandoffMethod::webIntent);
    const QUrlQuery query(*web.composeUri);
    EXPECT_EQ(web.composeUri->path(), u"/pin/create/button/");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("media"), QUrl::FullyDecoded), u"https://cdn.example.org/pie.jpg");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("description"), QUrl::FullyDecoded), u"Our pie & more");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded), u"https://example.org/recipe");
    EXPECT_EQ(web.instructions,
        u"1. Pinterest opens with your image, link and description filled in (sign in first if asked).\n"
        u"2. Add the title; the full description is also on the clipboard.\n"
        u"3. Choose a board and click **Save**.");
    // The share text is the link alone, because Pinterest treats shared text as a link. The
    // description travels by clipboard.
    EXPECT_EQ(web.shareText, u"https://example.org/recipe");
    EXPECT_EQ(web.androidPackage, u"com.pinterest");
    EXPECT_EQ(web.webUrl, fake.base() + QStringLiteral("/pin-creation-tool/"));

    // An ftp address doesn't count as an image that is online. The plan falls back to the share
    // sheet and leaves `media` out of the address, rather than passing on something the website
    // can't load.
    online.extra = Json { { "pinterestMediaUrl", "ftp://cdn.example.org/pie.jpg" } };
    const HandoffPlan sheet = *adapter->buildHandoff(online, handoff);
    EXPECT_EQ(sheet.method, HandoffMethod::shareSheet);
    EXPECT_FALSE(sheet.composeUri->toString().contains(u"media="));
    EXPECT_EQ(sheet.note,
        u"Pinterest's website can only prefill an image that is already online: upload it yourself in the Pin "
        u"creation tool. Pinterest treats shared text as a link, so paste the description from the clipboard.");
    // On a phone the image goes through the share sheet.
    const HandoffPlan phone = handoffPlan(*pinterestFamily(adapter->hosts()).handoffRecipe, QStringLiteral("pinterest"),
        online, handoff, HandoffDevice::phone);
    EXPECT_EQ(phone.instructions,
        u"1. Your description is on the clipboard.\n"
        u"2. In the share sheet pick **Pinterest**. On a computer PELMORA opens the Pin creation tool: use **Save "
        u"media "
        u"to Downloads** and drag the image onto it.\n"
        u"3. Paste the description, type the title and add the link.\n"
        u"4. Choose a board and tap **Save**.");
    EXPECT_TRUE(phone.note->contains(u"On a phone the image goes through the share sheet"));

    // One of these emoji is a single visible character made of three code points, which take 5
    // UTF-16 units (2 + 1 + 2). 600 of them give 3000 units but 600 characters.
    QString emoji;
    for (int i = 0; i < 600; ++i)
        emoji += QStringLiteral("👩‍🍳");
    PostVariant long_ = post(emoji);
    const HandoffPlan cut = *adapter->buildHandoff(long_, handoff);
    const QString prefill
        = QUrlQuery(*cut.composeUri).queryItemValue(QStringLiteral("description"), QUrl::FullyDecoded);
    // The cut counts visible characters: 499 whole emoji, or 2495 units, plus the ellipsis make
    // 500. Cutting by units could split an emoji and leave broken text.
    EXPECT_EQ(prefill, emoji.left(499 * 5) + QStringLiteral("…"));
    // The clipboard keeps the uncut text, so the user can still paste what the prefilled address
    // had no room for.
    EXPECT_EQ(cut.copyText, emoji);
    EXPECT_TRUE(codesOf(adapter->validate(long_, handoff)).contains(u"pinterest.handoff_description"));

    const HandoffPlan bare = *adapter->buildHandoff(post(QString()), handoff);
    // With no text, title, link or media the address has no query at all, not even empty
    // parameters, and there is nothing to add as a note.
    EXPECT_EQ(bare.composeUri->toString(), fake.base() + QStringLiteral("/pin/create/button/"));
    EXPECT_FALSE(bare.note);
}

} // namespace
} // namespace pelmora::testing
