/*
 * Checks the rules that order, label, measure and summarise the composer's grid of accounts. Most
 * tests turn short shapes into entries and compare the results with a table of cases worked out by
 * hand. The geometry tests mostly measure with fake fonts of exact sizes, so an expected height is
 * a sum that can be followed on paper. Two tests use Qt's own measurer instead, one of them
 * against real QML Text items, which ties those sums to what is drawn. The folded summary is
 * checked down to the sentence it gives as its label.
 */
#include "ui/compose/account_grid_rules.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>

#include <cmath>

namespace pelmora {
namespace account_grid_rules_test {

using testing::composerAccount;

// Fonts with exact sizes: a character is half the font size wide unless a text is given a width of its
// own, and a line is the font size times the style's line height. Wrapping is greedy at spaces.
struct FakeFonts {
    // Widths by exact text, the same for every style and size. A listed label says nothing about
    // its words, so a word that matters needs an entry of its own.
    QHash<QString, double> widths;

    double widthOf(const QString& text, const PmTextStyle& style) const
    {
        // Four characters at size 12 are 4 * 12 * 0.5 = 24 wide.
        return widths.contains(text) ? widths.value(text) : text.size() * style.size * 0.5;
    }

    int linesOf(const QString& text, const PmTextStyle& style, const std::optional<double>& maxWidth) const
    {
        if (!maxWidth)
            return 1;
        // A text with a width of its own is not broken at its spaces: the lines are its width over
        // the limit, rounded up, so 100 in 87.33 makes 2. The lower bound keeps a text of width 0
        // at one line.
        if (widths.contains(text))
            return std::max(1, static_cast<int>(std::ceil(widths.value(text) / *maxWidth)));
        int lines = 1;
        QString line;
        for (const QString& word : text.split(QLatin1Char(' '))) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The first word of a line is taken even when it is too wide, so a long word overflows
            // instead of leaving an empty line before it. At size 12 and a limit of 40, "Fur" is
            // 18 wide and "Fur Affinity" 72, so "Affinity" starts line two and stays there with
            // its 48.
            if (!line.isEmpty() && widthOf(longer, style) > *maxWidth) {
                ++lines;
                line = word;
            } else {
                line = longer;
            }
        }
        return lines;
    }

