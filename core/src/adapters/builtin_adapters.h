#pragma once

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"

#include <QList>

#include <memory>

namespace pelmora {

/// A new list of every built-in adapter, each made with its own defaults, in registration order.
QList<std::shared_ptr<PlatformAdapter>> builtinAdapters();

/// A new registry of the built-in adapters.
std::shared_ptr<AdapterRegistry> builtinRegistry();

} // namespace pelmora
