#include "backup/backup_cipher.h"
#include "oracle_process.h"
#include "sync/sync_document.h"
#include "sync/sync_identity.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

Json parseText(const char* text)
{
    return Json::parse(text);
}

BackupException parseFailure(const Json& json)
{
    try {
        SyncDocument::parse(json);
    } catch (const BackupException& e) {
        return e;
    }
    ADD_FAILURE() << "parsed: " << json.dump();
    return BackupException(BackupErrorKind::invalidContent, {});
}

} // namespace

TEST(SyncDocumentParse, refusesFilesItCannotRead)
{
    struct Case {
        const char* json;
        BackupErrorKind kind;
        QString message;
    };
    const QString notSync = u"This is not a PELMORA sync file."_s;
    const QString noVersion = u"The sync file has no version."_s;
    const QString newer = u"The sync file was written by a newer PELMORA. Update PELMORA on this device."_s;
    const Case cases[] = {
        { R"({"app":"PELMORA","kind":"backup","syncVersion":1})", BackupErrorKind::invalidContent, notSync },
        { R"({"app":"pelmora","kind":"sync","syncVersion":1})", BackupErrorKind::invalidContent, notSync },
        { R"({"kind":"sync","syncVersion":1})", BackupErrorKind::invalidContent, notSync },
        { R"({"app":"PELMORA","kind":"sync"})", BackupErrorKind::invalidContent, noVersion },
        { R"({"app":"PELMORA","kind":"sync","syncVersion":"1"})", BackupErrorKind::invalidContent, noVersion },
        { R"({"app":"PELMORA","kind":"sync","syncVersion":1.5})", BackupErrorKind::invalidContent, noVersion },
        { R"({"app":"PELMORA","kind":"sync","syncVersion":1.0})", BackupErrorKind::invalidContent, noVersion },
        { R"({"app":"PELMORA","kind":"sync","syncVersion":2})", BackupErrorKind::tooNew, newer },
        { R"({"app":"PELMORA","kind":"sync","syncVersion":18446744073709551615})", BackupErrorKind::tooNew, newer },
    };
    for (const Case& c : cases) {
        const BackupException e = parseFailure(parseText(c.json));
        EXPECT_EQ(e.kind(), c.kind) << c.json;
        EXPECT_EQ(e.message(), c.message) << c.json;
    }
    EXPECT_TRUE(SyncDocument::parse(parseText(R"({"app":"PELMORA","kind":"sync","syncVersion":0})")).records.isEmpty());
}

