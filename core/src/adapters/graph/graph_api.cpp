/*
 * Turns Graph answers into values other code can act on. GraphError::parse builds the error;
 * graphCodeKey and graphMarks derive lookup text from it, and display joins it into one line.
 * businessUseCaseWait reads a response header instead of the body. Nothing here keeps state, so
 * calls may come in whatever order suits.
 */
#include "adapters/graph/graph_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "util/crypto.h"

#include <algorithm>

namespace pelmora {

std::optional<GraphError> GraphError::parse(const Json& answer, const QString& fallback)
{
    const Json* error = answer::member(answer, "error");
    if (!error || !error->is_object())
        return std::nullopt;
    GraphError e;
    // A missing or empty message takes the fallback, so later text has something to show.
    e.message = answer::nonEmptyText(*error, "message").value_or(fallback);
    e.code = answer::graphInteger(answer::member(*error, "code"));
    e.subcode = answer::graphInteger(answer::member(*error, "error_subcode"));
    e.userMessage = answer::nonEmptyText(*error, "error_user_msg");
    e.type = answer::nonEmptyText(*error, "type");
    e.isTransient = answer::flag(*error, "is_transient").value_or(false);
    return e;
}

std::optional<QString> graphCodeKey(std::optional<std::int64_t> code)
{
    // The permission codes are one key.
    return errorCodeKey(code, { { 200, 299, u"200-299" } });
}

QStringList graphMarks(const GraphError& error)
{
    QStringList marks;
    if (error.subcode)
        marks.append(QStringLiteral("subcode ") + QString::number(*error.subcode));
    if (error.isTransient)
        marks.append(QStringLiteral("transient"));
    return marks;
}

QString GraphError::display() const
{
    QString out = message;
    if (code) {
        out += QStringLiteral(" (#") + QString::number(*code);
        // The subcode is shown only inside the code's parentheses: 100 and 33 give " (#100/33)",
        // while a subcode without a code is left out here, though graphMarks still lists it.
        if (subcode)
            out += u'/' + QString::number(*subcode);
        out += u')';
    }
    if (userMessage && !userMessage->isEmpty())
        out += QStringLiteral(" - ") + *userMessage;
    return out;
}

std::optional<std::chrono::milliseconds> businessUseCaseWait(const PelmoraResponse& response)
{
    const auto header = response.headers.constFind(QStringLiteral("x-business-use-case-usage"));
    if (header == response.headers.constEnd())
        return std::nullopt;
    // The view passed to the parser only borrows these bytes, so they need a named owner.
    const QByteArray bytes = header->toUtf8();
    const std::optional<Json> usage = parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!usage || !usage->is_object())
        return std::nullopt;
    // Starting at 0 makes negative or unreadable times drop out. Entries of 0, 12 and 5 minutes,
    // even under different keys, give 12, so 720,000 ms.
    std::int64_t minutes = 0;
    for (const auto& [key, entries] : usage->items()) {
        if (!entries.is_array())
            continue;
        for (const Json& entry : entries)
            if (entry.is_object())
                minutes = std::max(minutes,
                    answer::graphInteger(answer::member(entry, "estimated_time_to_regain_access")).value_or(0));
    }
    if (minutes <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(minutes * 60'000);
}

QString appSecretProof(const QString& accessToken, const QString& appSecret)
{
    // The secret is the key and the token the message; swapping them gives another digest.
    return QString::fromLatin1(crypto::hmacSha256(appSecret.toUtf8(), accessToken.toUtf8()).toHex());
}

} // namespace pelmora
