/*
 * Checks how the choices for text cards are written into a post's targets, read back and removed,
 * how the look of finished cards is recovered from their render parameters, and which frame size a
 * card gets. The choices live as keys in a target's extra options, next to options of other
 * features that have to survive each write. Tables of cases fill those options, the cards'
 * parameters or both, call the function under test and compare the outcome. Cases start from a
 * fresh post, card or adapter, so their order does not matter.
 */
#include "media/text_card_choices.h"
#include "media/text_card_selection.h"

#include "test_adapter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace text_card_choices_tests {

// Two Instagram targets and a Mastodon one; "gone" is an account no longer in the account list.
Post threeTargets()
{
    Post post;
    post.id = QStringLiteral("post-1");
    // The order matters, as the tests address targets by position: 0 is gram, 1 is gram2, 2 is
    // toot and 3 is gone. The tables that list ids or flags per target count on all four being
    // there.
    for (const char* id : { "gram", "gram2", "toot", "gone" }) {
        PostTarget target;
        target.accountId = QString::fromLatin1(id);
        post.targets.append(target);
    }
    return post;
}

// The account lookup handed to the functions under test as a callback. Two accounts share one
// network here, which lets the tests see what happens when targets of the same network disagree.
std::optional<QString> networkOf(const QString& accountId)
{
    // A prefix match, so that gram and gram2 both resolve to instagram.
    if (accountId.startsWith(QStringLiteral("gram")))
        return QStringLiteral("instagram");
    if (accountId == QStringLiteral("toot"))
        return QStringLiteral("mastodon");
    // An account without a network, as for "gone". Choices kept per network cannot reach such a
    // target, while those that hold for the whole post still do.
    return std::nullopt;
}

// A style that differs from the default one and is therefore stored as a choice of its own.
TextCardStyle largerWords()
{
    TextCardStyle style;
    style.textSize = 1.4;
    style.attribution = QStringLiteral("— Ada");
    return style;
}

/// The options as a map, whatever order they were written in.
nlohmann::json unordered(const Json& value)
{
    // Objects in nlohmann::json are sorted by key, so after this round trip through text two
    // objects with the same entries compare equal, whichever was inserted first.
    return nlohmann::json::parse(value.dump());
}

struct WriteCase {
    const char* name;
    bool everyNetwork;
    // Flags by network: false means the post there carries the card without its text, stored as
    // textCardOnly on that network's targets. True is the normal state and stores nothing.
    NetworkFlags withText;
    TextCardStyle style;
    /// What every target's options hold afterwards, by account id.
    std::map<std::string, Json> expected;
};

