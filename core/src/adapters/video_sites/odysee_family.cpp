/*
 * Describes Odysee as data for the shared adapter machinery: its limits and media types, the two
 * connect forms, one validation rule of its own and the hand-off plan. odyseeFamily gathers these
 * into a FamilySpec from the given hosts, and OdyseeAdapter passes it and odyseeSignIn to its base
 * class as template arguments. The automatic tier's form supplies the values that the adapter's
 * connectApi reads, while the hand-off tier needs nothing but an optional label.
 */
#include "adapters/video_sites/odysee_family.h"

#include "adapters/handoff_only/video_site_handoff.h"
#include "adapters/json_api.h"
#include "adapters/video_sites/odysee_api.h"
#include "model/platform_tier.h"

#include <functional>

namespace pelmora {

namespace {

// The limits here have twins elsewhere that must change with them: the title's 200 is repeated in
// OdyseeAdapter::odyseeTitle and odyseeHandoff, and the five tags in OdyseeAdapter::publish and
// odyseeHandoff. The web host affects only the homepage.
PlatformDescriptor odyseeSite(const QUrl& web)
{
    return PlatformDescriptor {
        .id = QStringLiteral("odysee"),
        .name = QStringLiteral("Odysee"),
        .iconKey = QStringLiteral("odysee"),
        .homepage = endpointAt(web, QStringLiteral("/")).toString(),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = 5000,
            .countingRule = CountingRule::utf16,
            .titleLimit = 200,
            .requiresTitle = true,
            .supportsTitle = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .maxHashtags = 5,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("The text is the description; the title goes in its own field (PELMORA uses the "
                                    "first line when the post has no title). Odysee shows up to five tags."),
        },
        .media = MediaRules {
            .maxImages = 1,
            .maxVideos = 1,
            .requiresMedia = true,
            .mixesImagesAndVideos = false,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/webp") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm"),
                QStringLiteral("video/x-matroska") },
            .supportsAltText = false,
            .notes = QStringLiteral("One video, picture or sound file per upload. Automatic uploads read the file "
                                    "directly, so large files are fine; the LBRY app finishes sending it in the "
                                    "background, so keep it open until Odysee shows it. A sound file is published "
                                    "as it is (no re-encoding)."),
            .maxAudios = 1,
            .audioTypes = { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/ogg"),
                QStringLiteral("audio/wav"), QStringLiteral("audio/flac") },
            .playsAudioAsUploaded = true,
            .audioWithVisuals = false,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Automatic: the LBRY desktop app on this computer, signed in with your Odysee "
                                      "account, and a little LBC for the deposit. Hand-off: any Odysee account."),
        .costNote = QStringLiteral("Free apart from a tiny LBC deposit per upload (0.001 LBC by default), which you get "
                                   "back if you remove the video. No developer keys."),
        .docsPath = QStringLiteral("docs/platforms/odysee.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .categories = { PlatformCategory::video },
    };
}

