// The multipart form body of the upload calls: every body read back by busboy (names and file names with
// quotes, line breaks and other scripts, the order of the parts, the files' bytes), its layout to the byte,
// and a file of a gigabyte sent from its file rather than held.

#include "adapters/adapter_context.h"
#include "adapters/multipart_body.h"

#include "large_media.h"
#include "util/json.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

/// Everything the pieces stand for, read as the HTTP client reads them.
QByteArray wholeBody(const QList<UploadBody>& pieces)
{
    const HttpBodyStream stream = UploadBody::joined(pieces);
    stream.device->seek(stream.start.value_or(0));
    return stream.device->read(stream.length.value_or(stream.device->size()));
}

/// busboy's reading of a body: {"fields": [[name, value]...], "files": [{field, filename, mime, bytes,
/// sha256}...], "order": [name...]}, or {"error": text}.
Json busboyParts(const QString& contentType, const QByteArray& body)
{
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_MULTIPART_PEER), contentType });
    if (!node.waitForStarted(testing::processHangLimitMs))
        return Json { { "error", "node did not start" } };
    node.write(body);
    node.closeWriteChannel();
    node.waitForFinished(testing::processHangLimitMs);
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

std::string sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

class MultipartBodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (qsizetype i = 0; i < clip.size(); ++i)
            clip[i] = static_cast<char>(i * 13);
        QFile file(dir.filePath(QStringLiteral("clip.mp4")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(clip);
    }

    UploadBody clipBody()
    {
        MediaAttachment m;
        m.id = QStringLiteral("v1");
        m.mimeType = QStringLiteral("video/mp4");
        m.fileName = QStringLiteral("clip.mp4");
        m.path = dir.filePath(QStringLiteral("clip.mp4"));
        AdapterContext ctx(nullptr, nullptr, nullptr, {},
            [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray("not read"); });
        return testing::waitForTask(ctx.uploadBody(m));
    }

    QTemporaryDir dir;
    QByteArray clip = QByteArray(70000, Qt::Uninitialized);
};

TEST_F(MultipartBodyTest, BusboyReadsBackNamesFileNamesOrderAndBytes)
{
    struct Case {
        const char* given;
        const char* read; // as busboy reads it
    };
    // A quotation mark is written as %22 and a line break as a space, so neither can end the header or
    // the quoted text; other scripts go as UTF-8. (No "/" here: busboy keeps only what follows the last one
    // of a file name.)
    const Case names[] = {
        { "title", "title" },
        { "say \"hi\"", "say %22hi%22" },
        { "two\r\nlines", "two  lines" },
        { "bare\nfeed\rreturn", "bare feed return" },
        { "Ünïcödé 作品 🎨", "Ünïcödé 作品 🎨" },
        { "x\"; filename=\"evil.exe", "x%22; filename=%22evil.exe" },
        { "X-Evil: 1\r\n\r\n<b>", "X-Evil: 1    <b>" },
    };
    const QByteArray picture("\x89PNG\r\n--not-a-boundary\r\n", 26);
    for (const Case& c : names) {
        const QString given = QString::fromUtf8(c.given);
        SCOPED_TRACE(c.given);
        MultipartBody body;
        body.field(given, QStringLiteral("value of ") + given);
        body.file(QStringLiteral("image"), UploadBody::fromBytes(picture), QStringLiteral("image/png"), given);
        body.field(QStringLiteral("empty"), QString());
        body.file(given, clipBody(), QStringLiteral("video/mp4"), QStringLiteral("clip.mp4"));
        body.field(QStringLiteral("last"), QStringLiteral("line one\r\nline two"));
        const QString type = body.contentType();
        const Json parts = busboyParts(type, wholeBody(body.close()));
        ASSERT_TRUE(parts.contains("order")) << parts.dump();
        EXPECT_EQ(parts["order"], Json::array({ c.read, "image", "empty", c.read, "last" }));
        ASSERT_EQ(parts["fields"].size(), 3u) << parts.dump();
        EXPECT_EQ(parts["fields"][0], Json::array({ c.read, QString(u"value of " + given).toStdString() }));
        EXPECT_EQ(parts["fields"][1], Json::array({ "empty", "" }));
        EXPECT_EQ(parts["fields"][2], Json::array({ "last", "line one\r\nline two" }));
        ASSERT_EQ(parts["files"].size(), 2u) << parts.dump();
        EXPECT_EQ(parts["files"][0]["filename"], c.read);
        EXPECT_EQ(parts["files"][0]["mime"], "image/png");
        EXPECT_EQ(parts["files"][0]["sha256"], sha256(picture));
        EXPECT_EQ(parts["files"][1]["field"], c.read);
        EXPECT_EQ(parts["files"][1]["filename"], "clip.mp4");
        EXPECT_EQ(parts["files"][1]["mime"], "video/mp4");
        EXPECT_EQ(parts["files"][1]["bytes"], clip.size());
        EXPECT_EQ(parts["files"][1]["sha256"], sha256(clip));
    }
}

