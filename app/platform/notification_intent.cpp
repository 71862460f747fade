/*
 * Hashes notification keys to ids and reads payload strings into typed intents. A payload splits
 * at its colons: the first part picks the kind, and an account id keeps the colons within it, so
 * "handoff:p1:a:b" means post "p1" and account "a:b". Links travel base64url-encoded and are
 * checked before they become an intent.
 */
#include "platform/notification_intent.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

namespace pelmora {

int notificationId(const QString& key)
{
    constexpr quint32 offsetBasis = 2166136261u;
    constexpr quint32 prime = 16777619u;
    constexpr quint32 low31 = 0x7fffffffu;
    quint32 hash = offsetBasis;
    for (const QChar unit : key) {
        hash ^= unit.unicode();
        // The low bits of a product depend only on the low bits of its factors, so masking each
        // round equals masking once at the end; the key "a" gives 0x640c292c.
        hash = (hash * prime) & low31;
    }
    // An empty key never met a multiplication: keep it to 31 bits as well.
    return static_cast<int>(hash & low31);
}

namespace {

QString restFrom(const QStringList& parts, qsizetype first)
{
    return parts.mid(first).join(u':');
}

// The link of a "posted" payload, or none when it does not decode to a web address.
std::optional<QUrl> decodeLink(const QString& encoded)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || encoded.isEmpty())
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call only prepares the conversion; storing the result in a QString runs it, so
    // `hasError` has its answer only after this line.
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    const QUrl link(text, QUrl::StrictMode);
    if (!link.isValid() || (link.scheme() != u"https" && link.scheme() != u"http") || link.host().isEmpty())
        return std::nullopt;
    return link;
}

} // namespace

std::optional<NotificationIntent> NotificationIntent::parse(const QString& payload, const QString& actionId)
{
    if (payload.isEmpty())
        return std::nullopt;
    const QStringList parts = payload.split(u':');
    const QString& kind = parts.first();
    const qsizetype count = parts.size();
    if (kind == u"post" && count >= 2)
        return OpenPostIntent { parts[1] };
    if (kind == u"handoff" && count >= 3)
        return RunHandoffIntent { parts[1], restFrom(parts, 2) };
    if (kind == u"publish" && count >= 2)
        return PublishDueIntent { parts[1] };
    if (kind == u"signins")
        return OpenSignInsIntent {};
    if (kind == u"retry" && count >= 3) {
        // Only the button retries; a tap on the notification opens the post.
        if (actionId == u"retry")
            return RetryTargetIntent { parts[1], restFrom(parts, 2) };
        return OpenPostIntent { parts[1] };
    }
    if (kind == u"posted" && count >= 3) {
        if (actionId == u"open_link") {
            if (auto link = decodeLink(parts[2]))
                return OpenLinkIntent { *link };
            return std::nullopt;
        }
        if (parts[1].isEmpty())
            return std::nullopt;
        return OpenPostIntent { parts[1] };
    }
    return std::nullopt;
}

QString postedPayload(const QString& postId, const QString& link)
{
    // The base64url alphabet has no colon, so the link stays one part for `parse`. An empty link
    // still leaves a third part: a tap on "posted:p1:" opens p1.
    const QByteArray encoded = link.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return QStringLiteral("posted:") + postId + u':' + QString::fromLatin1(encoded);
}

} // namespace pelmora
