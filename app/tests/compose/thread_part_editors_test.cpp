/*
 * Exercises the editors for the thread parts that follow a post's main text, and the budget a part
 * is measured against. The fixture joins a composer, its previews, settings and a toast host on
 * virtual time; tests act through the editors or the composer, then compare composer state, model
 * rows and toast. Three counts run side by side: composer part 1 sits in row 0 and is labelled
 * "Part 2", because the main text comes first. Typing flows from a field to the composer, while a
 * changed revision makes the fields reload from it. The PartBudget tests need no fixture and call
 * partBudget with hand-built previews.
 */
#include "ui/compose/thread_part_editors.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "text/text_counter.h"
#include "widgets/toast_host.h"

#include "composer_test_support.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace thread_part_editors_test {

using testing::composerAccount;
using testing::composerMedia;

// An adapter that differs between tests just in its text limit and in whether it takes threads,
// the two properties that decide if a part is measured against it. An empty limit means the
// network sets none.
std::shared_ptr<testing::TestAdapter> threadNetwork(const QString& id, std::optional<int> limit, bool threads)
{
    auto adapter = std::make_shared<testing::TestAdapter>(id, id.toUpper());
    adapter->desc.media.maxImages = 4;
    adapter->desc.media.imageTypes = { QStringLiteral("image/jpeg") };
    adapter->desc.text.limit = limit;
    adapter->desc.text.supportsThreads = threads;
    return adapter;
}

/// The editors over a real composer, its previews and settings, with a toast host in a window.
class ThreadParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.registry->register_(threadNetwork(QStringLiteral("micro"), 20, true));
        world.registry->register_(threadNetwork(QStringLiteral("single"), 10, false));
        // Three accounts for three outcomes: "m" can be measured, "s" is on a network without
        // threads, and "h" shares the network of "m" but is a hand-off account.
        world.accounts = { composerAccount(QStringLiteral("m"), QStringLiteral("micro")),
            composerAccount(QStringLiteral("s"), QStringLiteral("single")),
            composerAccount(QStringLiteral("h"), QStringLiteral("micro"), true, PlatformTier::handoff) };
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        // Start with no account selected, so parts get a plain count until a test picks accounts
        // itself.
        composer->selectAccounts({});
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
        window.resize(800, 600);
        toasts = std::make_unique<ToastHost>(time.delay());
        toasts->setWindow(&window);
        // This sets the visual parent, not an owner: the item stays a fixture member. It places
        // the item in the window the toast host was given, which is how a removal reaches that
        // host.
        context.setParentItem(window.contentItem());
        editors = makeEditors();
    }
    void TearDown() override
    {
        // The editors go first, so whatever the flushed clock and the drained events still run
        // finds them gone while the composer, previews and toast host are alive.
        editors.reset();
        time.flush();
        testing::drainEvents();
    }
    // Builds editors over the fixture's composer and puts a fresh model tester on their model,
    // replacing the previous one. In Fatal mode a breach of the item model contract, such as a
    // wrong row count during an insert, aborts the run instead of failing one expectation.
    std::unique_ptr<ThreadPartEditorsState> makeEditors()
    {
        auto made = std::make_unique<ThreadPartEditorsState>(composer.get(), previews.get(), settings.get());
        made->setContext(&context);
        tester = std::make_unique<QAbstractItemModelTester>(
            made->parts(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return made;
    }
    // Changes a copy of the current settings and stores it in the world before the notifier adopts
    // it, so anything that reacts to the adoption and reads the world finds the new values too.
    void changeSettings(const std::function<void(AppSettings&)>& change)
    {
        AppSettings next = settings->settings();
        change(next);
        world.settings = next;
        settings->adopt(next);
    }
    /// Parts with these texts after the main text, typed into their fields.
    void writeParts(const QStringList& texts)
    {
        // addPart returns the number of the part it appended, which is the number edit expects. On
        // an empty composer two texts become parts 1 and 2, in rows 0 and 1.
        for (const QString& text : texts)
            editors->edit(composer->addPart(), text);
    }
    // Reads one role of a card by its name, as a QML delegate would. The row is one less than the
    // part number. A name missing from roleNames yields key 0, which is Qt::DisplayRole, so a
    // misspelled name shows up as an odd value rather than an error here.
    QVariant role(int row, const QByteArray& name) const
    {
        ThreadPartModel* model = editors->parts();
        return model->data(model->index(row), model->roleNames().key(name));
    }
    // One role over all rows, as strings. Booleans come out as "true" and "false", which is why
    // the flag columns are compared with words.
    QStringList column(const QByteArray& name) const
    {
        QStringList values;
        for (int row = 0; row < editors->parts()->rowCount(); ++row)
            values.append(role(row, name).toString());
        return values;
    }
    static QStringList idsOf(const MediaList& media)
    {
        QStringList ids;
        for (const MediaAttachment& m : media)
            ids.append(m.id);
        return ids;
    }

    // Declaration order matters: members are destroyed in reverse, and the later ones hold raw
    // pointers to the earlier ones. The editors must stay below the composer, previews and
    // settings, and the toast host below the clock and the window.
    testing::VirtualTime time;
    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    QQuickWindow window;
    QQuickItem context;
    std::unique_ptr<ToastHost> toasts;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<ThreadPartEditorsState> editors;
};

TEST_F(ThreadParts, AddToThreadShowsOnceThePostHasWordsOrAPart)
{
    EXPECT_FALSE(editors->addShown()) << "an empty new post";
    QSignalSpy shown(editors.get(), &ThreadPartEditorsState::addShownChanged);
    composer->setText(QStringLiteral("a"));
    EXPECT_TRUE(editors->addShown());
    composer->setText(QString());
    EXPECT_FALSE(editors->addShown());
    composer->addPart();
    EXPECT_TRUE(editors->addShown()) << "a thread part of its own, even empty";
    // One signal for each real change: shown, hidden, shown again.
    EXPECT_EQ(shown.count(), 3);
}

TEST_F(ThreadParts, AddingAPartAsksForTheFocusOfItsNewField)
{
    writeParts({ QStringLiteral("one") });
    QSignalSpy focus(editors.get(), &ThreadPartEditorsState::focusRequested);
    // The return value is the new part's number, not its row: one part exists, so the new one is
    // part 2 in row 1.
    EXPECT_EQ(editors->add(), 2);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QStringLiteral("one"), QString() }));
    EXPECT_EQ(focus.count(), 0) << "the new card is laid out first";
    // The focus request is queued on the event loop, so it arrives once pending events run,
    // carrying the part number and the key of the new field.
    testing::drainEvents();
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.at(0).at(0).toInt(), 2);
    EXPECT_EQ(focus.at(0).at(1).toString(), role(1, "fieldKey").toString());
}

