/*
 * Pins down how publish results, publish errors and validation issues behave as values: the JSON
 * they write and read, the sentences they build for people, and the order and choice of lists. The
 * cases build a record with a factory or from a JSON literal, pass it through toJson, fromJson or
 * a text form, and compare with literal text, so key order, omitted keys and wording all count.
 * The partial messages tie methods together: asPartialThread, asResumableThread and
 * asResumableSeries write a prefix that isPartialThread and isPartialSeries later recognise in the
 * message of a final error.
 */
#include "model/publish_result.h"

#include "fixtures.h"
#include "util/json.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::readFailure;

Json parse(const char* text)
{
    return Json::parse(text);
}

// The kind is network unless a test overwrites it afterwards. Not retryable is the default that
// matters below: the partial predicates answer true only for such errors.
PublishError errorWith(QString message, bool retryable = false)
{
    PublishError e;
    e.kind = PublishErrorKind::network;
    e.message = std::move(message);
    e.retryable = retryable;
    return e;
}

// The stored list is read into records, written again and compared as bytes, so a changed key
// order, a key newly written as null or another indentation fails here even when the data means
// the same.
TEST(PublishResultJson, FixtureRoundTripsByteForByte)
{
    const std::string stored = testing::readModelFixture(QStringLiteral("publish_results.json"));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(
        testing::rewriteFixtureList(stored, [](const Json& j) { return PublishResult::fromJson(j).toJson(); }), stored);
}

TEST(PublishResultJson, WritesWhatEachFactoryMakes)
{
    const DateTime at = DateTime::utc(2026, 3, 5, 9, 30);
    EXPECT_EQ(encodeJson(PublishResult::ok(at, QStringLiteral("1")).toJson()),
        "{\n  \"success\": true,\n  \"remoteId\": \"1\",\n  \"handedOff\": false,\n"
        "  \"publishedAt\": \"2026-03-05T09:30:00.000Z\"\n}");
    // A hand-off knows neither an ID nor a publishing time. Those keys are left out, not written
    // as null, while handedOff is written whether true or false.
    EXPECT_EQ(encodeJson(PublishResult::handOff().toJson()), "{\n  \"success\": true,\n  \"handedOff\": true\n}");
    const auto partial = PublishResult::partialFailure(errorWith(QStringLiteral("x")), QStringLiteral("a"),
        std::nullopt, { .threadRemoteIds = { QStringLiteral("a") } });
    EXPECT_FALSE(partial.success);
    EXPECT_FALSE(partial.resumable);
    EXPECT_EQ(partial.toJson().dump(),
        R"({"success":false,"remoteId":"a","error":{"kind":"network","message":"x",)"
        R"("retryable":false},"threadRemoteIds":["a"],"handedOff":false})");
    // A post held for later is not published yet, so its time goes to scheduledFor in the extras
    // and publishedAt stays empty.
    const auto scheduled = PublishResult::scheduled(QStringLiteral("h"), at);
    EXPECT_FALSE(scheduled.publishedAt.has_value());
    EXPECT_EQ(scheduled.extras->scheduledFor, at);
}

TEST(PublishErrorJson, OmissionsAndRetryAfterInWholeSeconds)
{
    PublishError e = errorWith(QStringLiteral("Slow down."));
    // 1900 ms is written as 1: the part below a whole second is cut, not rounded. Storing is
    // therefore lossy, and the value read back is 1000 ms.
    e.retryAfter = 1900ms;
    // The three flags do not behave alike when false. uploadInterrupted is written as false, so
    // false and unset stay distinct after a reload; notAllowed and outcomeUnknown are dropped.
    e.uploadInterrupted = false;
    e.notAllowed = false;
    e.outcomeUnknown = false;
    EXPECT_EQ(e.toJson().dump(),
        R"({"kind":"network","message":"Slow down.","retryable":false,"retryAfterSeconds":1,)"
        R"("uploadInterrupted":false})");
    const PublishError back = PublishError::fromJson(e.toJson());
    EXPECT_EQ(back.retryAfter, std::optional<std::chrono::milliseconds>(1s));
    EXPECT_EQ(back.uploadInterrupted, std::optional<bool>(false));
    EXPECT_FALSE(back.notAllowed.has_value());
}

