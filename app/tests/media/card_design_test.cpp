/*
 * Checks how stored card designs are read, written, copied and edited, taking CardDesign together
 * with its background, cover and waveform layers and its text blocks. A typical test builds JSON,
 * hands it to tryParse or to a layer's fromJson, and compares the value it gets or the text that
 * toJson writes from it. Field tables try one key at a time against a single layer through
 * expectFields. The rangeRows table then sends the numeric keys through a whole design, where
 * designHolding puts a value in its place and readBack fetches it again. The round-trip and copy
 * tests lean on everyFieldSet, so that a field lost on the way shows up as an inequality.
 */
#include "media/card_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {
namespace card_design_tests {

// Parsing keeps the difference between 10, an integer, and 10.0, a float. The colour cases depend
// on it, because a colour written as a float is refused. Malformed text throws, so a mistyped case
// fails its test and is not taken for null.
Json parsed(const char* text)
{
    return Json::parse(text);
}

/// A design whose every field differs from its default, every number inside its range.
CardDesign everyFieldSet()
{
    // The numbers must also survive the reader's rounding, not just its ranges. A weight of 300
    // comes back as 300, but 350 would come back as 400 and break the round-trip test that uses
    // this value.
    CardTextBlock words;
    words.role = CardBlockRole::postText;
    words.text = QStringLiteral("Überall — 名前");
    words.visible = false;
    words.anchor = CardAnchor::bottomRight;
    words.offsetX = -0.25;
    words.offsetY = 0.125;
    words.width = 0.5;
    words.maxHeight = 0.3;
    words.font = TextCardFont::timesNewRoman;
    // Two of the font's members are left absent beside two that are set, so that a round trip has
    // to keep both states apart.
    words.customFont = CaptionFont { QStringLiteral("Lobster"), std::nullopt, QStringLiteral("0a.ttf"), std::nullopt };
    words.size = 96.5;
    words.autoFit = true;
    words.weight = 300;
    words.italic = true;
    words.letterSpacing = 0.05;
    words.lineHeight = 1.5;
    words.color = 0x12345678;
    words.outlineWidth = 3;
    words.outlineColor = 0xFF00FF00;
    words.shadowBlur = 12;
    words.shadowOffsetY = -4;
    // Zero is a real stored colour and differs from the default 2566914048. A reader or writer
    // that took 0 for "not set" would change the design here; the same goes for the gap of 0
    // below, whose default is 20.
    words.shadowColor = 0;
    words.alignment = TextCardAlignment::justify;
    words.uppercase = true;
    words.maxLines = 7;
    words.gapBefore = 0;
    // Three colours are as many as the reader keeps. A fourth would be dropped on reading and the
    // design would no longer equal itself after a round trip.
    CardBackground background { .kind = CardFillKind::radial,
        .color = 0xFF102030,
        .colors = { 1, 2, 0xFFFFFFFF },
        .angle = 270,
        .centerX = 0.25,
        .centerY = 0.75,
        .radius = 1.5,
        .pattern = CardPattern::grid,
        .patternColor = 0x00FFFFFF,
        .patternScale = 100,
        .patternThickness = 2,
        .patternAngle = 90,
        .grain = 0.5,
        .vignette = 0.25,
        .photoBlur = 10,
        .photoDimming = 0.5,
        .photoZoom = 2,
        .photoOffsetX = 0.5,
        .photoOffsetY = -0.5 };
    // The negative shadow offset and rotation lie inside ranges that reach below zero, so they
    // must come back with their sign.
    CardCoverLayer cover { .visible = true,
        .size = 0.4,
        .anchor = CardAnchor::centerLeft,
        .offsetX = 0.1,
        .offsetY = -0.1,
        .shape = CardCoverShape::vinyl,
        .cornerRadius = 0.2,
        .borderWidth = 8,
        .borderColor = 0xFF000000,
        .shadow = 0.9,
        .shadowBlur = 50,
        .shadowOffsetY = -20,
        .rotation = -45 };
    CardWaveformLayer waveform { .visible = true,
        .style = CardWaveformStyle::dots,
        .color = 0x80FF0000,
        .opacity = 0.5,
        .thickness = 4,
        .bars = 100,
        .height = 0.3,
        .width = 0.5,
        .anchor = CardAnchor::topLeft,
        .offsetX = 0.2,
        .offsetY = 0.3 };
    // The template name is plain text to the reader and has to come back as given. The second
    // block is a default one: it gives the list an order to keep and gives the withBlock test a
    // valid index 1. The margin of 12.5 shows that margins are not rounded to whole numbers.
    return CardDesign { .kind = CardKind::audio,
        .templateId = QStringLiteral("no such template"),
        .background = background,
        .cover = cover,
        .waveform = waveform,
        .blocks = { words, CardTextBlock {} },
        .margin = 12.5,
        .placeWords = true,
        .placeHandle = true };
}

TEST(CardDesign, OnlyANonEmptyObjectWithAKnownKindIsADesign)
{
    // An empty kind in a row means that no design may come out. The match on the kind is exact, so
    // "Text" fails where "text" passes, and there is no default kind: a value without a known one
    // is refused as a whole, unlike the other fields, which fall back one by one.
    const struct {
        const char* name;
        Json value;
        std::optional<CardKind> kind;
    } cases[] = {
        { "an empty object", Json::object(), std::nullopt },
        { "an object without a kind", parsed(R"({"margin": 10})"), std::nullopt },
        { "a kind with a capital letter", parsed(R"({"kind": "Text"})"), std::nullopt },
        { "a kind it does not know", parsed(R"({"kind": "quote"})"), std::nullopt },
        { "a kind that is not a text", parsed(R"({"kind": 0})"), std::nullopt },
        { "a list", parsed(R"([{"kind": "text"}])"), std::nullopt },
        { "a text", Json("text"), std::nullopt },
        { "null", Json(), std::nullopt },
        { "text", parsed(R"({"kind": "text"})"), CardKind::text },
        { "audio", parsed(R"({"kind": "audio"})"), CardKind::audio },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto design = CardDesign::tryParse(c.value);
        // Both optionals have to agree before going on; that makes reading c.kind inside the
        // branch below valid, since it is then filled whenever the design is.
        ASSERT_EQ(design.has_value(), c.kind.has_value());
        if (design) {
            EXPECT_EQ(design->kind, *c.kind);
        }
    }
}

// Apart from the kind nothing is required. This pins what a missing key turns into, which matters
// for stored designs that leave keys out, as toJson itself does with the template and the two
// place flags.
TEST(CardDesign, AKindAloneGivesDefaultLayersNoBlocksAndNoTemplate)
{
    const auto design = CardDesign::tryParse(parsed(R"({"kind": "audio"})"));
    ASSERT_TRUE(design);
    EXPECT_EQ(design->kind, CardKind::audio);
    EXPECT_EQ(design->templateId, std::nullopt);
    EXPECT_EQ(design->background, CardBackground::fromJson(std::nullopt));
    // The cover is compared with the reading of an empty object and its neighbours with the
    // reading of no value. A layer that is missing and one that is present but empty must both
    // give the defaults.
    EXPECT_EQ(design->cover, CardCoverLayer::fromJson(Json::object()));
    EXPECT_EQ(design->waveform, CardWaveformLayer::fromJson(std::nullopt));
    EXPECT_TRUE(design->blocks.isEmpty());
    EXPECT_EQ(design->margin, 80);
    EXPECT_FALSE(design->placeWords);
    EXPECT_FALSE(design->placeHandle);
}

TEST(CardDesign, TheDesignsOwnFieldsTakeDefaultsAndClamps)
{
    // The rows look at different fields, so each brings its own check. An empty template name is a
    // present value: comparing the optional with QString() is false when it holds nothing, so ""
    // and 5 must lead to different results. The flags accept a JSON true alone, which is why
    // "true" and 1 both leave them off.
    const struct {
        const char* json;
        std::function<bool(const CardDesign&)> holds;
    } cases[] = {
        { R"({"kind": "text", "margin": 500})", [](const CardDesign& d) { return d.margin == 240; } },
        { R"({"kind": "text", "margin": -3})", [](const CardDesign& d) { return d.margin == 0; } },
        { R"({"kind": "text", "margin": "80"})", [](const CardDesign& d) { return d.margin == 80; } },
        { R"({"kind": "text", "margin": 12})", [](const CardDesign& d) { return d.margin == 12; } },
        { R"({"kind": "text", "template": 5})", [](const CardDesign& d) { return !d.templateId; } },
        { R"({"kind": "text", "template": ""})", [](const CardDesign& d) { return d.templateId == QString(); } },
        { R"({"kind": "text", "template": "neon"})",
            [](const CardDesign& d) { return d.templateId == QStringLiteral("neon"); } },
        { R"({"kind": "text", "placeWords": "true", "placeHandle": 1})",
            [](const CardDesign& d) { return !d.placeWords && !d.placeHandle; } },
        { R"({"kind": "text", "placeWords": true, "placeHandle": true})",
            [](const CardDesign& d) { return d.placeWords && d.placeHandle; } },
        { R"({"kind": "text", "blocks": {"role": "handle"}})", [](const CardDesign& d) { return d.blocks.isEmpty(); } },
        { R"({"kind": "text", "background": [1], "cover": "x", "waveform": 3})",
            [](const CardDesign& d) {
                // A layer of the wrong type does not make the design fail; it reads as a default
                // layer. The list, the string and the number in this row stand for the three
                // layers in turn.
                return d.background == CardBackground {} && d.cover == CardCoverLayer {}
                && d.waveform == CardWaveformLayer {};
            } },
        { R"({"kind": "text", "unknown": {"deep": [1, 2]}})", [](const CardDesign& d) { return d.blocks.isEmpty(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto design = CardDesign::tryParse(parsed(c.json));
        ASSERT_TRUE(design);
        EXPECT_TRUE(c.holds(*design));
    }
}

// The limit bounds the work and the size of a design that comes from stored data. It counts list
// entries, not the blocks made from them, and the two halves of this test tell those two rules
// apart.
TEST(CardDesign, AtMostTwentyFourBlocksAreReadAndEntriesThatAreNotObjectsAreSkipped)
{
    // Each entry carries its own index as text, so the surviving blocks show which entries they
    // came from.
    Json thirty = Json::array();
    for (int i = 0; i < 30; ++i)
        thirty.push_back(Json { { "text", std::to_string(i) } });
    const auto many = CardDesign::tryParse(Json { { "kind", "text" }, { "blocks", thirty } });
    ASSERT_TRUE(many);
    EXPECT_EQ(many->blocks.size(), 24);
    // Entries 0 to 23 are the first 24, so the last block must be "23"; keeping the last 24
    // instead would end in "29".
    EXPECT_EQ(many->blocks.last().text, QStringLiteral("23"));

    // 24 entries, three of them texts: 21 blocks in list order; the entries after the 24th are never looked at.
    Json mixed = Json::array();
    // The remainder is 3 for the indices 3, 11 and 19, and those three entries become plain
    // strings. That leaves 24 - 3 = 21 objects.
    for (int i = 0; i < 24; ++i)
        mixed.push_back(i % 8 == 3 ? Json("not a block") : Json { { "text", std::to_string(i) } });
    // This is the 25th entry. If the limit counted finished blocks, the 21 found so far would
    // leave room for it and "late" would turn up in the result.
    mixed.push_back(Json { { "text", "late" } });
    const auto fewer = CardDesign::tryParse(Json { { "kind", "text" }, { "blocks", mixed } });
    ASSERT_TRUE(fewer);
    QStringList texts;
    for (const auto& block : fewer->blocks)
        texts << block.text;
    EXPECT_EQ(texts.size(), 21);
    EXPECT_EQ(texts.first(), QStringLiteral("0"));
    EXPECT_FALSE(texts.contains(QStringLiteral("3")));
    EXPECT_FALSE(texts.contains(QStringLiteral("late")));
    EXPECT_EQ(texts.last(), QStringLiteral("23"));
}

/// One stored value of one key and what the reader makes of it.
struct FieldCase {
    const char* key;
    Json stored;
    // The comparison with this goes by numeric value, so -1 and -1.0 count as equal. Whether a
    // field is written as an integer or as a float is pinned by the dumps at the head of the tests
    // and by the rangeRows test.
    Json read;
};

/// Reads each case on its own in an otherwise empty object and compares the key as written back.
template<typename Reader> void expectFields(const FieldCase* begin, const FieldCase* end, Reader read)
{
    // One key per object keeps the rows independent: a bad value cannot be hidden by another
    // field, and the trace names the key and the stored value that failed.
    for (const FieldCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->key) + " = " + c->stored.dump());
        const Json written = read(Json { { c->key, c->stored } });
        // Indexing a const Json with a missing key is undefined, so the presence check has to come
        // first and has to be an ASSERT. That needs a function returning void, and it ends the
        // remaining rows of the table along with the failing one.
        ASSERT_TRUE(written.contains(c->key));
        EXPECT_EQ(written[c->key], c->read);
    }
}

// Comparing the whole dump pins more than the defaults. It fixes the key order, shows that an
// absent text and custom font are not written, and tells integers from floats: weight is 600 and
// maxLines is 0, while size is 64.0.
TEST(CardDesign, EachBlockFieldHasItsDefaultAndRange)
{
    // What an empty object reads as: the table's defaults, in the written order.
    EXPECT_EQ(CardTextBlock::fromJson(Json::object()).toJson().dump(),
        R"({"role":"custom","visible":true,"anchor":"center","offsetX":0.0,"offsetY":0.0,"width":1.0,)"
        R"("maxHeight":1.0,"font":"original","size":64.0,"autoFit":false,"weight":600,"italic":false,)"
        R"("letterSpacing":0.0,"lineHeight":1.25,"color":4294967295,"outlineWidth":0.0,)"
        R"("outlineColor":4278190080,"shadowBlur":0.0,"shadowOffsetY":0.0,"shadowColor":2566914048,)"
        R"("alignment":"left","uppercase":false,"maxLines":0,"gapBefore":20.0})");
    // Weights are rounded to a whole number, then to the nearest hundred, and kept within 100 to
    // 900. So 849.5 becomes 850 and then 900, where rounding straight to hundreds would give 800.
    // 1e300 must give 900, so the limit has to apply before any conversion to an integer, which is
    // undefined for such a value. Colours must be JSON integers and keep their low 32 bits:
    // 8589934591 is 0x1FFFFFFFF and gives 0xFFFFFFFF, as does -1, while the float 4294967295.0
    // gives the default, as the shadowColor row shows.
    const FieldCase cases[] = {
        { "role", "title", "title" },
        { "role", "Title", "custom" },
        { "role", 3, "custom" },
        { "visible", false, false },
        { "visible", 0, true },
        { "anchor", "topRight", "topRight" },
        { "anchor", "middle", "center" },
        { "offsetX", -2, -1.0 },
        { "offsetX", 0.5, 0.5 },
        { "offsetY", 9, 1.0 },
        { "offsetY", "0.5", 0.0 },
        { "width", 0.1, 0.2 },
        { "width", 3, 1.0 },
        { "maxHeight", 0, 0.05 },
        { "maxHeight", 0.5, 0.5 },
        { "font", "arial", "arial" },
        { "font", "Arial", "original" },
        { "size", 4, 12.0 },
        { "size", 1000, 320.0 },
        { "size", true, 64.0 },
        { "autoFit", true, true },
        { "autoFit", "yes", false },
        { "weight", 650, 700 },
        { "weight", 649, 600 },
        { "weight", 50, 100 },
        { "weight", 1000, 900 },
        { "weight", 849.5, 900 },
        { "weight", "bold", 600 },
        { "weight", 1e300, 900 },
        { "italic", true, true },
        { "letterSpacing", -1, -0.1 },
        { "letterSpacing", 0.7, 0.5 },
        { "lineHeight", 0.1, 0.8 },
        { "lineHeight", 3, 2.5 },
        { "color", 4294967295.0, 4294967295 },
        { "color", 8589934591, 4294967295 },
        { "color", 0, 0 },
        { "color", -1, 4294967295 },
        { "color", 1e3, 4294967295 },
        { "color", "#fff", 4294967295 },
        { "outlineWidth", 30, 24.0 },
        { "outlineWidth", -1, 0.0 },
        { "outlineColor", 255, 255 },
        { "shadowBlur", 61, 60.0 },
        { "shadowOffsetY", -41, -40.0 },
        { "shadowOffsetY", 41, 40.0 },
        { "shadowColor", 1.5, 2566914048 },
        { "shadowColor", 4294967295.0, 2566914048 },
        { "shadowColor", 8589934591, 4294967295 },
        { "shadowColor", "0x99000000", 2566914048 },
        { "alignment", "distributed", "distributed" },
        { "alignment", "middle", "left" },
        { "uppercase", true, true },
        { "maxLines", 2.6, 3 },
        { "maxLines", 2.5, 3 },
        { "maxLines", -5, 0 },
        { "maxLines", 41, 40 },
        { "gapBefore", 201, 200.0 },
        { "gapBefore", -1, 0.0 },
    };
    // Reading and writing back lets one table cover both directions: a field that is read but not
    // written fails the presence check, and one written under another key does too.
    expectFields(std::begin(cases), std::end(cases), [](const Json& m) { return CardTextBlock::fromJson(m).toJson(); });
}

// Absent and empty are merged here on purpose of a single written form: an empty text is not
// stored, so a block read from "text": "" writes the same JSON as one read without the key.
TEST(CardDesign, ABlockLeavesOutAnEmptyTextAndAnAbsentFontAndReadsItsCustomFont)
{
    const Json plain = CardTextBlock {}.toJson();
    EXPECT_FALSE(plain.contains("text"));
    EXPECT_FALSE(plain.contains("customFont"));
    // The family is trimmed from "  Lobster " to "Lobster". An empty path and a fileId that is not
    // a string both count as absent, so only the family is left in the value and in the JSON
    // written from it.
    const CardTextBlock read = CardTextBlock::fromJson(
        parsed(R"({"text": "", "customFont": {"family": "  Lobster ", "path": "", "fileId": 3}})"));
    EXPECT_EQ(read.customFont, (CaptionFont { QStringLiteral("Lobster") }));
    EXPECT_EQ(read.toJson()["customFont"], parsed(R"({"family": "Lobster"})"));
    EXPECT_FALSE(read.toJson().contains("text"));
    // A family that is blank after trimming leaves no font at all, and so does a bare string in
    // place of the object. A custom font without a family name therefore does not come out of the
    // reader.
    EXPECT_EQ(CardTextBlock::fromJson(parsed(R"({"customFont": {"family": " "}})")).customFont, std::nullopt);
    EXPECT_EQ(CardTextBlock::fromJson(parsed(R"({"customFont": "Lobster"})")).customFont, std::nullopt);
}

// Passing no value at all takes the same road as an empty object would. The dump shows that the
// default fill carries two colours even though the kind is solid.
TEST(CardDesign, EachBackgroundFieldHasItsDefaultAndRange)
{
    EXPECT_EQ(CardBackground::fromJson(std::nullopt).toJson().dump(),
        R"({"kind":"solid","color":4278190080,"colors":[4286382335,4278190080],"angle":0.0,"centerX":0.5,)"
        R"("centerY":0.5,"radius":1.0,"pattern":"none","patternColor":872415231,"patternScale":48.0,)"
        R"("patternThickness":6.0,"patternAngle":45.0,"grain":0.0,"vignette":0.0,"photoBlur":0.0,)"
        R"("photoDimming":0.3,"photoZoom":1.0,"photoOffsetX":0.0,"photoOffsetY":0.0})");
    // The default pair of colours. The reader falls back to it as a whole when fewer than two
    // usable colours are left, and does not fill up a short list.
    const Json pair = parsed("[4286382335, 4278190080]");
    // For colours the cut to three entries comes before the sorting out. In [1, "2", "3", 4] the
    // reader looks at 1, "2" and "3", finds one usable colour and falls back to the pair, although
    // the 4 would have made two. In [1, "2", 3] two are left, which is enough. Angles are clamped,
    // not wrapped: 400 gives 360, where wrapping would give 40.
    const FieldCase cases[] = {
        { "kind", "image", "image" },
        { "kind", "gradient", "solid" },
        { "color", 0xFF112233, 0xFF112233 },
        { "color", 1.0, 0xFF000000 },
        { "colors", parsed("[1]"), pair },
        { "colors", parsed("[1, 2, 3, 4]"), parsed("[1, 2, 3]") },
        { "colors", parsed("[1.5, 255, 4278190080]"), parsed("[255, 4278190080]") },
        { "colors", parsed(R"([1, "2", 3])"), parsed("[1, 3]") },
        { "colors", parsed(R"([1, "2", "3", 4])"), pair },
        { "colors", parsed("[8589934591, -1]"), parsed("[4294967295, 4294967295]") },
        { "colors", 5, pair },
        { "angle", 400, 360.0 },
        { "angle", -1, 0.0 },
        { "centerX", 2, 1.0 },
        { "centerY", -2, 0.0 },
        { "radius", 0.1, 0.2 },
        { "radius", 3, 2.0 },
        { "pattern", "dots", "dots" },
        { "pattern", "DOTS", "none" },
        { "patternColor", 0, 0 },
        { "patternScale", 1, 8.0 },
        { "patternScale", 300, 240.0 },
        { "patternThickness", 0, 1.0 },
        { "patternThickness", 81, 80.0 },
        { "patternAngle", 200, 180.0 },
        { "grain", 2, 1.0 },
        { "vignette", -1, 0.0 },
        { "photoBlur", 31, 30.0 },
        { "photoDimming", 0.9, 0.8 },
        { "photoZoom", 0.5, 1.0 },
        { "photoZoom", 5, 4.0 },
        { "photoOffsetX", -1.5, -1.0 },
        { "photoOffsetY", 1.5, 1.0 },
    };
    expectFields(
        std::begin(cases), std::end(cases), [](const Json& m) { return CardBackground::fromJson(m).toJson(); });
}

TEST(CardDesign, EachCoverFieldHasItsDefaultAndRange)
{
    // The cover starts out invisible but with a full set of drawing values, so that a stored
    // design can switch it on by the one key.
    EXPECT_EQ(CardCoverLayer::fromJson(std::nullopt).toJson().dump(),
        R"({"visible":false,"size":0.6,"anchor":"topCenter","offsetX":0.0,"offsetY":0.0,"shape":"rounded",)"
        R"("cornerRadius":0.06,"borderWidth":0.0,"borderColor":4294967295,"shadow":0.45,"shadowBlur":36.0,)"
        R"("shadowOffsetY":18.0,"rotation":0.0})");
    // Rotation stops at its ends: -181 becomes -180, where turning on around the circle would give
    // 179. The border colour 1e2 is a float to the Json type, so it is refused and the default
    // stays, though its value is a whole number.
    const FieldCase cases[] = {
        { "visible", true, true },
        { "size", 0, 0.1 },
        { "size", 2, 1.0 },
        { "anchor", "bottomLeft", "bottomLeft" },
        { "offsetX", 5, 1.0 },
        { "offsetY", -5, -1.0 },
        { "shape", "circle", "circle" },
        { "shape", "oval", "rounded" },
        { "cornerRadius", 0.6, 0.5 },
        { "borderWidth", 100, 80.0 },
        { "borderColor", 1e2, 4294967295 },
        { "shadow", 1.1, 1.0 },
        { "shadowBlur", 121, 120.0 },
        { "shadowOffsetY", -121, -120.0 },
        { "rotation", 181, 180.0 },
        { "rotation", -181, -180.0 },
    };
    expectFields(
        std::begin(cases), std::end(cases), [](const Json& m) { return CardCoverLayer::fromJson(m).toJson(); });
}

TEST(CardDesign, EachWaveformFieldHasItsDefaultAndRange)
{
    EXPECT_EQ(CardWaveformLayer::fromJson(std::nullopt).toJson().dump(),
        R"({"visible":false,"style":"mirrored","color":4294967040,"opacity":1.0,"thickness":8.0,"bars":64,)"
        R"("height":0.16,"width":1.0,"anchor":"bottomCenter","offsetX":0.0,"offsetY":0.0})");
    // The bar count is an integer field that accepts fractions and rounds them: 99.5 gives 100. It
    // is then held between 8 and 256. A colour of 16 comes back as 16, so the reader does not fill
    // in the high byte of a colour that lacks it.
    const FieldCase cases[] = {
        { "visible", true, true },
        { "style", "line", "line" },
        { "style", "wave", "mirrored" },
        { "color", 16, 16 },
        { "opacity", 2, 1.0 },
        { "thickness", 0, 1.0 },
        { "thickness", 61, 60.0 },
        { "bars", 4, 8 },
        { "bars", 300, 256 },
        { "bars", 99.5, 100 },
        { "bars", "64", 64 },
        { "height", 0.01, 0.03 },
        { "height", 0.9, 0.8 },
        { "width", 0.05, 0.1 },
        { "anchor", "center", "center" },
        { "offsetX", -3, -1.0 },
        { "offsetY", 3, 1.0 },
    };
    expectFields(
        std::begin(cases), std::end(cases), [](const Json& m) { return CardWaveformLayer::fromJson(m).toJson(); });
}

// The order of the keys is part of the written form, because equal designs are expected to give
// identical text. The names are collected by walking the object, which yields them in the order
// toJson added them.
TEST(CardDesign, WritingKeepsItsOrderAndLeavesOutWhatIsAbsent)
{
    CardDesign design;
    design.blocks = { CardTextBlock {} };
    const Json plain = design.toJson();
    QStringList keys;
    for (auto it = plain.begin(); it != plain.end(); ++it)
        keys << QString::fromStdString(it.key());
    // Template, placeWords and placeHandle are missing because they hold no value or are false.
    // The empty list is not tested here: the design was given a block beforehand.
    EXPECT_EQ(keys.join(QLatin1Char(',')), QStringLiteral("kind,background,cover,waveform,blocks,margin"));
    EXPECT_EQ(plain["margin"].dump(), "80.0") << "a double is written as a double";

    // The list is used for both designs, so it has to be emptied before the second one is
    // collected.
    keys.clear();
    const Json full = everyFieldSet().toJson();
    for (auto it = full.begin(); it != full.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys.join(QLatin1Char(',')),
        QStringLiteral("kind,template,background,cover,waveform,blocks,margin,placeWords,placeHandle"));
    EXPECT_EQ(full["placeWords"], Json(true));

    // Writing never clamps: what is out of range is written as it is and clamped when read back.
    const Json wide = design.copyWith({ .margin = 999 }).toJson();
    EXPECT_EQ(wide["margin"], Json(999.0));
    // Clamping on reading alone means that an edited design can hold 999 until it has been stored
    // and loaded once; after that it is 240. Code that draws a design straight after copyWith
    // cannot count on the ranges.
    EXPECT_EQ(CardDesign::tryParse(wide)->margin, 240);
}

TEST(CardDesign, WhatIsWrittenReadsBackEqualAndEqualValuesWriteTheSameText)
{
    // The three designs cover the sparse end, the full end and one that came out of the reader
    // with blocks of default fields. They must hold in-range values, since writing keeps 999 where
    // reading turns it into 240.
    const CardDesign designs[] = { CardDesign {}, everyFieldSet(),
        *CardDesign::tryParse(parsed(R"({"kind": "text", "blocks": [{}, {"role": "signature"}]})")) };
    for (const auto& design : designs) {
        const Json written = design.toJson();
        SCOPED_TRACE(written.dump());
        const auto back = CardDesign::tryParse(written);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, design);
        // Equality of the values does not reveal a changed key order or an integer turned into a
        // float, so the texts are compared as well.
        EXPECT_EQ(back->toJson().dump(), written.dump());
        // The copy is wanted here, hence the silenced check: writing from a copy has to give the
        // same text as writing from the source.
        const CardDesign copy = design; // NOLINT(performance-unnecessary-copy-initialization)
        EXPECT_EQ(copy.toJson().dump(), written.dump());
    }
    // Two readings of the same stored text in a different key order are one value with one written form.
    const auto a = CardDesign::tryParse(parsed(R"({"margin": 10, "kind": "text", "placeWords": true})"));
    const auto b = CardDesign::tryParse(parsed(R"({"placeWords": true, "kind": "text", "margin": 10.0})"));
    ASSERT_TRUE(a && b);
    // The margin is given once as 10 and once as 10.0. Both are held as a double, so the
    // difference disappears on reading and both write 10.0.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->toJson().dump(), b->toJson().dump());
}

// The argument of copyWith names the fields to replace; those not named keep their value. The
// comparisons therefore look at the changed field and also at neighbours that must not move.
TEST(CardDesign, CopiesReplaceOnlyWhatIsGiven)
{
    const CardDesign design = everyFieldSet();
    EXPECT_EQ(design.copyWith({}), design);
    const CardDesign moved = design.copyWith({ .templateId = QStringLiteral("neon"), .margin = 40 });
    EXPECT_EQ(moved.kind, CardKind::audio);
    EXPECT_EQ(moved.templateId, QStringLiteral("neon"));
    EXPECT_EQ(moved.margin, 40);
    // Putting the two old values back must restore the full equality. That covers the fields
    // without a check of their own, since a change in one of them would stay behind.
    EXPECT_EQ(moved.copyWith({ .templateId = design.templateId, .margin = design.margin }), design);
    EXPECT_EQ(moved.background, design.background);
    EXPECT_EQ(moved.blocks, design.blocks);

    EXPECT_EQ(design.background.copyWith({ .angle = 10 }).angle, 10);
    EXPECT_EQ(
        design.background.copyWith({ .angle = 10 }).copyWith({ .angle = design.background.angle }), design.background);
    EXPECT_EQ(design.cover.copyWith({ .shape = CardCoverShape::square }).shape, CardCoverShape::square);
    EXPECT_EQ(design.cover.copyWith({ .shape = CardCoverShape::square }).rotation, design.cover.rotation);
    EXPECT_EQ(design.waveform.copyWith({ .bars = 9 }).bars, 9);
    EXPECT_EQ(design.waveform.copyWith({ .bars = 9 }).style, design.waveform.style);

    const CardTextBlock& block = design.blocks.first();
    EXPECT_EQ(block.copyWith({}), block);
    const CardTextBlock bold = block.copyWith({ .weight = 800 });
    EXPECT_EQ(bold.weight, 800);
    EXPECT_EQ(bold.role, block.role);
    EXPECT_EQ(bold.customFont, block.customFont);
    const CaptionFont other { QStringLiteral("Inter Tight") };
    EXPECT_EQ(block.copyWith({ .customFont = other }).customFont, other);
    // Leaving customFont out of the argument means keeping the old font, so an absent value cannot
    // also mean removal. The separate flag carries that meaning.
    EXPECT_EQ(block.copyWith({ .clearCustomFont = true }).customFont, std::nullopt);
    EXPECT_EQ(block.copyWith({ .customFont = other, .clearCustomFont = true }).customFont, std::nullopt)
        << "clearing wins over a font given beside it";
}

// The change is given as a function from the old block to the new one, and the result is a new
// design. The source is left as it was, which the comparisons with it rely on.
TEST(CardDesign, WithBlockChangesOneBlockAndIgnoresAnIndexOutsideTheList)
{
    const CardDesign design = everyFieldSet();
    const auto larger = [](const CardTextBlock& b) { return b.copyWith({ .size = b.size + 1 }); };
    const CardDesign changed = design.withBlock(1, larger);
    EXPECT_EQ(changed.blocks[0], design.blocks[0]);
    EXPECT_EQ(changed.blocks[1].size, design.blocks[1].size + 1);
    EXPECT_EQ(changed.blocks.size(), design.blocks.size());
    // With two blocks the valid indices are 0 and 1, so 2 is the first one past the end. Both this
    // and -1 must return the design unchanged, without calling for a block that is not there.
    EXPECT_EQ(design.withBlock(2, larger), design);
    EXPECT_EQ(design.withBlock(-1, larger), design);
}

TEST(CardDesign, CustomFontsAreThoseOfVisibleBlocksInOrderEachOnce)
{
    // This font names a file beside its family. The last row sets it against a font with the same
    // family and no file, and both must be listed, so the whole value decides about duplicates and
    // not the name.
    const CaptionFont lobster { QStringLiteral("Lobster"), std::nullopt, QStringLiteral("0a.ttf") };
    const CaptionFont inter { QStringLiteral("Inter Tight") };
    const auto block = [](bool visible, std::optional<CaptionFont> font) {
        CardTextBlock b;
        b.visible = visible;
        b.customFont = std::move(font);
        return b;
    };
    // In the row on block order the visible fonts are Inter Tight, Lobster, Inter Tight. The first
    // sight of a font fixes its place and the repeat is dropped, giving Inter Tight, Lobster. The
    // hidden Lobster block in between adds nothing.
    const struct {
        const char* name;
        QList<CardTextBlock> blocks;
        QList<CaptionFont> fonts;
    } cases[] = {
        { "no blocks", {}, {} },
        { "the only font on an invisible block", { block(false, lobster), block(true, std::nullopt) }, {} },
        { "two visible blocks with one font", { block(true, lobster), block(true, lobster) }, { lobster } },
        { "block order", { block(true, inter), block(false, lobster), block(true, lobster), block(true, inter) },
            { inter, lobster } },
        { "another file of the same family is another font",
            { block(true, lobster), block(true, CaptionFont { QStringLiteral("Lobster") }) },
            { lobster, CaptionFont { QStringLiteral("Lobster") } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardDesign design;
        design.blocks = c.blocks;
        EXPECT_EQ(design.customFonts(), c.fonts);
    }
}

// The printed form puts the type in front of the name, while stored JSON holds the bare name, as
// in "anchor":"center". The anchor's numbers are pinned too, because row and column can be worked
// out from them: 5 is row 1, column 2.
TEST(CardDesign, EnumerationsAreStoredByNameAndPrintWithTheirType)
{
    EXPECT_EQ(cardEnumText(CardKind::text), QStringLiteral("CardKind.text"));
    EXPECT_EQ(cardEnumText(CardBlockRole::albumYear), QStringLiteral("CardBlockRole.albumYear"));
    EXPECT_EQ(cardEnumText(CardAnchor::bottomRight), QStringLiteral("CardAnchor.bottomRight"));
    EXPECT_EQ(cardEnumText(CardFillKind::radial), QStringLiteral("CardFillKind.radial"));
    EXPECT_EQ(cardEnumText(CardPattern::grid), QStringLiteral("CardPattern.grid"));
    EXPECT_EQ(cardEnumText(CardCoverShape::vinyl), QStringLiteral("CardCoverShape.vinyl"));
    EXPECT_EQ(cardEnumText(CardWaveformStyle::mirrored), QStringLiteral("CardWaveformStyle.mirrored"));
    EXPECT_EQ(cardEnumText(CardShape::story), QStringLiteral("CardShape.story"));
    // The anchor's position is row × 3 + column.
    EXPECT_EQ(static_cast<int>(CardAnchor::centerRight), 1 * 3 + 2);
    EXPECT_EQ(static_cast<int>(CardAnchor::bottomCenter), 2 * 3 + 1);
}

/// One numeric row of the reader's tables: where the key sits, its default and its range.
struct RangeRow {
    const char* layer; ///< "block", "background", "cover", "waveform" or "design"
    const char* key;
    // What a value of the wrong type reads as. Numbers outside the range do not lead here; they go
    // to the nearer end.
    double fallback;
    double low;
    double high;
    // Chooses the checks for a row: integer fields must be written as JSON integers, the others as
    // floats even when the value is whole.
    bool integer = false;
};

// Both ends of a range belong to it. The layer name picks the place in the JSON, so a row with the
// wrong layer reads a key that the design does not write there. Numeric fields without a row are
// not reached by the two tests below.
const RangeRow rangeRows[] = {
    { "design", "margin", 80, 0, 240 },
    { "block", "offsetX", 0, -1, 1 },
    { "block", "offsetY", 0, -1, 1 },
    { "block", "width", 1, 0.2, 1 },
    { "block", "maxHeight", 1, 0.05, 1 },
    { "block", "size", 64, 12, 320 },
    { "block", "weight", 600, 100, 900, true },
    { "block", "letterSpacing", 0, -0.1, 0.5 },
    { "block", "lineHeight", 1.25, 0.8, 2.5 },
    { "block", "outlineWidth", 0, 0, 24 },
    { "block", "shadowBlur", 0, 0, 60 },
    { "block", "shadowOffsetY", 0, -40, 40 },
    { "block", "maxLines", 0, 0, 40, true },
    { "block", "gapBefore", 20, 0, 200 },
    { "background", "angle", 0, 0, 360 },
    { "background", "centerX", 0.5, 0, 1 },
    { "background", "centerY", 0.5, 0, 1 },
    { "background", "radius", 1, 0.2, 2 },
    { "background", "patternScale", 48, 8, 240 },
    { "background", "patternThickness", 6, 1, 80 },
    { "background", "patternAngle", 45, 0, 180 },
    { "background", "grain", 0, 0, 1 },
    { "background", "vignette", 0, 0, 1 },
    { "background", "photoBlur", 0, 0, 30 },
    { "background", "photoDimming", 0.3, 0, 0.8 },
    { "background", "photoZoom", 1, 1, 4 },
    { "background", "photoOffsetX", 0, -1, 1 },
    { "background", "photoOffsetY", 0, -1, 1 },
    { "cover", "size", 0.6, 0.1, 1 },
    { "cover", "offsetX", 0, -1, 1 },
    { "cover", "offsetY", 0, -1, 1 },
    { "cover", "cornerRadius", 0.06, 0, 0.5 },
    { "cover", "borderWidth", 0, 0, 80 },
    { "cover", "shadow", 0.45, 0, 1 },
    { "cover", "shadowBlur", 36, 0, 120 },
    { "cover", "shadowOffsetY", 18, -120, 120 },
    { "cover", "rotation", 0, -180, 180 },
    { "waveform", "opacity", 1, 0, 1 },
    { "waveform", "thickness", 8, 1, 60 },
    { "waveform", "bars", 64, 8, 256, true },
    { "waveform", "height", 0.16, 0.03, 0.8 },
    { "waveform", "width", 1, 0.1, 1 },
    { "waveform", "offsetX", 0, -1, 1 },
    { "waveform", "offsetY", 0, -1, 1 },
};

/// A stored design holding the value under the row's key, in its layer.
Json designHolding(const RangeRow& row, const Json& value)
{
    // A pair in double braces whose first part is a string makes an object with one key, not a
    // list of two.
    const Json entry { { row.key, value } };
    const std::string layer = row.layer;
    // The design's own fields sit beside the kind at the top level, so they are not wrapped in a
    // layer object.
    if (layer == "design")
        return Json { { "kind", "audio" }, { row.key, value } };
    // The list is built with Json::array because a single element in plain braces could be taken
    // as a copy of that element. The block ends up at index 0, where readBack looks for it.
    if (layer == "block")
        return Json { { "kind", "text" }, { "blocks", Json::array({ entry }) } };
    // For the remaining layers the name in the row is also the key in the stored design.
    return Json { { "kind", "text" }, { layer, entry } };
}

/// The row's value as the design read it, through the written form, so that the stored text is checked too.
Json readBack(const RangeRow& row, const CardDesign& design)
{
    // Writing does not clamp, so a number inside its range in this JSON was already inside it in
    // the design, put there by the reader.
    const Json written = design.toJson();
    const std::string layer = row.layer;
    if (layer == "design")
        return written.at(row.key);
    // The first block alone is looked at. A missing key makes at() throw, which fails the test
    // instead of reading something undefined.
    if (layer == "block")
        return written.at("blocks").at(0).at(row.key);
    return written.at(layer).at(row.key);
}

TEST(CardDesign, EveryStoredNumberOfTheTablesIsClampedOrDefaultedThroughTheDesignReader)
{
    // The largest finite double is the strongest number to try, since JSON has no way to write
    // infinity. For the integer fields it also requires clamping before the conversion.
    const double huge = std::numeric_limits<double>::max();
    for (const auto& row : rangeRows) {
        const double span = row.high - row.low;
        // The middle must pass through unchanged. For weight that works because (100 + 900) / 2 is
        // 500, a whole hundred; a middle of 450 would be rounded by the reader and fail here.
        const double middle = row.integer ? std::round((row.low + row.high) / 2) : (row.low + row.high) / 2;
        // Each value stored and what the reader must make of it.
        const std::vector<std::pair<Json, double>> values {
            { row.low - span, row.low },
            { row.low, row.low },
            { middle, middle },
            { row.high, row.high },
            { row.high + span, row.high },
            { huge, row.high },
            { -huge, row.low },
            { row.integer ? Json(std::int64_t(row.high) + 1) : Json(row.high + 0.001), row.high },
            { Json(std::to_string(middle)), row.fallback },
            { Json(true), row.fallback },
            { Json(nullptr), row.fallback },
            { Json::array({ middle }), row.fallback },
            { Json::object(), row.fallback },
        };
        for (const auto& [stored, want] : values) {
            SCOPED_TRACE(std::string(row.layer) + "." + row.key + " = " + stored.dump());
            const auto design = CardDesign::tryParse(designHolding(row, stored));
            ASSERT_TRUE(design.has_value());
            const Json read = readBack(row, *design);
            // The JSON type is checked apart from the value, because 8 and 8.0 compare as equal.
            if (row.integer) {
                ASSERT_TRUE(read.is_number_integer());
                EXPECT_EQ(read.get<std::int64_t>(), std::int64_t(want));
            } else {
                ASSERT_TRUE(read.is_number_float());
                // Exact equality is right for these doubles: clamping returns the value itself or
                // one of the two bounds, with no arithmetic that could disturb the last digits.
                EXPECT_EQ(read.get<double>(), want);
            }
        }
    }
}

TEST(CardDesign, ADesignFromElsewhereIsAlwaysDrawableWhateverItsNumbersSay)
{
    // Every number of every layer at an extreme, thirty blocks and unknown names: what is read holds at
    // most 24 blocks and only values inside the ranges, and reads back unchanged.
    Json blocks = Json::array();
    // Odd blocks hold the large positive number and even ones the large negative number, so both
    // ends of the ranges are met within one design. Thirty is six more than the limit lets
    // through.
    for (int i = 0; i < 30; ++i) {
        Json block = Json::object();
        for (const auto& row : rangeRows) {
            // The layer is a C string; wrapping it compares the characters, where a bare == would
            // compare addresses.
            if (std::string_view(row.layer) == "block")
                block[row.key] = i % 2 ? 1e300 : -1e300;
        }
        block["role"] = i % 3 ? "postText" : "nonsense";
        blocks.push_back(block);
    }
    Json stored { { "kind", "text" }, { "blocks", blocks } };
    for (const auto& row : rangeRows) {
        // Indexing with a layer that is not there yet creates it, so the rows of one layer gather
        // in one object. The design's own numbers are pushed to the upper end and the layers' to
        // the lower end.
        const std::string layer = row.layer;
        if (layer == "design")
            stored[row.key] = 1e300;
        else if (layer != "block")
            stored[layer][row.key] = -1e300;
    }
    const auto design = CardDesign::tryParse(stored);
    ASSERT_TRUE(design);
    EXPECT_EQ(design->blocks.size(), CardDesign::maxBlocks);
    for (const auto& row : rangeRows) {
        const std::string layer = row.layer;
        // Block 1 was filled with 1e300, so its fields must sit at their upper ends, for example
        // 320 for the size. readBack would look at block 0, which holds the negative numbers.
        const double read = layer == "block" ? design->toJson()["blocks"][1][row.key].get<double>()
                                             : readBack(row, *design).get<double>();
        EXPECT_GE(read, row.low) << layer << "." << row.key;
        EXPECT_LE(read, row.high) << layer << "." << row.key;
    }
    // Once read, a design must be stable: its numbers are inside the ranges and its surplus blocks
    // are gone, so a second reading has nothing left to change.
    EXPECT_EQ(CardDesign::tryParse(design->toJson()), design);
}

} // namespace card_design_tests
} // namespace pelmora
