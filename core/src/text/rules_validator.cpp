#include "text/rules_validator.h"

#include "characters/graphemes.h"
#include "model/audio_tags.h"
#include "text/text_counter.h"
#include "text/text_entities.h"
#include "text/white_space.h"

#include <algorithm>
#include <cstdint>

namespace pelmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// The poll limits are the validator's own and the same for every network: a network's poll rules only
// decide whether its polls are checked at all.
constexpr qsizetype minPollAnswers = 2;
constexpr qsizetype maxPollAnswers = 4;
constexpr qint64 imageAnswerLimit = 36;
constexpr qint64 quizAnswerLimit = 80;
constexpr qint64 pollAnswerLimit = 65;
constexpr qint64 explanationLimit = 500;

ValidationIssue issue(IssueSeverity severity, QString code, QString field, QString message)
{
    return ValidationIssue{severity, std::move(code), std::move(message), std::move(field)};
}

QString number(qint64 n)
{
    return QString::number(n);
}

/// A number of bytes as megabytes of 1,048,576 bytes with one decimal, "12.5 MB", rounded half away
/// from zero. Worked out on the exact integer (not a double quotient) so that every size and limit,
/// however large, prints the same way.
QString megabytes(std::uint64_t magnitude, bool negative = false)
{
    constexpr std::uint64_t unit = 1048576;
    std::uint64_t whole = magnitude / unit;
    std::uint64_t tenths = ((magnitude % unit) * 10 + unit / 2) / unit;
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    return (negative && (whole || tenths) ? u"-"_s : QString()) + QString::number(whole) + u'.'
        + QString::number(tenths) + u" MB"_s;
}

QString megabytes(std::int64_t bytes)
{
    // The magnitude in unsigned arithmetic also holds the smallest int64.
    const bool negative = bytes < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    return megabytes(magnitude, negative);
}

