#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace pelmora {

/// The text trimmed at both ends; none for none or a text that trims to nothing.
inline std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

/// The text as an address part: lower case, every run of characters other than a to z and 0 to 9 one "-", and
/// no "-" at either end ("Café Society" gives "caf-society").
inline QString asciiSlug(const QString& text)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString slug = text.toLower();
    slug.replace(others, QStringLiteral("-"));
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

} // namespace pelmora
