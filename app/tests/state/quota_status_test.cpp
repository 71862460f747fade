/*
 * Checks that quotaStatus finds an account, then its network's adapter, and reports the use of the
 * network's quota rule from a tracker on virtual time. When either lookup fails the answer is an
 * empty list, not an error.
 */
#include "adapters/adapter_registry.h"
#include "state/quota_status.h"
#include "state_fakes.h"
#include "test_adapter.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

TEST(QuotaStatus, AnUnknownAccountOrNetworkHasNoStatus)
{
    testing::VirtualTime time;
    auto adapter = std::make_shared<testing::TestAdapter>(QStringLiteral("limited"), QStringLiteral("Limited"));
    adapter->desc.quotaRules = { QuotaRule { QStringLiteral("limited.posts_per_day"), 5, std::chrono::hours(24),
        QStringLiteral("Posts a day"), std::nullopt } };
    auto registry = std::make_shared<const AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
    auto quotaEvents = std::make_shared<InMemoryQuotaRepository>();
    auto tracker = std::make_shared<QuotaTracker>(quotaEvents, time.clock());
    // "orphan" is a listed account whose network "gone" has no adapter in the registry, while
    // "nobody" is not listed at all, so the two empty answers come from different lookups.
    const QList<ConnectedAccount> accounts = { testing::makeAccount(QStringLiteral("known"), QStringLiteral("limited")),
        testing::makeAccount(QStringLiteral("orphan"), QStringLiteral("gone")) };
    // Records 2 uses against a limit of 5 in 24 hours. The clock is not moved afterwards, so both
    // still count.
    testing::waitForTask(tracker->record(accounts[0], adapter->desc, 2));

    const auto statusOf
        = [&](const QString& id) { return testing::waitForTask(quotaStatus(tracker, registry, accounts, id)); };
    EXPECT_TRUE(statusOf(QStringLiteral("nobody")).isEmpty());
    EXPECT_TRUE(statusOf(QStringLiteral("orphan")).isEmpty());
    const auto known = statusOf(QStringLiteral("known"));
    ASSERT_EQ(known.size(), 1);
    EXPECT_EQ(known[0].rule.id, QStringLiteral("limited.posts_per_day"));
    EXPECT_EQ(known[0].used, 2);
    EXPECT_EQ(known[0].limit, 5);
}

} // namespace
} // namespace pelmora
