#include "state/media_host_config.h"

namespace pelmora {

QCoro::Task<MediaHostPtr> buildMediaHost(
    AppSettings, std::shared_ptr<SecretStore>, std::shared_ptr<PelmoraHttp>, std::function<void(QString)>)
{
    // No media host kind is registered in this build, and a slot whose kind the registry lacks yields no
    // host: whatever the settings name, the adapters get none and upload to their networks directly.
    co_return MediaHostPtr {};
}

} // namespace pelmora
