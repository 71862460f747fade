#include "ui/root/loader_release.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QTimer>
#include <QVariant>

namespace pelmora {

LoaderRelease::LoaderRelease(QObject* parent)
    : QObject(parent)
{ }

QObject* LoaderRelease::loaderItem() const
{
    return m_loader ? m_loader->property("item").value<QObject*>() : nullptr;
}

void LoaderRelease::setLoader(QObject* loader)
{
    if (loader == m_loader)
        return;
    disconnect(m_watch);
    m_watch = {};
    m_loader = loader;
    m_item = loaderItem();
    if (loader) {
        const QMetaObject* type = loader->metaObject();
        const QMetaProperty item = type->property(type->indexOfProperty("item"));
        const QMetaMethod swapped = metaObject()->method(metaObject()->indexOfSlot("itemSwapped()"));
        if (item.hasNotifySignal())
            m_watch = connect(loader, item.notifySignal(), this, swapped);
    }
    Q_EMIT loaderChanged();
}

void LoaderRelease::itemSwapped()
{
    const QPointer<QObject> given = m_item;
    m_item = loaderItem();
    if (!given || given == m_item)
        return;
    // Not at once: the swap may come from a handler of the item itself (a button of the old shell that
    // starts the switch), which must return first.
    QTimer::singleShot(0, this, [given] { delete given.data(); });
}

} // namespace pelmora

#include "moc_loader_release.cpp"
