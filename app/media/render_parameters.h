#pragma once

// What a rendition was made from (a media attachment's render parameters) compared the way the renditions
// decide whether to make a file again: parameters read back from storage and parameters just built in
// memory are equal when they mean the same picture. `renderKindOf` (renditions.h) reads their kind.

#include "util/json.h"

#include <QString>

#include <optional>

namespace pelmora {

/// The canonical form of a parameter value: object keys in ascending UTF-16 order, doubles rounded to four
/// decimals (halves away from zero; a whole result becomes an integer; not-a-number and infinities become
/// null), everything else as it is.
Json canonicalRenderParameters(const Json& value);

/// Whether two parameter values (absent, or a JSON value) are equal in canonical form. Absent equals only
/// absent; an empty object is not absent.
bool renderParametersEqual(const std::optional<Json>& a, const std::optional<Json>& b);

/// The 32-bit FNV-1a hash of the text's UTF-16 code units (each unit one 16-bit value), in lower-case
/// hexadecimal without leading zeros. For Latin-1 text this is the standard FNV-1a of its bytes.
QString stableHash(QStringView text);

} // namespace pelmora
