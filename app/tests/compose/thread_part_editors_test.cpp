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

using namespace Qt::Literals::StringLiterals;
using testing::composerAccount;
using testing::composerMedia;

std::shared_ptr<testing::TestAdapter> threadNetwork(const QString& id, std::optional<int> limit, bool threads)
{
    auto adapter = std::make_shared<testing::TestAdapter>(id, id.toUpper());
    adapter->desc.media.maxImages = 4;
    adapter->desc.media.imageTypes = { u"image/jpeg"_s };
    adapter->desc.text.limit = limit;
    adapter->desc.text.supportsThreads = threads;
    return adapter;
}

/// The editors over a real composer, its previews and settings, with a toast host in a window.
class ThreadParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.registry->register_(threadNetwork(u"micro"_s, 20, true));
        world.registry->register_(threadNetwork(u"single"_s, 10, false));
        world.accounts = { composerAccount(u"m"_s, u"micro"_s), composerAccount(u"s"_s, u"single"_s),
            composerAccount(u"h"_s, u"micro"_s, true, PlatformTier::handoff) };
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        composer->selectAccounts({});
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
        window.resize(800, 600);
        toasts = std::make_unique<ToastHost>(time.delay());
        toasts->setWindow(&window);
        context.setParentItem(window.contentItem());
        editors = makeEditors();
    }
    void TearDown() override
    {
        editors.reset();
        time.flush();
        testing::drainEvents();
    }
    std::unique_ptr<ThreadPartEditorsState> makeEditors()
    {
        auto made = std::make_unique<ThreadPartEditorsState>(composer.get(), previews.get(), settings.get());
        made->setContext(&context);
        tester = std::make_unique<QAbstractItemModelTester>(
            made->parts(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return made;
    }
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
        for (const QString& text : texts)
            editors->edit(composer->addPart(), text);
    }
    QVariant role(int row, const QByteArray& name) const
    {
        ThreadPartModel* model = editors->parts();
        return model->data(model->index(row), model->roleNames().key(name));
    }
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
    composer->setText(u"a"_s);
    EXPECT_TRUE(editors->addShown());
    composer->setText(QString());
    EXPECT_FALSE(editors->addShown());
    composer->addPart();
    EXPECT_TRUE(editors->addShown()) << "a thread part of its own, even empty";
    EXPECT_EQ(shown.count(), 3);
}

TEST_F(ThreadParts, AddingAPartAsksForTheFocusOfItsNewField)
{
    writeParts({ u"one"_s });
    QSignalSpy focus(editors.get(), &ThreadPartEditorsState::focusRequested);
    EXPECT_EQ(editors->add(), 2);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"one"_s, QString() }));
    EXPECT_EQ(focus.count(), 0) << "the new card is laid out first";
    testing::drainEvents();
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.at(0).at(0).toInt(), 2);
    EXPECT_EQ(focus.at(0).at(1).toString(), role(1, "fieldKey").toString());
}

