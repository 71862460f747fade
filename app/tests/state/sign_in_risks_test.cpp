/*
 * Checks when a sign-in that ends, was refused or sits idle puts a post at risk, and the words
 * used for it. The judgement is tested at three levels: one account at one time through
 * signInRiskFor, the targets of a stored or moved post, and the composer's previews. Times are
 * offsets from riskNow and riskEnd, and riskStatus turns a short StatusShape into the full status.
 * The first level fixes the exact messages; the others compare kinds and names, since they are
 * about which targets are judged, at what time and in what order.
 */
#include "state/signin/sign_in_risks.h"

#include "adapters/adapter_registry.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"

#include "state_fakes.h"
#include "test_adapter.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A fixed 24 hours, not a calendar day.
constexpr auto riskDay = std::chrono::hours(24);

// The messages contain dates such as "5 Mar 2026", which depend on locale and zone. An instance
// has to exist before any message is built.
struct RiskZone {
    RiskZone() { QLocale::setDefault(QLocale::c()); }
    ScopedLocalZone zone { QTimeZone("Europe/Berlin") };
};

// Monday morning in Berlin; the sign-in of most cases ends on Thursday at noon. Fixed instants, whatever
// the machine's zone.
const DateTime riskNow = DateTime::utc(2026, 3, 2, 8);
// Three days and three hours after riskNow. A post one day from now therefore falls before the
// end, and one four days from now after it.
const DateTime riskEnd = DateTime::utc(2026, 3, 5, 11);

// The defaults describe a connected sign-in with a known end and no special traits, so a case
// names only what differs. Designated initialisers must follow the order of these fields, so
// moving a field can break the cases that name several.
struct StatusShape {
    std::optional<DateTime> end = riskEnd;
    bool refused = false;
    bool about = false;
    bool early = false;
    bool hard = false;
    bool renews = false;
    bool connected = true;
    SignInLimit limit = SignInLimit::date;
    std::optional<DateTime> confirmed {};
};

SignInStatus riskStatus(const QString& id, const StatusShape& shape)
{
    SignInStatus s;
    s.accountId = id;
    s.expiresAt = shape.end;
    // A refusal lies one day before riskNow and leaves the end as it is, so a sign-in can be
    // refused while its date is still ahead.
    s.lastAuthFailure = shape.refused ? std::optional<DateTime>(riskNow - riskDay) : std::nullopt;
    s.about = shape.about;
    s.earlyRevocationPossible = shape.early;
    s.isHardDeadline = shape.hard;
    s.renewsItself = shape.renews;
    s.hasConnection = shape.connected;
    s.limit = shape.limit;
    s.lastConfirmedAt = shape.confirmed;
    return s;
}

// The holds flag says whether the network can keep a scheduled post itself, one of the conditions
// for handing a post over.
std::shared_ptr<testing::TestAdapter> riskNetwork(const QString& id, const QString& name, bool holds)
{
    auto adapter = std::make_shared<testing::TestAdapter>(id, name);
    adapter->desc.holdsSchedules = holds;
    return adapter;
}

