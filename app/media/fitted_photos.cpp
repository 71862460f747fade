/*
 * Gives the targets of a post copies of photos and GIFs that keep within their network's limits,
 * and can take those copies out again. `attachFittedPhotos` strips the post with
 * `withoutFittedPhotos`, then walks the targets, works out the fit of each and lets one shared
 * `FitPass` find or make the copies. A copy is keyed by its source and its fit, so targets with
 * equal fits share it and a later pass finds it again. Only after the last target are unused old
 * copies discarded and the used ones added to the post's media.
 */
#include "media/fitted_photos.h"

#include "media/gif_videos.h"
#include "media/photo_fitting.h"
#include "media/photo_metadata.h"
#include "model/post_placement.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "text/variant_resolver.h"
#include "util/exceptions.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <exception>

namespace pelmora {

namespace {

/// Fitted photos and GIF videos: copies of own media that no later family claims.
bool isFittedCopy(const MediaAttachment& media)
{
    // Several families of copies carry `derivedFrom`; what remains after ruling out the other
    // three belongs here. Testing `derivedFrom` first also lets `copyKey` dereference it for
    // everything accepted.
    return media.extras->derivedFrom && !isCaptionedCopy(media) && !isShrunkCopy(media) && !isAudioRendition(media);
}

QString copyKey(const MediaAttachment& media)
{
    // Must have the same shape as the keys built in `gifVideo` and `fitted`, source id, bar, fit
    // key. Otherwise copies of the last pass would not be found and would be made anew.
    return *media.extras->derivedFrom + u'|' + media.extras->fitKey.value_or(QString());
}

/// A picture whose format cannot be cleaned of its location (TIFF, HEIC, ...) goes out only as a fitted
/// copy, which is encoded bare, even where the network would take it as it is.
bool needsCleanCopy(const MediaAttachment& media)
{
    return media.kind() == MediaKind::image && !cleansPhotoType(media.mimeType);
}

MediaAttachment withAltOf(MediaAttachment copy, const MediaAttachment& source)
{
    // The source's alt text may have changed since the copy was made, so a copy found again takes
    // over the current one.
    copy.altText = source.altText;
    return copy;
}

/// One pass of `attachFittedPhotos`: the copies made or found so far and those the post held before.
struct FitPass {
    MediaFolder folder;
    PhotoFitMode mode = PhotoFitMode::pad;
    VideoCompositor* compositor = nullptr;
    /// The compositor's answer, asked once per call and shared by all its GIFs.
    std::optional<bool> videosSupported;
    QHash<QString, MediaAttachment> old;
    QHash<QString, MediaAttachment> made;
    /// The keys of `made` in the order each copy was first needed.
    QStringList madeOrder;

    void record(const QString& key, const MediaAttachment& copy)
    {
        // Recording a key again replaces the copy but not its place in the order. A second entry
        // in `madeOrder` would put the same copy into the post's media twice.
        if (!made.contains(key))
            madeOrder << key;
        made.insert(key, copy);
    }

    std::optional<MediaAttachment> found(const QString& key) const
    {
        // Finding a copy does not mark it as used. The caller has to `record` it, or
        // `deleteUnused` discards its file at the end of the pass.
        if (const auto it = made.constFind(key); it != made.constEnd())
            return *it;
        if (const auto it = old.constFind(key); it != old.constEnd())
            return *it;
        return std::nullopt;
    }

    /// The GIF as a video for this fit, found again or made by the compositor; none without a compositor or
    /// when the GIF cannot be made into one (it is then fitted as a still picture).
    QCoro::Task<std::optional<MediaAttachment>> gifVideo(MediaAttachment source, PhotoFit fit)
    {
        const QString key = source.id + u'|' + gifVideoFitKey(fit, mode);
        // The search comes before the compositor is looked at, so a video made earlier is kept
        // even when no compositor is given now.
        if (const auto video = found(key)) {
            const MediaAttachment current = withAltOf(*video, source);
            record(key, current);
            co_return current;
        }
        if (!compositor)
            co_return std::nullopt;
        if (!videosSupported)
            videosSupported = co_await compositor->isSupported();
        if (!*videosSupported)
            co_return std::nullopt;
        std::optional<MediaAttachment> video;
        try {
            const QByteArray bytes = co_await folder.library->read(source);
            video = co_await makeGifVideo(folder.storage->root(), source, bytes, fit, mode, *compositor);
        } catch (...) {
            // A failure leaves `video` empty, and `fitted` goes on to treat the GIF as a still
            // picture. It is not recorded, so another target with the same fit tries again.
            debugPrint(QStringLiteral("Could not read ") + source.fileName.value_or(source.id) + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()));
        }
        if (video)
            record(key, *video);
        co_return video;
    }

