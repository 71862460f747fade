#pragma once

#include "ui/compose/account_grid_rules.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace pelmora {

/// One cell of the grid where it is drawn, in the grid's own coordinates.
struct PlacedAccountCell {
    QString accountId;
    QRectF box;
    int span = 1;

    friend bool operator==(const PlacedAccountCell&, const PlacedAccountCell&) = default;
};

/// The grid's cells as drawn, with the art sites' heading of the names form.
struct AccountGridPlacement {
    QList<PlacedAccountCell> cells;
    /// The brush icon and "Art sites: choosing one turns on Artwork", above the art sites in the names form.
    std::optional<QRectF> artHeading;
    double height = 0;

    std::optional<QRectF> boxOf(const QString& accountId) const;
};

/// The account cells in rows: the same columns, packing and cell heights the grid's height is measured with.
class AccountSelectionGrid {
public:
    static AccountGridPlacement place(
        const AccountGridContext& context, const AccountEntries& entries, AccountGridForm form, double width);

private:
    /// Lays one list's rows out from `top`; answers the bottom of the last row.
    static double placeList(const AccountGridContext& context, const AccountEntries& list, AccountGridForm form,
        double width, double top, QList<PlacedAccountCell>& cells);
};

/// What one cell shows, besides its fill and border (which follow the pointer).
struct AccountCellLook {
    /// A tile without a handle: picture and icons centred; else everything starts at the left.
    bool centred = false;
    double faceSize = 18;
    /// The account's own picture (a handle tells it apart and the address is a web one), else the network tile.
    bool accountPicture = false;
    bool dimmed = true;
    QString tierIcon;
    /// Colour names of the palette.
    QString tierInk;
    /// "block", "check_circle", "brush", or empty for the open circle.
    QString stateIcon;
    QString stateInk;
    /// The names form shows the name and the skip reason.
    bool nameShown = false;
    QString nameInk;
    bool struck = false;
    QString handleInk;
    bool reasonShown = false;

    friend bool operator==(const AccountCellLook&, const AccountCellLook&) = default;
};
AccountCellLook accountCellLook(const AccountEntry& entry, bool tile);

/// The cell's fill: the well when switched off, accent-soft when posting, the hover fill under the pointer.
QString accountCellFill(bool enabled, bool posting, bool hovered);
/// The cell's 1 px border colour name and its opacity.
struct AccountCellBorder {
    QString ink;
    double opacity = 1;

    friend bool operator==(const AccountCellBorder&, const AccountCellBorder&) = default;
};
AccountCellBorder accountCellBorder(bool enabled, bool posting, bool hovered, bool seamless);

} // namespace pelmora
