/*
 * Drives the progress code from a single upload plan up to a whole publishing run and compares
 * what it shows with values worked out by hand. A shape describes what one target will upload and
 * post, the rate meter turns byte samples into a speed, a target tracker folds events into a
 * per-mille value, and the run tracker combines the targets and limits how often snapshots go out.
 * Small builders create the media, shapes and events with explicit times. The run tests take clock
 * and delay from a virtual time source, so a deadline can be hit to the millisecond. Order matters
 * inside a test, because later checks build on the state that earlier events left behind.
 */
#include "publish/publish_progress.h"

#include "model/media_attachment.h"
#include "model/post_variant.h"

#include "virtual_time.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::VirtualTime;

// Binary unit: a target counts for at least 1 MiB in the run average, as the expected values below
// assume. Slot sizes such as 10,000,000 are plain decimal bytes.
constexpr qint64 mib = 1048576;
const DateTime t0 = DateTime::utc(2026, 3, 1, 12);

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The path is derived from the id, so two items with the same id are the same file to the tests.
MediaAttachment media(const char* id, qint64 bytes, const char* mime = "image/jpeg")
{
    MediaAttachment m;
    m.id = s(id);
    m.path = s("/media/") + s(id);
    m.mimeType = s(mime);
    m.sizeBytes = bytes;
    return m;
}

/// A variant of `parts` thread parts (a single post below 2), with media placed on the parts by index.
PostVariant variant(int parts, const MediaList& items = {}, QList<int> indexes = {}, QStringList posted = {})
{
    PostVariant v;
    v.text = s("Part 1");
    // A single post leaves threadParts empty, and the shape still has to come out with one step
    // for it.
    for (int i = 0; parts >= 2 && i < parts; ++i)
        v.threadParts << QStringLiteral("Part %1").arg(i + 1);
    v.media = items;
    v.mediaPartIndexes = std::move(indexes);
    v.postedThreadIds = std::move(posted);
    return v;
}

// The defaults describe one post that is not yet live, with uploads that all come before posting.
ProgressShape shape(
    ProgressFamily family, QList<ProgressSlot> slots, int steps = 1, int done = 0, bool interleaved = false)
{
    return ProgressShape { family, std::move(slots), steps, done, interleaved };
}

// Position and total are absolute byte counts of the slot, not increments. A report with confirmed
// set to false moves the shown position but earns no per-mille, and attempt above 1 stands for
// sending the same slot again.
ProgressEvent uploading(
    DateTime at, const char* slot, qint64 position, std::optional<qint64> total, bool confirmed, int attempt = 1)
{
    return ProgressEvent { .stage = ProgressStage::uploading,
        .label = s("Uploading"),
        .at = at,
        .slot = s(slot),
        .position = position,
        .slotTotal = total,
        .confirmed = confirmed,
        .attempt = attempt };
}

// Carries no byte, step or server numbers, so what it changes in a tracker comes from the change
// of stage alone.
ProgressEvent stage(ProgressStage st, DateTime at, const char* label = "Working")
{
    return ProgressEvent { .stage = st, .label = s(label), .at = at };
}

// The count is the number of posts live so far, including those from an earlier run, not the
// number added by this event.
ProgressEvent posted(DateTime at, int count)
{
    return ProgressEvent { .stage = ProgressStage::posting, .label = s("Posted"), .at = at, .stepDone = count };
}

// Percent and polls are independent: a report may carry either, both or neither, and a missing
// poll count leaves the last known one in place.
ProgressEvent processing(DateTime at, std::optional<int> percent, std::optional<int> polls = {})
{
    return ProgressEvent { .stage = ProgressStage::serverProcessing,
        .label = s("Processing"),
        .at = at,
        .serverPercent = percent,
        .waitPolls = polls };
}

// Renders the slots as "p1=10,p2=20" in list order, so a comparison catches a wrong order or a
// duplicate as well as a wrong size.
std::string keys(const QList<ProgressSlot>& slots)
{
    std::string out;
    for (const ProgressSlot& slot : slots)
        out += (out.empty() ? "" : ",") + slot.key.toStdString() + "=" + std::to_string(slot.bytes);
    return out;
}

// --- Shapes ---

TEST(ProgressShape, SlotsOfMediaItems)
{
    // The prefix keeps two uploads of the same file apart, for example "story:m1" and "feed:m1",
    // while the byte count stays that of the file.
    const MediaAttachment photo = media("m1", 5000);
    EXPECT_EQ(ProgressSlot::keyOf(photo), s("m1"));
    EXPECT_EQ(ProgressSlot::keyOf(photo, s("story")), s("story:m1"));
    EXPECT_EQ(ProgressSlot::of(photo, s("feed")), (ProgressSlot { s("feed:m1"), 5000 }));
    EXPECT_EQ(ProgressSlot::of(photo), (ProgressSlot { s("m1"), 5000 }));
}