    MeasureText measurer() const
    {
        // The fonts are copied into the function. contextWith may be given a temporary, which is
        // gone by the time a test measures.
        return [fonts = *this](const QString& text, const PmTextStyle& style, const TextBounds& bounds) {
            int lines = fonts.linesOf(text, style, bounds.maxWidth);
            if (bounds.maxLines)
                lines = std::min(lines, *bounds.maxLines);
            double width = fonts.widthOf(text, style);
            // A wrapped text counts as wide as the limit, not as its longest line: 72 in a limit
            // of 40 gives 40.
            if (bounds.maxWidth)
                width = std::min(width, *bounds.maxWidth);
            return QSizeF(width, lines * style.size * style.lineHeight);
        };
    }
};

// The scale is only stored in the context. The fake fonts go by the size in the style they are
// given and do not apply the scale themselves.
AccountGridContext contextWith(const FakeFonts& fonts = {}, double textScale = 1)
{
    return AccountGridContext { pmTypeScale(buildPalette(Brightness::light, AccentChoice {})), textScale,
        fonts.measurer() };
}

// The defaults describe an enabled, unselected account that is no art site. The tests fill it with
// designated initializers, which have to follow the order of the fields, so moving a field stops
// the cases below from compiling.
struct EntryShape {
    QString id;
    QString label = QStringLiteral("Net");
    PlatformTier tier = PlatformTier::openApi;
    bool selected = false;
    bool enabled = true;
    bool art = false;
    std::optional<QString> handle {};
    std::optional<QString> identity {};
    std::optional<QString> reason {};
};

AccountEntry entryOf(const EntryShape& shape)
{
    AccountEntry entry;
    // The network is the label in lower case, so entries with the same label are accounts on one
    // network.
    entry.account = composerAccount(shape.id, shape.label.toLower(), shape.enabled, shape.tier);
    entry.networkName = shape.label;
    entry.label = shape.label;
    entry.handle = shape.handle;
    entry.identity = shape.identity;
    entry.selected = shape.selected;
    // A disabled entry has no tap handler at all, besides its account being disabled.
    if (shape.enabled)
        entry.onTap = [] {};
    entry.turnsOnArtwork = shape.art;
    entry.skipReason = shape.reason;
    return entry;
}

AccountEntries entriesOf(const QList<EntryShape>& shapes)
{
    AccountEntries entries;
    for (const EntryShape& shape : shapes)
        entries.append(entryOf(shape));
    return entries;
}

// `count` plain entries with one-word labels.
AccountEntries plainEntries(int count, const QString& label = QStringLiteral("A"))
{
    AccountEntries entries;
    // The ids p0, p1 and so on stay distinct while the labels are all the same.
    for (int i = 0; i < count; ++i)
        entries.append(entryOf({ .id = QStringLiteral("p%1").arg(i), .label = label }));
    return entries;
}

// Turns a result into plain ids, so that one comparison checks both its members and their order.
QStringList idsOf(const QList<ConnectedAccount>& accounts)
{
    QStringList ids;
    for (const ConnectedAccount& account : accounts)
        ids.append(account.id);
    return ids;
}

QStringList idsOf(const AccountEntries& entries)
{
    QStringList ids;
    for (const AccountEntry& entry : entries)
        ids.append(entry.account.id);
    return ids;
}

ConnectedAccount accountOn(
    const QString& id, const QString& network, const std::optional<QString>& handle, const QString& displayName)
{
    // The handle and the display name are set afterwards, since the label rules turn on these two.
    // No handle and an empty handle are different inputs here, and the cases use both.
    ConnectedAccount account = composerAccount(id, network);
    account.handle = handle;
    account.displayName = displayName;
    return account;
}

// Standard streams do not take a QString, so names go into the failure messages through this.
std::string text(const QString& s)
{
    return s.toStdString();
}

// Order and labels.

TEST(AccountGridOrder, GroupsByFirstAppearanceAndPutsTheMarkedAccountsLast)
{
    const QList<ConnectedAccount> accounts = { composerAccount(QStringLiteral("A"), QStringLiteral("art")),
        composerAccount(QStringLiteral("B"), QStringLiteral("text")),
        composerAccount(QStringLiteral("C"), QStringLiteral("art")),
        composerAccount(QStringLiteral("D"), QStringLiteral("story")),
        composerAccount(QStringLiteral("E"), QStringLiteral("text")) };
    // First appearance gives the groups art (A, C), text (B, E) and story (D). The marked group
    // then moves to the end as a whole and keeps its own order, which makes B, E, D, A, C.
    const auto onArt = [](const ConnectedAccount& account) { return account.platformId == QStringLiteral("art"); };
    EXPECT_EQ(idsOf(orderedForAccountGrid(accounts, onArt)),
        (QStringList {
            QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("C") }));
    // With artwork mode on nothing goes last: art sites keep their place in the general order.
    const auto nothing = [](const ConnectedAccount&) { return false; };
    EXPECT_EQ(idsOf(orderedForAccountGrid(accounts, nothing)),
        (QStringList {
            QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D") }));
    EXPECT_TRUE(orderedForAccountGrid({}, onArt).isEmpty());
}

TEST(AccountGridLabels, IdentitiesAndHandlesPerNetwork)
{
    const std::optional<QString> none;
    // The identities are the full texts that tell accounts of one network apart, the handles their
    // shorter forms. Both lists are in the order of the accounts, and every account here is on the
    // one network "m".
    struct Case {
        QString name;
        QList<ConnectedAccount> accounts;
        QStringList identities;
        QStringList handles;
    };
    const QList<Case> cases = {
        { QStringLiteral("one account has neither"),
            { accountOn(
                QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("@me@x.social"), QStringLiteral("Me")) },
            {}, {} },
        { QStringLiteral("same user part on two servers keeps the whole handles"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("@alice@mastodon.social"),
                  QStringLiteral("Alice")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("@alice@fosstodon.org"),
                    QStringLiteral("Alice")) },
            { QStringLiteral("@alice@mastodon.social"), QStringLiteral("@alice@fosstodon.org") },
            { QStringLiteral("@alice@mastodon.social"), QStringLiteral("@alice@fosstodon.org") } },
        { QStringLiteral("distinct user parts on one server show the user part with its leading @"),
            { accountOn(
                  QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("@bob@a.example"), QStringLiteral("Bob")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("@carol@a.example"),
                    QStringLiteral("Carol")) },
            { QStringLiteral("@bob@a.example"), QStringLiteral("@carol@a.example") },
            { QStringLiteral("@bob"), QStringLiteral("@carol") } },
        { QStringLiteral("fifteen shared characters are cut to an ellipsis"),
            { accountOn(
                  QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("abcdefghijklmnoXYZ"), QStringLiteral("Q")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("abcdefghijklmnoPQR"),
                    QStringLiteral("Q")) },
            { QStringLiteral("abcdefghijklmnoXYZ"), QStringLiteral("abcdefghijklmnoPQR") },
            { QStringLiteral("…XYZ"), QStringLiteral("…PQR") } },
        { QStringLiteral("nine shared characters stay whole"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("abcdefghiXYZ"), QStringLiteral("Q")),
                accountOn(
                    QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("abcdefghiPQR"), QStringLiteral("Q")) },
            { QStringLiteral("abcdefghiXYZ"), QStringLiteral("abcdefghiPQR") },
            { QStringLiteral("abcdefghiXYZ"), QStringLiteral("abcdefghiPQR") } },
        { QStringLiteral("a shared handle falls back to the distinct display names"),
            { accountOn(
                  QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("jo"), QStringLiteral("Jo Smith (jo)")),
                accountOn(
                    QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("jo"), QStringLiteral("Jo Jones (jo)")) },
            { QStringLiteral("Jo Smith (jo)"), QStringLiteral("Jo Jones (jo)") },
            { QStringLiteral("Jo Smith"), QStringLiteral("Jo Jones") } },
        { QStringLiteral("same handle and display name are numbered by position"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("bob"), QStringLiteral("Bob")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("bob"), QStringLiteral("Bob")) },
            { QStringLiteral("#1 bob"), QStringLiteral("#2 bob") },
            { QStringLiteral("#1 bob"), QStringLiteral("#2 bob") } },
        { QStringLiteral("no handle and no display name"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), none, QStringLiteral("")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral(""), QStringLiteral("")) },
            { QStringLiteral("Account 1"), QStringLiteral("Account 2") },
            { QStringLiteral("Account 1"), QStringLiteral("Account 2") } },
        { QStringLiteral("an empty handle counts as none"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), QStringLiteral(""), QStringLiteral("Studio")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), none, QStringLiteral("Home")) },
            { QStringLiteral("Studio"), QStringLiteral("Home") },
            { QStringLiteral("Studio"), QStringLiteral("Home") } },
        { QStringLiteral("one nameless account among named ones"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), none, QStringLiteral("")),
                accountOn(QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("bob"), QStringLiteral("Bob")),
                accountOn(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("bob"), QStringLiteral("Robert")) },
            { QStringLiteral("Account 1"), QStringLiteral("Bob"), QStringLiteral("Robert") },
            { QStringLiteral("Account 1"), QStringLiteral("Bob"), QStringLiteral("Robert") } },
        { QStringLiteral("shortened texts that collide fall back to the unshortened ones"),
            { accountOn(QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("0123456789AB"), QStringLiteral("Q")),
                accountOn(
                    QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("0123456789CD"), QStringLiteral("Q")),
                accountOn(
                    QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("abcdefghijAB"), QStringLiteral("Q")),
                accountOn(
                    QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("abcdefghijCD"), QStringLiteral("Q")) },
            { QStringLiteral("0123456789AB"), QStringLiteral("0123456789CD"), QStringLiteral("abcdefghijAB"),
                QStringLiteral("abcdefghijCD") },
            { QStringLiteral("0123456789AB"), QStringLiteral("0123456789CD"), QStringLiteral("abcdefghijAB"),
                QStringLiteral("abcdefghijCD") } },
    };
    for (const Case& c : cases) {
        const QMap<QString, QString> identities = accountGridIdentities(c.accounts);
        const QMap<QString, QString> handles = accountGridHandles(c.accounts);
        QStringList gotIdentities;
        QStringList gotHandles;
        for (const ConnectedAccount& account : c.accounts) {
            // An account missing from a map adds nothing to the list. The single account is
            // therefore expected to give two empty lists, and a text missing in any other case
            // makes its list too short and fails.
            if (identities.contains(account.id))
                gotIdentities.append(identities.value(account.id));
            if (handles.contains(account.id))
                gotHandles.append(handles.value(account.id));
        }
        EXPECT_EQ(gotIdentities, c.identities) << text(c.name);
        EXPECT_EQ(gotHandles, c.handles) << text(c.name);
    }
}

