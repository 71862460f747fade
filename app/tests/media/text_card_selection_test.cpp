/*
 * Checks which posts get a text card, which words go on it, and how the card's choices are stored
 * and read back. Selection runs over a table of networks and variants, then over stories. The word
 * rules are tested with fixed examples and again with random texts against a plain line-by-line
 * version of the same rule. The last tests build a placeholder attachment from parameter inputs
 * and recover theme, font and the rest, from its parameters or, where those are absent, from its
 * file name.
 */
#include "media/text_card_selection.h"

#include "media/render_parameters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace pelmora {
namespace card_selection_tests {

// A descriptor with just the fields the selection rules are tested on. Passing 0 for maxImages
// describes a network that takes no pictures.
PlatformDescriptor network(const QString& id, bool requiresMedia, bool art = false, int maxImages = 4)
{
    PlatformDescriptor d;
    d.id = id;
    d.media.maxImages = maxImages;
    d.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
    d.media.requiresMedia = requiresMedia;
    if (art)
        d.categories.insert(PlatformCategory::art);
    return d;
}

// The id is what matters: the same helper makes a user's photo and a generated card, and only
// comparing ids tells them apart.
MediaAttachment photo(const QString& id)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("media/") + id + QStringLiteral(".jpg");
    m.mimeType = QStringLiteral("image/jpeg");
    return m;
}

PostVariant variant(QString text, MediaList media = {}, Json extra = Json::object())
{
    PostVariant v;
    v.text = std::move(text);
    v.media = std::move(media);
    v.extra = std::move(extra);
    return v;
}

// The table fills these fields by position, so a new field belongs at the end, or each row must be
// changed with it.
struct QualifyCase {
    const char* what;
    PlatformDescriptor descriptor;
    PostVariant variant;
    // The id of the card already made for this target. Media with this id does not count as the
    // user's own, so a variant keeps qualifying after its card has been attached.
    std::optional<QString> cardId;
    bool everyNetwork;
    bool postMakesCard;
    bool expected;
};

const std::vector<QualifyCase>& qualifyCases()
{
    // The rows show which rule wins. An art network, a limit of 0 images, blank words or an own
    // photo each refuse a card even with every-network on. The choice "text" refuses although both
    // flags ask for a card, and "card" accepts although neither does. The choice is matched
    // exactly: "Card" with a capital is ignored, and the post's own setting decides.
    static const std::vector<QualifyCase> cases {
        { "image-only network, words only", network(QStringLiteral("instagram"), true), variant(QStringLiteral("Hi")),
            std::nullopt, false, false, true },
        { "words network without every-network", network(QStringLiteral("mastodon"), false),
            variant(QStringLiteral("Hi")), std::nullopt, false, false, false },
        { "words network with every-network", network(QStringLiteral("mastodon"), false), variant(QStringLiteral("Hi")),
            std::nullopt, true, false, true },
        { "art network", network(QStringLiteral("pixelfed"), true, true), variant(QStringLiteral("Hi")), std::nullopt,
            true, false, false },
        { "no images at all", network(QStringLiteral("x"), true, false, 0), variant(QStringLiteral("Hi")), std::nullopt,
            true, false, false },
        { "blank words", network(QStringLiteral("instagram"), true), variant(QStringLiteral("  \n")), std::nullopt,
            true, false, false },
        { "own photo", network(QStringLiteral("instagram"), true),
            variant(QStringLiteral("Hi"), { photo(QStringLiteral("p1")) }), std::nullopt, true, false, false },
        { "only its own card", network(QStringLiteral("instagram"), true),
            variant(QStringLiteral("Hi"), { photo(QStringLiteral("textcard-instagram")) }),
            QStringLiteral("textcard-instagram"), false, false, true },
        { "youtube refuses by choice", network(QStringLiteral("youtube_posts"), false),
            variant(QStringLiteral("Hi"), {}, Json::object({ { "textCardChoice", "text" } })), std::nullopt, true, true,
            false },
        { "youtube asks by choice", network(QStringLiteral("youtube_posts"), false),
            variant(QStringLiteral("Hi"), {}, Json::object({ { "textCardChoice", "card" } })), std::nullopt, false,
            false, true },
        { "youtube follows the post", network(QStringLiteral("youtube_posts"), false),
            variant(QStringLiteral("Hi"), {}, Json::object({ { "textCardChoice", "Card" } })), std::nullopt, false,
            true, true },
        { "youtube without a reason", network(QStringLiteral("youtube_posts"), false), variant(QStringLiteral("Hi")),
            std::nullopt, false, false, false },
    };
    return cases;
}

