/*
 * Keeps callbacks by token and runs them in token order on the first complete(). Awaiting uses the
 * same map: the awaiter registers a callback that posts the coroutine's resumption to the event
 * loop.
 */
#include "util/completion.h"

#include <QCoreApplication>
#include <QTimer>

namespace pelmora {

Completion::~Completion() = default;

void Completion::complete()
{
    if (m_completed)
        return;
    m_completed = true;
    // Moved out first, so callbacks may register or remove others without disturbing the loop;
    // with the flag already set, new ones run at once.
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto& [token, callback] : callbacks)
        callback();
}

Completion::Token Completion::onComplete(std::function<void()> callback)
{
    if (m_completed) {
        callback();
        // Tokens start at 1, so removing 0 erases nothing.
        return 0;
    }
    const Token token = m_nextToken++;
    m_callbacks.emplace(token, std::move(callback));
    return token;
}

void Completion::removeCallback(Token token)
{
    m_callbacks.erase(token);
}

struct Completion::Awaiter {
    Completion* completion;
    bool await_ready() const noexcept { return completion->m_completed; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        completion->onComplete([handle] {
            // Resume from the loop, not from inside complete().
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
        });
    }
    void await_resume() const noexcept { }
};

QCoro::Task<void> Completion::wait()
{
    co_await Awaiter { this };
}

} // namespace pelmora