// Covers the round trip: withTextCardChoices writes, then the three readers have to give the same
// choices back from the targets alone. The "gone" target shows the split between the kinds of
// choice: it receives the every-network flag and the style, but no textCardOnly, because its
// network is unknown.
TEST(TextCardChoices, TheSaveWritesEachChoiceIntoTheTargetsAndReadsItBack)
{
    const Json styled = largerWords().toJson();
    const WriteCase cases[] = {
        { "nothing chosen", false, {}, {}, { { "gram", {} }, { "gram2", {} }, { "toot", {} }, { "gone", {} } } },
        { "every network", true, {}, {},
            { { "gram", { { "textCardEveryNetwork", true } } }, { "gram2", { { "textCardEveryNetwork", true } } },
                { "toot", { { "textCardEveryNetwork", true } } }, { "gone", { { "textCardEveryNetwork", true } } } } },
        { "Instagram gets only the card", false, { { QStringLiteral("instagram"), false } }, {},
            { { "gram", { { "textCardOnly", true } } }, { "gram2", { { "textCardOnly", true } } }, { "toot", {} },
                { "gone", {} } } },
        { "with text on sets nothing", false, { { QStringLiteral("mastodon"), true } }, {},
            { { "gram", {} }, { "gram2", {} }, { "toot", {} }, { "gone", {} } } },
        { "a style of its own", false, {}, largerWords(),
            { { "gram", { { "textCardStyle", styled } } }, { "gram2", { { "textCardStyle", styled } } },
                { "toot", { { "textCardStyle", styled } } }, { "gone", { { "textCardStyle", styled } } } } },
    };
    for (const WriteCase& c : cases) {
        // Earlier choices and designs go; an option of another feature stays.
        Post post = threeTargets();
        // Each target starts with the opposite of a clean slate: both flags on, a style of size
        // 2.0, emphasis and a quote design. A write that merely added keys would leave these
        // behind and fail the "nothing chosen" case.
        for (auto& target : post.targets)
            target.overrides.edit().extra = { { "textCardEveryNetwork", true }, { "textCardOnly", true },
                { "textCardStyle", { { "textSize", 2.0 } } }, { "emphasisMarkup", true },
                { "textCardDesign", { { "kind", "quote" } } }, { "mentionEveryone", true } };
        const Post out = withTextCardChoices(post, c.everyNetwork, networkOf, c.style, c.withText);
        for (const auto& target : out.targets) {
            // An entry given as {} in the table is a null Json and stands for no option of this
            // feature. The lookup with at() throws for an unknown id, so a new case has to list
            // all four accounts.
            Json expected = c.expected.at(target.accountId.toStdString());
            if (expected.is_null())
                expected = Json::object();
            // The one seeded option that belongs to another feature, expected on each target in
            // addition to what the table lists.
            expected["mentionEveryone"] = true;
            EXPECT_EQ(unordered(target.overrides->extra), unordered(expected))
                << c.name << " " << target.accountId.toStdString();
        }
        EXPECT_EQ(textCardEveryNetworkOfPost(out), c.everyNetwork) << c.name;
        // What can be read back is less than what was passed in, since a true flag leaves no
        // trace. For { mastodon: true } the reader returns an empty map; for { instagram: false }
        // it returns the same flag.
        NetworkFlags onlyCard;
        for (const auto& [network, on] : c.withText) {
            if (!on)
                onlyCard.insert(network, false);
        }
        EXPECT_EQ(textCardWithTextOfPost(out, networkOf), onlyCard) << c.name;
        // A default style comes back as no choice rather than as a default-valued style, so
        // callers can tell "never chosen" from "chosen".
        const auto style = textCardStyleChoiceOfPost(out);
        if (c.style == TextCardStyle {})
            EXPECT_FALSE(style) << c.name << ": the default style is not stored";
        else
            EXPECT_TRUE(style && *style == c.style) << c.name;
    }
}

TEST(TextCardChoices, StoredFormsReadBack)
{
    // The first target that holds a style map gives it; a later one is not read.
    Post post = threeTargets();
    // Target 0 has no style and is passed over, target 1 holds size 1.4 and target 2 size 2.0. The
    // expected answer is therefore the 1.4 style of target 1.
    post.targets[1].overrides.edit().extra = { { "textCardStyle", largerWords().toJson() } };
    post.targets[2].overrides.edit().extra = { { "textCardStyle", { { "textSize", 2.0 } } } };
    // Comparing an optional with a plain value is false when the optional is empty, so this also
    // demands that a style was found.
    EXPECT_TRUE(textCardStyleChoiceOfPost(post) == largerWords());
    // Any target holding every network turns it on; a false, or no value, reads as off.
    struct EveryCase {
        const char* name;
        Json value;
        bool on;
    };
    // The value goes on target 2 alone, so "true on one target" also proves that the search does
    // not stop at the first target. The text "yes" must read as off instead of failing on its
    // type.
    const EveryCase everyCases[] = {
        { "true on one target", true, true },
        { "false", false, false },
        { "not a flag", "yes", false },
        { "absent", Json(), false },
    };
    for (const EveryCase& c : everyCases) {
        Post p = threeTargets();
        if (!c.value.is_null())
            p.targets[2].overrides.edit().extra = { { "textCardEveryNetwork", c.value } };
        EXPECT_EQ(textCardEveryNetworkOfPost(p), c.on) << c.name;
    }
    // Only-the-card flags of accounts no longer listed are left out.
    Post only = threeTargets();
    // Two targets hold the flag, but only toot has a network. The stored flag is the reverse of
    // the one returned: textCardOnly true on toot reads as mastodon false.
    only.targets[3].overrides.edit().extra = { { "textCardOnly", true } };
    only.targets[2].overrides.edit().extra = { { "textCardOnly", true } };
    EXPECT_EQ(textCardWithTextOfPost(only, networkOf), (NetworkFlags { { QStringLiteral("mastodon"), false } }));
}

