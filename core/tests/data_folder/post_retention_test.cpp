/*
 * Checks which posts count as complete, when each retention setting lets them go, and which file
 * names a post refers to. The first two tests build posts with targetOf and postOf around one
 * fixed moment, so the machine's clock plays no part. The last two first check the search through
 * JSON against names written out by hand, then use that search as the measure for the names read
 * straight from a post.
 */
#include "data_folder/post_retention.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

const DateTime now = DateTime::utc(2026, 12, 16, 9);

// Only a held target gets a result here, since the moment it is held until lives there. Without
// heldUntil that moment is now, so it has already come.
PostTarget targetOf(TargetStatus status, std::optional<DateTime> heldUntil = {})
{
    PostTarget target;
    target.accountId = QStringLiteral("a");
    target.status = status;
    if (status == TargetStatus::heldByPlatform)
        target.result = PublishResult::scheduled(QStringLiteral("r"), heldUntil.value_or(now));
    return target;
}

// With the default updatedAt the post has an age of zero, so what expires then does so by its
// state and not by its age.
PostPtr postOf(PostStatus status, QList<PostTarget> targets, DateTime updatedAt = now)
{
    Post post;
    post.id = QStringLiteral("p");
    post.status = status;
    post.targets = std::move(targets);
    post.updatedAt = updatedAt;
    return std::make_shared<const Post>(std::move(post));
}

TEST(PostRetention, CompleteMeansSettledWithEveryTargetDoneAndOneOnItsNetwork)
{
    struct Case {
        const char* name;
        PostPtr post;
        bool complete;
        // Discarded on completion, which asks every target to have reached its network.
        bool discardedAtOnce;
    };
    // The two held rows mark the border: held until now is complete, held until now + 1 s is not.
    // A skipped target does not stop completion beside a published one, but it does stop
    // discarding at once. The draft and publishing rows have a published target and still fail, so
    // the post's own status counts too.
    const Case cases[] = {
        { "published", postOf(PostStatus::published, { targetOf(TargetStatus::published) }), true, true },
        { "handed off", postOf(PostStatus::published, { targetOf(TargetStatus::handedOff) }), true, true },
        { "with a skip",
            postOf(PostStatus::published, { targetOf(TargetStatus::published), targetOf(TargetStatus::skipped) }), true,
            false },
        { "only skipped", postOf(PostStatus::published, { targetOf(TargetStatus::skipped) }), false, false },
        { "held, its moment come", postOf(PostStatus::published, { targetOf(TargetStatus::heldByPlatform, now) }), true,
            true },
        { "held for later", postOf(PostStatus::published, { targetOf(TargetStatus::heldByPlatform, now + 1s) }), false,
            false },
        { "a failed target",
            postOf(PostStatus::partial, { targetOf(TargetStatus::published), targetOf(TargetStatus::failed) }), false,
            false },
        { "a draft", postOf(PostStatus::draft, { targetOf(TargetStatus::published) }), false, false },
        { "publishing", postOf(PostStatus::publishing, { targetOf(TargetStatus::published) }), false, false },
        { "no target", postOf(PostStatus::published, {}), false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPostComplete(*c.post, now), c.complete) << c.name;
        EXPECT_EQ(expiredPosts({ c.post }, PublishedPostRetention::discardOnCompletion, now).size(),
            c.discardedAtOnce ? 1 : 0)
            << c.name;
        // Even a complete post never expires under this setting.
        EXPECT_TRUE(expiredPosts({ c.post }, PublishedPostRetention::retainIndefinitely, now).isEmpty()) << c.name;
    }
}

TEST(PostRetention, RetentionPeriodsCountFromTheLastChange)
{
    const QList<PostTarget> done { targetOf(TargetStatus::published) };
    // Seven days are 7 * 86400 = 604800 s, so this post is exactly at the limit and the next is
    // one second short of it. Thirty days are 2592000 s.
    const auto week = postOf(PostStatus::published, done, now - 604800s);
    const auto almostWeek = postOf(PostStatus::published, done, now - 604799s);
    const auto month = postOf(PostStatus::published, done, now - 2592000s);
    const QList<PostPtr> posts { week, almostWeek, month, nullptr };
    // The limit itself counts as expired, the null entry is passed over, and the result keeps the
    // order of the input. The lists compare shared pointers, so the very same post objects must
    // come back.
    EXPECT_EQ(expiredPosts(posts, PublishedPostRetention::retainSevenDays, now), (QList<PostPtr> { week, month }));
    EXPECT_EQ(expiredPosts(posts, PublishedPostRetention::retainThirtyDays, now), QList<PostPtr> { month });
}

