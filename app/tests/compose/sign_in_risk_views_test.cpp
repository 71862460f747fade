// How the sign-in risks of a post are shown: the notes under a queued post and the composer's strip.
#include "ui/compose/sign_in_risk_views.h"

#include "adapters/adapter_registry.h"

#include "state_fakes.h"
#include "test_adapter.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The message is built from the network's name, so risk("Ends", ...) reads "Ends says why." and an
// expected text shows which risk it came from.
SignInRisk risk(const char* network, SignInRiskKind kind)
{
    return SignInRisk { QString::fromLatin1(network), kind,
        QString::fromLatin1(network) + QStringLiteral(" says why.") };
}

// Joins each line's icon and colour into one string such as "cloud_done/inkMuted", so a single
// list comparison checks icons, colours, line count and order together.
QStringList iconsOf(const SignInRiskNotesView& view)
{
    QStringList out;
    for (const SignInRiskLineView& line : view.lines)
        out.append(line.icon + QLatin1Char('/') + line.iconColor);
    return out;
}

TEST(SignInRiskViews, ToneIconsAndWordsFollowWhetherAnyRiskIsReal)
{
    const SignInRisk heldA = risk("Held", SignInRiskKind::heldEndsFirst);
    const SignInRisk heldB = risk("Kept", SignInRiskKind::heldEndsFirst);
    const SignInRisk ends = risk("Ends", SignInRiskKind::endsFirst);
    // Built by hand rather than through risk(), since it is labelled with an account rather than a
    // network and its message doesn't follow the helper's pattern.
    const SignInRisk removed { QStringLiteral("An account"), SignInRiskKind::accountRemoved,
        QStringLiteral("An account of this post was removed.") };
    const QString twoNetworks = QStringLiteral("2 networks have a sign-in problem with this post. Click to see them.");

    struct Case {
        const char* what;
        QList<SignInRisk> risks;
        // One expected fill serves both views: the notes and the strip must take the same tone for
        // the same risks.
        QString fill;
        QStringList lineIcons;
        QString stripIcon;
        QString stripIconColor;
        QString stripText;
    };
    // A single risk puts its own message on the strip, while two give the counted sentence. One
    // real risk is enough to turn the fill to warningSoft and the strip's icon to warning, yet in
    // the mixed row the held line keeps its own cloud_done, and the held risk still counts towards
    // the 2.
    const QList<Case> cases {
        { "all held", { heldA, heldB }, QStringLiteral("well"),
            { QStringLiteral("cloud_done/inkMuted"), QStringLiteral("cloud_done/inkMuted") },
            QStringLiteral("cloud_done"), QStringLiteral("inkMuted"), twoNetworks },
        { "one held", { heldA }, QStringLiteral("well"), { QStringLiteral("cloud_done/inkMuted") },
            QStringLiteral("cloud_done"), QStringLiteral("inkMuted"), heldA.message },
        { "held and real: every risk is counted", { heldA, ends }, QStringLiteral("warningSoft"),
            { QStringLiteral("cloud_done/inkMuted"), QStringLiteral("warning/warning") }, QStringLiteral("warning"),
            QStringLiteral("warning"), twoNetworks },
        { "one removed account", { removed }, QStringLiteral("warningSoft"), { QStringLiteral("warning/warning") },
            QStringLiteral("warning"), QStringLiteral("warning"), removed.message },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SignInRiskNotesView notes = signInRiskNotesView(c.risks);
        EXPECT_FALSE(notes.empty());
        EXPECT_TRUE(notes.signIns) << "the way to the sign-ins page";
        EXPECT_EQ(notes.fill, c.fill);
        EXPECT_EQ(iconsOf(notes), c.lineIcons);
        // Fatal on a mismatch, because the loop below indexes notes.lines by the number of risks
        // and would read past the end of a shorter list.
        ASSERT_EQ(notes.lines.size(), c.risks.size());
        for (qsizetype i = 0; i < c.risks.size(); ++i)
            EXPECT_EQ(notes.lines[i].message, c.risks[i].message) << "in the risks' order";

        const ComposerSignInWarningView strip = composerSignInWarningView(c.risks);
        EXPECT_TRUE(strip.shown);
        EXPECT_EQ(strip.fill, c.fill);
        EXPECT_EQ(strip.icon, c.stripIcon);
        EXPECT_EQ(strip.iconColor, c.stripIconColor);
        EXPECT_EQ(strip.text, c.stripText);
    }

    EXPECT_TRUE(signInRiskNotesView({}).empty());
    EXPECT_EQ(composerSignInWarningView({}), ComposerSignInWarningView {}) << "no risks: no strip";
}

// The test's risks, read at each judgement; the places the strip leads to are kept.
class HeldRiskSource final : public ComposerSignInRiskSource {
public:
    // Both lists are kept by reference, so they must outlive this object. In return the test can
    // change its own list and the next risks() call returns the new content.
    HeldRiskSource(const QList<SignInRisk>& risks, QStringList& went)
        : m_risks(risks)
        , m_went(went)
    { }
    QList<SignInRisk> risks() const override { return m_risks; }
    void go(const QString& location) override { m_went.append(location); }

private:
    const QList<SignInRisk>& m_risks;
    QStringList& m_went;
};

