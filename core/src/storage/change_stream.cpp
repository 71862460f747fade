/*
 * Queues change events on Qt's event loop.
 */
#include "storage/change_stream.h"

#include <QMetaObject>

namespace pelmora {

void ChangeStream::notify()
{
    // Events queued before closing are still delivered.
    if (m_closed)
        return;
    QMetaObject::invokeMethod(this, &ChangeStream::changed, Qt::QueuedConnection);
}

} // namespace pelmora

#include "moc_change_stream.cpp"
