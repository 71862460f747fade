// A classic card's background photo choice as drafts, settings, synced documents and render parameters
// store it: whatever the JSON, the background read keeps every number in its range, every colour opaque and
// its turns 0 to 3; written and read back it is the same background, and its render form read back with its
// photo gives the same render form.

#include "support/fuzz_support.h"

#include "media/text_card_style.h"

using namespace pelmora;
using fuzz::check;

namespace {

bool within(double value, double low, double high)
{
    return value >= low && value <= high;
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
    const auto background = TextCardBackground::tryParse(doc);
    if (!background)
        return 0;
    const auto& b = *background;
    check(!b.photoId.trimmed().isEmpty(), "a background names its photo");
    check(!b.photo || b.photo->id == b.photoId, "the photo id is the attachment's");
    check(within(b.blur, 0, 30) && within(b.dimming, 0, 0.8) && within(b.zoom, 1, 4), "blur, dimming, zoom in range");
    check(within(b.offsetX, -1, 1) && within(b.offsetY, -1, 1), "offsets in range");
    check(within(b.brightness, -1, 1) && within(b.contrast, -1, 1) && within(b.saturation, -1, 1),
        "adjustments in range");
    check(within(b.tintStrength, 0, 1) && within(b.gradientStrength, 0, 1) && within(b.vignette, 0, 1)
            && within(b.gradientAngle, 0, 360),
        "strengths and angle in range");
    check(b.quarterTurns >= 0 && b.quarterTurns <= 3, "turns are 0 to 3");
    for (const auto colour : { b.tintColor, b.gradientStart, b.gradientEnd })
        check((colour >> 24) == 0xFF, "a colour is opaque");

    const Json stored = b.toJson();
    const auto again = TextCardBackground::tryParse(stored);
    check(again.has_value(), "the written background reads back", QString::fromStdString(stored.dump()));
    check(
        again->toJson() == stored, "the written background reads back the same", QString::fromStdString(stored.dump()));

    const Json render = b.toRenderParameters();
    MediaAttachment photo = b.photo.value_or(MediaAttachment {});
    photo.id = b.photoId;
    const auto fromRender = TextCardBackground::fromRenderParameters(
        render, [&photo](const QString&) { return std::optional<MediaAttachment>(photo); });
    check(fromRender.has_value(), "the render form names the photo");
    check(fromRender->toRenderParameters() == render, "the render form reads back the same",
        QString::fromStdString(render.dump()));
    for (auto it = render.begin(); it != render.end(); ++it)
        check(it.key() == "mediaId" || stored.contains(it.key()), "the render form keeps only stored choices");
    return 0;
}
