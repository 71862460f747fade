/*
 * Fixes when two sets of render parameters count as the same rendering, in what order their
 * canonical form lists its keys, and how the text hash and the kind lookup behave. The comparison
 * runs from a table, and a separate test sends parameters through their stored text and back,
 * because a value read from storage has to match the one built in memory. Key order and hash both
 * work on UTF-16 code units, so they also have expected values outside Latin-1. The tests share no
 * state and can run in any order.
 */
#include "media/render_parameters.h"

#include "media/renditions.h"
#include "model/media_attachment.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmora {
namespace {

// Gives an optional so that parsed text can stand in the same table column as std::nullopt, which
// means that there are no parameters at all.
std::optional<Json> parsed(const char* text)
{
    return Json::parse(text);
}

TEST(RenderParameters, CompareInCanonicalForm)
{
    struct Case {
        const char* what;
        std::optional<Json> a;
        std::optional<Json> b;
        bool equal;
    };
    // NaN does not equal even itself, and JSON has no number for NaN or infinity. Both therefore
    // have to become null before the comparison.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers count to four decimals. 1.00004 becomes 1.0000 and equals 1, while 1.00006 becomes
    // 1.0001 and does not. A half moves away from zero: 0.00005 is half a step and becomes 0.0001.
    // 1e300 fits no integer type, so it must stay a distinct value through the rounding. Absent,
    // null and the empty object are three different things.
    const Case cases[] = {
        { "key order", parsed(R"({"kind":"textCard","a":1,"b":[1,2]})"),
            parsed(R"({"b":[1,2],"a":1,"kind":"textCard"})"), true },
        { "nested key order", parsed(R"({"x":{"b":1,"a":2}})"), parsed(R"({"x":{"a":2,"b":1}})"), true },
        { "1 and 1.0", Json(1), Json(1.0), true },
        { "1 and 1.00004", Json(1), Json(1.00004), true },
        { "1 and 1.00006", Json(1), Json(1.00006), false },
        { "1.00006 is 1.0001", Json(1.00006), Json(1.0001), true },
        { "0.123449 and 0.12345", Json(0.123449), Json(0.12345), false },
        { "halves away from zero", Json(0.00005), Json(0.0001), true },
        { "negative halves away from zero", Json(-0.00005), Json(-0.0001), true },
        { "2.0 and 2.00001 are the integer 2", Json(2.0), Json(2.00001), true },
        { "minus zero", Json(-0.0), Json(0), true },
        { "unsigned and signed", Json(7u), Json(7), true },
        { "not a number is null", Json(nan), Json(nullptr), true },
        { "infinity is null", Json(inf), Json(nullptr), true },
        { "huge doubles", Json(1e300), Json(1e300), true },
        { "huge and other huge", Json(1e300), Json(2e300), false },
        { "text 1 is not number 1", Json("1"), Json(1), false },
        { "true is not text true", Json(true), Json("true"), false },
        { "absent and absent", std::nullopt, std::nullopt, true },
        { "absent and empty object", std::nullopt, Json::object(), false },
        { "empty object and absent", Json::object(), std::nullopt, false },
        { "null is not absent", Json(nullptr), std::nullopt, false },
        { "lists in order", parsed("[1,2]"), parsed("[2,1]"), false },
        { "lists of other lengths", parsed("[1,2]"), parsed("[1,2,2]"), false },
        { "extra key", parsed(R"({"a":1})"), parsed(R"({"a":1,"b":null})"), false },
        { "doubles inside objects and lists", parsed(R"({"a":[0.30000000000000004,{"z":2.5}]})"),
            parsed(R"({"a":[0.3,{"z":2.50001}]})"), true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderParametersEqual(c.a, c.b), c.equal) << c.what;
        // Equality has to hold both ways round, so a side that is handled specially, such as an
        // absent one, is tried on the left and on the right.
        EXPECT_EQ(renderParametersEqual(c.b, c.a), c.equal) << c.what << " (swapped)";
    }
}

TEST(RenderParameters, SurviveStorageAsTheSameParameters)
{
    // Built in memory with doubles of long fractions, read back from the stored text form.
    const Json built = { { "kind", "textCard" }, { "blur", 12.0 }, { "dimming", 0.35 }, { "offsetX", 1.0 / 3.0 },
        { "words", "Hello" }, { "size", { 1080, 1350 } } };
    const Json stored = Json::parse(encodeJson(built));
    EXPECT_TRUE(renderParametersEqual(built, stored));
    Json changed = stored;
    // One third rounds to 0.3333, so 0.3334 differs by a single step of the fourth decimal, the
    // smallest change that must still be noticed.
    changed["offsetX"] = 0.3334;
    EXPECT_FALSE(renderParametersEqual(built, changed));
}

TEST(RenderParameters, OrderKeysByUtf16CodeUnits)
{
    // U+FF21 sorts after U+1F600's high surrogate (0xD83D) in UTF-16 order, before it in UTF-8 byte order.
    const Json value = { { "\xEF\xBC\xA1", 1 }, { "\xF0\x9F\x98\x80", 2 }, { "b", 3 }, { "B", 4 } };
    const Json canonical = canonicalRenderParameters(value);
    std::vector<std::string> keys;
    for (const auto& [key, v] : canonical.items())
        keys.push_back(key);
    // The first units are 0x42, 0x62, 0xD83D and 0xFF21, in rising order. Plain byte order would
    // swap the last two, because 0xEF comes before 0xF0.
    EXPECT_EQ(keys, (std::vector<std::string> { "B", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1" }));
}

TEST(StableHash, IsFnv1a32OverUtf16CodeUnits)
{
    struct Case {
        QString text;
        const char* hash;
    };
    const Case cases[] = {
        // The published FNV-1a 32-bit vectors (Latin-1 text: one byte per code unit).
        { QString(), "811c9dc5" },
        { QStringLiteral("a"), "e40c292c" },
        { QStringLiteral("ab"), "4d2505ca" },
        { QStringLiteral("abc"), "1a47e90b" },
        { QStringLiteral("foobar"), "bf9cf968" },
        // Beyond Latin-1 each UTF-16 unit is one 16-bit value; an emoji gives its two surrogates.
        { QString::fromUtf8("\xC3\xA9"), "6c0b6c44" }, // é, the same as its Latin-1 byte
        { QString::fromUtf8("\xE2\x82\xAC"), "a93e2c4b" }, // €
        { QString::fromUtf8("\xF0\x9F\x98\x80"), "cb31c4b8" }, // 😀
        // A hash below 0x10000000 has fewer than eight digits.
        { QStringLiteral("card44"), "196659f" },
    };
    // The hash is compared as text, so lower-case digits and the lack of leading zeros are part of
    // the result: 0x0196659f has to read 196659f.
    for (const auto& c : cases)
        EXPECT_EQ(stableHash(c.text), QLatin1String(c.hash)) << c.text.toStdString();
}

// An attachment without parameters, parameters without a kind, and a kind that is not text all
// give no kind, and none of them may throw.
TEST(RenderParameters, KindOfAnAttachment)
{
    MediaAttachment media;
    EXPECT_EQ(renderKindOf(media), std::nullopt);
    media.extras.edit().renderParameters = Json::object();
    EXPECT_EQ(renderKindOf(media), std::nullopt);
    media.extras.edit().renderParameters = Json { { "kind", "textCard" } };
    EXPECT_EQ(renderKindOf(media), QStringLiteral("textCard"));
    media.extras.edit().renderParameters = Json { { "kind", 3 } };
    EXPECT_EQ(renderKindOf(media), std::nullopt);
}

} // namespace
} // namespace pelmora