/// Whole seconds as "45 s", "2:05" or "1:02:05".
QString clock(qint64 seconds)
{
    if (seconds < 60)
        return number(seconds) + u" s"_s;
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return number(seconds / 60) + u':' + twoDigits(seconds % 60);
    return number(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

/// The whole seconds a play time starts to fill: 120,001 ms are 121 s. Never overflows.
qint64 ceilSeconds(qint64 ms)
{
    return ms / 1000 + (ms % 1000 > 0 ? 1 : 0);
}

bool isVisual(const MediaAttachment& m)
{
    return !m.isAudio();
}

QString fileLabel(const MediaAttachment& m)
{
    return m.fileName.value_or(m.id);
}

QString videoLabel(const MediaAttachment& m)
{
    return m.fileName.value_or(QStringLiteral("A video"));
}

QString mediaRequiredMessage(const MediaRules& rules, const QString& network)
{
    if (rules.maxImages == 0 && rules.maxVideos >= 1)
        return network + u" uploads a video, and this post has none"_s;
    if (rules.maxImages >= 1 && rules.maxVideos == 0)
        return network + u" needs at least one image"_s;
    return network + u" posts need at least one image or video"_s;
}

ValidationIssues validateAudio(const MediaList& sounds, const PostVariant& variant, const PlatformDescriptor& descriptor)
{
    const MediaRules& rules = descriptor.media;
    const QString& network = descriptor.name;
    ValidationIssues out;
    if (rules.maxAudios <= 0) {
        if (rules.audioAsVideo)
            out.append(issue(IssueSeverity::error, u"media.audio_needs_video"_s, u"media"_s,
                             network + u" takes sound only as a video; this device can't make one"_s));
        else if (!rules.audioAsLink)
            out.append(issue(IssueSeverity::warning, u"media.audio_unsupported"_s, u"media"_s,
                             network + u" does not take sound files; the track will be left out"_s));
        else
            out.append(issue(IssueSeverity::info, u"media.audio_link"_s, u"media"_s,
                             network + u" gets the track as a link to the uploaded file"_s));
        return out;
    }

    // Sound files are counted per post even for an article, which carries its media on one post.
    const QList<MediaList> groups = variant.mediaGroups();
    const QString suffix = groups.size() > 1 ? QStringLiteral(" in one post") : QString();
    for (const MediaList& group : groups) {
        const auto audios = std::count_if(group.begin(), group.end(), [](const MediaAttachment& m) { return m.isAudio(); });
        if (audios > rules.maxAudios)
            out.append(issue(IssueSeverity::error, u"media.too_many_audios"_s, u"media"_s,
                             number(audios) + u" sound files"_s + suffix + u"; "_s + network + u" allows "_s
                                 + number(rules.maxAudios)));
        if (!rules.audioWithVisuals && audios >= 1 && std::any_of(group.begin(), group.end(), isVisual))
            out.append(issue(IssueSeverity::error, u"media.audio_mixed"_s, u"media"_s,
                             network + u" takes a sound file on its own, without photos or videos"_s));
    }

    for (const MediaAttachment& sound : sounds) {
        if (rules.audioMaxBytes && sound.sizeBytes > *rules.audioMaxBytes)
            out.append(issue(IssueSeverity::error, u"media.audio_too_large"_s, u"media"_s,
                             fileLabel(sound) + u" is "_s + megabytes(sound.sizeBytes) + u"; "_s + network
                                 + u" takes sound files up to "_s + megabytes(*rules.audioMaxBytes)));
        if (!rules.audioTypes.contains(sound.mimeType))
            out.append(issue(IssueSeverity::error, u"media.audio_type"_s, u"media"_s,
                             network + u" does not take "_s + audioFormatLabel(sound) + u" files"_s));
    }
    return out;
}

ValidationIssues validatePoll(const PostPoll& poll, const PostVariant& variant, const QString& network)
{
    ValidationIssues out;
    const bool quiz = poll.kind == PollKind::quiz;
    const QString word = quiz ? QStringLiteral("quiz") : QStringLiteral("poll");
    const QStringList clean = poll.cleanOptions();

    if (isBlank(variant.text))
        out.append(issue(IssueSeverity::error, u"poll.no_question"_s, u"text"_s,
                         u"Write the "_s + word + u" question as the post text"_s));
    if (clean.size() < minPollAnswers || clean.size() > maxPollAnswers)
        out.append(issue(IssueSeverity::error, u"poll.option_count"_s, u"poll"_s,
                         u"A "_s + network + u' ' + word + u" needs "_s + number(minPollAnswers) + u" to "_s
                             + number(maxPollAnswers) + u" answers ("_s + number(clean.size()) + u" given)"_s));
    if (clean.size() < poll.options.size())
        out.append(issue(IssueSeverity::warning, u"poll.empty_option"_s, u"poll"_s, QStringLiteral("Empty answers are left out")));

    const qint64 answerLimit = poll.imageOptions ? imageAnswerLimit : quiz ? quizAnswerLimit : pollAnswerLimit;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const qint64 length = graphemeCount(clean[i]);
        if (length > answerLimit)
            out.append(issue(IssueSeverity::error, u"poll.option_too_long"_s, u"poll"_s,
                             u"Answer "_s + number(i + 1) + u" is "_s + number(length) + u'/' + number(answerLimit)
                                 + u" characters for "_s + network));
    }

    if (quiz) {
        const auto& index = poll.correctIndex;
        // Blank is judged as `cleanOptions` judges it, so the correct answer is always one that is shown.
        const bool marked = index && *index >= 0 && *index < poll.options.size()
            && !poll.options[static_cast<qsizetype>(*index)].trimmed().isEmpty();
        if (!marked)
            out.append(issue(IssueSeverity::error, u"poll.no_correct"_s, u"poll"_s,
                             QStringLiteral("Mark the correct answer of the quiz")));
        const qint64 explanation = graphemeCount(trimmedView(poll.explanation.value_or(QString())));
        if (explanation > explanationLimit)
            out.append(issue(IssueSeverity::error, u"poll.explanation_too_long"_s, u"poll"_s,
                             u"The explanation is "_s + number(explanation) + u'/' + number(explanationLimit)
                                 + u" characters for "_s + network));
    }

    if (poll.imageOptions) {
        const auto images = std::count_if(variant.media.begin(), variant.media.end(),
                                          [](const MediaAttachment& m) { return m.isImage(); });
        if (images != clean.size())
            out.append(issue(IssueSeverity::error, u"poll.image_count"_s, u"poll"_s,
                             u"An image poll needs one image per answer ("_s + number(images) + u" image"_s
                                 + (images == 1 ? QString() : u"s"_s) + u", "_s + number(clean.size())
                                 + u" answers)"_s));
    }
    return out;
}

void checkTextLength(const PostVariant& variant, const PlatformDescriptor& descriptor, ValidationIssues& out)
{
    const TextRules& rules = descriptor.text;
    if (!rules.limit)
        return;
    // A network that cuts a post into sections of text and media checks each section when it posts it.
    if (variant.hasParagraphMedia() && descriptor.media.paragraphMediaStyle == ParagraphMediaStyle::sections
        && rules.supportsThreads)
        return;
    if (variant.article && descriptor.articleOptionKey)
        return;
    const bool thread = variant.threadParts.size() >= 2;
    const QStringList parts = thread ? variant.threadParts : QStringList{variant.text};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qint64 count = TextCounter::count(parts[i], rules);
        if (count <= *rules.limit)
            continue;
        const QString figures = number(count) + u'/' + number(*rules.limit) + u" characters for "_s + descriptor.name;
        out.append(issue(IssueSeverity::error, u"text.too_long"_s, u"text"_s,
                         thread ? QString(u"Part "_s + number(i + 1) + u" is "_s + figures) : QString(u"Text is "_s + figures)));
    }
}

