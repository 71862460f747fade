// Exactly one device publishes a scheduled post while the storage goes away, answers 503, comes back,
// loses writes or serves an old file, and while devices restart at any moment.

#include "sync_devices.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// The random rounds draw from the first five.
enum class OutageMode { ok, down, busy, lostWrites, oldReads, refusedWrites, lostThenDown };

/// A storage that fails the way a test says: gone, 503, writes acknowledged and dropped, or reads of
/// the file as it was one write ago.
class OutageBackend final : public SyncBackend {
public:
    explicit OutageBackend(std::shared_ptr<SyncBackend> target)
        : m_target(std::move(target))
    { }
    OutageMode mode = OutageMode::ok;

    QCoro::Task<std::optional<SyncBlob>> read() override
    {
        fail();
        if (mode == OutageMode::oldReads && m_previous)
            co_return m_previous;
        const auto target = m_target;
        co_return co_await target->read();
    }
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override
    {
        fail();
        if (mode == OutageMode::refusedWrites)
            throw SyncBackendException(u"The storage answered 503 (busy)."_s, true);
        if (mode == OutageMode::lostWrites)
            co_return u"lost-%1"_s.arg(++m_lost);
        if (mode == OutageMode::lostThenDown) {
            // Acknowledged, dropped, and the storage is gone before anything reads it back.
            mode = OutageMode::down;
            co_return u"lost-%1"_s.arg(++m_lost);
        }
        const auto target = m_target;
        m_previous = co_await target->read();
        co_return co_await target->write(bytes, expected);
    }
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override
    {
        fail();
        return m_target->conflictCopies();
    }
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override
    {
        return m_target->removeConflictCopy(std::move(copy));
    }
    QCoro::Task<void> check() override { return m_target->check(); }

private:
    void fail() const
    {
        if (mode == OutageMode::down)
            throw SyncBackendException(u"The storage cannot be reached."_s, true);
        if (mode == OutageMode::busy)
            throw SyncBackendException(u"The storage answered 503 (busy)."_s, true);
    }
    std::shared_ptr<SyncBackend> m_target;
    std::optional<SyncBlob> m_previous;
    int m_lost = 0;
};

struct OutageDevice {
    std::unique_ptr<TestDevice> device;
    std::shared_ptr<OutageBackend> storage;
    std::optional<DateTime> publishedAt;
    bool publishShared = false;
};

struct OutageGroup {
    VirtualTime time;
    QTemporaryDir shared;
    std::vector<OutageDevice> all;

    explicit OutageGroup(int count, bool atomic = false)
    {
        time.endWaitsUpTo(std::chrono::minutes(5));
        const QStringList names { u"laptop"_s, u"phone"_s, u"tablet"_s };
        for (int i = 0; i < count; ++i) {
            OutageDevice d;
            d.device = std::make_unique<TestDevice>(names[i], shared.path(), time);
            d.storage = std::make_shared<OutageBackend>(std::make_shared<FolderSyncBackend>(shared.path()));
            d.device->backend->setTarget(d.storage);
            d.device->backend->atomic = atomic;
            d.device->backend->yields = true;
            all.push_back(std::move(d));
        }
    }
    bool trySync(OutageDevice& d)
    {
        try {
            d.device->sync();
            if (d.publishedAt && d.storage->mode == OutageMode::ok)
                d.publishShared = true;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool scheduledHere(OutageDevice& d, const QString& postId)
    {
        const PostPtr p = waitForTask(d.device->posts->get(postId));
        return p && p->status == PostStatus::scheduled;
    }
    /// What the scheduler does with a yes: publish (unless the networks show the post already), and record
    /// the post as published.
    void publish(OutageDevice& d, const PostPtr& post, bool sent = true)
    {
        Post done = *post;
        done.status = PostStatus::published;
        done.updatedAt = time.now().toLocal();
        waitForTask(d.device->posts->upsert(std::make_shared<const Post>(std::move(done))));
        if (sent)
            d.publishedAt = time.now();
    }
};

} // namespace

TEST(SyncClaimsOutage, onePublisherWhateverTheStorageDoes)
{
    const quint32 rounds = 40;
    int publishers = 0;
    int kills = 0;
    int asks = 0;
    int together = 0;
    int staleYes = 0;
    int foundOut = 0;
    for (quint32 seed = 1; seed <= rounds; ++seed) {
        QRandomGenerator random(seed);
        // Half the rounds over a storage that says it refuses stale writes itself.
        OutageGroup group(int(2 + random.bounded(2)), seed % 2 == 0);
        const DateTime due = group.time.now().add(std::chrono::minutes(int(random.bounded(20))));
        const PostPtr post
            = testPost(u"post-%1"_s.arg(seed), u"hello"_s, group.time.now(), {}, PostStatus::scheduled, due);
        waitForTask(group.all[0].device->posts->upsert(post));
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& d : group.all) {
                if (random.bounded(4) != 0)
                    group.trySync(d);
            }
        }

