#pragma once

namespace pelmora {

class AppState;

/// Readies the user interface over the application's `state` before the root window loads: the project's
/// control style, the theme and the hand-off sheet over that state, the mark on the window and the tray,
/// and the QML modules the root imports (their types are linked in only when something refers to them).
void prepareRootUi(AppState* state);

} // namespace pelmora