TEST_F(ThreadParts, TheCardsCarryTheirNumbersWordsAndKeys)
{
    writeParts({ u"one"_s, u"two"_s });
    ASSERT_EQ(editors->parts()->rowCount(), 2);
    EXPECT_EQ(column("label"), (QStringList { u"Part 2"_s, u"Part 3"_s }));
    EXPECT_EQ(column("fieldName"), (QStringList { u"thread-part-editor-1"_s, u"thread-part-editor-2"_s }));
    EXPECT_EQ(column("addMediaTooltip"),
        (QStringList { u"Add photos, videos or sound to part 2"_s, u"Add photos, videos or sound to part 3"_s }));
    EXPECT_EQ(column("moveUpTooltip"), (QStringList { u"Move part 2 up"_s, u"Move part 3 up"_s }));
    EXPECT_EQ(column("moveDownTooltip"), (QStringList { u"Move part 2 down"_s, u"Move part 3 down"_s }));
    EXPECT_EQ(column("removeTooltip"), (QStringList { u"Remove part 2"_s, u"Remove part 3"_s }));
    EXPECT_EQ(column("addMediaKey"), (QStringList { u"part-add-media-1"_s, u"part-add-media-2"_s }));
    EXPECT_EQ(column("moveUpKey"), (QStringList { u"part-move-up-1"_s, u"part-move-up-2"_s }));
    EXPECT_EQ(column("moveDownKey"), (QStringList { u"part-move-down-1"_s, u"part-move-down-2"_s }));
    EXPECT_EQ(column("removeKey"), (QStringList { u"part-remove-1"_s, u"part-remove-2"_s }));
    EXPECT_EQ(column("canMoveDown"), (QStringList { u"true"_s, u"false"_s })) << "the last part cannot go down";
    EXPECT_EQ(column("fieldText"), (QStringList { u"one"_s, u"two"_s }));

    editors->moveDown(2);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"one"_s, u"two"_s })) << "nothing below the last";

    // Media are added per part only while the setting says so.
    EXPECT_EQ(column("mediaButton"), (QStringList { u"true"_s, u"true"_s }));
    changeSettings([](AppSettings& s) { s.threadMediaLayout = ThreadMediaLayout::singleTray; });
    EXPECT_EQ(column("mediaButton"), (QStringList { u"false"_s, u"false"_s }));
}

TEST_F(ThreadParts, RemovingTheSecondOfThreeKeepsTheThirdsFieldAndUndoPutsItBackWithItsMedia)
{
    writeParts({ u"first"_s, u"second"_s, u"third"_s });
    composer->addMedia({ composerMedia(u"p2"_s) }, 2);
    composer->addMedia({ composerMedia(u"p3"_s) }, 3);
    const QString firstKey = role(0, "fieldKey").toString();
    const QString thirdKey = role(2, "fieldKey").toString();
    const QPersistentModelIndex third(editors->parts()->index(2));
    EXPECT_EQ(role(1, "mediaBadge").toString(), u"1"_s);
    const QVariantList thumbs = role(1, "thumbs").toList();
    ASSERT_EQ(thumbs.size(), 1);
    EXPECT_EQ(thumbs.at(0).toMap().value(u"tooltip"_s).toString(), u"Attachment"_s);

    QSignalSpy removed(editors->parts(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(editors->parts(), &QAbstractItemModel::modelReset);
    editors->remove(2);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"first"_s, u"third"_s }));
    EXPECT_EQ(column("fieldKey"), (QStringList { firstKey, thirdKey })) << "the third card keeps its field";
    EXPECT_EQ(column("fieldText"), (QStringList { u"first"_s, u"third"_s }));
    EXPECT_EQ(column("label"), (QStringList { u"Part 2"_s, u"Part 3"_s })) << "its number one lower";
    EXPECT_EQ(third.row(), 1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(1)), QStringList { u"p2"_s }) << "its media go to the part before";
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(2)), QStringList { u"p3"_s });

    ASSERT_TRUE(toasts->showing());
    EXPECT_EQ(toasts->message(), u"Part 3 removed"_s);
    EXPECT_EQ(toasts->actionLabel(), u"Undo"_s);
    EXPECT_FALSE(toasts->persist());
    editors->edit(1, u"first, edited"_s);
    EXPECT_TRUE(toasts->showing()) << "typing leaves the offer standing";

    toasts->triggerAction();
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"first, edited"_s, u"second"_s, u"third"_s }));
    ASSERT_EQ(editors->parts()->rowCount(), 3);
    EXPECT_EQ(role(0, "fieldKey").toString(), firstKey);
    EXPECT_EQ(role(2, "fieldKey").toString(), thirdKey) << "the third card still keeps its field";
    EXPECT_EQ(third.row(), 2);
    EXPECT_EQ(column("fieldText"), (QStringList { u"first, edited"_s, u"second"_s, u"third"_s }));
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(2)), QStringList { u"p2"_s }) << "back with its media";
    EXPECT_EQ(idsOf(composer->state().mediaOfPart(3)), QStringList { u"p3"_s });
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(ThreadParts, AMoveAfterARemovalWithdrawsTheUndo)
{
    composer->setText(u"main"_s);
    writeParts({ u"one"_s, u"two"_s, u"three"_s });
    editors->remove(3);
    ASSERT_TRUE(toasts->showing());
    const std::int64_t before = composer->revision();
    editors->moveUp(1);
    EXPECT_GT(composer->revision(), before);
    EXPECT_FALSE(toasts->showing()) << "the move made the offer stale";
    toasts->triggerAction();
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"main"_s, u"two"_s }));
    EXPECT_EQ(editors->parts()->rowCount(), 2);
}

