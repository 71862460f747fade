#include "adapters/dev/devto_family.h"

#include "adapters/dev/devto_adapter.h"
#include "adapters/dev/devto_api.h"
#include "adapters/family_pieces.h"

#include <chrono>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

QList<PostOption> postOptions()
{
    const PlatformTiers tiers { PlatformTier::openApi, PlatformTier::byokApi };
    return {
        PostOption { .key = QStringLiteral("draft"),
            .label = QStringLiteral("Save as a draft"),
            .kind = Kind::toggle,
            .defaultValue = Json(false),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .tiers = tiers,
            .apiField = QStringLiteral("published") },
        PostOption { .key = QStringLiteral("series"),
            .label = QStringLiteral("Series"),
            .kind = Kind::text,
            .help = QStringLiteral("Articles with the same series name are linked together."),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("series") },
        PostOption { .key = QStringLiteral("description"),
            .label = QStringLiteral("Description"),
            .kind = Kind::text,
            .help = QStringLiteral("The summary under the title in feeds and search."),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("description") },
        PostOption { .key = QStringLiteral("canonicalUrl"),
            .label = QStringLiteral("Original address (canonical URL)"),
            .kind = Kind::text,
            .help = QStringLiteral("Where the post first appeared, so search engines credit that page."),
            .placeholder = QStringLiteral("https://"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers },
        PostOption { .key = QStringLiteral("mainImage"),
            .label = QStringLiteral("Cover image (link)"),
            .kind = Kind::text,
            .placeholder = QStringLiteral("https://"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("main_image") },
        PostOption { .key = QStringLiteral("coverFromFirstImage"),
            .label = QStringLiteral("First photo as the cover"),
            .kind = Kind::toggle,
            .help = QStringLiteral("Off: every photo goes in the text."),
            .defaultValue = Json(true),
            .scope = Scope::postOrAccount,
            .surface = Surface::more,
            .tiers = tiers },
        PostOption { .key = QStringLiteral("organizationId"),
            .label = QStringLiteral("Organization ID"),
            .kind = Kind::number,
            .help = QStringLiteral("Posts the article under an organization you belong to."),
            .scope = Scope::postOrAccount,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("organization_id") },
    };
}

PlatformDescriptor devtoDescription()
{
    using namespace std::chrono_literals;
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::devtoMarkdown,
        .id = QStringLiteral("devto"),
        .name = QStringLiteral("DEV Community"),
        .shortName = QStringLiteral("DEV"),
        .iconKey = QStringLiteral("devto"),
        .homepage = devtoDefaultBase.toString(),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = 819200,
            .countingRule = CountingRule::utf8Bytes,
            .titleLimit = 128,
            .requiresTitle = true,
            .supportsTitle = true,
            .supportsThreads = false,
            .supportsContentWarning = false,
            .rendersEmphasis = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .maxHashtags = 4,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("Articles are Markdown with a required title (max 128 characters). At most 4 tags, "
                                    "letters and digits only, 30 characters each. Body up to 800 KB."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 0,
            .acceptsGif = true,
            .requiresMedia = false,
            .mixesImagesAndVideos = false,
            .imageTypes = family_pieces::webImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = true,
            .notes = QStringLiteral("The DEV API cannot upload images. PELMORA puts them on your media host: the first "
                                    "image becomes the cover, the others are embedded at the end of the article. Use a "
                                    "host that keeps files permanently."),
            .maxAudios = 0,
            .audioAsVideo = false,
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { .id = QStringLiteral("devto.articles_per_30s"),
            .limit = 10,
            .window = 30s,
            .description = QStringLiteral("new articles per 30 seconds (DEV rate limit; HTTP 429 beyond it)"),
            .tier = PlatformTier::openApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any DEV (or other Forem) account. You create a personal API key in your "
                                      "settings; no developer registration or review."),
        .costNote = QStringLiteral("Free. DEV allows about 10 new articles per 30 seconds (brand-new accounts only "
                                   "about one per 5 minutes) and one write request per second."),
        .docsPath = QStringLiteral("docs/platforms/devto.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .apiFamily = QStringLiteral("forem"),
        .options = postOptions(),
    };
}

ConnectField instanceField()
{
    return ConnectField { .key = QStringLiteral("instance"),
        .label = QStringLiteral("Forem community (optional)"),
        .kind = FieldKind::url,
        .help = QStringLiteral("Leave it at the DEV community's address, unless you post to another Forem community."),
        .defaultValue = devtoDefaultBase.toString() };
}

QList<ConnectSpec> devtoForms()
{
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields
            = { ConnectField { .key = QStringLiteral("apiKey"),
                    .label = QStringLiteral("API key"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral(
                        "From Settings > Extensions > DEV Community API Keys. It never expires; revoke it there."),
                    .secret = true },
                instanceField() },
            .intro = QStringLiteral("**DEV needs no developer account.**\n\n"
                                    "1. Sign in at dev.to and open **Settings > Extensions** (")
                + DevtoAdapter::extensionsSettings
                + QStringLiteral(").\n"
                                 "2. Under **DEV Community API Keys**, type `PELMORA` as the description and press "
                                 "**Generate API Key**.\n"
                                 "3. Copy the key and paste it below.\n\n"
                                 "Images need a media host (Settings > Media host), because the DEV API cannot upload "
                                 "files."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { instanceField() },
            .intro = QStringLiteral("PELMORA opens the DEV editor (") + devtoDefaultBase.toString()
                + QStringLiteral("/new) with the title, tags and text filled in; you check it and press **Publish**. "
                                 "You must be signed in to DEV in the browser. Images must be added in the editor."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

} // namespace

FamilySpec devtoFamily()
{
    return FamilySpec {
        .descriptor = devtoDescription(),
        .connectForms = devtoForms(),
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("DEV does not support the {tier} tier in PELMORA") },
        .rules = { ValidationRule { .run = devtoChecks } },
        .handoffPlan = devtoHandoff,
    };
}

} // namespace pelmora
