#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

namespace pelmora {

/// A font chosen for captions and cards by family, with the stored file it comes from when it was
/// downloaded or picked. Only what the settings need of it so far.
struct CaptionFont {
    /// The family name, trimmed; never blank.
    QString family;
    /// The stored font file, when there is one.
    std::optional<QString> path {};
    /// The font list service's id of the file, when it came from there.
    std::optional<QString> fileId {};

    /// The font of a stored JSON object, or none unless the value is an object whose "family" is a text
    /// that is not blank. "path" and "fileId" count only as non-empty texts.
    static std::optional<CaptionFont> tryParse(const Json& value);

    friend bool operator==(const CaptionFont&, const CaptionFont&) = default;
};

} // namespace pelmora
