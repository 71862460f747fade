#include "media/card_designs.h"
#include "media/text_card_choices.h"
#include "media/text_card_selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace card_designs_tests {

Json parsed(const char* text)
{
    return Json::parse(text);
}

/// A valid stored design as a designer would write it.
Json neonDesign()
{
    CardDesign design;
    design.templateId = QStringLiteral("neon");
    design.margin = 40;
    CardTextBlock words;
    words.role = CardBlockRole::postText;
    design.blocks = { words };
    return design.toJson();
}

/// A post with one target per entry; each entry is that target's options, or null for none.
Post postWithOptions(const std::vector<Json>& options)
{
    Post post;
    post.id = QStringLiteral("post-1");
    int n = 0;
    for (const Json& extra : options) {
        PostTarget target;
        target.accountId = QStringLiteral("account-%1").arg(++n);
        if (!extra.is_null())
            target.overrides.extra = extra;
        post.targets.append(target);
    }
    return post;
}

MediaAttachment generated(const char* id, std::optional<Json> params)
{
    MediaAttachment m;
    m.id = QString::fromLatin1(id);
    m.path = QStringLiteral("media/%1.jpg").arg(m.id);
    m.mimeType = QStringLiteral("image/jpeg");
    m.generated = true;
    m.renderParameters = std::move(params);
    return m;
}

/// An audio card with every field at its default.
CardDesign audioDesign()
{
    CardDesign design;
    design.kind = CardKind::audio;
    return design;
}

