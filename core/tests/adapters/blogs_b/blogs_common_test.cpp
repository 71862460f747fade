#include "adapters/blogs_b/blogs_common.h"

#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "node_script.h"
#include "util/cancellation.h"
#include "util/date_time.h"
#include "wait_for.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace pelmora::blogs_b {
namespace {

using namespace std::chrono_literals;

Json parsed(const char* text)
{
    return Json::parse(text);
}

TEST(BlogsCommonReaders, ReadDecodedValuesLeniently)
{
    struct Case {
        const char* name;
        const char* json; // nullptr: no value
        std::optional<QString> str;
        std::optional<qint64> integer;
        qsizetype listSize;
        bool mapEmpty;
    };
    const Case cases[] = {
        { "padded word", R"("  word \n")", QStringLiteral("word"), std::nullopt, 0, true },
        { "blank string", R"("   ")", std::nullopt, std::nullopt, 0, true },
        { "padded integer text", R"(" 12 ")", QStringLiteral("12"), 12, 0, true },
        { "letters", R"("twelve")", QStringLiteral("twelve"), std::nullopt, 0, true },
        { "fraction", "3.9", std::nullopt, 3, 0, true },
        { "negative fraction", "-3.9", std::nullopt, -3, 0, true },
        { "number", "42", std::nullopt, 42, 0, true },
        { "list", R"(["a", 1])", std::nullopt, std::nullopt, 2, true },
        { "map", R"({"a": {"b": 1}})", std::nullopt, std::nullopt, 0, false },
        { "null", "null", std::nullopt, std::nullopt, 0, true },
        { "nothing", nullptr, std::nullopt, std::nullopt, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> value = c.json ? std::optional(parsed(c.json)) : std::nullopt;
        const Json* at = value ? &*value : nullptr;
        EXPECT_EQ(blogStr(at), c.str);
        EXPECT_EQ(blogInt(at), c.integer);
        EXPECT_EQ(blogList(at).size(), c.listSize);
        const Json map = blogMap(at);
        EXPECT_TRUE(map.is_object());
        EXPECT_EQ(map.empty(), c.mapEmpty);
    }
}

TEST(BlogsCommonReaders, AMapLookupThroughMissingLevelsReadsAsNothing)
{
    const Json answer = parsed(R"({"data": {"publication": "not a map"}})");
    const Json data = blogMap(&answer);
    const Json publication = blogMap(data.contains("publication") ? &data["publication"] : nullptr);
    const Json post = blogMap(publication.contains("post") ? &publication["post"] : nullptr);
    EXPECT_TRUE(post.is_object());
    EXPECT_TRUE(post.empty());
}

TEST(BlogsCommonReaders, StringsFromACommaListOrAnArray)
{
    struct Case {
        const char* name;
        const char* json;
        QStringList expected;
    };
    const Case cases[] = {
        { "comma list with a blank piece and a trailing comma", R"(" news, ,tech ,")",
            { QStringLiteral("news"), QStringLiteral("tech") } },
        { "array of a string, a number, a blank and a padded string", R"(["news", 3, "  ", " tech "])",
            { QStringLiteral("news"), QStringLiteral("tech") } },
        { "order kept", R"(["b", "a", "c"])", { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") } },
        { "a map", R"({"a": "b"})", {} },
        { "a number", "7", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json value = parsed(c.json);
        EXPECT_EQ(blogStrings(&value), c.expected);
    }
    EXPECT_TRUE(blogStrings(nullptr).isEmpty());
}

TEST(BlogsCommonFileName, TheFileNameElseTheIdAndTheTypesExtension)
{
    struct Case {
        std::optional<QString> fileName;
        const char* mime;
        const char* expected;
    };
    const Case cases[] = {
        { QStringLiteral("holiday photo.JPG"), "image/jpeg", "holiday photo.JPG" },
        { QString(), "image/jpeg", "m1.jpg" },
        { std::nullopt, "image/jpeg", "m1.jpg" },
        { std::nullopt, "video/quicktime", "m1.mov" },
        { std::nullopt, "image/png", "m1.png" },
        { std::nullopt, "image/svg+xml", "m1.svg+xml" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        MediaAttachment attachment;
        attachment.id = QStringLiteral("m1");
        attachment.mimeType = QString::fromLatin1(c.mime);
        attachment.fileName = c.fileName;
        EXPECT_EQ(blogFileName(attachment), QString::fromUtf8(c.expected));
    }
}

// What a YAML reader gives back for `document`: PyYAML (YAML 1.1) and js-yaml (YAML 1.2), each over every
// value, as JSON.
Json pyYamlLoad(const QString& document)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral("-c"), QStringLiteral("import sys, json, yaml\n"
                                                "doc = yaml.safe_load(sys.stdin.buffer.read().decode('utf-8'))\n"
                                                "sys.stdout.write(json.dumps(doc))\n") });
    EXPECT_TRUE(python.waitForStarted(testing::processHangLimitMs)) << "python3 did not start";
    python.write(document.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(testing::processHangLimitMs);
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return out.isEmpty() ? Json() : Json::parse(out.toStdString());
}

TEST(BlogsCommonYamlQuote, EscapesAsTheRuleSays)
{
    EXPECT_EQ(yamlQuote(QStringLiteral("say \"hi\"\\now\nthen")), QStringLiteral(R"("say \"hi\"\\now then")"));
    EXPECT_EQ(yamlQuote(QString()), QStringLiteral(R"("")"));
    // A carriage return and the other controls are escapes, never the raw character.
    EXPECT_EQ(yamlQuote(QStringLiteral("a\rb\tc")), QStringLiteral(R"("a\rb\tc")"));
    EXPECT_EQ(yamlQuote(QString(QChar(0x01))), QStringLiteral(R"("\x01")"));
}

TEST(BlogsCommonYamlQuote, FrontMatterReadsBackAsTheTextWithPyYamlAndJsYaml)
{
    // The text each reader must give back: the title with its line feeds made spaces, nothing else changed.
    struct Case {
        const char* name;
        QString text;
    };
    QString controls;
    for (char16_t unit = 0; unit < 0x20; ++unit)
        if (unit != u'\n')
            controls += QChar(unit);
    const Case cases[] = {
        { "quotes and a colon", QStringLiteral("He said: \"it's 'fine'\" # not a comment") },
        { "backslashes", QStringLiteral(R"(C:\path\to\n and \x41)") },
        { "carriage return", QStringLiteral("one\rtwo\r") },
        { "carriage return and line feed", QStringLiteral("one\r\ntwo") },
        { "every C0 control", controls },
        { "delete and C1 controls", QStringLiteral("a") + QChar(0x7f) + QChar(0x80) + QChar(0x85) + QChar(0x9f) },
        { "line and paragraph separators", QStringLiteral("a") + QChar(0x2028) + u'b' + QChar(0x2029) },
        { "leading and trailing spaces", QStringLiteral("  padded  ") },
        { "YAML words", QStringLiteral("null") },
        { "not a YAML character", QStringLiteral("x") + QChar(0xfffe) + QChar(0xffff) },
        { "emoji and accents", QStringLiteral("Caf\u00e9 \U0001F600") },
        { "flow and anchors", QStringLiteral("[a, b] {c: d} &x *y !tag |> %") },
    };
    Json texts = Json::array();
    QString document;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        document += QStringLiteral("t%1: ").arg(i) + yamlQuote(cases[i].text) + u'\n';
        texts.push_back(toStd(QString(cases[i].text).replace(u'\n', u' ')));
    }
    const Json py = pyYamlLoad(document);
    const Json js = testing::runNodeScript(
        QStringLiteral(PELMORA_BLOGS_B_TEST_DIR "/yaml_load.js"), Json { { "document", toStd(document) } });
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string key = "t" + std::to_string(i);
        EXPECT_EQ(py.value(key, Json()), texts[i]) << "PyYAML";
        EXPECT_EQ(js.value(key, Json()), texts[i]) << "js-yaml";
    }
}

TEST(BlogsCommonMarkdownImages, ImagesAfterTheBody)
{
    struct Case {
        const char* name;
        QString body;
        QStringList addresses;
        QList<std::optional<QString>> alts;
        QString expected;
    };
    const Case cases[] = {
        { "trimmed body, brackets in the first alt, no second alt", QStringLiteral("Hello  \n"),
            { QStringLiteral("https://x/1.png"), QStringLiteral("https://x/2.png") },
            { QStringLiteral("a [big] cat\r\n") },
            QStringLiteral("Hello\n\n![a  big  cat](https://x/1.png)\n\n![](https://x/2.png)") },
        { "an unset alt", QStringLiteral("Hi"), { QStringLiteral("u") }, { std::nullopt },
            QStringLiteral("Hi\n\n![](u)") },
        { "empty body", QStringLiteral(" \n"), { QStringLiteral("u1"), QStringLiteral("u2") }, {},
            QStringLiteral("![](u1)\n\n![](u2)") },
        { "no addresses", QStringLiteral("  body  \n"), {}, { QStringLiteral("alt") },
            QStringLiteral("  body  \n") },
        { "address verbatim", QStringLiteral("b"), { QStringLiteral("https://x/a b(1).png") }, {},
            QStringLiteral("b\n\n![](https://x/a b(1).png)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appendMarkdownImages(c.body, c.addresses, c.alts), c.expected);
    }
}

PublishError refusedAs(const HttpFailure& failure, const QString& step, const DateTime&)
{
    return PublishError::of(PublishErrorKind::platform,
        step + QStringLiteral(": refused with ") + QString::number(failure.response().statusCode));
}

class BlogsCommonGuard : public ::testing::Test {
protected:
    const StepNamedErrors errors { refusedAs };
    const Clock clock = [] { return DateTime::utc(2026, 3, 1, 12); };

    QCoro::Task<int> guarded(const QString& label, std::exception_ptr thrown)
    {
        return guardBlog(
            label,
            [thrown]() -> QCoro::Task<int> {
                if (thrown)
                    std::rethrow_exception(thrown);
                co_return 7;
            },
            errors, clock);
    }

    PublishError errorOf(const QString& label, std::exception_ptr thrown)
    {
        try {
            testing::waitForTask(guarded(label, std::move(thrown)));
        } catch (const AdapterException& e) {
            return e.error();
        }
        ADD_FAILURE() << "no AdapterException";
        return {};
    }
};

TEST_F(BlogsCommonGuard, EachFailureBecomesTheErrorOfItsRow)
{
    const QString upload = QStringLiteral("Media upload 2/3");
    EXPECT_EQ(testing::waitForTask(guarded(upload, nullptr)), 7);

    struct Case {
        const char* name;
        std::exception_ptr thrown;
        PublishError expected;
    };
    PublishError decided = PublishError::of(PublishErrorKind::network, QStringLiteral("Could not confirm the post."));
    decided.outcomeUnknown = true;
    PelmoraResponse answer;
    answer.statusCode = 500;
    answer.uri = QUrl(QStringLiteral("https://example.com/micropub"));
    const Case cases[] = {
        { "decided", std::make_exception_ptr(AdapterException(decided)), decided },
        { "refused: the family's mapping, not a network error", std::make_exception_ptr(HttpFailure(answer)),
            PublishError::of(PublishErrorKind::platform, QStringLiteral("Media upload 2/3: refused with 500")) },
        { "timed out",
            std::make_exception_ptr(
                RequestTimedOut(QStringLiteral("no answer in time"), 30s, QStringLiteral("read stalled"), std::nullopt)),
            PublishError::of(
                PublishErrorKind::network, QStringLiteral("Media upload 2/3: timed out"), true, QStringLiteral("read stalled")) },
        { "connection failed",
            std::make_exception_ptr(ConnectionFailed(QStringLiteral("refused"), answer.uri,
                QStringLiteral("connection refused"), true)),
            PublishError::of(PublishErrorKind::network, QStringLiteral("Media upload 2/3: network error"), true,
                QStringLiteral("connection refused")) },
        { "unreadable answer", std::make_exception_ptr(JsonReadException(QStringLiteral("not JSON"))),
            PublishError::of(
                PublishErrorKind::platform, QStringLiteral("Media upload 2/3: unexpected response"), false,
                QStringLiteral("not JSON")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishError e = errorOf(upload, c.thrown);
        EXPECT_EQ(e.kind, c.expected.kind);
        EXPECT_EQ(e.message, c.expected.message);
        EXPECT_EQ(e.retryable, c.expected.retryable);
        EXPECT_EQ(e.raw, c.expected.raw);
        EXPECT_EQ(e.outcomeUnknown, c.expected.outcomeUnknown);
    }
}

TEST_F(BlogsCommonGuard, CancellationsAndBugsPassOn)
{
    EXPECT_THROW(testing::waitForTask(
                     guarded(QStringLiteral("DEV article"), std::make_exception_ptr(OperationCancelledException(true)))),
        OperationCancelledException);
    EXPECT_THROW(testing::waitForTask(guarded(QStringLiteral("DEV article"),
                     std::make_exception_ptr(std::logic_error("bug")))),
        std::logic_error);
}

} // namespace
} // namespace pelmora::blogs_b
