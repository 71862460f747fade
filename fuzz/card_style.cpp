// A classic card style as drafts, settings, synced documents and render parameters store it: whatever the
// JSON, the style read keeps every number in its range, every colour opaque and every text cleaned, and
// writing it and reading it back gives the same style.

#include "support/fuzz_support.h"

#include "media/text_card_style.h"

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
    const auto style = TextCardStyle::fromJson(doc);
    check(style.textSize >= 0.5 && style.textSize <= 2, "the words size is in range");
    check(style.lineSpacing >= 0.9 && style.lineSpacing <= 2.2, "the line spacing is in range");
    check(style.margin >= 24 && style.margin <= 240, "the margin is in range");
    check(style.handleSize >= 0.6 && style.handleSize <= 2.5, "the handle size is in range");
    for (const auto& colour : { style.textColor, style.backgroundColor, style.handleColor })
        check(!colour || (*colour >> 24) == 0xFF, "a colour is opaque");
    for (const auto& text : { style.handle, style.attribution }) {
        check(!text || (!text->isEmpty() && text->toUcs4().size() <= 80 && *text == text->trimmed()),
            "a text is cleaned", text.value_or(QString()));
    }
    check(!style.attribution || !style.attribution->contains(QLatin1Char('\n')), "an attribution is one line");
    check(TextCardStyle::fromJson(style.toJson()) == style, "the written style reads back the same", style.toString());
    return 0;
}
