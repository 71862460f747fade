#include "theme/pm_color.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Contrast, WhiteOnBlackIsTwentyOne)
{
    EXPECT_DOUBLE_EQ(contrastRatio(pmWhite, pmBlack), 21.0);
}

} // namespace
} // namespace pelmora
