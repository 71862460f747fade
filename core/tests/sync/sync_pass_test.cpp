#include "sync_devices.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

/// Fails the next writes with SyncConflict, as if another device had written just before.
class ConflictingBackend final : public SyncBackend {
public:
    explicit ConflictingBackend(std::shared_ptr<SyncBackend> inner)
        : m_inner(std::move(inner))
    { }
    QCoro::Task<std::optional<SyncBlob>> read() override { return m_inner->read(); }
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override
    {
        if (conflicts > 0) {
            --conflicts;
            throw SyncConflict();
        }
        return m_inner->write(std::move(bytes), std::move(expected));
    }
    QCoro::Task<void> check() override { return m_inner->check(); }
    int conflicts = 0;

private:
    std::shared_ptr<SyncBackend> m_inner;
};

struct Folder {
    QTemporaryDir dir;
    QString file() const { return QDir(dir.path()).filePath(syncFileName); }
};

QByteArray sealed(const Json& json, const QString& passphrase = testPassphrase)
{
    BackupCipher cipher(passphrase);
    return waitForTask(cipher.seal(json));
}

Json openFile(const QString& path)
{
    BackupCipher cipher(testPassphrase);
    return waitForTask(cipher.open(fileBytes(path)));
}

template<typename E> E syncFailure(TestDevice& d)
{
    try {
        d.sync();
    } catch (const E& e) {
        return e;
    }
    throw std::runtime_error("the pass did not fail as expected");
}

} // namespace

TEST(SyncPass, writesTheFileOnlyWhenSomethingChanged)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    TestDevice d(u"laptop"_s, folder.dir.path(), time);
    d.sync();
    ASSERT_TRUE(QFile::exists(folder.file())) << "the first pass creates the file with nothing to sync";
    EXPECT_EQ(d.backend->writes, 1);
    EXPECT_EQ(openFile(folder.file())["devices"]["laptop"]["label"], "Device laptop");

    time.advance(std::chrono::seconds(30));
    d.sync();
    EXPECT_EQ(d.backend->writes, 1) << "nothing changed";

    d.settings->insert(u"themeMode"_s, SyncItem { Json("dark"), time.now() });
    d.sync();
    EXPECT_EQ(d.backend->writes, 2);
    EXPECT_TRUE(d.log.contains(u"Synced: 0 in, 1 out"_s));

    // Once its seen time is 900 s old the device writes it again, even with nothing else to say.
    time.advance(std::chrono::seconds(899));
    d.sync();
    EXPECT_EQ(d.backend->writes, 2);
    time.advance(std::chrono::seconds(1));
    d.sync();
    EXPECT_EQ(d.backend->writes, 3);
}

TEST(SyncPass, leavesRecordsNoSourceHandlesAlone)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    Json doc = SyncDocument().toJson(u"other"_s, time.now());
    doc["records"]["nocolon"] = { { "v", 1 }, { "at", "2026-01-01T00:00:00.000Z" }, { "by", "other" } };
    doc["records"][":leading"] = { { "v", 2 }, { "at", "2026-01-01T00:00:00.000Z" }, { "by", "other" } };
    doc["records"]["future:x"] = { { "v", 3 }, { "at", "2026-01-01T00:00:00.000Z" }, { "by", "other" } };
    doc["records"]["setting:kept"] = { { "v", 4 }, { "at", "2026-01-01T00:00:00.000Z" }, { "by", "other" } };
    putFile(folder.file(), sealed(doc));
    TestDevice d(u"laptop"_s, folder.dir.path(), time);
    d.sync();
    const Json after = openFile(folder.file());
    for (const char* key : { "nocolon", ":leading", "future:x" })
        EXPECT_EQ(after["records"][key], doc["records"][key]) << key;
    EXPECT_EQ(d.settings->value(u"kept"_s).value, 4);
    const Json base = (*d.state->state())["base"];
    EXPECT_TRUE(base.contains("setting:kept"));
    EXPECT_FALSE(base.contains("future:x"));
    EXPECT_FALSE(base.contains("nocolon"));
}

