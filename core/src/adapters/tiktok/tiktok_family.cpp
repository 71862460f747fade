/*
 * Describes TikTok to the adapter framework as data; nothing here calls the network.
 * `tiktokFamily` is the one way in: from the hosts in `TikTokSites` it assembles the descriptor,
 * the two connect forms, the extra post checks and the hand-off plan into one `FamilySpec`. The
 * option list travels inside the descriptor, and each option's key is the string under which the
 * publishing code later looks up the person's choice in the post, so a key renamed here must be
 * renamed there too. The helpers share no changing state and build their values afresh on each
 * call.
 */
#include "adapters/tiktok/tiktok_family.h"

#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"

#include <chrono>
#include <functional>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

// Kept apart from the prose because `apiIntro` needs it twice, as the visible text of a link and
// inside its target; one constant keeps the two from drifting apart.
const QString portalHost = QStringLiteral("developers.tiktok.com");

// Builds an on/off option that is off by default and offered on the API tier only. A post that
// never touched the switch therefore means the same as one that turned it off, which matches how
// publishing reads a missing value as false.
PostOption toggle(const char* key, const char* label, std::optional<QString> help, std::optional<QString> note,
    Scope scope, Surface surface, const char* apiField)
{
    // The label is decoded as UTF-8 and so may hold any character, while `key` and `apiField` are
    // decoded as Latin-1 and should stay plain ASCII identifiers.
    return PostOption { .key = QString::fromLatin1(key),
        .label = QString::fromUtf8(label),
        .kind = Kind::toggle,
        .help = std::move(help),
        .defaultValue = Json(false),
        .scope = scope,
        .surface = surface,
        .tiers = { PlatformTier::byokApi },
        .note = std::move(note),
        .apiField = QString::fromLatin1(apiField) };
}

