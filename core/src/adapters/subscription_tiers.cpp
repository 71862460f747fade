/*
 * Looks up a network's plans and translates between them and the connect form. `connectField` and
 * `fromInput` are a pair: each value the field offers must be one that `fromInput` can turn back
 * into a tier.
 */
#include "adapters/subscription_tiers.h"

#include <stdexcept>

namespace pelmora {

QString SubscriptionTier::toString() const
{
    return QStringLiteral("SubscriptionTier(") + id + u')';
}

const SubscriptionTier& SubscriptionPlans::free() const
{
    if (tiers.isEmpty())
        throw std::logic_error("A network's plans list no tiers");
    return tiers.first();
}

std::optional<SubscriptionTier> SubscriptionPlans::tierWithId(const QString& id) const
{
    for (const auto& tier : tiers) {
        if (tier.id == id)
            return tier;
    }
    return std::nullopt;
}

std::optional<SubscriptionTier> SubscriptionPlans::fromInput(const std::optional<QString>& value) const
{
    const QString trimmed = value.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    // The switch is read before ids and names: with two plans " TRUE " gives `tiers[1]`, while
    // with three it must match an id or a name.
    if (tiers.size() == 2 && (lower == QStringLiteral("true") || lower == QStringLiteral("false")))
        return lower == QStringLiteral("true") ? tiers[1] : free();
    // Ids are compared with their case kept; only the name search below uses `lower`.
    if (auto byId = tierWithId(trimmed))
        return byId;
    for (const auto& tier : tiers) {
        if (tier.name.toLower() == lower)
            return tier;
    }
    return std::nullopt;
}

ConnectField SubscriptionPlans::connectField() const
{
    ConnectField field;
    field.key = QStringLiteral("subscriptionTier");
    field.label = fieldLabel;
    field.required = false;
    field.help = help;
    field.secret = false;
    if (tiers.size() == 2) {
        field.kind = FieldKind::boolean;
        field.defaultValue = QStringLiteral("false");
        return field;
    }
    field.kind = FieldKind::select;
    // The choices are names, so the default is one too, not an id.
    field.defaultValue = free().name;
    QStringList names;
    for (const auto& tier : tiers)
        names.push_back(tier.name);
    field.choices = names;
    return field;
}

} // namespace pelmora
