/*
 * Keeps a weak pointer to one state and at most one connection to its workspace switches, both
 * replaced when another state is set.
 */
#include "state/app_state_link.h"

#include "state/app_state.h"

namespace pelmora {

AppStateLink::~AppStateLink()
{
    QObject::disconnect(m_followed);
}

AppState* AppStateLink::get() const
{
    return static_cast<AppState*>(m_state.data());
}

bool AppStateLink::set(AppState* state, QObject* receiver, std::function<void()> switched)
{
    if (state == get())
        return false;
    QObject::disconnect(m_followed);
    m_followed = {};
    m_state = state;
    // Without a state or a callback, nothing is connected.
    if (state && switched)
        m_followed = QObject::connect(state, &AppState::servicesChanged, receiver, std::move(switched));
    return true;
}

} // namespace pelmora
