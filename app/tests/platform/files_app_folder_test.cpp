/*
 * Checks the sync backend for a place picked in the system's file dialog, and the picking and
 * opening of such places, against a host channel played by fakes. FolderHost carries out each
 * request on real files in a temporary folder and records it, so a test can compare both the
 * arguments sent and the bytes left on disk. Content versions tie reads and writes together: a
 * write passes the version it last saw, and a mismatch becomes a SyncConflict. Other host errors
 * become sentences for the person, while unrelated exceptions pass through.
 */
#include "platform/files_app_folder.h"

#include "platform/host_channels.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// A host that keeps its places in a temporary folder: the bookmark names a subfolder (a folder place) or
// a file in it (a single-file place). Versions change with the content, and a write whose "ifMatch" is
// not the file's version fails with "conflict", as the host application does. A failure can be planted
// for one method and file name.
class FolderHost final : public HostChannel {
public:
    struct Failure {
        std::optional<QString> code; ///< none: a failure that is not a host error
        std::optional<QString> message;
    };

    QTemporaryDir root;
    bool writable = true;
    // Methods that send no name, such as "pick", are planted under the empty name.
    std::map<std::pair<QString, QString>, Failure> failures; ///< (method, name) → failure
    QList<std::pair<QString, QVariantMap>> calls;
    // The answers to "pick" and "takeOpened". Left null, they mean that the person cancelled or
    // that no file was opened.
    QVariant pickAnswer;
    QVariant openedAnswer;
    Handler handler;

