#pragma once

#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "util/enum_names.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <optional>

namespace pelmora {

/// What the person did with a hand-off that was shown.
enum class HandoffOutcome {
    launched, ///< the person posted it
    deferred, ///< not now; the target keeps waiting
    unavailable, ///< no hand-off can be shown here
};

template<>
inline constexpr std::array enumNames<HandoffOutcome> = {
    EnumName<HandoffOutcome> { HandoffOutcome::launched, "launched" },
    EnumName<HandoffOutcome> { HandoffOutcome::deferred, "deferred" },
    EnumName<HandoffOutcome> { HandoffOutcome::unavailable, "unavailable" },
};

struct HandoffResult {
    HandoffOutcome outcome = HandoffOutcome::deferred;
    /// The person's remark.
    std::optional<QString> note {};
};

/// How the engine shows a hand-off to the person. The application answers deferred when no interactive
/// user interface is present, else what the person chose on the hand-off sheet.
class HandoffLauncher {
public:
    virtual ~HandoffLauncher() = default;
    virtual QCoro::Task<HandoffResult> launch(
        HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant)
        = 0;
};

} // namespace pelmora