// Visible texts and internal names count differently: the card of part 1 says "Part 2", since the
// main text is the first post, but its field name and button keys end in 1.
TEST_F(ThreadParts, TheCardsCarryTheirNumbersWordsAndKeys)
{
    writeParts({ QStringLiteral("one"), QStringLiteral("two") });
    ASSERT_EQ(editors->parts()->rowCount(), 2);
    EXPECT_EQ(column("label"), (QStringList { QStringLiteral("Part 2"), QStringLiteral("Part 3") }));
    EXPECT_EQ(column("fieldName"),
        (QStringList { QStringLiteral("thread-part-editor-1"), QStringLiteral("thread-part-editor-2") }));
    EXPECT_EQ(column("addMediaTooltip"),
        (QStringList { QStringLiteral("Add photos, videos or sound to part 2"),
            QStringLiteral("Add photos, videos or sound to part 3") }));
    EXPECT_EQ(
        column("moveUpTooltip"), (QStringList { QStringLiteral("Move part 2 up"), QStringLiteral("Move part 3 up") }));
    EXPECT_EQ(column("moveDownTooltip"),
        (QStringList { QStringLiteral("Move part 2 down"), QStringLiteral("Move part 3 down") }));
    EXPECT_EQ(
        column("removeTooltip"), (QStringList { QStringLiteral("Remove part 2"), QStringLiteral("Remove part 3") }));
    EXPECT_EQ(column("addMediaKey"),
        (QStringList { QStringLiteral("part-add-media-1"), QStringLiteral("part-add-media-2") }));
    EXPECT_EQ(
        column("moveUpKey"), (QStringList { QStringLiteral("part-move-up-1"), QStringLiteral("part-move-up-2") }));
    EXPECT_EQ(column("moveDownKey"),
        (QStringList { QStringLiteral("part-move-down-1"), QStringLiteral("part-move-down-2") }));
    EXPECT_EQ(column("removeKey"), (QStringList { QStringLiteral("part-remove-1"), QStringLiteral("part-remove-2") }));
    EXPECT_EQ(column("canMoveDown"), (QStringList { QStringLiteral("true"), QStringLiteral("false") }))
        << "the last part cannot go down";
    EXPECT_EQ(column("fieldText"), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));

    // Part 2 is the last of two, so the call must leave the order as it is even though the
    // button's flag already rules it out.
    editors->moveDown(2);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QStringLiteral("one"), QStringLiteral("two") }))
        << "nothing below the last";

    // Media are added per part only while the setting says so.
    EXPECT_EQ(column("mediaButton"), (QStringList { QStringLiteral("true"), QStringLiteral("true") }));
    changeSettings([](AppSettings& s) { s.threadMediaLayout = ThreadMediaLayout::singleTray; });
    EXPECT_EQ(column("mediaButton"), (QStringList { QStringLiteral("false"), QStringLiteral("false") }));
}

