/*
 * Gives the settings UI one object per workspace through which to read, test, store and clear
 * media host slots. It holds the workspace weakly and forwards to the media host functions with
 * the workspace's secret store and HTTP client. Each task locks the workspace at its start and
 * keeps that reference until it is done. Storing and clearing only return new settings; the caller
 * saves them and runs the rebuild.
 */
#include "state/media_host_setup/media_host_setup.h"

#include "media_hosts/media_host.h"
#include "media_hosts/upload_guard.h"
#include "state/app_services.h"
#include "state/media_host_config.h"
#include "util/exceptions.h"

namespace pelmora {

MediaHostSetup::MediaHostSetup(std::weak_ptr<AppServices> workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(std::move(workspace))
{
    // With no workspace nothing is connected, and problem() reports none.
    if (const auto services = m_workspace.lock())
        connect(services.get(), &AppServices::mediaHostProblemChanged, this, &MediaHostSetup::problemChanged);
}

MediaHostSetup::~MediaHostSetup() = default;

std::shared_ptr<AppServices> MediaHostSetup::workspace() const
{
    std::shared_ptr<AppServices> workspace = m_workspace.lock();
    // The tasks call this inside their coroutine bodies, so the exception surfaces where the task
    // is awaited.
    if (!workspace)
        throw PelmoraException(QStringLiteral("The workspace went away."));
    return workspace;
}

std::optional<MediaHostProblem> MediaHostSetup::problem() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->mediaHostProblem() : std::nullopt;
}

QCoro::Task<MediaHostConfig> MediaHostSetup::storedValues(AppSettings settings, MediaHostSlot slot)
{
    // This strong reference lives in the coroutine frame across the co_await, so the workspace
    // stays while its secrets are read. No member is touched after the suspension.
    const std::shared_ptr<AppServices> services = workspace();
    QCoro::Task<MediaHostConfig> reading = mediaHostValues(std::move(settings), services->secrets(), slot);
    MediaHostConfig values = co_await reading;
    co_return values;
}

QCoro::Task<QString> MediaHostSetup::verify(QString id, MediaHostConfig values)
{
    const std::shared_ptr<AppServices> services = workspace();
    // Values that make no host throw here, before anything is asked of a host.
    const MediaHostPtr host = createMediaHostFrom(id, values, services->http());
    co_await host->verify();
    co_return verifySuccessMessage(*host);
}

QCoro::Task<AppSettings> MediaHostSetup::store(
    AppSettings settings, QString id, MediaHostConfig values, MediaHostSlot slot)
{
    const std::shared_ptr<AppServices> services = workspace();
    QCoro::Task<AppSettings> storing
        = storeMediaHost(std::move(settings), services->secrets(), std::move(id), std::move(values), slot);
    AppSettings stored = co_await storing;
    co_return stored;
}

QCoro::Task<AppSettings> MediaHostSetup::clear(AppSettings settings, MediaHostSlot slot)
{
    const std::shared_ptr<AppServices> services = workspace();
    QCoro::Task<AppSettings> clearing = clearMediaHost(std::move(settings), services->secrets(), slot);
    AppSettings cleared = co_await clearing;
    co_return cleared;
}

MediaHostRebuild MediaHostSetup::rebuild() const
{
    // A workspace that is gone gives a rebuild that does nothing, where the tasks above would
    // throw.
    return mediaHostRebuild(m_workspace.lock());
}

} // namespace pelmora

#include "moc_media_host_setup.cpp"
