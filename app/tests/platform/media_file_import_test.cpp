/*
 * Copies files through MediaLibrary::importFile and through copyMediaFile directly, then checks
 * the stored bytes, the digest and what a failed copy leaves in the folder. Sources come from a
 * fixed pseudo-random sequence, so the expected content can be made again instead of being kept.
 * Failures enter through hooks: a piece writer that runs out of room, a write-back request
 * answered with an error, or a progress callback that sets the cancel flag. Sizes in the copy
 * tests are reckoned in units of mediaCopyPieceSize, so the expected numbers of reports and
 * write-back requests follow by division.
 */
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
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
    // The loop below only appends, so a head longer than the wanted size comes back whole and is
    // not cut.
    QByteArray bytes = std::move(head);
    bytes.reserve(size);
    // An xorshift sequence from a fixed seed: the same head and size give the same bytes on each
    // call, which lets the tests compare against a second call. The seed must not be zero, because
    // shifts and exclusive-ors of zero stay zero and the whole tail would be one repeated byte.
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
    // The length 12 is given because the literal starts with zero bytes; taken as a plain C string
    // it would be empty. The literal is split after \x18 because the f of ftyp is a hex digit and
    // would be read as part of the escape.
    return streamedBytes(QByteArray("\x00\x00\x00\x18"
                                    "ftypmp42",
                             12),
        size);
}

// The members initialise in the order they stand: the storage opens inside dir, and media is built
// from the storage's root, so they must not be reordered. GoogleTest makes a new fixture for each
// test, which is why a test may expect the media folder to start out empty.
struct StreamedImportTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<AppStorage> storage = waitForTask(openAppStorage(dir.filePath(QStringLiteral("data"))));
    QString media = storage->root() + QStringLiteral("/media");

    // Hidden files are listed too, so a leftover whose name starts with a dot would also be found.
    QStringList mediaFiles() const { return QDir(media).entryList(QDir::Files | QDir::Hidden); }
    QString picked(const QString& name, const QByteArray& bytes)
    {
        // The picked files lie beside the data folder and not in it, so they don't show up in
        // mediaFiles().
        const QString path = dir.filePath(QStringLiteral("picked/") + name);
        putFile(path, bytes);
        return path;
    }
};

