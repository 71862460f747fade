/*
 * Pins the stored form of a post with its targets and overrides, and the rules that decide when
 * each target goes out. The reading tests parse a record, check its values or the exact error
 * sentence, and compare rewritten text to the byte, since a stored post must survive being read
 * and saved. The scheduling tests take a minimal post from postWith and readPost, hang targets on
 * it with target and timed, and ask for due times. Two rules run through them: a target's own time
 * goes before the post's, and its status decides whether that time counts.
 */
#include "model/post.h"

#include "fixtures.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using std::chrono::hours;
using testing::readFailure;
using testing::readModelFixture;
using testing::rewriteFixtureList;

// Uses the real reader, so text that lacks a required key fails here instead of giving a
// half-filled post.
Post readPost(const char* json)
{
    return Post::fromJson(Json::parse(json));
}

// A post with its required keys and whatever else the case adds.
std::string postWith(const std::string& more)
{
    // The closing brace is added last, so the caller passes bare pairs without braces of their
    // own: "title": "T" becomes , "title": "T"} after the four required keys. The comma is left
    // out when there is nothing to add, as it would make the JSON invalid.
    return R"({"id": "p1", "text": "Hi", "createdAt": "2026-03-05T08:30:00.000Z", "updatedAt": "2026-03-05T08:30:00.000Z")"
        + (more.empty() ? std::string() : ", " + more) + "}";
}

// The target gets no time of its own and no attempts, so its due time comes from the post it is
// asked about.
PostTarget target(const char* account, TargetStatus status = TargetStatus::pending)
{
    PostTarget t;
    t.accountId = QString::fromUtf8(account);
    t.status = status;
    return t;
}

PostTarget timed(const char* account, const DateTime& at)
{
    PostTarget t = target(account);
    // Overrides are read through the arrow and changed through edit(), which gives this target a
    // set of its own to write into.
    t.overrides.edit().scheduledAt = at;
    return t;
}

// Fixed instants three hours apart, held as local times like those of a post. The current moment
// is passed in where it matters, as to isTargetDue, so the results do not depend on the day the
// tests run.
const DateTime noon = DateTime::utc(2026, 3, 6, 12).toLocal();
const DateTime nine = DateTime::utc(2026, 3, 6, 9).toLocal();

TEST(Post, FixtureRoundTripsByteForByte)
{
    const std::string text = readModelFixture(QStringLiteral("posts.json"));
    // Reads and rewrites each fixture entry, then compares the whole text, so a changed key order,
    // spacing or default shows up as a difference.
    EXPECT_EQ(rewriteFixtureList(text, [](const Json& j) { return Post::fromJson(j).toJson(); }), text);

    const Post p = Post::fromJson(Json::parse(text)[0]);
    // The times of a post, its targets and overrides are local; a result's stay as stored.
    EXPECT_FALSE(p.createdAt.isUtc());
    // The stored time goes down to microseconds, 42.123456 seconds, so cutting it to milliseconds
    // on reading would fail here.
    EXPECT_EQ(p.updatedAt, DateTime::utc(2026, 3, 5, 9, 15, 42, 123, 456).toLocal());
    EXPECT_FALSE(p.scheduledAt->isUtc());
    EXPECT_FALSE(p.targets[0].lastAttemptAt->isUtc());
    EXPECT_FALSE(p.targets[0].overrides->scheduledAt->isUtc());
    EXPECT_TRUE(p.targets[0].result->publishedAt->isUtc());
    // An empty list is an override in its own right, meaning no media for this target; reading it
    // as unset would bring the post's media back.
    EXPECT_EQ(p.targets[0].overrides->mediaIds, QStringList());
    // Here too an explicit false is kept apart from no override, so the target can differ from a
    // post marked sensitive.
    EXPECT_EQ(p.targets[0].overrides->sensitive, false);
    EXPECT_EQ(p.audioQuality, AudioQuality::lossless);
    // find returns a pointer that is null for an unknown id, so the test stops here before the
    // next line dereferences it.
    ASSERT_NE(p.mediaParts.find(QStringLiteral("track")), nullptr);
    EXPECT_EQ(*p.mediaParts.find(QStringLiteral("track")), 2);
    EXPECT_TRUE(p.article.has_value());
}

