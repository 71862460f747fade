#pragma once

#include "auth/secret_map.h"
#include "util/form_encoding.h"
#include "util/logger.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

/// The four keys of an OAuth 1.0a sign-in. Its text form never shows them.
struct OAuth1Credentials {
    QString consumerKey;
    QString consumerSecret;
    QString token;
    QString tokenSecret;

    /// From an account's key map; none when any of the four keys is missing or empty.
    static std::optional<OAuth1Credentials> fromSecrets(const SecretMap& secrets);
    SecretMap toSecrets() const;
    QString toString() const { return QStringLiteral("OAuth1Credentials(****)"); }
};

/// The building blocks of HMAC-SHA1 request signing (RFC 5849).
namespace OAuth1 {

/// RFC 5849 section 3.6: UTF-8, unreserved characters kept, everything else "%XX".
QString percentEncode(const QString& text);
/// Scheme and host lower-cased, a port only when it is not the scheme's default, the path or "/".
QString baseUri(const QUrl& url);
/// METHOD & encoded base URI & encoded sorted pairs.
QString baseString(const QString& method, const QUrl& url, const TextPairs& pairs);
/// Base64 of HMAC-SHA1 over the base string, keyed by the encoded secrets joined with "&".
QString signature(const QString& baseString, const QString& consumerSecret, const QString& tokenSecret);
/// The value of the Authorization header for one request.
QString authorizationHeader(const QString& method, const QUrl& url, const TextPairs& form, const QString& consumerKey,
    const QString& consumerSecret, const QString& token, const QString& tokenSecret, const QString& nonce,
    std::int64_t timestamp);
/// 16 characters from A-Z, a-z and 0-9, from the secure random source.
QString randomNonce();

} // namespace OAuth1

/// Signs requests with one account's credentials; every call takes a fresh nonce and time stamp.
class OAuth1Signer {
public:
    explicit OAuth1Signer(
        OAuth1Credentials credentials, Clock clock = systemClock, std::function<QString()> nonce = OAuth1::randomNonce);

    const OAuth1Credentials& credentials() const { return m_credentials; }

    /// {"Authorization": …} for the request; `form` holds the fields of a URL-encoded body, which are signed.
    TextPairs headers(const QString& method, const QUrl& url, const TextPairs& form = {}) const;
    QString authorization(const QString& method, const QUrl& url, const TextPairs& form = {}) const;

private:
    OAuth1Credentials m_credentials;
    Clock m_clock;
    std::function<QString()> m_nonce;
};

} // namespace pelmora
