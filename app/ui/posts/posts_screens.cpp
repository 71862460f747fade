#include "posts_screens.h"

#include "queue_screen.h"

#include "state/app_router.h"

#include <QUrl>

namespace pelmora {

void registerPostsScreens()
{
    AppRouter::registerScreen(
        QStringLiteral("/activity"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Posts/ActivityScreen.qml")));
    AppRouter::registerScreen(
        QStringLiteral("/activity/post/:id"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Posts/PostDetailScreen.qml")));
    registerQueueScreen();
}

} // namespace pelmora
