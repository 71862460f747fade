#pragma once

#include "util/json.h"

#include <QString>

namespace pelmora {

/// Turns composer Markdown into Portable Text blocks (text blocks with spans and link definitions, images,
/// code blocks and breaks), keyed from `keyPrefix`: blocks "<prefix>0", "<prefix>1", …, spans
/// "<block>s<i>", link definitions "<block>m<i>", numbered lists "<prefix>l<n>". Pure: the same input
/// always gives the same blocks and keys.
Json markdownToPortableText(const QString& markdown, const QString& keyPrefix);

} // namespace pelmora
