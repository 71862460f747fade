/*
 * Decides how connected accounts are ordered, named, packed into a grid and summed up in words.
 * Heights come from one chain: the width gives a column count, that gives a cell width and rows,
 * and each row is as tall as its tallest cell. accountGridFormFor runs that chain for the roomier
 * forms in turn, and AccountGridRows hands the same helpers to the drawing side. Labels build on
 * each other: accountGridHandles shortens what accountGridIdentities made distinct, and the
 * summary reads entries that already carry both. No state is kept between calls; text sizes come
 * from the measure function in the context.
 */
#include "account_grid_rules.h"

#include "ui/compose/target_picker.h"
#include "widgets/badges.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// Order and labels.

QString nameOfAccount(const ConnectedAccount& account)
{
    // A handle that is present but empty counts as missing. The result can still be empty when the
    // display name is empty too, so callers test for that.
    if (account.handle && !account.handle->isEmpty())
        return *account.handle;
    return account.displayName;
}

QList<ConnectedAccount> groupedByNetwork(const QList<ConnectedAccount>& accounts)
{
    // The hash has no dependable order, so this list remembers where each network first occurred:
    // accounts of networks a, b, a come out as a, a, b.
    QStringList networks;
    QHash<QString, QList<ConnectedAccount>> byNetwork;
    for (const ConnectedAccount& account : accounts) {
        // This test has to come before the append below, because operator[] inserts the key and
        // the network would then never be listed.
        if (!byNetwork.contains(account.platformId))
            networks.append(account.platformId);
        byNetwork[account.platformId].append(account);
    }
    QList<ConnectedAccount> result;
    result.reserve(accounts.size());
    for (const QString& network : networks)
        result.append(byNetwork.value(network));
    return result;
}

