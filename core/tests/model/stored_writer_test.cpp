// The records' direct stored writers (writeStored) against the JSON they build (toJson) encoded by the
// stored writer: the two must give the same bytes at every depth, or "posts.json" would change form
// depending on which path saved it.

#include "model/post.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::readModelFixture;

// The path without a Json in between. The level is the nesting depth the record stands at, which
// decides the indentation of its lines.
template<typename R> std::string direct(const R& record, int level)
{
    std::string out;
    StoredText text(out);
    appendStoredRecord(text, record, level);
    return out;
}

template<typename R> std::string viaJson(const R& record, int level)
{
    std::string out;
    appendEncodedJson(out, record.toJson(), level);
    return out;
}

// Two writers could agree at depth 0 and differ once nested, so several depths are compared. The
// trace adds the record and the level to a failure, as the compared texts alone do not tell them.
template<typename R> void expectSameAtEveryLevel(const R& record, const std::string& name)
{
    for (int level : { 0, 1, 2, 7, 40 }) {
        SCOPED_TRACE(name + " at level " + std::to_string(level));
        EXPECT_EQ(direct(record, level), viaJson(record, level));
    }
}

// Texts that take every path of the escaping: quotes, controls, DEL, two-, three- and four-byte
// characters, a line separator, a byte-order mark, and surrogates without their pair.
QString trickyText()
{
    // 0xD800 before b and 0xDC00 after it have no partner, 0xD83C with 0xDF05 is a whole pair, and
    // the last 0xD83C is cut off by the end of the text. The array has no closing zero, so its
    // length must be passed along.
    const char16_t lone[] = { u'a', 0xD800, u'b', 0xDC00, 0xD83C, 0xDF05, u'\t', 0xD83C };
    return QStringLiteral("He said \"hi\" \\ then\n\r\b\f\x01\x1f\x7f é 日本 😀 \u2028 \uFEFF ")
        + QString::fromUtf16(lone, std::size(lone));
}

// A field left out here is compared only in its default state, and a difference between the two
// writers could go unseen. A field newly added to one of these records needs a value here too.
Post everyFieldPost()
{
    Post p;
    p.id = QStringLiteral("p-1");
    p.text = trickyText();
    // The times are handed over as local ones, so each path has to bring them back to UTC, with or
    // without microseconds.
    p.createdAt = DateTime::utc(2026, 3, 5, 10, 0, 0, 7).toLocal();
    p.updatedAt = DateTime::utc(2026, 3, 5, 10, 1, 2, 345, 678).toLocal();
    p.title = QString();
    p.link = QStringLiteral("https://example.com/a?b=c&d=é");
    MediaAttachment m;
    m.id = QStringLiteral("m1");
    m.path = QStringLiteral("media/m1.jpg");
    m.mimeType = QStringLiteral("image/jpeg");
    // This is 2 to the power of 53 plus 1, the first whole number a double cannot hold. A path
    // through floating point would write a number ending in 992.
    m.sizeBytes = 9'007'199'254'740'993;
    m.width = 0;
    m.height = -1;
    m.durationMs = 1234;
    m.altText = trickyText();
    // Present but empty is a state of its own, apart from having no file name.
    m.fileName = QString();
    MediaExtras& extras = m.extras.edit();
    extras.generated = true;
    extras.derivedFrom = QStringLiteral("m0");
    extras.fitKey = QStringLiteral("crop|0.8|1.91|image/jpeg,image/png|8000000||");
    extras.renderParameters
        = Json { { "scale", 1.5 }, { "empty", Json::object() }, { "list", Json::array({ 1, "x", nullptr }) } };
    extras.audioCodec = QStringLiteral("opus");
    p.media = { m, MediaAttachment {} };
    p.contentWarning = QStringLiteral("cw");
    p.sensitive = true;
    p.visibility = Visibility::followers;
    p.language = QStringLiteral("en");
    p.scheduledAt = DateTime::utc(2026, 12, 31, 23, 59, 59, 999);
    PostTarget t;
    t.accountId = QStringLiteral("mastodon-1");
    t.overrides.edit().text = trickyText();
    t.overrides.edit().title = QStringLiteral("T");
    t.overrides.edit().mediaIds = QStringList {};
    t.overrides.edit().sensitive = false;
    t.overrides.edit().visibility = Visibility::unlisted;
    t.overrides.edit().extra
        = Json { { "replySettings", "following" }, { "bluesky.langs", Json::array({ "en", "fr" }) } };
    t.overrides.edit().scheduledAt = DateTime::utc(2027, 1, 1);
    t.overrides.edit().storyMediaIds = QStringList { QStringLiteral("m1") };
    t.overrides.edit().excludedBlockIds = { QStringLiteral("b1"), trickyText() };
    t.status = TargetStatus::failed;
    PublishError error;
    error.kind = PublishErrorKind::network;
    error.message = trickyText();
    error.retryable = true;
    error.statusCode = 503;
    error.raw = QStringLiteral("{\"raw\": true}");
    // Half a second is lost in the whole seconds of the stored form; both writers have to cut it
    // the same way.
    error.retryAfter = std::chrono::milliseconds(2500);
    error.uploadInterrupted = true;
    error.notAllowed = true;
    error.outcomeUnknown = true;
    PublishResult result = PublishResult::failure(error);
    result.remoteId = QStringLiteral("123");
    result.extras.edit().threadRemoteIds = { QStringLiteral("1"), QStringLiteral("2") };
    result.extras.edit().additionalRemoteIds = { QStringLiteral("3") };
    result.extras.edit().seriesRemoteIds = { QStringLiteral("4") };
    result.resumable = true;
    result.extras.edit().notice = QStringLiteral("n");
    t.result = result;
    t.attempts = 3;
    t.lastAttemptAt = DateTime::utc(2026, 3, 5);
    t.handoffNote = QStringLiteral("note");
    p.targets = { t, PostTarget {} };
    p.status = PostStatus::partial;
    p.tags = { QStringLiteral("a"), trickyText() };
    p.additionalParts = { QStringLiteral("second"), QString() };
    p.audioQuality = AudioQuality::lossless;
    p.mediaParts.insert(QStringLiteral("m1"), 1);
    return p;
}