// Whoever made an error, what is stored or handed on holds no credential: the JSON and the direct stored
// form alike.
TEST(PublishErrorJson, MessageAndRawAreWrittenRedacted)
{
    // The key and value sit inside a JSON snippet quoted in plain prose, so redaction has to find
    // them within text. The value becomes an ellipsis; the key and the words around it stay
    // readable.
    PublishError e = errorWith(QStringLiteral(R"(Mastodon refused {"access_token":"sekrit-1"})"));
    e.raw = QStringLiteral(R"({"privateKey":"67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"})");
    const PublishResult failed = PublishResult::failure(e);
    const std::string written = R"({"kind":"network","message":"Mastodon refused {\"access_token\":\"…\"}",)"
                                R"("retryable":false,"raw":"{\"privateKey\":\"…\"}"})";
    EXPECT_EQ(e.toJson().dump(), written);
    EXPECT_EQ(failed.toJson()["error"].dump(), written);
    std::string stored;
    // The stored writer is a path of its own beside toJson, so it needs its own check. Its output
    // is parsed and dumped again to compare content in the compact form of the expected text.
    StoredText text(stored);
    appendStoredRecord(text, failed, 0);
    EXPECT_EQ(Json::parse(stored)["error"].dump(), written);
}

TEST(PublishResultJson, TimesStayAsStored)
{
    // A zone five and a half hours ahead of UTC makes an unwanted conversion visible: 09:30 UTC
    // would turn into 15:00 local time. On a machine set to UTC the difference would go unnoticed.
    const ScopedLocalZone zone(QTimeZone(QByteArrayLiteral("Asia/Kolkata")));
    const auto r = PublishResult::fromJson(
        parse(R"({"success": true, "publishedAt": "2026-03-05T09:30:00.000Z", "scheduledFor": null})"));
    ASSERT_TRUE(r.publishedAt.has_value());
    EXPECT_TRUE(r.publishedAt->isUtc());
    EXPECT_EQ(*r.publishedAt, DateTime::utc(2026, 3, 5, 9, 30));
    EXPECT_FALSE(r.extras->scheduledFor.has_value());
}

TEST(PublishResultJson, MissingAndNullKeysTakeDefaults)
{
    // Only success is required. Null, an absent key and an empty list all end as the default, and
    // a key the reader does not know is dropped without an error, so it is gone after the next
    // save.
    const auto r = PublishResult::fromJson(parse(
        R"({"success": false, "remoteId": null, "error": null, "threadRemoteIds": null, "handedOff": null,
            "resumable": null, "seriesRemoteIds": [], "unknownKey": {"dropped": true}})"));
    EXPECT_EQ(r, PublishResult());
    EXPECT_EQ(r.toJson().dump(), R"({"success":false,"handedOff":false})");
}

