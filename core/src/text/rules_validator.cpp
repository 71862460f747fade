/*
 * Checks one post variant against the rules in a network's descriptor and returns what it finds as
 * a list of issues with a severity, a code, a field and a readable message. `validate` runs the
 * groups of checks one after another, and an earlier finding does not stop the later ones, so one
 * call can report problems with text, title, media and poll together. Text and visual checks
 * append to the list they are handed, while the sound and poll checks build their own list, which
 * `validate` then joins on. Media counts are judged per post, through `mediaGroups`, but size,
 * type and play time are judged per file over the whole variant. The small formatting helpers at
 * the top keep numbers, sizes and times worded alike in the messages.
 */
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

// The poll limits are the validator's own and the same for every network: a network's poll rules only
// decide whether its polls are checked at all.
constexpr qsizetype minPollAnswers = 2;
constexpr qsizetype maxPollAnswers = 4;
// The three answer limits are counted in graphemes, not code units; `validatePoll` picks one of
// them per poll, with image answers taking precedence over quiz answers.
constexpr qint64 imageAnswerLimit = 36;
constexpr qint64 quizAnswerLimit = 80;
constexpr qint64 pollAnswerLimit = 65;
constexpr qint64 explanationLimit = 500;

// Callers pass code, field, message in that order. The three share one type, so a swapped pair
// would still compile.
ValidationIssue issue(IssueSeverity severity, QString code, QString field, QString message)
{
    // The struct takes the message before the field, so the last two arguments change places here.
    return ValidationIssue { severity, std::move(code), std::move(message), std::move(field) };
}

// Prints plain digits without group separators, whatever the locale: 1000 gives "1000".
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
    // Splitting off the whole part first keeps the next step small: the remainder is below
    // 1,048,576, so ten times it cannot overflow. For 13,107,200 bytes, whole is 12 and the
    // remainder 524,288 gives 5 tenths, "12.5 MB".
    std::uint64_t whole = magnitude / unit;
    std::uint64_t tenths = ((magnitude % unit) * 10 + unit / 2) / unit;
    // A remainder close to a full unit rounds up to ten tenths and must carry: 1,048,575 bytes
    // would otherwise print as "0.10 MB" instead of "1.0 MB".
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    // The minus sign appears only if a digit other than zero is printed, so -100 bytes gives "0.0
    // MB" and not "-0.0 MB".
    return (negative && (whole || tenths) ? QStringLiteral("-") : QString()) + QString::number(whole) + u'.'
        + QString::number(tenths) + QStringLiteral(" MB");
}

// Signed sizes arrive here and are split into sign and magnitude; a value that is already
// unsigned, like the excess of a video, goes straight to the overload above.
QString megabytes(std::int64_t bytes)
{
    // The magnitude in unsigned arithmetic also holds the smallest int64.
    const bool negative = bytes < 0;
    const std::uint64_t magnitude
        = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    return megabytes(magnitude, negative);
}

