/*
 * Swaps videos that are too large for a target's network for smaller copies, and swaps them back.
 * `attachShrunkVideos` first strips the copies a post already holds, then `plannedJobs` lists
 * which positions of which target lists need one. `ShrinkPass` works through those jobs in order,
 * taking a copy from this pass or the post before it transcodes a new one. The pass carries the
 * shared state, keyed by source id and byte limit, so targets with equal limits end up naming one
 * file. Copies no longer in use are discarded at the end, and `withVideoLimitAdvice` tells the
 * user beforehand what will happen.
 */
#include "media/shrunk_videos.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "util/exceptions.h"
#include "util/uuid.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <cmath>
#include <exception>
#include <utility>

namespace pelmora {

namespace {

// The id of the video the copy was transcoded from, as `shrinkVideo` stored it in the render
// parameters. None when the parameters are missing, are not an object, or hold a source that is
// not a string.
std::optional<QString> sourceParameterOf(const MediaAttachment& copy)
{
    if (!copy.extras->renderParameters || !copy.extras->renderParameters->is_object())
        return std::nullopt;
    const auto it = copy.extras->renderParameters->find("source");
    if (it == copy.extras->renderParameters->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Keeps order and length: an id that is not a key of `sources` stays as it is, so a list mixing
// copies and ordinary media comes back with just the copies replaced.
QStringList withSources(const QStringList& ids, const QHash<QString, QString>& sources)
{
    QStringList out;
    for (const QString& id : ids)
        out << sources.value(id, id);
    return out;
}

// An absent list counts as naming nothing, which lets `withoutShrunkVideos` leave the overrides of
// such targets unedited.
bool namesAny(const std::optional<QStringList>& ids, const QHash<QString, QString>& sources)
{
    return ids && std::any_of(ids->begin(), ids->end(), [&](const QString& id) { return sources.contains(id); });
}

// Source "a" with a limit of 8000000 gives "shrunk|a|8000000". The account is left out on purpose
// of sharing: two networks with the same limit get the same key and so the same copy. The key is
// also stored in the copy as its `fitKey`, so changing the format stops older copies from being
// found.
QString keyOf(const QString& sourceId, std::int64_t limit)
{
    return QStringLiteral("shrunk|") + sourceId + u'|' + QString::number(limit);
}

// Decides on new copies alone. A target refused here still gets its job, and `copyFor` still gives
// it a copy that exists already.
bool mayMakeFor(const PostTarget& target, const std::optional<QSet<QString>>& onlyAccountIds)
{
    if (target.status == TargetStatus::published || target.status == TargetStatus::handedOff
        || target.status == TargetStatus::skipped)
        return false;
    return !onlyAccountIds || onlyAccountIds->contains(target.accountId);
}

using VideoJobProgress = std::function<void(double)>;

/// One list of one target that holds a video over its network's limit.
struct ShrinkJob {
    QString accountId;
    // The list before any replacement. The positions in `limits` index into it, so it must not be
    // reordered or shortened once they are recorded.
    QStringList ids;
    /// The byte limit by position in `ids`, for the positions that need a copy.
    QList<std::pair<qsizetype, std::int64_t>> limits;
    // False still allows reuse of a copy found under the key; it stops only a new transcode.
    bool mayMake = false;
    // Tells `run` which override to write back: the story list when true, the media list when
    // false.
    bool story = false;
};

/// The video at a list position counts when it is over the byte limit and not over the length limit, which
/// shrinking cannot mend.
bool needsShrinking(const MediaAttachment& media, const MediaRules& rules)
{
    // `videoMaxBytes` must be set before this is called; `plannedJobs` skips networks without it.
    // A video of exactly the limit needs no copy.
    if (!media.isVideo() || media.sizeBytes <= *rules.videoMaxBytes)
        return false;
    // An unknown length counts as allowed. With a limit of 60 seconds, 60000 ms still qualifies
    // and 60001 ms does not. The cast comes before the multiplication so that a large number of
    // seconds cannot overflow an int.
    return !rules.videoMaxSeconds || !media.durationMs
        || static_cast<std::int64_t>(*rules.videoMaxSeconds) * 1000 >= *media.durationMs;
}

/// One call of `attachShrunkVideos`: the copies made or found so far and those the post held before.
struct ShrinkPass {
    RenditionInputs inputs;
    ShrinkProgress onProgress;
    CancellationSignalPtr cancellation;
    // The copies the post came with, by `fitKey`; looked up but not changed while jobs run.
    QHash<QString, MediaAttachment> old;
    // The copies in use by key, reused ones included. Whatever is missing here at the end counts
    // as unused.
    QHash<QString, MediaAttachment> made;
    // Keys in the order they were first recorded. A QHash has no dependable order, so this list
    // fixes the order in which copies are appended to the post's media.
    QStringList madeOrder;
    /// The copies this pass wrote itself, deleted again when the pass stops on a cancel.
    MediaList written;
    // Account ids by key, filled by `plannedJobs` before `run` starts; progress and warnings for a
    // shared copy read it to address all its accounts.
    QHash<QString, QStringList> sharers;
    /// Keys whose copy could not be made: the other targets sharing them do not try again in this pass.
    QSet<QString> failed;

    bool cancelled() const { return cancellation && cancellation->isCancelled(); }

    // Recording a key again replaces the copy but keeps its place in `madeOrder`, so a copy shared
    // by three targets is appended to the post once.
    void record(const QString& key, const MediaAttachment& copy)
    {
        if (!made.contains(key))
            madeOrder << key;
        made.insert(key, copy);
    }

    // Looks at this pass before the post's earlier copies, because the recorded version already
    // carries the source's current alt text.
    std::optional<MediaAttachment> found(const QString& key) const
    {
        if (const auto it = made.constFind(key); it != made.constEnd())
            return *it;
        if (const auto it = old.constFind(key); it != old.constEnd())
            return *it;
        return std::nullopt;
    }

    void warn(const QString& text) const
    {
        if (inputs.renderWarning)
            inputs.renderWarning(text);
        else
            debugPrint(text);
    }

    /// Deletes what this pass wrote and stops with the cancellation error.
    QCoro::Task<void> stopCancelled()
    {
        // Emptied before the first suspension, so the files are handed over for deletion once.
        MediaList files = std::exchange(written, {});
        UnusedRenditions now;
        for (const auto& m : std::as_const(files))
            now.add(m);
        co_await now.discard(inputs.folder.storage);
        // This is what ends the pass: callers do not return after `stopCancelled` but rely on the
        // throw. It must therefore be called only when `cancelled()` is true.
        cancellation->throwIfCancelled();
    }

    VideoJobProgress progressFor(const MediaAttachment& source, std::int64_t limit, const QString& key,
        const QString& accountId, const QString& names) const
    {
        // An empty function tells the transcode that nobody listens, and spares building the text.
        if (!onProgress)
            return {};
        const QString text = QStringLiteral("Making ") + source.fileName.value_or(QStringLiteral("the video"))
            + QStringLiteral(" smaller to fit ") + MediaLibrary::formatBytes(limit) + QStringLiteral(" for ") + names
            + QStringLiteral("\u2026 ");
        const QStringList accounts = sharers.value(key, { accountId });
        // Everything is captured by value, since the function travels into the transcode and must
        // not depend on the arguments of this call. It takes a fraction: 0.426 is shown as 43%,
        // sent once to each account sharing the copy.
        return [report = onProgress, text, accounts](double p) {
            const QString line = text + QString::number(std::lround(p * 100)) + u'%';
            for (const QString& id : accounts)
                report(id, line);
        };
    }

    QCoro::Task<std::optional<MediaAttachment>> shrinkVideo(
        MediaAttachment source, QString key, std::int64_t limit, VideoJobProgress progress);
    QCoro::Task<std::optional<MediaAttachment>> copyFor(
        const Post& base, QString sourceId, std::int64_t limit, const ShrinkJob& job);
    QCoro::Task<Post> run(Post base, QList<ShrinkJob> jobs);
};

// Makes one copy and describes it as an attachment; none when the video cannot be probed, the
// transcode fails or no attempt fits. The arguments are taken by value so that they live in the
// coroutine's frame across its suspensions.
QCoro::Task<std::optional<MediaAttachment>> ShrinkPass::shrinkVideo(
    MediaAttachment source, QString key, std::int64_t limit, VideoJobProgress progress)
{
    // The pointer is set whenever this runs: `mayMake` requires `supported`, which
    // `attachShrunkVideos` sets only after finding a compositor.
    VideoCompositor& compositor = *inputs.compositor;
    const std::optional<VideoProbe> probe = co_await compositor.probe(source.path);
    if (!probe)
        co_return std::nullopt;
    // One id names both the file and the attachment.
    const QString id = uuidV7();
    const QString output = newMediaFilePath(inputs.folder.storage->root(), id, QStringLiteral("mp4"));
    std::optional<FittedVideo> file;
    try {
        // A failure is logged and becomes "no copy", so one bad video does not end the pass for
        // the others.
        file = co_await shrinkVideoToFit(compositor, source.path, limit, std::move(progress), output, *probe);
    } catch (...) {
        debugPrint(QStringLiteral("Could not make ") + source.fileName.value_or(source.id)
            + QStringLiteral(" smaller: ") + exceptionMessage(std::current_exception()));
    }
    if (!file) {
        // Needed for the case where the transcode threw, since `shrinkVideoToFit` then leaves
        // without deleting its output. It stands after the catch block because C++ does not allow
        // `co_await` inside a handler.
        co_await deleteMediaFile(output);
        co_return std::nullopt;
    }
    // The probe gives the size as stored, so a quarter turn swaps the sides: 1920 by 1080 with a
    // rotation of 90 is shown as 1080 by 1920.
    const bool turned = probe->rotation % 180 != 0;
    const QSize size = shrunkFrameSize(
        turned ? probe->height : probe->width, turned ? probe->width : probe->height, file->plan.maxSide);
    MediaAttachment copy;
    copy.id = id;
    copy.path = output;
    copy.mimeType = QStringLiteral("video/mp4");
    copy.sizeBytes = file->sizeBytes;
    copy.width = size.width();
    copy.height = size.height();
    // A probed duration of zero or less is taken as unknown, and the source's own value is kept
    // instead.
    copy.durationMs = probe->durationMs >= 1 ? std::optional<std::int64_t>(probe->durationMs) : source.durationMs;
    copy.altText = source.altText;
    copy.fileName = shrunkName(source);
    MediaExtras& extras = copy.extras.edit();
    extras.generated = true;
    // Points at the origin, not at the direct source: a copy of a video that was itself derived
    // from "a" is recorded as derived from "a". The direct source goes into the "source" parameter
    // below, which is what `withoutShrunkVideos` puts back.
    extras.derivedFrom = source.extras->derivedFrom.value_or(source.id);
    // The next pass fills `old` by this key, which is how the copy is found again.
    extras.fitKey = key;
    Json parameters = Json::object();
    parameters["kind"] = "shrunkVideo";
    parameters["source"] = source.id.toStdString();
    parameters["limitBytes"] = limit;
    parameters["videoBitrate"] = file->plan.videoBitrate;
    parameters["audioBitrate"] = file->plan.audioBitrate;
    parameters["maxSide"] = file->plan.maxSide;
    extras.renderParameters = parameters;
    // Must happen before returning: `copyFor` checks for a cancel right afterwards, and
    // `stopCancelled` deletes only what is listed here.
    written.append(copy);
    co_return copy;
}

// Finds or makes the copy for one list position. None means that the position keeps its original
// video, which is not an error for the caller.
QCoro::Task<std::optional<MediaAttachment>> ShrinkPass::copyFor(
    const Post& base, QString sourceId, std::int64_t limit, const ShrinkJob& job)
{
    const MediaAttachment* at = mediaById(base, sourceId);
    if (!at)
        co_return std::nullopt;
    const MediaAttachment source = *at;
    const QString key = keyOf(source.id, limit);
    std::optional<MediaAttachment> copy = found(key);
    // A key that failed is not tried again, so two targets sharing it cost one attempt and give
    // one warning.
    if (!copy && job.mayMake && !failed.contains(key)) {
        if (cancelled())
            co_await stopCancelled();
        const QString names = networkNamesOf(inputs.networks, sharers.value(key, { job.accountId }));
        VideoJobProgress progress = progressFor(source, limit, key, job.accountId, names);
        copy = co_await shrinkVideo(source, key, limit, std::move(progress));
        // The signal is not passed to the transcode, so a cancel during it takes effect here.
        // Checking before the failure branch keeps a cancelled pass from warning that the video
        // could not be shrunk.
        if (cancelled())
            co_await stopCancelled();
        if (!copy) {
            failed.insert(key);
            warn(source.fileName.value_or(QStringLiteral("A video"))
                + QStringLiteral(" could not be made smaller than ") + MediaLibrary::formatBytes(limit)
                + QStringLiteral(" for ") + names
                + QStringLiteral(", so it goes as it is and that network may refuse it."));
        }
    }
    if (!copy)
        co_return std::nullopt;
    // A reused copy may carry an older alt text; the source's current one wins.
    copy->altText = source.altText;
    // Reused copies are recorded too. Without this, `attachShrunkVideos` would treat them as
    // unused and discard their files.
    record(key, *copy);
    co_return copy;
}

// Applies the jobs one after another to its own `base`. Jobs for one target build on each other,
// so they cannot be run side by side.
QCoro::Task<Post> ShrinkPass::run(Post base, QList<ShrinkJob> jobs)
{
    for (const ShrinkJob& job : std::as_const(jobs)) {
        // Read from the updated `base`, not from the planned state: a target may have a media job
        // and a story job, and the second must keep what the first wrote.
        const std::optional<PostTarget> current = base.targetFor(job.accountId);
        if (!current)
            continue;
        QStringList list = job.ids;
        bool changed = false;
        for (const auto& counted : job.limits) {
            const qsizetype position = counted.first;
            const QString sourceId = job.ids[position];
            const std::optional<MediaAttachment> copy = co_await copyFor(base, sourceId, counted.second, job);
            if (copy && list[position] != copy->id) {
                list[position] = copy->id;
                changed = true;
            }
        }
        // A target for which no copy was found or made gets no override, so one that follows the
        // post's own media goes on following it.
        if (!changed)
            continue;
        PostTarget target = *current;
        if (job.story)
            target.overrides.edit().storyMediaIds = list;
        else
            target.overrides.edit().mediaIds = list;
        base = base.withTarget(target);
    }
    co_return base;
}

/// The lists of every target that hold a video over its network's limit, and who shares each copy.
QList<ShrinkJob> plannedJobs(const Post& base, const TargetNetworks& networks, bool supported,
    const std::optional<QSet<QString>>& onlyAccountIds, QHash<QString, QStringList>& sharers)
{
    QList<ShrinkJob> jobs;
    // Taken from the post without copies, so planning starts from original videos and never
    // shrinks a shrunk one.
    const QStringList ownIds = ownMediaIdsOf(base);
    for (const auto& target : base.targets) {
        const auto network = networks.constFind(target.accountId);
        if (network == networks.constEnd() || !network->adapter)
            continue;
        const MediaRules rules = network->adapter->descriptorForAccount(network->account).media;
        // A limit of zero or less is treated like a missing one.
        if (!rules.videoMaxBytes || *rules.videoMaxBytes <= 0)
            continue;
        // The flag marks the story list. A target without its own media list uses the post's,
        // while a missing story list gives no job at all.
        QList<std::pair<bool, QStringList>> lists { { false, target.overrides->mediaIds.value_or(ownIds) } };
        if (target.overrides->storyMediaIds)
            lists.append({ true, *target.overrides->storyMediaIds });
        for (const auto& [story, ids] : std::as_const(lists)) {
            // The job is created even when nothing may be made, so that published or excluded
            // targets can keep using an existing copy.
            ShrinkJob job { target.accountId, ids, {}, supported && mayMakeFor(target, onlyAccountIds), story };
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const MediaAttachment* media = mediaById(base, ids[i]);
                if (!media || !needsShrinking(*media, rules))
                    continue;
                job.limits.append({ i, *rules.videoMaxBytes });
                // The key must match the one `copyFor` builds from the same id and limit. An
                // account is listed once even when the video stands in both of its lists.
                QStringList& accounts = sharers[keyOf(media->id, *rules.videoMaxBytes)];
                if (!accounts.contains(target.accountId))
                    accounts.append(target.accountId);
            }
            if (!job.limits.isEmpty())
                jobs.append(job);
        }
    }
    return jobs;
}

} // namespace

QCoro::Task<std::optional<FittedVideo>> shrinkVideoToFit(VideoCompositor& compositor, QString inputPath,
    std::int64_t limitBytes, std::function<void(double)> progress, QString outputPath, VideoProbe probe)
{
    const bool turned = probe.rotation % 180 != 0;
    // Width and height as displayed, so that the plan is made for the picture people see.
    const int width = turned ? probe.height : probe.width;
    const int height = turned ? probe.width : probe.height;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The displayed height is passed before the width here. The attempt number is what lets
        // the plan aim lower each time round.
        const std::optional<VideoShrinkPlan> plan = planVideoShrink(
            probe.durationMs, height, width, limitBytes, VideoShrinkOptions { attempt, probe.hasAudio });
        // No plan ends the loop at once; the remaining attempts are not tried.
        if (!plan)
            break;
        TranscodeJob job;
        job.inputPath = inputPath;
        job.outputPath = outputPath;
        job.videoBitrate = plan->videoBitrate;
        job.audioBitrate = plan->audioBitrate;
        job.maxSide = plan->maxSide;
        // Copied and not moved, because a further attempt needs it again.
        job.onProgress = progress;
        co_await compositor.transcode(std::move(job));
        const std::int64_t size = co_await mediaFileLength(outputPath);
        // A copy of exactly `limitBytes` fits. An empty output is a miss, although it is under the
        // limit.
        if (size > 0 && size <= limitBytes)
            co_return FittedVideo { *plan, size };
        debugPrint(QStringLiteral("A copy of ") + inputPath + QStringLiteral(" came out at ") + QString::number(size)
            + QStringLiteral(" bytes, over ") + QString::number(limitBytes)
            + QStringLiteral("; trying a lower bitrate."));
    }
    co_await deleteMediaFile(outputPath);
    co_return std::nullopt;
}

Post withoutShrunkVideos(const Post& post)
{
    // From the id of each shrunk copy to the id of the video it replaced.
    QHash<QString, QString> sources;
    for (const auto& m : post.media) {
        if (isShrunkCopy(m))
            sources.insert(m.id, sourceParameterOf(m).value_or(*m.extras->derivedFrom));
    }
    if (sources.isEmpty())
        return post;
    MediaList media;
    for (const auto& m : post.media) {
        if (!sources.contains(m.id))
            media.append(m);
    }
    // The copies must be gone before `ownMediaIdsOf` is asked, or the comparison below would
    // include them and a restored list would not match.
    const Post base = post.copyWith({ .media = media });
    const QStringList ownIds = ownMediaIdsOf(base);
    QList<PostTarget> targets;
    for (const auto& target : post.targets) {
        PostTarget t = target;
        // A list that is the post's own media again goes back to following the post, as the other families
        // leave it: a list kept would miss media the person adds later.
        if (namesAny(t.overrides->mediaIds, sources)) {
            const QStringList back = withSources(*t.overrides->mediaIds, sources);
            // The order counts as well. With post media a and b, a target list of a's copy and b
            // turns back into a, b and is dropped; b, a stays as the target's own list.
            if (back == ownIds)
                t.overrides.edit().mediaIds.reset();
            else
                t.overrides.edit().mediaIds = back;
        }
        // Story lists are restored but not dropped, since an absent story list does not stand for
        // the post's media.
        if (namesAny(t.overrides->storyMediaIds, sources))
            t.overrides.edit().storyMediaIds = withSources(*t.overrides.edit().storyMediaIds, sources);
        targets.append(t);
    }
    return base.copyWith({ .targets = targets });
}

QCoro::Task<Post> attachShrunkVideos(RenditionInputs inputs, Post post, AppSettings settings, ShrinkProgress onProgress,
    CancellationSignalPtr cancellation, std::optional<QSet<QString>> onlyAccountIds)
{
    if (cancellation)
        cancellation->throwIfCancelled();
    // The fields are filled by position, so reordering those of `ShrinkPass` means changing this
    // line. `inputs` is copied because it is used again below.
    ShrinkPass pass { inputs, std::move(onProgress), std::move(cancellation), {}, {}, {}, {}, {}, {} };
    for (const auto& m : post.media) {
        if (isShrunkCopy(m))
            pass.old.insert(*m.extras->fitKey, m);
    }
    Post base = withoutShrunkVideos(post);
    if (!settings.shrinkOversizedVideos) {
        // With the setting off, the earlier copies are discarded as well, and the post goes back
        // to its originals.
        co_await discardUnused(inputs.folder, pass.old.values());
        co_return base;
    }
    bool supported = false;
    if (inputs.compositor)
        supported = co_await inputs.compositor->isSupported();
    // Also fills `pass.sharers`, so it has to come before `run`.
    const QList<ShrinkJob> jobs = plannedJobs(base, inputs.networks, supported, onlyAccountIds, pass.sharers);
    base = co_await pass.run(std::move(base), jobs);

    QSet<QString> inUse;
    for (const auto& copy : std::as_const(pass.made))
        inUse.insert(copy.id);
    MediaList media = base.media;
    for (const QString& key : std::as_const(pass.madeOrder))
        media.append(pass.made.value(key));
    MediaList unused;
    // Goes through the post as it was passed in, because `base` has already lost its copies.
    for (const auto& copy : std::as_const(post.media)) {
        if (isShrunkCopy(copy) && !inUse.contains(copy.id))
            unused.append(copy);
    }
    if (supported)
        co_await discardUnused(inputs.folder, unused);
    else
        media.append(unused); // Kept, named by no target: without a compositor nothing is made or deleted.
    co_return base.copyWith({ .media = media });
}

QString shrunkName(const MediaAttachment& source)
{
    QString name = source.fileName.value_or(source.id);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot does not count as an extension: "a.b.mov" becomes "a.b (smaller).mp4", and
    // ".mov" becomes ".mov (smaller).mp4".
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(" (smaller).mp4");
}

// Accounts missing from `networks` are passed over, and two accounts on one network give its name
// once.
QString networkNamesOf(const TargetNetworks& networks, const QStringList& accountIds)
{
    QStringList names;
    for (const QString& id : accountIds) {
        const auto network = networks.constFind(id);
        if (network == networks.constEnd())
            continue;
        const QString name = network->adapter ? network->adapter->descriptorForAccount(network->account).name
                                              : network->account.platformId;
        // The platform id stands in when the descriptor has no name.
        const QString shown = name.isEmpty() ? network->account.platformId : name;
        if (!names.contains(shown))
            names.append(shown);
    }
    return names.isEmpty() ? QStringLiteral("this network") : names.join(QStringLiteral(", "));
}

// Rewrites the existing issues first and then adds its own for oversized videos. `shrinkOn` must
// mean that copies will really be made, since `shrinkSupported` is read only when it is false.
ValidationIssues withVideoLimitAdvice(const ValidationIssues& issues, const PostVariant& variant,
    const PlatformDescriptor& descriptor, bool shrinkSupported, bool shrinkOn)
{
    const std::optional<std::int64_t> limit = descriptor.media.videoMaxBytes;
    const std::optional<int> maxSeconds = descriptor.media.videoMaxSeconds;
    if (!limit && !maxSeconds)
        return issues;
    ValidationIssues advised;
    for (const ValidationIssue& issue : issues) {
        if (issue.code == QLatin1String("media.video_too_long")) {
            advised.append({ IssueSeverity::error, issue.code,
                issue.message + QStringLiteral(". Shrinking cannot shorten a video: trim it to post it there."),
                issue.field });
        } else if (issue.code == QLatin1String("media.video_too_large")) {
            // Dropped because the second loop writes its own note or error for the same video;
            // keeping both would report it twice.
            if (shrinkOn)
                continue;
            if (shrinkSupported) {
                advised.append({ IssueSeverity::error, issue.code,
                    issue.message + QStringLiteral(". Settings > Posting can shrink it for that network."),
                    issue.field });
            } else {
                advised.append(issue);
            }
        } else {
            advised.append(issue);
        }
    }
    if (!shrinkOn || !limit)
        return advised;
    const QString limitText = MediaLibrary::formatBytes(*limit);
    for (const MediaAttachment& medium : variant.media) {
        if (!medium.isVideo() || medium.sizeBytes <= *limit)
            continue;
        if (maxSeconds && medium.durationMs && std::int64_t(*maxSeconds) * 1000 < *medium.durationMs)
            continue; // the too-long issue covers it
        const QString name = medium.fileName.value_or(QStringLiteral("A video"));
        if (medium.durationMs) {
            // Height goes first, and 1920 by 1080 is assumed where the size is unknown. Without a
            // duration there is nothing to plan with, so such a video just gets the note that it
            // will be shrunk.
            const auto plan = planVideoShrink(
                *medium.durationMs, int(medium.height.value_or(1080)), int(medium.width.value_or(1920)), *limit);
            if (!plan) {
                advised.append({ IssueSeverity::error, QStringLiteral("media.video_too_large"),
                    QStringLiteral("%1 is too long to shrink under %2 for %3 and still be watchable: trim it to post "
                                   "it there.")
                        .arg(name, limitText, descriptor.name),
                    QStringLiteral("media") });
                continue;
            }
        }
        advised.append({ IssueSeverity::info, QStringLiteral("media.video_shrink"),
            QStringLiteral("%1 (%2) will be shrunk to fit %3 for %4")
                .arg(name, MediaLibrary::formatBytes(medium.sizeBytes), limitText, descriptor.name),
            QStringLiteral("media") });
    }
    return advised;
}

MediaAttachment withProbedDuration(const MediaAttachment& video, const std::optional<VideoProbe>& probe)
{
    // A duration the video already has is kept, and the probe then changes nothing else either.
    if (video.durationMs || !probe || probe->durationMs == 0)
        return video;
    const bool turned = probe->rotation % 180 != 0;
    MediaAttachment probed = video;
    probed.durationMs = probe->durationMs;
    // Each side is filled on its own, so a known width survives a missing height. For a quarter
    // turn the probe's sides are swapped.
    probed.width = video.width.value_or(turned ? probe->height : probe->width);
    probed.height = video.height.value_or(turned ? probe->width : probe->height);
    return probed;
}

} // namespace pelmora