TEST_F(ThreadParts, MovingPartOneUpExchangesItWithTheMainTextAndReloadsTheFields)
{
    composer->setText(u"main"_s);
    writeParts({ u"one"_s, u"two"_s });
    const QStringList keys = column("fieldKey");
    editors->moveUp(1);
    EXPECT_EQ(composer->text(), u"one"_s);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"main"_s, u"two"_s }));
    EXPECT_EQ(column("fieldText"), (QStringList { u"main"_s, u"two"_s }));
    EXPECT_EQ(column("fieldKey"), keys) << "the fields stay; their texts reload";
    EXPECT_EQ(editors->seenRevision(), composer->revision());

    editors->moveDown(1);
    EXPECT_EQ(column("fieldText"), (QStringList { u"two"_s, u"main"_s }));
}

TEST_F(ThreadParts, TypingGoesToTheComposerAndReloadsNoField)
{
    writeParts({ QString(), QString() });
    QSignalSpy changed(editors->parts(), &QAbstractItemModel::dataChanged);
    editors->edit(2, u"typed"_s);
    EXPECT_EQ(composer->state().additionalParts, (QStringList { QString(), u"typed"_s }));
    EXPECT_EQ(role(1, "fieldText").toString(), u"typed"_s);
    EXPECT_EQ(role(1, "used").toInt(), 5);
    for (const QList<QVariant>& signal : changed)
        EXPECT_EQ(signal.at(0).value<QModelIndex>().row(), 1) << "only the typed card changes";
    editors->edit(3, u"nowhere"_s);
    EXPECT_EQ(composer->state().additionalParts.size(), 2) << "a part that does not exist";

    // Text replaced from outside with the same revision and count is not taken by the fields.
    composer->setPart(1, u"elsewhere"_s);
    EXPECT_EQ(role(0, "fieldText").toString(), QString());
    // A load bumps the revision and the fields follow, a field for every part.
    ComposerState loaded = composer->state();
    loaded.additionalParts = { u"a"_s, u"b"_s, u"c"_s };
    composer->restore(loaded);
    EXPECT_EQ(column("fieldText"), (QStringList { u"a"_s, u"b"_s, u"c"_s }));
}

TEST_F(ThreadParts, WithoutAToastHostAPartIsRemovedWithoutUndo)
{
    editors->setContext(nullptr);
    writeParts({ u"one"_s });
    editors->remove(1);
    EXPECT_TRUE(composer->state().additionalParts.isEmpty());
    EXPECT_FALSE(toasts->showing());
    EXPECT_EQ(editors->parts()->rowCount(), 0);
}

TEST_F(ThreadParts, UndoAfterTheEditorsWentStillPutsThePartBack)
{
    writeParts({ u"one"_s, u"two"_s });
    editors->remove(1);
    tester.reset();
    editors.reset();
    ASSERT_TRUE(toasts->showing());
    toasts->triggerAction();
    EXPECT_EQ(composer->state().additionalParts, (QStringList { u"one"_s, u"two"_s }));

    // New editors take the parts as they are.
    editors = makeEditors();
    EXPECT_EQ(column("fieldText"), (QStringList { u"one"_s, u"two"_s }));
}

