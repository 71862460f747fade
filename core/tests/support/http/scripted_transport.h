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
/// connection that takes what it is handed). It keeps the transport's rules for answers: the answer limit
/// (refused by a Content-Length of the script, or by the body's size) and the sink of 2xx answers.
class ScriptedTransport : public HttpTransport {
public:
    struct Step {
        int status = 200;
        TextPairs headers;
        QByteArray body;
        std::optional<TransportErrorKind> failure {}; // fail instead of answering
        QString failureText {};
    };
    using Script = std::function<Step(const TransportRequest&, int index)>;

    explicit ScriptedTransport(Script script)
        : m_script(std::move(script))
    { }

    std::shared_ptr<TransportExchange> start(TransportRequest request) override
    {
        auto exchange = std::make_shared<Exchange>();
        exchange->step = m_script(request, m_count++);
        exchange->request = std::move(request);
        requests.push_back(exchange->request);
        bodies.push_back(exchange->received);
        Exchange::feed(exchange);
        return exchange;
    }

    std::vector<TransportRequest> requests;
    /// What each request's streamed body gave, as the connection read it.
    std::vector<std::shared_ptr<QByteArray>> bodies;
    /// The bytes of each request's body the connection took.
    qint64 bodyLength(std::size_t request) const
    {
        return requests.at(request).streamedBody ? bodies.at(request)->size() : requests.at(request).body.size();
    }

private:
    struct Exchange : TransportExchange, std::enable_shared_from_this<Exchange> {
        TransportRequest request;
        Step step;
        std::shared_ptr<QByteArray> received = std::make_shared<QByteArray>();
        ExchangeState state;

        QCoro::Task<TransportHead> head() override { return state.head(shared_from_this()); }
        QCoro::Task<QByteArray> body() override { return state.body(shared_from_this()); }
        void abort() override
        {
            state.fail(
                std::make_exception_ptr(TransportException(TransportErrorKind::aborted, QStringLiteral("aborted"))));
        }

        static void feed(std::shared_ptr<Exchange> self)
        {
            QTimer::singleShot(0, QCoreApplication::instance(), [self] {
                if (self->state.isOver())
                    return;
                if (self->request.streamedBody && !self->request.streamedBody->atEnd()) {
                    char buffer[65536];
                    const qint64 n = self->request.streamedBody->read(buffer, sizeof buffer);
                    if (n > 0)
                        self->received->append(buffer, n);
                    if (n < 0) {
                        // A connection whose body device broke: the upload stops there.
                        self->state.fail(std::make_exception_ptr(
                            TransportException(TransportErrorKind::other, QStringLiteral("body read failed"))));
                        return;
                    }
                    feed(self);
                    return;
                }
                if (self->step.failure) {
                    self->state.fail(
                        std::make_exception_ptr(TransportException(*self->step.failure, self->step.failureText)));
                    return;
                }
                if (const auto limit = self->request.answerLimit) {
                    std::optional<qint64> declared;
                    for (const auto& [name, value] : self->step.headers)
                        if (name.compare(u"content-length", Qt::CaseInsensitive) == 0)
                            declared = value.toLongLong();
                    if (declared && *declared > *limit && self->request.method != "HEAD") {
                        self->state.fail(std::make_exception_ptr(AnswerTooLarge(self->request.url, *limit, declared)));
                        return;
                    }
                    if (self->step.body.size() > *limit) {
                        self->state.fail(std::make_exception_ptr(AnswerTooLarge(self->request.url, *limit)));
                        return;
                    }
                }
                self->state.setHead(TransportHead { self->step.status, self->step.headers, self->request.url });
                const bool success = self->step.status >= 200 && self->step.status <= 299;
                if (success && self->request.answerSink) {
                    self->request.answerSink->write(self->step.body);
                    self->state.setBody({});
                    return;
                }
                self->state.setBody(self->step.body);
            });
        }
    };

    Script m_script;
    int m_count = 0;
};

} // namespace pelmora::testing
