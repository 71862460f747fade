#include "backup/backup_cipher.h"
#include "backup/backup_payload.h"

#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

class RotatingAdapter : public TestAdapter {
public:
    using TestAdapter::TestAdapter;
    bool rotatesRefreshTokensFor(const ConnectedAccount&) const override { return true; }
};

ConnectedAccount account(QString id, QString network, PlatformTier tier = PlatformTier::openApi, QString name = u"Me"_s)
{
    ConnectedAccount a;
    a.id = std::move(id);
    a.platformId = std::move(network);
    a.tier = tier;
    a.displayName = std::move(name);
    a.createdAt = DateTime::parse(u"2026-01-02T03:04:05.000Z");
    return a;
}

Post post(QString id, PostStatus status)
{
    Post p;
    p.id = std::move(id);
    p.text = u"words"_s;
    p.createdAt = p.updatedAt = DateTime::parse(u"2026-02-01T10:00:00.000");
    p.status = status;
    return p;
}

struct Stores {
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
};

Json payloadWith(Json accounts, Json posts = Json::array())
{
    Json p = Json::object();
    p["app"] = "PELMORA";
    p["payloadVersion"] = 1;
    p["accounts"] = std::move(accounts);
    p["posts"] = std::move(posts);
    return p;
}

} // namespace

TEST(BackupPayload, collectsAccountsWithKeysAndThePostsAskedFor)
{
    Stores s;
    waitForTask(s.accounts->upsert(account(u"a1"_s, u"mastodon"_s)));
    waitForTask(s.accounts->upsert(account(u"a2"_s, u"bluesky"_s)));
    waitForTask(s.secrets->write(u"a1"_s, { { u"token"_s, u"t-1"_s } }));
    waitForTask(s.posts->upsert(std::make_shared<const Post>(post(u"p-draft"_s, PostStatus::draft))));
    waitForTask(s.posts->upsert(std::make_shared<const Post>(post(u"p-sched"_s, PostStatus::scheduled))));
    waitForTask(s.posts->upsert(std::make_shared<const Post>(post(u"p-done"_s, PostStatus::published))));

    CollectBackupInput in;
    in.accounts = s.accounts;
    in.posts = s.posts;
    in.secrets = s.secrets;
    in.device = { u"Linux"_s, u"1.4.4"_s, u"Linux"_s };
    in.drafts = true;
    in.mode = BackupMode::move;
    in.now = DateTime::parse(u"2026-03-05T11:00:00.000+01:00");
    const Json out = waitForTask(collectBackup(in));

    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "app", "payloadVersion", "exportedAt", "fromDevice", "mode", "accounts",
            "mediaHosts", "settings", "posts" }));
    EXPECT_EQ(out["exportedAt"], "2026-03-05T10:00:00.000Z");
    EXPECT_EQ(out["mode"], "move");
    EXPECT_EQ(out["fromDevice"], Json::parse(R"({"platform":"Linux","appVersion":"1.4.4","label":"Linux"})"));
    ASSERT_EQ(out["accounts"].size(), 2u);
    EXPECT_EQ(out["accounts"][0]["secrets"], Json::parse(R"({"token":"t-1"})"));
    EXPECT_EQ(out["accounts"][1]["secrets"], Json::object());
    ASSERT_EQ(out["posts"].size(), 2u);
    EXPECT_TRUE(out["mediaHosts"].is_null());
    EXPECT_TRUE(out["settings"].is_null());

    // An empty filter with both post switches off.
    in.accountFilter = QSet<QString>();
    in.drafts = false;
    const Json none = waitForTask(collectBackup(in));
    EXPECT_EQ(none["accounts"], Json::array());
    EXPECT_EQ(none["posts"], Json::array());

    // The payload reads back as it went in.
    in.accountFilter.reset();
    in.history = true;
    const BackupPayload back
        = BackupPayload::parse(decryptBackup(encryptBackup(waitForTask(collectBackup(in)), u"p"_s), u"p"_s));
    EXPECT_EQ(back.mode, BackupMode::move);
    EXPECT_EQ(back.exportedAt, DateTime::parse(u"2026-03-05T10:00:00.000Z"));
    EXPECT_EQ(back.accounts.size(), 2);
    EXPECT_EQ(back.accounts[0].secrets.value(u"token"_s), u"t-1"_s);
    EXPECT_EQ(back.posts.size(), 1);
    EXPECT_EQ(back.damaged, 0);
}

