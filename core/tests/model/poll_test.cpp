/*
 * Checks how polls and artwork details are read from JSON, written back, compared and copied.
 * Small helpers parse a literal and pass it to the type's reader, and many tests compare the
 * dumped text exactly, so key order and left-out keys count as much as values. Reading is lenient
 * in one place and strict in another: an unknown poll kind or maturity falls back to a default,
 * while a wrong type under the other keys tested stops with a full sentence.
 */
#include "model/poll.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::readFailure;

// The text must be valid JSON, since it is parsed before the poll reader sees it.
PostPoll pollOf(const char* json)
{
    return PostPoll::fromJson(Json::parse(json));
}

ArtworkDetails artworkOf(const char* json)
{
    return ArtworkDetails::fromJson(Json::parse(json));
}

TEST(PollJson, FixtureRoundTripsByteForByte)
{
    const std::string stored = testing::readModelFixture(QStringLiteral("polls.json"));
    // With an empty fixture the comparison below could hold without a single poll being read.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(testing::rewriteFixtureList(stored,
                  [](const Json& j) {
                      // The pair is rebuilt with "poll" before "artwork", because the result is
                      // compared with the stored file byte for byte.
                      return Json { { "poll", PostPoll::fromJson(j.at("poll")).toJson() },
                          { "artwork", ArtworkDetails::fromJson(j.at("artwork")).toJson() } };
                  }),
        stored);
}

TEST(PostPoll, QuizKeepsAnswersAsTypedAndCleansOnRequest)
{
    const PostPoll quiz { { QStringLiteral("  "), QStringLiteral(" padded  "), QStringLiteral("normal") },
        PollKind::quiz, 2 };
    EXPECT_EQ(quiz.toJson().dump(), R"({"options":["  "," padded  ","normal"],"kind":"quiz","correctIndex":2})");
    // Cleaning trims the answers and drops the blank one, which leaves "padded" at 0 and "normal"
    // at 1. The correct index 2 counts the typed list, so it would point past the end of the
    // cleaned one and must not be used with it.
    EXPECT_EQ(quiz.cleanOptions(), (QStringList { QStringLiteral("padded"), QStringLiteral("normal") }));
    EXPECT_EQ(quiz.options[*quiz.correctIndex], QStringLiteral("normal")); // the index names the answer as typed
    EXPECT_EQ(PostPoll::fromJson(quiz.toJson()), quiz);
}

TEST(PollJson, ReadingDefaultsAndFallbacks)
{
    EXPECT_EQ(pollOf("{}"), PostPoll());
    // A key stored as null reads the same as a missing key.
    EXPECT_EQ(pollOf(R"({"options":null,"kind":null,"correctIndex":null,"explanation":null,"imageOptions":null})"),
        PostPoll());
    EXPECT_EQ(artworkOf("{}"), ArtworkDetails());
    // The three artwork keys are written even at their defaults. disallowAiTraining starts as
    // true, so a reader that took a missing key for false would turn it off in records that never
    // mentioned it.
    EXPECT_EQ(
        artworkOf("{}").toJson().dump(), R"({"maturity":"general","aiGenerated":false,"disallowAiTraining":true})");

    // The kind is matched with its exact case, and a number in its place falls back to poll
    // instead of failing.
    const std::pair<const char*, PollKind> kinds[] = {
        { R"({"kind":"quiz"})", PollKind::quiz },
        { R"({"kind":"survey"})", PollKind::poll },
        { R"({"kind":"Quiz"})", PollKind::poll },
        { R"({"kind":1})", PollKind::poll },
    };
    for (const auto& [json, kind] : kinds)
        EXPECT_EQ(pollOf(json).kind, kind) << json;
    // A list holding "adult" is not unwrapped; it falls back to general like an unknown word.
    const std::pair<const char*, ArtworkMaturity> maturities[] = {
        { R"({"maturity":"adult"})", ArtworkMaturity::adult },
        { R"({"maturity":"mature"})", ArtworkMaturity::mature },
        { R"({"maturity":"explicit"})", ArtworkMaturity::general },
        { R"({"maturity":["adult"]})", ArtworkMaturity::general },
    };
    for (const auto& [json, maturity] : maturities)
        EXPECT_EQ(artworkOf(json).maturity, maturity) << json;

    EXPECT_EQ(
        pollOf(R"({"imageOptions":true})").toJson().dump(), R"({"options":[],"kind":"poll","imageOptions":true})");
    // imageOptions is written only when true, so an explicit false disappears on rewriting, and so
    // does the unknown key "extra".
    EXPECT_EQ(pollOf(R"({"imageOptions":false,"extra":1})").toJson().dump(), R"({"options":[],"kind":"poll"})");
}

