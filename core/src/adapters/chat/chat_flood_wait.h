#pragma once

// The one retry a chat send gets when the network asks for a short wait (Telegram's flood wait, Matrix's
// M_LIMIT_EXCEEDED, Discord's 429): longer waits are the engine's to schedule, not the send's to sit out.

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace pelmora {

/// The longest wait a send sits out itself; a wait of exactly this long is still waited.
inline constexpr std::chrono::microseconds chatLongestFloodWait = std::chrono::seconds(10);

/// Runs `send`; when it fails and `floodWait` reads a wait of at most ten seconds from the failure, awaits
/// `wait` with it and runs `send` once more, whose value or failure is the result. Every other failure, and
/// a longer wait, leaves unchanged. `floodWait` takes the failure (std::exception_ptr) and gives an
/// optional std::chrono::microseconds; `wait` takes std::chrono::microseconds and gives an awaitable task
/// (the adapter context's cancellable wait, so that a cancellation during it ends the call).
template<typename Send, typename FloodWait, typename Wait>
auto chatSendWithFloodWait(Send send, FloodWait floodWait, Wait wait) -> std::invoke_result_t<Send&>
{
    std::exception_ptr failure;
    try {
        co_return co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<std::chrono::microseconds> delay = floodWait(failure);
    if (!delay || *delay > chatLongestFloodWait)
        std::rethrow_exception(failure);
    co_await wait(*delay);
    co_return co_await send();
}

} // namespace pelmora
