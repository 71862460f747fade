/*
 * Builds SyncPreview records by hand and compares the sentences describeJoinPreview makes of them,
 * so no sync has to run. firstJoin sets the winning side and the two account summaries; receive
 * and send then add one changed key per call, bound for this device or for the sync file. The
 * tests compare whole sentences: who wins and why, accounts that merge, media hosts that move or
 * leave. The last two tests strip the reason line from the front and the closing line from the
 * back before comparing, so they rest on that order of lines.
 */
#include "state/sync_join.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// The config comes as JSON text, so two hosts can share an id and differ in settings alone, as the
// two catbox hosts below do. The secrets stay an empty object.
Json joinHost(const char* id, const char* config = "{}")
{
    return Json { { "id", id }, { "config", Json::parse(config) }, { "secrets", Json::object() } };
}

// Passing nullptr gives a JSON null, which stands for an empty slot; the name of the slot is
// present either way.
Json joinSlots(Json main, Json fallback)
{
    return Json { { "main", std::move(main) }, { "fallback", std::move(fallback) } };
}

// Without `oldest` no connection time is known, so an even count cannot be settled by age.
SyncSideSummary side(int count, std::optional<DateTime> oldest = std::nullopt)
{
    return SyncSideSummary { count, oldest };
}

// A key that is new to this device still gets an entry in receivedBefore, holding nullopt, so both
// maps end up with the same keys.
void receive(SyncPreview& p, const QString& key, Json after, std::optional<Json> before = std::nullopt)
{
    p.received.insert(key, std::move(after));
    p.receivedBefore.insert(key, std::move(before));
}

// The sending direction also needs the key in sentKeys; receive has no such list to fill.
void send(SyncPreview& p, const QString& key, Json after, std::optional<Json> before = std::nullopt)
{
    p.sentKeys << key;
    p.sent.insert(key, std::move(after));
    p.sentBefore.insert(key, std::move(before));
}

// The seed is taken as given, not worked out from the counts. A case must therefore pass the side
// that its two summaries would make the winner, or the expected reason makes no sense.
SyncPreview firstJoin(SyncSeed seed, SyncSideSummary here, SyncSideSummary file)
{
    SyncPreview p;
    p.seed = seed;
    p.deviceSummary = here;
    p.fileSummary = file;
    return p;
}

} // namespace

