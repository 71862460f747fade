#include "signin/sign_in_status_tracker.h"

#include "auth/sign_in_policies.h"

#include "util/completion.h"

#include "manual_clock.h"
#include "test_adapter.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

/// Reads the sign-in from the server; each read is held until the test lets the server answer.
class ReadingAdapter final : public testing::TestAdapter {
public:
    int reads = 0;
    std::optional<SignInServerRead> answer;
    Completion answering;
    ReadingAdapter()
    {
        m_descriptor.id = QStringLiteral("bluesky");
        m_descriptor.name = QStringLiteral("Bluesky");
    }
    const PlatformDescriptor& descriptor() const override { return m_descriptor; }
    SignInPolicy signInPolicyFor(const ConnectedAccount& a) const override { return SignInPolicies::bluesky(a); }
    QCoro::Task<std::optional<SignInServerRead>> readSignIn(ConnectedAccount, SecretMap, AdapterContext&) override
    {
        ++reads;
        co_await answering.wait();
        co_return answer;
    }
    QList<ConnectSpec> connectSpecs() const override { return {}; }
    QCoro::Task<ConnectResult> connect(PlatformTier, ConnectInput, AdapterContext&) override
    {
        co_return ConnectResult {};
    }

private:
    PlatformDescriptor m_descriptor;
};

/// A keychain that does not answer until the test lets it.
class SilentKeychain final : public SecretStore {
public:
    int reads = 0;
    int answered = 0;
    Completion answering;

    QCoro::Task<std::optional<SecretMap>> read(const QString&) override
    {
        ++reads;
        co_await answering.wait();
        ++answered;
        co_return std::nullopt;
    }
    QCoro::Task<void> write(const QString&, const SecretMap&) override { co_return; }
    QCoro::Task<void> delete_(const QString&) override { co_return; }
};

AdapterContextPtr context()
{
    return std::make_shared<AdapterContext>(nullptr, nullptr);
}

ConnectedAccount account(const char* id = "a1", const char* network = "bluesky")
{
    ConnectedAccount a;
    a.id = QString::fromLatin1(id);
    a.platformId = QString::fromLatin1(network);
    return a;
}

struct TrackerTest : ::testing::Test {
    // No time limit passes unless the test moves the clock.
    testing::VirtualTime time { DateTime::utc(2026, 12, 16, 12) };
    std::shared_ptr<ReadingAdapter> adapter = std::make_shared<ReadingAdapter>();
    std::shared_ptr<AdapterRegistry> registry
        = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
    std::shared_ptr<SignInStatusStore> statuses = SignInStatusStore::inMemory();
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::vector<LogRecord> logs;
    Logger logger { QStringLiteral("sign-in"), [this](const LogRecord& r) { logs.push_back(r); } };
    std::shared_ptr<SignInStatusTracker> tracker = std::make_shared<SignInStatusTracker>(
        statuses, accounts, registry, keychain, time.clock(), logger, time.delay());
    SecretMap keys { { QStringLiteral("app_password"), QStringLiteral("p") },
        { QStringLiteral("access_token"), QStringLiteral("t") } };

    // The time limits of races that ended run out, so that nothing is left waiting after the test.
    void TearDown() override { time.runOut(); }
};

TEST_F(TrackerTest, ServerReadsAreClaimedOnceADay)
{
    waitForTask(keychain->write(QStringLiteral("a1"), keys));
    adapter->answer = SignInServerRead { time.now(), time.now() + 24h * 30, std::nullopt, std::nullopt, false };
    auto one = tracker->readFromServer(account(), context());
    auto two = tracker->readFromServer(account(), context());
    // The second ends while the first is still asking the server: it found the read claimed.
    waitForTask(std::move(two));
    EXPECT_EQ(adapter->reads, 1);
    adapter->answering.complete();
    const SignInStatusPtr s = waitForTask(std::move(one));
    EXPECT_EQ(adapter->reads, 1);
    EXPECT_EQ(s->expiresAt, time.now() + 24h * 30);
    EXPECT_EQ(s->source, SignInDateSource::serverReported);
    EXPECT_EQ(s->lastAuthFailure, time.now()); // the server said the token is not valid
    time.advance(23h);
    waitForTask(tracker->readFromServer(account(), context()));
    EXPECT_EQ(adapter->reads, 1);
    waitForTask(tracker->readFromServer(account(), context(), true));
    EXPECT_EQ(adapter->reads, 2);
}

