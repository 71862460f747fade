#pragma once

#include "media_hosts/media_host.h"
#include "publish/app_settings.h"
#include "storage/secret_store.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pelmora {

class PelmoraHttp;

/// The host the adapters upload through, built from the two settings slots and their secrets: the one
/// that yields a host, or a fallback pair of both. `report` hears the problems met while building.
QCoro::Task<MediaHostPtr> buildMediaHost(AppSettings settings, std::shared_ptr<SecretStore> store,
    std::shared_ptr<PelmoraHttp> http, std::function<void(QString)> report);

} // namespace pelmora
