#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace pelmora::host::video {

/// What one child process running a compositor call may use before it is stopped.
struct JobLimits {
    /// Its address space (its resident memory in a build with the address sanitizer, whose shadow memory
    /// takes more address space than any limit would leave).
    qint64 memoryBytes = 0;
    /// The processor time of all its threads together.
    std::chrono::seconds cpu { 0 };
    /// The time from its start to its end.
    std::chrono::milliseconds wall { 0 };

    /// For a probe or a still frame: a few megabytes of a file are read and one picture decoded.
    static JobLimits reading() { return { 4096LL << 20, std::chrono::seconds(30), std::chrono::seconds(60) }; }
    /// For a job that reads a whole video and makes a new file: hours of a long video on a slow computer (a 4K
    /// video shrunk to 1080p reserves about 2 GiB of address space).
    static JobLimits making() { return { 8192LL << 20, std::chrono::hours(8), std::chrono::hours(4) }; }
};

/// The program that runs one call of the compositor (pelmora_video_job), beside the compositor's module.
QString jobProgramPath();

/// One call of the compositor run in a child process under its limits, so that a file that makes FFmpeg
/// loop, eat memory or crash ends only that process. The child is told to stop by `cancel`, and is ended
/// when it outlives its time; whatever it leaves of a new file is removed. Every failure is a
/// HostChannelError with the compositor's codes.
class JobProcess {
public:
    JobProcess(QString program, JobLimits limits);
    /// Ends a child still running and waits for it.
    ~JobProcess();
    JobProcess(const JobProcess&) = delete;
    JobProcess& operator=(const JobProcess&) = delete;

    /// Runs `method` with `arguments` in a new child; `progress` hears the fractions it reports.
    QCoro::Task<QVariant> run(QString method, QVariantMap arguments, std::function<void(double)> progress);
    /// Asks the running child to stop, as a cancelled job does; it is ended if it does not.
    void cancel();
    /// Ends the child now, without telling anyone who awaits it.
    void abandon();

private:
    void readAnswers();
    void readErrors();
    void removeUnfinishedOutput() const;
    [[noreturn]] void failWithoutAnswer() const;

    QString m_program;
    JobLimits m_limits;
    QProcess m_process;
    std::function<void(double)> m_progress;
    QString m_outputPath;
    QByteArray m_answers;
    /// The start of what the child wrote to its errors, for the log.
    QByteArray m_errors;
    QByteArray m_errorsTail;
    std::optional<QVariant> m_answer;
    std::optional<std::pair<QString, QString>> m_failure;
    bool m_cancelled = false;
    bool m_outOfTime = false;
    bool m_outOfMemory = false;
};

/// The child's side: reads one call from standard input, runs it with `run` and writes its progress and
/// answer to standard output. Returns the process's exit status.
using JobRunner = std::function<QVariant(const QString& method, const QVariantMap& arguments,
    const std::atomic<bool>& cancelled, const std::function<void(double)>& progress)>;
int serveOneJob(const JobRunner& run);

} // namespace pelmora::host::video
