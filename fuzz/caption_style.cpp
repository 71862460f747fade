// A caption style as the settings, drafts and captioned copies store it: whatever the JSON, the style read
// keeps every number in its range and every kept text not blank, and writing it and reading it back gives
// the same style.

#include "support/fuzz_support.h"

#include "media/caption_style.h"

#include <cmath>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json doc;
    try {
        doc = decodeJson(fuzz::bytesOf(data, size), QStringLiteral("the fuzz input"));
    } catch (const JsonReadException&) {
        return 0;
    }
    const CaptionStyle style = CaptionStyle::fromJson(doc);
    check(!style.textScale || (*style.textScale >= 0.5 && *style.textScale <= 2.5), "the text size is in range");
    check(style.opacity >= 0 && style.opacity <= 1, "the opacity is in range");
    check(style.lineSpacing >= 0.9 && style.lineSpacing <= 2.2, "the line spacing is in range");
    check(style.padding >= 0 && style.padding <= 96, "the padding is in range");
    check(!style.text || !style.text->trimmed().isEmpty(), "a kept text is not blank", style.text.value_or(QString()));
    check(!style.customFont || !style.customFont->family.trimmed().isEmpty(), "a custom font has a family");
    check(CaptionStyle::fromJson(style.toJson()) == style, "the written style reads back the same");
    return 0;
}
