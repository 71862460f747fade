#include "article/article_links.h"

#include <QUrl>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

bool isAsciiAlpha(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isHexDigit(char32_t c)
{
    return isAsciiDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

bool isSchemeCharacter(char32_t c)
{
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == U'+' || c == U'-' || c == U'.';
}

// The named references that stand for a character a scheme is read from (its letters, digits, "+", "-", ".",
// the colon that ends it, or a tab or line break a browser drops). Every other name stands for a character
// that is not one of these, so it ends a scheme as the undecoded "&" does.
struct NamedReference {
    QStringView name;
    char32_t character;
};

constexpr NamedReference schemeReferences[] = {
    { u"colon;", U':' },
    { u"Tab;", U'\t' },
    { u"NewLine;", U'\n' },
    { u"period;", U'.' },
    { u"plus;", U'+' },
};

// The character of the reference "&..." at `at`, and its length, the way HTML decodes one in an attribute:
// decimal or hexadecimal with or without the closing ";", or one of the names above.
std::optional<std::pair<char32_t, qsizetype>> reference(QStringView text, qsizetype at)
{
    qsizetype i = at + 1;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype first = i;
        char32_t value = 0;
        for (; i < text.size() && (hex ? isHexDigit(text[i].unicode()) : isAsciiDigit(text[i].unicode())); ++i) {
            const char32_t digit
                = isAsciiDigit(text[i].unicode()) ? text[i].unicode() - U'0' : (text[i].unicode() | 0x20) - U'a' + 10;
            value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
        }
        if (i == first)
            return std::nullopt; // "&#" or "&#x" without digits stays as it is
        if (i < text.size() && text[i] == u';')
            ++i;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        else if (value >= 0x80 && value <= 0x9F)
            value = 0xFFFD; // Windows-1252 stand-ins: none is a character of a scheme
        return std::pair { value, i - at };
    }
    const QStringView rest = text.mid(i);
    for (const NamedReference& named : schemeReferences) {
        if (rest.startsWith(named.name))
            return std::pair { named.character, named.name.size() + 1 };
    }
    return std::nullopt;
}

} // namespace

bool articleLinkAllowed(QStringView url)
{
    // Browsers decode character references in an attribute, then drop leading C0 controls and spaces, and
    // tabs and line breaks anywhere, before they read the scheme: "&#106;ava&Tab;script&colon;" and
    // "\tjava\nscript:" are javascript:. Markdown decodes the references of a destination too. Read the
    // address the same way.
    bool leading = true;
    QString scheme;
    for (qsizetype i = 0; i < url.size();) {
        char32_t c = url[i].unicode();
        qsizetype length = 1;
        if (c == U'&') {
            if (const auto decoded = reference(url, i)) {
                c = decoded->first;
                length = decoded->second;
            }
        }
        i += length;
        if (leading && c <= 0x20)
            continue;
        leading = false;
        if (c == U'\t' || c == U'\n' || c == U'\r')
            continue;
        if (c == U':')
            return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
        if (!isSchemeCharacter(c) || (scheme.isEmpty() && !isAsciiAlpha(c)))
            return true; // a path, query or fragment comes first: a relative address
        scheme.append(QChar(static_cast<char16_t>(c)).toLower());
    }
    return true; // no colon at all: relative
}

std::optional<QString> articleSafeLink(const std::optional<QString>& url)
{
    if (!url || !articleLinkAllowed(*url))
        return std::nullopt;
    return url;
}

bool articleWebAddressAllowed(QStringView url)
{
    const QStringView text = url.trimmed();
    const auto control = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace(); };
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), control))
        return false;
    const bool web
        = text.startsWith(u"http://", Qt::CaseInsensitive) || text.startsWith(u"https://", Qt::CaseInsensitive);
    if (!web)
        return false;
    const QUrl parsed(text.toString(), QUrl::TolerantMode);
    return parsed.isValid() && !parsed.host().isEmpty();
}

std::optional<QString> articleWebAddress(const std::optional<QString>& url)
{
    if (!url || !articleWebAddressAllowed(*url))
        return std::nullopt;
    return url->trimmed();
}

} // namespace pelmora
