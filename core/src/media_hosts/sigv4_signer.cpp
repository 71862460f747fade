/*
 * Builds AWS Signature Version 4 data in two forms: headers for a request with `sign`, and a GET
 * link that carries its own proof with `presign`. Both write the request in one canonical text,
 * hash it into a string to sign and run that through `signature`, which derives a key for the day.
 * The canonical helpers are shared because the receiver rebuilds the same text from what it gets,
 * and one differing byte makes it refuse the request. The signer's fields are set once in the
 * constructor and only read afterwards; the time comes from the caller.
 */
#include "media_hosts/sigv4_signer.h"

#include "util/crypto.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace pelmora {

namespace {

const QString algorithm = QStringLiteral("AWS4-HMAC-SHA256");
const QString emptyHash = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    return crypto::hmacSha256(key, data);
}

// Folds a header value as SigV4 asks, so "a   b " is signed as "a b". Only the copy in the
// canonical text changes, not the caller's header.
QString collapseSpaces(const QString& value)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    return value.trimmed().replace(runs, QStringLiteral(" "));
}

bool isDefaultPort(const QUrl& url)
{
    const int port = url.port();
    // QUrl reports -1 when the address names no port, which counts as the default.
    if (port < 0)
        return true;
    const QString scheme = url.scheme().toLower();
    // The port is default only for its own scheme: 443 on http is not, and `hostHeader` then
    // writes it out.
    return (scheme == u"https" && port == 443) || (scheme == u"http" && port == 80);
}

// The query as the URL carries it, each name and value decoded once.
QList<std::pair<QString, QString>> queryParameters(const QUrl& url)
{
    QList<std::pair<QString, QString>> out;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return out;
    for (const QString& part : query.split(u'&')) {
        if (part.isEmpty())
            continue;
        // Split at the first "=" only, so "a=b=c" gives the value "b=c". A bare name such as "acl"
        // gets an empty value and is later signed as "acl=", the form SigV4 wants.
        const qsizetype eq = part.indexOf(u'=');
        const QString name = eq < 0 ? part : part.left(eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        out.push_back({ QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()) });
    }
    return out;
}

} // namespace

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(crypto::sha256(bytes).toHex());
}

SigV4Signer::SigV4Signer(QString accessKeyId, QString secretAccessKey, QString region, QString service)
    : m_accessKeyId(std::move(accessKeyId))
    , m_secretAccessKey(std::move(secretAccessKey))
    , m_region(std::move(region))
    , m_service(std::move(service))
{ }

// Chains four HMACs, each result being the key of the next, over day, region, service and a fixed
// ending. `date` must be the same eight digits, yyyyMMdd, that stand in the scope. The result is
// raw bytes; only the final signature is turned into hex.
QByteArray SigV4Signer::signingKey(const QString& date) const
{
    QByteArray key = hmac((QStringLiteral("AWS4") + m_secretAccessKey).toUtf8(), date.toUtf8());
    key = hmac(key, m_region.toUtf8());
    key = hmac(key, m_service.toUtf8());
    return hmac(key, QByteArrayLiteral("aws4_request"));
}

QString SigV4Signer::signature(const QString& amzDate, const QString& scope, const QString& canonicalRequest) const
{
    const QString stringToSign
        = QStringList { algorithm, amzDate, scope, sha256Hex(canonicalRequest.toUtf8()) }.join(u'\n');
    return QString::fromLatin1(hmac(signingKey(amzDate.left(8)), stringToSign.toUtf8()).toHex());
}

