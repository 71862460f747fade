/*
 * Exercises the sync folder channel against real temporary folders, then looks at the disk itself
 * to see what a call left there. The tests describe a place as an argument map and hand it to the
 * channel; read, remove, list and probe are static, while writing goes through a channel object
 * that carries the lock folder. Versions link the calls: read and write return one, and a later
 * write passes it back as "ifMatch" and is refused with "conflict" once the content has moved on.
 * The last two tests reach the same channel through the application's backend and picker classes
 * and run their tasks with waitForTask.
 */
#include "sync_folder_channel.h"

#include "platform/files_app_folder.h"
#include "wait_for.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelmora::host {
namespace {

using testing::waitForTask;

// Describes a file by its folder and its name within it. An empty name serves for list and probe,
// which look at the folder alone.
QVariantMap folderPlace(const QString& folder, const QString& name, QVariantMap more = {})
{
    QVariantMap arguments { { QStringLiteral("bookmark"), folder }, { QStringLiteral("file"), false },
        { QStringLiteral("name"), name } };
    // These entries go in last, so a key in `more` replaces a default. An entry whose value is
    // QVariant() still puts its key in the map, which is how "ifMatch" none differs from no
    // "ifMatch" at all.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        arguments.insert(it.key(), it.value());
    return arguments;
}

// Describes the same kind of place by the full path of the file; there is no "name", because the
// bookmark already ends with it.
QVariantMap filePlace(const QString& file)
{
    return { { QStringLiteral("bookmark"), file }, { QStringLiteral("file"), true } };
}

// Writes past the channel, without its lock or version check, as another program would. The file
// is closed when the function returns, so the bytes can be read at once.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that is missing or cannot be opened gives empty bytes, the same as an empty file, so
// compare only with content that is not empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty result means that the call threw no HostChannelError. Any other exception passes
// through and fails the test.
QString codeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const HostChannelError& e) {
        return e.code();
    }
    return {};
}

// The channel is built from locks.path(), so `locks` has to be declared before it. The lock folder
// is separate from `dir`, so its files cannot show up where the tests list the synced folder.
class SyncFolderChannelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir locks;
    SyncFolderChannel channel { {}, locks.path() };
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

