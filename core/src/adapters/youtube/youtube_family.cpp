/*
 * Describes YouTube video uploads as plain data, so nothing here opens a connection. youtubeFamily
 * gathers a descriptor, two connect forms and references to the checks and the hand-off plan,
 * which are defined elsewhere. The descriptor comes from youtubeDescription, which
 * youtubeStandardDescriptor calls again with the default hosts to derive the variant with the
 * shorter video limit. Categories live in one table that also fills the category option. Several
 * limits stand both as numbers in the descriptor and as words in notes, help texts and plan names,
 * so a changed limit has to be followed through all of them.
 */
#include "adapters/youtube/youtube_family.h"

#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"

#include <chrono>
#include <functional>

namespace pelmora {

namespace {

using namespace family_pieces::terms;

// Wording for the full limits: 12 hours and 256 GB repeat videoMaxSeconds and videoMaxBytes in
// youtubeDescription. youtubeStandardDescriptor replaces this text with its own version, so a
// change to the sentences about Shorts or YouTube Posts belongs in both places.
const QString videoNotes = QStringLiteral(
    "A video upload, not a post: exactly one video (up to 12 hours / 256 GB; channels that are not phone-verified "
    "are limited to 15 minutes). Vertical or square clips of 3 minutes or less automatically become Shorts. Text "
    "and image posts go to YouTube Posts. A custom thumbnail (JPEG or PNG) can go with the video: Customize > "
    "YouTube video.");

// Turns the category table into the choices of the categoryId option, with the id as the stored
// value and the name as the label. The table's order is kept, so Film & Animation comes first and
// Nonprofits & Activism last.
QList<PostOptionChoice> categoryChoices()
{
    QList<PostOptionChoice> out;
    // The table is returned by const reference to a static, so the loop neither copies the list
    // nor refers to something that has gone out of scope.
    for (const auto& [id, name] : youtubeCategories())
        out.append({ id, name });
    return out;
}

// Builds the settings a person can choose for a video. Category, made for kids and subscriber
// notification may be set for a post or as an account preference; visibility, synthetic content
// and the thumbnail belong to the single post.
QList<PostOption> youtubeOptions()
{
    // The key names the option inside the app, while apiField records where the value belongs at
    // YouTube. The toggles carry a default: false, false, and true for notifying subscribers.
    // Visibility and category have none and show unsetLabel instead, so "not chosen" stays
    // distinct from a choice. Two apiField values lie outside the snippet and status parts of a
    // video: notifySubscribers is a parameter of the upload request, and thumbnails.set is a
    // separate call.
    return {
        PostOption { .key = QStringLiteral("privacyStatus"),
            .label = QStringLiteral("Visibility"),
            .kind = Kind::choice,
            .choices = { { QStringLiteral("public"), QStringLiteral("Public") },
                { QStringLiteral("unlisted"), QStringLiteral("Unlisted (only people with the link)") },
                { QStringLiteral("private"), QStringLiteral("Private") } },
            .unsetLabel = QStringLiteral("From the post's visibility"),
            .scope = Scope::post,
            .surface = Surface::main,
            .apiField = QStringLiteral("status.privacyStatus") },
        PostOption { .key = QStringLiteral("categoryId"),
            .label = QStringLiteral("Category"),
            .kind = Kind::choice,
            .choices = categoryChoices(),
            .unsetLabel = QStringLiteral("People & Blogs (YouTube's default)"),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .apiField = QStringLiteral("snippet.categoryId") },
        PostOption { .key = QStringLiteral("madeForKids"),
            .label = QStringLiteral("Made for kids"),
            .kind = Kind::toggle,
            .help = QStringLiteral("YouTube asks this of every video. A video made for kids gets no personalised ads "
                                   "and no comments."),
            .defaultValue = Json(false),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .apiField = QStringLiteral("status.selfDeclaredMadeForKids") },
        PostOption { .key = QStringLiteral("containsSyntheticMedia"),
            .label = QStringLiteral("Altered or synthetic content"),
            .kind = Kind::toggle,
            .help = QStringLiteral(
                "Realistic content made or changed with AI or other tools: YouTube shows viewers a label."),
            .defaultValue = Json(false),
            .scope = Scope::post,
            .surface = Surface::main,
            .apiField = QStringLiteral("status.containsSyntheticMedia") },
        PostOption { .key = QStringLiteral("notifySubscribers"),
            .label = QStringLiteral("Tell my subscribers"),
            .kind = Kind::toggle,
            .help = QStringLiteral("Off: the video goes up without a notification to subscribers."),
            .defaultValue = Json(true),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .apiField = QStringLiteral("notifySubscribers") },
        // Set by its own control in the per-network customisation, not among the generic options.
        PostOption { .key = QStringLiteral("thumbnail"),
            .label = QStringLiteral("Thumbnail"),
            .kind = Kind::text,
            .scope = Scope::post,
            .surface = Surface::internal,
            .note
            = QStringLiteral("A verified channel. If YouTube refuses it, the video still goes and PELMORA says why."),
            .apiField = QStringLiteral("thumbnails.set") },
    };
}

// Builds the descriptor with the limits of a phone-verified channel. Only the homepage depends on
// the given sites; the rest is fixed text and numbers.
PlatformDescriptor youtubeDescription(const YouTubeSites& sites)
{
    // A copy, because the path is changed next and the caller's hosts must stay as they are.
    QUrl home = sites.hosts.web;
    // Replaces whatever path the web host carries with the root, so a bare host gains its closing
    // slash in the homepage text.
    home.setPath(QStringLiteral("/"));
    using namespace std::chrono_literals;
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new field cannot go just anywhere. The text limit counts UTF-8 bytes: a description of 2500
    // "é" already fills 5000. The tag rule in the notes works out like this: "cat" and "my dog"
    // take 3 + 1 for the comma + 6 + 2 for the quotes = 12. The video limits are 256 × 1024³ =
    // 274,877,906,944 bytes and 12 × 3600 = 43,200 seconds. The upload quota applies to the API
    // tier and not to hand-off.
    return PlatformDescriptor {
        .id = QStringLiteral("youtube"),
        .name = QStringLiteral("YouTube videos"),
        .shortName = QStringLiteral("YT videos"),
        .iconKey = QStringLiteral("youtube"),
        .homepage = home.toString(),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = 5000,
            .countingRule = CountingRule::utf8Bytes,
            .titleLimit = 100,
            .requiresTitle = true,
            .supportsTitle = true,
            .hasTagField = true,
            .notes = QStringLiteral(
                "Title max 100 characters, description max 5000 bytes (UTF-8); neither may contain < or >. Tags go "
                "into the tags field: all tags together max 500 characters, counting the commas between them and two "
                "quote marks for every tag that contains a space."),
        },
        .media = MediaRules {
            .maxImages = 0,
            .maxVideos = 1,
            .requiresMedia = true,
            .videoMaxBytes = 274'877'906'944,
            .videoMaxSeconds = 43'200,
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm"),
                QStringLiteral("video/x-msvideo"), QStringLiteral("video/x-ms-wmv"), QStringLiteral("video/x-flv"),
                QStringLiteral("video/3gpp"), QStringLiteral("video/mpeg"), QStringLiteral("video/x-matroska") },
            .notes = videoNotes,
            .audioAsVideo = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { QStringLiteral("youtube.uploads_per_day"), 100, 86400s,
            QStringLiteral("100 videos.insert calls/day per Google Cloud project (own bucket since 2026-06-01; other "
                           "calls share 10,000 units/day). Resets at midnight Pacific."),
            PlatformTier::byokApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "A Google account with a YouTube channel. \"Your own API keys\" also needs a free Google Cloud project "
            "with an OAuth client that you create yourself (about 10 minutes); hand-off only needs the YouTube app or "
            "website."),
        .costNote = QStringLiteral(
            "Free: Google gives every project 100 uploads a day and sells no paid plan. Uploads from a project Google "
            "has not audited (yours) may be locked to PRIVATE by YouTube; if that happens, use hand-off for public "
            "videos."),
        .docsPath = QStringLiteral("docs/platforms/youtube.md"),
        .holdsSchedules = true,
        .hasLinkField = false,
        .categories = { PlatformCategory::video },
        .options = youtubeOptions(),
    };
}

// Setup steps for a person creating their own Google OAuth client, written in Markdown. The
// warning about private uploads appears in shorter form in the descriptor's costNote, so the two
// should keep saying the same.
QString apiIntro()
{
    // The scopes are inserted from YouTubeScopes rather than typed out, which keeps the
    // instructions in line with the sign-in's own constants. The code marks run across the pieces:
    // the first literal ends with an opening backtick, each joiner closes one and opens the next,
    // and the last literal starts by closing the third. Dropping one would garble the rest of the
    // step.
    return QStringLiteral(
               "**Heads-up: YouTube may make these uploads PRIVATE.** YouTube's help pages say videos uploaded through "
               "an API project that Google has not audited are locked as private (no appeal; you would re-upload them "
               "in YouTube). Your own project is unaudited. Google's API reference changed its wording on 2026-10-08, "
               "so PELMORA checks what YouTube reports after each upload and warns you. For guaranteed public videos, "
               "use the Hand-off tier.\n\n"
               "1. Open [Google Cloud's new project page](https://console.cloud.google.com/projectcreate) and create a "
               "project (any name, e.g. \"PELMORA for me\").\n"
               "2. Open [YouTube Data API v3 in the library]"
               "(https://console.cloud.google.com/apis/library/youtube.googleapis.com) and click **Enable**.\n"
               "3. Open [**Google Auth Platform**](https://console.cloud.google.com/auth/overview) (formerly \"OAuth "
               "consent screen\") > **Get started**, enter an app name and your e-mail, choose **External**, finish.\n"
               "4. Under **Audience**, click **Publish app** so it is *In production*. (In *Testing* mode Google signs "
               "you out every 7 days; if you stay in Testing, add your own Google address as a test user.)\n"
               "5. Under **Data Access** > **Add or remove scopes**, add `")
        + YouTubeScopes::upload() + QStringLiteral("`, `") + YouTubeScopes::readonly() + QStringLiteral("` and `")
        + YouTubeScopes::forceSsl()
        + QStringLiteral(
            "`, then **Save**. (The last one lets PELMORA delete a video YouTube is holding for a scheduled post when "
            "you edit or cancel that post.)\n"
            "6. Under **Clients** > **Create client**, pick Application type **Desktop app**. Desktop clients need no "
            "redirect URI: PELMORA signs in through `http://127.0.0.1:52771/callback` automatically.\n"
            "7. Copy the **Client ID** and **Client secret** into the fields below and click Connect.\n"
            "8. Google will warn \"Google hasn't verified this app\". That is your own app: click **Advanced** > **Go "
            "to (your app name)**, then tick **every** YouTube box. Without the \"manage your videos\" box, scheduled "
            "posts stay on this device and are uploaded at their time.\n\n"
            "Google only accepts `http://127.0.0.1` sign-ins for this kind of client (not `pelmora://`), so connect "
            "from PELMORA on Windows or macOS.");
}

// Gives one form for each tier the descriptor offers, API first and hand-off second. A tier added
// to the descriptor needs a form here as well.
QList<ConnectSpec> youtubeForms()
{
    // The loopback and custom-scheme flags state the same rule as redirectNote and the end of
    // apiIntro: a Desktop client takes a loopback callback and no app scheme. The callback address
    // is spelled out in both texts, so they change together. The hand-off form's display_name key
    // has to equal nameField in youtubeFamily. handoffWording receives two texts, the first
    // covering phones and desktop, the second the desktop alone.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("client_id"),
                    .label = QStringLiteral("Client ID"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral("From Google Auth Platform > Clients (type \"Desktop app\")."),
                    .placeholder = QStringLiteral("123456789012-abc123def456.apps.googleusercontent.com") },
                ConnectField { .key = QStringLiteral("client_secret"),
                    .label = QStringLiteral("Client secret"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral("Shown when you create the Desktop app client (or under the client's "
                                           "details). Stored only in this device's secure storage."),
                    .secret = true },
            },
            .usesBrowser = true,
            .intro = apiIntro(),
            .redirectNote = QStringLiteral(
                "Create a \"Desktop app\" OAuth client; it accepts http://127.0.0.1:52771/callback without "
                "registration. Google rejects pelmora:// (custom schemes must contain a dot and belong to an "
                "iOS/Android client)."),
            .allowsLoopback = true,
            .allowsCustomScheme = false },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("display_name"),
                .label = QStringLiteral("Name for this account"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only shown inside PELMORA."),
                .placeholder = QStringLiteral("My channel") } },
            .intro = handoffWording(
                QStringLiteral("Nothing to set up. When you publish, PELMORA copies your title and description to the "
                               "clipboard and hands the video to the YouTube app (phones) or opens the YouTube upload "
                               "page (desktop). You paste the text, choose the visibility and tap Publish."),
                QStringLiteral("Nothing to set up. When you publish, PELMORA copies your title and description to the "
                               "clipboard and opens the YouTube upload page. You paste the text, choose the visibility "
                               "and click Publish.")) },
    };
}

} // namespace

