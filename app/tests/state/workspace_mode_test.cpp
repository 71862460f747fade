#include "state/workspace_mode.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(WorkspaceMode, OnlyABooleanTrueStartsTheDemo)
{
    using nlohmann::ordered_json;
    EXPECT_FALSE(demoModeOf(std::nullopt));
    EXPECT_FALSE(demoModeOf(ordered_json::object()));
    EXPECT_FALSE(demoModeOf(ordered_json { { "demo", nullptr } }));
    EXPECT_FALSE(demoModeOf(ordered_json { { "demo", false } }));
    EXPECT_FALSE(demoModeOf(ordered_json { { "demo", "true" } }));
    EXPECT_FALSE(demoModeOf(ordered_json { { "demo", 1 } }));
    EXPECT_TRUE(demoModeOf(ordered_json { { "demo", true } }));
    EXPECT_EQ(modeDocument(true).dump(), R"({"demo":true})");
    EXPECT_EQ(modeDocument(false).dump(), R"({"demo":false})");
}

} // namespace
} // namespace pelmora
