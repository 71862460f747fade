#include "storage/storage_worker.h"

#include <QCoreApplication>

#include <malloc.h>

namespace pelmora {

namespace {

void finishStorageWork()
{
    // A file step under way finishes before the application goes, so no document is left half-replaced
    // by a step that was cut off (the document itself is always whole; this spares the temporary).
    storageThreadPool()->waitForDone();
    storageReleasePool()->waitForDone();
}

} // namespace

QThreadPool* storageThreadPool()
{
    // Writes of different documents may run side by side; each document keeps its own order. Never
    // destroyed: jobs may still hold it while static objects go away.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setObjectName(QStringLiteral("storage"));
        if (QCoreApplication::instance())
            qAddPostRoutine(finishStorageWork);
        return p;
    }();
    return pool;
}

QThreadPool* storageReleasePool()
{
    // Never destroyed, as the storage threads are; waited for with them when the application ends.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("storage-release"));
        return p;
    }();
    return pool;
}

void returnFreedPages()
{
    malloc_trim(0);
}

} // namespace pelmora
