/*
 * Describes Ghost to the rest of the program as plain data: the options of a post, the platform's
 * limits and help texts, and a connect form per tier. `ghostFamily` joins these pieces and adds
 * two functions defined elsewhere, the checks of a post and the hand-off plan. Several keys given
 * here are looked up again as text by the publishing code, so a key renamed on one side still
 * compiles but loses its effect. The builders keep no state; a call makes the data anew.
 */
#include "adapters/ghost/ghost_family.h"

#include "adapters/family_pieces.h"
#include "adapters/ghost/ghost_adapter.h"

namespace pelmora {

namespace {

// "canonicalUrl" and "ghostHtmlCard" are looked up by these names in the post's `extra` during
// publishing, and the status "draft" is compared as text there, so both sides must change
// together.
QList<PostOption> postOptions()
{
    // The three `after` lists are Ghost's additions to the options that blogs share.
    // "ghostHtmlCard" is off both when unset and when false, because `publishPost` accepts only a
    // JSON true. When no visibility is settled for a post, `postBody` sends null for it.
    return family_pieces::blogPostOptions({
        .statuses = { { QStringLiteral("published"), QStringLiteral("Published") },
            { QStringLiteral("draft"), QStringLiteral("Draft") } },
        .afterStatus = { PostOption { .key = QStringLiteral("ghostVisibility"),
            .label = QStringLiteral("Who can read it"),
            .kind = PostOptionKind::choice,
            .choices = { { QStringLiteral("public"), QStringLiteral("Everyone") },
                { QStringLiteral("members"), QStringLiteral("Members") },
                { QStringLiteral("paid"), QStringLiteral("Paid members") },
                { QStringLiteral("tiers"), QStringLiteral("Specific tiers (chosen in Ghost)") } },
            .unsetLabel = QStringLiteral("From the post's visibility"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::main,
            .apiField = QStringLiteral("visibility") } },
        .afterSlug = { PostOption { .key = QStringLiteral("canonicalUrl"),
            .label = QStringLiteral("Original address (canonical URL)"),
            .kind = PostOptionKind::text,
            .help = QStringLiteral("Where the post first appeared, so search engines credit that page."),
            .placeholder = QStringLiteral("https://"),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::more } },
        .afterFeaturedImage = { PostOption { .key = QStringLiteral("ghostHtmlCard"),
            .label = QStringLiteral("Whole post as one HTML card"),
            .kind = PostOptionKind::toggle,
            .help = QStringLiteral("Ghost's editor keeps the post exactly as sent, as a single HTML card."),
            .defaultValue = Json(false),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::more } },
    });
}

// The limits mirror what publishing does: `maxVideos` is 0 and `publishPost` refuses a post with a
// video, sound files go through `uploadSound`, and a plain post's first image becomes the feature
// image unless the post turns that off. `holdsSchedules` goes with `cancelScheduled`, which
// removes a post that Ghost still holds. A change on one side needs its match on the other.
PlatformDescriptor ghostDescription()
{
    // Designated initializers must follow the order in which the fields are declared, so a new
    // field has to go in at its declared place.
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::ghostHtml,
        .id = QStringLiteral("ghost"),
        .name = QStringLiteral("Ghost"),
        .iconKey = QStringLiteral("ghost"),
        .homepage = GhostAdapter::homepage,
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = family_pieces::blogText(
            QStringLiteral("No length limit. Text is converted to HTML (blank line = new paragraph, URLs become "
                           "links) and Ghost turns it into editor cards. Tags go into the Ghost tags field; unknown "
                           "tags are created automatically."),
            255),
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 0,
            .acceptsGif = true,
            .mixesImagesAndVideos = false,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/webp"), QStringLiteral("image/svg+xml") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = false,
            .notes = QStringLiteral(
                "Images (JPEG, PNG, GIF, WEBP, SVG) and sound files (MP3, WAV, Ogg, M4A); no video. Ghost sets no "
                "per-post limit; 20 is PELMORA's. The first image becomes the feature image, the others are placed "
                "in the post, and sound files play in an HTML card. File size limits depend on your Ghost setup."),
            .maxAudios = 5,
            .audioTypes = { QStringLiteral("audio/mpeg"), QStringLiteral("audio/wav"), QStringLiteral("audio/ogg"),
                QStringLiteral("audio/mp4") },
            .playsAudioAsUploaded = true,
            .audioAsVideo = false,
            .audioAsLink = false,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "A Ghost site where you are Owner or Administrator (to create a custom integration). Self-hosted Ghost "
            "works on any setup; on Ghost(Pro) custom integrations are included in the Publisher, Business and Custom "
            "plans, not in Starter."),
        .costNote = QStringLiteral("Free on self-hosted Ghost. On Ghost(Pro) the Admin API needs the Publisher plan or "
                                   "higher (not Starter). Ghost does not publish an API quota."),
        .docsPath = QStringLiteral("docs/platforms/ghost.md"),
        .holdsSchedules = true,
        .hasLinkField = false,
        .options = postOptions(),
    };
}

// The steps end with the two values the connect form asks for, so "API URL" and "Admin API key"
// must read the same in both. The promise about newsletter subscribers rests on the create request
// carrying "source" as its only query parameter; a newsletter parameter added there would make
// this text untrue.
QString apiIntro()
{
    return QStringLiteral(
        "**Ghost needs no developer account**, only a *custom integration* on your own site:\n\n"
        "1. Open your Ghost admin (`https://your-site.example/ghost/`) and go to **Settings > Advanced > "
        "Integrations** (older versions: **Settings > Integrations**).\n"
        "2. Press **Add custom integration**, name it `PELMORA` and press **Create**.\n"
        "3. Copy the **API URL** and the **Admin API key** (not the Content API key) into the fields below.\n\n"
        "Ghost(Pro): custom integrations are available on the Publisher plan and above, not on Starter. Self-hosted "
        "Ghost has no such restriction. Nothing is sent to your newsletter subscribers.");
}

// Covers the same two tiers that `ghostDescription` lists. The key "adminKey" is also the one
// `parseGhostKeyForConnect` names in its error. "defaultStatus" holds the words shown, "Published"
// or "Draft", while the post's own status option uses the keys "published" and "draft", so the two
// cannot be compared as they are.
QList<ConnectSpec> ghostForms()
{
    // Both forms use this as their placeholder, so a changed domain constant reaches them
    // together.
    const QString example = QStringLiteral("https://your-site.") + GhostAdapter::hostedDomain;
    // Only the API form sets `allowsLoopback` and `allowsCustomScheme`; the hand-off form leaves
    // both at their defaults. It asks for no key either, since the user pastes the post into the
    // editor by hand.
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("apiUrl"),
                    .label = QStringLiteral("API URL"),
                    .kind = FieldKind::url,
                    .required = true,
                    .help = QStringLiteral("Shown on the integration page. It can differ from your site's public "
                                           "address: on Ghost(Pro) it looks like `https://your-site.")
                        + GhostAdapter::hostedDomain + QStringLiteral("`."),
                    .placeholder = example },
                ConnectField { .key = QStringLiteral("adminKey"),
                    .label = QStringLiteral("Admin API key"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("The long key with a colon in the middle, from the same integration page. "
                                           "Keep it private: it can edit everything on your site."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("defaultStatus"),
                    .label = QStringLiteral("Publish as"),
                    .kind = FieldKind::select,
                    .help = QStringLiteral("Published: the post goes live at once. Draft: it waits in Ghost for "
                                           "you to finish it."),
                    .defaultValue = QStringLiteral("Published"),
                    .choices = QStringList { QStringLiteral("Published"), QStringLiteral("Draft") } },
            },
            .intro = apiIntro(),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("site"),
                .label = QStringLiteral("Site address"),
                .kind = FieldKind::url,
                .required = true,
                .help = QStringLiteral("The address you use to open Ghost admin (without /ghost/)."),
                .placeholder = example } },
            .intro = QStringLiteral("For Ghost(Pro) Starter, which has no integrations: PELMORA copies the post to the "
                                    "clipboard and opens the Ghost editor, where you paste it and press **Publish**.") },
    };
}

} // namespace

// `ghostChecks` and `ghostHandoff` are handed over as functions, not called here. `publishPost`
// checks the title and videos itself and so does not rely on the rules having run. {tier} in the
// refusal is a placeholder and must stay as it stands.
FamilySpec ghostFamily()
{
    return FamilySpec {
        .descriptor = ghostDescription(),
        .connectForms = ghostForms(),
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("Ghost does not support the {tier} tier in PELMORA") },
        .rules = { ValidationRule { .run = ghostChecks } },
        .handoffPlan = ghostHandoff,
    };
}

} // namespace pelmora