TEST_F(StreamedImportTest, AFileImportStoresWhatTheBytesImportStores)
{
    const qsizetype piece = qsizetype(mediaCopyPieceSize);
    // The duration is derived from the length of the bytes handed over, and the title below states
    // that length exactly. If the file import gave the prober or the tag reader only part of the
    // file, these values would differ from those of the bytes import.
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
    // The sizes sit around the piece boundaries: nothing at all, a fixed 1000 bytes, exactly three
    // pieces, five pieces with a tail of 123, two pieces and 7 bytes, and one byte past a single
    // piece. A copy that drops the tail or adds an empty last piece wrongly would differ in at
    // least one of them.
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
        // The same bytes go in a second time under the same name, now from disk. The bytes import
        // is the reference for the fields compared below; only the id, and with it the path, has
        // to differ.
        const MediaAttachment fromFile = waitForTask(library.importFile(picked(name, c.bytes)));

        EXPECT_NE(fromFile.id, fromBytes.id);
        EXPECT_EQ(fromFile.mimeType, fromBytes.mimeType);
        EXPECT_EQ(fromFile.sizeBytes, fromBytes.sizeBytes);
        EXPECT_EQ(fromFile.fileName, fromBytes.fileName);
        EXPECT_EQ(fromFile.width, fromBytes.width);
        EXPECT_EQ(fromFile.height, fromBytes.height);
        EXPECT_EQ(fromFile.durationMs, fromBytes.durationMs);
        EXPECT_EQ(fromFile.extras->audioCodec, fromBytes.extras->audioCodec);
        EXPECT_EQ(fromFile.extras->audioTags.has_value(), fromBytes.extras->audioTags.has_value());
        // The check before this one already fails when just one side has tags; this condition only
        // keeps the titles from being read through an empty optional.
        if (fromFile.extras->audioTags && fromBytes.extras->audioTags) {
            EXPECT_EQ(fromFile.extras->audioTags->title, fromBytes.extras->audioTags->title);
        }
        EXPECT_EQ(QFileInfo(fromFile.path).suffix(), QFileInfo(fromBytes.path).suffix());
        EXPECT_EQ(QFileInfo(fromFile.path).absolutePath(), QFileInfo(media).absoluteFilePath());
        EXPECT_EQ(fileBytes(fromFile.path), c.bytes);
        // The digest remembered while copying is the one the bytes import remembers, and the file's own.
        const std::optional<QByteArray> remembered = crypto::rememberedFileSha256(fromFile.path);
        // Stops the test here when no digest is remembered, since the next line dereferences it.
        ASSERT_TRUE(remembered);
        EXPECT_EQ(*remembered, crypto::sha256(c.bytes));
        EXPECT_EQ(crypto::rememberedFileSha256(fromBytes.path), remembered);
        // The mask keeps just the read bits of group and others, and both must be off; the owner's
        // bits are not looked at.
        EXPECT_EQ(QFileInfo(fromFile.path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }
    // Nothing but the stored files: no part file is left.
    for (const QString& file : mediaFiles())
        EXPECT_FALSE(file.endsWith(QStringLiteral(".part"))) << qPrintable(file);
}

TEST_F(StreamedImportTest, WhatCannotBeAttachedIsRefusedAndNothingIsStored)
{
    // This checker answers false for whatever video it is asked about, so broken.mp4 passes the
    // type check by its name and header and is refused only once the checker has been asked. The
    // text file has to fail earlier, with the exception for unsupported types.
    MediaLibrary library(storage, {}, {}, [](QString) -> QCoro::Task<bool> { co_return false; });
    EXPECT_THROW(waitForTask(library.importFile(picked(QStringLiteral("notes.txt"), "plain words\n"))),
        UnsupportedMediaException);
    EXPECT_THROW(waitForTask(library.importFile(picked(QStringLiteral("broken.mp4"), mp4Bytes(70'000)))),
        UnreadableVideoException);
    // No file was made under this name, so the import has nothing to open and must report that as
    // an exception instead of storing an empty file.
    EXPECT_THROW(waitForTask(library.importFile(dir.filePath(QStringLiteral("gone.mp4")))), PelmoraException);
    EXPECT_TRUE(mediaFiles().isEmpty()) << qPrintable(mediaFiles().join(u' '));
}

TEST_F(StreamedImportTest, AFullDiskIsSaidPlainlyAndLeavesNothingBehind)
{
    // Longer than the slots the hashing thread holds at once.
    const qsizetype sourceSize = qsizetype(80 * mediaCopyPieceSize + 300);
    const QString source = picked(QStringLiteral("holiday.mp4"), mp4Bytes(sourceSize));
    // ENOSPC and EDQUOT both have to reach the user as a full disk, while EIO must stay a general
    // file system error. The last case lets 50 pieces and one byte through: three slots of 16
    // pieces make 48, so the failure comes in the fourth slot, when earlier slots may still be
    // waiting to be hashed.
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
        { "room for a few slots, the hashing behind", ENOSPC, qsizetype(50 * mediaCopyPieceSize + 1), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaLibrary library(storage);
        // The writer is a copyable function that shares this counter, so the count carries over
        // whichever copy of it is called; being atomic, it may also be read from another thread
        // than the one that made it.
        auto room = std::make_shared<std::atomic<qsizetype>>(c.roomBytes);
        library.setPieceWriter([room, error = c.error](int fd, const char* data, std::size_t size) -> ssize_t {
            const qsizetype left = room->load();
            if (left <= 0) {
                errno = error;
                return -1;
            }
            // At the edge of the room the writer takes fewer bytes than offered and reports that
            // short count, as write(2) may. The error comes only with the next call, so the copier
            // has to carry on after a short write to meet it. With 10 bytes left and 100 offered,
            // 10 are written and the following call fails.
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
            // Stands after the handler for a full disk, so it sees only the failures not reported
            // as one; of the cases above that is EIO alone.
            EXPECT_FALSE(c.diskFull) << qPrintable(e.message());
        }
        EXPECT_TRUE(mediaFiles().isEmpty()) << qPrintable(mediaFiles().join(u' '));
    }
    EXPECT_EQ(fileBytes(source), mp4Bytes(sourceSize)) << "the picked file is untouched";
}

TEST_F(StreamedImportTest, ACancelledImportLeavesNothingAndProgressCountsTheBytes)
{
    // Ten whole pieces and a tail of 5 bytes: with a report for each piece this makes ten reports
    // and one more for the tail, the 11 expected below.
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
        // Sets the flag from inside the third report, so the cancel falls at a known point of the
        // copy and does not depend on timing. The counter is captured by reference and must
        // outlive the copy, which it does because both ways below finish before the loop body
        // ends.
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
            // The flag is noticed before another piece is reported: a fourth report would mean the
            // copy had gone on after the cancel.
            EXPECT_EQ(reports, 3);
            EXPECT_FALSE(QFileInfo::exists(other));
            EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral(".part")));
        }
    }
}

// What a copy asked of the disk's write-back, and how much it had written when it asked.
struct WriteBackAsked {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    unsigned int flags = 0;
    // The copy's total at the moment of the request, not the length of the range; comparing it
    // with end() tells how far the request lies behind the copy.
    std::int64_t written = 0;

    std::int64_t end() const { return offset + size; }
    bool operator==(const WriteBackAsked&) const = default;
};

// This flag alone starts the writing of a range, while the three flags of awaitWriteBack together
// also wait until the range has been written.
constexpr unsigned int startWriteBack = SYNC_FILE_RANGE_WRITE;
constexpr unsigned int awaitWriteBack
    = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;

// A copy's options that count what it writes and record what it asks of the write-back, which `answer` answers
// (the real sync_file_range(2) when it gives nothing).
struct WriteBackWatch {
    std::int64_t written = 0;
    std::vector<WriteBackAsked> asked;
    std::function<std::optional<int>(const WriteBackAsked&, std::size_t index)> answer;

    // The callbacks capture this, so the watch must stay in place and outlive the options it hands
    // out. Neither the total nor the list is locked: the copy must not run both callbacks at the
    // same time.
    MediaCopyOptions options(std::int64_t step, std::int64_t limit)
    {
        MediaCopyOptions copy;
        copy.writeBackStep = step;
        copy.writeBackLimit = limit;
        copy.write = [this](int fd, const char* data, std::size_t size) -> ssize_t {
            const ssize_t wrote = ::write(fd, data, size);
            // A failed write returns -1, which must not be taken off the total.
            if (wrote > 0)
                written += wrote;
            return wrote;
        };
        copy.writeBack = [this](int fd, std::int64_t offset, std::int64_t size, unsigned int flags) {
            // Recorded before it is answered, so that answer sees the request as the last entry
            // and its index counts from zero.
            asked.push_back({ offset, size, flags, written });
            if (answer) {
                if (const std::optional<int> error = answer(asked.back(), asked.size() - 1)) {
                    // Setting errno and returning -1 is how the system call itself reports an
                    // error, so the copier cannot tell an injected failure from a real one.
                    errno = *error;
                    return -1;
                }
            }
            return ::sync_file_range(fd, offset, size, flags);
        };
        return copy;
    }
    std::vector<WriteBackAsked> askedWith(unsigned int flags) const
    {
        std::vector<WriteBackAsked> found;
        // The flags are compared whole and not bit by bit: a wait contains the start flag too and
        // would otherwise be counted among the starts.
        std::copy_if(asked.begin(), asked.end(), std::back_inserter(found),
            [flags](const WriteBackAsked& a) { return a.flags == flags; });
        return found;
    }
};

TEST_F(StreamedImportTest, TheDiskWritesTheCopyBackBehindItAndNeverFallsFarBehind)
{
    const std::int64_t piece = std::int64_t(mediaCopyPieceSize);
    const std::int64_t step = 4 * piece;
    const std::int64_t limit = 10 * piece;
    // More pieces than the hashing thread holds at once, and a tail shorter than a piece.
    const qsizetype size = qsizetype(100 * piece + 100);
    const QString source = picked(QStringLiteral("long.mp4"), mp4Bytes(size));
    const QString target = dir.filePath(QStringLiteral("copy.mp4"));

    WriteBackWatch watch;
    std::int64_t settled = 0;
    std::int64_t mostBehind = 0;
    MediaCopyOptions options = watch.options(step, limit);
    const PieceWriter counting = options.write;
    // Wraps the counting writer to look at the state just before a write. The furthest end of the
    // recorded waits is what is surely on its way out of the backlog, and the bytes now offered
    // already count as behind.
    options.write = [&](int fd, const char* data, std::size_t bytes) {
        for (const WriteBackAsked& a : watch.askedWith(awaitWriteBack))
            settled = std::max(settled, a.end());
        mostBehind = std::max(mostBehind, watch.written + std::int64_t(bytes) - settled);
        return counting(fd, data, bytes);
    };
    const MediaCopyResult copied = copyMediaFile(source, target, options);
    EXPECT_EQ(copied.sha256, crypto::sha256(mp4Bytes(size)));
    EXPECT_EQ(fileBytes(target), mp4Bytes(size));

    // Each start takes up what was written since the one before, a step at a time.
    const std::vector<WriteBackAsked> starts = watch.askedWith(startWriteBack);
    // 100 pieces and 100 bytes divided by a step of 4 pieces gives 25 starts. The last ends at
    // piece 100, so the tail of 100 bytes gets no request of its own.
    ASSERT_EQ(starts.size(), std::size_t(size / step));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[i].offset, std::int64_t(i) * step);
        EXPECT_EQ(starts[i].end(), starts[i].written);
    }
    // Each wait takes up, from where the one before ended, what lies more than the limit behind the copy.
    const std::vector<WriteBackAsked> waits = watch.askedWith(awaitWriteBack);
    // The first two steps, at 4 and 8 pieces, are within the limit of 10 and need no wait. At 12
    // pieces the first wait covers pieces 0 to 2, at 16 the second covers 2 to 6, and so on, which
    // makes 25 - 2 = 23 waits.
    ASSERT_EQ(waits.size(), starts.size() - std::size_t(limit / step));
    std::int64_t waited = 0;
    for (const WriteBackAsked& w : waits) {
        EXPECT_EQ(w.offset, waited);
        EXPECT_EQ(w.end(), w.written - limit);
        waited = w.end();
    }
    EXPECT_EQ(watch.asked.size(), starts.size() + waits.size()) << "nothing else is asked";
    // Never more than the limit and a step written and not yet written back.
    EXPECT_EQ(mostBehind, limit + step);

    // A copy shorter than a step leaves its write-back to the final sync.
    WriteBackWatch small;
    const QString smallSource = picked(QStringLiteral("short.mp4"), mp4Bytes(qsizetype(step - 1)));
    copyMediaFile(smallSource, dir.filePath(QStringLiteral("short copy.mp4")), small.options(step, limit));
    EXPECT_TRUE(small.asked.empty());
}

