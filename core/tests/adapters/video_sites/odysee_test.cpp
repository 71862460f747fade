// Odysee through the LBRY app's daemon: the daemon's address (this computer only), channels and claim names
// as the person types them, connecting against a fake daemon on loopback (and a closed port), publishing a
// file by its path with every refusal worded, the exactly-once rule after a lost answer, and the hand-off.

#include "adapters/video_sites/odysee_adapter.h"
#include "adapters/video_sites/odysee_api.h"

#include "lbry_daemon_fake.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

// An empty or blank entry falls back to the default address. Otherwise the entry needs the http
// scheme and a host that is this computer, so a machine on the local network is refused like a
// remote name.
TEST(OdyseeRulesTest, OnlyAddressesOnThisComputerAreTakenForTheDaemon)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        { QString(), QStringLiteral("http://localhost:5279") },
        { QStringLiteral("  "), QStringLiteral("http://localhost:5279") },
        { QStringLiteral(" http://127.0.0.1:5280 "), QStringLiteral("http://127.0.0.1:5280") },
        { QStringLiteral("http://[::1]:5279"), QStringLiteral("http://[::1]:5279") },
        { QStringLiteral("http://LOCALHOST:5279"), QStringLiteral("http://localhost:5279") },
        { QStringLiteral("localhost:5279"), std::nullopt },
        { QStringLiteral("http://"), std::nullopt },
        { QStringLiteral("not an address"), std::nullopt },
        { QStringLiteral("http://lbry.example.com:5279"), std::nullopt },
        { QStringLiteral("http://192.168.1.20:5279"), std::nullopt },
        { QStringLiteral("ftp://localhost:5279"), std::nullopt },
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        const std::optional<QUrl> uri = odyseeDaemonUri(input);
        // Compared as text, so the normalised form is checked too: blanks trimmed, host in lower
        // case, no slash added at the end.
        EXPECT_EQ(uri ? std::optional<QString>(uri->toString()) : std::nullopt, expected);
    }
}

TEST(OdyseeRulesTest, ChannelsAndClaimNamesAreNormalised)
{
    // A bare name, a name with a claim id and a channel page address all come down to the name
    // with its "@". The comparison is in lower case because what was typed may keep its capitals;
    // connecting later takes the spelling from the wallet.
    const OdyseeAdapter adapter(QUrl(QStringLiteral("https://odysee.com")));
    for (const QString& input : { QStringLiteral("@Pelmora"), QStringLiteral(" pelmora "),
             QStringLiteral("https://odysee.com/@pelmora:a"), QStringLiteral("http://ODYSEE.com/@Pelmora/videos"),
             QStringLiteral("@pelmora:a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4") })
        EXPECT_EQ(adapter.normalizeChannel(input).toLower(), QStringLiteral("@pelmora")) << input.toStdString();
    EXPECT_EQ(adapter.normalizeChannel(QStringLiteral("  ")), QString());

    // Runs of spaces and punctuation become one hyphen, letters such as "ö" stay, and a title with
    // nothing usable becomes "video". The limit is 60 characters: 59 letters plus " bcd" would be
    // cut right after the hyphen, and that hyphen is dropped too, leaving 59.
    const std::vector<std::pair<QString, QString>> slugs = {
        { QStringLiteral("Hello, World!"), QStringLiteral("hello-world") },
        { QStringLiteral("  --Größe über  alles-- "), QStringLiteral("größe-über-alles") },
        { QStringLiteral("?!… ---"), QStringLiteral("video") },
        { QString(), QStringLiteral("video") },
        { QString(59, u'a') + QStringLiteral(" bcd"), QString(59, u'a') },
        { QString(70, u'x'), QString(60, u'x') },
    };
    for (const auto& [title, slug] : slugs)
        EXPECT_EQ(OdyseeAdapter::slugFor(title), slug) << title.toStdString();
}

