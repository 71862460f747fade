/*
 * Checks a post against Facebook's limits before publishing, adds links to captions, builds post
 * addresses and asks Graph how long a sign-in lasts. validate runs the shared rules first and then
 * the family's own checks, the free functions below, which append to or prune one list of
 * findings. Feed and story forms are checked separately, since a limit on one may not hold for the
 * other. Nothing is cached about an account: readSignIn works from the secrets it is given and
 * answers with nothing whenever it cannot get a clear reply.
 */
#include "adapters/facebook/facebook_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/facebook/facebook_family.h"
#include "adapters/failure_funnel.h"
#include "adapters/media_wording.h"
#include "auth/sign_in_policies.h"
#include "model/post_placement.h"
#include "text/rules_validator.h"
#include "text/url_detector.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// One video among the media is enough to give the whole post the longer holding limit in
// scheduleIssue; a post without media counts as no video.
bool isVideoPost(const PostVariant& variant)
{
    return std::any_of(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
}

} // namespace

const QStringList FacebookAdapter::requiredPermissions = { QStringLiteral("pages_show_list"),
    QStringLiteral("pages_read_engagement"), QStringLiteral("pages_manage_posts") };
// Holds each of the required permissions plus one more. Keep the required ones in here, or a
// sign-in with the defaults would lack what connecting checks for.
const QStringList FacebookAdapter::defaultPermissions
    = { QStringLiteral("pages_show_list"), QStringLiteral("pages_read_engagement"),
          QStringLiteral("pages_manage_posts"), QStringLiteral("business_management") };

// validate tests the same tier before it looks at a story placement, so the two conditions have to
// change together.
bool FacebookAdapter::supportsStories(const ConnectedAccount& account) const
{
    return account.tier == PlatformTier::byokApi;
}

QString FacebookAdapter::postAddress(const QString& id) const
{
    // A two-part id is split into owner and post: "12_34" becomes /12/posts/34. An id with no
    // underscore, or with more than one, goes into the path whole.
    const QStringList parts = id.split(u'_');
    if (parts.size() == 2)
        return FacebookEndpoints::web(m_hosts, u'/' + parts[0] + QStringLiteral("/posts/") + parts[1]);
    return FacebookEndpoints::web(m_hosts, u'/' + id);
}

// ---- links ----

bool FacebookAdapter::textHasLink(const QString& text, const QString& link)
{
    // The link is compared as given, so callers trim it first. An empty link counts as held by
    // every text, which is why withLink tests for emptiness itself.
    if (text.contains(link))
        return true;
    const auto found = UrlDetector::find(text);
    return std::any_of(found.cbegin(), found.cend(), [&](const UrlMatch& m) { return m.normalized() == link; });
}

QString FacebookAdapter::withLink(const QString& text, const std::optional<QString>& link)
{
    const QString trimmed = link.value_or(QString()).trimmed();
    // Without a link to add, the text comes back untouched, including its outer blanks. A blank
    // text is replaced by the link alone, so that the caption does not start with empty lines.
    if (trimmed.isEmpty() || textHasLink(text, trimmed))
        return text;
    return text.trimmed().isEmpty() ? trimmed : text + QStringLiteral("\n\n") + trimmed;
}

// ---- validation ----

std::optional<ValidationIssue> FacebookAdapter::scheduleIssue(const DateTime& at, bool video, const DateTime& now)
{
    // A time that is now or past needs no holding, so it raises no finding here.
    if (!(at > now))
        return std::nullopt;
    // Exactly 900 seconds ahead passes; 899 is too soon. The maximum below is inclusive too: a
    // photo post exactly 2'592'000 seconds (30 days) ahead passes, while a video may go to
    // 15'552'000 seconds (180 days).
    if (at < now.add(holdMargin))
        return issueOf(IssueSeverity::error, "schedule.too_soon",
            QStringLiteral("Facebook can hold a post only when it is at least 15 minutes ahead (Facebook's minimum is "
                           "10); PELMORA schedules this one itself."),
            "scheduledAt");
    if (at > now.add(video ? holdVideoMaximum : holdPostMaximum))
        return issueOf(IssueSeverity::error, "schedule.too_far",
            QStringLiteral("Facebook holds ")
                + (video ? QStringLiteral("videos up to 6 months") : QStringLiteral("posts up to 30 days"))
                + QStringLiteral(" ahead; PELMORA schedules this one itself."),
            "scheduledAt");
    return std::nullopt;
}

ValidationIssues FacebookAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    // Built once and shared by all calls; default hosts do, because only the rules are taken from
    // the family.
    static const QList<ValidationRule> rules = facebookFamily(FacebookHosts {}).rules;
    const PlatformDescriptor& d = descriptor();
    const DateTime now = m_clock();
    const auto check = [&](const PostVariant& form) {
        // The shared findings are made first and handed on, so that facebookStoryFindings has them
        // to remove.
        return validateRules(rules, { form, account, d, now }, RulesValidator::validate(form, d, account.tier));
    };
    // Accounts of other tiers are checked as a feed post, whatever placement the variant asks for.
    const PostPlacement placement = account.tier == PlatformTier::byokApi ? placementOf(variant) : PostPlacement::feed;
    if (placement == PostPlacement::feed)
        return check(asFeed(variant));
    ValidationIssues issues = validatePlacements(variant, check);
    // Said once for the post, after both forms' findings.
    if (variant.scheduledAt)
        issues.append(issueOf(IssueSeverity::error, "schedule.story",
            QStringLiteral("Facebook cannot hold a story until later; PELMORA publishes this one itself at its time."),
            "scheduledAt"));
    return issues;
}