// The length of the common prefix, in code units.
qsizetype differsAt(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

// The user part of an identity: without a " (<handle>)" ending, or before the "@" of a server.
QString localPartOf(const ConnectedAccount& account, const QString& identity)
{
    if (account.handle && !account.handle->isEmpty()) {
        const QString ending = QStringLiteral(" (") + *account.handle + QLatin1Char(')');
        // The strict size comparison keeps an identity that consists of nothing but the ending
        // from becoming empty. With handle "@ann", "Ann (@ann)" becomes "Ann".
        if (identity.endsWith(ending) && identity.size() > ending.size())
            return identity.left(identity.size() - ending.size());
    }
    // Only a text taken unchanged from the account is cut at the "@"; a numbered one such as "#2
    // @ann" stays whole. The search starts at index 1 so that a leading "@" is no separator:
    // "@ann@srv" gives "@ann", and "@ann" is kept.
    if ((identity == nameOfAccount(account) || identity == account.displayName) && identity.size() >= 2) {
        const qsizetype at = identity.indexOf(QLatin1Char('@'), 1);
        if (at >= 1)
            return identity.left(at);
    }
    return identity;
}

bool handlesAllDistinct(const QStringList& texts)
{
    // The set drops duplicates, so equal sizes mean that no text repeats.
    return QSet<QString>(texts.cbegin(), texts.cend()).size() == texts.size();
}

// Geometry.

QSizeF measureGridText(
    const AccountGridContext& context, const QString& text, PmTextStyle style, const TextBounds& bounds = {})
{
    // The style is a copy, so scaling it does not reach the caller. Callers pass unscaled sizes; a
    // size scaled beforehand would get the factor twice.
    style.size *= context.textScale;
    return context.measure(text, style, bounds);
}

double gridTextWidth(const AccountGridContext& context, const QString& text, const PmTextStyle& style)
{
    return measureGridText(context, text, style, { .maxLines = 1 }).width();
}

PmTextStyle nameStyle(const AccountGridContext& context)
{
    PmTextStyle style = context.text.labelMedium;
    style.size = 12;
    style.weight = 600;
    style.lineHeight = 1.2;
    return style;
}

PmTextStyle handleStyle(const AccountGridContext& context)
{
    PmTextStyle style = context.text.bodySmall;
    style.size = 10.5;
    style.lineHeight = 1.2;
    return style;
}

double widestWord(const AccountGridContext& context, const AccountEntries& entries)
{
    // Words that occur in several labels are measured once. The result is 0 without entries.
    QSet<QString> seen;
    double widest = 0;
    const PmTextStyle style = nameStyle(context);
    for (const AccountEntry& entry : entries) {
        for (const QString& word : entry.label.split(QLatin1Char(' '))) {
            if (seen.contains(word))
                continue;
            seen.insert(word);
            widest = std::max(widest, measureGridText(context, word, style, { .maxLines = 1 }).width());
        }
    }
    return widest;
}

int gridColumnsFor(const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width)
{
    // A step is one cell plus the gap of 4 after it. In the names form the cell has room for the
    // widest word plus the 10 that gridCellHeight takes off again for the text width, so words
    // need not break as long as the minimum of two columns does not force narrower cells.
    double step = 52;
    if (form == AccountGridForm::names)
        step = std::max(72.0, std::ceil(widestWord(context, entries)) + 10) + 4;
    // The last column has no gap after it, hence the added 4: tiles at width 360 give 364 / 52 = 7
    // columns, and gridCellWidth then makes each 48 wide. The minimum of 2 applies even when two
    // steps do not fit, and it keeps gridCellWidth from dividing by zero.
    return std::max(2, static_cast<int>(std::floor((width + 4) / step)));
}

double gridCellWidth(int columns, double width)
{
    return (width - (columns - 1) * 4.0) / columns;
}

int gridSpanOf(const AccountEntry& entry, int columns, AccountGridForm form)
{
    // A tile with a handle takes two columns, while the names form puts the handle inside a single
    // one. The cap below keeps a span from exceeding the row.
    if (form == AccountGridForm::names || !entry.handle)
        return 1;
    return std::min(columns, 2);
}

QList<AccountEntries> gridRowsOf(const AccountEntries& entries, int columns, AccountGridForm form)
{
    QList<AccountEntries> rows;
    int used = 0;
    for (const AccountEntry& entry : entries) {
        const int span = gridSpanOf(entry, columns, form);
        // Packing is greedy and keeps the order, so a row may end with a free column: spans 2, 2,
        // 1 in 3 columns give one row with the first entry and one with the other two. The empty
        // test also guarantees that rows.last() exists.
        if (rows.isEmpty() || used + span > columns) {
            rows.append(AccountEntries {});
            used = 0;
        }
        rows.last().append(entry);
        used += span;
    }
    return rows;
}

double gridCellHeight(
    const AccountGridContext& context, const AccountEntry& entry, AccountGridForm form, double columnWidth)
{
    const double h
        = entry.handle ? measureGridText(context, *entry.handle, handleStyle(context), { .maxLines = 1 }).height() : 0;
    // The handle matters only once it is taller than 22: a height of 13 gives 39, raised to 48,
    // and a height of 25 gives 51. Without a handle the sum is 43, so the minimum of 48 decides.
    if (form != AccountGridForm::names)
        return std::max(48.0, (entry.handle ? h + 20 : 37) + 6);
    // Every cell spans one column in the names form, so the width of a single column is the right
    // limit for wrapping.
    const double textWidth = columnWidth - 10;
    const double n
        = measureGridText(context, entry.label, nameStyle(context), { .maxLines = 2, .maxWidth = textWidth }).height();
    const double r = entry.skipReason
        ? measureGridText(context, *entry.skipReason, handleStyle(context), { .maxLines = 2, .maxWidth = textWidth })
              .height()
        : 0;
    // A name 15 high without handle or reason gives 41 and is raised to 48; a handle 13 high makes
    // it 54. Name and reason each count for at most two lines.
    return std::max(48.0, n + 26 + h + r);
}

double gridRowGap(AccountGridForm form)
{
    return form == AccountGridForm::tilesNoGap ? 0 : 4;
}

double gridArtHeadingHeight(const AccountGridContext& context, double width)
{
    // There is no line limit here, so a narrow window makes the heading taller instead of cutting
    // it off.
    return measureGridText(context, QStringLiteral("Art sites: choosing one turns on Artwork"), context.text.bodySmall,
        { .maxWidth = width - 13 - 4 })
        .height();
}

// The height of one list laid out on its own.
double gridListHeight(const AccountGridContext& context, const AccountEntries& list, AccountGridForm form, double width)
{
    // Without this return an empty list would have -1 gaps and so a negative height.
    if (list.isEmpty())
        return 0;
    const int columns = gridColumnsFor(context, list, form, width);
    const double columnWidth = gridCellWidth(columns, width);
    const QList<AccountEntries> rows = gridRowsOf(list, columns, form);
    // Gaps lie between rows, not around them: three rows with a gap of 4 add 8.
    double height = (rows.size() - 1) * gridRowGap(form);
    for (const AccountEntries& row : rows) {
        double tallest = 0;
        for (const AccountEntry& entry : row)
            tallest = std::max(tallest, gridCellHeight(context, entry, form, columnWidth));
        height += tallest;
    }
    return height;
}

// Two limits for the header: below oneLine it takes its tight layout, and below tight its height
// goes from 48 to 96.
struct HeaderWidths {
    double oneLine = 0;
    double tight = 0;
};

HeaderWidths headerWidths(const AccountGridContext& context, const AccountEntries& entries)
{
    // Accounts switched off are counted as well, as in accountCountLabel, so the measured count
    // has the same total as the shown one.
    const auto mainCount = std::count_if(
        entries.cbegin(), entries.cend(), [](const AccountEntry& entry) { return !entry.turnsOnArtwork; });
    const double p = gridTextWidth(context, QStringLiteral("Post to"), context.text.titleSmall);
    std::optional<double> c;
    // Both places of "%1 of %1" get the total, for example "12 of 12". The limits therefore depend
    // on how many accounts there are and do not jump while the user selects.
    if (mainCount > 0)
        c = gridTextWidth(context, QStringLiteral("%1 of %1").arg(mainCount), context.text.bodySmall);
    // Each filter is at least 48 wide, so padding counts only for longer labels: a label 20 wide
    // takes 48 with padding 8 or 0, one 90 wide takes 106 or 90.
    const auto choices = [&](double padding) {
        double sum = 0;
        for (const QString& label : { QStringLiteral("All"), QStringLiteral("Automatic only"), QStringLiteral("None") })
            sum += std::max(48.0, gridTextWidth(context, label, context.text.labelMedium) + 2 * padding);
        return sum;
    };
    HeaderWidths widths;
    // The fixed parts follow accountCountLabelParts: the gap of 8 exists only with a count, then
    // come the gap of 2 and the chevron of 20. The tight sum has the chevron of 16 and either the
    // count or, without one, the title.
    widths.oneLine = p + (c ? *c + 8 : 0) + 2 + 20 + choices(8);
    widths.tight = (c ? *c : p) + 16 + choices(0) + 4;
    return widths;
}

double artworkSwitchHeight(const AccountGridContext& context, double width)
{
    // The lower limit of 1 keeps the wrap width positive when the window is narrower than the
    // fixed parts and the label together.
    const double textRoom
        = std::max(1.0, width - 22 - 68 - gridTextWidth(context, QStringLiteral("Artwork"), context.text.labelMedium));
    const double text
        = measureGridText(context, QStringLiteral("Art sites only receive artwork: add your image, a title and tags."),
            context.text.bodySmall, { .maxLines = 2, .maxWidth = textRoom })
              .height();
    return std::max(48.0, text);
}

// Summary.

// The account's name as read out: the network's label with the identity, else the handle.
QString spokenNameOf(const AccountEntry& entry)
{
    if (!entry.identity && !entry.handle)
        return entry.label;
    // The identity goes first because the handle may have lost its beginning to an ellipsis, which
    // is of little use when read out.
    return entry.label + QLatin1Char(' ') + (entry.identity ? *entry.identity : *entry.handle);
}

// The account's name as shown beside its picture.
QString shownNameOf(const AccountEntry& entry)
{
    if (!entry.handle)
        return entry.label;
    return entry.label + QLatin1Char(' ') + *entry.handle;
}

QString summaryTierWord(PlatformTier tier)
{
    return tierBadgeStyle(tier).label;
}

QStringList summaryTierCountWords(const TierCounts& counts)
{
    QStringList words;
    // The map is sorted by tier, so the words keep one order however the entries are arranged.
    for (const auto& [tier, count] : counts)
        words.append(QStringLiteral("%1 %2").arg(count).arg(summaryTierWord(tier)));
    return words;
}

} // namespace

