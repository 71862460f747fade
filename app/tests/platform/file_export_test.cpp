/*
 * Checks how FileExport turns titles into file names, writes the files below a temporary folder
 * and passes the result to an opener. The name tests call safeName directly. The others run save
 * against a temporary directory, with an opener that records its arguments or throws, so that both
 * the files on disk and the handover can be compared. Opening comes after writing, and an error in
 * either step has to reach the caller.
 */
#include "platform/file_export.h"

#include "platform_test_files.h"
#include "storage/file_system.h"
#include "wait_for.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::fileBytes;
using testing::putFile;
using testing::waitForTask;

TEST(FileExportSafeName, MakesNamesEveryPlatformAccepts)
{
    const QString hundred(100, u'x');
    const QString eighty(80, u'x');
    // Forbidden characters and control characters act as spaces, runs of spaces collapse, and the
    // stem loses spaces and dots at its end: "a/b:c?.txt" gives "a b c.txt". A stem with nothing
    // left becomes PELMORA, as in ". .png". The stem is cut to 80 without counting the extension,
    // and trimmed again after the cut: 79 letters plus " y" end at 79. The control character row
    // is split into several literals because "\x01b" would be read as one escape.
    const struct {
        QString name;
        QString safe;
    } cases[] = {
        { QStringLiteral("a/b:c?.txt"), QStringLiteral("a b c.txt") },
        { QString(), QStringLiteral("PELMORA") },
        { QStringLiteral("<>:\"/\\|?*"), QStringLiteral("PELMORA") },
        { QStringLiteral("photo.jpeg"), QStringLiteral("photo.jpeg") },
        { QStringLiteral("archive.abcdef"), QStringLiteral("archive.abcdef") },
        { QStringLiteral(".hidden"), QStringLiteral(".hidden") },
        { QStringLiteral("  two \t\n  words  .png "), QStringLiteral("two words.png") },
        { QStringLiteral("line\x01"
                         "break\x1f"
                         "s.txt"),
            QStringLiteral("line break s.txt") },
        { QStringLiteral("ends with dots....jpg"), QStringLiteral("ends with dots.jpg") },
        { QStringLiteral("..."), QStringLiteral("PELMORA") },
        { QStringLiteral(". .png"), QStringLiteral("PELMORA.png") },
        { QStringLiteral("no extension."), QStringLiteral("no extension") },
        { hundred + QStringLiteral(".jpg"), eighty + QStringLiteral(".jpg") },
        { hundred, eighty },
        { QString(79, u'x') + QStringLiteral(" y"), QString(79, u'x') },
        { QStringLiteral("PELMORA card - Mastodon - 2026-05-01 1230.jpg"),
            QStringLiteral("PELMORA card - Mastodon - 2026-05-01 1230.jpg") },
        { QStringLiteral("caf\u00e9\u00a0na\u00efve.txt"), QStringLiteral("caf\u00e9 na\u00efve.txt") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileExport::safeName(c.name), c.safe) << qPrintable(c.name);
}

TEST(FileExportSafeName, NeverSplitsACharacterWhenCuttingTheStem)
{
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units, at positions 80 and 81. A plain cut at 80 would keep only
    // its high surrogate, so the whole character must go and 79 letters remain.
    const QString name = QString(79, u'x') + emoji + QStringLiteral("tail");
    const QString safe = FileExport::safeName(name);
    EXPECT_EQ(safe, QString(79, u'x'));
    EXPECT_FALSE(safe.back().isHighSurrogate());
}

struct FileExportTest : ::testing::Test {
    QTemporaryDir dir;
    // Built from dir, which therefore has to be declared first. The path is not created here, so a
    // test can put a file, a folder or nothing there.
    QString temp = dir.filePath(QStringLiteral("tmp"));
    QString openedFolder;
    QList<FileExport::WrittenFile> openedFiles;
    std::optional<QRectF> openedAt;

    FileExport::Opener recorder()
    {
        return [this](QString folder, QList<FileExport::WrittenFile> files,
                   std::optional<QRectF> origin) -> QCoro::Task<void> {
            openedFolder = folder;
            openedFiles = files;
            openedAt = origin;
            co_return;
        };
    }
};

TEST_F(FileExportTest, WritesSafeCopiesIntoTheExportFolderAndOpensIt)
{
    FileExport exporter(temp, recorder());
    // The title "Text: cards" passes through the same cleaning as a file name. The file put there
    // beforehand shows that a second export replaces a file of the same name.
    const QString folder = temp + QStringLiteral("/pelmora-share/Text cards");
    putFile(folder + QStringLiteral("/card a.jpg"), "old");

    const ExportResult result = waitForTask(exporter.save(QStringLiteral("Text: cards"),
        { { QStringLiteral("card/a.jpg"), "first", QStringLiteral("image/jpeg") },
            { QStringLiteral("notes?.txt"), "second", QStringLiteral("text/plain") } },
        QRectF(1, 2, 30, 40)));

    EXPECT_EQ(result.destination, folder);
    EXPECT_TRUE(result.savedPaths.isEmpty());
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/card a.jpg")), QByteArray("first"));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/notes.txt")), QByteArray("second"));
    EXPECT_EQ(openedFolder, folder);
    ASSERT_EQ(openedFiles.size(), 2);
    EXPECT_EQ(openedFiles[0].path, folder + QStringLiteral("/card a.jpg"));
    EXPECT_EQ(openedFiles[0].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(openedFiles[1].path, folder + QStringLiteral("/notes.txt"));
    EXPECT_EQ(openedAt, QRectF(1, 2, 30, 40));
}

TEST_F(FileExportTest, WritingAndOpeningErrorsReachTheCaller)
{
    // A regular file occupies the path of the temporary folder, so no folder can be created below
    // it and the opener must not run.
    putFile(temp, "a file where the temporary folder should be");
    FileExport blocked(temp, recorder());
    EXPECT_THROW(waitForTask(blocked.save(
                     QStringLiteral("x"), { { QStringLiteral("a.jpg"), "a", QStringLiteral("image/jpeg") } })),
        FileSystemException);
    EXPECT_TRUE(openedFolder.isEmpty());

    // A fresh path lets the writing succeed, so the exception can come only from the opener.
    FileExport failing(dir.filePath(QStringLiteral("tmp2")),
        [](QString, QList<FileExport::WrittenFile>, std::optional<QRectF>) -> QCoro::Task<void> {
            throw FileExportException(QStringLiteral("No file manager."));
            // Not reached, but it makes the lambda a coroutine, so the exception travels through
            // the task.
            co_return;
        });
    EXPECT_THROW(waitForTask(failing.save(
                     QStringLiteral("x"), { { QStringLiteral("a.jpg"), "a", QStringLiteral("image/jpeg") } })),
        FileExportException);
}

TEST_F(FileExportTest, NeverWritesThroughAShareFolderThatIsALink)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QDir().mkpath(temp);
    // If the link were followed, the file would land in elsewhere/Text cards, which the check
    // after the save rules out.
    testing::makeLink(elsewhere, temp + QStringLiteral("/pelmora-share"));
    FileExport exporter(temp, recorder());

    EXPECT_THROW(waitForTask(exporter.save(
                     QStringLiteral("Text cards"), { { QStringLiteral("a.jpg"), "a", QStringLiteral("image/jpeg") } })),
        FileExportException);
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/Text cards/a.jpg")));
    EXPECT_TRUE(openedFolder.isEmpty());
}

} // namespace
} // namespace pelmora