TEST(TextCardSelection, VariantsQualifyByNetworkMediaAndChoice)
{
    for (const auto& c : qualifyCases()) {
        EXPECT_EQ(qualifiesForTextCard(c.descriptor, c.variant, c.cardId, c.everyNetwork, c.postMakesCard), c.expected)
            << c.what;
    }
}

TEST(TextCardSelection, StoriesQualifyOnlyWhenTheVariantGoesToTheStory)
{
    const auto instagram = network(QStringLiteral("instagram"), true);
    auto feedOnly = variant(QStringLiteral("Hi"));
    // A network that needs pictures is not enough for a story card; the variant must also carry
    // the placement "story".
    EXPECT_FALSE(storyQualifiesForTextCard(instagram, feedOnly, std::nullopt));
    auto story = variant(QStringLiteral("Hi"), {}, Json::object({ { "placement", "story" } }));
    EXPECT_TRUE(storyQualifiesForTextCard(instagram, story, std::nullopt));
    // Story pictures are judged apart from the feed's media: a user's photo here blocks the card,
    // while the story's own earlier card, recognised by its id, does not.
    story.storyMedia = { photo(QStringLiteral("p1")) };
    EXPECT_FALSE(storyQualifiesForTextCard(instagram, story, std::nullopt));
    story.storyMedia = { photo(QStringLiteral("textcard-instagram-story")) };
    EXPECT_TRUE(storyQualifiesForTextCard(instagram, story, QStringLiteral("textcard-instagram-story")));
}

TEST(TextCardWords, TrailingTagAndLinkLinesGoTheFirstLineStays)
{
    // Lines go from the bottom up until one holds other words. A tag line followed by words stays,
    // an upper-case HTTPS does not count as a link, and a text consisting of a single tag is kept
    // so the card is not left empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "Words here\n\n#tag https://example.com/x", "Words here" },
        { "#onlytag", "#onlytag" },
        { "Words\n#tag\n\n#más #日本\n  ", "Words" },
        { "Words\n#tag with words", "Words\n#tag with words" },
        { "Words\nHTTPS://EXAMPLE.COM", "Words\nHTTPS://EXAMPLE.COM" },
        { "  spaced  ", "spaced" },
    };
    // The literals hold accented and Japanese letters, so both sides are decoded as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(withoutTrailingTagsAndLinks(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The words as whole lines judge them: the text is cut into lines, the trailing tag, link and blank lines
