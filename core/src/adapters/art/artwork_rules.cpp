/*
 * Derives an artwork's title, description and files from a post variant, and checks that the post
 * can go to an art site. The checks append to a shared issue list and can run in two ways:
 * `artworkIssues` calls the two artwork checks directly, while `validateArtwork` hands the generic
 * findings and the rule table to `validateRules`. `artworkRejection` then turns the errors of such
 * a list into one publish error.
 */
#include "adapters/art/artwork_rules.h"

#include "text/rules_validator.h"
#include "text/white_space.h"

#include <algorithm>

namespace pelmora {

namespace {

/// The first `units` code units, one less when the cut would leave the first half of a surrogate pair.
QStringView headOf(QStringView text, qsizetype units)
{
    // Both bounds are tested before indexing, since the code reads the units on either side of the
    // cut. For "a" followed by an emoji of two units, a cut at 2 would split the emoji, so it
    // moves back to 1.
    if (units > 0 && units < text.size() && text[units - 1].isHighSurrogate() && text[units].isLowSurrogate())
        --units;
    return text.left(units);
}

bool usableArtwork(const MediaAttachment& file, const MediaRules& rules)
{
    // Any kind other than video is measured against the image limit.
    return mediaKindOf(file.mimeType) == MediaKind::video ? rules.maxVideos >= 1 : rules.maxImages >= 1;
}

} // namespace

QString artworkTitle(const PostVariant& variant, std::optional<qsizetype> max)
{
    QString title = trimmedText(variant.title.value_or(QString()));
    if (title.isEmpty()) {
        // Trimming comes before the search for the line end, so leading blank lines do not give an
        // empty title: "\n\nDawn\nmore" yields "Dawn".
        const QStringView text = trimmedView(variant.text);
        const qsizetype lineEnd = text.indexOf(u'\n');
        title = trimmedText(lineEnd < 0 ? text : text.left(lineEnd));
    }
    if (!max || title.size() <= *max)
        return title;
    // One unit is kept free for the ellipsis: with a limit of 10, a title of 12 units keeps at
    // most 9 plus "…". `qMax` stops the count from going negative when the limit is 0.
    return trimmedEndView(headOf(title, qMax<qsizetype>(*max - 1, 0))).toString() + QChar(0x2026);
}

QString artworkDescription(const PostVariant& variant)
{
    // A list with a single part does not count as a thread; the description then comes from
    // `text`.
    if (variant.threadParts.size() >= 2)
        return trimmedText(variant.threadParts.join(QStringLiteral("\n\n")));
    return trimmedText(variant.text);
}

MediaList artworkFiles(const PostVariant& variant)
{
    MediaList files;
    // A generated file still counts when it is derived from another one; only generated files
    // without a source are left out.
    for (const MediaAttachment& media : variant.media)
        if (!media.extras->generated || media.extras->derivedFrom)
            files.append(media);
    return files;
}

void artworkMarked(const ValidationScene& scene, ValidationIssues& issues)
{
    const QString& name = scene.descriptor.name;
    if (!scene.variant.artwork)
        issues.append(ValidationIssue {
            .severity = IssueSeverity::error,
            .code = QStringLiteral("art.not_artwork"),
            .message = name + QStringLiteral(" only receives artwork. Turn on Artwork for this post, or leave ") + name
                + QStringLiteral(" out."),
            .field = QStringLiteral("account"),
        });
}

void artworkMedia(const ValidationScene& scene, ValidationIssues& issues)
{
    const QString& name = scene.descriptor.name;
    const MediaRules& rules = scene.descriptor.media;
    const MediaList files = artworkFiles(scene.variant);
    // `any_of` is false for an empty list, so a post without files and a post with only unusable
    // kinds get the same error.
    const bool anyUsable = std::any_of(
        files.begin(), files.end(), [&](const MediaAttachment& file) { return usableArtwork(file, rules); });
    if (!anyUsable)
        issues.append(ValidationIssue {
            .severity = IssueSeverity::error,
            .code = QStringLiteral("art.media_required"),
            .message = rules.maxVideos >= 1 ? name + QStringLiteral(" needs at least one image or video.")
                                            : name + QStringLiteral(" needs at least one image."),
            .field = QStringLiteral("media"),
        });
}

void artworkSharedFindings(const ValidationScene&, ValidationIssues& issues)
{
    // Left in place, the generic finding could stand beside "art.media_required" and report the
    // same lack twice.
    issues.removeIf([](const ValidationIssue& issue) { return issue.code == u"media.required"; });
}

const QList<ValidationRule>& artworkRules()
{
    static const QList<ValidationRule> rules = {
        ValidationRule { .run = artworkSharedFindings },
        ValidationRule { .run = artworkMarked },
        ValidationRule { .run = artworkMedia },
    };
    return rules;
}

ValidationIssues artworkIssues(const PostVariant& variant, const PlatformDescriptor& descriptor)
{
    // The scene needs an account, but neither check reads it, so a blank one will do.
    ConnectedAccount account;
    ValidationIssues issues;
    artworkMarked({ variant, account, descriptor }, issues);
    artworkMedia({ variant, account, descriptor }, issues);
    return issues;
}

ValidationIssues validateArtwork(const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier)
{
    ConnectedAccount account;
    // The tier is the only account detail known here; the rest keeps its defaults.
    account.tier = tier;
    return validateRules(
        artworkRules(), { variant, account, descriptor }, RulesValidator::validate(variant, descriptor, tier));
}

std::optional<PublishError> artworkRejection(const ValidationIssues& issues)
{
    QStringList messages;
    // Issues below error severity are skipped, so they alone do not block a post.
    for (const ValidationIssue& issue : issues)
        if (issue.severity == IssueSeverity::error)
            messages.append(issue.message);
    if (messages.isEmpty())
        return std::nullopt;
    return PublishError::of(PublishErrorKind::validation, messages.join(QStringLiteral("; ")), false);
}

} // namespace pelmora