TEST(TextCardChoices, TakingTheChoicesOutLeavesEveryOtherOption)
{
    // Without any card choice the overrides have to come back equal, both the options and the
    // target's own text.
    PostOverrides plain;
    plain.text = QStringLiteral("own words");
    plain.extra = { { "mentionEveryone", true } };
    const PostOverrides same = withoutTextCardChoices(plain);
    EXPECT_EQ(same.extra, plain.extra);
    EXPECT_EQ(same.text, plain.text);

    // Six card keys are laid over the one foreign option. Some hold empty objects, which must go
    // as well: a key is removed for its name, whatever its value. What remains has to equal the
    // options before the update.
    PostOverrides chosen = plain;
    chosen.extra.update(
        { { "textCardEveryNetwork", true }, { "textCardOnly", true }, { "textCardStyle", Json::object() },
            { "emphasisMarkup", true }, { "textCardDesign", Json::object() }, { "audioCardDesign", Json::object() } });
    const PostOverrides out = withoutTextCardChoices(chosen);
    EXPECT_EQ(out.extra, plain.extra);
    EXPECT_EQ(out.text, plain.text);
    // Overrides without options at all are handed back as they are.
    EXPECT_EQ(withoutTextCardChoices(PostOverrides {}).extra, PostOverrides {}.extra);
}

TEST(TextCardChoices, TheEmphasisFlagIsSetOnEveryTargetOrNone)
{
    struct EmphasisCase {
        const char* name;
        // One flag for each target in the order of threeTargets(), so no more than four.
        std::vector<bool> before; ///< per target
        bool on;
        // True when the post already is as asked; the whole post is then compared as JSON, not
        // just the emphasis key.
        bool unchanged;
    };
    const EmphasisCase cases[] = {
        { "off where no target has it", { false, false, false, false }, false, true },
        { "on where every target has it", { true, true, true, true }, true, true },
        { "on where one target lacks it", { true, false, true, true }, true, false },
        { "off where one target has it", { false, true, false, false }, false, false },
    };
    for (const EmphasisCase& c : cases) {
        Post post = threeTargets();
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            // The other feature's option is set on each target first, since assigning extra
            // replaces the whole map; the emphasis key is added afterwards where the case asks for
            // it.
            post.targets[qsizetype(i)].overrides.edit().extra = { { "mentionEveryone", true } };
            if (c.before[i])
                post.targets[qsizetype(i)].overrides.edit().extra["emphasisMarkup"] = true;
        }
        const Post out = withCardEmphasis(post, c.on);
        if (c.unchanged) {
            EXPECT_EQ(out.toJson(), post.toJson()) << c.name;
        }
        for (const auto& target : out.targets) {
            // Tests for the key itself, not its value: switching emphasis off has to remove the
            // entry, and a stored false would fail here.
            EXPECT_EQ(target.overrides->extra.contains("emphasisMarkup"), c.on) << c.name;
            EXPECT_EQ(target.overrides->extra.value("mentionEveryone", false), true) << c.name;
        }
    }
}

} // namespace text_card_choices_tests
} // namespace pelmora

