#pragma once

// A family's checks of a post as data: rows of the kinds families repeat (media count, alt text, threads,
// visibility, a tier with media, missing account settings, video size and length), walked in order after
// the descriptor's own rules, with the checks that are genuinely code named as functions between them.

#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "model/post_placement.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "util/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pelmora {

class PlatformAdapter;

/// What a family checks, with what it is given.
struct ValidationScene {
    const PostVariant& variant;
    const ConnectedAccount& account;
    /// The descriptor the account posts under.
    const PlatformDescriptor& descriptor;
    /// The moment of the check, for rules about a scheduled time; the families whose rules look at none
    /// leave it unset.
    DateTime now {};
    /// The adapter that checks, for what an account's settings mean to it (its subscription plan); the
    /// families whose rules ask nothing of it leave it unset.
    const PlatformAdapter* adapter = nullptr;
};

/// A check that is code: it appends what it finds. A family declares its checks in one line through the
/// function type (`PostCheckFunction familyTitle, familyLink;`) and defines each with the full signature.
using PostCheckFunction = void(const ValidationScene& scene, ValidationIssues& issues);
using ValidationCheck = PostCheckFunction*;
/// A check of one attachment that is code.
using AttachmentCheckFunction
    = void(const ValidationScene& scene, const MediaAttachment& item, ValidationIssues& issues);
using AttachmentCheck = AttachmentCheckFunction*;

/// What one row checks. In each sentence "{count}", "{limit}", "{name}" (the attachment's file name, else
/// its id) and "{length}" stand for the figures of the finding.
enum class RuleCheck {
    /// More attachments than `limit`: {count}, {limit}.
    mediaCount,
    /// Some alt text longer than `limit` UTF-16 code units: one issue for the post, {limit}.
    anyAltText,
    /// Each alt text longer than `limit` UTF-16 code units: {name}, {length}, {limit}.
    eachAltText,
    /// Each video of fewer than `limit` bytes: {name}.
    eachVideoBytes,
    /// Each video known to be shorter than `limit` milliseconds: {name}.
    eachVideoMs,
    /// Each video of more than `limit` bytes: {name}.
    eachVideoOverBytes,
    /// Each video known to be longer than `limit` milliseconds: {name}.
    eachVideoOverMs,
    /// `eachItem` decides for each attachment.
    eachAttachment,
    /// The post is a thread.
    thread,
    /// The post's visibility is `visibility`.
    visibility,
    /// The post's visibility is other than public.
    notPublic,
    /// The post carries media.
    media,
    /// The post's text is not blank.
    text,
    /// None of `configKeys` is set in the account's config.
    missingConfig,
    /// `run` decides.
    code,
};

/// One row of a family's checks. Consecutive rows that look at each attachment run attachment by
/// attachment, so that one file's findings stay together.
struct ValidationRule {
    RuleCheck check = RuleCheck::code;
    IssueSeverity severity = IssueSeverity::error;
    QString code {};
    QString sentence {};
    QString field {};
    std::int64_t limit = 0;
    std::optional<Visibility> visibility {};
    QStringList configKeys {};
    /// The tiers the row applies to; none: every tier.
    PlatformTiers tiers {};
    /// The form the row applies to: a story, or the feed (any form but a story); none: every form.
    std::optional<PostPlacement> placement {};
    ValidationCheck run = nullptr;
    AttachmentCheck eachItem = nullptr;
};

/// `issues` (the descriptor's own findings) with those of each row that applies, in row order.
ValidationIssues validateRules(
    const QList<ValidationRule>& rules, const ValidationScene& scene, ValidationIssues issues);
/// A post's issues on `account` under `descriptor`: the descriptor's own rules, then each row that applies,
/// checked at `now` by `adapter` (`ValidationScene`).
ValidationIssues validateWithRules(const QList<ValidationRule>& rules, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor, DateTime now = {},
    const PlatformAdapter* adapter = nullptr);

/// An issue a check that is code finds: its severity, code, sentence and field.
ValidationIssue issueOf(IssueSeverity severity, const char* code, QString message, const char* field);
/// The file name of an attachment, else its id: how a sentence names it.
QString attachmentName(const MediaAttachment& item);

} // namespace pelmora
