/*
 * Publishes posts through the Micropub adapter to a fake site and reads what arrived with two
 * independent parsers, Python's form parser and Node's busboy, run as child processes. A test
 * builds a variant, publishes it with the fixture's account and secrets, then compares the body
 * the site kept with an ordered list of pairs. The riding tests swap in a reader that suspends and
 * a private temporary directory, to see how pictures are held while they are sent. Error mapping
 * is also checked on hand-built answers, and the last test talks to a real server when the
 * environment names one.
 */
#include "micropub_fixture.h"

#include "node_script.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

namespace pelmora::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What Python's form parser reads from a form-encoded body.
Pairs pythonPairs(const QByteArray& body)
{
    // The script takes a JSON list of bodies on standard input and answers with one list of [name,
    // value] pairs per body. One body goes in here, so the answer is read from out[0].
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral(PELMORA_MICROPUB_TEST_DIR "/micropub_bodies_oracle.py") });
    EXPECT_TRUE(python.waitForStarted(processHangLimitMs));
    python.write(QByteArray::fromStdString(Json::array({ Json { { "body", body.toStdString() } } }).dump()));
    // Ends the script's input; a script that reads to the end would otherwise wait for more until
    // the hang limit.
    python.closeWriteChannel();
    python.waitForFinished(processHangLimitMs);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Exceptions are off, so output that is not JSON becomes a discarded value, fails is_array()
    // and yields no pairs. The caller's comparison then fails instead of the test aborting on a
    // throw.
    const Json out = Json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
    // A vector of pairs rather than a map: names such as "category[]" repeat, and the order of the
    // fields is part of what the tests compare.
    Pairs pairs;
    if (out.is_array() && !out.empty())
        for (const Json& pair : out[0])
            pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    return pairs;
}

// What busboy reads from a multipart body: its fields in order and its files (field, name, type, size).
Json busboyOf(const QByteArray& contentType, const QByteArray& body)
{
    // The body goes in on standard input, while the content type travels as an argument because it
    // holds the multipart boundary, without which the body cannot be split.
    QProcess node;
    // setProcessEnvironment replaces the whole environment, so NODE_PATH is added to a copy of the
    // current one and the child keeps the other variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(
        QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_MULTIPART_PEER), QString::fromUtf8(contentType) });
    EXPECT_TRUE(node.waitForStarted(processHangLimitMs));
    node.write(body);
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

// Turns busboy's [name, value] arrays into the same type pythonPairs gives, so form-encoded and
// multipart bodies are checked against expectations written alike.
Pairs pairsOf(const Json& fields)
{
    Pairs out;
    for (const Json& field : fields)
        out.emplace_back(field[0].get<std::string>(), field[1].get<std::string>());
    return out;
}

class MicropubPublishTest : public MicropubTest {
protected:
    // A text post with tags; without the second argument it has none, and then no category field
    // is expected in the body.
    PostVariant note(const QString& text, QStringList tags = {}) const
    {
        PostVariant v = post(text);
        v.tags = std::move(tags);
        return v;
    }
};

// The W3C Micropub Recommendation's form examples (section 3.3.1 and the micropub.rocks tests it points to),
// read back by Python's form parser.
TEST_F(MicropubPublishTest, APlainPostIsTheRecommendationsFormEncodedEntry)
{
    const QString text
        = QStringLiteral("Micropub test of creating an h-entry with categories. This post should have two "
                         "categories, test1 and test2");
    const PublishResult result = publish(note(text, { QStringLiteral("test1"), QStringLiteral("test2") }), account());
    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    // Stops the test here if nothing was created, since front() on an empty list is undefined.
    ASSERT_EQ(fake.posts().size(), 1u);
    const FakeSite::Created& sent = fake.posts().front();
    // Compares the start of the header, which leaves room for a charset parameter after the type.
    EXPECT_TRUE(sent.contentType.startsWith("application/x-www-form-urlencoded")) << sent.contentType.toStdString();
    EXPECT_EQ(pythonPairs(sent.body),
        (Pairs { { "h", "entry" }, { "content", toStd(text) }, { "category[]", "test1" }, { "category[]", "test2" } }));
    // The address the site answered with serves both as the post's id and as its link.
    EXPECT_EQ(result.remoteId, fake.base() + QStringLiteral("/posts/1"));
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/posts/1"));
    EXPECT_TRUE(logLines(LogLevel::info)
                    .contains(QStringLiteral("Posted to 127.0.0.1: ") + fake.base() + QStringLiteral("/posts/1")));
}