TEST_F(SyncFolderChannelTest, WritesOnlyOverTheVersionItWasGivenAndVersionsFollowTheContent)
{
    const QString name = QStringLiteral("PELMORA.pelmorasync");
    // A missing file in a folder that exists is an answer, an invalid QVariant, and not an error.
    EXPECT_FALSE(SyncFolderChannel::read(folderPlace(dir.path(), name)).isValid()) << "no file yet";

    // The version that write returns must equal the one a later read gives; only then can a writer
    // go on to its next write without reading again.
    const QString first = channel.write(folderPlace(dir.path(), name,
        { { QStringLiteral("bytes"), QByteArray("one") }, { QStringLiteral("ifMatch"), QVariant() } }));
    const QVariantMap read = SyncFolderChannel::read(folderPlace(dir.path(), name)).toMap();
    EXPECT_EQ(read.value(QStringLiteral("bytes")).toByteArray(), "one");
    EXPECT_EQ(read.value(QStringLiteral("version")).toString(), first);

    // "ifMatch" none means: there is no file yet.
    EXPECT_EQ(codeOf([&] {
        channel.write(folderPlace(dir.path(), name,
            { { QStringLiteral("bytes"), QByteArray("two") }, { QStringLiteral("ifMatch"), QVariant() } }));
    }),
        QStringLiteral("conflict"));

    // Another device's copy arrives with the same size in the same instant: the content hash still tells.
    const QDateTime written = QFileInfo(path(name)).lastModified();
    put(path(name), "eno");
    {
        // The old time is set after put has closed the file, so no later write moves it again.
        // Size and time now match the first version, and only the bytes differ.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QString theirs
        = SyncFolderChannel::read(folderPlace(dir.path(), name)).toMap().value(QStringLiteral("version")).toString();
    EXPECT_NE(theirs, first);
    // `first` was a true version once but no longer describes the file, so the write is refused
    // just as a create over an existing file is.
    EXPECT_EQ(codeOf([&] {
        channel.write(folderPlace(dir.path(), name,
            { { QStringLiteral("bytes"), QByteArray("mine") }, { QStringLiteral("ifMatch"), first } }));
    }),
        QStringLiteral("conflict"));
    EXPECT_EQ(contentOf(path(name)), "eno") << "a refused write loses nothing";

    // The same bytes go through once the version given is the one on disk.
    const QString next = channel.write(folderPlace(
        dir.path(), name, { { QStringLiteral("bytes"), QByteArray("mine") }, { QStringLiteral("ifMatch"), theirs } }));
    EXPECT_NE(next, theirs);
    EXPECT_EQ(contentOf(path(name)), "mine");
    // "force" writes whatever is there; no temporary file stays behind.
    channel.write(folderPlace(dir.path(), QStringLiteral(".check"),
        { { QStringLiteral("bytes"), QByteArray("N") }, { QStringLiteral("force"), true } }));
    SyncFolderChannel::remove(folderPlace(dir.path(), QStringLiteral(".check")));
    SyncFolderChannel::remove(folderPlace(dir.path(), QStringLiteral(".check"))); // gone already: nothing
    // The whole list is compared, so one more reported entry would fail the test.
    EXPECT_EQ(SyncFolderChannel::list(folderPlace(dir.path(), {})), QStringList { name });
}

// Replacing the link by a renamed temporary file would leave a plain file here and the old content
// in the cloud folder. So the link and its target are both checked after each write.
TEST_F(SyncFolderChannelTest, ALinkedSyncFileIsWrittenWhereItPointsAndStaysALink)
{
    QTemporaryDir cloud;
    const QString target = QDir(cloud.path()).filePath(QStringLiteral("PELMORA.pelmorasync"));
    put(target, "theirs");
    const QString link = path(QStringLiteral("PELMORA.pelmorasync"));
    ASSERT_TRUE(QFile::link(target, link));
    // The link is reached once as a name in its folder and once as the picked file. The second
    // pass reads the version that the first pass wrote.
    for (const QVariantMap& place :
        { folderPlace(dir.path(), QStringLiteral("PELMORA.pelmorasync")), filePlace(link) }) {
        const QString version = SyncFolderChannel::read(place).toMap().value(QStringLiteral("version")).toString();
        QVariantMap write = place;
        // The two maps differ in size, so the first pass writes "mine3" and the second "mine2".
        // Content left from the first pass cannot make the second one look right.
        const QByteArray mine = QByteArray("mine") + QByteArray::number(place.size());
        write.insert(QStringLiteral("bytes"), mine);
        write.insert(QStringLiteral("ifMatch"), version);
        channel.write(write);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(contentOf(target), write.value(QStringLiteral("bytes")).toByteArray());
    }
}

TEST_F(SyncFolderChannelTest, TwoWritersOverTheSameVersionNeverBothWin)
{
    const QString name = QStringLiteral("PELMORA.pelmorasync");
    const QString base = channel.write(folderPlace(dir.path(), name,
        { { QStringLiteral("bytes"), QByteArray("base") }, { QStringLiteral("ifMatch"), QVariant() } }));
    // Two channels, as two processes would have, each with its own lock object on the same lock file.
    SyncFolderChannel other({}, locks.path());
    // One round may happen to run the two threads one after the other; more rounds give them more
    // chances to overlap.
    for (int round = 0; round < 8; ++round) {
        // Read while no writer runs, so both threads start from a version that is really the
        // current one.
        const QString current = SyncFolderChannel::read(folderPlace(dir.path(), name))
                                    .toMap()
                                    .value(QStringLiteral("version"))
                                    .toString();
        // Both threads count here, so the counters are atomic.
        std::atomic<int> won { 0 };
        std::atomic<int> refused { 0 };
        const auto writer = [&](const SyncFolderChannel& writerChannel, QByteArray bytes) {
            const QString code = codeOf([&] {
                writerChannel.write(folderPlace(
                    dir.path(), name, { { QStringLiteral("bytes"), bytes }, { QStringLiteral("ifMatch"), current } }));
            });
            (code.isEmpty() ? won : refused)++;
            // Another error, such as a lock that could not be taken, would also count as refused;
            // the code tells it apart from a true conflict.
            if (!code.isEmpty()) {
                EXPECT_EQ(code, QStringLiteral("conflict"));
            }
        };
        // The contents differ from each other and from round to round, for example "a0" and "bb0",
        // then "a1" and "bb1". Versions follow the content, so with equal bytes the second
        // writer's version could still match.
        const QByteArray mine = QByteArray("a") + QByteArray::number(round);
        const QByteArray theirs = QByteArray("bb") + QByteArray::number(round);
        // std::thread copies its arguments; std::cref makes it pass the channel itself, with its
        // own lock object.
        std::thread a(writer, std::cref(channel), mine);
        std::thread b(writer, std::cref(other), theirs);
        a.join();
        b.join();
        // Two wins would mean that one write was silently lost, and no win that both were turned
        // away from a current version.
        EXPECT_EQ(won.load(), 1) << "round " << round;
        EXPECT_EQ(refused.load(), 1) << "round " << round;
    }
    Q_UNUSED(base);
    EXPECT_EQ(SyncFolderChannel::list(folderPlace(dir.path(), {})), QStringList { name }) << "no temporary file left";
}

TEST_F(SyncFolderChannelTest, RefusesPlacesThatAreGoneAndNamesThatLeaveTheFolder)
{
    // This file exists, so using it as a folder tests the kind of the place and not its absence.
    put(path(QStringLiteral("plain")), "x");
    struct Case {
        const char* what;
        QVariantMap arguments;
        const char* code;
    };
    const QString gone = path(QStringLiteral("unplugged"));
    // Each "name" case uses a folder that exists and each "bookmark" case on a folder has a usable
    // name, so the code shows which part was refused. ".." needs its own case because it has no
    // slash in it.
    const QList<Case> cases = {
        { "a folder that is gone", folderPlace(gone, QStringLiteral("PELMORA.pelmorasync")), "bookmark" },
        { "a relative bookmark", folderPlace(QStringLiteral("Dropbox"), QStringLiteral("PELMORA.pelmorasync")),
            "bookmark" },
        { "an empty bookmark", folderPlace(QString(), QStringLiteral("PELMORA.pelmorasync")), "bookmark" },
        { "a file given as a folder", folderPlace(path(QStringLiteral("plain")), QStringLiteral("a")), "bookmark" },
        { "a file place whose folder is gone", filePlace(gone + QStringLiteral("/PELMORA.pelmorasync")), "bookmark" },
        { "a folder given as a file", filePlace(dir.path()), "bookmark" },
        { "a name with a slash", folderPlace(dir.path(), QStringLiteral("../escape")), "name" },
        { "a name into a sub-folder", folderPlace(dir.path(), QStringLiteral("sub/PELMORA.pelmorasync")), "name" },
        { "the parent", folderPlace(dir.path(), QStringLiteral("..")), "name" },
        { "no name", folderPlace(dir.path(), QString()), "name" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The write is forced and has bytes, so neither a version nor a missing argument can be
        // the reason for its refusal.
        QVariantMap write = c.arguments;
        write.insert(QStringLiteral("bytes"), QByteArray("x"));
        write.insert(QStringLiteral("force"), true);
        EXPECT_EQ(codeOf([&] { SyncFolderChannel::read(c.arguments); }), QString::fromLatin1(c.code));
        EXPECT_EQ(codeOf([&] { channel.write(write); }), QString::fromLatin1(c.code));
        EXPECT_EQ(codeOf([&] { SyncFolderChannel::remove(c.arguments); }), QString::fromLatin1(c.code));
    }
    // Looks beside the temporary folder, where the forced write of "../escape" would have landed.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("../escape"))));
    // A folder that is gone is an error even for probe; false is kept for a folder that is there
    // but takes no writes.
    EXPECT_EQ(codeOf([&] { SyncFolderChannel::probe(folderPlace(gone, {})); }), QStringLiteral("bookmark"));
    EXPECT_EQ(codeOf([&] { SyncFolderChannel::list(folderPlace(gone, {})); }), QStringLiteral("bookmark"));
    EXPECT_EQ(codeOf([&] {
        channel.write(folderPlace(dir.path(), QStringLiteral("a"), { { QStringLiteral("bytes"), QByteArray("x") } }));
    }),
        QStringLiteral("arguments"))
        << "a write names the version it replaces or forces";
}

TEST_F(SyncFolderChannelTest, ProbesWhetherThePlaceTakesWrites)
{
    EXPECT_TRUE(SyncFolderChannel::probe(folderPlace(dir.path(), {})));
    const QString file = path(QStringLiteral("PELMORA.pelmorasync"));
    EXPECT_TRUE(SyncFolderChannel::probe({ { QStringLiteral("bookmark"), file }, { QStringLiteral("file"), true } }))
        << "a sync file still to be made in a writable folder";
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    const QString locked = path(QStringLiteral("locked"));
    // Read and enter stay allowed, so only writing is stopped.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(locked).isWritable())
        GTEST_SKIP() << "runs as a user whom permissions do not stop";
    EXPECT_FALSE(SyncFolderChannel::probe(folderPlace(locked, {})));
    // Gives the folder its rights back before the fixture cleans up.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The application's own backend over this host: the keys and codes it relies on.
TEST_F(SyncFolderChannelTest, TheApplicationsBackendSyncsThroughIt)
{
    // The flag says whether the path is the sync file itself; here it is the folder. The backend
    // gets only a pointer, so the channel must outlive it.
    FilesAppSyncBackend backend(dir.path(), QStringLiteral("Dropbox"), false, &channel);
    waitForTask(backend.check());
    // Hidden files are listed too, since a check file whose name starts with a dot would otherwise
    // go unseen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the check cleans up";
    EXPECT_FALSE(waitForTask(backend.read()));
    const std::optional<QString> first = waitForTask(backend.write("one", std::nullopt));
    ASSERT_TRUE(first);
    const std::optional<SyncBlob> blob = waitForTask(backend.read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, "one");
    EXPECT_EQ(blob->version, *first);
    // Changes the file behind the backend, so `first` is stale and the channel's refusal has to
    // surface as SyncConflict.
    put(path(QStringLiteral("PELMORA.pelmorasync")), "theirs");
    EXPECT_THROW(waitForTask(backend.write("mine", first)), SyncConflict);
    put(path(QStringLiteral("PELMORA (conflicted copy).pelmorasync")), "copy");
    // The folder holds two files now; only the copy may be reported, not the sync file itself.
    const QList<SyncSideCopy> copies = waitForTask(backend.conflictCopies());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].bytes, "copy");
    waitForTask(backend.removeConflictCopy(copies[0]));
    EXPECT_FALSE(QFileInfo::exists(path(copies[0].name)));

    // The picked sync file itself.
    FilesAppSyncBackend single(path(QStringLiteral("PELMORA.pelmorasync")), QStringLiteral("Dropbox"), true, &channel);
    waitForTask(single.check());
    // Still "theirs", because the refused write above changed nothing.
    const std::optional<SyncBlob> theirs = waitForTask(single.read());
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->bytes, "theirs");
    EXPECT_TRUE(waitForTask(single.write("next", theirs->version)));

    FilesAppSyncBackend unplugged(path(QStringLiteral("gone")), QStringLiteral("USB stick"), false, &channel);
    try {
        waitForTask(unplugged.read());
        ADD_FAILURE() << "read a folder that is not there";
    } catch (const SyncBackendException& e) {
        EXPECT_FALSE(e.retryable()) << "the place must be chosen again";
    }
}

