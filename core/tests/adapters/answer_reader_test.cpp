/*
 * Checks how members of a JSON answer are read as text, integers, flags and ids. Tables drive most
 * of it: a row's JSON text is parsed into a fresh object under the key "m", or left out when the
 * text is null, and a pointer to that member goes through the readers in turn. An empty optional
 * means that a reader refuses the value, so missing, null and wrongly shaped members look alike to
 * a caller. The last test covers stepping into nested objects.
 */
#include "adapters/answer_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace pelmora {
namespace {

// One table for every reader: each row is one member of an answer and what every reader makes of it.
TEST(AnswerReader, ReadsEachShapeLenientlyAndNothingElse)
{
    // The columns differ in what they accept. integer also takes decimal text, wholeNumber only
    // JSON numbers: the text " 15 " is 15 to the first and nothing to the second. id takes numbers
    // as well as text, but no flags.
    struct Row {
        const char* what;
        const char* member; // the JSON of the member; null for a missing one
        std::optional<QString> text;
        std::optional<QString> nonEmptyText;
        std::optional<std::int64_t> integer;
        std::optional<std::int64_t> wholeNumber;
        std::optional<bool> flag;
        std::optional<QString> id;
    };
    // -3.9 reads as -3, where rounding down would give -4, while id keeps "-3.9". One past the
    // largest 64-bit number gives no integer instead of a wrapped or clamped one, yet id still
    // keeps all its digits. Text in exponent form, "1e3", isn't taken as an integer.
    const Row rows[] = {
        { "missing", nullptr, {}, {}, {}, {}, {}, {} },
        { "null", "null", {}, {}, {}, {}, {}, {} },
        { "text", R"("héllo")", QStringLiteral("héllo"), QStringLiteral("héllo"), {}, {}, {}, QStringLiteral("héllo") },
        { "empty text", R"("")", QStringLiteral(""), {}, {}, {}, {}, {} },
        { "integer", "42", {}, {}, 42, 42, {}, QStringLiteral("42") },
        { "negative", "-7", {}, {}, -7, -7, {}, QStringLiteral("-7") },
        { "real cut toward zero", "-3.9", {}, {}, -3, -3, {}, QStringLiteral("-3.9") },
        { "decimal text", R"(" 15 ")", QStringLiteral(" 15 "), QStringLiteral(" 15 "), 15, {}, {},
            QStringLiteral(" 15 ") },
        { "signed text", R"("+8")", QStringLiteral("+8"), QStringLiteral("+8"), 8, {}, {}, QStringLiteral("+8") },
        { "text that is no number", R"("1e3")", QStringLiteral("1e3"), QStringLiteral("1e3"), {}, {}, {},
            QStringLiteral("1e3") },
        { "text of a fraction", R"("2.5")", QStringLiteral("2.5"), QStringLiteral("2.5"), {}, {}, {},
            QStringLiteral("2.5") },
        { "largest 64-bit number", "9223372036854775807", {}, {}, INT64_MAX, INT64_MAX, {},
            QStringLiteral("9223372036854775807") },
        { "past the 64-bit range", "9223372036854775808", {}, {}, {}, {}, {}, QStringLiteral("9223372036854775808") },
        { "real past the 64-bit range", "1e300", {}, {}, {}, {}, {}, QStringLiteral("1e+300") },
        { "true", "true", {}, {}, {}, {}, true, {} },
        { "false", "false", {}, {}, {}, {}, false, {} },
        { "flag as text", R"("true")", QStringLiteral("true"), QStringLiteral("true"), {}, {}, {},
            QStringLiteral("true") },
        { "object", R"({"a":1})", {}, {}, {}, {}, {}, {} },
        { "array", "[1]", {}, {}, {}, {}, {}, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Json answer = Json::object();
        if (row.member)
            answer["m"] = Json::parse(row.member);
        const Json* m = answer::member(answer, "m");
        // A JSON null still has a pointer; only an absent member gives nullptr. The readers must
        // cope with both.
        EXPECT_EQ(m == nullptr, row.member == nullptr);
        EXPECT_EQ(answer::text(m), row.text);
        EXPECT_EQ(answer::nonEmptyText(m), row.nonEmptyText);
        EXPECT_EQ(answer::integer(m), row.integer);
        EXPECT_EQ(answer::wholeNumber(m), row.wholeNumber);
        EXPECT_EQ(answer::flag(m), row.flag);
        EXPECT_EQ(answer::id(m), row.id);
        // The value forms read the same, a missing member as null.
        const Json& value = answer::field(answer, "m");
        EXPECT_EQ(answer::integer(value), row.integer);
        EXPECT_EQ(answer::nonEmptyText(value), row.nonEmptyText);
    }
}

// Graph sends ids, counts and times as numbers or as texts; its readers take both and nothing else.
TEST(AnswerReader, ReadsGraphNumbersAndTextsEitherWay)
{
    // Unlike integer above, graphInteger refuses a fraction instead of cutting it: -3.9 gives
    // nothing. graphText turns numbers into text but refuses flags and objects, which anyText
    // writes out as JSON.
    struct Row {
        const char* what;
        const char* member; // the JSON of the member; null for a missing one
        std::optional<std::int64_t> graphInteger;
        std::optional<QString> graphText;
        std::optional<QString> anyText;
    };
    // The padded " -15 " reads as the number -15, while both text readers keep its blanks.
    const Row rows[] = {
        { "missing", nullptr, {}, {}, {} },
        { "null", "null", {}, {}, {} },
        { "integer", "42", 42, QStringLiteral("42"), QStringLiteral("42") },
        { "decimal text", R"("42")", 42, QStringLiteral("42"), QStringLiteral("42") },
        { "padded signed text", R"(" -15 ")", -15, QStringLiteral(" -15 "), QStringLiteral(" -15 ") },
        { "real", "-3.9", {}, QStringLiteral("-3.9"), QStringLiteral("-3.9") },
        { "text of a fraction", R"("2.5")", {}, QStringLiteral("2.5"), QStringLiteral("2.5") },
        { "text past the 64-bit range", R"("9223372036854775808")", {}, QStringLiteral("9223372036854775808"),
            QStringLiteral("9223372036854775808") },
        { "empty text", R"("")", {}, {}, {} },
        { "flag", "true", {}, {}, QStringLiteral("true") },
        { "object", R"({"a":1})", {}, {}, QStringLiteral(R"({"a":1})") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Json answer = Json::object();
        if (row.member)
            answer["m"] = Json::parse(row.member);
        const Json* m = answer::member(answer, "m");
        EXPECT_EQ(answer::graphInteger(m), row.graphInteger);
        EXPECT_EQ(answer::graphText(m), row.graphText);
        // The form taking an object and a key must agree with the one taking a member pointer.
        EXPECT_EQ(answer::graphText(answer, "m"), row.graphText);
        EXPECT_EQ(answer::anyText(m), row.anyText);
    }
}

TEST(AnswerReader, NestedObjectsReadAsEmptyWhenTheyAreNot)
{
    const Json answer = Json::parse(R"({"post":{"id":3},"list":[1],"n":null})");
    EXPECT_EQ(answer::object(answer, "post"), Json::parse(R"({"id":3})"));
    // A list, a null and an absent key all give an empty object, so a caller can read on without
    // checking first.
    for (const char* key : { "list", "n", "missing" })
        EXPECT_EQ(answer::object(answer, key), Json::object()) << key;
    // Not an object at all: nothing inside it.
    EXPECT_EQ(answer::member(Json::array({ 1 }), "post"), nullptr);
    EXPECT_TRUE(answer::field(Json("text"), "post").is_null());
    // Because field answers with null instead of failing, lookups can be chained: post, then id,
    // gives 3, and a gap at either step would end in an empty result.
    EXPECT_EQ(answer::wholeNumber(answer::field(answer::field(answer, "post"), "id")), 3);
}

} // namespace
} // namespace pelmora
