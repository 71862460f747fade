/*
 * Publishes posts through the Matrix adapter against the fake homeserver and compares what the
 * room then holds, what was sent and in which order, and what the result reports. The fixture
 * hands out transaction ids txn1, txn2 and so on across a whole test, so scripts and checks can
 * name a message before it is sent; tests that pass an attempt get ids built from its key instead.
 * Text takes the first id and files follow in post order. Later tests lose answers or repeat an
 * attempt to show that one id yields one event, and the last two check limits and links without
 * sending.
 */
#include "matrix_fixture.h"

#include "model/audio_tags.h"

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// The request target up to the transaction id, with the room id written unescaped. Scripts and
// counts are matched against this spelling, so a change in how the adapter escapes the room would
// make them miss its requests.
const QByteArray sendPath = "/_matrix/client/v3/rooms/!news:localhost/send/m.room.message/";

// Puts the bot in the room from the start and adds ways to read back what the homeserver holds,
// what it was sent and how long the adapter waited.
class MatrixPublishTest : public MatrixTest {
protected:
    void SetUp() override
    {
        MatrixTest::SetUp();
        // The homeserver answers a send to a room outside this set with 403 M_FORBIDDEN, so
        // without this line no message would be taken.
        fake.joined.insert(QStringLiteral("!news:localhost"));
    }
    // The id doubles as the file name: "p1" gives "p1.jpg", which the tests expect as the message
    // body. The size stays at the 1000 bytes that file() sets.
    static MediaAttachment photo(const QString& id)
    {
        MediaAttachment m = file(id, QStringLiteral("image/jpeg"));
        m.fileName = id + QStringLiteral(".jpg");
        m.width = 800;
        m.height = 600;
        return m;
    }
    // Lists messages the homeserver took, not requests: a refused send is missing here and a
    // repeated one appears once. Clearing fake.events therefore starts this list, and the event
    // numbering, afresh.
    QList<Json> contents() const
    {
        QList<Json> out;
        for (const auto& e : fake.eventsIn(QStringLiteral("!news:localhost")))
            out << e.content;
        return out;
    }
    /// The transaction ids of the sends that reached the homeserver, in order.
    QStringList sentTransactions() const
    {
        // Repeats and refused sends are listed too, since this reads the requests and not the
        // events. What follows the prefix is the id: a target ending in "m.room.message/txn1"
        // gives "txn1".
        QStringList out;
        for (const auto& r : fake.requests())
            if (r.method == "PUT" && r.target.startsWith(sendPath))
                out << QString::fromUtf8(r.target.mid(sendPath.size()));
        return out;
    }
    // Holds the waits the adapter asked for through its own delay. Pauses between the HTTP
    // client's repeats are not among them, so an empty list means the adapter did not wait.
    std::vector<std::chrono::milliseconds> floodWaits() const { return adapterWaits; }
    // Gathers the log lines and, for a failed publish, the error's message, raw answer and printed
    // form, then looks for the access token in all of it. The pasted token is the one secrets()
    // hands to the adapter.
    void expectNoSecretsLeft(const PublishResult& result) const
    {
        QString left = everyLogLine().join(u'\n');
        if (result.error)
            left += result.error->message + result.error->raw.value_or(QString()) + result.error->toString();
        EXPECT_FALSE(left.contains(fake.pastedToken)) << left.toStdString();
    }
};