        const auto ask = [&](std::vector<std::size_t> which) {
            std::vector<QCoro::Task<bool>> tasks;
            std::vector<std::size_t> asked;
            for (std::size_t i : which) {
                if (group.time.now().isBefore(due) || !group.scheduledHere(group.all[i], post->id))
                    continue;
                tasks.push_back(group.all[i].device->engine->mayPublish(post, true));
                asked.push_back(i);
            }
            asks += int(asked.size());
            together += asked.size() > 1 ? 1 : 0;
            const std::vector<bool> answers = runTogether(std::move(tasks));
            for (std::size_t k = 0; k < answers.size(); ++k) {
                if (!answers[k])
                    continue;
                if (group.all[asked[k]].storage->mode != OutageMode::ok)
                    ++staleYes;
                // A device that took the post over looks on the networks first, and finds it there when
                // another device published it already.
                const bool out = std::any_of(group.all.begin(), group.all.end(),
                    [](const OutageDevice& d) { return d.publishedAt.has_value(); });
                const bool found = out && group.all[asked[k]].device->engine->tookOver(post->id);
                foundOut += found ? 1 : 0;
                group.publish(group.all[asked[k]], post, !found);
                group.trySync(group.all[asked[k]]);
            }
        };

        for (int step = 0; step < 40; ++step) {
            group.time.advance(std::chrono::seconds(random.bounded(6 * 60)));
            // The storage fails for everyone or for one device.
            const auto mode = OutageMode(random.bounded(5));
            if (random.bounded(3) == 0) {
                for (auto& d : group.all)
                    d.storage->mode = mode;
            } else {
                group.all[random.bounded(quint32(group.all.size()))].storage->mode = mode;
            }
            // A device that has published shares it within ten minutes: one that stays silent for half an
            // hour after its claim counts as gone, and another may take over.
            for (auto& d : group.all) {
                if (d.publishedAt && !d.publishShared && group.time.now() - *d.publishedAt > std::chrono::minutes(10)) {
                    d.storage->mode = OutageMode::ok;
                    group.trySync(d);
                }
            }
            const quint32 action = random.bounded(10);
            if (action < 3) {
                group.trySync(group.all[random.bounded(quint32(group.all.size()))]);
            } else if (action < 4) {
                // A restart: the engine forgets its last document and remembered refusals.
                group.all[random.bounded(quint32(group.all.size()))].device->build(group.time);
                ++kills;
            } else if (action < 7) {
                ask({ std::size_t(random.bounded(quint32(group.all.size()))) });
            } else {
                std::vector<std::size_t> everyone;
                for (std::size_t i = 0; i < group.all.size(); ++i)
                    everyone.push_back(i);
                std::shuffle(everyone.begin(), everyone.end(), std::mt19937(random.generate()));
                ask(everyone);
            }
        }
        // The storage comes back for good: the post goes out, once.
        for (auto& d : group.all)
            d.storage->mode = OutageMode::ok;
        for (int lap = 0; lap < 3; ++lap) {
            group.time.advance(std::chrono::minutes(31));
            for (auto& d : group.all)
                group.trySync(d);
            std::vector<std::size_t> everyone;
            for (std::size_t i = 0; i < group.all.size(); ++i)
                everyone.push_back(i);
            ask(everyone);
        }
        std::set<QString> who;
        for (auto& d : group.all) {
            if (d.publishedAt)
                who.insert(d.device->id);
        }
        EXPECT_EQ(who.size(), 1u) << "seed " << seed;
        publishers += int(who.size());
    }
    std::cout << "rounds " << rounds << ", asks " << asks << " (" << together << " at once), restarts " << kills
              << ", yes with the storage failing " << staleYes << ", take-overs that found the post out " << foundOut
              << ", publishers " << publishers << "\n";
}

TEST(SyncClaimsOutage, aStaleStateTakesNothingOver)
{
    // The holder was last seen long ago and the post is overdue, but the file cannot be checked: the
    // other device waits, and says why.
    OutageGroup group(2);
    OutageDevice& holder = group.all[0];
    OutageDevice& other = group.all[1];
    const PostPtr post = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
    waitForTask(holder.device->posts->upsert(post));
    group.trySync(holder);
    group.trySync(other);
    group.time.advance(std::chrono::minutes(45));
    ASSERT_TRUE(group.trySync(other));
    for (auto& d : group.all)
        d.storage->mode = OutageMode::down;
    EXPECT_FALSE(waitForTask(other.device->engine->mayPublish(post, true)));
    EXPECT_TRUE(other.device->engine->waitsForSyncFile(post->id));
    EXPECT_TRUE(other.device->log.contains(u"Not publishing p yet: the sync file cannot be reached"_s));
    // The holder's placeholder is not a written decision either, and its time for one has run out.
    EXPECT_FALSE(waitForTask(holder.device->engine->mayPublish(post, true)));
    for (auto& d : group.all)
        d.storage->mode = OutageMode::ok;
    EXPECT_TRUE(waitForTask(other.device->engine->mayPublish(post, true)));
    EXPECT_FALSE(other.device->engine->waitsForSyncFile(post->id));
    EXPECT_FALSE(waitForTask(holder.device->engine->mayPublish(post, true)));
}

