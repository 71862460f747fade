#pragma once

// What a family declares of its network as data, in one place (`<family>_family.cpp`, one function
// `<family>Family(hosts)`): the descriptor (tiers, text and media rules, options, quotas, help), the connect
// form of each tier, how a hand-off account is named, the checks of a post and the hand-off plan. The adapter answers
// from it; what stays code is what talks to the network.

#include "adapters/connect_spec.h"
#include "adapters/handoff_recipe.h"
#include "adapters/validation_rules.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "util/date_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

/// How a hand-off account is named: its id is `idPrefix` and a fresh UUID, its name what was typed in
/// `nameField`, else `unnamed`.
struct HandoffNaming {
    QString idPrefix;
    QString nameField;
    QString unnamed;
};

struct FamilySpec {
    PlatformDescriptor descriptor;
    /// The connect form of each tier, in the order the form offers them.
    QList<ConnectSpec> connectForms;
    /// None where the family names a hand-off account in code (from a handle it checks, say).
    std::optional<HandoffNaming> handoff {};
    /// The family's checks of a post beyond the descriptor's rules, in the order they run.
    QList<ValidationRule> rules {};
    /// The family's hand-off plan; none where the family has no hand-off or builds it in code.
    std::optional<HandoffRecipe> handoffRecipe {};
    /// The one tier whose accounts the account screens may ask the server about; none: every tier.
    std::optional<PlatformTier> signInReadTier {};
};

/// The hand-off account `input` asks for, as the family's `handoff` names it, connected at `now`. Throws
/// std::logic_error for a family without `handoff`: it names its accounts in code.
ConnectResult handoffAccount(const FamilySpec& family, const ConnectInput& input, const DateTime& now);

/// The hand-off plan of `variant` for `account` by the family's `handoffRecipe`; none for a family without one.
std::optional<HandoffPlan> familyHandoffPlan(
    const FamilySpec& family, const PostVariant& variant, const ConnectedAccount& account);

} // namespace pelmora
