#include "accounts_screens.h"

#include "state/app_router.h"

#include <QUrl>

namespace pelmora {

void registerAccountsScreens()
{
    AppRouter::registerScreen(
        QStringLiteral("/accounts"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/AccountsScreen.qml")));
    // The wizard keeps what was chosen across its steps: a new step is a new query on the same page.
    AppRouter::registerScreen(QStringLiteral("/accounts/add"),
        QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/AddAccountScreen.qml")), true);
    AppRouter::registerScreen(
        QStringLiteral("/accounts/edit"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/EditAccountScreen.qml")));
    AppRouter::registerScreen(
        QStringLiteral("/accounts/sign-ins"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Accounts/SignInsScreen.qml")));
}

} // namespace pelmora
