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

#include <QGuiApplication>

void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Compose();
void qml_register_types_Pelmora_Accounts();
void qml_register_types_Pelmora_Posts();
void qml_register_types_Pelmora_Handoff();
void qml_register_types_Pelmora_FrameEffects();
void qml_register_types_Pelmora_State();
void qml_register_types_Pelmora_Style();

namespace pelmora {

void prepareRootUi(AppState* state)
{
    installPmStyle();
    registerComposeScreen();
    registerAccountsScreens();
    registerPostsScreens();
    // The theme and the hand-off sheet work over the state the composition root hands in.
    PmThemeState::instance()->follow(state);
    registerHandoffSheet(state);
    const QIcon icon = pelmoraIcon();
    QGuiApplication::setWindowIcon(icon);
    if (DesktopTray* tray = desktopTray())
        tray->setIcon(icon);
    // Static QML modules register when called; without a call the linker drops their types.
    volatile auto keep = &qml_register_types_Pelmora_Theme;
    keep = &qml_register_types_Pelmora_Widgets;
    keep = &qml_register_types_Pelmora_Shell;
    keep = &qml_register_types_Pelmora_Compose;
    keep = &qml_register_types_Pelmora_Accounts;
    keep = &qml_register_types_Pelmora_Posts;
    keep = &qml_register_types_Pelmora_Handoff;
    keep = &qml_register_types_Pelmora_FrameEffects;
    keep = &qml_register_types_Pelmora_State;
    keep = &qml_register_types_Pelmora_Style;
    (void)keep;
}

} // namespace pelmora
