#include "adapters/dribbble/dribbble_family.h"

#include "adapters/answer_reader.h"
#include "adapters/art/artwork_handoff.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/family_pieces.h"
#include "adapters/validation_rules.h"

#include <chrono>
#include <functional>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

QSet<QString> imageTypes()
{
    return { QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif") };
}

PlatformDescriptor dribbbleDescription(const DribbbleHosts& hosts)
{
    using namespace std::chrono_literals;
    return PlatformDescriptor {
        .id = QStringLiteral("dribbble"),
        .name = QStringLiteral("Dribbble"),
        .iconKey = QStringLiteral("dribbble"),
        .homepage = dribbbleWebAddress(hosts),
        .tiers = { PlatformTier::handoff, PlatformTier::byokApi },
        .defaultTier = PlatformTier::handoff,
        .text = TextRules { .countingRule = CountingRule::utf16,
            .requiresTitle = true,
            .supportsTitle = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .maxHashtags = 12,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("A shot has a title, a description and up to 12 tags, each in its own field.") },
        .media = MediaRules { .maxImages = 10,
            .maxVideos = 1,
            .requiresMedia = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 10'485'760,
            .videoMaxBytes = 20'971'520,
            .imageTypes = imageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .notes = QStringLiteral("On the website: PNG, JPG or GIF images up to 10 MB and MOV or MP4 video up to "
                                    "20 MB, at least 1600 pixels wide recommended. Through the API: one image of "
                                    "exactly 800 x 600 or 400 x 300 pixels, up to 8 MB, no video."),
            .paragraphMediaStyle = ParagraphMediaStyle::none },
        .quotaRules = { QuotaRule { .id = QStringLiteral("dribbble.requests_per_day"),
            .limit = 1440,
            .window = 86'400s,
            .description
            = QStringLiteral("Dribbble allows 60 API requests a minute and 1,440 a day per user; a shot uses one."),
            .tier = PlatformTier::byokApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any Dribbble account for the hand-off. Posting through the API needs your own "
                                      "Dribbble app and an account that may upload shots (an approved Designer "
                                      "account or a team)."),
        .costNote
        = QStringLiteral("Free. The API allows 60 requests a minute and 1,440 a day, and Dribbble reviews every shot."),
        .docsPath = QStringLiteral("docs/platforms/dribbble.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .categories = { PlatformCategory::art },
    };
}

QList<ConnectSpec> dribbbleForms(const DribbbleHosts& hosts)
{
    const QString site = hosts.web.host();
    return {
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My Dribbble") } },
            .intro = QStringLiteral("No setup needed. PELMORA opens Dribbble's uploader, puts your description on the "
                                    "clipboard and lists the title and tags to copy; you add the images and press "
                                    "**Publish** yourself. With the PELMORA browser extension the uploader is filled "
                                    "in for you.") },
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("clientId"),
                    .label = QStringLiteral("Client ID"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = site + QStringLiteral("/account/applications > your app > \"Client ID\".") },
                ConnectField { .key = QStringLiteral("clientSecret"),
                    .label = QStringLiteral("Client Secret"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral(
                        "Same page, \"Client Secret\". PELMORA uses it once to sign in and does not keep it."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("redirectUri"),
                    .label = QStringLiteral("Redirect URI (advanced)"),
                    .kind = FieldKind::url,
                    .help = QStringLiteral("Leave empty: PELMORA uses http://127.0.0.1:52771/callback. Only if your "
                                           "app's Callback URL is http://localhost:52771/callback, enter that here."),
                    .placeholder = QStringLiteral("http://127.0.0.1:52771/callback") },
            },
            .usesBrowser = true,
            .intro = QStringLiteral("**Create shots automatically.** Only for still images that can be 800 x 600 "
                                    "pixels: the API takes nothing else (no video, no larger images). You need your "
                                    "own (free) Dribbble app:\n\n1. Sign in to Dribbble and open <")
                + dribbbleWebAddress(hosts)
                + QStringLiteral("/account/applications/new>.\n"
                                 "2. Fill in a name (for example \"PELMORA for <your name>\"), a description and a "
                                 "website, and as **Callback URL** enter `http://127.0.0.1:52771/callback`. Register "
                                 "the application.\n"
                                 "3. Copy the **Client ID** and **Client Secret** into the fields below and click "
                                 "Connect. Allow access in the browser.\n\n"
                                 "PELMORA asks for `public` and `upload`: read your profile and create shots. Shots "
                                 "from an account that is not yet an approved Designer stay visible only on your own "
                                 "profile."),
            .redirectNote = QStringLiteral("Enter http://127.0.0.1:52771/callback as the Callback URL of your Dribbble "
                                           "app. It works on every device: phones and Macs pass it on to PELMORA by "
                                           "themselves."),
            .allowsLoopback = true,
            .allowsCustomScheme = false },
    };
}

QList<ValidationRule> dribbbleRules()
{
    QList<ValidationRule> rules = artworkRules();
    rules.append(ValidationRule { .run = dribbbleChecks });
    return rules;
}

bool takesSize(std::int64_t width, std::int64_t height)
{
    for (const PixelSize& size : dribbbleShotSizes())
        if (size.width == width && size.height == height)
            return true;
    return false;
}

} // namespace

QString dribbbleWebAddress(const DribbbleHosts& hosts)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web;
}

