#pragma once

#include "http/transport.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelmora::testing {

/// A transport that passes everything to another one and tells the test where the client is: when an
/// attempt starts and when the client, its answer's head received, waits for the body. The hooks also keep
/// track of every exchange, so that a test can wait until each request has ended.
class ObservedTransport : public HttpTransport {
public:
    struct Hooks {
        std::function<void(const TransportRequest&)> started;
        std::function<void()> waitingForBody;
        /// A piece of an answer's body arrived (told after the client was).
        std::function<void(qint64)> received;
        std::vector<std::weak_ptr<TransportExchange>> exchanges;

        /// Whether every exchange started with these hooks has ended and been let go (the losers of races
        /// included, which end on their own once aborted).
        bool allEnded() const
        {
            for (const auto& e : exchanges)
                if (!e.expired())
                    return false;
            return true;
        }
    };

    ObservedTransport(std::shared_ptr<HttpTransport> inner, std::shared_ptr<Hooks> hooks)
        : m_inner(std::move(inner))
        , m_hooks(std::move(hooks))
    { }

    std::shared_ptr<TransportExchange> start(TransportRequest request) override
    {
        if (m_hooks->started)
            m_hooks->started(request);
        request.answerReceived = [client = std::move(request.answerReceived), hooks = m_hooks](qint64 n) {
            if (client)
                client(n);
            if (hooks->received)
                hooks->received(n);
        };
        auto inner = m_inner->start(std::move(request));
        m_hooks->exchanges.push_back(inner);
        return std::make_shared<Exchange>(std::move(inner), m_hooks);
    }

    void close() override { m_inner->close(); }

private:
    class Exchange : public TransportExchange {
    public:
        Exchange(std::shared_ptr<TransportExchange> inner, std::shared_ptr<Hooks> hooks)
            : m_inner(std::move(inner))
            , m_hooks(std::move(hooks))
        { }
        QCoro::Task<TransportHead> head() override { return m_inner->head(); }
        QCoro::Task<QByteArray> body() override
        {
            if (m_hooks->waitingForBody)
                m_hooks->waitingForBody();
            return m_inner->body();
        }
        void abort() override { m_inner->abort(); }

    private:
        std::shared_ptr<TransportExchange> m_inner;
        std::shared_ptr<Hooks> m_hooks;
    };

    std::shared_ptr<HttpTransport> m_inner;
    std::shared_ptr<Hooks> m_hooks;
};

} // namespace pelmora::testing
