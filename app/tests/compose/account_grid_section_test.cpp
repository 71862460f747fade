#include "ui/compose/account_grid_section.h"
#include "ui/compose/account_selection_grid.h"
#include "ui/compose/target_picker.h"

#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"

#include "composer_test_support.h"
#include "model_roles.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cmath>

namespace pelmora {
namespace account_grid_section_test {

using testing::composerAccount;

// Exact text sizes: a character is half the font size wide, a line the font size times the line height,
// and a text wraps into as many lines as its width needs.
QSizeF gridSectionTextSize(const QString& text, const PmTextStyle& style, const TextBounds& bounds)
{
    const double width = text.size() * style.size * 0.5;
    int lines = 1;
    if (bounds.maxWidth && *bounds.maxWidth > 0)
        lines = std::max(1, static_cast<int>(std::ceil(width / *bounds.maxWidth)));
    if (bounds.maxLines)
        lines = std::min(lines, *bounds.maxLines);
    return QSizeF(bounds.maxWidth ? std::min(width, *bounds.maxWidth) : width, lines * style.size * style.lineHeight);
}

AccountGridContext gridSectionContext()
{
    return AccountGridContext { pmTypeScale(buildPalette(Brightness::light, AccentChoice {})), 1, gridSectionTextSize };
}

struct Shape {
    QString id;
    QString network = QStringLiteral("text");
    bool selected = false;
    bool enabled = true;
    bool art = false;
    std::optional<QString> handle {};
    std::optional<QString> identity {};
    std::optional<QString> reason {};
    PlatformTier tier = PlatformTier::openApi;
};

AccountEntry entryOf(const Shape& s)
{
    AccountEntry e;
    e.account = composerAccount(s.id, s.network, s.enabled, s.tier);
    e.networkName = s.network.toUpper();
    e.label = s.network.toUpper();
    e.handle = s.handle;
    e.identity = s.identity;
    e.selected = s.selected;
    if (s.enabled)
        e.onTap = [] {};
    e.turnsOnArtwork = s.art;
    e.skipReason = s.reason;
    return e;
}

AccountEntries manyEntries(int n)
{
    AccountEntries entries;
    for (int i = 0; i < n; ++i)
        entries.append(entryOf({ .id = QStringLiteral("a%1").arg(i),
            .network = i % 2 ? QStringLiteral("story") : QStringLiteral("text") }));
    return entries;
}

TEST(AccountEntryWords, StateSpokenLabelTooltipAndSearch)
{
    struct Case {
        Shape shape;
        QString state;
        QString spoken;
        QString tooltip;
    };
    const QString auto_
        = QStringLiteral("Auto: Posts automatically through the platform's open API. Nothing to pay, no review.");
    const Case cases[] = {
        { { .id = QStringLiteral("off"), .enabled = false }, QStringLiteral("disabled in Accounts"),
            QStringLiteral("TEXT, Auto, disabled in Accounts"), QStringLiteral("TEXT is disabled in Accounts") },
        { { .id = QStringLiteral("off2"), .enabled = false, .identity = QStringLiteral("@me") },
            QStringLiteral("disabled in Accounts"), QStringLiteral("TEXT, @me, Auto, disabled in Accounts"),
            QStringLiteral("TEXT · @me is disabled in Accounts") },
        { { .id = QStringLiteral("art"), .network = QStringLiteral("art"), .art = true },
            QStringLiteral("art site, choosing it turns on Artwork"),
            QStringLiteral("ART, Auto, art site, choosing it turns on Artwork"),
            QStringLiteral("ART · art\n") + auto_ + QStringLiteral("\nArt site: choosing it turns on Artwork") },
        { { .id = QStringLiteral("on"), .selected = true, .identity = QStringLiteral("#1 on") },
            QStringLiteral("posting"), QStringLiteral("TEXT, #1 on, Auto, posting"),
            QStringLiteral("TEXT · #1 on\n") + auto_ },
        { { .id = QStringLiteral("out") }, QStringLiteral("left out"), QStringLiteral("TEXT, Auto, left out"),
            QStringLiteral("TEXT · out\n") + auto_ },
        { { .id = QStringLiteral("why"), .reason = QStringLiteral("Needs a Photo"), .tier = PlatformTier::handoff },
            QStringLiteral("left out, needs a photo"), QStringLiteral("TEXT, Hand-off, left out, needs a photo"),
            QStringLiteral("TEXT · why\nHand-off: PELMORA prepares the post and gives you buttons to copy the text "
                           "and open the app or website. You click Post. Works with any account.\nLeft out by "
                           "Automatic only: Needs a Photo") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape.id.toStdString());
        const AccountEntry e = entryOf(c.shape);
        EXPECT_EQ(e.stateWords(), c.state);
        EXPECT_EQ(e.semanticLabel(), c.spoken);
        EXPECT_EQ(e.tooltip(), c.tooltip);
    }

    // The account's own handle speaks when there is no identity; nothing to name ends the first line at the
    // network.
    AccountEntry bare = entryOf({ .id = QStringLiteral("x") });
    bare.account.displayName.clear();
    EXPECT_EQ(bare.tooltip().section(u'\n', 0, 0), QStringLiteral("TEXT"));
    bare.account.handle = QStringLiteral("@Bare.Example");
    EXPECT_EQ(bare.semanticLabel(), QStringLiteral("TEXT, @Bare.Example, Auto, left out"));

    // Each field matches lower-cased; an absent handle matches nothing.
    AccountEntry e = entryOf({ .id = QStringLiteral("Rowan"), .handle = QStringLiteral("…Shop") });
    e.account.handle = QStringLiteral("@Maker@Social");
    e.label = QStringLiteral("Short");
    for (const QString& hit : { QStringLiteral("text"), QStringLiteral("short"), QStringLiteral("…shop"),
             QStringLiteral("maker@"), QStringLiteral("rowan") })
        EXPECT_TRUE(e.matches(hit)) << hit.toStdString();
    EXPECT_FALSE(e.matches(QStringLiteral("Rowan"))) << "the caller lower-cases the query";
    EXPECT_FALSE(entryOf({ .id = QStringLiteral("b") }).matches(QStringLiteral("…")));
}

class CompactPickerEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto shortNamed = testing::makeNetwork({ .id = QStringLiteral("long") });
        shortNamed->desc.shortName = QStringLiteral("Lo");
        world.registry->register_(shortNamed);
        // Accounts on an art site, text networks, an unknown network and a second account on one network.
        world.accounts = { composerAccount(QStringLiteral("art1"), QStringLiteral("art")),
            composerAccount(QStringLiteral("t1"), QStringLiteral("text")),
            composerAccount(QStringLiteral("s1"), QStringLiteral("long")),
            composerAccount(QStringLiteral("art2"), QStringLiteral("art")),
            composerAccount(QStringLiteral("t2"), QStringLiteral("text")),
            composerAccount(QStringLiteral("odd"), QStringLiteral("unknown")),
            composerAccount(QStringLiteral("off"), QStringLiteral("long"), false) };
        world.accounts[1].handle = QStringLiteral("@rowan@one.example");
        world.accounts[4].handle = QStringLiteral("@rowan@two.example");
        composer = std::make_unique<ComposerNotifier>(world.sources());
    }
    AccountEntries entries(const TextKeyedMap<QString>& reasons = {})
    {
        return compactPickerEntries(world.accounts, composer->state(), *world.registry, reasons,
            [this](const QString& id) { taps.append(id); });
    }
    static QStringList idsOf(const AccountEntries& list)
    {
        QStringList ids;
        for (const AccountEntry& e : list)
            ids.append(e.account.id);
        return ids;
    }

    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    QStringList taps;
};

