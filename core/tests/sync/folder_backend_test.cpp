#include "sync/sync_backend.h"
#include "sync/sync_document.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

template<typename E, typename T> E failureOf(QCoro::Task<T>&& task)
{
    try {
        waitForTask(std::move(task));
    } catch (const E& e) {
        return e;
    }
    throw std::runtime_error("the call did not fail as expected");
}

} // namespace

TEST(SyncConflictCopyNames, recogniseOnlyCopiesOfTheSyncFile)
{
    const std::pair<QString, bool> cases[] = {
        { u"PELMORA.pelmorasync"_s, false },
        { u"PELMORA (conflicted copy 2026-03-01).pelmorasync"_s, true },
        { u"PELMORA-2.pelmorasync"_s, true },
        { u".PELMORA (copy).pelmorasync"_s, false },
        { u"PELMORA.pelmorasync.tmp"_s, false },
        { u".PELMORA.pelmorasync.1f.tmp"_s, false },
        { u"pelmora (copy).pelmorasync"_s, false },
        { u"Other.pelmorasync"_s, false },
    };
    for (const auto& [name, copy] : cases)
        EXPECT_EQ(isSyncConflictCopyName(name), copy) << name.toStdString();
}

TEST(FolderSyncBackend, writesOnlyOverTheVersionItRead)
{
    QTemporaryDir dir;
    FolderSyncBackend backend(dir.path(), syncFileName, [] { return 0xabcu; });
    EXPECT_FALSE(waitForTask(backend.read()));

    // An empty file counts as no file: a write expecting none replaces it.
    writeFile(backend.filePath(), {});
    EXPECT_FALSE(waitForTask(backend.read()));
    const std::optional<QString> first = waitForTask(backend.write("one", std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->endsWith(u":3"_s));
    const auto blob = waitForTask(backend.read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, "one");
    EXPECT_EQ(blob->version, first);

    // Another writer changed the file: the stale write fails and leaves the file alone.
    writeFile(backend.filePath(), "other device");
    EXPECT_THROW(waitForTask(backend.write("two", first)), SyncConflict);
    EXPECT_THROW(waitForTask(backend.write("two", std::nullopt)), SyncConflict);
    EXPECT_EQ(readFile(backend.filePath()), "other device");

    // Same size, other modification time: still a conflict.
    const auto current = waitForTask(backend.read());
    writeFile(backend.filePath(), "OTHER DEVICE");
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 1700000000, 123456000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(backend.filePath()).constData(), times, 0), 0);
    EXPECT_THROW(waitForTask(backend.write("two", current->version)), SyncConflict);
    const auto touched = waitForTask(backend.read());
    EXPECT_EQ(touched->version, u"1700000000123456:12"_s);
    EXPECT_TRUE(waitForTask(backend.write("two", touched->version)));
    EXPECT_EQ(readFile(backend.filePath()), "two");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { syncFileName });
}

TEST(FolderSyncBackend, listsReadableConflictCopiesAndRemovesOnlyThose)
{
    QTemporaryDir dir;
    FolderSyncBackend backend(dir.path());
    writeFile(dir.filePath(syncFileName), "main");
    writeFile(dir.filePath(u"PELMORA (copy 1).pelmorasync"_s), "copy one");
    writeFile(dir.filePath(u"PELMORA (copy 2).pelmorasync"_s), "copy two");
    writeFile(dir.filePath(u".PELMORA (hidden).pelmorasync"_s), "hidden");
    writeFile(dir.filePath(u"notes.txt"_s), "notes");
    if (::geteuid() != 0) {
        ASSERT_TRUE(
            QFile::setPermissions(dir.filePath(u"PELMORA (copy 2).pelmorasync"_s), QFileDevice::Permissions {}));
    }
    const QList<SyncSideCopy> copies = waitForTask(backend.conflictCopies());
    if (::geteuid() != 0) {
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies[0].name, u"PELMORA (copy 1).pelmorasync"_s);
        EXPECT_EQ(copies[0].bytes, "copy one");
    }
    waitForTask(backend.removeConflictCopy({ u"notes.txt"_s, {} }));
    waitForTask(backend.removeConflictCopy({ u"../PELMORA (x).pelmorasync/../notes.txt"_s, {} }));
    EXPECT_TRUE(QFile::exists(dir.filePath(u"notes.txt"_s)));
    waitForTask(backend.removeConflictCopy(copies[0]));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"PELMORA (copy 1).pelmorasync"_s)));
}

TEST(FolderSyncBackend, saysWhatIsWrongWithTheFolder)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(u"unmounted"_s);
    FolderSyncBackend missing(gone);
    const SyncBackendException readFailure = failureOf<SyncBackendException>(missing.read());
    EXPECT_EQ(readFailure.message(),
        u"The folder %1 is not there. Is the cloud app running and the drive connected?"_s.arg(gone));
    EXPECT_TRUE(readFailure.retryable());
    const SyncBackendException checkFailure = failureOf<SyncBackendException>(missing.check());
    EXPECT_EQ(checkFailure.message(), u"The folder %1 does not exist."_s.arg(gone));
    EXPECT_FALSE(checkFailure.retryable());
    EXPECT_EQ(checkFailure.toString(), u"SyncBackendException: The folder %1 does not exist."_s.arg(gone));

    FolderSyncBackend fine(dir.path());
    waitForTask(fine.check());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Root writes in read-only folders; nobody writes in /sys.
    const bool root = ::geteuid() == 0;
    const QString locked = root ? u"/sys"_s : dir.filePath(u"locked"_s);
    if (!root) {
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    FolderSyncBackend readOnly(locked);
    const SyncBackendException denied = failureOf<SyncBackendException>(readOnly.check());
    EXPECT_TRUE(denied.message().startsWith(u"PELMORA may not write in %1: "_s.arg(locked)))
        << denied.message().toStdString();
    EXPECT_FALSE(denied.retryable());
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const SyncBackendException writeDenied = failureOf<SyncBackendException>(readOnly.write("x", std::nullopt));
    EXPECT_TRUE(writeDenied.message().startsWith(u"Could not write %1: "_s.arg(QDir(locked).filePath(syncFileName))));
    EXPECT_TRUE(writeDenied.retryable());
    if (!root)
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
