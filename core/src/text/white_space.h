#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace pelmora {

/// White space as the text rules mean it (the class \s of JavaScript patterns): tab, line feed, vertical
/// tab, form feed, carriage return, the space separators (Zs), U+FEFF, U+2028 and U+2029. Qt's isSpace
/// differs (it adds U+0085 and leaves out U+FEFF), so the engine uses this one throughout.
constexpr bool isWhiteSpace(char16_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

/// The text without white space at its start and end.
inline QStringView trimmedView(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isWhiteSpace(text[start].unicode()))
        ++start;
    while (end > start && isWhiteSpace(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start);
}

inline QString trimmedText(QStringView text)
{
    return trimmedView(text).toString();
}

/// The text without white space at its end.
inline QStringView trimmedEndView(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1].unicode()))
        --end;
    return text.left(end);
}

inline bool isBlank(QStringView text)
{
    return trimmedView(text).isEmpty();
}

/// A pattern written in JavaScript's terms, made ready for PCRE2: "{ws}" stands for the characters of
/// JavaScript's \s (to be used inside a class) and "{dot}" for its "." (any character but LF, CR, U+2028
/// and U+2029). End-of-text anchors are written as \z by the caller.
QRegularExpression jsPattern(QString source);

} // namespace pelmora
