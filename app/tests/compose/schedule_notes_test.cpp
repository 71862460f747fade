/*
 * Checks the notes shown for a scheduled post: who publishes it, what the device must do, and
 * which sign-ins or times stand in the way. Each test arranges accounts, networks, sign-in
 * statuses and switches in the fixture, builds a post, and then runs two steps: the facts are
 * gathered for each target, and the notes are made from those facts. The fixture's fields are read
 * at the moment of the call, so they have to be set before it. Most expectations are whole
 * sentences, which makes the wording, the grammar and the order of the notes part of what is
 * tested.
 */
#include "ui/compose/schedule_notes.h"

#include "adapters/adapter_registry.h"
#include "model/post.h"
#include "state/time_formatting.h"
#include "text/variant_resolver.h"
#include "widgets/icons.h"

#include "composer_test_support.h"
#include "node_script.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace schedule_notes_test {

using namespace std::chrono_literals;
using testing::composerAccount;

// GoogleTest prints a std::string as readable text, so a failed sentence can be compared by eye.
std::string str(const QString& s)
{
    return s.toStdString();
}

/// A test network whose sign-in policy the test sets.
class NoteNetwork : public testing::StoryAdapter {
public:
    using StoryAdapter::StoryAdapter;
    // Read again on each query, so a test can change it after the network was registered. It
    // applies to all accounts of the network alike.
    SignInPolicy policy;
    SignInPolicy signInPolicyFor(const ConnectedAccount&) const override { return policy; }
};

// The sentence for a desktop with the tray on and no periodic task, which are the fixture's
// defaults. It starts in lower case because it usually follows a name, as in "Delta: keep PELMORA
// running".
const QString kDesktopWords
    = QStringLiteral("keep PELMORA running (it stays in the tray when you close the window) and it goes out on time.");

