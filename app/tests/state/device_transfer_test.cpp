/*
 * Checks how a device's accounts, settings and media hosts are packed into an encrypted backup,
 * opened again and merged with those of another device. The tests fill in-memory stores, run the
 * real export or import on them and compare the outcome. Media hosts cross between devices as JSON
 * with a main and a fallback slot, which the small builders here put together, while on a device
 * their secrets sit in the secret store apart from the settings.
 */
#include "state/transfer/device_transfer.h"

#include "backup/backup_cipher.h"
#include "state/media_host_config.h"

#include "wait_for.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

MediaHostConfig hostConfigOf(std::initializer_list<std::pair<QString, QString>> entries)
{
    MediaHostConfig c;
    for (const auto& [k, v] : entries)
        c.insert(k, v);
    return c;
}

// Config and secrets are given as JSON text and default to empty objects, so both keys are present
// in each host. Text that does not parse throws and ends the test.
Json host(const char* id, const char* configJson = "{}", const char* secretsJson = "{}")
{
    Json h = Json::object();
    h["id"] = id;
    h["config"] = Json::parse(configJson);
    h["secrets"] = Json::parse(secretsJson);
    return h;
}

// A nullptr argument becomes JSON null, so an unused slot is still a key in the result. The
// expected values below depend on that form.
Json map(Json main, Json fallback)
{
    Json m = Json::object();
    m["main"] = std::move(main);
    m["fallback"] = std::move(fallback);
    return m;
}

// Each test makes its own set, so nothing stored by one test is seen by another. The pointers are
// shared because the calls under test take the stores as shared pointers.
struct Stores {
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
};

} // namespace

TEST(DeviceTransfer, fileNamesCarryOnlyThePlatformAndTheDate)
{
    EXPECT_EQ(backupFileName(DateTime::local(2026, 3, 5), u"iOS"_s), u"pelmora-ios-2026-03-05.pelmorabackup"_s);
    EXPECT_EQ(backupFileName(DateTime::local(2026, 12, 15), u"Linux"_s), u"pelmora-linux-2026-12-15.pelmorabackup"_s);
    // The platform is lower-cased and each run of other characters becomes one dash: the space and
    // bracket before "Intel" give one, the closing bracket another. That last dash is not trimmed,
    // so it meets the separator before the date and two stand in a row.
    EXPECT_EQ(backupFileName(DateTime::local(2027, 1, 9), u"Mac OS (Intel)"_s),
        u"pelmora-mac-os-intel--2027-01-09.pelmorabackup"_s);
}

TEST(DeviceTransfer, exportsWhatTheSwitchesAskAndOpensItOffTheMainThread)
{
    Stores s;
    ConnectedAccount a;
    a.id = u"acc-1"_s;
    a.platformId = u"mastodon"_s;
    a.displayName = u"Me"_s;
    waitForTask(s.accounts->upsert(a));
    waitForTask(s.secrets->write(u"acc-1"_s, { { u"accessToken"_s, u"tok-SECRET"_s } }));
    // The userhash goes into s.secrets and the returned settings do not carry it, so the export
    // below has to be given this same store to find it again.
    const AppSettings settings = waitForTask(storeMediaHost(
        {}, s.secrets, u"catbox"_s, hostConfigOf({ { u"userhash"_s, u"hash-SECRET"_s } }), MediaHostSlot::main));

    // The values are positional: the mode first, then five switches, all off. Adding or reordering
    // members of ExportOptions changes what this line means.
    ExportOptions off { BackupMode::copy, false, false, false, false, false };
    const QByteArray empty = waitForTask(
        buildDeviceBackup(s.accounts, s.posts, s.secrets, settings, off, u"pw"_s, DateTime::local(2026, 3, 5)));
    const Json emptyPayload = decryptBackup(empty, u"pw"_s);
    // Lists that were not asked for are written as empty arrays, while media hosts and settings
    // are written as null.
    EXPECT_EQ(emptyPayload["accounts"], Json::array());
    EXPECT_EQ(emptyPayload["posts"], Json::array());
    EXPECT_TRUE(emptyPayload["mediaHosts"].is_null());
    EXPECT_TRUE(emptyPayload["settings"].is_null());

    // Default options take in the accounts with their keys, the media hosts and the settings, as
    // the checks on the opened payload show.
    const QByteArray file = waitForTask(buildDeviceBackup(
        s.accounts, s.posts, s.secrets, settings, ExportOptions {}, u"pw"_s, DateTime::local(2026, 3, 5)));
    EXPECT_FALSE(file.contains("tok-SECRET")) << "keys travel inside the encryption only";
    EXPECT_FALSE(file.contains("hash-SECRET"));

    // The main loop keeps turning while the key derivation runs on a worker.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    // The timer can fire only while this thread's event loop runs, so a tick counted during the
    // wait shows that opening the file did not block the thread.
    ticker.start(1);
    try {
        waitForTask(openDeviceBackup(file, u"not it"_s));
        ADD_FAILURE() << "opened";
    } catch (const BackupException& e) {
        // The message names both causes together, and a caller cannot tell a wrong passphrase from
        // a damaged file by it.
        EXPECT_EQ(e.message(), u"Wrong passphrase or damaged file."_s);
    }
    EXPECT_GT(turns, 0);

    const BackupPayload payload = waitForTask(openDeviceBackup(file, u"pw"_s));
    ASSERT_EQ(payload.accounts.size(), 1);
    EXPECT_EQ(payload.accounts[0].secrets.value(u"accessToken"_s), u"tok-SECRET"_s);
    EXPECT_EQ(payload.fromDevice->platform, platformDisplayName());
    ASSERT_TRUE(payload.mediaHosts);
    EXPECT_EQ((*payload.mediaHosts)["main"]["id"], "catbox");
    EXPECT_EQ((*payload.mediaHosts)["main"]["secrets"], Json::parse(R"({"userhash":"hash-SECRET"})"));
    EXPECT_TRUE((*payload.mediaHosts)["fallback"].is_null());
    ASSERT_TRUE(payload.settings);
}

