#pragma once

namespace pelmora {

/// Readies the user interface before the root window loads: the project's control style, the mark on the
/// window and the tray, and the QML modules the root imports (their types are linked in only when
/// something refers to them).
void prepareRootUi();

} // namespace pelmora