TEST(SignInRiskFor, EachRiskWithItsWords)
{
    RiskZone env;
    const ConnectedAccount on = testing::makeAccount(QStringLiteral("a"));
    ConnectedAccount off = on;
    off.enabled = false;
    struct Case {
        const char* what;
        const ConnectedAccount* account;
        // Empty means the post has no time of its own and is judged at riskNow.
        std::optional<DateTime> when;
        // Empty makes the loop pass a null status, which must give no risk. That differs from a
        // status without a connection, which gives none even when refused.
        std::optional<StatusShape> status;
        bool handsOver;
        bool heldNow;
        // Empty means that no risk at all is expected; the message is then not looked at.
        std::optional<SignInRiskKind> kind;
        QString message;
    };
    const DateTime later = riskEnd + riskDay;
    // One second before the end is still in time, while a post exactly at riskEnd already counts
    // as too late. The pair pins down which side the edge belongs to.
    const DateTime before = riskEnd - std::chrono::seconds(1);
    // The cases also fix which risk wins. A removed account comes before refusal, holding and
    // handing over; a copy the network already holds comes before the account being switched off;
    // a refusal comes before handing over. For the idle limit, exactly 3 days since the last
    // confirmation gives no risk and 4 days does, and without a confirmation the days are counted
    // from riskNow.
    const QList<Case> cases {
        { "removed, whatever its status", nullptr, later, StatusShape { .refused = true }, true, true,
            SignInRiskKind::accountRemoved,
            QStringLiteral(
                "An account of this post was removed, so the post cannot reach it. Edit the post or connect the "
                "account again.") },
        { "switched off", &off, later, StatusShape {}, false, false, SignInRiskKind::accountOff,
            QStringLiteral("Net is switched off, so this post skips it.") },
        { "switched off but held, ends first", &off, later, StatusShape {}, false, true, SignInRiskKind::heldEndsFirst,
            QStringLiteral(
                "Net holds this post, so it still goes out. But its sign-in ends on 5 Mar 2026, and PELMORA cannot "
                "change or take back the post until you reconnect.") },
        { "held, refused", &on, before, StatusShape { .refused = true }, false, true, SignInRiskKind::heldEndsFirst,
            QStringLiteral(
                "Net holds this post, so it still goes out. But its sign-in has ended, and PELMORA cannot change "
                "or take back the post until you reconnect.") },
        { "held, the sign-in outlives the post", &on, before, StatusShape {}, false, true, std::nullopt, {} },
        { "no status", &on, later, std::nullopt, false, false, std::nullopt, {} },
        { "no connection", &on, later, StatusShape { .refused = true, .connected = false }, false, false, std::nullopt,
            {} },
        { "no time, already ended", &on, std::nullopt, StatusShape { .end = riskNow - riskDay }, false, false,
            SignInRiskKind::ended,
            QStringLiteral("Net's sign-in ended on 1 Mar 2026. Reconnect it, or it misses this post.") },
        { "ended on an estimate", &on, later, StatusShape { .end = riskNow - riskDay, .about = true }, false, false,
            SignInRiskKind::ended,
            QStringLiteral(
                "Net's sign-in has probably ended (about 1 Mar 2026). Reconnect it, or it may miss this post.") },
        { "ends exactly at the post's time", &on, riskEnd, StatusShape {}, false, false, SignInRiskKind::endsFirst,
            QStringLiteral(
                "Net's sign-in ends on 5 Mar 2026, before this post. Reconnect it, or it misses this post.") },
        { "ends a second after the post", &on, before, StatusShape {}, false, false, std::nullopt, {} },
        { "handed over, ends first", &on, later, StatusShape { .early = true }, true, false,
            SignInRiskKind::handOverEndsFirst,
            QStringLiteral(
                "PELMORA will ask Net to hold this post. If it agrees, the post goes out, but PELMORA cannot change "
                "or take it back after the sign-in ends on 5 Mar 2026 at the latest. If it does not, this post "
                "misses Net unless you reconnect.") },
        { "handed over, already refused", &on, later, StatusShape { .refused = true }, true, false,
            SignInRiskKind::refused, QStringLiteral("Net refused its sign-in. Reconnect it, or it misses this post.") },
        { "refused before its end", &on, before, StatusShape { .refused = true }, false, false, SignInRiskKind::refused,
            QStringLiteral("Net refused its sign-in. Reconnect it, or it misses this post.") },
        { "hard deadline first", &on, later, StatusShape { .hard = true }, false, false, SignInRiskKind::deadlineFirst,
            QStringLiteral(
                "Net stops accepting these keys on 5 Mar 2026, before this post. Reconnect by browser sign-in, or "
                "it misses this post.") },
        { "renews itself, ends first", &on, later, StatusShape { .renews = true }, false, false,
            SignInRiskKind::renewalEndsFirst,
            QStringLiteral(
                "Net's sign-in ends on 5 Mar 2026, before this post, unless PELMORA posts with it first. Post with "
                "it or reconnect, or it misses this post.") },
        { "idle, confirmed 2 days before", &on, riskNow + 2 * riskDay,
            StatusShape { .end = std::nullopt, .limit = SignInLimit::idleUnknown, .confirmed = riskNow }, false, false,
            std::nullopt, {} },
        { "idle, exactly 3 days", &on, riskNow + 3 * riskDay,
            StatusShape { .end = std::nullopt, .limit = SignInLimit::idleUnknown, .confirmed = riskNow }, false, false,
            std::nullopt, {} },
        { "idle, confirmed 4 days before", &on, riskNow + 4 * riskDay,
            StatusShape { .end = std::nullopt, .limit = SignInLimit::idleUnknown, .confirmed = riskNow }, false, false,
            SignInRiskKind::idle,
            QStringLiteral(
                "Net ends a sign-in after several days without use, on no set date. It may need a reconnect before "
                "this post.") },
        { "idle, never confirmed, counted from now", &on, riskNow + 4 * riskDay,
            StatusShape { .end = std::nullopt, .limit = SignInLimit::idleUnknown }, false, false, SignInRiskKind::idle,
            QStringLiteral(
                "Net ends a sign-in after several days without use, on no set date. It may need a reconnect before "
                "this post.") },
        { "no date, no idle limit", &on, riskNow + 40 * riskDay,
            StatusShape { .end = std::nullopt, .limit = SignInLimit::undocumented }, false, false, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        // The status is kept in a local so that the pointer passed below stays valid for the whole
        // call.
        const std::optional<SignInStatus> status
            = c.status ? std::optional<SignInStatus>(riskStatus(QStringLiteral("a"), *c.status)) : std::nullopt;
        const auto risk = signInRiskFor(
            c.account, c.when, QStringLiteral("Net"), riskNow, status ? &*status : nullptr, c.handsOver, c.heldNow);
        // ASSERT leaves the test when only one side has a value, because the lines below read
        // both.
        ASSERT_EQ(risk.has_value(), c.kind.has_value()) << c.what;
        if (!risk)
            continue;
        EXPECT_EQ(risk->kind, *c.kind) << c.what;
        EXPECT_EQ(risk->message, c.message) << c.what;
        // The label passed in comes back unchanged, and the messages that name the network use the
        // same word.
        EXPECT_EQ(risk->account, QStringLiteral("Net")) << c.what;
    }
}

// Three accounts cover the ways a network can be known: "k" on one that holds schedules, "p" on
// one that does not, and "u" on one missing from the registry. Their positions 0, 1 and 2 matter,
// because tests pick accounts by index.
class SignInRisksOfPosts : public ::testing::Test {
protected:
    SignInRisksOfPosts()
    {
        registry.register_(riskNetwork(QStringLiteral("keeps"), QStringLiteral("Keeper"), true));
        registry.register_(riskNetwork(QStringLiteral("plain"), QStringLiteral("Plain"), false));
        accounts = { testing::makeAccount(QStringLiteral("k"), QStringLiteral("keeps")),
            testing::makeAccount(QStringLiteral("p"), QStringLiteral("plain")),
            testing::makeAccount(QStringLiteral("u"), QStringLiteral("gone"), QStringLiteral("Old Friend")) };
        // All three sign-ins end at riskEnd, so differences between the results come from the
        // account, the target or the settings.
        for (const char* id : { "k", "p", "u" })
            statuses.insert(QString::fromLatin1(id),
                std::make_shared<const SignInStatus>(riskStatus(QString::fromLatin1(id), StatusShape {})));
        // Has an effect only where a test passes the settings on; without them no post is treated
        // as handed over.
        settings.delegateSchedules = true;
    }
    // By default the post is due one day after the sign-ins end, so a target still to go is at
    // risk unless the test changes something.
    Post post(QList<PostTarget> targets, std::optional<DateTime> at = riskEnd + riskDay) const
    {
        return *testing::makePost(QStringLiteral("p1"), PostStatus::scheduled, std::move(targets), at);
    }
    static PostTarget target(const char* id, TargetStatus status = TargetStatus::pending)
    {
        return testing::makeTarget(QString::fromLatin1(id), status);
    }
    // Risks are compared as plain lists of kinds and of names, so the order is checked along with
    // the content.
    static QList<SignInRiskKind> kinds(const QList<SignInRisk>& risks)
    {
        QList<SignInRiskKind> out;
        for (const SignInRisk& r : risks)
            out.append(r.kind);
        return out;
    }
    static QStringList names(const QList<SignInRisk>& risks)
    {
        QStringList out;
        for (const SignInRisk& r : risks)
            out.append(r.account);
        return out;
    }

    // Declared first, so that locale and zone are set before the other members are built.
    RiskZone env;
    AdapterRegistry registry;
    QList<ConnectedAccount> accounts;
    SignInStatusMap statuses;
    AppSettings settings;
};

TEST_F(SignInRisksOfPosts, OnlyTargetsStillToGoAreJudgedInTargetOrder)
{
    // The first six targets are done, dropped or already under way and must add nothing. The four
    // that count are "x", which has no account, the failed "u", the held "k" and the pending "p",
    // so exactly four risks follow in that order.
    const Post p = post({ target("p", TargetStatus::published), target("p", TargetStatus::awaitingHandoff),
        target("p", TargetStatus::handedOff), target("p", TargetStatus::skipped), target("p", TargetStatus::cancelled),
        target("p", TargetStatus::publishing), target("x"), target("u", TargetStatus::failed),
        target("k", TargetStatus::heldByPlatform), target("p") });
    // No settings are passed, so handing over plays no part. The risk for "k" comes from its
    // target status, which says that the network already holds the copy.
    const QList<SignInRisk> risks = signInRisksOfPost(p, accounts, riskNow, registry, statuses);
    EXPECT_EQ(kinds(risks),
        (QList<SignInRiskKind> { SignInRiskKind::accountRemoved, SignInRiskKind::endsFirst,
            SignInRiskKind::heldEndsFirst, SignInRiskKind::endsFirst }));
    EXPECT_EQ(names(risks),
        (QStringList { QStringLiteral("An account"), QStringLiteral("Old Friend"), QStringLiteral("Keeper"),
            QStringLiteral("Plain") }))
        << "the network's name, else the account's own";
    // Of the four risks the held one drops out, which leaves three to confirm.
    EXPECT_EQ(signInRisksToConfirm(risks).size(), 3) << "a copy the network holds needs no answer";
}

TEST_F(SignInRisksOfPosts, ATargetsOwnTimeWinsOverThePosts)
{
    PostTarget early = target("p");
    // The target goes out on 3 March, before the end on 5 March, although the post itself is due
    // on 6 March. Judged by the post's time it would be at risk.
    early.overrides.edit().scheduledAt = riskNow + riskDay;
    EXPECT_TRUE(signInRisksOfPost(post({ early }), accounts, riskNow, registry, statuses).isEmpty());
    EXPECT_EQ(kinds(signInRisksOfPost(post({ target("p") }, std::nullopt), accounts, riskNow, registry, statuses)),
        QList<SignInRiskKind> {})
        << "without a time the post is judged at now, before the end";
}

TEST_F(SignInRisksOfPosts, HandingOverNeedsEveryCondition)
{
    // The lambda reads the fixture's accounts at each call, so the change of tier further down
    // takes effect without building it again.
    const auto judged = [&](const Post& p, const AppSettings* s) {
        return kinds(signInRisksOfPost(p, accounts, riskNow, registry, statuses, s));
    };
    const QList<SignInRiskKind> handedOver { SignInRiskKind::handOverEndsFirst };
    const QList<SignInRiskKind> notHandedOver { SignInRiskKind::endsFirst };
    // The case where everything holds: the network keeps schedules, the setting is on, the post
    // has one part and the account is not a hand-off one. Each check after it breaks just one of
    // these and must fall back to the plain "ends first".
    EXPECT_EQ(judged(post({ target("k") }), &settings), handedOver);
    EXPECT_EQ(judged(post({ target("k") }), nullptr), notHandedOver) << "no settings given";
    EXPECT_EQ(judged(post({ target("p") }), &settings), notHandedOver) << "the network keeps no schedules";

    Post thread = post({ target("k") });
    thread.additionalParts = { QStringLiteral("second part") };
    EXPECT_EQ(judged(thread, &settings), notHandedOver) << "a thread is not handed over";

    AppSettings off = settings;
    off.delegateSchedules = false;
    EXPECT_EQ(judged(post({ target("k") }), &off), notHandedOver);

    // Kept to the end because it changes the shared account for the rest of this test. Other tests
    // are not touched, as each gets a new fixture.
    accounts[0].tier = PlatformTier::handoff;
    EXPECT_EQ(judged(post({ target("k") }), &settings), notHandedOver) << "a hand-off account";
}

TEST_F(SignInRisksOfPosts, ARescheduleIsJudgedAtTheNewTime)
{
    // Due on 3 March, two days before the sign-ins end, so at its present time the post has no
    // risk.
    const Post soon = post({ target("k"), target("p") }, riskNow + riskDay);
    EXPECT_TRUE(signInRisksOfPost(soon, accounts, riskNow, registry, statuses, &settings).isEmpty());
    // The new time is passed next to the post, which still carries the old one; a risk can only
    // appear if the new time is used. Handing over is considered here too, so "k" and "p" get
    // different kinds.
    const QList<SignInRisk> moved
        = signInRisksOfReschedule(soon, riskEnd + riskDay, accounts, riskNow, registry, settings, statuses);
    EXPECT_EQ(kinds(moved), (QList<SignInRiskKind> { SignInRiskKind::handOverEndsFirst, SignInRiskKind::endsFirst }));
    // One day before the end, the move brings no risk although the post is still put off, from 3
    // to 4 March.
    EXPECT_TRUE(
        signInRisksOfReschedule(soon, riskEnd - riskDay, accounts, riskNow, registry, settings, statuses).isEmpty());
}

TEST_F(SignInRisksOfPosts, TheComposersRisksFollowItsPreviews)
{
    // Takes the position in accounts and the number of thread parts. Zero parts stand for a single
    // post, which may be handed over.
    const auto preview = [&](int index, int parts) {
        TargetPreview p;
        p.account = accounts[index];
        p.target.accountId = p.account.id;
        // An account on an unregistered network gets an empty descriptor, whose name is then
        // filled in by hand. The composer takes the name from the preview, so the result is "Gone"
        // and not the account's own "Old Friend".
        p.descriptor = registry.descriptor(p.account.platformId).value_or(PlatformDescriptor {});
        if (p.descriptor.name.isEmpty())
            p.descriptor.name = QStringLiteral("Gone");
        for (int i = 0; i < parts; ++i)
            p.variant.threadParts.append(QStringLiteral("part"));
        return p;
    };
    ComposerState state;
    EXPECT_TRUE(composerSignInRisks({}, state, settings, statuses, riskNow).isEmpty());
    // The state has no scheduled time yet, so the previews are judged at riskNow, three days
    // before the sign-ins end.
    EXPECT_TRUE(composerSignInRisks({ preview(0, 0), preview(1, 0) }, state, settings, statuses, riskNow).isEmpty())
        << "a post for now, before every end";

    state.scheduledAt = riskEnd + riskDay;
    // The previews are passed in the order 1, 0, 2, so a result sorted by account would fail the
    // checks on kinds and names.
    QList<SignInRisk> risks
        = composerSignInRisks({ preview(1, 0), preview(0, 0), preview(2, 0) }, state, settings, statuses, riskNow);
    EXPECT_EQ(kinds(risks),
        (QList<SignInRiskKind> {
            SignInRiskKind::endsFirst, SignInRiskKind::handOverEndsFirst, SignInRiskKind::endsFirst }));
    EXPECT_EQ(
        names(risks), (QStringList { QStringLiteral("Plain"), QStringLiteral("Keeper"), QStringLiteral("Gone") }));

    // The same account gave "hand over ends first" with a single part; two parts turn it into the
    // plain kind.
    EXPECT_EQ(kinds(composerSignInRisks({ preview(0, 2) }, state, settings, statuses, riskNow)),
        QList<SignInRiskKind> { SignInRiskKind::endsFirst })
        << "a thread is not handed over";

    PostOverrides own;
    own.scheduledAt = riskNow + riskDay;
    // The override is filed under the id of "k" and sets 3 March, while the state still says 6
    // March. No risk means that the account's own time was used, as with the targets of a stored
    // post.
    state.overrides = withOverride(state.overrides, accounts[0].id, own);
    EXPECT_TRUE(composerSignInRisks({ preview(0, 0) }, state, settings, statuses, riskNow).isEmpty())
        << "the account's own earlier time";
}

} // namespace
} // namespace pelmora