TEST(OdyseeRulesTest, TheDaemonsAnswersAreReadAsItsJsonRpcEnvelope)
{
    // A case expects either a result or a refusal: result is nullopt when the answer must be
    // refused, and refusal stays empty when it must be read.
    struct Case {
        int status;
        QByteArray body;
        std::optional<Json> result;
        QString refusal {};
    };
    // An "error" of null is no refusal, at the top or inside the result, but an error object
    // inside the result is one even under HTTP 200. An error without a message is quoted as its
    // JSON, and an answer with neither result nor error reads as null. With HTTP 500 the status
    // decides, although the body looks like a good result.
    const std::vector<Case> cases = {
        { 200, R"({"jsonrpc":"2.0","result":{"is_running":true},"id":0})", Json({ { "is_running", true } }) },
        { 200, R"({"jsonrpc":"2.0","result":[1,2],"error":null})", Json::array({ 1, 2 }) },
        { 200, R"({"jsonrpc":"2.0","id":0})", Json() },
        { 200, R"({"error":{"code":-32500,"message":"Not enough funds to cover this transaction."}})", std::nullopt,
            QStringLiteral("Not enough funds to cover this transaction.") },
        { 200, R"({"error":"wallet locked"})", std::nullopt, QStringLiteral("wallet locked") },
        { 200, R"({"error":{"code":-32601}})", std::nullopt, QStringLiteral("{\"code\":-32601}") },
        { 200, R"({"result":{"error":{"reason":"no"}}})", std::nullopt, QStringLiteral("{\"reason\":\"no\"}") },
        { 200, R"({"result":{"error":null,"outputs":[]}})",
            Json({ { "error", nullptr }, { "outputs", Json::array() } }) },
        { 500, R"({"result":{}})", std::nullopt, QStringLiteral("HTTP 500") },
        { 200, "<html>not the daemon</html>", std::nullopt,
            QStringLiteral("the LBRY SDK's answer was not a JSON object") },
        { 200, "[1]", std::nullopt, QStringLiteral("the LBRY SDK's answer was not a JSON object") },
        // Nesting past what any answer needs is refused before it is read.
        { 200, R"({"result":)" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}", std::nullopt,
            QStringLiteral("the LBRY SDK's answer was not a JSON object") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        try {
            const Json result = readOdyseeAnswer(c.status, c.body);
            // Both kinds of mismatch are caught: an answer read by mistake fails here because its
            // case has a refusal, and one refused by mistake fails in the handler because its
            // expected text is empty.
            EXPECT_TRUE(c.refusal.isEmpty()) << "read " << result.dump();
            if (c.result) {
                EXPECT_EQ(result, *c.result);
            }
        } catch (const OdyseeSdkError& e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
    // The text of an error comes from the daemon and can have any length, so 100000 characters
    // must still give a refusal, but a short one. Without the explicit failure, a call that
    // returned normally would pass unnoticed.
    const QByteArray huge = R"({"error":")" + QByteArray(100000, 'x') + R"("})";
    try {
        readOdyseeAnswer(200, huge);
        ADD_FAILURE() << "read";
    } catch (const OdyseeSdkError& e) {
        EXPECT_LE(e.message().size(), 601) << "a daemon's text is cut to what is kept of an answer";
    }
}

// Joins the real adapter to the fake daemon on the loopback server inherited from AdapterTest.
// Tests drive it through connect(), refusal() and publish(), then look at the fake's recorded
// calls and its claims to see what was asked and what took effect.
class OdyseeTest : public AdapterTest {
protected:
    // The daemon's checks wait 20 s, less than the longest pause between attempts: only the pauses up to
    // 10 s end at once, and a limit passes only when a test moves the clock.
    OdyseeTest() { time.endWaitsUpTo(std::chrono::seconds(10)); }

    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        video = media(QStringLiteral("v1"), QStringLiteral("video/mp4"));
        video.path = dir.filePath(QStringLiteral("v1.mp4"));
        // The file has to exist on disk because the fake, when it handles a publish itself,
        // refuses a file_path that is not a file. Its content does not matter.
        QFile file(video.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a video, and never read by the adapter");
        // Only the path may go to the daemon. A reader that reports a failure turns an attempt by
        // the adapter to load the bytes itself into a failed test.
        readMedium = [](const MediaAttachment& m) {
            ADD_FAILURE() << "the adapter read " << m.path.toStdString() << " itself";
            return QByteArray();
        };
    }

    // Passing the same attempt to two contexts stands for one post being tried again; without one
    // the context has no attempt to name.
    std::shared_ptr<AdapterContext> makeContext(std::optional<CreateAttempt> attempt = std::nullopt)
    {
        AdapterContextOptions options;
        options.attempt = std::move(attempt);
        return contextFor(QStringLiteral("Odysee"), std::move(options));
    }

    // Fills in the fake's address only when the test gave none, so a test can still aim at a
    // closed port or an invalid address.
    ConnectResult connect(ConnectInput input, PlatformTier tier = PlatformTier::openApi)
    {
        if (!input.contains(QStringLiteral("daemon")))
            input[QStringLiteral("daemon")] = fake.address();
        // Kept in a local variable because the adapter receives the context by reference and the
        // work is finished only when run() returns.
        auto context = makeContext();
        return run(adapter.connect(tier, std::move(input), *context));
    }
    // The counterpart of connect() for input that must fail: it hands back the exception so that
    // its field and message can be checked.
    ConnectException refusal(ConnectInput input, PlatformTier tier = PlatformTier::openApi)
    {
        if (!input.contains(QStringLiteral("daemon")))
            input[QStringLiteral("daemon")] = fake.address();
        auto context = makeContext();
        return failure<ConnectException>(adapter.connect(tier, std::move(input), *context));
    }

    // Builds a connected account by hand, with the config keys that connecting saves. No request
    // is made for it, so the fake's list of calls holds only what the tested step sent.
    ConnectedAccount account(bool channel = true, QString daemon = {}) const
    {
        ConnectedAccount a;
        a.platformId = QStringLiteral("odysee");
        a.tier = PlatformTier::openApi;
        // This id is the claim id of "@Pelmora" in the fake's wallet; the fake refuses a publish
        // whose channel_id it does not hold.
        a.id = channel ? QStringLiteral("odysee:a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4")
                       : QStringLiteral("odysee:anonymous");
        a.displayName = channel ? QStringLiteral("@Pelmora") : QStringLiteral("Odysee (no channel)");
        a.config = { { "daemon", toStd(daemon.isEmpty() ? fake.address() : daemon) }, { "bid", "0.001" } };
        if (channel) {
            a.config["channelId"] = "a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4";
            a.config["channelName"] = "@Pelmora";
        }
        return a;
    }
    // The title is the first line of the text, and the text keeps that line, so a description made
    // from it begins with the title again.
    PostVariant videoPost(
        const QString& text = QStringLiteral("My first upload\nAbout the video."), QStringList tags = {}) const
    {
        PostVariant v = post(text);
        v.title = text.section(u'\n', 0, 0);
        v.media = { video };
        v.tags = std::move(tags);
        return v;
    }
    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, std::optional<CreateAttempt> attempt = {})
    {
        return publishThrough(adapter, v, a, {}, makeContext(std::move(attempt)));
    }
    // Nothing listens on this port, so a connection fails at once, as it does when the LBRY app is
    // closed.
    QString closedDaemon() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(LoopbackServer::closedPort());
    }

    QTemporaryDir dir;
    MediaAttachment video;
    FakeLbryDaemon fake { server };
    OdyseeAdapter adapter { QUrl(QStringLiteral("https://odysee.com")) };
};

