/*
 * Checks how connected accounts become the ordered, numbered rows of the publishing order editor,
 * and how moves and resets there change the saved order. The first tests call the row functions
 * directly: a sequence is split into automatic and hand-off groups, and each group is turned into
 * rows. The fixture then puts the editor between an account store and a settings notifier, so that
 * a move travels to the settings and comes back as moved rows. Stored accounts and saved order
 * both feed the rows, which is why the tests let pending work settle after changing the
 * repository.
 */
#include "ui/compose/publishing_order_editor.h"

#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "state/results/publishing_sequence.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"

#include "composer_test_support.h"
#include "model_roles.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

namespace pelmora {
namespace publishing_order_editor_test {

using testing::composerAccount;

// The minute becomes the connection time, which orders accounts that have no place in the saved
// order. Tests pick minutes that differ from the list order, so that sorting by time can be told
// from keeping the input order.
ConnectedAccount orderAccount(
    const QString& id, PlatformTier tier, int minute, const QString& network = QStringLiteral("text"))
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

// The saved order is b, h2, gone. So b leads its group, and w (minute 2) comes before a (minute 3)
// although a is listed first; h2 leads h1 although h1 connected earlier. The id "gone" matches no
// account and yields no row.
TEST(PublishingOrderRows, GroupsFollowTheSavedOrderThenConnectionTimeAndNumberAcrossBothGroups)
{
    const QList<ConnectedAccount> accounts { orderAccount(QStringLiteral("h1"), PlatformTier::handoff, 1),
        orderAccount(QStringLiteral("a"), PlatformTier::openApi, 3),
        orderAccount(QStringLiteral("w"), PlatformTier::webSession, 2),
        orderAccount(QStringLiteral("b"), PlatformTier::byokApi, 4),
        orderAccount(QStringLiteral("h2"), PlatformTier::handoff, 5) };
    const PublishingOrderGroups groups = publishingOrderGroups(
        PublishingSequence::of(accounts, { QStringLiteral("b"), QStringLiteral("h2"), QStringLiteral("gone") }));
    EXPECT_EQ(
        orderIdsOf(groups.automatic), (QStringList { QStringLiteral("b"), QStringLiteral("w"), QStringLiteral("a") }))
        << "a web-session account posts by itself; the saved ones lead, the rest by connection time";
    EXPECT_EQ(orderIdsOf(groups.handoffs), (QStringList { QStringLiteral("h2"), QStringLiteral("h1") }));

    const auto registry = testing::composerRegistry();
    // The second argument is how many rows come before the group: 0 numbers the automatic rows 1
    // to 3, and 3 makes the hand-offs 4 and 5.
    const QList<PublishingOrderRow> automatic
        = publishingOrderRows(groups.automatic, 0, *registry, { QStringLiteral("w") });
    const QList<PublishingOrderRow> handoffs = publishingOrderRows(groups.handoffs, 3, *registry, {});
    struct Case {
        PublishingOrderRow row;
        int number;
        bool up;
        bool down;
        QString name;
    };
    // Moves stop at the edge of a group. Row 4 cannot move up although three rows stand above it,
    // because it is the first hand-off.
    const Case cases[] = {
        { automatic[0], 1, false, true, QStringLiteral("1. TEXT, b") },
        { automatic[1], 2, true, true, QStringLiteral("2. TEXT, w, in this post") },
        { automatic[2], 3, true, false, QStringLiteral("3. TEXT, a") },
        { handoffs[0], 4, false, true, QStringLiteral("4. TEXT, h2") },
        { handoffs[1], 5, true, false, QStringLiteral("5. TEXT, h1") },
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
    EXPECT_EQ(automatic[0].tierIcon, QStringLiteral("key"));
    EXPECT_EQ(handoffs[0].tierIcon, QStringLiteral("share"));
    EXPECT_EQ(publishingOrderRowKey(QStringLiteral("h2")), QStringLiteral("publishing-order-h2"));
}

// Two accounts that differ in handle, network, picture address and enabled flag show which value
// each part of a row falls back to.
TEST(PublishingOrderRows, NamesPicturesAndSwitchedOffAccounts)
{
    const auto registry = testing::composerRegistry();
    ConnectedAccount handled = orderAccount(QStringLiteral("m"), PlatformTier::openApi, 1);
    handled.handle = QStringLiteral("@me");
    handled.avatarUrl = QStringLiteral("https://example.org/me.png");
    // The test registry has no adapter description for this network id, so the id itself has to
    // serve as the name.
    ConnectedAccount off = orderAccount(QStringLiteral("o"), PlatformTier::openApi, 2, QStringLiteral("elsewhere"));
    off.enabled = false;
    off.avatarUrl = QStringLiteral("file:///tmp/face.png");
    const QList<PublishingOrderRow> rows = publishingOrderRows({ handled, off }, 0, *registry, {});
    EXPECT_EQ(rows[0].secondLine, QStringLiteral("@me")) << "the handle before the display name";
    EXPECT_TRUE(rows[0].picture);
    EXPECT_EQ(rows[0].accessibleName, QStringLiteral("1. TEXT, @me"));
    EXPECT_EQ(rows[1].networkName, QStringLiteral("elsewhere")) << "a network without a descriptor shows its id";
    EXPECT_EQ(rows[1].secondLine, QStringLiteral("o · switched off"));
    EXPECT_FALSE(rows[1].picture) << "only a web address shows the account's own picture";
    EXPECT_FALSE(rows[1].enabled);
    // The accessible name carries the plain display name; the "switched off" note appears in the
    // second line only.
    EXPECT_EQ(rows[1].accessibleName, QStringLiteral("2. elsewhere, o"));
}

// The offset comes from the size of the automatic group. With no automatic accounts it is 0, so
// the hand-offs start at 1 and leave no gap for the empty group.
TEST(PublishingOrderRows, OneGroupAloneNumbersFromOne)
{
    const auto registry = testing::composerRegistry();
    const QList<ConnectedAccount> onlyHandoffs { orderAccount(QStringLiteral("h1"), PlatformTier::handoff, 1),
        orderAccount(QStringLiteral("h2"), PlatformTier::handoff, 2) };
    const PublishingOrderGroups groups = publishingOrderGroups(PublishingSequence::of(onlyHandoffs, {}));
    EXPECT_TRUE(groups.automatic.isEmpty());
    const QList<PublishingOrderRow> rows
        = publishingOrderRows(groups.handoffs, static_cast<int>(groups.automatic.size()), *registry, {});
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[1].number, 2);

    // A lone row is first and last at once, so both directions are closed.
    const QList<PublishingOrderRow> single
        = publishingOrderRows({ orderAccount(QStringLiteral("a"), PlatformTier::openApi, 1) }, 0, *registry, {});
    EXPECT_FALSE(single[0].canMoveUp());
    EXPECT_FALSE(single[0].canMoveDown()) << "a group of one offers neither";
    EXPECT_TRUE(publishingOrderGroups(
        PublishingSequence::of({ orderAccount(QStringLiteral("a"), PlatformTier::openApi, 1) }, {}))
                    .handoffs.isEmpty());
}

// The editor over a real account store and settings notifier, as the sheet sees them.
class PublishingOrderEditor : public ::testing::Test {
protected:
    // Connection times alternate between the groups. With nothing saved, the automatic group
    // therefore reads a1, a2, a3 and the hand-offs h1, h2.
    void SetUp() override
    {
        for (const ConnectedAccount& a : { orderAccount(QStringLiteral("a1"), PlatformTier::openApi, 1),
                 orderAccount(QStringLiteral("h1"), PlatformTier::handoff, 2),
                 orderAccount(QStringLiteral("a2"), PlatformTier::byokApi, 3),
                 orderAccount(QStringLiteral("h2"), PlatformTier::handoff, 4),
                 orderAccount(QStringLiteral("a3"), PlatformTier::openApi, 5) })
            add(a);
    }
    void add(const ConnectedAccount& account) { testing::waitForTask(repository->upsert(account)); }
    // Builds settings, store and editor around the given saved order; a test calls it before
    // touching any of them. The accounts are in the repository by then, and the store still has to
    // load them, so the rows can be relied on only after the settle at the end.
    void start(QStringList saved)
    {
        AppSettings initial;
        initial.publishingOrder = std::move(saved);
        // The writer only records what it is given, so the saves list shows each write in order.
        // The initial settings do not pass through it.
        settings = std::make_unique<SettingsNotifier>(initial, [this](AppSettings s) -> QCoro::Task<void> {
            saves.append(s.publishingOrder);
            co_return;
        });
        store = std::make_unique<AccountStore>(repository, time.delay());
        editor = std::make_unique<PublishingOrderEditorState>(store.get(), settings.get(), registry);
        // The testers abort on a model that breaks the item model contract. They are attached
        // before the store has loaded, so the first rows to arrive are checked as well as later
        // moves.
        automaticTester = std::make_unique<QAbstractItemModelTester>(
            editor->automatic(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        handoffTester = std::make_unique<QAbstractItemModelTester>(
            editor->handoffs(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        testing::settle();
        ASSERT_TRUE(store->loaded());
    }
    // The order the settings hold now; the saves list, by contrast, is what was handed to the
    // writer.
    QStringList saved() const { return settings->settings().publishingOrder; }

    testing::VirtualTime time;
    std::shared_ptr<InMemoryAccountRepository> repository = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<AdapterRegistry> registry = testing::composerRegistry();
    QList<QStringList> saves;
    // Declared in the order they depend on each other, since members are destroyed in reverse: the
    // testers go before the editor whose models they watch, and the editor before the store and
    // settings it points to.
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<PublishingOrderEditorState> editor;
    std::unique_ptr<QAbstractItemModelTester> automaticTester;
    std::unique_ptr<QAbstractItemModelTester> handoffTester;
};

TEST_F(PublishingOrderEditor, AMoveInEitherGroupSavesTheWholeOrderAndTheRowsMoveWithTheirIdentity)
{
    // "a3" and "h2" are missing from the saved order, "gone" is no longer connected.
    start({ QStringLiteral("a2"), QStringLiteral("gone"), QStringLiteral("h1"), QStringLiteral("a1") });
    EXPECT_EQ(orderIdsOf(*editor->automatic()),
        (QStringList { QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a3") }));
    EXPECT_EQ(orderIdsOf(*editor->handoffs()), (QStringList { QStringLiteral("h1"), QStringLiteral("h2") }));
    // A model reset would invalidate this index. It stays valid only if the model reports the
    // changes as moves, which is what lets a view keep its rows.
    const QPersistentModelIndex a3(editor->automatic()->index(2));

    // The target is the row's final position in its group, not a gap between rows: moving hand-off
    // 0 to 1 turns h1, h2 into h2, h1.
    struct Case {
        bool handoffs;
        int from;
        int to;
        QStringList order;
    };
    const Case cases[] = {
        // The last automatic account goes to the top; the missing hand-off is written after the saved one.
        { false, 2, 0,
            { QStringLiteral("a3"), QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("h1"),
                QStringLiteral("h2"), QStringLiteral("gone") } },
        { true, 0, 1,
            { QStringLiteral("a3"), QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("h2"),
                QStringLiteral("h1"), QStringLiteral("gone") } },
        // A drag past the end stops at the end.
        { false, 0, 9,
            { QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("h2"),
                QStringLiteral("h1"), QStringLiteral("gone") } },
    };
    // The cases build on one another. The first takes a2, a1, a3 to a3, a2, a1; the third sends a3
    // back to the end, while the hand-offs stay swapped from the second. Each save lists the
    // automatic group, then the hand-offs, then the unconnected id, which keeps its place in the
    // settings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.join(u' ').toStdString());
        editor->move(c.handoffs, c.from, c.to);
        EXPECT_EQ(saved(), c.order);
        EXPECT_EQ(saves.last(), c.order) << "the new order was written";
    }
    EXPECT_EQ(orderIdsOf(*editor->automatic()),
        (QStringList { QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a3") }));
    ASSERT_TRUE(a3.isValid());
    EXPECT_EQ(a3.data(testing::roleOf<PublishingOrderRowModel>("accountId")).toString(), QStringLiteral("a3"))
        << "the row kept its identity";
    // The index went from row 2 to 0, then to 1 and 2 at once with the drag to the end, so it
    // finishes where it began.
    EXPECT_EQ(a3.row(), 2);
    EXPECT_EQ(a3.data(testing::roleOf<PublishingOrderRowModel>("number")).toInt(), 3);
    EXPECT_EQ(editor->handoffs()->rows()[0].number, 4) << "the hand-offs count on after the automatic group";

    // A newly connected account comes after the saved ones of its group.
    add(orderAccount(QStringLiteral("a4"), PlatformTier::openApi, 0));
    // The new account has minute 0, earlier than the others, and still comes last: the earlier
    // moves wrote every other automatic account into the saved order, and saved ones lead.
    testing::settle();
    EXPECT_EQ(orderIdsOf(*editor->automatic()),
        (QStringList { QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a4") }));
    // Taking row 3 to row 1 gives a2, a4, a1, a3. This move is also what first writes a4 into the
    // saved order.
    editor->move(false, 3, 1);
    EXPECT_EQ(saved(),
        (QStringList { QStringLiteral("a2"), QStringLiteral("a4"), QStringLiteral("a1"), QStringLiteral("a3"),
            QStringLiteral("h2"), QStringLiteral("h1"), QStringLiteral("gone") }));
}

// With nothing saved, the rows stand in connection order. Steps over a group's edge, a drop on the
// same row and a source row that does not exist must all leave the settings unwritten; otherwise a
// mere touch would freeze the connection order as a saved one.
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

    // The first real move saves all five ids, including the automatic ones that did not move.
    editor->moveDown(true, 0);
    EXPECT_EQ(saved(),
        (QStringList { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("h2"),
            QStringLiteral("h1") }));
    editor->moveUp(false, 2);
    EXPECT_EQ(saved(),
        (QStringList { QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a2"), QStringLiteral("h2"),
            QStringLiteral("h1") }));
}

// Only a3 and h2 are saved, so a3 leads and a1, a2 follow by connection time. A reset saves an
// empty list, after which connection time alone decides.
TEST_F(PublishingOrderEditor, TheConnectionOrderEmptiesTheSavedOrderAndTheRowsReturnToIt)
{
    start({ QStringLiteral("a3"), QStringLiteral("h2") });
    EXPECT_TRUE(editor->canReset());
    EXPECT_EQ(orderIdsOf(*editor->automatic()),
        (QStringList { QStringLiteral("a3"), QStringLiteral("a1"), QStringLiteral("a2") }));
    editor->reset();
    EXPECT_TRUE(saved().isEmpty());
    // One write holding an empty order, which is not the same as no write at all.
    EXPECT_EQ(saves, QList<QStringList> { QStringList {} });
    EXPECT_EQ(orderIdsOf(*editor->automatic()),
        (QStringList { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3") }));
    EXPECT_EQ(orderIdsOf(*editor->handoffs()), (QStringList { QStringLiteral("h1"), QStringLiteral("h2") }));
    EXPECT_FALSE(editor->canReset());
    editor->reset();
    EXPECT_EQ(saves.size(), 1) << "nothing more to drop";
}

// Marks go by account id, not by position: with a2 saved first, a1 is in row 1, and h2 is in row 1
// of the hand-offs.
TEST_F(PublishingOrderEditor, InPostMarksRowsAndNoAccountsLeavesTheResetWhileAnOrderIsSaved)
{
    start({ QStringLiteral("a2") });
    editor->setInPost({ QStringLiteral("a1"), QStringLiteral("h2") });
    EXPECT_TRUE(editor->automatic()->rows()[1].inPost);
    EXPECT_EQ(editor->automatic()->rows()[1].accountId, QStringLiteral("a1"));
    EXPECT_TRUE(editor->handoffs()->rows()[1].inPost);
    EXPECT_FALSE(editor->automatic()->rows()[0].inPost);

    for (const QString& id : { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("h1"),
             QStringLiteral("h2") })
        testing::waitForTask(repository->delete_(id));
    // Lets the store pick up the deletions before the editor is asked. Whether a reset is offered
    // depends on the saved order, so it outlasts the last account.
    testing::settle();
    EXPECT_FALSE(editor->hasAccounts());
    EXPECT_TRUE(editor->canReset()) << "the saved order is still there to drop";
}

// The entry draws on two sources: the account store decides whether the link shows, and the
// composer's selection gives the accounts marked as in the post.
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
    EXPECT_EQ(PublishingOrderEntry::label(), QStringLiteral("Publishing order"));

    testing::waitForTask(repository->upsert(orderAccount(QStringLiteral("t1"), PlatformTier::openApi, 1)));
    // The composer has its own account source, separate from the repository, so the account is put
    // in both before it is selected.
    world.accounts = { orderAccount(QStringLiteral("t1"), PlatformTier::openApi, 1) };
    testing::settle();
    EXPECT_TRUE(entry.linkShown());
    composer.selectAccounts({ QStringLiteral("t1") });
    EXPECT_EQ(entry.inPost(), QStringList { QStringLiteral("t1") });
}

} // namespace publishing_order_editor_test
} // namespace pelmora
