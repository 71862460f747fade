/*
 * Runs a list of rule rows over a post and gathers the issues they find. validateWithRules takes
 * the descriptor's issues first and passes them to validateRules, which appends to them. Rows
 * about the whole post go to checkPost one at a time, while neighbouring rows about attachments
 * are taken as a group and run in full for one attachment before the next. Either way appliesTo
 * first filters a row by account tier and placement.
 */
#include "adapters/validation_rules.h"

#include "adapters/failure_funnel.h"
#include "text/rules_validator.h"

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

// Decides which of the two switches handles a row. A new attachment check has to be listed here
// and in checkAttachment: left out here, it would reach checkPost, whose default case reports
// nothing.
bool looksAtEachAttachment(RuleCheck check)
{
    return check == RuleCheck::eachAltText || check == RuleCheck::eachVideoBytes || check == RuleCheck::eachVideoMs
        || check == RuleCheck::eachVideoOverBytes || check == RuleCheck::eachVideoOverMs
        || check == RuleCheck::eachAttachment;
}

bool appliesTo(const ValidationRule& rule, const ValidationScene& scene)
{
    if (!rule.tiers.isEmpty() && !rule.tiers.contains(scene.account.tier))
        return false;
    if (!rule.placement)
        return true;
    const bool story = placementOf(scene.variant) == PostPlacement::story;
    // Only story or not story is compared, so a row for any placement other than story applies to
    // every post that is not a story.
    return story == (*rule.placement == PostPlacement::story);
}

void add(ValidationIssues& issues, const ValidationRule& rule, QString message)
{
    issues.append(ValidationIssue { rule.severity, rule.code, std::move(message), rule.field });
}

// Limits are inclusive in both directions: with a limit of 1000, a value of exactly 1000 raises no
// issue, 1001 breaks an upper limit and 999 a lower one.
void checkAttachment(
    const ValidationRule& rule, const ValidationScene& scene, const MediaAttachment& item, ValidationIssues& issues)
{
    const QString limit = QString::number(rule.limit);
    switch (rule.check) {
    case RuleCheck::eachAltText:
        // A missing alt text counts as length 0. The size is in UTF-16 code units, so an emoji
        // outside the basic plane counts as two.
        if (const qsizetype length = item.altText.value_or(QString()).size(); length > rule.limit)
            add(issues, rule,
                fillIn(rule.sentence,
                    { { u"name", attachmentName(item) }, { u"length", QString::number(length) },
                        { u"limit", limit } }));
        return;
    case RuleCheck::eachVideoBytes:
        if (item.isVideo() && item.sizeBytes < rule.limit)
            add(issues, rule, fillIn(rule.sentence, { { u"name", attachmentName(item) }, { u"limit", limit } }));
        return;
    case RuleCheck::eachVideoMs:
        // A video whose duration is unknown is passed over here and in the check for the longest
        // duration, rather than treated as 0 milliseconds.
        if (item.isVideo() && item.durationMs && *item.durationMs < rule.limit)
            add(issues, rule, fillIn(rule.sentence, { { u"name", attachmentName(item) }, { u"limit", limit } }));
        return;
    case RuleCheck::eachVideoOverBytes:
        if (item.isVideo() && item.sizeBytes > rule.limit)
            add(issues, rule, fillIn(rule.sentence, { { u"name", attachmentName(item) }, { u"limit", limit } }));
        return;
    case RuleCheck::eachVideoOverMs:
        if (item.isVideo() && item.durationMs && *item.durationMs > rule.limit)
            add(issues, rule, fillIn(rule.sentence, { { u"name", attachmentName(item) }, { u"limit", limit } }));
        return;
    case RuleCheck::eachAttachment:
        if (rule.eachItem)
            rule.eachItem(scene, item, issues);
        return;
    default:
        return;
    }
}

// One key with a value is enough for the settings to count as present. An empty key list counts as
// missing, since all_of is true for an empty range.
bool configMissing(const ValidationRule& rule, const ConnectedAccount& account)
{
    return std::all_of(rule.configKeys.cbegin(), rule.configKeys.cend(),
        [&](const QString& key) { return account.configString(key).isEmpty(); });
}