// The three "allow" options name a "disable" field of TikTok's request, so their meaning is turned
// round when the request is built: "allowDuet" left at false is sent as "disable_duet": true. The
// other toggles are sent as they stand. `apiField` here only names the field; the publishing code
// fills it itself.
QList<PostOption> tiktokOptions()
{
    // `unsetLabel` tells the person what leaving a choice alone means, so it has to agree with the
    // fallback used in publishing: no "privacyLevel" is sent as SELF_ONLY ("Only me"), and no
    // "postMode" makes a direct post. Changing a fallback there without the label here would show
    // one audience and post to another.
    return {
        PostOption { .key = QStringLiteral("privacyLevel"),
            .label = QStringLiteral("Who can watch"),
            .kind = Kind::choice,
            .choices = { { QStringLiteral("PUBLIC_TO_EVERYONE"), QStringLiteral("Everyone") },
                { QStringLiteral("MUTUAL_FOLLOW_FRIENDS"), QStringLiteral("Friends") },
                { QStringLiteral("FOLLOWER_OF_CREATOR"), QStringLiteral("Followers") },
                { QStringLiteral("SELF_ONLY"), QStringLiteral("Only me") } },
            .unsetLabel = QStringLiteral("Only me"),
            .scope = Scope::post,
            .surface = Surface::main,
            .tiers = api,
            .note = QStringLiteral("Apps TikTok has not audited can only post for Only me."),
            .apiField = QStringLiteral("post_info.privacy_level") },
        toggle("allowComments", "Allow comments", std::nullopt, std::nullopt, Scope::postOrAccount, Surface::main,
            "post_info.disable_comment"),
        toggle("allowDuet", "Allow Duet", std::nullopt, QStringLiteral("Videos only."), Scope::postOrAccount,
            Surface::main, "post_info.disable_duet"),
        toggle("allowStitch", "Allow Stitch", std::nullopt, QStringLiteral("Videos only."), Scope::postOrAccount,
            Surface::main, "post_info.disable_stitch"),
        toggle("isAigc", "Made with AI", QStringLiteral("TikTok labels the post as AI-generated content."),
            std::nullopt, Scope::post, Surface::main, "post_info.is_aigc"),
        PostOption { .key = QStringLiteral("postMode"),
            .label = QStringLiteral("Send as"),
            .kind = Kind::choice,
            .help
            = QStringLiteral("A draft waits in TikTok for you to finish it there. A video draft carries no caption."),
            .choices = { { QStringLiteral("draft"), QStringLiteral("A draft in my TikTok inbox") } },
            .unsetLabel = QStringLiteral("A post"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = api,
            .apiField = QStringLiteral("post_mode") },
        toggle("brandContent", "Paid partnership",
            QStringLiteral("The post promotes a brand that pays you. TikTok shows \"Paid partnership\"."),
            QStringLiteral("Not with Only me."), Scope::post, Surface::more, "post_info.brand_content_toggle"),
        toggle("brandOrganic", "Promotes my own business", QStringLiteral("TikTok shows \"Promotional content\"."),
            std::nullopt, Scope::post, Surface::more, "post_info.brand_organic_toggle"),
        PostOption { .key = QStringLiteral("coverTimestampMs"),
            .label = QStringLiteral("Video cover frame (milliseconds)"),
            .kind = Kind::number,
            .placeholder = QStringLiteral("e.g. 1000"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = api,
            .apiField = QStringLiteral("post_info.video_cover_timestamp_ms") },
        PostOption { .key = QStringLiteral("photoCoverIndex"),
            .label = QStringLiteral("Cover photo (0 is the first)"),
            .kind = Kind::number,
            .placeholder = QStringLiteral("0"),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = api,
            .note = QStringLiteral("Photo posts only."),
            .apiField = QStringLiteral("source_info.photo_cover_index") },
        toggle("autoAddMusic", "Add music", QStringLiteral("TikTok adds a recommended sound."),
            QStringLiteral("Photo posts only."), Scope::post, Surface::more, "post_info.auto_add_music"),
    };
}

// Holds the limits a post is measured against before anything is sent. The caption limit counts
// UTF-16 units, not visible characters: an emoji outside the basic plane takes two, so 1,100 such
// emoji already fill the 2,200. The number fields and the prose in `notes` state the same limits
// separately and must be changed together.
PlatformDescriptor tiktokDescription(const TikTokSites& sites)
{
    // A copy of the web host's address, so the path and query set below leave `sites` untouched.
    // Starting from the configured host also makes the homepage follow it when tests point it
    // elsewhere.
    QUrl home = sites.hosts.web;
    home.setPath(QStringLiteral("/"));
    // A null string removes the query altogether, where an empty but non-null one would leave a
    // bare "?" at the end of the address.
    home.setQuery(QString());
    // The byte limits are binary sizes: 20'971'520 is 20 x 1,048,576 (20 MiB) and 4'294'967'296 is
    // 4 x 1,073,741,824 (4 GiB). The latter is one more than an unsigned 32-bit number can hold,
    // so video sizes need 64 bits wherever they are compared with it. Both quota rules are tied to
    // the API tier, and the daily 15 is a typical figure rather than a fixed one, as its own text
    // says.
    return PlatformDescriptor {
        .id = QStringLiteral("tiktok"),
        .name = QStringLiteral("TikTok"),
        .iconKey = QStringLiteral("tiktok"),
        .homepage = home.toString(),
        .tiers = { PlatformTier::handoff, PlatformTier::byokApi },
        .defaultTier = PlatformTier::handoff,
        .text = TextRules {
            .limit = 2200,
            .countingRule = CountingRule::utf16,
            .titleLimit = 90,
            .requiresTitle = false,
            .supportsTitle = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .notes = QStringLiteral(
                "The caption is the video \"title\" (max 2200 UTF-16 code units; #hashtags and @mentions inline). "
                "Photo posts use the text as the description (max 4000) and the post title as the photo title "
                "(max 90). Links in captions are not clickable."),
        },
        .media = MediaRules {
            .maxImages = 35,
            .maxVideos = 1,
            .requiresMedia = true,
            .mixesImagesAndVideos = false,
            .imageMaxBytes = 20'971'520,
            .videoMaxBytes = 4'294'967'296,
            .videoMaxSeconds = 600,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/webp") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm") },
            .notes = QStringLiteral(
                "One video (MP4/MOV/WebM, 360-4096 px per side, 23-60 fps, up to 10 min and 4 GB) or 1-35 photos "
                "(JPEG/WebP, max 1080p, 20 MB each). Via the API, photos can only be pulled by TikTok from an HTTPS "
                "URL on a domain you verified in your TikTok developer app."),
            .maxAudios = 0,
            .audioAsVideo = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = {
            QuotaRule { QStringLiteral("tiktok.posts_per_day"), 15, std::chrono::seconds(86400),
                QStringLiteral("TikTok caps API posts per creator per day (shared by every app; the exact number "
                               "varies by account, ~15 is typical)."),
                PlatformTier::byokApi },
            QuotaRule { QStringLiteral("tiktok.init_per_minute"), 6, std::chrono::seconds(60),
                QStringLiteral("Each access token may start at most 6 uploads per minute."), PlatformTier::byokApi },
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "Hand-off works with any TikTok account: PELMORA opens TikTok with your video and copies the caption. "
            "\"Your own API keys\" needs your own TikTok developer app, and UNTIL TIKTOK AUDITS THAT APP EVERY POST "
            "IS PRIVATE (\"Only me\") and your TikTok account itself must be set to private."),
        .costNote = QStringLiteral(
            "Free: TikTok sells no API plan. But an unaudited app (which is what you get) can only post PRIVATE "
            "videos that nobody else sees, and TikTok allows roughly 15 API posts per account per day."),
        .docsPath = QStringLiteral("docs/platforms/tiktok.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
        .options = tiktokOptions(),
    };
}

// The setup steps are Markdown for the person to follow in order. The redirect address in step 4
// is repeated in the `redirectNote` of the API form, and both must match what the sign-in really
// uses, since TikTok compares the registered address with the one it is sent.
QString apiIntro()
{
    // Neighbouring literals inside one QStringLiteral are joined at compile time; only the host
    // name is added at run time. A blank between two sentences must therefore stand inside one of
    // the quoted pieces.
    return QStringLiteral(
               "**Heads-up: with your own TikTok app, posts are PRIVATE.** TikTok forces every post made by an "
               "*unaudited* app to \"Only me\", and the TikTok account must itself be set to private. Public posting "
               "needs TikTok's Content Posting audit, which individual apps rarely pass. If you want public posts, "
               "use the Hand-off tier instead.\n\n"
               "1. Sign in at [")
        + portalHost + QStringLiteral("](https://") + portalHost
        + QStringLiteral("/apps) and create an app (**Manage apps > Connect an app**).\n"
                         "2. Add the products **Login Kit** and **Content Posting API** (turn on **Direct Post**).\n"
                         "3. Unreviewed apps cannot sign anyone in, so open **Sandbox**, create a sandbox and under "
                         "**Target users** add your own TikTok account (it can take up to an hour to show up).\n"
                         "4. In the sandbox's **Login Kit** settings choose **Desktop** and add this redirect URI "
                         "exactly: `http://127.0.0.1:52771/callback`\n"
                         "5. Tick the scopes **user.info.basic**, **video.publish** and **video.upload**.\n"
                         "6. Copy the sandbox's **Client key** and **Client secret** into the fields below, then "
                         "click Connect and approve in the browser.\n\n"
                         "TikTok does not accept `pelmora://` redirects, so connect this account from PELMORA on "
                         "Windows or macOS.");
}

// Gives one form for each tier the descriptor lists. The hand-off form asks for a display name
// only and leaves it optional, because `tiktokFamily` supplies "TikTok" for an unnamed account.
QList<ConnectSpec> tiktokForms()
{
    // In the API form `usesBrowser`, `allowsLoopback` and `allowsCustomScheme` belong together:
    // the person approves in a browser and the answer must come back to a loopback address, as
    // TikTok takes no custom scheme. The client secret is marked `secret` besides being a password
    // field; the client key is neither.
    return {
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("display_name"),
                .label = QStringLiteral("Name for this account"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only shown inside PELMORA."),
                .placeholder = QStringLiteral("My TikTok") } },
            .usesBrowser = false,
            .intro = handoffWording(
                QStringLiteral("Nothing to set up. When you publish, PELMORA copies your caption and opens TikTok (app "
                               "share sheet on phones, TikTok Studio upload page on desktop) with your video attached. "
                               "You paste the caption and tap Post."),
                QStringLiteral("Nothing to set up. When you publish, PELMORA copies your caption and opens TikTok "
                               "Studio's upload page, with your video saved for you to attach. You paste the caption "
                               "and click Post.")) },
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("client_key"),
                    .label = QStringLiteral("Client key"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral(
                        "From your TikTok app (use the sandbox credentials until the app is approved)."),
                    .placeholder = QStringLiteral("awx3k9c2m1p7q8z4") },
                ConnectField { .key = QStringLiteral("client_secret"),
                    .label = QStringLiteral("Client secret"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral(
                        "Shown next to the client key. Stored only in this device's secure storage."),
                    .secret = true },
            },
            .usesBrowser = true,
            .intro = apiIntro(),
            .redirectNote = QStringLiteral(
                "Register http://127.0.0.1:52771/callback under Login Kit > Desktop (TikTok rejects custom schemes)."),
            .allowsLoopback = true,
            .allowsCustomScheme = false },
    };
}

} // namespace

FamilySpec tiktokFamily(const TikTokSites& sites)
{
    // `std::bind_front` stores its own copy of `sites`, so the hand-off plan stays usable after
    // the caller's object is gone; a lambda capturing the reference would not. Progress is
    // declared apart for the two kinds of post because photos are pulled by TikTok from an address
    // while a video is sent to it.
    return FamilySpec {
        .descriptor = tiktokDescription(sites),
        .connectForms = tiktokForms(),
        .handoff = HandoffNaming { .idPrefix = QString(),
            .nameField = QStringLiteral("display_name"),
            .unnamed = QStringLiteral("TikTok") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("TikTok does not support the {tier} tier") },
        .rules = { ValidationRule { .run = tiktokChecks } },
        .handoffPlan = std::bind_front(tiktokHandoff, sites),
        .progress = ProgressDeclaration { .family = ProgressFamily::pullFromUrl,
            .withVideo = ProgressFamily::waitNoNumber,
            .steps = 1 },
    };
}

} // namespace pelmora