TEST(Post, LocalTimesAreStoredInUtcAndReadBackLocal)
{
    // Local time is two hours ahead of UTC for this test, so 10:30 must be stored as 08:30
    // whatever zone the machine is in.
    const ScopedLocalZone zone(QTimeZone(2 * 3600));
    Post p = readPost(postWith("").c_str());
    p.createdAt = DateTime::local(2026, 3, 5, 10, 30);
    p.updatedAt = p.createdAt;
    const Json json = p.toJson();
    EXPECT_EQ(json["createdAt"], "2026-03-05T08:30:00.000Z");
    const Post back = Post::fromJson(json);
    EXPECT_EQ(back.createdAt, p.createdAt);
    // The hour is checked as well as the equality above, to show that the time reads as 10:30 on
    // the local clock and not as 08:30.
    EXPECT_EQ(back.createdAt.hour(), 10);
    EXPECT_FALSE(back.createdAt.isUtc());
}

TEST(Post, MissingKeysReadAsADraftWithDefaults)
{
    // For the keys listed here null means the same as missing. The unknown key is accepted on
    // reading and is absent from the text written below.
    const Post p = readPost(postWith(R"("media": null, "targets": null, "tags": null, "status": null,
        "visibility": null, "sensitive": null, "poll": null, "paragraphMedia": null, "audioQuality": null,
        "unknown": {"a": 1})")
                                .c_str());
    EXPECT_EQ(p.status, PostStatus::draft);
    EXPECT_EQ(p.visibility, Visibility::public_);
    EXPECT_TRUE(p.media.isEmpty() && p.targets.isEmpty() && p.tags.isEmpty());
    EXPECT_FALSE(p.sensitive);
    EXPECT_FALSE(p.poll.has_value());
    // media, sensitive, visibility, targets, status and tags are written even when empty or at
    // their default, while unset optional keys such as poll and scheduledAt are left out.
    EXPECT_EQ(encodeJson(p.toJson()),
        "{\n  \"id\": \"p1\",\n  \"text\": \"Hi\",\n  \"createdAt\": \"2026-03-05T08:30:00.000Z\",\n"
        "  \"updatedAt\": \"2026-03-05T08:30:00.000Z\",\n  \"media\": [],\n  \"sensitive\": false,\n"
        "  \"visibility\": \"public\",\n  \"targets\": [],\n  \"status\": \"draft\",\n  \"tags\": []\n}");

    const Post target = readPost(postWith(R"("targets": [{"accountId": "a1"}])").c_str());
    EXPECT_EQ(target.targets[0].status, TargetStatus::pending);
    EXPECT_EQ(target.targets[0].attempts, 0);
    // The arrow works although this target holds no overrides of its own; it then reads as an
    // empty set, so callers need no check first.
    EXPECT_TRUE(target.targets[0].overrides->isEmpty());
    EXPECT_EQ(encodeJson(target.targets[0].toJson()),
        "{\n  \"accountId\": \"a1\",\n  \"overrides\": {},\n  \"status\": \"pending\",\n  \"attempts\": 0\n}");
}

// Damage under these keys costs only the damaged value, and the post still loads. Other keys fail
// the whole read, as the test of bad records shows.
TEST(Post, TolerantKeysReadWithoutFailing)
{
    struct Case {
        std::string more;
        std::function<void(const Post&)> check;
    };
    // Lists and maps are filtered entry by entry. Of the four mediaParts only "a": 1 stays, since
    // text, 2.0 and null are not whole numbers, and the two text ids survive out of
    // excludedBlockIds.
    const Case cases[] = {
        { R"("audioQuality": "ultra")", [](const Post& p) { EXPECT_EQ(p.audioQuality, AudioQuality::standard); } },
        { R"("audioQuality": 1)", [](const Post& p) { EXPECT_EQ(p.audioQuality, AudioQuality::standard); } },
        { R"("mediaParts": {"a": 1, "b": "2", "c": 2.0, "d": null})",
            [](const Post& p) {
                EXPECT_EQ(p.mediaParts.size(), 1);
                EXPECT_EQ(*p.mediaParts.find(QStringLiteral("a")), 1);
            } },
        { R"("article": "text")", [](const Post& p) { EXPECT_FALSE(p.article.has_value()); } },
        { R"("article": [1, 2])", [](const Post& p) { EXPECT_FALSE(p.article.has_value()); } },
        { R"("paragraphMedia": "nonsense")", [](const Post& p) { EXPECT_TRUE(p.paragraphMedia.empty()); } },
        { R"("audioDetails": [1])", [](const Post& p) { EXPECT_TRUE(p.audioDetails.isEmpty()); } },
        { R"("targets": [{"accountId": "a", "overrides": {"excludedBlockIds": ["b1", 2, null, "b3"]}}])",
            [](const Post& p) {
                EXPECT_EQ(p.targets[0].overrides->excludedBlockIds,
                    (QStringList { QStringLiteral("b1"), QStringLiteral("b3") }));
            } },
    };
    for (const auto& c : cases) {
        // Names the case in any failure reported from inside check, which does not know which row
        // it belongs to.
        SCOPED_TRACE(c.more);
        c.check(readPost(postWith(c.more).c_str()));
    }
}

