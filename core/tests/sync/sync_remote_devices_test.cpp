// Devices keeping in step over network storages: rclone serving WebDAV (behind its conditional front),
// s3rver with conditional writes, s3rver refusing them (plain writes), and an in-memory WebDAV server for
// weak entity tags and refused writes. Passes of two devices run at once where the storage decides
// crossing writes, so that one of them meets 412 and reads and merges again.

#include "remote_sync_peers.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

/// One storage all devices of a test share.
class RemoteStorage {
public:
    // Tests own a storage through a pointer to this base, so deleting it needs a virtual
    // destructor.
    virtual ~RemoteStorage() = default;
    // Asked before start(), so that a machine without the server programs skips the tests instead
    // of failing them.
    virtual bool available() const = 0;
    virtual bool start() = 0;
    /// Backends over the sync file in `folder` (one level: a WebDAV server makes only the last folder).
    virtual SyncBackendFactory backends(LoopbackClients& clients, const QString& folder) = 0;
    /// Whether the storage itself decides which of two crossing writes succeeds.
    virtual bool decidesCrossingWrites() const { return true; }
};

class DavStorage final : public RemoteStorage {
public:
    bool available() const override { return DavPeer::available(); }
    bool start() override { return m_peer.start(); }
    SyncBackendFactory backends(LoopbackClients& clients, const QString& folder) override
    {
        // The address is taken now, so the peer must already be started. The factory keeps its own
        // copy of the string but only a reference to `clients`, which must outlive it.
        const QString url = m_peer.url(folder);
        return [url, &clients]() -> std::shared_ptr<SyncBackend> {
            return std::make_shared<WebDavSyncBackend>(url, clients.make(), DavPeer::password(), DavPeer::user());
        };
    }

private:
    DavPeer m_peer;
};

class S3Storage final : public RemoteStorage {
public:
    explicit S3Storage(QString mode)
        : m_mode(std::move(mode))
    { }
    bool available() const override { return S3Peer::available(); }
    bool start() override { return m_peer.start(m_mode); }
    SyncBackendFactory backends(LoopbackClients& clients, const QString& folder) override
    {
        // Unlike the WebDAV factory, this one captures the storage itself, so the storage must
        // outlive the factory. Folder "PELMORA" becomes "devices/PELMORA" in the bucket.
        return [this, folder, &clients]() -> std::shared_ptr<SyncBackend> {
            return s3Backend(m_peer, u"devices/"_s + folder, clients.make());
        };
    }
    // In "refusing" mode this is false, which keeps the convergence test from running two passes
    // at once.
    bool decidesCrossingWrites() const override { return m_mode == u"conditional"; }

private:
    QString m_mode;
    S3Peer m_peer;
};

// A name that is neither "WebDav" nor "S3" falls through to the refusing S3 server. That is how
// "S3Plain" gets it, and a new parameter without a branch here would silently get it too.
std::unique_ptr<RemoteStorage> storageNamed(const std::string& name)
{
    if (name == "WebDav")
        return std::make_unique<DavStorage>();
    if (name == "S3")
        return std::make_unique<S3Storage>(u"conditional"_s);
    return std::make_unique<S3Storage>(u"refusing"_s);
}

/// Lets writes through only once `reads` reads have been made through any of the wrappers sharing the
/// count: two passes started together then both read before either writes.
class HeldWrites final : public SyncBackend {
public:
    HeldWrites(std::shared_ptr<SyncBackend> target, std::shared_ptr<int> readsMade, int reads)
        : m_target(std::move(target))
        , m_readsMade(std::move(readsMade))
        , m_reads(reads)
    { }
    QCoro::Task<std::optional<SyncBlob>> read() override
    {
        // The copy lives in the coroutine's frame and keeps the wrapped backend alive while its
        // read is suspended.
        const auto target = m_target;
        auto blob = co_await target->read();
        // Counted once the read has finished, not when it starts, so a released write knows that
        // the other device already holds its view of the file.
        ++*m_readsMade;
        co_return blob;
    }
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override
    {
        // Counted on entry, so writes that the storage goes on to refuse are included.
        ++writes;
        // Gives the event loop a turn each time round, which lets the other device's read finish.
        // The count never falls, so once it reaches the limit later writes go straight through. A
        // lone pass with a limit of 2 that reads once would wait here without end.
        while (*m_readsMade < m_reads)
            co_await nextLoopTurn();
        const auto target = m_target;
        co_return co_await target->write(bytes, expected);
    }
    QCoro::Task<void> check() override { return m_target->check(); }
    bool atomicWrites() const override { return m_target->atomicWrites(); }