/// Whole seconds as "45 s", "2:05" or "1:02:05".
QString clock(qint64 seconds)
{
    // The form changes exactly at the full minute and the full hour: 59 gives "59 s", 60 gives
    // "1:00" and 3600 gives "1:00:00".
    if (seconds < 60)
        return number(seconds) + QStringLiteral(" s");
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return number(seconds / 60) + u':' + twoDigits(seconds % 60);
    // The minutes need the second modulo to drop full hours: 3725 s is 62 minutes, shown as 02
    // after the hour, so "1:02:05".
    return number(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

/// The whole seconds a play time starts to fill: 120,001 ms are 121 s. Never overflows.
qint64 ceilSeconds(qint64 ms)
{
    // Dividing first and then looking at the remainder avoids adding 999 to `ms`, which could
    // overflow near the top of the range.
    return ms / 1000 + (ms % 1000 > 0 ? 1 : 0);
}

// Defined by exclusion: whatever is not audio counts as visual, whether or not it is recognised as
// an image or a video.
bool isVisual(const MediaAttachment& m)
{
    return !m.isAudio();
}

// The id stands in only when no file name is set at all; a name that is set but empty is used as
// it is.
QString fileLabel(const MediaAttachment& m)
{
    return m.fileName.value_or(m.id);
}

// Used at the start of a sentence, hence the capital in the fallback.
QString videoLabel(const MediaAttachment& m)
{
    return m.fileName.value_or(QStringLiteral("A video"));
}

// Picks the wording from the two limits: video only, images only, or the general sentence. The
// general one also covers limits that are both zero.
QString mediaRequiredMessage(const MediaRules& rules, const QString& network)
{
    if (rules.maxImages == 0 && rules.maxVideos >= 1)
        return network + QStringLiteral(" uploads a video, and this post has none");
    if (rules.maxImages >= 1 && rules.maxVideos == 0)
        return network + QStringLiteral(" needs at least one image");
    return network + QStringLiteral(" posts need at least one image or video");
}

// Expects at least one sound in `sounds`. The first branch reports without looking at the list, so
// an empty one would still produce an issue.
ValidationIssues validateAudio(
    const MediaList& sounds, const PostVariant& variant, const PlatformDescriptor& descriptor)
{
    const MediaRules& rules = descriptor.media;
    const QString& network = descriptor.name;
    ValidationIssues out;
    // With no room for sound files there is one issue for the whole variant, however many tracks
    // it has, and the size and type checks are skipped. Conversion to video is tested before the
    // link, so a network with both flags gets the error and not the info.
    if (rules.maxAudios <= 0) {
        if (rules.audioAsVideo)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.audio_needs_video"), QStringLiteral("media"),
                network + QStringLiteral(" takes sound only as a video; this device can't make one")));
        else if (!rules.audioAsLink)
            out.append(issue(IssueSeverity::warning, QStringLiteral("media.audio_unsupported"), QStringLiteral("media"),
                network + QStringLiteral(" does not take sound files; the track will be left out")));
        else
            out.append(issue(IssueSeverity::info, QStringLiteral("media.audio_link"), QStringLiteral("media"),
                network + QStringLiteral(" gets the track as a link to the uploaded file")));
        return out;
    }

    // Sound files are counted per post even for an article, which carries its media on one post.
    const QList<MediaList> groups = variant.mediaGroups();
    // The limit is explained as "in one post" only when the media is spread over several posts;
    // with a single group the words would add nothing.
    const QString suffix = groups.size() > 1 ? QStringLiteral(" in one post") : QString();
    for (const MediaList& group : groups) {
        const auto audios
            = std::count_if(group.begin(), group.end(), [](const MediaAttachment& m) { return m.isAudio(); });
        if (audios > rules.maxAudios)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.too_many_audios"), QStringLiteral("media"),
                number(audios) + QStringLiteral(" sound files") + suffix + QStringLiteral("; ") + network
                    + QStringLiteral(" allows ") + number(rules.maxAudios)));
        // At least one sound is required here, otherwise a group of photos alone would be reported
        // as mixed.
        if (!rules.audioWithVisuals && audios >= 1 && std::any_of(group.begin(), group.end(), isVisual))
            out.append(issue(IssueSeverity::error, QStringLiteral("media.audio_mixed"), QStringLiteral("media"),
                network + QStringLiteral(" takes a sound file on its own, without photos or videos")));
    }

    // Size and type are independent, so one file can get both errors.
    for (const MediaAttachment& sound : sounds) {
        if (rules.audioMaxBytes && sound.sizeBytes > *rules.audioMaxBytes)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.audio_too_large"), QStringLiteral("media"),
                fileLabel(sound) + QStringLiteral(" is ") + megabytes(sound.sizeBytes) + QStringLiteral("; ") + network
                    + QStringLiteral(" takes sound files up to ") + megabytes(*rules.audioMaxBytes)));
        if (!rules.audioTypes.contains(sound.mimeType))
            out.append(issue(IssueSeverity::error, QStringLiteral("media.audio_type"), QStringLiteral("media"),
                network + QStringLiteral(" does not take ") + audioFormatLabel(sound) + QStringLiteral(" files")));
    }
    return out;
}