TEST(SyncPass, retriesConflictsAfterGrowingWaitsThenGivesUp)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    TestDevice d(u"laptop"_s, folder.dir.path(), time);
    auto conflicting = std::make_shared<ConflictingBackend>(std::make_shared<FolderSyncBackend>(folder.dir.path()));
    d.backend->setTarget(conflicting);
    conflicting->conflicts = 4;
    time.clearWaits();
    d.sync();
    EXPECT_EQ(time.waits(),
        (std::vector<std::chrono::milliseconds> { std::chrono::milliseconds(200), std::chrono::milliseconds(400),
            std::chrono::milliseconds(600), std::chrono::milliseconds(800) }));
    EXPECT_TRUE(QFile::exists(folder.file()));

    d.settings->insert(u"themeMode"_s, SyncItem { Json("dark"), time.now() });
    conflicting->conflicts = 5;
    try {
        d.sync();
        ADD_FAILURE() << "the fifth conflict should reach the caller";
    } catch (const SyncConflict& e) {
        EXPECT_EQ(e.toString(), u"SyncConflict: the sync file changed while PELMORA was writing it"_s);
    }
}

TEST(SyncPass, refusesFilesItCannotReadAndChangesNothing)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    struct Case {
        const char* what;
        QByteArray bytes;
        BackupErrorKind kind;
        QString message;
    };
    Json newer = SyncDocument().toJson(u"other"_s, time.now());
    newer["syncVersion"] = 2;
    const Json notSync = Json { { "app", "PELMORA" }, { "kind", "backup" }, { "records", Json::object() } };
    Json badRecords = SyncDocument().toJson(u"other"_s, time.now());
    badRecords.erase("syncVersion");
    const Case cases[] = {
        { "another pass phrase", sealed(SyncDocument().toJson(u"other"_s, time.now()), u"another pass phrase"_s),
            BackupErrorKind::wrongPassphraseOrDamaged, {} },
        { "a newer format", sealed(newer), BackupErrorKind::tooNew,
            u"The sync file was written by a newer PELMORA. Update PELMORA on this device."_s },
        { "not a sync file", sealed(notSync), BackupErrorKind::invalidContent, u"This is not a PELMORA sync file."_s },
        { "records without a version", sealed(badRecords), BackupErrorKind::invalidContent,
            u"The sync file has no version."_s },
    };
    for (const Case& c : cases) {
        Folder folder;
        putFile(folder.file(), c.bytes);
        TestDevice d(u"laptop"_s, folder.dir.path(), time);
        waitForTask(d.posts->upsert(testPost(u"p1"_s, u"mine"_s, time.now())));
        d.settings->insert(u"themeMode"_s, SyncItem { Json("dark"), time.now() });
        const Json before = deviceContent(d);
        const BackupException e = syncFailure<BackupException>(d);
        EXPECT_EQ(e.kind(), c.kind) << c.what;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        EXPECT_EQ(fileBytes(folder.file()), c.bytes) << c.what << ": the file is kept as it was";
        EXPECT_EQ(deviceContent(d), before) << c.what;
        EXPECT_FALSE(d.state->state().has_value()) << c.what << ": the device has not joined";
    }
}

TEST(SyncPass, pausesWhileTheFolderIsGone)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    QTemporaryDir root;
    const QString folder = root.filePath(u"Cloud"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    TestDevice d(u"laptop"_s, folder, time);
    d.settings->insert(u"themeMode"_s, SyncItem { Json("dark"), time.now() });
    d.sync();
    const Json stateBefore = *d.state->state();
    ASSERT_TRUE(QDir(root.path()).rename(u"Cloud"_s, u"Unmounted"_s));
    d.settings->insert(u"themeMode"_s, SyncItem { Json("light"), time.now() });
    const Json before = deviceContent(d);
    const SyncBackendException e = syncFailure<SyncBackendException>(d);
    EXPECT_EQ(
        e.message(), u"The folder %1 is not there. Is the cloud app running and the drive connected?"_s.arg(folder));
    EXPECT_TRUE(e.retryable());
    EXPECT_EQ(deviceContent(d), before);
    EXPECT_EQ(*d.state->state(), stateBefore);
    EXPECT_FALSE(QDir(folder).exists()) << "nothing is created in place of the missing folder";

    ASSERT_TRUE(QDir(root.path()).rename(u"Unmounted"_s, u"Cloud"_s));
    d.sync();
    EXPECT_EQ(openFile(QDir(folder).filePath(syncFileName))["records"]["setting:themeMode"]["v"], "light");
}