TEST_F(MicropubPublishTest, ValuesAndOptionsReadBackAsTheyWereMeant)
{
    // The expected pairs are the complete body in order, so an option that should have been left
    // out fails the case just as a wrong value does.
    struct Case {
        const char* name;
        PostVariant variant;
        Json config;
        Pairs expected;
    };
    // Text of nothing but spaces counts as no text: no content field is sent, and the title "
    // Only a title " arrives trimmed as the name.
    PostVariant titledEmpty = post(QStringLiteral("  "));
    titledEmpty.title = QStringLiteral("  Only a title ");
    // A raw "&" or "=" would split the value, a raw "+" would read back as a space and a raw "%"
    // would start an escape. The accented letter and the emoji add characters of two and four
    // bytes in UTF-8, and the line break must survive too.
    PostVariant special = post(QStringLiteral("a&b=c d+e%f \u00e9\U0001F600\nline"));
    // An empty list is a choice, not a gap: it turns off the account's syndication target, while
    // the destination, which the post does not mention, still comes from the account.
    PostVariant noSyndication = post(QStringLiteral("x"));
    noSyndication.extra = Json { { "syndicateTo", Json::array() } };
    // The string "a, b" is split at the comma and trimmed into two mp-syndicate-to[] fields, and
    // the slug loses its outer spaces. Targets and destination given on the post replace the
    // account's instead of adding to them.
    PostVariant commaSyndication = post(QStringLiteral("x"));
    commaSyndication.extra = Json { { "syndicateTo", "a, b" }, { "draft", true }, { "slug", " my-post " },
        { "destination", "https://blog.example/" } };
    // Both settings are present and disagree: draft alone would give "draft", but postStatus
    // decides and the site gets "published".
    PostVariant status = post(QStringLiteral("x"));
    status.extra = Json { { "postStatus", "published" }, { "draft", true } };
    // Defaults kept in the account's config, which apply where the post's own extra has no such
    // key.
    const Json defaults { { "syndicateTo", Json::array({ "https://archive.org/" }) },
        { "destination", "https://main.example/" } };
    const Case cases[] = {
        { "a title without text", titledEmpty, Json::object(), { { "h", "entry" }, { "name", "Only a title" } } },
        { "characters the encoding must carry", special, Json::object(),
            { { "h", "entry" }, { "content", "a&b=c d+e%f \u00e9\U0001F600\nline" } } },
        { "an empty syndication list wins over the account's", noSyndication, defaults,
            { { "h", "entry" }, { "content", "x" }, { "mp-destination", "https://main.example/" } } },
        { "the account's syndication", post(QStringLiteral("x")), defaults,
            { { "h", "entry" }, { "content", "x" }, { "mp-syndicate-to[]", "https://archive.org/" },
                { "mp-destination", "https://main.example/" } } },
        { "comma-separated targets, a draft, a slug and a destination", commaSyndication, defaults,
            { { "h", "entry" }, { "content", "x" }, { "post-status", "draft" }, { "mp-slug", "my-post" },
                { "mp-syndicate-to[]", "a" }, { "mp-syndicate-to[]", "b" },
                { "mp-destination", "https://blog.example/" } } },
        { "postStatus wins over the older draft flag", status, Json::object(),
            { { "h", "entry" }, { "content", "x" }, { "post-status", "published" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake site keeps the posts of earlier cases, so a case checks that the count grew by
        // one and then reads the last entry.
        const std::size_t before = fake.posts().size();
        const PublishResult result = publish(c.variant, account(c.config));
        ASSERT_TRUE(result.success) << result.error->message.toStdString();
        ASSERT_EQ(fake.posts().size(), before + 1);
        EXPECT_EQ(pythonPairs(fake.posts().back().body), c.expected);
    }
}

TEST_F(MicropubPublishTest, FilesRideAlongAsMultipartWithoutAMediaEndpoint)
{
    // The Recommendation's multipart example: one photo as "photo", several as "photo[]".
    files[QStringLiteral("/media/sunset")] = QByteArray(4000, 's');
    PostVariant one = note(QStringLiteral("Nice sunset tonight"));
    // The stated size matches the 4000 bytes stored under /media/sunset above; the byte count
    // checked below shows that the whole file arrived.
    one.media
        = { media(QStringLiteral("sunset"), QStringLiteral("image/jpeg"), 4000, QStringLiteral("Photo of a sunset")) };
    ASSERT_TRUE(publish(one, account()).success);
    Json read = busboyOf(fake.posts().back().contentType, fake.posts().back().body);
    ASSERT_FALSE(read.contains("error")) << read.dump();
    // The alternative text travels as an ordinary field, mp-photo-alt, while the picture itself
    // shows up among the files and not here.
    EXPECT_EQ(pairsOf(read["fields"]),
        (Pairs { { "h", "entry" }, { "content", "Nice sunset tonight" }, { "mp-photo-alt", "Photo of a sunset" } }));
    ASSERT_EQ(read["files"].size(), 1u);
    EXPECT_EQ(read["files"][0]["field"], "photo");
    EXPECT_EQ(read["files"][0]["filename"], "sunset.jpg");
    EXPECT_EQ(read["files"][0]["mime"], "image/jpeg");
    EXPECT_EQ(read["files"][0]["bytes"], 4000);

    PostVariant several = note(QStringLiteral("Two and a film"));
    // The video is attached first but expected last, behind both pictures. Two pictures share the
    // list name "photo[]", the single video goes as plain "video", and the attachment without a
    // name arrives as b.png, an extension that fits its image/png type.
    several.media = { media(QStringLiteral("v"), QStringLiteral("video/mp4")), media(QStringLiteral("a")),
        unnamed(media(QStringLiteral("b"), QStringLiteral("image/png"))) };
    ASSERT_TRUE(publish(several, account()).success);
    read = busboyOf(fake.posts().back().contentType, fake.posts().back().body);
    EXPECT_EQ(pairsOf(read["fields"]), (Pairs { { "h", "entry" }, { "content", "Two and a film" } }));
    // Asserted before the entries are indexed, as the checks below read positions 0 to 2.
    ASSERT_EQ(read["files"].size(), 3u);
    EXPECT_EQ(read["files"][0]["field"], "photo[]");
    EXPECT_EQ(read["files"][1]["field"], "photo[]");
    EXPECT_EQ(read["files"][1]["filename"], "b.png");
    EXPECT_EQ(read["files"][2]["field"], "video");
    EXPECT_EQ(read["files"][2]["mime"], "video/mp4");
    // The count in the status line covers pictures and video together.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading the post with 3 file(s)")));
}

// Pictures riding along are read (through a reader that takes its time, as the application's does) when
// the connection reaches each one: no other picture's bytes are held while one is read, and none goes to disk.
class MicropubRidingTest : public MicropubPublishTest {
protected:
    // The base fixture is set up first; the temporary directory is redirected before the test body
    // runs, so files spooled during a publish land where the test can list them.
    void SetUp() override
    {
        MicropubPublishTest::SetUp();
        ASSERT_TRUE(spool.isValid());
        // Kept for TearDown, since the environment belongs to the whole process and outlives this
        // fixture.
        oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(spool.path()));
    }
    void TearDown() override
    {
        // Without this, later tests in the same process would look for temporary files in a
        // directory that is removed together with the fixture.
        qputenv("TMPDIR", oldTemp);
        MicropubPublishTest::TearDown();
    }

    /// The publish through a context whose reader waits for the event loop before it answers with `read`.
    PublishResult publishWaiting(const PostVariant& v, std::function<QByteArray(const MediaAttachment&)> read)
    {
        // Builds a context of its own because the reader is fixed when the context is constructed;
        // clock, log and status list are still the fixture's, so the usual checks keep working.
        AdapterContextOptions options;
        options.clock = time.clock();
        options.networkName = QStringLiteral("Micropub");
        options.log = log;
        // The reader is a coroutine lambda, so its captured function lives in the closure and not
        // in the coroutine's frame. The context owns the closure and stays alive here until run()
        // has returned the result.
        auto context = std::make_shared<AdapterContext>(
            nullptr, http, nullptr, [this](const QString& line) { statuses << line; },
            [read](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                // Even a sleep of zero hands control back to the event loop, so the adapter has to
                // cope with bytes that arrive later than the call that asked for them.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_return read(m);
            },
            std::move(options));
        return run(adapter->publish(v, account(), secrets(), *context));
    }

    // The ids are p0, p1 and so on. The picture test uses the last character of an id as the fill
    // byte, which tells pictures apart for counts up to ten.
    PostVariant photos(int count, qsizetype size) const
    {
        PostVariant v = note(QStringLiteral("A photo set"));
        for (int i = 0; i < count; ++i)
            v.media << media(QStringLiteral("p%1").arg(i), QStringLiteral("image/jpeg"), size);
        return v;
    }

    // One directory for each test, removed with the fixture, so what is listed in it comes from
    // the test at hand.
    QTemporaryDir spool;
    QByteArray oldTemp;
};

TEST_F(MicropubRidingTest, PicturesAreReadAsTheConnectionReachesThem)
{
    constexpr qsizetype size = 700'000; // well over what the connection holds back of a body
    // Keeps a second reference to the bytes handed out by each read; this is what makes it
    // possible to see whether anyone else still holds them.
    std::vector<QByteArray> given;
    // Sums, over all reads, the earlier pictures that were still referenced elsewhere when the
    // next one was asked for; it must stay at zero.
    int heldWhileReading = 0;
    QStringList spooled;
    const auto read = [&](const MediaAttachment& m) {
        // QByteArray shares its data between copies. isDetached() is true when the copy in given
        // is the last one left, so false means that the sending side still holds that picture.
        for (const QByteArray& earlier : given)
            heldWhileReading += earlier.isDetached() ? 0 : 1;
        // Listed at every read and not once at the end, because a temporary file could be gone
        // again by the time the publish returns.
        spooled += QDir(spool.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        // Filled with the last character of the id, so p2 is 700,000 times the character 2 and a
        // picture sent in the wrong place shows.
        given.push_back(QByteArray(size, m.id.back().toLatin1()));
        // Hands out a copy that shares its data with the one in given. A separately built array
        // would leave the kept one detached whatever the sender did, and the count above would
        // prove nothing.
        return given.back();
    };
    const PublishResult result = publishWaiting(photos(4, size), read);
    // The error is looked at before it is read, so a failure without one still prints a plain
    // message.
    ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");
    EXPECT_EQ(heldWhileReading, 0);
    EXPECT_TRUE(spooled.isEmpty()) << spooled.join(u' ').toStdString();
    const Json got = busboyOf(fake.posts().back().contentType, fake.posts().back().body);
    ASSERT_EQ(got["files"].size(), 4u) << got.dump();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got["files"][i]["field"], "photo[]");
        EXPECT_EQ(got["files"][i]["filename"], "p" + std::to_string(i) + ".jpg");
        EXPECT_EQ(got["files"][i]["bytes"], size);
    }
    // Each picture in its place: read once for its length, once as it is sent.
    const QByteArray& body = fake.posts().back().body;
    // busboy reported names and byte counts, not contents, so the contents are compared in the raw
    // body.
    for (int i = 0; i < 4; ++i) {
        // Relies on the file name closing the part's headers, so that the picture starts right
        // after the blank line. If another header came to follow it, indexOf would give -1 and the
        // next assertion would stop the test.
        const QByteArray head = "filename=\"p" + QByteArray::number(i) + ".jpg\"\r\n\r\n";
        const qsizetype at = body.indexOf(head);
        ASSERT_GE(at, 0);
        // Compared inside EXPECT_TRUE, which prints true or false on a mismatch and not two arrays
        // of 700,000 bytes.
        EXPECT_TRUE(QByteArrayView(body).sliced(at + head.size(), size) == QByteArray(size, char('0' + i)));
    }
    // Four reads for the lengths and three for sending p1, p2 and p3 make seven; eight would mean
    // that p0 was read twice.
    EXPECT_EQ(given.size(), 7u); // the first picture, read last for its length, is sent from that read
}

// A picture that reads back otherwise than it was measured, or not at all, stops the post with its own reason
// before the body is whole: the site makes nothing of it.
TEST_F(MicropubRidingTest, APictureThatCannotBeReadAgainStopsThePost)
{
    // The reader gets the number of the call, counted from 1, and not the attachment, so a case
    // can fail at an exact point of the sequence.
    struct Case {
        const char* name;
        std::function<QByteArray(int call)> read;
        PublishErrorKind kind;
        QString message;
    };
    // With three pictures, calls 1 to 3 measure and call 4 is the first second look, at p1. One
    // case returns 600,001 bytes where 600,000 were measured, the other throws; both must end in a
    // message that names p1.jpg.
    const std::vector<Case> cases {
        { "changed in between", [](int call) { return QByteArray(call == 4 ? 600'001 : 600'000, 'x'); },
            PublishErrorKind::configuration,
            QStringLiteral("p1.jpg changed while the post was being sent. Attach it again and retry.") },
        { "gone in between",
            [](int call) -> QByteArray {
                // The reader's own error has to come out with its kind and wording unchanged,
                // without a label such as "Micropub post:" in front.
                if (call == 4)
                    throw AdapterException(PublishError::of(PublishErrorKind::configuration,
                        QStringLiteral("Could not read p1.jpg. Attach it again and retry.")));
                return QByteArray(600'000, 'x');
            },
            PublishErrorKind::configuration, QStringLiteral("Could not read p1.jpg. Attach it again and retry.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = fake.posts().size();
        // Starts again at zero for each case, since the cases count from the beginning of their
        // own publish.
        int calls = 0;
        // Measured p2, p1, p0; then p0 goes from its read, p1 is read again (the fourth call).
        const PublishResult result
            = publishWaiting(photos(3, 600'000), [&](const MediaAttachment&) { return c.read(++calls); });
        EXPECT_TRUE(failedWith(result, c.kind, c.message));
        // Exactly four: after the failure p2 is not read again, and the publish is not started
        // over.
        EXPECT_EQ(calls, 4);
        // The request had already begun when the read failed, so this shows that the broken-off
        // body did not become a post.
        EXPECT_EQ(fake.posts().size(), before);
    }
}

TEST_F(MicropubPublishTest, WithAMediaEndpointFilesGoFirstAndThePostNamesTheirAddresses)
{
    PostVariant v = note(QStringLiteral("Two photos"));
    v.media = { media(QStringLiteral("a")), media(QStringLiteral("b")) };
    // The account used here names a media endpoint; that alone moves the files out of the post and
    // into requests of their own.
    const PublishResult result = publish(v, withMediaEndpoint());
    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    const QList<ReceivedRequest> uploads = fake.requestsTo("/media");
    ASSERT_EQ(uploads.size(), 2);
    for (const ReceivedRequest& upload : uploads) {
        const Json read = busboyOf(upload.header("content-type"), upload.body);
        // An upload holds the file and nothing else: no form fields, and a single part under the
        // name "file".
        EXPECT_EQ(read["fields"], Json::array());
        ASSERT_EQ(read["files"].size(), 1u);
        EXPECT_EQ(read["files"][0]["field"], "file");
    }
    // With the files already stored, the post goes back to being form-encoded. The addresses
    // follow the order of the attachments: a became /files/1.jpg and b /files/2.jpg.
    EXPECT_EQ(pythonPairs(fake.posts().back().body),
        (Pairs { { "h", "entry" }, { "content", "Two photos" },
            { "photo[]", toStd(fake.base() + QStringLiteral("/files/1.jpg")) },
            { "photo[]", toStd(fake.base() + QStringLiteral("/files/2.jpg")) } }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading image 2 of 2")));
}

TEST_F(MicropubPublishTest, AMediaEndpointThatNamesNoFileStopsThePostBeforeItIsMade)
{
    // A success status is not enough for an upload: this answer is a 200 but has no Location and
    // no address in its body.
    fake.mediaAnswer = Behaviour::reply(200, R"({"ok":true})", { { "Content-Type", "application/json" } });
    PostVariant v = note(QStringLiteral("A photo"));
    v.media = { media(QStringLiteral("a")) };
    const PublishResult result = publish(v, withMediaEndpoint());
    // The message counts the file within the set, here the first of one, and the answer's body is
    // kept in raw.
    EXPECT_TRUE(failedWith(result, PublishErrorKind::platform,
        QStringLiteral("Media upload 1/1: your media endpoint returned no file URL")));
    EXPECT_EQ(result.error->raw, QStringLiteral(R"({"ok":true})"));
    // Uploads come before the post, so a failed upload leaves no post behind that lacks its
    // picture.
    EXPECT_TRUE(fake.posts().empty());
    EXPECT_TRUE(logLines(LogLevel::warn)
                    .contains(QStringLiteral(
                        "Micropub publish failed: Media upload 1/1: your media endpoint returned no file URL")));
}

// The Recommendation's JSON syntax (section 3.3.2): an h-entry whose HTML content, photo with alt text and
// featured image come as objects and lists.
TEST_F(MicropubPublishTest, AnArticleIsAJsonEntry)
{
    PostVariant a = titled(QStringLiteral("An article"));
    a.tags = { QStringLiteral("indieweb") };
    // The cover refers to an attachment by its mediaId, "c". The excerpt has outer spaces on
    // purpose, as the summary is expected trimmed.
    a.article = ArticleDocument::fromJson(Json::parse(R"({
        "excerpt": "  In short ",
        "slug": "an-article",
        "status": "draft",
        "cover": { "mediaId": "c", "altText": "Photo of a sunset" },
        "blocks": [
            { "id": "h1", "type": "heading", "level": 2, "spans": [ { "text": "Heading" } ] },
            { "id": "p1", "type": "paragraph", "spans": [ { "text": "This post has " }, { "text": "bold", "marks": ["bold"] } ] }
        ] })"));
    // The id has to match the cover's mediaId above, or the article's cover would point at
    // nothing.
    a.media = { media(QStringLiteral("c")) };
    // A plain string with one target, which must arrive as a list of one.
    a.extra = Json { { "syndicateTo", "https://archive.org/" } };
    const PublishResult result = publish(a, withMediaEndpoint());
    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    const FakeSite::Created& sent = fake.posts().back();
    EXPECT_TRUE(sent.contentType.startsWith("application/json"));
    const Json entry = Json::parse(sent.body.toStdString());
    // The cover is the first file uploaded in this test, so the fake site stores it as
    // /files/1.jpg.
    const std::string cover = toStd(fake.base() + QStringLiteral("/files/1.jpg"));
    // The JSON form spells the type with its prefix, "h-entry", where the form-encoded posts say
    // h=entry. Property values are lists even when there is a single one.
    EXPECT_EQ(entry["type"], Json::array({ "h-entry" }));
    const Json& p = entry["properties"];
    EXPECT_EQ(p["name"], Json::array({ "An article" }));
    EXPECT_EQ(p["summary"], Json::array({ "In short" }));
    EXPECT_EQ(p["category"], Json::array({ "indieweb" }));
    // The same address appears twice: bare as the featured image, and as an object with value and
    // alt under photo, where the alternative text has its place.
    EXPECT_EQ(p["featured"], Json::array({ cover }));
    EXPECT_EQ(p["photo"], Json::parse(R"([{"value": ")" + cover + R"(", "alt": "Photo of a sunset"}])"));
    EXPECT_EQ(p["mp-syndicate-to"], Json::array({ "https://archive.org/" }));
    // Status and slug come from the article document here, not from the variant's extra as they do
    // for plain posts.
    EXPECT_EQ(p["post-status"], Json::array({ "draft" }));
    EXPECT_EQ(p["mp-slug"], Json::array({ "an-article" }));
    // The content is a list holding an object with an html member, which marks it as markup; a
    // bare string would be read as plain text.
    const std::string html = p["content"][0]["html"].get<std::string>();
    // Looks for fragments, so the test does not depend on the markup between the blocks.
    EXPECT_NE(html.find("<h2>Heading</h2>"), std::string::npos) << html;
    EXPECT_NE(html.find("<strong>bold</strong>"), std::string::npos) << html;
    EXPECT_TRUE(
        logLines(LogLevel::info)
            .contains(QStringLiteral("Posted the article to 127.0.0.1: ") + fake.base() + QStringLiteral("/posts/1")));
}

TEST_F(MicropubPublishTest, WhereTheSiteSaysThePostIs)
{
    // A case without an address is one where the publish has to fail.
    struct Case {
        const char* name;
        Behaviour answer;
        std::optional<QString> address;
    };
    // The relative Location /2026/03/hello is resolved against the site's own address. The 202 has
    // no Location, so the preview link in its body is taken. The last answer offers neither.
    const Case cases[] = {
        { "a relative Location", Behaviour::reply(201, {}, { { "Location", "/2026/03/hello" } }),
            fake.base() + QStringLiteral("/2026/03/hello") },
        { "a 202 with a preview",
            Behaviour::reply(
                202, R"({"preview":"https://example.com/preview/1"})", { { "Content-Type", "application/json" } }),
            QStringLiteral("https://example.com/preview/1") },
        { "nothing at all", Behaviour::reply(201, "Created", {}), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the answer for this path, so each case meets its own reply and not the fake
        // site's usual one.
        fake.on("POST", "/micropub", { c.answer });
        const PublishResult result = publish(post(QStringLiteral("x")), account());
        if (c.address) {
            ASSERT_TRUE(result.success);
            EXPECT_EQ(result.remoteId, *c.address);
        } else {
            // Reported as a failure although the site said 201, because without an address there
            // is nothing to return as the post's id. The message says that the post was accepted,
            // so the user does not take it for lost.
            EXPECT_TRUE(failedWith(result, PublishErrorKind::platform,
                QStringLiteral("Your site accepted the post (HTTP 201) but did not say where it is")));
            EXPECT_EQ(result.error->raw, QStringLiteral("Created"));
        }
    }
}

TEST(MicropubErrors, TheTableReadsTheAnswersErrorAndStatus)
{
    // A fixed time handed to the mapping, so the outcome does not depend on when the test runs.
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    struct Case {
        int status;
        const char* body;
        PublishErrorKind kind;
        bool retryable;
        bool notAllowed;
        const char* message;
    };
    // The order of the rules shows in the rows: 429 is a rate limit even when the body says
    // invalid_token, while the two 403 rows share a status and differ in wording by their error. A
    // 400 without an error code falls back to the status and address plus the description; a 503
    // leaves the description out and may be retried.
    const Case cases[] = {
        { 401, R"({"error":"invalid_token"})", PublishErrorKind::auth, false, false,
            "Micropub post: your site rejected the access token; reconnect the account" },
        { 403, R"({"error":"insufficient_scope","error_description":"needs create"})", PublishErrorKind::auth, false,
            true,
            "Micropub post: the token lacks the needed permission (scope \"create\"/\"media\"); reconnect (needs "
            "create)" },
        { 403, R"({"error":"forbidden"})", PublishErrorKind::auth, false, true,
            "Micropub post: your site says this account may not post here" },
        { 400, R"({"error":"invalid_request","error_description":"No content"})", PublishErrorKind::validation, false,
            false, "Micropub post: your site rejected the post (No content)" },
        { 429, R"({"error":"invalid_token"})", PublishErrorKind::quota, true, false, "Micropub post: rate limited" },
        { 400, R"({"error_description":"Too long"})", PublishErrorKind::validation, false, false,
            "Micropub post: HTTP 400 from 127.0.0.1/micropub (Too long)" },
        { 503, R"({"error_description":"Down for maintenance"})", PublishErrorKind::network, true, false,
            "Micropub post: HTTP 503 from 127.0.0.1/micropub" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        PelmoraResponse answer;
        answer.statusCode = c.status;
        answer.bodyBytes = c.body;
        answer.uri = QUrl(QStringLiteral("http://127.0.0.1:8080/micropub"));
        const PublishError e = micropubError(HttpFailure(answer), QStringLiteral("Micropub post"), now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        // notAllowed is optional; unset counts as false here, so the table does not tell the two
        // apart.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.message.toStdString(), c.message);
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.raw, QString::fromUtf8(c.body));
    }
}

TEST_F(MicropubPublishTest, RefusedBeforeAnythingIsSent)
{
    // Starts from a working account and takes away one thing, so the refusal can have no other
    // cause.
    ConnectedAccount noEndpoint = account();
    noEndpoint.config.erase("micropubEndpoint");
    EXPECT_TRUE(failedWith(publish(post(QStringLiteral("x")), noEndpoint), PublishErrorKind::configuration,
        QStringLiteral("No Micropub endpoint stored; reconnect the account")));
    EXPECT_TRUE(failedWith(publish(post(QStringLiteral("x")), account(), SecretMap {}), PublishErrorKind::auth,
        QStringLiteral("No Micropub token stored; reconnect the account")));
    // A status outside the two accepted words is refused, not passed on or replaced by a default.
    PostVariant badStatus = post(QStringLiteral("x"));
    badStatus.extra = Json { { "postStatus", "scheduled" } };
    EXPECT_TRUE(failedWith(publish(badStatus, account()), PublishErrorKind::validation,
        QStringLiteral("postStatus must be \"draft\" or \"published\"")));
    // An endpoint kept in the account (synced from another device) that is not https is never sent the token.
    const ConnectedAccount insecure = account(Json { { "micropubEndpoint", "http://example.com/micropub" } });
    const PublishResult refused = publish(post(QStringLiteral("x")), insecure);
    EXPECT_TRUE(failedWith(refused, PublishErrorKind::configuration,
        QStringLiteral("The stored address http://example.com/micropub is not secure, so PELMORA did not send your "
                       "sign-in there. Reconnect the account.")));
    // Has to stand before the next publish: the refusals above must not have sent anything, while
    // the one below does reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
    // The counterpart: a token is present but wrong, so the request goes out, the site refuses it,
    // and its own words end up in the brackets.
    const PublishResult unauthorized = publish(post(QStringLiteral("x")), account(), secrets(QStringLiteral("wrong")));
    EXPECT_TRUE(failedWith(unauthorized, PublishErrorKind::auth,
        QStringLiteral(
            "Micropub post: your site rejected the access token; reconnect the account (No valid access token)")));
}

// A retry after a lost answer looks for the post first: the site's post list ("q=source") must hold one with
// the text (or title) sent, made within the attempt's window; a site that cannot list cannot tell.
class MicropubFindPublishedTest : public FindPublishedTest<MicropubPublishTest> { };

TEST_F(MicropubFindPublishedTest, ARetryFindsThePostTheLostAnswerMade)
{
    // Time passes before the post is made, and the search must still count it as belonging to the
    // attempt.
    time.advance(std::chrono::minutes(1));
    ASSERT_TRUE(publish(post(QStringLiteral("Hello, retry")), account()).success);
    const std::optional<PublishResult> found = find(post(QStringLiteral("Hello, retry")), account(), attempt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, fake.base() + QStringLiteral("/posts/1"));
    // A list that was read and holds no match gives an empty result, which is an answer and not an
    // error.
    EXPECT_FALSE(find(post(QStringLiteral("Another text")), account(), attempt));
    // From here on the site refuses to list its posts. The search must then say that it cannot
    // tell, because "not found" would invite a second copy of a post that exists.
    fake.listsPosts = false;
    EXPECT_TRUE(
        cannotTell(post(QStringLiteral("Hello, retry")), account()).message.contains(QStringLiteral("Micropub")));
}

} // namespace
} // namespace pelmora::testing

namespace pelmora::testing {
namespace {

// Against a Micropub server someone else wrote, when one is running: PELMORA_MICROPUB_REAL_SITE names its home
// page (for instance Indiekit's endpoint, run by hand; it is not installed for the suite). Connects with an app
// token, then publishes a note, a note with two photos riding along and an article; each must be accepted with
// the post's address.
TEST_F(MicropubTest, AgainstAnotherServerWhenOneRuns)
{
    // Read from the environment at run time, so an ordinary run skips this test without needing a
    // network.
    const QString site = qEnvironmentVariable("PELMORA_MICROPUB_REAL_SITE");
    if (site.isEmpty())
        GTEST_SKIP() << "no Micropub server named in PELMORA_MICROPUB_REAL_SITE";
    // Goes through the adapter's own connect flow, so the account and secrets used below are the
    // ones it produced and not the fixture's.
    const ConnectResult connected = connectOn(*adapter, QStringLiteral("Micropub"), PlatformTier::openApi,
        { { QStringLiteral("me"), site },
            { QStringLiteral("token"), qEnvironmentVariable("PELMORA_MICROPUB_REAL_TOKEN") } });
    PostVariant note = post(QStringLiteral("A note from PELMORA with a #tag & an = sign"));
    note.tags = { QStringLiteral("pelmora") };
    PostVariant photos = post(QStringLiteral("Two photos"));
    // One picture with alternative text and one without, in two image types, so both shapes meet a
    // real server.
    photos.media = { media(QStringLiteral("a"), QStringLiteral("image/jpeg"), 2000, QStringLiteral("First")),
        media(QStringLiteral("b"), QStringLiteral("image/png"), 3000) };
    PostVariant article = titled(QStringLiteral("An article from PELMORA"));
    article.article = ArticleDocument::fromJson(Json::parse(R"({ "blocks": [
        { "id": "h1", "type": "heading", "level": 2, "spans": [ { "text": "Heading" } ] },
        { "id": "p1", "type": "paragraph", "spans": [ { "text": "Some " }, { "text": "bold", "marks": ["bold"] } ] } ] })"));
    for (const PostVariant& v : { note, photos, article }) {
        const PublishResult result = publish(v, connected.account, connected.secrets);
        ASSERT_TRUE(result.success) << result.error->message.toStdString() << " "
                                    << result.error->raw.value_or(QString()).toStdString();
        // Nothing here deletes the posts again; the printed addresses tell whoever runs the test
        // where to find them.
        std::printf("published %s\n", result.remoteId.value_or(QString()).toUtf8().constData());
    }
}

} // namespace
} // namespace pelmora::testing
