/*
 * Checks the JSON form, equality and hashing of the two records, and what present() makes of a
 * state. goldenCases() pairs fixture files with states built by hand, so the writer and the reader
 * are each held against something neither of them produced. running() is the baseline which many
 * tests copy and change in one or two fields. The fixtures are read from the directory named at
 * compile time by PELMORA_LIVE_ACTIVITY_FIXTURES, so a change of the wire form means changing
 * files and hand-built states together.
 */
#include "live_activity.h"
#include "presentation.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelmora::live_activity;

namespace {

// Returns the file's bytes less one trailing newline, because the callers compare them byte for
// byte with toJson(), whose output has none. A file that can't be opened gives an empty array,
// which the golden test turns into a failure of its own.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(PELMORA_LIVE_ACTIVITY_FIXTURES "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

// An unpaused run at 420 thousandths with failedLabel left absent. It must stay equal to
// one_network.json: the first golden case and the test of ignored keys both compare the two, so a
// value changed here has to change in the fixture as well.
ContentState running()
{
    ContentState state;
    state.phase = QStringLiteral("posting");
    state.label = QStringLiteral("Posting 1 of 1");
    state.shortLabel = QStringLiteral("0/1");
    state.pausedLabel = QStringLiteral("Paused. 0 of 1 posted. Open PELMORA to finish.");
    state.pausedShortLabel = QStringLiteral("0/1");
    state.stageLabel = QStringLiteral("Uploading the photo");
    state.network = QStringLiteral("Bluesky");
    state.permille = 420;
    state.paused = false;
    // Unix time 1767225600.25 less 978307200. The quarter second has an exact binary form, so the
    // value survives text and back and can be compared with plain equality.
    state.updatedAt = 788918400.25;
    return state;
}

// `file` is not owned; the string literals used for it last as long as the program.
struct GoldenCase {
    const char* file;
    ContentState state;
};

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    cases.push_back({ "one_network.json", running() });

    ContentState thirty;
    thirty.phase = QStringLiteral("posting");
    thirty.label = QStringLiteral("Posting 14 of 30");
    thirty.shortLabel = QStringLiteral("11/30");
    thirty.pausedLabel = QStringLiteral("Paused. 11 of 30 posted. Open PELMORA to finish.");
    thirty.pausedShortLabel = QStringLiteral("11/30");
    thirty.stageLabel = QStringLiteral("Posting to Mastodon");
    thirty.network = QStringLiteral("Mastodon");
    thirty.permille = 433;
    thirty.failedLabel = QStringLiteral("2 failed");
    thirty.paused = false;
    thirty.updatedAt = 788918460.0;
    cases.push_back({ "thirty_networks.json", thirty });

    // One text fills label, pausedLabel and stageLabel, so this case can't tell those three keys
    // apart; running() has a different text in each.
    const QString pausedText = QStringLiteral("Paused. 3 of 5 posted. Open PELMORA to finish.");
    ContentState paused;
    paused.phase = QStringLiteral("paused");
    paused.label = pausedText;
    paused.shortLabel = QStringLiteral("3/5");
    paused.pausedLabel = pausedText;
    paused.pausedShortLabel = QStringLiteral("3/5");
    paused.stageLabel = pausedText;
    paused.network = QStringLiteral("Nostr");
    paused.permille = 600;
    paused.paused = true;
    paused.updatedAt = 788918520.5;
    cases.push_back({ "paused.json", paused });

    const QString summary = QStringLiteral("Posted to 2 of 3 networks. 1 failed.");
    // Mixes the two kinds of optional in one object: stageLabel and network stay absent between
    // fields that are present.
    ContentState failed;
    failed.phase = QStringLiteral("partlyDone");
    failed.label = summary;
    failed.shortLabel = QStringLiteral("2/3");
    failed.pausedLabel = summary;
    failed.pausedShortLabel = QStringLiteral("2/3");
    failed.permille = 1000;
    failed.failedLabel = QStringLiteral("1 failed");
    failed.paused = false;
    failed.updatedAt = 788918580.125;
    cases.push_back({ "failed.json", failed });

