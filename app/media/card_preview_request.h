#pragma once

// What one on-screen picture of a text card is drawn from, as one value: the previews of the compose screen
// build it on every change, compare it with the one drawn to skip drawing the same picture twice, shrink it
// for the screen and hand it to the renderer, which makes the very JPEG the network gets. A request is a
// classic card, a designed text card (a design given) or the picture of a sound (a design and the texts by
// role given, with the cover's stored path and the sound whose waveform it draws).

#include "media/card_design.h"
#include "media/card_design_painter.h"
#include "media/text_card_enums.h"
#include "media/text_card_layout.h"
#include "media/text_card_painter.h"
#include "media/text_card_style.h"
#include "model/media_attachment.h"
#include "util/json.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;
struct TextCardBackdrop;

/// The longest side of a picture drawn for the screen.
inline constexpr int cardPreviewSide = 720;

struct CardPreviewRequest {
    QString text;
    QString platformId;
    QSizeF size;
    /// In card units, so they hold at any size.
    CardInsets insets;
    /// None draws no handle.
    std::optional<QString> handle {};
    bool branded = true;
    /// The background photo with its attachment embedded.
    std::optional<TextCardBackground> background {};
    TextCardTheme theme = TextCardTheme::dark;
    /// Already resolved for the network (never `platform`).
    TextCardFont font = TextCardFont::original;
    std::optional<Json> customFont {};
    TextCardAlignment alignment = TextCardAlignment::left;
    TextCardStyle style {};
    /// A designed card: drawn from the design, the theme, fonts, alignment and style aside (the style's
    /// handle text still names the handle).
    std::optional<CardDesign> design {};
    /// The picture of a sound: the texts of its blocks by role (their presence makes it one); the text,
    /// handle and background are not drawn and it is always branded.
    std::optional<CardTexts> texts {};
    std::optional<QString> coverPath {};
    std::optional<MediaAttachment> sound {};

    /// The picture of a sound from a design of its texts.
    static CardPreviewRequest audioCard(CardDesign design, QString platformId, QSizeF size, CardInsets insets,
        CardTexts texts, std::optional<QString> coverPath, std::optional<MediaAttachment> sound);

    /// The JSON text of everything that changes the picture; equal requests have equal identities.
    QString identity() const;
    /// The request whose longest side is at most `side` pixels, each side rounded half away from zero;
    /// the request itself when it is small enough.
    CardPreviewRequest scaledToFit(int side = cardPreviewSide) const;
    /// What the classic painter draws it from (without the backdrop, which the render reads).
    TextCardInputs inputs() const;

    friend bool operator==(const CardPreviewRequest& a, const CardPreviewRequest& b)
    {
        return a.identity() == b.identity();
    }
};

std::size_t qHash(const CardPreviewRequest& request, std::size_t seed = 0);

/// The request as JPEG bytes, the background photo read from `storage` (a photo that is no picture is left
/// out). A designed card is drawn from its design, a sound's picture with its cover (left out when it cannot
/// be read) and the sound's levels when its waveform shows. Main thread; the composing and encoding run on
/// workers. Lets a failure to read the photo through.
QCoro::Task<QByteArray> renderCardPreview(std::shared_ptr<AppStorage> storage, CardPreviewRequest request);
/// The same over a photo already decoded: the backdrop, when given, is drawn in place of the request's
/// photo, which is not read; without one the card is drawn without a photo.
QCoro::Task<QByteArray> renderCardPreviewOver(
    std::shared_ptr<AppStorage> storage, CardPreviewRequest request, std::optional<TextCardBackdrop> backdrop);

} // namespace pelmora