TEST_F(CompactPickerEntries, GridOrderLabelsHandlesAndTaps)
{
    composer->selectAccounts({ QStringLiteral("t2") });
    TextKeyedMap<QString> reasons;
    reasons.insert(QStringLiteral("s1"), QStringLiteral("Needs a photo"));
    const AccountEntries list = entries(reasons);
    EXPECT_EQ(idsOf(list),
        (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("s1"), QStringLiteral("off"),
            QStringLiteral("odd"), QStringLiteral("art1"), QStringLiteral("art2") }))
        << "grouped by network, art sites last while artwork is off";

    const AccountEntry& t1 = list[0];
    const AccountEntry& t2 = list[1];
    EXPECT_EQ(t1.networkName, QStringLiteral("TEXT"));
    EXPECT_EQ(t1.label, QStringLiteral("TEXT"));
    EXPECT_EQ(t1.identity, QStringLiteral("@rowan@one.example"));
    EXPECT_EQ(t1.handle, QStringLiteral("@rowan@one.example")) << "the user parts are shared, so the whole handles";
    EXPECT_FALSE(t1.selected);
    EXPECT_TRUE(t2.selected);
    EXPECT_EQ(list[2].label, QStringLiteral("Lo")) << "the network's short name";
    EXPECT_EQ(list[2].networkName, QStringLiteral("LONG"));
    EXPECT_EQ(list[2].skipReason, QStringLiteral("Needs a photo"));
    EXPECT_TRUE(list[2].handle.has_value()) << "the switched-off account makes two on that network";
    EXPECT_EQ(list[4].label, QStringLiteral("unknown")) << "no descriptor: the network id";
    EXPECT_EQ(list[4].networkName, QStringLiteral("unknown"));
    EXPECT_FALSE(list[4].handle.has_value());
    EXPECT_TRUE(list[5].turnsOnArtwork);
    EXPECT_FALSE(t1.turnsOnArtwork);

    EXPECT_FALSE(list[3].enabled()) << "a switched-off account takes no tap";
    for (const AccountEntry& e : list) {
        if (e.onTap)
            e.onTap();
    }
    EXPECT_EQ(taps,
        (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("s1"), QStringLiteral("odd"),
            QStringLiteral("art1"), QStringLiteral("art2") }));
}