TEST(SyncClaimsOutage, devicesThatNeverSyncedWait)
{
    OutageGroup group(2);
    const PostPtr post = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
    for (auto& d : group.all) {
        waitForTask(d.device->posts->upsert(post));
        d.storage->mode = OutageMode::busy;
    }
    for (auto& d : group.all)
        EXPECT_FALSE(waitForTask(d.device->engine->mayPublish(post, true))) << d.device->id.toStdString();
}

TEST(SyncClaimsOutage, aLostClaimWriteIsNotReliedOn)
{
    OutageGroup group(2);
    OutageDevice& holder = group.all[0];
    OutageDevice& other = group.all[1];
    const PostPtr post = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
    waitForTask(holder.device->posts->upsert(post));
    group.trySync(holder);
    group.time.advance(std::chrono::minutes(45));
    group.trySync(other);
    // Reads work, writes vanish: the take-over never reads back, so it is not relied on, even where the
    // storage claims to refuse stale writes.
    other.storage->mode = OutageMode::lostWrites;
    other.device->backend->atomic = true;
    EXPECT_FALSE(waitForTask(other.device->engine->mayPublish(post, true)));
    EXPECT_TRUE(other.device->log.contains(u"did not read back"_s));
    other.storage->mode = OutageMode::ok;
    group.time.advance(std::chrono::minutes(3));
    EXPECT_TRUE(waitForTask(other.device->engine->mayPublish(post, true)));
}

TEST(SyncClaimsOutage, aPostAFailedPassBroughtInIsNotTakenForThisDevicesOwn)
{
    for (const bool restarted : { false, true }) {
        OutageGroup group(2);
        OutageDevice& laptop = group.all[0];
        OutageDevice& tablet = group.all[1];
        ASSERT_TRUE(group.trySync(laptop));
        ASSERT_TRUE(group.trySync(tablet));
        const PostPtr post
            = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
        waitForTask(laptop.device->posts->upsert(post));
        ASSERT_TRUE(group.trySync(laptop));
        // The tablet takes the post in from the file, but its own write fails: its last view of the file
        // does not hold the post, and no pass of its own agreed on it.
        waitForTask(tablet.device->posts->upsert(
            testPost(u"q"_s, u"its own"_s, group.time.now(), {}, PostStatus::draft, std::nullopt)));
        tablet.storage->mode = OutageMode::refusedWrites;
        EXPECT_FALSE(group.trySync(tablet));
        ASSERT_TRUE(waitForTask(tablet.device->posts->get(u"p"_s)));
        if (restarted)
            tablet.device->build(group.time);
        tablet.storage->mode = OutageMode::down;
        EXPECT_FALSE(waitForTask(tablet.device->engine->mayPublish(post, true))) << "restarted " << restarted;
        EXPECT_TRUE(tablet.device->engine->waitsForSyncFile(post->id));
        // The laptop, which holds it, publishes; the tablet learns so once it can read the file again.
        EXPECT_TRUE(waitForTask(laptop.device->engine->mayPublish(post, true)));
        tablet.storage->mode = OutageMode::ok;
        EXPECT_FALSE(waitForTask(tablet.device->engine->mayPublish(post, true)));
    }
}

TEST(SyncClaimsOutage, anOlderCopyOfAnotherDevicesWriteDoesNotUndoAPublishedPost)
{
    OutageGroup group(2);
    OutageDevice& laptop = group.all[0];
    OutageDevice& phone = group.all[1];
    const PostPtr post = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
    waitForTask(laptop.device->posts->upsert(post));
    ASSERT_TRUE(group.trySync(laptop));
    ASSERT_TRUE(group.trySync(phone));
    const QString file = QDir(group.shared.path()).filePath(FolderSyncBackend::syncFileName());
    QByteArray older;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        older = f.readAll();
    }
    group.time.advance(std::chrono::minutes(2));
    group.publish(laptop, post);
    ASSERT_TRUE(group.trySync(laptop));
    group.time.advance(std::chrono::minutes(1));
    ASSERT_TRUE(group.trySync(phone));
    ASSERT_EQ(waitForTask(phone.device->posts->get(u"p"_s))->status, PostStatus::published);
    // The storage puts back the copy the phone itself wrote last: its own seen time there is the
    // latest, but the laptop's is older than the one the phone read since.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(older), older.size());
    }
    group.time.advance(std::chrono::minutes(1));
    ASSERT_TRUE(group.trySync(phone));
    EXPECT_EQ(waitForTask(phone.device->posts->get(u"p"_s))->status, PostStatus::published);
    EXPECT_TRUE(phone.device->log.contains(u"older than the one this device read last"_s));
    EXPECT_FALSE(waitForTask(phone.device->engine->mayPublish(post, true)));
    ASSERT_TRUE(group.trySync(laptop));
    EXPECT_EQ(waitForTask(laptop.device->posts->get(u"p"_s))->status, PostStatus::published);
}