TEST(Post, AudioDetailsReadBothFormsAndWriteOnlyTags)
{
    // The three attachments differ in what decides the older form: "own" is a sound file without
    // the generated mark, "made" is a generated sound file, and "pic" is no sound file.
    const std::string media = R"("media": [
        {"id": "own", "path": "media/own.mp3", "mimeType": "audio/mpeg", "sizeBytes": 10},
        {"id": "made", "path": "media/made.m4a", "mimeType": "audio/mp4", "sizeBytes": 10, "generated": true},
        {"id": "pic", "path": "media/pic.jpg", "mimeType": "image/jpeg", "sizeBytes": 10}])";

    // The older flat form applies to the person's own sound files only and is written back keyed by id.
    const Post older = readPost(postWith(media + R"(, "audioDetails": {"title": "Dawn", "artist": "Léa"})").c_str());
    // One entry for three attachments shows that the generated sound and the picture were passed
    // over.
    ASSERT_EQ(older.audioDetails.size(), 1);
    EXPECT_EQ(older.audioDetails.find(QStringLiteral("own"))->title, QStringLiteral("Dawn"));
    EXPECT_EQ(older.toJson()["audioDetails"].dump(), R"({"own":{"title":"Dawn","artist":"Léa"}})");

    // Entries without any tag are not written; with none left the key goes.
    const Post current
        = readPost(postWith(media + R"(, "audioDetails": {"own": {}, "made": {"title": "Dusk"}})").c_str());
    // Both entries are kept in memory, even the one without tags; it is dropped only on writing,
    // so a save and reload goes from two entries to one.
    EXPECT_EQ(current.audioDetails.size(), 2);
    EXPECT_EQ(current.toJson()["audioDetails"].dump(), R"({"made":{"title":"Dusk"}})");
    const Post empty = readPost(postWith(media + R"(, "audioDetails": {"own": {}})").c_str());
    EXPECT_FALSE(empty.toJson().contains("audioDetails"));
    EXPECT_TRUE(readPost(postWith(R"("audioDetails": {})").c_str()).audioDetails.isEmpty());
}

// A post without the key is not lossless and does not gain the key when saved, so older records
// stay as they were.
TEST(Post, AudioQualityIsWrittenOnlyWhenLossless)
{
    Post p = readPost(postWith("").c_str());
    EXPECT_FALSE(p.toJson().contains("audioQuality"));
    p.audioQuality = AudioQuality::lossless;
    EXPECT_EQ(p.toJson()["audioQuality"], "lossless");
}