TEST_F(ThreadParts, APartIsMeasuredAgainstThePreviewsWithRoomForTheNumbering)
{
    // Three parts make a three-part thread on the micro network: each label " (3/3)" takes 6.
    composer->selectAccounts({ u"m"_s, u"s"_s, u"h"_s });
    composer->setText(u"main"_s);
    writeParts({ u"hello"_s, u"world"_s });
    ASSERT_EQ(previews->previews().size(), 3);
    ASSERT_EQ(previews->previews().first().variant.threadParts.size(), 3);
    EXPECT_EQ(role(0, "used").toInt(), 5 + 6);
    EXPECT_EQ(role(0, "limit").toInt(), 20);
    EXPECT_EQ(role(0, "budgetParts").toInt(), 1);
    changeSettings([](AppSettings& s) { s.threadNumbering = false; });
    EXPECT_EQ(role(0, "used").toInt(), 5);

    // Only a network without threads and a hand-off account: a plain count.
    composer->selectAccounts({ u"s"_s, u"h"_s });
    EXPECT_EQ(role(0, "limit").toInt(), -1);
    EXPECT_EQ(role(0, "used").toInt(), 5);
}

TargetPreview previewOf(const QString& account, std::optional<int> limit, bool threads, int variantParts = 1,
    PlatformTier tier = PlatformTier::openApi)
{
    TargetPreview p;
    p.target.accountId = account;
    p.account = composerAccount(account, account, true, tier);
    p.descriptor.text.limit = limit;
    p.descriptor.text.supportsThreads = threads;
    for (int i = 0; i < variantParts && variantParts >= 2; ++i)
        p.variant.threadParts.append(u"part"_s);
    return p;
}

TEST(PartBudget, ThePartIsMeasuredWhereItIsFullest)
{
    const QString text = u"Twenty-five characters.  \n"_s;
    const qint64 graphemes = TextCounter::graphemes(text);
    AppSettings numbered;
    AppSettings plain;
    plain.threadNumbering = false;
    AppSettings truncating;
    truncating.overflow = OverflowStrategy::truncate;
    TargetPreview ownText = previewOf(u"o"_s, 5, true);
    ownText.target.overrides.text = u"their own"_s;

    struct Case {
        const char* what;
        QList<TargetPreview> previews;
        AppSettings settings;
        PartBudget expected;
    };
    const QList<Case> cases {
        { "no account", {}, numbered, { std::nullopt, 1, graphemes } },
        { "only accounts that do not measure",
            { previewOf(u"n"_s, std::nullopt, true), previewOf(u"t"_s, 10, false),
                previewOf(u"h"_s, 10, true, 1, PlatformTier::handoff), ownText },
            numbered, { std::nullopt, 1, graphemes } },
        { "trailing white space left out", { previewOf(u"a"_s, 100, true) }, numbered, { 100, 1, 23 } },
        { "the fuller of two", { previewOf(u"a"_s, 100, true), previewOf(u"b"_s, 30, true) }, numbered, { 30, 1, 23 } },
        { "room for the label of a 3-part thread", { previewOf(u"a"_s, 100, true, 3) }, numbered, { 100, 1, 29 } },
        { "room for the label of a 12-part thread", { previewOf(u"a"_s, 100, true, 12) }, numbered, { 100, 1, 31 } },
        { "no room without numbering", { previewOf(u"a"_s, 100, true, 3) }, plain, { 100, 1, 23 } },
        { "the label counts in the fill", { previewOf(u"a"_s, 25, true), previewOf(u"b"_s, 30, true, 3) }, numbered,
            { 30, 1, 29 } },
        { "too long: the pieces it splits into", { previewOf(u"a"_s, 12, true) }, numbered, { 12, 2, 23 } },
        { "too long by the label alone: at least 2", { previewOf(u"a"_s, 25, true, 3) }, numbered, { 25, 2, 29 } },
        { "too long without splitting", { previewOf(u"a"_s, 12, true) }, truncating, { 12, 1, 23 } },
    };
    for (const Case& c : cases) {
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
    const QString text = u"0123456789"_s;
    const TargetPreview single = previewOf(u"a"_s, 20, true);
    const TargetPreview thread = previewOf(u"b"_s, 32, true, 3);
    EXPECT_EQ(partBudget(text, { single, thread }, {}), (PartBudget { 20, 1, 10 }));
    EXPECT_EQ(partBudget(text, { thread, single }, {}), (PartBudget { 32, 1, 16 }));
}

} // namespace thread_part_editors_test
} // namespace pelmora