// Three networks that hold scheduled posts (Alpha, Beta, Gamma), two that keep them on the device (Delta,
// Zeta) and a hand-off network (Echo), in Berlin, on a fixed now.
class ScheduleNotesTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so what one test changes in accounts, policies or
    // statuses does not reach the next.
    void SetUp() override
    {
        registry = std::make_shared<AdapterRegistry>();
        for (const auto& [id, name, holds] :
            { std::tuple { "alpha", "Alpha", true }, { "beta", "Beta", true }, { "gamma", "Gamma", true },
                { "delta", "Delta", false }, { "zeta", "Zeta", false }, { "echo", "Echo", false } }) {
            auto network = std::make_shared<NoteNetwork>(QString::fromLatin1(id), QString::fromLatin1(name));
            network->desc.holdsSchedules = holds;
            // The map and the registry are given the same object. Tests reach it through the map
            // to set a policy or a validator, and the code under test meets that change through
            // the registry.
            networks.insert(QString::fromLatin1(id), network);
            registry->register_(network);
        }
        // The one-letter ids are what the tests pass to post(). Echo's account is the only one
        // here with the hand-off tier.
        accounts = { composerAccount(QStringLiteral("a"), QStringLiteral("alpha")),
            composerAccount(QStringLiteral("b"), QStringLiteral("beta")),
            composerAccount(QStringLiteral("c"), QStringLiteral("gamma")),
            composerAccount(QStringLiteral("d"), QStringLiteral("delta")),
            composerAccount(QStringLiteral("z"), QStringLiteral("zeta")),
            composerAccount(QStringLiteral("e"), QStringLiteral("echo"), true, PlatformTier::handoff) };
    }

    // Hands out a reference so that a test can switch an account on or off in place. Appending to
    // the list may move its elements, so the reference should not be kept across that. An unknown
    // id throws, which GoogleTest reports as a failure of the test instead of letting a typing
    // mistake pass.
    ConnectedAccount& account(const QString& id)
    {
        for (ConnectedAccount& a : accounts) {
            if (a.id == id)
                return a;
        }
        throw std::logic_error("no such account in the test");
    }

    /// A post to the accounts, due `ahead` from now; `own` gives some targets their own time.
    Post post(
        const QStringList& accountIds, std::chrono::seconds ahead = 2h, const QHash<QString, DateTime>& own = {}) const
    {
        // With the default of two hours the post is due at 12:00 on the fixed day, well outside
        // the night. An empty list of accounts gives a post without targets, which some tests use
        // on purpose.
        Post p;
        p.id = QStringLiteral("preview");
        p.text = QStringLiteral("Hello");
        p.createdAt = now;
        p.updatedAt = now;
        p.status = PostStatus::scheduled;
        p.scheduledAt = now.add(ahead);
        for (const QString& id : accountIds) {
            PostTarget target;
            target.accountId = id;
            // Only targets named in `own` get an override; the others follow the time of the post.
            // Targets keep the order of the ids, so tests can reach them by position.
            if (own.contains(id))
                target.overrides.edit().scheduledAt = own.value(id);
            p.targets.append(target);
        }
        return p;
    }

    // Gathers the facts for each target from the fixture's present state. Nothing is cached here,
    // so a test may change a switch and call it again with the same post.
    QList<ScheduleNoteTarget> targetsOf(const Post& p) const
    {
        const VariantResolver resolver(ResolverOptions {});
        return scheduleNoteTargets(
            accounts, [this](const ConnectedAccount& a) { return automatic.contains(a.id); }, delegateSchedules, now, p,
            *registry, resolver, statuses);
    }

    // Runs both steps, first the targets and then the notes, against the fixed `now`. Only the
    // device is a parameter; the tray and timer switches come from the fields.
    QList<ScheduleNote> notesOf(const Post& p, ScheduleDevice device = ScheduleDevice::desktop) const
    {
        return scheduleNotes(
            targetsOf(p),
            [](const DateTime& at) {
                // Supplies the clock text in the night notes, such as "06:59" or "23:30". The
                // settings are fixed here, so the expected sentences do not depend on the machine.
                return TimeFormatting { false, true }.clock(at);
            },
            minimizeToTray, timerPublishes, device, now);
    }

    // Drops kind, tone and count, for tests in which the sentences and their order are enough.
    static std::vector<std::string> texts(const QList<ScheduleNote>& notes)
    {
        std::vector<std::string> out;
        for (const ScheduleNote& n : notes)
            out.push_back(str(n.text));
        return out;
    }

    /// The date as Intl writes it in Berlin for { year, month: "short", day }.
    static std::string intlDate(DateTime at)
    {
        // Asks JavaScript's own Intl for the date, so the expected text does not come from the
        // formatter under test. The zone is the same as the fixture's, because the calendar day of
        // a moment depends on it. One case is sent, so one answer is read.
        const Json out
            = pelmora::testing::runNodeScript(QStringLiteral(PELMORA_COMPOSE_TEST_DIR "/schedule_sheet_oracle.js"),
                Json { { "zone", "Europe/Berlin" },
                    { "cases",
                        Json::array({ Json { { "kind", "format" }, { "ms", at.millisecondsSinceEpoch() },
                            { "options",
                                Json { { "year", "numeric" }, { "month", "short" }, { "day", "numeric" } } } } }) } });
        return out.at(0).at("text").get<std::string>();
    }

    // Sets only the account and the end; no value means that the end is unknown. Tests switch on
    // the other flags themselves.
    SignInStatus statusOf(const QString& accountId, std::optional<DateTime> expiresAt)
    {
        SignInStatus s;
        s.accountId = accountId;
        s.expiresAt = expiresAt;
        return s;
    }

    // Must stay above `now`. Members are initialised in the order of their declaration, and
    // DateTime::local reads the local zone, so the other way round 10:00 would be taken in the
    // zone of the machine.
    const ScopedLocalZone berlin { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    // Monday morning in winter time, one hour ahead of UTC. Both the distance to a post and its
    // night hours are reckoned from this moment, so changing it moves many expectations.
    DateTime now = DateTime::local(2026, 3, 9, 10, 0);
    std::shared_ptr<AdapterRegistry> registry;
    // Keyed by network id ("delta"), whereas the two containers below use account ids ("d").
    QHash<QString, std::shared_ptr<NoteNetwork>> networks;
    QList<ConnectedAccount> accounts;
    // Accounts listed here are reported as automatic by the predicate in targetsOf().
    QSet<QString> automatic;
    // An account without an entry has no known status, which differs from an entry whose end is
    // unknown.
    QHash<QString, SignInStatus> statuses;
    // While this is true, networks that can hold scheduled posts may be given them. The tray and
    // timer switches below only choose the words of the desktop note.
    bool delegateSchedules = true;
    bool minimizeToTray = true;
    bool timerPublishes = false;
};

// The facts ---------------------------------------------------------------------------------------------------

