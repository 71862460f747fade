#pragma once

// The far end of the upload benchmarks: an HTTP server on 127.0.0.1, on a thread of its own as a real server
// would be, that discards each request's body and answers 204. Its thread's CPU time can be read, so that a
// benchmark can leave the server's share out of the process's CPU time.

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace pelmora::bench {

/// The whole HTTP answer to a request, from the request's head (its request line and headers) and the
/// server's port.
using SinkAnswer = std::function<QByteArray(const QByteArray& head, quint16 port)>;

/// Reads each request, discards its body and answers 204 once Content-Length bytes arrived (or the answer
/// it was given).
class SinkServer : public QObject {
public:
    explicit SinkServer(QByteArray answer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")
        : m_answer([fixed = std::move(answer)](const QByteArray&, quint16) { return fixed; })
    { }
    explicit SinkServer(SinkAnswer answer)
        : m_answer(std::move(answer))
    { }
    void start()
    {
        m_server = new QTcpServer(this); // made on the server's own thread
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server->nextPendingConnection()) {
                auto state = std::make_shared<std::pair<QByteArray, qint64>>(QByteArray(), -1);
                QObject::connect(s, &QIODevice::readyRead, s, [this, s, state] {
                    auto& [head, remaining] = *state;
                    if (remaining < 0) {
                        head += s->read(8192);
                        const qsizetype end = head.indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        // The header itself, not one whose name ends in it (X-Upload-Content-Length).
                        const QByteArray name = "\r\ncontent-length:";
                        const qsizetype at = head.left(end).toLower().indexOf(name);
                        const qsizetype eol = head.indexOf("\r\n", at + name.size());
                        remaining
                            = at < 0 ? 0 : head.mid(at + name.size(), eol - at - name.size()).trimmed().toLongLong();
                        remaining -= head.size() - (end + 4);
                        head.truncate(end + 4);
                    }
                    remaining -= s->skip(s->bytesAvailable());
                    if (remaining <= 0) {
                        s->write(m_answer(head, m_server->serverPort()));
                        head.clear();
                        remaining = -1;
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server->serverPort(); }

private:
    SinkAnswer m_answer;
    QTcpServer* m_server = nullptr;
};

inline std::chrono::nanoseconds cpuTimeOf(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

/// CPU time of the whole process, every thread.
inline std::chrono::nanoseconds processCpuTime()
{
    return cpuTimeOf(CLOCK_PROCESS_CPUTIME_ID);
}

/// CPU time of the calling thread.
inline std::chrono::nanoseconds threadCpuTime()
{
    return cpuTimeOf(CLOCK_THREAD_CPUTIME_ID);
}

/// A SinkServer running on its own thread.
class LoopbackSink {
public:
    /// `answer`: the whole HTTP answer to every request; none for 204 No Content.
    explicit LoopbackSink(std::optional<QByteArray> answer = std::nullopt)
        : LoopbackSink(answer ? new SinkServer(*answer) : new SinkServer)
    { }
    /// `answer`: the answer to each request, made from the request's head.
    explicit LoopbackSink(SinkAnswer answer)
        : LoopbackSink(new SinkServer(std::move(answer)))
    { }

private:
    explicit LoopbackSink(SinkServer* server)
        : m_server(server)
    {
        m_thread.start();
        m_server->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_server,
            [this] {
                m_server->start();
                m_port = m_server->port();
                pthread_getcpuclockid(pthread_self(), &m_clock);
            },
            Qt::BlockingQueuedConnection);
    }

public:
    ~LoopbackSink()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    LoopbackSink(const LoopbackSink&) = delete;
    LoopbackSink& operator=(const LoopbackSink&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(m_port)); }
    /// CPU time the server's thread has used so far.
    std::chrono::nanoseconds cpuTime() const { return cpuTimeOf(m_clock); }

private:
    QThread m_thread;
    SinkServer* m_server = nullptr;
    quint16 m_port = 0;
    clockid_t m_clock = CLOCK_PROCESS_CPUTIME_ID;
};

/// The one server of a benchmark process, started on first use.
inline LoopbackSink& loopbackSink()
{
    static LoopbackSink instance;
    return instance;
}

/// `size` bytes of a fixed pattern: an upload's body.
inline QByteArray patternedBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31);
    return bytes;
}

/// The resident size of this process, in bytes.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

/// Runs the loop until `done`, sampling the resident size; gives the peak above the size at the start.
inline qint64 runSampling(const std::function<bool()>& done)
{
    const qint64 before = residentBytes();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
    sampler.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    peak = std::max(peak, residentBytes());
    return peak - before;
}

} // namespace pelmora::bench
