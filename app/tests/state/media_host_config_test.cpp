/*
 * Checks how a media host's settings are stored, read back, removed and turned into a working
 * host. Storing splits the values, with secret fields going to the keychain under the slot's id
 * and the rest into the returned settings, and reading or building joins them again. Settings are
 * passed in and returned as values, so each step must use the result of the one before, while the
 * in-memory store keeps its contents between calls within a test.
 */
#include "state/media_host_config.h"

#include "media_hosts/fallback_media_host.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

MediaHostConfig configOf(std::initializer_list<std::pair<QString, QString>> entries)
{
    MediaHostConfig c;
    for (const auto& [k, v] : entries)
        c.insert(k, v);
    return c;
}

// Of these four fields secretAccessKey is the one that counts as secret, so three stay in the
// settings and one goes to the keychain.
MediaHostConfig s3Config()
{
    return configOf({ { u"endpoint"_s, u"http://127.0.0.1:1"_s }, { u"bucket"_s, u"media"_s },
        { u"accessKeyId"_s, u"AKID"_s }, { u"secretAccessKey"_s, u"very-secret"_s } });
}

QStringList idsOf(const QList<MediaHostDescriptor>& list)
{
    QStringList out;
    for (const auto& d : list)
        out << d.id;
    return out;
}

class MediaHostConfiguration : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    // Stays null: the tests build hosts and ask which ones they got, but send nothing through
    // them.
    std::shared_ptr<PelmoraHttp> http;
    // No value means that the slot has no entry, while an empty map means an entry without
    // secrets. The tests below rely on that difference.
    std::optional<SecretMap> entry(MediaHostSlot slot) { return waitForTask(store->read(secretId(slot))); }
};

} // namespace

TEST_F(MediaHostConfiguration, SecretsGoToTheKeychainAndComeBackInTheValues)
{
    const AppSettings stored = waitForTask(storeMediaHost({}, store, u"s3"_s, s3Config(), MediaHostSlot::main));
    EXPECT_EQ(stored.mediaHostId, u"s3"_s);
    EXPECT_FALSE(stored.mediaHostConfig.contains(u"secretAccessKey"_s));
    EXPECT_FALSE(QString::fromStdString(stored.toJson().dump()).contains(u"very-secret"_s));
    EXPECT_EQ(entry(MediaHostSlot::main), (SecretMap { { u"secretAccessKey"_s, u"very-secret"_s } }));
    EXPECT_FALSE(entry(MediaHostSlot::fallback).has_value());
    const MediaHostConfig values = waitForTask(mediaHostValues(stored, store, MediaHostSlot::main));
    EXPECT_EQ(values.value(u"secretAccessKey"_s), u"very-secret"_s);
    // The three plain fields and the one secret are joined again.
    EXPECT_EQ(values.size(), 4);

    // A kind without secret fields still writes its (empty) entry.
    const AppSettings litter = waitForTask(
        storeMediaHost(stored, store, u"litterbox"_s, configOf({ { u"time"_s, u"24h"_s } }), MediaHostSlot::fallback));
    // This holds only if an entry exists and is empty; a missing entry would not compare equal.
    EXPECT_EQ(entry(MediaHostSlot::fallback), SecretMap {});
    EXPECT_EQ(litter.fallbackMediaHostId, u"litterbox"_s);
}

TEST_F(MediaHostConfiguration, RemovingTheMainHostPromotesTheFallback)
{
    AppSettings s = waitForTask(
        storeMediaHost({}, store, u"catbox"_s, configOf({ { u"userhash"_s, u"h1"_s } }), MediaHostSlot::main));
    s = waitForTask(
        storeMediaHost(s, store, u"litterbox"_s, configOf({ { u"time"_s, u"12h"_s } }), MediaHostSlot::fallback));
    // Clearing acts on the main slot. The fallback's settings and keychain entry move up, so
    // litterbox's empty entry replaces catbox's "h1", and the fallback slot is left without an
    // entry.
    const AppSettings after = waitForTask(clearMediaHost(s, store));
    EXPECT_EQ(after.mediaHostId, u"litterbox"_s);
    EXPECT_EQ(after.mediaHostConfig.value(u"time"_s), u"12h"_s);
    EXPECT_FALSE(after.fallbackMediaHostId.has_value());
    EXPECT_EQ(entry(MediaHostSlot::main), SecretMap {});
    EXPECT_FALSE(entry(MediaHostSlot::fallback).has_value());

    // With no fallback left to move up, the second call empties the main slot and deletes its
    // entry too.
    const AppSettings none = waitForTask(clearMediaHost(after, store));
    EXPECT_FALSE(none.mediaHostId.has_value());
    EXPECT_TRUE(none.mediaHostConfig.isEmpty());
    EXPECT_FALSE(entry(MediaHostSlot::main).has_value());
}

TEST_F(MediaHostConfiguration, BuildingDropsSlotsThatCannotYieldAHost)
{
    AppSettings s;
    // A slot without an id and a slot of unknown kind both give a null host, not an exception.
    EXPECT_EQ(waitForTask(buildMediaHost(s, store, http, {})), nullptr);
    s.mediaHostId = u"ftp"_s;
    EXPECT_EQ(waitForTask(buildMediaHost(s, store, http, {})), nullptr);

    // Litterbox can be built from an empty config, so the main slot is usable here without any
    // values.
    s = waitForTask(storeMediaHost({}, store, u"litterbox"_s, {}, MediaHostSlot::main));
    s = waitForTask(storeMediaHost(s, store, u"s3"_s, s3Config(), MediaHostSlot::fallback));
    // With both slots usable, the result is a FallbackMediaHost around the two. When one drops
    // out, the other is returned bare, which is why the last check expects the cast to fail.
    const auto pair = std::dynamic_pointer_cast<FallbackMediaHost>(waitForTask(buildMediaHost(s, store, http, {})));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->main()->id(), u"litterbox"_s);
    EXPECT_EQ(pair->fallback()->id(), u"s3"_s);

    // The keychain lost the fallback's secret: the main host serves alone.
    waitForTask(store->delete_(secretId(MediaHostSlot::fallback)));
    const auto alone = waitForTask(buildMediaHost(s, store, http, {}));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->id(), u"litterbox"_s);
    EXPECT_FALSE(std::dynamic_pointer_cast<FallbackMediaHost>(alone));
}

TEST_F(MediaHostConfiguration, ThePickerOffersTheKindsInOrder)
{
    EXPECT_EQ(
        idsOf(mediaHostOptions()), (QStringList { u"litterbox"_s, u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s }));
    // Litterbox as main is left out of the fallback choices, which leaves four of the five kinds.
    // With s3 or webdav as main, the same kind stays on offer for the fallback.
    EXPECT_EQ(idsOf(fallbackOptions(u"litterbox"_s)), (QStringList { u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s }));
    EXPECT_EQ(idsOf(fallbackOptions(u"s3"_s)).size(), 5);
    EXPECT_TRUE(idsOf(fallbackOptions(u"webdav"_s)).contains(u"webdav"_s));
    // Creating a host directly from incomplete values throws, whereas buildMediaHost above drops
    // such a slot.
    EXPECT_THROW(createMediaHostFrom(u"s3"_s, {}, http), MediaHostException);
}