// The sentences are compared word for word, except in the one marked case, so a change of wording
// in a reader has to be made here too.
TEST(Post, BadRecordsFailNamingThePostAndTheKey)
{
    struct Case {
        std::string json;
        const char* message;
    };
    // The id is read before the other keys, because it names the post in every later message;
    // until it is known the text says just "a post".
    const std::string post = R"("the post \"p1\")";
    // One bad key is reported at a time, in reading order: a record that lacks both "text" and
    // "updatedAt" complains about "text". A target or media item is named by its position, counted
    // from 1, until its own id is known. The empty second target is therefore "target 2", while
    // one with an account is "target "a1"". Problems inside the overrides put "the overrides of"
    // in front of that name.
    const Case cases[] = {
        { R"({"text": "Hi"})", "Could not read a post: the key \"id\" is missing." },
        { R"({"id": 1})", "Could not read a post: the key \"id\" must be text, but it is a whole number." },
        { R"({"id": "p1", "createdAt": "2026-03-05T08:30:00Z"})",
            "Could not read the post \"p1\": the key \"text\" is missing." },
        { R"({"id": "p1", "text": "Hi", "createdAt": "March", "updatedAt": "2026-03-05T08:30:00Z"})",
            "Could not read the post \"p1\": the key \"createdAt\" holds \"March\", which is not a time stamp." },
        { R"({"id": "p1", "text": "Hi", "createdAt": "2026-03-05T08:30:00Z"})",
            "Could not read the post \"p1\": the key \"updatedAt\" is missing." },
        { postWith(R"("status": "sent")"),
            "Could not read the post \"p1\": the key \"status\" has the unknown value \"sent\" (expected one of: "
            "draft, "
            "scheduled, publishing, published, partial, failed, cancelled)." },
        { postWith(R"("visibility": "everyone")"),
            "Could not read the post \"p1\": the key \"visibility\" has the unknown value \"everyone\" (expected one "
            "of: "
            "public, unlisted, followers, private)." },
        { postWith(R"("tags": ["a", 2])"),
            "Could not read the post \"p1\": the key \"tags\" must hold only text, but its item 2 is a whole number." },
        { postWith(R"("additionalParts": [null])"),
            "Could not read the post \"p1\": the key \"additionalParts\" must hold only text, but its item 1 is "
            "null." },
        { postWith(R"("sensitive": "yes")"),
            "Could not read the post \"p1\": the key \"sensitive\" must be true or false, but it is text." },
        { postWith(R"("title": 3)"),
            "Could not read the post \"p1\": the key \"title\" must be text, but it is a whole number." },
        { postWith(R"("scheduledAt": 3)"),
            "Could not read the post \"p1\": the key \"scheduledAt\" must be text, but it is a whole number." },
        { postWith(R"("media": {})"),
            "Could not read the post \"p1\": the key \"media\" must be a list, but it is an object." },
        { postWith(R"("media": ["m1"])"),
            "Could not read the media item 1 of the post \"p1\": it must be an object, but it is text." },
        { postWith(R"("media": [{"id": "m1", "path": "x", "mimeType": "image/png"}])"),
            "Could not read the media attachment \"m1\": the key \"sizeBytes\" is missing." },
        { postWith(R"("targets": "a1")"),
            "Could not read the post \"p1\": the key \"targets\" must be a list, but it is text." },
        { postWith(R"("targets": [{"accountId": "a1"}, {}])"),
            "Could not read the target 2 of the post \"p1\": the key \"accountId\" is missing." },
        { postWith(R"("targets": [{"accountId": "a1", "status": "done"}])"),
            "Could not read the target \"a1\" of the post \"p1\": the key \"status\" has the unknown value \"done\" "
            "(expected "
            "one of: pending, publishing, published, failed, awaitingHandoff, handedOff, skipped, heldByPlatform, "
            "cancelled)." },
        { postWith(R"("targets": [{"accountId": "a1", "attempts": 1.5}])"),
            "Could not read the target \"a1\" of the post \"p1\": the key \"attempts\" must be a whole number, but it "
            "is a "
            "number with a fraction." },
        { postWith(R"("targets": [{"accountId": "a1", "overrides": []}])"),
            "Could not read the target \"a1\" of the post \"p1\": the key \"overrides\" must be an object, but it is a "
            "list." },
        { postWith(R"("targets": [{"accountId": "a1", "overrides": {"visibility": "all"}}])"),
            "Could not read the overrides of the target \"a1\" of the post \"p1\": the key \"visibility\" has the "
            "unknown "
            "value \"all\" (expected one of: public, unlisted, followers, private)." },
        { postWith(R"("targets": [{"accountId": "a1", "overrides": {"mediaIds": ["m1", 2]}}])"),
            "Could not read the overrides of the target \"a1\" of the post \"p1\": the key \"mediaIds\" must hold only "
            "text, but its item 2 is a whole number." },
        { postWith(R"("targets": [{"accountId": "a1", "overrides": {"extra": [1]}}])"),
            "Could not read the overrides of the target \"a1\" of the post \"p1\": the key \"extra\" must be an "
            "object, but "
            "it is a list." },
        { postWith(R"("targets": [{"accountId": "a1", "overrides": {"excludedBlockIds": "b1"}}])"),
            "Could not read the overrides of the target \"a1\" of the post \"p1\": the key \"excludedBlockIds\" must "
            "be a "
            "list, but it is text." },
        { postWith(R"("targets": [{"accountId": "a1", "result": true}])"),
            "Could not read the target \"a1\" of the post \"p1\": the key \"result\" must be an object, but it is true "
            "or "
            "false." },
        { postWith(
              R"("targets": [{"accountId": "a1", "result": {"success": false, "error": {"kind": "boom", "message": "x"}}}])"),
            "RESULT-ERROR" },
        { postWith(R"("poll": [])"),
            "Could not read the post \"p1\": the key \"poll\" must be an object, but it is a list." },
        { postWith(R"("mediaParts": [])"),
            "Could not read the post \"p1\": the key \"mediaParts\" must be an object, but it is a list." },
        { "[1]", "Could not read a post: it must be an object, but it is a list." },
    };
    for (const auto& c : cases) {
        const std::string got = readFailure([&] { Post::fromJson(Json::parse(c.json)); });
        // "RESULT-ERROR" is a marker in the table, not an expected sentence. For that row only the
        // names of the target and post and the offending word are looked for.
        if (std::string(c.message) == "RESULT-ERROR") {
            // The error's own reader words the problem; the post and target must be named in it.
            EXPECT_NE(got.find("the target \"a1\" of the post \"p1\""), std::string::npos) << got;
            EXPECT_NE(got.find("\"boom\""), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.message) << c.json;
        }
    }
}

