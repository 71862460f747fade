/*
 * Keeps five process-wide totals of file and list work in relaxed atomics. The functions in
 * `counting` add to them, `workCounts()` copies them into a snapshot, and subtracting an earlier
 * snapshot from a later one gives the work done in between.
 */
#include "util/work_counts.h"

#include <atomic>

namespace pelmora {

namespace {

// Relaxed: the counts are read as totals after the work, never to order it.
std::atomic<std::int64_t> syncs { 0 };
std::atomic<std::int64_t> readBytes { 0 };
std::atomic<std::int64_t> reads { 0 };
std::atomic<std::int64_t> writtenBytes { 0 };
std::atomic<std::int64_t> walked { 0 };

} // namespace

WorkCounts WorkCounts::operator-(const WorkCounts& earlier) const
{
    return { durableSyncs - earlier.durableSyncs, bytesRead - earlier.bytesRead, fileReads - earlier.fileReads,
        bytesWritten - earlier.bytesWritten, rowsWalked - earlier.rowsWalked };
}

WorkCounts workCounts()
{
    // Five separate loads: a snapshot taken while another thread counts can hold a read without
    // its bytes. The braces fill by position, so keep the order of the struct's fields.
    return { syncs.load(std::memory_order_relaxed), readBytes.load(std::memory_order_relaxed),
        reads.load(std::memory_order_relaxed), writtenBytes.load(std::memory_order_relaxed),
        walked.load(std::memory_order_relaxed) };
}

namespace counting {

void durableSync()
{
    syncs.fetch_add(1, std::memory_order_relaxed);
}

void fileRead(std::int64_t bytes)
{
    reads.fetch_add(1, std::memory_order_relaxed);
    readBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void fileWritten(std::int64_t bytes)
{
    writtenBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void rowsWalked(std::int64_t rows)
{
    walked.fetch_add(rows, std::memory_order_relaxed);
}

} // namespace counting

} // namespace pelmora