TEST_F(OdyseeTest, ConnectingFindsTheChannelInTheWalletWhateverItsCase)
{
    // Typed without "@" and without the capital, and with blanks around the deposit. The account
    // must still carry the wallet's spelling and a trimmed deposit.
    const ConnectResult made = connect({ { QStringLiteral("channel"), QStringLiteral("pelmora") },
        { QStringLiteral("bid"), QStringLiteral(" 0.5 ") } });
    const ConnectedAccount& a = made.account;
    EXPECT_EQ(a.id, QStringLiteral("odysee:a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4"));
    EXPECT_EQ(a.displayName, QStringLiteral("@Pelmora"));
    EXPECT_EQ(a.handle, QStringLiteral("@Pelmora"));
    // The profile address carries only the first character of the claim id, "a" of "a3c2…".
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://odysee.com/@Pelmora:a"));
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.config,
        Json({ { "daemon", toStd(fake.address()) }, { "bid", "0.5" },
            { "channelId", "a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4" }, { "channelName", "@Pelmora" } }));
    EXPECT_TRUE(made.secrets.isEmpty());
    // The daemon is asked whether it runs before the wallet is searched, so a closed app is not
    // mistaken for a missing channel.
    EXPECT_EQ(fake.methods(), (QList<QByteArray> { "status", "channel_list" }));
    EXPECT_EQ(fake.calls("channel_list").first(), Json({ { "page_size", 50 } }));
}