    QCoro::Task<QStringList> fitted(const Post& base, QStringList ids, PhotoFit fit, QString networkName)
    {
        // Exactly one id goes out for each id that comes in, in the same order: the copy's, or the
        // original's when nothing is needed or the fitting fails. `base` is held by reference, so
        // the caller must keep it unchanged until the task has ended.
        QStringList out;
        const QString fitKey = fit.keyFor(mode);
        for (const QString& id : ids) {
            const MediaAttachment* found0 = mediaById(base, id);
            if (!found0 || found0->extras->generated
                || (fit.problemsOf(*found0).isEmpty() && !needsCleanCopy(*found0))) {
                out << id;
                continue;
            }
            // A copy of the attachment, so that nothing after the awaits below relies on a pointer
            // into the media of `base`.
            const MediaAttachment source = *found0;
            if (source.kind() == MediaKind::gif && fit.includesGifs) {
                const std::optional<MediaAttachment> video = co_await gifVideo(source, fit);
                if (video) {
                    out << video->id;
                    continue;
                }
            }
            const QString key = id + u'|' + fitKey;
            if (const auto copy = found(key)) {
                const MediaAttachment current = withAltOf(*copy, source);
                record(key, current);
                out << current.id;
                continue;
            }
            try {
                const QByteArray bytes = co_await folder.storage->readMedia(source.path);
                const std::optional<FittedPhoto> photo = co_await fitPhoto(bytes, source.mimeType, fit, mode);
                if (!photo) {
                    out << id;
                    continue;
                }
                const QString name = fittedName(source, photo->mimeType);
                MediaAttachment copy = co_await folder.library->importBytes(photo->bytes, name, photo->mimeType);
                copy.mimeType = photo->mimeType;
                copy.width = photo->width;
                copy.height = photo->height;
                MediaExtras& extras = copy.extras.edit();
                // These marks are what the next pass goes by: `derivedFrom` and `fitKey` form the
                // key under which the copy is found, and `generated` keeps `fitted` from fitting a
                // copy once more.
                extras.generated = true;
                extras.derivedFrom = source.id;
                extras.fitKey = fitKey;
                extras.renderParameters.reset();
                copy.altText = source.altText;
                record(key, copy);
                out << copy.id;
            } catch (...) {
                debugPrint(QStringLiteral("Could not fit ") + source.fileName.value_or(source.id)
                    + QStringLiteral(" for ") + networkName + QStringLiteral(": ")
                    + exceptionMessage(std::current_exception()));
                out << id;
            }
        }
        co_return out;
    }
};

/// Deletes the stored files of the old copies this pass did not use (after the save, where the folder says).
QCoro::Task<void> deleteUnused(
    MediaFolder folder, QHash<QString, MediaAttachment> old, QHash<QString, MediaAttachment> made)
{
    // Compares ids, not keys. With an empty `made`, as when fitting is off, every old copy is
    // discarded.
    QSet<QString> used;
    for (const auto& copy : std::as_const(made))
        used.insert(copy.id);
    MediaList unused;
    for (const auto& copy : std::as_const(old)) {
        if (!used.contains(copy.id))
            unused.append(copy);
    }
    co_await discardUnused(std::move(folder), std::move(unused));
}

QStringList replacedBySources(const QStringList& ids, const QHash<QString, QString>& sources)
{
    QStringList out;
    for (const QString& id : ids)
        out << sources.value(id, id);
    return out;
}

} // namespace

