#include "handoff_screens.h"

namespace pelmora {

void registerHandoffSheet()
{
}

} // namespace pelmora