TEST_F(ThreadParts, RemovingTheSecondOfThreeKeepsTheThirdsFieldAndUndoPutsItBackWithItsMedia)
{
    writeParts({ QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") });
    // The second argument is the part number, so "p2" belongs to the text "second" and "p3" to
    // "third".
    composer->addMedia({ composerMedia(QStringLiteral("p2")) }, 2);
    composer->addMedia({ composerMedia(QStringLiteral("p3")) }, 3);
    const QString firstKey = role(0, "fieldKey").toString();
    const QString thirdKey = role(2, "fieldKey").toString();
    // A persistent index follows its row through proper insert and remove notices and turns
    // invalid on a model reset. Its row going from 2 to 1 and back to 2 shows that the third card
    // was kept, not rebuilt.
    const QPersistentModelIndex third(editors->parts()->index(2));
    EXPECT_EQ(role(1, "mediaBadge").toString(), QStringLiteral("1"));
    const QVariantList thumbs = role(1, "thumbs").toList();
    ASSERT_EQ(thumbs.size(), 1);
    EXPECT_EQ(thumbs.at(0).toMap().value(QStringLiteral("tooltip")).toString(), QStringLiteral("Attachment"));

    QSignalSpy removed(editors->parts(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(editors->parts(), &QAbstractItemModel::modelReset);
    // Removes part 2, the text "second" in row 1, which the user sees as "Part 3"; the toast below
    // uses that visible number.
    editors->remove(2);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QStringLiteral("first"), QStringLiteral("third") }));
    EXPECT_EQ(column("fieldKey"), (QStringList { firstKey, thirdKey })) << "the third card keeps its field";
    EXPECT_EQ(column("fieldText"), (QStringList { QStringLiteral("first"), QStringLiteral("third") }));
    EXPECT_EQ(column("label"), (QStringList { QStringLiteral("Part 2"), QStringLiteral("Part 3") }))
        << "its number one lower";
    EXPECT_EQ(third.row(), 1);
    ASSERT_EQ(removed.count(), 1);
    // Argument 1 of rowsRemoved is the first removed row: the middle card itself went, rather than
    // the last one with the texts shifted up.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(1)), QStringList { QStringLiteral("p2") })
        << "its media go to the part before";
    // The third part's media moves down with its text, from part 3 to part 2, and does not mix
    // with "p2", which went to part 1.
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(2)), QStringList { QStringLiteral("p3") });

    ASSERT_TRUE(toasts->showing());
    EXPECT_EQ(toasts->message(), QStringLiteral("Part 3 removed"));
    EXPECT_EQ(toasts->actionLabel(), QStringLiteral("Undo"));
    EXPECT_FALSE(toasts->persist());
    editors->edit(1, QStringLiteral("first, edited"));
    EXPECT_TRUE(toasts->showing()) << "typing leaves the offer standing";

    // The undo inserts the removed part again instead of restoring an old snapshot, so the words
    // typed into part 1 since then survive. Its media comes back out of part 1, and "p3" returns
    // to part 3.
    toasts->triggerAction();
    EXPECT_EQ(composer->state().additionalParts,
        (QStringList { QStringLiteral("first, edited"), QStringLiteral("second"), QStringLiteral("third") }));
    ASSERT_EQ(editors->parts()->rowCount(), 3);
    EXPECT_EQ(role(0, "fieldKey").toString(), firstKey);
    EXPECT_EQ(role(2, "fieldKey").toString(), thirdKey) << "the third card still keeps its field";
    EXPECT_EQ(third.row(), 2);
    EXPECT_EQ(column("fieldText"),
        (QStringList { QStringLiteral("first, edited"), QStringLiteral("second"), QStringLiteral("third") }));
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(2)), QStringList { QStringLiteral("p2") }) << "back with its media";
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(3)), QStringList { QStringLiteral("p3") });
    // Neither the removal nor the undo may reset the model: a reset would make a view rebuild its
    // delegates and lose focus and cursor.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(ThreadParts, AMoveAfterARemovalWithdrawsTheUndo)
{
    composer->setText(QStringLiteral("main"));
    writeParts({ QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    editors->remove(3);
    ASSERT_TRUE(toasts->showing());
    const std::int64_t before = composer->revision();
    // Moving part 1 up exchanges it with the main text and raises the revision. Part numbers and
    // neighbours may then differ from those at the removal, so the offer is withdrawn, whereas
    // plain typing leaves it standing.
    editors->moveUp(1);
    EXPECT_GT(composer->revision(), before);
    EXPECT_FALSE(toasts->showing()) << "the move made the offer stale";
    // Triggering the withdrawn action must do nothing: "three" stays removed and the moved order
    // stays.
    toasts->triggerAction();
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QStringLiteral("main"), QStringLiteral("two") }));
    EXPECT_EQ(editors->parts()->rowCount(), 2);
}