TEST(SyncPass, mergesReadableConflictCopiesAndKeepsOthers)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    TestDevice d(u"laptop"_s, folder.dir.path(), time);
    d.sync();
    SyncDocument copy;
    copy.records.insert(u"setting:fromCopy"_s, SyncRecord::of(Json("yes"), time.now(), u"phone"_s));
    const QString readable = QDir(folder.dir.path()).filePath(u"PELMORA (phone).pelmorasync"_s);
    const QString foreign = QDir(folder.dir.path()).filePath(u"PELMORA (old pass phrase).pelmorasync"_s);
    putFile(readable, sealed(copy.toJson(u"phone"_s, time.now())));
    putFile(foreign, sealed(copy.toJson(u"phone"_s, time.now()), u"old pass phrase"_s));
    time.advance(std::chrono::seconds(5));
    d.sync();
    // One new key a pass: the copy under the old pass phrase comes first by name and takes it; the other
    // waits, kept, for the next pass.
    EXPECT_TRUE(QFile::exists(readable));
    EXPECT_TRUE(d.log.contains(u"Not merging PELMORA (phone).pelmorasync: This file needs another key"_s));
    d.sync();
    EXPECT_EQ(d.settings->value(u"fromCopy"_s).value, "yes");
    EXPECT_FALSE(QFile::exists(readable));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(d.log.contains(u"Not merging PELMORA (old pass phrase).pelmorasync: "_s));
}

TEST(SyncPass, triesAgainWhatDidNotLand)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    SyncDocument doc;
    doc.records.insert(u"note:a"_s, SyncRecord::of(Json(1), time.now(), u"phone"_s));
    putFile(folder.file(), sealed(doc.toJson(u"phone"_s, time.now())));
    int applies = 0;
    auto dropping = std::make_shared<CallbackSyncSource>(
        u"note"_s, true, []() -> QCoro::Task<SyncItems> { co_return SyncItems {}; },
        [&applies](QString, std::optional<Json>) -> QCoro::Task<void> {
            ++applies;
            co_return;
        });
    LogLines log;
    SyncEngineOptions options;
    options.clock = time.clock();
    options.delay = time.delay();
    options.log = log.logger(u"sync"_s);
    auto engine = std::make_shared<SyncEngine>(std::make_shared<FolderSyncBackend>(folder.dir.path()),
        std::make_shared<BackupCipher>(testPassphrase), SyncDeviceInfo { u"L"_s, u"linux"_s, u"1"_s, {} }, u"laptop"_s,
        QList<SyncSourcePtr> { dropping }, std::make_shared<MemorySyncStateStore>(), options);
    waitForTask(engine->sync());
    EXPECT_TRUE(log.contains(u"note:a from the sync file did not land here; trying again next time"_s));
    waitForTask(engine->sync());
    EXPECT_EQ(applies, 2);
}

