/*
 * Swaps the photos and videos in a post's Instagram and TikTok targets for copies with the caption
 * drawn in, and reads earlier choices back from such copies. A pass takes the old copies out of
 * the post, walks the targets' feed lists, then the story lists, and puts the copies it used back
 * at the end. Each copy is named by a key built from its source, words and drawing parameters, so
 * an unchanged caption is found again instead of drawn again. The feed and story walks share one
 * pass object, and unused copies may be discarded only after both.
 */
#include "media/captioned_media.h"

#include "media/captions.h"
#include "media/custom_fonts.h"
#include "media/fitted_photos.h"
#include "media/render_parameters.h"
#include "media/text_card_selection.h"
#include "model/paragraph_media.h"
#include "model/post_placement.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "platform/video_compositor.h"
#include "text/variant_resolver.h"
#include "util/exceptions.h"
#include "util/race.h"
#include "util/uuid.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

// Width over height of an upright 9:16 frame, for example 1080 / 1920 = 0.5625. Stories with the
// caption block above use it, and so do captioned videos in the feed.
constexpr double storyFrameAspect = 0.5625;

// The gate for the choices and settings below: for any other network id captions are off, whatever
// the person chose. The comparison is case-sensitive.
bool takesCaptions(const QString& networkId)
{
    return networkId == QLatin1String("instagram") || networkId == QLatin1String("tiktok");
}

QString captionWordsHash(const QString& words)
{
    return stableHash(words);
}

// Hashes the dumped JSON text, so adding, dropping or changing one parameter gives a new hash and
// with it a new copy.
QString captionParametersHash(const Json& parameters)
{
    return stableHash(toQString(parameters.dump()));
}