// are dropped while more than one line is left, and the rest joined again. Texts made at random of such
// lines, words, spaces and line feeds (carriage returns, tabs and wide spaces among them) come out the same.
TEST(TextCardWords, TrailingLinesGoAsWholeLinesJudgeThem)
{
    // A slow, simple statement of the rule that the real function has to agree with; a change to
    // the rule must be made in both.
    const auto byLines = [](const QString& text) {
        static const QRegularExpression tagsAndLinks(QStringLiteral(R"(^(\s*(#[\p{L}\p{N}_]+|https?://\S+)\s*)+$)"),
            QRegularExpression::UseUnicodePropertiesOption);
        QStringList lines = text.trimmed().split(QLatin1Char('\n'));
        while (lines.size() > 1) {
            // The reference points into the list and is dead once removeLast has run, so it is
            // fetched anew on each round.
            const QString& last = lines.last();
            if (!last.trimmed().isEmpty() && !tagsAndLinks.match(last).hasMatch())
                break;
            lines.removeLast();
        }
        // Cutting at line feeds leaves a carriage return on the line before: "Words\r\n#tag" is
        // reduced to "Words\r", and this last trim makes it "Words".
        return lines.join(QLatin1Char('\n')).trimmed();
    };
    // Pieces are glued together without separators, so they form new cases: "#" before "Words"
    // makes a tag, while "#" before the emoji or a space does not.
    const QStringList pieces = { QStringLiteral("Words"), QStringLiteral("#tag"), QStringLiteral("#日本"),
        QStringLiteral("https://example.com/x"), QStringLiteral("http://a.b"), QStringLiteral(" "),
        QStringLiteral("\n"), QStringLiteral("\n\n"), QStringLiteral("\r\n"), QStringLiteral("\t"),
        QStringLiteral("\u3000"), QStringLiteral("#"), QStringLiteral("e\u0301"), QStringLiteral("\U0001F30A") };
    // The fixed seed makes a failing text come up again on the next run with the same standard
    // library.
    std::mt19937 random(1080);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int n = 0; n < 3000; ++n) {
        QString text;
        for (int i = length(random); i > 0; --i)
            text += pieces[pick(random)];
        // Stops at the first disagreement and prints the text, instead of reporting thousands.
        ASSERT_EQ(withoutTrailingTagsAndLinks(text), byLines(text)) << text.toStdString();
    }
}

TEST(TextCardWords, TheTargetsOwnTextOrThePostsPartsJoined)
{
    Post post;
    post.text = QStringLiteral("First part  ");
    // The blank part is skipped without leaving a gap, the spaces after the first part go, and the
    // closing tag line is dropped, which leaves two parts with an empty line between them.
    post.additionalParts = { QStringLiteral("   "), QStringLiteral("Second\n#tag") };
    PostTarget target;
    EXPECT_EQ(textCardText(post, target), QStringLiteral("First part\n\nSecond"));
    // Setting an empty text differs from setting none: it replaces the post's words, so there is
    // no falling back to the parts.
    target.overrides.edit().text = QString();
    EXPECT_EQ(textCardText(post, target), QString()) << "an empty text of its own still counts";
}

TEST(TextCardWords, AltTextLosesEmphasisAndIsCutAtAThousand)
{
    EXPECT_EQ(textCardAltText(QStringLiteral("**Big** news"), QStringLiteral("by @ada")),
        QStringLiteral("Big news\nby @ada"));
    // The limit includes the ellipsis: 1000 characters pass untouched, while 1001 are cut to 999
    // plus the one-character "…".
    const QString exact(1000, QLatin1Char('a'));
    EXPECT_EQ(textCardAltText(exact), exact);
    const QString longer = textCardAltText(QString(1001, QLatin1Char('a')));
    EXPECT_EQ(longer.size(), 1000);
    EXPECT_TRUE(longer.endsWith(QStringLiteral("…")));
}

TEST(TextCardPlaceholder, CarriesItsIdPathFileNameAndParameters)
{
    TextCardParameterInputs in;
    in.networkId = QStringLiteral("tiktok");
    in.theme = TextCardTheme::dark;
    in.font = TextCardFont::tiktokSans;
    in.branded = false;
    in.handleText = QStringLiteral("@ada");
    in.textHash = QStringLiteral("deadbeef");
    // The choices travel twice, in the path and file name and again as parameters. The handle text
    // is expected under the key byline, and the text hash is not among the parameters.
    const auto card = textCardPlaceholder(in, QSize(1080, 1920), false);
    EXPECT_EQ(card.id, QStringLiteral("textcard-tiktok"));
    EXPECT_EQ(card.path, QStringLiteral("textcard:dark:plain:font-tiktokSans"));
    EXPECT_EQ(card.fileName, QStringLiteral("pelmora-text-card-dark-plain-font-tiktokSans.jpg"));
    EXPECT_TRUE(card.extras->generated);
    EXPECT_TRUE(isTextCardPlaceholder(card));
    EXPECT_EQ(*card.extras->renderParameters,
        Json::parse(R"({"kind": "textCard", "platform": "tiktok", "theme": "dark", "font": "tiktokSans",
            "branded": false, "alignment": "left", "handle": true, "byline": "@ada", "safe": true})"));
    // The last argument marks a story, whose id gets the ending "-story", so one network's feed
    // card and story card can exist side by side.
    EXPECT_EQ(textCardPlaceholder(in, QSize(1080, 1080), true).id, QStringLiteral("textcard-tiktok-story"));

    EXPECT_EQ(textCardThemeOf(card), TextCardTheme::dark);
    EXPECT_EQ(textCardFontOf(card), TextCardFont::tiktokSans);
    EXPECT_FALSE(textCardBrandedOf(card));
    EXPECT_TRUE(textCardSafeOf(card));
    EXPECT_TRUE(textCardShowsHandleOf(card));
}

