#pragma once

#include "adapters/family_spec.h"

#include <QUrl>

namespace pelmora {

/// Bluesky as data: its descriptor and the connect forms (the app password, the hand-off). `defaultService`
/// is the hosting provider the form offers. The hand-off account is named in code, from the handle.
FamilySpec blueskyFamily(const QUrl& defaultService);

} // namespace pelmora
