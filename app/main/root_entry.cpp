#include "main/app_entry.h"
#include "ui/root/root_ui.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// glibc gives a thread that allocates while the other arenas are busy an arena of its own, up to eight per
// core, and keeps each for the process's life with the pages it touched: the short jobs of the worker pools
// (reads, decodes, hashes) left a dozen such arenas behind, mostly empty. Two are enough for the few threads
// that allocate at once here: the main thread's and one that the others share.
void shareMallocArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace

// The entry point composes the layers: start-up from app/main, the user interface from app/ui/root.
bool pelmora_app_start(QQmlApplicationEngine* engine, pelmora::HostChannels* channels)
{
    shareMallocArenas();
    pelmora::preloadRootUi(engine);
    return pelmora::startPelmoraApp(engine, channels, &pelmora::prepareRootUi);
}
