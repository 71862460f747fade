/*
 * Covers how a caption's style passes between stored JSON, edits and drawing, and how a post's
 * media shows which networks carry a caption. Reading is tolerant: a bad value becomes its default
 * or the nearest limit, while copyWith takes values as given. The later cases build posts by hand
 * and read caption choices, style and copy names back from the media records, without writing a
 * file.
 */
#include "media/caption_layout.h"
#include "media/caption_style.h"
#include "media/captioned_media.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace {

Json captionJson(const char* text)
{
    return Json::parse(text);
}

TEST(CaptionStyleTest, StoredStylesAreReadWithEveryBadValueAtItsDefault)
{
    const CaptionStyle defaults = CaptionStyle::fromJson(Json::object());
    // Each case brings its own check, so it looks at just the fields its JSON touches.
    struct Case {
        const char* json;
        std::function<void(const CaptionStyle&)> check;
    };
    const Case cases[] = {
        { R"({})", [&](const CaptionStyle& s) { EXPECT_EQ(s, defaults); } },
        { R"([1, 2])", [&](const CaptionStyle& s) { EXPECT_EQ(s, defaults); } },
        { R"({"placement": "sideways", "textScale": 9, "opacity": "half", "padding": -4})",
            [](const CaptionStyle& s) {
                EXPECT_EQ(s.placement, CaptionPlacement::bottom);
                // A number out of range goes to the nearest limit: 9 becomes 2.5 here, and 0.1
                // becomes 0.5 further down. A value of the wrong type, such as the opacity "half",
                // becomes the default instead.
                EXPECT_EQ(s.textScale, 2.5);
                EXPECT_EQ(s.opacity, 0.65);
                EXPECT_EQ(s.padding, 0);
            } },
        { R"({"textColor": 1.5})", [](const CaptionStyle& s) { EXPECT_EQ(s.textColor, 0xFFFFFFFFu); } },
        // An integer colour is taken as it is, its alpha too.
        { R"({"textColor": 16711680})", [](const CaptionStyle& s) { EXPECT_EQ(s.textColor, 0x00FF0000u); } },
        { R"({"text": "   "})", [](const CaptionStyle& s) { EXPECT_FALSE(s.text); } },
        { R"({"text": "  Hi  "})", [](const CaptionStyle& s) { EXPECT_EQ(s.text, QStringLiteral("  Hi  ")); } },
        { R"({"textScale": 0.1, "lineSpacing": 5, "opacity": 2})",
            [](const CaptionStyle& s) {
                EXPECT_EQ(s.textScale, 0.5);
                EXPECT_EQ(s.lineSpacing, 2.2);
                EXPECT_EQ(s.opacity, 1);
            } },
        { R"({"bold": 1, "shadow": "true"})",
            [](const CaptionStyle& s) {
                // A JSON boolean is needed to switch these on; the number 1 and the string "true"
                // leave the default, false.
                EXPECT_FALSE(s.bold);
                EXPECT_FALSE(s.shadow);
            } },
        { R"({"bold": true, "placement": "blockAbove", "background": "solid", "alignment": "right", "font": "arial"})",
            [](const CaptionStyle& s) {
                EXPECT_TRUE(s.bold);
                EXPECT_EQ(s.placement, CaptionPlacement::blockAbove);
                EXPECT_EQ(s.background, CaptionBackground::solid);
                EXPECT_EQ(s.alignment, TextCardAlignment::right);
                EXPECT_EQ(s.font, TextCardFont::arial);
            } },
        { R"({"customFont": {"family": "  "}})", [](const CaptionStyle& s) { EXPECT_FALSE(s.customFont); } },
        { R"({"customFont": {"family": "Lobster"}})",
            [](const CaptionStyle& s) { EXPECT_EQ(s.customFont->family, QStringLiteral("Lobster")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(CaptionStyle::fromJson(captionJson(c.json)));
    }
}

TEST(CaptionStyleTest, WritingKeepsOnlyWhatIsSetAndReadsBackTheSameStyle)
{
    const CaptionStyle defaults = CaptionStyle::fromJson(Json::object());
    const Json written = defaults.toJson();
    // Optional fields without a value are left out of the JSON. The placement and text colour
    // checked next are written even at their defaults.
    for (const char* key : { "text", "textScale", "customFont" })
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written.at("placement"), "bottom");
    EXPECT_EQ(written.at("textColor"), 0xFFFFFFFFu);

    const CaptionStyle changed = defaults.copyWith({ .text = QStringLiteral(" Sea "),
        .placement = CaptionPlacement::top,
        .textScale = 1.2,
        .customFont = CaptionFont { QStringLiteral("Lobster") } });
    EXPECT_EQ(CaptionStyle::fromJson(changed.toJson()), changed);
    // The flags win over values given beside them.
    const CaptionStyle cleared
        = changed.copyWith({ .textScale = 2.0, .clearText = true, .automaticSize = true, .clearCustomFont = true });
    EXPECT_FALSE(cleared.text);
    EXPECT_FALSE(cleared.textScale);
    EXPECT_FALSE(cleared.customFont);
    // Nothing is clamped until it is read back.
    EXPECT_EQ(defaults.copyWith({ .padding = 200 }).padding, 200);
    // Reading brings 200 down to the limit of 96, so a style changed in memory can differ from the
    // same style once saved and loaded.
    EXPECT_EQ(CaptionStyle::fromJson(defaults.copyWith({ .padding = 200 }).toJson()).padding, 96);
}

TEST(CaptionStyleTest, WordsAndColoursOfTheBox)
{
    const CaptionStyle defaults = CaptionStyle::fromJson(Json::object());
    // Blank text counts as unset, so the post's words are used. Other text is trimmed here for
    // drawing, though the style itself stores it with its spaces.
    EXPECT_EQ(
        defaults.copyWith({ .text = QStringLiteral("   ") }).wordsFor(QStringLiteral("Post")), QStringLiteral("Post"));
    EXPECT_EQ(defaults.copyWith({ .text = QStringLiteral("  word  ") }).wordsFor(QStringLiteral("Post")),
        QStringLiteral("word"));

    struct Case {
        CaptionBackground background;
        std::uint32_t colour;
        double opacity;
        // The box colour with the opacity as its alpha, rounded: 0.65 * 255 = 165.75 gives 166, or
        // 0xA6, and 0.5 gives 128, or 0x80.
        std::uint32_t fill;
        // The same box as it looks over black, at full alpha: white at half opacity becomes 0x80
        // in each channel. With no background, plain black is left.
        std::uint32_t opaque;
    };
    // The translucent kinds bring their own black or white, so the green given in the second case
    // leaves no trace.
    const Case cases[] = {
        { CaptionBackground::none, 0xFF000000u, 0.65, 0x00000000u, 0xFF000000u },
        { CaptionBackground::translucentDark, 0xFF00FF00u, 0.65, 0xA6000000u, 0xFF000000u },
        { CaptionBackground::translucentLight, 0xFF000000u, 0.5, 0x80FFFFFFu, 0xFF808080u },
        // The colour's own alpha is not used.
        { CaptionBackground::solid, 0x00FF0000u, 0.5, 0x80FF0000u, 0xFF800000u },
    };
    for (const Case& c : cases) {
        const CaptionStyle style
            = defaults.copyWith({ .background = c.background, .backgroundColor = c.colour, .opacity = c.opacity });
        EXPECT_EQ(style.backgroundFill(), c.fill) << captionBackgroundText(c.background).toStdString();
        EXPECT_EQ(style.opaqueBackgroundArgb(), c.opaque) << captionBackgroundText(c.background).toStdString();
    }
    // This text has the type's name in front, while the stored JSON uses the bare name, such as
    // "bottom", so one cannot replace the other.
    EXPECT_EQ(captionPlacementText(CaptionPlacement::blockAbove), QStringLiteral("CaptionPlacement.blockAbove"));
}

TEST(CaptionStyleTest, TheTextStyleFollowsTheFontBoldAndShadow)
{
    const CaptionStyle defaults = CaptionStyle::fromJson(Json::object());
    const CaptionTextStyle plain = defaults.textStyle(TextCardFont::original, 60, 1);
    EXPECT_EQ(plain.text.colour, 0xFFFFFFFFu);
    EXPECT_EQ(plain.text.lineHeight, 1.22);
    EXPECT_FALSE(plain.shadowColour);
    const CaptionTextStyle bold = defaults.copyWith({ .textColor = 0xFF101010u, .bold = true, .shadow = true })
                                      .textStyle(TextCardFont::original, 60, 0.5);
    EXPECT_EQ(bold.text.weight, 800);
    // A dark text gets a light shadow, scaled with the frame.
    EXPECT_EQ(bold.shadowColour, 0xB3FFFFFFu);
    EXPECT_EQ(bold.shadowOffsetY, 1);
    EXPECT_EQ(bold.shadowBlur, 5);
    // A custom font that is not registered falls back to the built-in font.
    const CaptionTextStyle missing = defaults.copyWith({ .customFont = CaptionFont { QStringLiteral("Nowhere Sans") } })
                                         .textStyle(TextCardFont::arial, 60, 1);
    // The fallback is the font handed to textStyle, here arial, so both sides must name the same
    // family.
    EXPECT_EQ(missing.text.family, textCardFontStyle(TextCardFont::arial, 0, 60, 1.22).family);
}

TEST(CaptionStyleTest, WordsOverTheLimitAreRefusedInGraphemes)
{
    EXPECT_FALSE(captionLengthProblem(QString(maxCaptionGraphemes, u'a')));
    // A family emoji is one grapheme of several code units.
    const QString family
        = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // Each repeat is eight UTF-16 code units, three emoji of two and two joiners, so 2200
    // graphemes make 17600 units. A check on QString::size would refuse them.
    EXPECT_FALSE(captionLengthProblem(family.repeated(maxCaptionGraphemes)));
    const auto problem = captionLengthProblem(QString(maxCaptionGraphemes + 1, u'a'));
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem,
        QStringLiteral("The caption on the photo has 2201 characters; at most 2200 can be written on a picture."));
}

TEST(CaptionStyleTest, SafeAreasAndFrames)
{
    struct Case {
        std::optional<QString> network;
        double aspect;
        // Left, top, right and bottom, in that order.
        CaptionInsets insets;
    };
    // Insets belong to tall frames on networks that have them: the cases at 0.5625 and 0.61 get
    // them, those at 0.62 and 1.0 do not. With x or no network there are none even at 0.5.
    const Case cases[] = {
        { QStringLiteral("tiktok"), 0.5625, { 0, 240, 150, 440 } },
        { QStringLiteral("instagram"), 0.5625, { 0, 220, 120, 360 } },
        { QStringLiteral("snapchat"), 0.61, { 0, 200, 0, 320 } },
        { QStringLiteral("tiktok"), 0.62, {} },
        { QStringLiteral("tiktok"), 1.0, {} },
        { QStringLiteral("x"), 0.5, {} },
        { std::nullopt, 0.5, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(captionSafeArea(c.network, c.aspect), c.insets)
            << c.network.value_or(QStringLiteral("-")).toStdString();
    // The width stays 1080 and the height follows from the aspect: 1080 / 0.5625 = 1920 and 1080 /
    // 0.8 = 1350.
    EXPECT_EQ(captionFrameSize(0.5625), QSize(1080, 1920));
    EXPECT_EQ(captionFrameSize(0.8), QSize(1080, 1350));
    EXPECT_EQ(videoFrameAspect(QStringLiteral("tiktok")), 0.5625);
    EXPECT_FALSE(videoFrameAspect(QStringLiteral("x")));
}

TEST(CaptionChoicesTest, OnlyInstagramAndTikTokTakeTheCaptionAndThePostsChoiceWins)
{
    AppSettings settings;
    // x is switched on both here and in the post's choices, yet its case expects false: neither
    // can turn on a network that takes no caption.
    settings.captionPhotoPlatforms = { QStringLiteral("tiktok"), QStringLiteral("x") };
    const Json choices = captionJson(R"({"instagram": true, "tiktok": false, "x": true})");
    struct Case {
        const char* network;
        Json choices;
        bool on;
    };
    // The post's own entry comes first, and the settings list counts when the post has none. So
    // tiktok is off with false in the post, but on with an empty object.
    const Case cases[] = {
        { "instagram", choices, true },
        { "tiktok", choices, false },
        { "tiktok", Json::object(), true },
        { "instagram", Json::object(), false },
        { "x", choices, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(captionOnPhotoFor(QString::fromLatin1(c.network), settings, c.choices), c.on) << c.network;
}

// Makes just the record; no file is created at the path.
MediaAttachment mediaOf(const char* id, const char* mime)
{
    MediaAttachment m;
    m.id = QString::fromLatin1(id);
    m.path = QStringLiteral("/media/") + m.id;
    m.mimeType = QString::fromLatin1(mime);
    return m;
}

// Builds the record of a generated copy, tied to its source by derivedFrom and by the id inside
// fitKey. The key says instagram whichever account uses the copy. Without params it is a caption
// copy that carries no style.
MediaAttachment copyOf(const char* id, const MediaAttachment& source, std::optional<Json> params)
{
    MediaAttachment m = mediaOf(id, source.kind() == MediaKind::video ? "video/mp4" : "image/jpeg");
    MediaExtras& extras = m.extras.edit();
    extras.generated = true;
    extras.derivedFrom = source.id;
    extras.fitKey = QStringLiteral("caption|instagram|") + source.id + QStringLiteral("|1|2");
    extras.renderParameters = std::move(params);
    return m;
}

TEST(CaptionChoicesTest, ChoicesAndStyleAreReadBackFromTheSavedCopies)
{
    const MediaAttachment photo = mediaOf("p", "image/jpeg");
    const MediaAttachment video = mediaOf("v", "video/mp4");
    const MediaAttachment gif = mediaOf("g", "image/gif");
    const Json style = captionJson(R"({"placement": "top"})");
    const MediaAttachment captioned = copyOf("c", photo, Json { { "kind", "caption" }, { "style", style } });
    MediaAttachment captionedVideo = copyOf("cv", video, Json { { "kind", "caption" } });
    // Two steps from the original: s comes from cv, which comes from v. Its own key and parameters
    // mention no caption, so that has to be found through cv.
    MediaAttachment shrunk = mediaOf("s", "video/mp4");
    MediaExtras& extras = shrunk.extras.edit();
    extras.generated = true;
    extras.derivedFrom = captionedVideo.id;
    extras.fitKey = QStringLiteral("shrunk|x");
    extras.renderParameters = Json { { "source", "cv" } };

    // Takes the part before the first dash, so "instagram-1" gives "instagram". The account "gone"
    // has no known network.
    const auto networkOf = [](const QString& account) -> std::optional<QString> {
        if (account == QStringLiteral("gone"))
            return std::nullopt;
        return account.section(u'-', 0, 0);
    };
    const auto target = [](const char* account, QStringList ids) {
        PostTarget t;
        t.accountId = QString::fromLatin1(account);
        t.overrides.edit().mediaIds = std::move(ids);
        return t;
    };
    Post post;
    post.media = { photo, video, gif, captioned, captionedVideo, shrunk };
    post.targets = { target("instagram-1", { QStringLiteral("c") }), target("tiktok-1", { QStringLiteral("p") }),
        target("x-1", { QStringLiteral("c") }), target("gone", { QStringLiteral("c") }) };
    // A target on the captioned copy gives true and one on the plain photo gives false. x and the
    // unknown account add no entry, though both use the captioned copy.
    EXPECT_EQ(captionChoicesOfPost(post, networkOf), captionJson(R"({"instagram": true, "tiktok": false})"));
    // A shrunk copy of a captioned video counts as the captioned video.
    post.targets = { target("instagram-1", { QStringLiteral("s") }), target("tiktok-1", { QStringLiteral("v") }) };
    // A plain video adds no entry, where a plain photo gives false.
    EXPECT_EQ(captionChoicesOfPost(post, networkOf), captionJson(R"({"instagram": true})"));
    post.targets = { target("instagram-1", { QStringLiteral("g") }) };
    EXPECT_EQ(captionChoicesOfPost(post, networkOf), Json::object());

    // The only target now points at the GIF, so the style must come from the post's media list,
    // not from what the target uses.
    EXPECT_EQ(captionStyleOfPost(post), style);
    Post bare = post;
    bare.media = { photo, copyOf("c2", photo, std::nullopt) };
    // A caption copy without stored parameters still shows that there was a caption, so the
    // default style comes back. With no caption copy the result is empty.
    EXPECT_EQ(captionStyleOfPost(bare), CaptionStyle::fromJson(Json::object()).toJson());
    bare.media = { photo, video };
    EXPECT_FALSE(captionStyleOfPost(bare));
}

TEST(CaptionChoicesTest, CopiesAreNamedAfterTheirSource)
{
    MediaAttachment m = mediaOf("id-1", "image/heic");
    m.fileName = QStringLiteral("beach.heic");
    // The ending follows the copy's format, not the source's: heic becomes jpg, or mp4 for a
    // video.
    EXPECT_EQ(captionedName(m), QStringLiteral("beach (captioned).jpg"));
    EXPECT_EQ(captionedVideoName(m), QStringLiteral("beach (captioned).mp4"));
    m.fileName = QStringLiteral(".hidden");
    // A dot at the very start does not begin an ending, so the whole name stays.
    EXPECT_EQ(captionedName(m), QStringLiteral(".hidden (captioned).jpg"));
    m.fileName.reset();
    EXPECT_EQ(captionedName(m), QStringLiteral("id-1 (captioned).jpg"));
}

} // namespace
} // namespace pelmora