QList<ConnectedAccount> orderedForAccountGrid(
    const QList<ConnectedAccount>& accounts, const std::function<bool(const ConnectedAccount&)>& last)
{
    QList<ConnectedAccount> first;
    QList<ConnectedAccount> after;
    // An empty function would throw when called, so it is tested first and then puts all accounts
    // in the first part. A network with accounts in both parts forms two groups, one in each.
    for (const ConnectedAccount& account : accounts)
        (last && last(account) ? after : first).append(account);
    return groupedByNetwork(first) + groupedByNetwork(after);
}

QMap<QString, QString> accountGridIdentities(const QList<ConnectedAccount>& accounts)
{
    QMap<QString, QString> identities;
    if (accounts.size() < 2)
        return identities;
    // Compares one account with all the others; skipping its own index is what allows a text to
    // count as unique.
    const auto sharedBy = [&](qsizetype self, const QString& text, auto field) {
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            if (i != self && field(accounts.at(i)) == text)
                return true;
        }
        return false;
    };
    const auto displayNameOf = [](const ConnectedAccount& account) { return account.displayName; };
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const ConnectedAccount& account = accounts.at(i);
        const QString name = nameOfAccount(account);
        std::optional<QString> identity;
        // An empty name has to be caught first: if just one account had it, it would pass the next
        // test as unique and become an empty identity.
        if (name.isEmpty()) {
            // Numbered below.
        } else if (!sharedBy(i, name, nameOfAccount)) {
            identity = name;
        } else if (!account.displayName.isEmpty() && !sharedBy(i, account.displayName, displayNameOf)) {
            // Two accounts that share the handle "@ann" but are called "Ann" and "Shop" get those
            // names. If the display names are equal too, they become "#1 @ann" and "#2 @ann".
            identity = account.displayName;
        }
        if (!identity) {
            // The number is the place in the given list, so it changes when the order does.
            const qsizetype position = i + 1;
            identity = name.isEmpty() ? QStringLiteral("Account %1").arg(position)
                                      : QStringLiteral("#%1 %2").arg(position).arg(name);
        }
        identities.insert(account.id, *identity);
    }
    return identities;
}

