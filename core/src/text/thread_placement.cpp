#include "text/thread_placement.h"

#include "text/media_packing.h"
#include "text/text_counter.h"

#include <algorithm>

namespace pelmora {

namespace {

QString counted(qint64 n, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

// A text card is made by the system from the post's text, not derived from one of the person's files.
bool isTextCard(const MediaAttachment& m)
{
    return m.extras->generated && !m.extras->derivedFrom;
}

} // namespace

ThreadPlacer::ThreadPlacer(
    const ResolverOptions& options, const PlatformDescriptor& descriptor, ValidationIssues& issues)
    : m_options(options)
    , m_descriptor(descriptor)
    , m_issues(issues)
{ }

void ThreadPlacer::add(IssueSeverity severity, const QString& code, const QString& message, const QString& field)
{
    m_issues.append(ValidationIssue { severity, code, message, field });
}

SplitParts ThreadPlacer::writtenThread(const QStringList& source)
{
    const TextRules& rules = m_descriptor.text;
    const bool numbered = m_options.threadNumbering;
    SplitParts out;
    for (qsizetype i = 0; i < source.size(); ++i)
        out.starts.append(i);

    switch (m_options.overflow) {
    case OverflowStrategy::threadOrError:
    case OverflowStrategy::threadOrTruncate:
        out = TextSplitter::splitPartsWithStarts(source, rules, numbered);
        break;
    case OverflowStrategy::error:
        out.parts = numbered ? TextSplitter::number(source) : source;
        if (rules.limit) {
            for (qsizetype i = 0; i < out.parts.size(); ++i) {
                const qint64 count = TextCounter::count(out.parts[i], rules);
                if (count > *rules.limit)
                    add(IssueSeverity::error, QStringLiteral("text.too_long"),
                        QStringLiteral("Part %1 is %2/%3 characters for %4")
                            .arg(i + 1)
                            .arg(count)
                            .arg(*rules.limit)
                            .arg(m_descriptor.name),
                        QStringLiteral("text"));
            }
        }
        break;
    case OverflowStrategy::truncate: {
        // A single part gets no label (TextSplitter::number leaves it bare), so it needs no room for one.
        const qint64 reserve = numbered && source.size() > 1 ? TextSplitter::suffixLength(source.size()) : 0;
        QStringList cut;
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QString part = TextSplitter::truncate(source[i], rules, reserve);
            if (part != source[i] && rules.limit)
                add(IssueSeverity::warning, QStringLiteral("text.truncated"),
                    QStringLiteral("Part %1 truncated from %2 to %3 characters for %4")
                        .arg(i + 1)
                        .arg(TextCounter::count(source[i], rules))
                        .arg(*rules.limit - reserve)
                        .arg(m_descriptor.name),
                    QStringLiteral("text"));
            cut.append(part);
        }
        out.parts = numbered ? TextSplitter::number(cut) : cut;
        break;
    }
    }