// The name without its last extension: "a.b.png" gives "a.b". A name whose only dot comes first,
// such as ".png", is kept whole, as cutting there would leave nothing.
QString captionBaseName(const MediaAttachment& media)
{
    QString name = media.fileName.value_or(media.id);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// Trims by hand because U+FEFF, the byte order mark, is not a space to Qt and would survive an
// ordinary trim. Words made up of nothing but these characters come back empty, which callers take
// as no caption.
QString trimmedWordsOf(const QString& text)
{
    QString t = text;
    while (!t.isEmpty() && (t.front().isSpace() || t.front() == QChar(0xFEFF)))
        t.remove(0, 1);
    while (!t.isEmpty() && (t.back().isSpace() || t.back() == QChar(0xFEFF)))
        t.chop(1);
    return t;
}

// None when the value is not an object, the key is absent or its entry is not a string, so callers
// can pass stored JSON of any shape.
std::optional<QString> stringEntry(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

/// A photo the caption can be written on: a picture that is not a GIF, the person's own or a fitted copy.
bool captionablePhoto(const MediaAttachment& media)
{
    return media.kind() == MediaKind::image && (!media.extras->generated || media.extras->derivedFrom);
}

/// One pass of `attachCaptionedPhotos`: the copies made or found so far and those the post held before.
struct CaptionPass {
    RenditionInputs inputs;
    AppSettings settings;
    CaptionChoices choices;
    CaptionStyle style;
    CaptionPassOptions options;
    // The post as built so far, without the old keyed copies. It is replaced after each changed
    // target, so later targets are read from the newest state.
    Post base;
    // Copies the post held before the pass, by the key they were saved under.
    QHash<QString, MediaAttachment> old;
    QHash<QString, MediaAttachment> made;
    // The keys in the order they were first recorded. A QHash has no stable order, and the copies
    // are appended to the post's media from this list.
    QStringList madeOrder;
    /// The one font check of the pass and the compositor's one answer.
    std::optional<bool> fontMissingAnswer;
    std::optional<bool> videosSupported;
    /// Keys whose copy could not be made in this pass: the next target with the same key does not try again.
    QSet<QString> failed;
    QSet<QString> warned;

    // A key recorded twice keeps its first place in the order, while the newer copy replaces the
    // older one.
    void record(const QString& key, const MediaAttachment& copy)
    {
        if (!made.contains(key))
            madeOrder << key;
        made.insert(key, copy);
    }

    // Copies of this pass come before those of the post, so a second target with the same key gets
    // the copy as the first one left it.
    std::optional<MediaAttachment> found(const QString& key) const
    {
        if (const auto it = made.constFind(key); it != made.constEnd())
            return *it;
        if (const auto it = old.constFind(key); it != old.constEnd())
            return *it;
        return std::nullopt;
    }

    // The same text is reported once a pass, so several accounts with the same problem do not
    // repeat it. Without a warning callback it goes to the debug console.
    void warn(const QString& text)
    {
        if (warned.contains(text))
            return;
        warned.insert(text);
        if (inputs.renderWarning)
            inputs.renderWarning(text);
        else
            debugPrint(text);
    }

    // True when the style names a custom font that could not be made ready, so the drawing falls
    // back to another one. The first answer holds for the whole pass: waiting again for each photo
    // would cost time, and a changed answer would give copies of one pass different keys.
    QCoro::Task<bool> fontMissing()
    {
        if (!style.customFont)
            co_return false;
        if (!fontMissingAnswer) {
            CaptionFontRenderWait wait;
            wait.delay = options.delay;
            wait.limit = options.limit;
            wait.renderWarning = inputs.renderWarning;
            const QString dataDir = inputs.folder.storage->root();
            const QString usage = QStringLiteral("the caption on the photo");
            const bool ready = co_await prepareCaptionFontForRender(dataDir, *style.customFont, usage, wait);
            fontMissingAnswer = !ready;
        }
        co_return *fontMissingAnswer;
    }

    /// The unfitted photo behind a fitted copy, when the post holds it.
    MediaAttachment unfittedSource(const MediaAttachment& media) const
    {
        // Goes back one step only. When the post no longer holds the source, the fitted copy
        // itself is used.
        if (media.extras->derivedFrom) {
            if (const MediaAttachment* source = mediaById(base, *media.extras->derivedFrom))
                return *source;
        }
        return media;
    }

    /// The drawn photo within the time limit; none when it does not decode or takes too long (`late`).
    QCoro::Task<std::optional<CaptionedPhoto>> drawn(MediaAttachment source, QString words, TextCardFont font,
        std::optional<double> frameAspect, QString networkId, bool* late)
    {
        const QByteArray bytes = co_await inputs.folder.library->read(source);
        const std::optional<QString> network = networkId;
        auto drawing
            = renderCaptionedPhoto(bytes, settings.photoFit, font, frameAspect, network, style, std::move(words));
        // The limit covers the drawing; the bytes have already been read by then.
        const std::optional<RaceTimeout> limit = RaceTimeout { options.delay, options.limit };
        RaceOutcome<std::optional<CaptionedPhoto>> outcome = co_await race(std::move(drawing), nullptr, limit);
        if (outcome.end == RaceEnd::timedOut) {
            *late = true;
            co_return std::nullopt;
        }
        co_return outcome.value ? std::move(*outcome.value) : std::nullopt;
    }

    // What one photo copy needs. The frame aspect is set only for a caption block above the
    // picture, and the story flag changes the key and the texts of the warnings.
    struct PhotoAsk {
        MediaAttachment media;
        QString words;
        QString networkId;
        QString networkName;
        std::optional<double> frameAspect;
        bool story = false;
    };

    // Finds or draws the copy of one photo. None means the caller leaves the original in its list,
    // so a failure here costs the caption and not the post.
    QCoro::Task<std::optional<MediaAttachment>> photoCopy(PhotoAsk ask)
    {
        // With a frame the drawing applies the photo fit itself, so it must start from the
        // unfitted photo; a fitted copy would be fitted twice.
        const MediaAttachment source = ask.frameAspect ? unfittedSource(ask.media) : ask.media;
        if (const auto problem = captionLengthProblem(ask.words)) {
            warn(*problem + QStringLiteral(" The photo for ") + ask.networkName + QStringLiteral(" goes without it."));
            co_return std::nullopt;
        }
        const bool fallback = co_await fontMissing();
        // These parameters are both hashed into the key and saved with the copy. Something that
        // changes the drawn picture has to be entered here, or an outdated copy would be found
        // under the same key.
        Json params = Json::object();
        params["kind"] = "caption";
        params["platform"] = toStd(ask.story ? QStringLiteral("instagram") : ask.networkId);
        if (ask.story)
            params["story"] = true;
        params["style"] = style.toJson();
        params["textHash"] = toStd(captionWordsHash(ask.words));
        // The fit is entered only with a frame, so without one a change of the fit setting does
        // not by itself change this key for the same source.
        if (ask.frameAspect) {
            params["frameAspect"] = *ask.frameAspect;
            params["fit"] = toStd(enumName(settings.photoFit));
            params["layout"] = 2;
        }
        if (fallback)
            params["fontFallback"] = true;
        // Reads as "caption|tiktok|<source id>|<words hash>|<parameters hash>". A story has
        // "instagram-story" in the second place, so its copy is never taken for the feed copy of
        // the same photo and words.
        const QString key = QStringLiteral("caption|")
            + (ask.story ? QStringLiteral("instagram-story|") : ask.networkId + u'|') + source.id + u'|'
            + captionWordsHash(ask.words) + u'|' + captionParametersHash(params);
        std::optional<MediaAttachment> copy = found(key);
        // Copies saved under a key without the parameters hash are still accepted, but only for
        // the default style: such a key does not tell styles apart, so another style could be
        // given a picture with the wrong look. Stories have no such keys.
        if (!copy && !ask.story && style == CaptionStyle::fromJson(Json::object())) {
            const QString older
                = QStringLiteral("caption|") + ask.networkId + u'|' + source.id + u'|' + captionWordsHash(ask.words);
            if (const auto it = old.constFind(older); it != old.constEnd())
                copy = *it;
        }
        if (!copy && failed.contains(key))
            co_return std::nullopt;
        if (!copy) {
            // Marked before the work starts, so each way out below counts as tried: a timeout, a
            // photo that does not decode or an exception. After a success the mark does no harm,
            // because the lookup above finds the copy first.
            failed.insert(key);
            const QString network = ask.story ? QStringLiteral("instagram") : ask.networkId;
            // The font needs no parameter of its own, since it follows from the style and the
            // platform, which are both in the key.
            const TextCardFont font = captionFontFor(style.font, network);
            try {
                bool late = false;
                const std::optional<CaptionedPhoto> photo
                    = co_await drawn(source, ask.words, font, ask.frameAspect, network, &late);
                if (late) {
                    warn(ask.story
                            ? QStringLiteral("Writing the caption on the Instagram story took too long, so the story "
                                             "goes without it. To try again, open the post and save it again.")
                            : QStringLiteral("Writing the caption on the photo for %1 took too long, so the photo goes "
                                             "without it. To try again, open the post and turn Caption on photo back "
                                             "on.")
                                  .arg(ask.networkName));
                    co_return std::nullopt;
                }
                if (!photo)
                    co_return std::nullopt;
                const QString name = captionedName(source);
                const std::optional<QString> hint = QStringLiteral("image/jpeg");
                // The type, the size and the missing duration are then set from what was drawn,
                // whatever the import filled in.
                MediaAttachment made0 = co_await inputs.folder.library->importBytes(photo->jpeg, name, hint);
                made0.mimeType = QStringLiteral("image/jpeg");
                made0.width = photo->width;
                made0.height = photo->height;
                made0.durationMs.reset();
                MediaExtras& extras = made0.extras.edit();
                extras.generated = true;
                // Points at the original photo and not at a fitted copy. If photo A has a fitted
                // copy B, the captioned copy of B is derived from A, while its key names B when no
                // frame is set.
                extras.derivedFrom = ask.media.extras->derivedFrom.value_or(ask.media.id);
                extras.fitKey = key;
                extras.renderParameters = params;
                copy = made0;
            } catch (...) {
                debugPrint((ask.story ? QStringLiteral("Could not write the caption on the story photo ")
                                      : QStringLiteral("Could not write the caption on "))
                    + ask.media.fileName.value_or(ask.media.id) + QStringLiteral(": ")
                    + exceptionMessage(std::current_exception()));
                co_return std::nullopt;
            }
        }
        // The alt text is not part of the key, so a copy found again may carry an old one. It is
        // taken from the current photo before the copy is recorded.
        copy->altText = ask.media.altText;
        record(key, *copy);
        co_return copy;
    }

    // The parameters of a captioned video, built apart from the copying so that the keys of
    // earlier copies can be worked out too. The legacy form differs only in having no layout
    // entry.
    Json videoParams(const QString& networkId, const QString& words, bool fallback, bool legacy) const
    {
        Json params = Json::object();
        params["kind"] = "caption";
        params["platform"] = toStd(networkId);
        params["style"] = style.toJson();
        params["textHash"] = toStd(captionWordsHash(words));
        params["frameAspect"] = storyFrameAspect;
        params["video"] = true;
        if (fallback)
            params["fontFallback"] = true;
        if (!legacy)
            params["layout"] = 2;
        return params;
    }

    QString videoKey(
        const QString& networkId, const MediaAttachment& video, const QString& words, const Json& params) const
    {
        return QStringLiteral("caption|") + networkId + u'|' + video.id + u'|' + captionWordsHash(words) + u'|'
            + captionParametersHash(params);
    }

    // Finds or composes the copy of one video. Unlike a photo, a video may be looked up without
    // being made, when the pass is told not to compose.
    QCoro::Task<std::optional<MediaAttachment>> videoCopy(
        MediaAttachment video, QString words, QString networkId, QString networkName)
    {
        if (const auto problem = captionLengthProblem(words)) {
            warn(*problem + QStringLiteral(" The video for ") + networkName + QStringLiteral(" goes without it."));
            co_return std::nullopt;
        }
        const bool fallback = co_await fontMissing();
        const Json params = videoParams(networkId, words, fallback, false);
        const QString key = videoKey(networkId, video, words, params);
        std::optional<MediaAttachment> copy = found(key);
        // When nothing may be composed, a copy made under other conditions is better than losing
        // the caption. With the font ready, the keys tried are: fallback with layout 2, no
        // fallback without layout, then fallback without layout. When composing is allowed these
        // are passed over and a fresh copy is made.
        if (!copy && !options.composeVideos) {
            // The font's answer the other way round, then the older layout with each answer.
            static constexpr std::array<std::pair<bool, bool>, 3> others { { { true, false }, { false, true },
                { true, true } } };
            for (const auto& [flip, legacy] : others) {
                const Json other = videoParams(networkId, words, flip ? !fallback : fallback, legacy);
                if ((copy = found(videoKey(networkId, video, words, other))))
                    break;
            }
        }
        if (!copy && options.composeVideos && !failed.contains(key)) {
            failed.insert(key);
            copy = co_await composedVideo(video, key, params, networkId, networkName, words);
        }
        // A copy found under another key is recorded under the current one but keeps its own saved
        // key, so the next pass lists it under that saved key again.
        if (copy)
            record(key, *copy);
        co_return copy;
    }

    QCoro::Task<std::optional<MediaAttachment>> composedVideo(
        MediaAttachment video, QString key, Json params, QString networkId, QString networkName, QString words)
    {
        if (!inputs.compositor)
            co_return std::nullopt;
        // The compositor is asked at most once a pass, and not at all when no video has to be
        // composed.
        if (!videosSupported)
            videosSupported = co_await inputs.compositor->isSupported();
        if (!*videosSupported)
            co_return std::nullopt;
        const QString id = uuidV7();
        const QString output = newMediaFilePath(inputs.folder.storage->root(), id, QStringLiteral("mp4"));
        std::optional<double> videoAspect;
        // Needs both sizes and a height of at least 1, which rules out a division by zero. For
        // example 1920 by 1080 gives about 1.78; otherwise the overlay is drawn without a known
        // aspect.
        if (video.width && video.height && *video.height >= 1)
            videoAspect = double(*video.width) / *video.height;
        try {
            const CaptionBlockOverlay overlay
                = co_await renderCaptionBlockOverlay(networkId, style, words, videoAspect, storyFrameAspect);
            ComposeJob job;
            job.inputPath = video.path;
            job.outputPath = output;
            job.overlayPng = overlay.png;
            job.frameWidth = overlay.width;
            job.frameHeight = overlay.height;
            job.videoArea = overlay.videoRect;
            job.background = overlay.backgroundArgb;
            co_await inputs.compositor->compose(std::move(job));
            const std::int64_t size = co_await mediaFileLength(output);
            // An empty output counts as a failure. Throwing leads it through the same report and
            // clean-up as an error from the compositor.
            if (size <= 0)
                throw std::runtime_error("The compositor wrote no video");
            // Starts from the source video, so what is not set here, such as the duration and the
            // alt text, carries over.
            MediaAttachment copy = video;
            copy.id = id;
            copy.path = output;
            copy.mimeType = QStringLiteral("video/mp4");
            copy.sizeBytes = size;
            copy.fileName = captionedVideoName(video);
            copy.width = overlay.width;
            copy.height = overlay.height;
            MediaExtras& extras = copy.extras.edit();
            extras.generated = true;
            extras.derivedFrom = video.id;
            extras.fitKey = key;
            extras.renderParameters = params;
            co_return copy;
        } catch (...) {
            const QString reason = exceptionMessage(std::current_exception());
            const QString name = video.fileName.value_or(video.id);
            debugPrint(QStringLiteral("Could not put the caption above ") + name + QStringLiteral(": ") + reason);
            if (inputs.renderWarning) {
                inputs.renderWarning(QStringLiteral("The caption could not be put above %1 for %2, so it goes as it "
                                                    "is: %3")
                                         .arg(name, networkName, reason));
            }
        }
        // Reached only after a failure, as success returns from inside the try block. The deletion
        // stands here because C++ does not allow co_await in a catch handler; it removes what a
        // failed composition may have left behind.
        co_await deleteMediaFile(output);
        co_return std::nullopt;
    }

    /// The words written for a target: the style's own, else its post's words without trailing tags and links.
    QString wordsFor(const PostTarget& target) const { return captionWordsFor(base, target, style); }

    // The words for each medium when media belong to paragraphs, so that each picture carries its
    // own paragraph. None sends the caller to the single caption on the first medium: when the
    // target or the style has its own text, when the network has no paragraph media, or when no
    // words are left.
    std::optional<QList<std::pair<QString, QString>>> paragraphWords(
        const PostTarget& target, const PlatformDescriptor& descriptor, const QStringList& ids) const
    {
        if (!base.hasParagraphMedia() || target.overrides->text || style.text
            || descriptor.media.paragraphMediaStyle == ParagraphMediaStyle::none)
            return std::nullopt;
        const qsizetype paragraphs = ParagraphMedia::split(base.text).size();
        const ParagraphMediaMap normalized = ParagraphMedia::normalized(base.paragraphMedia, std::nullopt, paragraphs);
        MediaList media;
        for (const QString& id : ids) {
            if (const MediaAttachment* m = mediaById(base, id))
                media.append(*m);
        }
        const MediaList ordered = ParagraphMedia::ordered(media, normalized);
        QList<std::pair<QString, QString>> out;
        for (const auto& [id, text] : ParagraphMedia::wordsByMedia(base.text, normalized, ordered)) {
            // A paragraph of nothing but tags and links ends up empty, and its picture then gets
            // no caption.
            const QString words = trimmedWordsOf(withoutTrailingTagsAndLinks(text));
            if (!words.isEmpty())
                out.append({ id, words });
        }
        if (out.isEmpty())
            return std::nullopt;
        return out;
    }

    /// The target's list with its captioned copies in place; none when nothing changed.
    QCoro::Task<std::optional<QStringList>> captionedList(
        PostTarget target, QStringList ids, TargetNetwork network, bool story)
    {
        const QString networkId = network.account.platformId;
        const PlatformDescriptor descriptor = network.adapter->descriptorForAccount(network.account);
        const QString networkName = descriptor.name.isEmpty() ? networkId : descriptor.name;
        std::optional<double> frameAspect;
        // Only a block above the picture needs a frame to be laid out in; the other placements
        // draw over the photo in its own shape.
        if (style.placement == CaptionPlacement::blockAbove) {
            if (story) {
                frameAspect = storyFrameAspect;
            } else {
                const VariantResolver resolver(settings.resolverOptions());
                frameAspect = fullFrameAspect(networkId, resolver.resolve(base, target, descriptor, network.account));
            }
        }
        const auto perParagraph = paragraphWords(target, descriptor, ids);
        // Copies replace photos at their own positions, and a photo whose copy fails stays as it
        // is. With paragraph words this branch always returns, so the first photo is never given
        // the whole post's words as a second choice.
        if (perParagraph) {
            QStringList out = ids;
            bool changed = false;
            for (const auto& [id, words] : *perParagraph) {
                const qsizetype at = out.indexOf(id);
                const MediaAttachment* media = at < 0 ? nullptr : mediaById(base, id);
                if (!media || !captionablePhoto(*media))
                    continue;
                PhotoAsk ask { *media, words, networkId, networkName, frameAspect, story };
                const auto copy = co_await photoCopy(std::move(ask));
                if (copy) {
                    out[at] = copy->id;
                    changed = true;
                }
            }
            co_return changed ? std::optional<QStringList>(out) : std::nullopt;
        }
        // The list must not be empty here; both callers check that first. Generated media with no
        // source, and ids the post does not hold, get no caption.
        const MediaAttachment* found0 = mediaById(base, ids.first());
        if (!found0 || (found0->extras->generated && !found0->extras->derivedFrom))
            co_return std::nullopt;
        const MediaAttachment first = *found0;
        const MediaKind kind = first.kind();
        if (kind == MediaKind::audio || kind == MediaKind::gif)
            co_return std::nullopt;
        // A video is captioned only in the feed and only with the block above; for the other
        // placements it is left unchanged.
        if (kind == MediaKind::video && (story || style.placement != CaptionPlacement::blockAbove))
            co_return std::nullopt;
        const QString words = wordsFor(target);
        if (words.isEmpty())
            co_return std::nullopt;
        std::optional<MediaAttachment> copy;
        if (kind == MediaKind::video)
            copy = co_await videoCopy(first, words, networkId, networkName);
        else {
            PhotoAsk ask { first, words, networkId, networkName, frameAspect, story };
            copy = co_await photoCopy(std::move(ask));
        }
        if (!copy)
            co_return std::nullopt;
        // Only the first medium carries the caption; the rest of the list keeps its ids and order.
        QStringList out = ids;
        out[0] = copy->id;
        co_return out;
    }
};

// Compares by id and not by key, because a copy can be recorded under another key than the one it
// was saved with. By key such a copy would look unused and be discarded while the post still needs
// it.
QCoro::Task<void> discardUnusedCaptions(
    MediaFolder folder, QHash<QString, MediaAttachment> old, QHash<QString, MediaAttachment> made)
{
    QSet<QString> used;
    for (const auto& copy : std::as_const(made))
        used.insert(copy.id);
    MediaList unused;
    QSet<QString> listed;
    for (const auto& copy : std::as_const(old)) {
        if (!used.contains(copy.id) && !listed.contains(copy.id)) {
            listed.insert(copy.id);
            unused.append(copy);
        }
    }
    co_await discardUnused(std::move(folder), std::move(unused));
}

} // namespace

// A choice made for the post wins over the setting, also when it is false. A missing entry, or one
// that is not a boolean, leaves the decision to the setting.
bool captionOnPhotoFor(const QString& networkId, const AppSettings& settings, const CaptionChoices& choices)
{
    if (!takesCaptions(networkId))
        return false;
    if (choices.is_object()) {
        const auto it = choices.find(toStd(networkId));
        if (it != choices.end() && it->is_boolean())
            return it->get<bool>();
    }
    return settings.captionOnPhoto(networkId);
}

CaptionStyle captionStyleFor(const std::optional<Json>& style, const AppSettings& settings)
{
    return CaptionStyle::fromJson(style ? *style : settings.captionStyle);
}

// The first copy of kind "caption" with a style object decides. Captioned copies of another kind
// carry no style to read here, so if they are all there is, the default style is returned; none
// means no style was found.
std::optional<Json> captionStyleOfPost(const Post& post)
{
    bool captioned = false;
    for (const auto& m : post.media) {
        if (!isCaptionedCopy(m))
            continue;
        if (renderKindOf(m) != QStringLiteral("caption")) {
            captioned = true;
            continue;
        }
        const auto it = m.extras->renderParameters->find("style");
        if (it != m.extras->renderParameters->end() && it->is_object())
            return *it;
    }
    if (captioned)
        return CaptionStyle::fromJson(Json::object()).toJson();
    return std::nullopt;
}

// Works out the choices from the media the targets hold. A network whose targets tell nothing gets
// no entry, so the setting decides for it, which is not the same as an entry of false.
CaptionChoices captionChoicesOfPost(
    const Post& post, const std::function<std::optional<QString>(const QString& accountId)>& networkIdOf)
{
    CaptionChoices choices = Json::object();
    const QStringList ownIds = ownMediaIdsOf(post);
    for (const auto& target : post.targets) {
        const std::optional<QString> network = networkIdOf(target.accountId);
        if (!network || !takesCaptions(*network))
            continue;
        const std::string key = toStd(*network);
        const QStringList ids = target.overrides->mediaIds.value_or(ownIds);
        // With paragraph media the caption may sit on any picture, so one captioned copy anywhere
        // in the list is enough. If there is none, the first medium is looked at as usual.
        if (post.hasParagraphMedia()) {
            const bool any = std::any_of(ids.begin(), ids.end(), [&post](const QString& id) {
                const MediaAttachment* m = mediaById(post, id);
                return m && isCaptionedCopy(*m);
            });
            if (any) {
                choices[key] = true;
                continue;
            }
        }
        const MediaAttachment* first = ids.isEmpty() ? nullptr : mediaById(post, ids.first());
        // A shrunk copy hides what it was made from, so the question is asked of the medium behind
        // it. The recorded source is tried first and the derived-from id second; if neither is
        // held, the shrunk copy itself is judged.
        if (first && isShrunkCopy(*first)) {
            const auto source = first->extras->renderParameters
                ? stringEntry(*first->extras->renderParameters, "source")
                : std::nullopt;
            const MediaAttachment* behind = mediaById(post, source.value_or(*first->extras->derivedFrom));
            if (!behind && source)
                behind = mediaById(post, *first->extras->derivedFrom);
            if (behind)
                first = behind;
        }
        if (!first || (first->extras->generated && !first->extras->derivedFrom) || first->kind() == MediaKind::audio
            || first->kind() == MediaKind::gif)
            continue;
        const bool copy = isCaptionedCopy(*first);
        // A video without a caption says nothing about the choice, since most placements never
        // caption videos. Only a captioned one makes an entry.
        if (first->kind() == MediaKind::video) {
            if (copy)
                choices[key] = true;
            continue;
        }
        const auto it = choices.find(key);
        // One captioned account is enough for its network. With two Instagram accounts, one
        // captioned and one not, the entry is true in either order.
        const bool before = it != choices.end() && it->is_boolean() && it->get<bool>();
        choices[key] = before || copy;
    }
    return choices;
}

CaptionChoices captionChoicesOfSavedPost(const Post& post, const TargetNetworks& networks)
{
    return captionChoicesOfPost(post, [&networks](const QString& accountId) -> std::optional<QString> {
        const auto it = networks.constFind(accountId);
        if (it == networks.constEnd())
            return std::nullopt;
        return it->account.platformId;
    });
}

// The style's own text replaces the post's words for all targets. The result may be empty, which
// means nothing is to be written.
QString captionWordsFor(const Post& post, const PostTarget& target, const CaptionStyle& style)
{
    if (style.text)
        return trimmedWordsOf(*style.text);
    return trimmedWordsOf(textCardText(post, target));
}

QString captionedName(const MediaAttachment& media)
{
    return captionBaseName(media) + QStringLiteral(" (captioned).jpg");
}

QString captionedVideoName(const MediaAttachment& media)
{
    return captionBaseName(media) + QStringLiteral(" (captioned).mp4");
}

QCoro::Task<Post> attachCaptionedPhotos(RenditionInputs inputs, Post post, AppSettings settings, CaptionChoices choices,
    std::optional<Json> style, CaptionPassOptions options)
{
    CaptionPass pass;
    pass.inputs = std::move(inputs);
    pass.settings = std::move(settings);
    pass.choices = std::move(choices);
    pass.options = std::move(options);
    // Read from the post as it came in, before its captioned copies are taken out below, because
    // the style is stored in those copies.
    if (!style)
        style = captionStyleOfPost(post);
    pass.style = captionStyleFor(style, pass.settings);
    MediaList media;
    for (const auto& m : post.media) {
        // Copies with a key move to the pass, where they are either used again or discarded. A
        // captioned copy without a key cannot be matched and stays among the media.
        if (isCaptionedCopy(m) && m.extras->fitKey)
            pass.old.insert(*m.extras->fitKey, m);
        else
            media.append(m);
    }
    pass.base = post.copyWith({ .media = media });

    // A separate list, because the post is replaced inside the loops. Each target is then looked
    // up again by account, so changes made earlier in the pass are kept.
    const QList<PostTarget> targets = pass.base.targets;
    for (const auto& original : targets) {
        const PostTarget target = pass.base.targetFor(original.accountId).value_or(original);
        const auto network = pass.inputs.networks.constFind(target.accountId);
        if (network == pass.inputs.networks.constEnd() || !network->adapter)
            continue;
        const QString networkId = network->account.platformId;
        if (!captionOnPhotoFor(networkId, pass.settings, pass.choices))
            continue;
        const QStringList ids = target.overrides->mediaIds.value_or(ownMediaIdsOf(pass.base));
        if (ids.isEmpty())
            continue;
        const TargetNetwork on = *network;
        const std::optional<QStringList> captioned = co_await pass.captionedList(target, ids, on, false);
        // None leaves the target untouched, so no media override is added for a caption that was
        // not written.
        if (!captioned)
            continue;
        PostTarget changed = target;
        changed.overrides.edit().mediaIds = *captioned;
        pass.base = pass.base.withTarget(changed);
    }

    // Runs after the feed loop and on its result. It needs story media, an Instagram account and
    // the caption switched on for Instagram as well as for stories.
    if (pass.settings.captionOnStory) {
        const VariantResolver resolver(pass.settings.resolverOptions());
        for (const auto& original : targets) {
            const PostTarget target = pass.base.targetFor(original.accountId).value_or(original);
            const auto network = pass.inputs.networks.constFind(target.accountId);
            if (!target.overrides->storyMediaIds || target.overrides->storyMediaIds->isEmpty()
                || network == pass.inputs.networks.constEnd() || !network->adapter
                || network->account.platformId != QLatin1String("instagram")
                || !captionOnPhotoFor(QStringLiteral("instagram"), pass.settings, pass.choices))
                continue;
            const PlatformDescriptor descriptor = network->adapter->descriptorForAccount(network->account);
            const PostVariant variant = resolver.resolve(pass.base, target, descriptor, network->account);
            // The story list may be left over from another placement, so the resolved post is
            // asked whether this target really goes to both feed and story.
            if (placementOfExtra(variant.extra) != PostPlacement::feedAndStory)
                continue;
            const TargetNetwork on = *network;
            const QStringList story = *target.overrides->storyMediaIds;
            const std::optional<QStringList> captioned = co_await pass.captionedList(target, story, on, true);
            if (!captioned)
                continue;
            PostTarget changed = target;
            changed.overrides.edit().storyMediaIds = *captioned;
            pass.base = pass.base.withTarget(changed);
        }
    }

    // Must wait for both loops: before the story loop, a copy that only a story uses would still
    // look unused.
    co_await discardUnusedCaptions(pass.inputs.folder, pass.old, pass.made);
    MediaList out = pass.base.media;
    for (const QString& key : std::as_const(pass.madeOrder)) {
        const MediaAttachment copy = pass.made.value(key);
        // One copy can be recorded under two keys, or already be among the media; the id check
        // keeps it from being listed twice.
        if (std::none_of(out.begin(), out.end(), [&copy](const MediaAttachment& m) { return m.id == copy.id; }))
            out.append(copy);
    }
    co_return pass.base.copyWith({ .media = out });
}

} // namespace pelmora
