#include "platform/media_file_copy.h"
#include "platform/media_library.h"

#include "../media/test_photos.h"
#include "platform_test_files.h"
#include "util/crypto.h"
#include "wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

#include <unistd.h>

namespace pelmora {
namespace {

using testing::encodedPicture;
using testing::fileBytes;
using testing::putFile;
using testing::waitForTask;

// Bytes that are no repetition of one piece: a piece-sized mistake in the copy shows in the digest.
QByteArray streamedBytes(QByteArray head, qsizetype size)
{
    QByteArray bytes = std::move(head);
    bytes.reserve(size);
    quint32 x = 2463534242u;
    while (bytes.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x & 0xff));
    }
    return bytes;
}

QByteArray mp4Bytes(qsizetype size)
{
    return streamedBytes(QByteArray("\x00\x00\x00\x18"
                                    "ftypmp42",
                             12),
        size);
}

struct StreamedImportTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<AppStorage> storage = waitForTask(openAppStorage(dir.filePath(QStringLiteral("data"))));
    QString media = storage->root() + QStringLiteral("/media");

    QStringList mediaFiles() const { return QDir(media).entryList(QDir::Files | QDir::Hidden); }
    QString picked(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("picked/") + name);
        putFile(path, bytes);
        return path;
    }
};

TEST_F(StreamedImportTest, AFileImportStoresWhatTheBytesImportStores)
{
    const qsizetype piece = qsizetype(mediaCopyPieceSize);
    MediaLibrary::AudioProber probe = [](const QByteArray& bytes, const QString&, const std::optional<QString>&) {
        return bytes.startsWith("RIFF") ? std::optional(
                   MediaLibrary::AudioProbe { QStringLiteral("audio/x-wav"), QStringLiteral("pcm"), bytes.size() / 10 })
                                        : std::nullopt;
    };
    MediaLibrary::TagReader tags = [](const QByteArray& bytes) {
        MediaLibrary::TagExtraction found;
        found.tags.title = QStringLiteral("%1 bytes").arg(bytes.size());
        return found;
    };
    MediaLibrary library(storage, probe, tags);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "empty.mp4", QByteArray() },
        { "short clip.mp4", mp4Bytes(1000) },
        { "whole pieces.mov", mp4Bytes(3 * piece) },
        { "pieces and a bit.mp4", mp4Bytes(5 * piece + 123) },
        { "take.wav", streamedBytes("RIFF\x24\x00\x00\x00WAVEfmt ", 2 * piece + 7) },
        { "song.mp3", streamedBytes(QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10), piece + 1) },
        { "photo.png", encodedPicture(40, 30, "PNG") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const MediaAttachment fromBytes = waitForTask(library.importBytes(c.bytes, name));
        const MediaAttachment fromFile = waitForTask(library.importFile(picked(name, c.bytes)));

        EXPECT_NE(fromFile.id, fromBytes.id);
        EXPECT_EQ(fromFile.mimeType, fromBytes.mimeType);
        EXPECT_EQ(fromFile.sizeBytes, fromBytes.sizeBytes);
        EXPECT_EQ(fromFile.fileName, fromBytes.fileName);
        EXPECT_EQ(fromFile.width, fromBytes.width);
        EXPECT_EQ(fromFile.height, fromBytes.height);
        EXPECT_EQ(fromFile.durationMs, fromBytes.durationMs);
        EXPECT_EQ(fromFile.audioCodec, fromBytes.audioCodec);
        EXPECT_EQ(fromFile.audioTags.has_value(), fromBytes.audioTags.has_value());
        if (fromFile.audioTags && fromBytes.audioTags) {
            EXPECT_EQ(fromFile.audioTags->title, fromBytes.audioTags->title);
        }
        EXPECT_EQ(QFileInfo(fromFile.path).suffix(), QFileInfo(fromBytes.path).suffix());
        EXPECT_EQ(QFileInfo(fromFile.path).absolutePath(), QFileInfo(media).absoluteFilePath());
        EXPECT_EQ(fileBytes(fromFile.path), c.bytes);
        // The digest remembered while copying is the one the bytes import remembers, and the file's own.
        const std::optional<QByteArray> remembered = crypto::rememberedFileSha256(fromFile.path);
        ASSERT_TRUE(remembered);
        EXPECT_EQ(*remembered, crypto::sha256(c.bytes));
        EXPECT_EQ(crypto::rememberedFileSha256(fromBytes.path), remembered);
        EXPECT_EQ(QFileInfo(fromFile.path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }
    // Nothing but the stored files: no part file is left.
    for (const QString& file : mediaFiles())
        EXPECT_FALSE(file.endsWith(QStringLiteral(".part"))) << qPrintable(file);
}

TEST_F(StreamedImportTest, WhatCannotBeAttachedIsRefusedAndNothingIsStored)
{
    MediaLibrary library(storage, {}, {}, [](QString) -> QCoro::Task<bool> { co_return false; });
    EXPECT_THROW(waitForTask(library.importFile(picked(QStringLiteral("notes.txt"), "plain words\n"))),
        UnsupportedMediaException);
    EXPECT_THROW(waitForTask(library.importFile(picked(QStringLiteral("broken.mp4"), mp4Bytes(70'000)))),
        UnreadableVideoException);
    EXPECT_THROW(waitForTask(library.importFile(dir.filePath(QStringLiteral("gone.mp4")))), PelmoraException);
    EXPECT_TRUE(mediaFiles().isEmpty()) << qPrintable(mediaFiles().join(u' '));
}

TEST_F(StreamedImportTest, AFullDiskIsSaidPlainlyAndLeavesNothingBehind)
{
    const QString source = picked(QStringLiteral("holiday.mp4"), mp4Bytes(300'000));
    const struct {
        const char* name;
        int error;
        qsizetype roomBytes;
        bool diskFull;
    } cases[] = {
        { "no room from the start", ENOSPC, 0, true },
        { "room for a few pieces", ENOSPC, 200'000, true },
        { "quota reached", EDQUOT, 100'000, true },
        { "an input/output error", EIO, 100'000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaLibrary library(storage);
        auto room = std::make_shared<std::atomic<qsizetype>>(c.roomBytes);
        library.setPieceWriter([room, error = c.error](int fd, const char* data, std::size_t size) -> ssize_t {
            const qsizetype left = room->load();
            if (left <= 0) {
                errno = error;
                return -1;
            }
            const std::size_t take = std::min<std::size_t>(size, std::size_t(left));
            room->store(left - qsizetype(take));
            return ::write(fd, data, take);
        });
        try {
            waitForTask(library.importFile(source));
            ADD_FAILURE() << "attached";
        } catch (const DiskFullException& e) {
            EXPECT_TRUE(c.diskFull);
            EXPECT_EQ(e.message(),
                QStringLiteral("holiday.mp4 could not be attached: the disk is full. Free some space and try again."));
        } catch (const FileSystemException& e) {
            EXPECT_FALSE(c.diskFull) << qPrintable(e.message());
        }
        EXPECT_TRUE(mediaFiles().isEmpty()) << qPrintable(mediaFiles().join(u' '));
    }
    EXPECT_EQ(fileBytes(source), mp4Bytes(300'000)) << "the picked file is untouched";
}

TEST_F(StreamedImportTest, ACancelledImportLeavesNothingAndProgressCountsTheBytes)
{
    const qsizetype size = qsizetype(10 * mediaCopyPieceSize + 5);
    const QString source = picked(QStringLiteral("long.mp4"), mp4Bytes(size));
    const QString target = dir.filePath(QStringLiteral("copy.mp4"));

    // Progress every piece, the last report the whole size.
    QList<std::int64_t> seen;
    MediaCopyOptions options;
    options.progressStep = std::int64_t(mediaCopyPieceSize);
    options.progress = [&seen, size](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, size);
        seen.append(done);
    };
    const MediaCopyResult copied = copyMediaFile(source, target, options);
    EXPECT_EQ(copied.size, size);
    EXPECT_EQ(copied.sha256, crypto::sha256(mp4Bytes(size)));
    EXPECT_EQ(fileBytes(target), mp4Bytes(size));
    ASSERT_EQ(seen.size(), 11);
    EXPECT_EQ(seen.front(), std::int64_t(mediaCopyPieceSize));
    EXPECT_EQ(seen.back(), size);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    // Cancelled after the third piece: nothing of the copy stays, through the library too.
    for (const bool throughLibrary : { false, true }) {
        SCOPED_TRACE(throughLibrary ? "library" : "copy");
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        int reports = 0;
        const auto cancelAtThird = [cancelled, &reports](std::int64_t, std::int64_t) {
            if (++reports == 3)
                cancelled->store(true);
        };
        if (throughLibrary) {
            MediaLibrary library(storage);
            MediaLibrary::FileImport control;
            control.cancelled = cancelled;
            control.progress = cancelAtThird;
            control.progressStep = std::int64_t(mediaCopyPieceSize);
            EXPECT_THROW(waitForTask(library.importFile(source, control)), CopyCancelledException);
            EXPECT_TRUE(mediaFiles().isEmpty()) << qPrintable(mediaFiles().join(u' '));
        } else {
            MediaCopyOptions cancelling;
            cancelling.progressStep = std::int64_t(mediaCopyPieceSize);
            cancelling.cancelled = cancelled;
            cancelling.progress = cancelAtThird;
            const QString other = dir.filePath(QStringLiteral("other.mp4"));
            EXPECT_THROW(copyMediaFile(source, other, cancelling), CopyCancelledException);
            EXPECT_EQ(reports, 3);
            EXPECT_FALSE(QFileInfo::exists(other));
            EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral(".part")));
        }
    }
}

} // namespace
} // namespace pelmora
