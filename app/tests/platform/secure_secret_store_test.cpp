#include "platform/secure_secret_store.h"

#include "util/completion.h"
#include "wait_for.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pelmora {
namespace {

using testing::waitForTask;

// A keychain in memory that can fail and can hold calls until the test lets them go on.
class FakeKeychain final : public KeychainBackend {
public:
    QHash<QString, QString> entries;
    std::optional<KeychainException> readFailure;
    std::optional<KeychainException> writeFailure;
    std::optional<KeychainException> removeFailure;
    // When set, reads wait for it before they answer what the entry held when they were asked.
    std::shared_ptr<Completion> readGate;
    // When set, writes wait for it before they fail or store.
    std::shared_ptr<Completion> writeGate;
    int reads = 0;

    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        ++reads;
        const auto it = entries.constFind(key);
        const std::optional<QString> found = it == entries.cend() ? std::nullopt : std::optional<QString>(*it);
        if (auto gate = readGate)
            co_await gate->wait();
        if (readFailure)
            throw *readFailure;
        co_return found;
    }

    QCoro::Task<void> write(const QString& key, const QString& text) override
    {
        if (auto gate = writeGate)
            co_await gate->wait();
        if (writeFailure)
            throw *writeFailure;
        entries.insert(key, text);
    }

    QCoro::Task<void> remove(const QString& key) override
    {
        if (removeFailure)
            throw *removeFailure;
        entries.remove(key);
        co_return;
    }
};

const KeychainException keychainRefused(QStringLiteral("The keychain refused."), false);
const KeychainException noSecretService(QStringLiteral("No keychain answered."), true);

const QString unreachableReason
    = QStringLiteral("PELMORA cannot reach the system keychain (Secret Service), so it cannot keep your sign-ins. "
                     "Start a keyring such as GNOME Keyring, then press Check again.");
const QString unusableReason
    = QStringLiteral("PELMORA cannot use the system keychain, so it cannot keep your sign-ins. "
                     "Unlock your keyring, then press Check again.");

class SecureSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SecureSecretStore::availability().setUnavailableReason({}); }
    void TearDown() override { SecureSecretStore::availability().setUnavailableReason({}); }

    std::optional<SecretMap> read(SecureSecretStore& from, const QString& account)
    {
        return waitForTask(from.read(account));
    }
    void write(SecureSecretStore& into, const QString& account, const SecretMap& secrets)
    {
        waitForTask(into.write(account, secrets));
    }
    void remove(SecureSecretStore& from, const QString& account) { waitForTask(from.delete_(account)); }

    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    SecureSecretStore store { keychain };
    const QString id = QStringLiteral("acc-1");
    const QString entryKey = QStringLiteral("pelmora.acct.acc-1");
    const SecretMap tokens { { QStringLiteral("access_token"), QStringLiteral("tok-1") } };
    const SecretMap renewed { { QStringLiteral("access_token"), QStringLiteral("tok-2") } };
};

TEST_F(SecureSecretStoreTest, AnIdNeverWrittenReadsAsNothingAndAnEmptyMapAsAnEmptyMap)
{
    EXPECT_EQ(read(store, id), std::nullopt);
    write(store, id, {});
    EXPECT_EQ(keychain->entries.value(entryKey), QStringLiteral("{}"));
    EXPECT_EQ(read(store, id), SecretMap {});
    SecureSecretStore cold(keychain);
    EXPECT_EQ(read(cold, id), SecretMap {});
}

TEST_F(SecureSecretStoreTest, AMapIsOneCompactJsonObjectThatAFreshStoreReadsBack)
{
    const SecretMap secrets { { QStringLiteral("password"), QStringLiteral("p\u00e4ss \"w\"\n") },
        { QStringLiteral("access_token"), QStringLiteral("tok") } };
    write(store, id, secrets);
    EXPECT_EQ(keychain->entries.value(entryKey),
        QStringLiteral("{\"access_token\":\"tok\",\"password\":\"p\u00e4ss \\\"w\\\"\\n\"}"));
    EXPECT_EQ(keychain->entries.size(), 1);

    SecureSecretStore cold(keychain);
    EXPECT_EQ(read(cold, id), secrets);
}

