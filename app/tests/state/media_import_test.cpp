/*
 * Checks how a file is brought into the media library while a screen follows its progress. Each
 * test writes a clip to a temporary folder and passes it to a MediaImport, which copies it in
 * pieces and signals each change. The tests read the import's state at those signals, or cancel it
 * midway, and then look at what the library's folder holds.
 */
#include "state/media_import.h"

#include "platform/media_file_copy.h"
#include "platform/media_library.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

QByteArray clipBytes(qsizetype size)
{
    // The length is given because the bytes start with zeros, at which a plain C string would end.
    // The literal is split since "f" is a hex digit and would otherwise be read as part of the
    // escape before it.
    QByteArray bytes("\x00\x00\x00\x18"
                     "ftypmp42",
        12);
    bytes.reserve(size);
    // Filling starts after the 12 header bytes, so a size below 12 still returns the whole header.
    // The first byte added is 12 * 131 % 251 = 66.
    for (qsizetype i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 131) % 251));
    return bytes;
}

struct MediaImportTest : ::testing::Test {
    QTemporaryDir dir;
    // The initialisers run in declaration order: the folder must exist before the storage is
    // opened in it, and the storage before the library. The source file lies outside the storage's
    // "data" folder.
    std::shared_ptr<AppStorage> storage = waitForTask(openAppStorage(dir.filePath(QStringLiteral("data"))));
    std::shared_ptr<MediaLibrary> library = std::make_shared<MediaLibrary>(storage);
    QString source = dir.filePath(QStringLiteral("Long take.mp4"));
    // Sixteen whole pieces and 9 bytes more, so the copy ends on a partial piece.
    qsizetype size = qsizetype(16 * mediaCopyPieceSize + 9);

    void SetUp() override
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(clipBytes(size));
    }
    QStringList mediaFiles() const
    {
        // Hidden files are listed too, so a leftover with a dot name would also fail the check for
        // an empty folder.
        return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files | QDir::Hidden);
    }
};

// What the screens read at each change.
struct Shown {
    bool busy;
    bool showsProgress;
    QString fileName;
    double fraction;
    QString text;
};

TEST_F(MediaImportTest, ALargeFileShowsHowFarItGotUntilItIsIn)
{
    // The last argument sets the size from which progress is shown. Four pieces put this file of
    // just over sixteen well above it; the next test keeps the default, under which the same file
    // shows none.
    MediaImport import(library, nullptr, std::int64_t(4 * mediaCopyPieceSize));
    QList<Shown> shown;
    QObject::connect(&import, &MediaImport::progressChanged, [&] {
        shown.append(
            { import.busy(), import.showsProgress(), import.fileName(), import.fraction(), import.progressText() });
    });

    const MediaAttachment attached = waitForTask(import.importFile(source));
    EXPECT_EQ(attached.sizeBytes, size);
    EXPECT_FALSE(import.busy());
    EXPECT_FALSE(import.showsProgress());

    // At least a start, one step and an end are needed, because the checks below take the first
    // and last entries apart and index the one before the last.
    ASSERT_GE(shown.size(), 3);
    EXPECT_TRUE(shown.front().busy);
    EXPECT_FALSE(shown.front().showsProgress) << "nothing to show before the first piece is in";
    bool partway = false;
    double last = 0;
    // Leaves out the first and last entries: of 5, mid(1, 3) gives those at 1, 2 and 3. Among
    // these the fraction may stand still but must not fall.
    for (const Shown& s : shown.mid(1, shown.size() - 2)) {
        EXPECT_TRUE(s.busy);
        EXPECT_EQ(s.fileName, QStringLiteral("Long take.mp4"));
        EXPECT_GE(s.fraction, last);
        last = s.fraction;
        if (s.showsProgress && s.fraction > 0 && s.fraction < 1)
            partway = true;
    }
    EXPECT_TRUE(partway);
    EXPECT_DOUBLE_EQ(last, 1.0);
    // The full amount is shown while the import is still busy, one change before it goes idle.
    EXPECT_EQ(shown[shown.size() - 2].text, QStringLiteral("1.0 MB of 1.0 MB"));
    EXPECT_FALSE(shown.back().busy);
}

TEST_F(MediaImportTest, ASmallFileIsInWithoutShowingProgress)
{
    MediaImport import(library);
    bool everShown = false;
    // Once set, the flag stays set, so progress shown at any one signal fails the test.
    QObject::connect(&import, &MediaImport::progressChanged, [&] { everShown = everShown || import.showsProgress(); });
    waitForTask(import.importFile(source));
    EXPECT_FALSE(everShown);
}

TEST_F(MediaImportTest, CancelStopsTheFileAndLeavesNothingStored)
{
    MediaImport import(library, nullptr, std::int64_t(mediaCopyPieceSize));
    // Asked while the file is on its way: the task has begun and waits for its first read.
    auto importing = import.importFile(source);
    EXPECT_TRUE(import.busy());
    import.cancel();
    // Cancelling reaches the caller as an exception from the task, and by then the import is idle
    // and its partial copy is gone.
    EXPECT_THROW(waitForTask(std::move(importing)), CopyCancelledException);
    EXPECT_FALSE(import.busy());
    EXPECT_TRUE(mediaFiles().isEmpty()) << qPrintable(mediaFiles().join(u' '));
    // The next file is not cancelled with it.
    EXPECT_EQ(waitForTask(import.importFile(source)).sizeBytes, size);
}

TEST_F(MediaImportTest, WithoutALibraryNothingIsAttached)
{
    // An import can be made without a library. The error comes when a file or bytes are handed to
    // it.
    MediaImport import(nullptr);
    EXPECT_THROW(waitForTask(import.importFile(source)), std::logic_error);
    EXPECT_THROW(waitForTask(import.importBytes("x", QStringLiteral("a.png"), {})), std::logic_error);
}

} // namespace
} // namespace pelmora