TEST_F(TrackerTest, ARenewalClearsARefusalAndTheSameRenewalKeepsIt)
{
    waitForTask(accounts->upsert(account()));
    waitForTask(tracker->publishFinished(account(), context(), true, false));
    EXPECT_TRUE(waitForTask(statuses->get(QStringLiteral("a1")))->lastAuthFailure.has_value());
    SecretMap renewed = keys;
    renewed.insert(QStringLiteral("last_renewed_at"), QStringLiteral("2026-12-16T12:00:00.000Z"));
    EXPECT_FALSE(waitForTask(tracker->secretsWritten(QStringLiteral("a1"), renewed))->lastAuthFailure.has_value());
    waitForTask(tracker->publishFinished(account(), context(), true, false));
    EXPECT_TRUE(waitForTask(tracker->secretsWritten(QStringLiteral("a1"), renewed))->lastAuthFailure.has_value());
    waitForTask(tracker->publishFinished(account(), context(), false, true));
    const auto s = waitForTask(statuses->get(QStringLiteral("a1")));
    EXPECT_FALSE(s->lastAuthFailure.has_value());
    EXPECT_EQ(s->lastConfirmedAt, time.now());
    EXPECT_EQ(s->state, SignInState::renews);
}

TEST_F(TrackerTest, KeysThroughTheWrapperAndForUnknownAccounts)
{
    SignInStatusSecretStore store(keychain, tracker, logger);
    waitForTask(store.write(QStringLiteral("nobody"), keys));
    EXPECT_TRUE(waitForTask(keychain->read(QStringLiteral("nobody"))).has_value());
    EXPECT_EQ(waitForTask(statuses->get(QStringLiteral("nobody"))), nullptr);
    waitForTask(accounts->upsert(account()));
    waitForTask(store.write(QStringLiteral("a1"), keys));
    EXPECT_NE(waitForTask(statuses->get(QStringLiteral("a1"))), nullptr);
    waitForTask(store.delete_(QStringLiteral("a1")));
    EXPECT_EQ(waitForTask(statuses->get(QStringLiteral("a1"))), nullptr);
    // A network without an adapter: a publish still notes its dates, from the no-sign-in status.
    waitForTask(tracker->publishFinished(account("g1", "gone"), context(), false, true));
    const auto gone = waitForTask(statuses->get(QStringLiteral("g1")));
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->hasConnection);
}

// The wrapper may go away while the keychain writes (the container closing): the write still notes the
// sign-in date, on what the call holds.
TEST_F(TrackerTest, AWriteThroughTheWrapperOutlivesIt)
{
    class GatedKeychain final : public SecretStore {
    public:
        std::shared_ptr<Completion> gate = std::make_shared<Completion>();
        std::shared_ptr<InMemorySecretStore> inner = std::make_shared<InMemorySecretStore>();
        QCoro::Task<std::optional<SecretMap>> read(const QString& id) override { return inner->read(id); }
        QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override
        {
            const QString key = id;
            const SecretMap keys = secrets;
            auto g = gate;
            auto i = inner;
            co_await g->wait();
            co_await i->write(key, keys);
        }
        QCoro::Task<void> delete_(const QString& id) override { return inner->delete_(id); }
    };
    waitForTask(accounts->upsert(account()));
    auto gated = std::make_shared<GatedKeychain>();
    auto store = std::make_unique<SignInStatusSecretStore>(gated, tracker, logger);
    auto writing = store->write(QStringLiteral("a1"), keys);
    store.reset();
    gated->gate->complete();
    waitForTask(std::move(writing));
    EXPECT_TRUE(waitForTask(gated->inner->read(QStringLiteral("a1"))).has_value());
    EXPECT_NE(waitForTask(statuses->get(QStringLiteral("a1"))), nullptr);
}

TEST_F(TrackerTest, SeedingStopsAtOnceWhenTheKeychainDoesNotAnswer)
{
    waitForTask(accounts->upsert(account("a1")));
    waitForTask(accounts->upsert(account("a2")));
    auto silentKeychain = std::make_shared<SilentKeychain>();
    auto silent = std::make_shared<SignInStatusTracker>(
        statuses, accounts, registry, silentKeychain, time.clock(), logger, time.delay());
    auto seeding = silent->seedMissing();
    // The keychain is asked about the first account; the time limit runs out before it answers.
    ASSERT_TRUE(testing::waitUntil([&] { return time.pendingWaits() == 1; }));
    EXPECT_EQ(time.waits(), std::vector<std::chrono::milliseconds> { 15s });
    time.advance(15s);
    waitForTask(std::move(seeding));
    EXPECT_EQ(silentKeychain->reads, 1); // stopped at once: the second account was not tried
    EXPECT_TRUE(waitForTask(statuses->all()).isEmpty());
    int keychainLines = 0;
    for (const auto& r : logs)
        keychainLines
            += r.message == QStringLiteral("The keychain did not answer; sign-in dates are filled in next time");
    EXPECT_EQ(keychainLines, 1);
    // The read that lost the race still ends when the keychain answers at last.
    silentKeychain->answering.complete();
    EXPECT_TRUE(testing::waitUntil([&] { return silentKeychain->answered == 1; }));
    EXPECT_TRUE(waitForTask(statuses->all()).isEmpty());
    // With a keychain that answers, the missing statuses are filled in.
    waitForTask(tracker->seedMissing());
    EXPECT_EQ(waitForTask(statuses->all()).size(), 2);
}

} // namespace
} // namespace pelmora
