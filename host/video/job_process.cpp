#include "job_process.h"

#include "av_support.h"

#include "platform/host_channels.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <limits>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PELMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORA_ADDRESS_SANITIZER 1
#endif
#endif

namespace pelmora::host::video {

namespace {

using namespace std::chrono_literals;

constexpr qint64 mebibyte = 1024 * 1024;
/// The largest call or answer the two sides hand over: a still frame's PNG or a caption picture.
constexpr quint32 largestMessage = 512 * mebibyte;
/// How long a child told to stop may take to remove its file and end.
constexpr auto cancelGrace = 10s;

// What the child writes: its progress, its answer or its failure.
constexpr quint8 progressMessage = 'p';
constexpr quint8 answerMessage = 'a';
constexpr quint8 failureMessage = 'e';
// What the parent writes after the call: stop.
constexpr char cancelByte = 'c';

QByteArray framed(const QByteArray& payload)
{
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream << quint32(payload.size());
    return frame + payload;
}

/// Takes one whole frame off the front of `buffer`; false while it is not all there yet. A length beyond any
/// answer's leaves `broken` set.
bool takeFrame(QByteArray& buffer, QByteArray& payload, bool& broken)
{
    if (buffer.size() < 4)
        return false;
    quint32 length = 0;
    QDataStream header(buffer.left(4));
    header >> length;
    broken = length > largestMessage;
    if (broken || buffer.size() < qsizetype(4 + length))
        return false;
    payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

bool readExactly(int fd, char* into, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t step = ::read(fd, into + done, size_t(size - done));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        done += step;
    }
    return true;
}

void setLimit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit current {};
    if (getrlimit(resource, &current) != 0)
        return;
    // Never above what this process may use itself.
    rlimit wanted { std::min(soft, current.rlim_max), std::min(hard, current.rlim_max) };
    setrlimit(resource, &wanted);
}

QString stoppedMessage(const char* why)
{
    return QStringLiteral("PELMORA stopped working on this video: %1").arg(QLatin1String(why));
}

} // namespace

QString jobProgramPath()
{
    // Installed or built, the program sits beside this module.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&jobProgramPath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(QStringLiteral("pelmora_video_job"));
}

JobProcess::JobProcess(QString program, JobLimits limits)
    : m_program(std::move(program))
    , m_limits(limits)
{ }

JobProcess::~JobProcess()
{
    abandon();
}

void JobProcess::abandon()
{
    m_process.disconnect();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(-1);
    removeUnfinishedOutput();
}

void JobProcess::cancel()
{
    if (m_process.state() != QProcess::Running || m_cancelled)
        return;
    m_cancelled = true;
    m_process.write(&cancelByte, 1);
    QTimer::singleShot(cancelGrace, &m_process, [this] { m_process.kill(); });
}

