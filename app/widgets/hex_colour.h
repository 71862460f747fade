#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// "#" and six upper-case hex digits of the low 24 bits; the alpha byte is dropped.
QString hexColor(std::int64_t argb);
/// An opaque colour from "#RRGGBB" or "#RGB" (the "#" and surrounding blanks optional, either case), or
/// none for anything else.
std::optional<std::uint32_t> parseHexColor(const QString& text);

} // namespace pelmora
