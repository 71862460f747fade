#pragma once

#include <QtGlobal>

class QImage;
class QQmlApplicationEngine;
class QString;
class QUrl;

namespace pelmora {
class AppState;
class HostChannels;
} // namespace pelmora

/// The App library's one entry point, looked up by the host under this name. It takes the host's channel
/// interface (which must outlive the engine) and starts the application, which opens its data folder and
/// then shows the root window in the engine. It answers whether start-up began; when the window cannot be
/// shown, start-up prints why and ends the event loop with exit code 1.
extern "C" Q_DECL_EXPORT bool pelmora_app_start(QQmlApplicationEngine* engine, pelmora::HostChannels* channels);

namespace pelmora {
/// Readies the user interface over the application's state before the root window loads.
using UiPreparation = void (*)(AppState* state);
/// What the entry point does: takes the host's channels and starts the application, which readies the
/// user interface with `prepareUi` just before it shows the root window.
bool startPelmoraApp(QQmlApplicationEngine* engine, HostChannels* channels, UiPreparation prepareUi);
/// What the finish entry does: writes what the composer holds that is not yet kept, and waits for it.
void finishPelmoraApp();
} // namespace pelmora

/// The type of the entry point, for the host's lookup.
using PelmoraAppStart = bool (*)(QQmlApplicationEngine*, pelmora::HostChannels*);

/// The App library's background entry, looked up by the host under this name: runs the periodic task that
/// publishes due posts, without a window, on the running Qt application (which need not be a GUI one),
/// and then ends the event loop with exit code 0 on success and 1 on failure. Answers whether the task
/// began.
extern "C" Q_DECL_EXPORT bool pelmora_app_publish_due(pelmora::HostChannels* channels);

/// The App library's last call, looked up by the host under this name: once the application's event loop
/// has ended (a quit from the window or the tray, or a termination signal), it writes the post being
/// written that is not yet kept and returns when that write has ended (at most a few seconds).
extern "C" Q_DECL_EXPORT void pelmora_app_finish();

/// The type of the finish entry, for the host's lookup.
using PelmoraAppFinish = void (*)();

/// The type of the background entry, for the host's lookup.
using PelmoraAppPublishDue = bool (*)(pelmora::HostChannels*);

/// The host hands an address that reached this process from outside (the first launch's own, or one a
/// later launch forwarded to this instance) to the App, which ends a waiting browser sign-in with it.
/// Answers whether the address is of the application's scheme "pelmora"; any other is logged and dropped.
/// Addresses that come before start-up has its services wait for them.
extern "C" Q_DECL_EXPORT bool pelmora_app_open_address(const QUrl* address);

/// The type of the address entry, for the host's lookup.
using PelmoraAppOpenAddress = bool (*)(const QUrl*);

/// The host says, before `pelmora_app_start`, that it is the user's one instance and forwards the addresses
/// later launches bring: sign-ins may then return to the application's scheme.
extern "C" Q_DECL_EXPORT void pelmora_app_accept_addresses();

/// The type of that entry, for the host's lookup.
using PelmoraAppAcceptAddresses = void (*)();

/// The host shows a run in this process's tray, looked up under this name: the tooltip and a picture laid
/// over the lower right of the icon; a null tooltip gives the tray back its icon alone and its name. Does
/// nothing where there is no tray.
extern "C" Q_DECL_EXPORT void pelmora_app_show_in_tray(const QString* toolTip, const QImage* overlay);

/// The type of that entry, for the host's lookup.
using PelmoraAppShowInTray = void (*)(const QString*, const QImage*);
