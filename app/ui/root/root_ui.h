#pragma once

class QQmlApplicationEngine;
class QQmlComponent;
class QQmlEngine;

namespace pelmora {

class AppRouter;
class AppState;

/// Starts, at the very beginning of start-up, what the root window needs and can be made ready while the
/// workspace opens: the control style, the fonts (on a thread of their own) and the types of the root
/// document and everything it imports (on the engine's loading thread). The engine's own load of the root
/// document then finds them done or under way.
void preloadRootUi(QQmlApplicationEngine* engine);

/// Readies the user interface over the application's `state` before the root window loads: the project's
/// control style, the theme and the hand-off sheet over that state, the mark on the window and the tray,
/// and the QML modules the root imports (their types are linked in only when something refers to them).
void prepareRootUi(AppState* state);

/// Starts loading, on the engine's loading thread, the types of the screen the shell shows first (the top
/// page of the router's section in sight): the shell makes that page after its first frame, and would
/// otherwise wait for its types then. Only the types are loaded; nothing is made. Answers the component
/// that holds them (owned by the engine), or null when that page has no screen of its own.
QQmlComponent* preloadStartPage(QQmlEngine* engine, const AppRouter* router);

} // namespace pelmora
