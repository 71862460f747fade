#pragma once

// The card designs a saved post keeps: one for its text cards and one for the picture of its sound videos,
// both stored as design JSON under "textCardDesign" and "audioCardDesign" in every target's options. An
// empty map there chooses the classic card. The save writes them, the composer and the card passes read
// them back; every reading goes through `CardDesign::tryParse`.

#include "audio/waveform_levels.h"
#include "media/card_design.h"
#include "media/custom_fonts.h"
#include "media/photo_decoding.h"
#include "model/audio_tags.h"
#include "model/media_attachment.h"
#include "model/post.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace pelmora {

/// The stored text-card design: a copy of the first target's "textCardDesign" that is a map, or none.
std::optional<Json> textCardDesignChoiceOfPost(const Post& post);
/// The stored audio-card design, read the same way from "audioCardDesign".
std::optional<Json> audioCardDesignChoiceOfPost(const Post& post);
/// The stored audio-card design, else the "design" of the post's first sound video (an empty map when that
/// video was made with the classic picture), or none without such a video.
std::optional<Json> audioCardDesignOfPost(const Post& post);

/// The design that applies: the own design when one is given (an empty map being the classic card, also
/// when the default names a design), else the default; none when that is not a design.
std::optional<CardDesign> effectiveCardDesign(const std::optional<Json>& own, const Json& defaultDesign);

/// The post with the given designs stored on every target and earlier ones taken out: a design that is not
/// given is removed. Every other field of the overrides stays.
Post withCardDesigns(
    const Post& post, const std::optional<Json>& audioCardDesign, const std::optional<Json>& textCardDesign);
/// The overrides without stored designs; the same overrides when they hold none.
PostOverrides withoutCardDesigns(const PostOverrides& overrides);

class AppStorage;

/// The words a designed card shows, by the role of the blocks that show them. A role without an entry
/// shows what the renderer fills in for it; an empty entry shows nothing.
using CardBlockTexts = std::map<CardBlockRole, QString>;

/// Whether a sound file of the type has its levels measured from its samples (WAV, AIFF, AIFC); every other
/// sound gets a decorative waveform.
bool measuresWaveformOf(const QString& mimeType);

/// The seed of decorative levels for a text: its 32-bit FNV-1a hash (`stableHash` read back as a number).
std::int64_t waveformSeed(const QString& text);

/// The decorative levels of a sound, seeded from its size, file name and duration, so the same file always
/// gets the same shape.
WaveformLevels decorativeWaveformOfSound(const MediaAttachment& sound);

/// The levels of a sound file: measured on a worker for WAV and AIFF files, decorative for every other file
/// and for one that cannot be measured (said on the debug console). Kept per stored path for the life of
/// the process; asks made while a measurement runs share it. Main thread.
QCoro::Task<WaveformLevels> waveformOfSound(MediaAttachment sound);

/// Prepares, one after another, the custom fonts of the design's visible blocks for the usage ("the text
/// card", "the audio card"); true when every one is ready. A font that is not ready is reported by the
/// preparation itself, and the card is drawn with the fallback fonts.
QCoro::Task<bool> prepareCardDesignFonts(
    std::shared_ptr<AppStorage> storage, CardDesign design, QString usage, CaptionFontRenderWait wait = {});

/// The longest side a designed card's picture is decoded at.
inline constexpr int cardPictureSide = 1600;

/// The stored picture decoded upright, its long side at most `cardPictureSide`; none (said on the debug
/// console) when it cannot be read or decoded, and the card is drawn without it.
QCoro::Task<std::optional<PhotoPixels>> decodeCardPicture(std::shared_ptr<AppStorage> storage, QString path);

/// The words of a sound's picture: its title (the fallback title when the tag is empty), its artist (else
/// the album's artist), its album and year joined by " · ", and no handle.
CardBlockTexts audioCardTexts(const AudioTags& tags, const QString& fallbackTitle);

/// The words of a designed text card: the post's words, the handle (nothing when none is shown) and, on a
/// card without the brand, an empty signature.
CardBlockTexts designedTextCardTexts(const QString& words, const std::optional<QString>& handle, bool branded);

/// The levels a designed text card draws: decorative ones seeded from its words when its waveform shows,
/// none otherwise.
std::optional<WaveformLevels> designedTextCardLevels(const CardDesign& design, const QString& words);

} // namespace pelmora