void facebookLinkInCaption(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const QString link = variant.link.value_or(QString()).trimmed();
    // Tests the link just as withLink does, so the notice appears when withLink would change the
    // caption and not otherwise.
    if (!variant.media.isEmpty() && !link.isEmpty() && !FacebookAdapter::textHasLink(variant.text, link))
        issues.append(issueOf(IssueSeverity::info, "link.in_caption",
            QStringLiteral("Photo and video posts cannot carry a link preview on Facebook; the link is added to the "
                           "text."),
            "link"));
}

void facebookSchedule(const ValidationScene& scene, ValidationIssues& issues)
{
    if (const auto& at = scene.variant.scheduledAt)
        if (auto scheduled = FacebookAdapter::scheduleIssue(*at, isVideoPost(scene.variant), scene.now))
            issues.append(*scheduled);
}

// Removes by code what the shared validator found, so it has to run after that. The story checks
// use codes of their own, which this list leaves alone.
void facebookStoryFindings(const ValidationScene&, ValidationIssues& issues)
{
    static const QStringList dropped = { QStringLiteral("post.empty"), QStringLiteral("media.too_many_videos"),
        QStringLiteral("media.mixed"), QStringLiteral("media.video_too_long"), QStringLiteral("media.required") };
    issues.removeIf([](const ValidationIssue& found) { return dropped.contains(found.code); });
}

void facebookStoryMedia(const ValidationScene& scene, ValidationIssues& issues)
{
    if (scene.variant.media.isEmpty())
        issues.append(issueOf(IssueSeverity::error, "facebook.story_media",
            QStringLiteral("A Facebook story needs a photo or video"), "media"));
}

void facebookStoryPhotoBytes(const ValidationScene&, const MediaAttachment& m, ValidationIssues& issues)
{
    // The limit is 10 x 1024 x 1024 bytes; a photo of exactly that size passes.
    if (m.isImage() && m.sizeBytes > 10'485'760)
        issues.append(issueOf(IssueSeverity::error, "facebook.story_photo_too_large",
            mediaName(m) + QStringLiteral(" is larger than 10 MB, the limit for story photos"), "media"));
}

void facebookStoryVideoShape(const ValidationScene&, const MediaAttachment& m, ValidationIssues& issues)
{
    // 9:16 is 0.5625. A 1080 x 1920 video matches exactly, and 1080 x 1350 gives 0.8 and a
    // warning. Videos of unknown size are skipped, and the lower bound of 1 keeps the division
    // away from zero.
    if (m.isVideo() && m.width && m.height && *m.width >= 1 && *m.height >= 1
        && std::abs(static_cast<double>(*m.width) / static_cast<double>(*m.height) - 0.5625) > 0.02)
        issues.append(issueOf(IssueSeverity::warning, "facebook.story_ratio",
            QStringLiteral("Facebook story videos should be 9:16 (vertical)"), "media"));
}

// ---- hand-off ----

// ---- sign-in lifetime ----

QCoro::Task<std::optional<SignInServerRead>> FacebookAdapter::readSignIn(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString token = secrets.value(QStringLiteral("access_token"));
    const QString secret = secrets.value(QStringLiteral("app_secret"));
    const QString appId = account.configString(QStringLiteral("app_id"));
    if (account.tier != PlatformTier::byokApi || token.isEmpty() || secret.isEmpty() || appId.isEmpty())
        co_return std::nullopt;
    // The token under inspection goes in as input_token, while the call itself is authorised by
    // the app, as id and secret joined with a bar.
    const QUrl url = FacebookEndpoints::graph(m_hosts, QStringLiteral("debug_token"),
        { { QStringLiteral("input_token"), token }, { QStringLiteral("access_token"), appId + u'|' + secret } });
    // Token and secret stay empty because getSigned sends the address as it is, with its own
    // credentials.
    FacebookGraph app(context, m_hosts, QString(), std::nullopt);
    std::optional<PelmoraResponse> response;
    // A thrown failure is logged by type alone and leaves response empty; a refusal by status does
    // not throw and is caught by the next check.
    if (const auto failure
        = co_await bestEffort([&]() -> QCoro::Task<void> { response = co_await app.getSigned(url, false); }))
        context.log().debug(QStringLiteral("Facebook debug_token failed (") + failureTypeName(failure) + u')');
    if (!response || !JsonApi::succeeded(*response))
        co_return std::nullopt;
    const Json body = response->jsonMap();
    const Json* data = answer::member(body, "data");
    if (!data || !data->is_object())
        co_return std::nullopt;
    SignInServerRead read;
    read.readAt = m_clock();
    // Graph counts in seconds, so 1'700'000'000 becomes 1'700'000'000'000'000 microseconds. Zero
    // or a missing value leaves the expiry unset.
    if (const auto at = answer::graphInteger(answer::member(*data, "expires_at")); at && *at > 0)
        read.expiresAt = DateTime::fromMicrosecondsSinceEpoch(*at * 1'000'000, true);
    // Only an explicit false marks the sign-in invalid; an answer without the flag counts as
    // valid.
    read.isValid = answer::flag(*data, "is_valid") != std::optional<bool>(false);
    co_return read;
}

} // namespace pelmora
