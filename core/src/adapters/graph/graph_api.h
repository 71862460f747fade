#pragma once

// What Meta's Graph APIs share, whichever network speaks them: the error object of a failed answer, its
// lenient numbers, the rate-limit header that says when calls are allowed again, and the proof that a
// request comes from the app that owns its token. Each network maps the error to its own sentences.

#include "http/pelmora_response.h"
#include "util/json.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pelmora {

/// The version in every Graph address and in the sign-in dialog's.
inline constexpr const char* graphVersion = "v25.0";

/// The "error" object of a Graph answer.
struct GraphError {
    QString message;
    std::optional<std::int64_t> code;
    std::optional<std::int64_t> subcode;
    /// "error_user_msg".
    std::optional<QString> userMessage;
    /// "type", such as "OAuthException".
    std::optional<QString> type;
    /// Only a real true.
    bool isTransient = false;

    /// None unless the answer's "error" is an object; `fallback` stands in for a missing message.
    static std::optional<GraphError> parse(const Json& answer, const QString& fallback);
    /// "<message> (#<code>/<subcode>) - <user message>", each part only when known.
    QString display() const;
};

/// The error's code as an error table looks it up: its decimal text, with every code from 200 to 299 (the
/// permission codes) as "200-299"; none without a code.
std::optional<QString> graphCodeKey(std::optional<std::int64_t> code);
/// What a Graph error bears besides its code, as an error table's marks: "subcode <n>", and "transient".
QStringList graphMarks(const GraphError& error);

/// The wait "x-business-use-case-usage" announces: the largest "estimated_time_to_regain_access" of its
/// entries, in minutes; none when the header is missing, not a JSON object, or gives nothing above 0.
std::optional<std::chrono::milliseconds> businessUseCaseWait(const PelmoraResponse& response);

/// "appsecret_proof": HMAC-SHA256 of the token under the app secret, lower-case hexadecimal.
QString appSecretProof(const QString& accessToken, const QString& appSecret);

} // namespace pelmora
