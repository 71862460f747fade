#include "publish/publishing_order.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <QHash>

namespace pelmora {
namespace {

using Qt::StringLiterals::operator""_s;

/// The accounts of the tables: "a<n>" posts automatically, "h<n>" hands off; n is the hour of connection.
std::optional<ConnectedAccount> accountNamed(const QString& id)
{
    if (id.startsWith(u"gone"))
        return std::nullopt;
    ConnectedAccount a;
    a.id = id;
    a.tier = id.startsWith(u'h') ? PlatformTier::handoff : PlatformTier::openApi;
    a.createdAt = DateTime::utc(2026, 1, 1, id.mid(1).toInt());
    a.displayName = id;
    return a;
}

QStringList order(const QStringList& items, const QStringList& saved)
{
    return inPublishingOrder(items, [](const QString& id) { return id; }, accountNamed, saved);
}

TEST(PublishingOrder, Comparator)
{
    struct Case {
        const char* name;
        QStringList items;
        QStringList saved;
        QStringList expected;
    };
    const Case cases[] = {
        {"no saved order: automatic by connection, then hand-off by connection",
         {u"h2"_s, u"a5"_s, u"h1"_s, u"a3"_s}, {}, {u"a3"_s, u"a5"_s, u"h1"_s, u"h2"_s}},
        {"a hand-off account saved first still comes after every automatic one",
         {u"a5"_s, u"h1"_s, u"a3"_s}, {u"h1"_s, u"a5"_s, u"a3"_s}, {u"a5"_s, u"a3"_s, u"h1"_s}},
        {"accounts missing from the saved order come after it, by connection",
         {u"a9"_s, u"a1"_s, u"a7"_s, u"a8"_s}, {u"a8"_s}, {u"a8"_s, u"a1"_s, u"a7"_s, u"a9"_s}},
        {"an id saved twice takes its first place",
         {u"a1"_s, u"a2"_s, u"a3"_s}, {u"a3"_s, u"a1"_s, u"a3"_s, u"a2"_s}, {u"a3"_s, u"a1"_s, u"a2"_s}},
        {"a missing account counts as automatic and comes after the unsaved automatic ones",
         {u"gone1"_s, u"h1"_s, u"a4"_s, u"a2"_s}, {u"a4"_s}, {u"a4"_s, u"a2"_s, u"gone1"_s, u"h1"_s}},
        {"a missing account that is saved keeps its saved place",
         {u"a2"_s, u"gone1"_s}, {u"gone1"_s, u"a2"_s}, {u"gone1"_s, u"a2"_s}},
        {"equal keys keep the input's order",
         {u"a3"_s, u"a03"_s, u"gone1"_s, u"gone2"_s}, {}, {u"a3"_s, u"a03"_s, u"gone1"_s, u"gone2"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order(c.items, c.saved), c.expected);
    }
    // Two targets of one account (a tie on every key but the index) keep their order however many there are.
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << (i % 2 ? u"a1"_s : u"a01"_s);
    EXPECT_EQ(order(many, {}), many);
}

class FailingAccounts final : public AccountRepository {
public:
    QCoro::Task<QList<ConnectedAccount>> all() override { co_return {}; }
    QCoro::Task<std::optional<ConnectedAccount>> get(const QString& id) override
    {
        if (id == u"broken")
            throw PelmoraException(u"The accounts file cannot be read."_s);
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
    post.id = u"p1"_s;
    for (const char* id : {"h1", "broken", "a9", "a2"}) {
        PostTarget target;
        target.accountId = QString::fromLatin1(id);
        post.targets.push_back(target);
    }
    std::vector<LogRecord> logs;
    Logger logger(u"publish"_s, [&](const LogRecord& r) { logs.push_back(r); });
    const auto ordered = testing::waitForTask(targetsInPublishingOrder(
        post, std::make_shared<FailingAccounts>(), [] { return QStringList{u"a9"_s}; }, logger));
    QStringList ids;
    for (const auto& t : ordered)
        ids << t.accountId;
    // The account that could not be read counts as missing: automatic, after a2 (which has an account).
    EXPECT_EQ(ids, (QStringList{u"a9"_s, u"a2"_s, u"broken"_s, u"h1"_s}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, LogLevel::debug);
    EXPECT_EQ(logs[0].message, u"Could not read the account of broken: The accounts file cannot be read."_s);
}

} // namespace
} // namespace pelmora