// Works with two lists: `clean`, the answers that will be shown, for counts and lengths, and the
// raw `poll.options`, which the index of the correct answer refers to.
ValidationIssues validatePoll(const PostPoll& poll, const PostVariant& variant, const QString& network)
{
    ValidationIssues out;
    const bool quiz = poll.kind == PollKind::quiz;
    const QString word = quiz ? QStringLiteral("quiz") : QStringLiteral("poll");
    const QStringList clean = poll.cleanOptions();

    if (isBlank(variant.text))
        out.append(issue(IssueSeverity::error, QStringLiteral("poll.no_question"), QStringLiteral("text"),
            QStringLiteral("Write the ") + word + QStringLiteral(" question as the post text")));
    if (clean.size() < minPollAnswers || clean.size() > maxPollAnswers)
        out.append(issue(IssueSeverity::error, QStringLiteral("poll.option_count"), QStringLiteral("poll"),
            QStringLiteral("A ") + network + u' ' + word + QStringLiteral(" needs ") + number(minPollAnswers)
                + QStringLiteral(" to ") + number(maxPollAnswers) + QStringLiteral(" answers (") + number(clean.size())
                + QStringLiteral(" given)")));
    // A shorter cleaned list means blank answers were dropped. That is a warning by itself, and
    // becomes an error above only if too few remain.
    if (clean.size() < poll.options.size())
        out.append(issue(IssueSeverity::warning, QStringLiteral("poll.empty_option"), QStringLiteral("poll"),
            QStringLiteral("Empty answers are left out")));

    // Image answers win over the kind of poll: a quiz with image answers is held to 36 characters,
    // not 80.
    const qint64 answerLimit = poll.imageOptions ? imageAnswerLimit : quiz ? quizAnswerLimit : pollAnswerLimit;
    // Answers are numbered by their place in the cleaned list, counted from 1.
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const qint64 length = graphemeCount(clean[i]);
        if (length > answerLimit)
            out.append(issue(IssueSeverity::error, QStringLiteral("poll.option_too_long"), QStringLiteral("poll"),
                QStringLiteral("Answer ") + number(i + 1) + QStringLiteral(" is ") + number(length) + u'/'
                    + number(answerLimit) + QStringLiteral(" characters for ") + network));
    }

    if (quiz) {
        // The index belongs to the unfiltered options, so it must be tested against `poll.options`
        // and not `clean`. The presence and range tests come first because the lookup relies on
        // them, and the cast to the list's index type is made only once the value is known to fit.
        const auto& index = poll.correctIndex;
        // Blank is judged as `cleanOptions` judges it, so the correct answer is always one that is shown.
        const bool marked = index && *index >= 0 && *index < poll.options.size()
            && !poll.options[static_cast<qsizetype>(*index)].trimmed().isEmpty();
        if (!marked)
            out.append(issue(IssueSeverity::error, QStringLiteral("poll.no_correct"), QStringLiteral("poll"),
                QStringLiteral("Mark the correct answer of the quiz")));
        // A missing explanation is measured as an empty text. The count is taken in the same
        // expression that creates the temporary string, while that string still exists.
        const qint64 explanation = graphemeCount(trimmedView(poll.explanation.value_or(QString())));
        if (explanation > explanationLimit)
            out.append(issue(IssueSeverity::error, QStringLiteral("poll.explanation_too_long"), QStringLiteral("poll"),
                QStringLiteral("The explanation is ") + number(explanation) + u'/' + number(explanationLimit)
                    + QStringLiteral(" characters for ") + network));
    }

    // Images are matched against the cleaned answers: four options with one blank need three
    // images. The count covers the variant's whole media, not one group.
    if (poll.imageOptions) {
        const auto images = std::count_if(
            variant.media.begin(), variant.media.end(), [](const MediaAttachment& m) { return m.isImage(); });
        if (images != clean.size())
            out.append(issue(IssueSeverity::error, QStringLiteral("poll.image_count"), QStringLiteral("poll"),
                QStringLiteral("An image poll needs one image per answer (") + number(images) + QStringLiteral(" image")
                    + (images == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(", ") + number(clean.size())
                    + QStringLiteral(" answers)")));
    }
    return out;
}

