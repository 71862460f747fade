#include "ui/root/root_ui.h"

#include "platform/desktop_tray.h"
#include "state/app_state.h"
#include "theme/brand.h"
#include "theme/pm_theme_state.h"
#include "theme/style/pm_style.h"
#include "ui/accounts/accounts_screens.h"
#include "ui/compose/compose_screen.h"
#include "ui/handoff/handoff_screens.h"
#include "ui/posts/posts_screens.h"
#include "ui/root/window_close_guard.h"
#include "ui/settings/settings_screen.h"

#include <QGuiApplication>

namespace pelmora {

void prepareRootUi(AppState* state)
{
    installPmStyle();
    registerComposeScreen();
    registerAccountsScreens();
    registerPostsScreens();
    registerSettingsScreen();
    // The theme and the hand-off sheet work over the state the composition root hands in.
    PmThemeState::instance()->follow(state);
    registerHandoffSheet(state);
    const QIcon icon = pelmoraIcon();
    QGuiApplication::setWindowIcon(icon);
    if (DesktopTray* tray = desktopTray())
        tray->setIcon(icon);
}

} // namespace pelmora