    // Nothing in the record marks it as stale, since staleness is an argument of present(). For
    // the codec this is an ordinary waiting state, 400 seconds older than the 788918400 of the
    // next case.
    ContentState stale;
    stale.phase = QStringLiteral("waiting");
    stale.label = QStringLiteral("YouTube is processing");
    stale.shortLabel = QStringLiteral("1/2");
    stale.pausedLabel = QStringLiteral("Paused. 1 of 2 posted. Open PELMORA to finish.");
    stale.pausedShortLabel = QStringLiteral("1/2");
    stale.stageLabel = QStringLiteral("Waiting for YouTube");
    stale.network = QStringLiteral("YouTube");
    stale.permille = 750;
    stale.paused = false;
    stale.updatedAt = 788918000.0;
    cases.push_back({ "stale.json", stale });

    // No optional is touched here, so all five stay absent; the null test below relies on this
    // fixture for the same reason.
    ContentState absent;
    absent.phase = QStringLiteral("preparing");
    absent.label = QStringLiteral("Posting");
    absent.shortLabel = QStringLiteral("0/2");
    absent.pausedLabel = QStringLiteral("Posting");
    absent.pausedShortLabel = QStringLiteral("0/2");
    absent.updatedAt = 788918400.0;
    cases.push_back({ "optionals_absent.json", absent });

    // Present but empty or zero: still written, still read as present. Before 2001 is a negative time.
    ContentState empty;
    empty.phase = QStringLiteral("posting");
    empty.label = QStringLiteral("Posting 2 of 4");
    empty.shortLabel = QStringLiteral("1/4");
    empty.pausedLabel = QStringLiteral("Paused. 1 of 4 posted. Open PELMORA to finish.");
    empty.pausedShortLabel = QStringLiteral("1/4");
    // A null QString equals an empty one in Qt, so reading back "" still matches. What the case
    // pins down is that the optional itself is present.
    empty.stageLabel = QString();
    empty.network = QStringLiteral("Matrix");
    empty.permille = 0;
    empty.failedLabel = QString();
    empty.paused = false;
    empty.updatedAt = -1.5;
    cases.push_back({ "optionals_present_empty.json", empty });
    return cases;
}

} // namespace

// ---- the wire form ----

TEST(LiveActivityContentState, GoldenFixturesAreExactlyWhatIsWrittenAndReadBack)
{
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.file);
        const QByteArray golden = fixture(c.file);
        // A missing fixture stops here with a clear cause instead of a confusing mismatch against
        // empty bytes.
        ASSERT_FALSE(golden.isEmpty());
        EXPECT_EQ(c.state.toJson(), golden);
        const ContentState read = ContentState::fromJson(golden);
        EXPECT_EQ(read, c.state);
        // Hashes can be compared only under the same seed, so both calls take 7.
        EXPECT_EQ(qHash(read, 7), qHash(c.state, 7));
    }
}

TEST(LiveActivityContentState, AbsentOptionalsAreNeitherWrittenNorInventedAndNullReadsAsAbsent)
{
    const QByteArray absent = fixture("optionals_absent.json");
    // The quotes belong to the search: a bare paused would also be found inside pausedLabel and
    // pausedShortLabel.
    for (const char* key : { "stageLabel", "network", "permille", "failedLabel", "paused" })
        EXPECT_FALSE(absent.contains(QByteArray(QByteArray("\"") + key + "\""))) << key;

    const ContentState nulls = ContentState::fromJson(
        R"({"phase":"preparing","label":"Posting","shortLabel":"0/2","pausedLabel":"Posting","pausedShortLabel":"0/2",
            "stageLabel":null,"network":null,"permille":null,"failedLabel":null,"paused":null,"updatedAt":788918400})");
    EXPECT_EQ(nulls, ContentState::fromJson(absent));
    // The input had nulls and a line break between members. Getting the golden bytes back shows
    // that a null is dropped on writing and that whitespace leaves no trace.
    EXPECT_EQ(nulls.toJson(), absent);
}