QMap<QString, QString> accountGridHandles(const QList<ConnectedAccount>& accounts)
{
    const QMap<QString, QString> identities = accountGridIdentities(accounts);
    if (identities.isEmpty())
        return {};
    // These lists and the ones derived from them run parallel to accounts: index i means the same
    // account in each, so none of them may skip an entry.
    QStringList whole;
    QStringList local;
    for (const ConnectedAccount& account : accounts) {
        const QString identity = identities.value(account.id);
        whole.append(identity);
        local.append(localPartOf(account, identity));
    }
    // A user part that two accounts share tells nothing apart: those keep the whole identity.
    QStringList texts = local;
    for (qsizetype i = 0; i < local.size(); ++i) {
        // The count reads the untouched local list while texts changes. That way "@ann@one" and
        // "@ann@two" both return to their whole form, not just the first of them.
        if (local.count(local.at(i)) > 1)
            texts[i] = whole.at(i);
    }
    QStringList shortened = texts;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        qsizetype common = 0;
        for (qsizetype j = 0; j < texts.size(); ++j) {
            // The longest prefix shared with any other text decides, so the cut falls where this
            // text has parted from its closest neighbour.
            if (j != i)
                common = std::max(common, differsAt(texts.at(i), texts.at(j)));
        }
        // "studio.north.a" and "studio.north.b" share 13 units and become "…a" and "…b". A text
        // that is itself the beginning of another stays whole, since nothing would be left after
        // the ellipsis.
        if (common >= 10 && common < texts.at(i).size())
            shortened[i] = QStringLiteral("…") + texts.at(i).mid(common);
    }
    // Shortening can create new duplicates: "northern-shop-1" and "southern-shop-1", each with a
    // "-2" beside it, would both end as "…1". In that case all accounts keep the longer texts, so
    // that one network does not mix repaired and shortened ones.
    const QStringList& chosen = handlesAllDistinct(shortened) ? shortened : texts;
    QMap<QString, QString> handles;
    for (qsizetype i = 0; i < accounts.size(); ++i)
        handles.insert(accounts.at(i).id, chosen.at(i));
    return handles;
}

