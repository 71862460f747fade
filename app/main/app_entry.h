#pragma once

#include <QtGlobal>

class QQmlApplicationEngine;

namespace pelmora {
class HostChannels;
} // namespace pelmora

/// The App library's one entry point, looked up by the host under this name. It takes the host's channel
/// interface (which must outlive the engine) and starts the application, which opens its data folder and
/// then shows the root window in the engine. It answers whether start-up began; when the window cannot be
/// shown, start-up prints why and ends the event loop with exit code 1.
extern "C" Q_DECL_EXPORT bool pelmora_app_start(QQmlApplicationEngine* engine, pelmora::HostChannels* channels);

/// The type of the entry point, for the host's lookup.
using PelmoraAppStart = bool (*)(QQmlApplicationEngine*, pelmora::HostChannels*);

/// The App library's background entry, looked up by the host under this name: runs the periodic task that
/// publishes due posts, without a window, on the running Qt application (which need not be a GUI one),
/// and then ends the event loop with exit code 0 on success and 1 on failure. Answers whether the task
/// began.
extern "C" Q_DECL_EXPORT bool pelmora_app_publish_due(pelmora::HostChannels* channels);

/// The type of the background entry, for the host's lookup.
using PelmoraAppPublishDue = bool (*)(pelmora::HostChannels*);