// Slots list just the media still to be uploaded, whereas steps counts the whole thread and done
// the parts already live. In the retry case parts 1 and 2 are posted, so "a" and "b" drop out and
// steps 5, done 2 remain. Without part indexes the media belongs to the first part, so once that
// part is live no slot is left.
TEST(ProgressShape, ForVariant)
{
    const MediaAttachment photo = media("photo", 1000);
    const MediaList fiveParts = { media("a", 1), media("b", 2), media("c", 3), media("d", 4), media("e", 5) };
    struct Case {
        const char* what;
        PostVariant v;
        ProgressFamily family;
        bool interleaved;
        std::optional<int> steps;
        std::string slots;
        int expectedSteps;
        int done;
    };
    const Case cases[] = {
        { "text only", variant(1), ProgressFamily::direct, false, {}, "", 1, 0 },
        { "single post with two photos", variant(1, { media("p1", 10), media("p2", 20) }), ProgressFamily::direct,
            false, {}, "p1=10,p2=20", 1, 0 },
        { "the same photo on two parts is one slot",
            variant(3, { photo, photo, media("v", 7, "video/mp4") }, { 0, 1, 2 }), ProgressFamily::waitReported, true,
            {}, "photo=1000,v=7", 3, 0 },
        { "a retry with two of five parts live plans parts 3 to 5",
            variant(5, fiveParts, { 0, 1, 2, 3, 4 }, { s("r1"), s("r2") }), ProgressFamily::direct, true, {},
            "c=3,d=4,e=5", 5, 2 },
        { "media all on the first part, which is live", variant(3, { photo }, {}, { s("r1") }), ProgressFamily::direct,
            false, {}, "", 3, 1 },
        { "given steps win over the parts", variant(2, { photo }), ProgressFamily::direct, false, 4, "photo=1000", 4,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgressShape got = ProgressShape::forVariant(c.v, c.family, c.interleaved, c.steps);
        EXPECT_EQ(got.family, c.family);
        EXPECT_EQ(keys(got.slots), c.slots);
        EXPECT_EQ(got.steps, c.expectedSteps);
        EXPECT_EQ(got.done, c.done);
        EXPECT_EQ(got.interleaved, c.interleaved);
    }
}

// A family that weighs uploads makes no sense without any, so direct and waitReported fall back to
// textOnly when there are no slots. Opaque stays opaque either way, since it promises no value at
// all, and a declared textOnly is kept even with slots.
TEST(ProgressShape, EffectiveFamilyAndPlannedBytes)
{
    const QList<ProgressSlot> two = { { s("a"), 100 }, { s("b"), 250 } };
    struct Case {
        ProgressFamily declared;
        bool withSlots;
        ProgressFamily effective;
    };
    const Case cases[] = {
        { ProgressFamily::direct, false, ProgressFamily::textOnly },
        { ProgressFamily::waitReported, false, ProgressFamily::textOnly },
        { ProgressFamily::opaque, false, ProgressFamily::opaque },
        { ProgressFamily::opaque, true, ProgressFamily::opaque },
        { ProgressFamily::wholeFile, true, ProgressFamily::wholeFile },
        { ProgressFamily::textOnly, true, ProgressFamily::textOnly },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.declared).toStdString());
        EXPECT_EQ(shape(c.declared, c.withSlots ? two : QList<ProgressSlot> {}).effectiveFamily(), c.effective);
    }
    EXPECT_EQ(shape(ProgressFamily::direct, two).plannedBytes(), 350);
    EXPECT_EQ(ProgressShape::plain(), shape(ProgressFamily::textOnly, {}));
}

// Joining adds the steps and the done counts, here 1 + 2 = 3 and 0 + 1 = 1, and marks the result
// interleaved because uploads of the second post follow the creation of the first. The text-only
// first post has no slots, so the family comes from the second.
TEST(ProgressShape, FollowedByJoinsASeries)
{
    const ProgressShape textFirst = shape(ProgressFamily::direct, {}, 1, 0);
    const ProgressShape photos = shape(ProgressFamily::waitReported, { { s("p1"), 10 }, { s("p2"), 20 } }, 2, 1);
    const ProgressShape series = textFirst.followedBy(photos);
    EXPECT_EQ(series, shape(ProgressFamily::waitReported, { { s("p1"), 10 }, { s("p2"), 20 } }, 3, 1, true));

    // A first post with uploads keeps its own family; a key already planned is not planned again.
    const ProgressShape photoFirst = shape(ProgressFamily::pullFromUrl, { { s("p2"), 20 }, { s("p3"), 30 } }, 1);
    // Slots of the first shape keep their place and new ones are appended: p2 is in both shapes
    // and appears once, then p1 follows p3.
    EXPECT_EQ(photoFirst.followedBy(photos),
        shape(ProgressFamily::pullFromUrl, { { s("p2"), 20 }, { s("p3"), 30 }, { s("p1"), 10 } }, 3, 1, true));

    // The finished form has nothing left to upload and done equal to steps, so it can stand for a
    // post that is completely live.
    EXPECT_EQ(photos.finishedForm(), shape(ProgressFamily::waitReported, {}, 2, 2, false));
}

// --- Rate meter ---

