#pragma once

// How every media host talks to its server: one guard that turns transport failures into a sentence for
// the person, one extra attempt for the request that carries the file, and the wording of error answers.

#include "http/pelmora_response.h"
#include "media_hosts/media_host.h"
#include "util/cancellation.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

using HostCall = std::function<QCoro::Task<PelmoraResponse>()>;

/// 2xx.
inline bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

/// 5xx except 501, 505 and 507: the same request may work later.
bool isTransientStatus(int status);

/// Runs one request (sent with throwOnError off) and gives its answer, whatever the status. Transport
/// failures become MediaHostException; "Could not <action>: …".
QCoro::Task<PelmoraResponse> guardedCall(QString hostId, QString action, HostCall call);

/// As guardedCall with one second attempt after `mediaHostDefaultDelay` for a transient status or failure;
/// the wait ends with the run's cancellation.
QCoro::Task<PelmoraResponse> guardedUpload(
    QString hostId, QString action, HostCall call, CancellationSignalPtr cancellation, Logger log, Delay delay);

struct HostFailureOptions {
    QString action = QStringLiteral("store the file");
    std::optional<QString> detail {};
    /// Whose side a server error is on; default "<service>'s".
    std::optional<QString> side {};
};

/// The sentence for an error answer: who failed, which step, whether trying again helps.
QString hostHttpFailure(
    const QString& service, const PelmoraResponse& response, const HostFailureOptions& options = {});
/// A short piece of the answer for messages: its text, or an HTML page's title.
QString bodySnippet(const PelmoraResponse& response);
/// The error page's own reason, else the standard one for the status.
std::optional<QString> statusReason(const PelmoraResponse& response);

bool looksLikeHtml(const QString& text);
std::optional<QString> htmlTitle(const QString& text);
/// At most 200 characters, then "…".
QString clipText(const QString& text);

/// The tiny file every host's check uploads.
QByteArray probeBytes();
MediaAttachment probeAttachment();

/// The message `verify` of the host leads to.
inline QString verifySuccessMessage(const MediaHost& host)
{
    return host.verifiedMessage();
}

} // namespace pelmora
