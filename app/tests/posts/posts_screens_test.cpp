// The post screens are found on their routes.
#include "ui/posts/posts_screens.h"

#include "state/app_router.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(PostsScreens, RegisteringTwiceChangesNothing)
{
    registerPostsScreens();
    AppRouter router;
    const QUrl queue = router.screenFor(QStringLiteral("/queue"));
    registerPostsScreens();
    EXPECT_EQ(router.screenFor(QStringLiteral("/queue")), queue);
}

} // namespace
} // namespace pelmora
