#include "accounts_screens.h"

#include "state/app_router.h"

#include <QUrl>

namespace pelmora {

void registerAccountsScreens()
{
    AppRouter::registerScreen(
        QStringLiteral("/accounts"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/AccountsScreen.qml")));
    AppRouter::registerScreen(
        QStringLiteral("/accounts/add"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/AddAccountScreen.qml")));
    AppRouter::registerScreen(
        QStringLiteral("/accounts/sign-ins"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/SignInsScreen.qml")));
}

} // namespace pelmora