// Geometry.

TEST(AccountGridGeometry, NoEntriesHaveNoHeightInAnyForm)
{
    // With no entries not even the least row height of 48 is left.
    const AccountGridContext context = contextWith();
    for (AccountGridForm form : { AccountGridForm::names, AccountGridForm::tiles, AccountGridForm::tilesNoGap })
        EXPECT_EQ(accountGridHeight(context, {}, form, 300), 0) << text(enumName(form));
}

TEST(AccountGridGeometry, TileColumnsFollowTheWidth)
{
    // Three plain tiles are one row at three columns and two rows at two.
    const AccountGridContext context = contextWith();
    const AccountEntries three = plainEntries(3);
    struct Case {
        double width;
        AccountGridForm form;
        double height;
    };
    // A tile column takes 48 and a gap of 4. At 152, (152 + 4) / 52 is exactly 3 columns; at 151
    // only 2 fit and the third tile starts a second row. The form without a gap changes only the
    // space between rows: its columns still turn at 152. At 20 not even one column fits, yet two
    // rows are expected for three tiles, so there are never fewer than two columns.
    for (const Case& c :
        { Case { 100, AccountGridForm::tiles, 48 + 4 + 48 }, Case { 151, AccountGridForm::tiles, 48 + 4 + 48 },
            Case { 152, AccountGridForm::tiles, 48 }, Case { 151, AccountGridForm::tilesNoGap, 48 + 48 },
            Case { 152, AccountGridForm::tilesNoGap, 48 }, Case { 20, AccountGridForm::tiles, 48 + 4 + 48 } }) {
        EXPECT_DOUBLE_EQ(accountGridHeight(context, three, c.form, c.width), c.height)
            << c.width << " " << text(enumName(c.form));
    }
}

TEST(AccountGridGeometry, NameColumnsFollowTheWidestWord)
{
    struct Case {
        QString name;
        QHash<QString, double> widths;
        QString label;
        int entries;
        double height;
    };
    // The 304 is the width of 300 plus one gap of 4, so that each column can be counted as a full
    // step with its gap. The 87.33 comes from (300 - 2 * 4) / 3 = 97.33 for a column, less the 10
    // that the step adds to the word. A label of 100 needs two lines in that, and 54.8 is above
    // 48, so it is not raised.
    const QList<Case> cases = {
        // Step 76: floor(304 / 76) = 4 columns, one row.
        { QStringLiteral("short labels"), {}, QStringLiteral("A"), 4, 48 },
        // Step ceil(80.2) + 10 + 4 = 95: floor(304 / 95) = 3 columns, two rows.
        { QStringLiteral("a widest word of 80.2"), { { QStringLiteral("Wide"), 80.2 } }, QStringLiteral("Wide"), 4,
            48 + 4 + 48 },
        // The words count, not the whole label: step 84 gives 3 columns; the label wraps onto two lines
        // (14.4 each) in the 87.33 wide text: 28.8 + 26.
        { QStringLiteral("a two-word label"),
            { { QStringLiteral("Fur"), 20 }, { QStringLiteral("Affinity"), 70 },
                { QStringLiteral("Fur Affinity"), 100 } },
            QStringLiteral("Fur Affinity"), 3, 54.8 },
    };
    for (const Case& c : cases) {
        const AccountGridContext context = contextWith(FakeFonts { c.widths });
        // Sums of numbers such as 14.4 are not exact in binary, so they are compared with a tiny
        // tolerance.
        EXPECT_NEAR(
            accountGridHeight(context, plainEntries(c.entries, c.label), AccountGridForm::names, 300), c.height, 1e-9)
            << text(c.name);
    }
}

TEST(AccountGridGeometry, CellHeights)
{
    // A handle in the handle style is 10.5 * 1.2 = 12.6 high; a name line 12 * 1.2 = 14.4.
    const QString reason = QStringLiteral("Needs an image and a title before it can post this");
    struct Case {
        QString name;
        EntryShape shape;
        AccountGridForm form;
        double textScale;
        double height;
    };
    // A cell is its texts plus 26, raised to 48 if it comes out lower. One name line gives 14.4 +
    // 26 = 40.4 and becomes 48, while a handle at double text gives 25.2 + 26 = 51.2 and stays.
    // The reason has 50 characters of 10.5 * 0.5 = 5.25, so it is 262.5 wide, and the cell counts
    // two lines of it, 25.2. With name and handle that makes 78.2.
    const QList<Case> cases = {
        { QStringLiteral("tile without handle: 43 raised"), { .id = QStringLiteral("a") }, AccountGridForm::tiles, 1,
            48 },
        { QStringLiteral("tile with handle: 38.6 raised"),
            { .id = QStringLiteral("a"), .handle = QStringLiteral("@me") }, AccountGridForm::tiles, 1, 48 },
        { QStringLiteral("tile with handle at double text"),
            { .id = QStringLiteral("a"), .handle = QStringLiteral("@me") }, AccountGridForm::tilesNoGap, 2, 25.2 + 26 },
        { QStringLiteral("names: one line raised"), { .id = QStringLiteral("a") }, AccountGridForm::names, 1, 48 },
        { QStringLiteral("names: handle and a two-line reason"),
            { .id = QStringLiteral("a"), .handle = QStringLiteral("@me"), .reason = reason }, AccountGridForm::names, 1,
            14.4 + 26 + 12.6 + 25.2 },
        { QStringLiteral("names at double text"), { .id = QStringLiteral("a"), .handle = QStringLiteral("@me") },
            AccountGridForm::names, 2, 28.8 + 26 + 25.2 },
    };
    for (const Case& c : cases) {
        const AccountGridContext context = contextWith({}, c.textScale);
        // One entry makes one row, so the result is the height of the cell alone and the gap
        // between rows plays no part.
        EXPECT_NEAR(accountGridHeight(context, { entryOf(c.shape) }, c.form, 300), c.height, 1e-9) << text(c.name);
    }
}

