#pragma once

#include "platform/host_channels.h"
#include "util/serial_queue.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace pelmora::host {

namespace video {
struct JobControl;
}

/// The host's side of "pelmora/video" on Linux, on FFmpeg's libraries: probes, still frames and the five
/// kinds of job. Jobs run one at a time, in the order asked, on a worker thread; each reports "progress"
/// back to the application and can be stopped with "cancel" {"id"} (true when it was running or waiting).
/// A job that fails or is cancelled leaves no file behind. Failure codes: "probe" (the input is not a
/// readable video or sound), "invalid" (arguments it cannot use), "unsupported" (an encoder is missing),
/// "cancelled", "write" (the new file could not be written, as on a full disk) and "failed".
class CompositorChannel final : public HostChannel {
public:
    CompositorChannel();
    /// Stops a running job and waits for its thread.
    ~CompositorChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    void setMethodCallHandler(Handler handler) override;

private:
    struct Running {
        qint64 id = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    /// A job's work on the worker thread: told when to stop and where to report progress.
    using Work = std::function<void(const std::atomic<bool>& cancelled, std::function<void(double)> progress)>;
    /// Shared rather than moved: the work passes through the queue, a coroutine frame and a worker thread.
    using SharedWork = std::shared_ptr<const Work>;

    QCoro::Task<QVariant> runJob(qint64 id, SharedWork work);
    QCoro::Task<QVariant> runQueued(qint64 id, SharedWork work);
    std::function<QCoro::Task<QVariant>()> turnOf(qint64 id, SharedWork work);
    static SharedWork workOf(std::function<void(const video::JobControl&)> job);
    std::function<void(double)> progressReporter(qint64 id);
    bool cancel(qint64 id);
    void reportProgress(qint64 id, double fraction);

    QObject m_context;
    Handler m_handler;
    SerialQueue m_queue;
    std::optional<Running> m_running;
    QFuture<void> m_work;
    /// Jobs cancelled while still waiting for their turn.
    QSet<qint64> m_cancelledWaiting;
    QSet<qint64> m_waiting;
};

} // namespace pelmora::host

/// Made by libpelmora_video.so, the module that holds the compositor and links FFmpeg: a new channel, which
/// the caller owns. The host loads the module at the first call that needs it (VideoChannel).
extern "C" pelmora::HostChannel* pelmora_make_video_channel();
