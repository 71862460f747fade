#pragma once

#include "platform/host_channels.h"

namespace pelmora::host {

/// The host's side of "pelmora/clipboard" on Linux: puts pictures and formatted text on the desktop's
/// clipboard. Needs a QGuiApplication.
class ClipboardChannel final : public HostChannel {
public:
    /// "copyImage" with {"png": bytes} and "copyHtml" with {"html", "text"} answer true once the clipboard
    /// holds them, false for arguments they cannot use; any other method answers nothing.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    /// The host never calls the application on this channel.
    void setMethodCallHandler(Handler handler) override;

    /// The same work without the channel's task, for the desktop's own callers.
    static bool copyImage(const QVariantMap& arguments);
    static bool copyHtml(const QVariantMap& arguments);
};

} // namespace pelmora::host