MediaRules dribbbleApiMedia()
{
    return MediaRules { .maxImages = 1,
        .maxVideos = 0,
        .requiresMedia = true,
        .imageMaxBytes = dribbbleApiImageBytes,
        .imageTypes = imageTypes(),
        .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
        .notes = QStringLiteral("One PNG, JPG or GIF image of exactly 800 x 600 or 400 x 300 pixels, up to 8 MB. "
                                "PELMORA fits photos to 800 x 600; GIFs must already have one of the sizes."),
        .paragraphMediaStyle = ParagraphMediaStyle::none };
}

QList<PixelSize> dribbbleShotSizes()
{
    return { PixelSize { 800, 600 }, PixelSize { 400, 300 } };
}

void dribbbleChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    if (variant.artwork && variant.artwork->maturity == ArtworkMaturity::adult)
        issues.append(issueOf(IssueSeverity::error, "dribbble.adult",
            QStringLiteral("Dribbble does not accept adult (explicit) work"), "account"));
    else if (variant.artwork && variant.artwork->maturity == ArtworkMaturity::mature)
        issues.append(issueOf(IssueSeverity::warning, "dribbble.mature",
            QStringLiteral("Dribbble's guidelines leave no room for mature work; the shot may be removed in review"),
            "account"));
    if (variant.artwork && variant.artwork->aiGenerated)
        issues.append(issueOf(IssueSeverity::warning, "dribbble.ai",
            QStringLiteral("Dribbble does not accept work made entirely with AI; say in the description how AI helped"),
            "account"));
    if (scene.account.tier != PlatformTier::byokApi)
        return;
    for (const MediaAttachment& m : artworkFiles(variant)) {
        if (!m.isImage() || !m.width || !m.height || takesSize(*m.width, *m.height))
            continue;
        const bool gif = m.kind() == MediaKind::gif;
        issues.append(issueOf(IssueSeverity::error, "dribbble.image_size",
            m.fileName.value_or(QStringLiteral("The image"))
                + QStringLiteral(" is %1 x %2; Dribbble's API takes "
                                 "exactly 800 x 600 or 400 x 300 pixels. ")
                      .arg(*m.width)
                      .arg(*m.height)
                + (gif ? QStringLiteral("Resize the GIF, or use the hand-off.")
                       : QStringLiteral("Turn on photo fitting in Settings, or use the hand-off.")),
            "media"));
    }
    if (answer::flag(scene.account.config, "canUploadShot") == false)
        issues.append(issueOf(IssueSeverity::warning, "dribbble.cannot_upload",
            QStringLiteral("When you connected, Dribbble did not yet let this account upload shots (it needs an "
                           "approved Designer account or a team)"),
            "account"));
}

std::optional<HandoffPlan> dribbbleHandoff(const DribbbleHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& /*account*/, const PlatformDescriptor& /*descriptor*/)
{
    QStringList extra;
    if (variant.artwork && variant.artwork->aiGenerated)
        extra.append(
            QStringLiteral("Say in the description how AI helped: Dribbble refuses work made entirely with AI."));
    return artworkHandoff(variant, QStringLiteral("Press **Publish**."), QStringLiteral("Dribbble"),
        QStringLiteral("dribbble"), extra, dribbbleWebAddress(hosts) + QStringLiteral("/uploads/new"),
        ArtworkHandoffOptions { .browserExtensionFills = true,
            .continueStep = QStringLiteral("Click **Continue** to open **Final Touches** and choose the thumbnail."),
            .descriptionStep = QStringLiteral(
                "Add a **Text** block with the + button and paste the description (it is on the clipboard)."),
            .maxTags = 12,
            .openStep = QStringLiteral(
                "Dribbble's uploader opens (sign in if asked). Under **Publish as**, choose yourself or your team.") });
}

FamilySpec dribbbleFamily(const DribbbleHosts& hosts)
{
    return FamilySpec {
        .descriptor = dribbbleDescription(hosts),
        .connectForms = dribbbleForms(hosts),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("dribbble:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("Dribbble (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Dribbble does not support the {tier} tier") },
        .rules = dribbbleRules(),
        .handoffPlan = std::bind_front(dribbbleHandoff, hosts),
    };
}

} // namespace pelmora