TEST_F(OdyseeTest, ConnectingWithoutAChannelPublishesAnonymously)
{
    // With no channel entered the wallet's channels are not requested at all, and the deposit
    // falls back to 0.001.
    const ConnectedAccount a = connect({}).account;
    EXPECT_EQ(a.id, QStringLiteral("odysee:anonymous"));
    EXPECT_EQ(a.displayName, QStringLiteral("Odysee (no channel)"));
    EXPECT_FALSE(a.handle);
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://odysee.com/"));
    EXPECT_EQ(a.config, Json({ { "daemon", toStd(fake.address()) }, { "bid", "0.001" } }));
    EXPECT_EQ(fake.methods(), (QList<QByteArray> { "status" }));
}

TEST_F(OdyseeTest, ConnectingRefusesWhatCannotWorkWithTheFieldToMend)
{
    struct Case {
        const char* name;
        ConnectInput input;
        std::optional<QString> field;
        QString message;
    };
    // Naming the channels the wallet does have lets the person spot a typing mistake.
    const QString noChannel
        = QStringLiteral("The LBRY app's wallet has no channel called @nobody. Its channels: @Pelmora, @Other");
    const std::vector<Case> cases = {
        { "a daemon on another computer",
            { { QStringLiteral("daemon"), QStringLiteral("http://lbry.example.com:5279") } }, QStringLiteral("daemon"),
            QStringLiteral("Enter the address as http://localhost:5279") },
        { "no scheme", { { QStringLiteral("daemon"), QStringLiteral("localhost:5279") } }, QStringLiteral("daemon"),
            QStringLiteral("Enter the address as http://localhost:5279") },
        { "a deposit of 0", { { QStringLiteral("bid"), QStringLiteral("0") } }, QStringLiteral("bid"),
            QStringLiteral("Enter a deposit above 0, such as 0.001") },
        { "a deposit that is no number", { { QStringLiteral("bid"), QStringLiteral("a little") } },
            QStringLiteral("bid"), QStringLiteral("Enter a deposit above 0, such as 0.001") },
        { "a negative deposit", { { QStringLiteral("bid"), QStringLiteral("-1") } }, QStringLiteral("bid"),
            QStringLiteral("Enter a deposit above 0, such as 0.001") },
        { "a channel the wallet lacks", { { QStringLiteral("channel"), QStringLiteral("nobody") } },
            QStringLiteral("channel"), noChannel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectException e = refusal(c.input);
        EXPECT_EQ(e.field(), c.field);
        EXPECT_EQ(e.message(), c.message);
    }
    // The other five cases are refused from the input alone. A status call from one of them would
    // mean that a bad address or deposit was noticed only after contact.
    EXPECT_EQ(fake.calls("status").size(), 1) << "only the channel case reached the daemon";

    // An empty wallet needs different advice from a wrong name: there is no list to choose from,
    // so the message sends the person to sign in.
    fake.channels.clear();
    const ConnectException none = refusal({ { QStringLiteral("channel"), QStringLiteral("@Pelmora") } });
    EXPECT_EQ(none.message(),
        QStringLiteral(
            "The LBRY app's wallet has no channels. Sign in to the LBRY app with your Odysee account first."));

    // Your own API keys is not a way to connect here, and the refusal names the tier by its label.
    const ConnectException tier = refusal({}, PlatformTier::byokApi);
    EXPECT_EQ(tier.message(), QStringLiteral("Odysee does not support the Your own API keys tier"));
}

TEST_F(OdyseeTest, ADaemonThatIsNotRunningIsNamedInOneSentence)
{
    const QString daemon = closedDaemon();
    const ConnectException e = refusal({ { QStringLiteral("daemon"), daemon } });
    EXPECT_EQ(e.message(),
        QStringLiteral("PELMORA cannot reach the LBRY app at ") + daemon
            + QStringLiteral(". Open the LBRY desktop app, sign in with your Odysee account and try again."));
    // No field is marked, because the remedy is to start the app and not to correct the address.
    EXPECT_FALSE(e.field());

    const PublishResult result = publish(videoPost(), account(true, daemon));
    ASSERT_TRUE(result.error);
    // A connection that was never opened cannot have published, so a retry carries no risk of a
    // duplicate. The lost answer tested further down is the opposite case: there the outcome is
    // unknown and no retry is offered.
    EXPECT_EQ(result.error->kind, PublishErrorKind::network);
    EXPECT_TRUE(result.error->retryable);
    EXPECT_FALSE(result.error->outcomeUnknown) << "nothing reached the daemon";
    EXPECT_EQ(result.error->message, QStringLiteral("The LBRY app is not running: open it and PELMORA will retry"));
}

TEST_F(OdyseeTest, AHandOffAccountNeedsNoSetup)
{
    // The helper still adds the fake's address to the input, so the empty config below shows that
    // this tier does not save it. A blank label gives the standard name.
    const ConnectedAccount a
        = connect({ { QStringLiteral("label"), QStringLiteral("  ") } }, PlatformTier::handoff).account;
    EXPECT_TRUE(a.id.startsWith(QStringLiteral("odysee:handoff:")));
    EXPECT_EQ(a.displayName, QStringLiteral("Odysee (hand-off)"));
    EXPECT_EQ(a.config, Json::object());
    EXPECT_TRUE(fake.methods().isEmpty());
    // Publishing directly through such an account ends in a refusal, not in a silent success,
    // because the person does the posting.
    const PublishResult result = publish(videoPost(), a);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, PublishErrorKind::unsupported);
    EXPECT_EQ(result.error->message, QStringLiteral("Odysee hand-off accounts are posted by you on odysee.com"));
}