TEST(SyncClaimsOutage, aClaimThatNeverReadBackIsNotTakenForADecision)
{
    // The storage acknowledges the claim, drops it and goes away before the claim can be read back: the
    // device knows only its placeholder, and the post's time for that has run out.
    OutageGroup group(2);
    OutageDevice& laptop = group.all[0];
    OutageDevice& phone = group.all[1];
    const PostPtr post = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled,
        group.time.now().subtract(std::chrono::minutes(20)));
    waitForTask(laptop.device->posts->upsert(post));
    ASSERT_TRUE(group.trySync(laptop));
    ASSERT_TRUE(group.trySync(phone));
    laptop.storage->mode = OutageMode::lostThenDown;
    EXPECT_FALSE(waitForTask(laptop.device->engine->mayPublish(post, true)));
    EXPECT_EQ(laptop.storage->mode, OutageMode::down);
    EXPECT_TRUE(laptop.device->engine->waitsForSyncFile(post->id));
    // Asked again without the storage, it still knows of no claim of its own.
    group.time.advance(std::chrono::minutes(3));
    EXPECT_FALSE(waitForTask(laptop.device->engine->mayPublish(post, true)));
    laptop.storage->mode = OutageMode::ok;
    EXPECT_TRUE(waitForTask(laptop.device->engine->mayPublish(post, true)));
    EXPECT_FALSE(laptop.device->engine->tookOver(post->id));
    EXPECT_FALSE(waitForTask(phone.device->engine->mayPublish(post, true)));
}

TEST(SyncClaimsOutage, anOldPublishingClaimIsRenewedBeforeItCounts)
{
    OutageGroup group(2);
    OutageDevice& laptop = group.all[0];
    OutageDevice& phone = group.all[1];
    const PostPtr post = testPost(u"p"_s, u"hello"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
    waitForTask(laptop.device->posts->upsert(post));
    ASSERT_TRUE(group.trySync(laptop));
    ASSERT_TRUE(group.trySync(phone));
    ASSERT_TRUE(waitForTask(laptop.device->engine->mayPublish(post, true)));
    // The run did not get the post out; the laptop comes back 40 minutes later over a storage whose
    // writes do not land. Its decision is as old as a take-over: it renews it first, which fails.
    group.time.advance(std::chrono::minutes(40));
    laptop.storage->mode = OutageMode::lostWrites;
    EXPECT_FALSE(waitForTask(laptop.device->engine->mayPublish(post, true)));
    EXPECT_TRUE(laptop.device->log.contains(u"did not read back"_s));
    EXPECT_TRUE(laptop.device->engine->waitsForSyncFile(post->id));
    // The phone takes the post over, and knows the laptop may have published it already, also after a
    // restart.
    group.time.advance(std::chrono::minutes(5));
    ASSERT_TRUE(waitForTask(phone.device->engine->mayPublish(post, true)));
    EXPECT_TRUE(phone.device->engine->tookOver(post->id));
    phone.device->build(group.time);
    ASSERT_TRUE(waitForTask(phone.device->engine->mayPublish(post, true)));
    EXPECT_TRUE(phone.device->engine->tookOver(post->id));
    laptop.storage->mode = OutageMode::ok;
    group.time.advance(std::chrono::minutes(3));
    EXPECT_FALSE(waitForTask(laptop.device->engine->mayPublish(post, true)));
    // Over a storage that works, the renewal reads back and the device that decided goes on.
    const PostPtr later = testPost(u"q"_s, u"later"_s, group.time.now(), {}, PostStatus::scheduled, group.time.now());
    waitForTask(laptop.device->posts->upsert(later));
    ASSERT_TRUE(group.trySync(laptop));
    ASSERT_TRUE(waitForTask(laptop.device->engine->mayPublish(later, true)));
    group.time.advance(std::chrono::minutes(40));
    EXPECT_TRUE(waitForTask(laptop.device->engine->mayPublish(later, true)));
    EXPECT_FALSE(laptop.device->engine->tookOver(later->id));
    ASSERT_TRUE(group.trySync(phone));
    EXPECT_FALSE(waitForTask(phone.device->engine->mayPublish(later, true)));
}