namespace pelmora {
namespace text_card_choices_tests {

// Builds a generated JPEG attachment. Passing no parameters gives a card without a render record,
// whose look can be told only from the markers in its path.
MediaAttachment cardWith(const char* id, std::optional<Json> params, const char* path = "")
{
    MediaAttachment card;
    card.id = QString::fromLatin1(id);
    card.path = QString::fromLatin1(path);
    card.mimeType = QStringLiteral("image/jpeg");
    card.extras.edit().generated = true;
    card.extras.edit().renderParameters = std::move(params);
    return card;
}

// Render parameters of a text card. The entries have to be an object and are laid over the kind,
// so an entry named "kind" would replace it.
Json textCard(Json entries)
{
    Json params = { { "kind", "textCard" } };
    params.update(entries);
    return params;
}

// The look (theme, font, alignment, style) is one answer for the post, while handle and brand are
// answered per network by following each target's mediaIds to its card.
TEST(TextCardChoicesOfCards, TheFirstCardGivesTheLookAndEachTargetsCardItsHandleAndBrand)
{
    // No cards: nothing to read back.
    const Post bare = threeTargets();
    EXPECT_FALSE(textCardThemeOfPost(bare));
    EXPECT_FALSE(textCardFontOfPost(bare));
    EXPECT_FALSE(textCardAlignmentOfPost(bare));
    EXPECT_FALSE(textCardStyleOfPost(bare));
    EXPECT_FALSE(textCardCustomFontOfPost(bare));
    EXPECT_FALSE(textCardBackgroundOfPost(bare));
    EXPECT_TRUE(textCardHandleOfPost(bare, networkOf).isEmpty());

    // A card made before render parameters: its markers say light, plain, Arial; the handle shows.
    Post legacy = threeTargets();
    // Only target 0 points at the card, so the flags below hold an entry for instagram and none
    // for mastodon, although toot has a known network.
    legacy.media = { cardWith("old", std::nullopt, "textcard:light:plain:font-arial") };
    legacy.targets[0].overrides.edit().mediaIds = QStringList { QStringLiteral("old") };
    EXPECT_EQ(textCardThemeOfPost(legacy), TextCardTheme::light);
    EXPECT_EQ(textCardFontOfPost(legacy), TextCardFont::arial);
    EXPECT_EQ(textCardAlignmentOfPost(legacy), TextCardAlignment::left);
    EXPECT_EQ(textCardBrandingOfPost(legacy, networkOf), (NetworkFlags { { QStringLiteral("instagram"), false } }));
    EXPECT_EQ(textCardHandleOfPost(legacy, networkOf), (NetworkFlags { { QStringLiteral("instagram"), true } }));
    // An empty object means that a card was found and has no custom font. A post without cards
    // gives no value at all, as checked above.
    EXPECT_EQ(textCardCustomFontOfPost(legacy), Json::object());

    // Two Instagram targets whose cards differ in handle: the later target's card wins.
    TextCardStyle style;
    style.textSize = 1.4;
    Post two = threeTargets();
    two.media = { cardWith("c1",
                      textCard({ { "theme", "dark" }, { "alignment", "center" }, { "handle", true },
                          { "style", style.toJson() }, { "customFont", { { "family", "Inter" } } } })),
        cardWith("c2", textCard({ { "theme", "light" }, { "handle", false }, { "branded", false } })) };
    two.targets[0].overrides.edit().mediaIds = QStringList { QStringLiteral("c1") };
    two.targets[1].overrides.edit().mediaIds = QStringList { QStringLiteral("c2") };
    two.targets[2].overrides.edit().mediaIds = QStringList { QStringLiteral("c1") };
    two.targets[3].overrides.edit().mediaIds = QStringList { QStringLiteral("c2") };
    // The post's first card is c1, so its dark theme and centred text win over c2.
    EXPECT_EQ(textCardThemeOfPost(two), TextCardTheme::dark);
    EXPECT_EQ(textCardAlignmentOfPost(two), TextCardAlignment::center);
    EXPECT_TRUE(textCardStyleOfPost(two) == style) << "the default style stored nothing; the card's is read";
    EXPECT_EQ(textCardCustomFontOfPost(two), (Json { { "family", "Inter" } }));
    // Traced by target: gram gives instagram true from c1, gram2 then sets it to false from c2,
    // toot gives mastodon true from c1, and gone is left out for want of a network.
    EXPECT_EQ(textCardHandleOfPost(two, networkOf),
        (NetworkFlags { { QStringLiteral("instagram"), false }, { QStringLiteral("mastodon"), true } }));
    // c1 says nothing about branding, which counts as branded, hence mastodon true; c2 turns it
    // off for instagram.
    EXPECT_EQ(textCardBrandingOfPost(two, networkOf),
        (NetworkFlags { { QStringLiteral("instagram"), false }, { QStringLiteral("mastodon"), true } }));
}

// The card's custom font is read through the font reader: what it would not take is no font, and a font
// comes back in its own written form, without the entries the reader does not know.
TEST(TextCardChoicesOfCards, ACardsCustomFontIsReadThroughTheFontReader)
{
    struct Case {
        const char* stored; // the "customFont" entry, as JSON; empty: none
        std::optional<Json> font;
    };
    const Case cases[] = {
        { "", std::nullopt },
        { "{}", std::nullopt },
        { R"({"family": "   "})", std::nullopt },
        { R"({"family": 7})", std::nullopt },
        { R"("Inter")", std::nullopt },
        { "null", std::nullopt },
        { R"({"family": " Inter "})", Json { { "family", "Inter" } } },
        { R"({"family": "Inter", "path": "", "fileId": 3, "colour": "red"})", Json { { "family", "Inter" } } },
        { R"({"family": "Noto", "fileId": "noto.ttf"})", Json { { "family", "Noto" }, { "fileId", "noto.ttf" } } },
    };
    for (const Case& c : cases) {
        Json params = textCard(Json::object());
        // Keeps two cases apart: a card with no customFont entry, and one whose entry is a JSON
        // null. Both have to read as no font.
        if (*c.stored)
            params["customFont"] = Json::parse(c.stored);
        EXPECT_EQ(textCardCustomFontOf(cardWith("c", params)), c.font) << c.stored;
    }
}

TEST(TextCardChoicesOfCards, TheBackgroundComesFromTheFirstCardElseFromTheKeptPhoto)
{
    // The kept photo names another mediaId in its own parameters on purpose. The background read
    // from it must still point at the attachment itself, "bg", as the last check of the loop
    // demands.
    MediaAttachment kept
        = cardWith("bg", Json { { "kind", "textCardBackground" }, { "mediaId", "elsewhere" }, { "blur", 4.0 } });
    kept.path = QStringLiteral("/media/bg.jpg");
    struct BackgroundCase {
        const char* name;
        MediaList media;
        std::optional<double> blur; ///< none: no background
    };
    // The differing blurs tell the sources apart: 8.0 comes from the card, 4.0 from the kept
    // photo. A first card that has parameters but no background settles the matter as none; the
    // kept photo is used only when the cards have no parameters to ask.
    const BackgroundCase cases[] = {
        { "a card names the kept photo",
            { cardWith("c", textCard({ { "background", { { "mediaId", "bg" }, { "blur", 8.0 } } } })), kept }, 8.0 },
        { "the first card has none, though a photo is kept", { cardWith("c", textCard({ { "theme", "dark" } })), kept },
            std::nullopt },
        { "only cards without parameters: the kept photo is the background",
            { cardWith("c", std::nullopt, "textcard:dark"), kept }, 4.0 },
        { "nothing kept", { cardWith("c", std::nullopt, "textcard:dark") }, std::nullopt },
    };
    for (const BackgroundCase& c : cases) {
        Post post = threeTargets();
        post.media = c.media;
        const auto json = textCardBackgroundOfPost(post);
        EXPECT_EQ(json.has_value(), c.blur.has_value()) << c.name;
        // The line above has already reported a mismatch; skipping here keeps the case from
        // reading an empty value.
        if (!json || !c.blur)
            continue;
        const auto background = TextCardBackground::tryParse(*json);
        ASSERT_TRUE(background) << c.name;
        EXPECT_EQ(background->blur, *c.blur) << c.name;
        ASSERT_TRUE(background->photo) << c.name;
        EXPECT_EQ(background->photo->id, QStringLiteral("bg")) << c.name;
    }
}

// What a card leaves out of its record as not showing (here a tint colour at strength 0) comes back from the
// stored choice, but only from one that draws the same picture over the same photo.
TEST(TextCardChoicesOfCards, TheStoredBackgroundChoiceFillsInOnlyWhatTheDrawnCardLeavesOut)
{
    MediaAttachment photo;
    photo.id = QStringLiteral("bg");
    photo.path = QStringLiteral("/media/bg.jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    // The record as drawn, without a tintColor entry. That gap is what the stored choice may fill.
    const Json drawn = { { "mediaId", "bg" }, { "blur", 8.0 }, { "dimming", 0.35 }, { "textColor", "automatic" },
        { "textBox", false } };
    struct StoredCase {
        const char* name;
        Json stored; ///< the targets' "textCardBackground", null for none
        std::uint32_t tintColor;
    };
    // 0xFF7D00FF is the colour a background has when nothing supplies one. The second case matches
    // in photo and blur, so its 0xFF00FF00 is taken over; a blur of 3.0 or another photo makes the
    // choice a different picture and its colour is ignored.
    const StoredCase cases[] = {
        { "no stored choice", nullptr, 0xFF7D00FF },
        { "the choice drawn, with its tint colour",
            { { "mediaId", "bg" }, { "blur", 8.0 }, { "tintColor", 0xFF00FF00u } }, 0xFF00FF00 },
        { "a choice of another blur, from before",
            { { "mediaId", "bg" }, { "blur", 3.0 }, { "tintColor", 0xFF00FF00u } }, 0xFF7D00FF },
        { "a choice of another photo", { { "mediaId", "other" }, { "blur", 8.0 }, { "tintColor", 0xFF00FF00u } },
            0xFF7D00FF },
    };
    // Runs the table along both ways to a background: from the record of a card that names the
    // photo, and from the record on the kept photo itself when the post has no card.
    for (const bool keptAlone : { false, true }) {
        for (const StoredCase& c : cases) {
            Post post = threeTargets();
            if (keptAlone) {
                Json params = drawn;
                params["kind"] = "textCardBackground";
                MediaAttachment kept = photo;
                kept.extras.edit().generated = true;
                kept.extras.edit().renderParameters = params;
                post.media = { kept };
            } else {
                post.media = { photo, cardWith("c", textCard({ { "background", drawn } })) };
            }
            if (!c.stored.is_null()) {
                for (auto& target : post.targets)
                    target.overrides.edit().extra = Json { { "textCardBackground", c.stored } };
            }
            const auto background = TextCardBackground::tryParse(textCardBackgroundOfPost(post).value_or(Json()));
            ASSERT_TRUE(background) << c.name << (keptAlone ? ", kept alone" : "");
            EXPECT_EQ(background->blur, 8.0) << c.name;
            EXPECT_EQ(background->tintColor, c.tintColor) << c.name << (keptAlone ? ", kept alone" : "");
            // The colour filled in must not change what is drawn: the render parameters still
            // equal the record without a tint, even where tintColor is now 0xFF00FF00.
            EXPECT_EQ(background->toRenderParameters(), drawn) << c.name;
        }
    }

    // The save writes the choice without its photo on every target, and takes it away with the background.
    TextCardBackground chosen;
    chosen.photoId = photo.id;
    chosen.photo = photo;
    chosen.tintColor = 0xFF00FF00;
    const Post written = withTextCardBackgroundChoice(threeTargets(), chosen.toJson());
    for (const auto& target : written.targets) {
        const Json stored = target.overrides->extra.value("textCardBackground", Json());
        EXPECT_EQ(stored.value("mediaId", ""), "bg");
        // The unsigned default fixes the type that value() returns. 0xFF00FF00 is above the range
        // of a 32-bit int, so a plain 0 would not do.
        EXPECT_EQ(stored.value("tintColor", 0u), 0xFF00FF00u);
        EXPECT_FALSE(stored.contains("photo"));
        EXPECT_FALSE(withoutTextCardChoices(target.overrides).extra.contains("textCardBackground"));
    }
    // Starts from the post that already holds the choice, so passing none has to remove the key
    // and not just skip writing it.
    for (const auto& target : withTextCardBackgroundChoice(written, std::nullopt).targets)
        EXPECT_FALSE(target.overrides->extra.contains("textCardBackground"));
}

/// A network whose photo fit accepts the given aspects, and which tells the account it was asked for.
class FittingAdapter final : public testing::TestAdapter {
public:
    std::optional<double> lowest;
    std::optional<double> highest;
    // Mutable because photoFit is const and still has to record its calls.
    mutable QStringList askedFor;

    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant&) const override
    {
        askedFor << account.id;
        PhotoFit fit;
        fit.minAspect = lowest;
        fit.maxAspect = highest;
        return fit;
    }
};

// The worked figures of the card sizes: a story and a card of no shape take the network's size; a shape
// keeps its size within the network's aspects (0.005 either way), and a tall network keeps its own frame
// unless it is TikTok with its frame not filled.
TEST(TextCardFrames, TheFrameOfEachCardFollowsItsShapeTheNetworkAndThePhotoFit)
{
    struct FrameCase {
        const char* name;
        const char* network;
        TextCardShape shape;
        bool story;
        bool fillsFrame;
        std::optional<double> lowest;
        std::optional<double> highest;
        QSize frame;
    };
    // A shape outside the allowed aspects grows on one side and keeps the other. Wide is 1910 by
    // 1000; with a highest aspect of 1.5 the height becomes 1910 / 1.5 = 1273, and with 1.0 it
    // becomes 1910. Square with a lowest aspect of 1.2 widens to 1080 * 1.2 = 1296. Without a
    // shape the aspects do not count, so 1.5 leaves Mastodon at 1080 by 1080.
    const FrameCase cases[] = {
        { "a story, whatever the shape", "instagram", TextCardShape::wide, true, true, 0.8, 1.91, { 1080, 1920 } },
        { "a square story on Mastodon", "mastodon", TextCardShape::square, true, false, {}, {}, { 1080, 1920 } },
        { "no shape on Instagram", "instagram", TextCardShape::automatic, false, true, 0.8, 1.91, { 1080, 1350 } },
        { "no shape on Pinterest", "pinterest", TextCardShape::automatic, false, false, {}, {}, { 1000, 1500 } },
        { "no shape on Snapchat", "snapchat", TextCardShape::automatic, false, false, {}, {}, { 1080, 1920 } },
        { "no shape elsewhere", "mastodon", TextCardShape::automatic, false, false, 1.5, 1.5, { 1080, 1080 } },
        { "wide within the slack of 1.91", "mastodon", TextCardShape::wide, false, false, {}, 1.91, { 1910, 1000 } },
        { "wide above a highest aspect of 1.5", "mastodon", TextCardShape::wide, false, false, {}, 1.5,
            { 1910, 1273 } },
        { "square below a lowest aspect of 1.2", "mastodon", TextCardShape::square, false, false, 1.2, {},
            { 1296, 1080 } },
        { "landscape with no aspects given", "mastodon", TextCardShape::landscape, false, false, {}, {},
            { 1920, 1080 } },
        { "square on Instagram, within 0.8 to 1.91", "instagram", TextCardShape::square, false, true, 0.8, 1.91,
            { 1080, 1080 } },
        { "square on TikTok filling its frame", "tiktok", TextCardShape::square, false, true, {}, {}, { 1080, 1920 } },
        { "wide on TikTok filling its frame", "tiktok", TextCardShape::wide, false, true, {}, {}, { 1080, 1920 } },
        { "square on TikTok not filling it", "tiktok", TextCardShape::square, false, false, {}, {}, { 1080, 1080 } },
        { "wide on TikTok not filling it, pushed by its aspects", "tiktok", TextCardShape::wide, false, false, 0.5625,
            1.0, { 1910, 1910 } },
        { "square on Snapchat, a tall network", "snapchat", TextCardShape::square, false, false, {}, {},
            { 1080, 1920 } },
    };
    for (const FrameCase& c : cases) {
        // A new adapter for each case, so that askedFor starts empty.
        FittingAdapter adapter;
        adapter.lowest = c.lowest;
        adapter.highest = c.highest;
        ConnectedAccount account;
        account.id = QStringLiteral("acct");
        account.platformId = QString::fromLatin1(c.network);
        AppSettings settings;
        settings.fillFramePlatforms = c.fillsFrame ? QStringList { account.platformId } : QStringList {};
        EXPECT_EQ(textCardFrameFor(adapter, account, PostVariant {}, settings, c.shape, c.story), c.frame) << c.name;
        // The fit is the account's, asked for only when a shape is to be fitted.
        const bool fitted = !c.story && c.shape != TextCardShape::automatic;
        // Comparing the whole list also pins the number of calls: exactly one when a shape is
        // given, even where the network's own frame wins, as for the square on Snapchat, and none
        // for stories or cards without a shape.
        EXPECT_EQ(adapter.askedFor, fitted ? QStringList { QStringLiteral("acct") } : QStringList {}) << c.name;
    }
}

} // namespace text_card_choices_tests
} // namespace pelmora
