/*
 * Numbers a gadget's properties as roles, reads them back by the same offset, and signals the
 * loaded flag only on a real change.
 */
#include "state/keyed_list_model.h"

#include <QMetaProperty>

namespace pelmora {

QHash<int, QByteArray> gadgetRoleNames(const QMetaObject& meta)
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < meta.propertyCount(); ++i)
        names.insert(Qt::UserRole + 1 + i, meta.property(i).name());
    return names;
}

QVariant gadgetRoleData(const QMetaObject& meta, const void* row, int role)
{
    // Undoes the numbering of gadgetRoleNames: Qt::UserRole + 3 gives property 2, while
    // Qt::DisplayRole (0) turns negative and yields no value.
    const int at = role - Qt::UserRole - 1;
    if (at < 0 || at >= meta.propertyCount())
        return {};
    return meta.property(at).readOnGadget(row);
}

void KeyedListModel::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT loadedChanged();
}

} // namespace pelmora

#include "moc_keyed_list_model.cpp"
