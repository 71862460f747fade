/*
 * Pins the exact English wording, urgency, grouping and order that the sign-in views give for
 * hand-built statuses. Test cases start from viewStatus, which a small lambda bends into the state
 * under test, and compare the result with literal text. Time is passed in as the fixed instant
 * viewNow wherever a function needs it, so results do not depend on the day of the run. Dates in
 * the texts are local dates, which is why each test first creates a ViewZone and keeps it until it
 * ends. The last test moves from words to lists: accounts, a status map and a registry go in,
 * sorted groups come out.
 */
#include "state/signin/sign_in_views.h"

#include "adapters/adapter_registry.h"

#include "state_fakes.h"
#include "test_adapter.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A fixed 24 hours, not a calendar day. Berlin changes its clocks on 29 March 2026, so adding up
// to 14 of these to viewNow still lands at ten in the evening local time, and the day counts below
// come out whole.
constexpr auto viewDay = std::chrono::hours(24);

// Must be the first local of a test, since DateTime::local and the date texts depend on the zone
// it sets. The C locale gives English month names, as in "5 Mar 2026", on a machine set to another
// language.
struct ViewZone {
    ViewZone() { QLocale::setDefault(QLocale::c()); }
    ScopedLocalZone zone { QTimeZone("Europe/Berlin") };
};

// Monday, ten in the evening in Berlin; fixed instants, whatever the machine's zone.
const DateTime viewNow = DateTime::utc(2026, 3, 2, 21);

// The shape runs last, after the id and the end are set, so it can override both. Tests use this
// to pass no end and let the lambda set one. Fields nobody touches keep the defaults of
// SignInStatus.
SignInStatus viewStatus(std::optional<DateTime> end, const std::function<void(SignInStatus&)>& shape = {})
{
    SignInStatus s;
    s.accountId = QStringLiteral("a");
    s.expiresAt = end;
    // An empty std::function throws when called, and the default argument is an empty one.
    if (shape)
        shape(s);
    return s;
}

TEST(SignInViewWords, CountdownsFollowLocalCalendarDays)
{
    ViewZone env;
    const auto about = [](SignInStatus& s) { s.about = true; };
    // The refusal lies a day in the past, yet the status still reads as refused: its age does not
    // soften it here.
    const auto refused = [](SignInStatus& s) { s.lastAuthFailure = viewNow - viewDay; };
    struct Case {
        const char* what;
        SignInStatus status;
        // No value means that no countdown is shown at all, which is different from an empty text.
        std::optional<QString> countdown;
        SignInUrgency urgency;
    };
    // Seen from 22:00 on 2 March in Berlin, 90 minutes ahead is 23:30 and still today, while 23
    // hours ahead is 21:00 on 3 March and so "1 day left", although less than a full day remains.
    // An end equal to now has already ended. A refusal outranks an end 30 days away. Three days is
    // still soon and 14 days is calm; the rows leave the exact limit between them open.
    for (const Case& c :
        std::initializer_list<Case> {
            { "refused", viewStatus(viewNow + 30 * viewDay, refused), QStringLiteral("Refused"), SignInUrgency::ended },
            { "no end", viewStatus(std::nullopt), std::nullopt, SignInUrgency::calm },
            { "ended", viewStatus(viewNow), QStringLiteral("Ended"), SignInUrgency::ended },
            { "ended on an estimate", viewStatus(viewNow - viewDay, about), QStringLiteral("Probably ended"),
                SignInUrgency::ended },
            { "later today", viewStatus(viewNow + std::chrono::minutes(90)), QStringLiteral("Ends today"),
                SignInUrgency::soon },
            { "later today, estimated", viewStatus(viewNow + std::chrono::minutes(90), about),
                QStringLiteral("About today"), SignInUrgency::soon },
            { "23 hours, next calendar day", viewStatus(viewNow + std::chrono::hours(23)), QStringLiteral("1 day left"),
                SignInUrgency::soon },
            { "3 days, estimated", viewStatus(viewNow + 3 * viewDay, about), QStringLiteral("About 3 days left"),
                SignInUrgency::soon },
            { "14 days", viewStatus(viewNow + 14 * viewDay), QStringLiteral("14 days left"), SignInUrgency::calm },
        }) {
        EXPECT_EQ(signInCountdown(c.status, viewNow), c.countdown) << c.what;
        // Urgency is worked out by a separate function from the same status and instant, so both
        // are checked per row to keep colour and words from drifting apart.
        EXPECT_EQ(signInUrgencyOf(c.status, viewNow), c.urgency) << c.what;
    }
}

