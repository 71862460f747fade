// A stored card design as posts, settings, presets and render parameters keep it, which reaches this
// device from others through sync: whatever the JSON, reading never fails, what is read is in range, its
// written form reads back as the same design, and equal designs write the same text.

#include "support/fuzz_support.h"

#include "media/card_design.h"

#include <cmath>

using namespace pelmora;
using fuzz::check;

namespace {

bool isColour(CardColor c)
{
    return c >= 0 && c <= 0xFFFFFFFF;
}

void checkRanges(const CardDesign& design)
{
    check(design.blocks.size() <= CardDesign::maxBlocks, "at most 24 blocks are kept");
    check(design.margin >= 0 && design.margin <= 240, "the margin is in range");
    const CardBackground& b = design.background;
    check(b.colors.size() >= 2 && b.colors.size() <= 3, "a background has two or three stops");
    for (const CardColor c : b.colors)
        check(isColour(c), "a stop is a colour");
    check(isColour(b.color) && isColour(b.patternColor), "the background's colours are colours");
    check(b.photoZoom >= 1 && b.photoZoom <= 4, "the photo zoom is in range");
    check(b.photoBlur >= 0 && b.photoBlur <= 30, "the photo blur is in range");
    check(b.patternScale >= 8 && b.patternScale <= 240 && b.patternThickness >= 1 && b.patternThickness <= 80,
        "the pattern's spacing and strokes are in range");
    const CardCoverLayer& cover = design.cover;
    check(isColour(cover.borderColor), "the cover's border is a colour");
    check(cover.size >= 0.1 && cover.size <= 1 && cover.borderWidth >= 0 && cover.borderWidth <= 80,
        "the cover's size and border are in range");
    check(cover.shadowBlur >= 0 && cover.shadowBlur <= 120 && std::abs(cover.shadowOffsetY) <= 120,
        "the cover's shadow is in range");
    const CardWaveformLayer& wave = design.waveform;
    check(wave.bars >= 8 && wave.bars <= 256, "the waveform's bars are in range");
    check(wave.thickness >= 1 && wave.thickness <= 60 && wave.height >= 0.03 && wave.height <= 0.8 && wave.width >= 0.1
            && wave.width <= 1,
        "the waveform's dimensions are in range");
    for (const auto& block : design.blocks) {
        check(block.weight >= 100 && block.weight <= 900 && block.weight % 100 == 0, "a weight is a hundred");
        check(block.maxLines >= 0 && block.maxLines <= 40, "the most lines are in range");
        check(block.size >= 12 && block.size <= 320, "a font size is in range");
        check(block.width >= 0.2 && block.width <= 1 && block.maxHeight >= 0.05 && block.maxHeight <= 1,
            "a block's room is in range");
        check(block.outlineWidth >= 0 && block.outlineWidth <= 24 && block.shadowBlur >= 0 && block.shadowBlur <= 60
                && block.gapBefore >= 0 && block.gapBefore <= 200,
            "a block's outline, shadow and gap are in range");
        check(isColour(block.color) && isColour(block.outlineColor) && isColour(block.shadowColor),
            "a block's colours are colours");
        check(!block.customFont || !block.customFont->family.trimmed().isEmpty(), "a custom font has a family");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json doc;
    try {
        doc = decodeJson(fuzz::bytesOf(data, size), QStringLiteral("the fuzz input"));
    } catch (const JsonReadException&) {
        return 0;
    }
    // The layers and a block read any object on their own too.
    if (doc.is_object()) {
        const CardTextBlock block = CardTextBlock::fromJson(doc);
        check(CardTextBlock::fromJson(block.toJson()) == block, "a written block reads back the same");
        const CardBackground background = CardBackground::fromJson(doc);
        check(CardBackground::fromJson(background.toJson()) == background, "a written background reads back");
    }
    const auto design = CardDesign::tryParse(doc);
    if (!design)
        return 0;
    checkRanges(*design);
    const Json written = design->toJson();
    const std::string text = encodeJson(written);
    check(encodeJson(design->toJson()) == text, "writing is deterministic");
    const auto back = CardDesign::tryParse(decodeJson(text, QStringLiteral("the written design")));
    check(back.has_value(), "a written design is a design", QString::fromStdString(text));
    check(*back == *design, "the written design reads back the same", QString::fromStdString(text));
    check(encodeJson(back->toJson()) == text, "equal designs write the same text", QString::fromStdString(text));
    return 0;
}