// Reports each part or text over the limit, and leaves out variants whose text is not posted as
// plain text under this limit. The order of the early returns does not matter, as none of them
// adds an issue.
void checkTextLength(const PostVariant& variant, const PlatformDescriptor& descriptor, ValidationIssues& out)
{
    const TextRules& rules = descriptor.text;
    if (!rules.limit)
        return;
    // A network that cuts a post into sections of text and media checks each section when it posts it.
    if (variant.hasParagraphMedia() && descriptor.media.paragraphMediaStyle == ParagraphMediaStyle::sections
        && rules.supportsThreads)
        return;
    // An article is exempt only where the descriptor names an article option; elsewhere its text
    // is measured like that of a normal post.
    if (variant.article && descriptor.articleOptionKey)
        return;
    // A single thread part does not make a thread: `variant.text` is measured then and the part is
    // ignored.
    const bool thread = variant.threadParts.size() >= 2;
    const QStringList parts = thread ? variant.threadParts : QStringList { variant.text };
    // The counts are read by the same index as the parts, so there must be one count per part, in
    // the same order.
    const QList<qint64> counts = TextCounter::counts(parts, rules);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qint64 count = counts[i];
        // Text exactly at the limit passes. With a limit of 280, a count of 281 gives "281/280
        // characters".
        if (count <= *rules.limit)
            continue;
        const QString figures
            = number(count) + u'/' + number(*rules.limit) + QStringLiteral(" characters for ") + descriptor.name;
        // The explicit `QString` gives both branches of the conditional one type, even where Qt's
        // string builder makes `+` yield a different type per expression.
        out.append(issue(IssueSeverity::error, QStringLiteral("text.too_long"), QStringLiteral("text"),
            thread ? QString(QStringLiteral("Part ") + number(i + 1) + QStringLiteral(" is ") + figures)
                   : QString(QStringLiteral("Text is ") + figures)));
    }
}

