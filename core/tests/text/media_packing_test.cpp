/*
 * Checks how packMediaIntoPosts divides a list of media among consecutive posts under a network's
 * limits. Media keep their order, so a medium that does not fit starts a new post and later ones
 * do not go back to fill an earlier gap. Results are compared as a layout string, with spaces
 * inside a post and a bar between posts.
 */
#include "text/media_packing.h"

#include "test_media.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::mediaLayout;
using testing::medium;
using testing::photo;

// Leaving items out means no combined limit, so only the separate image and video limits apply.
MediaRules rules(int images, int videos, bool mixes, std::optional<int> items = {}, bool gifAlone = false)
{
    MediaRules r;
    r.maxImages = images;
    r.maxVideos = videos;
    r.mixesImagesAndVideos = mixes;
    r.maxItems = items;
    r.gifAlone = gifAlone;
    return r;
}

TEST(MediaPacking, PostsFollowTheLimitsAndKeepTheOrder)
{
    const MediaAttachment v = medium(QStringLiteral("v"), QStringLiteral("video/mp4"));
    const MediaAttachment g = medium(QStringLiteral("g"), QStringLiteral("image/gif"));
    QList<MediaAttachment> five;
    for (int i = 1; i <= 5; ++i)
        five.append(photo(QStringLiteral("p%1").arg(i)));
    // Even numbers are videos and odd ones photos, which makes 13 videos and 12 photos.
    QList<MediaAttachment> many;
    for (int i = 0; i < 25; ++i)
        many.append(i % 2 ? photo(QStringLiteral("m%1").arg(i))
                          : medium(QStringLiteral("m%1").arg(i), QStringLiteral("video/mp4")));
    struct Case {
        QList<MediaAttachment> media;
        MediaRules rules;
        QString layout;
    };
    // With four images, one video and no mixing, a b v c becomes three posts: v may not join the
    // photos, and c may not join v, though the first post still had room. With mixing allowed they
    // all fit in one. When a GIF must stand alone, it closes the post before it and also lets
    // nothing follow.
    const QList<Case> cases = {
        { five, rules(4, 0, false), QStringLiteral("p1 p2 p3 p4|p5") },
        { { photo(QStringLiteral("a")), photo(QStringLiteral("b")), v, photo(QStringLiteral("c")) }, rules(4, 1, false),
            QStringLiteral("a b|v|c") },
        { { photo(QStringLiteral("a")), photo(QStringLiteral("b")), v, photo(QStringLiteral("c")) }, rules(4, 4, true),
            QStringLiteral("a b v c") },
        { many, rules(20, 20, true, 20), QString() },
        { { photo(QStringLiteral("a")), g, photo(QStringLiteral("b")) }, rules(4, 1, true, {}, true),
            QStringLiteral("a|g|b") },
        { { g, photo(QStringLiteral("b")) }, rules(4, 1, true, {}, true), QStringLiteral("g|b") },
        { { g, photo(QStringLiteral("b")) }, rules(4, 1, true), QStringLiteral("g b") }, // a GIF counts as a photo
        { { v, v }, rules(4, 0, false), QStringLiteral("v|v") }, // no slot: each still joins an empty post
        { {}, rules(4, 1, false), QString() },
    };
    for (const Case& c : cases) {
        const auto posts = packMediaIntoPosts(c.media, c.rules);
        // The long list is recognised by its size, and its layout field stays empty and unread.
        // Neither kind reaches its own limit of 20, so the combined limit is what cuts after the
        // twentieth item.
        if (c.media.size() == 25) {
            ASSERT_EQ(posts.size(), 2);
            EXPECT_EQ(posts[0].size(), 20);
            EXPECT_EQ(posts[1].size(), 5);
        } else {
            EXPECT_EQ(mediaLayout(posts), c.layout);
        }
    }
    EXPECT_TRUE(packMediaIntoPosts({}, rules(4, 1, false)).isEmpty());
}

TEST(MediaPacking, TheVideoTestDecidesWhichSlotAMediumTakes)
{
    // Sound is neither image nor video, so the optional test passed as third argument decides.
    // Treated as a video, it may not share a post with the photo; by default it takes an image
    // slot, and the two go together.
    const MediaAttachment track = medium(QStringLiteral("s"), QStringLiteral("audio/mpeg"));
    const auto soundAsVideo = [](const MediaAttachment& m) { return m.kind() != MediaKind::image; };
    EXPECT_EQ(mediaLayout(packMediaIntoPosts({ track, photo(QStringLiteral("a")) }, rules(4, 1, false), soundAsVideo)),
        QStringLiteral("s|a"));
    EXPECT_EQ(mediaLayout(packMediaIntoPosts({ track, photo(QStringLiteral("a")) }, rules(4, 1, false))),
        QStringLiteral("s a"));
}

} // namespace
} // namespace pelmora