TEST(SignInViewWords, RowSentences)
{
    ViewZone env;
    // One row serves every case: the network name stays and the loop replaces the whole status, so
    // nothing carries over from the case before.
    SignInRow row;
    row.networkName = QStringLiteral("Tumblr");
    const struct {
        std::function<void(SignInStatus&)> shape;
        const char* sentence;
    } cases[] = {
        { [](SignInStatus& s) {
             // A refusal is set as well, to show that a missing connection is looked at first:
             // with no sign-in stored there is nothing to reconnect.
             s.hasConnection = false;
             s.lastAuthFailure = viewNow;
         },
            "PELMORA stores no sign-in for this account, so there is nothing to end." },
        { [](SignInStatus& s) {
             s.lastAuthFailure = viewNow - viewDay;
             // The end is still a day ahead, so the sentence must come from the refusal. The date
             // in it is the day of the refusal, 1 March, not the end on 3 March.
             s.expiresAt = viewNow + viewDay;
         },
            "Tumblr refused this sign-in on 1 Mar 2026. Reconnect it. Posts to it fail until you do." },
        { [](SignInStatus& s) { s.limit = SignInLimit::none; }, "No end date. Ends only if revoked." },
        { [](SignInStatus& s) {
             s.state = SignInState::endsOn;
             // Three days after 2 March gives the 5 March of the expected sentence.
             s.expiresAt = viewNow + 3 * viewDay;
         },
            "Ends on 5 Mar 2026, then needs reconnecting." },
        // An end that has passed reads as ended, whatever the stored state says.
        { [](SignInStatus& s) {
             s.state = SignInState::endsOn;
             s.expiresAt = viewNow - viewDay;
         },
            "Ended on 1 Mar 2026. Needs reconnecting." },
    };
    for (const auto& c : cases) {
        // Starts without an end, so a case has one only if its own lambda sets it.
        row.status = viewStatus(std::nullopt, c.shape);
        EXPECT_EQ(signInRowSentence(row, viewNow), QString::fromUtf8(c.sentence));
    }
}

TEST(SignInViewWords, CardLines)
{
    ViewZone env;
    // Built in local time, so it must follow the ViewZone. Noon keeps the date well away from
    // midnight, and 20 March is later than viewNow, so the sign-in has not ended.
    const DateTime end = DateTime::local(2026, 3, 20, 12);
    SignInPolicy plain;
    SignInPolicy month;
    // 24 * 30 hours is 720, which the card turns back into "about 30 days". The plain policy sets
    // no lifetime, and the same status then reads "No end date known".
    month.lifetime = std::chrono::hours(24 * 30);
    struct Case {
        SignInStatus status;
        // Points at the plain or month policy above, which have to outlive the loop.
        const SignInPolicy* policy;
        std::optional<QString> line;
    };
    // The rows also fix which fact wins. No connection gives no line even with an end on 20 March,
    // and a refusal hides that same end. Without an end, the text comes from the limit, or from
    // the renewal if the sign-in renews itself. With an end, a past date is reported as ended; a
    // future one is worded by the hard deadline, renewal or early revocation flag.
    for (const Case& c : std::initializer_list<Case> {
             { viewStatus(end, [](SignInStatus& s) { s.hasConnection = false; }), &plain, std::nullopt },
             { viewStatus(end, [](SignInStatus& s) { s.lastAuthFailure = viewNow; }), &plain,
                 QStringLiteral("Sign-in refused. Reconnect it.") },
             { viewStatus(std::nullopt, [](SignInStatus& s) { s.limit = SignInLimit::none; }), &plain,
                 QStringLiteral("No end date") },
             { viewStatus(std::nullopt, [](SignInStatus& s) { s.limit = SignInLimit::date; }), &plain,
                 QStringLiteral("No end date known yet") },
             { viewStatus(std::nullopt, [](SignInStatus& s) { s.limit = SignInLimit::idleUnknown; }), &plain,
                 QStringLiteral("Ends after idle time, on no set date") },
             { viewStatus(std::nullopt, [](SignInStatus& s) { s.limit = SignInLimit::undocumented; }), &plain,
                 QStringLiteral("No published end date") },
             { viewStatus(std::nullopt,
                   [](SignInStatus& s) {
                       s.renewsItself = true;
                       // Turns "Renews when PELMORA posts" into "Renews automatically". The 30 day
                       // lifetime of the month policy is then left out, while the next row,
                       // without this flag, does mention it.
                       s.usesCredential = true;
                   }),
                 &month, QStringLiteral("Renews automatically") },
             { viewStatus(std::nullopt, [](SignInStatus& s) { s.renewsItself = true; }), &month,
                 QStringLiteral("Renews when PELMORA posts. Ends if unused for about 30 days") },
             { viewStatus(std::nullopt, [](SignInStatus& s) { s.renewsItself = true; }), &plain,
                 QStringLiteral("Renews when PELMORA posts. No end date known") },
             { viewStatus(viewNow - viewDay, [](SignInStatus& s) { s.about = true; }), &plain,
                 QStringLiteral("Sign-in probably ended about 1 Mar 2026") },
             { viewStatus(viewNow - viewDay), &plain, QStringLiteral("Sign-in ended on 1 Mar 2026") },
             { viewStatus(end, [](SignInStatus& s) { s.isHardDeadline = true; }), &plain,
                 QStringLiteral("Keys stop working on 20 Mar 2026") },
             { viewStatus(end, [](SignInStatus& s) { s.renewsItself = true; }), &plain,
                 QStringLiteral("Renews when PELMORA posts. Unused, ends on 20 Mar 2026") },
             { viewStatus(end, [](SignInStatus& s) { s.earlyRevocationPossible = true; }), &plain,
                 QStringLiteral("Sign-in ends on 20 Mar 2026 at the latest") },
         })
        EXPECT_EQ(signInCardLine(c.status, *c.policy, viewNow), c.line)
            << c.line.value_or(QStringLiteral("none")).toStdString();
}

