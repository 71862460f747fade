/*
 * Lays account cells out in rows and derives each cell's look from its entry. Placement runs top
 * down: each row is measured first, its cells then share one height, and the y reached is handed
 * on, so that it ends up as the grid's height. The look, fill and border functions keep no state
 * and name palette colours instead of resolving them.
 */
#include "account_selection_grid.h"

#include "ui/compose/target_picker.h"

#include <algorithm>

namespace pelmora {

// Appends to `cells` without clearing it, which lets the names form collect two lists in one. An
// empty list answers `top` unchanged.
double AccountSelectionGrid::placeList(const AccountGridContext& context, const AccountEntries& list,
    AccountGridForm form, double width, double top, QList<PlacedAccountCell>& cells)
{
    if (list.isEmpty())
        return top;
    const int columns = AccountGridRows::columnsFor(context, list, form, width);
    const double columnWidth = AccountGridRows::cellWidth(columns, width);
    const double rowGap = AccountGridRows::rowGap(form);
    double y = top;
    bool first = true;
    for (const AccountEntries& row : AccountGridRows::rowsOf(list, columns, form)) {
        if (!first)
            y += rowGap;
        first = false;
        // The tallest cell must be known before the first box of the row is made, hence two passes
        // over the row.
        double tallest = 0;
        for (const AccountEntry& entry : row)
            tallest = std::max(tallest, AccountGridRows::cellHeight(context, entry, form, columnWidth));
        double x = 0;
        for (const AccountEntry& entry : row) {
            const int span = AccountGridRows::spanOf(entry, columns, form);
            // A wide cell also covers the gaps of 4 it bridges: span 2 with columns of 100 gives 2
            // * 100 + 1 * 4 = 204, so its right edge lines up with the second column.
            const double cellWidth = span * columnWidth + (span - 1) * 4;
            cells.append(PlacedAccountCell { entry.account.id, QRectF(x, y, cellWidth, tallest), span });
            x += cellWidth + 4;
        }
        y += tallest;
    }
    return y;
}

std::optional<QRectF> AccountGridPlacement::boxOf(const QString& accountId) const
{
    for (const PlacedAccountCell& cell : cells) {
        if (cell.accountId == accountId)
            return cell.box;
    }
    return std::nullopt;
}

AccountGridPlacement AccountSelectionGrid::place(
    const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width)
{
    AccountGridPlacement placement;
    if (form != AccountGridForm::names) {
        placement.height = placeList(context, entries, form, width, 0, placement.cells);
        return placement;
    }
    AccountEntries main;
    AccountEntries art;
    // Order is kept within each list, but the art sites' cells come out last, whatever their place
    // in `entries`.
    for (const AccountEntry& entry : entries)
        (entry.turnsOnArtwork ? art : main).append(entry);
    double y = placeList(context, main, form, width, 0, placement.cells);
    if (!art.isEmpty()) {
        // With main cells ending at 100 and a heading of 20, the heading starts at 108 and the art
        // cells at 132; without main cells the heading starts at 0.
        y += main.isEmpty() ? 0 : 8;
        const double heading = AccountGridRows::artHeadingHeight(context, width);
        placement.artHeading = QRectF(0, y, width, heading);
        y = placeList(context, art, form, width, y + heading + 4, placement.cells);
    }
    placement.height = y;
    return placement;
}

AccountCellLook accountCellLook(const AccountEntry& entry, bool tile)
{
    AccountCellLook look;
    const bool enabled = entry.enabled();
    const bool posting = entry.posting();
    const QString plain = enabled ? QStringLiteral("inkFaint") : QStringLiteral("inkMuted");
    const TierWords tier = tierWords(entry.account.tier);
    look.centred = tile && !entry.handle;
    look.faceSize = look.centred ? 20 : 18;
    look.accountPicture = entry.handle && entry.account.avatarUrl && entry.account.avatarUrl->startsWith(u"http");
    look.dimmed = !posting;
    look.tierIcon = tier.icon;
    look.tierInk = posting ? tier.tone : plain;
    // Being switched off outranks posting; the brush is left for an enabled artwork entry that is
    // not posting.
    if (!enabled)
        look.stateIcon = QStringLiteral("block");
    else if (posting)
        look.stateIcon = QStringLiteral("check_circle");
    else if (entry.turnsOnArtwork)
        look.stateIcon = QStringLiteral("brush");
    look.stateInk = posting ? QStringLiteral("accent") : plain;
    look.nameShown = !tile;
    look.nameInk = posting ? QStringLiteral("ink") : QStringLiteral("inkMuted");
    look.struck = enabled && !entry.selected && !entry.turnsOnArtwork;
    look.handleInk = enabled && !posting ? QStringLiteral("inkFaint") : QStringLiteral("inkMuted");
    look.reasonShown = !tile && entry.skipReason.has_value();
    return look;
}

QString accountCellFill(bool enabled, bool posting, bool hovered)
{
    if (!enabled)
        return QStringLiteral("well");
    if (posting)
        return QStringLiteral("accentSoft");
    return hovered ? QStringLiteral("hover") : QStringLiteral("surface");
}

AccountCellBorder accountCellBorder(bool enabled, bool posting, bool hovered, bool seamless)
{
    if (posting)
        return { QStringLiteral("accent"), 0.45 };
    // Posting was answered above, so hovering cannot change that border; a seamless cell keeps its
    // plain border under the pointer too.
    if (hovered && enabled && !seamless)
        return { QStringLiteral("borderStrong"), 1 };
    return { QStringLiteral("border"), 1 };
}

} // namespace pelmora
