#include "periodic.h"

namespace pelmora {

Delay& componentDelay()
{
    static Delay delay = defaultDelay();
    return delay;
}

} // namespace pelmora