TEST(SignInViewWords, SourcesChecksAndUnverified)
{
    ViewZone env;
    const DateTime end = DateTime::local(2026, 3, 20, 12);
    // The default end is 20 March at noon, so a call has a date unless it passes std::nullopt. The
    // source words are about that date, which makes its presence part of the input.
    const auto source
        = [&](SignInDateSource from, bool hard = false, std::optional<DateTime> at = DateTime::local(2026, 3, 20, 12)) {
              SignInRow row;
              row.networkName = QStringLiteral("Net");
              row.status = viewStatus(at, [&](SignInStatus& s) {
                  s.source = from;
                  s.isHardDeadline = hard;
              });
              return signInSourceWords(row);
          };
    EXPECT_EQ(source(SignInDateSource::serverReported), QStringLiteral("Date from Net."));
    EXPECT_EQ(source(SignInDateSource::computed), QStringLiteral("Worked out by PELMORA from Net's published rule."));
    EXPECT_EQ(source(SignInDateSource::userEntered), QStringLiteral("The end date you entered for your token."));
    EXPECT_EQ(source(SignInDateSource::unknown),
        QStringLiteral("Stored before PELMORA 1.4. Where it came from was not recorded."));
    // A hard deadline changes the words for the same computed source: the date is credited to an
    // announcement instead of a published rule.
    EXPECT_EQ(source(SignInDateSource::computed, true), QStringLiteral("From Net's announcement."));
    // Without an end there is no date whose source could be named, so the result is no value, not
    // an empty text.
    EXPECT_EQ(source(SignInDateSource::computed, false, std::nullopt), std::nullopt);
    EXPECT_EQ(signInUnverifiedWords(QStringLiteral("Net")),
        QStringLiteral("Not confirmed: Net's own documentation does not settle this."));

    // Builds the status as it stands after a check of the server. Without readAt no server read is
    // stored and the valid argument has no effect; otherwise the read and serverReadAt carry the
    // same instant.
    const auto checked = [&](std::optional<DateTime> readAt, bool valid, std::optional<DateTime> at) {
        return viewStatus(at, [&](SignInStatus& s) {
            if (readAt) {
                s.serverRead = SignInServerRead { *readAt };
                s.serverRead->isValid = valid;
                s.serverReadAt = readAt;
            }
        });
    };
    // The two instants sit on either side of the limit: a read 60 seconds old still counts as the
    // answer to this check, one 61 seconds old does not.
    const DateTime fresh = viewNow - std::chrono::seconds(60);
    const DateTime stale = viewNow - std::chrono::seconds(61);
    const QString couldNot = QStringLiteral("Could not check Net. Nothing changed.");
    // A null status is allowed and reads like a failed check, the same as a status that was never
    // read or was read too long ago.
    EXPECT_EQ(signInCheckWords(QStringLiteral("Net"), viewNow, nullptr), couldNot);
    const SignInStatus unread = checked(std::nullopt, true, end);
    const SignInStatus old = checked(stale, true, end);
    // Keeps its end on 20 March, so the test shows that an invalid answer outranks a date that has
    // not passed.
    const SignInStatus bad = checked(fresh, false, end);
    const SignInStatus endless = checked(fresh, true, std::nullopt);
    const SignInStatus dated = checked(fresh, true, end);
    EXPECT_EQ(signInCheckWords(QStringLiteral("Net"), viewNow, &unread), couldNot);
    EXPECT_EQ(signInCheckWords(QStringLiteral("Net"), viewNow, &old), couldNot) << "a read older than a minute";
    EXPECT_EQ(signInCheckWords(QStringLiteral("Net"), viewNow, &bad),
        QStringLiteral("Net says this sign-in no longer works. Reconnect it."));
    EXPECT_EQ(
        signInCheckWords(QStringLiteral("Net"), viewNow, &endless), QStringLiteral("Checked Net: no end date known."));
    EXPECT_EQ(
        signInCheckWords(QStringLiteral("Net"), viewNow, &dated), QStringLiteral("Net sign-in: ends on 20 Mar 2026."));
}

