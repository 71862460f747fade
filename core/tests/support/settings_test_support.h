#pragma once

#include "util/json.h"

#include <string>
#include <vector>

namespace pelmora::testing {

inline Json parse(const char* text)
{
    return Json::parse(text);
}

/// The keys of an object in their order.
inline std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace pelmora::testing
