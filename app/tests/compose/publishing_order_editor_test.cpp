#include "ui/compose/publishing_order_editor.h"

#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "state/results/publishing_sequence.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"

#include "composer_test_support.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

namespace pelmora {
namespace publishing_order_editor_test {

using namespace Qt::Literals::StringLiterals;
using testing::composerAccount;

ConnectedAccount orderAccount(const QString& id, PlatformTier tier, int minute, const QString& network = u"text"_s)
{
    ConnectedAccount account = composerAccount(id, network, true, tier);
    account.createdAt = DateTime::utc(2026, 1, 1, 12, minute);
    return account;
}

QStringList orderIdsOf(const QList<ConnectedAccount>& accounts)
{
    QStringList ids;
    for (const ConnectedAccount& a : accounts)
        ids.append(a.id);
    return ids;
}

QStringList orderIdsOf(const PublishingOrderRowModel& model)
{
    QStringList ids;
    for (const PublishingOrderRow& row : model.rows())
        ids.append(row.accountId);
    return ids;
}

TEST(PublishingOrderRows, GroupsFollowTheSavedOrderThenConnectionTimeAndNumberAcrossBothGroups)
{
    const QList<ConnectedAccount> accounts { orderAccount(u"h1"_s, PlatformTier::handoff, 1),
        orderAccount(u"a"_s, PlatformTier::openApi, 3), orderAccount(u"w"_s, PlatformTier::webSession, 2),
        orderAccount(u"b"_s, PlatformTier::byokApi, 4), orderAccount(u"h2"_s, PlatformTier::handoff, 5) };
    const PublishingOrderGroups groups
        = publishingOrderGroups(PublishingSequence::of(accounts, { u"b"_s, u"h2"_s, u"gone"_s }));
    EXPECT_EQ(orderIdsOf(groups.automatic), (QStringList { u"b"_s, u"w"_s, u"a"_s }))
        << "a web-session account posts by itself; the saved ones lead, the rest by connection time";
    EXPECT_EQ(orderIdsOf(groups.handoffs), (QStringList { u"h2"_s, u"h1"_s }));

    const auto registry = testing::composerRegistry();
    const QList<PublishingOrderRow> automatic = publishingOrderRows(groups.automatic, 0, *registry, { u"w"_s });
    const QList<PublishingOrderRow> handoffs = publishingOrderRows(groups.handoffs, 3, *registry, {});
    struct Case {
        PublishingOrderRow row;
        int number;
        bool up;
        bool down;
        QString name;
    };
    const Case cases[] = {
        { automatic[0], 1, false, true, u"1. TEXT, b"_s },
        { automatic[1], 2, true, true, u"2. TEXT, w, in this post"_s },
        { automatic[2], 3, true, false, u"3. TEXT, a"_s },
        { handoffs[0], 4, false, true, u"4. TEXT, h2"_s },
        { handoffs[1], 5, true, false, u"5. TEXT, h1"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.accountId.toStdString());
        EXPECT_EQ(c.row.number, c.number);
        EXPECT_EQ(c.row.canMoveUp(), c.up);
        EXPECT_EQ(c.row.canMoveDown(), c.down);
        EXPECT_EQ(c.row.accessibleName, c.name);
    }
    EXPECT_TRUE(automatic[1].inPost);
    EXPECT_FALSE(automatic[0].inPost);
    EXPECT_EQ(automatic[0].tierIcon, u"key"_s);
    EXPECT_EQ(handoffs[0].tierIcon, u"share"_s);
    EXPECT_EQ(publishingOrderRowKey(u"h2"_s), u"publishing-order-h2"_s);
}

TEST(PublishingOrderRows, NamesPicturesAndSwitchedOffAccounts)
{
    const auto registry = testing::composerRegistry();
    ConnectedAccount handled = orderAccount(u"m"_s, PlatformTier::openApi, 1);
    handled.handle = u"@me"_s;
    handled.avatarUrl = u"https://example.org/me.png"_s;
    ConnectedAccount off = orderAccount(u"o"_s, PlatformTier::openApi, 2, u"elsewhere"_s);
    off.enabled = false;
    off.avatarUrl = u"file:///tmp/face.png"_s;
    const QList<PublishingOrderRow> rows = publishingOrderRows({ handled, off }, 0, *registry, {});
    EXPECT_EQ(rows[0].secondLine, u"@me"_s) << "the handle before the display name";
    EXPECT_TRUE(rows[0].picture);
    EXPECT_EQ(rows[0].accessibleName, u"1. TEXT, @me"_s);
    EXPECT_EQ(rows[1].networkName, u"elsewhere"_s) << "a network without a descriptor shows its id";
    EXPECT_EQ(rows[1].secondLine, u"o · switched off"_s);
    EXPECT_FALSE(rows[1].picture) << "only a web address shows the account's own picture";
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_EQ(rows[1].accessibleName, u"2. elsewhere, o"_s);
}

TEST(PublishingOrderRows, OneGroupAloneNumbersFromOne)
{
    const auto registry = testing::composerRegistry();
    const QList<ConnectedAccount> onlyHandoffs { orderAccount(u"h1"_s, PlatformTier::handoff, 1),
        orderAccount(u"h2"_s, PlatformTier::handoff, 2) };
    const PublishingOrderGroups groups = publishingOrderGroups(PublishingSequence::of(onlyHandoffs, {}));
    EXPECT_TRUE(groups.automatic.isEmpty());
    const QList<PublishingOrderRow> rows
        = publishingOrderRows(groups.handoffs, static_cast<int>(groups.automatic.size()), *registry, {});
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[1].number, 2);

