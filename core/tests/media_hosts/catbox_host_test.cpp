#include "media_hosts/catbox_media_host.h"
#include "media_hosts/fallback_media_host.h"
#include "media_hosts/manual_url_media_host.h"
#include "media_hosts/upload_guard.h"
#include "util/redaction.h"

#include "http_fixture.h"
#include "printing.h"
#include "test_media_host.h"

#include <QFile>
#include <QTemporaryDir>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

MediaAttachment file(QString fileName, QString mime, QString id = u"f1"_s)
{
    MediaAttachment a;
    a.id = std::move(id);
    a.path = u"media/"_s + fileName;
    a.mimeType = std::move(mime);
    a.fileName = std::move(fileName);
    return a;
}

QByteArray answerFixture(const QString& name)
{
    QFile f(QStringLiteral(PELMORA_MEDIA_HOSTS_FIXTURES "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The multipart fields of a form upload, in order, as name=value (files as name=@filename;type).
QStringList formParts(const ReceivedRequest& r)
{
    const QByteArray type = r.header("content-type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
    QStringList out;
    qsizetype at = r.body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype next = r.body.indexOf(boundary, at + boundary.size());
        if (next < 0)
            break;
        const QByteArray part = r.body.mid(at + boundary.size(), next - at - boundary.size());
        const qsizetype split = part.indexOf("\r\n\r\n");
        const QByteArray head = part.left(split);
        const QByteArray value = part.mid(split + 4).chopped(2);
        const qsizetype n = head.indexOf("name=\"") + 6;
        const QByteArray name = head.mid(n, head.indexOf('"', n) - n);
        const qsizetype f = head.indexOf("filename=\"");
        if (f >= 0) {
            const QByteArray fname = head.mid(f + 10, head.indexOf('"', f + 10) - f - 10);
            const qsizetype t = head.toLower().indexOf("content-type: ");
            const QByteArray typeLine = head.mid(t + 14);
            out << QString::fromUtf8(name + "=@" + fname + ";" + typeLine.left(typeLine.indexOf('\r')).trimmed());
        } else {
            out << QString::fromUtf8(name + "=" + value);
        }
        at = next;
    }
    return out;
}

class CatboxFake : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        server.keepBodies(true);
        endpoints.catboxApi = server.url(u"/user/api.php"_s);
        endpoints.litterboxApi = server.url(u"/resources/internals/api.php"_s);
        endpoints.catboxHome = server.url(u"/"_s);
    }
    MediaHostDeps deps()
    {
        MediaHostDeps d;
        d.http = http;
        d.delay = time.delay();
        d.clock = time.clock();
        return d;
    }
    std::shared_ptr<CatboxMediaHost> litterbox(const QString& time = u"1h"_s)
    {
        MediaHostConfig c;
        c.insert(u"time"_s, time);
        return CatboxMediaHost::litterboxFromConfig(c, deps(), endpoints);
    }
    std::shared_ptr<CatboxMediaHost> catbox(std::optional<QString> userhash = std::nullopt)
    {
        MediaHostConfig c;
        if (userhash)
            c.insert(u"userhash"_s, *userhash);
        return CatboxMediaHost::catboxFromConfig(c, deps(), endpoints);
    }
    QString uploadFailure(const std::shared_ptr<CatboxMediaHost>& host, const MediaAttachment& a, QByteArray bytes)
    {
        try {
            waitForTask(host->upload(a, std::move(bytes), {}));
        } catch (const MediaHostException& e) {
            return e.message();
        }
        return u"(no failure)"_s;
    }

    LoopbackServer server;
    CatboxEndpoints endpoints;
};

} // namespace

