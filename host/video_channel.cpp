#include "video_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariantList>

#include <utility>

namespace pelmora::host {

namespace {

const QString videoModuleName = QStringLiteral("libpelmora_video.so");

/// The module's own factory (pelmora_make_video_channel).
using MakeVideoChannel = HostChannel* (*)();

} // namespace

VideoChannel::VideoChannel(QString modulePath)
    : m_modulePath(std::move(modulePath))
    , m_module(m_modulePath)
{ }

VideoChannel::~VideoChannel() = default;

QString VideoChannel::defaultModulePath()
{
    // Where the host finds its App library: the module is built and installed beside it.
    const QDir here(QCoreApplication::applicationDirPath());
    const QString built = here.filePath(videoModuleName);
    if (QFileInfo::exists(built))
        return built;
    return QDir::cleanPath(here.filePath(QStringLiteral(PELMORA_INSTALLED_VIDEO_MODULE)));
}

void VideoChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
    if (m_compositor)
        m_compositor->setMethodCallHandler(m_handler);
}

HostChannel& VideoChannel::compositor()
{
    if (m_compositor)
        return *m_compositor;
    // An absolute path: the loader looks nowhere else for the module itself. It stays loaded for the
    // process (QLibrary unloads only when asked), as the compositor's code and FFmpeg's threads need.
    const bool present = QFileInfo(m_modulePath).isFile();
    const auto make = present && m_module.load()
        ? reinterpret_cast<MakeVideoChannel>(m_module.resolve("pelmora_make_video_channel"))
        : nullptr;
    if (!make) {
        m_loadFailed = true;
        const QString message = present
            ? QStringLiteral("The video compositor %1 could not be loaded: %2")
                  .arg(QDir::toNativeSeparators(m_modulePath), m_module.errorString())
            : QStringLiteral("The video compositor %1 is missing.").arg(QDir::toNativeSeparators(m_modulePath));
        qWarning("%s", qPrintable(message));
        throw HostChannelError(QStringLiteral("unsupported"), message);
    }
    m_compositor.reset(make());
    if (m_handler)
        m_compositor->setMethodCallHandler(m_handler);
    m_loadFailed = false;
    return *m_compositor;
}

QCoro::Task<QVariant> VideoChannel::invokeMethod(QString method, QVariant arguments)
{
    if (!m_compositor) {
        // Asked at every start: answered by what the module is built for, without mapping FFmpeg.
        const bool present = !m_loadFailed && QFileInfo(m_modulePath).isFile();
        if (method == u"isSupported")
            co_return present;
        if (method == u"audioFormats")
            co_return present ? QVariantList { QStringLiteral("mp3"), QStringLiteral("m4a") } : QVariantList();
        // No job has run yet, so none can be stopped.
        if (method == u"cancel")
            co_return false;
    }
    HostChannel& target = compositor();
    auto answering = target.invokeMethod(std::move(method), std::move(arguments));
    co_return co_await std::move(answering);
}

} // namespace pelmora::host