// Stands outside the fixture because it needs a channel with a picker callback of its own.
TEST(SyncFolderPicker, AnswersThePickedPlaceAsItsPathAndTheOpenedFileOnce)
{
    QTemporaryDir dir;
    QStringList modes;
    std::optional<QString> answer = QDir(dir.path()).filePath(QStringLiteral("Sync"));
    // The callback holds `answer` by reference, so each change to it below decides what the next
    // pick returns.
    SyncFolderChannel channel([&](QString mode) -> QCoro::Task<std::optional<QString>> {
        modes.append(mode);
        const std::optional<QString> picked = answer;
        co_return picked;
    });
    // "Sync" is never made on disk: the picked path comes back as the bookmark and its last part
    // as the name.
    const std::optional<PickedPlace> folder = waitForTask(FilesAppFolder::pick(&channel, PickMode::folder));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->bookmark, *answer);
    EXPECT_EQ(folder->name, QStringLiteral("Sync"));
    EXPECT_FALSE(folder->isFile);
    // Picking a new file adds the ending when it is missing, so "new" becomes "new.pelmorasync".
    answer = QDir(dir.path()).filePath(QStringLiteral("new"));
    const std::optional<PickedPlace> created = waitForTask(FilesAppFolder::pick(&channel, PickMode::create));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, QStringLiteral("new.pelmorasync"));
    EXPECT_TRUE(created->isFile);
    answer.reset();
    EXPECT_FALSE(waitForTask(FilesAppFolder::pick(&channel, PickMode::file))) << "the person cancelled";
    EXPECT_EQ(modes, (QStringList { QStringLiteral("folder"), QStringLiteral("create"), QStringLiteral("file") }));

    EXPECT_FALSE(waitForTask(FilesAppFolder::takeOpened(&channel)));
    const QString opened = QDir(dir.path()).filePath(QStringLiteral("PELMORA.pelmorasync"));
    put(opened, "x");
    // A file URL comes back as a plain path. The program name, a link of another scheme and a path
    // with the right ending but no file behind it are not taken for a sync file.
    EXPECT_EQ(openedSyncFileArgument({ QStringLiteral("pelmora"), QUrl::fromLocalFile(opened).toString() }), opened);
    EXPECT_EQ(openedSyncFileArgument({ QStringLiteral("pelmora"), QStringLiteral("pelmora://post/1") }), std::nullopt);
    EXPECT_EQ(openedSyncFileArgument({ QStringLiteral("pelmora"), opened + QStringLiteral(".missing.pelmorasync") }),
        std::nullopt);
    int announced = 0;
    // The file is offered before anyone listens; a listener that comes later must still be told.
    channel.offerOpened(opened);
    FilesAppFolder::listenForOpened(&channel, [&announced] { ++announced; });
    ASSERT_TRUE(testing::waitUntil([&] { return announced == 1; }));
    const std::optional<OpenedSyncFile> taken = waitForTask(FilesAppFolder::takeOpened(&channel));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bookmark, opened);
    EXPECT_EQ(taken->name, QStringLiteral("PELMORA.pelmorasync"));
    EXPECT_FALSE(waitForTask(FilesAppFolder::takeOpened(&channel))) << "handed over once";
}

} // namespace
} // namespace pelmora::host