TEST(PostOverrides, EmptinessAndStoredForm)
{
    struct Case {
        const char* json;
        bool empty;
    };
    // Empty means that nothing is overridden, which is not the same as every value being empty.
    // mediaIds, storyMediaIds and sensitive count as soon as they are present, even as [] or
    // false, while extra counts only when it holds an entry.
    const Case cases[] = {
        { "{}", true },
        { R"({"mediaIds": []})", false },
        { R"({"sensitive": false})", false },
        { R"({"storyMediaIds": []})", false },
        { R"({"extra": {}})", true },
        { R"({"extra": {"draft": true}})", false },
        { R"({"excludedBlockIds": [3]})", true }, // dropped silently
        { R"({"scheduledAt": "2026-03-06T09:00:00.000Z"})", false },
    };
    for (const auto& c : cases) {
        const auto o = PostOverrides::fromJson(Json::parse(c.json));
        EXPECT_EQ(o.isEmpty(), c.empty) << c.json;
    }
    const auto emptyMedia = PostOverrides::fromJson(Json::parse(R"({"mediaIds": [], "sensitive": false})"));
    // If the writer left out the empty list and the false, the target would look after a reload as
    // if it had never been changed.
    EXPECT_EQ(emptyMedia.toJson().dump(), R"({"mediaIds":[],"sensitive":false})");
}