TEST_F(CompactPickerEntries, ArtworkModeListsOnlyArtSitesInTheirOrder)
{
    setArtworkMode(*composer, world.accounts, *world.registry, world.settings, true, QStringLiteral("art2"));
    const AccountEntries list = entries();
    EXPECT_EQ(idsOf(list), (QStringList { QStringLiteral("art1"), QStringLiteral("art2") }));
    for (const AccountEntry& e : list)
        EXPECT_FALSE(e.turnsOnArtwork) << "in artwork mode an art site simply toggles";
    EXPECT_TRUE(list[1].selected);
    EXPECT_TRUE(list[0].identity.has_value());
}

TEST(AccountGridFoldState, FoldsWhileTypingWithoutTouchingTheSetting)
{
    struct Case {
        bool keyboard;
        bool searchFocus;
        bool setting;
        bool folded;
    };
    for (const Case& c : { Case { false, false, false, false }, Case { false, false, true, true },
             Case { false, true, true, true }, Case { true, false, false, true }, Case { true, false, true, true },
             Case { true, true, false, false }, Case { true, true, true, true } }) {
        AccountGridFold fold;
        fold.setKeyboardOpen(c.keyboard);
        fold.setSearchFocused(c.searchFocus);
        EXPECT_EQ(fold.folded(c.setting), c.folded) << c.keyboard << c.searchFocus << c.setting;
    }

    AccountGridFold fold;
    fold.setKeyboardOpen(true);
    EXPECT_EQ(fold.toggle(true), std::nullopt) << "unfolding while typing is not remembered";
    EXPECT_FALSE(fold.folded(true));
    EXPECT_FALSE(fold.folded(false));
    fold.setSearchFocused(true);
    EXPECT_FALSE(fold.folded(true)) << "still open while the search field has the focus";
    fold.setSearchFocused(false);
    EXPECT_FALSE(fold.folded(true)) << "open until the keyboard closes";
    fold.setKeyboardOpen(false);
    EXPECT_FALSE(fold.openedWhileTyping());
    fold.setKeyboardOpen(true);
    EXPECT_TRUE(fold.folded(false)) << "the next time the keyboard opens it folds again";

    fold.setSearchFocused(true);
    EXPECT_EQ(fold.toggle(false), true) << "with the search field focused the fold is remembered";
    fold.setSearchFocused(false);
    fold.setKeyboardOpen(false);
    EXPECT_EQ(fold.toggle(true), false);
    EXPECT_EQ(fold.toggle(false), true);
}

