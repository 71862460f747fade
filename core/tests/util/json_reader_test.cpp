#include "util/json.h"

#include <gtest/gtest.h>

namespace pelmora {

enum class Shade { light, dark, dim };
template<>
inline constexpr std::array enumNames<Shade> = {
    EnumName<Shade> { Shade::light, "light" },
    EnumName<Shade> { Shade::dark, "dark" },
    EnumName<Shade> { Shade::dim, "dim" },
};

namespace {

// Runs a read against a record and gives the failure sentence, or "" when it read.
template<typename F> std::string failureOf(const char* record, F&& read)
{
    try {
        const Json json = Json::parse(record);
        JsonObjectReader r(json, QStringLiteral("the sample"));
        read(r);
        return "";
    } catch (const JsonReadException& e) {
        return e.message().toStdString();
    }
}

TEST(JsonObjectReader, MissingAndNullTakeDefaults)
{
    const Json json = Json::parse(R"({"n": null, "list": null, "map": null})");
    const JsonObjectReader r(json, QStringLiteral("the sample"));
    EXPECT_EQ(r.string("n", QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(r.string("absent"), QString());
    EXPECT_EQ(r.integer("n", 7), 7);
    EXPECT_EQ(r.number("absent", 1.5), 1.5);
    EXPECT_FALSE(r.boolean("n"));
    EXPECT_TRUE(r.boolean("absent", true));
    EXPECT_FALSE(r.optionalString("n").has_value());
    EXPECT_FALSE(r.optionalTime("absent").has_value());
    EXPECT_TRUE(r.stringList("list").isEmpty());
    int members = 0;
    r.forEachMember("map", [&](const QString&, const Json&) { ++members; });
    EXPECT_EQ(members, 0);
    EXPECT_EQ(r.strictEnum<Shade>("n", Shade::dim), Shade::dim);
    EXPECT_EQ(r.fallbackEnum<Shade>("absent", Shade::dark), Shade::dark);
}

TEST(JsonObjectReader, ReadsPresentValues)
{
    const Json json = Json::parse(
        R"({"s": "text", "i": 3, "big": 9223372036854775807, "d": 2.5, "di": 4, "b": true,
            "t": "2026-03-05T10:00:00.123456Z", "tags": ["a", "b"], "m": {"z": 1, "a": 2},
            "shade": "dark", "odd": "purple"})");
    const JsonObjectReader r(json, QStringLiteral("the sample"));
    EXPECT_EQ(r.requiredString("s"), QStringLiteral("text"));
    EXPECT_EQ(r.requiredInteger("i"), 3);
    EXPECT_EQ(r.requiredInteger("big"), INT64_MAX);
    EXPECT_EQ(r.requiredNumber("d"), 2.5);
    EXPECT_EQ(r.requiredNumber("di"), 4.0); // a number may be written without a fraction
    EXPECT_TRUE(r.requiredBoolean("b"));
    EXPECT_EQ(r.requiredTime("t"), DateTime::utc(2026, 3, 5, 10, 0, 0, 123, 456));
    EXPECT_EQ(r.stringList("tags"), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    QStringList keys;
    r.forEachMember("m", [&](const QString& k, const Json&) { keys << k; });
    EXPECT_EQ(keys, (QStringList { QStringLiteral("z"), QStringLiteral("a") })); // stored order kept
    EXPECT_EQ(r.requiredEnum<Shade>("shade"), Shade::dark);
    EXPECT_EQ(r.fallbackEnum<Shade>("odd", Shade::light), Shade::light);
}

TEST(JsonObjectReader, BadInputNamesTheRecordAndTheKey)
{
    struct Case {
        const char* record;
        std::function<void(const JsonObjectReader&)> read;
        const char* message;
    };
    const Case cases[] = {
        { R"({})", [](const JsonObjectReader& r) { r.requiredString("id"); },
            "Could not read the sample: the key \"id\" is missing." },
        { R"({"id": null})", [](const JsonObjectReader& r) { r.requiredString("id"); },
            "Could not read the sample: the key \"id\" is missing." },
        { R"({"id": 5})", [](const JsonObjectReader& r) { r.requiredString("id"); },
            "Could not read the sample: the key \"id\" must be text, but it is a whole number." },
        { R"({"count": 3.0})", [](const JsonObjectReader& r) { r.integer("count", 0); },
            "Could not read the sample: the key \"count\" must be a whole number, but it is a number with a "
            "fraction." },
        { R"({"count": "3"})", [](const JsonObjectReader& r) { r.optionalInteger("count"); },
            "Could not read the sample: the key \"count\" must be a whole number, but it is text." },
        { R"({"count": 18446744073709551615})", [](const JsonObjectReader& r) { r.integer("count", 0); },
            "Could not read the sample: the key \"count\" holds a number that is too large." },
        { R"({"ratio": true})", [](const JsonObjectReader& r) { r.number("ratio", 0); },
            "Could not read the sample: the key \"ratio\" must be a number, but it is true or false." },
        { R"({"on": "yes"})", [](const JsonObjectReader& r) { r.boolean("on"); },
            "Could not read the sample: the key \"on\" must be true or false, but it is text." },
        { R"({"tags": "a"})", [](const JsonObjectReader& r) { r.stringList("tags"); },
            "Could not read the sample: the key \"tags\" must be a list, but it is text." },
        { R"({"tags": ["a", 2]})", [](const JsonObjectReader& r) { r.stringList("tags"); },
            "Could not read the sample: the key \"tags\" must hold only text, but its item 2 is a whole number." },
        { R"({"map": []})",
            [](const JsonObjectReader& r) { r.forEachMember("map", [](const QString&, const Json&) {}); },
            "Could not read the sample: the key \"map\" must be an object, but it is a list." },
        { R"({"at": "yesterday"})", [](const JsonObjectReader& r) { r.optionalTime("at"); },
            "Could not read the sample: the key \"at\" holds \"yesterday\", which is not a time stamp." },
        { R"({"shade": "purple"})", [](const JsonObjectReader& r) { r.strictEnum<Shade>("shade", Shade::light); },
            "Could not read the sample: the key \"shade\" has the unknown value \"purple\" (expected one of: light, "
            "dark, dim)." },
        { R"({"shade": 1})", [](const JsonObjectReader& r) { r.fallbackEnum<Shade>("shade", Shade::light); },
            "Could not read the sample: the key \"shade\" must be text, but it is a whole number." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.record, c.read), c.message) << c.record;
}

TEST(JsonObjectReader, RefusesAValueThatIsNoObject)
{
    const Json json = Json::parse("[1]");
    try {
        JsonObjectReader r(json, QStringLiteral("an account"));
        FAIL();
    } catch (const JsonReadException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Could not read an account: it must be an object, but it is a list."));
    }
}

TEST(JsonObjectWriter, LeavesOutWhatTheRulesSay)
{
    const Json j = JsonObjectWriter()
                       .set("id", QStringLiteral("p1"))
                       .setIf("missing", std::optional<QString>())
                       .setIf("count", std::optional<Json>(Json(2)))
                       .setIfTrue("pinned", false)
                       .setIfTrue("sensitive", true)
                       .setIfNotEmpty("note", QString())
                       .setListIfNotEmpty("tags", QStringList(), [](const QString& s) { return Json(toStd(s)); })
                       .set("shade", Shade::dim)
                       .set("at", DateTime::utc(2026, 1, 2, 3, 4, 5, 6))
                       .take();
    EXPECT_EQ(encodeJson(j),
        "{\n  \"id\": \"p1\",\n  \"count\": 2,\n  \"sensitive\": true,\n  \"shade\": \"dim\",\n"
        "  \"at\": \"2026-01-02T03:04:05.006Z\"\n}");
}

TEST(EnumNames, StrictAndFallbackLookups)
{
    EXPECT_EQ(enumName(Shade::dark), QStringLiteral("dark"));
    EXPECT_EQ(enumFromName<Shade>(std::string_view("dim")), Shade::dim);
    EXPECT_EQ(enumFromName<Shade>(QStringLiteral("dim")), Shade::dim);
    EXPECT_FALSE(enumFromName<Shade>(std::string_view("Dim")).has_value()); // names are exact
    EXPECT_EQ(enumFromNameOr<Shade>("nope", Shade::light), Shade::light);
    EXPECT_EQ(enumNameList<Shade>(), QStringLiteral("light, dark, dim"));
}

} // namespace
} // namespace pelmora
