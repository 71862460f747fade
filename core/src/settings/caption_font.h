#pragma once

#include "util/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// A font list service's font id ("inter", "noto-sans-jp") and version ("5.0.1").
bool isFontId(const QString& text);
bool isFontVersion(const QString& text);

/// Where a downloaded font came from.
struct CatalogFontSource {
    QString id;
    QString version;
    std::optional<std::int64_t> bytes;

    Json toJson() const;
    static std::optional<CatalogFontSource> tryParse(const Json& value);
    friend bool operator==(const CatalogFontSource& a, const CatalogFontSource& b)
    {
        return a.id == b.id && a.version == b.version;
    }
};

/// A custom font the person chose for captions and cards: a font file on the device (`path`), an imported
/// font (`fileId`, its stored file name in the imported-fonts folder) or a downloaded catalog font
/// (`source`). Stored as JSON in settings, posts, card designs and render parameters.
struct CaptionFont {
    /// The family name, trimmed; never blank. The family the person sees and the key of the registration.
    QString family;
    std::optional<QString> path {};
    std::optional<QString> fileId {};
    std::optional<CatalogFontSource> source {};

    /// "family" always; "path", "fileId" and "source" only when set.
    Json toJson() const;
    /// The font of a stored JSON object, or none unless the value is an object whose "family" is a text
    /// that is not blank. "path" and "fileId" count only as non-empty texts; an unreadable "source" is
    /// absent.
    static std::optional<CaptionFont> tryParse(const Json& value);
    /// "CaptionFont(<family>)".
    QString toString() const;

    friend bool operator==(const CaptionFont&, const CaptionFont&) = default;
};

} // namespace pelmora