TEST(LiveActivityContentState, KeysOutsideTheListAreIgnoredAndKeysAreCaseSensitive)
{
    QByteArray withExtras = fixture("one_network.json");
    // Position 1 is just behind the opening brace, and the inserted text ends in a comma, so the
    // original first member follows it correctly. "Permille" and "PAUSED" differ from real keys
    // only in case; if "PAUSED" were matched, its text value would be a mistyped optional and
    // decoding would fail.
    withExtras.insert(
        1, R"("headline":"Posting to Bluesky","postId":"p1","networks":[{"id":"a1"}],"Permille":5,"PAUSED":"yes",)");
    EXPECT_EQ(ContentState::fromJson(withExtras), running());
}

TEST(LiveActivityContentState, ARequiredKeyMissingNullOrMistypedIsADecodingError)
{
    // This fixture has every key of the record, which edited() needs: it looks up the member
    // without a fallback, so a key listed in the cases below must occur in the file.
    const QByteArray golden = fixture("thirty_networks.json");
    // The fixture with one member's value replaced, or the member left out.
    const auto edited = [&](const char* key, const QByteArray& replacement) {
        QByteArray json = golden;
        // The opening quote and the colon make the match exact: "label": is not found inside
        // "shortLabel":, nor "paused": at "pausedLabel":.
        const QByteArray member = QByteArray("\"") + key + "\":";
        const qsizetype at = json.indexOf(member);
        qsizetype end = at + member.size();
        // The member's value runs to the next comma or the closing brace (no value here holds either).
        while (json[end] != ',' && json[end] != '}')
            ++end;
        // To leave a key out, an unknown member takes its place, so the commas around it stay
        // valid and the missing key is the only possible complaint. Otherwise just the value
        // changes: with 1e40, "permille":433 becomes "permille":1e40.
        json.replace(at, end - at, replacement.isEmpty() ? QByteArray("\"x-removed\":0") : member + replacement);
        return json;
    };
    struct Case {
        const char* key;
        QByteArray value; // empty: the key is left out
    };
    // The numeric failures have different causes: 43.3 is not whole, 1e40 is beyond qint64 and
    // "433" is text. The true for permille and the 0 for paused check that booleans and numbers
    // are not converted into one another.
    const Case cases[] = {
        { "phase", {} },
        { "label", {} },
        { "shortLabel", {} },
        { "pausedLabel", {} },
        { "pausedShortLabel", {} },
        { "updatedAt", {} },
        { "phase", "null" },
        { "pausedShortLabel", "null" },
        { "updatedAt", "null" },
        { "label", "7" },
        { "shortLabel", "[\"11/30\"]" },
        { "pausedLabel", "false" },
        { "updatedAt", "\"788918460\"" },
        { "updatedAt", "{}" },
        // The optionals: absent is fine, another type is not.
        { "stageLabel", "12" },
        { "network", "true" },
        { "permille", "\"433\"" },
        { "permille", "43.3" },
        { "permille", "1e40" },
        { "permille", "true" },
        { "failedLabel", "2" },
        { "paused", "0" },
        { "paused", "\"false\"" },
    };
    for (const Case& c : cases) {
        const QByteArray json = edited(c.key, c.value);
        SCOPED_TRACE(json.toStdString());
        // Caught by hand because the message is examined too: it must name the offending key.
        // ADD_FAILURE is reached only when nothing was thrown, and an exception of another type
        // leaves the test and is reported by GoogleTest.
        try {
            (void)ContentState::fromJson(json);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.key))) << error.what();
        }
    }
}

