#include "main/app_entry.h"
#include "ui/root/root_ui.h"

// The entry point composes the layers: start-up from app/main, the user interface from app/ui/root.
bool pelmora_app_start(QQmlApplicationEngine* engine, pelmora::HostChannels* channels)
{
    pelmora::preloadRootUi(engine);
    return pelmora::startPelmoraApp(engine, channels, &pelmora::prepareRootUi);
}
