#pragma once

#include "adapters/subscription_tiers.h"
#include "model/platform_descriptor.h"

#include <QString>

#include <optional>

namespace pelmora {

/// X's plans: X free and the paid X Premium plans, which lift the text limit to 25,000 and the video limits.
namespace XSubscription {

/// The plans read from X at connect (byokApi accounts).
const SubscriptionPlans& detectedPlans();
/// The plans chosen in the connect form (hand-off accounts).
const SubscriptionPlans& chosenPlans();
/// True when a plan is given and it is not X free.
bool isPaid(const std::optional<SubscriptionTier>& plan);
/// The plan id X's profile implies: the subscription type, else the verified type; none when both are empty.
std::optional<QString> tierIdFromProfile(
    const std::optional<QString>& subscriptionType, const std::optional<QString>& verifiedType);
/// The media rules with the longer and larger videos of a paid plan.
MediaRules paidMedia(const MediaRules& rules);

} // namespace XSubscription

} // namespace pelmora