TEST(SignInViewWords, BannerLinesAndSummary)
{
    ViewZone env;
    const DateTime end = DateTime::local(2026, 3, 5, 12);
    // The day count and both flags are set by hand, not derived from the end. The banner line
    // takes no current time, so it has to use these fields as given and take just the date from
    // the status.
    const auto item = [&](SignInStatus s, std::optional<int> days, bool ended = false, bool refused = false) {
        SignInBannerItem i;
        i.status = std::make_shared<const SignInStatus>(std::move(s));
        i.daysLeft = days;
        i.ended = ended;
        i.refused = refused;
        return i;
    };
    const QString n = QStringLiteral("Net");
    EXPECT_EQ(signInBannerLine(item(viewStatus(end), std::nullopt, false, true), n),
        QStringLiteral("Net refused its sign-in. Reconnect it so posts keep going out."));
    EXPECT_EQ(signInBannerLine(item(viewStatus(viewNow - viewDay), std::nullopt, true), n),
        QStringLiteral("Net: the sign-in ended on 1 Mar 2026."));
    EXPECT_EQ(signInBannerLine(
                  item(viewStatus(viewNow - viewDay, [](SignInStatus& s) { s.about = true; }), std::nullopt, true), n),
        QStringLiteral("Net: the sign-in has probably ended (about 1 Mar 2026)."));
    // Zero days gives "today" although the end is 5 March and viewNow is 2 March: the wording
    // follows daysLeft. One day gives "tomorrow" in the next check, and 3 gives "in 3 days".
    EXPECT_EQ(
        signInBannerLine(item(viewStatus(end), 0), n), QStringLiteral("Net: the sign-in ends today, on 5 Mar 2026."));
    EXPECT_EQ(signInBannerLine(item(viewStatus(end, [](SignInStatus& s) { s.isHardDeadline = true; }), 1), n),
        QStringLiteral("Net: these keys stop working tomorrow, on 5 Mar 2026."));
    const SignInBannerItem renews = item(viewStatus(end, [](SignInStatus& s) { s.renewsItself = true; }), 3);
    EXPECT_EQ(signInBannerLine(renews, n),
        QStringLiteral("Net: the sign-in ends in 3 days, on 5 Mar 2026, unless PELMORA posts with it."));

    const auto name = [](const SignInBannerItem&) { return QStringLiteral("Net"); };
    EXPECT_EQ(signInBannerSummary({ renews }, name), signInBannerLine(renews, n)) << "one item is its own line";
    const SignInBannerItem ended = item(viewStatus(viewNow - viewDay), std::nullopt, true);
    const SignInBannerItem refused = item(viewStatus(end), std::nullopt, false, true);
    // A refused sign-in is counted among the ended ones, so one of each makes "2 ended".
    EXPECT_EQ(signInBannerSummary({ ended, refused }, name), QStringLiteral("2 sign-ins need you: 2 ended."));
    // The parts add up to the total, 1 + 2 = 3. The verb follows its own count, "2 end" here and
    // "1 ends" below, and a part with a count of zero is dropped, as in the check with two
    // renewing items.
    EXPECT_EQ(signInBannerSummary({ ended, renews, renews }, name),
        QStringLiteral("3 sign-ins need you: 1 ended, 2 end within 14 days."));
    EXPECT_EQ(
        signInBannerSummary({ renews, renews }, name), QStringLiteral("2 sign-ins need you: 2 end within 14 days."));
    EXPECT_EQ(signInBannerSummary({ ended, renews }, name),
        QStringLiteral("2 sign-ins need you: 1 ended, 1 ends within 14 days."));
}

