/*
 * Draws the preview of a card from one request value and derives the text that identifies that
 * request. A design with texts is drawn as an audio card, a design alone as a text card, and no
 * design as the classic card. renderCardPreview loads the pictures and levels itself and passes
 * text cards on to renderCardPreviewOver, which takes a backdrop that is already decoded. Each
 * hands the other the requests it does not draw, and both test for design and texts first, so a
 * request is passed on at most once.
 */
#include "media/card_preview_request.h"

#include "media/card_design_render.h"
#include "media/card_designs.h"
#include "media/custom_fonts.h"
#include "media/text_card_render.h"
#include "platform/app_storage.h"
#include "settings/caption_font.h"
#include "util/enum_names.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {

Json orNull(const std::optional<QString>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

} // namespace

// The fields go into an array by position, with null for an absent one, so no handle (null) and an
// empty handle ("") stay distinct. A new field that changes the picture has to be added here too,
// or requests differing only in it would share an identity.
QString CardPreviewRequest::identity() const
{
    Json key = Json::array();
    key.push_back(platformId);
    key.push_back(size.width());
    key.push_back(size.height());
    key.push_back(Json::array({ insets.left, insets.top, insets.right, insets.bottom }));
    key.push_back(text);
    key.push_back(orNull(handle));
    key.push_back(branded);
    key.push_back(background ? background->toJson() : Json(nullptr));
    key.push_back(enumName(theme));
    key.push_back(enumName(font));
    key.push_back(customFont ? *customFont : Json(nullptr));
    key.push_back(enumName(alignment));
    key.push_back(style.toJson());
    key.push_back(design ? design->toJson() : Json(nullptr));
    // An empty map and no map must differ, since the mere presence of texts turns a designed
    // request into an audio card.
    if (texts) {
        Json byRole = Json::object();
        for (auto it = texts->cbegin(); it != texts->cend(); ++it)
            byRole[std::string(enumName(it.key()).toStdString())] = it.value();
        key.push_back(byRole);
    } else {
        key.push_back(nullptr);
    }
    key.push_back(orNull(coverPath));
    // The path is enough for the sound, as waveformOfSound keeps its levels by path as well.
    key.push_back(sound ? Json(sound->path) : Json(nullptr));
    return toQString(encodeJson(key));
}

CardPreviewRequest CardPreviewRequest::scaledToFit(int side) const
{
    const double longest = std::max(size.width(), size.height());
    // The size is only ever reduced; one that already fits comes back unchanged.
    if (!(longest > side))
        return *this;
    // One factor for both sides keeps the proportions: 1200 × 675 fitted to 600 has the factor 0.5
    // and gives 600 × 338, from 337.5.
    const double factor = side / longest;
    CardPreviewRequest out = *this;
    // std::round takes halves away from zero.
    out.size = QSizeF(std::round(size.width() * factor), std::round(size.height() * factor));
    return out;
}

// Only the classic card uses these inputs. The background photo is not among them; it travels
// separately as the decoded backdrop.
TextCardInputs CardPreviewRequest::inputs() const
{
    TextCardInputs in;
    in.text = text;
    in.theme = theme;
    in.font = resolvedTextCardFont(font, platformId);
    if (customFont)
        in.customFont = CaptionFont::tryParse(*customFont);
    in.branded = branded;
    in.handle = handle;
    in.style = style;
    in.insets = insets;
    in.alignment = alignment;
    return in;
}

std::size_t qHash(const CardPreviewRequest& request, std::size_t seed)
{
    // Requests with equal identities hash alike under one seed. Each call encodes the whole
    // request as JSON.
    return qHash(request.identity(), seed);
}

// Setting both design and texts is what sends the request down the audio branch. The post text,
// handle and background keep their defaults, as that branch reads none of them.
CardPreviewRequest CardPreviewRequest::audioCard(CardDesign design, QString platformId, QSizeF size, CardInsets insets,
    CardTexts texts, std::optional<QString> coverPath, std::optional<MediaAttachment> sound)
{
    CardPreviewRequest r;
    r.design = std::move(design);
    r.platformId = std::move(platformId);
    r.size = size;
    r.insets = insets;
    r.texts = std::move(texts);
    r.coverPath = std::move(coverPath);
    r.sound = std::move(sound);
    r.branded = true;
    return r;
}

QCoro::Task<QByteArray> renderCardPreview(std::shared_ptr<AppStorage> storage, CardPreviewRequest request)
{
    if (request.design && request.texts) {
        std::optional<PhotoPixels> cover;
        // Without storage, or when the picture cannot be decoded, the cover stays empty and the
        // card is still drawn.
        if (request.coverPath && storage)
            cover = co_await decodeCardPicture(storage, *request.coverPath);
        std::optional<QList<double>> levels;
        // A hidden waveform skips the measuring, which could otherwise hold up the preview for a
        // long sound.
        if (request.sound && request.design->waveform.visible)
            levels = (co_await waveformOfSound(*request.sound)).levels;
        // The final false asks for a JPEG in place of the default PNG.
        co_return co_await renderDesignedAudioCard(std::move(storage), std::move(cover), *request.design,
            request.platformId, request.insets, request.size, *request.texts, std::move(levels), false);
    }
    std::optional<TextCardBackdrop> backdrop;
    if (request.background && request.background->photo && storage) {
        const QString path = request.background->photo->path;
        auto reading = storage->readMedia(path);
        // Unlike the cover above, a failed read is not caught here: the exception reaches whoever
        // awaits the preview.
        QByteArray bytes = co_await std::move(reading);
        auto decoding = decodeTextCardBackdrop(std::move(bytes), *request.background);
        backdrop = co_await std::move(decoding);
    }
    auto drawing = renderCardPreviewOver(std::move(storage), std::move(request), std::move(backdrop));
    co_return co_await std::move(drawing);
}

QCoro::Task<QByteArray> renderCardPreviewOver(
    std::shared_ptr<AppStorage> storage, CardPreviewRequest request, std::optional<TextCardBackdrop> backdrop)
{
    if (request.design && request.texts) {
        // This does not loop, because renderCardPreview returns from its own branch for the same
        // condition. The backdrop is dropped, as an audio card takes its picture from the cover
        // path.
        auto drawing = renderCardPreview(std::move(storage), std::move(request));
        co_return co_await std::move(drawing);
    }
    if (request.design) {
        co_return co_await renderDesignedTextCard(std::move(storage), std::move(backdrop), request.handle,
            *request.design, request.platformId, request.insets, request.branded, request.size, request.text);
    }
    // A stored custom font that does not parse leaves customFont empty, so the preparation below
    // is skipped.
    TextCardInputs inputs = request.inputs();
    if (inputs.customFont && storage) {
        // Until the font is at hand the card shows in its built-in font.
        const QString root = storage->root();
        auto preparing = prepareCaptionFont(root, *inputs.customFont);
        const bool ready = co_await std::move(preparing);
        if (!ready)
            inputs.customFont.reset();
    }
    auto drawing = renderTextCardJpeg(std::move(inputs), request.size, std::move(backdrop));
    co_return co_await std::move(drawing);
}

} // namespace pelmora