    int writes = 0;

private:
    std::shared_ptr<SyncBackend> m_target;
    std::shared_ptr<int> m_readsMade;
    int m_reads;
};

// Turns a failed pass into its message, so that one device's failure does not hide the other's
// result. The engine is taken by value: the coroutine's own share keeps it alive until the pass
// ends.
QCoro::Task<QString> syncOutcome(std::shared_ptr<SyncEngine> engine)
{
    try {
        co_await engine->sync();
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

/// Passes of the devices at once; the failures' messages (empty for a pass that succeeded).
std::vector<QString> syncTogether(const std::vector<TestDevice*>& devices)
{
    // A QCoro task starts running as soon as it is made, so each pass gets to its first suspension
    // inside this loop. None is waited for until all of them have started, which is what makes
    // them overlap.
    std::vector<QCoro::Task<QString>> passes;
    for (TestDevice* d : devices)
        passes.push_back(syncOutcome(d->engine));
    return runTogether(std::move(passes));
}

/// The JSON with every object's keys in order: devices that hold the same records in another order agree.
Json sortedKeys(const Json& value)
{
    // Array items keep their places, since order carries meaning there. Only their contents are
    // put in order.
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value)
            out.push_back(sortedKeys(item));
        return out;
    }
    if (!value.is_object())
        return value;
    // The map orders the keys and the new object is filled in that order, so {"b":1,"a":2} and
    // {"a":2,"b":1} both come out as {"a":2,"b":1}. The recursion ends at values that are neither
    // array nor object.
    std::map<std::string, Json> sorted;
    for (auto it = value.begin(); it != value.end(); ++it)
        sorted.emplace(it.key(), sortedKeys(it.value()));
    Json out = Json::object();
    for (auto& [key, item] : sorted)
        out[key] = std::move(item);
    return out;
}

QStringList postTexts(TestDevice& d)
{
    QStringList texts;
    for (const PostPtr& p : waitForTask(d.posts->all()))
        texts << p->id + u'=' + p->text;
    // The order in which a device returns its posts is not under test, so it is removed before
    // lists are compared.
    texts.sort();
    return texts;
}

// The test parameter names the storage. A test adds its devices with add(), and they all reach the
// same server.
class SyncOverNetwork : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        storage = storageNamed(GetParam());
        // The skip returns from SetUp, so nothing is started and the test body does not run.
        if (!storage->available())
            GTEST_SKIP() << "rclone or node is not installed (tools/setup installs them)";
        ASSERT_TRUE(storage->start());
        time.endWaitsUpTo(std::chrono::minutes(5));
    }
    // Devices go first, while the storage and clients that their factories refer to still exist.
    void TearDown() override { devices.clear(); }

    TestDevice& add(const QString& id, const QString& folder = u"PELMORA"_s)
    {
        // Each device is allocated on its own, so the returned reference stays valid while the
        // vector grows. It ends with devices.clear().
        devices.push_back(std::make_unique<TestDevice>(id, storage->backends(clients, folder), time));
        return *devices.back();
    }

    // Members are destroyed in reverse order, so `devices`, declared last, is gone before the
    // storage and the clients.
    LoopbackClients clients;
    std::unique_ptr<RemoteStorage> storage;
    VirtualTime time;
    std::vector<std::unique_ptr<TestDevice>> devices;
};

/// The storages that decide which of two crossing writes succeeds (plain writes: the later one wins, and a
/// claim cannot be settled).
class SyncOverDecidingStorage : public SyncOverNetwork { };

} // namespace