TEST(SignInRiskViews, TheComposersStripIsJudgedAgainOnEveryChangeAndLeadsToTheSignIns)
{
    QList<SignInRisk> risks;
    QStringList went;
    HeldRiskSource source { risks, went };
    // Declared after the lists and the source it reads from, so it is destroyed before them.
    ComposerSignInWarningState strip(source);
    int changes = 0;
    QObject::connect(&strip, &ComposerSignInWarningState::viewChanged, [&] { ++changes; });
    EXPECT_FALSE(strip.shown());

    risks = { risk("Ends", SignInRiskKind::endsFirst) };
    // Assigning the list announces nothing by itself; refresh() is what makes the strip read the
    // source again.
    strip.refresh();
    EXPECT_TRUE(strip.shown());
    EXPECT_EQ(strip.text(), QStringLiteral("Ends says why."));
    EXPECT_EQ(changes, 1);
    strip.refresh();
    EXPECT_EQ(changes, 1) << "the same risks change nothing";

    strip.openSignIns();
    EXPECT_EQ(went, QStringList { QStringLiteral("/accounts/sign-ins") });

    risks.clear();
    strip.refresh();
    EXPECT_FALSE(strip.shown());
    // Three refreshes, two signals: one when the strip appeared, one when it went away.
    EXPECT_EQ(changes, 2);
}

class SignInRiskWatchOfPosts : public ::testing::Test {
protected:
    SignInRiskWatchOfPosts()
    {
        auto keeps = std::make_shared<testing::TestAdapter>(QStringLiteral("keeps"), QStringLiteral("Keeper"));
        // Without this the adapter wouldn't hold schedules, and the test below would have no
        // handed-over answer to rule out.
        keeps->desc.holdsSchedules = true;
        registry->register_(keeps);
        sources.registry = registry;
        // The id "k" ties together this account, its status and the posts' targets, while "keeps"
        // ties the account to the adapter registered above.
        sources.accounts = { testing::makeAccount(QStringLiteral("k"), QStringLiteral("keeps")) };
        SignInStatus status;
        status.accountId = QStringLiteral("k");
        status.expiresAt = DateTime::utc(2026, 3, 5, 11);
        status.hasConnection = true;
        sources.statuses.insert(QStringLiteral("k"), std::make_shared<const SignInStatus>(status));
        sources.now = DateTime::utc(2026, 3, 2, 8);
    }

    // Pins the local zone so results don't depend on the machine's. As the first member it is set
    // before the others are built and goes last.
    ScopedLocalZone zone { QTimeZone("Europe/Berlin") };
    std::shared_ptr<AdapterRegistry> registry = std::make_shared<AdapterRegistry>();
    SignInRiskSources sources;
};

TEST_F(SignInRiskWatchOfPosts, AQueuedPostIsNeverJudgedAsHandedOver)
{
    // A network that holds schedules, a post after the sign-in's end: the queue's answer is that the sign-in
    // ends first, not that the copy is handed over.
    const PostPtr post = testing::makePost(QStringLiteral("p"), PostStatus::scheduled,
        { testing::makeTarget(QStringLiteral("k"), TargetStatus::pending) }, DateTime::utc(2026, 3, 9, 9));
    // Now is 2 March, the sign-in ends on 5 March and the post is due on 9 March: the end is still
    // ahead but comes before the due time, hence endsFirst.
    const QList<SignInRisk> risks = watchPostSignInRisks(*post, sources);
    ASSERT_EQ(risks.size(), 1);
    EXPECT_EQ(risks[0].kind, SignInRiskKind::endsFirst);
    // The risk carries the adapter's display name, not the ids "k" or "keeps".
    EXPECT_EQ(risks[0].account, QStringLiteral("Keeper"));

    EXPECT_TRUE(watchPostSignInRisks(*post, SignInRiskSources {}).isEmpty()) << "nothing to judge by";

    // Now 10:00 on 9 March, past both the sign-in's end on 5 March and the post's due time of
    // 09:00, so the same sign-in counts as ended. Each test gets its own fixture, so the change
    // stays here.
    sources.now = DateTime::utc(2026, 3, 9, 10);
    const PostPtr late = testing::makePost(QStringLiteral("q"), PostStatus::scheduled,
        { testing::makeTarget(QStringLiteral("k"), TargetStatus::pending) }, DateTime::utc(2026, 3, 9, 9));
    ASSERT_EQ(watchPostSignInRisks(*late, sources).size(), 1);
    EXPECT_EQ(watchPostSignInRisks(*late, sources)[0].kind, SignInRiskKind::ended) << "judged at the sources' now";
}

} // namespace
} // namespace pelmora
