#include "state/accounts/secret_guard.h"

#include <QUrl>
#include <QUrlQuery>

namespace pelmora {

namespace {

bool isDiscordApiHost(const QString& host)
{
    const QString h = host.toLower();
    return h == u"discord.com" || h == u"discordapp.com" || h == u"ptb.discord.com" || h == u"canary.discord.com";
}

bool isDiscordPublicSegment(const QString& segment)
{
    const QString s = segment.toLower();
    return s == u"api" || s == u"v9" || s == u"v10" || s == u"webhooks";
}

void addPart(QStringList& parts, const QString& part)
{
    if (!part.isEmpty() && !parts.contains(part))
        parts.append(part);
}

// Decoded values and the raw text after the first "=" of each "&"-separated piece.
void addParameterParts(QStringList& parts, const QString& encoded)
{
    const QUrlQuery query(encoded);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        addPart(parts, item.second);
    for (const QString& piece : encoded.split(u'&')) {
        const qsizetype eq = piece.indexOf(u'=');
        addPart(parts, eq < 0 ? piece : piece.mid(eq + 1));
    }
}

} // namespace

SecretGuard::SecretGuard(const QMap<QString, QString>& secrets)
{
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        if (isBookkeepingKey(it.key()))
            continue;
        const QString whole = it.value().trimmed();
        if (!whole.isEmpty())
            m_values.insert(whole);
        for (const QString& part : secretParts(it.value())) {
            for (qsizetype i = 0; i + fragmentLength <= part.size(); ++i)
                m_fragments.insert(part.mid(i, fragmentLength));
        }
    }
}

bool SecretGuard::reveals(const QString& text) const
{
    if (m_fragments.isEmpty())
        return false;
    for (qsizetype i = 0; i + fragmentLength <= text.size(); ++i) {
        if (m_fragments.contains(text.mid(i, fragmentLength)))
            return true;
    }
    return false;
}

bool SecretGuard::isKey(const QString& text) const
{
    return m_values.contains(text.trimmed());
}

QStringList SecretGuard::secretParts(const QString& value)
{
    const QString trimmed = value.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return { value };
    QStringList parts;
    const bool discord = isDiscordApiHost(url.host());
    if (!discord)
        addPart(parts, url.host());
    addPart(parts, url.userInfo());
    const auto addSegments = [&](const QStringList& segments) {
        qsizetype start = 0;
        while (discord && start < segments.size()
            && (segments[start].isEmpty() || isDiscordPublicSegment(segments[start])))
            ++start;
        for (qsizetype i = start; i < segments.size(); ++i)
            addPart(parts, segments[i]);
    };
    addSegments(url.path(QUrl::FullyDecoded).split(u'/'));
    addSegments(url.path(QUrl::FullyEncoded).split(u'/'));
    if (url.hasQuery())
        addParameterParts(parts, url.query(QUrl::FullyEncoded));
    if (url.hasFragment()) {
        const QString fragment = url.fragment(QUrl::FullyEncoded);
        if (fragment.contains(u'=')) {
            addParameterParts(parts, fragment);
        } else {
            addPart(parts, fragment);
            addPart(parts, QUrl::fromPercentEncoding(fragment.toUtf8()));
        }
    }
    return parts;
}

bool SecretGuard::isBookkeepingKey(const QString& key)
{
    static const QSet<QString> keys { QStringLiteral("expires_at"), QStringLiteral("token_type"),
        QStringLiteral("scope"), QStringLiteral("refresh_expires_at"), QStringLiteral("token_issued_at"),
        QStringLiteral("refreshed_at"), QStringLiteral("user_token_expires_at"), QStringLiteral("open_id"),
        QStringLiteral("expires_at_source"), QStringLiteral("refresh_expires_source"),
        QStringLiteral("last_renewed_at") };
    return keys.contains(key);
}

} // namespace pelmora