TEST_F(ScheduleNotesTest, TargetsStillToGoOutWithTheirLabelsTimesPlansAndSignIns)
{
    // A second account on Delta, so that the network's name alone no longer tells the two apart
    // and the labels need an addition.
    ConnectedAccount second = composerAccount(QStringLiteral("d2"), QStringLiteral("delta"));
    second.handle = QStringLiteral("@second");
    accounts.append(second);
    // No network with the id "gone" is registered, so this account exists but has no adapter.
    ConnectedAccount lost = composerAccount(QStringLiteral("x"), QStringLiteral("gone"));
    accounts.append(lost);
    networks.value(QStringLiteral("delta"))->policy.fixedEnd = now.add(24h * 40);
    statuses.insert(QStringLiteral("a"), statusOf(QStringLiteral("a"), now.add(24h)));
    automatic.insert(QStringLiteral("e"));

    // With the skipped one added below there are nine targets, and four remain. Published b,
    // handed-off c and skipped z are finished, x has no adapter, and "nobody" has no account. That
    // leaves a, d, d2 and e, in this order.
    Post p = post({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                      QStringLiteral("d2"), QStringLiteral("e"), QStringLiteral("x"), QStringLiteral("nobody") },
        2h, { { QStringLiteral("d2"), now.add(5h) } });
    p.targets[1].status = TargetStatus::published;
    p.targets[2].status = TargetStatus::handedOff;
    PostTarget skipped;
    skipped.accountId = QStringLiteral("z");
    skipped.status = TargetStatus::skipped;
    p.targets.append(skipped);

    const QList<ScheduleNoteTarget> targets = targetsOf(p);
    ASSERT_EQ(targets.size(), 4) << "finished targets and those without account or adapter are left out";
    EXPECT_EQ(str(targets[0].label), "Alpha");
    EXPECT_EQ(targets[0].due, now.add(2h));
    EXPECT_FALSE(targets[0].plan.refusal) << "Alpha holds the post";
    // Fatal, because the next line reads the optional's value.
    ASSERT_TRUE(targets[0].status);
    EXPECT_EQ(targets[0].status->expiresAt, now.add(24h));

    // Two accounts of one network: the handle, else the display name.
    EXPECT_EQ(str(targets[1].label), "Delta (d)");
    EXPECT_EQ(str(targets[2].label), "Delta (@second)");
    EXPECT_EQ(targets[2].due, now.add(5h)) << "a target's own time comes first";
    EXPECT_EQ(targets[1].plan.refusal, ScheduleHoldRefusal::notOffered);
    EXPECT_EQ(targets[1].policy.fixedEnd, now.add(24h * 40));
    EXPECT_FALSE(targets[1].status);

    EXPECT_EQ(str(targets[3].label), "Echo");
    EXPECT_TRUE(targets[3].automatic);
    // The two facts are separate. The flag repeats what the predicate answered for the account,
    // while the plan still refuses to have a hand-off account's post held.
    EXPECT_EQ(targets[3].plan.refusal, ScheduleHoldRefusal::notAutomatic);

    // Networks may not hold posts: every plan is refused as not offered.
    delegateSchedules = false;
    const QList<ScheduleNoteTarget> kept = targetsOf(p);
    // Alpha is the telling one: with the same post its plan had no refusal before the switch was
    // turned off.
    EXPECT_EQ(kept[0].plan.refusal, ScheduleHoldRefusal::notOffered);

    // A target without a time counts for its network's labels but is left out.
    Post untimed = post({ QStringLiteral("d"), QStringLiteral("d2") });
    // Now only d2 has a time of its own, so d is left out. The label of d2 still carries the
    // handle, as shown by the check below.
    untimed.scheduledAt.reset();
    untimed.targets[1].overrides.edit().scheduledAt = now.add(1h);
    const QList<ScheduleNoteTarget> one = targetsOf(untimed);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(str(one[0].label), "Delta (@second)");
}

TEST_F(ScheduleNotesTest, NightTimeIsBeforeSevenOrFromElevenLocally)
{
    struct Case {
        int hour;
        int minute;
        bool night;
    };
    // Each border is tested from both sides: 06:59 is night and 07:00 is not, 22:59 is not and
    // 23:00 is.
    for (const Case& c : { Case { 0, 0, true }, Case { 6, 59, true }, Case { 7, 0, false }, Case { 12, 0, false },
             Case { 22, 59, false }, Case { 23, 0, true } }) {
        EXPECT_EQ(isNightTime(DateTime::local(2026, 3, 9, c.hour, c.minute)), c.night) << c.hour << ":" << c.minute;
    }
    // Midnight in Berlin is 23:00 UTC the day before: the local hour counts.
    EXPECT_FALSE(isNightTime(DateTime::utc(2026, 3, 9, 6, 30))) << "07:30 in Berlin";
}

// The notes ---------------------------------------------------------------------------------------------------