MeasureText qtTextMeasurer()
{
    return [](const QString& text, const PmTextStyle& style, const TextBounds& bounds) {
        QFont font(style.family);
        // QFont needs a pixel size above zero, hence the minimum of 1. Halves round up, so the
        // handle size of 10.5 is measured as 11 at scale 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.size))));
        font.setWeight(static_cast<QFont::Weight>(style.weight));
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
        const double factor = style.lineHeight > 0 ? style.lineHeight : 1;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(bounds.maxWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        double widest = 0;
        double height = 0;
        // Without a line limit the loop ends when createLine has no text left. With one, the
        // remaining text is dropped and does not count in the size.
        while (!bounds.maxLines || lines < *bounds.maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Without a maximum the text stays on one line of its natural width.
            line.setLineWidth(bounds.maxWidth ? *bounds.maxWidth : 1e6);
            widest = std::max(widest, line.naturalTextWidth());
            // Text items stack lines at their whole-pixel height times the line height factor.
            height += line.height() * factor;
            ++lines;
        }
        layout.endLayout();
        // If no line was laid out, the answer is still one line high, with a width of 0.
        if (lines == 0)
            height = std::ceil(QFontMetricsF(font).height()) * factor;
        return QSizeF(widest, height);
    };
}

double accountGridHeight(
    const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width)
{
    // Tiles pack all entries into one list; only the names form sets art sites apart under their
    // own heading.
    if (form != AccountGridForm::names)
        return gridListHeight(context, entries, form, width);
    AccountEntries main;
    AccountEntries art;
    for (const AccountEntry& entry : entries)
        (entry.turnsOnArtwork ? art : main).append(entry);
    // The two lists are measured separately, and each gets its own column count because its widest
    // word may differ.
    double height = gridListHeight(context, main, form, width);
    if (!art.isEmpty()) {
        // The 8 separates the art section from the list above it and is left out when that list is
        // empty.
        height += (main.isEmpty() ? 0 : 8) + 4 + gridArtHeadingHeight(context, width)
            + gridListHeight(context, art, form, width);
    }
    return height;
}

double composerTextRoom(const AccountGridContext& context)
{
    const double s = context.textScale;
    // Only the parts with the factor grow with the text: the sum is 121.7 at scale 1 and 199.4 at
    // scale 2.
    return 25 * s + 32 + 12 + 2 * 26.35 * s;
}

bool accountGridHeaderIsTight(const AccountGridContext& context, const AccountEntries& entries, double width)
{
    // A width exactly equal to the limit still fits on one line.
    return width < headerWidths(context, entries).oneLine;
}

double accountGridHeaderHeight(const AccountGridContext& context, const AccountEntries& entries, double width)
{
    return width < headerWidths(context, entries).tight ? 96 : 48;
}

double accountGridOtherHeight(const AccountGridContext& context, const AccountEntries& entries, bool artworkSwitchShown,
    bool searchShown, double width)
{
    return accountGridHeaderHeight(context, entries, width)
        + (artworkSwitchShown ? artworkSwitchHeight(context, width) : 0) + (searchShown ? 56 : 0);
}

AccountGridForm accountGridFormFor(const AccountGridContext& context, const AccountEntries& entries, double otherHeight,
    double availableHeight, double width)
{
    // Only this form must leave the composer's text room free. With 48 for the other rows, a names
    // grid of 300 and scale 1, it needs 469.7.
    if (availableHeight
        >= otherHeight + accountGridHeight(context, entries, AccountGridForm::names, width) + composerTextRoom(context))
        return AccountGridForm::names;
    if (availableHeight >= otherHeight + accountGridHeight(context, entries, AccountGridForm::tiles, width))
        return AccountGridForm::tiles;
    // This form is returned without being measured, so the grid may still be taller than the
    // available height.
    return AccountGridForm::tilesNoGap;
}

// In the names form, pass the main entries and the art sites separately, as accountGridHeight
// does; a column count taken over both lists could differ from the measured one.
int AccountGridRows::columnsFor(
    const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width)
{
    return gridColumnsFor(context, entries, form, width);
}

double AccountGridRows::cellWidth(int columns, double width)
{
    return gridCellWidth(columns, width);
}

QList<AccountEntries> AccountGridRows::rowsOf(const AccountEntries& entries, int columns, AccountGridForm form)
{
    return gridRowsOf(entries, columns, form);
}

double AccountGridRows::cellHeight(
    const AccountGridContext& context, const AccountEntry& entry, AccountGridForm form, double columnWidth)
{
    return gridCellHeight(context, entry, form, columnWidth);
}

int AccountGridRows::spanOf(const AccountEntry& entry, int columns, AccountGridForm form)
{
    return gridSpanOf(entry, columns, form);
}

double AccountGridRows::rowGap(AccountGridForm form)
{
    return gridRowGap(form);
}

double AccountGridRows::artHeadingHeight(const AccountGridContext& context, double width)
{
    return gridArtHeadingHeight(context, width);
}

bool AccountEntry::matches(const QString& query) const
{
    // Only the text is lower-cased, so a query with capitals finds nothing in it. An empty query
    // matches each entry, since the network name is always there.
    const auto holds = [&query](const std::optional<QString>& text) { return text && text->toLower().contains(query); };
    // The account's own handle is searched as well, because the cell's handle may be shortened and
    // lack the part the user types.
    return holds(networkName) || holds(label) || holds(handle) || holds(account.handle) || holds(account.displayName);
}

QString AccountEntry::stateWords() const
{
    // The order of these tests decides: an account that is selected but switched off reads as
    // disabled, and a selected one no longer mentions its skip reason.
    if (!enabled())
        return QStringLiteral("disabled in Accounts");
    if (turnsOnArtwork)
        return QStringLiteral("art site, choosing it turns on Artwork");
    if (selected)
        return QStringLiteral("posting");
    if (!skipReason)
        return QStringLiteral("left out");
    return QStringLiteral("left out, ") + skipReason->toLower();
}

QString AccountEntry::semanticLabel() const
{
    QStringList parts { networkName };
    // With a single account in the network there is no identity, so its handle stands in. Unlike
    // in the tooltip, the display name is not used when the handle is missing.
    const std::optional<QString> who = identity ? identity : account.handle;
    if (who && !who->isEmpty())
        parts.append(*who);
    parts.append(tierWords(account.tier).word);
    parts.append(stateWords());
    return parts.join(QStringLiteral(", "));
}

QString AccountEntry::tooltip() const
{
    if (!enabled()) {
        const QString who = identity ? QStringLiteral(" · ") + *identity : QString();
        return networkName + who + QStringLiteral(" is disabled in Accounts");
    }
    QString text = networkName;
    const QString name = identity ? *identity : nameOfAccount(account);
    if (!name.isEmpty())
        text += QStringLiteral(" · ") + name;
    const TierWords tier = tierWords(account.tier);
    text += QLatin1Char('\n') + tier.word + QStringLiteral(": ") + tier.sentence;
    // The artwork hint takes the place of the skip reason, so an entry that has both shows just
    // the hint.
    if (turnsOnArtwork)
        text += QStringLiteral("\nArt site: choosing it turns on Artwork");
    if (skipReason)
        text += QStringLiteral("\nLeft out by Automatic only: ") + *skipReason;
    return text;
}

std::optional<QString> accountCountLabel(const AccountEntries& entries)
{
    int listed = 0;
    int posting = 0;
    for (const AccountEntry& entry : entries) {
        if (entry.turnsOnArtwork)
            continue;
        // Switched-off accounts count in the total but not as posting: of three accounts, one
        // posting and one selected but switched off, the label says "1 of 3".
        ++listed;
        if (entry.posting())
            ++posting;
    }
    if (listed == 0)
        return std::nullopt;
    return QStringLiteral("%1 of %2").arg(posting).arg(listed);
}

AccountCountLabelParts accountCountLabelParts(const AccountEntries& entries, bool folded, bool withTitle)
{
    AccountCountLabelParts parts;
    parts.count = accountCountLabel(entries);
    // Without a count the title is shown even if it was not asked for, so the row has text beside
    // its chevron. The gap after the title still needs both.
    parts.title = withTitle || !parts.count;
    parts.gapAfterTitle = withTitle && parts.count;
    parts.gapBeforeChevron = withTitle;
    parts.chevronDown = folded;
    parts.chevronSize = withTitle ? 20 : 16;
    return parts;
}

TierCounts AccountTierCounts::of(const AccountEntries& entries, bool leftOut)
{
    TierCounts counts;
    for (const AccountEntry& entry : entries) {
        // The comparison serves both directions: with leftOut false it skips what is not selected,
        // with leftOut true what is selected.
        if (!entry.enabled() || entry.turnsOnArtwork || entry.selected == leftOut)
            continue;
        // operator[] starts a new tier at 0, so the map holds just the tiers that were met and is
        // empty when no account qualifies.
        ++counts[entry.account.tier];
    }
    return counts;
}

std::optional<AccountSummaryGroup> AccountSelectionSummary::named(const AccountEntries& entries)
{
    AccountEntries picked;
    AccountEntries left;
    for (const AccountEntry& entry : entries) {
        if (!entry.enabled() || entry.turnsOnArtwork)
            continue;
        (entry.selected ? picked : left).append(entry);
    }
    if (picked.isEmpty() || left.isEmpty())
        return std::nullopt;
    // The shorter list is the one named, and a tie goes to "Left out": 1 of 4 picked gives "Only"
    // with one entry, 2 of 4 gives "Left out" with two.
    if (picked.size() < left.size())
        return AccountSummaryGroup { QStringLiteral("Only"), picked };
    return AccountSummaryGroup { QStringLiteral("Left out"), left };
}

QList<AccountSummaryGroup> AccountSelectionSummary::groups(const AccountEntries& entries)
{
    QList<AccountSummaryGroup> result;
    if (auto group = named(entries))
        result.append(*group);
    AccountSummaryGroup disabled { QStringLiteral("Disabled"), {} };
    AccountSummaryGroup art { QStringLiteral("Art sites"), {} };
    for (const AccountEntry& entry : entries) {
        // Testing for switched off first puts such an art site under "Disabled" alone. As named
        // skips both kinds, no entry lands in two groups.
        if (!entry.enabled())
            disabled.entries.append(entry);
        else if (entry.turnsOnArtwork)
            art.entries.append(entry);
    }
    for (AccountSummaryGroup* group : { &disabled, &art }) {
        if (!group->entries.isEmpty())
            result.append(*group);
    }
    return result;
}

AccountSummaryItem AccountSelectionSummary::item(const AccountEntry& entry, bool small)
{
    AccountSummaryItem item;
    // A small item shows the handle alone and has no text when the entry has none; the large one
    // falls back to the network's label.
    item.text = small ? entry.handle : std::optional<QString>(shownNameOf(entry));
    item.faceSize = small ? 18 : 15;
    item.dimmed = !entry.posting();
    item.tier = entry.account.tier;
    item.blockSign = !entry.enabled();
    return item;
}

AccountSelectionSummary AccountSelectionSummary::of(const AccountEntries& entries, bool compact)
{
    AccountSelectionSummary summary;
    summary.count = accountCountLabel(entries);
    summary.pickedCounts = AccountTierCounts::of(entries);
    summary.leftOutCounts = AccountTierCounts::of(entries, true);
    for (const auto& [tier, count] : summary.leftOutCounts)
        summary.leftOutTotal += count;
    // No count means that there are no entries or that each of them turns on artwork, which is
    // what the two notices tell apart.
    if (!summary.count)
        summary.notice
            = entries.isEmpty() ? QStringLiteral("No art sites connected") : QStringLiteral("Only art sites connected");
    summary.shownGroups = groups(entries);
    // When there is a named group it comes first in the list. The comparison relies on the exact
    // label that named gives it, so both must change together or the left-out accounts would
    // appear twice.
    const bool namedLeftOut
        = !summary.shownGroups.isEmpty() && summary.shownGroups.first().label == QStringLiteral("Left out");
    // With 1 of 3 picked the group is "Only", so the two left out appear in this line. With none
    // picked there is no named group and the line is needed as well.
    summary.showsLeftOutLine = !summary.leftOutCounts.empty() && !namedLeftOut;
    qsizetype grouped = 0;
    for (const AccountSummaryGroup& group : summary.shownGroups)
        grouped += group.entries.size();
    // This counts the accounts in the shown groups, not all entries: with 1 of 20 picked and no
    // other groups the items stay large.
    summary.smallItems = compact && grouped >= 5;

    QStringList parts;
    parts.append(summary.count ? QStringLiteral("Post to, ") + *summary.count : QStringLiteral("Post to"));
    if (summary.notice)
        parts.append(*summary.notice);
    // Appending the list adds each tier as its own part, so the join below separates them with
    // full stops.
    parts.append(summaryTierCountWords(summary.pickedCounts));
    for (const AccountSummaryGroup& group : summary.shownGroups) {
        QStringList names;
        for (const AccountEntry& entry : group.entries)
            names.append(spokenNameOf(entry));
        parts.append(group.label + QLatin1Char(' ') + names.join(QStringLiteral(", ")));
    }
    if (summary.showsLeftOutLine)
        parts.append(QStringLiteral("Left out %1: ").arg(summary.leftOutTotal)
            + summaryTierCountWords(summary.leftOutCounts).join(QStringLiteral(", ")));
    parts.append(QStringLiteral("Show all accounts"));
    summary.semanticLabel = parts.join(QStringLiteral(". "));
    return summary;
}

} // namespace pelmora
