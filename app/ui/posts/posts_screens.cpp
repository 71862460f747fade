#include "posts_screens.h"

#include "state/app_router.h"

#include <QUrl>

namespace pelmora {

void registerPostsScreens()
{ }

} // namespace pelmora