TEST(PostRetention, FileNamesAreFoundInEveryTextWithADot)
{
    // In this raw string the doubled backslashes are JSON escapes, so the path reads
    // C:\pics\Shared.JPG. "key.jpg" is an object key with a number as its value, and keys must not
    // be taken for names.
    const Json values = Json::parse(R"({"media": [{"path": "C:\\pics\\Shared.JPG"}, {"path": "/data/media/a.png"}],
        "text": "no dot here", "nested": {"deep": ["x/y/cover.webp"]}, "key.jpg": 3})");
    EXPECT_EQ(referencedFileNames({ values }),
        (QSet<QString> { QStringLiteral("shared.jpg"), QStringLiteral("a.png"), QStringLiteral("cover.webp") }));
    // Both kinds of slash end a folder, whatever the platform, and the name is put in lower case.
    EXPECT_EQ(mediaFileName(QStringLiteral("a\\b/C.Jpg")), QStringLiteral("c.jpg"));
}

// The names read from a post's stored form are those of its document, whatever its texts hold.
TEST(PostRetention, APostsFileNamesAreThoseOfItsDocument)
{
    const auto base = [] {
        Post p;
        p.id = QStringLiteral("p1");
        p.createdAt = now;
        p.updatedAt = now;
        return p;
    };
    QList<Post> cases;
    cases.append(base());
    Post rich = base();
    // Quotes, backslashes, a line break and characters outside ASCII are written differently in
    // JSON than in memory, so a reader that took the escaped form would find other names here.
    rich.text = QStringLiteral("See notes.txt, \"quoted.png\" and C:\\pics\\Back.Slash.JPG\nnext line é.webp 😀.gif");
    rich.title = QStringLiteral("title.with.dots");
    rich.link = QStringLiteral("https://example.org/a/page.html?x=1");
    MediaAttachment media;
    media.id = QStringLiteral("m1");
    media.path = QStringLiteral("media/0193a1b2.JPG");
    media.mimeType = QStringLiteral("image/jpeg");
    media.altText = QStringLiteral("A \"tab\"\there.png");
    media.fileName = QStringLiteral("IMG_1.heic");
    rich.media = { media };
    PostTarget target;
    target.accountId = QStringLiteral("acct.with.dot");
    target.status = TargetStatus::published;
    target.overrides.edit().extra = Json::parse(R"({"thumbnail": {"path": "media/thumb.webp"}, "key.jpg": "value.mp4",
        "list": ["a\\b\\deep.ogg", 3, true, null, {"x": "y\u00e9.png"}], "control": "\u0001.bin"})");
    PublishOkDetails details;
    details.remoteUrl = QStringLiteral("https://social.example/@me/1.2");
    target.result = PublishResult::ok(now, QStringLiteral("remote.id"), details);
    rich.targets = { target };
    cases.append(rich);
    for (const Post& post : cases) {
        // The expected names come from the post's whole document, so a field that toJson writes
        // and referencedFileNamesOf passes over shows up as a difference when its text holds a
        // name.
        const QSet<QString> expected = referencedFileNames({ post.toJson() });
        EXPECT_EQ(referencedFileNamesOf(post), expected) << post.toJson().dump();
    }
    // The comparison above would also hold if both ways missed the same name, so two are asked for
    // outright: one from the extra values and one from the media path, with its .JPG in lower
    // case.
    EXPECT_TRUE(referencedFileNamesOf(rich).contains(QStringLiteral("thumb.webp")));
    EXPECT_TRUE(referencedFileNamesOf(rich).contains(QStringLiteral("0193a1b2.jpg")));
}

} // namespace
} // namespace pelmora
