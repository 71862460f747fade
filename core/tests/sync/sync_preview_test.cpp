/*
 * Fills a shared folder from one device, then asks a second device, which has not synced yet, what
 * its first pass would do. The tests share an order that matters: the laptop syncs first so that a
 * sync file exists, the clock moves on a minute, and only then does the phone get its content and
 * run preview(). Both devices use the same temporary folder and the same virtual clock, so the
 * phone's items are stamped later than the laptop's. The checks cover which side seeds the join,
 * what would be received, sent or merged, and that the preview leaves no trace.
 */
#include "sync_devices.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// The bytes of every file a device keeps, and of the shared folder: a preview must change none.
QMap<QString, QByteArray> filesUnder(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDir dir(root);
    // Hidden files are listed too, so a leftover dot file also shows up as a difference. The
    // listing stays in this one folder and does not descend into subfolders.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        out.insert(name, fileBytes(dir.filePath(name)));
    return out;
}

ConnectedAccount account(const QString& id, const QString& handle, DateTime at)
{
    return testAccount(id, handle, at);
}

// The same remote account, as two devices connect it.
ConnectedAccount twin(const QString& id, DateTime at)
{
    ConnectedAccount a = testAccount(id, u"me"_s, at);
    // The two devices give the account different local ids, so this shared value is what marks
    // both as one remote account.
    a.config["remoteAccountId"] = "42";
    return a;
}

// Keeps the order of `keys`. The colon is part of the match, so the prefix "account" takes
// "account:a1" but would pass over a key such as "accounts:a1".
QStringList keysOf(const QStringList& keys, const QString& prefix)
{
    QStringList out;
    for (const QString& k : keys) {
        if (k.startsWith(prefix + u':'))
            out << k;
    }
    return out;
}

} // namespace

TEST(SyncJoinPreview, showsBothDirectionsOfAFirstJoinWithoutTouchingAnything)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    QTemporaryDir shared;
    TestDevice laptop(u"laptop"_s, shared.path(), time);
    const DateTime t0 = time.now();
    waitForTask(laptop.accounts->upsert(account(u"a1"_s, u"one"_s, t0)));
    waitForTask(laptop.accounts->upsert(account(u"a2"_s, u"two"_s, t0)));
    waitForTask(laptop.posts->upsert(testPost(u"p1"_s, u"from the laptop"_s, t0, { u"a1"_s })));
    laptop.settings->insert(u"themeMode"_s, SyncItem { Json("dark"), t0 });
    laptop.sync();

    // A phone that already holds three other accounts and a post joins the file.
    time.advance(std::chrono::minutes(1));
    TestDevice phone(u"phone"_s, shared.path(), time);
    for (const char* id : { "b1", "b2", "b3" })
        waitForTask(phone.accounts->upsert(account(QString::fromLatin1(id), QString::fromLatin1(id), time.now())));
    waitForTask(phone.posts->upsert(testPost(u"p2"_s, u"from the phone"_s, time.now(), { u"b1"_s })));
    // The snapshots come after the phone's own upserts, so a difference found later can only come
    // from the previews.
    const QMap<QString, QByteArray> folderBefore = filesUnder(shared.path());
    const QMap<QString, QByteArray> phoneBefore = filesUnder(phone.data.path());
    const Json contentBefore = deviceContent(phone);

    const SyncPreview first = waitForTask(phone.engine->preview());
    // Run again on the same engine, to show that the first preview left nothing behind that would
    // change the answer.
    const SyncPreview second = waitForTask(phone.engine->preview());

    EXPECT_EQ(first.seed, SyncSeed::thisDevice) << "three accounts against two";
    EXPECT_EQ(first.deviceSummary.count, 3);
    EXPECT_EQ(first.fileSummary.count, 2);
    EXPECT_EQ(keysOf(first.received.keys(), u"account"_s), (QStringList { u"account:a1"_s, u"account:a2"_s }));
    EXPECT_EQ(first.receivedOf(u"account"_s), 2);
    EXPECT_EQ(first.receivedOf(u"post"_s), 1);
    EXPECT_EQ(first.receivedOf(u"setting"_s), 1);
    // The phone is the seed, yet it still receives this setting, because it holds no value of its
    // own under that key.
    EXPECT_EQ(first.received.value(u"setting:themeMode"_s), Json("dark"));
    // ASSERT ends the test if the key is absent, since the next line dereferences what is looked
    // up under it. The entry has to exist and hold nothing: that is how a newly arriving item is
    // told from a replaced one.
    ASSERT_TRUE(first.receivedBefore.contains(u"setting:themeMode"_s));
    EXPECT_FALSE(*first.receivedBefore.value(u"setting:themeMode"_s)) << "the phone had no such setting";
    EXPECT_EQ(first.sentOf(u"account"_s), 3);
    EXPECT_EQ(first.sentOf(u"post"_s), 1);
    ASSERT_TRUE(first.sentBefore.contains(u"post:p2"_s));
    EXPECT_FALSE(*first.sentBefore.value(u"post:p2"_s)) << "a new record";
    EXPECT_FALSE(first.sent.contains(u"post:p1"_s)) << "what the file brings is not sent back";
    EXPECT_EQ(first.fromDevices, QStringList { u"Device laptop"_s });
    EXPECT_TRUE(first.merged.isEmpty());

    // The second run saw exactly what the first saw.
    EXPECT_EQ(second.seed, first.seed);
    EXPECT_EQ(second.received.keys(), first.received.keys());
    EXPECT_EQ(second.sentKeys, first.sentKeys);
    EXPECT_EQ(second.fromDevices, first.fromDevices);

    // Nothing reached the file, the phone's stores or its state.
    EXPECT_EQ(filesUnder(shared.path()), folderBefore);
    EXPECT_EQ(filesUnder(phone.data.path()), phoneBefore);
    EXPECT_EQ(deviceContent(phone), contentBefore);
    EXPECT_FALSE(phone.state->state()) << "the engine's state was never written";
    EXPECT_EQ(phone.backend->writes, 0);

    // The real first pass then does what the preview said.
    phone.sync();
    // The phone's b1, b2 and b3 plus the laptop's a1 and a2 make five.
    EXPECT_EQ(waitForTask(phone.accounts->all()).size(), 5);
    EXPECT_TRUE(waitForTask(phone.posts->get(u"p1"_s)));
}