TEST_F(ThreadParts, MovingPartOneUpExchangesItWithTheMainTextAndReloadsTheFields)
{
    composer->setText(QStringLiteral("main"));
    writeParts({ QStringLiteral("one"), QStringLiteral("two") });
    const QStringList keys = column("fieldKey");
    // There is no row above row 0, so the exchange is between the composer's main text and part 1.
    // The cards keep their places and keys and just take new texts.
    editors->moveUp(1);
    EXPECT_EQ(composer->text(), QStringLiteral("one"));
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QStringLiteral("main"), QStringLiteral("two") }));
    EXPECT_EQ(column("fieldText"), (QStringList { QStringLiteral("main"), QStringLiteral("two") }));
    EXPECT_EQ(column("fieldKey"), keys) << "the fields stay; their texts reload";
    // The editors record the revision they last loaded; being level with the composer means that
    // the move has been taken in.
    EXPECT_EQ(editors->seenRevision(), composer->revision());

    // Between two parts the texts change places in the same way: "main" goes to part 2 and "two"
    // comes up to part 1.
    editors->moveDown(1);
    EXPECT_EQ(column("fieldText"), (QStringList { QStringLiteral("two"), QStringLiteral("main") }));
}

TEST_F(ThreadParts, TypingGoesToTheComposerAndReloadsNoField)
{
    writeParts({ QString(), QString() });
    QSignalSpy changed(editors->parts(), &QAbstractItemModel::dataChanged);
    editors->edit(2, QStringLiteral("typed"));
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QString(), QStringLiteral("typed") }));
    EXPECT_EQ(role(1, "fieldText").toString(), QStringLiteral("typed"));
    // With no account selected this is the plain count of "typed", 5.
    EXPECT_EQ(role(1, "used").toInt(), 5);
    // How many signals arrive is left open; what is fixed is that they start at row 1, so the
    // other card is not told to reload while someone types.
    for (const QList<QVariant>& signal : changed)
        EXPECT_EQ(signal.at(0).value<QModelIndex>().row(), 1) << "only the typed card changes";
    // Two parts exist, so number 3 is out of range: the text is dropped and no part is created for
    // it.
    editors->edit(3, QStringLiteral("nowhere"));
    EXPECT_EQ(composer->state().additionalParts.size(), 2) << "a part that does not exist";

    // Text replaced from outside with the same revision and count is not taken by the fields.
    composer->setPart(1, QStringLiteral("elsewhere"));
    // The composer now holds "elsewhere" in part 1, yet the field keeps its empty text, since
    // neither the revision nor the number of parts changed.
    EXPECT_EQ(role(0, "fieldText").toString(), QString());
    // A load bumps the revision and the fields follow, a field for every part.
    ComposerState loaded = composer->state();
    loaded.additionalParts = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    composer->restore(loaded);
    EXPECT_EQ(column("fieldText"), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
}

