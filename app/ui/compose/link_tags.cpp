#include "link_tags.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace pelmora {

namespace {

// A web address as typed parses leniently (a space in a path is encoded); a host that cannot be one
// still fails.
QUrl parsedLink(const QString& text)
{
    return QUrl(text, QUrl::TolerantMode);
}

// White space as script engines mean it (PCRE2's \s is ASCII only without Unicode properties), and commas.
const QRegularExpression& tagSeparators()
{
    static const QRegularExpression separators(QStringLiteral(
        "[\\t\\n\\x{000B}\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
        "\\x{3000}\\x{FEFF},]+"));
    return separators;
}

} // namespace

std::optional<QString> normalizedLink(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url = parsedLink(text);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return std::nullopt;
    if (!url.host().contains(u'.'))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

QString linkHost(const QString& link)
{
    return parsedLink(link).host();
}

QString prettyLink(const QString& link)
{
    const QUrl url = parsedLink(link);
    if (!url.isValid() || url.host().isEmpty())
        return link;
    QString label = url.host();
    const qsizetype www = label.indexOf(QStringLiteral("www."));
    if (www >= 0)
        label.remove(www, 4);
    const QString path = url.path(QUrl::PrettyDecoded);
    constexpr qsizetype shown = 24;
    if (path.size() < 2)
        return label;
    if (path.size() <= shown)
        return label + path;
    // Never end the cut half-way through a character written as a surrogate pair.
    qsizetype cut = shown;
    if (path.at(cut - 1).isHighSurrogate())
        --cut;
    return label + path.left(cut) + QStringLiteral("…");
}

QStringList commitTags(const QStringList& current, const QString& typed)
{
    QStringList tags = current;
    QSet<QString> seen;
    for (const QString& tag : current)
        seen.insert(tag.toLower());
    const QStringList words = typed.split(tagSeparators(), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        qsizetype hashes = 0;
        while (hashes < word.size() && word.at(hashes) == u'#')
            ++hashes;
        const QString tag = word.mid(hashes).trimmed();
        if (tag.isEmpty())
            continue;
        const QString key = tag.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        tags.append(tag);
    }
    return tags;
}

} // namespace pelmora
