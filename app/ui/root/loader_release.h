#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Deletes what a Loader lets go at the next turn of the event loop. A Loader leaves the item it replaces
/// to deferred deletion, which waits until the event loop that ran the swap gets control back: when the
/// swap happens in a handler that keeps the loop going itself (a workspace switch driven from a handler, a
/// nested loop), the whole shell of the workspace left, with its pages, would stay alive while the next
/// one is built, and the heap would grow to hold both. A timer's turn comes in any loop.
class LoaderRelease : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The Loader (or any object with an `item` property and its change signal) whose old items go.
    Q_PROPERTY(QObject* loader READ loader WRITE setLoader NOTIFY loaderChanged)

public:
    explicit LoaderRelease(QObject* parent = nullptr);

    QObject* loader() const { return m_loader; }
    void setLoader(QObject* loader);

Q_SIGNALS:
    void loaderChanged();

private Q_SLOTS:
    void itemSwapped();

private:
    QObject* loaderItem() const;

    QPointer<QObject> m_loader;
    QPointer<QObject> m_item;
    QMetaObject::Connection m_watch;
};

} // namespace pelmora