TEST(SyncDocumentParse, keepsGoodEntriesAndDropsMalformedOnes)
{
    const Json json = parseText(R"({
      "app": "PELMORA", "kind": "sync", "syncVersion": 1, "writtenBy": 7,
      "devices": {
        "d1": {"label": "Laptop", "platform": "linux", "appVersion": "1.0", "seenAt": "2026-03-01T10:00:00.000Z"},
        "d2": {"label": "No time"},
        "d3": {"seenAt": "2026-03-01T10:00:00.000Z", "label": 5}
      },
      "records": {
        "post:a": {"v": {"text": "x"}, "at": "2026-03-01T10:00:00.000Z", "by": "d1"},
        "post:null": {"v": null, "at": "2026-03-01T10:00:00.000Z", "by": "d1"},
        "post:novalue": {"at": "2026-03-01T10:00:00.000Z", "by": "d1"},
        "post:badtime": {"v": 1, "at": "yesterday", "by": "d1"},
        "post:noby": {"v": 1, "at": "2026-03-01T10:00:00.000Z"},
        "post:gone": {"deleted": true, "v": {"ignored": true}, "at": "2026-03-01T10:00:00.000Z", "by": "d2"},
        "account:m": {"deleted": true, "at": "2026-03-01T10:00:00.000Z", "by": "d2", "mergedInto": "k"},
        "account:n": {"deleted": true, "at": "2026-03-01T10:00:00.000Z", "by": "d2", "mergedInto": 3},
        "weird": "not an object"
      },
      "leases": {"acc": {"by": "d1", "until": "2026-03-01T10:02:00.000Z"}, "bad": {"by": "d1"}},
      "claims": {
        "p1": {"by": "d1", "at": "2026-03-01T10:00:00.000Z"},
        "p2": {"by": "d1", "at": "2026-03-01T10:00:00.000Z", "publishing": "yes"},
        "p3": {"by": "d1", "at": "2026-03-01T10:00:00.000Z", "publishing": true},
        "p4": {"at": "2026-03-01T10:00:00.000Z"}
      }
    })");
    const SyncDocument doc = SyncDocument::parse(json);
    EXPECT_EQ(doc.devices.keys(), (QStringList { u"d1"_s, u"d3"_s }));
    EXPECT_EQ(doc.devices.value(u"d3"_s)->label, u"5"_s);
    EXPECT_EQ(doc.records.keys(),
        (QStringList { u"post:a"_s, u"post:null"_s, u"post:gone"_s, u"account:m"_s, u"account:n"_s }));
    const SyncRecordPtr nullValue = doc.record(u"post:null"_s);
    ASSERT_TRUE(nullValue);
    EXPECT_FALSE(nullValue->deleted);
    EXPECT_TRUE(nullValue->v.is_null());
    EXPECT_EQ(nullValue->hash, syncHash(Json()));
    const SyncRecordPtr gone = doc.record(u"post:gone"_s);
    EXPECT_TRUE(gone->deleted);
    EXPECT_TRUE(gone->hash.isEmpty());
    EXPECT_TRUE(gone->v.is_null());
    EXPECT_EQ(doc.record(u"account:m"_s)->mergedInto, u"k"_s);
    EXPECT_FALSE(doc.record(u"account:n"_s)->mergedInto.has_value());
    EXPECT_EQ(doc.leases.keys(), QStringList { u"acc"_s });
    EXPECT_EQ(doc.claims.keys(), (QStringList { u"p1"_s, u"p2"_s, u"p3"_s }));
    EXPECT_FALSE(doc.claims.value(u"p1"_s)->publishing);
    EXPECT_FALSE(doc.claims.value(u"p2"_s)->publishing);
    EXPECT_TRUE(doc.claims.value(u"p3"_s)->publishing);

    // Written and read again: the same maps in the same order, the same hashes; dropped entries stay gone.
    const Json written = doc.toJson(u"d1"_s, DateTime::utc(2026, 3, 1, 11, 0, 0, 0, 250));
    EXPECT_EQ(written["writtenAt"], "2026-03-01T11:00:00.000250Z");
    std::vector<std::string> topKeys;
    for (auto it = written.begin(); it != written.end(); ++it)
        topKeys.push_back(it.key());
    EXPECT_EQ(topKeys,
        (std::vector<std::string> {
            "app", "kind", "syncVersion", "writtenBy", "writtenAt", "devices", "records", "leases", "claims" }));
    EXPECT_FALSE(written["claims"]["p1"].contains("publishing"));
    const SyncDocument again = SyncDocument::parse(written);
    EXPECT_EQ(again.records.keys(), doc.records.keys());
    for (const QString& key : doc.records.keys())
        EXPECT_EQ(again.record(key)->hash, doc.record(key)->hash) << key.toStdString();
    EXPECT_EQ(again.devices, doc.devices);
    EXPECT_EQ(again.leases, doc.leases);
    EXPECT_EQ(again.claims, doc.claims);
}

