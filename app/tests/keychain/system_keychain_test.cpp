// The secret store against the real system keychain. run_with_keyring.sh gives every run a private session
// bus (with a fresh GNOME Keyring, with no Secret Service, or no bus at all); outside it these tests skip, so
// that they never touch the person's own keyring.

#include "platform/secure_secret_store.h"

#include "wait_for.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

// Compared whole with the stored reason in both tests without a Secret Service, so a change of
// even one character in the application's wording has to be made here too.
const QString unreachableReason
    = QStringLiteral("PELMORA cannot reach the system keychain (Secret Service), so it cannot keep your sign-ins. "
                     "Start a keyring such as GNOME Keyring, then press Check again.");

// qgetenv gives an empty array when the variable is unset, which equals no mode name used here.
// Outside the script the answer is therefore false and both fixtures skip.
bool onPrivateBus(const char* mode)
{
    return qgetenv("PELMORA_KEYCHAIN_TEST_BUS") == mode;
}

// The defaults are also the answer for a tool that did not start or hung: -1 is no success, and
// the output is empty.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// secret-tool (libsecret's own client) is the judge of what the keyring holds.
ToolRun secretTool(const QStringList& arguments, QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    QProcess tool;
    tool.setProcessChannelMode(channels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(testing::processHangLimitMs))
        return {};
    // Closing the input gives the tool an end of file, so it cannot sit waiting for something to
    // be typed.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(testing::processHangLimitMs))
        return {};
    // exitCode() means nothing after a crash, so a crashed tool reports -1 as well. With merged
    // channels the standard output read here also holds what was written to standard error.
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
        QString::fromUtf8(tool.readAllStandardOutput()) };
}

// The entry under the application's service and the key, as the keychain library files it.
std::optional<QString> entryInKeyring(const QString& key)
{
    const auto found = secretTool(
        { QStringLiteral("lookup"), QStringLiteral("server"), keychainServiceName(), QStringLiteral("user"), key });
    // Every exit code but 0 becomes nullopt, while an entry holding an empty text would still come
    // back as a string.
    if (found.exitCode != 0)
        return std::nullopt;
    return found.output;
}

int entriesOfService()
{
    // The search prints each item's attributes on standard error.
    const auto found = secretTool(
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), keychainServiceName() },
        QProcess::MergedChannels);
    // Each entry is filed with one user attribute, so counting that label counts entries: 1 after
    // a write, 0 after the delete. It covers all ids under the service, not just one account's.
    return int(found.output.count(QStringLiteral("attribute.user = ")));
}

class SystemKeychain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once and the test body does not run, so nothing below
        // touches a keyring.
        if (!onPrivateBus("keyring"))
            GTEST_SKIP() << "Runs only under run_with_keyring.sh keyring.";
        // The reason is shared by the whole process, so it is cleared before each test; otherwise
        // one test would see what an earlier one left.
        SecureSecretStore::availability().setUnavailableReason({});
    }

    // Reads through a store made for this one call, so the answer comes from the keyring and not
    // from anything the writing store might still hold in memory.
    std::optional<SecretMap> readCold(const QString& id)
    {
        SecureSecretStore cold;
        return waitForTask(cold.read(id));
    }

    // The accented letters and the inner quotes make the round trip prove both the UTF-8 encoding
    // and the JSON escaping.
    const SecretMap tokens { { QStringLiteral("access_token"), QStringLiteral("tok-1") },
        { QStringLiteral("p\u00e4ss"), QStringLiteral("s\u00e9cret \"1\"") } };
    const SecretMap renewed { { QStringLiteral("access_token"), QStringLiteral("tok-2") } };
};