// The keys are a contract: "channel", "bid" and "daemon" are looked up by those names in
// OdyseeAdapter::connectApi, and "label" is the nameField given in odyseeFamily. None is required,
// because each has a fallback: no channel, the default deposit, the default daemon and the name
// "Odysee (hand-off)".
QList<ConnectSpec> odyseeForms(const OdyseeSites& sites)
{
    // The host and the download page are put into the texts from sites, so instructions follow the
    // hosts the adapter was given.
    const QString host = sites.web.host();
    // The daemon's address and the deposit of 0.001 LBC are written out in this text, not taken
    // from odyseeDefaultDaemon and odyseeDefaultBid. A change to either default has to be made
    // here as well, or the instructions will disagree with the prefilled fields.
    const QString automaticIntro
        = QStringLiteral("**Upload to Odysee automatically through the LBRY app on this computer.**\n\n"
                         "1. Install and open the **LBRY desktop app** (")
        + sites.download.toString()
        + QStringLiteral(") and sign in with your **Odysee account**, so it holds your\n"
                         "   channel. Keep it running: it is what publishes (PELMORA talks to it at "
                         "`http://localhost:5279`).\n"
                         "2. Make sure the wallet has a little LBC: each upload locks a deposit of 0.001 LBC, "
                         "returned if you remove the video.\n"
                         "3. Enter your channel below (for example `@mychannel`) and click Connect.\n\n"
                         "Videos are read straight from their file, so their size does not matter. After PELMORA "
                         "publishes, the LBRY app keeps\n"
                         "sending the video to Odysee in the background: leave it open until the video plays on ")
        + host + QStringLiteral(".");
    // One form for each tier the descriptor lists, in the same order, with the automatic one first
    // as the default. Neither uses a browser: the automatic form relies on the LBRY app being
    // signed in already, and the hand-off form has nothing to sign in to.
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("channel"),
                    .label = QStringLiteral("Channel"),
                    .kind = FieldKind::text,
                    .required = false,
                    .help = QStringLiteral("The Odysee channel to publish in (it must be in the LBRY app's wallet). "
                                           "Leave empty to publish without a channel."),
                    .placeholder = QStringLiteral("@mychannel") },
                ConnectField { .key = QStringLiteral("bid"),
                    .label = QStringLiteral("Deposit per upload (LBC)"),
                    .kind = FieldKind::text,
                    .required = false,
                    .help = QStringLiteral("Locked while the video is up, returned when it is removed. Higher deposits "
                                           "rank a name higher in LBRY search."),
                    .defaultValue = odyseeDefaultBid },
                ConnectField { .key = QStringLiteral("daemon"),
                    .label = QStringLiteral("LBRY SDK address (advanced)"),
                    .kind = FieldKind::url,
                    .required = false,
                    .help = QStringLiteral("Where the LBRY app's SDK (lbrynet) listens. Only change it if you run "
                                           "lbrynet yourself."),
                    .defaultValue = odyseeDefaultDaemon },
            },
            .usesBrowser = false,
            .intro = automaticIntro },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("label"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .required = false,
                .placeholder = QStringLiteral("My Odysee") } },
            .usesBrowser = false,
            .intro = QStringLiteral("No setup needed. PELMORA opens ") + host
                + QStringLiteral("'s upload page with your title, description and tags ready to paste, and saves the "
                                 "video to Downloads so you can pick it (Odysee's website takes files up to 4 GB).") },
    };
}

} // namespace

// The prefix "odysee:handoff:" keeps hand-off accounts apart from automatic ones, whose ids are
// "odysee:" followed by a claim id or "anonymous". bind_front stores its own copy of sites, so the
// plan does not depend on the caller's object staying alive; the variant, the account and the
// descriptor are supplied when it is called.
FamilySpec odyseeFamily(const OdyseeSites& sites)
{
    return FamilySpec {
        .descriptor = odyseeSite(sites.web),
        .connectForms = odyseeForms(sites),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("odysee:handoff:"),
            .nameField = QStringLiteral("label"),
            .unnamed = QStringLiteral("Odysee (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("Odysee does not support the {tier} tier") },
        .rules = { ValidationRule { .run = odyseeLocalFile } },
        .handoffPlan = std::bind_front(odyseeHandoff, sites),
    };
}

// The account is ignored because neither tier holds a sign-in here: the daemon has the wallet, and
// a hand-off is finished by the person on the website.
SignInPolicy odyseeSignIn(const ConnectedAccount&)
{
    return SignInPolicies::none();
}

void odyseeLocalFile(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    if (scene.account.tier == PlatformTier::openApi && !variant.media.isEmpty()
        && variant.media.first().path.startsWith(QStringLiteral("http")))
        issues.append(issueOf(IssueSeverity::error, "odysee.local_file",
            QStringLiteral("Odysee uploads need the file on this computer"), "media"));
}

// sites comes first so that odyseeFamily can bind it, leaving the arguments a plan is called with.
// The account is unused, since a hand-off account stores no channel; that is why the hint asks the
// person to pick one. The title limit of 200 and the five tags match the descriptor, so the
// prepared text fits what validation allowed.
std::optional<HandoffPlan> odyseeHandoff(
    const OdyseeSites& sites, const PostVariant& variant, const ConnectedAccount&, const PlatformDescriptor& descriptor)
{
    return videoSiteHandoff(variant,
        QStringLiteral("Pick the channel to publish in, then a thumbnail if Odysee asks for one."), descriptor.name,
        descriptor.id, 200, endpointAt(sites.web, QStringLiteral("/$/upload")),
        VideoSiteExtras { .androidPackage = QStringLiteral("com.odysee.app"), .maxTags = 5 });
}

} // namespace pelmora