TEST(LitterboxTimes, RetentionCoversTheTtl)
{
    struct Case {
        LitterboxTime configured;
        std::optional<std::chrono::seconds> ttl;
        LitterboxTime chosen;
    };
    const QList<Case> cases {
        { LitterboxTime::hours24, std::chrono::hours(2), LitterboxTime::hours24 },
        { LitterboxTime::hour1, std::chrono::hours(30), LitterboxTime::hours72 },
        { LitterboxTime::hour1, std::chrono::hours(24 * 5), LitterboxTime::hours72 },
        { LitterboxTime::hours12, std::nullopt, LitterboxTime::hours12 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(litterboxTimeText(CatboxMediaHost::litterbox(c.configured, {})->timeFor(c.ttl)),
            litterboxTimeText(c.chosen));
    EXPECT_EQ(parseLitterboxTime(u" 12H "_s), LitterboxTime::hours12);
    EXPECT_FALSE(parseLitterboxTime(u"2h"_s).has_value());
}

TEST(CatboxNames, TheServiceSeesASafeNameWithTheTypesExtension)
{
    EXPECT_EQ(CatboxMediaHost::uploadName(file(u"Beach Day.JPG"_s, u"image/jpeg"_s), u".jpg"_s), u"Beach_Day.jpg"_s);
    EXPECT_EQ(CatboxMediaHost::uploadName(file(u".jpg"_s, u"image/jpeg"_s), u".jpg"_s), u"upload.jpg"_s);
    EXPECT_EQ(CatboxMediaHost::uploadName(file(u"фото.png"_s, u"image/png"_s), u".png"_s), u"____.png"_s);
    EXPECT_EQ(CatboxMediaHost::uploadName(file(u"dir\\a/b.c.gif"_s, u"image/gif"_s), u".gif"_s), u"b_c.gif"_s);
}

TEST_F(CatboxFake, LitterboxUploadsWithTheLongerRetentionAndExpires)
{
    server.script({ Behaviour::reply(200, answerFixture(u"litterbox_tools_upload_answer.txt"_s) + "\n") });
    MediaUploadOptions options;
    options.ttl = std::chrono::hours(30);
    const HostedMedia hosted
        = waitForTask(litterbox()->upload(file(u"Clip One.mp4"_s, u"video/mp4"_s), "video", options));
    EXPECT_EQ(hosted.url.toString(), u"https://litter.catbox.moe/ab12cd.mp4"_s);
    EXPECT_EQ(hosted.expiresAt, time.now() + std::chrono::hours(72));
    EXPECT_FALSE(hosted.deleteHandle.has_value());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/resources/internals/api.php");
    EXPECT_EQ(formParts(server.requests().first()),
        (QStringList { u"reqtype=fileupload"_s, u"time=72h"_s, u"fileToUpload=@Clip_One.mp4;video/mp4"_s }));
}

// A Litterbox link ends by itself: its result says when, never later than Litterbox keeps files, so a
// caller that needs the address longer sees it will not last; taking it down, even once it has expired,
// asks nothing of Litterbox and cannot fail.
TEST_F(CatboxFake, ALitterboxLinkSaysWhenItExpiresAndAnExpiredOneNeedsNoTakingDown)
{
    struct Case {
        const char* configured;
        std::optional<std::chrono::seconds> ttl;
        const char* sent;
        std::chrono::hours lasts;
    };
    const Case cases[] = {
        { "1h", std::nullopt, "1h", std::chrono::hours(1) },
        { "24h", std::chrono::hours(2), "24h", std::chrono::hours(24) },
        { "1h", std::chrono::hours(30), "72h", std::chrono::hours(72) },
        // Longer than Litterbox keeps anything: the longest, and the result tells the truth about it.
        { "12h", std::chrono::hours(24 * 5), "72h", std::chrono::hours(72) },
    };
    for (const Case& c : cases) {
        server.script({ Behaviour::reply(200, answerFixture(u"litterbox_tools_upload_answer.txt"_s)) });
        const auto host = litterbox(QString::fromLatin1(c.configured));
        MediaUploadOptions options;
        options.ttl = c.ttl;
        const qsizetype before = server.requests().size();
        const HostedMedia hosted = waitForTask(host->upload(file(u"clip.mp4"_s, u"video/mp4"_s), "video", options));
        ASSERT_EQ(server.requests().size(), before + 1) << c.configured;
        EXPECT_TRUE(formParts(server.requests().back()).contains(u"time="_s + QString::fromLatin1(c.sent)))
            << c.configured;
        EXPECT_EQ(hosted.expiresAt, time.now() + c.lasts) << c.configured;
        EXPECT_FALSE(hosted.deleteHandle.has_value());

        time.advance(c.lasts + std::chrono::minutes(1));
        waitForTask(host->delete_(hosted));
        EXPECT_EQ(server.requests().size(), before + 1) << "a delete reached Litterbox";
    }
}

TEST_F(CatboxFake, CatboxWithAnAccountHashCanDeleteWhatItStored)
{
    server.script({ Behaviour::reply(200, answerFixture(u"catbox_tools_upload_answer.txt"_s)),
        Behaviour::reply(200, answerFixture(u"catbox_tools_delete_answer.txt"_s)) });
    const auto host = catbox(u" hash123 "_s);
    const HostedMedia hosted = waitForTask(host->upload(file(u"a.jpg"_s, u"image/jpeg"_s), "jpeg", {}));
    EXPECT_EQ(hosted.deleteHandle, u"x1y2z3.jpg"_s);
    EXPECT_FALSE(hosted.expiresAt.has_value());
    waitForTask(host->delete_(hosted));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(formParts(server.requests().at(0)),
        (QStringList { u"reqtype=fileupload"_s, u"userhash=hash123"_s, u"fileToUpload=@a.jpg;image/jpeg"_s }));
    EXPECT_EQ(formParts(server.requests().at(1)),
        (QStringList { u"reqtype=deletefiles"_s, u"userhash=hash123"_s, u"files=x1y2z3.jpg"_s }));

    // Anonymous uploads cannot be deleted: nothing is sent.
    waitForTask(catbox()->delete_(HostedMedia { u"catbox"_s, hosted.url, std::nullopt, std::nullopt }));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(CatboxFake, AnAnswerThatIsNoLinkIsQuotedAlreadyRedacted)
{
    // The quote's closing mark must not complete a credential-looking pair that redaction would then take out.
    server.script({ Behaviour::reply(200, R"({"user":"lea","password":'x)") });
    const QString message = uploadFailure(catbox(), file(u"a.jpg"_s, u"image/jpeg"_s), "x");
    EXPECT_TRUE(message.startsWith(u"Catbox couldn't store the file: it answered "_s)) << message.toStdString();
    EXPECT_EQ(redactSecrets(message), message);
}

TEST_F(CatboxFake, RulesAndBadAnswersGiveClearErrors)
{
    EXPECT_EQ(uploadFailure(catbox(), file(u"report.docx"_s, u"application/x-unknown-kind"_s), "x"),
        u"Catbox does not accept .docx files"_s);
    EXPECT_EQ(uploadFailure(catbox(), file(u"big.gif"_s, u"image/gif"_s), QByteArray(20000001, 'g')),
        u"Catbox rejects GIFs over 20 MB; convert it to a video (MP4/WebM)"_s);
    EXPECT_TRUE(server.requests().isEmpty());

    server.script({ Behaviour::reply(200, "Internal error"),
        Behaviour::reply(200, "<!DOCTYPE html><html><head><title>Catbox | Error</title></head></html>"),
        Behaviour::reply(200, "https://files.catbox.moe/a b.jpg"), Behaviour::reply(200, ""),
        Behaviour::reply(412, "Expired file") });
    EXPECT_EQ(uploadFailure(catbox(), file(u"a.jpg"_s, u"image/jpeg"_s), "x"),
        u"Catbox couldn't store the file: it answered \"Internal error\" instead of a link to the file."_s);
    EXPECT_EQ(uploadFailure(catbox(), file(u"a.jpg"_s, u"image/jpeg"_s), "x"),
        u"Catbox couldn't store the file: it answered \"Catbox | Error\" instead of a link to the file."_s);
    EXPECT_EQ(uploadFailure(catbox(), file(u"a.jpg"_s, u"image/jpeg"_s), "x"),
        u"Catbox couldn't store the file: it answered \"https://files.catbox.moe/a b.jpg\" instead of a link to the file."_s);
    EXPECT_EQ(uploadFailure(litterbox(), file(u"a.jpg"_s, u"image/jpeg"_s), "x"),
        u"Litterbox couldn't store the file: it answered with nothing instead of a link to the file."_s);
    EXPECT_EQ(uploadFailure(litterbox(), file(u"a.jpg"_s, u"image/jpeg"_s), "x"),
        u"Litterbox refused to store the file: it answered HTTP 412 (Precondition Failed): Expired file. Trying again "
        "unchanged won't help; check the file's type and size and the media host settings."_s);
}

TEST_F(CatboxFake, TheChecksUploadAProbeOrLookAtTheHomePage)
{
    server.script({ Behaviour::reply(200, answerFixture(u"litterbox_tools_upload_answer.txt"_s)),
        Behaviour::reply(200, "home"), Behaviour::reply(200, answerFixture(u"catbox_tools_upload_answer.txt"_s)),
        Behaviour::reply(400, "Bad userhash") });
    waitForTask(litterbox(u"72h"_s)->verify());
    EXPECT_TRUE(formParts(server.requests().at(0)).contains(u"time=1h"_s));
    const auto anonymous = catbox();
    waitForTask(anonymous->verify());
    EXPECT_EQ(server.requests().at(1).method, "GET");
    EXPECT_TRUE(anonymous->verifiedMessage().startsWith(u"127.0.0.1 is reachable, but uploads were not tested"_s));
    try {
        waitForTask(catbox(u"hash"_s)->verify());
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(),
            u"Uploading works, but deleting the test file failed, so PELMORA could not delete files after posting "
            "either. Check the account hash (userhash). Catbox refused to delete x1y2z3.jpg: it answered HTTP 400 (Bad "
            "Request): Bad userhash. Trying again unchanged won't help; check the file's type and size and the media "
            "host settings. The test file stays at https://files.catbox.moe/x1y2z3.jpg."_s);
    }
}

TEST(ManualHost, LinksComeFromThePattern)
{
    ManualUrlMediaHost host(u"https://media.example.org/p/{name}?v={name}"_s);
    EXPECT_EQ(host.templateUrlFor(file(u"IMG 1.jpg"_s, u"image/jpeg"_s)),
        u"https://media.example.org/p/IMG%201.jpg?v=IMG%201.jpg"_s);
    MediaAttachment unnamed = file(u"x"_s, u"image/jpeg"_s);
    unnamed.fileName.reset();
    unnamed.path = u"media\\sub/last.jpg"_s;
    EXPECT_EQ(host.templateUrlFor(unnamed), u"https://media.example.org/p/last.jpg?v=last.jpg"_s);
    const HostedMedia hosted = waitForTask(host.upload(unnamed, {}, {}));
    EXPECT_EQ(hosted.hostId, u"manual"_s);
    EXPECT_FALSE(hosted.deleteHandle.has_value());
    EXPECT_THROW(ManualUrlMediaHost(u"https://media.example.org/p/"_s), MediaHostException);
}

namespace {

std::shared_ptr<TestMediaHost> testHost(QString name, std::optional<qint64> limit)
{
    auto h = std::make_shared<TestMediaHost>();
    h->hostName = std::move(name);
    h->limit = limit;
    return h;
}

} // namespace

TEST(FallbackHost, TooLargeOrFailingFilesGoToTheFallbackAndAreReported)
{
    auto main = testHost(u"Catbox"_s, 200000000);
    auto fallback = testHost(u"Litterbox (temporary)"_s, 1000000000);
    QStringList reports;
    FallbackMediaHost pair(main, fallback, [&reports](QString s) { reports << s; });
    EXPECT_EQ(pair.maxBytes(), 1000000000);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(u"long.mp4"_s);
    MediaUploadOptions options;
    QFile sparse(big);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(300000000));
    sparse.close();
    const HostedMedia hosted = waitForTask(pair.uploadFile(file(u"long.mp4"_s, u"video/mp4"_s), big, options));
    EXPECT_EQ(hosted.hostId, u"test@fallback"_s);
    EXPECT_EQ(
        reports, QStringList { u"long.mp4 is larger than Catbox accepts, so Litterbox (temporary) stored it."_s });
    waitForTask(pair.delete_(hosted));
    ASSERT_EQ(fallback->deleted.size(), 1);
    EXPECT_EQ(fallback->deleted.front().hostId, u"test"_s);
    EXPECT_TRUE(main->deleted.empty());

    main->failure = MediaHostException(u"Catbox is down."_s, u"catbox"_s, std::nullopt, true);
    MediaAttachment unnamed = file(u"x"_s, u"image/png"_s);
    unnamed.fileName.reset();
    waitForTask(pair.upload(unnamed, "png", {}));
    EXPECT_EQ(reports.last(), u"Catbox failed, so Litterbox (temporary) stored the image. Catbox is down."_s);

    fallback->failure = MediaHostException(u"Litterbox refused."_s, u"litterbox"_s);
    try {
        waitForTask(pair.upload(unnamed, "png", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(),
            u"Neither media host could store the file. Catbox is down. The fallback, Litterbox (temporary): Litterbox refused."_s);
        EXPECT_TRUE(e.transient());
        EXPECT_EQ(e.hostId(), main->id());
    }
    EXPECT_EQ(reports.size(), 2);

    EXPECT_EQ(FallbackMediaHost(testHost(u"A"_s, std::nullopt), fallback, {}).maxBytes(), std::nullopt);
}
