// The toolkit's upload body: a video or sound file goes from its file (whole, or ranges of it), a picture as
// the reader's cleaned bytes, and nothing reads a video whole.

#include "adapters/adapter_context.h"
#include "adapters/upload_body.h"

#include "wait_for.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

/// Everything a stream stands for, read as the HTTP client reads it: from its start, for its length.
QByteArray uploadBodyBytes(const HttpBodyStream& stream)
{
    // Seeks on each call, so one stream can be read repeatedly whatever position the last reader
    // left. Without a start it begins at 0, and without a length it asks for the device's full
    // size.
    stream.device->seek(stream.start.value_or(0));
    return stream.device->read(stream.length.value_or(stream.device->size()));
}

// Puts a real 100,000 byte file on disk and pairs it with a reader that returns other, fixed
// bytes, so the content of a body shows which of the two it came from.
class UploadBodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The cast wraps the values, so the pattern repeats every 256 bytes and neighbouring bytes
        // differ; a range that is off by one no longer matches.
        for (qsizetype i = 0; i < fileBytes.size(); ++i)
            fileBytes[i] = static_cast<char>(i * 7);
        // A local object, so it is closed and flushed when SetUp ends, before a test opens the
        // same path.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    }

    QString path() const { return dir.filePath(QStringLiteral("clip.bin")); }

    MediaAttachment media(const char* mimeType, bool onDisk = true) const
    {
        MediaAttachment m;
        m.id = QStringLiteral("m1");
        m.mimeType = QString::fromLatin1(mimeType);
        m.fileName = QStringLiteral("clip.bin");
        // The second path is never created. The file name stays "clip.bin" either way.
        m.path = onDisk ? path() : dir.filePath(QStringLiteral("elsewhere.bin"));
        return m;
    }

    AdapterContext context()
    {
        // The lambda is a coroutine, and its captured pointer lives in the lambda object, not in
        // the coroutine's frame. Tests therefore keep the context in a local variable while they
        // wait for a task.
        return AdapterContext(nullptr, nullptr, nullptr, {}, [this](const MediaAttachment&) -> QCoro::Task<QByteArray> {
            ++reads;
            co_return QByteArray("cleaned picture");
        });
    }

    QTemporaryDir dir;
    QByteArray fileBytes = QByteArray(100000, Qt::Uninitialized);
    // Counts the reader's calls. Zero after a body was made proves that the file route was taken.
    int reads = 0;
};

TEST_F(UploadBodyTest, VideosAndSoundGoFromTheFileAndEverythingElseThroughTheReader)
{
    struct Case {
        const char* mimeType;
        bool onDisk;
        bool fromFile;
    };
    // A picture is cleaned of its metadata by the reader, file or not; a video with no file here is what the
    // reader says it is.
    const Case cases[] = { { "video/mp4", true, true }, { "audio/mpeg", true, true }, { "image/jpeg", true, false },
        { "image/gif", true, false }, { "video/mp4", false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mimeType) + (c.onDisk ? " on disk" : " elsewhere"));
        // The counter belongs to the fixture and would otherwise carry over from the previous
        // case.
        reads = 0;
        AdapterContext ctx = context();
        const UploadBody body = testing::waitForTask(ctx.uploadBody(media(c.mimeType, c.onDisk)));
        EXPECT_EQ(body.fromFile(), c.fromFile);
        EXPECT_EQ(reads, c.fromFile ? 0 : 1) << "a file body never reads the file whole";
        if (c.fromFile) {
            EXPECT_EQ(body.size(), fileBytes.size());
            EXPECT_EQ(uploadBodyBytes(body.stream()), fileBytes);
            // A file body refuses to hand out its bytes instead of loading them, so callers have
            // to ask fromFile() first or use the stream.
            EXPECT_THROW(body.bytes(), std::logic_error);
        } else {
            EXPECT_EQ(body.bytes(), QByteArray("cleaned picture"));
        }
    }
}

