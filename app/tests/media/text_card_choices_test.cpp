#include "media/text_card_choices.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace text_card_choices_tests {

// Two Instagram targets and a Mastodon one; "gone" is an account no longer in the account list.
Post threeTargets()
{
    Post post;
    post.id = QStringLiteral("post-1");
    for (const char* id : { "gram", "gram2", "toot", "gone" }) {
        PostTarget target;
        target.accountId = QString::fromLatin1(id);
        post.targets.append(target);
    }
    return post;
}

std::optional<QString> networkOf(const QString& accountId)
{
    if (accountId.startsWith(QStringLiteral("gram")))
        return QStringLiteral("instagram");
    if (accountId == QStringLiteral("toot"))
        return QStringLiteral("mastodon");
    return std::nullopt;
}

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
    return nlohmann::json::parse(value.dump());
}

struct WriteCase {
    const char* name;
    bool everyNetwork;
    NetworkFlags withText;
    TextCardStyle style;
    /// What every target's options hold afterwards, by account id.
    std::map<std::string, Json> expected;
};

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
        for (auto& target : post.targets)
            target.overrides.extra = { { "textCardEveryNetwork", true }, { "textCardOnly", true },
                { "textCardStyle", { { "textSize", 2.0 } } }, { "emphasisMarkup", true },
                { "textCardDesign", { { "kind", "quote" } } }, { "mentionEveryone", true } };
        const Post out = withTextCardChoices(post, c.everyNetwork, networkOf, c.style, c.withText);
        for (const auto& target : out.targets) {
            Json expected = c.expected.at(target.accountId.toStdString());
            if (expected.is_null())
                expected = Json::object();
            expected["mentionEveryone"] = true;
            EXPECT_EQ(unordered(target.overrides.extra), unordered(expected))
                << c.name << " " << target.accountId.toStdString();
        }
        EXPECT_EQ(textCardEveryNetworkOfPost(out), c.everyNetwork) << c.name;
        NetworkFlags onlyCard;
        for (const auto& [network, on] : c.withText) {
            if (!on)
                onlyCard.insert(network, false);
        }
        EXPECT_EQ(textCardWithTextOfPost(out, networkOf), onlyCard) << c.name;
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
    post.targets[1].overrides.extra = { { "textCardStyle", largerWords().toJson() } };
    post.targets[2].overrides.extra = { { "textCardStyle", { { "textSize", 2.0 } } } };
    EXPECT_TRUE(textCardStyleChoiceOfPost(post) == largerWords());
    // Any target holding every network turns it on; a false, or no value, reads as off.
    struct EveryCase {
        const char* name;
        Json value;
        bool on;
    };
    const EveryCase everyCases[] = {
        { "true on one target", true, true },
        { "false", false, false },
        { "not a flag", "yes", false },
        { "absent", Json(), false },
    };
    for (const EveryCase& c : everyCases) {
        Post p = threeTargets();
        if (!c.value.is_null())
            p.targets[2].overrides.extra = { { "textCardEveryNetwork", c.value } };
        EXPECT_EQ(textCardEveryNetworkOfPost(p), c.on) << c.name;
    }
    // Only-the-card flags of accounts no longer listed are left out.
    Post only = threeTargets();
    only.targets[3].overrides.extra = { { "textCardOnly", true } };
    only.targets[2].overrides.extra = { { "textCardOnly", true } };
    EXPECT_EQ(textCardWithTextOfPost(only, networkOf), (NetworkFlags { { QStringLiteral("mastodon"), false } }));
}

TEST(TextCardChoices, TakingTheChoicesOutLeavesEveryOtherOption)
{
    PostOverrides plain;
    plain.text = QStringLiteral("own words");
    plain.extra = { { "mentionEveryone", true } };
    const PostOverrides same = withoutTextCardChoices(plain);
    EXPECT_EQ(same.extra, plain.extra);
    EXPECT_EQ(same.text, plain.text);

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
        std::vector<bool> before; ///< per target
        bool on;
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
            post.targets[qsizetype(i)].overrides.extra = { { "mentionEveryone", true } };
            if (c.before[i])
                post.targets[qsizetype(i)].overrides.extra["emphasisMarkup"] = true;
        }
        const Post out = withCardEmphasis(post, c.on);
        if (c.unchanged)
            EXPECT_EQ(out.toJson(), post.toJson()) << c.name;
        for (const auto& target : out.targets) {
            EXPECT_EQ(target.overrides.extra.contains("emphasisMarkup"), c.on) << c.name;
            EXPECT_EQ(target.overrides.extra.value("mentionEveryone", false), true) << c.name;
        }
    }
}

} // namespace text_card_choices_tests
} // namespace pelmora