TEST_P(SyncOverNetwork, devicesConvergeWithEveryEditKept)
{
    const bool together = storage->decidesCrossingWrites();
    // The seed fixes every random choice, so a failing run can be repeated exactly.
    for (quint32 seed = 1; seed <= 2; ++seed) {
        devices.clear();
        // Each seed in a folder of its own on the same server.
        for (const QString& id : { u"laptop"_s, u"phone"_s, u"tablet"_s })
            add(id, u"PELMORA-%1"_s.arg(seed));
        // All three devices join before the first edit, so what follows tests ordinary passes
        // rather than first joins.
        for (auto& d : devices)
            d->sync();

        QRandomGenerator random(seed);
        std::map<QString, QString> expected; // post id → text of its last edit
        // Index of the device that wrote each post. Only that device edits or deletes it, so a
        // post never has rival edits and `expected` can name one right text.
        std::map<QString, int> owner;
        std::map<QString, int> settings;
        int serial = 0;
        QStringList trace;
        for (int step = 0; step < 36; ++step) {
            // Every step gets a time of its own. For a setting, which any device may change, the
            // last value set is therefore also the one with the newest stamp.
            time.advance(std::chrono::seconds(7));
            const int who = int(random.bounded(3));
            TestDevice& d = *devices[std::size_t(who)];
            // Out of 100 draws, 20 sync, 15 sync two devices together, 20 write a post, 20 edit or
            // delete one and 25 change a setting. On a storage that cannot decide crossing writes,
            // the draws from 20 to 34 fall through to writing a post, which makes that 35.
            const int op = int(random.bounded(100));
            if (op < 20) {
                d.sync();
                trace << d.id + u" syncs"_s;
            } else if (op < 35 && together) {
                // Adds 1 or 2 modulo 3, so a device is never paired with itself: for who = 2 the
                // other is 0 or 1.
                TestDevice& other = *devices[std::size_t((who + 1 + int(random.bounded(2))) % 3)];
                for (const QString& failure : syncTogether({ &d, &other }))
                    EXPECT_EQ(failure, QString()) << "seed " << seed;
                trace << d.id + u" and "_s + other.id + u" sync together"_s;
            } else if (op < 55) {
                const QString id = u"post-%1"_s.arg(++serial);
                const QString text = u"text %1 by %2"_s.arg(serial).arg(d.id);
                waitForTask(d.posts->upsert(testPost(id, text, time.now())));
                expected[id] = text;
                owner[id] = who;
                trace << d.id + u" writes "_s + id;
            } else if (op < 75) {
                QList<PostPtr> mine;
                // The device also holds posts received from others, so they are filtered by owner.
                // Every post was entered in `owner` when it was written, so the lookup does not
                // invent an entry.
                for (const PostPtr& p : waitForTask(d.posts->all())) {
                    if (owner[p->id] == who)
                        mine.push_back(p);
                }
                // With no post of its own left, the device does nothing in this step, though the
                // clock has already moved.
                if (mine.isEmpty())
                    continue;
                const PostPtr p = mine[int(random.bounded(mine.size()))];
                // One time in four the chosen post is deleted instead of edited. It also leaves
                // `expected`, so a deleted post that another device brings back fails the
                // comparison.
                if (random.bounded(4) == 0) {
                    waitForTask(d.posts->delete_(p->id));
                    expected.erase(p->id);
                    trace << d.id + u" deletes "_s + p->id;
                } else {
                    // Posts are shared as const objects, so an edit stores a changed copy under
                    // the same id. The serial number makes each text unique, so an older version
                    // cannot pass for the last edit.
                    PostChanges changes;
                    changes.text = u"edit %1 by %2"_s.arg(++serial).arg(d.id);
                    changes.updatedAt = time.now().toLocal();
                    waitForTask(d.posts->upsert(std::make_shared<const Post>(p->copyWith(changes))));
                    expected[p->id] = *changes.text;
                    trace << d.id + u" edits "_s + p->id;
                }
            } else {
                // Three keys shared by all devices, so settings do collide, unlike posts.
                const QString key = u"setting%1"_s.arg(random.bounded(3));
                d.settings->insert(key, SyncItem { Json(++serial), time.now() });
                settings[key] = serial;
                trace << d.id + u" sets "_s + key;
            }
        }
        // One round is not enough. The laptop syncs first and cannot see what the phone and tablet
        // upload after it; the second round brings it their changes.
        for (int round = 0; round < 2; ++round) {
            for (auto& d : devices) {
                time.advance(std::chrono::seconds(7));
                d->sync();
            }
        }
        const std::string context = "seed " + std::to_string(seed) + ": " + trace.join(u"\n"_s).toStdString();
        QStringList wanted;
        for (const auto& [id, text] : expected)
            wanted << id + u'=' + text;
        // The map's order by id is not the order of the joined strings: "post-1" comes before
        // "post-10", but "post-10=" sorts before "post-1=" because '0' is less than '='.
        // postTexts() sorts the joined strings, so this list must too.
        wanted.sort();
        const Json first = sortedKeys(deviceContent(*devices[0]));
        for (auto& d : devices) {
            EXPECT_EQ(postTexts(*d), wanted) << d->id.toStdString() << "\n" << context;
            EXPECT_EQ(sortedKeys(deviceContent(*d)), first) << d->id.toStdString() << "\n" << context;
        }
        // Looking at the first device is enough, as the loop above has compared the others with
        // it.
        for (const auto& [key, value] : settings)
            EXPECT_EQ(first["settings"][toStd(key)], Json(value)) << context;
        if (HasFailure())
            break;
    }
}

