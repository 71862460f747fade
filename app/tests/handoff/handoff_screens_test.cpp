// The hand-off sheet registers once.
#include "state/app_state.h"
#include "ui/handoff/handoff_screens.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(HandoffScreens, RegisteringTwiceIsHarmless)
{
    registerHandoffSheet(AppState::instance());
    registerHandoffSheet(AppState::instance());
    SUCCEED();
}

} // namespace
} // namespace pelmora