// A target without edits of its own holds none apart, however its stored form says so, and writes the same
// stored form back; one with edits holds them.
TEST(PostTarget, OverridesAreHeldOnlyWhenThereAreSome)
{
    struct Case {
        const char* json;
        bool held;
        const char* stored;
    };
    // What decides is whether an edit remains after reading, not whether the key was stored.
    // {"extra": {}, "excludedBlockIds": []} holds nothing and is written back as a plain {},
    // whereas {"mediaIds": []} is held and keeps its list.
    const Case cases[] = {
        { R"({"accountId": "a1"})", false, R"({"accountId":"a1","overrides":{},"status":"pending","attempts":0})" },
        { R"({"accountId": "a1", "overrides": {}})", false,
            R"({"accountId":"a1","overrides":{},"status":"pending","attempts":0})" },
        { R"({"accountId": "a1", "overrides": {"extra": {}, "excludedBlockIds": []}})", false,
            R"({"accountId":"a1","overrides":{},"status":"pending","attempts":0})" },
        { R"({"accountId": "a1", "overrides": {"mediaIds": []}})", true,
            R"({"accountId":"a1","overrides":{"mediaIds":[]},"status":"pending","attempts":0})" },
        { R"({"accountId": "a1", "overrides": {"extra": {"draft": true}}})", true,
            R"({"accountId":"a1","overrides":{"extra":{"draft":true}},"status":"pending","attempts":0})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const PostTarget t = PostTarget::fromJson(Json::parse(c.json));
        EXPECT_EQ(t.overrides.holdsValue(), c.held);
        // The arrow is used for both kinds of row, so a target that holds nothing must still give
        // an empty set to read.
        EXPECT_EQ(t.overrides->isEmpty(), !c.held);
        EXPECT_EQ(t.toJson().dump(), c.stored);
    }

    // An edit of one copy of a post leaves the other's target as it was.
    const Post original
        = readPost(postWith(R"("targets": [{"accountId": "a1", "overrides": {"text": "own"}}])").c_str());
    Post edited = original;
    // edit() has to write into a set that belongs to this copy alone; if the two posts shared one,
    // the original would change to "changed" as well.
    edited.targets[0].overrides.edit().text = QStringLiteral("changed");
    EXPECT_EQ(original.targets[0].overrides->text, QStringLiteral("own"));
    EXPECT_EQ(edited.targets[0].overrides->text, QStringLiteral("changed"));
}

TEST(PostOverrides, CopyWithClearFlagsWin)
{
    PostOverrides o;
    o.text = QStringLiteral("own");
    o.title = QStringLiteral("title");
    o.mediaIds = QStringList { QStringLiteral("m1") };
    o.scheduledAt = noon;
    o.storyMediaIds = QStringList { QStringLiteral("m2") };
    // The four fields get a new value and a clear flag together, and the flag must win whatever
    // the value is. title gets neither and has to stay.
    const auto cleared = o.copyWith({ .text = QStringLiteral("new"),
        .clearText = true,
        .mediaIds = QStringList(),
        .clearMediaIds = true,
        .scheduledAt = nine,
        .clearScheduledAt = true,
        .storyMediaIds = QStringList(),
        .clearStoryMediaIds = true });
    EXPECT_FALSE(cleared.text || cleared.mediaIds || cleared.scheduledAt || cleared.storyMediaIds);
    EXPECT_EQ(cleared.title, o.title);
    // Without the clear flag an empty list is a real new value, so mediaIds ends up set and empty
    // rather than unset.
    const auto changed = o.copyWith({ .mediaIds = QStringList(),
        .extra = Json { { "draft", true } },
        .excludedBlockIds = QStringList { QStringLiteral("b1") } });
    EXPECT_EQ(changed.mediaIds, QStringList());
    EXPECT_EQ(changed.text, o.text);
    EXPECT_EQ(changed.extra.dump(), R"({"draft":true})");
    EXPECT_EQ(changed.excludedBlockIds, QStringList { QStringLiteral("b1") });
    // An empty change set must give an equal copy; a field that copyWith forgot to carry over
    // would show here.
    EXPECT_EQ(o.copyWith({}), o);
}

TEST(PostTarget, CopyWithAndPartlyLive)
{
    PostTarget t = target("a1");
    PublishError error;
    error.kind = PublishErrorKind::network;
    error.message = QStringLiteral("x");
    // The target starts with a result and a note, so that clearing them below has something to
    // remove.
    t.result = PublishResult::failure(error);
    t.handoffNote = QStringLiteral("note");
    // The same rule as for overrides: the clear flags beat the new result and note given beside
    // them, while status and attempts are taken over.
    const auto cleared = t.copyWith({ .status = TargetStatus::failed,
        .result = PublishResult::handOff(),
        .clearResult = true,
        .attempts = 3,
        .handoffNote = QStringLiteral("n"),
        .clearHandoffNote = true });
    EXPECT_FALSE(cleared.result || cleared.handoffNote);
    EXPECT_EQ(cleared.status, TargetStatus::failed);
    EXPECT_EQ(cleared.attempts, 3);
    EXPECT_EQ(cleared.accountId, t.accountId);

    // Builds a target from a stored result only; its status stays pending, so the rows below
    // differ in nothing but the result.
    const auto withResult = [](const char* json) {
        PostTarget x = target("a");
        x.result = PublishResult::fromJson(Json::parse(json));
        return x;
    };
    struct Case {
        std::optional<PostTarget> t;
        bool partlyLive, canResume;
    };
    // A success is not partly live, even with a remote id. A failure is when it carries a remote
    // id or a series id, or when its message says that part 2 of 3 failed, because something went
    // out before it stopped. Resuming is possible in the one row that has a series id and is
    // marked resumable. The last row has the same part message, but with resumable and retryable
    // set and no id it gives neither.
    const Case cases[] = {
        { target("a"), false, false },
        { withResult(R"({"success": true, "remoteId": "r"})"), false, false },
        { withResult(R"({"success": false, "error": {"kind": "network", "message": "down"}})"), false, false },
        { withResult(R"({"success": false, "remoteId": "r", "error": {"kind": "network", "message": "down"}})"), true,
            false },
        { withResult(R"({"success": false, "seriesRemoteIds": ["s1"], "resumable": true})"), true, true },
        { withResult(R"({"success": false, "error": {"kind": "network", "message": "Part 2 of 3 failed: down."}})"),
            true, false },
        { withResult(R"({"success": false, "resumable": true, "error": {"kind": "network", "retryable": true,
            "message": "Part 2 of 3 failed: down."}})"),
            false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.t->isPartlyLive(), c.partlyLive);
        EXPECT_EQ(c.t->canResume(), c.canResume);
    }
}