    add(IssueSeverity::info, QStringLiteral("text.threaded"),
        QStringLiteral("Published as a %1-part thread on %2").arg(out.parts.size()).arg(m_descriptor.name),
        QStringLiteral("text"));
    return out;
}

ThreadPlacement ThreadPlacer::lay(
    const QStringList& parts, const QList<qsizetype>& starts, const QList<MediaGroups>& groups) const
{
    ThreadPlacement out;
    for (qsizetype w = 0; w < starts.size(); ++w) {
        const qsizetype begin = std::clamp<qsizetype>(starts[w], 0, parts.size());
        const qsizetype end
            = std::clamp<qsizetype>(w + 1 < starts.size() ? starts[w + 1] : parts.size(), begin, parts.size());
        const qsizetype d = end - begin;
        const MediaGroups ownGroups = w < groups.size() ? groups[w] : MediaGroups {};
        for (qsizetype j = 0; j < std::max(d, ownGroups.size()); ++j) {
            out.parts.append(j < d ? parts[begin + j] : QString());
            out.written.append(j < d);
            if (j < ownGroups.size()) {
                for (const MediaAttachment& m : ownGroups[j]) {
                    out.media.append(m);
                    out.mediaPartIndexes.append(out.parts.size() - 1);
                }
            }
        }
    }
    return out;
}

ThreadPlacement ThreadPlacer::placeInThread(const QStringList& threadParts, const QList<qsizetype>& starts,
    const QList<MediaGroups>& groups, const std::optional<QStringList>& source)
{
    ThreadPlacement placed = lay(threadParts, starts, groups);
    if (placed.parts.size() == threadParts.size())
        return placed;

    const TextRules& rules = m_descriptor.text;
    if (m_options.threadNumbering) {
        if (threadParts.size() >= 2) {
            QStringList bare;
            for (qsizetype i = 0; i < threadParts.size(); ++i)
                bare.append(TextSplitter::withoutNumber(threadParts[i], i, threadParts.size()));
            placed = lay(bare, starts, groups);
        }
        const bool splits = m_options.overflow == OverflowStrategy::threadOrError
            || m_options.overflow == OverflowStrategy::threadOrTruncate;
        if (source && splits) {
            const QStringList labelled = TextSplitter::number(placed.parts);
            bool fits = true;
            for (qsizetype i = 0; i < labelled.size() && fits; ++i)
                fits = !placed.written[i] || TextCounter::fits(labelled[i], rules);
            if (!fits) {
                // The label grew with the media-only parts: split again, keeping room for it.
                qint64 room = TextSplitter::suffixLength(placed.parts.size());
                for (int attempt = 0; attempt < 4; ++attempt) {
                    const SplitParts again = TextSplitter::splitPartsWithStarts(*source, rules, false, room);
                    placed = lay(again.parts, again.starts, groups);
                    const qint64 needed = TextSplitter::suffixLength(placed.parts.size());
                    if (needed <= room)
                        break;
                    room = needed;
                }
            }
        }
        QStringList finished = TextSplitter::number(placed.parts);
        for (QString& part : finished)
            part = part.trimmed();
        placed.parts = finished;
    }

    m_issues.removeIf([](const ValidationIssue& issue) { return issue.code == u"text.threaded"; });
    const auto mediaOnly = std::count(placed.written.cbegin(), placed.written.cend(), false);
    add(IssueSeverity::info, QStringLiteral("text.threaded"),
        QStringLiteral("Published as a %1-part thread on %2").arg(placed.parts.size()).arg(m_descriptor.name),
        QStringLiteral("text"));
    add(IssueSeverity::info, QStringLiteral("media.threaded"),
        QStringLiteral("%1 takes %2 per post: the rest go in %3 more post(s) of the thread")
            .arg(m_descriptor.name, perPost(m_descriptor.media))
            .arg(mediaOnly),
        QStringLiteral("media"));
    return placed;
}

MediaGroups ThreadPlacer::visualGroups(
    const MediaList& media, std::optional<qsizetype> partNumber, const QSet<qsizetype>& asVideo)
{
    Positions all;
    for (qsizetype i = 0; i < media.size(); ++i)
        all.append(i);
    MediaGroups out;
    for (const Positions& group : visualPositions(media, all, partNumber, asVideo)) {
        MediaGroup g;
        for (const qsizetype i : group)
            g.append(media[i]);
        out.append(g);
    }
    return out;
}

QList<ThreadPlacer::Positions> ThreadPlacer::visualPositions(
    const MediaList& all, const Positions& chosen, std::optional<qsizetype> partNumber, const QSet<qsizetype>& asVideo)
{
    if (chosen.isEmpty())
        return {};
    const MediaRules& rules = m_descriptor.media;
    const QString& name = m_descriptor.name;
    if (rules.maxImages == 0 && rules.maxVideos == 0) {
        add(IssueSeverity::warning, QStringLiteral("media.dropped"),
            QStringLiteral("%1 takes no media; %2 file(s) dropped").arg(name).arg(chosen.size()),
            QStringLiteral("media"));
        return {};
    }

    const auto countsAsVideo = [&](qsizetype i) { return all[i].kind() == MediaKind::video || asVideo.contains(i); };
    const auto acceptable = [&](qsizetype i) {
        if (asVideo.contains(i))
            return true;
        const QString& type = all[i].mimeType;
        if (countsAsVideo(i))
            return rules.videoTypes.contains(type);
        if (rules.imageTypes.contains(type))
            return true;
        if (type == u"image/gif")
            return rules.acceptsGif;
        // Other photo types pass: only GIFs, videos and sound files are held to the lists.
        return !type.startsWith(u"video/") && !type.startsWith(u"audio/");
    };

    Positions kept;
    qsizetype noSlot = 0, wrongType = 0;
    for (const qsizetype i : chosen) {
        const bool video = countsAsVideo(i);
        if ((video && rules.maxVideos == 0) || (!video && rules.maxImages == 0))
            ++noSlot;
        else if (!acceptable(i))
            ++wrongType;
        else
            kept.append(i);
    }
    if (noSlot + wrongType > 0) {
        QStringList reasons;
        if (noSlot > 0)
            reasons.append(rules.maxVideos != 0 ? QStringLiteral("%1 takes no photos").arg(name)
                                                : QStringLiteral("%1 takes no videos").arg(name));
        if (wrongType > 0)
            reasons.append(QStringLiteral("%1 does not take that type of video").arg(name));
        const QString from = partNumber ? QStringLiteral(" from part %1").arg(*partNumber) : QString();
        add(IssueSeverity::warning, QStringLiteral("media.dropped"),
            QStringLiteral("%1 file(s) dropped%2: %3").arg(noSlot + wrongType).arg(from, reasons.join(u"; ")),
            QStringLiteral("media"));
    }
    if (kept.isEmpty())
        return {};

    MediaList keptMedia, soundAsVideo;
    for (const qsizetype i : kept) {
        keptMedia.append(all[i]);
        if (asVideo.contains(i))
            soundAsVideo.append(all[i]);
    }
    // Attachments have no identity of their own and the packer tests copies of them, so a sound file
    // going out as a video is recognised by its fields.
    const VideoTest isVideo = [&](const MediaAttachment& m) {
        return m.kind() == MediaKind::video
            || std::any_of(soundAsVideo.cbegin(), soundAsVideo.cend(),
                [&](const MediaAttachment& a) { return a.hasSameFields(m); });
    };
    const QList<MediaList> posts = packMediaIntoPosts(keptMedia, rules, isVideo);

    // The packer keeps the order and makes consecutive posts: slice the positions by the posts' sizes.
    QList<Positions> out;
    qsizetype next = 0;
    for (const MediaList& post : posts) {
        out.append(kept.mid(next, post.size()));
        next += post.size();
    }
    return out;
}

MediaGroups ThreadPlacer::mediaGroups(const MediaList& media, std::optional<qsizetype> partNumber)
{
    const auto isSound = [&](qsizetype i) { return media[i].kind() == MediaKind::audio; };
    bool anySound = false;
    for (qsizetype i = 0; i < media.size(); ++i)
        anySound = anySound || isSound(i);
    if (!anySound)
        return visualGroups(media, partNumber);

    const MediaRules& rules = m_descriptor.media;
    const QString& name = m_descriptor.name;
    const int s = rules.maxAudios;

    Positions keptSound, visual;
    qsizetype dropped = 0;
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (!isSound(i)) {
            visual.append(i);
            continue;
        }
        const bool take = s > 0 ? keptSound.size() < s : (rules.audioAsVideo || rules.audioAsLink);
        if (take)
            keptSound.append(i);
        else
            ++dropped;
    }
    if (dropped > 0)
        add(IssueSeverity::warning, QStringLiteral("media.audio_dropped"),
            s > 0 ? QStringLiteral("%1 sound file(s) left out: %2 takes %3 per post").arg(dropped).arg(name).arg(s)
                  : QStringLiteral("%1 takes no sound files; %2 left out").arg(name).arg(dropped),
            QStringLiteral("media"));