// Assembles the whole declaration for the given sites. Its descriptor carries the 12-hour limit;
// the 15-minute variant is reached through youtubeStandardDescriptor instead.
FamilySpec youtubeFamily(const YouTubeSites& sites)
{
    // bind_front stores its own copy of the sites, so the hand-off plan can be called after the
    // caller's object is gone; it then takes the variant, the account and the descriptor. The
    // {tier} mark in the refusal is left unfilled here and must survive rewording. The display
    // name in unnamed matches the descriptor's name.
    return FamilySpec {
        .descriptor = youtubeDescription(sites),
        .connectForms = youtubeForms(),
        .handoff = HandoffNaming { .idPrefix = QString(),
            .nameField = QStringLiteral("display_name"),
            .unnamed = QStringLiteral("YouTube videos") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("YouTube does not support the {tier} tier") },
        .rules = { ValidationRule { .run = youtubeChecks } },
        .handoffPlan = std::bind_front(youtubeHandoff, sites),
        .progress = ProgressDeclaration { .family = ProgressFamily::wholeFile, .steps = 1 },
    };
}

// Starts from the default hosts and not from configured ones, so the text shows YouTube's public
// page even when tests point the adapter at loopback.
QString youtubeVerifyPage()
{
    QUrl page = YouTubeHosts {}.web;
    // host() leaves out the scheme, and would leave out a port too, which suits text meant for
    // reading. It is not a complete URL to open.
    return page.host() + QStringLiteral("/verify");
}