TEST(LiveActivityContentState, NumbersReadAsTheirPlatformTypes)
{
    // Ends in a comma, so that a case's members and a closing brace complete the object.
    const QByteArray base
        = R"({"phase":"posting","label":"L","shortLabel":"0/1","pausedLabel":"P","pausedShortLabel":"0/1",)";
    struct Case {
        QByteArray members;
        std::optional<qint64> permille;
        double updatedAt;
    };
    // 3.5e2 must read as 350, and -978307200 is the Unix epoch counted from 2001.
    const Case cases[] = {
        { R"("permille":500,"updatedAt":3)", 500, 3.0 },
        // A whole number written with a fraction is the same number.
        { R"("permille":500.0,"updatedAt":3.5e2)", 500, 350.0 },
        // Out of the shown range, but a number: the views clamp it.
        { R"("permille":-20,"updatedAt":-978307200)", -20, -978307200.0 },
        { R"("permille":1500,"updatedAt":0.001)", 1500, 0.001 },
    };
    for (const Case& c : cases) {
        const ContentState state = ContentState::fromJson(QByteArray(base + c.members + "}"));
        SCOPED_TRACE(c.members.toStdString());
        EXPECT_EQ(state.permille, c.permille);
        EXPECT_EQ(state.updatedAt, c.updatedAt);
    }
    // Unix time less the seconds from 1970 to 2001.
    EXPECT_EQ(ContentState::updatedAtOfUnixMs(978307200000), 0.0);
    // 1767225600250 / 1000 - 978307200 is 788918400.25, the time used in running(). Each step is
    // exact in a double, so no tolerance is needed.
    EXPECT_EQ(ContentState::updatedAtOfUnixMs(1767225600250), 788918400.25);
}

TEST(LiveActivityContentState, TextThatIsNoObjectIsADecodingError)
{
    // Covers empty input, valid JSON whose top level is not an object, an object cut off after its
    // first key, and 100000 nested arrays, which must end in the same error as the short texts.
    for (const QByteArray& text : { QByteArray(), QByteArray("null"), QByteArray("[]"), QByteArray("\"phase\""),
             QByteArray("{\"phase\":"), QByteArray(QByteArray(100000, '[') + QByteArray(100000, ']')) }) {
        // Only the first 40 bytes go into the trace, as the nested text is 200000 bytes long.
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_THROW((void)ContentState::fromJson(text), DecodingError);
        EXPECT_THROW((void)PublishActivityAttributes::fromJson(text), DecodingError);
    }
}

TEST(LiveActivityContentState, TextsKeepEveryCharacter)
{
    // The label mixes a leading U+FEFF, quotes, a backslash, a newline and a character that takes
    // two UTF-16 units; failedLabel ends in U+2028. Only the round trip is checked, not how the
    // writer escapes them.
    ContentState state = running();
    state.label = QStringLiteral("\uFEFFPosting \"Spring\" \\ sale\n to 🦋 and Mastodon");
    state.failedLabel = QStringLiteral("1 failed\u2028");
    EXPECT_EQ(ContentState::fromJson(state.toJson()), state);
}

// ---- equality and hashing ----