    const auto toGroups = [&](const QList<Positions>& positions) {
        MediaGroups out;
        for (const Positions& group : positions) {
            MediaGroup g;
            for (const qsizetype i : group)
                g.append(media[i]);
            out.append(g);
        }
        return out;
    };

    if (!keptSound.isEmpty() && s <= 0 && rules.audioAsVideo) {
        // Each sound file goes out as a video; the first real photo becomes its cover in the same post.
        std::optional<qsizetype> cover;
        for (const qsizetype i : visual) {
            if (media[i].kind() == MediaKind::image && !isTextCard(media[i])) {
                cover = i;
                break;
            }
        }
        Positions passed;
        for (qsizetype i = 0; i < media.size(); ++i)
            if (keptSound.contains(i) || (visual.contains(i) && i != cover))
                passed.append(i);
        const QSet<qsizetype> asVideo(keptSound.cbegin(), keptSound.cend());
        QList<Positions> groups = visualPositions(media, passed, partNumber, asVideo);
        if (cover) {
            for (Positions& group : groups) {
                const bool holdsSound
                    = std::any_of(group.cbegin(), group.cend(), [&](qsizetype i) { return keptSound.contains(i); });
                if (holdsSound) {
                    group.append(*cover);
                    std::sort(group.begin(), group.end());
                    break;
                }
            }
        }
        return toGroups(groups);
    }

    if (!keptSound.isEmpty() && s > 0 && !rules.audioWithVisuals && !visual.isEmpty()) {
        add(IssueSeverity::warning, QStringLiteral("media.audio_alone"),
            QStringLiteral("%1 takes a sound file on its own; %2 photo(s)/video(s) left out")
                .arg(name)
                .arg(visual.size()),
            QStringLiteral("media"));
        visual.clear();
    }

    QList<Positions> groups = visualPositions(media, visual, partNumber, {});
    if (keptSound.isEmpty())
        return toGroups(groups);
    Positions first = keptSound;
    if (!groups.isEmpty())
        first += groups.takeFirst();
    std::sort(first.begin(), first.end());
    groups.prepend(first);
    return toGroups(groups);
}

QString ThreadPlacer::perPost(const MediaRules& rules)
{
    const int p = rules.maxImages;
    const int v = rules.maxVideos;
    const QString photos = counted(p, QStringLiteral("photo"), QStringLiteral("photos"));
    const QString videos = counted(v, QStringLiteral("video"), QStringLiteral("videos"));
    if (v == 0)
        return photos;
    if (p == 0)
        return videos;
    if (rules.mixesImagesAndVideos && p == v)
        return QStringLiteral("%1 photos and videos").arg(p);
    return photos + (rules.mixesImagesAndVideos ? QStringLiteral(" and ") : QStringLiteral(" or ")) + videos;
}

} // namespace pelmora
