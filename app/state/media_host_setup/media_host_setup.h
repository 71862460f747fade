#pragma once

#include "media_hosts/media_host_registry.h"
#include "settings/app_settings.h"
#include "state/media_host_problem.h"
#include "state/media_host_rebuild.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

class AppServices;

/// What the media host settings ask of one workspace: the slot's values with their secrets from the keychain,
/// the connection test, saving and removing a slot (its secrets in the keychain, the plain part in the
/// settings the caller saves) and the rebuild of the workspace's host. One per workspace, made with it. A
/// task holds the workspace it began on; one started after the workspace went throws.
class MediaHostSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit MediaHostSetup(std::weak_ptr<AppServices> workspace, QObject* parent = nullptr);
    ~MediaHostSetup() override;

    /// The last problem met while building the media host; none while the host builds.
    virtual std::optional<MediaHostProblem> problem() const;
    /// The slot's whole configuration: its plain fields with its stored secrets laid over them.
    virtual QCoro::Task<MediaHostConfig> storedValues(AppSettings settings, MediaHostSlot slot);
    /// Builds the host of kind `id` from the form's values as typed and asks it whether it can store files;
    /// the line to show when it can. Fails with MediaHostException.
    virtual QCoro::Task<QString> verify(QString id, MediaHostConfig values);
    /// Writes the slot's secrets to the keychain; the settings with the slot's kind and plain fields.
    virtual QCoro::Task<AppSettings> store(
        AppSettings settings, QString id, MediaHostConfig values, MediaHostSlot slot);
    /// Removes a slot with its secrets; the settings without it (the fallback becomes the main host when the
    /// main one goes).
    virtual QCoro::Task<AppSettings> clear(AppSettings settings, MediaHostSlot slot);
    /// The rebuild of the workspace's media host, for after a slot's secrets changed.
    virtual MediaHostRebuild rebuild() const;

Q_SIGNALS:
    void problemChanged();

private:
    std::shared_ptr<AppServices> workspace() const;

    std::weak_ptr<AppServices> m_workspace;
};

} // namespace pelmora