TEST(SyncJoinPreview, followsTheSeedTheStateFixes)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    QTemporaryDir shared;
    TestDevice laptop(u"laptop"_s, shared.path(), time);
    waitForTask(laptop.accounts->upsert(account(u"a1"_s, u"one"_s, time.now())));
    laptop.settings->insert(u"themeMode"_s, SyncItem { Json("dark"), time.now() });
    laptop.sync();

    time.advance(std::chrono::minutes(1));
    TestDevice phone(u"phone"_s, shared.path(), time);
    waitForTask(phone.accounts->upsert(account(u"b1"_s, u"b1"_s, time.now())));
    waitForTask(phone.accounts->upsert(account(u"b2"_s, u"b2"_s, time.now())));
    // This value is at least a minute newer than the laptop's "dark". When the seed is fixed to
    // the file, "dark" is still expected, so the seed outweighs the time stamps here.
    phone.settings->insert(u"themeMode"_s, SyncItem { Json("light"), time.now() });

    struct Case {
        const char* what;
        std::optional<SyncSeed> fixed;
        SyncSeed seed;
        Json theme; ///< what the phone would hold
    };
    // With no seed fixed, the phone's two accounts stand against one in the file, so the pass is
    // expected to choose this device. One phone serves all three cases because a preview changes
    // nothing it holds.
    const Case cases[] = {
        { "the pass chooses", std::nullopt, SyncSeed::thisDevice, Json("light") },
        { "the file's side", SyncSeed::file, SyncSeed::file, Json("dark") },
        { "this device's side", SyncSeed::thisDevice, SyncSeed::thisDevice, Json("light") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phone.state->set(SyncEngine::joinState(c.fixed));
        const SyncPreview preview = waitForTask(phone.engine->preview());
        EXPECT_EQ(preview.seed, c.seed);
        const bool received = preview.received.contains(u"setting:themeMode"_s);
        // Exactly one direction may carry the theme: "dark" comes from the file and is received,
        // while "light" is the phone's own and is sent.
        EXPECT_EQ(received, c.theme == Json("dark"));
        EXPECT_EQ(preview.sent.contains(u"setting:themeMode"_s), c.theme == Json("light"));
        EXPECT_EQ(phone.state->state(), SyncEngine::joinState(c.fixed)) << "the state stays as it was set";
    }
}

TEST(SyncJoinPreview, reportsAccountsBothSidesHold)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    QTemporaryDir shared;
    TestDevice laptop(u"laptop"_s, shared.path(), time);
    waitForTask(laptop.accounts->upsert(twin(u"223e4567-e89b-12d3-a456-426614174000"_s, time.now())));
    laptop.sync();

    time.advance(std::chrono::minutes(1));
    TestDevice phone(u"phone"_s, shared.path(), time);
    waitForTask(phone.accounts->upsert(twin(u"123e4567-e89b-12d3-a456-426614174000"_s, time.now())));
    const SyncPreview preview = waitForTask(phone.engine->preview());
    EXPECT_EQ(preview.merged.size(), 1);
    EXPECT_TRUE(preview.mergedInFile.isEmpty()) << "one of the pair is this device's";
    // The laptop's twin has another id, so a preview that stored it here would make this two.
    EXPECT_EQ(waitForTask(phone.accounts->all()).size(), 1) << "the preview merged nothing here";
}
