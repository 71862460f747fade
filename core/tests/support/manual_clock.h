#pragma once

#include "util/logger.h"

#include <chrono>
#include <memory>

namespace pelmora::testing {

/// A clock that stands still until the test moves it. Copies share one time.
class ManualClock {
public:
    explicit ManualClock(DateTime start)
        : m_now(std::make_shared<DateTime>(start))
    { }

    DateTime now() const { return *m_now; }
    void set(DateTime t) { *m_now = t; }
    void advance(std::chrono::microseconds d) { *m_now = m_now->add(d); }

    /// The clock function to inject.
    Clock clock() const
    {
        return [now = m_now] { return *now; };
    }

private:
    std::shared_ptr<DateTime> m_now;
};

} // namespace pelmora::testing