TEST_F(ScheduleNotesTest, WithoutTargetsTheDeviceWordsStandAloneCapitalised)
{
    struct Case {
        ScheduleDevice device;
        bool tray;
        bool timer;
        const char* words;
    };
    // The desktop appears with all four combinations of tray and timer, since its sentence depends
    // on both. For the other devices one combination is enough to pin the words.
    const Case cases[] = {
        { ScheduleDevice::ios, true, false,
            "at the scheduled time you get a notification with a Publish now button (iOS does not let apps post on "
            "a timer). Posts with photos or video open PELMORA to finish." },
        { ScheduleDevice::android, true, false,
            "goes out in the background, usually within a few minutes of its time. Android can delay it while the "
            "phone is idle." },
        { ScheduleDevice::desktop, true, false,
            "keep PELMORA running (it stays in the tray when you close the window) and it goes out on time." },
        { ScheduleDevice::desktop, false, false, "keep PELMORA running with its window open and it goes out on time." },
        { ScheduleDevice::desktop, true, true,
            "it goes out on time while PELMORA runs (it stays in the tray when you close the window), and within 15 "
            "minutes of its time while PELMORA is closed: the periodic task publishes it." },
        { ScheduleDevice::desktop, false, true,
            "it goes out on time while PELMORA's window is open, and within 15 minutes of its time after you close "
            "it: the periodic task publishes it." },
        { ScheduleDevice::web, true, false,
            "scheduling works in the installed apps; the web preview only stores the time." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // notesOf() reads these two fields, so they are set before both calls below.
        minimizeToTray = c.tray;
        timerPublishes = c.timer;
        const QString words = QString::fromUtf8(c.words);
        // Without targets there is no name to put in front, so the sentence stands alone and its
        // count is 0.
        const QList<ScheduleNote> alone = notesOf(post({}), c.device);
        ASSERT_EQ(alone.size(), 1);
        EXPECT_EQ(alone[0],
            (ScheduleNote {
                ScheduleNoteKind::deviceOn, ScheduleNoteTone::info, words.left(1).toUpper() + words.mid(1), 0 }));

        // With a network waiting on the device, the words follow its name as they are.
        const QList<ScheduleNote> named = notesOf(post({ QStringLiteral("d") }, 9h), c.device);
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(str(named[0].text), "Delta: " + std::string(c.words));
        EXPECT_EQ(named[0].count, 1);
    }
    EXPECT_EQ(notesOf(post({}), ScheduleDevice::ios)[0].text.left(3), QStringLiteral("At "));
    // Holds for a desktop build only, which is what these tests are run as.
    EXPECT_EQ(ScheduleDevice::current(), ScheduleDevice::desktop) << "the build for this machine";
}

TEST_F(ScheduleNotesTest, OnlyATurnedOffAccountGivesOnlyTheTurnedOffNote)
{
    // A turned-off account is not counted as waiting on the device, so no device note follows. The
    // general device words do not appear either, although no other target is left.
    account(QStringLiteral("d")).enabled = false;
    EXPECT_EQ(notesOf(post({ QStringLiteral("d") })),
        (QList<ScheduleNote> { { ScheduleNoteKind::turnedOff, ScheduleNoteTone::warning,
            QStringLiteral("Delta is turned off, so this post skips it."), 1 } }));
}

TEST_F(ScheduleNotesTest, NamesAreJoinedAndTheSentencesAgreeWithTheirNumber)
{
    const QStringList all
        = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("z") };
    for (const QString& id : all)
        account(id).enabled = false;
    struct Case {
        int names;
        const char* text;
    };
    for (const Case& c : { Case { 1, "Alpha is turned off, so this post skips it." },
             Case { 2, "Alpha and Beta are turned off, so this post skips them." },
             Case { 3, "Alpha, Beta and Gamma are turned off, so this post skips them." },
             Case { 5, "Alpha, Beta, Gamma, Delta and Zeta are turned off, so this post skips them." } }) {
        // Takes the first names of the list: 3 gives a, b and c. Networks that would hold the post
        // and networks on the device give the same single note once they are turned off.
        const QList<ScheduleNote> notes = notesOf(post(all.mid(0, c.names)));
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(str(notes[0].text), c.text);
        EXPECT_EQ(notes[0].count, c.names);
    }

    // The other lists' grammar, one name against two.
    statuses.insert(QStringLiteral("d"), statusOf(QStringLiteral("d"), now.add(-24h)));
    statuses.insert(QStringLiteral("z"), statusOf(QStringLiteral("z"), now.add(-24h)));
    for (const QString& id : all)
        account(id).enabled = true;
    // The danger note leads. The held note and the device note name one network each and follow in
    // the order they are made. Delta is named twice, since its post still waits on this device.
    EXPECT_EQ(texts(notesOf(post({ QStringLiteral("a"), QStringLiteral("d") }))),
        (std::vector<std::string> { "Delta needs reconnecting now, or this post fails there.",
            "PELMORA hands this post to Alpha, which publishes it even if this device is off. If it refuses, the "
            "post stays on this device.",
            "Delta: " + str(kDesktopWords) }));
    EXPECT_EQ(
        texts(notesOf(post({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("z") }))),
        (std::vector<std::string> { "Delta and Zeta need reconnecting now, or this post fails there.",
            "PELMORA hands this post to Alpha and Beta, which publish it even if this device is off. If one "
            "refuses, the post stays on this device.",
            "Delta and Zeta: " + str(kDesktopWords) }));

    // A refused sign-in whose end is unknown or ahead.
    statuses.clear();
    SignInStatus refusedD = statusOf(QStringLiteral("d"), std::nullopt);
    refusedD.lastAuthFailure = now.add(-1h);
    statuses.insert(QStringLiteral("d"), refusedD);
    // Only the first note is compared. The refusal is a warning and therefore stands before the
    // device note, which is information.
    EXPECT_EQ(notesOf(post({ QStringLiteral("d") }))[0],
        (ScheduleNote { ScheduleNoteKind::signInRefused, ScheduleNoteTone::warning,
            QStringLiteral("Delta refused the sign-in the last time PELMORA tried. Reconnect it before this post."),
            1 }));
    // Keeps the time of the failed sign-in and changes only the account, so both refusals are
    // alike and share one sentence in the plural.
    SignInStatus refusedZ = refusedD;
    refusedZ.accountId = QStringLiteral("z");
    statuses.insert(QStringLiteral("z"), refusedZ);
    EXPECT_EQ(str(notesOf(post({ QStringLiteral("d"), QStringLiteral("z") }))[0].text),
        "Delta and Zeta refused the sign-in the last time PELMORA tried. Reconnect them before this post.");
}

