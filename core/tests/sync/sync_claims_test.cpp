// Who publishes a scheduled post and who renews a sign-in whose refresh token changes at each renewal:
// several devices ask at once and exactly one does it.

#include "model/publish_result.h"
#include "sync_devices.h"

#include <QRandomGenerator>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// Simulated devices share one temporary folder and one virtual clock, and their sync engines are
// asked who may publish a post or renew a sign-in. A test saves a post or an account on one
// device, spreads it with syncAll, moves the clock where due times matter, and then asks the
// engines one after another or, through runTogether, at once. The passes must come before the
// questions, since the other devices learn of the item through the folder. Every test builds its
// own set, so no claim carries over between tests.
struct Devices {
    VirtualTime time;
    QTemporaryDir shared;
    // Declared after the clock and the folder, so the devices are destroyed before either of them.
    std::vector<std::unique_ptr<TestDevice>> all;

    // The count may be at most 3, because each device takes its name from a list of three.
    explicit Devices(int count)
    {
        time.endWaitsUpTo(std::chrono::minutes(5));
        const QStringList names { u"laptop"_s, u"phone"_s, u"tablet"_s };
        for (int i = 0; i < count; ++i) {
            all.push_back(std::make_unique<TestDevice>(names[i], shared.path(), time));
            all.back()->backend->yields = true;
        }
    }
    // Devices pass in index order: a change made on device 0 can reach the later ones within one
    // call, while a change made on the last device needs a second call to get back to device 0.
    void syncAll()
    {
        for (auto& d : all)
            d->sync();
    }
};

} // namespace

TEST(SyncPublishingClaims, exactlyOneDevicePublishesWhateverTheOrder)
{
    // Every seed gets fresh devices and its own post id, so a claim from one round cannot decide
    // the next.
    for (quint32 seed = 1; seed <= 8; ++seed) {
        Devices devices(3);
        const DateTime due = devices.time.now().add(std::chrono::minutes(10));
        const PostPtr post
            = testPost(u"scheduled-%1"_s.arg(seed), u"hello"_s, devices.time.now(), {}, PostStatus::scheduled, due);
        waitForTask(devices.all[0]->posts->upsert(post));
        devices.syncAll();
        devices.syncAll();
        // The post falls due ten minutes after the start, so this step lands exactly on its due
        // time.
        devices.time.advance(std::chrono::minutes(10));

        QRandomGenerator random(seed);
        std::vector<int> order { 0, 1, 2 };
        std::shuffle(order.begin(), order.end(), std::mt19937(random.generate()));
        std::vector<QCoro::Task<bool>> asks;
        for (int i : order)
            asks.push_back(devices.all[std::size_t(i)]->engine->mayPublish(post, true));
        // The answers keep the order of the tasks, so answers[k] belongs to device order[k]. With
        // the order 2, 0, 1 and the yes at index 1, the publisher is device 0.
        const std::vector<bool> answers = runTogether(std::move(asks));
        EXPECT_EQ(std::count(answers.begin(), answers.end(), true), 1) << "seed " << seed;

        // The publisher asks again (a retry of its own run): still its post. The others stay refused.
        const int publisher = order[std::size_t(std::find(answers.begin(), answers.end(), true) - answers.begin())];
        EXPECT_TRUE(waitForTask(devices.all[std::size_t(publisher)]->engine->mayPublish(post, true)));
        for (int i = 0; i < 3; ++i) {
            if (i != publisher) {
                EXPECT_FALSE(waitForTask(devices.all[std::size_t(i)]->engine->mayPublish(post, true)));
            }
        }
    }
}