TEST_F(OdyseeTest, PublishingHandsTheDaemonTheFilesPathAndTheClaimsDetails)
{
    // The attempt is created here, not inside the helper, since its key is needed below to work
    // out the claim name.
    const CreateAttempt attempt = CreateAttempt::fresh(time.clock()());
    // Six tags go in and five come out: "#Music" loses its sign and its capital, "Live" becomes
    // "live", and "sixth" is dropped.
    const PublishResult result = publish(videoPost(QStringLiteral("Hello, Odysee!\nThe second line."),
                                             { QStringLiteral("#Music"), QStringLiteral("Live"), QStringLiteral("c"),
                                                 QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("sixth") }),
        account(), attempt);
    ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");
    // The claim name is the slug of the title plus the first six characters of the attempt's key
    // in lower case. The same attempt therefore gives the same name again, which is what lets a
    // later lookup find it.
    const QString name = QStringLiteral("hello-odysee-") + attempt.key.left(6).toLower();
    ASSERT_EQ(fake.calls("publish").size(), 1);
    const Json params = fake.calls("publish").first();
    const Json expected = { { "name", toStd(name) }, { "bid", "0.001" }, { "file_path", toStd(video.path) },
        { "title", "Hello, Odysee!" }, { "description", "Hello, Odysee!\nThe second line." },
        { "tags", { "music", "live", "c", "d", "e" } }, { "channel_id", "a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4" },
        { "blocking", true } };
    // Comparing the whole object also catches a parameter that was added by accident. The deposit
    // travels as the string "0.001", not as a number.
    EXPECT_EQ(params, expected);
    // The fake makes up the id when it stores the claim, so matching it proves that the adapter
    // read it from the answer. Unlike the profile address, the address of a post carries the full
    // id.
    const QByteArray claimId = fake.claims.at(name);
    EXPECT_EQ(result.remoteId, QString::fromLatin1(claimId));
    EXPECT_EQ(result.remoteUrl, QStringLiteral("https://odysee.com/") + name + u':' + QString::fromLatin1(claimId));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Publishing on Odysee (the LBRY app prepares the file)")));
}