TEST_F(ScheduleNotesTest, HeldNetworksComeBeforeTheDeviceNoteWhenTheyAreMore)
{
    // Delta is the first target, yet its note comes second: three networks are held and one waits
    // on the device, and within one tone the larger count goes first.
    const QList<ScheduleNote> notes
        = notesOf(post({ QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(notes,
        (QList<ScheduleNote> {
            { ScheduleNoteKind::heldByPlatform, ScheduleNoteTone::info,
                QStringLiteral("PELMORA hands this post to Alpha, Beta and Gamma, which publish it even if this "
                               "device is off. If one refuses, the post stays on this device."),
                3 },
            { ScheduleNoteKind::deviceOn, ScheduleNoteTone::info, QStringLiteral("Delta: ") + kDesktopWords, 1 } }));

    // Equal counts keep the order the notes were made in: held, device, hand-off.
    EXPECT_EQ(texts(notesOf(post({ QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("a") }))),
        (std::vector<std::string> { "PELMORA hands this post to Alpha, which publishes it even if this device is off. "
                                    "If it refuses, the post stays on this device.",
            "Delta: " + str(kDesktopWords), "Echo: you get a reminder to click Post." }));

    // Two networks on the device go before one held.
    const QList<ScheduleNote> more = notesOf(post({ QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("z") }));
    // One note for Delta and Zeta together with a count of 2, then Alpha's with a count of 1.
    ASSERT_EQ(more.size(), 2);
    EXPECT_EQ(more[0].kind, ScheduleNoteKind::deviceOn);
    EXPECT_EQ(more[0].count, 2);
}

TEST_F(ScheduleNotesTest, ASignInThatEndedPutsTheNetworkOnTheDeviceWithoutAnEndNote)
{
    // Alpha would hold the post, but its sign-in ended yesterday.
    statuses.insert(QStringLiteral("a"), statusOf(QStringLiteral("a"), now.add(-24h)));
    // Handing the post over needs a sign-in that works now. Without one Alpha is treated like a
    // network that cannot hold posts, so it appears in the device note as well as in the warning
    // about reconnecting.
    EXPECT_EQ(notesOf(post({ QStringLiteral("a") })),
        (QList<ScheduleNote> { { ScheduleNoteKind::signInEnded, ScheduleNoteTone::danger,
                                   QStringLiteral("Alpha needs reconnecting now, or this post fails there."), 1 },
            { ScheduleNoteKind::deviceOn, ScheduleNoteTone::info, QStringLiteral("Alpha: ") + kDesktopWords, 1 } }));

    // An end exactly now has come; a refusal on record is not named beside it.
    SignInStatus endsNow = statusOf(QStringLiteral("d"), now);
    endsNow.lastAuthFailure = now.add(-1h);
    statuses.insert(QStringLiteral("d"), endsNow);
    const QList<ScheduleNote> notes = notesOf(post({ QStringLiteral("d") }));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].kind, ScheduleNoteKind::signInEnded);
    EXPECT_EQ(notes[1].kind, ScheduleNoteKind::deviceOn);
}

TEST_F(ScheduleNotesTest, ASignInEndingBeforeTheMomentIsNamedOnlyWhereThePostWaitsOnTheDevice)
{
    // 12 March at 10:00. The cases below place the post two, three or four days ahead, that is
    // before, at and after this end.
    const DateTime end = now.add(24h * 3);
    const std::string date = intlDate(end);
    // Pins the oracle itself. If node wrote the date differently, the sentences below would be
    // built from a wrong text and fail in a less obvious way.
    ASSERT_EQ(date, "Mar 12, 2026");

    // `arrange` prepares the state and runs just before the notes are made. An empty `note` means
    // that only the device note is expected.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::chrono::seconds due;
        std::optional<ScheduleNote> note;
    };
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    // The functions capture `end` and the fixture by reference, which holds because the list is
    // used up within this test. The second and third cases fix the border: an end at the very
    // moment of the post counts as coming before it, while a post one day earlier gets no note.
    const std::vector<Case> cases {
        { "ends before the moment", [&] { statuses.insert(QStringLiteral("d"), statusOf(QStringLiteral("d"), end)); },
            24h * 4,
            ScheduleNote { ScheduleNoteKind::signInEndsFirst, ScheduleNoteTone::danger,
                q("Delta's sign-in ends " + date + ", before this post. Reconnect it first or this post fails there."),
                1 } },
        { "ends exactly at the moment",
            [&] { statuses.insert(QStringLiteral("d"), statusOf(QStringLiteral("d"), end)); }, 24h * 3,
            ScheduleNote { ScheduleNoteKind::signInEndsFirst, ScheduleNoteTone::danger,
                q("Delta's sign-in ends " + date + ", before this post. Reconnect it first or this post fails there."),
                1 } },
        { "ends after the moment", [&] { statuses.insert(QStringLiteral("d"), statusOf(QStringLiteral("d"), end)); },
            24h * 2, std::nullopt },
        { "an estimate the server may cut short",
            [&] {
                SignInStatus s = statusOf(QStringLiteral("d"), end);
                // The two flags change different words: this one adds "about" in front of the
                // date, the next adds "at the latest" behind it.
                s.about = true;
                s.earlyRevocationPossible = true;
                statuses.insert(QStringLiteral("d"), s);
            },
            24h * 4,
            ScheduleNote { ScheduleNoteKind::signInEndsFirst, ScheduleNoteTone::danger,
                q("Delta's sign-in ends about " + date
                    + " at the latest, before this post. Reconnect it first or this post fails there."),
                1 } },
        { "renews when posting",
            [&] {
                SignInStatus s = statusOf(QStringLiteral("d"), end);
                // A sign-in that renews on posting may still last long enough, so the note is a
                // warning and not a danger, and it names the date by which another post would have
                // to go out.
                s.renewsItself = true;
                statuses.insert(QStringLiteral("d"), s);
            },
            24h * 4,
            ScheduleNote { ScheduleNoteKind::signInRenewsFirst, ScheduleNoteTone::warning,
                q("Delta's sign-in renews when PELMORA posts there. With no post before " + date
                    + ", it ends first and this post fails there."),
                1 } },
        { "a hard deadline of the status wins over renewing",
            [&] {
                SignInStatus s = statusOf(QStringLiteral("d"), end);
                s.renewsItself = true;
                // Posting cannot move a hard deadline, so this flag outweighs the renewal set
                // above it and the note is a danger again.
                s.isHardDeadline = true;
                statuses.insert(QStringLiteral("d"), s);
            },
            24h * 4,
            ScheduleNote { ScheduleNoteKind::signInDeadlineFirst, ScheduleNoteTone::danger,
                q("Delta stops accepting this way of signing in on " + date
                    + ", before this post. Reconnect it first or this post fails there."),
                1 } },
        { "the network's fixed end before the status's end",
            [&] {
                // The status ends 33 days from now and the network's policy after 3 days, so the
                // policy decides. The sentence has no "about", which only the status carries, but
                // it does have "at the latest", which comes from the policy.
                SignInStatus s = statusOf(QStringLiteral("d"), end.add(24h * 30));
                s.renewsItself = true;
                s.about = true;
                statuses.insert(QStringLiteral("d"), s);
                networks.value(QStringLiteral("delta"))->policy.fixedEnd = end;
                networks.value(QStringLiteral("delta"))->policy.earlyRevocationPossible = true;
            },
            24h * 4,
            ScheduleNote { ScheduleNoteKind::signInDeadlineFirst, ScheduleNoteTone::danger,
                q("Delta stops accepting this way of signing in on " + date
                    + " at the latest, before this post. Reconnect it first or this post fails there."),
                1 } },
        { "the network's fixed end without a status",
            [&] { networks.value(QStringLiteral("delta"))->policy.fixedEnd = end; }, 24h * 4,
            ScheduleNote { ScheduleNoteKind::signInDeadlineFirst, ScheduleNoteTone::danger,
                q("Delta stops accepting this way of signing in on " + date
                    + ", before this post. Reconnect it first or this post fails there."),
                1 } },
        { "the status's end before the network's fixed end",
            [&] {
                // The reverse of the earlier case: the status ends after 3 days and the policy
                // after 33, so the note speaks of the sign-in's end and not of the network's
                // deadline.
                statuses.insert(QStringLiteral("d"), statusOf(QStringLiteral("d"), end));
                networks.value(QStringLiteral("delta"))->policy.fixedEnd = end.add(24h * 30);
            },
            24h * 4,
            ScheduleNote { ScheduleNoteKind::signInEndsFirst, ScheduleNoteTone::danger,
                q("Delta's sign-in ends " + date + ", before this post. Reconnect it first or this post fails there."),
                1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Statuses and policy both outlive a case, so both are reset first. A fixed end left from
        // the case before would otherwise decide the next one.
        statuses.clear();
        networks.value(QStringLiteral("delta"))->policy = {};
        c.arrange();
        const QList<ScheduleNote> notes = notesOf(post({ QStringLiteral("d") }, c.due));
        QList<ScheduleNote> expected;
        if (c.note)
            expected.append(*c.note);
        // The device note is there in all cases, since Delta cannot hold posts. It comes last
        // because information follows danger and warning.
        expected.append(
            { ScheduleNoteKind::deviceOn, ScheduleNoteTone::info, QStringLiteral("Delta: ") + kDesktopWords, 1 });
        EXPECT_EQ(notes, expected);
    }

    // On a network that holds the post the same end adds nothing.
    statuses.clear();
    statuses.insert(QStringLiteral("a"), statusOf(QStringLiteral("a"), end));
    // The sign-in still works now, so Alpha can be given the post at once and its end a day before
    // the post no longer matters.
    const QList<ScheduleNote> held = notesOf(post({ QStringLiteral("a") }, 24h * 4));
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].kind, ScheduleNoteKind::heldByPlatform);
}

