#pragma once

#include "adapters/platform_adapter.h"

#include <QList>

#include <memory>
#include <stdexcept>

namespace pelmora {

/// The one adapter of each network id, in registration order. Built once, never changed afterwards.
class AdapterRegistry {
public:
    explicit AdapterRegistry(const QList<std::shared_ptr<PlatformAdapter>>& adapters = {});

    /// Throws std::logic_error "Adapter "<id>" registered twice" for a second adapter of one id.
    void register_(std::shared_ptr<PlatformAdapter> adapter);
    std::shared_ptr<PlatformAdapter> byId(const QString& id) const;
    /// Throws std::logic_error "No adapter registered for platform "<id>"" when there is none.
    std::shared_ptr<PlatformAdapter> require(const QString& id) const;
    std::optional<PlatformDescriptor> descriptor(const QString& id) const;
    /// A new list of every adapter, by lower-cased display name.
    QList<std::shared_ptr<PlatformAdapter>> all() const;
    QList<PlatformDescriptor> descriptors() const;

private:
    QList<std::shared_ptr<PlatformAdapter>> m_adapters;
};

} // namespace pelmora
