#pragma once

#include "util/delay.h"

#include <memory>
#include <vector>

namespace pelmora::testing {

/// A delay that returns at once and remembers every wait it was asked for.
class RecordingDelay {
public:
    RecordingDelay()
        : m_waits(std::make_shared<std::vector<std::chrono::milliseconds>>())
    { }

    Delay delay() const
    {
        return [waits = m_waits](std::chrono::milliseconds d) -> QCoro::Task<void> {
            waits->push_back(d);
            co_return;
        };
    }
    const std::vector<std::chrono::milliseconds>& waits() const { return *m_waits; }

private:
    std::shared_ptr<std::vector<std::chrono::milliseconds>> m_waits;
};

} // namespace pelmora::testing