TEST(PublishResultJson, BadInputFailsWithASentenceNamingRecordAndKey)
{
    struct Case {
        const char* json;
        const char* message;
    };
    // The sentences name the record, the key and what was found. List items are counted from one,
    // so the null after "a" is item 2. A number with a decimal point is refused even when its
    // value is whole, as 401.0 and 3.0 show. The largest signed 64-bit number would pass as a
    // count of seconds, but the delay is held in milliseconds, and 9223372036854775807 times 1000
    // does not fit, so it has to be refused before that multiplication overflows.
    const Case cases[] = {
        { R"({})", "Could not read a publish result: the key \"success\" is missing." },
        { R"({"success": "yes"})",
            "Could not read a publish result: the key \"success\" must be true or false, but it is text." },
        { R"({"success": true, "remoteId": 12})",
            "Could not read a publish result: the key \"remoteId\" must be text, but it is a whole number." },
        { R"({"success": true, "threadRemoteIds": ["a", null]})",
            "Could not read a publish result: the key \"threadRemoteIds\" must hold only text, but its item 2 is "
            "null." },
        { R"({"success": true, "publishedAt": "soon"})",
            "Could not read a publish result: the key \"publishedAt\" holds \"soon\", which is not a time stamp." },
        { R"({"success": false, "error": "boom"})",
            "Could not read a publish result: the key \"error\" must be an object, but it is text." },
        { R"({"success": false, "error": {"kind": "teapot", "message": "x"}})",
            "Could not read the error of a publish result: the key \"kind\" has the unknown value \"teapot\" (expected "
            "one of: auth, quota, validation, network, platform, unsupported, configuration, cancelled)." },
        { R"({"success": false, "error": {"message": "x"}})",
            "Could not read the error of a publish result: the key \"kind\" is missing." },
        { R"({"success": false, "error": {"kind": "auth"}})",
            "Could not read the error of a publish result: the key \"message\" is missing." },
        { R"({"success": false, "error": {"kind": "auth", "message": "x", "statusCode": 401.0}})",
            "Could not read the error of a publish result: the key \"statusCode\" must be a whole number, but it is a "
            "number with a fraction." },
        { R"({"success": false, "error": {"kind": "auth", "message": "x", "retryAfterSeconds": 3.0}})",
            "Could not read the error of a publish result: the key \"retryAfterSeconds\" must be a whole number, but "
            "it "
            "is a number with a fraction." },
        { R"({"success": false, "error": {"kind": "auth", "message": "x", "retryAfterSeconds": 9223372036854775807}})",
            "Could not read the error of a publish result: the key \"retryAfterSeconds\" holds a number that is too "
            "large." },
        { R"({"success": false, "error": {"kind": "auth", "message": "x", "notAllowed": "true"}})",
            "Could not read the error of a publish result: the key \"notAllowed\" must be true or false, but it is "
            "text." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readFailure([&] { PublishResult::fromJson(parse(c.json)); }), c.message) << c.json;
    }
    // The caller names the record where it knows more.
    EXPECT_EQ(readFailure([] {
        // The given name replaces "a publish result", and the nested reader puts "the error of" in
        // front of it, so the name has to read well in the middle of a sentence.
        PublishResult::fromJson(parse(R"({"success": false, "error": {"kind": 3, "message": "x"}})"),
            QStringLiteral("the result of the target \"acct-1\""));
    }),
        "Could not read the error of the result of the target \"acct-1\": the key \"kind\" must be text, but it "
        "is a whole number.");
}

TEST(PublishError, Clause)
{
    // The clause is what the partial messages embed, and they add a full stop of their own. Just
    // one stop is taken off, so "Wait.." keeps one; a question mark stays, and an empty message
    // stays empty.
    const std::pair<const char*, const char*> cases[] = {
        { "Media upload failed.", "Media upload failed" },
        { "Wait..", "Wait." },
        { "No stop", "No stop" },
        { "", "" },
        { "Ends in a question?", "Ends in a question?" },
    };
    for (const auto& [message, clause] : cases)
        EXPECT_EQ(errorWith(QString::fromUtf8(message)).clause(), QString::fromUtf8(clause)) << message;
}