TEST(SyncJoinSummaryText, namesTheWinningSideAndWhy)
{
    const DateTime early = DateTime::utc(2025, 1, 1);
    const DateTime late = DateTime::utc(2026, 1, 1);
    struct Case {
        const char* what;
        SyncPreview preview;
        // Passed on as the second argument of describeJoinPreview: true replaces the reason drawn
        // from the counts with "as you chose".
        bool chosen;
        QString headline;
        QStringList lines;
        QString alternative;
    };
    // Counts follow the part of the key before the colon: two received `account:` keys read as "2
    // accounts", the three sent ones as "3 accounts".
    SyncPreview more = firstJoin(SyncSeed::thisDevice, side(3), side(2));
    receive(more, u"account:a1"_s, Json::object());
    receive(more, u"account:a2"_s, Json::object());
    for (const char* key : { "account:b1", "account:b2", "account:b3" })
        send(more, QString::fromLatin1(key), Json::object());
    more.fromDevices = { u"Laptop"_s };

    SyncPreview fewer = firstJoin(SyncSeed::file, side(1), side(4));
    receive(fewer, u"account:a1"_s, Json::object());
    receive(fewer, u"setting:themeMode"_s, Json("dark"), Json("light"));
    for (const char* key : { "post:p1", "post:p2", "post:p3" })
        receive(fewer, QString::fromLatin1(key), Json::object());
    // The first device is named and the others are counted: three names read "Laptop and 2 other
    // devices", two read "Laptop and 1 other device".
    fewer.fromDevices = { u"Laptop"_s, u"Phone"_s, u"Tablet"_s };

    SyncPreview older = firstJoin(SyncSeed::file, side(2, late), side(2, early));
    receive(older, u"post:p1"_s, Json::object());
    older.fromDevices = { u"Laptop"_s, u"Phone"_s };

    // The seed decides the layout. With thisDevice the headline names the winner and its reason,
    // and what arrives goes into the lines. With file the headline counts what arrives, and the
    // reason becomes the first line. At 2 accounts against 2 the older connection decides, so
    // early in the file beats late here; with equal or absent times the sync file stays as it is.
    const Case cases[] = {
        { "this device has more accounts", more, false,
            u"This device's setup will be used (it has more accounts: 3 against 2 in the sync file)."_s,
            { u"This device also gets 2 accounts from Laptop."_s, u"The sync file gets 3 accounts from this device."_s,
                u"Nothing is deleted: what only one side has is kept."_s },
            u"Use the sync file's setup instead"_s },
        { "the person picked this device", more, true, u"This device's setup will be used (as you chose)."_s,
            { u"This device also gets 2 accounts from Laptop."_s, u"The sync file gets 3 accounts from this device."_s,
                u"Nothing is deleted: what only one side has is kept."_s },
            u"Use the sync file's setup instead"_s },
        { "the file has more accounts", fewer, false,
            u"This device gets 1 account, 1 setting and 3 posts from Laptop and 2 other devices."_s,
            { u"Where the two differ, the sync file's setup wins (it has more accounts: 4 against 1 on this device)."_s,
                u"Nothing is deleted: what only one side has is kept."_s },
            u"Use this device's setup instead"_s },
        { "an even count, the file's accounts older", older, false,
            u"This device gets 1 post from Laptop and 1 other device."_s,
            { u"Where the two differ, the sync file's setup wins (both have 2 accounts, and its oldest connection is older)."_s,
                u"Nothing is deleted: what only one side has is kept."_s },
            u"Use this device's setup instead"_s },
        { "an exact tie with nothing to receive", firstJoin(SyncSeed::file, side(2, early), side(2, early)), false,
            u"This device already has everything the sync file has."_s,
            { u"Where the two differ, the sync file's setup wins (both have 2 accounts, so the sync file stays as it is)."_s,
                u"Nothing is deleted: what only one side has is kept."_s },
            u"Use this device's setup instead"_s },
        { "one account each, no times", firstJoin(SyncSeed::file, side(1), side(1)), false,
            u"This device already has everything the sync file has."_s,
            { u"Where the two differ, the sync file's setup wins (both have 1 account, so the sync file stays as it is)."_s,
                u"Nothing is deleted: what only one side has is kept."_s },
            u"Use this device's setup instead"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SyncJoinSummary summary = describeJoinPreview(c.preview, c.chosen);
        EXPECT_EQ(summary.headline, c.headline);
        EXPECT_EQ(summary.lines, c.lines);
        EXPECT_EQ(summary.alternative, c.alternative);
    }
}

TEST(SyncJoinSummaryText, countsTheAccountsThatBecomeOne)
{
    struct Case {
        QStringList merged;
        // The ids out of `merged` that the sync file itself holds twice. They get their own
        // sentence and leave the first count: three merged ids with two of them here read as 1
        // connected on both and 2 held twice.
        QStringList inFile;
        QStringList lines; ///< the lines between the reason and the closing line
    };
    const Case cases[] = {
        { { u"d1"_s }, {}, { u"1 account connected on both becomes one, with the newer sign-in."_s } },
        { { u"d1"_s, u"d2"_s }, {}, { u"2 accounts connected on both become one, with the newer sign-in."_s } },
        { { u"d1"_s }, { u"d1"_s },
            { u"The sync file holds 1 account twice (two devices connected it at the same moment): it becomes one, "
              "with the newer sign-in."_s } },
        { { u"d1"_s, u"d2"_s, u"d3"_s }, { u"d2"_s, u"d3"_s },
            { u"1 account connected on both becomes one, with the newer sign-in."_s,
                u"The sync file holds 2 accounts twice (two devices connected them at the same moment): each becomes "
                "one, with the newer sign-in."_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merged.join(u',').toStdString());
        SyncPreview p = firstJoin(SyncSeed::file, side(2), side(2));
        // The merged ids share one value, yet two of them must read as "2 accounts": the count
        // goes by key, not by distinct value.
        for (const QString& id : c.merged)
            p.merged.insert(id, u"kept"_s);
        for (const QString& id : c.inFile)
            p.mergedInFile.insert(id);
        QStringList lines = describeJoinPreview(p, false).lines;
        // Taking a line off an empty list is not allowed in Qt, so the test stops here if the
        // reason or the closing line is absent.
        ASSERT_GE(lines.size(), 2);
        lines.removeFirst();
        lines.removeLast();
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(SyncJoinSummaryText, tellsWhatHappensToTheMediaHosts)
{
    const Json catbox = joinHost("catbox", R"({"userhash":"a"})");
    const Json otherCatbox = joinHost("catbox", R"({"userhash":"b"})");
    const Json litterbox = joinHost("litterbox", R"({"time":"1h"})");
    const Json s3 = joinHost("s3", R"({"bucket":"c"})");
    // An id without a display name: the sentences fall back to the id itself, "ftp".
    const Json unknown = joinHost("ftp");

    struct Case {
        const char* what;
        bool toThisDevice; ///< the change lands here, else in the file
        Json before;
        Json after;
        QString gets; ///< the part of the counts, empty for none
        QStringList hostLines;
        // A host that leaves for good changes the closing line to "Apart from that, nothing is
        // deleted".
        bool dropped;
    };
    // A host counts as gained when it was in neither slot before. Catbox giving way to S3 with
    // Catbox as fallback is 1 media host and a move; S3 with the other Catbox is 2, because the
    // same kind with another config is a different host.
    const Case cases[] = {
        { "a host arrives and pushes this device's to the other slot", true, joinSlots(catbox, nullptr),
            joinSlots(s3, catbox), u"1 media host"_s,
            { u"This device's main media host (Catbox) moves to the fallback slot."_s }, false },
        { "both slots taken by the file's hosts", true, joinSlots(catbox, litterbox), joinSlots(s3, otherCatbox),
            u"2 media hosts"_s,
            { u"This device's main media host (Catbox) is replaced by the sync file's S3-compatible bucket and "
              "removed: both slots are taken."_s,
                u"This device's fallback media host (Litterbox) is replaced by the sync file's Catbox and removed: "
                "both slots are taken."_s },
            true },
        { "the same kind with other settings", true, joinSlots(catbox, nullptr), joinSlots(otherCatbox, nullptr),
            u"1 media host"_s,
            { u"This device's main media host (Catbox) is replaced by the sync file's own Catbox (other settings and "
              "keys) and removed: both slots are taken."_s },
            true },
        { "a host of a kind this build lacks leaves", true, joinSlots(unknown, nullptr), joinSlots(nullptr, nullptr),
            QString(), { u"This device's main media host (ftp) is removed: both slots are taken."_s }, true },
        { "the file's host replaced by this device's own", false, joinSlots(catbox, nullptr),
            joinSlots(otherCatbox, nullptr), u"1 media host"_s,
            { u"Your other devices' main media host (Catbox) is replaced by this device's own Catbox (other settings "
              "and keys) and removed: both slots are taken."_s },
            true },
        { "the file's host moves", false, joinSlots(s3, nullptr), joinSlots(catbox, s3), u"1 media host"_s,
            { u"Your other devices' main media host (S3-compatible bucket) moves to the fallback slot."_s }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncPreview p = firstJoin(SyncSeed::file, side(1), side(1));
        // Both slots travel as one record under one key, so the number of media hosts has to come
        // from comparing the slots, not from counting keys.
        if (c.toThisDevice)
            receive(p, u"mediaHosts:all"_s, c.after, c.before);
        else
            send(p, u"mediaHosts:all"_s, c.after, c.before);
        const SyncJoinSummary summary = describeJoinPreview(p, false);
        QStringList lines = summary.lines;
        // The closing line and the reason go first, then the count of what the file gets; what
        // remains must be exactly the sentences about hosts.
        const QString last = lines.takeLast();
        lines.removeFirst();
        // What the file gets has a line of its own, while what this device gets stands in the
        // headline and leaves nothing to take off here.
        if (!c.toThisDevice && !c.gets.isEmpty()) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.takeFirst(), u"The sync file gets "_s + c.gets + u" from this device."_s);
        }
        EXPECT_EQ(lines, c.hostLines);
        // No device names are set in this test, so the headline ends after the count, without a
        // "from". A change bound for the file leaves the headline saying that this device has
        // everything.
        EXPECT_EQ(summary.headline,
            c.toThisDevice && !c.gets.isEmpty() ? u"This device gets "_s + c.gets + u"."_s
                                                : u"This device already has everything the sync file has."_s);
        EXPECT_EQ(last,
            c.dropped ? u"Apart from that, nothing is deleted: what only one side has is kept."_s
                      : u"Nothing is deleted: what only one side has is kept."_s);
    }
}
