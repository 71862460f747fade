#include "publish/schedule_hold_plan.h"

#include <stdexcept>

namespace pelmora {

ScheduleHoldPlan holdPlanFor(const Post&, const PostTarget&, const std::optional<ConnectedAccount>&,
                             const std::shared_ptr<PlatformAdapter>&, const DateTime&, const VariantResolver&)
{
    throw std::logic_error("holdPlanFor is not built yet");
}

} // namespace pelmora
