#pragma once

#include "util/default_box.h"
#include "util/optional_box.h"

#include <optional>

namespace pelmora {

// The one rule of every record's copyWith: a field given in the changes replaces the record's, a field not
// given keeps it, and a clear flag (for fields that may be absent) wins over a value given beside it.

/// A field that is always present: replaced when the changes give a value.
template<typename T> void changeField(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

/// A field that may be absent: emptied when `clear`, otherwise replaced when the changes give a value.
template<typename T> void changeField(std::optional<T>& field, const std::optional<T>& value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = value;
}

/// The same for a field held apart.
template<typename T> void changeField(OptionalBox<T>& field, const std::optional<T>& value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = *value;
}

/// The same for a value held apart that reads as made by default when none is given.
template<typename T> void changeField(DefaultBox<T>& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

} // namespace pelmora