TEST(AccountGridSearchRules, OfferedFrom25AndTheFiltersActOnWhatIsShown)
{
    EXPECT_FALSE(AccountGridSearch::of(manyEntries(24), QStringLiteral("text")).offered);
    EXPECT_TRUE(AccountGridSearch::of(manyEntries(24), QStringLiteral("text")).query.isEmpty())
        << "earlier text is ignored";
    EXPECT_EQ(AccountGridSearch::of(manyEntries(24), QStringLiteral("text")).shown.size(), 24);

    AccountEntries entries = manyEntries(25);
    entries[1].onTap = nullptr; // a switched-off story account
    entries.append(entryOf({ .id = QStringLiteral("art"), .network = QStringLiteral("art"), .art = true }));
    const AccountGridSearch none = AccountGridSearch::of(entries, QStringLiteral("  "));
    EXPECT_TRUE(none.offered);
    EXPECT_FALSE(none.active());
    EXPECT_EQ(none.shown.size(), 26);
    EXPECT_EQ(none.shownIds.size(), 25) << "the art site is shown but not acted on";
    EXPECT_EQ(none.pickableShown.size(), 24);
    EXPECT_EQ(none.pick({ QStringLiteral("a0") }, { QStringLiteral("a2") }), QStringList { QStringLiteral("a2") })
        << "without a search: exactly the ids";
    EXPECT_EQ(none.automaticAmong(), std::nullopt);
    EXPECT_EQ(none.scopeLine(), std::nullopt);

    const AccountGridSearch story = AccountGridSearch::of(entries, QStringLiteral(" StOrY\t"));
    EXPECT_EQ(story.query, QStringLiteral("story"));
    EXPECT_EQ(story.shown.size(), 12);
    EXPECT_EQ(story.scopeLine(), QStringLiteral("All, Automatic only and None act on the 12 shown"));
    const QStringList selected { QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a3"),
        QStringLiteral("a4") };
    QStringList all = story.all(selected);
    EXPECT_EQ(all.mid(0, 2), (QStringList { QStringLiteral("a0"), QStringLiteral("a4") }))
        << "the other networks keep their selection";
    EXPECT_EQ(all.size(), 2 + 11) << "every pickable story account, not the switched-off one";
    EXPECT_FALSE(all.contains(QStringLiteral("a1")));
    EXPECT_EQ(story.none(selected), (QStringList { QStringLiteral("a0"), QStringLiteral("a4") }));
    ASSERT_TRUE(story.automaticAmong());
    EXPECT_EQ(story.automaticAmong()->size(), 12);

    const AccountGridSearch nothing = AccountGridSearch::of(entries, QStringLiteral("zzz"));
    EXPECT_TRUE(nothing.noMatches());
    EXPECT_EQ(nothing.all(selected), selected) << "All adds nothing";
    EXPECT_EQ(nothing.none(selected), selected) << "None removes nothing";
    EXPECT_EQ(nothing.automaticAmong(), QSet<QString> {});
}

TEST(AccountGridSearchRules, AutomaticAmongNothingKeepsTheSelectionAsChoices)
{
    testing::ComposerWorld world;
    world.accounts = { composerAccount(QStringLiteral("t1"), QStringLiteral("text")),
        composerAccount(QStringLiteral("t2"), QStringLiteral("text")) };
    ComposerNotifier composer(world.sources());
    composer.selectAccounts({ QStringLiteral("t2") });
    composer.selectAutomatic(QSet<QString> {});
    EXPECT_TRUE(composer.automaticTargets());
    EXPECT_EQ(composer.state().selected, QStringList { QStringLiteral("t2") });
    ASSERT_TRUE(composer.state().targetChoices.find(QStringLiteral("t1")));
    EXPECT_EQ(*composer.state().targetChoices.find(QStringLiteral("t1")), TargetChoice::unticked);
    ASSERT_TRUE(composer.state().targetChoices.find(QStringLiteral("t2")));
    EXPECT_EQ(*composer.state().targetChoices.find(QStringLiteral("t2")), TargetChoice::ticked);
}

TEST(AccountGridFoldLabel, ReadsTheCountWhenThereIsOne)
{
    EXPECT_EQ(accountGridFoldLabel(
                  { entryOf({ .id = QStringLiteral("a"), .selected = true }), entryOf({ .id = QStringLiteral("b") }) }),
        QStringLiteral("Post to, 1 of 2. Fold the accounts"));
    EXPECT_EQ(accountGridFoldLabel({ entryOf({ .id = QStringLiteral("art"), .art = true }) }),
        QStringLiteral("Post to. Fold the accounts"));
}

