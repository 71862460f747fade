#pragma once

#include <QQuickItem>
#include <QString>

namespace pelmora::testing {

/// The first item named `name` in the visual tree below `item` (itself included), depth first. Delegates,
/// stacked pages and the contents of popups (which stand in the window's overlay) have no object parent to
/// find them by, so the search follows the items' children.
inline QQuickItem* findQuickItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findQuickItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace pelmora::testing