TEST(DeviceTransfer, mediaHostsTravelInPortableFormAndImportIntoTheKeychain)
{
    Stores s;
    // With no host configured both slots are still there, each null.
    EXPECT_EQ(waitForTask(collectMediaHosts({}, s.secrets)), map(nullptr, nullptr));

    // A slot whose id is not a string is dropped without an error, as is a missing map or, below,
    // a kind that is not known. The valid slot beside an unknown one is kept.
    EXPECT_TRUE(mediaHostsIn(Json::parse(R"({"main":{"id":7}})")).isEmpty());
    EXPECT_TRUE(mediaHostsIn(std::nullopt).isEmpty());
    const auto kept = mediaHostsIn(map(host("catbox"), host("no-such-kind")));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].first, MediaHostSlot::main);

    const Json arriving = map(host("s3", R"({"endpoint":"http://127.0.0.1:1","bucket":"media","accessKeyId":"AKID"})",
                                  R"({"secretAccessKey":"very-secret"})"),
        host("litterbox", R"({"time":"24h","n":12})"));
    // The import splits each host: config goes into the returned settings and secrets into the
    // store under the slot's secretId. The checks below look for the secret in the settings' whole
    // JSON text, not just under its own key.
    const AppSettings imported = waitForTask(withImportedMediaHosts({}, s.secrets, arriving));
    EXPECT_EQ(imported.mediaHostId, u"s3"_s);
    EXPECT_EQ(imported.mediaHostConfig.value(u"bucket"_s), u"media"_s);
    EXPECT_FALSE(imported.mediaHostConfig.contains(u"secretAccessKey"_s));
    EXPECT_FALSE(QString::fromStdString(imported.toJson().dump()).contains(u"very-secret"_s));
    EXPECT_EQ(
        waitForTask(s.secrets->read(secretId(MediaHostSlot::main)))->value(u"secretAccessKey"_s), u"very-secret"_s);
    EXPECT_EQ(imported.fallbackMediaHostId, u"litterbox"_s);
    // Config values are held as strings, so the number 12 that arrived is now "12".
    EXPECT_EQ(imported.fallbackMediaHostConfig.value(u"n"_s), u"12"_s);
    // And the same settings give the same portable form back.
    const Json back = waitForTask(collectMediaHosts(imported, s.secrets));
    // Converting to nlohmann::json sorts the object keys, so the order in which the fields were
    // written does not matter. The main slot is the one compared, since the fallback's number has
    // become a string.
    EXPECT_EQ(nlohmann::json(back["main"]), nlohmann::json(arriving["main"]));
}

TEST(DeviceTransfer, joinMergeAndChangeList)
{
    const Json A = host("catbox", R"({"userhash":"a"})");
    const Json B = host("litterbox", R"({"time":"1h"})");
    const Json C = host("s3", R"({"bucket":"c"})");
    const Json D = host("webdav", R"({"url":"d"})");
    // The last argument picks the side whose main host stays main: true the first, false the
    // second. Here A leads, the other side offers B and A, and as A is already placed, B becomes
    // the fallback.
    EXPECT_EQ(mergeMediaHostsOnJoin(map(A, nullptr), map(B, A), true), map(A, B));
    EXPECT_EQ(mergeMediaHostsOnJoin(map(A, nullptr), map(B, A), false), map(B, A));
    // Four different hosts compete for two slots, so the side that leads keeps both of its own and
    // C and D are left out.
    EXPECT_EQ(mergeMediaHostsOnJoin(map(A, B), map(C, D), true), map(A, B));
    // A value that is not a map counts as a side without hosts. The other side is then taken as it
    // stands: C stays the fallback and does not move up to main.
    EXPECT_EQ(mergeMediaHostsOnJoin("not a map", map(nullptr, C), true), map(nullptr, C));
    EXPECT_EQ(mergeMediaHostsOnJoin(map(D, nullptr), map(nullptr, nullptr), false), map(D, nullptr));

    // Going from A and B to B and C, C is new in the fallback slot, B has moved from fallback to
    // main, and A is dropped from main, with B named as the host now in its place.
    const MediaHostChanges changes = mediaHostChanges(map(A, B), map(B, C));
    EXPECT_EQ(changes.added, (QList<MediaHostRef> { { u"s3"_s, MediaHostSlot::fallback } }));
    EXPECT_EQ(
        changes.moved, (QList<MediaHostMove> { { { u"litterbox"_s, MediaHostSlot::fallback }, MediaHostSlot::main } }));
    EXPECT_EQ(changes.dropped, (QList<MediaHostDrop> { { { u"catbox"_s, MediaHostSlot::main }, u"litterbox"_s } }));
    const MediaHostChanges none = mediaHostChanges(map(A, nullptr), map(A, nullptr));
    EXPECT_TRUE(none.added.isEmpty() && none.moved.isEmpty() && none.dropped.isEmpty());
}
