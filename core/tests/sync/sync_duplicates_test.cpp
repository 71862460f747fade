// The same network account connected on two devices under different ids becomes one account, and what
// pointed at the dropped id points at the kept one.

#include "sync_devices.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

ConnectedAccount sameRemote(const QString& id, DateTime createdAt)
{
    ConnectedAccount a = testAccount(id, u"me"_s, createdAt);
    a.config["remoteAccountId"] = "42";
    return a;
}

SecretMap keysExpiring(const QString& token, DateTime at)
{
    return SecretMap { { u"access_token"_s, token }, { u"expires_at"_s, at.toTimestamp() } };
}

} // namespace

TEST(SyncDuplicateAccounts, becomeOneAccountOnEveryDevice)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    QTemporaryDir shared;
    TestDevice laptop(u"laptop"_s, shared.path(), time);
    TestDevice phone(u"phone"_s, shared.path(), time);
    laptop.sync();
    phone.sync();

    const QString laptopId = u"223e4567-e89b-12d3-a456-426614174000"_s;
    const QString phoneId = u"123e4567-e89b-12d3-a456-426614174000"_s;
    waitForTask(laptop.accounts->upsert(sameRemote(laptopId, time.now())));
    waitForTask(
        laptop.secrets->write(laptopId, keysExpiring(u"laptop-token"_s, time.now().add(std::chrono::hours(1)))));
    laptop.sync();
    time.advance(std::chrono::minutes(1));
    waitForTask(phone.accounts->upsert(sameRemote(phoneId, time.now())));
    waitForTask(phone.secrets->write(phoneId, keysExpiring(u"phone-token"_s, time.now().add(std::chrono::hours(2)))));
    waitForTask(phone.posts->upsert(testPost(u"p1"_s, u"to my account"_s, time.now(), { phoneId })));
    phone.sync();
    laptop.sync();
    phone.sync();

    for (TestDevice* d : { &laptop, &phone }) {
        const QList<ConnectedAccount> accounts = waitForTask(d->accounts->all());
        ASSERT_EQ(accounts.size(), 1) << d->id.toStdString();
        // The account that was in the file first stays; the newer sign-in comes with it.
        EXPECT_EQ(accounts[0].id, laptopId) << d->id.toStdString();
        EXPECT_EQ(waitForTask(d->secrets->read(laptopId))->value(u"access_token"_s), u"phone-token"_s)
            << d->id.toStdString();
        EXPECT_FALSE(waitForTask(d->secrets->read(phoneId))) << d->id.toStdString();
        const PostPtr post = waitForTask(d->posts->get(u"p1"_s));
        ASSERT_TRUE(post) << d->id.toStdString();
        ASSERT_EQ(post->targets.size(), 1);
        EXPECT_EQ(post->targets[0].accountId, laptopId) << d->id.toStdString();
    }
    EXPECT_TRUE(phone.log.contains(u"Account %1 is %2 in the sync file: merged into one"_s.arg(phoneId, laptopId)));
    ASSERT_TRUE(phone.state->state());
    EXPECT_EQ((*phone.state->state())["aliases"][toStd(phoneId)]["into"], toStd(laptopId));
}

TEST(SyncDuplicateAccounts, mergeTargetsKeepsTheFurtherTargetAndEveryLiveCopy)
{
    const Json pending = Json::parse(R"({"accountId":"a","status":"pending"})");
    const Json published = Json::parse(R"({"accountId":"b","status":"published","result":{"remoteId":"r1"}})");
    EXPECT_EQ(PostsSyncSource::mergeTargets(pending, published), published);
    const Json first = Json::parse(
        R"({"accountId":"a","status":"published","result":{"remoteId":"r1","additionalRemoteIds":["x"]}})");
    const Json second = Json::parse(
        R"({"accountId":"b","status":"published","result":{"remoteId":"r2","threadRemoteIds":["r2","r3"]}})");
    EXPECT_EQ(PostsSyncSource::mergeTargets(first, second)["result"]["additionalRemoteIds"],
        Json::parse(R"(["x","r2","r3"])"));
    EXPECT_EQ(PostsSyncSource::mergeTargets(first, second)["accountId"], "a");

    PostsSyncSource source(nullptr);
    const Json post = Json::parse(
        R"({"id":"p","targets":[{"accountId":"a","status":"pending"},{"accountId":"b","status":"published","result":{"remoteId":"r"}}]})");
    const std::optional<Json> remapped = source.remapAccountIds(u"p"_s, post, SyncIdMap { { u"b"_s, u"a"_s } });
    ASSERT_TRUE(remapped);
    EXPECT_EQ(
        (*remapped)["targets"], Json::parse(R"([{"accountId":"a","status":"published","result":{"remoteId":"r"}}])"));
    EXPECT_FALSE(source.remapAccountIds(u"p"_s, post, SyncIdMap { { u"c"_s, u"a"_s } }));
}