    // With "file" true the bookmark is already the whole path and the name is ignored. Otherwise
    // bookmark "Drive" and name "PELMORA.pelmorasync" give Drive/PELMORA.pelmorasync below the
    // root.
    QString pathOf(const QVariantMap& args) const
    {
        const QString place = QDir(root.path()).filePath(args.value(u"bookmark"_s).toString());
        if (args.value(u"file"_s).toBool())
            return place;
        return QDir(place).filePath(args.value(u"name"_s).toString());
    }
    // Writes straight to disk without recording a call, which is how a test plays another device
    // changing the place. The fatal assertion inside needs a function that returns void.
    void put(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(root.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array.
    QByteArray contentOf(const QString& relative) const
    {
        QFile f(QDir(root.path()).filePath(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The version depends on the bytes alone: the first 16 hex digits of their SHA-256. Equal
    // content therefore has an equal version, whoever wrote it.
    static QString versionOf(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
    }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override
    {
        const QVariantMap args = arguments.toMap();
        calls.push_back({ method, args });
        // Looked up after the call is recorded and before any file is touched, so a planted
        // failure leaves the folder as it was but still shows in calls.
        const auto planted = failures.find({ method, args.value(u"name"_s).toString() });
        if (planted != failures.end()) {
            // Without a code the exception is no HostChannelError, which lets a test see what the
            // backend does with errors it cannot translate.
            if (!planted->second.code)
                throw std::runtime_error("the host's bridge broke");
            throw HostChannelError(*planted->second.code, planted->second.message);
        }
        if (method == u"pick"_s)
            co_return pickAnswer;
        if (method == u"takeOpened"_s)
            co_return openedAnswer;
        if (method == u"probe"_s)
            co_return writable;
        const QString path = pathOf(args);
        QFile file(path);
        if (method == u"read"_s) {
            if (!file.open(QIODevice::ReadOnly))
                co_return QVariant();
            const QByteArray bytes = file.readAll();
            co_return QVariantMap { { u"bytes"_s, bytes }, { u"version"_s, versionOf(bytes) } };
        }
        if (method == u"write"_s) {
            // A forced write skips the version check and replaces whatever is there.
            if (!args.value(u"force"_s).toBool()) {
                const QVariant expected = args.value(u"ifMatch"_s);
                const bool exists = file.exists();
                // A null "ifMatch" means that the writer expects no file, so any existing file is
                // a conflict. Otherwise the file must exist and its present content must hash to
                // the expected version; a file deleted in the meantime is a conflict too.
                const bool matches = expected.isNull()
                    ? !exists
                    : exists && file.open(QIODevice::ReadOnly) && versionOf(file.readAll()) == expected.toString();
                // The check may have left the file open for reading, and QFile refuses to open a
                // file that is already open, so the write below would fail.
                file.close();
                if (!matches)
                    throw HostChannelError(u"conflict"_s);
            }
            const QByteArray bytes = args.value(u"bytes"_s).toByteArray();
            // Creates the folder of the place on the first write, so a test can start with an
            // empty root.
            QDir().mkpath(QFileInfo(path).path());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw HostChannelError(u"io"_s, u"cannot write"_s);
            file.write(bytes);
            co_return versionOf(bytes);
        }
        if (method == u"delete"_s) {
            // The result is not looked at: deleting a file that is not there also answers null.
            QFile::remove(path);
            co_return QVariant();
        }
        if (method == u"list"_s) {
            QVariantList names;
            const QString place = QDir(root.path()).filePath(args.value(u"bookmark"_s).toString());
            // Hidden files are listed as well, so leaving them out is up to the backend. The order
            // is by name and case-sensitive.
            for (const QString& name : QDir(place).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                names << name;
            // Adds a number and a null after the names, so the backend has to cope with entries
            // that are not text.
            names << 7 << QVariant();
            co_return names;
        }
        throw HostChannelError(u"unknown"_s);
    }
    void setMethodCallHandler(Handler h) override { handler = std::move(h); }

    QStringList methods() const
    {
        QStringList out;
        for (const auto& [method, args] : calls)
            out << method;
        return out;
    }
};

// Runs the task to its end and returns the exception it threw, or null if it succeeded. Holding
// the exception lets a test rethrow it later and look at its type and message.
template<typename T> std::exception_ptr failureOf(QCoro::Task<T>&& task)
{
    try {
        waitForTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST(FilesAppSyncBackend, readsAndWritesTheSyncFileThroughTheHostWithVersions)
{
    FolderHost host;
    FilesAppSyncBackend backend(u"Drive"_s, u"My Drive"_s, false, &host);
    EXPECT_FALSE(waitForTask(backend.read())) << "no sync file yet";

    // With no known version the backend must send "ifMatch" as null, which the host accepts only
    // while no file exists.
    const std::optional<QString> first = waitForTask(backend.write("one", std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_EQ(host.contentOf(u"Drive/PELMORA.pelmorasync"_s), "one");
    const QVariantMap sent = host.calls.back().second;
    // Both halves are needed, because value() returns a null QVariant for an absent key as well.
    EXPECT_TRUE(sent.contains(u"ifMatch"_s) && sent.value(u"ifMatch"_s).isNull())
        << "a first write says it expects no file";
    EXPECT_FALSE(sent.contains(u"force"_s));
    EXPECT_EQ(sent.value(u"bookmark"_s), u"Drive"_s);
    EXPECT_EQ(sent.value(u"file"_s), false);

    const std::optional<SyncBlob> blob = waitForTask(backend.read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, "one");
    // The version returned by a write has to equal the one a later read reports, or the next write
    // by the same device would count as a conflict.
    EXPECT_EQ(blob->version, first);

    // Another device wrote in between: the stale write is refused and nothing is lost.
    host.put(u"Drive/PELMORA.pelmorasync"_s, "theirs");
    // Here first is the version of "one" while the file now holds "theirs", so the hashes differ
    // and the host answers "conflict".
    const std::exception_ptr stale = failureOf(backend.write("mine", first));
    EXPECT_THROW(std::rethrow_exception(stale), SyncConflict);
    EXPECT_EQ(host.contentOf(u"Drive/PELMORA.pelmorasync"_s), "theirs");
    // Claiming that there is no file is refused in the same way once one exists.
    EXPECT_THROW(std::rethrow_exception(failureOf(backend.write("mine", std::nullopt))), SyncConflict);

    // A single-file place: the bookmark is the file.
    host.put(u"picked.pelmorasync"_s, "single");
    FilesAppSyncBackend single(u"picked.pelmorasync"_s, u"picked"_s, true, &host);
    const std::optional<SyncBlob> picked = waitForTask(single.read());
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->bytes, "single");
    // Passes on the version just read, so the single file goes through the same check as a file in
    // a folder.
    ASSERT_TRUE(waitForTask(single.write("next", picked->version)));
    EXPECT_EQ(host.contentOf(u"picked.pelmorasync"_s), "next");
}

// A host answering "read" with fixed maps.
class FixedReadHost final : public HostChannel {
public:
    QVariant answer;
    QCoro::Task<QVariant> invokeMethod(QString, QVariant) override
    {
        const QVariant copy = answer;
        co_return copy;
    }
    void setMethodCallHandler(Handler) override { }
};

TEST(FilesAppSyncBackend, readsAnEmptyFileAsNoFileAndAMissingVersionAsEmpty)
{
    struct Case {
        const char* what;
        QVariant answer;
        // None means that the read must report no file at all, rather than a blob with empty
        // bytes.
        std::optional<QByteArray> bytes;
        QString version;
    };
    // An empty file counts as no file even when it has a version. Text in place of bytes is
    // refused, although QVariant could convert it to a byte array. Bytes without a version are
    // still returned, with an empty version.
    const Case cases[] = {
        { "nothing", QVariant(), std::nullopt, {} },
        { "empty bytes", QVariantMap { { u"bytes"_s, QByteArray() }, { u"version"_s, u"v1"_s } }, std::nullopt, {} },
        { "no bytes", QVariantMap { { u"version"_s, u"v1"_s } }, std::nullopt, {} },
        { "bytes as text", QVariantMap { { u"bytes"_s, u"abc"_s } }, std::nullopt, {} },
        { "no version", QVariantMap { { u"bytes"_s, QByteArray("abc") } }, QByteArray("abc"), u""_s },
        { "a version", QVariantMap { { u"bytes"_s, QByteArray("abc") }, { u"version"_s, u"v9"_s } }, QByteArray("abc"),
            u"v9"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedReadHost host;
        host.answer = c.answer;
        FilesAppSyncBackend backend(u"b"_s, u"Place"_s, false, &host);
        const std::optional<SyncBlob> blob = waitForTask(backend.read());
        // Stops here on a mismatch, so the comparisons below never dereference an empty optional.
        ASSERT_EQ(blob.has_value(), c.bytes.has_value());
        if (blob) {
            EXPECT_EQ(blob->bytes, *c.bytes);
            EXPECT_EQ(blob->version, c.version);
        }
    }
}

TEST(FilesAppSyncBackend, turnsHostFailuresIntoSentencesForThePerson)
{
    struct Case {
        const char* what;
        std::optional<FolderHost::Failure> failure; ///< none: the host lacks the channel
        std::optional<QString> message; ///< none: a sync conflict
        bool retryable;
    };
    // The "bookmark" code yields the host's message as it stands, or a fixed sentence if there is
    // none, and cannot be retried. Other codes are put after the name of the place, with the
    // message preferred to the code: EACCES with "Access denied" ends in "Access denied". The
    // "conflict" code has no sentence, as it becomes a SyncConflict.
    const Case cases[] = {
        { "no channel", std::nullopt,
            u"The sync location cannot be reached right now; PELMORA syncs when it is open."_s, true },
        { "stale bookmark", FolderHost::Failure { u"bookmark"_s, std::nullopt },
            u"Choose the location again in Settings > Sync."_s, false },
        { "stale bookmark, host's words", FolderHost::Failure { u"bookmark"_s, u"The drive was removed."_s },
            u"The drive was removed."_s, false },
        { "other code", FolderHost::Failure { u"EACCES"_s, std::nullopt }, u"Could not use \"My Drive\": EACCES"_s,
            true },
        { "other code, host's words", FolderHost::Failure { u"EACCES"_s, u"Access denied"_s },
            u"Could not use \"My Drive\": Access denied"_s, true },
        { "conflict", FolderHost::Failure { u"conflict"_s, std::nullopt }, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderHost host;
        // The failure is planted under the name the backend sends for the main sync file, since
        // another name would never match.
        if (c.failure)
            host.failures[{ u"read"_s, u"PELMORA.pelmorasync"_s }] = *c.failure;
        FilesAppSyncBackend backend(u"Drive"_s, u"My Drive"_s, false, c.failure ? &host : nullptr);
        const std::exception_ptr error = failureOf(backend.read());
        // Rethrowing a null exception_ptr is undefined, so a read that succeeded has to end the
        // test here.
        ASSERT_TRUE(error);
        if (!c.message) {
            EXPECT_THROW(std::rethrow_exception(error), SyncConflict);
            continue;
        }
        try {
            std::rethrow_exception(error);
        } catch (const SyncBackendException& e) {
            EXPECT_EQ(e.message(), *c.message);
            EXPECT_EQ(e.retryable(), c.retryable);
        } catch (...) {
            ADD_FAILURE() << "not a storage failure";
        }
    }

    // A host that says its native side is missing reads like a missing channel.
    class MissingHost final : public HostChannel {
    public:
        QCoro::Task<QVariant> invokeMethod(QString, QVariant) override
        {
            throw HostChannelMissing(u"no implementation"_s);
            // Never reached, but without it the function would be no coroutine and would throw at
            // the call instead of through the task.
            co_return QVariant();
        }
        void setMethodCallHandler(Handler) override { }
    } missing;
    FilesAppSyncBackend unplugged(u"Drive"_s, u"My Drive"_s, false, &missing);
    try {
        // Uses check() where the table used read(), so the translation of errors is shown for
        // both.
        waitForTask(unplugged.check());
        ADD_FAILURE() << "the check passed without a host";
    } catch (const SyncBackendException& e) {
        EXPECT_EQ(e.message(), u"The sync location cannot be reached right now; PELMORA syncs when it is open."_s);
    }

    // Anything else passes through unchanged.
    FolderHost broken;
    // A failure without a code makes the host throw a plain std::runtime_error.
    broken.failures[{ u"read"_s, u"PELMORA.pelmorasync"_s }] = FolderHost::Failure {};
    FilesAppSyncBackend backend(u"Drive"_s, u"My Drive"_s, false, &broken);
    EXPECT_THROW(std::rethrow_exception(failureOf(backend.read())), std::runtime_error);
}

TEST(FilesAppSyncBackend, checksAFolderByWritingAndRemovingATestFile)
{
    FolderHost host;
    FilesAppSyncBackend folder(u"Drive"_s, u"My Drive"_s, false, &host);
    waitForTask(folder.check());
    // The order matters: the probe comes first, and the file written as a trial is removed last.
    EXPECT_EQ(host.methods(), (QStringList { u"probe"_s, u"write"_s, u"delete"_s }));
    const QVariantMap written = host.calls[1].second;
    EXPECT_EQ(written.value(u"name"_s), u".PELMORA.pelmorasync.check"_s);
    EXPECT_EQ(written.value(u"bytes"_s).toByteArray(), QByteArray(1, char(78)));
    // The trial write is forced and sends no version, so a test file left from an earlier check
    // cannot cause a conflict.
    EXPECT_EQ(written.value(u"force"_s), true);
    EXPECT_FALSE(written.contains(u"ifMatch"_s));
    EXPECT_EQ(host.calls[2].second.value(u"name"_s), u".PELMORA.pelmorasync.check"_s);
    EXPECT_TRUE(QDir(host.root.filePath(u"Drive"_s)).isEmpty()) << "the test file is gone";

    host.calls.clear();
    FilesAppSyncBackend single(u"picked.pelmorasync"_s, u"picked"_s, true, &host);
    waitForTask(single.check());
    EXPECT_EQ(host.methods(), QStringList { u"probe"_s }) << "a single file is only probed";

    // The probe now answers false, which is reported as a lasting problem that a retry would not
    // solve.
    host.writable = false;
    try {
        waitForTask(folder.check());
        ADD_FAILURE() << "a read-only place passed";
    } catch (const SyncBackendException& e) {
        EXPECT_EQ(e.message(),
            u"PELMORA may not change files there: \"My Drive\" is read-only for other apps. Check that your account "
            "may edit it, or choose another location."_s);
        EXPECT_FALSE(e.retryable());
    }

    // A write the place refuses reaches the caller as a failure of the place.
    host.writable = true;
    // The probe still says yes here, so only the trial write can uncover the problem.
    host.failures[{ u"write"_s, u".PELMORA.pelmorasync.check"_s }] = FolderHost::Failure { u"EROFS"_s, std::nullopt };
    try {
        waitForTask(folder.check());
        ADD_FAILURE() << "a refused test write passed";
    } catch (const SyncBackendException& e) {
        EXPECT_EQ(e.message(), u"Could not use \"My Drive\": EROFS"_s);
    }
}

TEST(FilesAppSyncBackend, offersOnlyReadableConflictCopiesOfAFolder)
{
    FolderHost host;
    host.put(u"Drive/PELMORA.pelmorasync"_s, "main");
    host.put(u"Drive/PELMORA (conflict 2).pelmorasync"_s, "second");
    host.put(u"Drive/PELMORA (Laptop's conflicted copy).pelmorasync"_s, "third");
    host.put(u"Drive/PELMORA (locked).pelmorasync"_s, "locked");
    host.put(u"Drive/.PELMORA (hidden).pelmorasync"_s, "hidden");
    host.put(u"Drive/notes.txt"_s, "other");
    // This copy has a fitting name but cannot be read. The host's error makes the backend leave it
    // out and go on with the others.
    host.failures[{ u"read"_s, u"PELMORA (locked).pelmorasync"_s }] = FolderHost::Failure { u"EBUSY"_s, std::nullopt };
    FilesAppSyncBackend backend(u"Drive"_s, u"My Drive"_s, false, &host);

    const QList<SyncSideCopy> copies = waitForTask(backend.conflictCopies());
    QStringList names;
    for (const SyncSideCopy& c : copies)
        names << c.name + u'=' + QString::fromUtf8(c.bytes);
    // Four files are absent: the main file, the locked copy, the hidden one and the text file.
    // "Laptop" comes before "conflict" because capitals sort before small letters in a
    // case-sensitive order.
    EXPECT_EQ(names,
        (QStringList {
            u"PELMORA (Laptop's conflicted copy).pelmorasync=third"_s, u"PELMORA (conflict 2).pelmorasync=second"_s }));
    for (const auto& [method, args] : host.calls) {
        if (method == u"read"_s) {
            EXPECT_EQ(args.value(u"file"_s), false) << "a side copy is read inside the folder";
        }
    }

    // A failure that is not the host's ends the listing.
    host.failures[{ u"read"_s, u"PELMORA (conflict 2).pelmorasync"_s }] = FolderHost::Failure {};
    EXPECT_THROW(std::rethrow_exception(failureOf(backend.conflictCopies())), std::runtime_error);

    // Removing: only conflict copies of a folder; a refusal of the host is swallowed.
    waitForTask(backend.removeConflictCopy({ u"PELMORA (Laptop's conflicted copy).pelmorasync"_s, {} }));
    // The copy was passed with empty bytes, so removal goes by the name alone. Empty content here
    // means that the file is gone.
    EXPECT_TRUE(host.contentOf(u"Drive/PELMORA (Laptop's conflicted copy).pelmorasync"_s).isEmpty());
    // The name of the main sync file is not accepted as a conflict copy, so a mistaken call cannot
    // delete the synced data.
    waitForTask(backend.removeConflictCopy({ u"PELMORA.pelmorasync"_s, {} }));
    EXPECT_EQ(host.contentOf(u"Drive/PELMORA.pelmorasync"_s), "main");
    host.failures[{ u"delete"_s, u"PELMORA (conflict 2).pelmorasync"_s }]
        = FolderHost::Failure { u"EBUSY"_s, std::nullopt };
    // An exception leaving this task would fail the test, so finishing normally is the check.
    waitForTask(backend.removeConflictCopy({ u"PELMORA (conflict 2).pelmorasync"_s, {} }));

    // Clears the earlier calls, so the list stays empty only if the single-file backend never asks
    // the host.
    host.calls.clear();
    FilesAppSyncBackend single(u"picked.pelmorasync"_s, u"picked"_s, true, &host);
    EXPECT_TRUE(waitForTask(single.conflictCopies()).isEmpty());
    waitForTask(single.removeConflictCopy({ u"PELMORA (conflict 2).pelmorasync"_s, {} }));
    EXPECT_TRUE(host.calls.isEmpty()) << "a single file has no copies to list or remove";
}

TEST(FilesAppFolder, readsThePickedPlaceAndTheOpenedFile)
{
    FolderHost host;
    host.pickAnswer = QVariantMap { { u"bookmark"_s, u"bm-1"_s }, { u"name"_s, u"PELMORA"_s }, { u"file"_s, true } };
    const std::optional<PickedPlace> picked = waitForTask(FilesAppFolder::pick(&host, PickMode::create));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->bookmark, u"bm-1"_s);
    EXPECT_EQ(picked->name, u"PELMORA"_s);
    EXPECT_TRUE(picked->isFile);
    EXPECT_EQ(host.calls.back().second.value(u"mode"_s), u"create"_s);

    // The name is absent and "file" is the text "true", which QVariant::toBool would accept. The
    // place must still count as a folder, with an empty name.
    host.pickAnswer = QVariantMap { { u"bookmark"_s, u"bm-2"_s }, { u"file"_s, u"true"_s } };
    const std::optional<PickedPlace> folder = waitForTask(FilesAppFolder::pick(&host, PickMode::folder));
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->isFile) << "only a real true marks a file";
    EXPECT_EQ(folder->name, u""_s);
    host.pickAnswer = QVariant();
    EXPECT_FALSE(waitForTask(FilesAppFolder::pick(&host, PickMode::file))) << "the person cancelled";
    // The host's error reaches the caller of pick unchanged, while the backend above turns it into
    // a sentence.
    host.failures[{ u"pick"_s, u""_s }] = FolderHost::Failure { u"busy"_s, u"A picker is already open"_s };
    EXPECT_THROW(std::rethrow_exception(failureOf(FilesAppFolder::pick(&host, PickMode::file))), HostChannelError);

    struct Case {
        const char* what;
        QVariant answer;
        bool opened;
        std::optional<QString> bookmark;
        QString name;
    };
    // An opened file without a usable bookmark is still reported, with its name and no bookmark,
    // so it differs from nothing having been opened. A missing name falls back to the usual file
    // name: a map holding only the bookmark "bm" gives "PELMORA.pelmorasync".
    const Case cases[] = {
        { "nothing opened", QVariant(), false, std::nullopt, {} },
        { "an empty bookmark", QVariantMap { { u"bookmark"_s, u""_s }, { u"name"_s, u"x.pelmorasync"_s } }, true,
            std::nullopt, u"x.pelmorasync"_s },
        { "no name", QVariantMap { { u"bookmark"_s, u"bm"_s } }, true, u"bm"_s, u"PELMORA.pelmorasync"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.openedAnswer = c.answer;
        const std::optional<OpenedSyncFile> opened = waitForTask(FilesAppFolder::takeOpened(&host));
        ASSERT_EQ(opened.has_value(), c.opened);
        if (opened) {
            EXPECT_EQ(opened->bookmark, c.bookmark);
            EXPECT_EQ(opened->name, c.name);
        }
    }
    // A missing channel is no error here, unlike for the backend, whose read throws without one.
    EXPECT_FALSE(waitForTask(FilesAppFolder::takeOpened(nullptr))) << "no channel: nothing was opened";
    host.failures[{ u"takeOpened"_s, u""_s }] = FolderHost::Failure { u"io"_s, std::nullopt };
    EXPECT_THROW(std::rethrow_exception(failureOf(FilesAppFolder::takeOpened(&host))), HostChannelError);
}

TEST(FilesAppFolder, runsTheHandlerOnlyWhenTheHostSaysAFileWasOpened)
{
    FolderHost host;
    int opened = 0;
    // The handler captures the counter by reference, so opened has to outlive each call made
    // through the host.
    FilesAppFolder::listenForOpened(&host, [&opened] { ++opened; });
    ASSERT_TRUE(host.handler);
    // Plays the host calling into the application. A method name the listener does not know must
    // be ignored without an error.
    waitForTask(host.handler(u"somethingElse"_s, QVariant()));
    EXPECT_EQ(opened, 0);
    waitForTask(host.handler(u"openedAvailable"_s, QVariant()));
    EXPECT_EQ(opened, 1);
}
