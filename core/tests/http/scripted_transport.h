/*
 * Stands in for the network below the HTTP client, so that a test can decide the outcome of each
 * request without a socket. start asks the script for a Step, records the request and hands back
 * an Exchange, which then works through the event loop: it reads a streamed body piece by piece
 * and ends with either the step's failure or its head and body. The byte counts are shared between
 * the transport and its exchanges. Nothing moves on unless the event loop runs.
 */
#pragma once

#include "http/transport.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace pelmora::testing {

/// An in-process transport that answers by a script: per request an answer, or a transport failure of
/// a given kind, after the body has been read through (piece by piece, one loop turn each, like a
/// connection that takes what it is handed).
class ScriptedTransport : public HttpTransport {
public:
    // When failure is set, status, headers and body are not used.
    struct Step {
        int status = 200;
        TextPairs headers;
        QByteArray body;
        std::optional<TransportErrorKind> failure{}; // fail instead of answering
        QString failureText{};
    };
    using Script = std::function<Step(const TransportRequest&, int index)>;

    explicit ScriptedTransport(Script script)
        : m_script(std::move(script))
    {
    }

    std::shared_ptr<TransportExchange> start(TransportRequest request) override
    {
        auto exchange = std::make_shared<Exchange>();
        // Has to come before the move below, which empties request. The index starts at 0 and goes
        // up with each start, so a retry sees the next number.
        exchange->step = m_script(request, m_count++);
        exchange->request = std::move(request);
        // Shared ownership lets an exchange that outlives the transport go on counting.
        exchange->received = m_received;
        exchange->index = m_received->size();
        // A plain body counts as taken at once; a streamed one starts at 0 and grows in feed.
        m_received->push_back(exchange->request.streamedBody ? 0 : exchange->request.body.size());
        requests.push_back(exchange->request);
        Exchange::feed(exchange);
        return exchange;
    }

    std::vector<TransportRequest> requests;
    /// The bytes of each request's body the connection took.
    qint64 bodyLength(std::size_t request) const { return m_received->at(request); }

private:
    struct Exchange : TransportExchange, std::enable_shared_from_this<Exchange> {
        TransportRequest request;
        Step step;
        ExchangeState state;
        std::shared_ptr<std::vector<qint64>> received;
        std::size_t index = 0;

        QCoro::Task<TransportHead> head() override { return state.head(shared_from_this()); }
        QCoro::Task<QByteArray> body() override { return state.body(shared_from_this()); }
        void abort() override
        {
            state.fail(
                std::make_exception_ptr(TransportException(TransportErrorKind::aborted, QStringLiteral("aborted"))));
        }

        static void feed(std::shared_ptr<Exchange> self)
        {
            // The lambda holds self, which keeps the exchange alive until its turn comes even if
            // the caller has dropped it.
            QTimer::singleShot(0, QCoreApplication::instance(), [self] {
                // An abort between two turns ends the state, and the feeding stops here.
                if (self->state.isOver())
                    return;
                // At most 65536 bytes go in one turn, so a body of 100000 bytes needs at least
                // two, and the outcome follows in a later turn.
                if (self->request.streamedBody && !self->request.streamedBody->atEnd()) {
                    char buffer[65536];
                    const qint64 n = self->request.streamedBody->read(buffer, sizeof buffer);
                    (*self->received)[self->index] += std::max<qint64>(n, 0);
                    feed(self);
                    return;
                }
                if (self->step.failure) {
                    self->state.fail(
                        std::make_exception_ptr(TransportException(*self->step.failure, self->step.failureText)));
                    return;
                }
                self->state.setHead(TransportHead{self->step.status, self->step.headers, self->request.url});
                self->state.setBody(self->step.body);
            });
        }
    };

    Script m_script;
    int m_count = 0;
    std::shared_ptr<std::vector<qint64>> m_received = std::make_shared<std::vector<qint64>>();
};

} // namespace pelmora::testing
