#pragma once

#include "storage/storage_worker.h"

#include "wait_for.h"

#include <QTemporaryDir>
#include <QThreadPool>

namespace pelmora::testing {

/// Ends the storage threads' work still on its way (a step on a storage thread, the next one it posts to
/// the loop), so that a write started by a test lands before the test's folder goes.
inline void finishStorageWork()
{
    do {
        storageThreadPool()->waitForDone();
        drainEvents();
    } while (storageThreadPool()->activeThreadCount() > 0);
}

/// A test's temporary data folder. Before it is removed, the storage work still on its way ends: a
/// settings write that lands after the removal would make the folder again and leave it behind, and one
/// that holds its lock would reach into the next test.
class DataFolder : public QTemporaryDir {
public:
    DataFolder() = default;
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
    ~DataFolder() { finishStorageWork(); }
};

} // namespace pelmora::testing