TEST(PublishError, PartialThreadAndSeriesMessages)
{
    PublishError e = errorWith(QStringLiteral("Media upload failed."), true);
    e.kind = PublishErrorKind::validation;
    e.statusCode = 413;
    e.raw = QStringLiteral("too big");
    e.retryAfter = 5s;
    e.uploadInterrupted = true;
    e.outcomeUnknown = true;
    const QStringList posted { QStringLiteral("a1"), QStringLiteral("a2") };

    // Two IDs are already posted, so the part that failed is number 2 + 1 = 3 of 5. The number
    // comes from the length of the list.
    const PublishError partial = e.asPartialThread(posted, 5);
    EXPECT_EQ(partial.message,
        QStringLiteral("Part 3 of 5 failed: Media upload failed. Parts already posted (a1, a2) "
                       "stay live; finish the thread by hand."));
    // Posting the thread again from the start would repeat a1 and a2, so the error becomes final:
    // the retryable flag and the delay are cleared together, while the cause stays as it was.
    EXPECT_FALSE(partial.retryable);
    EXPECT_FALSE(partial.retryAfter.has_value());
    EXPECT_EQ(partial.kind, e.kind);
    EXPECT_EQ(partial.statusCode, e.statusCode);
    EXPECT_EQ(partial.raw, e.raw);
    EXPECT_EQ(partial.uploadInterrupted, e.uploadInterrupted);
    EXPECT_EQ(partial.outcomeUnknown, e.outcomeUnknown);
    EXPECT_TRUE(partial.isPartialThread());
    EXPECT_FALSE(partial.isPartialSeries());

    EXPECT_EQ(e.asResumableThread(posted, 4).message,
        QStringLiteral("Part 3 of 4 failed: Media upload failed. The first 2 part(s) are live; Retry posts the "
                       "rest of the thread."));
    EXPECT_TRUE(e.asResumableThread(posted, 4).isPartialThread());

    // Nothing went out yet: the error is returned unchanged, still retryable.
    EXPECT_EQ(e.asPartialThread({}, 5), e);
    EXPECT_EQ(e.asResumableThread({}, 5), e);
    // With no part live there is nothing that a second attempt could post twice, so the retry may
    // stay allowed.
    EXPECT_TRUE(e.asResumableThread({}, 5).retryable);

    // The series form takes a count, not a list, and zero is no special case: 0 live posts give
    // "Post 1 of 3", and the error is still rewritten and made final. That differs from the thread
    // forms above.
    const PublishError series = e.asResumableSeries(0, 3);
    EXPECT_EQ(series.message,
        QStringLiteral("Post 1 of 3 failed: Media upload failed. The first 0 post(s) are live; "
                       "Retry posts the rest."));
    EXPECT_TRUE(series.isPartialSeries());
    EXPECT_FALSE(series.isPartialThread());

    // A clause that itself holds placeholder-like text comes through as it is.
    EXPECT_EQ(errorWith(QStringLiteral("Server said %1 and %2.")).asResumableSeries(1, 2).message,
        QStringLiteral("Post 2 of 2 failed: Server said %1 and %2. The first 1 post(s) are live; Retry posts "
                       "the rest."));
}

// The match is strict: the word, one space, ASCII digits, " of ", digits and " failed: ", from the
// first character on. The methods that build these messages must keep to that shape, since a
// change of wording there would make their own errors unrecognisable here.
TEST(PublishError, RecognisesPartialMessagesOnlyWhenFinal)
{
    struct Case {
        const char* message;
        bool retryable;
        bool thread;
        bool series;
    };
    // The columns are message, retryable, then the expected answers for thread and series. No row
    // expects both, and the rows cut short at several points cover a text that ends before the
    // prefix does.
    const Case cases[] = {
        { "Part 2 of 4 failed: x", false, true, false },
        { "Part 2 of 4 failed: x", true, false, false }, // a retry will be made: not partly live
        { "Post 10 of 12 failed: x", false, false, true },
        { "part 2 of 4 failed: x", false, false, false }, // case-sensitive
        { " Part 2 of 4 failed: x", false, false, false }, // from the start only
        { "Part two of 4 failed: x", false, false, false }, // digits only
        { "Part 2 of 4 failed:x", false, false, false }, // the space after the colon
        { "Part \xd9\xa2 of 4 failed: x", false, false, false }, // Arabic-Indic digit two is not ASCII
        { "Part 2 of 4 failed: ", false, true, false }, // nothing after the prefix
        { "Part 007 of 12 failed: x", false, true, false }, // leading zeros and two digits
        { "Post 2 of 4 failed: x", true, false, false }, // retryable series
        { "", false, false, false }, // empty
        { "Part", false, false, false }, // the word alone
        { "Part ", false, false, false }, // ends before the number
        { "Part 2", false, false, false }, // ends after the number
        { "Part 2 of 4 failed", false, false, false }, // cut before the colon
        { "Part 2 of 4 failed:", false, false, false }, // cut before the space
        { "Part  2 of 4 failed: x", false, false, false }, // two spaces
        { "Part 2  of 4 failed: x", false, false, false }, // two spaces after the number
        { "Part 2of 4 failed: x", false, false, false }, // no space after the number
        { "Part  of 4 failed: x", false, false, false }, // no number
        { "Part 2 of  failed: x", false, false, false }, // no count
        { "Part 2 of 4failed: x", false, false, false }, // no space after the count
        { "Part 2 of 4 Failed: x", false, false, false }, // case-sensitive word
        { "Part 2 of 4 failed; x", false, false, false }, // a semicolon
        { "Part -2 of 4 failed: x", false, false, false }, // a sign
        { "Part 2 of 4 failed: Part 3 of 4 failed: x", false, true, false }, // repeated
        { "Part 2 of \xef\xbc\x94 failed: x", false, false, false }, // a full-width four is not ASCII
        { "Parts 2 of 4 failed: x", false, false, false }, // another word
        { "Post 2 of 4 failed: Part 3 of 4 failed: x", false, false, true }, // only the beginning counts
    };
    for (const auto& c : cases) {
        const PublishError e = errorWith(QString::fromUtf8(c.message), c.retryable);
        EXPECT_EQ(e.isPartialThread(), c.thread) << c.message;
        EXPECT_EQ(e.isPartialSeries(), c.series) << c.message;
    }
}

