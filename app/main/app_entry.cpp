#include "main/app_entry.h"

#include "main/background_entry.h"
#include "main/run_pelmora.h"
#include "platform/desktop_tray.h"
#include "platform/host_channels.h"
#include "platform/incoming_addresses.h"
#include "state/app_state.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_media_facts.h"
#include "widgets/video_frame_images.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

namespace {
QCoro::Task<void> start(QQmlApplicationEngine* engine, UiPreparation prepareUi)
{
    const QStringList arguments = QCoreApplication::arguments();
    const bool shown = co_await runPelmora(engine, arguments, prepareUi);
    // Start-up has printed why; a window that never came up ends the process.
    if (!shown)
        QCoreApplication::exit(1);
}

QCoro::Task<void> publishDue()
{
    const bool ok = co_await callbackDispatcher();
    // Queued, so that a task that ended before the event loop began still ends it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ok] { QCoreApplication::exit(ok ? 0 : 1); }, Qt::QueuedConnection);
}
// How long the end of the process waits for the post being written to reach "composer.json": a write
// takes milliseconds, and a disk that keeps refusing it does not hold the quit for longer than this.
constexpr std::chrono::seconds mostFinishWait { 10 };

QCoro::Task<void> closeDraftKeeper(
    QPointer<ComposerDraftKeeper> keeper, std::shared_ptr<bool> closed, QPointer<QEventLoop> loop)
{
    if (keeper) {
        auto closing = keeper->close();
        co_await std::move(closing);
    }
    *closed = true;
    if (loop)
        loop->quit();
}
} // namespace

void finishPelmoraApp()
{
    if (!QCoreApplication::instance())
        return;
    ComposerDraftKeeper* keeper = AppState::instance()->draftKeeper();
    if (!keeper)
        return;
    // The event loop has ended, so the words typed in the last moments (the keeper writes 300 ms after the
    // last change) are written here, on a loop of this call's own.
    QEventLoop loop;
    auto closed = std::make_shared<bool>(false);
    auto closing = closeDraftKeeper(QPointer<ComposerDraftKeeper>(keeper), closed, QPointer<QEventLoop>(&loop));
    Q_UNUSED(closing);
    if (*closed)
        return;
    QTimer::singleShot(mostFinishWait, &loop, &QEventLoop::quit);
    loop.exec();
}

bool startPelmoraApp(QQmlApplicationEngine* engine, HostChannels* channels, UiPreparation prepareUi)
{
    if (!engine)
        return false;
    setHostChannels(HostChannelSet(channels));
    // A video's thumbnail draws the frame the open workspace's composer picked for it.
    VideoFrames::setLookup(
        [](const QString& mediaId, const QString& path, std::function<void(std::optional<VideoFrame>)> done) {
            ComposerMediaProviders* media = AppState::instance()->composerMedia();
            if (!media) {
                done(std::nullopt);
                return;
            }
            media->videoPreviewFrameProvider(mediaId, path, std::move(done));
        });
    // The frames' image provider is the root engine's from the start, before any page asks for a frame.
    VideoFrames::provideFor(engine);
    auto starting = start(engine, prepareUi);
    Q_UNUSED(starting);
    return true;
}

} // namespace pelmora

bool pelmora_app_publish_due(pelmora::HostChannels* channels)
{
    if (!QCoreApplication::instance())
        return false;
    pelmora::setHostChannels(pelmora::HostChannelSet(channels));
    auto running = pelmora::publishDue();
    Q_UNUSED(running);
    return true;
}

bool pelmora_app_open_address(const QUrl* address)
{
    return address && pelmora::incomingAddresses().receive(*address);
}

void pelmora_app_finish()
{
    pelmora::finishPelmoraApp();
}

void pelmora_app_accept_addresses()
{
    pelmora::incomingAddresses().setForwardedByHost(true);
}

void pelmora_app_show_in_tray(const QString* toolTip, const QImage* overlay)
{
    pelmora::DesktopTray* tray = pelmora::desktopTray();
    if (!tray)
        return;
    if (!toolTip)
        tray->clearActivity();
    else
        tray->showActivity(*toolTip, overlay ? *overlay : QImage());
}