TEST(BackupPayload, readsLenientlyAndCountsWhatIsDamaged)
{
    struct Refusal {
        Json object;
        BackupErrorKind kind;
        QString message;
    };
    const QList<Refusal> refusals {
        { Json::parse(R"({"app":"OTHER","payloadVersion":1})"), BackupErrorKind::invalidContent,
            u"This file is not a PELMORA backup."_s },
        { Json::parse(R"({"payloadVersion":1})"), BackupErrorKind::invalidContent,
            u"This file is not a PELMORA backup."_s },
        { Json::parse(R"({"app":"PELMORA"})"), BackupErrorKind::invalidContent, u"The backup has no version."_s },
        { Json::parse(R"({"app":"PELMORA","payloadVersion":"1"})"), BackupErrorKind::invalidContent,
            u"The backup has no version."_s },
        { Json::parse(R"({"app":"PELMORA","payloadVersion":2})"), BackupErrorKind::tooNew,
            u"This backup was made by a newer PELMORA. Update PELMORA here first."_s },
    };
    for (const Refusal& r : refusals) {
        try {
            BackupPayload::parse(r.object);
            ADD_FAILURE() << r.object.dump();
        } catch (const BackupException& e) {
            EXPECT_EQ(e.kind(), r.kind) << r.object.dump();
            EXPECT_EQ(e.message(), r.message);
        }
    }

    Json good = Json::object();
    good["account"] = account(u"a1"_s, u"mastodon"_s).toJson();
    good["secrets"] = Json::parse(R"({"token":"t","n":5,"deep":{"x":"y"},"ok":"yes"})");
    Json noId = good;
    noId["account"]["id"] = "";
    const Json accounts = Json::array({ good, 7, Json::object(), noId, Json::parse(R"({"account":"text"})") });
    const Json posts
        = Json::array({ post(u"p1"_s, PostStatus::draft).toJson(), "not a post", Json::parse(R"({"id":5})") });
    Json object = payloadWith(accounts, posts);
    object["fromDevice"] = Json::parse(R"({"platform":"Linux","appVersion":144})");
    object["mode"] = "sideways";
    object["exportedAt"] = "yesterday";
    object["settings"] = Json::array();
    object["mediaHosts"] = Json::parse(R"({"main":null})");
    const BackupPayload p = BackupPayload::parse(object);
    ASSERT_EQ(p.accounts.size(), 1);
    EXPECT_EQ(p.accounts[0].secrets, (SecretMap { { u"token"_s, u"t"_s }, { u"ok"_s, u"yes"_s } }));
    EXPECT_EQ(p.posts.size(), 1);
    EXPECT_EQ(p.damaged, 4 + 2);
    EXPECT_EQ(p.fromDevice->appVersion, u"144"_s);
    EXPECT_FALSE(p.fromDevice->label);
    EXPECT_EQ(p.mode, BackupMode::copy);
    EXPECT_FALSE(p.exportedAt);
    EXPECT_FALSE(p.settings);
    ASSERT_TRUE(p.mediaHosts);

    const BackupPayload objectAccounts = BackupPayload::parse(payloadWith(Json::object()));
    EXPECT_TRUE(objectAccounts.accounts.isEmpty());
    EXPECT_EQ(objectAccounts.damaged, 0);
}

TEST(BackupPayload, previewMatchesByIdOrByHandOffNameAndFlagsSingleSessions)
{
    AdapterRegistry registry(
        { std::make_shared<RotatingAdapter>(u"x"_s, u"X"_s), std::make_shared<TestAdapter>(u"mastodon"_s) });
    BackupPayload payload;
    payload.accounts = {
        { account(u"same"_s, u"mastodon"_s), { { u"k"_s, u"v"_s } } },
        { account(u"hand-there"_s, u"instagram"_s, PlatformTier::handoff, u"Studio"_s), {} },
        { account(u"new"_s, u"x"_s), { { u"refresh"_s, u"r"_s } } },
        { account(u"nokeys"_s, u"x"_s), {} },
        { account(u"unknown"_s, u"nowhere"_s), { { u"k"_s, u"v"_s } } },
    };
    const QList<ConnectedAccount> local { account(u"same"_s, u"mastodon"_s),
        account(u"hand-here"_s, u"instagram"_s, PlatformTier::handoff, u"Studio"_s) };
    const QList<ImportCandidate> c = previewImport(payload, local, registry);
    ASSERT_EQ(c.size(), 5);
    EXPECT_EQ(c[0].local->id, u"same"_s);
    EXPECT_EQ(proposedChoice(c[0]), ImportChoice::replace);
    EXPECT_EQ(c[1].local->id, u"hand-here"_s);
    EXPECT_EQ(proposedChoice(c[1]), ImportChoice::keep);
    EXPECT_FALSE(c[2].local);
    EXPECT_EQ(proposedChoice(c[2]), ImportChoice::add);
    EXPECT_EQ((QList<bool> {
                  c[0].singleSession, c[1].singleSession, c[2].singleSession, c[3].singleSession, c[4].singleSession }),
        (QList<bool> { false, false, true, false, false }));
}