TEST_F(OdyseeTest, ASoundFileTakesItsTitleAndDescriptionFromItsTags)
{
    MediaAttachment sound = video;
    sound.mimeType = QStringLiteral("audio/mpeg");
    sound.fileName = QStringLiteral("song.mp3");
    sound.extras.edit().audioTags = AudioTags { .title = QStringLiteral("Song"),
        .artist = QStringLiteral("Artist"),
        .album = QStringLiteral("Album"),
        .year = 2024 };
    // Text and title are both left empty, so the audio tags are the only source for the words.
    PostVariant v = post(QString());
    v.media = { sound };
    const PublishResult result = publish(v, account(false));
    ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");
    const Json params = fake.calls("publish").first();
    EXPECT_EQ(params["title"], "Artist – Song");
    EXPECT_EQ(params["description"], "Artist – Song (Album, 2024)");
    // The dash between artist and song falls together with its spaces into one hyphen in the claim
    // name.
    EXPECT_TRUE(QString::fromStdString(params["name"].get<std::string>()).startsWith(QStringLiteral("artist-song-")));
    // Without a channel or tags the keys are left out altogether; they are not sent as empty
    // values.
    EXPECT_FALSE(params.contains("channel_id"));
    EXPECT_FALSE(params.contains("tags"));
}

TEST_F(OdyseeTest, EveryRefusalOfTheDaemonIsWorded)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        PublishErrorKind kind;
        QString message;
    };
    // The order matters. Removing the file lasts for the rest of the test, and the cases after it
    // work only because their answers are queued and the fake hands those out before it looks at
    // the file. A new case that relies on the fake's own publish belongs before the removal. In
    // the first case 0.001 plus the fake's fee of 0.0003 exceeds the balance of 0.0005.
    const std::vector<Case> cases = {
        { "too little LBC", [this] { fake.balance = 0.0005; }, PublishErrorKind::configuration,
            QStringLiteral(
                "The LBRY wallet has too little LBC for the deposit (0.001 LBC plus a small fee). Add LBC in "
                "the LBRY app and try again.") },
        { "insufficient, in the result",
            [this] {
                // Here the refusal sits inside the result, in other words than the fake's own, and
                // must still be recognised as a lack of funds.
                fake.next("publish",
                    { FakeLbryDaemon::json(
                        200, R"({"jsonrpc":"2.0","result":{"error":"Insufficient balance"},"id":0})") });
            },
            PublishErrorKind::configuration,
            QStringLiteral(
                "The LBRY wallet has too little LBC for the deposit (0.001 LBC plus a small fee). Add LBC in "
                "the LBRY app and try again.") },
        { "the file is gone", [this] { QFile::remove(video.path); }, PublishErrorKind::platform,
            QStringLiteral("Odysee (LBRY SDK) refused the upload: File does not exist: ") + video.path },
        { "an error without a message",
            [this] {
                fake.next(
                    "publish", { FakeLbryDaemon::json(200, R"({"jsonrpc":"2.0","error":{"code":-32500},"id":0})") });
            },
            PublishErrorKind::platform, QStringLiteral("Odysee (LBRY SDK) refused the upload: {\"code\":-32500}") },
        { "an HTTP refusal", [this] { fake.next("publish", { Behaviour::reply(502, "Bad Gateway") }); },
            PublishErrorKind::platform, QStringLiteral("Odysee (LBRY SDK) refused the upload: HTTP 502") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const PublishResult result = publish(videoPost(), account());
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->message, c.message);
        // A refusal is an answer, HTTP 502 included: the outcome is known, and sending the same
        // request again is not offered.
        EXPECT_FALSE(result.error->retryable);
        EXPECT_FALSE(result.error->outcomeUnknown);
        // Puts back the fake's starting balance so that the shortage of the first case does not
        // carry over.
        fake.balance = 4.98;
    }
}