TEST(Post, TargetsScheduleAndDueTimes)
{
    Post p = readPost(postWith("").c_str());
    p.targets = { target("a"), target("b") };

    // withTarget replaces by account and never adds.
    PostTarget b = target("b", TargetStatus::published);
    // withTarget returns a changed post and leaves p alone, so the later checks still see both
    // targets pending.
    EXPECT_EQ(p.withTarget(b).targets[1].status, TargetStatus::published);
    // An account the post does not have is ignored, and the count stays at two.
    EXPECT_EQ(p.withTarget(target("zzz")).targets.size(), 2);
    EXPECT_EQ(p.targetFor(QStringLiteral("b"))->accountId, QStringLiteral("b"));
    EXPECT_FALSE(p.targetFor(QStringLiteral("c")).has_value());

    // No times anywhere: nothing is due later, and the post keeps its (lack of) schedule.
    EXPECT_FALSE(p.nextDueAt().has_value());
    EXPECT_FALSE(p.schedulesEachTarget());
    // With no time on the target or the post there is nothing to wait for, so the target is due at
    // once.
    EXPECT_TRUE(p.isTargetDue(p.targets[0], nine));

    PostTarget later = timed("a", noon);
    // This target is not among p's own; isTargetDue judges the one it is given, and p only
    // supplies the time to fall back on.
    EXPECT_FALSE(p.isTargetDue(later, nine));
    EXPECT_TRUE(p.isTargetDue(later, noon)); // not after now
    later.attempts = 1;
    EXPECT_TRUE(p.isTargetDue(later, nine)); // a retry is always due
    p.scheduledAt = noon;
    EXPECT_EQ(p.dueAtFor(target("x")), noon);
    // The target's own nine o'clock goes before the post's noon; the line above has no time of its
    // own and falls back to noon.
    EXPECT_EQ(p.dueAtFor(timed("x", nine)), nine);

    // Retried targets count from their last attempt; non-pending targets are passed over.
    Post q = readPost(postWith("").c_str());
    PostTarget retried = timed("r", noon);
    retried.attempts = 2;
    // One hour before nine is eight o'clock, well before the noon in its overrides, so the two
    // candidate times for this target cannot be confused.
    retried.lastAttemptAt = nine - hours(1);
    // At four o'clock this would be the earliest time of the three, so it would win if published
    // targets were counted.
    PostTarget done = timed("d", nine - hours(5));
    done.status = TargetStatus::published;
    q.targets = { timed("a", nine), retried, done };
    // The pending candidates are nine for "a" and eight for "r", taken from its last attempt, so
    // eight is the answer. Using the noon in its overrides would give nine.
    EXPECT_EQ(q.nextDueAt(), nine - hours(1));
    EXPECT_EQ(q.upcomingTargets().size(), 2);
}

TEST(Post, WithScheduleFromTargetsPinsTheOldTimeOnTheOthers)
{
    Post p = readPost(postWith("").c_str());
    p.scheduledAt = noon;
    // "a" goes out at nine on its own time, while "b" has none and follows the post's noon.
    p.targets = { timed("a", nine), target("b") };
    // The post moves to the earliest pending time, nine. Without pinning, "b" would follow it and
    // go out three hours early, so it gets the old noon as its own time.
    const Post moved = p.withScheduleFromTargets();
    EXPECT_EQ(moved.scheduledAt, nine);
    EXPECT_EQ(moved.targets[0].overrides->scheduledAt, nine);
    EXPECT_EQ(moved.targets[1].overrides->scheduledAt, noon);

    // Every target timed: nothing to pin.
    Post all = p;
    // "b" already has noon of its own, so it keeps that while the post moves to nine.
    all.targets = { timed("a", nine), timed("b", noon) };
    EXPECT_EQ(all.withScheduleFromTargets().targets[1].overrides->scheduledAt, noon);
    EXPECT_EQ(all.withScheduleFromTargets().scheduledAt, nine);

    // Unchanged cases give the very same post.
    struct Case {
        const char* what;
        Post post;
    };
    Post noOwnTimes = p;
    noOwnTimes.targets = { target("a") };
    Post sameTime = p;
    // "a" has its own time, but it equals the post's noon, so there is nothing to move and "b"
    // needs no pin.
    sameTime.targets = { timed("a", noon), target("b") };
    Post notPending = p;
    // The only time belongs to a published target, which no longer counts, so there is no time to
    // move to.
    notPending.targets = { timed("a", nine) };
    notPending.targets[0].status = TargetStatus::published;
    for (const auto& c : { Case { "no target has its own time", noOwnTimes }, Case { "already at that time", sameTime },
             Case { "no time found", notPending } }) {
        const auto ptr = std::make_shared<const Post>(c.post);
        // The same pointer must come back and not merely an equal post, so a caller can skip
        // saving after a pointer comparison.
        EXPECT_EQ(withScheduleFromTargets(ptr).get(), ptr.get()) << c.what;
    }
    const auto ptr = std::make_shared<const Post>(p);
    // The counterpart to the loop: p does change, so a new post is returned and the shared one
    // stays as it was.
    EXPECT_NE(withScheduleFromTargets(ptr).get(), ptr.get());

    // Without a pending time, a network's hold sets the time.
    Post held = readPost(postWith("").c_str());
    PostTarget h = timed("h", nine);
    h.status = TargetStatus::heldByPlatform;
    // The result says noon while the target's own time says nine, so the checks below can tell
    // which of the two is used for a held target.
    h.result = PublishResult::scheduled(QStringLiteral("r"), noon);
    held.targets = { h };
    // The time the network confirmed in the result counts here, not the nine o'clock the target
    // asked for.
    EXPECT_EQ(held.nextHeldAt(), noon);
    EXPECT_TRUE(held.hasHeldTargets());
    EXPECT_EQ(held.withScheduleFromTargets().scheduledAt, noon);
    // The post had no time, so nothing is pinned on the others.
    EXPECT_EQ(held.withScheduleFromTargets().targets[0].overrides->scheduledAt, nine);
}

