/*
 * Checks the order in which a post's targets go out, first on bare ids with inPublishingOrder,
 * then on a real Post with targetsInPublishingOrder. Both tests draw their accounts from
 * accountNamed, which builds tier and connection time out of the id's spelling. The expected lists
 * rank by tier, then place in the saved order, then connection time with missing accounts last,
 * then place in the input. The second test adds the repository read in between, including one that
 * throws.
 */
#include "publish/publishing_order.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <QHash>

namespace pelmora {
namespace {

/// The accounts of the tables: "a<n>" posts automatically, "h<n>" hands off; n is the hour of connection.
std::optional<ConnectedAccount> accountNamed(const QString& id)
{
    // Has to come before the hour is read: "gone1" would otherwise become an account of hour 0, as
    // "one1" is no number.
    if (id.startsWith(u"gone"))
        return std::nullopt;
    ConnectedAccount a;
    a.id = id;
    a.tier = id.startsWith(u'h') ? PlatformTier::handoff : PlatformTier::openApi;
    // The digits are parsed as a number, so "a3" and "a03" are different ids connected at the same
    // hour, 3. The tie rows of the table rest on this.
    a.createdAt = DateTime::utc(2026, 1, 1, id.mid(1).toInt());
    a.displayName = id;
    return a;
}

QStringList order(const QStringList& items, const QStringList& saved)
{
    return inPublishingOrder(
        items, [](const QString& id) { return id; }, accountNamed, saved);
}

TEST(PublishingOrder, Comparator)
{
    struct Case {
        const char* name;
        QStringList items;
        QStringList saved;
        QStringList expected;
    };
    // In the third row a8 leads because it is saved; a1, a7 and a9 follow by hours 1, 7 and 9,
    // although a9 came first in the input.
    const Case cases[] = {
        { "no saved order: automatic by connection, then hand-off by connection",
            { QStringLiteral("h2"), QStringLiteral("a5"), QStringLiteral("h1"), QStringLiteral("a3") }, {},
            { QStringLiteral("a3"), QStringLiteral("a5"), QStringLiteral("h1"), QStringLiteral("h2") } },
        { "a hand-off account saved first still comes after every automatic one",
            { QStringLiteral("a5"), QStringLiteral("h1"), QStringLiteral("a3") },
            { QStringLiteral("h1"), QStringLiteral("a5"), QStringLiteral("a3") },
            { QStringLiteral("a5"), QStringLiteral("a3"), QStringLiteral("h1") } },
        { "accounts missing from the saved order come after it, by connection",
            { QStringLiteral("a9"), QStringLiteral("a1"), QStringLiteral("a7"), QStringLiteral("a8") },
            { QStringLiteral("a8") },
            { QStringLiteral("a8"), QStringLiteral("a1"), QStringLiteral("a7"), QStringLiteral("a9") } },
        { "an id saved twice takes its first place",
            { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3") },
            { QStringLiteral("a3"), QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a2") },
            { QStringLiteral("a3"), QStringLiteral("a1"), QStringLiteral("a2") } },
        { "a missing account counts as automatic and comes after the unsaved automatic ones",
            { QStringLiteral("gone1"), QStringLiteral("h1"), QStringLiteral("a4"), QStringLiteral("a2") },
            { QStringLiteral("a4") },
            { QStringLiteral("a4"), QStringLiteral("a2"), QStringLiteral("gone1"), QStringLiteral("h1") } },
        { "a missing account that is saved keeps its saved place", { QStringLiteral("a2"), QStringLiteral("gone1") },
            { QStringLiteral("gone1"), QStringLiteral("a2") }, { QStringLiteral("gone1"), QStringLiteral("a2") } },
        { "equal keys keep the input's order",
            { QStringLiteral("a3"), QStringLiteral("a03"), QStringLiteral("gone1"), QStringLiteral("gone2") }, {},
            { QStringLiteral("a3"), QStringLiteral("a03"), QStringLiteral("gone1"), QStringLiteral("gone2") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order(c.items, c.saved), c.expected);
    }
    // Two targets of one account (a tie on every key but the index) keep their order however many there are.
    QStringList many;
    // A sort that is not stable can still keep ties in place in a short list, so the list is long.
    // The two spellings alternate so that swapped neighbours show up in the comparison.
    for (int i = 0; i < 200; ++i)
        many << (i % 2 ? QStringLiteral("a1") : QStringLiteral("a01"));
    EXPECT_EQ(order(many, {}), many);
}

// Answers get() from accountNamed except for one id whose read fails. The remaining overrides are
// stubs that satisfy the interface.
class FailingAccounts final : public AccountRepository {
public:
    QCoro::Task<QList<ConnectedAccount>> all() override { co_return {}; }
    QCoro::Task<std::optional<ConnectedAccount>> get(const QString& id) override
    {
        // Thrown inside a coroutine, so the caller meets it when it awaits the task, not when it
        // calls get().
        if (id == u"broken")
            throw PelmoraException(QStringLiteral("The accounts file cannot be read."));
        co_return accountNamed(id);
    }
    QCoro::Task<void> upsert(const ConnectedAccount&) override { co_return; }
    QCoro::Task<void> delete_(const QString&) override { co_return; }
    ChangeStream& changes() override { return m_changes; }

private:
    ChangeStream m_changes;
};

TEST(PublishingOrder, TargetsOfAPostReadTheirAccounts)
{
    Post post;
    post.id = QStringLiteral("p1");
    // h1 stands first and a2 last, so leaving the input as it is cannot pass.
    for (const char* id : { "h1", "broken", "a9", "a2" }) {
        PostTarget target;
        target.accountId = QString::fromLatin1(id);
        post.targets.push_back(target);
    }
    // Declared before the logger, whose sink writes into it by reference.
    std::vector<LogRecord> logs;
    Logger logger(QStringLiteral("publish"), [&](const LogRecord& r) { logs.push_back(r); });
    // a9 is the one saved id, so it precedes a2 despite connecting seven hours later.
    const auto ordered = testing::waitForTask(targetsInPublishingOrder(
        post, std::make_shared<FailingAccounts>(), [] { return QStringList { QStringLiteral("a9") }; }, logger));
    QStringList ids;
    for (const auto& t : ordered)
        ids << t.accountId;
    // The account that could not be read counts as missing: automatic, after a2 (which has an account).
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("a9"), QStringLiteral("a2"), QStringLiteral("broken"), QStringLiteral("h1") }));
    // Asserted because logs[0] is read next. One record means the successful reads log nothing.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, LogLevel::debug);
    EXPECT_EQ(
        logs[0].message, QStringLiteral("Could not read the account of broken: The accounts file cannot be read."));
}

} // namespace
} // namespace pelmora
