#include "favourite_cell.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>
#include <QStringList>

namespace pelmora {

namespace {

// A cell as screen readers see it: a button with its name, the press and the favourite action, and no
// children of its own (the text it draws is its name).
class FavouriteCellInterface : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit FavouriteCellInterface(FavouriteCell* cell)
        : QAccessibleObject(cell)
    { }

    FavouriteCell* cell() const { return static_cast<FavouriteCell*>(object()); }

    QWindow* window() const override { return cell()->window(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? cell()->name() : QString();
    }

    QRect rect() const override
    {
        const FavouriteCell* item = cell();
        QQuickWindow* shownIn = item->window();
        if (!shownIn || !item->isVisible() || qFuzzyIsNull(item->opacity()))
            return {};
        const QPoint topLeft = shownIn->mapToGlobal(item->mapToScene(QPointF(0, 0)).toPoint());
        return { topLeft, QSize(int(item->width()), int(item->height())) };
    }

    QAccessible::State state() const override
    {
        const FavouriteCell* item = cell();
        QAccessible::State state;
        QQuickWindow* shownIn = item->window();
        const QRect at = rect();
        if (at.isNull() || !shownIn || !shownIn->isVisible())
            state.invisible = true;
        if (shownIn && !QRect(shownIn->mapToGlobal(QPoint(0, 0)), shownIn->size()).intersects(at))
            state.offscreen = true;
        state.focusable = item->activeFocusOnTab();
        state.focused = item->hasActiveFocus();
        return state;
    }

    // The nearest item above that screen readers see, or the window for an item on its content item, as
    // Qt Quick's own items answer: the items that have no interface are passed over.
    QAccessibleInterface* parent() const override
    {
        QQuickWindow* shownIn = cell()->window();
        const QQuickItem* content = shownIn ? shownIn->contentItem() : nullptr;
        for (QQuickItem* above = cell()->parentItem(); above; above = above->parentItem()) {
            if (above == content)
                return QAccessible::queryAccessibleInterface(shownIn);
            if (QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(above))
                return seen;
        }
        return nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    void* interface_cast(QAccessible::InterfaceType kind) override
    {
        if (kind == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(kind);
    }

    QStringList actionNames() const override
    {
        QStringList names { pressAction(), cell()->favouriteAction() };
        if (cell()->activeFocusOnTab())
            names << setFocusAction();
        return names;
    }
    QString localizedActionName(const QString& action) const override
    {
        return action == cell()->favouriteAction() ? action : QAccessibleActionInterface::localizedActionName(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // A toggle rebuilds the list the cell stands in, which may delete the cell and this interface with it:
    // nothing here is touched after a signal.
    void doAction(const QString& action) override
    {
        FavouriteCell* item = cell();
        if (action == pressAction())
            Q_EMIT item->picked();
        else if (action == item->favouriteAction())
            Q_EMIT item->toggled();
        else if (action == setFocusAction() && item->activeFocusOnTab())
            item->forceActiveFocus(Qt::OtherFocusReason);
    }
};

// Qt Quick's factory answers only for the class name "QQuickItem", and the factories are asked for each class
// of an object from the most derived one up: this one answers first for a cell, whichever was installed first.
QAccessibleInterface* favouriteCellInterface(const QString&, QObject* object)
{
    if (auto* cell = qobject_cast<FavouriteCell*>(object))
        return new FavouriteCellInterface(cell);
    return nullptr;
}

void tellScreenReaders(FavouriteCell* cell, QAccessible::Event change)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(cell, change);
    QAccessible::updateAccessibility(&event);
}

} // namespace

FavouriteCell::FavouriteCell(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Before the first cell is asked for its interface; a cell is made on the interface thread only.
    static const bool installed = [] {
        QAccessible::installFactory(&favouriteCellInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void FavouriteCell::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    // A cell being made says nothing: the screen reader reads it whole once it is there.
    if (isComponentComplete())
        tellScreenReaders(this, QAccessible::NameChanged);
}

void FavouriteCell::setFavourite(bool favourite)
{
    if (m_favourite == favourite)
        return;
    m_favourite = favourite;
    Q_EMIT favouriteChanged();
    if (isComponentComplete())
        tellScreenReaders(this, QAccessible::ActionChanged);
}

QString FavouriteCell::favouriteAction() const
{
    return m_favourite ? QStringLiteral("Remove from favourites") : QStringLiteral("Add to favourites");
}

} // namespace pelmora

#include "moc_favourite_cell.cpp"