TEST(StoredWriter, RecordsWithEveryFieldWriteWhatTheirJsonEncodesTo)
{
    const Post full = everyFieldPost();
    expectSameAtEveryLevel(full, "a post with every field");
    expectSameAtEveryLevel(Post {}, "an empty post");
    // Inner records are compared on their own as well, which narrows a mismatch in the whole post
    // down to the record that causes it.
    expectSameAtEveryLevel(full.targets[0], "a target");
    expectSameAtEveryLevel(PostTarget {}, "an empty target");
    expectSameAtEveryLevel(PostOverrides {}, "empty overrides");
    expectSameAtEveryLevel(full.media[0], "a media item");
    expectSameAtEveryLevel(*full.targets[0].result, "a failed result");
    expectSameAtEveryLevel(*full.targets[0].result->error, "an error");
}

TEST(StoredWriter, StoredFixturesWriteWhatTheirJsonEncodesTo)
{
    struct Fixture {
        const char* name;
        std::function<void(const Json&, const std::string&)> check;
    };
    const Fixture fixtures[] = {
        { "posts.json", [](const Json& e, const std::string& n) { expectSameAtEveryLevel(Post::fromJson(e), n); } },
        { "media_attachments.json",
            [](const Json& e, const std::string& n) { expectSameAtEveryLevel(MediaAttachment::fromJson(e), n); } },
        { "publish_results.json",
            [](const Json& e, const std::string& n) { expectSameAtEveryLevel(PublishResult::fromJson(e), n); } },
    };
    for (const Fixture& f : fixtures) {
        const Json list = decodeJson(readModelFixture(QString::fromLatin1(f.name)), QStringLiteral("the fixture"));
        // Without this check an empty list would skip the loop, and the test would pass without
        // comparing anything.
        ASSERT_FALSE(list.empty()) << f.name;
        for (std::size_t i = 0; i < list.size(); ++i)
            f.check(list[i], std::string(f.name) + " item " + std::to_string(i + 1));
    }
}

TEST(StoredWriter, AppendsAfterWhatTheTextAlreadyHolds)
{
    // The text begins with an open list, which the writer has to leave alone: it appends at the
    // end, and level 1 is the depth of an item in that list.
    std::string out = "[\n  ";
    {
        StoredText text(out);
        appendStoredRecord(text, everyFieldPost().targets[0], 1);
        text.put("\n]");
    }
    // The post can be built a second time for the comparison because its fields are fixed values.
    EXPECT_EQ(decodeJson(out, QStringLiteral("the list"))[0], everyFieldPost().targets[0].toJson());
}

} // namespace
} // namespace pelmora