void checkVisualMedia(const PostVariant& variant, const PlatformDescriptor& descriptor, ValidationIssues& out)
{
    const MediaRules& rules = descriptor.media;
    const QString& network = descriptor.name;
    const MediaList& media = variant.media;
    if (rules.maxImages < 1 && rules.maxVideos < 1 && rules.maxAudios < 1) {
        if (std::any_of(media.begin(), media.end(), isVisual))
            out.append(issue(IssueSeverity::warning, u"media.unsupported"_s, u"media"_s,
                             network + u" does not take media; it will be dropped"_s));
        return;
    }

    // An article carries its media inside the document, not as the attachments of a post.
    const QList<MediaList> groups = variant.article ? QList<MediaList>{} : variant.mediaGroups();
    const QString suffix = groups.size() > 1 ? QStringLiteral(" in one post") : QString();
    for (const MediaList& group : groups) {
        qint64 photos = 0;
        qint64 videos = 0;
        for (const MediaAttachment& m : group) {
            photos += m.isImage() ? 1 : 0;
            videos += m.isVideo() ? 1 : 0;
        }
        if (photos > rules.maxImages)
            out.append(issue(IssueSeverity::error, u"media.too_many_images"_s, u"media"_s,
                             number(photos) + u" images"_s + suffix + u"; "_s + network + u" allows "_s + number(rules.maxImages)));
        if (videos > rules.maxVideos)
            out.append(issue(IssueSeverity::error, u"media.too_many_videos"_s, u"media"_s,
                             number(videos) + u" videos"_s + suffix + u"; "_s + network + u" allows "_s + number(rules.maxVideos)));
        if (rules.maxItems && photos + videos > *rules.maxItems)
            out.append(issue(IssueSeverity::error, u"media.too_many"_s, u"media"_s,
                             number(photos + videos) + u" photos and videos"_s + suffix + u"; "_s + network + u" allows "_s
                                 + number(*rules.maxItems)));
        if (photos >= 1 && videos >= 1 && !rules.mixesImagesAndVideos)
            out.append(issue(IssueSeverity::error, u"media.mixed"_s, u"media"_s,
                             network + u" cannot mix images and video in one post"_s));
    }

    for (const MediaAttachment& m : media) {
        if (!m.isImage())
            continue;
        if (rules.imageMaxBytes && m.sizeBytes > *rules.imageMaxBytes)
            out.append(issue(IssueSeverity::error, u"media.image_too_large"_s, u"media"_s,
                             fileLabel(m) + u" is "_s + megabytes(m.sizeBytes) + u"; limit "_s
                                 + megabytes(*rules.imageMaxBytes)));
        if (!rules.imageTypes.contains(m.mimeType))
            out.append(issue(IssueSeverity::error, u"media.image_type"_s, u"media"_s,
                             m.mimeType + u" is not accepted by "_s + network));
    }

    for (const MediaAttachment& m : media) {
        if (!m.isVideo())
            continue;
        if (rules.videoMaxBytes && m.sizeBytes > *rules.videoMaxBytes) {
            // The size is over the limit, so the excess is positive and fits an unsigned 64-bit number.
            const auto over = static_cast<std::uint64_t>(m.sizeBytes) - static_cast<std::uint64_t>(*rules.videoMaxBytes);
            out.append(issue(IssueSeverity::error, u"media.video_too_large"_s, u"media"_s,
                             videoLabel(m) + u" is "_s + megabytes(m.sizeBytes) + u", "_s + megabytes(over) + u" over the "_s
                                 + megabytes(*rules.videoMaxBytes) + u" limit for "_s + network));
        }
        if (rules.videoMaxSeconds && m.durationMs && *m.durationMs > qint64(*rules.videoMaxSeconds) * 1000) {
            const qint64 length = ceilSeconds(*m.durationMs);
            const qint64 limit = *rules.videoMaxSeconds;
            out.append(issue(IssueSeverity::error, u"media.video_too_long"_s, u"media"_s,
                             videoLabel(m) + u" is "_s + clock(length) + u" long, "_s + clock(length - limit)
                                 + u" over the "_s + clock(limit) + u" limit for "_s + network));
        }
        if (!rules.videoTypes.contains(m.mimeType))
            out.append(issue(IssueSeverity::error, u"media.video_type"_s, u"media"_s,
                             m.mimeType + u" is not accepted by "_s + network));
    }
}

} // namespace

