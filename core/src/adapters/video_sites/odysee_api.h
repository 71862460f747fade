#pragma once

#include "adapters/json_api.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// Nothing answers at the LBRY daemon's address: the LBRY app is not running (or listens elsewhere).
class OdyseeSdkUnreachable : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// The daemon, or the HTTP layer in front of it, refused the call; the message is its own text.
class OdyseeSdkError : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// Where the daemon listens when the person names nothing else.
inline const QString odyseeDefaultDaemon = QStringLiteral("http://localhost:5279");

/// The daemon's address from what the person entered: the trimmed text, the default when empty. It must
/// parse with a scheme and a host, and the host must be this computer (a loopback address or "localhost"):
/// the daemon speaks plain HTTP and is handed the paths of local files, so nothing of it may leave the
/// machine. None otherwise.
std::optional<QUrl> odyseeDaemonUri(const QString& text);

/// The result of one daemon answer: a status outside 200–299 is "HTTP <status>"; an "error" (its
/// "message" when it is an object that has one) or a result carrying a non-null "error" is that text;
/// an answer that is not a JSON object says so. Each throws OdyseeSdkError; the text is cut to what is
/// kept of an answer. Otherwise the "result" value (null when there is none).
Json readOdyseeAnswer(int status, const QByteArray& body);

/// The LBRY SDK daemon's JSON-RPC interface: every call is one POST of {"method", "params"} to the
/// daemon's address itself. No token: the daemon trusts its own computer.
class OdyseeApi : public JsonApi {
public:
    static constexpr std::chrono::seconds defaultWait { 20 };

    OdyseeApi(AdapterContext& context, QUrl daemon);

    /// The call's result. No connection is OdyseeSdkUnreachable; for a call that `creates`, only when the
    /// request provably never reached the daemon (any other cut-off passes on unchanged, so that the
    /// create is reported as unconfirmed). A refusal is OdyseeSdkError; other failures pass on.
    QCoro::Task<Json> call(
        QString method, Json params, std::chrono::milliseconds wait = defaultWait, bool creates = false);
};

} // namespace pelmora
