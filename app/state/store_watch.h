#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace pelmora {

/// A controller's connections to the stores it shows. QML hands a controller each store through a binding,
/// so a demo switch hands it the new workspace's ones; the controller then drops these and connects anew.
class StoreWatch {
public:
    StoreWatch() = default;
    StoreWatch(const StoreWatch&) = delete;
    StoreWatch& operator=(const StoreWatch&) = delete;
    ~StoreWatch() { drop(); }

    /// Drops every connection.
    void drop()
    {
        for (const auto& c : m_connections)
            QObject::disconnect(c);
        m_connections.clear();
    }
    /// Keeps a connection until the next `drop`.
    void add(QMetaObject::Connection connection) { m_connections.append(std::move(connection)); }

private:
    QList<QMetaObject::Connection> m_connections;
};

/// Points `held` at `store`; false, changing nothing, when it already is that store.
template<typename Store> bool holdStore(QPointer<Store>& held, Store* store)
{
    if (held == store)
        return false;
    held = store;
    return true;
}

/// Whether two stores belong to one workspace: the application state makes each workspace's stores under one
/// scope. A demo switch hands the bindings the new stores one at a time, so for a moment a controller may
/// hold one of each; what writes to a store waits until they agree.
inline bool sameWorkspace(const QObject* a, const QObject* b)
{
    return a && b && a->parent() == b->parent();
}

} // namespace pelmora
