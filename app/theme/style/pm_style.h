#pragma once

namespace pelmora {

/// Selects the project's control style (Pelmora.Style) for every Qt Quick Controls control. Call it before
/// the first QML engine is created.
void installPmStyle();

} // namespace pelmora
