#include "storage/storage_worker.h"

#include "wait_for.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::hangLimit;
using testing::waitForTask;

// What a job captures, whose destruction waits until the waiter has been given the job's result: destroyed
// before the job is reported done, it would wait in vain.
struct HeldUntilResumed {
    std::shared_ptr<QSemaphore> resumed;
    std::shared_ptr<std::atomic<int>> seen; // 1: the waiter had its result first; 2: it had not

    HeldUntilResumed(std::shared_ptr<QSemaphore> r, std::shared_ptr<std::atomic<int>> s)
        : resumed(std::move(r))
        , seen(std::move(s))
    { }
    HeldUntilResumed(const HeldUntilResumed&) = default;
    HeldUntilResumed(HeldUntilResumed&&) = default;
    ~HeldUntilResumed()
    {
        if (resumed) // not a copy moved from
            seen->store(resumed->tryAcquire(1, int(hangLimit.count())) ? 1 : 2);
    }
};

TEST(StorageJob, IsReportedDoneBeforeWhatItCapturedIsDestroyed)
{
    for (const bool throws : { false, true }) {
        SCOPED_TRACE(throws ? "a job that throws" : "a job that returns");
        auto resumed = std::make_shared<QSemaphore>();
        auto seen = std::make_shared<std::atomic<int>>(0);
        StorageJob<int> job([held = HeldUntilResumed(resumed, seen), throws] {
            if (throws)
                throw std::runtime_error("failed");
            return 7;
        });
        if (throws)
            EXPECT_THROW(waitForTask(job.result()), std::runtime_error);
        else
            EXPECT_EQ(waitForTask(job.result()), 7);
        resumed->release();
        storageThreadPool()->waitForDone();
        EXPECT_EQ(seen->load(), 1);
    }
}

TEST(StorageJob, GivesWhatItsJobReturnedAndDestroysItsCaptures)
{
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = alive;
    StorageJob<QByteArray> job([held = std::move(alive)] { return QByteArray("made"); });
    EXPECT_EQ(waitForTask(job.result()), QByteArray("made"));
    storageThreadPool()->waitForDone();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace pelmora
