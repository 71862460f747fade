#include "adapters/writefreely/writefreely_family.h"

#include "adapters/family_pieces.h"
#include "adapters/writefreely/writefreely_adapter.h"

namespace pelmora {

namespace {

using namespace family_pieces::terms;

const PlatformTiers optionTiers { PlatformTier::openApi, PlatformTier::byokApi };

QList<PostOption> postOptions()
{
    return {
        PostOption { .key = QStringLiteral("font"),
            .label = QStringLiteral("Font"),
            .kind = Kind::choice,
            .choices = { { QStringLiteral("norm"), QStringLiteral("Serif") },
                { QStringLiteral("sans"), QStringLiteral("Sans-serif") },
                { QStringLiteral("mono"), QStringLiteral("Monospace") },
                { QStringLiteral("wrap"), QStringLiteral("Monospace, wrapped") },
                { QStringLiteral("code"), QStringLiteral("Code") } },
            .unsetLabel = QStringLiteral("The blog's font"),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .tiers = optionTiers,
            .apiField = QStringLiteral("font") },
        PostOption { .key = QStringLiteral("rtl"),
            .label = QStringLiteral("Right-to-left text"),
            .kind = Kind::toggle,
            .help = QStringLiteral("Off: right to left only when the post's language is written that way."),
            .defaultValue = Json(false),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = optionTiers,
            .apiField = QStringLiteral("rtl") },
        PostOption { .key = QStringLiteral("slug"),
            .label = QStringLiteral("Address (slug)"),
            .kind = Kind::text,
            .help = QStringLiteral("The last part of the post's address. Empty: made from the title."),
            .placeholder = QStringLiteral("my-post-title"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = optionTiers },
    };
}

PlatformDescriptor writeFreelyDescription(const WriteFreelyHosts& hosts)
{
    const QString hosted = WriteFreelyAdapter::hostedName;
    const QString images = WriteFreelyAdapter::imageHostName;
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::writeFreelyMarkdown,
        .id = QStringLiteral("writefreely"),
        .name = hosted + QStringLiteral(" / WriteFreely"),
        .shortName = hosted,
        .iconKey = QStringLiteral("writefreely"),
        .homepage = hosts.web.toString(),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .countingRule = CountingRule::utf16,
            .requiresTitle = false,
            .supportsTitle = true,
            .supportsThreads = false,
            .supportsContentWarning = false,
            .rendersEmphasis = true,
            .hashtagsInText = true,
            .hasTagField = false,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("No length limit. The body is Markdown; #hashtags in the text become the post's "
                                    "tags. The title is optional."),
        },
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 0,
            .acceptsGif = true,
            .requiresMedia = false,
            .mixesImagesAndVideos = false,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/webp") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = true,
            .notes = QStringLiteral("WriteFreely has no upload API, so images are placed at a public URL first (")
                + images + QStringLiteral(" for ") + hosted
                + QStringLiteral(" accounts that enable it, otherwise PELMORA's media host) and embedded as Markdown. "
                                 "20 per post is PELMORA's limit."),
            .maxAudios = 0,
            .audioAsVideo = false,
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("A ") + hosted + QStringLiteral(" account or an account on any WriteFreely server; ")
            + hosted + QStringLiteral(" also allows anonymous posts. No developer account or app review is needed."),
        .costNote = QStringLiteral("Free. Free ") + hosted
            + QStringLiteral(" accounts have a daily limit on new posts that grows with account age, and fast bursts "
                             "are refused for a while; paid ")
            + hosted + QStringLiteral(" plans are exempt. Self-hosted WriteFreely sets its own rules."),
        .docsPath = QStringLiteral("docs/platforms/writefreely.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .apiFamily = QStringLiteral("writefreely"),
        .options = postOptions(),
    };
}

ConnectField serverField(const WriteFreelyHosts& hosts)
{
    const QString main = hosts.web.toString();
    return ConnectField { .key = QStringLiteral("instance"),
        .label = QStringLiteral("Server"),
        .kind = FieldKind::url,
        .required = true,
        .help = main + QStringLiteral(" or the address of your WriteFreely server."),
        .placeholder = main,
        .defaultValue = main };
}

QList<ConnectSpec> writeFreelyForms(const WriteFreelyHosts& hosts)
{
    const QString hosted = WriteFreelyAdapter::hostedName;
    const QString images = WriteFreelyAdapter::imageHostName;
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                serverField(hosts),
                ConnectField { .key = QStringLiteral("username"),
                    .label = QStringLiteral("Username"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("Leave empty for anonymous posts.") },
                ConnectField { .key = QStringLiteral("password"),
                    .label = QStringLiteral("Password"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral("Used once to get an access token; PELMORA does not store it."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("blog"),
                    .label = QStringLiteral("Blog alias (optional)"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("The blog to post to, as in ") + hosts.web.host()
                        + QStringLiteral("/myblog. Empty = your first blog."),
                    .placeholder = QStringLiteral("myblog") },
                ConnectField { .key = QStringLiteral("snapAs"),
                    .label = QStringLiteral("Upload images to ") + images,
                    .kind = FieldKind::boolean,
                    .help = hosted + QStringLiteral(" accounts with ") + images + QStringLiteral(" access only."),
                    .defaultValue = QStringLiteral("false") },
            },
            .intro = QStringLiteral("**No developer account needed.** Enter the username and password you use on ")
                + hosted
                + QStringLiteral(" or your WriteFreely server. PELMORA swaps them for an access token once and does "
                                 "not keep the password.\n\nLeave the username empty to publish **anonymously** (")
                + hosted
                + QStringLiteral(" only; anonymous posts cannot be edited from PELMORA later).\n\nImages: ") + hosted
                + QStringLiteral(" Pro users can turn on **") + images
                + QStringLiteral("**; everyone else needs a public media host in PELMORA settings, because "
                                 "WriteFreely has no image upload."),
            .allowsLoopback = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { serverField(hosts) },
            .intro = QStringLiteral("PELMORA copies the post (title as a `# heading`) to the clipboard and opens the "
                                    "editor on your server; paste it and press **Publish**.") },
    };
}

} // namespace

FamilySpec writeFreelyFamily(const WriteFreelyHosts& hosts)
{
    return FamilySpec {
        .descriptor = writeFreelyDescription(hosts),
        .connectForms = writeFreelyForms(hosts),
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("WriteFreely does not support the {tier} tier in PELMORA") },
        .rules = { ValidationRule { .run = writeFreelyChecks } },
        .handoffPlan = std::bind_front(writeFreelyHandoff, hosts),
        .reconnectFieldSources = { { QStringLiteral("instance"), QStringLiteral("instance") },
            { QStringLiteral("username"), QStringLiteral("username") },
            { QStringLiteral("blog"), QStringLiteral("alias") } },
    };
}

} // namespace pelmora
