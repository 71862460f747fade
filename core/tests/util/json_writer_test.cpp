#include "util/json.h"

#include "wait_for.h"

#include <QProcess>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Python's json.dumps(value, indent=2, ensure_ascii=False) of the same document, run as the oracle.
std::string pythonDump(const std::string& jsonText)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_PYTHON3),
        { QStringLiteral("-c"),
            QStringLiteral("import json,sys\n"
                           "v=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                           "sys.stdout.buffer.write(json.dumps(v, indent=2, ensure_ascii=False).encode('utf-8'))") });
    if (!python.waitForStarted(testing::processHangLimitMs))
        return "<python did not start>";
    python.write(jsonText.data(), static_cast<qint64>(jsonText.size()));
    python.closeWriteChannel();
    if (!python.waitForFinished(testing::processHangLimitMs))
        return "<python did not finish>";
    const QByteArray out = python.readAllStandardOutput();
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

// Each text is read by both sides and written back in the stored form.
const char* const documents[] = {
    R"({})",
    R"([])",
    R"({"a": [], "b": {}, "c": [[], {}]})",
    R"({"z": 1, "a": 2, "m": {"y": true, "b": false, "n": null}})",
    R"([1, -1, 0, 9223372036854775807, -9223372036854775808, 18446744073709551615])",
    R"([1.0, -1.0, 0.0, -0.0, 3.0, 100.0, 1e15, 1e16, 1.5e16, 1e17, 123456789012345678.0])",
    R"([0.1, 0.2, 0.30000000000000004, 1.5, -2.25, 3.141592653589793, 2.718281828459045])",
    R"([0.001, 0.0001, 0.00001, 1.2345e-7, 5e-324, 1.7976931348623157e308, 2.5e-5, 1e22, 1e100])",
    R"(["plain", "quote \" backslash \\ slash /", "\b\f\n\r\t", "\u0000\u0001\u001f\u007f"])",
    R"(["é ü ñ", "日本語", "emoji 😀 👍🏽 🇩🇪 1️⃣", "\u2028\u2029", "\ufeff", "a\u00a0b"])",
    R"({"ключ": "значение", "": "", "nested": {"deep": {"deeper": [1, [2, [3, []]]]}}})",
    R"([{"id": "p1", "text": "Hello", "createdAt": "2026-03-05T10:00:00.000Z", "count": 2, "ratio": 0.5}])",
    R"("a top-level string")",
    R"(42)",
    R"(null)",
    R"(true)",
};

TEST(JsonWriter, MatchesPythonByteForByte)
{
    for (const char* text : documents) {
        const Json value = Json::parse(text);
        EXPECT_EQ(encodeJson(value), pythonDump(text)) << "document: " << text;
    }
}

TEST(JsonWriter, KeepsInsertionOrderAndRoundTrips)
{
    Json doc = Json::object();
    doc["zeta"] = 1;
    doc["alpha"] = Json::array({ 1.0, 2, "x" });
    doc["mid"] = Json::object();
    const std::string text = encodeJson(doc);
    EXPECT_EQ(text, "{\n  \"zeta\": 1,\n  \"alpha\": [\n    1.0,\n    2,\n    \"x\"\n  ],\n  \"mid\": {}\n}");
    const Json back = decodeJson(text, QStringLiteral("the test document"));
    EXPECT_EQ(encodeJson(back), text);
    EXPECT_TRUE(back["alpha"][0].is_number_float());
    EXPECT_TRUE(back["alpha"][1].is_number_integer());
}