TEST_P(SyncOverDecidingStorage, aCrossingWriteIsReadAgainAndMergedNeverOverwritten)
{
    TestDevice& laptop = add(u"laptop"_s);
    TestDevice& phone = add(u"phone"_s);
    // These passes create the file and bring both devices level with it, so that the writes below
    // replace a version both have read.
    laptop.sync();
    phone.sync();
    // Starts at zero after the first passes, so their reads do not count. Both wrappers must share
    // this one counter: with separate ones, each would wait for a second read that its own device
    // need not make.
    auto readsMade = std::make_shared<int>(0);
    auto laptopWrites = std::make_shared<HeldWrites>(laptop.backend->target(), readsMade, 2);
    auto phoneWrites = std::make_shared<HeldWrites>(phone.backend->target(), readsMade, 2);
    laptop.backend->setTarget(laptopWrites);
    phone.backend->setTarget(phoneWrites);

    time.advance(std::chrono::seconds(30));
    waitForTask(laptop.posts->upsert(testPost(u"from-laptop"_s, u"written on the laptop"_s, time.now())));
    waitForTask(phone.posts->upsert(testPost(u"from-phone"_s, u"written on the phone"_s, time.now())));
    laptop.settings->insert(u"theme"_s, SyncItem { Json("dark"), time.now() });
    for (const QString& failure : syncTogether({ &laptop, &phone }))
        EXPECT_EQ(failure, QString());
    // Both read before either wrote: one write was refused, and that device read, merged and wrote again.
    EXPECT_EQ(laptopWrites->writes + phoneWrites->writes, 3);
    // The device that wrote first learns of the other's post at its next pass.
    laptop.sync();
    // The wrappers are still in place, but the count has passed 2, so these passes are not held
    // up.
    phone.sync();
    const QStringList both { u"from-laptop=written on the laptop"_s, u"from-phone=written on the phone"_s };
    EXPECT_EQ(postTexts(laptop), both);
    EXPECT_EQ(postTexts(phone), both);
    EXPECT_EQ(phone.settings->value(u"theme"_s).value, Json("dark"));
}

TEST_P(SyncOverDecidingStorage, exactlyOneDevicePublishesAScheduledPost)
{
    for (const QString& id : { u"laptop"_s, u"phone"_s, u"tablet"_s }) {
        add(id).backend->yields = true;
    }
    const DateTime due = time.now().add(std::chrono::minutes(10));
    const PostPtr post = testPost(u"scheduled"_s, u"hello"_s, time.now(), {}, PostStatus::scheduled, due);
    waitForTask(devices[0]->posts->upsert(post));
    // The laptop uploads the post first, so the others receive it in the first round, and every
    // device knows it well before it is due.
    for (int round = 0; round < 2; ++round) {
        for (auto& d : devices)
            d->sync();
    }
    time.advance(std::chrono::minutes(10));
    // All three ask before any answer is awaited, so their claims compete for the same file.
    std::vector<QCoro::Task<bool>> asks;
    for (auto& d : devices)
        asks.push_back(d->engine->mayPublish(post, true));
    const std::vector<bool> answers = runTogether(std::move(asks));
    // An ASSERT, because the search below needs a true answer to find.
    ASSERT_EQ(std::count(answers.begin(), answers.end(), true), 1);
    // Answers come in the order of `devices`, so the position of the true one is the publisher's
    // index: {false, true, false} gives 1.
    const std::size_t publisher = std::size_t(std::find(answers.begin(), answers.end(), true) - answers.begin());
    // Asking again must not move the claim: the publisher is still told yes and the others no.
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(waitForTask(devices[i]->engine->mayPublish(post, true)), i == publisher) << i;
}

