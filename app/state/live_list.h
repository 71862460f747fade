#pragma once

#include "storage/change_stream.h"
#include "util/delay.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace pelmora {

/// Drives a live list without knowing its item type: one load at the start and one per change event, in
/// order, each retried every 2 s until it succeeds. See `LiveList`.
class LiveListDriver {
public:
    /// Hands the loaded list on; made by a load that succeeded, called only while the driver lives.
    using Deliver = std::function<void()>;
    /// One attempt: loads and gives what hands the result on, or throws when loading failed.
    using Attempt = std::function<QCoro::Task<Deliver>()>;

    static constexpr std::chrono::milliseconds retryPause { 2000 };

    LiveListDriver(Attempt attempt, ChangeStream& changes, Delay delay, std::function<void()> onEnd);
    ~LiveListDriver();
    LiveListDriver(const LiveListDriver&) = delete;
    LiveListDriver& operator=(const LiveListDriver&) = delete;

    /// The change stream has ended (it was destroyed); the loads it asked for before are still made.
    bool ended() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// The latest whole list of a store, kept current by its change stream.
///
/// A failed load is never reported: the list keeps its previous value (or none yet) and the load is tried
/// again after 2 s through the injected delay, as often as needed. Change events that arrive while a load
/// runs are handled one after the other, each with its own load. The list stops when the change stream
/// ends (`onEnd` runs once its last load was delivered) and when it is destroyed: nothing is delivered
/// after that.
template<typename T> class LiveList {
public:
    using Loader = std::function<QCoro::Task<QList<T>>()>;
    using OnValue = std::function<void(QList<T>)>;

    LiveList(Loader loader, ChangeStream& changes, OnValue onValue, Delay delay = defaultDelay(),
        std::function<void()> onEnd = {})
        : m_driver([loader = std::move(loader), onValue = std::move(onValue)] { return attempt(loader, onValue); },
            changes, std::move(delay), std::move(onEnd))
    { }

    bool ended() const { return m_driver.ended(); }

private:
    // A plain function, so that the loader and the callback live in the coroutine's frame.
    static QCoro::Task<LiveListDriver::Deliver> attempt(Loader loader, OnValue onValue)
    {
        auto load = loader();
        QList<T> list = co_await std::move(load);
        LiveListDriver::Deliver deliver = [onValue = std::move(onValue), list = std::move(list)] { onValue(list); };
        co_return deliver;
    }

    LiveListDriver m_driver;
};

} // namespace pelmora