TEST_F(MatrixPublishTest, TextGoesAsOneMessageWithItsFormattedBody)
{
    // No html means that format and formatted_body must both be absent. The third text is in
    // markdown mode but has nothing to format, so its "<" brings no HTML copy; the last has
    // markers, but plain mode leaves them as they are.
    struct Case {
        QString text;
        QString formatting;
        std::optional<std::string> html;
    } cases[] = {
        { QStringLiteral("**Hi** <you>"), QStringLiteral("markdown"), "<b>Hi</b> &lt;you&gt;" },
        { QStringLiteral("one\n**two**"), QStringLiteral("markdown"), "one<br><b>two</b>" },
        { QStringLiteral("Hello world, a < b"), QStringLiteral("markdown"), std::nullopt },
        { QStringLiteral("**Hi** <you>"), QStringLiteral("plain"), std::nullopt },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const PublishResult result = publish(post(c.text), account(c.formatting));
        ASSERT_TRUE(result.success) << result.toString().toStdString();
        ++n;
        // Each case adds one event and the homeserver numbers events from 1, so the count of cases
        // done is also the number of the newest event.
        const QString eventId = QStringLiteral("$event%1").arg(n);
        EXPECT_EQ(result.remoteId, eventId);
        // In the link ":" becomes %3A and "$" becomes %24 while "!" stays. The user and the room
        // are both on localhost, so that server is named once.
        EXPECT_EQ(result.remoteUrl,
            QStringLiteral("https://matrix.to/#/!news%3Alocalhost/%24event") + QString::number(n)
                + QStringLiteral("?via=localhost"));
        // A post of one message reports its id in remoteId alone; the list of ids is filled when
        // there are several.
        EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
        Json expected = Json::object();
        expected["msgtype"] = "m.text";
        // The plain body keeps the text as typed, markers included: "**Hi** <you>" is sent
        // unchanged next to its HTML copy.
        expected["body"] = toStd(c.text);
        if (c.html) {
            expected["format"] = "org.matrix.custom.html";
            expected["formatted_body"] = *c.html;
        }
        expected["m.mentions"] = Json::object();
        ASSERT_EQ(contents().size(), n);
        // Key order too: the content goes as written.
        EXPECT_EQ(contents().last().dump(), expected.dump());
    }
    EXPECT_EQ(sentTransactions(),
        (QStringList {
            QStringLiteral("txn1"), QStringLiteral("txn2"), QStringLiteral("txn3"), QStringLiteral("txn4") }));
    // The list of ids checked just above proves that txn1 was sent, so this loop has at least one
    // request to look at.
    for (const auto& r : fake.requestsTo("PUT", sendPath + "txn1"))
        EXPECT_EQ(r.header("authorization"), "Bearer " + fake.pastedToken.toUtf8());
}

TEST_F(MatrixPublishTest, ThreadPartsBecomeOneMessage)
{
    // The parts replace the text and are joined by a blank line. Had the text been sent as well,
    // "first" would appear twice.
    const PublishResult result
        = publish(post(QStringLiteral("first"), { QStringLiteral("first"), QStringLiteral("second") }), account());
    ASSERT_TRUE(result.success);
    ASSERT_EQ(contents().size(), 1);
    EXPECT_EQ(contents()[0].at("body"), "first\n\nsecond");
}

TEST_F(MatrixPublishTest, EachFileIsAMessageAfterTheText)
{
    MediaAttachment gif = file(QStringLiteral("anim"), QStringLiteral("image/gif"), 2000);
    MediaAttachment clip = file(QStringLiteral("clip"), QStringLiteral("video/mp4"), 3000);
    clip.durationMs = 4500;
    const PublishResult result
        = publish(post(QStringLiteral("look"), {}, { photo(QStringLiteral("p1")), gif, clip }), account());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    // Four ids for three files, because the text is a message of its own and comes first. The
    // first id is also the post's remoteId.
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { QStringLiteral("$event1"), QStringLiteral("$event2"), QStringLiteral("$event3"),
            QStringLiteral("$event4") }));
    EXPECT_EQ(result.remoteId, QStringLiteral("$event1"));

    // Every upload comes before the first message.
    const auto all = fake.requests();
    // The starting values make the comparison below hold even with no upload or no send at all.
    // The counts of three uploads and four messages that follow rule that out.
    qsizetype lastUpload = -1, firstSend = all.size();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].target.startsWith("/_matrix/media/v3/upload"))
            lastUpload = i;
        if (all[i].method == "PUT")
            firstSend = std::min(firstSend, i);
    }
    EXPECT_LT(lastUpload, firstSend);
    EXPECT_EQ(fake.uploads.size(), 3);

    const auto c = contents();
    ASSERT_EQ(c.size(), 4);
    EXPECT_EQ(c[0].at("msgtype"), "m.text");
    // Parsing and dumping the literal removes its line break and spaces but keeps the key order,
    // so the two texts can be compared whole. The homeserver numbers its uploads from 1, hence
    // media1 for the first file.
    EXPECT_EQ(c[1].dump(),
        Json::parse(R"({"msgtype":"m.image","body":"p1.jpg","filename":"p1.jpg","url":"mxc://localhost/media1",
            "info":{"mimetype":"image/jpeg","size":1000,"w":800,"h":600},"m.mentions":{}})")
            .dump());
    // A GIF is a picture; a file without a name goes by its id and type.
    EXPECT_EQ(c[2].at("msgtype"), "m.image");
    EXPECT_EQ(c[2].at("body"), "anim.gif");
    EXPECT_EQ(c[3].at("msgtype"), "m.video");
    EXPECT_EQ(c[3].at("info").at("duration"), 4500);
    // The numbers count files, not messages: with text and three files the last is "3 of 3", and
    // the text has a status without a number.
    for (const QString& status : { QStringLiteral("Uploading image 1 of 3"), QStringLiteral("Uploading video 3 of 3"),
             QStringLiteral("Sending message"), QStringLiteral("Sending image 1 of 3"),
             QStringLiteral("Sending video 3 of 3") })
        EXPECT_TRUE(statuses.contains(status)) << status.toStdString();
}