QCoro::Task<QVariant> JobProcess::run(QString method, QVariantMap arguments, std::function<void(double)> progress)
{
    m_progress = std::move(progress);
    m_outputPath = arguments.value(QStringLiteral("outputPath")).toString();
    if (!QFileInfo(m_program).isExecutable())
        throw HostChannelError(job_codes::unsupported,
            QStringLiteral("The video compositor's program %1 is missing.").arg(QDir::toNativeSeparators(m_program)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each thread's own heap would reserve address space that the limit counts.
    environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
    const rlim_t cpu = rlim_t(m_limits.cpu.count());
#ifdef PELMORA_ADDRESS_SANITIZER
    // The sanitizer reserves terabytes of address space for its shadow; it watches the resident size itself.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        sanitizer += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        sanitizer + QStringLiteral("hard_rss_limit_mb=%1").arg(std::max<qint64>(1, m_limits.memoryBytes / mebibyte)));
    const rlim_t memory = RLIM_INFINITY;
#else
    const rlim_t memory = rlim_t(m_limits.memoryBytes);
#endif
    m_process.setProcessEnvironment(environment);
    m_process.setChildProcessModifier([memory, cpu] {
        // The child ends with the application, and takes no more than its share.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (memory != RLIM_INFINITY)
            setLimit(RLIMIT_AS, memory, memory);
        // The soft limit sends SIGXCPU, which ends the child; the hard one is the kernel's SIGKILL.
        setLimit(RLIMIT_CPU, cpu, cpu + 5);
        setLimit(RLIMIT_CORE, 0, 0);
    });
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readAnswers(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { readErrors(); });
    m_process.start(m_program, { QStringLiteral("--worker") });
    if (!m_process.waitForStarted(-1))
        throw HostChannelError(job_codes::unsupported,
            QStringLiteral("The video compositor's program %1 could not be started: %2")
                .arg(QDir::toNativeSeparators(m_program), m_process.errorString()));

    QByteArray call;
    QDataStream writing(&call, QIODevice::WriteOnly);
    writing << method << arguments;
    m_process.write(framed(call));
    QTimer wall;
    wall.setSingleShot(true);
    QObject::connect(&wall, &QTimer::timeout, &m_process, [this] {
        m_outOfTime = true;
        m_process.kill();
    });
    wall.start(m_limits.wall);
    co_await qCoro(&m_process, &QProcess::finished);
    wall.stop();
    readAnswers();
    readErrors();
    if (m_answer)
        co_return *m_answer;
    removeUnfinishedOutput();
    if (m_failure)
        throw HostChannelError(m_failure->first, m_failure->second);
    failWithoutAnswer();
}

void JobProcess::readAnswers()
{
    m_answers += m_process.readAllStandardOutput();
    QByteArray payload;
    bool broken = false;
    while (!m_answer && !m_failure && takeFrame(m_answers, payload, broken)) {
        QDataStream stream(payload);
        quint8 kind = 0;
        stream >> kind;
        if (kind == progressMessage) {
            double fraction = 0;
            stream >> fraction;
            if (m_progress && !m_answer && !m_failure)
                m_progress(fraction);
        } else if (kind == answerMessage) {
            QVariant answer;
            stream >> answer;
            m_answer = answer;
        } else if (kind == failureMessage) {
            QString code;
            QString message;
            stream >> code >> message;
            m_failure = std::pair(code, message);
        }
    }
    // A child that writes what no child writes is ended, and its call fails as one that crashed.
    if (broken) {
        m_answers.clear();
        m_process.kill();
    }
}

void JobProcess::readErrors()
{
    constexpr qsizetype kept = 1024;
    const QByteArray chunk = m_process.readAllStandardError();
    // The sanitizer's report of its limit comes first; the map of the memory it prints after is not kept.
    if (QByteArray(m_errorsTail + chunk).contains("rss limit exhausted"))
        m_outOfMemory = true;
    m_errorsTail = chunk.right(64);
    if (m_errors.size() < kept)
        m_errors += chunk.left(kept - m_errors.size());
}

void JobProcess::removeUnfinishedOutput() const
{
    // What OutputMedia writes first, beside the file it makes: "NAME.<12 characters>.part".
    if (m_outputPath.isEmpty())
        return;
    const QFileInfo output(m_outputPath);
    QDir folder = output.absoluteDir();
    const QStringList parts
        = folder.entryList({ output.fileName() + QStringLiteral(".????????????.part") }, QDir::Files | QDir::Hidden);
    for (const QString& part : parts)
        folder.remove(part);
}

void JobProcess::failWithoutAnswer() const
{
    if (!m_errors.isEmpty())
        qWarning("The video job ended without an answer: %s", m_errors.constData());
    const bool crashed = m_process.exitStatus() == QProcess::CrashExit;
    if (m_cancelled)
        throw HostChannelError(job_codes::cancelled, QStringLiteral("The video was cancelled."));
    if (m_outOfTime || (crashed && m_process.exitCode() == SIGXCPU))
        throw HostChannelError(job_codes::failed, stoppedMessage("it took far longer than a video should."));
    if (m_outOfMemory)
        throw HostChannelError(job_codes::failed, stoppedMessage("it needed far more memory than a video should."));
    throw HostChannelError(job_codes::failed, stoppedMessage("the work ended unexpectedly."));
}

int serveOneJob(const JobRunner& run)
{
    // FFmpeg and Qt write to standard output only by mistake; the answers keep it to themselves.
    const int answers = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    const auto send = [answers](quint8 kind, const auto&... values) {
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << kind;
        (stream << ... << values);
        writeAll(answers, framed(payload));
    };

    char header[4];
    if (answers < 0 || !readExactly(STDIN_FILENO, header, 4))
        return 2;
    quint32 length = 0;
    QDataStream size(QByteArray(header, 4));
    size >> length;
    if (length > largestMessage)
        return 2;
    QByteArray call(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(STDIN_FILENO, call.data(), call.size()))
        return 2;
    QString method;
    QVariantMap arguments;
    QDataStream reading(call);
    reading >> method >> arguments;

    // Told to stop, or left alone by the application: the job stops at its next step.
    static std::atomic<bool> cancelled { false };
    std::thread([] {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) == 1) {
            if (byte == cancelByte)
                break;
        }
        cancelled.store(true);
    }).detach();

    double last = -1;
    const std::function<void(double)> progress = [&](double fraction) {
        if (fraction < 1.0 && fraction - last < 0.01)
            return;
        last = fraction;
        send(progressMessage, fraction);
    };
    try {
        send(answerMessage, run(method, arguments, cancelled, progress));
    } catch (const VideoJobError& error) {
        send(failureMessage, error.code(), error.message());
    } catch (const HostChannelError& error) {
        send(failureMessage, error.code(), error.hostMessage().value_or(error.code()));
    } catch (const std::bad_alloc&) {
        send(failureMessage, job_codes::failed, QStringLiteral("There was not enough memory."));
    } catch (const std::exception&) {
        send(failureMessage, job_codes::failed, QStringLiteral("The file could not be made."));
    }
    return 0;
}

} // namespace pelmora::host::video
