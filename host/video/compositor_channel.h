#pragma once

#include "job_process.h"

#include "platform/host_channels.h"
#include "util/serial_queue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora::host {

/// The host's side of "pelmora/video" on Linux, on FFmpeg's libraries: probes, still frames and the five
/// kinds of job. Each probe, frame and job runs in a child process of its own (JobProcess) under limits of
/// memory and time, so that a hostile file ends only that child. Jobs run one at a time, in the order asked;
/// each reports "progress"
/// back to the application and can be stopped with "cancel" {"id"} (true when it was running or waiting).
/// A job that fails or is cancelled leaves no file behind. Failure codes: "probe" (the input is not a
/// readable video or sound), "invalid" (arguments it cannot use), "unsupported" (an encoder is missing),
/// "cancelled", "write" (the new file could not be written, as on a full disk) and "failed" (also a child
/// that crashed or outgrew its limits, with a sentence that says which).
class CompositorChannel final : public HostChannel {
public:
    /// `program` is the child that runs each call (by default jobProgramPath()).
    explicit CompositorChannel(QString program = video::jobProgramPath(),
        video::JobLimits reading = video::JobLimits::reading(), video::JobLimits making = video::JobLimits::making());
    /// Ends the children still running and waits for them.
    ~CompositorChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    void setMethodCallHandler(Handler handler) override;

private:
    struct Running {
        qint64 id = 0;
        video::JobProcess* process = nullptr;
    };

    /// Runs one call in a new child; a job's progress goes to the application under its id.
    QCoro::Task<QVariant> runChild(
        QString method, QVariantMap arguments, video::JobLimits limits, std::optional<qint64> job);
    QCoro::Task<QVariant> runJob(qint64 id, QString method, QVariantMap arguments);
    QCoro::Task<QVariant> runQueued(qint64 id, QString method, QVariantMap arguments);
    std::function<QCoro::Task<QVariant>()> turnOf(qint64 id, QString method, QVariantMap arguments);
    bool cancel(qint64 id);
    void reportProgress(qint64 id, double fraction);

    QString m_program;
    video::JobLimits m_reading;
    video::JobLimits m_making;
    Handler m_handler;
    SerialQueue m_queue;
    std::optional<Running> m_running;
    /// The children running now, to end with the channel.
    QSet<video::JobProcess*> m_children;
    /// Cleared when the channel goes: a call that resumes later finds it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    /// Jobs cancelled while still waiting for their turn.
    QSet<qint64> m_cancelledWaiting;
    QSet<qint64> m_waiting;
};

} // namespace pelmora::host

/// Made by libpelmora_video.so, the module that holds the compositor and links FFmpeg: a new channel, which
/// the caller owns. The host loads the module at the first call that needs it (VideoChannel).
extern "C" pelmora::HostChannel* pelmora_make_video_channel();
/// The same with other limits for its children.
extern "C" pelmora::HostChannel* pelmora_make_limited_video_channel(
    const pelmora::host::video::JobLimits* reading, const pelmora::host::video::JobLimits* making);
/// The child's side, which pelmora_video_job runs: one call read from standard input, its answer written to
/// standard output. Returns the process's exit status.
extern "C" int pelmora_serve_video_job();