TEST(LiveActivityContentState, EqualityAndHashingGoOverEveryFieldAndTellAbsentFromEmpty)
{
    const ContentState base = running();
    std::vector<ContentState> others;
    // Applies one change to a fresh copy of the base, so each entry in `others` differs from it in
    // a single field and a field left out of equality or hashing shows up by itself.
    const auto changed = [&](auto change) {
        ContentState other = base;
        change(other);
        others.push_back(other);
    };
    changed([](ContentState& s) { s.phase = QStringLiteral("waiting"); });
    changed([](ContentState& s) { s.label = QStringLiteral("Posting 2 of 2"); });
    changed([](ContentState& s) { s.shortLabel = QStringLiteral("1/1"); });
    changed([](ContentState& s) { s.pausedLabel = QStringLiteral("Paused."); });
    changed([](ContentState& s) { s.pausedShortLabel = QStringLiteral("1/1"); });
    changed([](ContentState& s) { s.stageLabel.reset(); });
    changed([](ContentState& s) { s.stageLabel = QString(); });
    changed([](ContentState& s) { s.network.reset(); });
    changed([](ContentState& s) { s.permille.reset(); });
    changed([](ContentState& s) { s.permille = 0; });
    changed([](ContentState& s) { s.failedLabel = QString(); });
    changed([](ContentState& s) { s.paused.reset(); }); // absent is not the same as false
    changed([](ContentState& s) { s.paused = true; });
    // Near 788918400 neighbouring doubles lie about 0.0000001 apart, so a millisecond is a real
    // difference and is not rounded away.
    changed([](ContentState& s) { s.updatedAt += 0.001; });
    QSet<size_t> hashes { qHash(base, 11) };
    for (const ContentState& other : others) {
        SCOPED_TRACE(other.toJson().toStdString());
        EXPECT_NE(other, base);
        hashes.insert(qHash(other, 11));
    }
    // The set drops duplicates, so the 14 changed states and the base must give 15 different
    // hashes. This also separates the changed states from one another, for instance an absent
    // stageLabel from an empty one.
    EXPECT_EQ(hashes.size(), qsizetype(others.size() + 1));

    // The same fields are the same state, whatever their history; so are the instants 0 and -0.
    ContentState a = ContentState::fromJson(fixture("optionals_absent.json"));
    ContentState b = a;
    b.stageLabel = QStringLiteral("x");
    b.stageLabel.reset();
    // The two zeros compare equal but differ in their bits. A hash taken over the raw bits would
    // give equal states different hashes and break lookups in hashed containers.
    a.updatedAt = 0.0;
    b.updatedAt = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 3), qHash(b, 3));
    // Order matters: the same texts in two fields swapped are another state.
    ContentState swapped = base;
    // A hash that combined the fields without regard to order, by plain xor for example, would
    // come out the same here.
    std::swap(swapped.label, swapped.pausedLabel);
    EXPECT_NE(qHash(swapped, 5), qHash(base, 5));
}

// ---- the attributes ----

TEST(LiveActivityAttributes, AreAnObjectWithTheSingleKeyPostId)
{
    const QByteArray golden = fixture("attributes.json");
    const PublishActivityAttributes attributes { QStringLiteral("0190f5a2-7c1e-7b3a-9d4f-2a6b8c0e1f35") };
    EXPECT_EQ(attributes.toJson(), golden);
    EXPECT_EQ(PublishActivityAttributes::fromJson(golden), attributes);
    EXPECT_EQ(PublishActivityAttributes::fromJson(R"({"postId":"p1","phase":"posting"})").postId, QStringLiteral("p1"));
    // The last entry differs from the real key only in case and therefore counts as missing.
    for (const char* bad : { "{}", R"({"postId":null})", R"({"postId":7})", R"({"postid":"p1"})" })
        EXPECT_THROW((void)PublishActivityAttributes::fromJson(bad), DecodingError) << bad;
}

// ---- what the views show ----

