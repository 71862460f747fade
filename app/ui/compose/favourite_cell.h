#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// A cell of the character panel that a tap picks and that can be made a favourite: the root of the emoji
/// grid's and the symbol and kaomoji tabs' cells, holding what they draw. Screen readers reach it as a button
/// named `name` whose actions are the press (picked) and "Add to favourites", or "Remove from favourites"
/// while it is a favourite (toggled): Qt Quick's `Accessible` offers only fixed actions, so the cell has an
/// accessible interface of its own. The QML that uses it sets `Accessible.role`, which is what lists it among
/// the children of the accessible item above it.
class FavouriteCell : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// What a screen reader says for the cell.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool favourite READ favourite WRITE setFavourite NOTIFY favouriteChanged)

public:
    explicit FavouriteCell(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    bool favourite() const { return m_favourite; }
    void setFavourite(bool favourite);

    /// The screen readers' name of the action that toggles the favourite, as the cell is now.
    QString favouriteAction() const;

Q_SIGNALS:
    void nameChanged();
    void favouriteChanged();
    /// A screen reader pressed the cell (the QML handles taps and keys itself and emits it too).
    void picked();
    /// A screen reader asked for the favourite action (the QML emits it for a long press or right click).
    void toggled();

private:
    QString m_name;
    bool m_favourite = false;
};

} // namespace pelmora