ValidationIssues RulesValidator::validate(const PostVariant& variant, const PlatformDescriptor& descriptor,
                                          PlatformTier tier)
{
    const TextRules& text = descriptor.text;
    const MediaRules& mediaRules = descriptor.media;
    const QString& network = descriptor.name;
    const MediaList& media = variant.media;
    ValidationIssues out;

    checkTextLength(variant, descriptor, out);

    const auto blank = [](const std::optional<QString>& s) { return !s || isBlank(*s); };
    if (isBlank(variant.text) && media.isEmpty() && blank(variant.title) && blank(variant.link))
        out.append(issue(IssueSeverity::error, u"post.empty"_s, u"text"_s, QStringLiteral("Nothing to post")));

    if (text.requiresTitle && blank(variant.title))
        out.append(issue(IssueSeverity::error, u"title.required"_s, u"title"_s, network + u" posts need a title"_s));

    if (text.titleLimit && variant.title && variant.title->size() > *text.titleLimit)
        out.append(issue(IssueSeverity::error, u"title.too_long"_s, u"title"_s,
                         u"Title is "_s + number(variant.title->size()) + u'/' + number(*text.titleLimit) + u" characters"_s));

    if (text.maxHashtags) {
        const qint64 hashtags
            = text.hasTagField ? variant.tags.size() : TextEntities::hashtags(variant.text).size();
        if (hashtags > *text.maxHashtags)
            out.append(issue(IssueSeverity::warning, u"hashtags.too_many"_s, u"text"_s,
                             number(hashtags) + u" hashtags; "_s + network + u" allows "_s + number(*text.maxHashtags)));
    }

    if (mediaRules.requiresMedia && media.isEmpty())
        out.append(issue(IssueSeverity::error, u"media.required"_s, u"media"_s, mediaRequiredMessage(mediaRules, network)));

    MediaList sounds;
    std::copy_if(media.begin(), media.end(), std::back_inserter(sounds), [](const MediaAttachment& m) { return m.isAudio(); });
    if (!sounds.isEmpty())
        out.append(validateAudio(sounds, variant, descriptor));

    checkVisualMedia(variant, descriptor, out);

    if (mediaRules.supportsAltText && std::any_of(media.begin(), media.end(), [](const MediaAttachment& m) {
            return isVisual(m) && (!m.altText || m.altText->isEmpty());
        }))
        out.append(issue(IssueSeverity::info, u"media.no_alt"_s, u"media"_s, QStringLiteral("Add alt text for accessibility")));

    if (variant.poll && descriptor.pollRules)
        out.append(validatePoll(*variant.poll, variant, network));

    if (tier == PlatformTier::handoff && variant.threadParts.size() >= 2)
        out.append(issue(IssueSeverity::warning, u"thread.handoff"_s, u"text"_s,
                         QStringLiteral("Threads cannot be handed off; only the first part will be prefilled")));

    return out;
}

} // namespace pelmora