TEST_F(StreamedImportTest, WhatTheWriteBackReportsIsTheCopysOutcome)
{
    const std::int64_t piece = std::int64_t(mediaCopyPieceSize);
    // Long enough for both kinds of request: with a step of 4 and a limit of 8 pieces the first
    // start comes at 4 pieces and the first wait at 12.
    const qsizetype size = qsizetype(40 * piece + 7);
    const QString source = picked(QStringLiteral("holiday.mp4"), mp4Bytes(size));
    enum class Outcome { Copied, DiskFull, Failed };
    const struct {
        const char* name;
        unsigned int flags; // which kind of request fails: the first of its kind
        int error;
        Outcome outcome;
    } cases[] = {
        { "no room when the write-back starts", startWriteBack, ENOSPC, Outcome::DiskFull },
        { "the quota reached while waiting for the disk", awaitWriteBack, EDQUOT, Outcome::DiskFull },
        { "an input/output error while waiting for the disk", awaitWriteBack, EIO, Outcome::Failed },
        { "an input/output error when the write-back starts", startWriteBack, EIO, Outcome::Failed },
        { "a file that takes no write-back request", startWriteBack, EINVAL, Outcome::Copied },
        { "interrupted while waiting for the disk", awaitWriteBack, EINTR, Outcome::Copied },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = dir.filePath(QStringLiteral("copy.mp4"));
        WriteBackWatch watch;
        bool failed = false;
        // Fails just the first request of the wanted kind. The flag then sends later requests to
        // the real call, so a repeated request can succeed.
        watch.answer = [&](const WriteBackAsked& a, std::size_t) -> std::optional<int> {
            if (failed || a.flags != c.flags)
                return std::nullopt;
            failed = true;
            return c.error;
        };
        try {
            const MediaCopyResult copied = copyMediaFile(source, target, watch.options(4 * piece, 8 * piece));
            EXPECT_EQ(c.outcome, Outcome::Copied);
            EXPECT_EQ(copied.sha256, crypto::sha256(mp4Bytes(size)));
            EXPECT_EQ(fileBytes(target), mp4Bytes(size));
        } catch (const DiskFullException& e) {
            EXPECT_EQ(c.outcome, Outcome::DiskFull);
            EXPECT_EQ(e.message(),
                QStringLiteral("holiday.mp4 could not be attached: the disk is full. Free some space and try again."));
        } catch (const FileSystemException& e) {
            EXPECT_EQ(c.outcome, Outcome::Failed) << qPrintable(e.message());
        }
        // Without this a case that expects a finished copy would pass even if its error had never
        // been injected.
        ASSERT_TRUE(failed);
        if (c.outcome == Outcome::Copied) {
            // The cases share one target, so a finished copy is removed before the next case; that
            // the removal succeeds also shows the copy was there.
            EXPECT_TRUE(QFile::remove(target));
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
        }
        if (c.error == EINVAL) {
            EXPECT_EQ(watch.asked.size(), 1u) << "nothing more is asked of a file that takes no request";
        }
        if (c.error == EINTR) {
            // Looks for two neighbouring requests with the same range and flags. The interrupted
            // one got EINTR, the repeat goes to the real call, and nothing else may come between
            // them.
            const auto again = std::adjacent_find(
                watch.asked.begin(), watch.asked.end(), [](const WriteBackAsked& a, const WriteBackAsked& b) {
                    return a.offset == b.offset && a.size == b.size && a.flags == b.flags;
                });
            EXPECT_NE(again, watch.asked.end()) << "the interrupted request is asked again";
        }
    }
    EXPECT_EQ(fileBytes(source), mp4Bytes(size)) << "the picked file is untouched";
}