// Built on the first call and kept until the program ends, so callers may hold the reference. As
// it uses default sites, its homepage does not follow hosts given to youtubeFamily.
const PlatformDescriptor& youtubeStandardDescriptor()
{
    static const PlatformDescriptor standard = [] {
        const PlatformDescriptor full = youtubeDescription(YouTubeSites {});
        // Starts from the full media rules because the whole block is handed over below. A fresh
        // MediaRules would lose the one-video limit, the accepted types and the size limit, which
        // stay the same for these channels.
        MediaRules media = full.media;
        // 15 × 60 seconds; the notes that follow and the plan texts in youtubePlans state the same
        // limit in minutes.
        media.videoMaxSeconds = 900;
        media.notes = QStringLiteral("A video upload, not a post: exactly one video, up to 15 minutes on this channel "
                                     "(YouTube takes up to 12 hours once the channel is verified by phone at ")
            + youtubeVerifyPage()
            + QStringLiteral("; reconnect it afterwards). Vertical or square clips of 3 minutes or less automatically "
                             "become Shorts. Text and image posts go to YouTube Posts.");
        // Carries the media rules alone, so the title, description, quota and options come from
        // the full descriptor and need no second upkeep.
        PlatformDescriptorChanges changes;
        changes.media = media;
        return full.copyWith(changes);
    }();
    return standard;
}

