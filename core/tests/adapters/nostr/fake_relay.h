#pragma once

#include "adapters/nostr/nostr_relay.h"
#include "util/json.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace pelmora::testing {

/// A relay connection in the test's hands: records every frame the session writes, lets the test (or a
/// script that answers each frame) push the relay's frames, end the stream or fail writes.
class ScriptedRelay : public RelayConnection {
public:
    std::function<void(ScriptedRelay&, const Json& frame)> onFrame;
    QList<Json> sent;
    bool failSends = false;
    bool closedByClient = false;
    bool listening = false;

    void listen(Listener listener) override
    {
        m_listener = std::move(listener);
        listening = true;
    }
    void stopListening() override { listening = false; }
    void send(const QString& text) override
    {
        if (failSends)
            throw std::runtime_error("socket gone");
        const Json frame = Json::parse(toStd(text));
        sent.append(frame);
        if (onFrame)
            onFrame(*this, frame);
    }
    QCoro::Task<void> close() override
    {
        closedByClient = true;
        co_return;
    }

    void push(const Json& frame) { pushText(toQString(frame.dump())); }
    void pushText(const QString& text)
    {
        if (listening)
            m_listener.onMessage(text);
    }
    void end()
    {
        if (listening)
            m_listener.onDone();
    }
    void fail(const QString& error)
    {
        if (listening)
            m_listener.onError(error);
    }
    /// The frames sent whose first element is `type`.
    QList<Json> sentOf(const char* type) const
    {
        QList<Json> out;
        for (const Json& f : sent)
            if (f[0] == type)
                out.append(f);
        return out;
    }

private:
    Listener m_listener;
};

/// How a scripted relay address answers a connection attempt.
struct ScriptedEndpoint {
    enum class Kind { connects, refuses, hangs } kind = Kind::connects;
    /// For connects: how long the handshake takes, on the injected delay.
    std::chrono::milliseconds after { 0 };
    /// Made anew for each connection; the test keeps what it wants to drive.
    std::function<std::shared_ptr<ScriptedRelay>()> make = [] { return std::make_shared<ScriptedRelay>(); };
};

/// A connector over scripted endpoints by URL; connections handed out are kept in `connections` by URL.
struct ScriptedNetwork {
    std::map<QString, ScriptedEndpoint> endpoints;
    std::map<QString, QList<std::shared_ptr<ScriptedRelay>>> connections;
    Delay delay;
    int attempts = 0;
    /// Connections that arrived after their opener stopped waiting and were closed.
    int lateClosed = 0;

    RelayConnector connector()
    {
        return [this](const QUrl& url, std::shared_ptr<Completion> abandoned) { return connect(url, abandoned); };
    }

    QCoro::Task<std::shared_ptr<RelayConnection>> connect(QUrl url, std::shared_ptr<Completion> abandoned)
    {
        ++attempts;
        const QString key = url.toString();
        const auto it = endpoints.find(key);
        if (it == endpoints.end() || it->second.kind == ScriptedEndpoint::Kind::refuses)
            throw std::runtime_error("Connection refused");
        const ScriptedEndpoint endpoint = it->second;
        if (endpoint.kind == ScriptedEndpoint::Kind::hangs) {
            co_await abandoned->wait();
            throw std::runtime_error("abandoned");
        }
        if (endpoint.after.count() > 0) {
            auto waiting = delay(endpoint.after);
            co_await std::move(waiting);
        }
        auto relay = endpoint.make();
        connections[key].append(relay);
        if (abandoned->isCompleted())
            ++lateClosed;
        co_return relay;
    }
};

} // namespace pelmora::testing