TEST_F(MatrixPublishTest, ASoundFileBringsItsCoverWhenThePostHasNoPicture)
{
    MediaAttachment song = file(QStringLiteral("song"), QStringLiteral("audio/mpeg"), 5000);
    AudioTags tags;
    tags.artist = QStringLiteral("Ada");
    tags.title = QStringLiteral("Engines");
    tags.coverPath = QStringLiteral("/media/song-cover.jpg");
    song.extras.edit().audioTags = tags;
    // The empty text produces no message, so the two events are the cover and then the sound.
    ASSERT_TRUE(publish(post(QString(), {}, { song }), account()).success);
    auto c = contents();
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].at("msgtype"), "m.image");
    EXPECT_EQ(c[0].at("body"), "Ada – Engines");
    EXPECT_EQ(c[0].at("filename"), "cover.jpg");
    // The cover comes without a size, and the fixture's reader then returns the five bytes of the
    // word "cover". The size in the message is thus that of the bytes read.
    EXPECT_EQ(c[0].at("info").at("size"), 5);
    EXPECT_EQ(c[1].at("msgtype"), "m.audio");
    EXPECT_EQ(c[1].at("body"), "Ada – Engines");
    // The shown title joins artist and title with an en dash, while the file name uses a plain
    // hyphen and takes its extension from the type.
    EXPECT_EQ(c[1].at("filename"), "Ada - Engines.mp3");

    // With a picture in the post the cover stays home.
    fake.events.clear();
    // Clearing the events does not clear the homeserver's memory of transaction ids. This publish
    // still makes new events because the id counter runs on, here to txn3 and txn4.
    ASSERT_TRUE(publish(post(QString(), {}, { photo(QStringLiteral("p")), song }), account()).success);
    c = contents();
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].at("body"), "p.jpg");
    EXPECT_EQ(c[1].at("msgtype"), "m.audio");

    // A cover that cannot be read is skipped with a warning.
    fake.events.clear();
    // The cover is read under an id of its own, the name in coverPath without folder and
    // extension. The song itself stays readable, so its message still goes out.
    unreadable.insert(QStringLiteral("song-cover"));
    ASSERT_TRUE(publish(post(QString(), {}, { song }), account()).success);
    EXPECT_EQ(contents().size(), 1);
    ASSERT_FALSE(adapterWarnings().isEmpty());
    EXPECT_TRUE(adapterWarnings().last().startsWith(QStringLiteral("Could not read the cover of song: ")))
        << adapterWarnings().last().toStdString();
}

