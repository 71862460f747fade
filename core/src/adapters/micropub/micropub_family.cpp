#include "adapters/micropub/micropub_family.h"

#include "adapters/micropub/micropub_adapter.h"
#include "adapters/micropub/micropub_api.h"

namespace pelmora {

namespace {

QList<PostOption> micropubOptions()
{
    return {
        PostOption { .key = QStringLiteral("postStatus"),
            .label = QStringLiteral("Publish as"),
            .kind = PostOptionKind::choice,
            .choices = { { QStringLiteral("published"), QStringLiteral("Published") },
                { QStringLiteral("draft"), QStringLiteral("Draft") } },
            .unsetLabel = QStringLiteral("As the site decides (usually published)"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::main,
            .apiField = QStringLiteral("post-status") },
        PostOption { .key = QStringLiteral("draft"),
            .label = QStringLiteral("Draft"),
            .kind = PostOptionKind::toggle,
            .help = QStringLiteral("An older form of \"Publish as: Draft\", still read."),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::internal,
            .apiField = QStringLiteral("post-status") },
        PostOption { .key = QStringLiteral("syndicateTo"),
            .label = QStringLiteral("Syndicate to"),
            .kind = PostOptionKind::text,
            .help = QStringLiteral("Where the site copies the post, as its UIDs separated by commas. Empty: the "
                                   "account's list."),
            .placeholder = QStringLiteral("https://mastodon.social/@yourname"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::more,
            .apiField = QStringLiteral("mp-syndicate-to") },
        PostOption { .key = QStringLiteral("destination"),
            .label = QStringLiteral("Destination"),
            .kind = PostOptionKind::text,
            .help = QStringLiteral("Which of the site's blogs gets the post, by its UID. Empty: the account's."),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::more,
            .apiField = QStringLiteral("mp-destination") },
        PostOption { .key = QStringLiteral("slug"),
            .label = QStringLiteral("Address (slug)"),
            .kind = PostOptionKind::text,
            .placeholder = QStringLiteral("my-post-title"),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::more,
            .apiField = QStringLiteral("mp-slug") },
    };
}

PlatformDescriptor micropubDescription()
{
    const QString service = MicroblogService::name;
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::micropubHtml,
        .id = QStringLiteral("micropub"),
        .name = QStringLiteral("Micropub (IndieWeb / ") + service + u')',
        .shortName = QStringLiteral("Micropub"),
        .iconKey = QStringLiteral("micropub"),
        .homepage = QStringLiteral("https://micropub.spec.indieweb.org/"),
        .tiers = { PlatformTier::openApi },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .countingRule = CountingRule::graphemes,
            .supportsTitle = true,
            .rendersEmphasis = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("No length limit in the Micropub spec. A post with a title becomes a full "
                                    "article; on ")
                + service
                + QStringLiteral(", untitled posts longer than 300 characters are shortened in the timeline. Tags "
                                 "are sent as categories. Most servers (")
                + service + QStringLiteral(" included) render Markdown."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 1,
            .acceptsGif = true,
            .requiresMedia = false,
            .mixesImagesAndVideos = true,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/webp") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = false,
            .notes = QStringLiteral("Files go to your media endpoint first (or ride along with the post when your site "
                                    "has none). Size limits are set by your site. Alt text is sent as mp-photo-alt, "
                                    "which ")
                + service + QStringLiteral(" understands; other servers may ignore it."),
            .maxAudios = 0,
            .audioAsVideo = false,
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Your own website or ") + service
            + QStringLiteral(" blog with Micropub and IndieAuth turned on. No developer account or app registration "
                             "is needed."),
        .costNote = QStringLiteral("The protocol is free and has no published rate limits. ") + service
            + QStringLiteral(" needs a paid hosted plan for a hosted blog; your own site costs whatever your hosting "
                             "costs."),
        .docsPath = QStringLiteral("docs/platforms/micropub.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .apiFamily = QStringLiteral("indieweb"),
        .options = micropubOptions(),
    };
}

QString micropubIntro()
{
    const QString service = MicroblogService::name;
    const QString host = MicroblogService::host;
    return QStringLiteral("**Micropub needs no developer account.** Enter the address of your site (for ") + service
        + QStringLiteral(": `yourname.") + host
        + QStringLiteral("` or your custom domain). PELMORA finds your sign-in and posting endpoints, opens your "
                         "site's IndieAuth sign-in page in the browser and asks for permission to **create** posts "
                         "and upload **media**. Approve it and you are done.\n\n**")
        + service + QStringLiteral(" shortcut:** instead of the browser, open **") + host
        + QStringLiteral(" > Account > App tokens**, create a token named `PELMORA` and paste it below.\n\n"
                         "Your site must advertise `rel=\"micropub\"` and, for IndieAuth, `rel=\"indieauth-metadata\"` "
                         "or `rel=\"authorization_endpoint\"` and `rel=\"token_endpoint\"`, over https://. WordPress "
                         "needs the IndieAuth and Micropub plugins.");
}

QList<ConnectSpec> micropubForms()
{
    const QString service = MicroblogService::name;
    const QString blog = QStringLiteral("https://yourname.") + MicroblogService::host + u'/';
    return { ConnectSpec { .tier = PlatformTier::openApi,
        .fields = {
            ConnectField { .key = QStringLiteral("me"),
                .label = QStringLiteral("Your site URL (me)"),
                .kind = FieldKind::url,
                .required = true,
                .help = QStringLiteral("The home page you sign in with, e.g. `") + blog
                    + QStringLiteral("` or `https://example.com/`."),
                .placeholder = blog },
            ConnectField { .key = QStringLiteral("token"),
                .label = QStringLiteral("App token (optional)"),
                .kind = FieldKind::password,
                .help = QStringLiteral("Leave empty to sign in through the browser. ") + service
                    + QStringLiteral(" users can paste a token from Account > App tokens instead."),
                .secret = true },
            ConnectField { .key = QStringLiteral("clientId"),
                .label = QStringLiteral("Client ID (advanced, optional)"),
                .kind = FieldKind::url,
                .help = QStringLiteral("Leave empty. PELMORA then uses `http://127.0.0.1:52771/` on a computer "
                                       "(servers never fetch loopback client ids) and `")
                    + MicropubAdapter::homepage
                    + QStringLiteral("` on a phone. Enter your own client id URL only if you host a client metadata "
                                     "page that lists PELMORA's redirect address."),
                .placeholder = QStringLiteral("automatic") },
        },
        .usesBrowser = true,
        .intro = micropubIntro(),
        .redirectNote = QStringLiteral("Nothing to register. On a computer PELMORA identifies itself as "
                                       "http://127.0.0.1:52771/ and returns to http://127.0.0.1:52771/callback. On a "
                                       "phone it uses ")
            + MicropubAdapter::homepage
            + QStringLiteral(" and pelmora://callback, which servers that verify redirect addresses may refuse; use an "
                             "app token there."),
        .allowsLoopback = true,
        .allowsCustomScheme = true } };
}

} // namespace

FamilySpec micropubFamily()
{
    return FamilySpec {
        .descriptor = micropubDescription(),
        .connectForms = micropubForms(),
        .rules = { ValidationRule { .run = micropubChecks } },
        .handoffPlan = micropubHandoff,
    };
}

} // namespace pelmora