std::optional<double> fullFrameAspect(const QString& networkId, const PostVariant& variant)
{
    // 0.5625 equals 9/16 and 0.8 equals 4/5. For Instagram only a placement of story alone gets
    // the taller frame; a post for feed and story gets 0.8 here, and its story is asked about
    // separately through `asStory`.
    if (networkId == QStringLiteral("tiktok"))
        return 0.5625;
    if (networkId == QStringLiteral("instagram"))
        return placementOf(variant) == PostPlacement::story ? 0.5625 : 0.8;
    return std::nullopt;
}

std::optional<PhotoFit> effectivePhotoFit(const PlatformAdapter& adapter, const ConnectedAccount& account,
    const PostVariant& variant, const AppSettings& settings)
{
    std::optional<PhotoFit> fit = adapter.photoFit(account, variant);
    const QString networkId = account.platformId;
    if (!settings.fillsFrame(networkId))
        return fit;
    const auto aspect = fullFrameAspect(networkId, variant);
    if (!aspect)
        return fit;
    // An adapter without limits of its own still gets a fit when the settings ask for a full
    // frame; it then holds just the label and the aspect.
    if (!fit) {
        PhotoFit bare;
        bare.label = adapter.descriptorForAccount(account).name;
        fit = bare;
    }
    // Equal bounds leave one permitted aspect, while the adapter's other limits stay in force.
    fit->minAspect = *aspect;
    fit->maxAspect = *aspect;
    return fit;
}

Post withoutFittedPhotos(const Post& post)
{
    // Each removed copy's source, chains collapsed in post order (a shrunk GIF video goes back to the GIF).
    QHash<QString, QString> sources;
    QSet<QString> postIds;
    for (const auto& m : post.media)
        postIds.insert(m.id);
    for (const auto& m : post.media) {
        if (!m.extras->derivedFrom || isAudioRendition(m))
            continue;
        QString source = *m.extras->derivedFrom;
        // A shrunk copy may name its direct source in its render parameters. That id counts only
        // while the post still holds it; otherwise `derivedFrom` stands.
        if (isShrunkCopy(m) && m.extras->renderParameters && m.extras->renderParameters->is_object()) {
            const auto it = m.extras->renderParameters->find("source");
            if (it != m.extras->renderParameters->end() && it->is_string()) {
                const QString from = QString::fromStdString(it->get<std::string>());
                if (postIds.contains(from))
                    source = from;
            }
        }
        // Entries are stored already resolved, so one lookup collapses a chain, provided a copy
        // follows its source in the list. With GIF g, its video v and the shrunk s made from v, v
        // maps to g first, and s then maps through v to g.
        if (const auto it = sources.constFind(source); it != sources.constEnd())
            source = *it;
        sources.insert(m.id, source);
    }
    if (sources.isEmpty())
        return post;
    MediaList media;
    for (const auto& m : post.media) {
        if (!sources.contains(m.id))
            media.append(m);
    }
    Post base = post.copyWith({ .media = media });
    const QStringList ownIds = ownMediaIdsOf(base);
    QList<PostTarget> targets;
    for (const auto& target : post.targets) {
        PostOverrides o = target.overrides;
        // Only a list that names a removed copy is rewritten. Another override stays explicit,
        // even when it equals the post's own media.
        const auto names = [&](const std::optional<QStringList>& ids) {
            return ids
                && std::any_of(ids->begin(), ids->end(), [&](const QString& id) { return sources.contains(id); });
        };
        if (names(o.mediaIds)) {
            const QStringList back = replacedBySources(*o.mediaIds, sources);
            // With own media a, b and an override a', b, the restored list is a, b again. Dropping
            // the override lets the target follow the post's media once more; the story list below
            // stays explicit instead.
            if (back == ownIds)
                o.mediaIds.reset();
            else
                o.mediaIds = back;
        }
        if (names(o.storyMediaIds))
            o.storyMediaIds = replacedBySources(*o.storyMediaIds, sources);
        PostTarget t = target;
        t.overrides = o;
        targets.append(t);
    }
    return base.copyWith({ .targets = targets });
}

