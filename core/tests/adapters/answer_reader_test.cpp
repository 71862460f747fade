#include "adapters/answer_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// One table for every reader: each row is one member of an answer and what every reader makes of it.
TEST(AnswerReader, ReadsEachShapeLenientlyAndNothingElse)
{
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
    const Row rows[] = {
        {"missing", nullptr, {}, {}, {}, {}, {}, {}},
        {"null", "null", {}, {}, {}, {}, {}, {}},
        {"text", R"("héllo")", u"héllo"_s, u"héllo"_s, {}, {}, {}, u"héllo"_s},
        {"empty text", R"("")", u""_s, {}, {}, {}, {}, {}},
        {"integer", "42", {}, {}, 42, 42, {}, u"42"_s},
        {"negative", "-7", {}, {}, -7, -7, {}, u"-7"_s},
        {"real cut toward zero", "-3.9", {}, {}, -3, -3, {}, u"-3.9"_s},
        {"decimal text", R"(" 15 ")", u" 15 "_s, u" 15 "_s, 15, {}, {}, u" 15 "_s},
        {"signed text", R"("+8")", u"+8"_s, u"+8"_s, 8, {}, {}, u"+8"_s},
        {"text that is no number", R"("1e3")", u"1e3"_s, u"1e3"_s, {}, {}, {}, u"1e3"_s},
        {"text of a fraction", R"("2.5")", u"2.5"_s, u"2.5"_s, {}, {}, {}, u"2.5"_s},
        {"largest 64-bit number", "9223372036854775807", {}, {}, INT64_MAX, INT64_MAX, {}, u"9223372036854775807"_s},
        {"past the 64-bit range", "9223372036854775808", {}, {}, {}, {}, {}, u"9223372036854775808"_s},
        {"real past the 64-bit range", "1e300", {}, {}, {}, {}, {}, u"1e+300"_s},
        {"true", "true", {}, {}, {}, {}, true, {}},
        {"false", "false", {}, {}, {}, {}, false, {}},
        {"flag as text", R"("true")", u"true"_s, u"true"_s, {}, {}, {}, u"true"_s},
        {"object", R"({"a":1})", {}, {}, {}, {}, {}, {}},
        {"array", "[1]", {}, {}, {}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Json answer = Json::object();
        if (row.member)
            answer["m"] = Json::parse(row.member);
        const Json* m = answer::member(answer, "m");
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

TEST(AnswerReader, NestedObjectsReadAsEmptyWhenTheyAreNot)
{
    const Json answer = Json::parse(R"({"post":{"id":3},"list":[1],"n":null})");
    EXPECT_EQ(answer::object(answer, "post"), Json::parse(R"({"id":3})"));
    for (const char* key : {"list", "n", "missing"})
        EXPECT_EQ(answer::object(answer, key), Json::object()) << key;
    // Not an object at all: nothing inside it.
    EXPECT_EQ(answer::member(Json::array({1}), "post"), nullptr);
    EXPECT_TRUE(answer::field(Json("text"), "post").is_null());
    EXPECT_EQ(answer::wholeNumber(answer::field(answer::field(answer, "post"), "id")), 3);
}

} // namespace
} // namespace pelmora