TEST_F(UploadBodyTest, RangesOfAFileAreThoseBytesOfIt)
{
    AdapterContext ctx = context();
    const UploadBody body = testing::waitForTask(ctx.uploadBody(media("video/mp4")));
    // Ranges are clamped to the file. From 98,304 only 1,696 bytes remain of the 4,096 asked for,
    // and a range starting at the very end is empty but still valid. A negative offset becomes 0
    // and keeps its full length of 10.
    struct Case {
        qint64 offset;
        qint64 length;
        qint64 expectedFrom;
        qint64 expectedLength;
    };
    const Case cases[] = { { 0, 4096, 0, 4096 }, { 4096, 4096, 4096, 4096 }, { 98304, 4096, 98304, 1696 },
        { 100000, 10, 100000, 0 }, { -5, 10, 0, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const UploadBody part = body.slice(c.offset, c.length);
        EXPECT_TRUE(part.fromFile());
        EXPECT_EQ(part.size(), c.expectedLength);
        EXPECT_EQ(uploadBodyBytes(part.stream()), fileBytes.mid(c.expectedFrom, c.expectedLength));
        const HttpFilePart file = part.part(QStringLiteral("media"), QStringLiteral("a.bin"), std::nullopt);
        // Asserted before the dereference below. A file part carries a stream and leaves bytes
        // empty, so the two never compete.
        ASSERT_TRUE(file.stream);
        EXPECT_TRUE(file.bytes.isEmpty());
        EXPECT_EQ(uploadBodyBytes(*file.stream), fileBytes.mid(c.expectedFrom, c.expectedLength));
        SendOptions options;
        // Left over on purpose: sendAsBody() has to clear it, or the options would hold two bodies
        // at once.
        options.bytes = QByteArray("stale");
        part.sendAsBody(options);
        EXPECT_FALSE(options.bytes);
        ASSERT_TRUE(options.stream);
        EXPECT_EQ(uploadBodyBytes(*options.stream), fileBytes.mid(c.expectedFrom, c.expectedLength));
    }
    const UploadBody memory = UploadBody::fromBytes(QByteArray("abcdef"));
    EXPECT_EQ(memory.slice(2, 3).bytes(), QByteArray("cde"));
    SendOptions options;
    memory.sendAsBody(options);
    EXPECT_EQ(options.bytes, QByteArray("abcdef")) << "bytes in memory go as bytes, as they always went";
    EXPECT_FALSE(options.stream);
}

TEST_F(UploadBodyTest, JoinedPiecesReadInOrderAndAgainFromTheStart)
{
    AdapterContext ctx = context();
    const UploadBody file = testing::waitForTask(ctx.uploadBody(media("video/mp4")));
    // The default-made piece in the middle is empty. It must neither add bytes nor be taken for
    // the end of the stream.
    const QList<UploadBody> pieces { UploadBody::fromBytes("--head\r\n"), file.slice(10, 30000), UploadBody(),
        UploadBody::fromBytes("\r\n--tail--\r\n") };
    const QByteArray expected = "--head\r\n" + fileBytes.mid(10, 30000) + "\r\n--tail--\r\n";
    const HttpBodyStream joined = UploadBody::joined(pieces);
    // The total has to be known before anything is read: 8 + 30,000 + 0 + 12 = 30,020 bytes.
    EXPECT_EQ(joined.length, expected.size());
    EXPECT_EQ(uploadBodyBytes(joined), expected);
    EXPECT_EQ(uploadBodyBytes(joined), expected) << "a call made again reads it again";
    // In small pieces, as a connection pulls it.
    joined.device->seek(0);
    QByteArray pulled;
    while (!joined.device->atEnd()) {
        const QByteArray piece = joined.device->read(1000);
        // A read may come back short where two pieces meet, but never empty before the end;
        // without this check such a read would loop forever.
        ASSERT_FALSE(piece.isEmpty());
        pulled += piece;
    }
    EXPECT_EQ(pulled, expected);
}

TEST_F(UploadBodyTest, AFileGoneBeforeItIsSentIsAClearErrorAndPicturesOnlyGiveBytes)
{
    AdapterContext ctx = context();
    const UploadBody body = testing::waitForTask(ctx.uploadBody(media("video/mp4")));
    // Taken while the file still exists, since the digest is computed from its content.
    const QByteArray digest = body.sha256();
    EXPECT_EQ(digest, QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256));
    ASSERT_TRUE(QFile::remove(path()));
    try {
        // The body was made while the file was there, so a file lost in between is only noticed
        // here, when the stream is opened.
        body.stream();
        FAIL() << "a file that is gone cannot be sent";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::configuration);
        EXPECT_EQ(e.error().message, u"Could not read clip.bin. Attach it again and retry.");
    }
    // Videos and sound are turned away because of their type, which keeps a large file from being
    // loaded whole by mistake. The picture below still succeeds with the file gone, as its bytes
    // come from the reader.
    EXPECT_THROW(testing::waitForTask(ctx.pictureBytes(media("video/mp4"))), std::logic_error);
    EXPECT_THROW(testing::waitForTask(ctx.pictureBytes(media("audio/mpeg"))), std::logic_error);
    EXPECT_EQ(testing::waitForTask(ctx.pictureBytes(media("image/png"))), QByteArray("cleaned picture"));
}

} // namespace
} // namespace pelmora
