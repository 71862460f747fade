#pragma once

#include "util/delay.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pelmora {

/// Calls a function every period on the given delay until stopped or destroyed; nothing is called after
/// that, even when a wait ends later.
class Periodic {
public:
    Periodic(std::chrono::milliseconds period, std::function<void()> onTick, Delay delay = {});
    ~Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    void start();
    void stop();
    bool running() const;
    std::chrono::milliseconds period() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