void checkPost(const ValidationRule& rule, const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const QString limit = QString::number(rule.limit);
    switch (rule.check) {
    case RuleCheck::mediaCount:
        if (variant.media.size() > rule.limit)
            add(issues, rule,
                fillIn(rule.sentence, { { u"count", QString::number(variant.media.size()) }, { u"limit", limit } }));
        return;
    case RuleCheck::anyAltText:
        // Stops at the first alt text that is too long, so several of them still give one issue,
        // and the sentence gets no attachment name.
        if (std::any_of(variant.media.cbegin(), variant.media.cend(),
                [&](const MediaAttachment& m) { return m.altText.value_or(QString()).size() > rule.limit; }))
            add(issues, rule, fillIn(rule.sentence, { { u"limit", limit } }));
        return;
    case RuleCheck::thread:
        if (variant.isThread())
            add(issues, rule, rule.sentence);
        return;
    case RuleCheck::visibility:
        if (rule.visibility && variant.visibility == *rule.visibility)
            add(issues, rule, rule.sentence);
        return;
    case RuleCheck::notPublic:
        if (variant.visibility != Visibility::public_)
            add(issues, rule, rule.sentence);
        return;
    case RuleCheck::media:
        if (!variant.media.isEmpty())
            add(issues, rule, rule.sentence);
        return;
    case RuleCheck::text:
        // Text made only of whitespace counts as blank.
        if (!variant.text.trimmed().isEmpty())
            add(issues, rule, rule.sentence);
        return;
    case RuleCheck::missingConfig:
        if (configMissing(rule, scene.account))
            add(issues, rule, rule.sentence);
        return;
    case RuleCheck::code:
        if (rule.run)
            rule.run(scene, issues);
        return;
    default:
        return;
    }
}

} // namespace

// For rows mediaCount, eachAltText, eachVideoBytes, thread and attachments A and B, the order is
// the count, A's alt text, A's bytes, B's alt text, B's bytes, then the thread check.
ValidationIssues validateRules(
    const QList<ValidationRule>& rules, const ValidationScene& scene, ValidationIssues issues)
{
    for (qsizetype i = 0; i < rules.size();) {
        if (!looksAtEachAttachment(rules[i].check)) {
            if (appliesTo(rules[i], scene))
                checkPost(rules[i], scene, issues);
            ++i;
            continue;
        }
        qsizetype end = i;
        // The group is formed by kind of check alone. A row that does not apply to this post stays
        // in it and is skipped below, so it does not split the findings of one attachment.
        while (end < rules.size() && looksAtEachAttachment(rules[end].check))
            ++end;
        for (const MediaAttachment& item : scene.variant.media)
            for (qsizetype r = i; r < end; ++r)
                if (appliesTo(rules[r], scene))
                    checkAttachment(rules[r], scene, item, issues);
        // The row at i is itself an attachment row, so end is at least i + 1 and the loop always
        // moves on.
        i = end;
    }
    return issues;
}

// The scene holds references to the post, account and descriptor, and lasts only for this call. A
// check must not keep it for later.
ValidationIssues validateWithRules(const QList<ValidationRule>& rules, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor, DateTime now, const PlatformAdapter* adapter)
{
    return validateRules(rules, { variant, account, descriptor, std::move(now), adapter },
        RulesValidator::validate(variant, descriptor, account.tier));
}

// Code and field are read as Latin-1, which suits plain identifiers; text with other characters
// belongs in the message, already a QString.
ValidationIssue issueOf(IssueSeverity severity, const char* code, QString message, const char* field)
{
    return ValidationIssue { severity, QString::fromLatin1(code), std::move(message), QString::fromLatin1(field) };
}

QString attachmentName(const MediaAttachment& item)
{
    // An empty file name is treated like a missing one, so a sentence never shows a blank name.
    return item.fileName && !item.fileName->isEmpty() ? *item.fileName : item.id;
}

} // namespace pelmora
