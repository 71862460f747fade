// The sign-in strip: which sign-ins it warns about, how it names them, and closing it until the next step.
#include "state/signin/sign_in_banner.h"

#include "manual_clock.h"
#include "test_adapter.h"
#include "virtual_time.h"

#include "adapters/adapter_registry.h"
#include "state/signin/sign_in_watch.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Every end and refusal below is an offset from this fixed noon, so the cases give the same result
// on any day the tests run.
const DateTime kBannerNow = DateTime::local(2025, 6, 2, 12, 0);

// The platform id matches the adapter that bannerRegistry() registers, so these accounts resolve
// to the name "Ferry". The display name, such as "Account a" for id "a", differs on purpose: a
// test can tell which of the two was used.
ConnectedAccount bannerAccount(const QString& id, bool enabled = true)
{
    ConnectedAccount a;
    a.id = id;
    a.platformId = QStringLiteral("ferry");
    a.displayName = QStringLiteral("Account ") + id;
    a.enabled = enabled;
    return a;
}

// A refusal is dated one hour before kBannerNow while the end date stays wherever fromNow puts it.
// A status can therefore be refused and still have its end in the future, which is how the cases
// tell a refused sign-in from one that is only running out.
SignInStatusPtr endingStatus(const QString& id, std::chrono::hours fromNow, bool refused = false)
{
    auto s = std::make_shared<SignInStatus>();
    s->accountId = id;
    s->expiresAt = kBannerNow.add(fromNow);
    s->state = SignInState::endsOn;
    s->limit = SignInLimit::date;
    if (refused)
        s->lastAuthFailure = kBannerNow.subtract(1h);
    return s;
}

std::shared_ptr<AdapterRegistry> bannerRegistry()
{
    auto registry = std::make_shared<AdapterRegistry>();
    registry->register_(std::make_shared<testing::TestAdapter>(QStringLiteral("ferry"), QStringLiteral("Ferry")));
    return registry;
}