TEST_F(MultipartBodyTest, LayoutToTheByte)
{
    // The one quoting of names, also the HTTP client's for the forms it lays out itself.
    EXPECT_EQ(formDataQuoted(QStringLiteral("a\"b\r\nc\nd\re")), QByteArray("a%22b  c d e"));
    EXPECT_EQ(formDataQuoted(QStringLiteral("Grüße %0A")),
        QByteArray("Gr\xc3\xbc\xc3\x9f"
                   "e %0A"));

    MultipartBody empty(QStringLiteral("pelmora-0123456789az"));
    EXPECT_EQ(wholeBody(empty.close()), QByteArray("--pelmora-0123456789az--\r\n")) << "no parts: the closing line";

    MultipartBody body(QStringLiteral("pelmora-0123456789az"));
    EXPECT_EQ(body.contentType(), u"multipart/form-data; boundary=pelmora-0123456789az");
    body.field(QStringLiteral("a\"b"), QString());
    body.file(
        QStringLiteral("f"), UploadBody::fromBytes("XY"), QStringLiteral("image/jpeg"), QStringLiteral("p\nq.jpg"));
    EXPECT_EQ(wholeBody(body.close()),
        QByteArray("--pelmora-0123456789az\r\nContent-Disposition: form-data; name=\"a%22b\"\r\n\r\n\r\n"
                   "--pelmora-0123456789az\r\nContent-Disposition: form-data; name=\"f\"; filename=\"p q.jpg\"\r\n"
                   "Content-Type: image/jpeg\r\n\r\nXY\r\n"
                   "--pelmora-0123456789az--\r\n"));
    EXPECT_EQ(wholeBody(body.close()), QByteArray("--pelmora-0123456789az--\r\n"))
        << "closed: only another closing line";
}

TEST_F(MultipartBodyTest, AContentTypeThatIsNotOneMediaTypeGoesAsPlainBytes)
{
    const char* const refused[] = { "", "image/png\r\nX-Evil: 1", "not a type", "image/png\n\nhello" };
    for (const char* type : refused) {
        SCOPED_TRACE(type);
        MultipartBody body;
        body.file(QStringLiteral("f"), UploadBody::fromBytes("XY"), QString::fromLatin1(type), QStringLiteral("a.bin"));
        const Json parts = busboyParts(body.contentType(), wholeBody(body.close()));
        ASSERT_EQ(parts["files"].size(), 1u) << parts.dump();
        EXPECT_EQ(parts["files"][0]["mime"], "application/octet-stream");
        EXPECT_EQ(parts["order"], Json::array({ "f" })) << "no header was added";
    }
    MultipartBody body;
    body.file(QStringLiteral("f"), UploadBody::fromBytes("XY"), QStringLiteral("image/svg+xml; charset=utf-8"),
        QStringLiteral("a.svg"));
    const Json parts = busboyParts(body.contentType(), wholeBody(body.close()));
    EXPECT_EQ(parts["files"][0]["mime"], "image/svg+xml");
}

