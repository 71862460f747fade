// Which saved pictures are drawn again once a font arrives: those whose render parameters say they were
// drawn with a fallback for it, in drafts and scheduled posts that no network holds.
#include "state/font_remake.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

MediaAttachment drawn(const char* id, Json params, bool card)
{
    MediaAttachment media;
    media.id = QString::fromLatin1(id);
    media.extras.edit().generated = card;
    if (!card)
        media.extras.edit().derivedFrom = QStringLiteral("photo");
    media.extras.edit().renderParameters = std::move(params);
    return media;
}

Json family(const char* name)
{
    return Json { { "family", name } };
}

} // namespace

TEST(FontRemake, AFallbackIsRecognisedByItsFlagAndFamily)
{
    struct Case {
        const char* name;
        Json params;
        bool drawnWithout;
    };
    const Case cases[] = {
        { "a card without its custom font",
            Json { { "customFont", family("far sans") }, { "customFontFallback", true } }, true },
        { "a card drawn in it", Json { { "customFont", family("Far Sans") } }, false },
        { "a card without another font", Json { { "customFont", family("Other") }, { "customFontFallback", true } },
            false },
        { "a designed card without one of its fonts", Json { { "designFontFallback", true } }, true },
        { "a caption without its custom font",
            Json { { "fontFallback", true }, { "style", Json { { "customFont", family("FAR SANS") } } } }, true },
        { "a caption with a fallback for a built-in font",
            Json { { "fontFallback", true }, { "style", Json::object() } }, false },
        { "a flag that is no boolean", Json { { "customFont", family("Far Sans") }, { "customFontFallback", "yes" } },
            false },
        { "a family that is no text",
            Json { { "customFont", Json { { "family", 3 } } }, { "customFontFallback", true } }, false },
        { "parameters that are no map", Json::array(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawnWithoutFont(drawn("m", c.params, true), QStringLiteral("Far Sans")), c.drawnWithout) << c.name;
    EXPECT_FALSE(drawnWithoutFont(MediaAttachment {}, QStringLiteral("Far Sans"))) << "no parameters";
}

TEST(FontRemake, OnlyDraftsAndScheduledPostsNoNetworkHoldsAreDrawnAgain)
{
    const Json without { { "customFont", family("Far Sans") }, { "customFontFallback", true } };
    const Json caption { { "fontFallback", true }, { "style", Json { { "customFont", family("Far Sans") } } } };
    const auto post = [](const char* id, PostStatus status, MediaList media, bool held = false) {
        Post p;
        p.id = QString::fromLatin1(id);
        p.status = status;
        p.media = std::move(media);
        if (held) {
            PostTarget target;
            target.accountId = QStringLiteral("a");
            target.status = TargetStatus::heldByPlatform;
            p.targets = { target };
        }
        return std::make_shared<const Post>(p);
    };
    const QList<PostPtr> posts {
        post("card", PostStatus::draft, { drawn("c", without, true) }),
        post("caption", PostStatus::scheduled, { drawn("p", caption, false) }),
        post("published", PostStatus::published, { drawn("c", without, true) }),
        post("held", PostStatus::scheduled, { drawn("c", without, true) }, true),
        post("fine", PostStatus::draft, { drawn("c", Json { { "customFont", family("Far Sans") } }, true) }),
        nullptr,
    };
    const QList<PostToRemake> remakes = postsDrawnWithout(posts, QStringLiteral("Far Sans"));
    ASSERT_EQ(remakes.size(), 2);
    EXPECT_EQ(remakes[0].post->id, QStringLiteral("card"));
    EXPECT_TRUE(remakes[0].cards);
    EXPECT_EQ(remakes[1].post->id, QStringLiteral("caption"));
    EXPECT_FALSE(remakes[1].cards) << "a captioned copy is no card";
}