// The pass agrees on the form the source holds after storing: the file's digest when it holds the value
// as it came, its own form's digest when it stores another (an integer for a whole float, members in
// another order, 0.0 for -0.0, which equal each other as numbers but are written otherwise).
TEST(SyncPass, agreesOnTheFormTheSourceStored)
{
    struct Case {
        const char* name;
        const char* inFile;
        const char* stored; // null: as it came
    };
    const Case cases[] = {
        { "as it came", R"({"a":1.5,"b":"x","c":[1,{"d":null}]})", nullptr },
        { "a whole float stored as an integer", R"({"n":2.0})", R"({"n":2})" },
        { "members in another order", R"({"a":1,"b":2})", R"({"b":2,"a":1})" },
        { "minus zero stored as zero", R"({"z":-0.0})", R"({"z":0.0})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTime time;
        time.endWaitsUpTo(std::chrono::minutes(5));
        Folder folder;
        SyncDocument doc;
        doc.records.insert(u"note:a"_s, SyncRecord::of(Json::parse(std::string(c.inFile)), time.now(), u"phone"_s));
        putFile(folder.file(), sealed(doc.toJson(u"phone"_s, time.now())));
        const Json held = Json::parse(std::string(c.stored ? c.stored : c.inFile));
        auto items = std::make_shared<SyncItems>();
        auto notes = std::make_shared<CallbackSyncSource>(
            u"note"_s, true, [items]() -> QCoro::Task<SyncItems> { co_return *items; },
            [items, held](QString id, std::optional<Json> value) -> QCoro::Task<void> {
                if (value)
                    items->insert(id, SyncItem { held, std::nullopt });
                co_return;
            });
        auto state = std::make_shared<MemorySyncStateStore>();
        SyncEngineOptions options;
        options.clock = time.clock();
        options.delay = time.delay();
        auto engine = std::make_shared<SyncEngine>(std::make_shared<FolderSyncBackend>(folder.dir.path()),
            std::make_shared<BackupCipher>(testPassphrase), SyncDeviceInfo { u"L"_s, u"linux"_s, u"1"_s, {} },
            u"laptop"_s, QList<SyncSourcePtr> { notes }, state, options);
        waitForTask(engine->sync());
        const std::optional<Json> kept = waitForTask(state->read());
        ASSERT_TRUE(kept && kept->contains("base") && (*kept)["base"].contains("note:a"));
        EXPECT_EQ(toQString((*kept)["base"]["note:a"].get<std::string>()), syncHash(held));
    }
}

TEST(SyncPass, aJoiningDeviceStoresThePostsOfThePassInOneWrite)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    TestDevice phone(u"phone"_s, folder.dir.path(), time);
    constexpr int count = 30;
    for (int i = 0; i < count; ++i)
        waitForTask(
            phone.posts->upsert(testPost(u"p"_s + QString::number(i), u"words "_s + QString::number(i), time.now())));
    phone.sync();

    TestDevice laptop(u"laptop"_s, folder.dir.path(), time);
    using Op = FaultyFileSystem::Op;
    laptop.sync();
    EXPECT_EQ(laptop.postsDisk->calls(Op::write) + laptop.postsDisk->calls(Op::append), 1);
    EXPECT_EQ(waitForTask(laptop.posts->all()).size(), count);
    EXPECT_EQ(waitForTask(laptop.posts->get(u"p7"_s))->text, u"words 7"_s);
}

TEST(SyncPass, aPostThatCannotBeReadStaysOutAndTheRestLand)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    Folder folder;
    SyncDocument doc;
    doc.records.insert(
        u"post:good"_s, SyncRecord::of(testPost(u"good"_s, u"fine"_s, time.now())->toJson(), time.now(), u"phone"_s));
    doc.records.insert(u"post:bad"_s, SyncRecord::of(Json(7), time.now(), u"phone"_s));
    doc.records.insert(
        u"post:also"_s, SyncRecord::of(testPost(u"also"_s, u"too"_s, time.now())->toJson(), time.now(), u"phone"_s));
    putFile(folder.file(), sealed(doc.toJson(u"phone"_s, time.now())));
    TestDevice laptop(u"laptop"_s, folder.dir.path(), time);
    laptop.sync();
    EXPECT_TRUE(laptop.log.contains(
        u"Could not store post:bad from the sync file: The post \"bad\" in the sync file is not an object."_s));
    EXPECT_TRUE(waitForTask(laptop.posts->get(u"good"_s)));
    EXPECT_TRUE(waitForTask(laptop.posts->get(u"also"_s)));
    EXPECT_FALSE(waitForTask(laptop.posts->get(u"bad"_s)));
}