TEST(CardDesignsOfAPost, TheStoredDesignIsTheFirstTargetsMap)
{
    const Json neon = neonDesign();
    const struct {
        const char* name;
        std::vector<Json> options;
        std::optional<Json> text;
        std::optional<Json> audio;
    } cases[] = {
        { "no targets", {}, std::nullopt, std::nullopt },
        { "targets without options", { Json(), Json() }, std::nullopt, std::nullopt },
        { "the first target's value is not a map",
            { Json { { "textCardDesign", "neon" }, { "audioCardDesign", Json::array() } },
                Json { { "textCardDesign", neon } } },
            neon, std::nullopt },
        { "the second target has it", { Json::object(), Json { { "audioCardDesign", neon } } }, std::nullopt, neon },
        { "the first map wins", { Json { { "textCardDesign", Json::object() } }, Json { { "textCardDesign", neon } } },
            Json::object(), std::nullopt },
        // Stored maps are handed on as stored: the readers of the designs parse them.
        { "a map that is not a design", { Json { { "audioCardDesign", parsed(R"({"kind": "quote"})") } } },
            std::nullopt, parsed(R"({"kind": "quote"})") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Post post = postWithOptions(c.options);
        EXPECT_EQ(textCardDesignChoiceOfPost(post), c.text);
        EXPECT_EQ(audioCardDesignChoiceOfPost(post), c.audio);
    }
}

TEST(CardDesignsOfAPost, TheTextCardDesignIsTheStoredOneElseTheFirstCardsDesign)
{
    const Json neon = neonDesign();
    const Json cardParams = { { "kind", "textCard" }, { "theme", "dark" } };
    const auto cardWithDesign = [&cardParams](const char* id, const Json& design) {
        Json params = cardParams;
        params["design"] = design;
        return generated(id, params);
    };
    MediaAttachment photo = generated("photo", std::nullopt);
    photo.generated = false;
    // A design stored with its keys in another order and with a value out of range: read and written again.
    const Json unordered = parsed(R"({"margin": 500, "kind": "text"})");
    Json rewritten = CardDesign::tryParse(unordered)->toJson();
    ASSERT_EQ(rewritten["margin"], Json(240.0));
    const struct {
        const char* name;
        std::vector<Json> options;
        MediaList media;
        std::optional<Json> design;
    } cases[] = {
        { "no card and nothing stored", { Json() }, { photo }, std::nullopt },
        { "the stored choice without a card", { Json { { "textCardDesign", neon } } }, {}, neon },
        { "the stored classic choice wins over the card's design", { Json { { "textCardDesign", Json::object() } } },
            { cardWithDesign("card", neon) }, Json::object() },
        { "the first card's design", { Json() }, { photo, cardWithDesign("card", neon) }, neon },
        { "read and written afresh", { Json() }, { cardWithDesign("card", unordered) }, rewritten },
        { "a classic card", { Json() }, { generated("card", cardParams) }, Json::object() },
        { "a card without parameters", { Json() }, { generated("card", std::nullopt) }, Json::object() },
        { "an invalid design", { Json() }, { cardWithDesign("card", parsed(R"({"kind": "quote"})")) }, Json::object() },
        { "a design that is not a map", { Json() }, { cardWithDesign("card", Json("neon")) }, Json::object() },
        { "only the first card counts", { Json() }, { generated("card", cardParams), cardWithDesign("second", neon) },
            Json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Post post = postWithOptions(c.options);
        post.media = c.media;
        EXPECT_EQ(textCardDesignOfPost(post), c.design);
    }
}

TEST(CardDesignsOfAPost, TheAudioCardDesignIsTheStoredOneElseThatOfTheFirstSoundVideo)
{
    const Json neon = neonDesign();
    const auto video = [](const char* id, std::optional<Json> design) {
        Json params = { { "kind", "audioVideo" } };
        if (design)
            params["design"] = *design;
        return generated(id, params);
    };
    MediaAttachment own = video("own", neon);
    own.generated = false;
    const struct {
        const char* name;
        std::vector<Json> options;
        MediaList media;
        std::optional<Json> design;
    } cases[] = {
        { "nothing", { Json() }, {}, std::nullopt },
        { "a video made with a design", { Json() }, { video("v", neon) }, neon },
        { "a video made with the classic picture", { Json() }, { video("v", std::nullopt) }, Json::object() },
        { "a video whose design is not a map", { Json() }, { video("v", Json(3)) }, Json::object() },
        { "a video that was not generated", { Json() }, { own }, std::nullopt },
        { "another rendition", { Json() }, { generated("t", Json { { "kind", "audioTranscode" } }) }, std::nullopt },
        { "the stored choice wins", { Json { { "audioCardDesign", Json::object() } } }, { video("v", neon) },
            Json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Post post = postWithOptions(c.options);
        post.media = c.media;
        EXPECT_EQ(audioCardDesignOfPost(post), c.design);
    }
}

TEST(CardDesignsOfAPost, TheEffectiveDesignIsTheOwnOneElseTheDefault)
{
    const Json neon = neonDesign();
    const Json audio = parsed(R"({"kind": "audio"})");
    const struct {
        const char* name;
        std::optional<Json> own;
        Json fallback;
        std::optional<Json> design;
    } cases[] = {
        { "no own design and no default", std::nullopt, Json::object(), std::nullopt },
        { "the default", std::nullopt, neon, neon },
        { "the own design wins", audio, neon, CardDesign::tryParse(audio)->toJson() },
        { "an empty own map is the classic card, whatever the default", Json::object(), neon, std::nullopt },
        { "an own map that is not a design", parsed(R"({"kind": "quote"})"), neon, std::nullopt },
        { "a default that is not a design", std::nullopt, Json("neon"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto design = effectiveCardDesign(c.own, c.fallback);
        EXPECT_EQ(design ? std::optional<Json>(design->toJson()) : std::nullopt, c.design);
    }
}

TEST(CardDesignsOfAPost, StoringWritesTheGivenDesignsOnEveryTargetAndRemovesTheOthers)
{
    const Json neon = neonDesign();
    const Json old = parsed(R"({"kind": "text", "margin": 1})");
    const struct {
        const char* name;
        std::optional<Json> audio;
        std::optional<Json> text;
    } cases[] = {
        { "both", neon, Json::object() },
        { "only a text design", std::nullopt, neon },
        { "only an audio design", neon, std::nullopt },
        { "none removes the stored ones", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Post post = postWithOptions(
            { Json { { "textCardDesign", old }, { "audioCardDesign", old }, { "mentionEveryone", true } }, Json() });
        post.targets[1].overrides.text = QStringLiteral("own words");
        const Post out = withCardDesigns(post, c.audio, c.text);
        ASSERT_EQ(out.targets.size(), 2);
        for (const auto& target : out.targets) {
            const Json& extra = target.overrides.extra;
            EXPECT_EQ(
                extra.contains("textCardDesign") ? std::optional<Json>(extra["textCardDesign"]) : std::nullopt, c.text);
            EXPECT_EQ(extra.contains("audioCardDesign") ? std::optional<Json>(extra["audioCardDesign"]) : std::nullopt,
                c.audio);
        }
        EXPECT_EQ(out.targets[0].overrides.extra.value("mentionEveryone", false), true) << "other options stay";
        EXPECT_EQ(out.targets[1].overrides.text, QStringLiteral("own words")) << "other fields stay";
        // Read back as stored.
        EXPECT_EQ(textCardDesignChoiceOfPost(out), c.text);
        EXPECT_EQ(audioCardDesignChoiceOfPost(out), c.audio);
    }
}

TEST(CardDesignsOfAPost, RemovingTakesOutBothDesignsAndNothingElse)
{
    PostOverrides plain;
    plain.text = QStringLiteral("own words");
    plain.extra = { { "mentionEveryone", true }, { "textCardStyle", Json::object() } };
    EXPECT_EQ(withoutCardDesigns(plain), plain);
    EXPECT_EQ(withoutCardDesigns(PostOverrides {}), PostOverrides {});

    for (const char* key : { "textCardDesign", "audioCardDesign" }) {
        SCOPED_TRACE(key);
        PostOverrides designed = plain;
        designed.extra[key] = neonDesign();
        EXPECT_EQ(withoutCardDesigns(designed), plain);
        // The card choices go too when all of them are taken out.
        EXPECT_FALSE(withoutTextCardChoices(designed).extra.contains(key));
    }
}

TEST(CardDesignsOfAPost, ACardsRecordedDesignIsReadThroughTheDesignReader)
{
    const Json params = { { "kind", "textCard" } };
    const auto card = [&params](Json design) {
        Json p = params;
        p["design"] = std::move(design);
        return generated("card", p);
    };
    EXPECT_EQ(textCardDesignOf(generated("card", params)), std::nullopt);
    EXPECT_EQ(textCardDesignOf(card(Json::object())), std::nullopt);
    EXPECT_EQ(textCardDesignOf(card(parsed(R"({"kind": "quote"})"))), std::nullopt)
        << "a kind that is not a kind is no design";
    EXPECT_EQ(textCardDesignOf(card(neonDesign())), neonDesign());
    EXPECT_EQ(textCardDesignOf(card(parsed(R"({"kind": "audio", "placeWords": false})"))), audioDesign().toJson());
}

} // namespace card_designs_tests
} // namespace pelmora