TEST_F(ThreadParts, WithoutAToastHostAPartIsRemovedWithoutUndo)
{
    // The toast host is reached through the context item. With none there is nowhere to offer an
    // undo, and the removal still has to go through.
    editors->setContext(nullptr);
    writeParts({ QStringLiteral("one") });
    editors->remove(1);
    EXPECT_TRUE(composer->state().additionalParts.isEmpty());
    EXPECT_FALSE(toasts->showing());
    EXPECT_EQ(editors->parts()->rowCount(), 0);
}

TEST_F(ThreadParts, UndoAfterTheEditorsWentStillPutsThePartBack)
{
    writeParts({ QStringLiteral("one"), QStringLiteral("two") });
    editors->remove(1);
    // The tester watches the model owned by these editors, so it is dropped before them.
    tester.reset();
    editors.reset();
    ASSERT_TRUE(toasts->showing());
    // The undo has to work on the composer alone, because the editors that offered it are already
    // destroyed while the toast still stands.
    toasts->triggerAction();
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));

    // New editors take the parts as they are.
    editors = makeEditors();
    EXPECT_EQ(column("fieldText"), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
}

TEST_F(ThreadParts, APartIsMeasuredAgainstThePreviewsWithRoomForTheNumbering)
{
    // Three parts make a three-part thread on the micro network: each label " (3/3)" takes 6.
    composer->selectAccounts({ QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("h") });
    composer->setText(QStringLiteral("main"));
    writeParts({ QStringLiteral("hello"), QStringLiteral("world") });
    ASSERT_EQ(previews->previews().size(), 3);
    // The first preview is that of "m": the main text and two parts give three posts, and that
    // total sets the width of the label.
    ASSERT_EQ(previews->previews().first().variant.threadParts.size(), 3);
    // "hello" is 5 and the label 6, so 11 of 20. The accounts "s" and "h" are selected too but
    // take no part in the measuring.
    EXPECT_EQ(role(0, "used").toInt(), 5 + 6);
    EXPECT_EQ(role(0, "limit").toInt(), 20);
    EXPECT_EQ(role(0, "budgetParts").toInt(), 1);
    // Without numbering no label is reserved, so the count falls back to the 5 of the word itself.
    changeSettings([](AppSettings& s) { s.threadNumbering = false; });
    EXPECT_EQ(role(0, "used").toInt(), 5);

    // Only a network without threads and a hand-off account: a plain count.
    composer->selectAccounts({ QStringLiteral("s"), QStringLiteral("h") });
    // The role reports a missing limit as -1, where partBudget leaves max empty.
    EXPECT_EQ(role(0, "limit").toInt(), -1);
    EXPECT_EQ(role(0, "used").toInt(), 5);
}

// Builds a preview by hand with just the fields the budget depends on. The account string also
// serves as the network id.
TargetPreview previewOf(const QString& account, std::optional<int> limit, bool threads, int variantParts = 1,
    PlatformTier tier = PlatformTier::openApi)
{
    TargetPreview p;
    p.target.accountId = account;
    p.account = composerAccount(account, account, true, tier);
    p.descriptor.text.limit = limit;
    p.descriptor.text.supportsThreads = threads;
    // A variant of one post leaves threadParts empty; from 2 on the list gets one entry per post.
    // The expected values depend on how many entries there are, not on their words.
    for (int i = 0; i < variantParts && variantParts >= 2; ++i)
        p.variant.threadParts.append(QStringLiteral("part"));
    return p;
}

