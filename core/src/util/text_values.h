#pragma once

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

} // namespace pelmora