TEST_F(ScheduleNotesTest, NightMomentsNeedATapOnThePhoneAndForHandOffsEverywhere)
{
    // Turns a clock time on the next day into the distance from `now` that post() expects: 06:59
    // becomes 20 hours and 59 minutes, or 75,540 seconds.
    const auto at = [this](int hour, int minute) {
        const DateTime due = DateTime::local(2026, 3, 10, hour, minute);
        return std::chrono::duration_cast<std::chrono::seconds>(due - now);
    };
    struct Case {
        int hour;
        int minute;
        const char* clock;
    };
    // A network waiting on the phone.
    for (const Case& c : { Case { 6, 59, "06:59" }, Case { 7, 0, nullptr }, Case { 23, 0, "23:00" } }) {
        SCOPED_TRACE(c.hour);
        const QList<ScheduleNote> notes
            = notesOf(post({ QStringLiteral("d") }, at(c.hour, c.minute)), ScheduleDevice::ios);
        // No clock stands for a daytime hour, where the device note is the only one expected.
        if (!c.clock) {
            ASSERT_EQ(notes.size(), 1);
            EXPECT_EQ(notes[0].kind, ScheduleNoteKind::deviceOn);
            continue;
        }
        ASSERT_EQ(notes.size(), 2);
        EXPECT_EQ(notes[0],
            (ScheduleNote { ScheduleNoteKind::nightTimeTap, ScheduleNoteTone::warning,
                QStringLiteral("Delta: this lands at %1 and needs you to click Post.").arg(QLatin1String(c.clock)),
                1 }));
    }
    // Elsewhere a network on the device goes out by itself at night.
    for (ScheduleDevice device : { ScheduleDevice::android, ScheduleDevice::desktop, ScheduleDevice::web }) {
        // Checks only that the night note is missing; the wording of the device notes is tested
        // elsewhere.
        for (const ScheduleNote& note : notesOf(post({ QStringLiteral("d") }, at(2, 0)), device))
            EXPECT_NE(note.kind, ScheduleNoteKind::nightTimeTap) << int(device.kind());
    }

    // A hand-off at 02:00 needs a tap on every kind of device; an automatic one never does.
    for (ScheduleDevice device :
        { ScheduleDevice::ios, ScheduleDevice::android, ScheduleDevice::desktop, ScheduleDevice::web }) {
        SCOPED_TRACE(int(device.kind()));
        // The previous pass left Echo marked as automatic, so each pass starts by taking that
        // back.
        automatic.clear();
        // Echo gets no device words here, on any device: a hand-off has its own reminder sentence
        // in their place.
        EXPECT_EQ(texts(notesOf(post({ QStringLiteral("e") }, at(2, 0)), device)),
            (std::vector<std::string> {
                "Echo: this lands at 02:00 and needs you to click Post.", "Echo: you get a reminder to click Post." }));
        automatic.insert(QStringLiteral("e"));
        EXPECT_EQ(texts(notesOf(post({ QStringLiteral("e") }, at(2, 0)), device)),
            (std::vector<std::string> { "Echo: the PELMORA browser extension posts this at its time. If it cannot, it "
                                        "waits for you to click Post." }));
    }

    // Night notes gather the names of one clock, in the order the clocks are first met.
    automatic.clear();
    ConnectedAccount second
        = composerAccount(QStringLiteral("e2"), QStringLiteral("echo"), true, PlatformTier::handoff);
    accounts.append(second);
    const DateTime late = DateTime::local(2026, 3, 10, 23, 30);
    // Zeta and Echo (e) are due at 02:00, Echo (e2) and Delta at 23:30. The second pair has its
    // own time, so one post gives two clocks, and 02:00 is met first through Zeta.
    const QList<ScheduleNote> night
        = notesOf(post({ QStringLiteral("z"), QStringLiteral("e"), QStringLiteral("e2"), QStringLiteral("d") },
                      at(2, 0), { { QStringLiteral("e2"), late }, { QStringLiteral("d"), late } }),
            ScheduleDevice::ios);
    // Each note names two accounts, so counts do not decide the order. The night notes lead as
    // warnings, followed by the device note and then the hand-off note.
    EXPECT_EQ(texts(night),
        (std::vector<std::string> { "Zeta and Echo (e): this lands at 02:00 and needs you to click Post.",
            "Echo (e2) and Delta: this lands at 23:30 and needs you to click Post.",
            "Zeta and Delta: "
                + str(QStringLiteral("at the scheduled time you get a notification with a Publish now "
                                     "button (iOS does not let apps post on a timer). Posts with photos "
                                     "or video open PELMORA to finish.")),
            "Echo (e) and Echo (e2): you get a reminder to click Post." }));
}