TEST(PartBudget, ThePartIsMeasuredWhereItIsFullest)
{
    // The visible words take 23 graphemes; two spaces and a line break bring the full text to 26.
    // A plain count gives 26, a count against an account 23.
    const QString text = QStringLiteral("Twenty-five characters.  \n");
    const qint64 graphemes = TextCounter::graphemes(text);
    // Default settings number threads and split text that is too long. Each of the two variants
    // below switches off one of these.
    AppSettings numbered;
    AppSettings plain;
    plain.threadNumbering = false;
    AppSettings truncating;
    truncating.overflow = OverflowStrategy::truncate;
    // A limit of 5 would make this account by far the fullest if it were measured. It has a text
    // of its own, so the thread part does not apply to it.
    TargetPreview ownText = previewOf(QStringLiteral("o"), 5, true);
    ownText.target.overrides.edit().text = QStringLiteral("their own");

    // The expected budget reads as limit, number of pieces, graphemes used.
    struct Case {
        const char* what;
        QList<TargetPreview> previews;
        AppSettings settings;
        PartBudget expected;
    };
    // Where the numbers come from: " (3/3)" adds 6 to 23 for 29, and " (12/12)" adds 8 for 31.
    // Fullness is used over limit, label included: 23 of 25 is 0.92 but 29 of 30 is 0.97, so the
    // second account wins, though without its label it would be at 0.77. 23 over a limit of 12
    // takes two pieces. With a limit of 25 the bare text fits and the label alone overflows, so
    // the count is raised to 2.
    const QList<Case> cases {
        { "no account", {}, numbered, { std::nullopt, 1, graphemes } },
        { "only accounts that do not measure",
            { previewOf(QStringLiteral("n"), std::nullopt, true), previewOf(QStringLiteral("t"), 10, false),
                previewOf(QStringLiteral("h"), 10, true, 1, PlatformTier::handoff), ownText },
            numbered, { std::nullopt, 1, graphemes } },
        { "trailing white space left out", { previewOf(QStringLiteral("a"), 100, true) }, numbered, { 100, 1, 23 } },
        { "the fuller of two", { previewOf(QStringLiteral("a"), 100, true), previewOf(QStringLiteral("b"), 30, true) },
            numbered, { 30, 1, 23 } },
        { "room for the label of a 3-part thread", { previewOf(QStringLiteral("a"), 100, true, 3) }, numbered,
            { 100, 1, 29 } },
        { "room for the label of a 12-part thread", { previewOf(QStringLiteral("a"), 100, true, 12) }, numbered,
            { 100, 1, 31 } },
        { "no room without numbering", { previewOf(QStringLiteral("a"), 100, true, 3) }, plain, { 100, 1, 23 } },
        { "the label counts in the fill",
            { previewOf(QStringLiteral("a"), 25, true), previewOf(QStringLiteral("b"), 30, true, 3) }, numbered,
            { 30, 1, 29 } },
        { "too long: the pieces it splits into", { previewOf(QStringLiteral("a"), 12, true) }, numbered,
            { 12, 2, 23 } },
        { "too long by the label alone: at least 2", { previewOf(QStringLiteral("a"), 25, true, 3) }, numbered,
            { 25, 2, 29 } },
        { "too long without splitting", { previewOf(QStringLiteral("a"), 12, true) }, truncating, { 12, 1, 23 } },
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same three expectations.
        SCOPED_TRACE(c.what);
        const PartBudget budget = partBudget(text, c.previews, c.settings);
        EXPECT_EQ(budget.max, c.expected.max);
        EXPECT_EQ(budget.parts, c.expected.parts);
        EXPECT_EQ(budget.used, c.expected.used);
    }
}

TEST(PartBudget, OnEqualFillsTheEarlierAccountStays)
{
    // 10 of 20, and 10 with the 6 of a 3-part label of 32: both half full.
    const QString text = QStringLiteral("0123456789");
    // 10 of 20 and 16 of 32 are both exactly one half, so fullness cannot decide between them.
    const TargetPreview single = previewOf(QStringLiteral("a"), 20, true);
    const TargetPreview thread = previewOf(QStringLiteral("b"), 32, true, 3);
    // Both orders are tried, so the result must follow the position in the list: a later account
    // replaces an earlier one just when it is strictly fuller, not on a tie.
    EXPECT_EQ(partBudget(text, { single, thread }, {}), (PartBudget { 20, 1, 10 }));
    EXPECT_EQ(partBudget(text, { thread, single }, {}), (PartBudget { 32, 1, 16 }));
}

} // namespace thread_part_editors_test
} // namespace pelmora
