/*
 * Reads and writes the design JSON kept in the targets' overrides, and turns posts, tags and
 * sounds into the texts, levels and pictures that a card is drawn from. A reader walks the targets
 * in order and stops at the first map; the writer strips both keys from every target before
 * storing, so after it all targets agree. Waveforms go through one process-wide table of futures
 * keyed by path: a worker measures, and the main thread settles the result or its decorative
 * substitute. A picture or sound that fails to load leads to a console line and a substitute
 * result.
 */
#include "media/card_designs.h"

#include "media/render_parameters.h"
#include "media/renditions.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/pcm_file.h"

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>

namespace pelmora {

namespace {

// Both strings are keys in saved posts. The readers and the eraser share them, so after a change
// here, designs stored under the old key would be neither found nor removed.
constexpr const char* cardDesignsTextKey = "textCardDesign";
constexpr const char* cardDesignsAudioKey = "audioCardDesign";

// A target whose value is missing or not a map is passed over, and the search goes on. An empty
// map does count and ends it.
std::optional<Json> storedCardDesignOf(const Post& post, const char* key)
{
    for (const auto& target : post.targets) {
        const Json& extra = target.overrides->extra;
        if (!extra.is_object())
            continue;
        const auto it = extra.find(key);
        if (it != extra.end() && it->is_object())
            return *it;
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> textCardDesignChoiceOfPost(const Post& post)
{
    return storedCardDesignOf(post, cardDesignsTextKey);
}

std::optional<Json> audioCardDesignChoiceOfPost(const Post& post)
{
    return storedCardDesignOf(post, cardDesignsAudioKey);
}

std::optional<Json> audioCardDesignOfPost(const Post& post)
{
    // A stored empty map is still an engaged optional, so it wins over whatever the generated
    // video was made with.
    if (auto stored = audioCardDesignChoiceOfPost(post))
        return stored;
    for (const auto& m : post.media) {
        if (!m.extras->generated || renderKindOf(m) != QStringLiteral("audioVideo"))
            continue;
        const auto it = m.extras->renderParameters->find("design");
        if (it != m.extras->renderParameters->end() && it->is_object())
            return *it;
        // The first generated sound video decides: when it has no design map, a later video that
        // has one is not consulted.
        return Json::object();
    }
    return std::nullopt;
}

std::optional<CardDesign> effectiveCardDesign(const std::optional<Json>& own, const Json& defaultDesign)
{
    // The choice falls before the parse, so an own design that does not parse gives none and does
    // not fall back to the default.
    return CardDesign::tryParse(own ? *own : defaultDesign);
}

PostOverrides withoutCardDesigns(const PostOverrides& overrides)
{
    const Json& extra = overrides.extra;
    if (!extra.is_object() || (!extra.contains(cardDesignsTextKey) && !extra.contains(cardDesignsAudioKey)))
        return overrides;
    PostOverrides out = overrides;
    // Possibly just one of the two keys is present here; erasing an absent key does nothing.
    out.extra.erase(cardDesignsTextKey);
    out.extra.erase(cardDesignsAudioKey);
    return out;
}

Post withCardDesigns(
    const Post& post, const std::optional<Json>& audioCardDesign, const std::optional<Json>& textCardDesign)
{
    QList<PostTarget> targets = post.targets;
    for (auto& target : targets) {
        target.overrides = withoutCardDesigns(target.overrides);
        // Leaving before edit() keeps an extra that is not a map as it was when there is nothing
        // to store.
        if (!textCardDesign && !audioCardDesign)
            continue;
        Json& extra = target.overrides.edit().extra;
        // Storing by key needs a map, so any other kind of value is replaced by an empty one
        // first.
        if (!extra.is_object())
            extra = Json::object();
        if (textCardDesign)
            extra[cardDesignsTextKey] = *textCardDesign;
        if (audioCardDesign)
            extra[cardDesignsAudioKey] = *audioCardDesign;
    }
    PostChanges changes;
    changes.targets = std::move(targets);
    return post.copyWith(changes);
}

namespace {

/// What measuring a sound on a worker came to: its levels, or why there are none.
struct CardDesignsMeasured {
    std::optional<WaveformLevels> levels;
    // The exception's text, empty when the measuring succeeded.
    QString error;
};

// Exceptions become a plain value here. One that escaped into the future would skip the
// continuation in startWaveformOf, and with it the decorative substitute.
CardDesignsMeasured measuredLevelsOf(const QString& path)
{
    try {
        return { measurePcmFile(path), {} };
    } catch (const std::exception& e) {
        return { std::nullopt, QString::fromUtf8(e.what()) };
    }
}

/// The levels of every sound asked for, by stored path, finished or still being measured. Main thread only;
/// entries are never removed, so a file changed at the same path keeps its first levels.
QHash<QString, QFuture<WaveformLevels>>& waveformCache()
{
    static QHash<QString, QFuture<WaveformLevels>> cache;
    return cache;
}

QFuture<WaveformLevels> startWaveformOf(const MediaAttachment& sound)
{
    // No worker is started for these types; the future is already finished and an await on it gets
    // its value at once.
    if (!measuresWaveformOf(sound.mimeType))
        return QtFuture::makeReadyFuture(decorativeWaveformOfSound(sound));
    const QString path = sound.path;
    // The worker only measures; what is printed and what takes the place of levels that cannot be had is
    // settled back on the main thread, once however many ask.
    return QtConcurrent::run([path] {
        return measuredLevelsOf(path);
    }).then(QCoreApplication::instance(), [sound](const CardDesignsMeasured& measured) {
        // Runs in the application object's thread by way of its event loop, so a measurement
        // finishes for its waiters only while that loop runs.
        if (measured.levels)
            return *measured.levels;
        if (!measured.error.isEmpty()) {
            debugPrint(QStringLiteral("Could not read the levels of ") + sound.fileName.value_or(sound.id)
                + QStringLiteral(": ") + measured.error);
        }
        // This becomes the cached result of the path, so a failed measurement is not tried again
        // in this process.
        return decorativeWaveformOfSound(sound);
    });
}

QString cardDesignsTrimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

bool measuresWaveformOf(const QString& mimeType)
{
    // A substring test on the lower-cased type: audio/x-wav, audio/WAVE and audio/x-aiff match,
    // audio/mpeg does not.
    const QString type = mimeType.toLower();
    return type.contains(u"wav") || type.contains(u"aiff") || type.contains(u"aif");
}

std::int64_t waveformSeed(const QString& text)
{
    // The hash is hexadecimal text. Read into 64 bits, ffffffff becomes 4294967295 and not -1, so
    // the seed is not negative.
    return stableHash(text).toLongLong(nullptr, 16);
}

WaveformLevels decorativeWaveformOfSound(const MediaAttachment& sound)
{
    // The word stands in for a missing name or duration, which keeps three parts in the text: 2048
    // bytes, a.mp3 and no duration give 2048|a.mp3|null. Another format would change the shape of
    // every decorative waveform.
    const QString null = QStringLiteral("null");
    const QString text = QString::number(sound.sizeBytes) + u'|' + sound.fileName.value_or(null) + u'|'
        + (sound.durationMs ? QString::number(*sound.durationMs) : null);
    return decorativeWaveform(waveformSeed(text));
}

QCoro::Task<WaveformLevels> waveformOfSound(MediaAttachment sound)
{
    auto& cache = waveformCache();
    // Nothing suspends between the lookup and the insert, so a second ask for the path finds the
    // running future. Only the path is compared; the other fields of the first sound asked for
    // shape a decorative result.
    auto it = cache.find(sound.path);
    if (it == cache.end())
        it = cache.insert(sound.path, startWaveformOf(sound));
    // A copy of the future, sharing its state, because another ask may insert during the wait and
    // leave the iterator invalid.
    QFuture<WaveformLevels> pending = *it;
    co_return co_await pending;
}

QCoro::Task<bool> prepareCardDesignFonts(
    std::shared_ptr<AppStorage> storage, CardDesign design, QString usage, CaptionFontRenderWait wait)
{
    // A design without custom fonts therefore counts as ready.
    bool allReady = true;
    // Every font is tried, also after one that is not ready.
    for (const CaptionFont& font : design.customFonts()) {
        auto preparing = prepareCaptionFontForRender(storage->root(), font, usage, wait);
        const bool ready = co_await std::move(preparing);
        allReady = allReady && ready;
    }
    co_return allReady;
}

QCoro::Task<std::optional<PhotoPixels>> decodeCardPicture(std::shared_ptr<AppStorage> storage, QString path)
{
    // Filled by either failure, bytes that do not decode or an exception from reading or decoding,
    // so both end in the one message below.
    QString error;
    try {
        const QByteArray bytes = co_await storage->readMedia(path);
        auto decoding = decodePhotoPixels(bytes, cardPictureSide);
        if (auto pixels = co_await std::move(decoding))
            co_return pixels;
        error = QStringLiteral("it is no picture");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    debugPrint(QStringLiteral("Could not read the picture for the card: ") + error);
    co_return std::nullopt;
}

CardBlockTexts audioCardTexts(const AudioTags& tags, const QString& fallbackTitle)
{
    const QString title = cardDesignsTrimmed(tags.title);
    QString artist = cardDesignsTrimmed(tags.artist);
    // The tags are trimmed before the test, so an artist of blanks also gives way to the album's
    // artist.
    if (artist.isEmpty())
        artist = cardDesignsTrimmed(tags.albumArtist);
    QStringList albumYear;
    if (const QString album = cardDesignsTrimmed(tags.album); !album.isEmpty())
        albumYear.append(album);
    // Album and year are independent: both give "Album · 1999", a year alone gives "1999", and
    // neither gives an empty text.
    if (tags.year)
        albumYear.append(QString::number(*tags.year));
    return {
        { CardBlockRole::title, title.isEmpty() ? fallbackTitle : title },
        { CardBlockRole::artist, artist },
        { CardBlockRole::albumYear, albumYear.join(QStringLiteral(" · ")) },
        { CardBlockRole::handle, QString() },
    };
}

CardBlockTexts designedTextCardTexts(const QString& words, const std::optional<QString>& handle, bool branded)
{
    CardBlockTexts texts { { CardBlockRole::postText, words }, { CardBlockRole::handle, handle.value_or(QString()) } };
    // On a branded card the role stays out of the map, which leaves the signature to the renderer.
    if (!branded)
        texts[CardBlockRole::signature] = QString();
    return texts;
}

std::optional<WaveformLevels> designedTextCardLevels(const CardDesign& design, const QString& words)
{
    if (!design.waveform.visible)
        return std::nullopt;
    // The seed depends on the words alone, so restyling the design keeps the shape while editing
    // the text changes it.
    return decorativeWaveform(waveformSeed(words));
}

} // namespace pelmora
