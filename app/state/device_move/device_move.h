#pragma once

#include "backup/backup_payload.h"
#include "settings/app_settings.h"
#include "state/media_host_rebuild.h"
#include "state/transfer/device_transfer.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

class AppServices;

/// What moving to another device asks of one workspace: the sealed backup of its accounts, keys, posts and
/// media hosts, switching its accounts off while a move is pending and finishing the move, and the import of
/// a backup into it. One per workspace, made with it. A task holds the workspace it began on; one started
/// after the workspace went throws.
class DeviceMove : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit DeviceMove(std::weak_ptr<AppServices> workspace, QObject* parent = nullptr);
    ~DeviceMove() override;

    /// Whether it is the demo workspace.
    virtual bool demo() const;
    /// The workspace's time.
    virtual DateTime now() const;
    /// The network's name for `platformId`; the id itself where the workspace has no adapter for it.
    virtual QString networkName(const QString& platformId) const;
    /// The names of the networks, in order, whose sign-in lives on one device only, among the stored accounts
    /// (hand-off accounts have none).
    virtual QCoro::Task<QStringList> singleSessionNetworks();
    /// The sealed backup of the stores as `options` asks, under `passphrase`.
    virtual QCoro::Task<QByteArray> sealBackup(
        AppSettings settings, ExportOptions options, QString passphrase, DateTime now);
    /// Switches every stored account off (nothing posts twice while the move is pending); the ids of all of
    /// them.
    virtual QCoro::Task<QStringList> switchOffAccounts();
    /// Finishes a move for the accounts of `ids` still stored: their keys and themselves removed from this
    /// device, or (`removing` false) switched on again.
    virtual QCoro::Task<void> finishMove(QStringList ids, bool removing);
    /// The accounts of the backup as the preview offers them, matched against the stored ones.
    virtual QCoro::Task<QList<ImportCandidate>> importCandidates(BackupPayload payload);
    /// Writes the chosen accounts with their keys and the posts into the workspace's stores (those of
    /// `input` are the workspace's own).
    virtual QCoro::Task<ImportReport> importBackup(ApplyBackupInput input);
    /// `settings` with the backup's media hosts, their keys written to the keychain.
    virtual QCoro::Task<AppSettings> withImportedMediaHosts(AppSettings settings, Json hosts);
    /// The rebuild of the workspace's media host, for after the hosts' keys changed.
    virtual MediaHostRebuild mediaHostRebuild() const;

    /// Writes a backup to a place the person chose: the whole file or none (a half-written backup would fail
    /// to open on the other device), readable by its owner only from the start (it holds every account's
    /// keys, though sealed). Throws when it cannot be written.
    static void writeBackupFile(const QString& path, const QByteArray& bytes);

private:
    std::shared_ptr<AppServices> workspace() const;

    std::weak_ptr<AppServices> m_workspace;
};

} // namespace pelmora
