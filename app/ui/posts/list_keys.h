#pragma once

#include <QMetaType>
#include <QObject>

#include <functional>

namespace pelmora {

/// The keyboard's place in a list whose rows hold one or more cards side by side, after a key press.
struct ListSpot {
    Q_GADGET
    Q_PROPERTY(int row MEMBER row CONSTANT)
    Q_PROPERTY(int column MEMBER column CONSTANT)
    /// The key moves through the list (or opens); other keys are left to the rest of the window.
    Q_PROPERTY(bool handled MEMBER handled CONSTANT)
    /// The key opens the card at the place.
    Q_PROPERTY(bool open MEMBER open CONSTANT)

public:
    /// -1 when no row has the keyboard.
    int row = -1;
    int column = 0;
    bool handled = false;
    bool open = false;

    friend bool operator==(const ListSpot&, const ListSpot&) = default;
};

/// Where `key` (a `Qt::Key`) takes the keyboard from `row` and `column` in a list of `rows` rows, row i
/// holding `columnsAt(i)` cards; `page` is the number of rows in sight. Up and Down, Page Up and Page Down,
/// Home and End move between rows without wrapping, keeping the column where the row has it; Left and Right
/// move within a row; Return, Enter and Space open the card at the place. From no row, a move lands on the
/// first row, or on the last for Up and End.
ListSpot listKeyStep(int key, int row, int column, int rows, const std::function<int(int)>& columnsAt, int page);

} // namespace pelmora