TEST(AccountGridGeometry, HandlesSpanTwoTileColumnsAndNeverReorder)
{
    // At 152 there are three tile columns; a tile with a handle spans two and starts a new row when it
    // does not fit. Every tile here is 48 high, so the height tells the rows.
    const AccountGridContext context = contextWith();
    // Each letter is one entry with its position as the id: "h" has a handle, any other letter is
    // a plain tile.
    const auto shapes = [](const QString& pattern) {
        QList<EntryShape> list;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const bool withHandle = pattern.at(i) == QLatin1Char('h');
            list.append(withHandle ? EntryShape { .id = QString::number(i), .handle = QStringLiteral("@h") }
                                   : EntryShape { .id = QString::number(i) });
        }
        return list;
    };
    struct Case {
        QString pattern;
        double width;
        int rows;
    };
    // At three columns "phph" fills each row with 1 + 2. In "pph" two plain tiles leave one
    // column, too few for the handle, so it moves down. In "hpp" the last tile moves down although
    // the rows would be no fewer in another order. At 100 there are two columns: "h" takes both,
    // and "ph" needs two rows because the column beside "p" stays empty. At 400 there are seven
    // columns, enough for two handles in a row.
    for (const Case& c : { Case { QStringLiteral("phph"), 152, 2 }, Case { QStringLiteral("hh"), 152, 2 },
             Case { QStringLiteral("pph"), 152, 2 }, Case { QStringLiteral("ph"), 152, 1 },
             Case { QStringLiteral("hp"), 152, 1 }, Case { QStringLiteral("hpp"), 152, 2 },
             Case { QStringLiteral("h"), 100, 1 }, Case { QStringLiteral("ph"), 100, 2 },
             Case { QStringLiteral("hh"), 400, 1 } }) {
        const AccountEntries entries = entriesOf(shapes(c.pattern));
        // Two rows are 2 * 48 + 4 = 100; a single row has no gap.
        EXPECT_DOUBLE_EQ(
            accountGridHeight(context, entries, AccountGridForm::tiles, c.width), c.rows * 48 + (c.rows - 1) * 4)
            << text(c.pattern) << " at " << c.width;
        // In the names form every cell spans one column.
        if (c.pattern == QStringLiteral("hh") && c.width == 152) {
            // In names a column step is 76, so (152 + 4) / 76 gives two columns and both cells
            // share a row. Its height is one name line, 26 and one handle line, 53 in all. If a
            // handle spanned two columns here as well, there would be two rows.
            EXPECT_DOUBLE_EQ(accountGridHeight(context, entries, AccountGridForm::names, c.width), 14.4 + 26 + 12.6);
        }
    }
}

TEST(AccountGridGeometry, ArtSitesFollowUnderTheirHeadingInTheNamesForm)
{
    // The heading is one line of 12.5 * 1.4 = 17.5 at 300 (250 wide in 283); two lines at 200.
    const AccountGridContext context = contextWith();
    // The heading has 40 characters of 12.5 * 0.5 = 6.25, which gives the 250. The room for it is
    // 17 less than the grid: 283 at a width of 300, and 183 at 200, where it breaks onto a second
    // line.
    const AccountEntries onlyArt = entriesOf({ { .id = QStringLiteral("x"), .art = true } });
    const AccountEntries mixed
        = entriesOf({ { .id = QStringLiteral("m") }, { .id = QStringLiteral("x"), .art = true } });
    // The 4 belongs to the heading and is there in both cases. The 8 separates it from the rows
    // above, so it is missing when there are only art sites.
    EXPECT_DOUBLE_EQ(accountGridHeight(context, onlyArt, AccountGridForm::names, 300), 4 + 17.5 + 48);
    EXPECT_DOUBLE_EQ(accountGridHeight(context, mixed, AccountGridForm::names, 300), 48 + 8 + 4 + 17.5 + 48);
    EXPECT_DOUBLE_EQ(accountGridHeight(context, mixed, AccountGridForm::names, 200), 48 + 8 + 4 + 35 + 48);
    // The tile forms keep art sites in the one set of rows.
    EXPECT_DOUBLE_EQ(accountGridHeight(context, mixed, AccountGridForm::tiles, 300), 48);
}

TEST(AccountGridGeometry, ComposerTextRoomGrowsWithTheTextScale)
{
    // Both values fit a fixed 44 plus 77.7 for each unit of text scale: 44 + 77.7 = 121.7 and 44 +
    // 155.4 = 199.4. The test of the form below uses the first one as its limit.
    EXPECT_NEAR(composerTextRoom(contextWith({}, 1)), 121.7, 1e-9);
    EXPECT_NEAR(composerTextRoom(contextWith({}, 2)), 199.4, 1e-9);
}

TEST(AccountGridGeometry, HeaderTightensAndWraps)
{
    // choices(8) = 48 + (90 + 16) + 48 = 202; choices(0) = 48 + 90 + 48 = 186.
    const FakeFonts fonts { { { QStringLiteral("Post to"), 45 }, { QStringLiteral("2 of 2"), 30 },
        { QStringLiteral("All"), 20 }, { QStringLiteral("Automatic only"), 90 }, { QStringLiteral("None"), 30 } } };
    const AccountGridContext context = contextWith(fonts);
    // Two accounts are counted here, the disabled one included and the art site not. Neither is
    // selected, yet the width given above is that of the full count, "2 of 2". The second list has
    // no counted account, so its header has no count and keeps the title when tight.
    const AccountEntries withMain = entriesOf({ { .id = QStringLiteral("a") },
        { .id = QStringLiteral("b"), .enabled = false }, { .id = QStringLiteral("x"), .art = true } });
    const AccountEntries onlyArt = entriesOf({ { .id = QStringLiteral("x"), .art = true } });
    struct Case {
        QString name;
        // A reference is enough, as both lists live until the end of the test.
        const AccountEntries& entries;
        double width;
        bool tight;
        double height;
    };
    // With accounts: one line 45 + 30 + 8 + 2 + 20 + 202 = 307, tight 30 + 16 + 186 + 4 = 236.
    // Only art sites: one line 45 + 22 + 202 = 269, tight 45 + 16 + 186 + 4 = 251.
    for (const Case& c : { Case { QStringLiteral("main"), withMain, 307, false, 48 },
             Case { QStringLiteral("main"), withMain, 306.9, true, 48 },
             Case { QStringLiteral("main"), withMain, 236, true, 48 },
             Case { QStringLiteral("main"), withMain, 235.9, true, 96 },
             Case { QStringLiteral("art"), onlyArt, 269, false, 48 },
             Case { QStringLiteral("art"), onlyArt, 268.9, true, 48 },
             Case { QStringLiteral("art"), onlyArt, 251, true, 48 },
             Case { QStringLiteral("art"), onlyArt, 250.9, true, 96 } }) {
        // Each limit is tried at its exact value and 0.1 below it. Just under the one-line width
        // the header turns tight but keeps its 48; just under the tight width it wraps to two
        // lines, 96, and still counts as tight.
        EXPECT_EQ(accountGridHeaderIsTight(context, c.entries, c.width), c.tight) << text(c.name) << " " << c.width;
        EXPECT_EQ(accountGridHeaderHeight(context, c.entries, c.width), c.height) << text(c.name) << " " << c.width;
    }
}