TEST(RateMeter, SteadyOnlyAfterTwoWindowsThatAgree)
{
    struct Case {
        const char* what;
        qint64 second; // bytes at 10 s; the first window runs from 0 bytes at 0 s
        qint64 third; // bytes at 20 s
        std::optional<qint64> rate;
    };
    const Case cases[] = {
        { "equal windows", 1000, 2000, 100 },
        { "the larger 25 % above (100 and 133)", 1000, 2330, 133 },
        { "just beyond 25 % (100 and 134)", 1000, 2340, std::nullopt },
        { "slower second window within 25 %", 1000, 1800, 80 },
        { "no bytes in either window", 0, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateMeter meter;
        meter.add(t0, 0);
        // A sample inside the window must not close it; otherwise the 5 s and 10 s samples would
        // already count as two windows and a rate would show too early.
        meter.add(t0 + 5s, c.second / 2); // inside the first window: no rate yet
        EXPECT_EQ(meter.bytesPerSecond(t0 + 5s), std::nullopt);
        meter.add(t0 + 10s, c.second);
        EXPECT_EQ(meter.bytesPerSecond(t0 + 10s), std::nullopt) << "one window is not enough";
        meter.add(t0 + 20s, c.third);
        EXPECT_EQ(meter.bytesPerSecond(t0 + 20s), c.rate);
    }
}

TEST(RateMeter, StaleSamplesAndEta)
{
    RateMeter meter;
    meter.add(t0, 0);
    meter.add(t0 + 10s, 1000000);
    meter.add(t0 + 20s, 2000000);
    // The age limit includes its end: exactly 20 s after the last sample the rate still holds, one
    // millisecond later it is gone.
    EXPECT_EQ(meter.bytesPerSecond(t0 + 40s), 100000);
    EXPECT_EQ(meter.bytesPerSecond(t0 + 40s + 1ms), std::nullopt) << "the last sample is older than 20 s";
    // The first argument is the total size, not the remainder: (10,000,000 - 2,000,000) / 100,000
    // = 80 s. With a total of 2,050,000 only half a second is left, which gives 0 s and not an
    // empty value.
    EXPECT_EQ(meter.eta(10000000, t0 + 20s), 80s);
    EXPECT_EQ(meter.eta(2050000, t0 + 20s), 0s) << "whole seconds, rounded down";
    EXPECT_EQ(meter.eta(2000000, t0 + 20s), std::nullopt) << "nothing left";
    EXPECT_EQ(meter.eta(10000000, t0 + 41s), std::nullopt) << "no rate";

    // A window that disagrees drops the steady rate again.
    meter.add(t0 + 30s, 2100000);
    // The newest window brought 100,000 bytes in 10 s, or 10,000 per second against 100,000
    // before, far beyond the allowed quarter.
    EXPECT_EQ(meter.bytesPerSecond(t0 + 30s), std::nullopt);

    // After a reset the next sample is a new starting point. The window from 31 s to 41 s is the
    // first one again, so it has no partner to agree with, although its speed equals the earlier
    // one.
    meter.reset();
    meter.add(t0 + 31s, 0);
    EXPECT_EQ(meter.bytesPerSecond(t0 + 31s), std::nullopt);
    meter.add(t0 + 41s, 1000000);
    EXPECT_EQ(meter.bytesPerSecond(t0 + 41s), std::nullopt) << "the rates before the reset do not count";
}

// --- One target ---

TEST(TargetProgressTracker, SinglePhotoDirectTarget)
{
    TargetProgressTracker t(s("a1"), s("Mastodon"), shape(ProgressFamily::direct, { { s("photo"), 4000 } }));
    EXPECT_EQ(t.permille(), 0);
    EXPECT_TRUE(t.apply(stage(ProgressStage::reading, t0)));
    // True because the stage moves from reading to uploading, not because of the bytes.
    EXPECT_TRUE(t.apply(uploading(t0 + 1s, "photo", 1000, 4000, false)));
    EXPECT_FALSE(t.apply(uploading(t0 + 2s, "photo", 4000, 4000, false)));
    EXPECT_EQ(t.permille(), 0) << "bytes handed over but not confirmed";
    t.apply(uploading(t0 + 3s, "photo", 4000, 4000, true));
    EXPECT_EQ(t.permille(), 900);
    EXPECT_TRUE(t.apply(stage(ProgressStage::posting, t0 + 4s, "Posting")));
    EXPECT_EQ(t.permille(), 900);
    t.apply(posted(t0 + 5s, 1));
    EXPECT_EQ(t.permille(), 990) << "held below 1000 until the outcome";
    t.finish(TargetOutcome::published);
    EXPECT_EQ(t.permille(), 1000);
    EXPECT_FALSE(t.apply(uploading(t0 + 6s, "photo", 0, 4000, false))) << "ignored after the outcome";
    t.finish(TargetOutcome::failed);
    EXPECT_EQ(t.snapshot(t0).outcome, TargetOutcome::published) << "the first outcome stays";
}

// The upload share depends on the family: 900 for direct, 700 for the two waiting families, 600
// for pullFromUrl and 950 for wholeFile. Creating the post closes whatever share was still open,
// which would make 1000, and the cap holds it at 990.
TEST(TargetProgressTracker, FamilyWeights)
{
    // One upload confirmed in full, then the post created.
    struct Case {
        ProgressFamily family;
        int uploaded;
        int created;
    };
    const Case cases[] = {
        { ProgressFamily::direct, 900, 990 },
        { ProgressFamily::waitNoNumber, 700, 990 },
        { ProgressFamily::waitReported, 700, 990 },
        { ProgressFamily::pullFromUrl, 600, 990 },
        { ProgressFamily::wholeFile, 950, 990 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.family).toStdString());
        TargetProgressTracker t(s("a1"), s("Net"), shape(c.family, { { s("m"), 100 } }));
        t.apply(uploading(t0, "m", 100, 100, true));
        EXPECT_EQ(t.permille(), c.uploaded);
        t.apply(posted(t0 + 1s, 1));
        EXPECT_EQ(t.permille(), c.created);
    }
    // An opaque target has no value while it runs, which must reach the JSON as null rather than 0
    // so that it is not taken for a target that stands still. Its outcome still sets 1000.
    TargetProgressTracker opaque(s("a1"), s("Net"), shape(ProgressFamily::opaque, { { s("m"), 100 } }));
    opaque.apply(uploading(t0, "m", 100, 100, true));
    opaque.apply(posted(t0 + 1s, 1));
    EXPECT_EQ(opaque.permille(), std::nullopt);
    EXPECT_TRUE(opaque.snapshot(t0).toJson()["permille"].is_null());
    opaque.finish(TargetOutcome::published);
    EXPECT_EQ(opaque.permille(), 1000);
}

