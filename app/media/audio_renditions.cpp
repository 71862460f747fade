/*
 * Swaps the sounds in a post's media lists for files that suit the account behind each target, and
 * undoes the swap. attachAudioRenditions sets earlier renditions aside by key, then one AudioPass
 * picks a route for each sound and reuses, retags or makes a standard copy, a tagged copy or a
 * video. Results are shared between targets through maps keyed by source and parameters. What a
 * list held before is noted in the target's `extra`, from which withoutAudioRenditions restores
 * it. The tags in a file are tracked by a stamp of their own, so a change of tags can be written
 * without converting again.
 */
#include "media/audio_renditions.h"

#include "audio/audio_quality.h"
#include "audio/audio_routes.h"
#include "audio/audio_tag_writer.h"
#include "audio/post_audio_tags.h"
#include "media/audio_card.h"
#include "media/card_design_render.h"
#include "media/card_designs.h"
#include "media/photo_fitting.h"
#include "media/render_parameters.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "platform/video_compositor.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "util/uuid.h"

#include <QHash>
#include <QList>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>
#include <variant>

namespace pelmora {

namespace audio_steps {

// Part of the key of a standard copy, so with another value the earlier copies are no longer found
// under their key.
constexpr std::int64_t standardBitrate = 256'000;
// Limit for the card's words, with the ellipsis counted in.
constexpr qsizetype maxWordsLength = 160;
// Marks in a target's `extra`. The feed mark is true when the target followed the post's own
// media, else the list of ids it had; the story mark is a list of ids.
const char* const replacedFeedKey = "audioReplacedMediaIds";
const char* const replacedStoryKey = "audioReplacedStoryMediaIds";

bool isAudioRenderKind(const MediaAttachment& media)
{
    const auto kind = renderKindOf(media);
    return kind == QStringLiteral("audioTranscode") || kind == QStringLiteral("audioVideo")
        || kind == QStringLiteral("audioTagged");
}

QString compactJson(const Json& value)
{
    return QString::fromStdString(value.dump());
}

// The same source and parameters give the same key in a later pass, which is how an earlier file
// is found again. A changed parameter gives another key, and the earlier file then falls out of
// use.
QString keyFor(const QString& sourceId, const Json& parameters)
{
    return QStringLiteral("audio|") + sourceId + u'|' + stableHash(compactJson(parameters));
}

// Parameters that are absent, are no object or hold another type under `name` read as missing
// instead of throwing.
std::optional<QString> stringParameter(const MediaAttachment& media, const char* name)
{
    if (!media.extras->renderParameters || !media.extras->renderParameters->is_object())
        return std::nullopt;
    const auto it = media.extras->renderParameters->find(name);
    if (it == media.extras->renderParameters->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool photoDrawnBy(const MediaAttachment& video)
{
    if (!video.extras->renderParameters || !video.extras->renderParameters->is_object())
        return false;
    const auto it = video.extras->renderParameters->find("photoDrawn");
    return it != video.extras->renderParameters->end() && it->is_boolean() && it->get<bool>();
}

// Judged by exclusion, so other unexpected types pass; pictureFor therefore asks isImage as well.
bool isStillPhoto(const MediaAttachment& media)
{
    return media.mimeType != QStringLiteral("image/gif") && !media.mimeType.startsWith(u"video/")
        && !media.mimeType.startsWith(u"audio/") && !media.mimeType.isEmpty();
}

// A false answer stops new conversions and renders, while an earlier rendition with a matching key
// is still used. Without a set of accounts the status alone decides.
bool mayMakeFor(const PostTarget& target, const std::optional<QSet<QString>>& onlyAccountIds)
{
    if (target.status == TargetStatus::published || target.status == TargetStatus::handedOff
        || target.status == TargetStatus::skipped)
        return false;
    return !onlyAccountIds || onlyAccountIds->contains(target.accountId);
}

// An id without an entry stays as it is: with r1 made from s1, [r1, p1] gives [s1, p1].
QStringList mappedBack(const QStringList& ids, const QHash<QString, QString>& sources)
{
    QStringList out;
    for (const QString& id : ids)
        out.append(sources.value(id, id));
    return out;
}

QString detailLineOf(const MediaAttachment& source)
{
    QString line = audioFormatLabel(source);
    if (source.durationMs)
        line += QStringLiteral(" \u00b7 ") + formatAudioDuration(*source.durationMs);
    return line;
}

// A dot before the last slash belongs to a folder name: in "clips.old/take" the dot is at 5 and
// the slash at 9, so the answer is "bin".
QString extensionOfPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    if (dot < 0 || dot < slash)
        return QStringLiteral("bin");
    return path.mid(dot + 1);
}

// Entries that are not strings are skipped; the callers check beforehand that the value is an
// array.
QStringList jsonIds(const Json& value)
{
    QStringList ids;
    for (const auto& id : value) {
        if (id.is_string())
            ids.append(QString::fromStdString(id.get<std::string>()));
    }
    return ids;
}

Json idsJson(const QStringList& ids)
{
    Json out = Json::array();
    for (const QString& id : ids)
        out.push_back(id.toStdString());
    return out;
}

using EmbedOutcome = std::variant<std::optional<QByteArray>, std::exception_ptr>;

/// A photo of the post that a video may show, as it stood in a list.
struct PictureChoice {
    // Can be the id of a rendition of the photo; this is the id to take out of the list once a
    // video shows the photo.
    QString listedId;
    // The original photo when the post still holds it, else the listed picture.
    MediaAttachment photo;
};

/// A rendition given for one list position, and whether its picture is the post's photo.
struct Given {
    MediaAttachment media;
    bool photoDrawn = false;
};

/// One call of `attachAudioRenditions`.
struct AudioPass {
    RenditionInputs inputs;
    AppSettings settings;
    AudioRenditionOptions options;
    Post post; // as it came, for the effective tags
    // The post without its earlier audio renditions; the lookups below are filled from it.
    Post base;
    // Earlier renditions by fit key, or by media id when they carry none.
    QHash<QString, MediaAttachment> old;
    // Renditions chosen in this pass, reused or new, by key; a later target that asks for the same
    // key gets the same file.
    QHash<QString, MediaAttachment> made;
    // Keys in the order first recorded, which the hash does not keep; the renditions join the
    // post's media in this order.
    QStringList madeOrder;
    // Files created in this pass, to be removed when it is cancelled.
    MediaList written;
    QHash<QString, MediaAttachment> mediaById;
    // Sounds in `base` that are not generated: the ids that `rendered` tries to replace.
    QSet<QString> sourceIds;
    // Whether new conversions and videos can be made; reuse and tagging go on without it.
    bool works = false;
    std::optional<QString> standardFormat;
    // Comes from an earlier copy when nothing can be converted here, so that the route can still
    // choose that copy.
    std::optional<QString> standardMime;
    /// Keys whose file could not be made: the other targets sharing them do not try again in this pass.
    QSet<QString> failed;

    // Recording a key again replaces its media but keeps its place in the order.
    void record(const QString& key, const MediaAttachment& media)
    {
        if (!made.contains(key))
            madeOrder.append(key);
        made.insert(key, media);
    }

    AudioTags tagsOf(const MediaAttachment& source) const
    {
        return PostAudioTags::effectiveAudioTagsOf(post, source).value_or(AudioTags {});
    }

    // Called before a new conversion, tagged copy or video is begun. The files of this pass are
    // removed before the throw, since no caller in the pass catches it to clean up.
    QCoro::Task<void> throwIfCancelled()
    {
        if (!options.cancellation || !options.cancellation->isCancelled())
            co_return;
        UnusedRenditions now;
        // The exchange empties `written`, so no file is handed over for removal twice.
        for (const MediaAttachment& m : std::exchange(written, {}))
            now.add(m);
        co_await now.discard(inputs.folder.storage);
        options.cancellation->throwIfCancelled();
    }

    std::optional<QByteArray> coverOf(const AudioTags& tags);
    QCoro::Task<std::optional<QByteArray>> readCover(AudioTags tags);
    QCoro::Task<MediaAttachment> withTags(MediaAttachment source, MediaAttachment copy, bool keepId);
    QCoro::Task<std::optional<MediaAttachment>> keep(MediaAttachment source, QString key, MediaAttachment copy);
    QCoro::Task<std::optional<MediaAttachment>> standardCopy(MediaAttachment source, bool mayMake);
    QCoro::Task<std::optional<MediaAttachment>> taggedOriginal(MediaAttachment source, bool mayMake);
    QCoro::Task<std::optional<Given>> video(MediaAttachment source, std::optional<PictureChoice> picture,
        QString networkId, std::optional<int> fps, QString words, bool hasWords, bool mayMake);
    std::optional<PictureChoice> pictureFor(const QStringList& ids) const;
    QCoro::Task<std::optional<QStringList>> rendered(
        QStringList ids, PlatformDescriptor descriptor, QString text, bool mayMake);
};

// An unreadable cover is logged and counts as no cover, so it does not stop the sound from being
// tagged or shown.
QCoro::Task<std::optional<QByteArray>> AudioPass::readCover(AudioTags tags)
{
    if (!tags.hasCover())
        co_return std::nullopt;
    const QString path = *tags.coverPath;
    try {
        const QByteArray bytes = co_await inputs.folder.storage->readMedia(path);
        co_return bytes;
    } catch (...) {
        debugPrint(QStringLiteral("Could not read the cover ") + path + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
    co_return std::nullopt;
}

// Returns `copy` unchanged when nothing needs writing, when its type takes no tags or when the
// writing fails. `keepId` is for a file made in this pass and already listed in `written`. Without
// it the result gets a new id and the earlier file is left alone; attachAudioRenditions later
// finds the old id unused.
QCoro::Task<MediaAttachment> AudioPass::withTags(MediaAttachment source, MediaAttachment copy, bool keepId)
{
    const AudioTags tags = tagsOf(source);
    const QString stamp = audioTagsStamp(tags);
    const std::optional<QString> carried = stringParameter(copy, "tags");
    if (carried == stamp)
        co_return copy;
    // No stamp and no tags means that nothing was written before and nothing is wanted now. A
    // stamp with empty tags goes on, as the file still has the old ones.
    if (!carried && tags.isEmpty())
        co_return copy;
    // A sound video carries the words of the tags in the same MP4 metadata as a sound file, but not the cover:
    // players would show it as a second picture stream.
    const bool video = copy.mimeType == QStringLiteral("video/mp4");
    try {
        std::optional<QByteArray> cover;
        if (!video)
            cover = co_await readCover(tags);
        const QByteArray bytes = co_await inputs.folder.library->read(copy);
        const QString mimeType
            = video ? QStringLiteral("audio/mp4") : canonicalAudioMimeType(copy.mimeType).value_or(copy.mimeType);
        AudioTagsEmbedding job { bytes, mimeType, tags.toJson(), cover, cover ? tags.coverMimeType : std::nullopt };
        auto embedding = embedAudioTagsJob(std::move(job));
        const std::optional<QByteArray> tagged = co_await std::move(embedding);
        if (!tagged)
            co_return copy;
        const QString id = keepId ? copy.id : uuidV7();
        const QString path = co_await inputs.folder.storage->saveMedia(id, extensionOfPath(copy.path), *tagged);
        MediaAttachment out = copy;
        out.id = id;
        out.path = path;
        out.sizeBytes = tagged->size();
        Json parameters = copy.extras->renderParameters.value_or(Json::object());
        // Stored after the write has succeeded. A failed attempt leaves the old stamp in place, so
        // a later pass sees the difference and tries again.
        parameters["tags"] = stamp.toStdString();
        out.extras.edit().renderParameters = parameters;
        if (!keepId)
            written.append(out);
        co_return out;
    } catch (...) {
        debugPrint(QStringLiteral("Could not write the tags into ") + copy.path + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
    co_return copy;
}

// Takes an earlier rendition over into this pass, with its tags brought up to date. Both paths
// answer with a value, and `video` dereferences the result without a check.
QCoro::Task<std::optional<MediaAttachment>> AudioPass::keep(MediaAttachment source, QString key, MediaAttachment copy)
{
    // Several targets can ask for the same earlier file; tagging it again would write one more
    // copy for each.
    if (const auto it = made.constFind(key); it != made.constEnd())
        co_return *it;
    auto tagging = withTags(std::move(source), std::move(copy), false);
    MediaAttachment tagged = co_await std::move(tagging);
    record(key, tagged);
    co_return tagged;
}

// Looks for a copy already chosen in this pass, then an earlier one with the same key, and
// converts last. When no output format is known here, an earlier conversion of the sound serves
// instead, whatever its format.
QCoro::Task<std::optional<MediaAttachment>> AudioPass::standardCopy(MediaAttachment source, bool mayMake)
{
    MediaList earlier;
    for (const MediaAttachment& m : std::as_const(old)) {
        if (renderKindOf(m) == QStringLiteral("audioTranscode") && m.extras->derivedFrom == source.id)
            earlier.append(m);
    }
    if (standardFormat) {
        const QString format = *standardFormat;
        Json parameters = Json::object();
        parameters["kind"] = "audioTranscode";
        parameters["format"] = format.toStdString();
        parameters["bitrate"] = standardBitrate;
        const QString key = keyFor(source.id, parameters);
        if (made.contains(key))
            co_return made.value(key);
        if (old.contains(key)) {
            auto keeping = keep(source, key, old.value(key));
            co_return co_await std::move(keeping);
        }
        // No value leaves the sound itself in the target's list.
        if (!works || !mayMake || failed.contains(key))
            co_return std::nullopt;
        co_await throwIfCancelled();
        const QString id = uuidV7();
        const QString output = newMediaFilePath(inputs.folder.storage->root(), id, format);
        // Id and path are set before the conversion, so that a partly written file can be
        // discarded after a failure.
        MediaAttachment copy;
        copy.id = id;
        copy.path = output;
        // The cleanup has to await, which C++ does not allow inside a catch handler. The handler
        // therefore leaves this false, and the cleanup follows after it.
        bool converted = false;
        try {
            TranscodeAudioJob job { source.path, output, format };
            co_await inputs.compositor->transcodeAudio(std::move(job));
            copy.mimeType = standardAudioMimeType(format).value_or(QStringLiteral("audio/mpeg"));
            copy.sizeBytes = co_await mediaFileLength(output);
            copy.durationMs = source.durationMs;
            copy.fileName = audioTrackTitle(source) + u'.' + format;
            MediaExtras& extras = copy.extras.edit();
            extras.generated = true;
            extras.derivedFrom = source.id;
            extras.fitKey = key;
            extras.renderParameters = parameters;
            extras.audioCodec = format == QStringLiteral("mp3") ? QStringLiteral("mp3") : QStringLiteral("aac");
            written.append(copy);
            converted = true;
        } catch (...) {
            debugPrint(QStringLiteral("Could not convert ") + source.fileName.value_or(source.id)
                + QStringLiteral(" to ") + format + QStringLiteral(": ") + exceptionMessage(std::current_exception()));
        }
        if (!converted) {
            failed.insert(key);
            co_await inputs.folder.library->discard(copy);
            co_return std::nullopt;
        }
        // Should the tagging fail, the converted file is used without the tags.
        auto tagging = withTags(source, copy, true);
        const MediaAttachment tagged = co_await std::move(tagging);
        record(key, tagged);
        co_return tagged;
    }
    if (earlier.isEmpty())
        co_return std::nullopt;
    const MediaAttachment first = earlier.first();
    // Falls back to the media id just as the filling of `old` does, so both use the same key.
    auto keeping = keep(source, first.extras->fitKey.value_or(first.id), first);
    co_return co_await std::move(keeping);
}

QCoro::Task<std::optional<MediaAttachment>> AudioPass::taggedOriginal(MediaAttachment source, bool mayMake)
{
    // The file goes as it is unless the person changed its tags: then a copy carrying the edits goes instead.
    const std::optional<AudioTags> effective = PostAudioTags::effectiveAudioTagsOf(post, source);
    const Json own = source.extras->audioTags ? source.extras->audioTags->toJson() : Json();
    if (!effective || effective->toJson() == own)
        co_return std::nullopt;
    // The key holds no tags, so a sound has one tagged copy at a time. After another edit that
    // copy is found under the same key, and its outdated stamp makes `keep` write a new one.
    Json parameters = Json::object();
    parameters["kind"] = "audioTagged";
    const QString key = keyFor(source.id, parameters);
    if (made.contains(key))
        co_return made.value(key);
    if (old.contains(key)) {
        auto keeping = keep(source, key, old.value(key));
        co_return co_await std::move(keeping);
    }
    // Tagging needs no compositor, so `works` is not asked here, unlike for standard copies and
    // videos.
    if (!mayMake || failed.contains(key))
        co_return std::nullopt;
    co_await throwIfCancelled();
    // Begins with the source's id and path; withTags replaces both when it writes the new file.
    MediaAttachment copy = source;
    MediaExtras& extras = copy.extras.edit();
    extras.generated = true;
    extras.derivedFrom = source.id;
    extras.fitKey = key;
    extras.renderParameters = parameters;
    extras.audioTags = effective;
    auto tagging = withTags(source, copy, false);
    const MediaAttachment tagged = co_await std::move(tagging);
    // withTags reports no failure, and the unchanged path is the sign of one. Recording such a
    // copy would add a second entry with the source's own id to the post's media.
    if (tagged.path == source.path) {
        // A type that takes no tags, or a file that could not be rewritten: the file goes unchanged.
        failed.insert(key);
        co_return std::nullopt;
    }
    record(key, tagged);
    co_return tagged;
}

// The first picture in list order that qualifies wins. A rendition of a photo is traced to its
// source when the post holds it, so the frame is filled from the original, while the listed id is
// kept for the later removal.
std::optional<PictureChoice> AudioPass::pictureFor(const QStringList& ids) const
{
    for (const QString& id : ids) {
        const auto it = mediaById.constFind(id);
        if (it == mediaById.constEnd() || !isStillPhoto(*it) || !it->isImage())
            continue;
        if (!it->extras->generated)
            return PictureChoice { id, *it };
        if (!it->extras->derivedFrom)
            continue; // a picture the system drew itself, such as a text card
        const auto source = mediaById.constFind(*it->extras->derivedFrom);
        return PictureChoice { id, source != mediaById.constEnd() ? *source : *it };
    }
    return std::nullopt;
}

// The parameters come first, as they decide what can be shared: targets whose parameters are equal
// get one file, even on different networks. No value means that the video may not be made or has
// failed, and `rendered` then keeps the sound in the list.
QCoro::Task<std::optional<Given>> AudioPass::video(MediaAttachment source, std::optional<PictureChoice> picture,
    QString networkId, std::optional<int> fps, QString words, bool hasWords, bool mayMake)
{
    const AudioVideoFrame frame = audioVideoFrameFor(networkId);
    const std::optional<AudioTags> ownTags = PostAudioTags::effectiveAudioTagsOf(post, source);
    const AudioTags tags = ownTags.value_or(AudioTags {});
    const QString title = audioTrackTitle(source, post.title, tags);
    const QString detail = detailLineOf(source);
    const QString fitName = enumName(settings.photoFit);

    // Without a photo to show, the picture is the post's audio-card design when it has one (or the settings
    // name one), else the classic card.
    const std::optional<CardDesign> design
        = picture ? std::nullopt : effectiveCardDesign(audioCardDesignChoiceOfPost(post), settings.audioCardDesign);
    Json parameters = Json::object();
    parameters["kind"] = "audioVideo";
    parameters["width"] = frame.width;
    parameters["height"] = frame.height;
    if (design) {
        parameters["design"] = design->toJson();
        // The post's words are not passed to the designed card, so they stay out of the hash and
        // an edit of the text alone does not call for a new video.
        const QString card = title + u'|' + detail + u'|' + audioTagsStamp(tags);
        parameters["card"] = stableHash(card).toStdString();
    } else if (!picture) {
        const QString stamp = ownTags ? audioTagsStamp(tags) : QString();
        // The classic card shows the title, words and detail line, so a change in one of them
        // gives a new key. The stamp is included because the cover comes from the tags.
        const QString card = title + u'|' + (hasWords ? words : QStringLiteral("null")) + u'|' + detail + u'|' + stamp;
        parameters["card"] = stableHash(card).toStdString();
    } else {
        // Title and tags are not in the key of a video with a photo: after an edit the same video
        // is found again, and `keep` rewrites its tags if their stamp differs.
        parameters["picture"] = picture->photo.id.toStdString();
    }
    // The fit matters when there is a picture to frame; a card without a cover stays valid when
    // the setting changes.
    if (picture || tags.hasCover())
        parameters["fit"] = fitName.toStdString();
    // A target that names no rate leaves it out of the key; the default is filled in when the job
    // is built.
    if (fps)
        parameters["fps"] = *fps;
    const QString key = keyFor(source.id, parameters);
    if (made.contains(key)) {
        const MediaAttachment found = made.value(key);
        co_return Given { found, photoDrawnBy(found) };
    }
    if (old.contains(key)) {
        const MediaAttachment found = old.value(key);
        auto keeping = keep(source, key, found);
        MediaAttachment kept = *co_await std::move(keeping);
        if (kept.id != found.id) {
            // Tagged anew: the file name follows the new title too.
            kept.fileName = title + QStringLiteral(" (video).mp4");
            // Replaces the entry that `keep` has just recorded, which still has the old file name.
            record(key, kept);
        }
        co_return Given { kept, photoDrawnBy(found) };
    }
    if (!works || !mayMake || failed.contains(key))
        co_return std::nullopt;
    // Stands outside the try block, whose catch-all would take a cancellation for a failed render.
    co_await throwIfCancelled();

    const QString id = uuidV7();
    const QString output = newMediaFilePath(inputs.folder.storage->root(), id, QStringLiteral("mp4"));
    MediaAttachment madeVideo;
    madeVideo.id = id;
    madeVideo.path = output;
    try {
        // Read for the cards alone. A chosen photo that does not decode therefore ends in the
        // classic card without a cover.
        std::optional<QByteArray> cover;
        if (!picture)
            cover = co_await readCover(tags);
        std::optional<QByteArray> png;
        if (picture) {
            const QByteArray photoBytes = co_await inputs.folder.library->read(picture->photo);
            auto framing = framePhotoPng(photoBytes, frame.width, frame.height, settings.photoFit);
            png = co_await std::move(framing);
        }
        // Fixed before a card can fill `png`, as it has to say whether the photo itself was drawn.
        // A photo that does not decode leaves it false and so stays in the target's list.
        const bool photoDrawn = png.has_value();
        if (!png && design) {
            std::optional<PhotoPixels> coverPixels;
            if (cover)
                coverPixels = co_await decodePhotoPixels(*cover, cardPictureSide);
            std::optional<QList<double>> levels;
            // The sound is analysed for its levels only when the design shows them.
            if (design->waveform.visible)
                levels = (co_await waveformOfSound(source)).levels;
            CardTexts texts;
            for (const auto& [role, text] : audioCardTexts(tags, title))
                texts.insert(role, text);
            auto drawing = renderDesignedAudioCard(inputs.folder.storage, std::move(coverPixels), *design, networkId,
                {}, QSizeF(frame.width, frame.height), std::move(texts), std::move(levels));
            png = co_await std::move(drawing);
        }
        // Catches whatever has left `png` empty so far. renderAudioCardPng returns bytes and not
        // an optional, so `*png` below has a value.
        if (!png) {
            std::optional<QString> cardWords;
            if (hasWords)
                cardWords = words;
            auto painting = renderAudioCardPng(
                cover, detail, settings.photoFit, frame.height, cardWords, title, frame.width, inputs.renderWarning);
            png = co_await std::move(painting);
        }
        AudioVideoJob job;
        job.audioPath = source.path;
        job.outputPath = output;
        job.imagePng = *png;
        job.frameWidth = frame.width;
        job.frameHeight = frame.height;
        job.frameRate = fps.value_or(MediaRules::defaultAudioVideoFps);
        co_await inputs.compositor->renderAudioVideo(std::move(job));
        madeVideo.mimeType = QStringLiteral("video/mp4");
        madeVideo.sizeBytes = co_await mediaFileLength(output);
        madeVideo.width = frame.width;
        madeVideo.height = frame.height;
        madeVideo.durationMs = source.durationMs;
        // The alt text describes the photo, so it is left out when a card is shown instead.
        if (photoDrawn)
            madeVideo.altText = picture->photo.altText;
        madeVideo.fileName = title + QStringLiteral(" (video).mp4");
        MediaExtras& extras = madeVideo.extras.edit();
        extras.generated = true;
        extras.derivedFrom = source.id;
        extras.fitKey = key;
        // The mark goes into a copy, after the key was formed: whether the photo decodes is not
        // known at that point, and a later pass has to arrive at the same key. That pass reads the
        // mark through photoDrawnBy to drop the photo from the list again.
        Json stored = parameters;
        if (photoDrawn)
            stored["photoDrawn"] = true;
        extras.renderParameters = stored;
        written.append(madeVideo);
        auto tagging = withTags(source, madeVideo, true);
        const MediaAttachment tagged = co_await std::move(tagging);
        record(key, tagged);
        co_return Given { tagged, photoDrawn };
    } catch (...) {
        debugPrint(QStringLiteral("Could not make a video of ") + source.fileName.value_or(source.id)
            + QStringLiteral(" for ") + networkId + QStringLiteral(": ") + exceptionMessage(std::current_exception()));
    }
    // Reached after a failure; discarding awaits, so it stands outside the handler.
    failed.insert(key);
    co_await inputs.folder.library->discard(madeVideo);
    co_return std::nullopt;
}

// Returns the list with its sounds replaced, or no value when none was, which tells the caller to
// leave that list alone. Ids that are not source sounds are passed through.
QCoro::Task<std::optional<QStringList>> AudioPass::rendered(
    QStringList ids, PlatformDescriptor descriptor, QString text, bool mayMake)
{
    QStringList out;
    QSet<QString> drawnPhotos;
    bool replaced = false;
    for (const QString& id : std::as_const(ids)) {
        if (!sourceIds.contains(id)) {
            out.append(id);
            continue;
        }
        const MediaAttachment source = mediaById.value(id);
        // An earlier video can be used where no new one can be made, so it counts as video support
        // when the route is chosen.
        bool oldVideo = false;
        for (const MediaAttachment& m : std::as_const(old))
            oldVideo = oldVideo || (renderKindOf(m) == QStringLiteral("audioVideo") && m.extras->derivedFrom == id);
        const AudioRoute route
            = audioRouteFor(descriptor.media, source, post.audioQuality, works || oldVideo, standardMime);
        std::optional<MediaAttachment> rendition;
        if (route == AudioRoute::standardCopy) {
            auto copying = standardCopy(source, mayMake);
            rendition = co_await std::move(copying);
        } else if (route == AudioRoute::original) {
            auto tagging = taggedOriginal(source, mayMake);
            rendition = co_await std::move(tagging);
        } else if (route == AudioRoute::video) {
            const std::optional<PictureChoice> picture = pictureFor(ids);
            const QString title = audioTrackTitle(source, post.title, tagsOf(source));
            const std::optional<QString> words = audioCardWords(text, title);
            auto making = video(source, picture, descriptor.id, descriptor.media.audioVideoFps,
                words.value_or(QString()), words.has_value(), mayMake);
            const std::optional<Given> given = co_await std::move(making);
            if (given) {
                rendition = given->media;
                if (given->photoDrawn && picture)
                    drawnPhotos.insert(picture->listedId);
            }
        }
        if (rendition) {
            out.append(rendition->id);
            replaced = true;
        } else {
            out.append(id);
        }
    }
    if (!replaced)
        co_return std::nullopt;
    // Done after the loop because the photo can stand before the sound: [photo, sound] becomes
    // [photo, video] in the loop and [video] here.
    out.removeIf([&drawnPhotos](const QString& id) { return drawnPhotos.contains(id); });
    co_return out;
}

} // namespace audio_steps

// Equal tags give equal stamps, which lets withTags tell from the stored parameters, without
// opening the file, whether a rewrite is due.
QString audioTagsStamp(const AudioTags& tags)
{
    return stableHash(audio_steps::compactJson(tags.toJson()));
}

QCoro::Task<std::optional<QByteArray>> embedAudioTagsJob(AudioTagsEmbedding job)
{
    // The job is moved into the worker, which then owns its bytes and does not refer to this
    // coroutine's frame.
    QFuture<audio_steps::EmbedOutcome> running
        = QtConcurrent::run([job = std::move(job)]() -> audio_steps::EmbedOutcome {
              try {
                  return embedAudioTags(job.bytes, job.mimeType, AudioTags::fromJson(job.tags), job.coverBytes);
              } catch (...) {
                  // Qt Concurrent passes on exceptions that are not QException as
                  // QUnhandledException. Carried as a value, the exception keeps its type and
                  // message and is thrown again after the wait.
                  return std::current_exception();
              }
          });
    const audio_steps::EmbedOutcome outcome = co_await running;
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<std::optional<QByteArray>>(outcome);
}

// The first line that is not blank decides: when it repeats the title there are no words, even if
// more text follows.
std::optional<QString> audioCardWords(const QString& text, const QString& title)
{
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed == title)
            return std::nullopt;
        // A line of 200 characters keeps 159 plus the ellipsis, 160 together; a line of exactly
        // 160 stays whole.
        if (trimmed.size() > audio_steps::maxWordsLength)
            return trimmed.left(audio_steps::maxWordsLength - 1) + QStringLiteral("\u2026");
        return trimmed;
    }
    return std::nullopt;
}

// Reverses attachAudioRenditions. With `keepFiles` the renditions stay among the post's media
// while the targets' lists go back to the sounds.
Post withoutAudioRenditions(const Post& post, bool keepFiles)
{
    QHash<QString, QString> sources;
    for (const MediaAttachment& m : post.media) {
        if (isAudioRendition(m))
            sources.insert(m.id, *m.extras->derivedFrom);
    }
    const auto carries = [](const PostTarget& target) {
        const Json& extra = target.overrides->extra;
        return extra.is_object()
            && (extra.contains(audio_steps::replacedFeedKey) || extra.contains(audio_steps::replacedStoryKey));
    };
    // A mark alone is reason enough to go on, as a list may need restoring when the media no
    // longer hold the renditions.
    if (sources.isEmpty() && std::none_of(post.targets.begin(), post.targets.end(), carries))
        return post;
    MediaList media;
    for (const MediaAttachment& m : post.media) {
        if (keepFiles || !sources.contains(m.id))
            media.append(m);
    }
    const auto namesRendition = [&sources](const std::optional<QStringList>& ids) {
        return ids
            && std::any_of(ids->begin(), ids->end(), [&sources](const QString& id) { return sources.contains(id); });
    };
    QList<PostTarget> targets;
    for (const PostTarget& target : post.targets) {
        PostTarget t = target;
        Json extra = t.overrides->extra;
        std::optional<Json> feed;
        std::optional<Json> story;
        if (extra.is_object()) {
            if (const auto it = extra.find(audio_steps::replacedFeedKey); it != extra.end())
                feed = *it;
            if (const auto it = extra.find(audio_steps::replacedStoryKey); it != extra.end())
                story = *it;
            // Erased once they are read, so a restored target no longer counts as carrying
            // replaced lists.
            extra.erase(audio_steps::replacedFeedKey);
            extra.erase(audio_steps::replacedStoryKey);
            t.overrides.edit().extra = extra;
        }
        // A mark is preferred to mapping ids back, because a video can have taken the place of a
        // photo: from [video], mapping gives [sound], while the stored list gives [photo, sound].
        // True drops the target's own list, so that it follows the post again.
        if (feed && feed->is_boolean() && feed->get<bool>())
            t.overrides.edit().mediaIds.reset();
        else if (feed && feed->is_array())
            t.overrides.edit().mediaIds = audio_steps::jsonIds(*feed);
        else if (namesRendition(t.overrides->mediaIds))
            t.overrides.edit().mediaIds = audio_steps::mappedBack(*t.overrides.edit().mediaIds, sources);
        // attachAudioRenditions writes the story mark as a list, never as true, so there is no
        // case here for following the post.
        if (story && story->is_array())
            t.overrides.edit().storyMediaIds = audio_steps::jsonIds(*story);
        else if (namesRendition(t.overrides->storyMediaIds))
            t.overrides.edit().storyMediaIds = audio_steps::mappedBack(*t.overrides.edit().storyMediaIds, sources);
        targets.append(t);
    }
    return post.copyWith({ .media = media, .targets = targets });
}

// Expects the renditions of an earlier pass in `post.media`, as it finds there what it can reuse
// or has to discard. The changed post is returned, and the caller's own is left as it was.
QCoro::Task<Post> attachAudioRenditions(
    RenditionInputs inputs, Post post, AppSettings settings, AudioRenditionOptions options)
{
    if (options.cancellation)
        options.cancellation->throwIfCancelled();
    // The values go in by position, so a field added to AudioPass or moved within it has to be
    // matched here.
    audio_steps::AudioPass pass { inputs, settings, options, post, {}, {}, {}, {}, {}, {}, {}, false, {}, {}, {} };
    QHash<QString, QString> renditionSources;
    MediaList baseMedia;
    for (const MediaAttachment& m : post.media) {
        if (isAudioRendition(m)) {
            pass.old.insert(m.extras->fitKey.value_or(m.id), m);
            renditionSources.insert(m.id, *m.extras->derivedFrom);
        }
        if (!(m.extras->generated && m.extras->derivedFrom && audio_steps::isAudioRenderKind(m)))
            baseMedia.append(m);
    }
    pass.base = post.copyWith({ .media = baseMedia });
    for (const MediaAttachment& m : std::as_const(pass.base.media)) {
        pass.mediaById.insert(m.id, m);
        if (m.isAudio() && !m.extras->generated)
            pass.sourceIds.insert(m.id);
    }
    // Without a source sound the earlier renditions have no use, so they are discarded before
    // anything is asked of the compositor.
    if (pass.sourceIds.isEmpty()) {
        co_await discardUnused(inputs.folder, pass.old.values());
        co_return pass.base;
    }
    // When rendering is not wanted, `works` stays false and the pass makes do with earlier files
    // and tagging.
    if (options.render && inputs.compositor)
        pass.works = co_await inputs.compositor->isSupported();
    QStringList formats;
    if (pass.works)
        formats = co_await inputs.compositor->audioOutputFormats();
    pass.standardFormat = standardAudioFormat(formats);
    pass.standardMime = standardAudioMimeType(pass.standardFormat);
    if (!pass.standardMime) {
        // Searched in `post`, as `base` no longer holds the renditions.
        for (const MediaAttachment& m : post.media) {
            if (isAudioRendition(m) && renderKindOf(m) == QStringLiteral("audioTranscode")) {
                pass.standardMime = m.mimeType;
                break;
            }
        }
    }
    // Taken from `base`, where the earlier audio renditions have been removed.
    const QStringList defaultIds = ownMediaIdsOf(pass.base);

    QList<PostTarget> targets;
    for (const PostTarget& target : std::as_const(pass.base.targets)) {
        const auto network = inputs.networks.constFind(target.accountId);
        if (network == inputs.networks.constEnd() || !network->adapter) {
            targets.append(target);
            continue;
        }
        const PlatformDescriptor descriptor = network->adapter->descriptorForAccount(network->account);
        // A list left by an earlier pass can name renditions; mapping them back lets the routes be
        // chosen afresh from the sounds.
        const QStringList feed
            = audio_steps::mappedBack(target.overrides->mediaIds.value_or(defaultIds), renditionSources);
        const std::optional<QStringList> story = target.overrides->storyMediaIds
            ? std::optional(audio_steps::mappedBack(*target.overrides->storyMediaIds, renditionSources))
            : std::nullopt;
        const auto namesSource = [&pass](const QStringList& ids) {
            return std::any_of(
                ids.begin(), ids.end(), [&pass](const QString& id) { return pass.sourceIds.contains(id); });
        };
        if (!namesSource(feed) && !(story && namesSource(*story))) {
            targets.append(target);
            continue;
        }
        const QString text = target.overrides->text.value_or(pass.base.text);
        const bool mayMake = audio_steps::mayMakeFor(target, options.onlyAccountIds);
        // Feed and story go through the same pass one after the other, so a sound that stands in
        // both finds its rendition already made the second time when the key is the same.
        auto feedRendering = pass.rendered(feed, descriptor, text, mayMake);
        const std::optional<QStringList> newFeed = co_await std::move(feedRendering);
        std::optional<QStringList> newStory;
        if (story) {
            auto storyRendering = pass.rendered(*story, descriptor, text, mayMake);
            newStory = co_await std::move(storyRendering);
        }
        if (!newFeed && !newStory) {
            targets.append(target);
            continue;
        }
        PostTarget t = target;
        Json extra = t.overrides->extra.is_object() ? t.overrides->extra : Json::object();
        if (newFeed) {
            // A list equal to the post's own counts as following it, so after the undo the target
            // takes up later changes to the post's media.
            const bool followsPost = !target.overrides->mediaIds || feed == defaultIds;
            extra[audio_steps::replacedFeedKey] = followsPost ? Json(true) : audio_steps::idsJson(feed);
            t.overrides.edit().mediaIds = *newFeed;
        }
        if (newStory) {
            extra[audio_steps::replacedStoryKey] = audio_steps::idsJson(*story);
            t.overrides.edit().storyMediaIds = *newStory;
        }
        t.overrides.edit().extra = extra;
        targets.append(t);
    }

    QSet<QString> inUse;
    MediaList media = pass.base.media;
    // Reused and new renditions alike join the media here, and `inUse` keeps an id from being
    // added twice.
    for (const QString& key : std::as_const(pass.madeOrder)) {
        const MediaAttachment& m = pass.made[key];
        if (inUse.contains(m.id))
            continue;
        inUse.insert(m.id);
        media.append(m);
    }
    MediaList unused;
    // Waits until the targets are done, since a later one can still ask for an earlier file. What
    // is left has a key that no target asked for, or was replaced by a retagged copy with a new
    // id.
    for (const MediaAttachment& m : std::as_const(pass.old)) {
        if (!inUse.contains(m.id))
            unused.append(m);
    }
    co_await discardUnused(inputs.folder, unused);
    co_return pass.base.copyWith({ .media = media, .targets = targets });
}

} // namespace pelmora