TEST_F(StreamedImportTest, ACancelAnywhereInTheCopyLeavesNothing)
{
    // The copier hands the hashing thread slots of 16 pieces, four at a time, and asks for write-back every four.
    const std::int64_t piece = std::int64_t(mediaCopyPieceSize);
    const qsizetype size = qsizetype(100 * piece + 9);
    const QString source = picked(QStringLiteral("long.mp4"), mp4Bytes(size));
    const QString target = dir.filePath(QStringLiteral("copy.mp4"));
    // With slots of 16 pieces, report 16 closes the first slot, 64 fills the fourth, and 90 falls
    // in the sixth, which is a slot used again. The source has 100 pieces and a tail of 9 bytes,
    // so report 101 is the last one: a cancel must still win when all the bytes are already
    // written.
    const struct {
        const char* name;
        int atReport;
    } cases[] = {
        { "after the first piece", 1 },
        { "at the end of the first slot", 16 },
        { "at the start of the second slot", 17 },
        { "with every slot handed over", 64 },
        { "with the slots handed over again", 90 },
        { "after the last piece", 101 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBackWatch watch;
        MediaCopyOptions options = watch.options(4 * piece, 8 * piece);
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        int reports = 0;
        options.cancelled = cancelled;
        options.progressStep = piece;
        options.progress = [&](std::int64_t, std::int64_t) {
            if (++reports == c.atReport)
                cancelled->store(true);
        };
        EXPECT_THROW(copyMediaFile(source, target, options), CopyCancelledException);
        // An exact count shows both that the copy got as far as the case wants and that it
        // reported nothing after the cancel.
        EXPECT_EQ(reports, c.atReport);
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    }
    EXPECT_EQ(fileBytes(source), mp4Bytes(size)) << "the picked file is untouched";
}

} // namespace
} // namespace pelmora