TEST(PollJson, BadInput)
{
    // Nothing is converted here: 2.0 is refused although its value is whole, and the text "2" is
    // refused too. Items are counted from 1 in the messages, so the number at index 1 of ["a",2]
    // is reported as item 2.
    const std::pair<const char*, const char*> polls[] = {
        { R"({"correctIndex":2.0})",
            "Could not read a poll: the key \"correctIndex\" must be a whole number, but it is a number with a "
            "fraction." },
        { R"({"correctIndex":"2"})",
            "Could not read a poll: the key \"correctIndex\" must be a whole number, but it is text." },
        { R"({"explanation":false})",
            "Could not read a poll: the key \"explanation\" must be text, but it is true or false." },
        { R"({"imageOptions":"true"})",
            "Could not read a poll: the key \"imageOptions\" must be true or false, but it is text." },
        { R"({"options":"a"})", "Could not read a poll: the key \"options\" must be a list, but it is text." },
        { R"({"options":["a",2]})",
            "Could not read a poll: the key \"options\" must hold only text, but its item 2 is a whole number." },
    };
    // The capture copies the structured binding into an ordinary variable, which compiles even
    // where capturing a binding directly is refused.
    for (const auto& [json, message] : polls)
        EXPECT_EQ(readFailure([text = json] { pollOf(text); }), message) << json;
    const std::pair<const char*, const char*> artworks[] = {
        { R"({"aiGenerated":1})",
            "Could not read the artwork details: the key \"aiGenerated\" must be true or false, but it is a whole "
            "number." },
        { R"({"disallowAiTraining":"no"})",
            "Could not read the artwork details: the key \"disallowAiTraining\" must be true or false, but it is "
            "text." },
    };
    for (const auto& [json, message] : artworks)
        EXPECT_EQ(readFailure([text = json] { artworkOf(text); }), message) << json;
}

TEST(PostPoll, EqualityAndHash)
{
    const PostPoll a { { QStringLiteral("a"), QStringLiteral("b") } };
    const PostPoll b { { QStringLiteral("b"), QStringLiteral("a") } };
    EXPECT_NE(a, b); // order of answers matters
    EXPECT_EQ(a, (PostPoll { { QStringLiteral("a"), QStringLiteral("b") } }));
    // Equal polls must hash alike, or a hash lookup would miss an equal key.
    EXPECT_EQ(qHash(a), qHash(PostPoll { { QStringLiteral("a"), QStringLiteral("b") } }));
    // A text present in the last field makes the poll differ from one where that field is unset,
    // even with the same answers and kind.
    EXPECT_NE(a,
        (PostPoll { { QStringLiteral("a"), QStringLiteral("b") }, PollKind::poll, std::nullopt, QStringLiteral("") }));
}

TEST(ArtworkDetails, CopyWith)
{
    const ArtworkDetails d;
    const ArtworkDetails changed = d.copyWith({ .maturity = ArtworkMaturity::adult, .disallowAiTraining = false });
    // The fields are positional: maturity, aiGenerated, disallowAiTraining. The untouched
    // aiGenerated stays false here and is the one field changed in the next copy.
    EXPECT_EQ(changed, (ArtworkDetails { ArtworkMaturity::adult, false, false }));
    EXPECT_EQ(changed.copyWith({ .aiGenerated = true }), (ArtworkDetails { ArtworkMaturity::adult, true, false }));
    EXPECT_EQ(d.copyWith({}), d);
    EXPECT_EQ(qHash(changed), qHash(ArtworkDetails { ArtworkMaturity::adult, false, false }));
}

} // namespace
} // namespace pelmora
