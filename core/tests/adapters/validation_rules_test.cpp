/*
 * Exercises validateRules with hand-built rows instead of a platform's own rule list. The helpers
 * build attachments and rows, and found() runs the rows against one post and flattens each issue
 * into a "code message field" string, so a whole run is compared as an ordered list. The
 * table-driven tests probe single checks on both sides of their limits. The others cover how rows
 * combine: tier, placement, configuration and the order in which findings come out.
 */
#include "adapters/validation_rules.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Leaves fileName unset, which is why messages built from {name} show the id ("m1") unless a test
// gives the item a file name. An alt of nullopt means no description at all.
MediaAttachment attachment(QString id, QString mimeType, std::optional<QString> alt = std::nullopt)
{
    MediaAttachment item;
    item.id = std::move(id);
    item.mimeType = std::move(mimeType);
    item.altText = std::move(alt);
    return item;
}

// An issue without a field still gets the separating space, so its string ends in a blank, as in
// "code m1 ". Severity is not part of the string. The descriptor is a default one, so a row tested
// here can depend only on the post, the tier and the config.
QStringList found(const QList<ValidationRule>& rules, const PostVariant& variant,
    PlatformTier tier = PlatformTier::openApi, Json config = Json::object())
{
    ConnectedAccount account;
    account.tier = tier;
    account.config = std::move(config);
    const PlatformDescriptor descriptor;
    QStringList out;
    for (const ValidationIssue& i : validateRules(rules, { variant, account, descriptor }, {}))
        out.append(i.code + u' ' + i.message + u' ' + i.field.value_or(QString()));
    return out;
}

// Sets no tiers, placement or visibility, so a test that needs one of them assigns it afterwards.
// The field "f" is the last word in the expected strings.
ValidationRule row(RuleCheck check, QString code, QString sentence, std::int64_t limit = 0)
{
    return ValidationRule { .check = check,
        .code = std::move(code),
        .sentence = std::move(sentence),
        .field = QStringLiteral("f"),
        .limit = limit };
}

