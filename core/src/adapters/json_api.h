#pragma once

#include "adapters/adapter_context.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelmora {

/// How a JSON web API carries the account's token.
enum class ApiAuth {
    /// No token is sent.
    none,
    /// "Authorization: Bearer <token>".
    bearer,
    /// A member of every JSON body (Misskey's "i").
    bodyToken,
};

/// `base` with the path and the query given, any query and fragment of its own dropped.
QUrl endpointAt(const QUrl& base, const QString& path, const TextPairs& query = {});
/// The same with a query written out ("part=snippet,status"), sent as it is; none when empty.
QUrl endpointWithQuery(const QUrl& base, const QString& path, const QString& query);

/// What every client of a JSON web API shares: its base address, its endpoints' addresses, the token, the
/// JSON accept header, the status check and the cap on kept answer text. Made per use over the context's
/// HTTP client, so that cancellation and upload progress apply.
class JsonApi {
public:
    struct Setup {
        ApiAuth auth = ApiAuth::bearer;
        /// The body member of a body token.
        QString bodyTokenKey = QStringLiteral("i");
        /// Headers carry "Accept: application/json".
        bool acceptsJson = false;
        /// The network's name in the sentence that refuses an address outside its hosts.
        QString network = QStringLiteral("The network");
        /// Besides the base address's host, the domains (and the names under them) whose https addresses
        /// may carry the token when an answer names them (an upload host, the next page).
        QStringList ownDomains {};
    };

    /// `token`: none (or empty) sends no token.
    JsonApi(AdapterContext& context, QUrl base, std::optional<QString> token, Setup setup);

    const QUrl& base() const { return m_base; }
    const std::optional<QString>& token() const { return m_token; }

    /// The base address with the path and the query given, any fragment dropped.
    QUrl endpoint(const QString& path, const TextPairs& query = {}) const;
    /// The request headers: the accept header when the API wants it, and the bearer token when there is one.
    TextPairs headers() const;
    /// "Accept: application/json".
    static TextPairs acceptJson();
    /// The body with the token as its last member when the token travels in the body.
    Json withBodyToken(Json body) const;

    /// An address an answer named (upload, media, paging, delete, "next") that is about to receive the
    /// account's token: returned when it is https on the network's own hosts (any local host or name under
    /// ".test" when the network itself is one), else refused with an AdapterException naming `what`.
    QUrl ownAddress(const QString& text, const QString& what) const;

    static bool succeeded(int status) { return status >= 200 && status < 300; }
    static bool succeeded(const PelmoraResponse& response) { return succeeded(response.statusCode); }
    /// Throws the HttpFailure of an answer outside 200–299.
    static void requireSuccess(const PelmoraResponse& response);
    /// How much of an answer's text is kept beside an error: its first 600 characters, with "…" when there
    /// was more, redacted before the cut so that no half credential is left.
    static QString rawText(const QString& body);

protected:
    std::shared_ptr<PelmoraHttp> http() { return m_context.http(); }

    AdapterContext& m_context;

private:
    QUrl m_base;
    std::optional<QString> m_token;
    Setup m_setup;
};

} // namespace pelmora