TEST_F(SystemKeychain, EntriesAreWrittenReadOverwrittenAndDeletedInTheKeyring)
{
    const QString id = QStringLiteral("acc-keyring");
    const QString key = QStringLiteral("pelmora.acct.acc-keyring");
    SecureSecretStore store;

    // A reason planted beforehand shows that a successful probe clears it, rather than merely
    // leaving an empty one alone.
    SecureSecretStore::availability().setUnavailableReason(QStringLiteral("stale"));
    EXPECT_TRUE(waitForTask(SecureSecretStore::verifyAvailable()));
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), QString());
    EXPECT_EQ(readCold(id), std::nullopt);

    waitForTask(store.write(id, tokens));
    // The entry is compact JSON: the quotes are escaped, but the accented letters are stored as
    // themselves.
    EXPECT_EQ(
        entryInKeyring(key), QStringLiteral("{\"access_token\":\"tok-1\",\"p\u00e4ss\":\"s\u00e9cret \\\"1\\\"\"}"));
    EXPECT_EQ(readCold(id), tokens);

    waitForTask(store.write(id, renewed));
    // A write replaces the whole map. The second key of the first write is gone, not merged into
    // the new entry.
    EXPECT_EQ(entryInKeyring(key), QStringLiteral("{\"access_token\":\"tok-2\"}"));
    EXPECT_EQ(readCold(id), renewed);
    // Overwriting must not add a second item. The count holds only while the other tests on this
    // keyring remove what they wrote.
    EXPECT_EQ(entriesOfService(), 1);

    waitForTask(store.delete_(id));
    EXPECT_EQ(entryInKeyring(key), std::nullopt);
    EXPECT_EQ(readCold(id), std::nullopt);
    EXPECT_EQ(entriesOfService(), 0);
    // Deleting what is gone is no failure.
    waitForTask(store.delete_(id));
}

TEST_F(SystemKeychain, FixedIdsAreFiledUnderTheAccountPrefix)
{
    // This id already begins with "pelmora.", yet the prefix is still put in front, giving
    // "pelmora.acct.pelmora.sync"; the bare id finds nothing.
    const QString id = QStringLiteral("pelmora.sync");
    SecureSecretStore store;
    waitForTask(store.write(id, renewed));
    EXPECT_EQ(
        entryInKeyring(QStringLiteral("pelmora.acct.pelmora.sync")), QStringLiteral("{\"access_token\":\"tok-2\"}"));
    EXPECT_EQ(entryInKeyring(id), std::nullopt);
    waitForTask(store.delete_(id));
}

TEST_F(SystemKeychain, AnEntryThatIsNotAnObjectOfTextsReadsAsNothing)
{
    const QString id = QStringLiteral("acc-malformed");
    const QString key = SecureSecretStore::key(id);
    // Valid JSON and an object, but its value is a number, so it is no map of texts.
    const QString malformed = QStringLiteral("{\"a\": 1}");
    // The keychain itself writes whatever text it is given.
    auto keychain = makeSystemKeychain();
    waitForTask(keychain->write(key, malformed));
    // Shows that the entry really is there, so the nullopt that follows comes from its content and
    // not from a missing entry.
    EXPECT_EQ(entryInKeyring(key), malformed);
    EXPECT_EQ(readCold(id), std::nullopt);
    waitForTask(keychain->remove(key));
}

// Covers a bus without a Secret Service and no bus at all; both must end in the same reason and
// the same kind of error.
class NoSecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPrivateBus("none") && !onPrivateBus("nobus"))
            GTEST_SKIP() << "Runs only under run_with_keyring.sh none or nobus.";
        SecureSecretStore::availability().setUnavailableReason({});
    }
};

TEST_F(NoSecretService, TheProbeAnswersFalseAndSetsTheReason)
{
    EXPECT_FALSE(waitForTask(SecureSecretStore::verifyAvailable()));
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), unreachableReason);
}

TEST_F(NoSecretService, WritesAndReadsFailWithTheKeychainErrorAndSetTheReason)
{
    SecureSecretStore store;
    // A recognisable value, so that the error message can be searched for it: a failed write must
    // not repeat the secret.
    const QString secret = QStringLiteral("tok-never-shown");
    try {
        waitForTask(store.write(QStringLiteral("acc-1"), { { QStringLiteral("access_token"), secret } }));
        // Unlike FAIL, ADD_FAILURE does not leave the test, so the read below is still tried when
        // the write wrongly succeeds.
        ADD_FAILURE() << "the write did not fail";
    } catch (const KeychainException& error) {
        EXPECT_TRUE(error.unreachable());
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("PELMORA could not save to the system keychain: ")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(QLatin1Char('.')));
        EXPECT_FALSE(error.message().contains(secret));
    }
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), unreachableReason);

    // Cleared again so that the read has to set the reason itself; the one left by the write would
    // otherwise satisfy the last check.
    SecureSecretStore::availability().setUnavailableReason({});
    try {
        waitForTask(store.read(QStringLiteral("acc-1")));
        ADD_FAILURE() << "the read did not fail";
    } catch (const KeychainException& error) {
        EXPECT_TRUE(error.unreachable());
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("PELMORA could not read from the system keychain: ")))
            << error.message().toStdString();
    }
    EXPECT_EQ(SecureSecretStore::availability().unavailableReason(), unreachableReason);
}

} // namespace
} // namespace pelmora
