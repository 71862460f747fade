#include "adapters/emdash/emdash_family.h"

#include "adapters/emdash/emdash_adapter.h"
#include "adapters/emdash/emdash_api.h"
#include "adapters/family_pieces.h"

namespace pelmora {

namespace {

using namespace family_pieces::terms;

QList<PostOption> postOptions()
{
    const PlatformTiers tiers { PlatformTier::openApi, PlatformTier::byokApi };
    return {
        PostOption { .key = QStringLiteral("status"),
            .label = QStringLiteral("Publish as"),
            .kind = Kind::choice,
            .choices = { { QStringLiteral("published"), QStringLiteral("Published") },
                { QStringLiteral("draft"), QStringLiteral("Draft") } },
            .unsetLabel = QStringLiteral("As the account is set"),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .tiers = tiers,
            .apiField = QStringLiteral("status") },
        PostOption { .key = QStringLiteral("excerpt"),
            .label = QStringLiteral("Excerpt"),
            .kind = Kind::text,
            .help = QStringLiteral("A short summary for lists and previews."),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers },
        PostOption { .key = QStringLiteral("slug"),
            .label = QStringLiteral("Address (slug)"),
            .kind = Kind::text,
            .help = QStringLiteral("The last part of the post's address. Empty: made from the title."),
            .placeholder = QStringLiteral("my-post-title"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers },
        PostOption { .key = QStringLiteral("featuredImage"),
            .label = QStringLiteral("First photo as the featured image"),
            .kind = Kind::toggle,
            .help = QStringLiteral("Off: every photo goes in the text."),
            .defaultValue = Json(true),
            .scope = Scope::postOrAccount,
            .surface = Surface::more,
            .tiers = tiers },
    };
}

PlatformDescriptor emdashDescription()
{
    TextRules text = family_pieces::blogText(QStringLiteral(
        "No length limit. Markdown becomes EmDash's own rich text (Portable Text): headings, bold, italic, links, "
        "lists, quotes and code. HTML is shown as text, never run. Tags go into the Tags taxonomy; new ones are "
        "made."));
    text.rendersEmphasis = true;
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::portableText,
        .id = QStringLiteral("emdash"),
        .name = QStringLiteral("EmDash"),
        .iconKey = QStringLiteral("emdash"),
        .homepage = EmDashAdapter::homepage,
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = text,
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 4,
            .acceptsGif = true,
            .requiresMedia = false,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = EmDashAdapter::fileMaxBytes,
            .videoMaxBytes = EmDashAdapter::fileMaxBytes,
            .imageTypes = family_pieces::webImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/webm"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = false,
            .notes = QStringLiteral(
                "Photos (JPEG, PNG, GIF, WEBP) and videos (MP4, WebM, MOV) go to the EmDash media library, 50 MB each "
                "by default. The first photo is the featured image and the others are placed in the post; EmDash sets "
                "no per-post limit, 20 photos and 4 videos are PELMORA's. No sound files."),
            .maxAudios = 0,
            .audioAsVideo = false,
            .audioAsLink = false,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("An EmDash site (1.5 or newer) and an Administrator account on it, which is what "
                                      "can make API tokens. Other roles can use Hand-off."),
        .costNote = QStringLiteral("Free: EmDash is open source and the API is part of your own site. EmDash does not "
                                   "publish an API quota."),
        .docsPath = QStringLiteral("docs/platforms/emdash.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .options = postOptions(),
    };
}

QString apiIntro()
{
    const QString prefix = u'`' + QString::fromUtf16(emdashTokenPrefix) + u'`';
    return QStringLiteral("**EmDash needs no developer account**, only an API token from your own site:\n\n"
                          "1. Open your EmDash admin (`https://your-site/_emdash/admin`) and go to **Settings > API "
                          "Tokens**.\n"
                          "2. Press **Create token**, name it `PELMORA` and tick **Content Read**, **Content Write** "
                          "and **Media Write**.\n"
                          "3. Choose **No expiry** (or an end date you will remember), create it and copy the token: "
                          "it starts with ")
        + prefix
        + QStringLiteral(" and is shown only once.\n\n"
                         "Only an Administrator can make tokens. Nothing is posted while you connect.");
}

ConnectField siteField()
{
    return ConnectField { .key = QStringLiteral("site"),
        .label = QStringLiteral("Site address"),
        .kind = FieldKind::url,
        .required = true,
        .help = QStringLiteral("The address of your EmDash site, without /_emdash/admin."),
        .placeholder = QStringLiteral("https://notes.example.org") };
}

QList<ConnectSpec> emdashForms()
{
    const QString prefix = u'`' + QString::fromUtf16(emdashTokenPrefix) + u'`';
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                siteField(),
                ConnectField { .key = QStringLiteral("token"),
                    .label = QStringLiteral("API token"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("Starts with ") + prefix
                        + QStringLiteral(". Keep it private: it can change the content of your site."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("defaultStatus"),
                    .label = QStringLiteral("Publish as"),
                    .kind = FieldKind::select,
                    .help = QStringLiteral("`published` makes the post live at once; `draft` leaves it in EmDash for "
                                           "you to finish."),
                    .defaultValue = QStringLiteral("published"),
                    .choices = QStringList { QStringLiteral("published"), QStringLiteral("draft") } },
            },
            .intro = apiIntro() },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { siteField() },
            .intro = QStringLiteral("For any EmDash role, with no token: PELMORA copies the post and opens a new post in "
                                    "your EmDash admin, where you paste it and press **Publish**.") },
    };
}

} // namespace

FamilySpec emdashFamily()
{
    return FamilySpec {
        .descriptor = emdashDescription(),
        .connectForms = emdashForms(),
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("EmDash does not support the {tier} tier in PELMORA") },
        .rules = { ValidationRule { .run = emdashChecks } },
        .handoffPlan = emdashHandoff,
    };
}

} // namespace pelmora