TEST_F(SecureSecretStoreTest, FixedIdsLiveUnderTheAccountPrefixToo)
{
    for (const char* fixed : { "pelmora.sync", "pelmora.sync.oauth", "pelmora.mediahost", "pelmora.mediahost.fallback",
             "pelmora.browser" }) {
        const QString fixedId = QString::fromLatin1(fixed);
        SCOPED_TRACE(fixed);
        write(store, fixedId, tokens);
        EXPECT_TRUE(keychain->entries.contains(QStringLiteral("pelmora.acct.") + fixedId));
        EXPECT_FALSE(keychain->entries.contains(fixedId));
        EXPECT_EQ(SecureSecretStore::key(fixedId), QStringLiteral("pelmora.acct.") + fixedId);
    }
}

TEST_F(SecureSecretStoreTest, AnEntryThatIsNotAnObjectOfTextsReadsAsNothingAndIsNotCached)
{
    const std::string malformed[] = {
        R"({"a": 1})",
        R"({"a": "b", "c": null})",
        R"({"a": {"b": "c"}})",
        R"({"a": ["b"]})",
        R"({"a": true})",
        R"(["a"])",
        R"("text")",
        "12",
        "null",
        "not json",
        "{\"a\": \"b\"",
        "",
        R"({"a": "b", "c": 1e400})",
        "{\"a\": \"b\", \"c\": " + std::string(60000, '[') + std::string(60000, ']') + "}",
    };
    for (const std::string& text : malformed) {
        SCOPED_TRACE(text.substr(0, 40));
        SecureSecretStore fresh(keychain);
        keychain->entries.insert(entryKey, QString::fromStdString(text));
        EXPECT_EQ(read(fresh, id), std::nullopt);
        keychain->entries.insert(entryKey, QStringLiteral("{\"a\":\"b\"}"));
        EXPECT_EQ(read(fresh, id), (SecretMap { { QStringLiteral("a"), QStringLiteral("b") } }));
    }
}

TEST_F(SecureSecretStoreTest, AMapReadOnceComesFromTheCacheForTheLifeOfTheStore)
{
    keychain->entries.insert(entryKey, QStringLiteral("{\"k\":\"v1\"}"));
    EXPECT_EQ(read(store, id), (SecretMap { { QStringLiteral("k"), QStringLiteral("v1") } }));
    keychain->entries.insert(entryKey, QStringLiteral("{\"k\":\"v2\"}"));
    EXPECT_EQ(read(store, id), (SecretMap { { QStringLiteral("k"), QStringLiteral("v1") } }));
    EXPECT_EQ(keychain->reads, 1);
    // Another store (a background task's) has its own cache and shares only the keychain.
    SecureSecretStore other(keychain);
    EXPECT_EQ(read(other, id), (SecretMap { { QStringLiteral("k"), QStringLiteral("v2") } }));
}

TEST_F(SecureSecretStoreTest, NeitherTheWritersMapNorAMapHandedOutReachesTheCache)
{
    SecretMap given = tokens;
    write(store, id, given);
    given.insert(QStringLiteral("access_token"), QStringLiteral("changed"));
    given.insert(QStringLiteral("extra"), QStringLiteral("x"));
    EXPECT_EQ(read(store, id), tokens);

    auto handedOut = read(store, id);
    ASSERT_TRUE(handedOut);
    handedOut->clear();
    EXPECT_EQ(read(store, id), tokens);
    SecureSecretStore cold(keychain);
    EXPECT_EQ(read(cold, id), tokens);
}

TEST_F(SecureSecretStoreTest, ReadsDuringAWriteSeeTheNewMap)
{
    write(store, id, tokens);
    keychain->writeGate = std::make_shared<Completion>();
    auto writing = store.write(id, renewed);
    EXPECT_EQ(read(store, id), renewed);
    keychain->writeGate->complete();
    waitForTask(std::move(writing));
    SecureSecretStore cold(keychain);
    EXPECT_EQ(read(cold, id), renewed);
}

TEST_F(SecureSecretStoreTest, AFailedWriteReachesTheCallerAndLeavesWhatTheKeychainHolds)
{
    write(store, id, tokens);
    keychain->writeFailure = keychainRefused;
    try {
        write(store, id, renewed);
        ADD_FAILURE() << "the write did not fail";
    } catch (const KeychainException& error) {
        EXPECT_EQ(error.message(), keychainRefused.message());
    }
    const int readsBefore = keychain->reads;
    EXPECT_EQ(read(store, id), tokens);
    EXPECT_EQ(keychain->reads, readsBefore + 1);
}

TEST_F(SecureSecretStoreTest, AFailedFirstWriteLeavesNothingBehind)
{
    keychain->writeFailure = keychainRefused;
    EXPECT_THROW(write(store, id, tokens), KeychainException);
    EXPECT_EQ(read(store, id), std::nullopt);
}

