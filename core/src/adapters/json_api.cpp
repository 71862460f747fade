/*
 * Builds the addresses, headers and bodies of requests to a JSON web API and places the account's
 * token where the setup wants it. Headers and body look at the same token and mode, so it travels
 * in one of them at most; an address taken from an answer should pass through ownAddress before a
 * request with the token goes there.
 */
#include "adapters/json_api.h"

#include "http/http_errors.h"
#include "http/local_host.h"
#include "model/publish_result.h"
#include "util/redaction.h"

namespace pelmora {

// An empty token becomes none, so later code need not test for empty text. The context is kept by
// reference and must outlive this object.
JsonApi::JsonApi(AdapterContext& context, QUrl base, std::optional<QString> token, Setup setup)
    : m_context(context)
    , m_base(std::move(base))
    , m_token(token && !token->isEmpty() ? std::move(token) : std::nullopt)
    , m_setup(std::move(setup))
{ }

QUrl endpointAt(const QUrl& base, const QString& path, const TextPairs& query)
{
    QUrl out = base;
    out.setPath(path);
    out.setQuery(QString());
    out.setFragment(QString());
    if (!query.isEmpty())
        out.setQuery(encodeForm(query), QUrl::StrictMode);
    return out;
}

QUrl endpointWithQuery(const QUrl& base, const QString& path, const QString& query)
{
    QUrl out = endpointAt(base, path);
    if (!query.isEmpty())
        out.setQuery(query);
    return out;
}

QUrl JsonApi::endpoint(const QString& path, const TextPairs& query) const
{
    return endpointAt(m_base, path, query);
}

TextPairs JsonApi::acceptJson()
{
    return { { QStringLiteral("Accept"), QStringLiteral("application/json") } };
}

TextPairs JsonApi::headers() const
{
    TextPairs out = m_setup.acceptsJson ? acceptJson() : TextPairs {};
    if (m_token && m_setup.auth == ApiAuth::bearer)
        out.append({ QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *m_token });
    return out;
}

Json JsonApi::withBodyToken(Json body) const
{
    // A body that is not an object, such as null or an array, is replaced by an empty one.
    Json sent = body.is_object() ? std::move(body) : Json::object();
    if (m_token && m_setup.auth == ApiAuth::bodyToken) {
        const std::string key = toStd(m_setup.bodyTokenKey);
        // The token goes last, whatever the body held under its key.
        sent.erase(key);
        sent[key] = toStd(*m_token);
    }
    return sent;
}

QUrl JsonApi::ownAddress(const QString& text, const QString& what) const
{
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    if (isNetworksOwnAddress(address, m_base, m_setup.ownDomains))
        return address;
    // The host comes from the answer, so its length in the message is capped.
    const QString host = address.host().isEmpty() ? QStringLiteral("no host") : address.host();
    throw AdapterException(PublishError::of(PublishErrorKind::platform,
        m_setup.network + QStringLiteral(" named ") + what + QStringLiteral(" outside its own secure addresses (")
            + host.left(80) + QStringLiteral("), so PELMORA did not send your sign-in there."),
        false));
}

void JsonApi::requireSuccess(const PelmoraResponse& response)
{
    // Redirect statuses count as failures here as well.
    if (!succeeded(response))
        throw HttpFailure(response);
}

QString JsonApi::rawText(const QString& body)
{
    return cutRawText(redactSecrets(body));
}

} // namespace pelmora