TEST_F(MatrixPublishTest, AFailureAfterLiveMessagesNamesThem)
{
    // The text takes txn1 and the first photo txn2, so the refusal meets the second photo. A
    // scripted refusal is answered before the homeserver would store an event, which is why two
    // messages remain.
    fake.on(
        "PUT", sendPath + "txn3", { fake.fixture(QStringLiteral("standard-error-response_m-forbidden.json"), 403) });
    const PublishResult result = publish(
        post(QStringLiteral("text"), {}, { photo(QStringLiteral("a")), photo(QStringLiteral("b")) }), account());
    ASSERT_FALSE(result.success);
    const PublishError& e = *result.error;
    EXPECT_TRUE(
        e.message.startsWith(QStringLiteral("Part 3 of 3 failed: Matrix: not allowed (You don't have permission")))
        << e.message.toStdString();
    EXPECT_TRUE(e.message.contains(QStringLiteral("Parts already posted ($event1, $event2) stay live")));
    EXPECT_FALSE(e.retryable);
    EXPECT_EQ(contents().size(), 2);
    ASSERT_EQ(adapterWarnings().size(), 1);
    EXPECT_EQ(adapterWarnings()[0], QStringLiteral("Matrix publish failed: ") + e.message);
    expectNoSecretsLeft(result);
}

TEST_F(MatrixPublishTest, ARateLimitOnALaterMessageIsWaitedOutOnce)
{
    // Left open on purpose: each case adds its number and the closing brace, so "2000}" completes
    // a wait of two seconds.
    const QByteArray limited = R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too many requests","retry_after_ms":)";
    // The HTTP client repeats a refused PUT twice on its own before the adapter sees the refusal.
    const auto thrice = [](const Behaviour& b) { return QList<Behaviour> { b, b, b }; };
    // A wait of 10000 ms is still sat out and one of 35000 ms is not; with no wait named, one
    // second is used. The last case is refused again after its wait and gives up, so there is a
    // single wait. Once a script has run down to its last answer, that answer goes on being given.
    struct Case {
        const char* what;
        QList<Behaviour> answers;
        bool succeeds;
        std::vector<std::chrono::milliseconds> waits;
    } cases[] = {
        { "a short wait", thrice(FakeHomeserver::json(429, limited + "2000}")) << FakeHomeserver::own(), true,
            { 2000ms } },
        { "exactly ten seconds", thrice(FakeHomeserver::json(429, limited + "10000}")) << FakeHomeserver::own(), true,
            { 10000ms } },
        { "no wait named",
            thrice(FakeHomeserver::json(429, R"({"errcode":"M_LIMIT_EXCEEDED"})")) << FakeHomeserver::own(), true,
            { 1000ms } },
        { "a wait too long", thrice(FakeHomeserver::json(429, limited + "35000}")), false, {} },
        { "limited again", thrice(FakeHomeserver::json(429, limited + "2000}")), false, { 2000ms } },
    };
    int round = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        fake.events.clear();
        adapterWaits.clear();
        // The image's message of this round: the text took the one before.
        const QByteArray image = sendPath + "txn" + QByteArray::number(round * 2);
        fake.on("PUT", image, c.answers);
        const PublishResult result
            = publish(post(QStringLiteral("hello"), {}, { photo(QStringLiteral("p")) }), account());
        EXPECT_EQ(floodWaits(), c.waits);
        // One try by the adapter is three requests when all are refused. Without a wait that makes
        // 3; after a wait, a fourth request succeeds, or a second set of three is refused and
        // makes 6.
        EXPECT_EQ(fake.count("PUT", image), c.waits.empty() ? 3 : c.succeeds ? 4 : 6);
        if (c.succeeds) {
            EXPECT_TRUE(result.success) << result.toString().toStdString();
            // The retry went under the same transaction id: one picture in the room.
            EXPECT_EQ(contents().size(), 2);
        } else {
            ASSERT_FALSE(result.success);
            EXPECT_TRUE(result.error->message.startsWith(
                QStringLiteral("Part 2 of 2 failed: Matrix: rate limited by the homeserver")))
                << result.error->message.toStdString();
            // The text is already in the room, and publishing the post afresh would use new
            // transaction ids and put it there a second time. With nothing live, the same refusal
            // is retryable, as the next test shows.
            EXPECT_FALSE(result.error->retryable);
        }
        fake.on("PUT", image, {});
    }
}