TEST(SignInBannerView, WarnsOnlyAboutEnabledAccountsWithinTwoWeeks)
{
    const auto registry = bannerRegistry();
    // The ledger is empty, so no entry counts as closed and the outcome depends on the accounts
    // and statuses alone.
    const SignInWarningLedger ledger;
    const struct {
        const char* name;
        QList<ConnectedAccount> accounts;
        QList<SignInStatusPtr> statuses;
        bool shown;
        bool urgent;
        // Left empty, the exact text is not compared. A case that is shown then only has to name
        // the network.
        QString summary;
    } cases[] = {
        { "a disabled account never", { bannerAccount(QStringLiteral("a"), false) },
            { endingStatus(QStringLiteral("a"), 24h, true) }, false, false, {} },
        { "20 days away", { bannerAccount(QStringLiteral("a")) }, { endingStatus(QStringLiteral("a"), 20 * 24h) },
            false, false, {} },
        { "14 days away", { bannerAccount(QStringLiteral("a")) }, { endingStatus(QStringLiteral("a"), 14 * 24h) }, true,
            false, {} },
        { "refused and soon", { bannerAccount(QStringLiteral("a")), bannerAccount(QStringLiteral("b")) },
            { endingStatus(QStringLiteral("a"), 40 * 24h, true), endingStatus(QStringLiteral("b"), 5 * 24h) }, true,
            true, QStringLiteral("2 sign-ins need you: 1 ended, 1 ends within 14 days.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInStatusMap statuses;
        for (const SignInStatusPtr& s : c.statuses)
            statuses.insert(s->accountId, s);
        // The limit includes its edge: an end 14 * 24h away is shown, one 20 * 24h away is not. In
        // the last case "a" ends only in 40 days but was refused, so it counts as ended and makes
        // the strip urgent, while "b" with 5 days left is the one that "ends within 14 days".
        const SignInBannerView view = signInBannerView(c.accounts, &statuses, &ledger, registry.get(), kBannerNow);
        EXPECT_EQ(view.shown, c.shown);
        EXPECT_EQ(view.urgent, c.urgent);
        if (!c.summary.isEmpty()) {
            EXPECT_EQ(view.summary, c.summary);
        }
        if (c.shown && c.summary.isEmpty()) {
            EXPECT_TRUE(view.summary.contains(QStringLiteral("Ferry"))) << view.summary.toStdString();
        }
    }

    // Nothing before both stores are read.
    SignInStatusMap statuses;
    // An enabled account, refused and one day from its end, is the kind the strip warns about.
    // That leaves the null pointer as the reason nothing is shown below.
    statuses.insert(QStringLiteral("a"), endingStatus(QStringLiteral("a"), 24h, true));
    const QList<ConnectedAccount> one { bannerAccount(QStringLiteral("a")) };
    EXPECT_FALSE(signInBannerView(one, nullptr, &ledger, registry.get(), kBannerNow).shown);
    EXPECT_FALSE(signInBannerView(one, &statuses, nullptr, registry.get(), kBannerNow).shown);
}

TEST(SignInBannerView, NamesEntriesByNetworkAccountOrNeither)
{
    const auto registry = bannerRegistry();
    SignInBannerItem item;
    item.status = endingStatus(QStringLiteral("a"), 24h);
    ConnectedAccount unknownNetwork = bannerAccount(QStringLiteral("a"));
    // No adapter is registered under this id, so the name has to come from the account itself.
    unknownNetwork.platformId = QStringLiteral("gone");
    EXPECT_EQ(signInBannerName(item, { bannerAccount(QStringLiteral("a")) }, registry.get()), QStringLiteral("Ferry"));
    EXPECT_EQ(signInBannerName(item, { unknownNetwork }, registry.get()), QStringLiteral("Account a"));
    // With no account matching the status's id there is neither a network nor a display name to
    // use, which leaves the general wording.
    EXPECT_EQ(signInBannerName(item, {}, registry.get()), QStringLiteral("A network"));
}

TEST(SignInBannerView, ClosingKeepsOtherAccountsAndSetsEveryEntry)
{
    SignInWarningLedger ledger;
    ledger.bannerClosed.insert(QStringLiteral("other"), QStringLiteral("2025-01-01|7"));
    // "a" already has a key that closing must replace, whereas "other" is not among the closed
    // items and must come through unchanged.
    ledger.bannerClosed.insert(QStringLiteral("a"), QStringLiteral("old"));
    SignInBannerItem a;
    a.status = endingStatus(QStringLiteral("a"), 24h);
    // The key is stored as given, under the account id taken from the item's status. These keys
    // are written by hand, so the test does not depend on how real ones are built.
    a.key = QStringLiteral("2025-06-03|1");
    SignInBannerItem b;
    b.status = endingStatus(QStringLiteral("b"), 48h);
    b.key = QStringLiteral("2025-06-04|3");
    const SignInWarningLedger closed = closeSignInBannerItems(ledger, { a, b });
    EXPECT_EQ(closed.bannerClosed.value(QStringLiteral("other")), QStringLiteral("2025-01-01|7"));
    EXPECT_EQ(closed.bannerClosed.value(QStringLiteral("a")), a.key);
    EXPECT_EQ(closed.bannerClosed.value(QStringLiteral("b")), b.key);
}

// The test's accounts, adapters, watch and ledger; the places the strip leads to are kept.
class HeldBannerSource final : public SignInBannerSource {
public:
    // The accounts, the watch pointer and the list of visited places are taken by reference, so
    // the test's variables must outlive this source. The registry and the warning store are
    // shared.
    HeldBannerSource(const QList<ConnectedAccount>& accounts, std::shared_ptr<AdapterRegistry> registry,
        const std::unique_ptr<SignInWatch>& watch, std::shared_ptr<SignInWarningStore> warnings, QStringList& went)
        : m_accounts(accounts)
        , m_registry(std::move(registry))
        , m_watch(watch)
        , m_warnings(std::move(warnings))
        , m_went(went)
    { }
    QList<ConnectedAccount> accounts() const override { return m_accounts; }
    std::shared_ptr<AdapterRegistry> registry() const override { return m_registry; }
    // Reads the test's unique_ptr at each call, so it returns null once the test has reset the
    // watch.
    SignInWatch* watch() const override { return m_watch.get(); }
    std::shared_ptr<SignInWarningStore> warnings() const override { return m_warnings; }
    void go(const QString& location) override { m_went.append(location); }

private:
    const QList<ConnectedAccount>& m_accounts;
    std::shared_ptr<AdapterRegistry> m_registry;
    const std::unique_ptr<SignInWatch>& m_watch;
    std::shared_ptr<SignInWarningStore> m_warnings;
    QStringList& m_went;
};

TEST(SignInBannerState, ClosedUntilTheNextStepThenBackWithEveryEntry)
{
    testing::VirtualTime time { kBannerNow };
    testing::ManualClock clock { kBannerNow };
    auto statuses = SignInStatusStore::inMemory();
    auto warnings = SignInWarningStore::inMemory();
    // The change callback ignores the stored status and returns the new one, so a second put for
    // an account replaces the first. time.run drives the task to its end before the next line.
    const auto put = [&](SignInStatusPtr status) {
        time.run(statuses->change(status->accountId, [status](const SignInStatusPtr&) { return status; }));
    };
    // One end 13 days away, one 6 days away: three days on, only the second reaches its next step.
    put(endingStatus(QStringLiteral("a"), 13 * 24h));
    put(endingStatus(QStringLiteral("b"), 6 * 24h));
    // The watch gets its present time from clock and its delays from time. The two are moved
    // separately.
    auto watch = std::make_unique<SignInWatch>(statuses, warnings, clock.clock(), time.delay());
    QList<ConnectedAccount> accounts { bannerAccount(QStringLiteral("a")), bannerAccount(QStringLiteral("b")) };
    const auto registry = bannerRegistry();
    QStringList went;

    HeldBannerSource source { accounts, registry, watch, warnings, went };
    {
        // The inner scope ends the banner before the watch is reset, because the banner reaches
        // the watch through the source.
        SignInBannerState banner(source);
        testing::settle();
        ASSERT_TRUE(banner.shown());
        EXPECT_FALSE(banner.urgent());
        const QString both = QStringLiteral("2 sign-ins need you: 2 end within 14 days.");
        EXPECT_EQ(banner.summary(), both);

        banner.review();
        EXPECT_EQ(went, QStringList { QStringLiteral("/accounts/sign-ins") });

        // Closing is a task, so it is run to its end and then settled before the strip is expected
        // to be gone.
        time.run(banner.closeTask());
        testing::settle();
        EXPECT_FALSE(banner.shown());

        // Only the clock moves here, so rebuild() is called by hand to judge the entries again.
        // "a" now has 10 days left and "b" has 3.
        clock.advance(3 * 24h);
        banner.rebuild();
        ASSERT_TRUE(banner.shown());
        // "a" reached no new step, yet it is listed again: once one entry brings the strip back,
        // all that still qualify return with it.
        EXPECT_EQ(banner.summary(), both);

        // A refusal is a new step, and makes the strip urgent.
        put(endingStatus(QStringLiteral("b"), 24h, true));
        // No rebuild() this time. The change in the status store has to reach the strip on its
        // own.
        testing::settle();
        EXPECT_TRUE(banner.shown());
        EXPECT_TRUE(banner.urgent());
        EXPECT_EQ(banner.summary(), QStringLiteral("2 sign-ins need you: 1 ended, 1 ends within 14 days."));
    }
    // The watch goes first, then the waits left in virtual time are flushed and the remaining
    // queued work settles.
    watch.reset();
    time.flush();
    testing::settle();
}

} // namespace
} // namespace pelmora