void checkVisualMedia(const PostVariant& variant, const PlatformDescriptor& descriptor, ValidationIssues& out)
{
    const MediaRules& rules = descriptor.media;
    const QString& network = descriptor.name;
    const MediaList& media = variant.media;
    // A network that takes sound but no visuals does not stop here. Its photos go on to the counts
    // below, where one photo against a limit of 0 is an error, not this warning.
    if (rules.maxImages < 1 && rules.maxVideos < 1 && rules.maxAudios < 1) {
        if (std::any_of(media.begin(), media.end(), isVisual))
            out.append(issue(IssueSeverity::warning, QStringLiteral("media.unsupported"), QStringLiteral("media"),
                network + QStringLiteral(" does not take media; it will be dropped")));
        return;
    }

    // An article carries its media inside the document, not as the attachments of a post.
    const QList<MediaList> groups = variant.article ? QList<MediaList> {} : variant.mediaGroups();
    // As for sound files, the suffix appears only when the variant makes several posts.
    const QString suffix = groups.size() > 1 ? QStringLiteral(" in one post") : QString();
    for (const MediaList& group : groups) {
        qint64 photos = 0;
        qint64 videos = 0;
        for (const MediaAttachment& m : group) {
            photos += m.isImage() ? 1 : 0;
            videos += m.isVideo() ? 1 : 0;
        }
        if (photos > rules.maxImages)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.too_many_images"), QStringLiteral("media"),
                number(photos) + QStringLiteral(" images") + suffix + QStringLiteral("; ") + network
                    + QStringLiteral(" allows ") + number(rules.maxImages)));
        if (videos > rules.maxVideos)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.too_many_videos"), QStringLiteral("media"),
                number(videos) + QStringLiteral(" videos") + suffix + QStringLiteral("; ") + network
                    + QStringLiteral(" allows ") + number(rules.maxVideos)));
        // The joint limit can be broken while both single limits hold: with 4 images, 1 video and
        // 4 items allowed, four photos and a video make 5. Sound files are not part of this sum.
        if (rules.maxItems && photos + videos > *rules.maxItems)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.too_many"), QStringLiteral("media"),
                number(photos + videos) + QStringLiteral(" photos and videos") + suffix + QStringLiteral("; ") + network
                    + QStringLiteral(" allows ") + number(*rules.maxItems)));
        if (photos >= 1 && videos >= 1 && !rules.mixesImagesAndVideos)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.mixed"), QStringLiteral("media"),
                network + QStringLiteral(" cannot mix images and video in one post")));
    }

    // These loops run over the whole media, so the files of an article are checked for size and
    // type even though its counts were skipped above.
    for (const MediaAttachment& m : media) {
        if (!m.isImage())
            continue;
        if (rules.imageMaxBytes && m.sizeBytes > *rules.imageMaxBytes)
            out.append(issue(IssueSeverity::error, QStringLiteral("media.image_too_large"), QStringLiteral("media"),
                fileLabel(m) + QStringLiteral(" is ") + megabytes(m.sizeBytes) + QStringLiteral("; limit ")
                    + megabytes(*rules.imageMaxBytes)));
        if (!rules.imageTypes.contains(m.mimeType))
            out.append(issue(IssueSeverity::error, QStringLiteral("media.image_type"), QStringLiteral("media"),
                m.mimeType + QStringLiteral(" is not accepted by ") + network));
    }

    // A second pass keeps the video issues after the image issues, whatever the order of the
    // attachments.
    for (const MediaAttachment& m : media) {
        if (!m.isVideo())
            continue;
        if (rules.videoMaxBytes && m.sizeBytes > *rules.videoMaxBytes) {
            // The size is over the limit, so the excess is positive and fits an unsigned 64-bit number.
            const auto over
                = static_cast<std::uint64_t>(m.sizeBytes) - static_cast<std::uint64_t>(*rules.videoMaxBytes);
            // `over` is unsigned and so selects the unsigned `megabytes` overload. A 12 MiB video
            // against a 10 MiB limit reads "12.0 MB, 2.0 MB over the 10.0 MB limit".
            out.append(issue(IssueSeverity::error, QStringLiteral("media.video_too_large"), QStringLiteral("media"),
                videoLabel(m) + QStringLiteral(" is ") + megabytes(m.sizeBytes) + QStringLiteral(", ") + megabytes(over)
                    + QStringLiteral(" over the ") + megabytes(*rules.videoMaxBytes) + QStringLiteral(" limit for ")
                    + network));
        }
        // The comparison is made in milliseconds, so even a fraction of a second over the limit
        // counts. The limit is widened to 64 bits before the multiplication to keep it from
        // overflowing. A video of unknown length is not judged.
        if (rules.videoMaxSeconds && m.durationMs && *m.durationMs > qint64(*rules.videoMaxSeconds) * 1000) {
            // Rounding up keeps the message consistent with the finding: 60,400 ms against 60 s
            // becomes 61 s and reads "1:01 long, 1 s over the 1:00 limit". Rounding down would
            // show an excess of "0 s".
            const qint64 length = ceilSeconds(*m.durationMs);
            const qint64 limit = *rules.videoMaxSeconds;
            out.append(issue(IssueSeverity::error, QStringLiteral("media.video_too_long"), QStringLiteral("media"),
                videoLabel(m) + QStringLiteral(" is ") + clock(length) + QStringLiteral(" long, ")
                    + clock(length - limit) + QStringLiteral(" over the ") + clock(limit)
                    + QStringLiteral(" limit for ") + network));
        }
        if (!rules.videoTypes.contains(m.mimeType))
            out.append(issue(IssueSeverity::error, QStringLiteral("media.video_type"), QStringLiteral("media"),
                m.mimeType + QStringLiteral(" is not accepted by ") + network));
    }
}

} // namespace