TEST(TextCardParameters, KeysInOrderStyleOnlyWhenItDiffers)
{
    TextCardParameterInputs in;
    in.networkId = QStringLiteral("mastodon");
    in.showsHandle = false;
    in.handleText = QStringLiteral("@ada");
    in.design = Json::object({ { "kind", "quote" } });
    in.designFontFallback = true;
    in.style = TextCardStyle {}.copyWith({ .textSize = 2, .handle = QStringLiteral("Ada") });
    const Json p = textCardRenderParameters(in);
    // Keys are collected by walking the object, since their order is part of what is checked.
    // There is no byline although a handle text is set, because showsHandle is false.
    QStringList keys;
    for (auto it = p.begin(); it != p.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys.join(QLatin1Char(',')),
        QStringLiteral("kind,platform,theme,font,branded,alignment,handle,safe,design,designFontFallback,style"));
    // The text size of 2 is dropped because a design is present. Without a design, a style equal
    // to the default adds no key at all, as the end of this test shows.
    EXPECT_EQ(p["style"], Json::parse(R"({"handle": "Ada"})")) << "a designed card keeps only the handle text";
    in.design.reset();
    in.style = {};
    EXPECT_FALSE(textCardRenderParameters(in).contains("style"));
}

TEST(TextCardReaders, CardsWithoutParametersAreReadFromTheirNames)
{
    MediaAttachment old;
    old.path = QStringLiteral("media/x.jpg");
    // Theme, plain look, font and safe area can be read from this name. Alignment and style have
    // no place in it, so they come back as left and classic.
    old.fileName = QStringLiteral("pelmora-text-card-light-plain-font-arial-safe.jpg");
    EXPECT_EQ(textCardThemeOf(old), TextCardTheme::light);
    EXPECT_EQ(textCardFontOf(old), TextCardFont::arial);
    EXPECT_FALSE(textCardBrandedOf(old));
    EXPECT_TRUE(textCardSafeOf(old));
    EXPECT_EQ(textCardAlignmentOf(old), TextCardAlignment::left);
    EXPECT_TRUE(textCardStyleOf(old).isClassic());

    // Parameters count only if their kind is that of a text card. The "dark" in here is therefore
    // passed over and the name still gives light.
    old.extras.edit().renderParameters = Json::parse(R"({"kind": "caption", "theme": "dark"})");
    EXPECT_FALSE(textCardParametersOf(old)) << "another kind's parameters are not a card's";
    EXPECT_EQ(textCardThemeOf(old), TextCardTheme::light);

    MediaAttachment none;
    none.path = QStringLiteral("media/y.jpg");
    // With neither parameters nor a telling name, the theme is left empty, while font and branding
    // fall back to their defaults.
    EXPECT_FALSE(textCardThemeOf(none));
    EXPECT_EQ(textCardFontOf(none), TextCardFont::original);
    EXPECT_TRUE(textCardBrandedOf(none));
}

} // namespace card_selection_tests
} // namespace pelmora