TEST(SyncPublishingClaims, aSilentHolderIsTakenOverAfterHalfAnHour)
{
    Devices devices(2);
    TestDevice& holder = *devices.all[0];
    TestDevice& other = *devices.all[1];
    const DateTime due = devices.time.now().add(std::chrono::minutes(1));
    const PostPtr post = testPost(u"p"_s, u"hello"_s, devices.time.now(), {}, PostStatus::scheduled, due);
    waitForTask(holder.posts->upsert(post));
    devices.syncAll();
    devices.time.advance(std::chrono::minutes(1));
    ASSERT_TRUE(waitForTask(holder.engine->mayPublish(post, true)));
    // The holder goes silent mid-run.
    devices.time.advance(std::chrono::minutes(29));
    // The claim is 29 minutes old here, one short of the half hour after which it may be taken
    // over.
    EXPECT_FALSE(waitForTask(other.engine->mayPublish(post, true)));
    // A refusal is remembered for two minutes without reading the file.
    const int reads = other.backend->reads;
    // One second short of the two minutes, so the refusal still holds; the unchanged read count
    // shows that the answer came from memory.
    devices.time.advance(std::chrono::seconds(119));
    EXPECT_FALSE(waitForTask(other.engine->mayPublish(post, true)));
    EXPECT_EQ(other.backend->reads, reads);
    // Past half an hour since the holder was seen and since the post fell due: taken over, but only by a
    // device that has the post's media.
    devices.time.advance(std::chrono::minutes(2));
    EXPECT_FALSE(waitForTask(other.engine->mayPublish(post, false)));
    // By the test's own steps the claim is now almost 36 minutes old. Three minutes also outlast
    // the two for which a refusal is remembered, so the no just given cannot answer this question.
    devices.time.advance(std::chrono::minutes(3));
    EXPECT_TRUE(waitForTask(other.engine->mayPublish(post, true)));
    // The holder had a yes for this post earlier, but a repeated question is granted only while
    // the claim is still its own.
    EXPECT_FALSE(waitForTask(holder.engine->mayPublish(post, true)))
        << "the holder that comes back finds its claim taken";
}

TEST(SyncPublishingClaims, decideFromWhatIsKnownWhenTheFileIsOutOfReach)
{
    Devices devices(2);
    TestDevice& holder = *devices.all[0];
    TestDevice& other = *devices.all[1];
    const PostPtr post
        = testPost(u"p"_s, u"hello"_s, devices.time.now(), {}, PostStatus::scheduled, devices.time.now());
    waitForTask(holder.posts->upsert(post));
    devices.syncAll();
    ASSERT_TRUE(waitForTask(holder.engine->mayPublish(post, true)));
    // This pass comes after the claim and brings it to the other device. Once the folder is out of
    // reach, what was read here is all it has to refuse by.
    other.sync();
    other.backend->setTarget(std::make_shared<FolderSyncBackend>(devices.shared.filePath(u"gone"_s)));
    EXPECT_FALSE(waitForTask(other.engine->mayPublish(post, true)));
    // The log line shows that the refusal was decided after a failed read, not from a file that
    // could still be read.
    EXPECT_TRUE(other.log.contains(u"Could not check the sync file before publishing (The folder "_s));
    // A post the file does not know is this device's to publish.
    const PostPtr local
        = testPost(u"local"_s, u"mine"_s, devices.time.now(), {}, PostStatus::scheduled, devices.time.now());
    EXPECT_TRUE(waitForTask(other.engine->mayPublish(local, true)));
}