TEST_P(SyncOverNetwork, aPlainStoreSaysItsWritesAreNotAtomic)
{
    TestDevice& laptop = add(u"laptop"_s);
    laptop.sync();
    // Asked after a pass, when the backend has already met the server's answer to a write. Of the
    // three parameters, "S3Plain" is the one where false is expected.
    EXPECT_EQ(laptop.backend->target()->atomicWrites(), storage->decidesCrossingWrites());
}

namespace {

// GoogleTest appends this to the test's name, as in "devicesConvergeWithEveryEditKept/WebDav".
// Such names must be unique and made of ASCII letters and digits, so a parameter may not contain
// spaces or dashes.
std::string storageName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Storages, SyncOverNetwork, ::testing::Values("WebDav", "S3", "S3Plain"), storageName);
// "S3Plain" is left out, since its server does not decide between crossing writes. The strings
// must match the branches of storageNamed().
INSTANTIATE_TEST_SUITE_P(Storages, SyncOverDecidingStorage, ::testing::Values("WebDav", "S3"), storageName);

namespace {

// The same arrangement over a WebDAV server inside the test process, whose entity tags and answers
// a test can change between passes.
class SyncOverDavFake : public ::testing::Test {
protected:
    SyncOverDavFake() { time.endWaitsUpTo(std::chrono::minutes(5)); }
    void TearDown() override { devices.clear(); }

    TestDevice& add(const QString& id)
    {
        // The factory captures the fixture, so a device must not outlive it.
        SyncBackendFactory factory
            = [this]() -> std::shared_ptr<SyncBackend> { return dav.backend(u"Sync"_s, clients.make()); };
        devices.push_back(std::make_unique<TestDevice>(id, factory, time));
        return *devices.back();
    }
    // A missing file and an empty one both come back as empty bytes, so a test has to check for
    // content before it compares.
    QByteArray fileOnServer() const { return dav.file("/Sync/PELMORA.pelmorasync").value_or(QByteArray()); }

    LoopbackClients clients;
    DavFake dav;
    VirtualTime time;
    std::vector<std::unique_ptr<TestDevice>> devices;
};

} // namespace

TEST_F(SyncOverDavFake, weakTagsMeanAWriterMeets412UntilAStrongTagComes)
{
    // If-Match compares entity tags strongly, and a weak tag never matches that way. Such a tag
    // therefore cannot serve as the version a write expects.
    dav.tags = DavFake::Tags::weak;
    TestDevice& laptop = add(u"laptop"_s);
    TestDevice& phone = add(u"phone"_s);
    waitForTask(laptop.posts->upsert(testPost(u"p1"_s, u"first"_s, time.now())));
    laptop.sync(); // creates the file: there was none, so "If-None-Match: *" holds
    const QByteArray written = fileOnServer();
    ASSERT_FALSE(written.isEmpty());

    // The file is there but has no usable version: every write expecting no file is refused.
    try {
        phone.sync();
        ADD_FAILURE() << "a pass wrote over a file whose version it could not know";
    } catch (const SyncConflict& e) {
        EXPECT_EQ(e.toString(), u"SyncConflict: the sync file changed while PELMORA was writing it"_s);
    }
    // Each refusal makes the pass start over, and after the fifth refused write it gives up with
    // SyncConflict.
    EXPECT_EQ(phone.backend->writes, 5);
    EXPECT_EQ(fileOnServer(), written);

    dav.tags = DavFake::Tags::strong;
    // The same phone carries on after its failed pass. It syncs before the laptop so that p1 and
    // p2 are both in the file when the laptop reads it.
    waitForTask(phone.posts->upsert(testPost(u"p2"_s, u"second"_s, time.now())));
    phone.sync();
    laptop.sync();
    const QStringList both { u"p1=first"_s, u"p2=second"_s };
    EXPECT_EQ(postTexts(laptop), both);
    EXPECT_EQ(postTexts(phone), both);
}