TEST(SyncDocumentAbsorb, followsEachMapsRule)
{
    const DateTime t0 = DateTime::utc(2026, 3, 1, 10);
    const auto at = [&](int s) { return t0.add(std::chrono::seconds(s)); };
    SyncDocument mine;
    mine.records.insert(u"post:old"_s, SyncRecord::of(Json("mine"), at(10), u"a"_s));
    mine.records.insert(u"post:newer"_s, SyncRecord::of(Json("mine"), at(10), u"a"_s));
    mine.records.insert(u"post:same"_s, SyncRecord::of(Json("mine"), at(10), u"a"_s));
    mine.records.insert(u"secrets:x"_s, SyncRecord::of(Json("mine"), at(50), u"a"_s));
    mine.devices.insert(u"a"_s, SyncDeviceInfo { u"A"_s, {}, {}, at(10) });
    mine.devices.insert(u"b"_s, SyncDeviceInfo { u"B mine"_s, {}, {}, at(10) });
    mine.leases.insert(u"acc"_s, SyncLease { u"a"_s, at(100) });
    mine.claims.insert(u"p"_s, SyncClaim { u"a"_s, at(1), false });

    SyncDocument theirs;
    theirs.records.insert(u"post:old"_s, SyncRecord::of(Json("theirs"), at(5), u"b"_s));
    theirs.records.insert(u"post:newer"_s, SyncRecord::of(Json("theirs"), at(11), u"b"_s));
    theirs.records.insert(u"post:same"_s, SyncRecord::of(Json("theirs"), at(10), u"b"_s));
    theirs.records.insert(u"secrets:x"_s, SyncRecord::of(Json("theirs"), at(1), u"b"_s));
    theirs.records.insert(u"post:new"_s, SyncRecord::of(Json("theirs"), at(1), u"b"_s));
    theirs.devices.insert(u"b"_s, SyncDeviceInfo { u"B theirs"_s, {}, {}, at(10) });
    theirs.devices.insert(u"c"_s, SyncDeviceInfo { u"C"_s, {}, {}, at(3) });
    theirs.leases.insert(u"acc"_s, SyncLease { u"b"_s, at(200) });
    theirs.claims.insert(u"p"_s, SyncClaim { u"b"_s, at(9), true });
    theirs.claims.insert(u"q"_s, SyncClaim { u"b"_s, at(9), false });

    mine.absorb(theirs, [](const QString& key, const SyncRecordPtr&, const SyncRecordPtr&) -> std::optional<bool> {
        if (key.startsWith(u"secrets:"))
            return true;
        return std::nullopt;
    });
    EXPECT_EQ(mine.record(u"post:old"_s)->v, "mine");
    EXPECT_EQ(mine.record(u"post:newer"_s)->v, "theirs");
    EXPECT_EQ(mine.record(u"post:same"_s)->v, "mine");
    EXPECT_EQ(mine.record(u"secrets:x"_s)->v, "theirs");
    EXPECT_EQ(mine.records.keys().last(), u"post:new"_s);
    EXPECT_EQ(mine.devices.value(u"b"_s)->label, u"B mine"_s);
    EXPECT_EQ(mine.devices.value(u"c"_s)->label, u"C"_s);
    EXPECT_EQ(mine.leases.value(u"acc"_s)->by, u"b"_s);
    EXPECT_EQ(mine.claims.value(u"p"_s)->by, u"a"_s);
    EXPECT_EQ(mine.claims.value(u"q"_s)->by, u"b"_s);
}

// Python's json module, with sorted keys and no white space, writes the same canonical text: a second
// implementation to hold the hash against.
TEST(SyncHash, matchesCanonicalJsonOfPython)
{
    const Json values = parseText(R"([
      {"b": 1, "a": [true, false, null], "c": {"z": "é\"\\\n\t\u0001\u001f", "y": 1.0}},
      1, 1.0, 0.1, -0.0, 1e-05, 123456789012345678, 2.5e+300, "snow ☃ and 😀",
      {"": {}, "A": [], "a": [[]], "é": 3}
    ])");
    const QByteArray script = R"PY(
import hashlib, json, sys
for value in json.loads(sys.stdin.read()):
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    print(hashlib.sha256(text.encode("utf-8")).hexdigest())
)PY";
    const auto run = pelmora::testing::runProcess(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { u"-c"_s, QString::fromUtf8(script) }, QByteArray::fromStdString(values.dump()));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(syncHash(values[i]), QString::fromLatin1(lines[qsizetype(i)])) << syncCanonicalText(values[i]);

    EXPECT_EQ(syncHash(parseText(R"({"a":1,"b":2})")), syncHash(parseText(R"({"b":2,"a":1})")));
    EXPECT_NE(syncHash(Json(1)), syncHash(Json(1.0)));
    EXPECT_EQ(syncCanonicalText(Json(1.0)), "1.0");
}