TEST(TargetProgressTracker, ServerWaits)
{
    TargetProgressTracker t(s("a1"), s("Bluesky"), shape(ProgressFamily::waitReported, { { s("video"), 10 * mib } }));
    t.apply(uploading(t0, "video", 10 * mib, 10 * mib, true));
    EXPECT_TRUE(t.apply(processing(t0 + 1s, 40, 3)));
    EXPECT_EQ(t.permille(), 780) << "upload 700, wait 20 x 10 x 400,000 / 1,000,000 = 80";
    t.apply(processing(t0 + 2s, 25, 4));
    EXPECT_EQ(t.snapshot(t0).serverPercent, 25);
    EXPECT_EQ(t.permille(), 780) << "the highest percentage of the wait counts";
    // No poll count is given here, so the 4 from the report before must survive.
    t.apply(processing(t0 + 3s, 250));
    EXPECT_EQ(t.snapshot(t0).serverPercent, 100) << "clamped";
    EXPECT_EQ(t.snapshot(t0).waitPolls, 4);
    EXPECT_EQ(t.permille(), 900);

    // Leaving the wait completes it and clears its numbers.
    t.apply(stage(ProgressStage::posting, t0 + 4s));
    const TargetProgress after = t.snapshot(t0);
    EXPECT_EQ(after.serverPercent, std::nullopt);
    EXPECT_EQ(after.waitPolls, 0);
    EXPECT_EQ(t.permille(), 900);

    // Without reported numbers the wait earns its share only when it ends.
    TargetProgressTracker quiet(
        s("a2"), s("Net"), shape(ProgressFamily::waitNoNumber, { { s("a"), 100 }, { s("b"), 100 } }));
    quiet.apply(uploading(t0, "a", 100, 100, true));
    // This family does not use reported percentages, so the 60 must not leak into the value.
    quiet.apply(processing(t0 + 1s, 60));
    EXPECT_EQ(quiet.permille(), 350) << "half the uploads, no share of the wait";
    // A new upload ends the wait of slot a. Uploads stand at 150 of 200 bytes, 700 x 0.75 = 525,
    // and the wait of one of two equal slots adds 200 / 2 = 100.
    quiet.apply(uploading(t0 + 2s, "b", 50, 100, true));
    EXPECT_EQ(quiet.permille(), 625) << "one of two waits done: 525 + 100";
}

TEST(TargetProgressTracker, SlotsWeighByTheirBytes)
{
    TargetProgressTracker t(s("a1"), s("Net"),
        shape(ProgressFamily::direct, { { s("big"), 3000 }, { s("small"), 1000 }, { s("empty"), 0 } }));
    // The report has no total, so the planned 1000 bytes serve as the size of the slot.
    t.apply(uploading(t0, "small", 1000, {}, true));
    EXPECT_EQ(t.permille(), 224) << "1000 of 4001 weighted bytes (an empty slot weighs 1): 900 x 249,937 / 1,000,000";
    t.apply(uploading(t0, "unplanned", 999999, 999999, true));
    EXPECT_EQ(t.permille(), 224) << "an unplanned slot changes no value";
    EXPECT_EQ(t.snapshot(t0).position, 999999) << "but is the last byte report";
    // The empty slot still weighs 1 and never gets a report, so the upload share stops just short
    // of 900 and rounds down to 899.
    t.apply(uploading(t0, "big", 6000, 6000, true));
    EXPECT_EQ(t.permille(), 899) << "a larger total reported by the upload replaces the planned one";
}

// The slot name "*" stands for the combined media in one request. Its own total of 1200 is used
// instead of the planned 1000 bytes, since the request may be larger than the files: 950 x 600 /
// 1200 = 475.
TEST(TargetProgressTracker, AllMediaInOneRequest)
{
    TargetProgressTracker t(s("a1"), s("Net"), shape(ProgressFamily::wholeFile, { { s("a"), 500 }, { s("b"), 500 } }));
    t.apply(uploading(t0, "*", 300, 1200, false));
    EXPECT_EQ(t.permille(), 0);
    t.apply(uploading(t0 + 1s, "*", 600, 1200, true));
    EXPECT_EQ(t.permille(), 475);
    t.apply(uploading(t0 + 2s, "*", 5000, 1200, true));
    EXPECT_EQ(t.permille(), 950) << "capped at the total";
}