TEST_F(SyncOverDavFake, aRefusedWriteFailsThePassAndLosesNothing)
{
    // Only the 403 message has a place for the folder's address. Of these answers, the lock (423)
    // alone is expected to be worth retrying.
    const struct {
        int status;
        QString message;
        bool retryable;
    } cases[] = {
        { 403, u"Could not write the sync file (HTTP 403): this account may not use %1"_s, false },
        { 423, u"Could not write the sync file (HTTP 423): the file is locked on the server; try again in a moment"_s,
            true },
        { 507, u"Could not write the sync file (HTTP 507): the account is out of storage space"_s, false },
        // The password was revoked after the pass read the file.
        { 401, u"Could not write the sync file (HTTP 401): the username or app password is wrong"_s, false },
    };
    TestDevice& laptop = add(u"laptop"_s);
    TestDevice& phone = add(u"phone"_s);
    laptop.sync();
    phone.sync();
    int serial = 0;
    for (const auto& c : cases) {
        time.advance(std::chrono::minutes(1));
        // A new post for each case gives the pass something to write, and lets the last check look
        // for this case's own id.
        const QString id = u"post-%1"_s.arg(++serial);
        waitForTask(laptop.posts->upsert(testPost(id, u"kept"_s, time.now())));
        // Taken after the upsert, so the waiting post is part of what the failed pass must leave
        // in place.
        const Json before = deviceContent(laptop);
        const QByteArray file = fileOnServer();
        int reads = 0;
        // Returning nullopt hands the request to the server's usual handling, so reads still work
        // and only PUT is refused. The hook refers to `reads`, which lives for one turn of the
        // loop, so it has to be removed before the turn ends.
        dav.before = [&](const ReceivedRequest& r) -> std::optional<Behaviour> {
            if (r.method == "GET")
                ++reads;
            if (r.method == "PUT")
                return Behaviour::reply(c.status, "no");
            return std::nullopt;
        };
        try {
            laptop.sync();
            ADD_FAILURE() << "the pass succeeded against " << c.status;
        } catch (const SyncBackendException& e) {
            EXPECT_EQ(e.message(), c.message.arg(dav.url(u"Sync/"_s)));
            EXPECT_EQ(e.retryable(), c.retryable) << c.status;
        }
        // Exactly one read also shows that these refusals are not treated like a 412, after which
        // the pass would read the file again.
        EXPECT_EQ(reads, 1) << "the pass read the file first";
        EXPECT_EQ(deviceContent(laptop), before) << c.status;
        EXPECT_EQ(fileOnServer(), file) << c.status;

        // Once the storage takes writes again, the post goes out.
        dav.before = {};
        laptop.sync();
        phone.sync();
        EXPECT_TRUE(postTexts(phone).contains(id + u"=kept"_s)) << c.status;
    }
}

namespace {

/// A bucket in memory on a loopback socket, deciding if-match and if-none-match as Amazon S3 does;
/// `refusal` answers every write in its place while set.
class S3Fake {
public:
    S3Fake()
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) {
            // The query is cut off, so objects are stored by path alone. With path-style addresses
            // that is the bucket followed by the object's name.
            const QByteArray key = r.target.split('?').first();
            if (r.method == "GET") {
                const auto it = m_objects.constFind(key);
                if (it == m_objects.cend())
                    return Behaviour::reply(404, "<Error><Code>NoSuchKey</Code></Error>");
                return Behaviour::reply(200, it->first, { { "ETag", it->second } });
            }
            if (r.method != "PUT")
                return Behaviour::reply(501, "<Error><Code>NotImplemented</Code></Error>");
            // Comes after the GET branch, so a pass can still read the object while its writes are
            // refused.
            if (refusal)
                return *refusal;
            const auto it = m_objects.constFind(key);
            const bool exists = it != m_objects.cend();
            const QByteArray ifMatch = r.header("if-match");
            // A write is refused when it expects no object and there is one, or when it names a
            // tag that is not the current one. If "t2" is stored, a write expecting "t1" gets 412,
            // and so does one naming any tag when nothing is stored. Without either header the
            // write goes through.
            if ((r.header("if-none-match") == "*" && exists)
                || (!ifMatch.isEmpty() && (!exists || ifMatch != it->second)))
                return Behaviour::reply(412, "<Error><Code>PreconditionFailed</Code></Error>");
            // The quotes belong to the tag. The counter gives every write a new one, even when the
            // bytes are the same, so an outdated expectation is noticed.
            const QByteArray tag = "\"t" + QByteArray::number(++m_serial) + '"';
            m_objects.insert(key, { r.body, tag });
            return Behaviour::reply(200, {}, { { "ETag", tag } });
        });
    }
    QString endpoint() const { return m_server.url().toString(); }
    QByteArray object() const { return m_objects.value("/notes/PELMORA.pelmorasync").first; }

    std::optional<Behaviour> refusal;