TEST_F(MatrixPublishTest, TheFirstMessageIsNeverRetriedHere)
{
    fake.on("PUT", sendPath + "txn1",
        { fake.fixture(QStringLiteral("standard-error-response_m-limit-exceeded.json"), 429) });
    // With no text the first photo is the first message and takes txn1. Nothing is live yet, so
    // the adapter returns at once and passes the wait on in retryAfter, leaving the retry to its
    // caller.
    const PublishResult result
        = publish(post(QString(), {}, { photo(QStringLiteral("a")), photo(QStringLiteral("b")) }), account());
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->message, QStringLiteral("Matrix: rate limited by the homeserver"));
    EXPECT_EQ(result.error->kind, PublishErrorKind::quota);
    EXPECT_TRUE(result.error->retryable);
    EXPECT_EQ(result.error->retryAfter, std::optional<std::chrono::milliseconds>(2s));
    EXPECT_TRUE(floodWaits().empty());
    // Only the HTTP client's own two repeats.
    EXPECT_EQ(fake.count("PUT", sendPath + "txn1"), 3);
    EXPECT_TRUE(contents().isEmpty());
}

TEST_F(MatrixPublishTest, RefusalsBeforeAnythingIsLive)
{
    ConnectedAccount noRoom = account();
    noRoom.config.erase("roomId");
    MediaList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << photo(QStringLiteral("p%1").arg(i));
    // An empty message means that only the kind is compared. The post of spaces and a line break
    // counts as empty, and eleven files are one above the limit.
    struct Case {
        const char* what;
        PostVariant variant;
        ConnectedAccount target;
        std::function<void()> arrange;
        PublishErrorKind kind;
        QString message;
    } cases[] = {
        { "no room", post(QStringLiteral("x")), noRoom, [] {}, PublishErrorKind::configuration,
            QStringLiteral("This Matrix account has no homeserver/room; reconnect") },
        { "eleven files", post(QStringLiteral("x"), {}, eleven), account(), [] {}, PublishErrorKind::validation,
            QStringLiteral("Matrix: at most 10 files per post") },
        { "nothing", post(QStringLiteral("  \n")), account(), [] {}, PublishErrorKind::validation,
            QStringLiteral("Nothing to post") },
        { "a file too large", post(QStringLiteral("x"), {}, { photo(QStringLiteral("big")) }), account(),
            [&] {
                fake.on("POST", "/_matrix/media/v3/upload", { FakeHomeserver::error(413, "M_TOO_LARGE", "Too large") });
            },
            PublishErrorKind::validation, QStringLiteral("Matrix: file too large for this homeserver") },
        { "an ended session", post(QStringLiteral("x")), account(), [&] { fake.validTokens.clear(); },
            PublishErrorKind::auth,
            QStringLiteral(
                "Matrix: the homeserver no longer accepts this login (session expired). Reconnect the account.") },
        { "a file gone", post(QStringLiteral("x"), {}, { photo(QStringLiteral("gone")) }), account(),
            [&] {
                // Takes away the 413 that an earlier case scripted for uploads. The tokens cleared
                // by the case before stay cleared, so the expected kind, configuration and not
                // auth, also shows that reading the file fails before the homeserver gets to
                // refuse the token.
                fake.on("POST", "/_matrix/media/v3/upload", {});
                unreadable.insert(QStringLiteral("gone"));
            },
            PublishErrorKind::configuration, QString() },
    };
    // The cases share one homeserver and run in the order given; what arrange changes lasts into
    // the later cases. A new case that needs a valid token belongs before the one that ends the
    // session.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const PublishResult result = publish(c.variant, c.target);
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result.error->message, c.message);
        }
        expectNoSecretsLeft(result);
    }
    // Several of these posts have a text that could have been sent. It is not in the room because
    // files are read and uploaded before the first message goes out.
    EXPECT_TRUE(contents().isEmpty());
    // Without a token nothing is asked at all.
    auto context = makeContext();
    // Called directly because publish() passes the stored secrets; here the secrets are empty.
    const PublishResult noToken = run(adapter->publishSettled(post(QStringLiteral("x")), account(), {}, *context));
    EXPECT_EQ(noToken.error->message, QStringLiteral("No Matrix access token stored; reconnect"));
}

