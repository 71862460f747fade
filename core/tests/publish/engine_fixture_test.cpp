#include "engine_fixture.h"

namespace pelmora {
namespace {

using EngineTest = testing::EngineTest;

// The fixture itself: an engine can be built over it and reads its post.
TEST_F(EngineTest, BuildsAnEngine)
{
    addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
    addAccount(QStringLiteral("a1"), QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    EXPECT_EQ(stored(QStringLiteral("p1")).targets.size(), 1);
    EXPECT_NE(service(), nullptr);
}

} // namespace
} // namespace pelmora
