#include "state/device_move/device_move.h"

#include "adapters/adapter_registry.h"
#include "state/app_services.h"
#include "storage/account_repository.h"
#include "storage/file_system.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/exceptions.h"

#include <algorithm>

namespace pelmora {

DeviceMove::DeviceMove(std::weak_ptr<AppServices> workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(std::move(workspace))
{ }

DeviceMove::~DeviceMove() = default;

std::shared_ptr<AppServices> DeviceMove::workspace() const
{
    std::shared_ptr<AppServices> workspace = m_workspace.lock();
    if (!workspace)
        throw PelmoraException(QStringLiteral("The workspace went away."));
    return workspace;
}

bool DeviceMove::demo() const
{
    const auto workspace = m_workspace.lock();
    return workspace && workspace->demo();
}

DateTime DeviceMove::now() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->clock()() : systemClock();
}

QString DeviceMove::networkName(const QString& platformId) const
{
    const auto workspace = m_workspace.lock();
    const auto adapter = workspace && workspace->registry() ? workspace->registry()->byId(platformId) : nullptr;
    return adapter ? adapter->descriptor().name : platformId;
}

QCoro::Task<QStringList> DeviceMove::singleSessionNetworks()
{
    const std::shared_ptr<AppServices> services = workspace();
    const auto registry = services->registry();
    QCoro::Task<QList<ConnectedAccount>> reading = services->accounts()->all();
    const QList<ConnectedAccount> accounts = co_await reading;
    QStringList names;
    for (const ConnectedAccount& account : accounts) {
        if (account.tier == PlatformTier::handoff)
            continue;
        const auto adapter = registry->byId(account.platformId);
        if (adapter && adapter->rotatesRefreshTokensFor(account) && !names.contains(adapter->descriptor().name))
            names.append(adapter->descriptor().name);
    }
    std::sort(names.begin(), names.end());
    co_return names;
}

QCoro::Task<QByteArray> DeviceMove::sealBackup(
    AppSettings settings, ExportOptions options, QString passphrase, DateTime now)
{
    const std::shared_ptr<AppServices> services = workspace();
    QCoro::Task<QByteArray> sealing = buildDeviceBackup(services->accounts(), services->posts(), services->secrets(),
        std::move(settings), options, std::move(passphrase), now);
    QByteArray bytes = co_await sealing;
    co_return bytes;
}

QCoro::Task<QStringList> DeviceMove::switchOffAccounts()
{
    const std::shared_ptr<AppServices> services = workspace();
    const auto accounts = services->accounts();
    QStringList ids;
    for (const ConnectedAccount& account : co_await accounts->all()) {
        ids.append(account.id);
        if (account.enabled) {
            const ConnectedAccount disabled = account.copyWith({ .enabled = false });
            co_await accounts->upsert(disabled);
        }
    }
    co_return ids;
}

QCoro::Task<void> DeviceMove::finishMove(QStringList ids, bool removing)
{
    const std::shared_ptr<AppServices> services = workspace();
    const auto accounts = services->accounts();
    const auto secrets = services->secrets();
    for (const QString& id : ids) {
        const std::optional<ConnectedAccount> account = co_await accounts->get(id);
        if (!account)
            continue;
        if (removing) {
            co_await secrets->delete_(id);
            co_await accounts->delete_(id);
        } else {
            const ConnectedAccount enabled = account->copyWith({ .enabled = true });
            co_await accounts->upsert(enabled);
        }
    }
}

QCoro::Task<QList<ImportCandidate>> DeviceMove::importCandidates(BackupPayload payload)
{
    const std::shared_ptr<AppServices> services = workspace();
    const auto registry = services->registry();
    QCoro::Task<QList<ConnectedAccount>> reading = services->accounts()->all();
    const QList<ConnectedAccount> local = co_await reading;
    co_return previewImport(payload, local, *registry);
}

QCoro::Task<ImportReport> DeviceMove::importBackup(ApplyBackupInput input)
{
    const std::shared_ptr<AppServices> services = workspace();
    input.accounts = services->accounts();
    input.posts = services->posts();
    input.secrets = services->secrets();
    QCoro::Task<ImportReport> applying = applyBackup(std::move(input));
    ImportReport report = co_await applying;
    co_return report;
}

QCoro::Task<AppSettings> DeviceMove::withImportedMediaHosts(AppSettings settings, Json hosts)
{
    const std::shared_ptr<AppServices> services = workspace();
    QCoro::Task<AppSettings> taking
        = pelmora::withImportedMediaHosts(std::move(settings), services->secrets(), std::move(hosts));
    AppSettings taken = co_await taking;
    co_return taken;
}

void DeviceMove::writeBackupFile(const QString& path, const QByteArray& bytes)
{
    writeOwnerOnlyFile(path, bytes);
}

MediaHostRebuild DeviceMove::mediaHostRebuild() const
{
    return pelmora::mediaHostRebuild(m_workspace.lock());
}

} // namespace pelmora

#include "moc_device_move.cpp"
