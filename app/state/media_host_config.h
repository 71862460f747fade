#pragma once

// The two configured media hosts: their plain fields live in the settings, their secret fields in the
// keychain under one entry per slot; from both the container builds the host the adapters upload through.

#include "media_hosts/media_host.h"
#include "media_hosts/media_host_registry.h"
#include "settings/app_settings.h"
#include "storage/secret_store.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pelmora {

class PelmoraHttp;

/// The one registry of host kinds of the process.
const MediaHostRegistry& mediaHostRegistry();

/// Writes the slot's secret fields to its keychain entry (always, an empty map too) and gives the settings
/// with the slot's kind and plain fields; the caller saves them.
QCoro::Task<AppSettings> storeMediaHost(
    AppSettings settings, std::shared_ptr<SecretStore> store, QString id, MediaHostConfig config, MediaHostSlot slot);
/// Removes a slot; removing the main host while a fallback is set makes the fallback the main host.
QCoro::Task<AppSettings> clearMediaHost(
    AppSettings settings, std::shared_ptr<SecretStore> store, MediaHostSlot slot = MediaHostSlot::main);
/// The slot's whole configuration: its plain fields with its stored secrets laid over them.
QCoro::Task<MediaHostConfig> mediaHostValues(
    AppSettings settings, std::shared_ptr<SecretStore> store, MediaHostSlot slot);

/// The host the adapters use, built from the two settings slots and their secrets: the one that yields a
/// host, or a fallback pair of both. `report` hears every time the fallback stepped in.
QCoro::Task<MediaHostPtr> buildMediaHost(AppSettings settings, std::shared_ptr<SecretStore> store,
    std::shared_ptr<PelmoraHttp> http, std::function<void(QString)> report);

/// A host from a form's values as typed (the settings' connection test); fails with MediaHostException.
MediaHostPtr createMediaHostFrom(const QString& id, const MediaHostConfig& config, std::shared_ptr<PelmoraHttp> http);

/// The kinds offered for the main slot, in registration order.
QList<MediaHostDescriptor> mediaHostOptions();
/// The kinds offered as fallback of `mainId`: all but the main kind, unless that kind needs an account.
QList<MediaHostDescriptor> fallbackOptions(const QString& mainId);

} // namespace pelmora
