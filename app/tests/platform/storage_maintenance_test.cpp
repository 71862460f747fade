#include "platform/storage_maintenance.h"

#include "faulty_file_system.h"
#include "platform_test_files.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::entryExists;
using testing::FaultyFileSystem;
using testing::fileBytes;
using testing::makeLink;
using testing::putFile;
using testing::setModified;
using testing::waitForTask;

constexpr std::int64_t hourMicros = 3'600'000'000;

struct StorageMaintenanceTest : ::testing::Test {
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data"));
    QString temp = dir.filePath(QStringLiteral("tmp"));
    QString share = temp + QStringLiteral("/pelmora-share");
    DateTime now = DateTime::utc(2026, 5, 1, 12);

    std::int64_t hoursAgo(int hours) const { return now.microsecondsSinceEpoch() - hours * hourMicros; }
    void putAged(const QString& path, int hours)
    {
        putFile(path, "x");
        setModified(path, hoursAgo(hours));
    }
    int sweep() { return waitForTask(deleteExpiredShareExports({ .now = now, .temporaryDir = temp })); }
};

TEST_F(StorageMaintenanceTest, ListsThePlainFilesOfTheMediaFolderWithTheirTimes)
{
    EXPECT_TRUE(waitForTask(listMediaFiles(data)).isEmpty());

    const QString media = data + QStringLiteral("/media");
    putFile(media + QStringLiteral("/a.png"), "a");
    setModified(media + QStringLiteral("/a.png"), 1'700'000'000'123'456);
    putFile(media + QStringLiteral("/sub/b.png"), "b");
    putFile(dir.filePath(QStringLiteral("outside.png")), "o");
    makeLink(dir.filePath(QStringLiteral("outside.png")), media + QStringLiteral("/link.png"));

    const QList<MediaFileEntry> files = waitForTask(listMediaFiles(data));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].path, media + QStringLiteral("/a.png"));
    EXPECT_EQ(files[0].modified.microsecondsSinceEpoch(), 1'700'000'000'123'456);
}