TEST(BackupPayload, appliesTheChosenAccountsWithTheirKeysAndOnlyNewPosts)
{
    AdapterRegistry registry({ std::make_shared<RotatingAdapter>(u"x"_s, u"X"_s),
        std::make_shared<RotatingAdapter>(u"tumblr"_s, u"Tumblr"_s) });
    Stores s;
    ConnectedAccount localSame = account(u"same"_s, u"x"_s, PlatformTier::openApi, u"Old name"_s);
    localSame.enabled = false;
    waitForTask(s.accounts->upsert(localSame));
    waitForTask(s.secrets->write(u"same"_s, { { u"refresh"_s, u"old"_s } }));
    waitForTask(s.accounts->upsert(account(u"hand-here"_s, u"instagram"_s, PlatformTier::handoff, u"Studio"_s)));
    waitForTask(s.secrets->write(u"hand-here"_s, { { u"note"_s, u"local"_s } }));
    waitForTask(s.posts->upsert(std::make_shared<const Post>(post(u"exists"_s, PostStatus::draft))));

    Post scheduled = post(u"sched"_s, PostStatus::scheduled);
    scheduled.scheduledAt = DateTime::parse(u"2026-04-01T09:00:00.000");
    MediaAttachment photo;
    photo.id = u"m1"_s;
    photo.path = u"media/m1.jpg"_s;
    photo.mimeType = u"image/jpeg"_s;
    photo.fileName = u"m1.jpg"_s;
    scheduled.media = { photo };
    PostTarget kept;
    kept.accountId = u"same"_s;
    kept.overrides.edit().mediaIds = QStringList { u"m1"_s };
    kept.overrides.edit().text = u"own words"_s;
    PostTarget held;
    held.accountId = u"t1"_s;
    held.status = TargetStatus::heldByPlatform;
    scheduled.targets = { kept, held };
    Post existsThere = post(u"exists"_s, PostStatus::published);
    existsThere.text = u"other text"_s;

    BackupPayload payload;
    payload.mode = BackupMode::copy;
    ConnectedAccount sameThere = account(u"same"_s, u"x"_s, PlatformTier::openApi, u"New name"_s);
    sameThere.enabled = false;
    payload.accounts = {
        { sameThere, { { u"refresh"_s, u"new"_s } } },
        { account(u"hand-there"_s, u"instagram"_s, PlatformTier::handoff, u"Studio"_s), {} },
        { account(u"t1"_s, u"tumblr"_s), { { u"token"_s, u"a"_s } } },
        { account(u"t2"_s, u"tumblr"_s), { { u"token"_s, u"b"_s } } },
        { account(u"skipped"_s, u"x"_s), { { u"token"_s, u"c"_s } } },
    };
    payload.posts = { scheduled, existsThere };
    const QList<ImportCandidate> candidates = previewImport(payload, waitForTask(s.accounts->all()), registry);

    ApplyBackupInput in;
    in.payload = payload;
    in.accounts = s.accounts;
    in.candidates = candidates;
    in.importPosts = true;
    in.posts = s.posts;
    in.secrets = s.secrets;
    in.selected = { u"same"_s, u"hand-there"_s, u"t1"_s, u"t2"_s };
    const ImportReport report = waitForTask(applyBackup(in));

    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.replaced, 1);
    EXPECT_EQ(report.posts, 1);
    EXPECT_EQ(report.notes,
        (QStringList { u"X stays connected on only one device: reconnect it on the device that should keep it."_s,
            u"Tumblr stays connected on only one device: reconnect it on the device that should keep it."_s }));
    const auto same = waitForTask(s.accounts->get(u"same"_s));
    EXPECT_EQ(same->displayName, u"New name"_s);
    EXPECT_TRUE(same->enabled);
    EXPECT_EQ(waitForTask(s.secrets->read(u"same"_s))->value(u"refresh"_s), u"new"_s);
    // The hand-off match without a choice is kept: nothing written under either id.
    EXPECT_FALSE(waitForTask(s.accounts->get(u"hand-there"_s)));
    EXPECT_EQ(waitForTask(s.secrets->read(u"hand-here"_s))->value(u"note"_s), u"local"_s);
    EXPECT_FALSE(waitForTask(s.accounts->get(u"skipped"_s)));
    EXPECT_EQ(waitForTask(s.posts->get(u"exists"_s))->text, u"words"_s);
    const PostPtr arrived = waitForTask(s.posts->get(u"sched"_s));
    EXPECT_EQ(arrived->status, PostStatus::draft);
    EXPECT_EQ(arrived->scheduledAt, scheduled.scheduledAt);
    EXPECT_TRUE(arrived->media.isEmpty());
    ASSERT_EQ(arrived->targets.size(), 1);
    EXPECT_FALSE(arrived->targets[0].overrides->mediaIds);
    EXPECT_EQ(arrived->targets[0].overrides->text, u"own words"_s);

    // Choosing replace for the hand-off match writes the file's account under the local id; a move adds no notes.
    in.payload.mode = BackupMode::move;
    in.choices = { { u"hand-there"_s, ImportChoice::replace } };
    const ImportReport again = waitForTask(applyBackup(in));
    EXPECT_TRUE(again.notes.isEmpty());
    EXPECT_EQ(again.replaced, 2);
    EXPECT_EQ(again.posts, 0);
    EXPECT_EQ(waitForTask(s.accounts->get(u"hand-here"_s))->tier, PlatformTier::handoff);
    EXPECT_FALSE(waitForTask(s.accounts->get(u"hand-there"_s)));
}