TEST(ValidationRules, EachKindFindsWhatItNamesWithItsFigures)
{
    // The figures sit right beside the limits used below: an alt text of 4 characters, a video of
    // 10 bytes and 500 ms. Only m1 has an alt text and only m2 has a file name.
    PostVariant two;
    two.media = { attachment(QStringLiteral("m1"), QStringLiteral("image/png"), QStringLiteral("abcd")),
        attachment(QStringLiteral("m2"), QStringLiteral("video/mp4")) };
    two.media[1].fileName = QStringLiteral("clip.mp4");
    two.media[1].sizeBytes = 10;
    two.media[1].durationMs = 500;
    // Has parts but no media, so it serves both as the match for the thread check and as the miss
    // for the media check.
    PostVariant thread;
    thread.threadParts = { QStringLiteral("a"), QStringLiteral("b") };
    thread.visibility = Visibility::unlisted;

    struct Case {
        const char* what;
        ValidationRule rule;
        PostVariant variant;
        QStringList issues;
    };
    // Maximum checks fire strictly above the limit: 2 files break a limit of 1 but not of 2. The
    // eachVideoBytes and eachVideoMs rows are minimums: 10 bytes fall short of 11, and the picture
    // is not reported. The thread row shows that a placeholder its check has no figure for stays
    // in the sentence as written.
    const QList<Case> cases = {
        { "too many", row(RuleCheck::mediaCount, QStringLiteral("c"), QStringLiteral("{count} over {limit}"), 1), two,
            { QStringLiteral("c 2 over 1 f") } },
        { "count at the limit", row(RuleCheck::mediaCount, QStringLiteral("c"), QStringLiteral("x"), 2), two, {} },
        { "some alt", row(RuleCheck::anyAltText, QStringLiteral("a"), QStringLiteral("over {limit}"), 3), two,
            { QStringLiteral("a over 3 f") } },
        { "alt at the limit", row(RuleCheck::anyAltText, QStringLiteral("a"), QStringLiteral("x"), 4), two, {} },
        { "each alt", row(RuleCheck::eachAltText, QStringLiteral("e"), QStringLiteral("{name} {length}/{limit}"), 3),
            two, { QStringLiteral("e m1 4/3 f") } },
        { "small video", row(RuleCheck::eachVideoBytes, QStringLiteral("s"), QStringLiteral("{name} < {limit}"), 11),
            two, { QStringLiteral("s clip.mp4 < 11 f") } },
        { "short video", row(RuleCheck::eachVideoMs, QStringLiteral("t"), QStringLiteral("{name}"), 501), two,
            { QStringLiteral("t clip.mp4 f") } },
        { "thread", row(RuleCheck::thread, QStringLiteral("th"), QStringLiteral("no {count}")), thread,
            { QStringLiteral("th no {count} f") } },
        { "not a thread", row(RuleCheck::thread, QStringLiteral("th"), QStringLiteral("x")), two, {} },
        { "media", row(RuleCheck::media, QStringLiteral("md"), QStringLiteral("files")), two,
            { QStringLiteral("md files f") } },
        { "no media", row(RuleCheck::media, QStringLiteral("md"), QStringLiteral("files")), thread, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(found({ c.rule }, c.variant), c.issues) << c.what;
}

TEST(ValidationRules, VisibilityAndMissingSettings)
{
    // The visibility check fires when the post's value equals the row's, so a new post passes and
    // an unlisted one does not.
    ValidationRule unlisted = row(RuleCheck::visibility, QStringLiteral("v"), QStringLiteral("no unlisted"));
    unlisted.visibility = Visibility::unlisted;
    PostVariant post;
    EXPECT_EQ(found({ unlisted }, post), QStringList {});
    post.visibility = Visibility::unlisted;
    EXPECT_EQ(found({ unlisted }, post), QStringList { QStringLiteral("v no unlisted f") });
    // The reverse kind of check: it fires for a value other than public, here unlisted.
    const ValidationRule publicOnly = row(RuleCheck::notPublic, QStringLiteral("p"), QStringLiteral("always public"));
    EXPECT_EQ(found({ publicOnly }, post), QStringList { QStringLiteral("p always public f") });
    post.visibility = Visibility::public_;
    EXPECT_EQ(found({ publicOnly }, post), QStringList {});

    // The keys are alternatives. With neither present there is one finding, not one per key, and
    // "b" alone is enough to satisfy the row although "a" is missing.
    ValidationRule settings = row(RuleCheck::missingConfig, QStringLiteral("k"), QStringLiteral("reconnect"));
    settings.configKeys = { QStringLiteral("a"), QStringLiteral("b") };
    EXPECT_EQ(found({ settings }, post), QStringList { QStringLiteral("k reconnect f") });
    EXPECT_EQ(found({ settings }, post, PlatformTier::openApi, Json { { "b", "set" } }), QStringList {});
}

TEST(ValidationRules, RowsRunInOrderForTheirTiersAndEachFilesFindingsStayTogether)
{
    PostVariant post;
    // Neither video gets a size, and the expected list still has both under the minimum of 1 byte.
    post.media = { attachment(QStringLiteral("m1"), QStringLiteral("video/mp4"), QStringLiteral("long")),
        attachment(QStringLiteral("m2"), QStringLiteral("video/mp4"), QStringLiteral("long")) };
    ValidationRule handoffOnly = row(RuleCheck::media, QStringLiteral("h"), QStringLiteral("share"));
    handoffOnly.tiers = { PlatformTier::handoff };
    // A row may carry a function instead of a check. Its issue has no field, hence the trailing
    // space in "code m1 ".
    ValidationRule code { .run = [](const ValidationScene& scene, ValidationIssues& issues) {
        issues.append({ IssueSeverity::info, QStringLiteral("code"), scene.variant.media.first().id, {} });
    } };
    // This function is called once per attachment and takes its place among the built-in per-file
    // checks.
    ValidationRule eachItem { .check = RuleCheck::eachAttachment,
        .eachItem = [](const ValidationScene&, const MediaAttachment& item, ValidationIssues& issues) {
            issues.append({ IssueSeverity::info, QStringLiteral("item"), item.id, {} });
        } };
    // Three neighbouring per-file rows form a group that runs file by file: item, alt and small
    // for m1, then the same three for m2. The count row looks at the whole post, so it comes after
    // the group.
    const QList<ValidationRule> rules = { handoffOnly, code, eachItem,
        row(RuleCheck::eachAltText, QStringLiteral("alt"), QStringLiteral("{name}"), 1),
        row(RuleCheck::eachVideoBytes, QStringLiteral("small"), QStringLiteral("{name}"), 1),
        row(RuleCheck::mediaCount, QStringLiteral("count"), QStringLiteral("{count}"), 1) };
    EXPECT_EQ(found(rules, post),
        (QStringList { QStringLiteral("code m1 "), QStringLiteral("item m1 "), QStringLiteral("alt m1 f"),
            QStringLiteral("small m1 f"), QStringLiteral("item m2 "), QStringLiteral("alt m2 f"),
            QStringLiteral("small m2 f"), QStringLiteral("count 2 f") }));
    // The hand-off row stands first in the list, so it leads the findings once its tier matches;
    // the run above, at openApi, skipped it.
    EXPECT_EQ(found(rules, post, PlatformTier::handoff).first(), QStringLiteral("h share f"));
}

TEST(ValidationRules, LargeAndLongVideosAndBlankText)
{
    // m1 is exactly 100 bytes and m2 one more, while the largest file, m3, is a picture. Only m1
    // has a duration, so m2 must not be reported as too long.
    PostVariant post;
    post.text = QStringLiteral(" \n ");
    post.media = { attachment(QStringLiteral("m1"), QStringLiteral("video/mp4")),
        attachment(QStringLiteral("m2"), QStringLiteral("video/mp4")),
        attachment(QStringLiteral("m3"), QStringLiteral("image/png")) };
    post.media[0].sizeBytes = 100;
    post.media[0].durationMs = 2000;
    post.media[1].sizeBytes = 101;
    post.media[2].sizeBytes = 500;
    PostVariant written = post;
    written.text = QStringLiteral(" words ");

    struct Case {
        const char* what;
        ValidationRule rule;
        PostVariant variant;
        QStringList issues;
    };
    // The limit itself is allowed: 100 bytes pass a limit of 100 and 101 do not, and 2000 ms pass
    // 2000 but not 1999. Text made only of spaces and line breaks counts as no text.
    const QList<Case> cases = {
        { "over the size",
            row(RuleCheck::eachVideoOverBytes, QStringLiteral("b"), QStringLiteral("{name} > {limit}"), 100), post,
            { QStringLiteral("b m2 > 100 f") } },
        { "a picture over the size", row(RuleCheck::eachVideoOverBytes, QStringLiteral("b"), QStringLiteral("x"), 400),
            post, {} },
        { "over the length", row(RuleCheck::eachVideoOverMs, QStringLiteral("l"), QStringLiteral("{name}"), 1999), post,
            { QStringLiteral("l m1 f") } },
        { "at the length", row(RuleCheck::eachVideoOverMs, QStringLiteral("l"), QStringLiteral("x"), 2000), post, {} },
        { "blank text", row(RuleCheck::text, QStringLiteral("t"), QStringLiteral("paste")), post, {} },
        { "text", row(RuleCheck::text, QStringLiteral("t"), QStringLiteral("paste")), written,
            { QStringLiteral("t paste f") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(found({ c.rule }, c.variant), c.issues) << c.what;
}

TEST(ValidationRules, RowsOfAPlacementApplyToItsFormOnly)
{
    // One row per place and one without a placement, which applies in both.
    ValidationRule story = row(RuleCheck::media, QStringLiteral("story"), QStringLiteral("s"));
    story.placement = PostPlacement::story;
    ValidationRule feed = row(RuleCheck::media, QStringLiteral("feed"), QStringLiteral("f"));
    feed.placement = PostPlacement::feed;
    const ValidationRule both = row(RuleCheck::media, QStringLiteral("both"), QStringLiteral("b"));
    PostVariant post;
    post.media = { attachment(QStringLiteral("m1"), QStringLiteral("image/png")) };
    const QList<ValidationRule> rules = { story, feed, both };
    // A post that names no placement is treated as a feed post.
    EXPECT_EQ(found(rules, post), (QStringList { QStringLiteral("feed f f"), QStringLiteral("both b f") }));
    EXPECT_EQ(found(rules, asStory(post)), (QStringList { QStringLiteral("story s f"), QStringLiteral("both b f") }));
    // A form for both places is not a story: its feed rows hold.
    post.extra = extraWithPlacement(post.extra, PostPlacement::feedAndStory);
    EXPECT_EQ(found(rules, post), (QStringList { QStringLiteral("feed f f"), QStringLiteral("both b f") }));
}

} // namespace
} // namespace pelmora