TEST_F(MatrixPublishTest, ARepeatedSendIsOneEvent)
{
    const CreateAttempt attempt = CreateAttempt::fresh(time.now());
    // With an attempt in the options, ids are built from its key and the message's position: -1
    // for the text, -2 for the picture. The same attempt therefore leads to the same ids.
    const QString text = QStringLiteral("pelmora-") + attempt.key + QStringLiteral("-1");
    const QString picture = QStringLiteral("pelmora-") + attempt.key + QStringLiteral("-2");
    const PostVariant variant = post(QStringLiteral("hello"), {}, { photo(QStringLiteral("p")) });
    AdapterContextOptions first;
    first.attempt = attempt;

    // The homeserver takes the text, then the connection breaks before its answer: the client sends it
    // again under the same transaction id and the homeserver answers with the event it already holds.
    fake.cutAfterTaking[text] = 1;
    const PublishResult resent = publish(variant, account(), first);
    ASSERT_TRUE(resent.success) << resent.toString().toStdString();
    // The first send stores $event1 and loses its answer, the second finds that id known and gets
    // $event1 back, then the picture becomes $event2. Three requests leave two events.
    EXPECT_EQ(sentTransactions(), (QStringList { text, text, picture }));
    EXPECT_EQ(resent.extras->threadRemoteIds, (QStringList { QStringLiteral("$event1"), QStringLiteral("$event2") }));
    EXPECT_EQ(fake.eventsIn(QStringLiteral("!news:localhost")).size(), 2);
}

TEST_F(MatrixPublishTest, TheSameAttemptMadeAgainMakesNoSecondEvent)
{
    const CreateAttempt attempt = CreateAttempt::fresh(time.now());
    const QString text = QStringLiteral("pelmora-") + attempt.key + QStringLiteral("-1");
    const QString picture = QStringLiteral("pelmora-") + attempt.key + QStringLiteral("-2");
    const PostVariant variant = post(QStringLiteral("hello"), {}, { photo(QStringLiteral("p")) });

    // Every answer to the text is lost: the outcome is unknown and nothing is sent after it.
    fake.cutAfterTaking[text] = 3;
    AdapterContextOptions once;
    once.attempt = attempt;
    const PublishResult cut = publish(variant, account(), once);
    ASSERT_FALSE(cut.success);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->toString().toStdString();
    // An unknown outcome is not offered as an ordinary retry, since a new attempt would carry new
    // ids and could post the text twice. Repeating the same attempt is the way on, which
    // retrySafety() announces.
    EXPECT_FALSE(cut.error->retryable);
    EXPECT_EQ(sentTransactions(), (QStringList { text, text, text }));
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::repeatsAttempt);

    // The engine makes the same attempt again: the homeserver gives back the text it holds.
    AdapterContextOptions again;
    // The key has to be the one used before, as it is what makes the ids match. The homeserver
    // also tells ids apart by access token, so both publishes must use the same login.
    again.attempt = attempt;
    again.repeatsAttempt = true;
    const PublishResult done = publish(variant, account(), again);
    ASSERT_TRUE(done.success) << done.toString().toStdString();
    EXPECT_EQ(done.remoteId, QStringLiteral("$event1"));
    EXPECT_EQ(done.extras->threadRemoteIds, (QStringList { QStringLiteral("$event1"), QStringLiteral("$event2") }));
    // Read back: one text and one picture, however often they were sent.
    const auto held = fake.eventsIn(QStringLiteral("!news:localhost"));
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].content.at("body"), "hello");
    EXPECT_EQ(held[1].content.at("msgtype"), "m.image");
    // The list covers both publishes: three lost sends of the text, a fourth that is answered with
    // $event1, and the picture, which was held back the first time.
    EXPECT_EQ(sentTransactions(), (QStringList { text, text, text, text, picture }));
}

