/*
 * Holds the platform adapters in the order they were registered and finds them by id with a linear
 * scan. Registration refuses a second adapter with the same id, so byId has at most one match, and
 * the listing methods work on a sorted copy.
 */
#include "adapters/adapter_registry.h"

#include <algorithm>

namespace pelmora {

AdapterRegistry::AdapterRegistry(const QList<std::shared_ptr<PlatformAdapter>>& adapters)
{
    for (const auto& a : adapters)
        register_(a);
}

void AdapterRegistry::register_(std::shared_ptr<PlatformAdapter> adapter)
{
    // Checked before the list is changed, so a refused adapter leaves it as it was.
    if (byId(adapter->id()))
        throw std::logic_error(QStringLiteral("Adapter \"%1\" registered twice").arg(adapter->id()).toStdString());
    m_adapters.push_back(std::move(adapter));
}

std::shared_ptr<PlatformAdapter> AdapterRegistry::byId(const QString& id) const
{
    for (const auto& a : m_adapters) {
        if (a->id() == id)
            return a;
    }
    return nullptr;
}

std::shared_ptr<PlatformAdapter> AdapterRegistry::require(const QString& id) const
{
    // For callers that treat an unknown id as a programming error; byId and descriptor return an
    // empty result instead.
    if (auto a = byId(id))
        return a;
    throw std::logic_error(QStringLiteral("No adapter registered for platform \"%1\"").arg(id).toStdString());
}

std::optional<PlatformDescriptor> AdapterRegistry::descriptor(const QString& id) const
{
    if (auto a = byId(id))
        return a->descriptor();
    return std::nullopt;
}

QList<std::shared_ptr<PlatformAdapter>> AdapterRegistry::all() const
{
    QList<std::shared_ptr<PlatformAdapter>> out = m_adapters;
    // Stable, so names that differ only in case keep their registration order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // Ascending code-unit order of the lower-cased names.
        return a->descriptor().name.toLower() < b->descriptor().name.toLower();
    });
    return out;
}

QList<PlatformDescriptor> AdapterRegistry::descriptors() const
{
    QList<PlatformDescriptor> out;
    for (const auto& a : all())
        out.push_back(a->descriptor());
    return out;
}

} // namespace pelmora
