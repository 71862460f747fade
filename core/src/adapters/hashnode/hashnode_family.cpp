#include "adapters/hashnode/hashnode_family.h"

#include "adapters/family_pieces.h"
#include "adapters/hashnode/hashnode_adapter.h"
#include "adapters/hashnode/hashnode_api.h"

#include <chrono>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

QList<PostOption> postOptions()
{
    const PlatformTiers tiers { PlatformTier::openApi, PlatformTier::byokApi };
    return {
        PostOption { .key = QStringLiteral("subtitle"),
            .label = QStringLiteral("Subtitle"),
            .kind = Kind::text,
            .scope = Scope::post,
            .surface = Surface::main,
            .tiers = tiers,
            .apiField = QStringLiteral("subtitle") },
        PostOption { .key = QStringLiteral("disableComments"),
            .label = QStringLiteral("Turn off comments"),
            .kind = Kind::toggle,
            .defaultValue = Json(false),
            .scope = Scope::postOrAccount,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("disableComments") },
        PostOption { .key = QStringLiteral("slug"),
            .label = QStringLiteral("Address (slug)"),
            .kind = Kind::text,
            .help = QStringLiteral("The last part of the post's address. Empty: made from the title."),
            .placeholder = QStringLiteral("my-post-title"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers },
        PostOption { .key = QStringLiteral("canonicalUrl"),
            .label = QStringLiteral("Original address (canonical URL)"),
            .kind = Kind::text,
            .help = QStringLiteral("Where the post first appeared, so search engines credit that page."),
            .placeholder = QStringLiteral("https://"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("originalArticleURL") },
        PostOption { .key = QStringLiteral("coverImageUrl"),
            .label = QStringLiteral("Cover image (link)"),
            .kind = Kind::text,
            .placeholder = QStringLiteral("https://"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = tiers,
            .apiField = QStringLiteral("coverImageOptions.coverImageURL") },
        PostOption { .key = QStringLiteral("coverFromFirstImage"),
            .label = QStringLiteral("First photo as the cover"),
            .kind = Kind::toggle,
            .help = QStringLiteral("Off: every photo goes in the text."),
            .defaultValue = Json(true),
            .scope = Scope::postOrAccount,
            .surface = Surface::more,
            .tiers = tiers },
    };
}

PlatformDescriptor hashnodeDescription()
{
    using namespace std::chrono_literals;
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::hashnodeMarkdown,
        .id = QStringLiteral("hashnode"),
        .name = QStringLiteral("Hashnode"),
        .iconKey = QStringLiteral("hashnode"),
        .homepage = HashnodeAdapter::homepage,
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .countingRule = CountingRule::utf16,
            .requiresTitle = true,
            .supportsTitle = true,
            .supportsThreads = false,
            .supportsContentWarning = false,
            .rendersEmphasis = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .maxHashtags = 15,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("Markdown articles with a required title and up to 15 tags. The whole request "
                                    "(text included) must stay under 100 KB."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 0,
            .acceptsGif = true,
            .requiresMedia = false,
            .mixesImagesAndVideos = false,
            .imageMaxBytes = 8388608,
            .imageTypes = family_pieces::webImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = false,
            .notes = QStringLiteral("Images (max 8 MB, no SVG) are uploaded to the Hashnode CDN. The first one becomes "
                                    "the cover, the others are embedded at the end of the article."),
            .maxAudios = 0,
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { .id = QStringLiteral("hashnode.mutations_per_minute"),
            .limit = 500,
            .window = 60s,
            .description = QStringLiteral(
                "API write calls per minute (published target, not enforced; one post uses 1 + 2 per image)"),
            .tier = PlatformTier::byokApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("A Hashnode account with a blog. API posting only works when that blog is on the "
                                      "paid Hashnode Pro plan; the hand-off option works on any plan."),
        .costNote = QStringLiteral("Since May 2026 Hashnode only answers API calls for blogs on Hashnode Pro (paid per "
                                   "seat). Within Pro the limits are generous (500 write calls a minute)."),
        .docsPath = QStringLiteral("docs/platforms/hashnode.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .options = postOptions(),
    };
}

QString tokenIntro()
{
    return QStringLiteral(
               "**Needs Hashnode Pro.** Since May 2026 Hashnode only allows API access for blogs on the Pro plan "
               "(blog dashboard > Billing > Upgrade to Pro).\n\n"
               "1. Sign in at hashnode.com and open **Account settings > Developer** (")
        + HashnodeAdapter::developerSettings
        + QStringLiteral(").\n"
                         "2. Press **Generate new token**, name it `PELMORA` and copy it. Treat it like a password: it "
                         "can publish, edit and delete posts on your blogs.\n"
                         "3. Paste it below together with the blog address (`your-blog.")
        + HashnodeAdapter::blogDomain + QStringLiteral("` or your custom domain).");
}

QList<ConnectSpec> hashnodeForms()
{
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("token"),
                    .label = QStringLiteral("Personal Access Token"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("From Account settings > Developer. Hashnode publishes no end date for it."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("publication"),
                    .label = QStringLiteral("Blog address or publication id"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("The blog to post to. Leave empty if you have only one blog."),
                    .placeholder = QStringLiteral("your-blog.") + HashnodeAdapter::blogDomain },
                ConnectField { .key = QStringLiteral("endpoint"),
                    .label = QStringLiteral("API endpoint (advanced)"),
                    .kind = FieldKind::url,
                    .help = QStringLiteral("Leave as is. The retired https://") + hashnodeRetiredHost
                        + QStringLiteral(" is replaced automatically."),
                    .defaultValue = hashnodeDefaultEndpoint.toString() },
            },
            .intro = tokenIntro(),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = {},
            .intro = QStringLiteral("Free on any plan. PELMORA copies your article (Markdown) to the clipboard and "
                                    "opens Hashnode; you start a new draft on your blog, paste it, add the title and "
                                    "press **Publish**.") },
    };
}

} // namespace

FamilySpec hashnodeFamily()
{
    return FamilySpec {
        .descriptor = hashnodeDescription(),
        .connectForms = hashnodeForms(),
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Hashnode does not support the {tier} tier in PELMORA") },
        .rules = { ValidationRule { .run = hashnodeChecks } },
        .handoffPlan = hashnodeHandoff,
    };
}

} // namespace pelmora
