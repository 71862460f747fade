#pragma once

#include "platform/host_channels.h"

#include <QLibrary>
#include <QString>
#include <QVariant>

#include <memory>

namespace pelmora::host {

/// "pelmora/video" as the host offers it: the compositor itself (CompositorChannel, on FFmpeg's libraries)
/// lives in the module libpelmora_video.so, which is loaded at the first call that needs it, so that a start
/// maps none of FFmpeg's libraries. Later calls go to the same compositor. The start-up questions
/// ("isSupported", "audioFormats") are answered without loading it: by what the module is built to make,
/// when the module is there, and by the compositor itself once it is loaded. A module that is missing or
/// cannot be loaded fails each call that needs it with "unsupported" and a message naming the module.
class VideoChannel final : public HostChannel {
public:
    /// The compositor's module in `modulePath`, an absolute path; by default defaultModulePath().
    explicit VideoChannel(QString modulePath = defaultModulePath());
    /// Stops the compositor's running job and waits for it; the module stays loaded for the process.
    ~VideoChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    void setMethodCallHandler(Handler handler) override;

    /// Beside the host in the build folder; beside the App library once installed.
    static QString defaultModulePath();

private:
    /// The compositor, loaded on first use; throws HostChannelError when the module cannot give it.
    HostChannel& compositor();

    QString m_modulePath;
    Handler m_handler;
    QLibrary m_module;
    std::unique_ptr<HostChannel> m_compositor;
    /// The last load failed: the questions say no until a load succeeds.
    bool m_loadFailed = false;
};

} // namespace pelmora::host