QCoro::Task<Post> attachFittedPhotos(
    MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings, VideoCompositor* compositor)
{
    FitPass pass;
    pass.folder = folder;
    pass.compositor = compositor;
    pass.mode = settings.photoFit;
    // Has to read the post as it came in, since the next step removes these copies from the media.
    for (const auto& m : post.media) {
        if (isFittedCopy(m))
            pass.old.insert(copyKey(m), m);
    }
    Post base = withoutFittedPhotos(post);
    MediaList carried;
    // Captioned and shrunk copies were stripped along with the fitted ones. They are set aside and
    // appended again at the end, while the targets keep pointing at the sources.
    for (const auto& m : post.media) {
        if (m.extras->derivedFrom && (isCaptionedCopy(m) || isShrunkCopy(m)))
            carried.append(m);
    }
    if (pass.mode == PhotoFitMode::off) {
        co_await deleteUnused(folder, pass.old, pass.made);
        MediaList media = base.media;
        media.append(carried);
        co_return base.copyWith({ .media = media });
    }

    const VariantResolver resolver(settings.resolverOptions());
    const QStringList ownIds = ownMediaIdsOf(base);
    // A list of its own, because `base` is replaced inside the loop. Each round then takes the
    // target's current state from `base`.
    const QList<PostTarget> targets = base.targets;
    for (const auto& original : targets) {
        const PostTarget target = base.targetFor(original.accountId).value_or(original);
        const auto network = networks.constFind(target.accountId);
        if (network == networks.constEnd() || !network->adapter)
            continue;
        const ConnectedAccount account = network->account;
        const std::shared_ptr<PlatformAdapter> adapter = network->adapter;
        const PlatformDescriptor descriptor = adapter->descriptorForAccount(account);
        const PostVariant variant = resolver.resolve(base, target, descriptor, account);
        const std::optional<PhotoFit> fit = effectivePhotoFit(*adapter, account, variant, settings);
        PostOverrides overrides = target.overrides;
        const QStringList feed = target.overrides->mediaIds.value_or(ownIds);
        if (fit) {
            const QStringList fittedFeed = co_await pass.fitted(base, feed, *fit, descriptor.name);
            // Stored only when an id changed, so a target that needs no copy and had no override
            // keeps following the post's media.
            if (fittedFeed != feed)
                overrides.mediaIds = fittedFeed;
        }
        // Falls back to the feed's list from before the fitting, so story copies are made from the
        // sources and not from copies cut for the feed.
        const QStringList story = target.overrides->storyMediaIds.value_or(feed);
        const PostPlacement placement = placementOfExtra(variant.extra);
        if (adapter->supportsStories(account) && placement == PostPlacement::feedAndStory && !story.isEmpty()) {
            QStringList storyList = story;
            const std::optional<PhotoFit> storyFit = effectivePhotoFit(*adapter, account, asStory(variant), settings);
            if (storyFit)
                storyList = co_await pass.fitted(base, storyList, *storyFit, descriptor.name);
            // Unlike the feed's list, this one is stored even when no copy was needed.
            overrides.storyMediaIds = storyList;
        } else if (target.overrides->storyMediaIds && placement != PostPlacement::feedAndStory) {
            overrides.storyMediaIds.reset();
        }
        if (!(overrides == target.overrides)) {
            PostTarget changed = target;
            changed.overrides = overrides;
            base = base.withTarget(changed);
        }
    }
    // Only now is `made` complete; any earlier, a copy that a later target still uses could lose
    // its file.
    co_await deleteUnused(folder, pass.old, pass.made);
    MediaList media = base.media;
    // Fitted copies go in ahead of the carried ones, so a shrunk copy follows the GIF video it
    // came from, the order `withoutFittedPhotos` relies on.
    for (const QString& key : std::as_const(pass.madeOrder))
        media.append(pass.made.value(key));
    media.append(carried);
    co_return base.copyWith({ .media = media });
}

QString fittedName(const MediaAttachment& source, const QString& mimeType)
{
    QString name = source.fileName.value_or(source.id);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place does not start an extension: ".photo" stays whole, while "a.b.heic"
    // becomes "a.b (fitted).jpg".
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(" (fitted).")
        + (mimeType == QStringLiteral("image/png") ? QStringLiteral("png") : QStringLiteral("jpg"));
}

} // namespace pelmora
