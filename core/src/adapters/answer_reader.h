#pragma once

#include "util/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Reading the JSON answers of a network leniently: a value missing or of another type reads as absent,
/// never as an error, since servers of one API family disagree on types (ids as numbers or texts, counts
/// as texts). Stored records are read strictly instead (`JsonReadException`).
namespace answer {

/// The member of an object; null when the value is no object or lacks the key.
const Json* member(const Json& object, const char* key);
/// The same as a value to read on from: a JSON null when there is no such member.
const Json& field(const Json& object, const char* key);
/// The member when it is an object; else an empty object.
Json object(const Json& object, const char* key);
/// Any string, the empty one included.
std::optional<QString> text(const Json* value);
/// A string that is not empty.
std::optional<QString> nonEmptyText(const Json* value);
/// A whole number from an integer, a real cut toward zero, or a text of decimal digits with an optional
/// sign (spaces around it ignored); none for anything else or outside the 64-bit range.
std::optional<std::int64_t> integer(const Json* value);
/// A whole number from a JSON number only (a real cut toward zero): for servers whose ids are numbers,
/// where a text in their place is a wrong answer.
std::optional<std::int64_t> wholeNumber(const Json* value);
/// Only a real true or false.
std::optional<bool> flag(const Json* value);
/// An id: a non-empty string, or a number as its decimal text.
std::optional<QString> id(const Json* value);
/// Graph's number rule: a JSON integer as it is, or any other value's text (a string's own, else its JSON)
/// read as a decimal integer with an optional sign, as Graph sends ids, counts and times in either form; a
/// real, a flag, null and anything else is none.
std::optional<std::int64_t> graphInteger(const Json* value);
/// Graph's text rule: a non-empty string, an integer as its decimal text, a real as JSON writes it; none
/// otherwise.
std::optional<QString> graphText(const Json* value);
/// Whatever a value says as text: a string's own, any other value's JSON; none for null and the empty text.
std::optional<QString> anyText(const Json* value);

inline std::optional<QString> text(const Json& value)
{
    return text(&value);
}
inline std::optional<QString> nonEmptyText(const Json& value)
{
    return nonEmptyText(&value);
}
inline std::optional<std::int64_t> integer(const Json& value)
{
    return integer(&value);
}
inline std::optional<std::int64_t> wholeNumber(const Json& value)
{
    return wholeNumber(&value);
}
inline std::optional<bool> flag(const Json& value)
{
    return flag(&value);
}
inline std::optional<QString> id(const Json& value)
{
    return id(&value);
}

/// The keyed forms: the reading of the object's member.
inline std::optional<QString> text(const Json& object, const char* key)
{
    return text(member(object, key));
}
inline std::optional<QString> nonEmptyText(const Json& object, const char* key)
{
    return nonEmptyText(member(object, key));
}
inline std::optional<std::int64_t> integer(const Json& object, const char* key)
{
    return integer(member(object, key));
}
inline std::optional<bool> flag(const Json& object, const char* key)
{
    return flag(member(object, key));
}
inline std::optional<QString> graphText(const Json& object, const char* key)
{
    return graphText(member(object, key));
}

} // namespace answer

} // namespace pelmora