TEST(TargetProgressTracker, PostingClosesUploadsUnlessInterleaved)
{
    const QList<ProgressSlot> two = { { s("p1"), 100 }, { s("p2"), 100 } };
    TargetProgressTracker plain(s("a1"), s("Net"), shape(ProgressFamily::waitNoNumber, two));
    plain.apply(uploading(t0, "p1", 50, 100, true));
    // Half of p1 and all of p2 are unreported, yet posting can only start once the uploads are
    // through, so upload 700 and wait 200 are granted in full.
    plain.apply(stage(ProgressStage::posting, t0 + 1s));
    EXPECT_EQ(plain.permille(), 900) << "uploads and waits count as finished";

    // A series of two photo posts: the first post's creation must not fill the second one's upload.
    TargetProgressTracker series(s("a1"), s("Net"), shape(ProgressFamily::waitNoNumber, two, 2, 0, true));
    // Because the shape is interleaved, posting closes just what has been uploaded so far. After
    // the first post that is half of each share: 350 for the upload, 100 for the wait and 50 for
    // one of two steps.
    series.apply(uploading(t0, "p1", 100, 100, true));
    series.apply(processing(t0 + 1s, {}));
    series.apply(stage(ProgressStage::posting, t0 + 2s));
    series.apply(posted(t0 + 3s, 1));
    EXPECT_EQ(series.permille(), 350 + 100 + 50);
    series.apply(uploading(t0 + 4s, "p2", 100, 100, true));
    // No processing report came for p2; entering posting is enough to credit its wait, which
    // brings that share to 200.
    series.apply(stage(ProgressStage::posting, t0 + 5s));
    EXPECT_EQ(series.permille(), 700 + 200 + 50);
    series.apply(posted(t0 + 6s, 2));
    series.apply(posted(t0 + 7s, 3));
    EXPECT_EQ(series.snapshot(t0).stepsDone, 2) << "never beyond the planned steps";
    EXPECT_EQ(series.permille(), 990);
}

// Text-only targets earn their whole value from steps, so 3 of 5 live parts make 600. The two
// parts of the earlier run count from the start, and the event replaces the count: adding 3 to 2
// would wrongly show the thread as complete.
TEST(TargetProgressTracker, ResumedThreadCountsItsLiveParts)
{
    TargetProgressTracker t(s("a1"), s("Net"), shape(ProgressFamily::textOnly, {}, 5, 2));
    EXPECT_EQ(t.snapshot(t0).stepsDone, 2);
    t.apply(posted(t0, 3));
    EXPECT_EQ(t.permille(), 600);
}

// A second attempt covers bytes that were already counted. The tracker keeps the confirmed value,
// marks the target as resending until the position passes the earlier one, and drops the rate,
// since speed over repeated bytes says nothing about the time left for new ones.
TEST(TargetProgressTracker, ResendingResetsTheRate)
{
    TargetProgressTracker t(s("a1"), s("Net"), shape(ProgressFamily::direct, { { s("v"), 10000000 } }));
    for (int i = 0; i <= 2; ++i)
        t.apply(uploading(t0 + i * 10s, "v", i * 1000000, 10000000, true));
    TargetProgress now = t.snapshot(t0 + 20s);
    EXPECT_EQ(now.bytesPerSecond, 100000);
    EXPECT_EQ(now.eta, 80s);
    EXPECT_FALSE(now.resending);

    // Attempt 2 starts again from 0.
    t.apply(uploading(t0 + 25s, "v", 0, 10000000, false, 2));
    now = t.snapshot(t0 + 25s);
    EXPECT_TRUE(now.resending);
    EXPECT_EQ(now.attempt, 2);
    EXPECT_EQ(now.bytesPerSecond, std::nullopt);
    EXPECT_EQ(now.eta, std::nullopt);
    // 2,000,000 of 10,000,000 bytes were confirmed in attempt 1, and 900 x 0.2 = 180.
    EXPECT_EQ(t.permille(), 180) << "confirmed bytes are not taken back";

    // Still below the earlier position: resending, and confirmed reports do not feed the rate.
    for (int i = 1; i <= 2; ++i)
        t.apply(uploading(t0 + 25s + i * 10s, "v", i * 900000, 10000000, true, 2));
    EXPECT_TRUE(t.snapshot(t0 + 45s).resending);
    EXPECT_EQ(t.snapshot(t0 + 45s).bytesPerSecond, std::nullopt);

    // Past it, the rate builds up afresh over two windows.
    for (int i = 0; i <= 2; ++i)
        t.apply(uploading(t0 + 50s + i * 10s, "v", 2500000 + i * 1000000, 10000000, true, 2));
    now = t.snapshot(t0 + 70s);
    EXPECT_FALSE(now.resending);
    EXPECT_EQ(now.bytesPerSecond, 100000);
    EXPECT_EQ(now.eta, 55s);

    // The rate shows only while uploading.
    t.apply(processing(t0 + 71s, {}));
    EXPECT_EQ(t.snapshot(t0 + 71s).bytesPerSecond, std::nullopt);
}

// The confirmed position stays at 60 while unconfirmed bytes run ahead to 80. It must not carry
// over to slot b, where 60 would exceed the 10 bytes handed over so far.
TEST(TargetProgressTracker, ConfirmedPositionBelongsToTheSlot)
{
    TargetProgressTracker t(s("a1"), s("Net"), shape(ProgressFamily::direct, { { s("a"), 100 }, { s("b"), 100 } }));
    t.apply(uploading(t0, "a", 60, 100, true));
    t.apply(uploading(t0, "a", 80, 100, false));
    TargetProgress now = t.snapshot(t0);
    EXPECT_EQ(now.position, 80);
    EXPECT_FALSE(now.confirmed);
    EXPECT_EQ(now.confirmedPosition, 60);
    t.apply(uploading(t0, "b", 10, {}, false));
    now = t.snapshot(t0);
    EXPECT_EQ(now.confirmedPosition, std::nullopt);
    EXPECT_EQ(now.slotTotal, 10) << "the position stands in for a missing total";
}

