/*
 * Fills the set of functions and values through which a hand-off sheet reaches the running
 * application: clipboard, media, links, settings, network names and application state. Workspace
 * parts and settings may be absent, and the entries built on them then have a fallback or throw.
 * The shared pointers captured here keep the media library and adapter registry alive for as long
 * as the functions exist.
 */
#include "handoff_sheet_state.h"

#include "adapters/adapter_registry.h"
#include "platform/app_storage.h"
#include "platform/clipboard_media.h"
#include "platform/folder_save.h"
#include "platform/host_channels.h"
#include "platform/media_library.h"
#include "platform/url_opener.h"
#include "state/settings_notifier.h"
#include "state/workspace_parts.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

HandoffSheetSeams applicationHandoffSeams(WorkspaceParts* parts, SettingsNotifier* settings)
{
    HandoffSheetSeams s;
    s.copyPlainText = [](const QString& text) {
        // The clipboard needs a QGuiApplication; under a plain QCoreApplication, or none, the cast
        // gives null and nothing is copied.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    };
    // Read back as another program would: on X11 the clipboard holds the text only while this program owns
    // the selection, and another program copying takes it away.
    s.clipboardHolds = [](const QString& text) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        return app && QGuiApplication::clipboard()->text() == text;
    };
    s.watchClipboard = [](QObject* context, std::function<void()> listener) {
        // The context object bounds the connection: once it is destroyed, the listener is no
        // longer called.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, context, std::move(listener));
    };
    s.copyHtml = [](QString html, QString text) -> QCoro::Task<bool> {
        // The object lives in the coroutine's frame, so it lasts until the awaited copy is done.
        ClipboardMedia clipboard(hostChannels());
        co_return co_await clipboard.copyHtml(std::move(html), std::move(text));
    };
    s.copyImage = [](QByteArray bytes) -> QCoro::Task<bool> {
        ClipboardMedia clipboard(hostChannels());
        co_return co_await clipboard.copyImage(std::move(bytes));
    };
    // Pictures reach the clipboard only through the host's clipboard channel.
    s.imageClipboard = hostChannels().clipboard() != nullptr;
    const std::shared_ptr<MediaLibrary> library = parts ? parts->mediaLibrary() : nullptr;
    // The plan's media paths are relative to the open workspace's media folder.
    const std::shared_ptr<AppStorage> storage = parts ? parts->storage() : nullptr;
    s.mediaFolder = storage ? mediaFolderAddress(storage.get()) : QUrl();
    s.readMedia = [library](MediaAttachment attachment) -> QCoro::Task<QByteArray> {
        // The exception reaches whoever awaits the read; the sheet's photo copy and media saving
        // both catch it and report a failure.
        if (!library)
            throw PelmoraException(QStringLiteral("The media library is not open."));
        co_return co_await library->read(std::move(attachment));
    };
    s.openUrl = [](QUrl address) { return openUrlChecked(std::move(address)); };
    s.shareSheet = platformShareSheet();
    s.downloadsFolder = [] { return downloadsFolder(); };
    const QPointer<SettingsNotifier> kept(settings);
    // Advancing counts as switched on when the settings object is gone.
    s.advanceOnReturn = [kept] { return kept ? kept->settings().advanceHandoffOnReturn : true; };
    s.setAdvanceOnReturn = [kept](bool on) -> QCoro::Task<void> {
        // The pointer is copied into the coroutine's frame, so the check and the call below do not
        // go back to the lambda's capture.
        QPointer<SettingsNotifier> held = kept;
        if (!held)
            co_return;
        // The change is a function of the current settings rather than a finished copy, so it
        // replaces this one field and carries over the others as they are when it runs.
        SettingsNotifier::Change change = [on](const AppSettings& current) {
            AppSettings next = current;
            next.advanceHandoffOnReturn = on;
            return next;
        };
        co_await held->update(std::move(change));
    };
    const std::shared_ptr<AdapterRegistry> registry = parts ? parts->registry() : nullptr;
    // An unknown platform, or no registry, gives no name; the sheet then shows the platform id.
    s.networkName = [registry](const QString& platformId) -> std::optional<QString> {
        const auto descriptor = registry ? registry->descriptor(platformId) : std::nullopt;
        return descriptor ? std::optional<QString>(descriptor->name) : std::nullopt;
    };
    s.watchLifecycle = [](QObject* context, std::function<void(Qt::ApplicationState)> listener) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::applicationStateChanged, context, std::move(listener));
    };
    // The browser extension's filling is not offered on this computer.
    s.extensionFillsHandoffs = false;
    return s;
}

} // namespace pelmora
