#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pelmora {

/// A one-shot event without a value: open when made, completed at most once, for good.
///
/// Callers either await it (`co_await completion.wait()`) or register a callback that runs when it completes
/// (the race helper does this, so that nothing stays suspended on an event that never comes). Awaiting
/// coroutines are resumed from the event loop, never from inside `complete`, so that whoever completes it
/// (a button handler, a timer) is not re-entered by the code that was waiting.
class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion();

    bool isCompleted() const { return m_completed; }

    /// Completes the event; a second call does nothing.
    void complete();

    using Token = std::uint64_t;
    /// Runs `callback` once when the event completes (at once when it already has). The token removes it.
    Token onComplete(std::function<void()> callback);
    void removeCallback(Token token);

    /// Completes when the event completes.
    QCoro::Task<void> wait();

private:
    struct Awaiter;

    bool m_completed = false;
    Token m_nextToken = 1;
    std::map<Token, std::function<void()>> m_callbacks;
};

} // namespace pelmora
