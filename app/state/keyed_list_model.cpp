#include "state/keyed_list_model.h"

namespace pelmora {

void KeyedListModel::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT loadedChanged();
}

} // namespace pelmora
