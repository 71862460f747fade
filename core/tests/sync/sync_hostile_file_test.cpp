// Whoever can write the sync storage cannot make a device spend memory and time before anything is
// authenticated: a file's key costs are capped, new keys are derived once a pass, and sizes and copy
// counts are checked before reading.

#include "sync_devices.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

struct HostileStorage {
    VirtualTime time;
    QTemporaryDir shared;
    QString copyPath(int n) const
    {
        return QDir(shared.path()).filePath(u"PELMORA (conflict %1).pelmorasync"_s.arg(n));
    }
    QString filePath() const { return QDir(shared.path()).filePath(FolderSyncBackend::syncFileName()); }
};

/// A sync file of a device that wrote alone to its own folder: its own salt, and one setting.
QByteArray fileOfOtherDevice(VirtualTime& time, const QString& id, const QString& setting)
{
    QTemporaryDir own;
    TestDevice other(id, own.path(), time);
    other.settings->insert(setting, SyncItem { Json(toStd(id)), std::nullopt });
    other.sync();
    return fileBytes(QDir(own.path()).filePath(FolderSyncBackend::syncFileName()));
}

void setMemoryKiB(QByteArray& bytes, quint32 memory)
{
    for (int i = 0; i < 4; ++i)
        bytes[10 + i] = char((memory >> (8 * i)) & 0xFF);
}

} // namespace

TEST(SyncHostileFile, aCostlyKeyIsRefusedBeforeDeriving)
{
    HostileStorage storage;
    TestDevice device(u"laptop"_s, storage.shared.path(), storage.time);
    QByteArray file = fileOfOtherDevice(storage.time, u"intruder"_s, u"setting:a"_s);
    setMemoryKiB(file, 262144); // 256 MiB: allowed in a transfer file, more than the sync file uses
    putFile(storage.filePath(), file);
    const int before = *device.derivations;
    try {
        device.sync();
        ADD_FAILURE() << "the pass should fail";
    } catch (const BackupException& e) {
        EXPECT_EQ(e.kind(), BackupErrorKind::tooNew);
        EXPECT_TRUE(e.message().contains(u"asks for a costlier key (256 MiB, 2 passes, 1 lanes)"_s))
            << e.message().toStdString();
    }
    EXPECT_EQ(*device.derivations, before);
}

TEST(SyncHostileFile, copiesWithNewSaltsCostOneKeyAPassAndAreAllMerged)
{
    HostileStorage storage;
    TestDevice device(u"laptop"_s, storage.shared.path(), storage.time);
    device.sync();
    for (int n = 1; n <= 3; ++n)
        putFile(storage.copyPath(n), fileOfOtherDevice(storage.time, u"other-%1"_s.arg(n), u"setting:s%1"_s.arg(n)));
    // A costly copy is never opened, and stays for whoever can.
    QByteArray costly = fileOfOtherDevice(storage.time, u"intruder"_s, u"setting:bad"_s);
    setMemoryKiB(costly, 1048576);
    putFile(storage.copyPath(9), costly);

    std::vector<int> perPass;
    for (int pass = 0; pass < 6; ++pass) {
        const int before = *device.derivations;
        device.sync();
        perPass.push_back(*device.derivations - before);
        EXPECT_LE(perPass.back(), 1) << "pass " << pass;
    }
    std::cout << "keys derived in each of six passes:";
    for (int n : perPass)
        std::cout << " " << n;
    std::cout << "\n";
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(device.settings->contains(u"setting:s%1"_s.arg(n))) << n;
        EXPECT_FALSE(QFile::exists(storage.copyPath(n))) << n;
    }
    EXPECT_FALSE(device.settings->contains(u"setting:bad"_s));
    EXPECT_TRUE(QFile::exists(storage.copyPath(9)));
    EXPECT_TRUE(device.log.contains(u"costlier key"_s));
    EXPECT_TRUE(device.log.contains(u"opened on a later pass"_s));
}

TEST(SyncHostileFile, sizesAndCountsAreCheckedBeforeReading)
{
    HostileStorage storage;
    FolderSyncBackend folder(storage.shared.path());
    {
        QFile big(storage.filePath());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(maxSyncFileBytes + 1)); // sparse: no time or disk spent
    }
    try {
        waitForTask(folder.read());
        ADD_FAILURE() << "a file over the limit should not be read";
    } catch (const SyncBackendException& e) {
        EXPECT_EQ(e.message(),
            u"The sync file is 65 MB, more than the 64 MB PELMORA reads, so it was not read. Check who else writes to "
            u"the sync storage."_s);
    }
    QFile::remove(storage.filePath());
    {
        QFile big(storage.copyPath(0));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(maxSyncFileBytes + 1));
    }
    for (int n = 1; n <= maxConflictCopiesPerPass + 3; ++n)
        putFile(storage.copyPath(n), "copy");
    const QList<SyncSideCopy> copies = waitForTask(folder.conflictCopies());
    EXPECT_EQ(copies.size(), maxConflictCopiesPerPass);
    for (const SyncSideCopy& copy : copies)
        EXPECT_EQ(copy.bytes, "copy") << copy.name.toStdString();
}