TEST(PublishError, UnconfirmedMessageAndTextForms)
{
    EXPECT_EQ(PublishError::unconfirmedMessage(QStringLiteral("Mastodon")),
        QStringLiteral("PELMORA could not confirm this. Check Mastodon before retrying."));
    PublishError e = errorWith(QStringLiteral("Sign in again."));
    e.kind = PublishErrorKind::auth;
    EXPECT_EQ(e.toString(), QStringLiteral("PublishError(auth: Sign in again.)"));

    const AdapterException thrown(e);
    EXPECT_STREQ(thrown.what(), "PublishError(auth: Sign in again.)");
    EXPECT_EQ(thrown.message(), QStringLiteral("Sign in again."));
    EXPECT_EQ(thrown.error(), e);
}

TEST(PublishResult, AllRemoteIdsAndTextForm)
{
    const DateTime at = DateTime::utc(2026, 1, 1);
    const auto thread = PublishResult::ok(at, QStringLiteral("t1"),
        { .threadRemoteIds = { QStringLiteral("t1"), QStringLiteral("t2") },
            .additionalRemoteIds = { QStringLiteral("x"), QStringLiteral("t2") },
            .seriesRemoteIds = { QStringLiteral("s") } });
    // t1 is both the main ID and the first of the thread, and t2 comes in two lists. Each ID is
    // kept once, at its first place: the thread, then the additional ones, then the series.
    EXPECT_EQ(thread.allRemoteIds(),
        (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("x"), QStringLiteral("s") }));
    EXPECT_TRUE(PublishResult::handOff().allRemoteIds().isEmpty());

    struct Case {
        PublishResult result;
        const char* text;
    };
    // A hand-off is named as such even when it has an address. Otherwise a success shows its
    // remote ID, then the address if there is no ID, then empty brackets. A held post gets its own
    // word, and a failure shows its error.
    const Case cases[] = {
        { thread, "PublishResult.ok(t1)" },
        { PublishResult::scheduled(QStringLiteral("h1"), at), "PublishResult.scheduled(h1)" },
        { PublishResult::handOff({ .remoteUrl = QStringLiteral("https://x.example") }),
            "PublishResult.ok(handed off)" },
        { [&] {
             auto r = PublishResult::ok(at, QStringLiteral("id"));
             r.remoteId.reset();
             r.remoteUrl = QStringLiteral("https://x.example/1");
             return r;
         }(),
            "PublishResult.ok(https://x.example/1)" },
        { [&] {
             auto r = PublishResult::ok(at, QStringLiteral("id"));
             r.remoteId.reset();
             return r;
         }(),
            "PublishResult.ok()" },
        { PublishResult::failure(errorWith(QStringLiteral("Down."))),
            "PublishResult.failure(PublishError(network: Down.))" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.toString().toStdString(), c.text);
}