TEST(AccountSelectionGridPlacement, CellsAreWhereTheMeasuredHeightPutsThem)
{
    const AccountGridContext context = gridSectionContext();
    AccountEntries entries { entryOf({ .id = QStringLiteral("a") }),
        entryOf({ .id = QStringLiteral("b"), .handle = QStringLiteral("@bee") }),
        entryOf({ .id = QStringLiteral("c"), .handle = QStringLiteral("@cee") }),
        entryOf({ .id = QStringLiteral("d"), .reason = QStringLiteral("Needs a photo") }),
        entryOf({ .id = QStringLiteral("e"), .network = QStringLiteral("art"), .art = true }),
        entryOf({ .id = QStringLiteral("f"), .network = QStringLiteral("art"), .art = true }) };

    // Tiles at 152 wide: 3 columns of 48; a cell with a handle spans 2 and no row is filled out of order.
    const AccountGridPlacement tiles = AccountSelectionGrid::place(context, entries, AccountGridForm::tiles, 152);
    ASSERT_EQ(tiles.cells.size(), 6);
    EXPECT_EQ(tiles.cells[0].box, QRectF(0, 0, 48, 48));
    EXPECT_EQ(tiles.cells[1].span, 2);
    EXPECT_EQ(tiles.cells[1].box, QRectF(52, 0, 100, 48));
    EXPECT_EQ(tiles.cells[2].box, QRectF(0, 52, 100, 48)) << "the second handle starts a new row";
    EXPECT_EQ(tiles.cells[3].box.topLeft(), QPointF(104, 52));
    EXPECT_EQ(tiles.cells[4].box.topLeft(), QPointF(0, 104)) << "art sites stay in the one set of rows";
    EXPECT_FALSE(tiles.artHeading.has_value());
    const AccountGridPlacement noGap = AccountSelectionGrid::place(context, entries, AccountGridForm::tilesNoGap, 152);
    EXPECT_EQ(noGap.cells[2].box.y(), 48);

    // Names: every cell spans 1; the row takes its tallest cell; the art sites follow their heading.
    const AccountGridPlacement names = AccountSelectionGrid::place(context, entries, AccountGridForm::names, 300);
    ASSERT_EQ(names.cells.size(), 6);
    for (const PlacedAccountCell& cell : names.cells)
        EXPECT_EQ(cell.span, 1);
    const double rowHeight = names.cells[0].box.height();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(names.cells[i].box.height(), rowHeight) << i;
        EXPECT_EQ(names.cells[i].box.y(), 0);
    }
    EXPECT_GT(rowHeight, 48) << "the skip reason makes the row taller than a lone cell";
    ASSERT_TRUE(names.artHeading);
    EXPECT_EQ(names.artHeading->y(), rowHeight + 8);
    EXPECT_EQ(names.cells[4].box.y(), names.artHeading->bottom() + 4);
    EXPECT_EQ(names.cells[4].box.height(), 48);

    const AccountEntries artOnly { entries[4], entries[5] };
    const AccountGridPlacement art = AccountSelectionGrid::place(context, artOnly, AccountGridForm::names, 300);
    EXPECT_EQ(art.artHeading->y(), 0) << "no gap of 8 above the heading without other accounts";

    for (const AccountGridForm form : { AccountGridForm::names, AccountGridForm::tiles, AccountGridForm::tilesNoGap }) {
        for (const double width : { 120.0, 152.0, 300.0, 400.0 }) {
            for (const AccountEntries& list : { entries, artOnly, AccountEntries {} })
                EXPECT_DOUBLE_EQ(AccountSelectionGrid::place(context, list, form, width).height,
                    accountGridHeight(context, list, form, width))
                    << enumName(form).toStdString() << " " << width;
        }
    }
}