TEST_F(OdyseeTest, AnAnswerWithoutOutputsIsASuccessWithoutAnAddress)
{
    // The daemon reported a result, so calling this a failure would invite a second upload. Only
    // the claim's id and address are missing, and they stay empty.
    fake.next("publish", { FakeLbryDaemon::json(200, R"({"jsonrpc":"2.0","result":{"txid":"ab"},"id":0})") });
    const PublishResult result = publish(videoPost(), account());
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.remoteId);
    EXPECT_FALSE(result.remoteUrl);
}

TEST_F(OdyseeTest, APostWithoutMediaIsRefusedBeforeTheDaemonIsAsked)
{
    const PublishResult result = publish(post(QStringLiteral("Words only")), account());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(result.error->message, QStringLiteral("Odysee needs a video, a picture or a sound file"));
    // The refusal comes from the post alone, so not even a status call goes out.
    EXPECT_TRUE(fake.methods().isEmpty());
}

// Exactly once: a publish whose answer was lost is reported unconfirmed; before the attempt is made again
// the engine asks the adapter (looksFirst), which finds the claim by the attempt's claim name in the
// wallet, so the video is never published twice. When the first try did not take effect, the lookup finds
// nothing and the attempt made again publishes once.
TEST_F(OdyseeTest, ALostAnswerIsFoundInTheWalletBeforeARetryPublishesAgain)
{
    EXPECT_EQ(adapter.retrySafety(), RetrySafety::looksFirst);
    const CreateAttempt attempt = CreateAttempt::fresh(time.clock()());
    const PostVariant v = videoPost();
    // The fake stores the claim first and then cuts its answer after 40 bytes, so the wallet and
    // what the adapter knows disagree.
    fake.loseNextPublishAnswer();
    const PublishResult lost = publish(v, account(), attempt);
    ASSERT_TRUE(lost.error);
    // Both flags matter: the outcome is unknown, and a plain retry is ruled out because it could
    // publish the video twice.
    EXPECT_TRUE(lost.error->outcomeUnknown);
    EXPECT_FALSE(lost.error->retryable);
    // An assertion that stops the test, since the lines below read the first claim.
    ASSERT_EQ(fake.claims.size(), 1u) << "the daemon published before the answer was lost";

    auto context = makeContext(attempt);
    // Same post and same attempt as the lost publish, so the adapter arrives at the same claim
    // name and can ask the wallet for it.
    const std::optional<PublishResult> found = run(adapter.findPublished(v, account(), {}, attempt, *context));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->success);
    EXPECT_EQ(found->remoteId, QString::fromLatin1(fake.claims.begin()->second));
    EXPECT_EQ(found->remoteUrl,
        QStringLiteral("https://odysee.com/") + fake.claims.begin()->first + u':'
            + QString::fromLatin1(fake.claims.begin()->second));
    // The lookup itself must not publish: the count stays at the one lost call.
    EXPECT_EQ(fake.calls("publish").size(), 1);
    EXPECT_EQ(fake.calls("claim_list").first()["name"], toStd(fake.claims.begin()->first));

    // Another attempt at another post: its claim is not there, so the lookup answers none and the attempt
    // made again publishes exactly one claim.
    const CreateAttempt second = CreateAttempt::fresh(time.clock()());
    // A new title and a new key give a different claim name, so the claim from the first part
    // cannot be mistaken for this one.
    const PostVariant other = videoPost(QStringLiteral("Another video"));
    auto look = makeContext(second);
    EXPECT_FALSE(run(adapter.findPublished(other, account(), {}, second, *look)));
    const PublishResult again = publish(other, account(), second);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(fake.claims.size(), 2u);
    EXPECT_EQ(fake.calls("publish").size(), 2);
}