TEST_F(MultipartBodyTest, BoundariesAreFreshAndOfTheirAlphabet)
{
    static const QRegularExpression shape(QStringLiteral("^pelmora-[0-9a-z]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const MultipartBody body;
        EXPECT_TRUE(shape.match(body.boundary()).hasMatch()) << body.boundary().toStdString();
        seen.insert(body.boundary());
    }
    EXPECT_EQ(seen.size(), 200) << "two bodies made one after the other have different boundaries";
}

TEST_F(MultipartBodyTest, TheReaderAgreesWithBusboyAndRefusesWhatIsNotABody)
{
    MultipartBody body(QStringLiteral("pelmora-reader000001"));
    body.field(QStringLiteral("say \"hi\""), QStringLiteral("Grüße\r\n"));
    body.file(QStringLiteral("image"), UploadBody::fromBytes("\r\n--pelmora-reader00000"), QStringLiteral("image/gif"),
        QStringLiteral("a\r\nb.gif"));
    const QByteArray bytes = wholeBody(body.close());
    const auto parts = readMultipart(bytes, "pelmora-reader000001");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2);
    EXPECT_EQ((*parts)[0].name, u"say %22hi%22");
    EXPECT_FALSE((*parts)[0].fileName);
    EXPECT_EQ((*parts)[0].content,
        QByteArray("Gr\xc3\xbc\xc3\x9f"
                   "e\r\n"));
    EXPECT_EQ((*parts)[1].name, u"image");
    EXPECT_EQ((*parts)[1].fileName, u"a  b.gif");
    EXPECT_EQ((*parts)[1].contentType, u"image/gif");
    EXPECT_EQ((*parts)[1].content, QByteArray("\r\n--pelmora-reader00000"));
    const Json judged = busboyParts(QStringLiteral("multipart/form-data; boundary=pelmora-reader000001"), bytes);
    EXPECT_EQ(judged["order"], Json::array({ "say %22hi%22", "image" }));
    EXPECT_EQ(judged["files"][0]["filename"], "a  b.gif");

    // Cut anywhere before its closing line, or with a part without a name, a body is not read at all.
    for (const qsizetype keep : { qsizetype(0), qsizetype(10), bytes.size() / 2, bytes.size() - 3 }) {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(readMultipart(bytes.left(keep), "pelmora-reader000001"));
    }
    EXPECT_FALSE(readMultipart(bytes, "pelmora-other"));
    EXPECT_FALSE(readMultipart("--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n", "b"));
    EXPECT_TRUE(readMultipart("--b--\r\n", "b"));
}

TEST_F(MultipartBodyTest, AGigabyteFileGoesFromItsFileNotFromMemory)
{
    constexpr qint64 size = qint64(1) << 30;
    const std::optional<MediaAttachment> video = testing::sparseVideo(dir, size);
    ASSERT_TRUE(video);
    AdapterContext ctx(nullptr, nullptr, nullptr, {}, testing::readWholeFile);
    testing::HeapPeak heap;
    const UploadBody file = testing::waitForTask(ctx.uploadBody(*video));
    MultipartBody body;
    body.field(QStringLiteral("title"), QStringLiteral("A long take"));
    body.file(QStringLiteral("photo"), file, video->mimeType, *video->fileName);
    const QString type = body.contentType();
    const HttpBodyStream stream = UploadBody::joined(body.close());
    // Read as a connection pulls it, a piece at a time, counting and keeping the ends.
    QByteArray head;
    QByteArray tail;
    qint64 total = 0;
    stream.device->seek(0);
    while (true) {
        const QByteArray chunk = stream.device->read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (head.size() < 512)
            head += chunk.left(512);
        tail = QByteArray(tail + chunk).right(64);
        total += chunk.size();
        heap.sample();
    }
    const std::int64_t rise = heap.rise();
    EXPECT_EQ(total, stream.length.value_or(-1));
    EXPECT_GT(total, size);
    EXPECT_TRUE(head.contains("filename=\"long.mp4\"\r\nContent-Type: video/mp4\r\n\r\n"))
        << head.left(300).toStdString();
    const QByteArray closing = QByteArray(8, '\0') + "\r\n--" + type.section(u'=', 1).toUtf8() + "--\r\n";
    EXPECT_TRUE(tail.endsWith(closing));
    RecordProperty("heap_rise_bytes", std::to_string(rise));
    constexpr std::int64_t limit = std::int64_t(64) << 20;
    EXPECT_LT(rise, limit / 4) << "the heap rose by " << rise / 1000000 << " MB";
}

} // namespace
} // namespace pelmora
