#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "util/clock.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace pelmora {

/// An answer of a Misskey-family server that is not what the call expects.
class MisskeyFormatException : public JsonReadException {
public:
    using JsonReadException::JsonReadException;
};

/// The "error" object of a failed call. Members that are not texts count as absent; the "id" is not kept.
struct MisskeyApiError {
    std::optional<QString> code;
    std::optional<QString> message;
    /// "client" or "server".
    std::optional<QString> kind;
    /// Empty when the answer has no "info" object.
    Json info = Json::object();

    /// None when the body is not a JSON object or its "error" is not an object.
    static std::optional<MisskeyApiError> fromResponse(const PelmoraResponse& response);
};

/// The client of one Misskey-family server (Misskey, Sharkey, CherryPick, Firefish, Iceshrimp-JS): every call
/// is a POST of a JSON object to "/api/<endpoint>" carrying the token as its member "i". Made per use over the
/// context's HTTP client, so cancellation and upload progress apply. Nothing here catches: a refusal is the
/// HttpFailure the client throws.
class MisskeyApi : public JsonApi {
public:
    /// `base`: scheme, host and port, no path. Without a token no "i" is ever sent.
    MisskeyApi(AdapterContext& context, QUrl base, std::optional<QString> token = std::nullopt);

    /// The base with the path "/api/<name>".
    QUrl apiUrl(const QString& name) const;

    /// The decoded answer of any shape; none for an empty or non-JSON body.
    QCoro::Task<std::optional<Json>> call(QString name, Json body = Json::object());
    /// The answer when it is a JSON object, else an empty object.
    QCoro::Task<Json> callMap(QString name, Json body = Json::object());
    /// Asks whether the person approved the MiAuth session; never sends a token.
    QCoro::Task<Json> miauthCheck(QString sessionId);
    /// Answers of `userNotes` are refused beyond this size.
    static constexpr qint64 listingAnswerLimit = 2 * 1024 * 1024;
    /// One page of a user's notes, newest first, replies included and renotes left out: at most `limit`,
    /// older than `untilId` when given. The answer as sent (a list).
    QCoro::Task<Json> userNotes(QString userId, int limit, std::optional<QString> untilId);
    /// Puts one file into the account's Drive; the answer is the created Drive file.
    QCoro::Task<Json> uploadDriveFile(
        UploadBody body, std::optional<QString> comment, QString contentType, QString fileName, bool sensitive);
};

/// Whether a MIME type may be uploaded under a server's list of allowed types ("*/*", "*", "image/*" or an
/// exact type); an empty list allows nothing.
bool misskeyMimeAllowed(const QString& mimeType, const QStringList& allowed);

/// The well-known server named in examples.
inline constexpr const char* misskeyExampleHost = "misskey.io";

/// A server's base address read from what a person typed: a host, an address or a handle ("@you@host").
struct MisskeyInstance {
    /// Scheme, host and port; none when the input names no server.
    std::optional<QUrl> base;
    /// Why it names none; empty when it does.
    QString problem;

    static MisskeyInstance read(const QString& input);
};

/// The base address of what a person typed. Throws ConnectException on the field "instance".
QUrl parseMisskeyInstance(const QString& input);

/// The base address as the account keeps it and notes' addresses start: no trailing slash.
QString misskeyInstanceText(const QUrl& base);

/// The publish error of a refused publishing call, by the server's error code and then the status.
PublishError misskeyPublishError(const HttpFailure& failure, const QString& label, const DateTime& now);

/// How Misskey-family servers word their failures: the error table for refusals, the step named in every
/// message.
const NetworkErrors& misskeyErrors();

} // namespace pelmora