TEST(Post, WithoutScheduleAndCopyWith)
{
    Post p = readPost(postWith("").c_str());
    p.scheduledAt = noon;
    p.targets = { timed("a", nine), target("b") };
    // A second edit in the same overrides shows whether clearing the schedule removes only the
    // time.
    p.targets[0].overrides.edit().text = QStringLiteral("own");
    const Post cleared = p.withoutSchedule();
    // Both levels must be cleared: a time left on a target would still hold it to nine after the
    // post's own schedule is gone.
    EXPECT_FALSE(cleared.scheduledAt || cleared.targets[0].overrides->scheduledAt);
    // Dropping the whole override set would also remove the time, but it would lose the target's
    // own text.
    EXPECT_EQ(cleared.targets[0].overrides->text, QStringLiteral("own"));

    // scheduledAt is given a value and a clear flag at once, and the flag wins; the last check
    // below gives the value alone and it is taken.
    const Post c = p.copyWith({ .text = QStringLiteral("New"),
        .scheduledAt = nine,
        .clearScheduledAt = true,
        .status = PostStatus::scheduled,
        .additionalParts = QStringList { QStringLiteral("2") } });
    EXPECT_EQ(c.text, QStringLiteral("New"));
    EXPECT_FALSE(c.scheduledAt.has_value());
    EXPECT_EQ(c.status, PostStatus::scheduled);
    // Targets are not named in the change, so both are carried over.
    EXPECT_EQ(c.targets.size(), 2);
    EXPECT_EQ(p.copyWith({ .scheduledAt = nine }).scheduledAt, nine);
}

// The question is whether any target still has work left for this device at the scheduled time.
TEST(Post, NeedsDeviceAtSchedule)
{
    struct Case {
        QList<TargetStatus> statuses;
        bool needs;
    };
    using S = TargetStatus;
    // One such target is enough: published together with pending needs the device. A target that
    // the platform holds, or that is published, failed, handed off or skipped, does not, and a
    // post without targets needs nothing. cancelled sits on the needing side, which is easy to get
    // wrong when the list of statuses is changed.
    const Case cases[] = {
        { {}, false },
        { { S::heldByPlatform, S::published }, false },
        { { S::failed, S::handedOff, S::skipped }, false },
        { { S::published, S::pending }, true },
        { { S::publishing }, true },
        { { S::awaitingHandoff }, true },
        { { S::cancelled }, true },
    };
    for (const auto& c : cases) {
        Post p = readPost(postWith("").c_str());
        // The account id is the status name followed by the current count, such as "failed0" and
        // then "handedOff1", so two targets with the same status would still have different ids.
        for (auto s : c.statuses)
            p.targets.append(target(qPrintable(enumName(s) + QString::number(p.targets.size())), s));
        EXPECT_EQ(p.needsDeviceAtSchedule(), c.needs) << p.targets.size();
    }
}

TEST(Post, EditedPostPublishedSentence)
{
    // The exception supplies the whole sentence by itself without arguments. The text tells the
    // person that the edits were not saved and what to press next, so both halves have to stay.
    EXPECT_EQ(EditedPostPublishedException().message(),
        QStringLiteral("This post went out while you were editing it, so your changes were not saved over it. "
                       "Press Publish again to post them as a new post."));
}

} // namespace
} // namespace pelmora
