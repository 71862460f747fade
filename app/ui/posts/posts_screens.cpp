#include "posts_screens.h"

#include "queue_screen.h"

#include "state/app_router.h"

#include <QUrl>

namespace pelmora {

void registerPostsScreens()
{
    registerQueueScreen();
}

} // namespace pelmora
