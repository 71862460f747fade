#pragma once

// What speaks Inkbunny's API: the sign-in that trades the person's username and password for a session id,
// the multipart upload that makes a new (hidden) submission of the files, the edit that fills in its details
// and makes it visible, the sign-out, and the refusals Inkbunny reports in the body of its answers, with any
// status.

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/exceptions.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Where Inkbunny lives: one host for the API and the website. Tests point both at loopback.
using InkbunnyHosts = ApiAndWeb<"https://inkbunny.net", "https://inkbunny.net">;

/// A sign-in's answer: the session id (never empty), the only secret kept, and the account's user id.
struct InkbunnySession {
    QString sid;
    std::optional<QString> userId {};
};

/// A refusal Inkbunny reported in its answer: its "error_message" (or a sentence of PELMORA's) and its
/// "error_code", where it gave one.
class InkbunnyException : public PelmoraException {
public:
    InkbunnyException(QString message, std::optional<std::int64_t> code);

    std::optional<std::int64_t> code() const { return m_code; }
    /// "InkbunnyException(<code, else null>: <message>)", kept as the raw detail of a mapped error.
    QString text() const;

private:
    std::optional<std::int64_t> m_code;
};

/// One file of an upload: what goes as its part, its type and its file name.
struct InkbunnyFile {
    UploadBody body;
    QString mimeType;
    QString fileName;
};

namespace InkbunnyAnswers {

/// The JSON object of an answer. An answer holding "error_code" is a refusal whatever its status: an
/// InkbunnyException with the code (a number, or a text holding one) and its "error_message" ("Inkbunny
/// refused the request" when it has none). Otherwise a status outside 200–299 is the HttpFailure of the
/// answer, and a body that is not a JSON object reads as an empty one.
Json checked(const PelmoraResponse& answer);

/// A sign-in's session from its checked answer; an empty "sid" is an InkbunnyException.
InkbunnySession sessionFrom(const Json& answer);
/// An upload's submission id from its checked answer; an empty one is an InkbunnyException.
QString submissionFrom(const Json& answer);

} // namespace InkbunnyAnswers

/// The API of one attempt. Every request asks for JSON and leaves the status to `checked`; the client keeps
/// no session beyond the sid it is given.
class InkbunnyApi : public JsonApi {
public:
    InkbunnyApi(AdapterContext& context, InkbunnyHosts hosts);

    static QUrl loginEndpoint(const InkbunnyHosts& hosts);
    static QUrl uploadEndpoint(const InkbunnyHosts& hosts);
    static QUrl editEndpoint(const InkbunnyHosts& hosts);
    static QUrl logoutEndpoint(const InkbunnyHosts& hosts);
    /// The submission's public page, "<host>/s/<id>".
    static QString submissionUrl(const InkbunnyHosts& hosts, const QString& id);

    /// Signs in; the password is sent as it is and kept nowhere. Throws InkbunnyException or HttpFailure.
    QCoro::Task<InkbunnySession> login(QString username, QString password);
    /// Makes a new submission of `files`, in order, and gives its id. Throws as `login` does.
    QCoro::Task<QString> upload(QString sid, QList<InkbunnyFile> files);
    /// Fills in a submission's details (`form`, in its order). Throws as `login` does.
    QCoro::Task<void> edit(TextPairs form);
    /// Ends the session; the answer is not read.
    QCoro::Task<void> logout(QString sid);

    /// The publish error of a refusal, `action` naming the step ("Posting to Inkbunny").
    static PublishError mapError(const InkbunnyException& refusal, const QString& action);

private:
    InkbunnyHosts m_hosts;
};

/// How Inkbunny's failures are worded: an unreachable Inkbunny as "Could not reach Inkbunny (<reason>)".
const NetworkErrors& inkbunnyErrors();

} // namespace pelmora