private:
    LoopbackServer m_server;
    QMap<QByteArray, std::pair<QByteArray, QByteArray>> m_objects;
    int m_serial = 0;
};

} // namespace

TEST(SyncOverS3Fake, aRefusedWriteFailsThePassAndLosesNothing)
{
    const struct {
        int status;
        QByteArray code;
        QString message;
        bool retryable;
    } cases[] = {
        { 403, "AccessDenied",
            u"Could not write the sync file (HTTP 403): the key may not read and write in bucket \"notes\""_s, false },
        // The key was revoked after the pass read the file.
        { 403, "InvalidAccessKeyId", u"Could not write the sync file (HTTP 403): the access key ID is not recognised"_s,
            false },
        { 503, "SlowDown", u"Could not write the sync file (HTTP 503): SlowDown"_s, true },
        { 507, QByteArray(), u"Could not write the sync file (HTTP 507)"_s, false },
    };
    LoopbackClients clients;
    S3Fake store;
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    // Captures by reference, so the clients and the store must outlive the devices made with this
    // factory.
    const SyncBackendFactory factory = [&]() -> std::shared_ptr<SyncBackend> {
        return std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s, store.endpoint(),
            QString(), clients.make(), std::nullopt, u"secret"_s);
    };
    std::vector<std::unique_ptr<TestDevice>> devices;
    devices.push_back(std::make_unique<TestDevice>(u"laptop"_s, factory, time));
    devices.push_back(std::make_unique<TestDevice>(u"phone"_s, factory, time));
    TestDevice& laptop = *devices[0];
    TestDevice& phone = *devices[1];
    laptop.sync();
    phone.sync();
    int serial = 0;
    for (const auto& c : cases) {
        time.advance(std::chrono::minutes(1));
        const QString id = u"post-%1"_s.arg(++serial);
        waitForTask(laptop.posts->upsert(testPost(id, u"kept"_s, time.now())));
        const Json before = deviceContent(laptop);
        const QByteArray object = store.object();
        // Without a code the body is empty, and the expected message stops after the status, as in
        // "(HTTP 507)". The two 403 cases differ only in this code and must give different
        // messages.
        const QByteArray body = c.code.isEmpty() ? QByteArray() : "<Error><Code>" + c.code + "</Code></Error>";
        store.refusal = Behaviour::reply(c.status, body);
        try {
            laptop.sync();
            ADD_FAILURE() << "the pass succeeded against " << c.status;
        } catch (const SyncBackendException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.retryable(), c.retryable) << c.status;
        }
        // A backend that took this refusal for missing support of conditional writes would answer
        // false here, and later writes could replace another device's work.
        EXPECT_TRUE(laptop.backend->target()->atomicWrites()) << "a refusal is no reason to write plainly";
        EXPECT_EQ(deviceContent(laptop), before) << c.status;
        EXPECT_EQ(store.object(), object) << c.status;

        store.refusal.reset();
        laptop.sync();
        phone.sync();
        EXPECT_TRUE(postTexts(phone).contains(id + u"=kept"_s)) << c.status;
    }
    // Ends the devices while the store, the clients and the clock still exist. `laptop` and
    // `phone` refer to nothing after this.
    devices.clear();
}