TEST(SyncRenewalLease, twoDevicesRenewingAtOnceRenewOnce)
{
    Devices devices(2);
    TestDevice& a = *devices.all[0];
    TestDevice& b = *devices.all[1];
    ConnectedAccount account
        = testAccount(u"123e4567-e89b-12d3-a456-426614174000"_s, u"me"_s, devices.time.now(), u"x"_s);
    const SecretMap expired { { u"access_token"_s, u"old"_s }, { u"refresh_token"_s, u"r1"_s },
        { u"expires_at"_s, devices.time.now().add(std::chrono::seconds(-10)).toTimestamp() } };
    waitForTask(a.accounts->upsert(account));
    waitForTask(a.secrets->write(account.id, expired));
    devices.syncAll();
    devices.syncAll();
    // Both devices must start from the same spent sign-in; otherwise they would not compete for
    // the one refresh token r1.
    ASSERT_EQ(waitForTask(b.secrets->read(account.id)), expired);

    int renewals = 0;
    // Stands in for the network and counts its calls. The captures live in the lambda object, not
    // in the coroutine, so it is a named local that outlasts both tasks.
    const auto renewal = [&](SecretMap keys) -> QCoro::Task<std::optional<SecretMap>> {
        ++renewals;
        EXPECT_EQ(keys.value(u"refresh_token"_s), u"r1"_s) << "a refresh token already spent was used";
        // Suspends in the middle of the renewal, so that the other device can run while r1 is in
        // use and the new keys are not yet handed back.
        co_await nextLoopTurn();
        co_return SecretMap { { u"access_token"_s, u"new"_s }, { u"refresh_token"_s, u"r2"_s },
            { u"expires_at"_s, devices.time.now().add(std::chrono::hours(2)).toTimestamp() } };
    };
    const auto never = [](const SecretMap&) { return false; };
    std::vector<QCoro::Task<std::optional<SecretMap>>> tasks;
    tasks.push_back(a.engine->renew(account, expired, renewal, never));
    tasks.push_back(b.engine->renew(account, expired, renewal, never));
    const auto results = runTogether(std::move(tasks));
    EXPECT_EQ(renewals, 1);
    // Both callers get r2 although the network was called once, so one of them received keys that
    // the other had renewed.
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value(u"refresh_token"_s), u"r2"_s);
    }
    // The results above are only what renew returned; after a pass the stored secrets must hold r2
    // on both devices too.
    devices.syncAll();
    EXPECT_EQ(waitForTask(a.secrets->read(account.id))->value(u"refresh_token"_s), u"r2"_s);
    EXPECT_EQ(waitForTask(b.secrets->read(account.id))->value(u"refresh_token"_s), u"r2"_s);
}

TEST(SyncRenewalLease, aRefusalRightAfterAnotherDevicesRenewalWaitsForTheFile)
{
    Devices devices(2);
    TestDevice& a = *devices.all[0];
    ConnectedAccount account
        = testAccount(u"123e4567-e89b-12d3-a456-426614174000"_s, u"me"_s, devices.time.now(), u"x"_s);
    const SecretMap expired { { u"access_token"_s, u"old"_s }, { u"refresh_token"_s, u"r1"_s },
        { u"expires_at"_s, devices.time.now().add(std::chrono::seconds(-10)).toTimestamp() } };
    waitForTask(a.accounts->upsert(account));
    waitForTask(a.secrets->write(account.id, expired));
    devices.syncAll();
    devices.syncAll();
    // The co_return is never reached, but it makes the lambda a coroutine, so the exception
    // travels in the task and surfaces where that is awaited.
    const auto refused = [](SecretMap) -> QCoro::Task<std::optional<SecretMap>> {
        PublishError e
            = PublishError::of(PublishErrorKind::auth, u"invalid_grant"_s, false, u"{\"error\":\"invalid_grant\"}"_s);
        e.statusCode = 400;
        throw AdapterException(e);
        co_return std::nullopt;
    };
    const auto never = [](const SecretMap&) { return false; };
    try {
        waitForTask(a.engine->renew(account, expired, refused, never));
        ADD_FAILURE() << "the refusal should fail the renewal";
    } catch (const AdapterException& e) {
        // The network's refusal was of kind auth; it comes out as a retryable network error, so
        // the account is not treated as signed out, while the status code 400 is kept.
        EXPECT_EQ(e.error().kind, PublishErrorKind::network);
        EXPECT_TRUE(e.error().retryable);
        EXPECT_EQ(e.error().statusCode, 400);
        EXPECT_EQ(e.error().message,
            u"X refused the saved sign-in, probably because another device renewed it moments ago and the sync file "
            u"has "
            "not arrived here yet. PELMORA tries again shortly; if this keeps happening, reconnect the account."_s);
    }
    // Over a storage that refuses stale writes itself the network's own refusal passes on.
    a.backend->atomic = true;
    // The same call with the same keys as before: only the atomic flag differs, so it alone
    // accounts for the kind staying auth.
    try {
        waitForTask(a.engine->renew(account, expired, refused, never));
        ADD_FAILURE() << "the refusal should fail the renewal";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::auth);
    }
}
