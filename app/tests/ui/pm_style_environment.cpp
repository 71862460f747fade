#include "theme/style/pm_style.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Qt Quick Controls take their style once per process, from the first QML that imports them: the window
// tests share a process, so the application's own style is set before any of them, whichever runs first.
class PmStyleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { installPmStyle(); }
};

[[maybe_unused]] const ::testing::Environment* const environment
    = ::testing::AddGlobalTestEnvironment(new PmStyleEnvironment);

} // namespace
} // namespace pelmora
