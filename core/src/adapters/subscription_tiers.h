#pragma once

#include "adapters/connect_spec.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

/// One paid plan of a network. Two tiers are the same plan when their ids are equal.
struct SubscriptionTier {
    /// Stable text kept in the account's config; "free" for the free plan.
    QString id;
    QString name;
    /// One line on what the plan allows.
    QString summary;

    /// "SubscriptionTier(<id>)".
    QString toString() const;

    friend bool operator==(const SubscriptionTier& a, const SubscriptionTier& b) { return a.id == b.id; }
};

inline size_t qHash(const SubscriptionTier& tier, size_t seed = 0)
{
    return qHash(tier.id, seed);
}

/// A network's paid plans for one tier of account.
struct SubscriptionPlans {
    /// The first is the free plan; never empty.
    QList<SubscriptionTier> tiers;
    QString fieldLabel;
    QString help;
    /// When set, the plan is read from the network (this names the network in messages) and the connect
    /// form offers no choice.
    std::optional<QString> detectedBy {};
    /// The plan assumed when the account's config names none.
    QString defaultTierId;

    /// The first tier. A list without tiers is a programming error (std::logic_error).
    const SubscriptionTier& free() const;
    std::optional<SubscriptionTier> tierWithId(const QString& id) const;
    /// The plan a connect-form value names: with two plans "true"/"false" (any case) is a switch between
    /// the second and the free plan; otherwise an exact id, else a whole name ignoring case; else none.
    std::optional<SubscriptionTier> fromInput(const std::optional<QString>& value) const;
    /// The connect field that asks for the plan: a switch for two plans, a list of names otherwise.
    ConnectField connectField() const;
};

} // namespace pelmora