TEST(SignInViewRows, GroupedAndSortedByUrgency)
{
    ViewZone env;
    AdapterRegistry registry;
    registry.register_(std::make_shared<testing::TestAdapter>(QStringLiteral("net"), QStringLiteral("Net")));
    QList<ConnectedAccount> accounts;
    SignInStatusMap statuses;
    // Adds the account in any case but the status only if there is one, so an account missing from
    // the map can be tested too.
    const auto add = [&](const char* id, const QString& network, std::optional<SignInStatus> status) {
        accounts.append(testing::makeAccount(QString::fromLatin1(id), network));
        if (status) {
            // Replaces the "a" that viewStatus gives to every status. The watch list at the end is
            // compared by this id.
            status->accountId = QString::fromLatin1(id);
            statuses.insert(QString::fromLatin1(id), std::make_shared<const SignInStatus>(*status));
        }
    };
    const auto refused = [](SignInStatus& s) { s.lastAuthFailure = viewNow; };
    add("twoDays", QStringLiteral("net"), viewStatus(viewNow + 2 * viewDay));
    add("refused1", QStringLiteral("net"), viewStatus(viewNow + 9 * viewDay, refused));
    // Differs from the others in two ways: its network is not in the registry, and it has no
    // stored status.
    add("unknownNet", QStringLiteral("elsewhere"), std::nullopt);
    add("soon", QStringLiteral("net"), viewStatus(viewNow + std::chrono::minutes(90)));
    add("refused2", QStringLiteral("net"), viewStatus(std::nullopt, refused));
    add("renews", QStringLiteral("net"),
        viewStatus(viewNow + 5 * viewDay, [](SignInStatus& s) { s.renewsItself = true; }));
    // Has no end but does have a hard deadline, which is enough to place it under mustReconnect,
    // unlike "endless" below.
    add("hardEndless", QStringLiteral("net"),
        viewStatus(std::nullopt, [](SignInStatus& s) { s.isHardDeadline = true; }));
    add("endless", QStringLiteral("net"), viewStatus(std::nullopt));

    const SignInRowGroups groups = signInRows(accounts, statuses, registry, viewNow);
    const auto ids = [&](int group) {
        QStringList out;
        for (const SignInRow& row : groups[group].second)
            out.append(row.account.id);
        return out;
    };
    EXPECT_EQ(groups[0].first, SignInGroup::mustReconnect);
    // Accounts were added in another order, so this shows the sorting: refused ones first, then by
    // nearest end, 90 minutes before 2 days, and the one without an end last.
    EXPECT_EQ(ids(0),
        (QStringList { QStringLiteral("refused1"), QStringLiteral("refused2"), QStringLiteral("soon"),
            QStringLiteral("twoDays"), QStringLiteral("hardEndless") }));
    EXPECT_EQ(groups[1].first, SignInGroup::renewsWhenPosting);
    EXPECT_EQ(ids(1), QStringList { QStringLiteral("renews") });
    EXPECT_EQ(groups[2].first, SignInGroup::noEndDate);
    // Neither has an end to compare, and they appear in the order in which they were added.
    EXPECT_EQ(ids(2), (QStringList { QStringLiteral("unknownNet"), QStringLiteral("endless") }));
    const SignInRow& orphan = groups[2].second.first();
    EXPECT_EQ(orphan.networkName, QStringLiteral("elsewhere")) << "the network id without a descriptor";
    EXPECT_FALSE(orphan.status.hasConnection) << "no adapter: nothing tracked";
    EXPECT_FALSE(orphan.canCheck);
    EXPECT_EQ(groups[0].second.first().networkName, QStringLiteral("Net"));

    // The end is only a day away, but without a connection it does not count and the account is
    // not listed for reconnecting.
    SignInStatus off = viewStatus(viewNow + viewDay);
    off.hasConnection = false;
    EXPECT_EQ(signInGroupOf(off, viewNow), SignInGroup::noEndDate);

    // This is "twoDays", the first one added. Disabling it takes it off the watch list.
    accounts[0].enabled = false;
    const QList<SignInStatus> watched = signInStatusesToWatch(accounts, statuses);
    QStringList watchedIds;
    for (const SignInStatus& s : watched)
        watchedIds.append(s.accountId);
    // Keeps the order of the accounts, not of urgency. Besides the disabled account, "unknownNet"
    // is absent because it has no status to watch.
    EXPECT_EQ(watchedIds,
        (QStringList { QStringLiteral("refused1"), QStringLiteral("soon"), QStringLiteral("refused2"),
            QStringLiteral("renews"), QStringLiteral("hardEndless"), QStringLiteral("endless") }));
}

} // namespace
} // namespace pelmora