// Names the two plans in words only; the limits as numbers are in the descriptors, 900 seconds in
// youtubeStandardDescriptor and 43,200 in youtubeDescription.
SubscriptionPlans youtubePlans()
{
    // The default is the verified plan, the one with the larger limits, although the standard
    // channel is listed first.
    return SubscriptionPlans {
        .tiers = { SubscriptionTier { QStringLiteral("free"), QStringLiteral("Standard channel"),
                       QStringLiteral("Videos up to 15 minutes") },
            SubscriptionTier { QStringLiteral("long_uploads"), QStringLiteral("Verified channel"),
                QStringLiteral("Videos up to 12 hours and 256 GB") } },
        .fieldLabel = QStringLiteral("Verified YouTube channel"),
        .help = QStringLiteral("YouTube takes videos over 15 minutes (up to 12 hours) only from channels verified by "
                               "phone. PELMORA reads it from YouTube when you connect."),
        .detectedBy = QStringLiteral("YouTube"),
        .defaultTierId = QStringLiteral("long_uploads"),
    };
}

// Returns a table created on first use and never changed, so the reference stays valid for the
// rest of the run.
const QList<std::pair<QString, QString>>& youtubeCategories()
{
    // Ids are text and have gaps, so an entry has to be found by its id and not by position: "22"
    // is at index 7. The order is numeric; sorting the ids as text would put "10" before "2". The
    // name beside "22" also appears in the category option's unsetLabel.
    static const QList<std::pair<QString, QString>> table = {
        { QStringLiteral("1"), QStringLiteral("Film & Animation") },
        { QStringLiteral("2"), QStringLiteral("Autos & Vehicles") },
        { QStringLiteral("10"), QStringLiteral("Music") },
        { QStringLiteral("15"), QStringLiteral("Pets & Animals") },
        { QStringLiteral("17"), QStringLiteral("Sports") },
        { QStringLiteral("19"), QStringLiteral("Travel & Events") },
        { QStringLiteral("20"), QStringLiteral("Gaming") },
        { QStringLiteral("22"), QStringLiteral("People & Blogs") },
        { QStringLiteral("23"), QStringLiteral("Comedy") },
        { QStringLiteral("24"), QStringLiteral("Entertainment") },
        { QStringLiteral("25"), QStringLiteral("News & Politics") },
        { QStringLiteral("26"), QStringLiteral("Howto & Style") },
        { QStringLiteral("27"), QStringLiteral("Education") },
        { QStringLiteral("28"), QStringLiteral("Science & Technology") },
        { QStringLiteral("29"), QStringLiteral("Nonprofits & Activism") },
    };
    return table;
}

} // namespace pelmora
