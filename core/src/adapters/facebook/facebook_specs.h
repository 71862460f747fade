#pragma once

#include "adapters/connect_spec.h"
#include "adapters/facebook/facebook_api.h"
#include "model/platform_descriptor.h"

#include <QList>

namespace pelmora {

/// What the system knows of Facebook before anything is sent: its descriptor.
const PlatformDescriptor& facebookDescriptor();

/// The two connect forms: a Page through the person's own Meta app, then hand-off.
QList<ConnectSpec> facebookConnectSpecs(const FacebookHosts& hosts);

/// Addresses the forms quote.
namespace FacebookPlaces {
inline constexpr const char* appList = "developers.facebook.com/apps";
inline constexpr const char* appCreate = "https://developers.facebook.com/apps/create/";
inline constexpr const char* explorer = "developers.facebook.com/tools/explorer";
inline constexpr const char* privacyPolicy = "https://pelmora.app/privacy";
} // namespace FacebookPlaces

} // namespace pelmora
