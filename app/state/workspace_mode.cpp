/*
 * Turns the demo flag into a small JSON object and back.
 */
#include "state/workspace_mode.h"

namespace pelmora {

bool demoModeOf(const std::optional<nlohmann::ordered_json>& modeDocument)
{
    if (!modeDocument || !modeDocument->is_object())
        return false;
    const auto it = modeDocument->find("demo");
    // The type is tested first because get<bool>() throws on a non-boolean value.
    return it != modeDocument->end() && it->is_boolean() && it->get<bool>();
}

nlohmann::ordered_json modeDocument(bool demo)
{
    return nlohmann::ordered_json { { "demo", demo } };
}

} // namespace pelmora