TEST_F(SecureSecretStoreTest, DeleteDropsTheCachedMapEvenWhenTheKeychainFails)
{
    write(store, id, tokens);
    remove(store, id);
    EXPECT_EQ(read(store, id), std::nullopt);
    EXPECT_FALSE(keychain->entries.contains(entryKey));

    write(store, id, tokens);
    keychain->removeFailure = keychainRefused;
    EXPECT_THROW(remove(store, id), KeychainException);
    const int readsBefore = keychain->reads;
    EXPECT_EQ(read(store, id), tokens);
    EXPECT_EQ(keychain->reads, readsBefore + 1);
}

TEST_F(SecureSecretStoreTest, AFailedReadReachesTheCallerAndCachesNothing)
{
    keychain->entries.insert(entryKey, QStringLiteral("{\"a\":\"b\"}"));
    keychain->readFailure = keychainRefused;
    EXPECT_THROW(read(store, id), KeychainException);
    keychain->readFailure.reset();
    EXPECT_EQ(read(store, id), (SecretMap { { QStringLiteral("a"), QStringLiteral("b") } }));
}

// A read that was overtaken by a write must not put the older entry into the cache: the renewed tokens
// would be lost to every later read of this store.
TEST_F(SecureSecretStoreTest, AReadOvertakenByAWriteLeavesTheNewerMapCached)
{
    keychain->entries.insert(entryKey, QStringLiteral("{\"access_token\":\"tok-1\"}"));
    keychain->readGate = std::make_shared<Completion>();
    auto reading = store.read(id);
    write(store, id, renewed);
    keychain->readGate->complete();
    EXPECT_EQ(waitForTask(std::move(reading)), renewed);
    keychain->readGate.reset();
    EXPECT_EQ(read(store, id), renewed);
    EXPECT_EQ(keychain->reads, 1);
}

class KeychainAvailabilityTest : public SecureSecretStoreTest {
protected:
    void SetUp() override
    {
        SecureSecretStoreTest::SetUp();
        QObject::connect(&SecureSecretStore::availability(), &KeychainAvailability::unavailableReasonChanged, &receiver,
            [this] { ++changes; });
    }

    QObject receiver;
    int changes = 0;
};

TEST_F(KeychainAvailabilityTest, AProbeSetsTheReasonByWhatTheKeychainAnswered)
{
    struct Case {
        const char* name;
        std::optional<KeychainException> failure;
        bool available;
        QString reason;
    };
    const Case cases[] = {
        { "no secret service", noSecretService, false, unreachableReason },
        { "a working keychain", std::nullopt, true, QString() },
        { "a keychain that refuses", keychainRefused, false, unusableReason },
        { "working again", std::nullopt, true, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain->readFailure = c.failure;
        EXPECT_EQ(waitForTask(SecureSecretStore::verifyAvailable(keychain)), c.available);
        EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), c.reason);
        EXPECT_EQ(SecureSecretStore::availability().property("unavailableReason").toString(), c.reason);
    }
    EXPECT_EQ(changes, 4);
    // The same answer again changes nothing.
    EXPECT_TRUE(waitForTask(SecureSecretStore::verifyAvailable(keychain)));
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(keychain->entries.contains(QStringLiteral("pelmora.probe")));
    EXPECT_TRUE(keychain->entries.isEmpty());
}

TEST_F(KeychainAvailabilityTest, ACallThatNoKeychainAnsweredSetsTheReasonAndOneThatWorkedClearsIt)
{
    keychain->writeFailure = keychainRefused;
    EXPECT_THROW(write(store, id, tokens), KeychainException);
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), QString());

    keychain->writeFailure = noSecretService;
    EXPECT_THROW(write(store, id, tokens), KeychainException);
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), unreachableReason);

    keychain->writeFailure.reset();
    keychain->removeFailure = noSecretService;
    SecureSecretStore::availability().setUnavailableReason({});
    EXPECT_THROW(remove(store, id), KeychainException);
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), unreachableReason);

    keychain->readFailure = noSecretService;
    SecureSecretStore::availability().setUnavailableReason({});
    EXPECT_THROW(read(store, id), KeychainException);
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), unreachableReason);

    keychain->readFailure.reset();
    EXPECT_EQ(read(store, id), std::nullopt);
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), QString());
}

} // namespace
} // namespace pelmora