TEST(LiveActivityPresentation, ShowsWhatTheTableGivesRunningPausedAndStale)
{
    ContentState state = running();
    // running() has no failure, so one is added to let every row check the failure line, the stale
    // rows included.
    state.failedLabel = QStringLiteral("1 failed");
    ContentState pausedState = state;
    pausedState.paused = true;

    struct Case {
        const char* name;
        ContentState state;
        bool stale;
        Mark mark;
        Mark ringMark;
        QString headline;
        QString count;
        std::optional<double> arc;
        std::optional<QString> stage;
        std::optional<qint64> bar;
    };
    const Mark plane { QStringLiteral("paperplane.fill"), Tint::accent };
    // A paused state that is not stale changes only its marks and keeps label, count, arc, stage
    // and bar. Staleness switches to the paused texts and drops arc, stage and bar, and it gives
    // the same result whether or not the state says paused.
    const Case cases[] = {
        { "running", state, false, plane, plane, state.label, state.shortLabel, 0.42, state.stageLabel, 420 },
        { "paused", pausedState, false, { QStringLiteral("pause.circle.fill"), Tint::orange },
            { QStringLiteral("pause.fill"), Tint::orange }, state.label, state.shortLabel, 0.42, state.stageLabel,
            420 },
        { "stale", state, true, { QStringLiteral("pause.circle.fill"), Tint::orange },
            { QStringLiteral("pause.fill"), Tint::orange }, state.pausedLabel, state.pausedShortLabel, std::nullopt,
            std::nullopt, std::nullopt },
        { "paused and stale", pausedState, true, { QStringLiteral("pause.circle.fill"), Tint::orange },
            { QStringLiteral("pause.fill"), Tint::orange }, state.pausedLabel, state.pausedShortLabel, std::nullopt,
            std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Presentation shown = present(c.state, c.stale);
        EXPECT_EQ(shown.mark, c.mark);
        EXPECT_EQ(shown.ringMark, c.ringMark);
        // The table has no column for the pause; it follows from the expected tint, which is
        // orange exactly in the paused and stale rows.
        EXPECT_EQ(shown.effectivePause, c.mark.tint == Tint::orange);
        EXPECT_EQ(shown.headline, c.headline);
        EXPECT_EQ(shown.count, c.count);
        // Exact equality holds because 420 and 1000 are exact doubles and their quotient rounds to
        // the same double as the literal 0.42.
        EXPECT_EQ(shown.arcFraction, c.arc);
        EXPECT_EQ(shown.stageLine, c.stage);
        EXPECT_EQ(shown.progressValue, c.bar);
        // The failure line and badge show in every case.
        EXPECT_EQ(shown.failureLine, QStringLiteral("1 failed"));
        EXPECT_TRUE(shown.failureBadge());
    }
}

TEST(LiveActivityPresentation, TheArcAndTheBarFollowPermille)
{
    struct Case {
        std::optional<qint64> permille;
        std::optional<double> arc;
        std::optional<qint64> bar;
    };
    // The arc is clamped while the bar is not: 2500 draws a full circle yet hands 2500 on, and -30
    // draws no arc yet hands on -30. Absent and 0 differ only in the bar.
    const Case cases[] = {
        { std::nullopt, std::nullopt, std::nullopt }, // no arc, no bar
        { 0, std::nullopt, 0 }, // no arc, an empty bar
        { 1, 0.001, 1 },
        { 1000, 1.0, 1000 }, // a full circle
        { 2500, 1.0, 2500 }, // drawn as a full circle
        { -30, std::nullopt, -30 },
    };
    for (const Case& c : cases) {
        ContentState state = running();
        state.permille = c.permille;
        // -99999 merely labels the row without permille in the trace.
        SCOPED_TRACE(c.permille.value_or(-99999));
        const Presentation shown = present(state, false);
        EXPECT_EQ(shown.arcFraction, c.arc);
        EXPECT_EQ(shown.progressValue, c.bar);
    }
}

TEST(LiveActivityPresentation, AnAbsentPauseIsNotPausedAndAnEmptyFailureShowsNothing)
{
    ContentState state = running();
    state.paused.reset();
    // Both labels are present but empty, and present() treats them differently: the failure line
    // disappears, the stage line remains.
    state.failedLabel = QString();
    state.stageLabel = QString();
    const Presentation shown = present(state, false);
    EXPECT_FALSE(shown.effectivePause);
    EXPECT_EQ(shown.mark.symbol, QStringLiteral("paperplane.fill"));
    EXPECT_EQ(shown.failureLine, std::nullopt);
    EXPECT_FALSE(shown.failureBadge());
    // An empty stage still counts as present.
    EXPECT_EQ(shown.stageLine, QString());
    state.stageLabel.reset();
    state.failedLabel.reset();
    EXPECT_EQ(present(state, false).stageLine, std::nullopt);
    EXPECT_EQ(present(state, false).failureLine, std::nullopt);
}