// A result holds its rare fields apart only when it has some, however it was made or read, and reads back
// from its stored form as the same result; a change to a copy's leaves the original as it was.
TEST(PublishResult, RareFieldsAreHeldApartOnlyWhenThereAreSome)
{
    const DateTime at = DateTime::utc(2026, 3, 5, 9, 30);
    struct Case {
        const char* name;
        PublishResult result;
        bool held;
    };
    // What counts is whether a rare field is present, not what it holds: null and an empty list
    // leave nothing to keep, but an empty remark does. The address does not cause extras to be
    // held, although it is passed in the same braces as the rare fields.
    const Case cases[] = {
        { "a plain success", PublishResult::ok(at, QStringLiteral("1"), { .remoteUrl = QStringLiteral("https://x/1") }),
            false },
        { "a success read back", PublishResult::fromJson(parse(R"({"success": true, "remoteId": "1", "handedOff": false,
                "publishedAt": "2026-03-05T09:30:00.000Z", "threadRemoteIds": [], "notice": null})")),
            false },
        { "a hand-off", PublishResult::handOff(), false },
        { "a failure", PublishResult::failure(errorWith(QStringLiteral("Down."))), false },
        { "a failure with nothing live",
            PublishResult::partialFailure(errorWith(QStringLiteral("x")), std::nullopt, std::nullopt), false },
        { "a held post", PublishResult::scheduled(QStringLiteral("h"), at), true },
        { "a remark", PublishResult::ok(at, QStringLiteral("1"), { .notice = QStringLiteral("Note.") }), true },
        { "an empty remark", PublishResult::fromJson(parse(R"({"success": true, "notice": ""})")), true },
        { "a thread read back", PublishResult::fromJson(parse(R"({"success": true, "threadRemoteIds": ["a"]})")),
            true },
        { "a part-published series",
            PublishResult::partialFailure(errorWith(QStringLiteral("x")), QStringLiteral("s1"), std::nullopt,
                { .seriesRemoteIds = { QStringLiteral("s1") }, .resumable = true }),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.extras.holdsValue(), c.held);
        EXPECT_EQ(PublishResult::fromJson(c.result.toJson()), c.result);
    }

    const PublishResult original = PublishResult::ok(
        at, QStringLiteral("t1"), { .threadRemoteIds = { QStringLiteral("t1"), QStringLiteral("t2") } });
    PublishResult changed = original;
    // edit() has to give the copy rare fields of its own before the change. If the two results
    // still shared them, t3 and the remark would show up in the original too.
    changed.extras.edit().threadRemoteIds.append(QStringLiteral("t3"));
    changed.extras.edit().notice = QStringLiteral("Note.");
    EXPECT_EQ(original.extras->threadRemoteIds, (QStringList { QStringLiteral("t1"), QStringLiteral("t2") }));
    EXPECT_FALSE(original.extras->notice);
    EXPECT_EQ(
        changed.allRemoteIds(), (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3") }));
    EXPECT_NE(changed, original);
}

TEST(ValidationIssues, FiltersAndOrder)
{
    const ValidationIssues issues {
        { IssueSeverity::info, QStringLiteral("title.derived"), QStringLiteral("A title was made."), std::nullopt },
        { IssueSeverity::error, QStringLiteral("text.too_long"), QStringLiteral("Too long."), QStringLiteral("text") },
        { IssueSeverity::warning, QStringLiteral("media.dropped"), QStringLiteral("One dropped."),
            QStringLiteral("media") },
        { IssueSeverity::error, QStringLiteral("poll.too_many"), QStringLiteral("Too many."), QStringLiteral("poll") },
    };
    EXPECT_TRUE(hasErrors(issues));
    EXPECT_FALSE(hasErrors({ issues[0], issues[2] }));
    EXPECT_EQ(errors(issues), (ValidationIssues { issues[1], issues[3] }));
    EXPECT_EQ(warnings(issues), (ValidationIssues { issues[2] }));
    // Sorting is by severity and stable: the errors at 1 and 3 keep their order, then comes the
    // warning at 2 and last the info at 0.
    EXPECT_EQ(mostSevereFirst(issues), (ValidationIssues { issues[1], issues[3], issues[2], issues[0] }));
    EXPECT_EQ(issues[1].toString(), QStringLiteral("[error] text.too_long: Too long."));
}

} // namespace
} // namespace pelmora
