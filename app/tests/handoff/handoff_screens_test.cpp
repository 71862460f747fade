// The hand-off sheet registers once.
#include "ui/handoff/handoff_screens.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(HandoffScreens, RegisteringTwiceIsHarmless)
{
    registerHandoffSheet();
    registerHandoffSheet();
    SUCCEED();
}

} // namespace
} // namespace pelmora
