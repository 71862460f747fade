#pragma once

#include "adapters/platform_adapter.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "text/variant_resolver.h"
#include "util/date_time.h"
#include "util/enum_names.h"
#include "util/exceptions.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace pelmora {

/// Why a target stays on the device instead of being handed to its network ahead of time, in the order
/// the checks run.
enum class ScheduleHoldRefusal {
    noAccount, ///< the account or its adapter is missing
    notAutomatic, ///< the account is switched off or hands off
    notOffered, ///< the network does not hold scheduled posts for this account
    notPending, ///< the target is not pending, or was already attempted
    notAhead, ///< the target has no time, or its time is not after now
    severalParts, ///< the variant has no time to hand over (a series), or several thread parts
    invalid, ///< validation threw, or an error that is not about the time
    timeRefused, ///< the network's rule about the scheduled time refuses it
};

template<>
inline constexpr std::array enumNames<ScheduleHoldRefusal> = {
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::noAccount, "noAccount" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::notAutomatic, "notAutomatic" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::notOffered, "notOffered" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::notPending, "notPending" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::notAhead, "notAhead" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::severalParts, "severalParts" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::invalid, "invalid" },
    EnumName<ScheduleHoldRefusal> { ScheduleHoldRefusal::timeRefused, "timeRefused" },
};

/// Whether one target can be handed over: the variant to hand over, or why not.
struct ScheduleHoldPlan {
    /// Present only when the target can be handed over.
    std::optional<PostVariant> variant {};
    std::optional<ScheduleHoldRefusal> refusal {};
    /// The validation message behind an `invalid` or `timeRefused` refusal.
    std::optional<QString> detail {};
};

/// Whether a target of a post can be handed to its network to hold until its time.
ScheduleHoldPlan holdPlanFor(const Post& post, const PostTarget& target, const std::optional<ConnectedAccount>& account,
    const std::shared_ptr<PlatformAdapter>& adapter, const DateTime& now, const VariantResolver& resolver);

/// The post actions refuse to schedule a time that has (nearly) passed.
class SchedulePassedException : public PelmoraException {
public:
    SchedulePassedException()
        : PelmoraException(QStringLiteral("SchedulePassedException"))
    { }
};

} // namespace pelmora