// --- The run ---

struct Snapshots {
    std::vector<PostProgress> list;
    PublishProgressTracker::OnUpdate sink()
    {
        return [this](const PostProgress& p) { list.push_back(p); };
    }
    const PostProgress& last() const { return list.back(); }
};

// Supplies the tracker with virtual clock and delay. Trackers are local to the test bodies and
// thus destroyed before this fixture, so the recorder they write to is still alive whenever they
// send.
struct PublishProgressTrackerTest : ::testing::Test {
    VirtualTime time { t0 };
    Snapshots snapshots;

    ~PublishProgressTrackerTest() override
    {
        // Superseded deferred snapshots still wait; let them end so nothing is left suspended.
        time.flush();
        testing::settle();
    }

    std::unique_ptr<PublishProgressTracker> tracker()
    {
        return std::make_unique<PublishProgressTracker>(s("post-1"), snapshots.sink(), time.clock(), time.delay());
    }
    static PlannedTarget target(const char* id, ProgressShape sh, std::optional<TargetOutcome> outcome = {})
    {
        return PlannedTarget { s(id), s("Net ") + s(id), std::move(sh), outcome };
    }
    static ProgressShape text() { return ProgressShape::plain(); }
    static ProgressShape video(qint64 bytes = 10 * mib)
    {
        return shape(ProgressFamily::direct, { { s("video"), bytes } });
    }
    // Moving the clock and settling belong together: a deferred snapshot that falls due has to run
    // before the next check looks at the list.
    void later(std::chrono::microseconds d)
    {
        time.advance(d);
        testing::settle();
    }
};

TEST_F(PublishProgressTrackerTest, WeighsTargetsByTheirBytes)
{
    auto t = tracker();
    t->plan({ { target("text", text()), target("video", video()) } });
    t->event(s("text"), stage(ProgressStage::posting, time.now()));
    t->outcome(s("text"), TargetOutcome::published);
    // The true value is 90.9, and the run average rounds down.
    EXPECT_EQ(snapshots.last().permille, 90) << "1 MiB x 1000 / 11 MiB";

    // Planning again starts from zero, so the text's published state does not count towards the
    // 909 and posted is back to 1 rather than 2.
    t->plan({ { target("text", text()), target("video", video()) } });
    t->outcome(s("video"), TargetOutcome::published);
    EXPECT_EQ(snapshots.last().permille, 909) << "the video weighs ten times the text";
    EXPECT_EQ(snapshots.last().posted, 1);
}

TEST_F(PublishProgressTrackerTest, RunValueNeverGoesDownAndEndsAtTheLastOutcome)
{
    auto t = tracker();
    t->plan({ { target("a", text()), target("b", text()), target("c", video()) } });
    EXPECT_EQ(snapshots.last().permille, 0);
    EXPECT_EQ(snapshots.last().total, 3);

    t->event(s("a"), posted(time.now(), 1));
    EXPECT_EQ(snapshots.last().permille, 82) << "990 x 1 MiB / 12 MiB";

    // Taken out of the run: the average drops, the shown value does not.
    t->outcome(s("a"), TargetOutcome::notThisRun);
    EXPECT_EQ(snapshots.last().total, 2);
    EXPECT_EQ(snapshots.last().targets.size(), 2);
    EXPECT_EQ(snapshots.last().targets[0].accountId, s("b"));
    EXPECT_EQ(snapshots.last().permille, 82);

    t->event(s("b"), posted(time.now(), 1));
    t->event(s("c"), uploading(time.now(), "video", 10 * mib, 10 * mib, true));
    t->event(s("c"), posted(time.now(), 1));
    EXPECT_EQ(snapshots.last().permille, 990) << "every target at 990 is still not done";

    // Even a full 1000 for b gives (1 x 1000 + 10 x 990) / 11 = 990.9, which rounds down to 990. A
    // failure counts as an end, so the run can still reach 1000 with one target failed.
    t->outcome(s("b"), TargetOutcome::failed);
    EXPECT_EQ(snapshots.last().permille, 990);
    EXPECT_FALSE(snapshots.last().finished());
    t->outcome(s("c"), TargetOutcome::published);
    EXPECT_EQ(snapshots.last().permille, 1000);
    EXPECT_TRUE(snapshots.last().finished());
    EXPECT_EQ(snapshots.last().posted, 1);
    EXPECT_EQ(snapshots.last().failed, 1);

    // Walks the whole history of this one plan. The rule holds within a plan only, since a new
    // plan starts again at 0.
    int previous = 0;
    for (const PostProgress& p : snapshots.list) {
        EXPECT_GE(p.permille, previous);
        previous = p.permille;
    }

    // notThisRun for a target that already has an outcome changes nothing.
    t->outcome(s("c"), TargetOutcome::notThisRun);
    EXPECT_EQ(snapshots.last().total, 2);
    EXPECT_EQ(snapshots.last().targets[1].outcome, TargetOutcome::published);
}