SigV4Signature SigV4Signer::sign(const QString& method, const DateTime& time, const QUrl& url,
    const SigV4Headers& headers, std::optional<QString> payloadHash) const
{
    const QString amzDate = formatAmzDate(time);
    const QString hash = payloadHash.value_or(emptyHash);
    QList<std::pair<QString, QString>> signedHeaders;
    // Sets a header or replaces the one of the same name, so each name is signed once and the last
    // value wins. The signer's own date and hash are put after the caller's headers and therefore
    // override them.
    auto put = [&](const QString& name, const QString& value) {
        for (auto& h : signedHeaders)
            if (h.first == name) {
                h.second = value;
                return;
            }
        signedHeaders.push_back({ name, value });
    };
    std::optional<QString> givenHost;
    for (const auto& [name, value] : headers) {
        put(name.toLower(), value);
        // Only a header spelled "host" stands for the host itself.
        if (name == u"host")
            givenHost = value;
    }
    put(QStringLiteral("host"), givenHost.value_or(hostHeader(url)));
    put(QStringLiteral("x-amz-date"), amzDate);
    put(QStringLiteral("x-amz-content-sha256"), hash);
    // SigV4 wants the headers ordered by lower-case name, and the list of names below has to
    // follow the same order.
    std::sort(
        signedHeaders.begin(), signedHeaders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    QString canonicalHeaders;
    for (const auto& [name, value] : signedHeaders) {
        names << name;
        // Every header line ends with its own line break. Joined with another one below, this
        // leaves the blank line SigV4 expects between the headers and the list of their names.
        canonicalHeaders += name + u':' + collapseSpaces(value) + u'\n';
    }
    const QString signedList = names.join(u';');
    const QString canonicalRequest
        = QStringList { method.toUpper(), canonicalUri(url), canonicalQuery(url), canonicalHeaders, signedList, hash }
              .join(u'\n');
    const QString scope = amzDate.left(8) + u'/' + m_region + u'/' + m_service + QStringLiteral("/aws4_request");
    const QString authorization = algorithm + QStringLiteral(" Credential=") + m_accessKeyId + u'/' + scope
        + QStringLiteral(",SignedHeaders=") + signedList + QStringLiteral(",Signature=")
        + signature(amzDate, scope, canonicalRequest);
    // Only these three headers are handed back. Any others passed in are named in the signature
    // too, so the caller must send them with the values it gave here.
    return SigV4Signature { { { QStringLiteral("Authorization"), authorization },
        { QStringLiteral("x-amz-date"), amzDate }, { QStringLiteral("x-amz-content-sha256"), hash } } };
}

QUrl SigV4Signer::presign(std::chrono::seconds lifetime, const DateTime& time, const QUrl& url) const
{
    const QString amzDate = formatAmzDate(time);
    const QString scope = amzDate.left(8) + u'/' + m_region + u'/' + m_service + QStringLiteral("/aws4_request");
    auto parameters = queryParameters(url);
    // The signing parameters are part of the signed query, so changing the expiry in a finished
    // link breaks its signature.
    parameters.push_back({ QStringLiteral("X-Amz-Algorithm"), algorithm });
    parameters.push_back({ QStringLiteral("X-Amz-Credential"), m_accessKeyId + u'/' + scope });
    parameters.push_back({ QStringLiteral("X-Amz-Date"), amzDate });
    parameters.push_back({ QStringLiteral("X-Amz-Expires"), QString::number(lifetime.count()) });
    parameters.push_back({ QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("host") });
    const QString query = canonicalQuery(parameters);
    const QString path = canonicalUri(url);
    // The body is declared unsigned and the host is the only signed header, because whoever opens
    // the link adds nothing of their own.
    const QString canonicalRequest = QStringList { QStringLiteral("GET"), path, query,
        QStringLiteral("host:") + hostHeader(url) + u'\n', QStringLiteral("host"), QStringLiteral("UNSIGNED-PAYLOAD") }
                                         .join(u'\n');
    // The link is put together from the very path and query that were signed, not from `url`. The
    // signature comes last, since it cannot cover itself.
    const QString link = url.scheme() + QStringLiteral("://") + hostHeader(url) + path + u'?' + query
        + QStringLiteral("&X-Amz-Signature=") + signature(amzDate, scope, canonicalRequest);
    return QUrl(link, QUrl::StrictMode);
}

QString SigV4Signer::canonicalQuery(const QList<std::pair<QString, QString>>& parameters)
{
    QList<std::pair<QString, QString>> encoded;
    for (const auto& [name, value] : parameters)
        encoded.push_back({ uriEncode(name), uriEncode(value) });
    // Sorting comes after encoding, as SigV4 orders by the encoded text; parameters with equal
    // names are ordered by value.
    std::sort(encoded.begin(), encoded.end());
    QStringList pairs;
    for (const auto& [name, value] : encoded)
        pairs << name + u'=' + value;
    return pairs.join(u'&');
}

QString SigV4Signer::canonicalQuery(const QUrl& url)
{
    return canonicalQuery(queryParameters(url));
}

QString SigV4Signer::canonicalUri(const QUrl& url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    QStringList segments;
    static const QRegularExpression validEscapes(QStringLiteral("\\A(?:[^%]|%[0-9A-Fa-f]{2})*\\z"));
    // Each segment is decoded once and encoded again, so that differently escaped spellings end up
    // alike. Splitting first keeps an escaped slash inside its segment: "a%2Fb" stays "a%2Fb". A
    // segment with a broken escape is taken literally, so "50%" becomes "50%25".
    for (const QString& segment : path.split(u'/')) {
        const bool valid = validEscapes.match(segment).hasMatch();
        const QByteArray raw = segment.toUtf8();
        const QString decoded = valid ? QString::fromUtf8(QByteArray::fromPercentEncoding(raw)) : segment;
        segments << uriEncode(decoded);
    }
    return segments.join(u'/');
}

// Percent-encodes the UTF-8 bytes outside the unreserved set, with upper-case hex: a space becomes
// "%20" and "é" becomes "%C3%A9". A "/" is encoded as well, so paths must be split before they
// come here.
QString SigV4Signer::uriEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char byte : text.toUtf8()) {
        // Where plain `char` is signed, bytes above 127 would be negative and index outside `hex`.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += QLatin1Char(char(c));
        } else {
            out += u'%';
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

QString SigV4Signer::hostHeader(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    if (isDefaultPort(url))
        return host;
    return host + u':' + QString::number(url.port());
}

QString SigV4Signer::formatAmzDate(const DateTime& time)
{
    // The time is brought to UTC because the "Z" is only a quoted literal in the format and
    // converts nothing.
    return time.toUtc().toQDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace pelmora