TEST(AccountGridGeometry, OtherRowsAddTheSwitchAndTheSearchField)
{
    const FakeFonts fonts { { { QStringLiteral("Artwork"), 50 }, { QStringLiteral("Post to"), 45 },
        { QStringLiteral("1 of 1"), 30 } } };
    // At 400 the header takes one line of 48, and at 150 with double text it takes two, hence the
    // 96 in the last check.
    const AccountEntries entries = plainEntries(1);
    // The switch text takes two lines of 17.5 at the normal size (raised to 48) and of 35 at double size.
    EXPECT_DOUBLE_EQ(accountGridOtherHeight(contextWith(fonts), entries, false, false, 400), 48);
    // The first flag adds the row with the switch, the second the 56 of the search field. Both
    // come on top of the header.
    EXPECT_DOUBLE_EQ(accountGridOtherHeight(contextWith(fonts), entries, true, true, 400), 48 + 48 + 56);
    EXPECT_DOUBLE_EQ(accountGridOtherHeight(contextWith(fonts, 2), entries, true, false, 400), 48 + 70);
    // A very narrow switch row still measures in a width of at least 1.
    EXPECT_DOUBLE_EQ(accountGridOtherHeight(contextWith(fonts, 2), entries, true, false, 150), 96 + 70);
}

TEST(AccountGridGeometry, FormIsTheRoomiestThatFits)
{
    // Three plain entries at 152: names are two rows (100), tiles one row (48); the other rows take 100.
    const AccountGridContext context = contextWith();
    // Two name columns fit in 152, so three entries need 48 + 4 + 48 = 100, while three tile
    // columns hold them in 48.
    const AccountEntries entries = plainEntries(3);
    struct Case {
        double available;
        AccountGridForm form;
    };
    // Names are taken only if the other rows, the grid and the composer's text room all fit: 100 +
    // 100 + 121.7 = 321.7, and 0.1 less turns to tiles. Tiles need only 100 + 48 = 148 and do not
    // ask for the text room. The form without gaps is the last resort, so it is also the answer
    // when nothing fits, down to 0.
    for (const Case& c : { Case { 1000, AccountGridForm::names }, Case { 100 + 100 + 121.7, AccountGridForm::names },
             Case { 321.6, AccountGridForm::tiles }, Case { 148, AccountGridForm::tiles },
             Case { 147.9, AccountGridForm::tilesNoGap }, Case { 0, AccountGridForm::tilesNoGap } }) {
        EXPECT_EQ(accountGridFormFor(context, entries, 100, c.available, 152), c.form) << c.available;
    }
}

TEST(AccountGridGeometry, QtMeasurerWrapsAndLimitsLines)
{
    // Real fonts differ from system to system, so this test compares measurements with each other
    // and names no pixel heights.
    const AccountGridContext context { pmTypeScale(buildPalette(Brightness::light, AccentChoice {})), 1,
        qtTextMeasurer() };
    const PmTextStyle style = context.text.bodySmall;
    const QString longText = QStringLiteral("Art sites only receive artwork: add your image, a title and tags.");
    const QSizeF line = context.measure(longText, style, { .maxLines = 1 });
    const QSizeF two = context.measure(longText, style, { .maxLines = 2, .maxWidth = 60 });
    const QSizeF all = context.measure(longText, style, { .maxWidth = 60 });
    // The text has to be wider than 60 on one line, or the two calls with a limit would not wrap
    // and the checks below would prove nothing.
    EXPECT_GT(line.width(), 60);
    EXPECT_GT(line.height(), 0);
    // The limit of two lines has to cut the height to exactly two of the single line, while the
    // same text without it goes on to more lines.
    EXPECT_DOUBLE_EQ(two.height(), 2 * line.height());
    EXPECT_GT(all.height(), two.height());
    EXPECT_LE(two.width(), 60 + 1e-9);
}