TEST_F(PublishProgressTrackerTest, PlanOutcomesAndUnknownAccounts)
{
    // A planned notThisRun target is left out from the start, while awaitingUser stays in and
    // counts as done: 1000 x 1 MiB / 11 MiB = 90.
    auto t = tracker();
    t->plan({ { target("skip", text(), TargetOutcome::notThisRun), target("wait", text(), TargetOutcome::awaitingUser),
        target("work", video()) } });
    ASSERT_EQ(snapshots.list.size(), 1u);
    // This refers into the vector, so it must not be used once another snapshot is recorded,
    // because the vector may then move its elements.
    const PostProgress& first = snapshots.last();
    EXPECT_EQ(first.total, 2);
    EXPECT_EQ(first.targets[0].accountId, s("wait"));
    EXPECT_EQ(first.targets[0].outcome, TargetOutcome::awaitingUser);
    EXPECT_EQ(first.targets[0].permille, 1000);
    EXPECT_EQ(first.permille, 90);

    t->event(s("skip"), stage(ProgressStage::posting, time.now()));
    t->outcome(s("nobody"), TargetOutcome::published);
    EXPECT_EQ(snapshots.list.size(), 1u) << "nothing to report for accounts outside the plan";
    EXPECT_EQ(t->current().total, 2);

    // A second run of the same tracker starts over.
    t->outcome(s("work"), TargetOutcome::published);
    EXPECT_EQ(snapshots.last().permille, 1000);
    t->plan({ { target("again", video()) } });
    EXPECT_EQ(snapshots.last().permille, 0);
    EXPECT_EQ(snapshots.last().targets[0].accountId, s("again"));

    // Before any plan the run shows 0, even with no targets.
    Snapshots other;
    PublishProgressTracker unplanned(s("p"), other.sink(), time.clock(), time.delay());
    EXPECT_EQ(unplanned.current().permille, 0);
    unplanned.plan({});
    EXPECT_EQ(other.last().permille, 1000) << "a plan without targets is finished";
}

TEST_F(PublishProgressTrackerTest, ThrottlesByteReportsToOneSnapshotIn200Ms)
{
    auto t = tracker();
    t->plan({ { target("a", video(50000)) } });
    // Entering the uploading stage here, then waiting a second, means the first byte report below
    // is neither a stage change nor inside the throttle interval of an earlier snapshot.
    t->event(s("a"), stage(ProgressStage::uploading, time.now()));
    later(1s);
    snapshots.list.clear();

    const DateTime first = time.now();
    // Fifty reports 4 ms apart end at 196 ms after the first, just inside the 200 ms interval. The
    // two waits that follow reach 199 ms and then 200 ms, which pins the deadline exactly.
    for (int i = 0; i < 50; ++i) {
        if (i > 0)
            later(4ms);
        t->event(s("a"), uploading(time.now(), "video", (i + 1) * 1000, 50000, false));
    }
    ASSERT_EQ(snapshots.list.size(), 1u) << "the first at once, the rest held back";
    EXPECT_EQ(snapshots.last().at, first);
    EXPECT_EQ(snapshots.last().targets[0].position, 1000);

    later(3ms);
    EXPECT_EQ(snapshots.list.size(), 1u);
    later(1ms);
    ASSERT_EQ(snapshots.list.size(), 2u);
    EXPECT_EQ(snapshots.last().at, first + 200ms);
    EXPECT_EQ(snapshots.last().targets[0].position, 50000) << "the deferred snapshot shows the latest report";

    // One deferred snapshot covers the held-back reports; they must not leave further ones behind.
    later(1s);
    EXPECT_EQ(snapshots.list.size(), 2u);
}

TEST_F(PublishProgressTrackerTest, StageChangesAndOutcomesAreNotHeldBack)
{
    auto t = tracker();
    t->plan({ { target("a", video(50000)) } });
    t->event(s("a"), stage(ProgressStage::reading, time.now()));
    t->event(s("a"), uploading(time.now(), "video", 1000, 50000, true));
    later(50ms);
    // Held back because the uploading snapshot went out 50 ms earlier. Its deferred snapshot would
    // be due at 200 ms, but the posting and outcome snapshots already carry the newer state.
    t->event(s("a"), uploading(time.now(), "video", 2000, 50000, true));
    EXPECT_EQ(snapshots.list.size(), 3u) << "plan, reading, uploading; the next report is held back";
    t->event(s("a"), stage(ProgressStage::posting, time.now()));
    EXPECT_EQ(snapshots.list.size(), 4u);
    later(10ms);
    t->outcome(s("a"), TargetOutcome::published);
    EXPECT_EQ(snapshots.list.size(), 5u);
    later(1s);
    EXPECT_EQ(snapshots.list.size(), 5u) << "a snapshot sent since makes the deferred one moot";
}

TEST_F(PublishProgressTrackerTest, DeferredSnapshotAfterTheTrackerIsGoneDoesNothing)
{
    auto t = tracker();
    t->plan({ { target("a", video(50000)) } });
    t->event(s("a"), uploading(time.now(), "video", 1000, 50000, false));
    later(10ms);
    t->event(s("a"), uploading(time.now(), "video", 2000, 50000, false));
    // Makes sure a wait is really pending when the tracker is destroyed; without it the test would
    // pass with nothing deferred.
    ASSERT_EQ(time.pendingWaits(), 1u);
    const std::size_t sent = snapshots.list.size();
    t.reset();
    later(1s);
    EXPECT_EQ(snapshots.list.size(), sent);
}

