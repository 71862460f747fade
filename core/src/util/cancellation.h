#pragma once

// The run's cancellation and pause signals. They sit beside the race helper so that every layer that waits
// (the HTTP client as much as the publishing engine) can race its waits against a run's cancellation.

#include "util/completion.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>

namespace pelmora {

/// A call stopped because its run was cancelled.
class OperationCancelledException : public PelmoraException {
public:
    explicit OperationCancelledException(bool notDelivered = false)
        : PelmoraException(QStringLiteral("The operation was cancelled"))
        , m_notDelivered(notDelivered)
    { }

    /// True when the request certainly did not reach the server complete (its body was not all handed to the
    /// connection, or nothing was sent at all).
    bool notDelivered() const noexcept { return m_notDelivered; }

private:
    bool m_notDelivered;
};

/// Whether the failure is a cancelled run's.
bool isCancellation(const std::exception_ptr& error);

/// A one-shot cancellation of a publish run: open when made, cancelled once and for good.
class CancellationSignal {
public:
    CancellationSignal() = default;
    CancellationSignal(const CancellationSignal&) = delete;
    CancellationSignal& operator=(const CancellationSignal&) = delete;

    bool isCancelled() const { return m_completion.isCompleted(); }
    /// Cancels the run; a second call does nothing.
    void cancel() { m_completion.complete(); }
    /// Throws OperationCancelledException (nothing-delivered unset) once cancelled.
    void throwIfCancelled() const;

    /// Completes when `cancel` is called; waits that must end early race against it.
    Completion& completion() { return m_completion; }
    /// Completes when the run is cancelled.
    QCoro::Task<void> cancelled() { return m_completion.wait(); }

private:
    Completion m_completion;
};

using CancellationSignalPtr = std::shared_ptr<CancellationSignal>;

/// Holds a run before it creates anything new; released any number of times.
class PublishPauseSignal {
public:
    PublishPauseSignal() = default;
    PublishPauseSignal(const PublishPauseSignal&) = delete;
    PublishPauseSignal& operator=(const PublishPauseSignal&) = delete;

    bool isPaused() const { return m_pause != nullptr; }
    /// Opens a pause; while one is open it stays the same.
    void pause();
    /// Completes the open pause, if any, and clears it, so the next `pause` opens a new one.
    void resume();

    /// The open pause (completes on `resume`), or none when the run is not paused. Waiters hold it by
    /// shared ownership, so a resume that clears it does not pull it from under them.
    std::shared_ptr<Completion> openPause() const { return m_pause; }

    /// Waits while a pause is open: until it is resumed or, when a signal is given, until the run is
    /// cancelled, whichever comes first; then checks the cancellation.
    QCoro::Task<void> waitWhilePaused(std::shared_ptr<CancellationSignal> cancellation) const;

private:
    std::shared_ptr<Completion> m_pause;
};

using PublishPauseSignalPtr = std::shared_ptr<PublishPauseSignal>;

} // namespace pelmora
