// The accounts pages are found on their routes.
#include "ui/accounts/accounts_screens.h"

#include "state/app_router.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(AccountsScreens, TheAccountsRoutesHaveTheirPages)
{
    registerAccountsScreens();
    AppRouter router;
    EXPECT_EQ(router.screenFor(QStringLiteral("/accounts")).toString(),
        QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/AccountsScreen.qml"));
    EXPECT_EQ(router.screenFor(QStringLiteral("/accounts/add")).toString(),
        QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/AddAccountScreen.qml"));
    EXPECT_EQ(router.screenFor(QStringLiteral("/accounts/edit")).toString(),
        QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/EditAccountScreen.qml"));
}

} // namespace
} // namespace pelmora
