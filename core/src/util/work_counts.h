#pragma once

#include <cstdint>

namespace pelmora {

/// What the process has done to its files and its lists since it started, counted as it happens, so
/// that what one action costs can be read as the difference of two snapshots: a publish must do the same
/// amount of each whether the library holds ten posts or twenty thousand.
struct WorkCounts {
    /// Waits for storage to make data durable (fsync, fdatasync), folders included.
    std::int64_t durableSyncs = 0;
    /// Bytes read whole from files, and the number of such reads.
    std::int64_t bytesRead = 0;
    std::int64_t fileReads = 0;
    /// Bytes written or appended to files.
    std::int64_t bytesWritten = 0;
    /// Rows visited one by one: lists of the stored posts sorted, taken, filtered or compared, and the
    /// rows of the lists the screens show compared with their new forms.
    std::int64_t rowsWalked = 0;

    WorkCounts operator-(const WorkCounts& earlier) const;
};

/// The counts so far. Safe from any thread.
WorkCounts workCounts();

namespace counting {
void durableSync();
void fileRead(std::int64_t bytes);
void fileWritten(std::int64_t bytes);
void rowsWalked(std::int64_t rows);
} // namespace counting

} // namespace pelmora