TEST(BackupPayload, importsThePostsOfAFileInOneWriteKeepingThoseHere)
{
    QTemporaryDir dir;
    auto disk = std::make_shared<FaultyFileSystem>();
    auto posts = std::make_shared<JsonPostRepository>(
        std::make_shared<JsonFile>(dir.filePath(u"posts.json"_s), 1, JsonFileOptions { disk, defaultDelay() }));
    Post here = post(u"p3"_s, PostStatus::draft);
    here.text = u"kept here"_s;
    waitForTask(posts->upsert(std::make_shared<const Post>(here)));

    ApplyBackupInput in;
    in.accounts = std::make_shared<InMemoryAccountRepository>();
    in.secrets = std::make_shared<InMemorySecretStore>();
    in.importPosts = true;
    in.posts = posts;
    for (int i = 0; i < 20; ++i)
        in.payload.posts.append(post(u"p"_s + QString::number(i), PostStatus::published));
    in.payload.posts.append(post(u"p5"_s, PostStatus::draft)); // the same id twice: the first counts
    using Op = FaultyFileSystem::Op;
    const int writes = disk->calls(Op::write) + disk->calls(Op::append);

    const ImportReport report = waitForTask(applyBackup(in));

    EXPECT_EQ(report.posts, 19);
    EXPECT_EQ(disk->calls(Op::write) + disk->calls(Op::append) - writes, 1);
    EXPECT_EQ(waitForTask(posts->all()).size(), 20);
    EXPECT_EQ(waitForTask(posts->get(u"p3"_s))->text, u"kept here"_s);
    EXPECT_EQ(waitForTask(posts->get(u"p5"_s))->status, PostStatus::published);

    // A store that cannot write fails the import and keeps none of its posts.
    in.payload.posts = { post(u"q1"_s, PostStatus::draft), post(u"q2"_s, PostStatus::draft) };
    disk->failNth(Op::write, disk->calls(Op::write) + 1);
    EXPECT_THROW(waitForTask(applyBackup(in)), FileSystemException);
    EXPECT_FALSE(waitForTask(posts->get(u"q1"_s)));
    EXPECT_FALSE(waitForTask(posts->get(u"q2"_s)));
}