// An object made key by key in one pass is the object `operator[]` makes of the same keys, in the same
// order, also once a key comes that is not valid UTF-16 and may, written as UTF-8, be another key.
TEST(SyncObjectBuilder, makesTheObjectThatSettingEachKeyMakes)
{
    const QString lone = QString(QChar(0xD800)) + u"x"_s;
    struct Case {
        const char* name;
        QList<QString> keys;
    };
    const QList<Case> cases {
        { "none", {} },
        { "plain and non-ASCII", { u"post:a"_s, u"account:\u00e9"_s, u"post:\U0001F600"_s, u""_s } },
        { "a lone surrogate, then the text its UTF-8 reads as", { u"a"_s, lone, u"\uFFFDx"_s, u"b"_s } },
        { "the text first, then the lone surrogate", { u"\uFFFDx"_s, u"a"_s, lone } },
    };
    for (const Case& c : cases) {
        SyncObjectBuilder built;
        Json expected = Json::object();
        for (qsizetype i = 0; i < c.keys.size(); ++i) {
            built.set(c.keys.at(i), Json(i));
            expected[toStd(c.keys.at(i))] = Json(i);
        }
        EXPECT_EQ(built.empty(), c.keys.isEmpty()) << c.name;
        const Json made = built.take();
        EXPECT_EQ(made.dump(), expected.dump()) << c.name;
    }
}

TEST(SyncSeed, choosesTheSideThatKnewItsAccountsLonger)
{
    const DateTime t = DateTime::utc(2026, 1, 1);
    const std::optional<DateTime> none;
    struct Case {
        SyncSideSummary file;
        SyncSideSummary device;
        SyncSeed seed;
    };
    const Case cases[] = {
        { { 2, t }, { 3, t }, SyncSeed::thisDevice },
        { { 3, t }, { 2, t }, SyncSeed::file },
        { { 0, none }, { 0, none }, SyncSeed::file },
        { { 2, t }, { 2, t.add(std::chrono::seconds(-1)) }, SyncSeed::thisDevice },
        { { 2, t }, { 2, t }, SyncSeed::file },
        { { 2, t }, { 2, none }, SyncSeed::file },
        { { 2, none }, { 2, t }, SyncSeed::thisDevice },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSyncSeed(c.file, c.device), c.seed)
            << c.file.toString().toStdString() << " " << c.device.toString().toStdString();
    EXPECT_EQ(SyncSideSummary({ 1, none }).toString(), u"SyncSideSummary(1 accounts, oldest null)"_s);
}

