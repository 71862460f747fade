// The reconnect seams over the whole application state, for the screens not yet handed its parts.

#include "reconnect_action.h"

#include "state/app_state.h"

namespace pelmora {

ReconnectSeams applicationReconnectSeams(AppState* state)
{
    return applicationReconnectSeams(ReconnectSources { state->parts(), state->reconnecting(), state->router() });
}

} // namespace pelmora
