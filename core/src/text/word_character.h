#pragma once

namespace pelmora {

/// A word character of the text rules, as JavaScript's \w without Unicode mode: an ASCII letter, an ASCII
/// digit or "_". Link detection, the hashtag count and the check whether a tag already stands in a text
/// all use this one definition, so that a "#" after "は" starts a tag for each of them alike.
constexpr bool isAsciiWordCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

} // namespace pelmora