TEST_F(MatrixPublishTest, ChecksFollowTheHomeserversLimits)
{
    const auto codes = [](const ValidationIssues& issues) { return issueCodes(issues); };
    ConnectedAccount plain = account(QStringLiteral("plain"));
    // One byte per letter gives 61,000 bytes, shown as 61 KB, so the message counts in thousands
    // and not in units of 1024.
    const PostVariant big = post(QString(61000, u'a'));
    const ValidationIssues tooBig = adapter->validate(big, plain);
    ASSERT_TRUE(codes(tooBig).contains(QStringLiteral("text.event_too_large")));
    for (const auto& i : tooBig) {
        if (i.code == u"text.event_too_large") {
            EXPECT_EQ(i.message, QStringLiteral("The message is 61 KB; Matrix messages must stay under about 60 KB"));
        }
    }
    // The formatted copy counts too: 40,000 bytes of bold text become 80,000 with their HTML.
    const PostVariant bold = post(QStringLiteral("**") + QString(39996, u'b') + QStringLiteral("**"));
    EXPECT_FALSE(codes(adapter->validate(bold, plain)).contains(QStringLiteral("text.event_too_large")));
    EXPECT_TRUE(codes(adapter->validate(bold, account())).contains(QStringLiteral("text.event_too_large")));

    MediaList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << photo(QStringLiteral("p%1").arg(i));
    const ValidationIssues many = adapter->validate(post(QStringLiteral("x"), {}, eleven), account());
    EXPECT_TRUE(codes(many).contains(QStringLiteral("media.too_many")));
    const ValidationIssues two = adapter->validate(
        post(QStringLiteral("x"), {}, { photo(QStringLiteral("a")), photo(QStringLiteral("b")) }), account());
    ASSERT_FALSE(hasErrors(two));
    // Stops the test before two[0] is read if the list is empty, and shows that the note about
    // separate messages is the sole remark on such a post.
    ASSERT_EQ(two.size(), 1);
    EXPECT_EQ(two[0].severity, IssueSeverity::info);
    EXPECT_EQ(two[0].message, QStringLiteral("Each file is posted as its own message after the text (3 messages)"));

    // The homeserver's own upload limit replaces the default one.
    const PostVariant large
        = post(QString(), {}, { file(QStringLiteral("v"), QStringLiteral("video/mp4"), 80 * 1048576) });
    // The video is 80 × 1048576 = 83,886,080 bytes, above the default limit. The account below
    // allows 104,857,600, which is 100 × 1048576, so the same post passes there.
    EXPECT_TRUE(hasErrors(adapter->validate(large, account())));
    ConnectedAccount roomy = account();
    roomy.config["maxUploadBytes"] = 104857600;
    EXPECT_FALSE(hasErrors(adapter->validate(large, roomy)));
    // The account's limit reaches the descriptor too, for sound files as well as for the video
    // checked above.
    EXPECT_EQ(adapter->descriptorForAccount(roomy).media.audioMaxBytes, 104857600);
    EXPECT_EQ(adapter->progressShape(post(QStringLiteral("x"), {}, { photo(QStringLiteral("a")) })).steps, 2);
}

TEST(MatrixLinks, NameTheServersOfTheUserAndTheRoom)
{
    // The user's server comes before the room's, and a server they share is named once. With no
    // user and no server in the room id, the link has no query at all.
    EXPECT_EQ(MatrixAdapter::matrixToUrl(QStringLiteral("!abc:S"), QStringLiteral("$e"), QStringLiteral("@bot:T")),
        QStringLiteral("https://matrix.to/#/!abc%3AS/%24e?via=T&via=S"));
    EXPECT_EQ(MatrixAdapter::matrixToUrl(QStringLiteral("!abc:S"), QStringLiteral("$e"), QStringLiteral("@bot:S")),
        QStringLiteral("https://matrix.to/#/!abc%3AS/%24e?via=S"));
    EXPECT_EQ(MatrixAdapter::matrixToUrl(QStringLiteral("!abc"), QStringLiteral("$e"), std::nullopt),
        QStringLiteral("https://matrix.to/#/!abc/%24e"));
    // The server is everything after the first colon, so a port stays with it; cutting at the last
    // colon would leave just "8448". An id without a colon names no server.
    EXPECT_EQ(MatrixAdapter::serverOf(QStringLiteral("@you:hs.test:8448")), QStringLiteral("hs.test:8448"));
    EXPECT_EQ(MatrixAdapter::serverOf(QStringLiteral("!abc")), std::nullopt);
}

} // namespace
} // namespace pelmora::testing
