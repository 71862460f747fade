#pragma once

#include "platform/sign_in_answer.h"
#include "util/completion.h"
#include "util/exceptions.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The loopback port of a sign-in could not be opened. Its message is what the connect form shows.
class LoopbackRelayUnavailable : public PelmoraException {
public:
    LoopbackRelayUnavailable(int port, std::optional<int> errorCode);

    int port() const { return m_port; }
    /// The operating system's error number, when the failure carried one.
    const std::optional<int>& errorCode() const { return m_errorCode; }
    /// The system itself refused the port (a reservation or a permission), rather than another program.
    bool refused() const;

private:
    int m_port;
    std::optional<int> m_errorCode;
};

/// A small HTTP listener on the loopback address for the length of one sign-in: the browser arrives at the
/// redirect path with the network's answer and is sent on to the application's own scheme.
class LoopbackRelay {
public:
    virtual ~LoopbackRelay() = default;

    /// Stops listening for good; the port is free once it completes.
    virtual QCoro::Task<void> close() = 0;
    /// Closes and rebinds the listening sockets (the system may have taken them while the application was
    /// in the background).
    virtual QCoro::Task<void> restart() = 0;
    /// Path and query of the last answer of this sign-in that reached the redirect path with a query.
    virtual std::optional<QUrl> lastRequest() const = 0;
    /// Completes when the first answer of this sign-in arrived (`lastRequest` is then set).
    virtual Completion& answered() = 0;
    /// The port listened on (the one bound when the redirect names port 0); 0 while no socket is open.
    virtual int port() const = 0;
};

/// Where an accepted answer is forwarded inside this process as well, as the browser would send it to the
/// application's scheme (the address is `relayTarget` of the target and the answer's query).
using RelayForward = std::function<void(const QUrl& address)>;

/// Opens the relay on the redirect's host and port (80 when it names none); only "127.0.0.1" and
/// "localhost" are served. With `expected`, only answers carrying that key (the "state", or a MiAuth
/// "session") belong to this sign-in: any other answer is refused and changes nothing. Fails with
/// LoopbackRelayUnavailable.
QCoro::Task<std::shared_ptr<LoopbackRelay>> startLoopbackRelay(
    QUrl redirect, QUrl target, std::optional<SignInAnswerKey> expected = std::nullopt, RelayForward forward = {});

/// The target with `query` in place of its own when `query` is not empty, else the target unchanged.
QUrl relayTarget(const QUrl& target, const QString& query);

/// The page sent with the relay's redirect: a link back to the application at `target`.
QString relayPage(const QUrl& target);

/// The page of an answer that belongs to no sign-in this relay waits for.
QString relayRefusalPage();

} // namespace pelmora
