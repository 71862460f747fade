#pragma once

#include "storage/ordered_map.h"
#include "util/json.h"

#include <memory>
#include <optional>

namespace pelmora {

/// Reads a stored list of records keyed by their "id": the document must be an array (none, or null, is empty),
/// each element an object whose "id" is a text; a later element with the same id replaces the earlier.
/// Any other shape, or a record its reader refuses, fails the whole list with JsonReadException.
template<typename T, typename Reader>
OrderedMap<std::shared_ptr<const T>> readRecordMap(const std::optional<Json>& doc, const QString& what, Reader reader)
{
    OrderedMap<std::shared_ptr<const T>> out;
    if (!doc || doc->is_null())
        return out;
    if (!doc->is_array())
        throw JsonReadException(QStringLiteral("Could not read %1: it is not a list.").arg(what));
    qsizetype index = 0;
    for (const auto& element : *doc) {
        if (!element.is_object())
            throw JsonReadException(
                QStringLiteral("Could not read %1: item %2 is not an object.").arg(what).arg(index + 1));
        auto id = element.find("id");
        if (id == element.end() || !id->is_string())
            throw JsonReadException(
                QStringLiteral("Could not read %1: item %2 has no text \"id\".").arg(what).arg(index + 1));
        const Json copy = element;
        out.insert(toQString(id->template get<std::string>()), std::make_shared<const T>(reader(copy)));
        ++index;
    }
    return out;
}

template<typename T> Json writeRecordMap(const OrderedMap<std::shared_ptr<const T>>& map)
{
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(map.size()));
    for (const auto& value : map.values())
        out.push_back(value->toJson());
    return out;
}

} // namespace pelmora