TEST(SyncAccountIdentity, tellsCopiesOfOneAccountApart)
{
    const Json sameConfigOld = parseText(
        R"({"id":"a","platformId":"mastodon","tier":"openApi","createdAt":"2026-01-01T00:00:00.000Z","config":{"instance":"https://Social.Example/"}})");
    const Json sameConfigNew = parseText(
        R"({"id":"b","platformId":"mastodon","tier":"openApi","createdAt":"2026-02-01T00:00:00.000Z","config":{"instance":"https://Social.Example/"}})");
    const Json otherConfig = parseText(
        R"({"id":"c","platformId":"mastodon","tier":"openApi","createdAt":"2026-02-01T00:00:00.000Z","config":{"instance":"https://other.example"}})");
    const Json laterKeys = parseText(R"({"expires_at":"2026-06-01T00:00:00.000Z"})");
    const Json earlierKeys = parseText(R"({"expires_at":"2026-05-01T00:00:00.000Z"})");
    // Same registration: the later expiry holds the newer sign-in, even on the older connection.
    EXPECT_TRUE(holdsNewerSignIn(sameConfigOld, laterKeys, sameConfigNew, earlierKeys));
    EXPECT_FALSE(holdsNewerSignIn(sameConfigNew, earlierKeys, sameConfigOld, laterKeys));
    // Another configuration: the later connection decides first.
    EXPECT_TRUE(holdsNewerSignIn(otherConfig, earlierKeys, sameConfigOld, laterKeys));
    EXPECT_FALSE(holdsNewerSignIn(sameConfigOld, Json(), sameConfigOld, Json()));

    EXPECT_EQ(accountServer(sameConfigOld), u"social.example"_s);
    EXPECT_EQ(accountServer(parseText(R"({"config":{"instance":"social.example","host":"Host.Example"}})")),
        u"host.example"_s);
    EXPECT_FALSE(naturalAccountKey(parseText(R"({"config":{"openId":"o","remoteAccountId":"r","domain":"d"}})")));
    EXPECT_EQ(naturalAccountKey(parseText(R"({"config":{"openId":"o","clientKey":"k"}})")), u"openId:o@k"_s);
    EXPECT_EQ(naturalAccountKey(parseText(R"({"config":{"remoteAccountId":42,"domain":"D.example"}})")),
        u"remote:42@d.example"_s);
    EXPECT_EQ(handoffSite(parseText(R"({"config":{"site":"https://Blog.Example/Path//"}})")), u"blog.example/Path"_s);
    EXPECT_EQ(normalizedAccountHandle(Json("  @@Alice ")), u"alice"_s);
    EXPECT_FALSE(normalizedAccountHandle(Json("@")));
    EXPECT_FALSE(normalizedAccountHandle(Json(5)));

    struct IdCase {
        QString id;
        bool deviceMade;
    };
    const IdCase ids[] = {
        { u"tumblr:handoff:123e4567-e89b-12d3-a456-426614174000"_s, true },
        { u"x-handoff-123e4567-e89b-12d3-a456-426614174000"_s, true },
        { u"123E4567-E89B-12D3-A456-426614174000"_s, true },
        { u"nostr-handoff-1700000000"_s, true },
        { u"123e4567-e89b-12d3-a456-4266141740001"_s, false },
        { u"Tumblr:handoff:123e4567-e89b-12d3-a456-426614174000"_s, false },
        { u"123e4567-e89b-12d3-a456-426614174000\n"_s, false },
        { u"109876543210"_s, false },
    };
    for (const IdCase& c : ids)
        EXPECT_EQ(isDeviceMadeAccountId(c.id), c.deviceMade) << c.id.toStdString();

    const Json handoffA
        = parseText(R"({"id":"nostr-handoff-1","platformId":"nostr","tier":"handoff","displayName":"Me"})");
    const Json handoffB
        = parseText(R"({"id":"nostr-handoff-2","platformId":"nostr","tier":"handoff","displayName":"Me"})");
    EXPECT_TRUE(isSameConnectedAccount(handoffA, handoffB));
    const Json apiA = parseText(R"({"id":"1001","platformId":"mastodon","tier":"openApi","handle":"me"})");
    const Json apiB = parseText(R"({"id":"1002","platformId":"mastodon","tier":"openApi","handle":"me"})");
    EXPECT_FALSE(isSameConnectedAccount(apiA, apiB));
    const Json madeA = parseText(
        R"({"id":"123e4567-e89b-12d3-a456-426614174000","platformId":"mastodon","tier":"openApi","handle":"@Me","config":{"domain":"s.example"}})");
    const Json madeB = parseText(
        R"({"id":"223e4567-e89b-12d3-a456-426614174000","platformId":"mastodon","tier":"openApi","handle":"me","config":{"domain":"s.example"}})");
    const Json madeC = parseText(
        R"({"id":"323e4567-e89b-12d3-a456-426614174000","platformId":"mastodon","tier":"openApi","handle":"me","config":{"domain":"t.example"}})");
    EXPECT_TRUE(isSameConnectedAccount(madeA, madeB));
    EXPECT_FALSE(isSameConnectedAccount(madeA, madeC));
}