TEST(AccountGridGeometry, QtMeasurerAgreesWithTheQmlText)
{
    // The grid's QML draws its texts with Text items; what is measured must be what they lay out.
    const PmTypeScale scale = pmTypeScale(buildPalette(Brightness::light, AccentChoice {}));
    PmTextStyle name = scale.labelMedium;
    // The same sizes as in the height tests above: a name line of 12 * 1.2, and a handle of 10.5 *
    // 1.2 at double text.
    name.size = 12;
    name.lineHeight = 1.2;
    PmTextStyle handle = scale.bodySmall;
    handle.size = 21; // 10.5 at double text size
    handle.lineHeight = 1.2;
    PmTextStyle scaledBody = scale.bodySmall;
    // The product is 16.25. The pixel size of a QML font is a whole number, so the item does not
    // lay out with the fraction, and the measurer has to arrive at the same size.
    scaledBody.size = 12.5 * 1.3; // a font size between whole pixels
    struct Case {
        QString text;
        PmTextStyle style;
        TextBounds bounds;
    };
    const QString heading = QStringLiteral("Art sites: choosing one turns on Artwork");
    // Covers single lines, wrapping with and without a line limit, a size with a fraction and the
    // empty text, whose height must agree with that of an empty Text item too.
    const QList<Case> cases = {
        { QStringLiteral("Fur Affinity"), name, { .maxLines = 1 } },
        { QStringLiteral("Fur Affinity"), name, { .maxLines = 2, .maxWidth = 50 } },
        { QStringLiteral("@someone@example.social"), handle, { .maxLines = 1 } },
        { QStringLiteral("Needs an image and a title before it can post this"), handle,
            { .maxLines = 2, .maxWidth = 90 } },
        { heading, scale.bodySmall, { .maxWidth = 120 } },
        { QStringLiteral("Automatic only"), scale.labelMedium, { .maxLines = 1 } },
        { QStringLiteral("Automatic only"), scaledBody, { .maxLines = 1 } },
        { QStringLiteral(""), name, { .maxLines = 1 } },
    };
    const MeasureText measure = qtTextMeasurer();
    // Declared outside the loop, as the engine has to outlive the components and objects made with
    // it.
    QQmlEngine engine;
    for (const Case& c : cases) {
        // The text and the family are put in with one call, so neither is searched for the other's
        // marker. The calls after it do go over the whole string again, and a quote would end the
        // QML string early, so a case text must hold neither a percent marker nor a quote.
        QString qml = QStringLiteral(R"(import QtQuick
Text {
    // A binding, as the design system's text items scale their size.
    property real factor: 1
    text: "%1"; font.family: "%2"; font.pixelSize: %3 * factor; font.weight: %4; font.letterSpacing: %5
    lineHeight: %6; lineHeightMode: Text.ProportionalHeight
)")
                          .arg(c.text, c.style.family)
                          .arg(c.style.size)
                          .arg(c.style.weight)
                          .arg(c.style.letterSpacing)
                          .arg(c.style.lineHeight);
        // Without a width limit neither the wrapping nor the width is set, and the item takes the
        // natural width of its text. That matches a measurement without a maximum width.
        if (c.bounds.maxWidth)
            qml += QStringLiteral("    wrapMode: Text.Wrap; width: %1\n").arg(*c.bounds.maxWidth);
        if (c.bounds.maxLines)
            qml += QStringLiteral("    maximumLineCount: %1; elide: Text.ElideRight\n").arg(*c.bounds.maxLines);
        qml += QStringLiteral("}\n");
        QQmlComponent component(&engine);
        component.setData(qml.toUtf8(), QUrl());
        std::unique_ptr<QObject> object(component.create());
        // create gives null when the QML has an error. The test has to end here then, because the
        // lines below read from the object.
        ASSERT_TRUE(object) << text(component.errorString());
        const QSizeF measured = measure(c.text, c.style, c.bounds);
        // The content size is that of the laid out text, whatever size the item itself has.
        EXPECT_NEAR(measured.height(), object->property("contentHeight").toDouble(), 0.01) << text(c.text);
        // Only the widths of texts on one unbounded line decide the layout.
        if (!c.bounds.maxWidth) {
            EXPECT_NEAR(measured.width(), object->property("contentWidth").toDouble(), 0.01) << text(c.text);
        }
    }
}

// Summary and counts.

TEST(AccountSelectionCounts, CountTextAndTierCounts)
{
    // A count of nullopt means that no count is shown at all, which is different from "0 of 2".
    // The tier counts leave out tiers with no account instead of listing them with 0.
    struct Case {
        QString name;
        QList<EntryShape> shapes;
        std::optional<QString> count;
        TierCounts picked;
        TierCounts leftOut;
    };
    // In the mixed case a, b, c and d make up the 4, and x is left out as an art site. Only a and
    // b make up the 2: d is selected but disabled. For the same reason d is in neither tier count,
    // and its tier does not show up on either side.
    const QList<Case> cases = {
        { QStringLiteral("no entries"), {}, std::nullopt, {}, {} },
        { QStringLiteral("only art sites"), { { .id = QStringLiteral("x"), .selected = true, .art = true } },
            std::nullopt, {}, {} },
        { QStringLiteral("mixed"),
            { { .id = QStringLiteral("a"), .selected = true },
                { .id = QStringLiteral("b"), .tier = PlatformTier::handoff, .selected = true },
                { .id = QStringLiteral("c"), .tier = PlatformTier::handoff },
                { .id = QStringLiteral("d"), .tier = PlatformTier::webSession, .selected = true, .enabled = false },
                { .id = QStringLiteral("x"), .selected = true, .art = true } },
            QStringLiteral("2 of 4"), { { PlatformTier::openApi, 1 }, { PlatformTier::handoff, 1 } },
            { { PlatformTier::handoff, 1 } } },
    };
    for (const Case& c : cases) {
        const AccountEntries entries = entriesOf(c.shapes);
        EXPECT_EQ(accountCountLabel(entries), c.count) << text(c.name);
        EXPECT_EQ(AccountTierCounts::of(entries), c.picked) << text(c.name);
        // The second argument turns the count to the enabled accounts that are not selected, here
        // only c.
        EXPECT_EQ(AccountTierCounts::of(entries, true), c.leftOut) << text(c.name);
    }
}

TEST(AccountSelectionCounts, CountLabelParts)
{
    const AccountEntries counted = plainEntries(2);
    const AccountEntries uncounted = entriesOf({ { .id = QStringLiteral("x"), .art = true } });
    const std::optional<QString> none;
    // Nothing is selected in the plain entries, so the count starts at 0. It is still a count,
    // unlike that of the list with only an art site.
    const std::optional<QString> zero = QStringLiteral("0 of 2");
    struct Case {
        const AccountEntries& entries;
        bool folded;
        bool withTitle;
        AccountCountLabelParts parts;
    };
    // The first flag is off only when there is a count and no title was asked for: without a count
    // it is on even if the title was not wanted. The second needs both the title and the count.
    // The fourth follows the title and the fifth the folding, and the number at the end is 20 with
    // the title and 16 without it.
    for (const Case& c : { Case { counted, true, true, { true, true, zero, true, true, 20 } },
             Case { counted, false, false, { false, false, zero, false, false, 16 } },
             Case { uncounted, true, false, { true, false, none, false, true, 16 } },
             Case { uncounted, false, true, { true, false, none, true, false, 20 } } }) {
        EXPECT_EQ(accountCountLabelParts(c.entries, c.folded, c.withTitle), c.parts)
            << c.entries.size() << c.folded << c.withTitle;
    }
}

TEST(AccountSelectionSummaryGroups, NamedGroupIsTheShorterSide)
{
    // Makes a list with the given number of selected and unselected accounts. Every list also gets
    // a disabled account and an art site, so each case shows as well that these two do not shift
    // the comparison.
    const auto shapes = [](int picked, int left) {
        QList<EntryShape> list;
        for (int i = 0; i < picked; ++i)
            list.append({ .id = QStringLiteral("p%1").arg(i), .selected = true });
        for (int i = 0; i < left; ++i)
            list.append({ .id = QStringLiteral("l%1").arg(i) });
        // Never part of the comparison.
        list.append({ .id = QStringLiteral("off"), .enabled = false });
        list.append({ .id = QStringLiteral("art"), .art = true });
        return list;
    };
    struct Case {
        int picked;
        int left;
        std::optional<QString> label;
        int size;
    };
    // With 3 selected and 5 not, naming the 3 is shorter; with 5 and 3 it is the other way round.
    // A tie of 4 and 4 goes to the accounts left out. If either side is empty there is nothing to
    // tell apart, and no group is named.
    for (const Case& c :
        { Case { 3, 0, std::nullopt, 0 }, Case { 0, 3, std::nullopt, 0 }, Case { 3, 5, QStringLiteral("Only"), 3 },
            Case { 5, 3, QStringLiteral("Left out"), 3 }, Case { 4, 4, QStringLiteral("Left out"), 4 } }) {
        const auto named = AccountSelectionSummary::named(entriesOf(shapes(c.picked, c.left)));
        // Without a group the label is compared as nullopt, so a group that turns up where none is
        // expected fails here.
        EXPECT_EQ(named ? std::optional<QString>(named->label) : std::nullopt, c.label) << c.picked << "/" << c.left;
        if (named) {
            EXPECT_EQ(named->entries.size(), c.size) << c.picked << "/" << c.left;
        }
    }
}

TEST(AccountSelectionSummaryGroups, NamedThenDisabledThenArtSites)
{
    // The entries are mixed on purpose, so the order of the groups cannot come from the order of
    // the list. One selected account against two unselected ones makes "Only" the named group.
    const AccountEntries entries
        = entriesOf({ { .id = QStringLiteral("art"), .art = true }, { .id = QStringLiteral("p"), .selected = true },
            { .id = QStringLiteral("offArt"), .enabled = false, .art = true }, { .id = QStringLiteral("l1") },
            { .id = QStringLiteral("l2") }, { .id = QStringLiteral("off"), .selected = true, .enabled = false } });
    const QList<AccountSummaryGroup> groups = AccountSelectionSummary::groups(entries);
    // The checks below read groups by index, so the test must stop here if there are fewer.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).label, QStringLiteral("Only"));
    EXPECT_EQ(idsOf(groups.at(0).entries), QStringList { QStringLiteral("p") });
    EXPECT_EQ(groups.at(1).label, QStringLiteral("Disabled"));
    // Disabled wins over the other marks: an art site that is disabled stands here and not under
    // "Art sites", and a disabled account that is selected is not under "Only". Inside a group the
    // order of the entries is kept.
    EXPECT_EQ(idsOf(groups.at(1).entries), (QStringList { QStringLiteral("offArt"), QStringLiteral("off") }));
    EXPECT_EQ(groups.at(2).label, QStringLiteral("Art sites"));
    EXPECT_EQ(idsOf(groups.at(2).entries), QStringList { QStringLiteral("art") });
}

TEST(AccountSelectionSummaryBlock, WhatTheFoldedBlockShowsAndSays)
{
    // The left-out line and its total are separate: the total counts the enabled accounts that are
    // not selected even when the line is not shown.
    struct Case {
        QString name;
        QList<EntryShape> shapes;
        std::optional<QString> notice;
        QStringList groups;
        bool leftOutLine;
        int leftOutTotal;
        QString label;
    };
    // The line with tiers appears when the accounts left out are not named one by one: when fewer
    // are picked than left out, or none is. With more picked than left out they are named instead,
    // so the third case has a total of 1 and no line. The label uses the identity if there is one,
    // "@b@x" and not "@b", and otherwise the handle, as in "Threads @t". An empty list and a list
    // with only art sites have no count, and a notice takes its place.
    const QList<Case> cases = {
        { QStringLiteral("every account picked"),
            { { .id = QStringLiteral("a"), .label = QStringLiteral("Mastodon"), .selected = true },
                { .id = QStringLiteral("b"),
                    .label = QStringLiteral("Bluesky"),
                    .tier = PlatformTier::byokApi,
                    .selected = true } },
            std::nullopt, {}, false, 0, QStringLiteral("Post to, 2 of 2. 1 Auto. 1 Your keys. Show all accounts") },
        { QStringLiteral("fewer picked than left out"),
            { { .id = QStringLiteral("a"), .label = QStringLiteral("A"), .selected = true },
                { .id = QStringLiteral("b"), .label = QStringLiteral("B"), .tier = PlatformTier::byokApi },
                { .id = QStringLiteral("c"), .label = QStringLiteral("C"), .tier = PlatformTier::webSession } },
            std::nullopt, { QStringLiteral("Only") }, true, 2,
            QStringLiteral(
                "Post to, 1 of 3. 1 Auto. Only A. Left out 2: 1 Your keys, 1 Web session. Show all accounts") },
        { QStringLiteral("more picked than left out, with disabled and art sites"),
            { { .id = QStringLiteral("m1"),
                  .label = QStringLiteral("Mastodon"),
                  .selected = true,
                  .handle = QStringLiteral("@a"),
                  .identity = QStringLiteral("@a@x") },
                { .id = QStringLiteral("m2"),
                    .label = QStringLiteral("Mastodon"),
                    .handle = QStringLiteral("@b"),
                    .identity = QStringLiteral("@b@x") },
                { .id = QStringLiteral("b1"),
                    .label = QStringLiteral("Bluesky"),
                    .tier = PlatformTier::handoff,
                    .selected = true },
                { .id = QStringLiteral("d1"),
                    .label = QStringLiteral("Threads"),
                    .selected = true,
                    .enabled = false,
                    .handle = QStringLiteral("@t") },
                { .id = QStringLiteral("x1"), .label = QStringLiteral("Pixiv"), .art = true } },
            std::nullopt, { QStringLiteral("Left out"), QStringLiteral("Disabled"), QStringLiteral("Art sites") },
            false, 1,
            QStringLiteral(
                "Post to, 2 of 4. 1 Auto. 1 Hand-off. Left out Mastodon @b@x. Disabled Threads @t. Art sites "
                "Pixiv. Show all accounts") },
        { QStringLiteral("nothing picked"),
            { { .id = QStringLiteral("a"), .label = QStringLiteral("A") },
                { .id = QStringLiteral("b"), .label = QStringLiteral("B"), .tier = PlatformTier::handoff } },
            std::nullopt, {}, true, 2,
            QStringLiteral("Post to, 0 of 2. Left out 2: 1 Auto, 1 Hand-off. Show all accounts") },
        { QStringLiteral("artwork mode without art sites"), {}, QStringLiteral("No art sites connected"), {}, false, 0,
            QStringLiteral("Post to. No art sites connected. Show all accounts") },
        { QStringLiteral("only art sites"),
            { { .id = QStringLiteral("x"), .label = QStringLiteral("Pixiv"), .art = true },
                { .id = QStringLiteral("y"), .label = QStringLiteral("DeviantArt"), .art = true } },
            QStringLiteral("Only art sites connected"), { QStringLiteral("Art sites") }, false, 0,
            QStringLiteral("Post to. Only art sites connected. Art sites Pixiv, DeviantArt. Show all accounts") },
    };
    for (const Case& c : cases) {
        // The second argument is the compact setting. It is off here, and the test of the small
        // items below covers both values.
        const AccountSelectionSummary summary = AccountSelectionSummary::of(entriesOf(c.shapes), false);
        QStringList groups;
        for (const AccountSummaryGroup& group : summary.shownGroups)
            groups.append(group.label);
        EXPECT_EQ(summary.notice, c.notice) << text(c.name);
        EXPECT_EQ(groups, c.groups) << text(c.name);
        EXPECT_EQ(summary.showsLeftOutLine, c.leftOutLine) << text(c.name);
        EXPECT_EQ(summary.leftOutTotal, c.leftOutTotal) << text(c.name);
        EXPECT_EQ(summary.semanticLabel, c.label) << text(c.name);
        // The count in the summary must be the one the header would show for the same entries, so
        // it is compared with that function and not with a text of its own.
        EXPECT_EQ(summary.count, accountCountLabel(entriesOf(c.shapes))) << text(c.name);
    }
}

TEST(AccountSelectionSummaryBlock, ThreeOfEightAndFiveOfEight)
{
    // Eight accounts N1 to N8, of which the first ones are selected, up to the given number.
    const auto entries = [](int picked) {
        QList<EntryShape> list;
        for (int i = 1; i <= 8; ++i)
            list.append({ .id = QString::number(i), .label = QStringLiteral("N%1").arg(i), .selected = i <= picked });
        return entriesOf(list);
    };
    // Three picked against five left out: the three are named, and the five are only counted by
    // tier.
    const AccountSelectionSummary three = AccountSelectionSummary::of(entries(3), false);
    EXPECT_TRUE(three.showsLeftOutLine);
    EXPECT_EQ(three.leftOutTotal, 5);
    EXPECT_EQ(three.semanticLabel,
        QStringLiteral("Post to, 3 of 8. 3 Auto. Only N1, N2, N3. Left out 5: 5 Auto. Show all accounts"));
    // Five picked against three left out turns it round: the three are named, so the line with the
    // tiers would only repeat them. The total is still 3.
    const AccountSelectionSummary five = AccountSelectionSummary::of(entries(5), false);
    EXPECT_FALSE(five.showsLeftOutLine);
    EXPECT_EQ(five.leftOutTotal, 3);
    EXPECT_EQ(five.semanticLabel, QStringLiteral("Post to, 5 of 8. 5 Auto. Left out N6, N7, N8. Show all accounts"));
}

TEST(AccountSelectionSummaryBlock, SmallItemsOnlyWhenCompactWithFiveGrouped)
{
    // One picked and four left out: QStringLiteral("Only") holds one; the disabled accounts fill the groups up.
    const auto entriesWithDisabled = [](int disabled) {
        // Only the selected account is named here, since it is the shorter side. The unselected
        // ones are in no group and do not count towards the limit.
        QList<EntryShape> list = { { .id = QStringLiteral("p"), .selected = true }, { .id = QStringLiteral("l1") },
            { .id = QStringLiteral("l2") } };
        for (int i = 0; i < disabled; ++i)
            list.append({ .id = QStringLiteral("off%1").arg(i), .enabled = false });
        return entriesOf(list);
    };
    // One named and three disabled accounts make 4 grouped items and stay at the normal size. A
    // fourth disabled one makes 5 and turns them small, but only in the compact setting, as the
    // last check shows.
    EXPECT_FALSE(AccountSelectionSummary::of(entriesWithDisabled(3), true).smallItems);
    EXPECT_TRUE(AccountSelectionSummary::of(entriesWithDisabled(4), true).smallItems);
    EXPECT_FALSE(AccountSelectionSummary::of(entriesWithDisabled(4), false).smallItems);
}

TEST(AccountSelectionSummaryBlock, SummaryItems)
{
    // The text is optional because a small item may show nothing but its face.
    struct Case {
        QString name;
        EntryShape shape;
        bool small;
        std::optional<QString> text;
        double face;
        bool dimmed;
        bool block;
    };
    // A normal item shows the label and the handle beside a face of 15. A small one has a face of
    // 18 and shows the handle alone, or no text if there is none. An item is dimmed if it is not
    // going to be posted to, either because it is not selected or because it is disabled. The
    // block sign marks only the disabled one.
    const QList<Case> cases = {
        { QStringLiteral("posting, shown name with handle"),
            { .id = QStringLiteral("a"),
                .label = QStringLiteral("Mastodon"),
                .selected = true,
                .handle = QStringLiteral("@a") },
            false, QStringLiteral("Mastodon @a"), 15, false, false },
        { QStringLiteral("small shows the handle"),
            { .id = QStringLiteral("a"), .label = QStringLiteral("Mastodon"), .handle = QStringLiteral("@a") }, true,
            QStringLiteral("@a"), 18, true, false },
        { QStringLiteral("small without handle has no text"),
            { .id = QStringLiteral("a"), .label = QStringLiteral("Mastodon"), .selected = true }, true, std::nullopt,
            18, false, false },
        { QStringLiteral("disabled and selected is dimmed with the block sign"),
            { .id = QStringLiteral("a"), .label = QStringLiteral("Threads"), .selected = true, .enabled = false },
            false, QStringLiteral("Threads"), 15, true, true },
    };
    for (const Case& c : cases) {
        // The size is passed in by the caller and not worked out from the number of items, so one
        // entry is enough to check either form.
        const AccountSummaryItem item = AccountSelectionSummary::item(entryOf(c.shape), c.small);
        EXPECT_EQ(item.text, c.text) << text(c.name);
        EXPECT_EQ(item.faceSize, c.face) << text(c.name);
        EXPECT_EQ(item.dimmed, c.dimmed) << text(c.name);
        EXPECT_EQ(item.blockSign, c.block) << text(c.name);
    }
}

} // namespace account_grid_rules_test
} // namespace pelmora