TEST(JsonWriter, WritesUnrepresentableValuesSafely)
{
    // Non-finite numbers have no JSON form; they become null so the document stays readable.
    EXPECT_EQ(
        encodeJson(Json::array({ std::numeric_limits<double>::infinity(), std::nan("") })), "[\n  null,\n  null\n]");
    // Broken UTF-8 (a lone continuation byte, a cut sequence, an encoded surrogate) becomes U+FFFD.
    EXPECT_EQ(encodeJson(Json(std::string("a\x80z"))), "\"a\xEF\xBF\xBDz\"");
    EXPECT_EQ(encodeJson(Json(std::string("\xE6\x97"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(encodeJson(Json(std::string("\xED\xA0\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonWriter, QStringGoesInAndOutAsUtf8)
{
    const QString text = QStringLiteral("Grüße 👋");
    Json j = text;
    EXPECT_EQ(j.get<std::string>(),
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x91\x8B");
    EXPECT_EQ(j.get<QString>(), text);

    // A leading U+FEFF is text like any other, not a byte-order mark to drop.
    const QString withMark = QChar(0xFEFF) + QStringLiteral("x");
    const Json marked = withMark;
    EXPECT_EQ(marked.get<QString>(), withMark);
    EXPECT_EQ(toQString(encodeJson(marked)), u'"' + withMark + u'"');
    EXPECT_EQ(decodeJson(encodeJson(marked), QStringLiteral("t")).get<QString>(), withMark);
}

// `depth` lists (or objects, each the value of "a") inside one another around `inner`.
std::string nested(int depth, bool objects, std::string_view inner = "1")
{
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * 6 + inner.size());
    for (int i = 0; i < depth; ++i)
        text += objects ? "{\"a\":" : "[";
    text += inner;
    text.append(static_cast<std::size_t>(depth), objects ? '}' : ']');
    return text;
}

// Deep text is refused before a value is built (copying or writing one recurses once per level); brackets
// inside strings, escaped quotes among them, are text and do not count.
TEST(JsonDecode, NestingIsLimited)
{
    ASSERT_EQ(maxJsonNesting, 128);
    const std::string bracketsInText = "\"" + std::string(60000, '[') + std::string(60000, '{') + "\"";
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        { "lists at the limit", nested(128, false), true },
        { "lists one over", nested(129, false), false },
        { "objects at the limit", nested(128, true), true },
        { "objects one over", nested(129, true), false },
        { "objects and lists at the limit", nested(64, true, nested(64, false)), true },
        { "objects and lists one over", nested(64, true, nested(65, false)), false },
        { "60,000 lists", nested(60000, false), false },
        { "60,000 objects", nested(60000, true), false },
        { "60,000 in an object", "{\"a\":" + nested(59999, false) + "}", false },
        { "brackets in a text", "{\"a\":" + bracketsInText + "}", true },
        { "brackets in a key", "{" + bracketsInText + ":1}", true },
        { "brackets after an escaped quote", "[\"\\\"" + std::string(60000, '[') + "\"]", true },
        { "brackets after an escaped backslash", "[\"\\\\\"," + nested(128, false) + "]", false },
        { "deep and broken", nested(200, false).substr(0, 300), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseJson(c.text).has_value(), c.accepted);
        try {
            const Json value = decodeJson(c.text, QStringLiteral("posts.json"));
            EXPECT_TRUE(c.accepted);
            // A value at the limit is copied, compared and written like any other.
            const Json copy = value;
            EXPECT_EQ(decodeJson(encodeJson(copy), QStringLiteral("t")), value);
        } catch (const JsonReadException& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.message(), u"Could not read posts.json: it nests lists and objects more than 128 levels deep.");
        }
    }
    // What is accepted reads as written.
    EXPECT_EQ(
        decodeJson("{\"a\":" + bracketsInText + "}", QStringLiteral("t"))["a"].get_ref<const std::string&>().size(),
        120000u);
}

// A number beyond what a double holds is a reading failure like any other, never an escaping exception.
TEST(JsonDecode, NumbersOutOfRangeAreReadFailures)
{
    for (const char* text : { "[1e400]", "{\"a\": -1e400}", "1e999999" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseJson(text));
        try {
            decodeJson(text, QStringLiteral("publish-journal.json"));
            ADD_FAILURE() << "read";
        } catch (const JsonReadException& e) {
            EXPECT_EQ(e.message(), u"Could not read publish-journal.json: it holds a number too large to read.");
        }
    }
    // Large but finite numbers still read.
    EXPECT_EQ(decodeJson("[1e308, 123456789012345678901234567890]", QStringLiteral("t")).size(), 2u);
}

TEST(JsonDecode, InvalidTextGivesASentenceNamingTheDocument)
{
    try {
        decodeJson("{\"a\": [1, 2", QStringLiteral("posts.json"));
        FAIL() << "no exception";
    } catch (const JsonReadException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not read posts.json: it is not valid JSON")))
            << e.message().toStdString();
    }
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(JsonWriter, DoubleTextIsTheWritersNumberForm)
{
    for (const double d : { 3.0, 0.8, 1.91, -2.5, 1e-05, 1e16, 1e17 }) {
        const std::string written = encodeJson(Json(d));
        EXPECT_EQ(doubleText(d).toStdString(), written) << d;
    }
    EXPECT_EQ(doubleText(3.0), QStringLiteral("3.0"));
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

// Random UTF-16 texts over the units that matter to a UTF-8 writer: ASCII (quotes, backslash,
// controls, DEL), two- and three-byte characters, paired and lone surrogates.
std::vector<QString> randomTexts(int count, std::uint32_t seed)
{
    static const char16_t units[]
        = { u'a', u'Z', u' ', u'"', u'\\', u'/', 0x00, 0x01, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1F, 0x7F, 0x80, 0xE9,
              0x7FF, 0x800, 0x65E5, 0x2028, 0xFEFF, 0xFFFD, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xDFFF };
    std::vector<QString> out;
    std::uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < count; ++i) {
        QString text;
        const std::uint32_t length = next() % 40;
        for (std::uint32_t k = 0; k < length; ++k)
            text += QChar(units[next() % std::size(units)]);
        // Long plain runs too, so the eight-bytes-at-a-time path meets escapes at every offset.
        if (i % 3 == 0)
            text.insert(
                static_cast<qsizetype>(next() % (text.size() + 1)), QStringLiteral("plain ascii text of some length"));
        out.push_back(text);
    }
    return out;
}

TEST(JsonWriter, Utf8OfTextIsWhatQtWrites)
{
    for (const QString& text : randomTexts(2000, 7)) {
        const std::string ours = toStd(text);
        ASSERT_EQ(ours, text.toStdString()) << "text of " << text.size() << " units";
    }
}

TEST(JsonWriter, EscapingOfRandomTextsMatchesPython)
{
    // Python reads the UTF-8 that nlohmann writes (lone surrogates have become "?" by then, as in every
    // stored text) and writes its own stored form; ours must be the same bytes.
    const std::vector<QString> texts = randomTexts(600, 11);
    Json list = Json::array();
    for (const QString& t : texts)
        list.push_back(t);
    // Bytes that are not UTF-8 never come from a QString, but a document can hold them: U+FFFD each.
    const std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(encodeJson(Json::parse(text)), pythonDump(text));
    // The direct writer of texts gives the same bytes as escaping their UTF-8.
    for (const QString& t : texts) {
        std::string direct;
        {
            StoredText out(direct);
            out.putString(QStringView(t));
        }
        ASSERT_EQ(direct, encodeJson(Json(toStd(t))));
    }
}

// Pieces written through the text's growth (within room made up front, past it, across many stretches, after
// what the text already held) come out as the same pieces appended one by one, and nothing else.
TEST(StoredText, GrowsToHoldExactlyWhatWasWritten)
{
    const struct {
        const char* name;
        std::string before;
        std::size_t room;
        std::size_t pieces;
    } cases[] = {
        { "empty", {}, 0, 20000 },
        { "room made up front", {}, 300000, 20000 },
        { "room too small", std::string(1000, 'x'), 5000, 20000 },
        { "after text", "prefix", 0, 3 },
    };
    for (const auto& c : cases) {
        std::string text = c.before;
        text.reserve(c.room);
        std::string expected = c.before;
        {
            StoredText out(text);
            for (std::size_t i = 0; i < c.pieces; ++i) {
                const std::string piece(i % 97, static_cast<char>('a' + i % 26));
                out.put(piece);
                out.put(',');
                expected += piece + ',';
            }
            EXPECT_EQ(out.size(), expected.size()) << c.name;
        }
        EXPECT_EQ(text, expected) << c.name;
    }
}

} // namespace
} // namespace pelmora