TEST(AccountCellLooks, FollowTheEntryState)
{
    struct Case {
        Shape shape;
        bool tile;
        QString stateIcon;
        QString stateInk;
        QString tierInk;
        bool struck;
        bool centred;
    };
    const Case cases[] = {
        { { .id = QStringLiteral("off"), .enabled = false }, false, QStringLiteral("block"), QStringLiteral("inkMuted"),
            QStringLiteral("inkMuted"), false, false },
        { { .id = QStringLiteral("out") }, false, QStringLiteral(""), QStringLiteral("inkFaint"),
            QStringLiteral("inkFaint"), true, false },
        { { .id = QStringLiteral("art"), .art = true }, true, QStringLiteral("brush"), QStringLiteral("inkFaint"),
            QStringLiteral("inkFaint"), false, true },
        { { .id = QStringLiteral("on"),
              .selected = true,
              .handle = QStringLiteral("@on"),
              .tier = PlatformTier::byokApi },
            true, QStringLiteral("check_circle"), QStringLiteral("accent"), QStringLiteral("info"), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape.id.toStdString());
        const AccountCellLook look = accountCellLook(entryOf(c.shape), c.tile);
        EXPECT_EQ(look.stateIcon, c.stateIcon);
        EXPECT_EQ(look.stateInk, c.stateInk);
        EXPECT_EQ(look.tierInk, c.tierInk);
        EXPECT_EQ(look.struck, c.struck);
        EXPECT_EQ(look.centred, c.centred);
        EXPECT_EQ(look.nameShown, !c.tile);
    }
    AccountEntry reasoned = entryOf(
        { .id = QStringLiteral("r"), .handle = QStringLiteral("@r"), .reason = QStringLiteral("Needs a photo") });
    reasoned.account.avatarUrl = QStringLiteral("https://pics.example/r.png");
    EXPECT_TRUE(accountCellLook(reasoned, false).reasonShown);
    EXPECT_FALSE(accountCellLook(reasoned, true).reasonShown);
    EXPECT_TRUE(accountCellLook(reasoned, true).accountPicture);
    reasoned.handle.reset();
    EXPECT_FALSE(accountCellLook(reasoned, true).accountPicture) << "without a handle the network tile says enough";

    EXPECT_EQ(accountCellFill(false, false, true), QStringLiteral("well"));
    EXPECT_EQ(accountCellFill(true, true, true), QStringLiteral("accentSoft"));
    EXPECT_EQ(accountCellFill(true, false, true), QStringLiteral("hover"));
    EXPECT_EQ(accountCellFill(true, false, false), QStringLiteral("surface"));
    EXPECT_EQ(accountCellBorder(true, true, false, false), (AccountCellBorder { QStringLiteral("accent"), 0.45 }));
    EXPECT_EQ(accountCellBorder(true, false, true, false).ink, QStringLiteral("borderStrong"));
    EXPECT_EQ(accountCellBorder(true, false, true, true).ink, QStringLiteral("border"));
    EXPECT_EQ(accountCellBorder(false, false, true, false).ink, QStringLiteral("border"));
}

class GridSectionState : public ::testing::Test {
protected:
    GridSectionState()
    {
        AccountGridSectionSeams seams;
        seams.context = gridSectionContext;
        seams.select = [this](const QStringList& ids) { selections.append(ids); };
        seams.automatic = [this](const std::optional<QSet<QString>>& among) { automatic.append(among); };
        state = std::make_unique<AccountGridSectionState>(std::move(seams));
        state->setSettings(&settings);
    }

    /// The fold as the settings remember it, changed behind the section's back.
    void remember(bool folded)
    {
        AppSettings next = settings.settings();
        next.targetPickerFolded = folded;
        settings.adopt(next);
    }

    QList<bool> saves;
    SettingsNotifier settings { AppSettings(), [this](AppSettings saved) -> QCoro::Task<void> {
                                   saves.append(saved.targetPickerFolded);
                                   co_return;
                               } };
    QList<QStringList> selections;
    QList<std::optional<QSet<QString>>> automatic;
    std::unique_ptr<AccountGridSectionState> state;
};