// "Not found" permits publishing again, so a lookup that could not be carried out must throw.
// Returning none would risk a second copy of a video that is already there.
TEST_F(OdyseeTest, WhenTheWalletCannotBeAskedTheLookupSaysSoInsteadOfGuessing)
{
    const CreateAttempt attempt = CreateAttempt::fresh(time.clock()());
    auto context = makeContext(attempt);
    const AdapterException e = failure<AdapterException>(
        adapter.findPublished(videoPost(), account(true, closedDaemon()), {}, attempt, *context));
    EXPECT_EQ(e.error().kind, PublishErrorKind::network);
    // This answer arrives intact but has no list of items. It must not be read as an empty list,
    // which would mean that the claim does not exist.
    fake.next("claim_list", { FakeLbryDaemon::json(200, R"({"jsonrpc":"2.0","result":{"page":1},"id":0})") });
    auto second = makeContext(attempt);
    const AdapterException unreadable
        = failure<AdapterException>(adapter.findPublished(videoPost(), account(), {}, attempt, *second));
    EXPECT_TRUE(unreadable.error().message.contains(QStringLiteral("cannot tell")));
}

TEST_F(OdyseeTest, ChecksKeepRemoteFilesAndTooMuchMediaFromTheDaemon)
{
    // Keeps errors only, so a warning or a hint for the same post does not disturb the
    // comparisons.
    const auto codes = [&](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const ValidationIssue& issue : adapter.validate(v, a))
            if (issue.severity == IssueSeverity::error)
                out << issue.code;
        return out;
    };
    PostVariant remote = videoPost();
    // The daemon opens the file by its path on this computer, so a web address in its place has to
    // be stopped by a check.
    remote.media.first().path = QStringLiteral("https://media.example.com/v1.mp4");
    EXPECT_EQ(codes(remote, account()), QStringList { QStringLiteral("odysee.local_file") });
    // In a hand-off the person uploads the file, so the rule about local files does not apply.
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    EXPECT_FALSE(codes(remote, handoff).contains(QStringLiteral("odysee.local_file")));
    EXPECT_TRUE(codes(videoPost(), account()).isEmpty());
    // The second item gets its own id, so the two differ as attachments although they share a
    // file. Only the presence of an error is checked, not its code.
    PostVariant two = videoPost();
    two.media.append(video);
    two.media.last().id = QStringLiteral("v2");
    EXPECT_FALSE(codes(two, account()).isEmpty()) << "one video per upload";
}

TEST_F(OdyseeTest, TheHandOffOpensTheUploadPageWithFiveTagsAndALongerTitle)
{
    PostVariant v = videoPost(QStringLiteral("Text"),
        { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
            QStringLiteral("f") });
    // 150 characters must reach the first snippet uncut, while the six tags are again reduced to
    // five, here joined by commas.
    v.title = QString(150, u't');
    const HandoffPlan plan = *adapter.buildHandoff(v, account());
    EXPECT_EQ(plan.platformId, QStringLiteral("odysee"));
    EXPECT_EQ(plan.webUrl, QStringLiteral("https://odysee.com/$/upload"));
    EXPECT_EQ(plan.androidPackage, QStringLiteral("com.odysee.app"));
    // Stops the test before the snippets are indexed if there are fewer or more than two.
    ASSERT_EQ(plan.snippets.size(), 2);
    EXPECT_EQ(plan.snippets[0].text, QString(150, u't'));
    EXPECT_EQ(plan.snippets[1].text, QStringLiteral("a, b, c, d, e"));
    EXPECT_TRUE(plan.instructions.contains(
        QStringLiteral("5. Pick the channel to publish in, then a thumbnail if Odysee asks for one.")));
    // One form for each supported tier, openApi and hand-off. No field is marked secret, which
    // agrees with the empty secrets after connecting.
    const QList<ConnectSpec> forms = adapter.connectSpecs();
    ASSERT_EQ(forms.size(), 2);
    for (const ConnectSpec& form : forms)
        for (const ConnectField& field : form.fields)
            EXPECT_FALSE(field.secret) << field.key.toStdString();
}

} // namespace
} // namespace pelmora::testing
