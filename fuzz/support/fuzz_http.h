#pragma once

// The harnesses of network answers: a scripted server that answers each request with the next answer cut
// from the fuzz input, a client over it on virtual time (a pause ends at once, a time limit only when
// nothing else is left to run), and a runner that tells a refusal (an exception of ours) from a bug.
//
// The input is a list of answers separated by the byte 0x1E. An answer that starts with "#" has a head:
// "#<status>" on the first line, then "name: value" lines up to an empty line, then the body; any other
// answer is a body with status 200. A request past the last answer gets a 404 without a body.

#include "fuzz_support.h"

#include "adapters/adapter_context.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "util/logger.h"

#include "http/scripted_transport.h"
#include "virtual_time.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora::fuzz {

inline constexpr char answerSeparator = '\x1e';

inline testing::ScriptedTransport::Step answerOf(const QByteArray& piece)
{
    testing::ScriptedTransport::Step step;
    if (!piece.startsWith('#')) {
        step.body = piece;
        return step;
    }
    qsizetype at = piece.indexOf('\n');
    const QByteArray statusLine = piece.mid(1, at < 0 ? -1 : at - 1).trimmed();
    bool ok = false;
    const int status = statusLine.toInt(&ok);
    step.status = ok && status >= 100 && status <= 599 ? status : 200;
    if (at < 0)
        return step;
    ++at;
    while (at < piece.size()) {
        const qsizetype end = piece.indexOf('\n', at);
        const QByteArray line = piece.mid(at, end < 0 ? -1 : end - at);
        at = end < 0 ? piece.size() : end + 1;
        if (line.trimmed().isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        step.headers.append(
            { QString::fromLatin1(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed()) });
    }
    step.body = piece.mid(at);
    return step;
}

inline QList<testing::ScriptedTransport::Step> answersOf(const std::uint8_t* data, std::size_t size)
{
    QList<testing::ScriptedTransport::Step> out;
    for (const QByteArray& piece : piecesOf(data, size, answerSeparator))
        out.append(answerOf(piece));
    return out;
}

/// The first answer as the client would hand it back, for the readers that take a response.
inline PelmoraResponse responseOf(const testing::ScriptedTransport::Step& step, const QUrl& uri)
{
    PelmoraResponse response;
    response.statusCode = step.status;
    for (const auto& [name, value] : step.headers) {
        const QString key = name.toLower();
        response.headers[key] = response.headers.contains(key) ? response.headers[key] + u", " + value : value;
    }
    response.bodyBytes = step.body;
    response.uri = uri;
    return response;
}

/// One scripted server and the client and adapter context over it; make one per call, so that every call
/// reads the answers from the first.
class ScriptedServer {
public:
    explicit ScriptedServer(QList<testing::ScriptedTransport::Step> answers)
        : m_answers(std::move(answers))
    {
        application();
        time.endWaitsUpTo(PelmoraHttp::longestHonouredWait);
        transport
            = std::make_shared<testing::ScriptedTransport>([answers = m_answers](const TransportRequest&, int index) {
                  if (index < answers.size())
                      return answers[index];
                  testing::ScriptedTransport::Step missing;
                  missing.status = 404;
                  return missing;
              });
        HttpClientSetup setup;
        setup.transport = transport;
        setup.delay = time.delay();
        setup.clock = time.clock();
        setup.logger = quietLogger();
        http = std::make_shared<PelmoraHttp>(std::move(setup));
    }
    ~ScriptedServer()
    {
        // The losers of races end on their own once their waits end.
        time.flush();
        testing::settle();
        context.reset();
        http.reset();
        testing::settle();
    }

    /// A logger on the discarding sink: its records are not even redacted, where a sink of ours that
    /// drops them would have each redacted first (a tenth of an answer harness's time).
    static Logger quietLogger() { return Logger(QStringLiteral("fuzz")); }

    AdapterContext& adapterContext()
    {
        if (!context) {
            AdapterContextOptions options;
            options.clock = time.clock();
            options.log = quietLogger();
            options.networkName = QStringLiteral("the network");
            context = std::make_shared<AdapterContext>(
                nullptr, http, MediaHostPtr {}, StatusCallback {},
                [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArrayLiteral("GIF89a"); },
                std::move(options));
        }
        return *context;
    }

    /// The task's value, or none when it ended with an exception of ours (a refusal of the answer, a
    /// failure the server's answer describes). Any other exception is a bug and propagates.
    template<typename T> std::optional<T> run(QCoro::Task<T>&& task)
    {
        try {
            return time.run(std::move(task));
        } catch (const PelmoraException&) {
            return std::nullopt;
        }
    }
    /// The same for a task without a value: true when it ended without an exception of ours.
    bool runVoid(QCoro::Task<void>&& task)
    {
        try {
            time.run(std::move(task));
            return true;
        } catch (const PelmoraException&) {
            return false;
        }
    }

    testing::VirtualTime time;
    std::shared_ptr<testing::ScriptedTransport> transport;
    std::shared_ptr<PelmoraHttp> http;
    std::shared_ptr<AdapterContext> context;

private:
    QList<testing::ScriptedTransport::Step> m_answers;
};

} // namespace pelmora::fuzz