TEST_F(GridSectionState, CellsKeepTheirRowsAcrossATapAndASearch)
{
    QAbstractItemModelTester tester(state->cells(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    AccountEntries entries = manyEntries(25);
    state->setWidth(400);
    state->setAvailableHeight(2000);
    state->setEntries(entries, {}, false);
    ASSERT_EQ(state->cells()->rowCount(), 25);
    EXPECT_EQ(state->form(), QStringLiteral("names"));
    const double firstHeight = state->gridHeight();

    QSignalSpy removed(state->cells(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(state->cells(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(state->cells(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(state->cells(), &QAbstractItemModel::dataChanged);
    entries[3].selected = true;
    state->setEntries(entries, { QStringLiteral("a3") }, false);
    EXPECT_EQ(removed.count() + inserted.count() + reset.count(), 0);
    EXPECT_EQ(changed.count(), 1) << "only the tapped cell changes";
    const QModelIndex tapped = state->cells()->index(3);
    EXPECT_TRUE(tapped.data(testing::roleOf<AccountCellModel>("posting")).toBool());
    EXPECT_EQ(tapped.data(testing::roleOf<AccountCellModel>("stateIcon")).toString(), QStringLiteral("check_circle"));

    // A search shows fewer cells in the same form; what it leaves out comes back in place.
    state->setAvailableHeight(400);
    const QString form = state->form();
    state->setSearchText(QStringLiteral("sto\nry"));
    EXPECT_EQ(state->searchText(), QStringLiteral("story")) << "line breaks are dropped";
    EXPECT_EQ(state->cells()->rowCount(), 12);
    EXPECT_EQ(state->form(), form) << "the form is chosen on all entries";
    EXPECT_EQ(state->scopeLine(), QStringLiteral("All, Automatic only and None act on the 12 shown"));
    state->selectNone();
    state->selectAll();
    state->selectAutomaticOnly();
    ASSERT_EQ(selections.size(), 2);
    EXPECT_EQ(selections[0], QStringList {}) << "a3 is a story account and is shown";
    EXPECT_EQ(selections[1].size(), 12);
    ASSERT_EQ(automatic.size(), 1);
    EXPECT_EQ(automatic[0]->size(), 12);
    state->setSearchText(QStringLiteral("nothing here"));
    EXPECT_TRUE(state->noMatches());
    EXPECT_EQ(state->cells()->rowCount(), 0);
    EXPECT_EQ(state->gridHeight(), 0);
    state->clearSearch();
    EXPECT_EQ(state->cells()->rowCount(), 25);
    state->setAvailableHeight(2000);
    EXPECT_EQ(state->gridHeight(), firstHeight);
}

TEST_F(GridSectionState, TheFoldIsSavedOnlyWithTheKeyboardClosedOrTheSearchFocused)
{
    state->setEntries(manyEntries(3), {}, false);
    state->setWidth(400);
    EXPECT_FALSE(state->folded());
    state->toggle(false);
    EXPECT_TRUE(state->folded());
    EXPECT_EQ(saves, QList<bool> { true });

    state->setKeyboardOpen(true);
    EXPECT_TRUE(state->foldedWhileTyping());
    state->toggle(true);
    EXPECT_FALSE(state->folded());
    EXPECT_EQ(saves, QList<bool> { true }) << "unfolding while typing is not saved";
    state->setKeyboardOpen(false);
    EXPECT_TRUE(state->folded()) << "back to the remembered fold";

    remember(false);
    state->setKeyboardOpen(true);
    state->setSearchFocused(true);
    state->toggle(false);
    EXPECT_EQ(saves, (QList<bool> { true, true }));
    EXPECT_EQ(state->foldLabel(), QStringLiteral("Post to, 0 of 3. Fold the accounts"));
    EXPECT_EQ(state->summaryCount(), QStringLiteral("0 of 3"));
}

TEST(TargetChips, ASelectionChangeUpdatesTheChipInPlace)
{
    testing::ComposerWorld world;
    world.accounts = { composerAccount(QStringLiteral("t1"), QStringLiteral("text")),
        composerAccount(QStringLiteral("s1"), QStringLiteral("story")) };
    ComposerNotifier composer(world.sources());
    composer.selectAccounts({});
    TargetChipModel chips;
    QAbstractItemModelTester tester(&chips, QAbstractItemModelTester::FailureReportingMode::Fatal);
    chips.setRows(targetPickerView(world.accounts, composer.state(), *world.registry, {}).chips);
    ASSERT_EQ(chips.rowCount(), 2);
    QSignalSpy inserted(&chips, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&chips, &QAbstractItemModel::dataChanged);
    composer.selectAccounts({ QStringLiteral("s1") });
    chips.setRows(targetPickerView(world.accounts, composer.state(), *world.registry, {}).chips);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(chips.index(1).data(testing::roleOf<TargetChipModel>("selected")).toBool());
    EXPECT_EQ(chips.index(0).data(testing::roleOf<TargetChipModel>("accountId")).toString(), QStringLiteral("t1"));
}

} // namespace account_grid_section_test
} // namespace pelmora