TEST_F(StorageMaintenanceTest, AMissingShareFolderIsNoWorkAndStaysMissing)
{
    EXPECT_EQ(sweep(), 0);
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(StorageMaintenanceTest, OldCopiesGoAndAFolderGoesWithItsLastFile)
{
    const QString export1 = share + QStringLiteral("/Text cards");
    putAged(export1 + QStringLiteral("/old1.jpg"), 30);
    putAged(export1 + QStringLiteral("/old2.jpg"), 30);
    putAged(export1 + QStringLiteral("/young.jpg"), 2);
    putAged(share + QStringLiteral("/a/b/c/deep.jpg"), 25);
    QDir().mkpath(share + QStringLiteral("/empty/inner"));

    EXPECT_EQ(sweep(), 3);
    EXPECT_FALSE(QFileInfo::exists(export1 + QStringLiteral("/old1.jpg")));
    EXPECT_FALSE(QFileInfo::exists(export1 + QStringLiteral("/old2.jpg")));
    EXPECT_TRUE(QFileInfo::exists(export1 + QStringLiteral("/young.jpg")));
    EXPECT_FALSE(QFileInfo::exists(share + QStringLiteral("/a")));
    EXPECT_FALSE(QFileInfo::exists(share + QStringLiteral("/empty")));

    setModified(export1 + QStringLiteral("/young.jpg"), hoursAgo(30));
    EXPECT_EQ(sweep(), 1);
    EXPECT_FALSE(QFileInfo::exists(export1));
    EXPECT_TRUE(QFileInfo(share).isDir());
}

TEST_F(StorageMaintenanceTest, TheSweepNeverFollowsOrDeletesLinks)
{
    const QString outside = dir.filePath(QStringLiteral("outside"));
    putAged(outside + QStringLiteral("/precious.jpg"), 100);
    putAged(dir.filePath(QStringLiteral("single.jpg")), 100);
    QDir().mkpath(share);
    makeLink(outside, share + QStringLiteral("/linked-folder"));
    makeLink(dir.filePath(QStringLiteral("single.jpg")), share + QStringLiteral("/linked-file.jpg"));
    setModified(share + QStringLiteral("/linked-file.jpg"), hoursAgo(100));

    EXPECT_EQ(sweep(), 0);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious.jpg")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("single.jpg"))));
    EXPECT_TRUE(entryExists(share + QStringLiteral("/linked-folder")));
    EXPECT_TRUE(entryExists(share + QStringLiteral("/linked-file.jpg")));
}

TEST_F(StorageMaintenanceTest, AShareFolderThatIsALinkIsNotEntered)
{
    const QString outside = dir.filePath(QStringLiteral("outside"));
    putAged(outside + QStringLiteral("/precious.jpg"), 100);
    QDir().mkpath(temp);
    makeLink(outside, share);

    EXPECT_EQ(sweep(), 0);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious.jpg")));
}

TEST_F(StorageMaintenanceTest, AShareFolderOfAnotherUserIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    putAged(share + QStringLiteral("/x/old.jpg"), 100);
    ASSERT_EQ(::chown(QFile::encodeName(share).constData(), 65534, 65534), 0);

    EXPECT_EQ(sweep(), 0);
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/x/old.jpg")));
}

TEST_F(StorageMaintenanceTest, TheMaximumAgeIsTheCallers)
{
    putAged(share + QStringLiteral("/x/three-hours.jpg"), 3);
    EXPECT_EQ(waitForTask(deleteExpiredShareExports({ .maxAge = 4h, .now = now, .temporaryDir = temp })), 0);
    EXPECT_EQ(waitForTask(deleteExpiredShareExports({ .maxAge = 2h, .now = now, .temporaryDir = temp })), 1);
}

TEST_F(StorageMaintenanceTest, BackgroundPicturesAreNamedByTheClockWithALowerCaseExtension)
{
    const Clock clock = [] { return DateTime::fromMicrosecondsSinceEpoch(1'760'000'000'123'456); };
    const struct {
        const char* extension;
        const char* name;
    } cases[] = {
        { ".JPG", "background-1760000000123456.jpg" },
        { "PNG", "background-1760000000123456.png" },
        { "webp", "background-1760000000123456.webp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const QString path = waitForTask(saveBackgroundImage(data, "picture", QString::fromLatin1(c.extension), clock));
        EXPECT_EQ(path, data + QStringLiteral("/appearance/") + QString::fromLatin1(c.name));
        EXPECT_EQ(fileBytes(path), QByteArray("picture"));
        EXPECT_EQ(waitForTask(readBackgroundImage(path)), QByteArray("picture"));
    }
    EXPECT_EQ(waitForTask(readBackgroundImage(data + QStringLiteral("/appearance/none.png"))), std::nullopt);
    EXPECT_EQ(waitForTask(readBackgroundImage(data + QStringLiteral("/appearance"))), std::nullopt);
}

TEST_F(StorageMaintenanceTest, DeletingABackgroundPictureStaysInsideTheAppearanceFolder)
{
    const QString appearance = data + QStringLiteral("/appearance");
    const QString picture = appearance + QStringLiteral("/background-1.jpg");
    const QString media = data + QStringLiteral("/media/photo.jpg");
    const QString outside = dir.filePath(QStringLiteral("outside.jpg"));
    putFile(picture, "bg");
    putFile(media, "m");
    putFile(data + QStringLiteral("/settings.json"), "{}");
    putFile(outside, "o");
    makeLink(outside, appearance + QStringLiteral("/link.jpg"));
    makeLink(data + QStringLiteral("/media"), appearance + QStringLiteral("/media-link"));

    for (const QString& path : QStringList { media, appearance + QStringLiteral("/../settings.json"), appearance,
             appearance + QStringLiteral("/media-link/photo.jpg"), outside }) {
        SCOPED_TRACE(qPrintable(path));
        waitForTask(deleteBackgroundImage(data, path));
    }
    EXPECT_TRUE(QFileInfo::exists(media));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/settings.json")));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(picture));

    waitForTask(deleteBackgroundImage(data, appearance + QStringLiteral("/link.jpg")));
    EXPECT_FALSE(entryExists(appearance + QStringLiteral("/link.jpg")));
    EXPECT_EQ(fileBytes(outside), QByteArray("o"));
    waitForTask(deleteBackgroundImage(data, picture));
    EXPECT_FALSE(QFileInfo::exists(picture));
}

TEST_F(StorageMaintenanceTest, FilesExistStopsAtTheFirstMissingPath)
{
    const QString a = dir.filePath(QStringLiteral("a.png"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    putFile(a, "a");
    putFile(b, "b");
    const auto fs = std::make_shared<FaultyFileSystem>();

    EXPECT_TRUE(waitForTask(filesExist({}, fs)));
    EXPECT_TRUE(waitForTask(filesExist({ a, b }, fs)));
    EXPECT_FALSE(waitForTask(filesExist({ dir.path() }, fs))); // a folder is no file
    const int before = fs->calls(FaultyFileSystem::Op::stamp);
    EXPECT_FALSE(waitForTask(filesExist({ a, dir.filePath(QStringLiteral("missing.png")), b }, fs)));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::stamp) - before, 2);
    EXPECT_TRUE(waitForTask(filesExist({ a })));
}

} // namespace
} // namespace pelmora
