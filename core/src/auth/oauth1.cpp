/*
 * Signs HTTP requests with OAuth 1.0a and converts the credentials to and from an account's key
 * map. OAuth1Signer supplies time, nonce and keys to authorizationHeader, which gathers the pairs
 * to sign, has baseString put them in canonical form and signature compute the HMAC, then writes
 * the header. The server repeats the same computation, so any difference in encoding, order or
 * included fields makes it refuse the request.
 */
#include "auth/oauth1.h"

#include "util/crypto.h"

#include <QUrlQuery>

#include <algorithm>

namespace pelmora {

namespace {

// toSecrets writes under these names and fromSecrets looks them up, so renaming one would make key
// maps stored earlier read as incomplete.
const QString kConsumerKey = QStringLiteral("oauth1_consumer_key");
const QString kConsumerSecret = QStringLiteral("oauth1_consumer_secret");
const QString kToken = QStringLiteral("oauth1_token");
const QString kTokenSecret = QStringLiteral("oauth1_token_secret");

} // namespace

std::optional<OAuth1Credentials> OAuth1Credentials::fromSecrets(const SecretMap& secrets)
{
    OAuth1Credentials c { secrets.value(kConsumerKey), secrets.value(kConsumerSecret), secrets.value(kToken),
        secrets.value(kTokenSecret) };
    if (c.consumerKey.isEmpty() || c.consumerSecret.isEmpty() || c.token.isEmpty() || c.tokenSecret.isEmpty())
        return std::nullopt;
    return c;
}

SecretMap OAuth1Credentials::toSecrets() const
{
    return SecretMap { { kConsumerKey, consumerKey }, { kConsumerSecret, consumerSecret }, { kToken, token },
        { kTokenSecret, tokenSecret } };
}

namespace OAuth1 {

QString percentEncode(const QString& text)
{
    return percentEncodeComponent(text, false);
}

QString baseUri(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    QString out = scheme + u"://" + url.host(QUrl::FullyEncoded).toLower();
    const int port = url.port();
    // For other schemes the default is −1, so any explicit port is written. QUrl also reports −1
    // when the URL has no port, which the first test below excludes.
    const int defaultPort = scheme == u"http" ? 80 : scheme == u"https" ? 443 : -1;
    if (port >= 0 && port != defaultPort)
        out += u':' + QString::number(port);
    // The query is left out here because its pairs are signed with the other parameters.
    const QString path = url.path(QUrl::FullyEncoded);
    out += path.isEmpty() ? QStringLiteral("/") : path;
    return out;
}

QString baseString(const QString& method, const QUrl& url, const TextPairs& pairs)
{
    // Pairs are encoded before sorting, since the order is defined on the encoded text. Comparing
    // pairs orders by name and then by value, so repeated names also get a fixed order.
    QList<std::pair<QString, QString>> encoded;
    encoded.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        encoded.append({ percentEncode(name), percentEncode(value) });
    // The encoded text is ASCII, so comparing code units is comparing bytes.
    std::sort(encoded.begin(), encoded.end());
    QString joined;
    for (const auto& [name, value] : encoded) {
        if (!joined.isEmpty())
            joined += u'&';
        joined += name + u'=' + value;
    }
    // The joined pairs are encoded a second time: a blank in a value is "%20" after the first pass
    // and "%2520" here.
    return method.toUpper() + u'&' + percentEncode(baseUri(url)) + u'&' + percentEncode(joined);
}

QString signature(const QString& base, const QString& consumerSecret, const QString& tokenSecret)
{
    // The "&" stays even when the token secret is empty. A "&" within a secret is encoded, so the
    // separator is unambiguous.
    const QString key = percentEncode(consumerSecret) + u'&' + percentEncode(tokenSecret);
    return QString::fromLatin1(crypto::hmacSha1(key.toUtf8(), base.toUtf8()).toBase64());
}

QString authorizationHeader(const QString& method, const QUrl& url, const TextPairs& form, const QString& consumerKey,
    const QString& consumerSecret, const QString& token, const QString& tokenSecret, const QString& nonce,
    std::int64_t timestamp)
{
    TextPairs oauth { { QStringLiteral("oauth_consumer_key"), consumerKey }, { QStringLiteral("oauth_nonce"), nonce },
        { QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1") },
        { QStringLiteral("oauth_timestamp"), QString::number(timestamp) } };
    // Without a token the parameter is absent from both the signed pairs and the header.
    if (!token.isEmpty())
        oauth.append({ QStringLiteral("oauth_token"), token });
    oauth.append({ QStringLiteral("oauth_version"), QStringLiteral("1.0") });

    // Query parameters read as a form would read them, so "+" is a blank and each repeated name counts.
    TextPairs signedPairs = decodeForm(url.query(QUrl::FullyEncoded));
    // Form fields and query parameters take part in the signature but are not written to the
    // header.
    signedPairs += form;
    signedPairs += oauth;
    // Added only after signedPairs took its copy, because the signature cannot cover itself.
    oauth.append({ QStringLiteral("oauth_signature"),
        signature(baseString(method, url, signedPairs), consumerSecret, tokenSecret) });

    std::sort(oauth.begin(), oauth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString out = QStringLiteral("OAuth ");
    for (qsizetype i = 0; i < oauth.size(); ++i) {
        if (i > 0)
            out += u", ";
        // Encoding also turns quotes and commas into "%XX", so a value cannot break out of its
        // quotes.
        out += percentEncode(oauth[i].first) + u"=\"" + percentEncode(oauth[i].second) + u'"';
    }
    return out;
}

QString randomNonce()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(16);
    // A batch in which more than 16 of the 32 bytes are rejected leaves the text short, and
    // another batch is drawn.
    while (out.size() < 16) {
        // 248 is the largest multiple of 62 below 256: drawing only below it keeps every character equally likely.
        for (const char byte : crypto::randomBytes(32)) {
            const auto value = static_cast<unsigned char>(byte);
            // Byte 61 gives "9" and 62 wraps round to "A". Bytes 248 to 255 would favour "A" to
            // "H" and are skipped.
            if (value < 248 && out.size() < 16)
                out += QLatin1Char(alphabet[value % 62]);
        }
    }
    return out;
}

} // namespace OAuth1

OAuth1Signer::OAuth1Signer(OAuth1Credentials credentials, Clock clock, std::function<QString()> nonce)
    : m_credentials(std::move(credentials))
    , m_clock(std::move(clock))
    , m_nonce(std::move(nonce))
{ }

QString OAuth1Signer::authorization(const QString& method, const QUrl& url, const TextPairs& form) const
{
    const std::int64_t micros = m_clock().microsecondsSinceEpoch();
    // Rounds down before the epoch too: −1 microsecond gives −1, where plain division would give
    // 0.
    const std::int64_t seconds = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    return OAuth1::authorizationHeader(method, url, form, m_credentials.consumerKey, m_credentials.consumerSecret,
        m_credentials.token, m_credentials.tokenSecret, m_nonce(), seconds);
}

TextPairs OAuth1Signer::headers(const QString& method, const QUrl& url, const TextPairs& form) const
{
    // The value holds for this method, URL and form only; a changed request needs a new call.
    return { { QStringLiteral("Authorization"), authorization(method, url, form) } };
}

} // namespace pelmora
