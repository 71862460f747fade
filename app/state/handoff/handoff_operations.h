#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "platform/share_sheet.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class HandoffExtensionOperation;
class PostReading;
class SettingsNotifier;

/// What the hand-off sheet asks of the application and the open workspace: the clipboard, the opener of
/// addresses, the share sheet and the downloads folder, the post's media and its network's name, and the
/// setting that moves the sheet on when the person comes back. The application's reads the workspace of the
/// moment it was made; tests give their own.
class HandoffOperations {
public:
    virtual ~HandoffOperations();

    // The clipboard.
    virtual void copyPlainText(const QString& text) = 0;
    /// Whether the clipboard, as other programs read it, holds this text now.
    virtual bool clipboardHolds(const QString& text) const = 0;
    /// Calls the listener whenever the clipboard changes (another program took it), until the context goes.
    virtual void watchClipboard(QObject* context, std::function<void()> listener) = 0;
    /// Both forms of a formatted text; false when the clipboard did not take them.
    virtual QCoro::Task<bool> copyHtml(QString html, QString text) = 0;
    /// A picture re-encoded as PNG; false when it could not be copied.
    virtual QCoro::Task<bool> copyImage(QByteArray bytes) = 0;
    /// Whether this platform can put pictures on the clipboard at all.
    virtual bool imageClipboard() const = 0;

    // The post's media and network.
    /// The bytes of one of the post's media files. Throws when it cannot be read.
    virtual QCoro::Task<QByteArray> readMedia(MediaAttachment attachment) = 0;
    /// Where relative media paths lie, as a URL ending in "/".
    virtual QUrl mediaFolder() const = 0;
    /// The network's name, or none when the workspace does not know it.
    virtual std::optional<QString> networkName(const QString& platformId) const = 0;

    // The desktop.
    /// Hands an address to the platform; whether it opened it (a browser or app took it).
    virtual QCoro::Task<bool> openUrl(QUrl address) = 0;
    /// The platform's share sheet; none where there is none.
    virtual std::shared_ptr<ShareSheet> shareSheet() const = 0;
    /// Where "Save media to Downloads" puts the plan's media.
    virtual QString downloadsFolder() const = 0;
    /// Calls the listener with each new application state until the context goes away.
    virtual void watchLifecycle(QObject* context, std::function<void(Qt::ApplicationState)> listener) = 0;
    /// The paired browser extension fills hand-offs on this computer.
    virtual bool extensionFillsHandoffs() const = 0;
    /// The browser bridge the sheet hands its jobs to; none where the application offers no extension.
    virtual std::shared_ptr<HandoffExtensionOperation> browserExtension() const;
    /// Whether the extension may post this account's hand-offs by itself: it fills hand-offs, the person allowed
    /// automatic posting for the network, and no other account of the same network is connected.
    virtual bool automaticPostingApplies(const ConnectedAccount& account) const;

    // The settings.
    virtual bool advanceOnReturn() const = 0;
    virtual QCoro::Task<void> setAdvanceOnReturn(bool on) = 0;
    /// "browserQuickPost": the extension's job says the page posts with its keys.
    virtual bool browserQuickPost() const;
    /// "browserOpenInFirst": pages open in the first paired browser's program.
    virtual bool browserOpenInFirst() const;

    /// Shows a toast itself; false leaves it to the sheet's window.
    virtual bool showToast(const QString& message, const QString& icon);
};

/// The application's: its clipboard channel, URL opener, share sheet and downloads folder, and what the
/// workspace reads of its posts (their media and networks) and its settings, each read while it exists.
/// `extension` is the workspace's browser bridge, and `extensionFills` whether it fills hand-offs now; without
/// them the sheet offers no extension. `automaticApplies` says whether the extension may post an account's
/// hand-offs by itself; without it, it never does.
std::shared_ptr<HandoffOperations> applicationHandoffOperations(PostReading* reading, SettingsNotifier* settings,
    std::shared_ptr<HandoffExtensionOperation> extension = nullptr, std::function<bool()> extensionFills = {},
    std::function<bool(const ConnectedAccount&)> automaticApplies = {});

} // namespace pelmora