    const QList<PublishingOrderRow> single
        = publishingOrderRows({ orderAccount(u"a"_s, PlatformTier::openApi, 1) }, 0, *registry, {});
    EXPECT_FALSE(single[0].canMoveUp());
    EXPECT_FALSE(single[0].canMoveDown()) << "a group of one offers neither";
    EXPECT_TRUE(publishingOrderGroups(PublishingSequence::of({ orderAccount(u"a"_s, PlatformTier::openApi, 1) }, {}))
                    .handoffs.isEmpty());
}

// The editor over a real account store and settings notifier, as the sheet sees them.
class PublishingOrderEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const ConnectedAccount& a : { orderAccount(u"a1"_s, PlatformTier::openApi, 1),
                 orderAccount(u"h1"_s, PlatformTier::handoff, 2), orderAccount(u"a2"_s, PlatformTier::byokApi, 3),
                 orderAccount(u"h2"_s, PlatformTier::handoff, 4), orderAccount(u"a3"_s, PlatformTier::openApi, 5) })
            add(a);
    }
    void add(const ConnectedAccount& account) { testing::waitForTask(repository->upsert(account)); }
    void start(QStringList saved)
    {
        AppSettings initial;
        initial.publishingOrder = std::move(saved);
        settings = std::make_unique<SettingsNotifier>(initial, [this](AppSettings s) -> QCoro::Task<void> {
            saves.append(s.publishingOrder);
            co_return;
        });
        store = std::make_unique<AccountStore>(repository, time.delay());
        editor = std::make_unique<PublishingOrderEditorState>(store.get(), settings.get(), registry);
        automaticTester = std::make_unique<QAbstractItemModelTester>(
            editor->automatic(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        handoffTester = std::make_unique<QAbstractItemModelTester>(
            editor->handoffs(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        testing::settle();
        ASSERT_TRUE(store->loaded());
    }
    QStringList saved() const { return settings->settings().publishingOrder; }

    testing::VirtualTime time;
    std::shared_ptr<InMemoryAccountRepository> repository = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<AdapterRegistry> registry = testing::composerRegistry();
    QList<QStringList> saves;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<PublishingOrderEditorState> editor;
    std::unique_ptr<QAbstractItemModelTester> automaticTester;
    std::unique_ptr<QAbstractItemModelTester> handoffTester;
};

TEST_F(PublishingOrderEditor, AMoveInEitherGroupSavesTheWholeOrderAndTheRowsMoveWithTheirIdentity)
{
    // "a3" and "h2" are missing from the saved order, "gone" is no longer connected.
    start({ u"a2"_s, u"gone"_s, u"h1"_s, u"a1"_s });
    EXPECT_EQ(orderIdsOf(*editor->automatic()), (QStringList { u"a2"_s, u"a1"_s, u"a3"_s }));
    EXPECT_EQ(orderIdsOf(*editor->handoffs()), (QStringList { u"h1"_s, u"h2"_s }));
    const QPersistentModelIndex a3(editor->automatic()->index(2));

    struct Case {
        bool handoffs;
        int from;
        int to;
        QStringList order;
    };
    const Case cases[] = {
        // The last automatic account goes to the top; the missing hand-off is written after the saved one.
        { false, 2, 0, { u"a3"_s, u"a2"_s, u"a1"_s, u"h1"_s, u"h2"_s, u"gone"_s } },
        { true, 0, 1, { u"a3"_s, u"a2"_s, u"a1"_s, u"h2"_s, u"h1"_s, u"gone"_s } },
        // A drag past the end stops at the end.
        { false, 0, 9, { u"a2"_s, u"a1"_s, u"a3"_s, u"h2"_s, u"h1"_s, u"gone"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.join(u' ').toStdString());
        editor->move(c.handoffs, c.from, c.to);
        EXPECT_EQ(saved(), c.order);
        EXPECT_EQ(saves.last(), c.order) << "the new order was written";
    }
    EXPECT_EQ(orderIdsOf(*editor->automatic()), (QStringList { u"a2"_s, u"a1"_s, u"a3"_s }));
    ASSERT_TRUE(a3.isValid());
    EXPECT_EQ(a3.data(PublishingOrderRowModel::AccountIdRole).toString(), u"a3"_s) << "the row kept its identity";
    EXPECT_EQ(a3.row(), 2);
    EXPECT_EQ(a3.data(PublishingOrderRowModel::NumberRole).toInt(), 3);
    EXPECT_EQ(editor->handoffs()->rows()[0].number, 4) << "the hand-offs count on after the automatic group";

    // A newly connected account comes after the saved ones of its group.
    add(orderAccount(u"a4"_s, PlatformTier::openApi, 0));
    testing::settle();
    EXPECT_EQ(orderIdsOf(*editor->automatic()), (QStringList { u"a2"_s, u"a1"_s, u"a3"_s, u"a4"_s }));
    editor->move(false, 3, 1);
    EXPECT_EQ(saved(), (QStringList { u"a2"_s, u"a4"_s, u"a1"_s, u"a3"_s, u"h2"_s, u"h1"_s, u"gone"_s }));
}

TEST_F(PublishingOrderEditor, MovesThatChangeNothingSaveNothing)
{
    start({});
    editor->moveUp(false, 0);
    editor->moveDown(false, 2);
    editor->moveDown(true, 1);
    editor->move(false, 1, 1);
    editor->move(true, 5, 0);
    editor->move(false, 0, -4);
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_FALSE(editor->canReset()) << "a drag put back where it was does not start a saved order";

    editor->moveDown(true, 0);
    EXPECT_EQ(saved(), (QStringList { u"a1"_s, u"a2"_s, u"a3"_s, u"h2"_s, u"h1"_s }));
    editor->moveUp(false, 2);
    EXPECT_EQ(saved(), (QStringList { u"a1"_s, u"a3"_s, u"a2"_s, u"h2"_s, u"h1"_s }));
}

TEST_F(PublishingOrderEditor, TheConnectionOrderEmptiesTheSavedOrderAndTheRowsReturnToIt)
{
    start({ u"a3"_s, u"h2"_s });
    EXPECT_TRUE(editor->canReset());
    EXPECT_EQ(orderIdsOf(*editor->automatic()), (QStringList { u"a3"_s, u"a1"_s, u"a2"_s }));
    editor->reset();
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_EQ(saves, QList<QStringList> { QStringList {} });
    EXPECT_EQ(orderIdsOf(*editor->automatic()), (QStringList { u"a1"_s, u"a2"_s, u"a3"_s }));
    EXPECT_EQ(orderIdsOf(*editor->handoffs()), (QStringList { u"h1"_s, u"h2"_s }));
    EXPECT_FALSE(editor->canReset());
    editor->reset();
    EXPECT_EQ(saves.size(), 1) << "nothing more to drop";
}

TEST_F(PublishingOrderEditor, InPostMarksRowsAndNoAccountsLeavesTheResetWhileAnOrderIsSaved)
{
    start({ u"a2"_s });
    editor->setInPost({ u"a1"_s, u"h2"_s });
    EXPECT_TRUE(editor->automatic()->rows()[1].inPost);
    EXPECT_EQ(editor->automatic()->rows()[1].accountId, u"a1"_s);
    EXPECT_TRUE(editor->handoffs()->rows()[1].inPost);
    EXPECT_FALSE(editor->automatic()->rows()[0].inPost);

    for (const QString& id : { u"a1"_s, u"a2"_s, u"a3"_s, u"h1"_s, u"h2"_s })
        testing::waitForTask(repository->delete_(id));
    testing::settle();
    EXPECT_FALSE(editor->hasAccounts());
    EXPECT_TRUE(editor->canReset()) << "the saved order is still there to drop";
}

TEST(PublishingOrderEntryTest, TheLinkNeedsAnAccountAndBothWaysInCarryTheSelection)
{
    testing::VirtualTime time;
    auto repository = std::make_shared<InMemoryAccountRepository>();
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    AccountStore store(repository, time.delay());
    PublishingOrderEntry entry(&store, &composer);
    testing::settle();
    EXPECT_FALSE(entry.linkShown());
    EXPECT_EQ(PublishingOrderEntry::label(), u"Publishing order"_s);

    testing::waitForTask(repository->upsert(orderAccount(u"t1"_s, PlatformTier::openApi, 1)));
    world.accounts = { orderAccount(u"t1"_s, PlatformTier::openApi, 1) };
    testing::settle();
    EXPECT_TRUE(entry.linkShown());
    composer.selectAccounts({ u"t1"_s });
    EXPECT_EQ(entry.inPost(), QStringList { u"t1"_s });
}

} // namespace publishing_order_editor_test
} // namespace pelmora