TEST_F(PublishProgressTrackerTest, UpdateMayLetTheTrackerGo)
{
    // The application drops its tracker once the run is finished, from inside the update.
    std::unique_ptr<PublishProgressTracker> t;
    int updates = 0;
    t = std::make_unique<PublishProgressTracker>(
        s("post-1"),
        [&](const PostProgress& p) {
            ++updates;
            // The reset destroys the tracker while its own outcome() call is still on the stack,
            // so the tracker must not touch its members after it has called the update. The plan's
            // snapshot is not finished yet, which leaves exactly one more update.
            if (p.finished())
                t.reset();
        },
        time.clock(), time.delay());
    t->plan({ { target("a", text()) } });
    t->outcome(s("a"), TargetOutcome::published);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(updates, 2);
}

TEST_F(PublishProgressTrackerTest, SnapshotJson)
{
    // The reports arrive at 10, 20 and 30 s, so uploading starts at 12:00:10 and two equal windows
    // give 100,000 bytes per second. The current state is read at 31 s, which is the time in "at"
    // although no event happened then. The run value is 1,800,000,000 / 12,097,152 = 148.8,
    // rounded down, with the opaque target counted as 0.
    auto t = tracker();
    t->plan({ { target("m1", shape(ProgressFamily::direct, { { s("v"), 10000000 } })), target("b1", text()),
        target("o1", shape(ProgressFamily::opaque, {})) } });
    t->event(s("m1"), stage(ProgressStage::reading, t0));
    for (int i = 0; i <= 2; ++i) {
        later(10s);
        t->event(s("m1"), uploading(time.now(), "v", i * 1000000, 10000000, true));
    }
    later(1s);
    // The run: 180 x 10,000,000 / (10,000,000 + 2 x 1 MiB), the text and the opaque target at their minimum weight.
    const Json expected = Json::parse(R"({
      "postId": "post-1", "permille": 148, "posted": 0, "failed": 0, "total": 3,
      "targets": [
        {"accountId": "m1", "name": "Net m1", "permille": 180, "family": "direct", "stage": "uploading",
         "label": "Uploading", "stageStartedAt": "2026-03-01T12:00:10.000Z", "position": 2000000,
         "slotTotal": 10000000, "confirmed": true, "confirmedPosition": 2000000, "stepsDone": 0, "steps": 1,
         "serverPercent": null, "waitPolls": 0, "attempt": 1, "resending": false, "etaSeconds": 80,
         "bytesPerSecond": 100000, "outcome": null},
        {"accountId": "b1", "name": "Net b1", "permille": 0, "family": "textOnly", "stage": null, "label": null,
         "stageStartedAt": null, "position": null, "slotTotal": null, "confirmed": false, "confirmedPosition": null,
         "stepsDone": 0, "steps": 1, "serverPercent": null, "waitPolls": 0, "attempt": 1, "resending": false,
         "etaSeconds": null, "bytesPerSecond": null, "outcome": null},
        {"accountId": "o1", "name": "Net o1", "permille": null, "family": "opaque", "stage": null, "label": null,
         "stageStartedAt": null, "position": null, "slotTotal": null, "confirmed": false, "confirmedPosition": null,
         "stepsDone": 0, "steps": 1, "serverPercent": null, "waitPolls": 0, "attempt": 1, "resending": false,
         "etaSeconds": null, "bytesPerSecond": null, "outcome": null}
      ],
      "at": "2026-03-01T12:00:31.000Z"
    })");
    EXPECT_EQ(t->current().toJson().dump(2), expected.dump(2));

    // Handing a post off counts as an end like publishing, so the target shows 1000 although no
    // post was reported.
    t->outcome(s("b1"), TargetOutcome::handedOff);
    const Json b1 = t->current().toJson()["targets"][1];
    EXPECT_EQ(b1["outcome"], "handedOff");
    EXPECT_EQ(b1["permille"], 1000);
}

// current() picks the first target in list order that has a stage and no outcome, so "busy" wins
// over "next". A target that has not started is passed over as current but still keeps the run
// from being finished, whereas an empty list counts as finished.
TEST(PostProgress, CurrentSkipsFinishedAndNotStartedTargets)
{
    auto target = [](const char* id, std::optional<ProgressStage> st, std::optional<TargetOutcome> outcome) {
        TargetProgress t;
        t.accountId = s(id);
        t.stage = st;
        t.outcome = outcome;
        return t;
    };
    struct Case {
        const char* what;
        QList<TargetProgress> targets;
        std::optional<QString> current;
        bool finished;
    };
    const Case cases[] = {
        { "no targets", {}, std::nullopt, true },
        { "finished, not started, working",
            { target("done", ProgressStage::posting, TargetOutcome::published),
                target("idle", std::nullopt, std::nullopt), target("busy", ProgressStage::uploading, std::nullopt),
                target("next", ProgressStage::reading, std::nullopt) },
            s("busy"), false },
        { "none started", { target("idle", std::nullopt, std::nullopt) }, std::nullopt, false },
        { "all ended",
            { target("x", std::nullopt, TargetOutcome::skipped),
                target("y", ProgressStage::posting, TargetOutcome::failed) },
            std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostProgress p;
        p.targets = c.targets;
        const std::optional<TargetProgress> current = p.current();
        EXPECT_EQ(current ? std::optional<QString>(current->accountId) : std::nullopt, c.current);
        EXPECT_EQ(p.finished(), c.finished);
    }
}

} // namespace
} // namespace pelmora