// Issues come back in the order of the checks, not sorted by severity, and an empty list means
// none of the checks found anything. `tier` matters only for the thread check at the end.
ValidationIssues RulesValidator::validate(
    const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier)
{
    const TextRules& text = descriptor.text;
    const MediaRules& mediaRules = descriptor.media;
    const QString& network = descriptor.name;
    const MediaList& media = variant.media;
    ValidationIssues out;

    checkTextLength(variant, descriptor, out);

    // An absent value and one of white space alone are treated the same, for the title as for the
    // link.
    const auto blank = [](const std::optional<QString>& s) { return !s || isBlank(*s); };
    // A title or a link alone is enough to make a post. A poll is not looked at here, so its
    // missing question is reported separately by `validatePoll`.
    if (isBlank(variant.text) && media.isEmpty() && blank(variant.title) && blank(variant.link))
        out.append(issue(IssueSeverity::error, QStringLiteral("post.empty"), QStringLiteral("text"),
            QStringLiteral("Nothing to post")));

    if (text.requiresTitle && blank(variant.title))
        out.append(issue(IssueSeverity::error, QStringLiteral("title.required"), QStringLiteral("title"),
            network + QStringLiteral(" posts need a title")));

    // Measured in UTF-16 code units, unlike poll answers: an emoji outside the basic plane counts
    // as 2.
    if (text.titleLimit && variant.title && variant.title->size() > *text.titleLimit)
        out.append(issue(IssueSeverity::error, QStringLiteral("title.too_long"), QStringLiteral("title"),
            QStringLiteral("Title is ") + number(variant.title->size()) + u'/' + number(*text.titleLimit)
                + QStringLiteral(" characters")));

    // Where the network has a tag field, the variant's tags are counted and hashtags typed in the
    // text are not; elsewhere it is the other way round.
    if (text.maxHashtags) {
        const qint64 hashtags = text.hasTagField ? variant.tags.size() : TextEntities::hashtags(variant.text).size();
        if (hashtags > *text.maxHashtags)
            out.append(issue(IssueSeverity::warning, QStringLiteral("hashtags.too_many"), QStringLiteral("text"),
                number(hashtags) + QStringLiteral(" hashtags; ") + network + QStringLiteral(" allows ")
                    + number(*text.maxHashtags)));
    }

    // Any attachment satisfies this, sound included; whether the network takes that kind is left
    // to the checks below.
    if (mediaRules.requiresMedia && media.isEmpty())
        out.append(issue(IssueSeverity::error, QStringLiteral("media.required"), QStringLiteral("media"),
            mediaRequiredMessage(mediaRules, network)));

    MediaList sounds;
    std::copy_if(
        media.begin(), media.end(), std::back_inserter(sounds), [](const MediaAttachment& m) { return m.isAudio(); });
    // The guard is needed because `validateAudio` would otherwise report unsupported sound for a
    // post that has none.
    if (!sounds.isEmpty())
        out.append(validateAudio(sounds, variant, descriptor));

    checkVisualMedia(variant, descriptor, out);

    // One hint covers the whole variant, however many files lack the text. Sound files are exempt,
    // and an empty alt text counts as missing.
    if (mediaRules.supportsAltText && std::any_of(media.begin(), media.end(), [](const MediaAttachment& m) {
            return isVisual(m) && (!m.altText || m.altText->isEmpty());
        }))
        out.append(issue(IssueSeverity::info, QStringLiteral("media.no_alt"), QStringLiteral("media"),
            QStringLiteral("Add alt text for accessibility")));

    // A poll is checked only where the descriptor has poll rules; without them it passes this
    // point unreported.
    if (variant.poll && descriptor.pollRules)
        out.append(validatePoll(*variant.poll, variant, network));

    // Two parts is the same threshold that `checkTextLength` uses, so a single part is not called
    // a thread here either.
    if (tier == PlatformTier::handoff && variant.threadParts.size() >= 2)
        out.append(issue(IssueSeverity::warning, QStringLiteral("thread.handoff"), QStringLiteral("text"),
            QStringLiteral("Threads cannot be handed off; only the first part will be prefilled")));

    return out;
}

} // namespace pelmora