TEST_F(ScheduleNotesTest, MoreThanThirtyDaysAheadOnTheDeviceIsFarAway)
{
    const std::string farWords
        = ": this is more than 30 days away and waits on this device. Keep PELMORA installed and "
          "signed in here until then.";
    // One second past 30 days of 24 hours, so the limit is exceeded by the smallest step used
    // here. Summer time begins on the way and the post falls at 11:00:01 local time on 8 April,
    // which is daytime and brings no night note.
    const QList<ScheduleNote> far
        = notesOf(post({ QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("a") }, 24h * 30 + 1s));
    ASSERT_FALSE(far.isEmpty());
    EXPECT_EQ(far[0],
        (ScheduleNote { ScheduleNoteKind::farAwayOnDevice, ScheduleNoteTone::warning,
            QString::fromStdString("Delta and Echo" + farWords), 2 }))
        << "a held network is not named";

    // The limit itself is still near: only a distance greater than 30 times 24 hours brings the
    // note.
    for (const ScheduleNote& note : notesOf(post({ QStringLiteral("d"), QStringLiteral("e") }, 24h * 30)))
        EXPECT_NE(note.kind, ScheduleNoteKind::farAwayOnDevice) << "exactly 30 days is not far away";
}

TEST_F(ScheduleNotesTest, ATimeTheNetworkRefusesIsNamedInItsOwnWords)
{
    const QString tooFar = QStringLiteral("Alpha schedules posts at most 14 days ahead.");
    const QString tooSoon = QStringLiteral("Gamma needs 15 minutes' notice.");
    // Builds a validator that rejects a post with an error on its time. The message is captured by
    // value, because the validator is stored in the network and called after this function has
    // returned.
    const auto refuse = [](const QString& message) {
        return [message](const PostVariant&) {
            return ValidationIssues { { IssueSeverity::error, QStringLiteral("test.time"), message,
                QStringLiteral("scheduledAt") } };
        };
    };
    networks.value(QStringLiteral("alpha"))->onValidate = refuse(tooFar);
    networks.value(QStringLiteral("beta"))->onValidate = refuse(tooFar);
    networks.value(QStringLiteral("gamma"))->onValidate = refuse(tooSoon);
    // All three networks fall back to the device and share one note there. The reasons are
    // gathered by their words: Alpha and Beta give the same sentence with a count of 2, which puts
    // it before Gamma's, although Gamma is the first target.
    EXPECT_EQ(notesOf(post({ QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") })),
        (QList<ScheduleNote> { { ScheduleNoteKind::deviceOn, ScheduleNoteTone::info,
                                   QStringLiteral("Gamma, Alpha and Beta: ") + kDesktopWords, 3 },
            { ScheduleNoteKind::beyondHold, ScheduleNoteTone::info, tooFar, 2 },
            { ScheduleNoteKind::beyondHold, ScheduleNoteTone::info, tooSoon, 1 } }));

    // Another refusal keeps the post on the device without words of its own.
    networks.value(QStringLiteral("alpha"))->onValidate = [](const PostVariant&) {
        return ValidationIssues { { IssueSeverity::error, QStringLiteral("test.links"),
            QStringLiteral("Too many links"), QStringLiteral("text") } };
    };
    EXPECT_EQ(
        texts(notesOf(post({ QStringLiteral("a") }))), (std::vector<std::string> { "Alpha: " + str(kDesktopWords) }));
}

TEST_F(ScheduleNotesTest, DangerComesBeforeWarningBeforeInfoWhateverTheTargetOrder)
{
    // Info (held Alpha), warning (turned-off Beta), danger (signed-out Zeta, and Delta's end before the moment).
    account(QStringLiteral("b")).enabled = false;
    statuses.insert(QStringLiteral("z"), statusOf(QStringLiteral("z"), now.add(-1h)));
    // Delta's sign-in ends in one hour and the post is due in two, so the end comes first. Zeta's
    // ended an hour ago.
    statuses.insert(QStringLiteral("d"), statusOf(QStringLiteral("d"), now.add(1h)));
    const QStringList ids = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("z") };
    // The given order, its reverse and a mixed one. The same five notes in the same order are
    // expected for each.
    for (const QStringList& order :
        { ids, QStringList { ids[3], ids[2], ids[1], ids[0] }, QStringList { ids[1], ids[3], ids[0], ids[2] } }) {
        SCOPED_TRACE(str(order.join(QLatin1Char(','))));
        const QList<ScheduleNote> notes = notesOf(post(order));
        std::vector<ScheduleNoteTone> tones;
        std::vector<ScheduleNoteKind> kinds;
        for (const ScheduleNote& n : notes) {
            tones.push_back(n.tone);
            kinds.push_back(n.kind);
        }
        // Compares the enumerators themselves, so it relies on danger having the lowest value,
        // then warning, then info. Equal tones side by side are fine.
        EXPECT_TRUE(std::is_sorted(tones.begin(), tones.end()));
        // Fatal, because positions up to 4 are read below. The five notes are two of danger, one
        // warning, the device note and the held note.
        ASSERT_EQ(notes.size(), 5u);
        // The end before the moment was made first, so it leads the two danger notes of one name each.
        EXPECT_EQ(kinds[0], ScheduleNoteKind::signInEndsFirst);
        EXPECT_EQ(kinds[1], ScheduleNoteKind::signInEnded);
        EXPECT_EQ(kinds[2], ScheduleNoteKind::turnedOff);
        EXPECT_EQ(notes[3].count, 2) << "the device note names Delta and Zeta and goes before the held note";
        EXPECT_EQ(kinds[4], ScheduleNoteKind::heldByPlatform);
    }
}

TEST(ScheduleNoteIcons, EveryKindHasAnIconOfTheFont)
{
    // Goes through the table of names, so a kind added there is tested here without a change to
    // this test.
    for (const auto& entry : enumNames<ScheduleNoteKind>) {
        SCOPED_TRACE(entry.name);
        // Zero is the answer for an icon without a character in the font, so each kind's icon must
        // give something else.
        EXPECT_NE(iconCodePoint(scheduleNoteIcon(entry.value)), 0u);
    }
    // These pairs share one icon on purpose of the test: both kinds of a pair speak of the same
    // subject, a sign-in's end or a hand-off.
    EXPECT_EQ(scheduleNoteIcon(ScheduleNoteKind::signInRenewsFirst), scheduleNoteIcon(ScheduleNoteKind::signInEnded));
    EXPECT_EQ(scheduleNoteIcon(ScheduleNoteKind::automaticHandoff), scheduleNoteIcon(ScheduleNoteKind::handoff));
}

} // namespace schedule_notes_test
} // namespace pelmora
