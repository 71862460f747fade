/*
 * Builds the constant data that describes Instagram to the rest of the program: limits, post
 * options, connect forms, validation rules and the texts of the hand-off. instagramFamily() is the
 * one function visible outside and gathers the results of the helpers above it into a FamilySpec.
 * Nearly everything is declared as values; the part that computes per post is
 * instagramHandoffFacts(), which turns a variant into marks and copy text. The recipe from
 * instagramHandoff() picks its steps and notes by those marks, so both functions must spell them
 * alike. Option keys and the token's key are read again by name when publishing through the API.
 */
#include "adapters/instagram/instagram_family.h"

#include "adapters/graph/graph_options.h"
#include "adapters/instagram/instagram_adapter.h"
#include "model/post_placement.h"

#include <QStringList>

#include <chrono>

namespace pelmora {

namespace {

// The Markdown shown above the API connect form. Each list element is one block and the join puts
// a blank line between blocks. The numbered steps sit together in one element with single line
// breaks, so that they stay one list. Neighbouring string literals fuse into one text, which is
// why most source lines end in a space: dropping it would glue two words together.
QString apiIntro()
{
    return QStringList {
        QStringLiteral(
            "**Automatic posting needs a professional Instagram account (Business or Creator), your own free "
            "Meta app and a media host.** Personal accounts cannot use the API: use Hand-off, or switch for "
            "free in Instagram (**Settings > Account type and tools > Switch to professional account**). No "
            "Facebook Page and no App Review needed."),
        QStringLiteral(
            "1. Open <https://developers.facebook.com/apps/create/> and create an app with the use case "
            "**Manage messaging & content on Instagram** (if asked for an app type, pick **Business**). No "
            "business portfolio? Pick **I don't want to connect a business portfolio yet**.\n"
            "2. **Use cases > Customize > Permissions and features**: click **+ Add** next to both "
            "`instagram_business_basic` and `instagram_business_content_publish` (neither is on by "
            "default). The list cuts the names off; each row's description shows the full name.\n"
            "3. **App roles > Roles > Add People > Instagram Tester**, enter your Instagram username, then "
            "accept the invite in Instagram: **Settings > Apps and websites > Tester invites**. Tokens can't "
            "be made without this.\n"
            "4. Open **API setup with Instagram login** (left menu). Your account now shows under **Generate "
            "access tokens**: click **Generate token**, log in in the pop-up, copy the token and paste it "
            "into the first field below. It lasts 60 days and PELMORA renews it when it posts.\n"
            "5. Pick a **media host** in PELMORA **Settings > Media hosting**, even for text-only posts (they "
            "go out as a text card image). **Litterbox** needs no setup and is fine to start; for regular "
            "posting a bucket you own (Backblaze B2, Cloudflare R2, Amazon S3) is more reliable. The "
            "**Guide** button there explains each host."),
        QStringLiteral(
            "**Browser sign-in instead of a token:** copy the **Instagram app ID** and **Instagram app "
            "secret** from the top of the same page (the `-IG` app Meta made for you, not the Meta App ID), "
            "add `https://localhost:52771/callback` under **Set up Instagram business login > Business login "
            "settings > OAuth redirect URIs**, press **Sign in**, then paste the whole address of the page "
            "that fails to load."),
    }
        .join(QStringLiteral("\n\n"));
}

// The descriptor: both tiers with hand-off as the default, the caption and media limits, the
// posting quota, the help texts and the post options. The option keys are a contract with
// singleFields() in the publishing code, which reads "shareToFeed" as a bool and "thumbOffsetMs"
// as an integer. A key renamed here alone would not be found there, and the field would silently
// be left out of the request. Both options carry the API tier, as hand-off has no request to put
// them in.
PlatformDescriptor instagramDescription()
{
    // Designated initialisers must follow the order in which the members are declared, so a new
    // entry has to go in its declared place to compile. Byte limits are binary: 8 x 1024 x 1024
    // gives 8,388,608 and 300 x 1024 x 1024 gives 314,572,800. Captions count in UTF-16 units, so
    // an emoji outside the basic plane takes two of the 2,200. Images and videos have a limit of
    // 10 each: six photos and six videos keep within both, and it is the total of 12 that the
    // carousel rule in rules() is about.
    return PlatformDescriptor {
        .id = QStringLiteral("instagram"),
        .name = QStringLiteral("Instagram"),
        .iconKey = QStringLiteral("instagram"),
        .homepage = QStringLiteral("https://www.instagram.com/"),
        .tiers = { PlatformTier::handoff, PlatformTier::byokApi },
        .defaultTier = PlatformTier::handoff,
        .text = TextRules {
            .limit = 2200,
            .countingRule = CountingRule::utf16,
            .hashtagsInText = true,
            .maxHashtags = 30,
            .countsFullMentions = true,
            .notes = QStringLiteral("Caption up to 2,200 characters, 30 hashtags and 20 @mentions. Links in captions are not "
                         "clickable. Stories have no caption."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 10,
            .requiresMedia = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 8'388'608,
            .videoMaxBytes = 314'572'800,
            .videoMaxSeconds = 900,
            .imageTypes = { QStringLiteral("image/jpeg") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = true,
            .notes = QStringLiteral(
    "One photo, one video (posted as a Reel) or a carousel of 2-10 items. The API takes JPEG only, up to 8 MB, "
    "aspect ratio 4:5 to 1.91:1. Reels: MP4/MOV, 3 s to 15 min, up to 300 MB. Story videos: 3-60 s, up to 100 "
    "MB. The API takes no GIF: PELMORA makes an animated GIF an MP4 video (a Reel, a carousel video or a video "
    "story)."),
            .maxAudios = 0,
            .audioAsVideo = true,
            .paragraphMediaStyle = ParagraphMediaStyle::markers,
        },
        .quotaRules = { QuotaRule { QStringLiteral("instagram.posts_per_day"), 100, std::chrono::seconds(86'400),
    QStringLiteral("API-published posts per account in a rolling 24 hours (a carousel counts as one). The content "
                   "publishing guide says 100; its carousel section and the content_publishing_limit reference "
                   "say 50."),
    PlatformTier::byokApi } },
        .personalAccounts = false,
        .accountHelp = QStringLiteral(
    "Hand-off works with any Instagram account, including personal ones: PELMORA copies the caption and hands "
    "the photo or video to the Instagram app. Automatic posting needs a professional (Business or Creator) account "
    "and your own free Meta developer app; personal accounts cannot use the API."),
        .costNote = QStringLiteral(
    "The Instagram API is free. Meta's docs give each account 100 API posts per rolling 24 hours in one place and "
    "50 in two others; PELMORA counts up to 100 and treats Instagram's own limit error as a quota problem. Photos "
    "must be put on a public media host you configure because Instagram downloads them from a link."),
        .docsPath = QStringLiteral("docs/platforms/instagram.md"),
        .options = {
            graphPlacementOption({}),
            graphStoryModeOption({}),
            PostOption { .key = QStringLiteral("shareToFeed"),
                .label = QStringLiteral("Reel in the feed too"),
                .kind = PostOptionKind::toggle,
                .help = QStringLiteral("Off: the reel shows in the Reels tab only."),
                .defaultValue = true,
                .scope = PostOptionScope::postOrAccount,
                .surface = PostOptionSurface::main,
                .tiers = { PlatformTier::byokApi },
                .note = QStringLiteral("A single video (a reel)."),
                .apiField = QStringLiteral("share_to_feed") },
            PostOption { .key = QStringLiteral("thumbOffsetMs"),
                .label = QStringLiteral("Reel cover frame (milliseconds)"),
                .kind = PostOptionKind::number,
                .help = QStringLiteral("Where in the video the cover is taken, counted from the start. Empty: the first frame."),
                .placeholder = QStringLiteral("e.g. 2500"),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::more,
                .tiers = { PlatformTier::byokApi },
                .apiField = QStringLiteral("thumb_offset") },
        },
    };
}

// One connect form per tier. The hand-off form asks for an optional label and nothing else. The
// API form serves two ways in: a pasted token, which needs its first field alone, or the browser
// sign-in, which uses the app ID, the app secret and the redirect address. The key "access_token"
// is also the name under which publishApi() looks the token up among the secrets, so the two must
// stay equal. The token and the app secret are marked secret; the app ID and the redirect address
// are not.
QList<ConnectSpec> instagramForms()
{
    // InstagramAdapter::fixedRedirect feeds both the default value of the redirect field and the
    // fixed redirect of the form, which keeps those two equal. The redirect note here and the text
    // of apiIntro() spell the callback address out by hand and do not follow the constant, so a
    // change of it has to be carried into both texts. That matters because the address must match
    // the registered one character for character.
    return {
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("username"),
    .label = QStringLiteral("Instagram username (optional)"),
    .kind = FieldKind::text,
    .help = QStringLiteral("Only used to label this account in PELMORA."),
    .placeholder = QStringLiteral("yourname") } },
            .intro = QStringLiteral(
    "**Hand-off works with every Instagram account, personal ones included.** When you post, PELMORA shows the "
    "caption with **Copy text** and hands the photo or video to the Instagram app (on a computer **Open "
    "Instagram** opens instagram.com). You paste the caption and press **Share**. Nothing to set up.") },
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
    ConnectField { .key = QStringLiteral("access_token"),
        .label = QStringLiteral("Access token from \"Generate token\""),
        .kind = FieldKind::password,
        .help = QStringLiteral(
            "App Dashboard > **API setup with Instagram login** > **Generate access tokens** > **Generate "
            "token** next to your account (listed once it has accepted its Instagram Tester invite). "
            "Lasts 60 days; PELMORA renews it when it posts. With a token, leave the fields below empty."),
        .secret = true },
    ConnectField { .key = QStringLiteral("app_id"),
        .label = QStringLiteral("Instagram app ID"),
        .kind = FieldKind::text,
        .help = QStringLiteral(
            "Only for browser sign-in. Top of **API setup with Instagram login**: the ID of the `-IG` app "
            "Meta created for you (not the Meta App ID under App settings > Basic)."),
        .placeholder = QStringLiteral("1234567890123456") },
    ConnectField { .key = QStringLiteral("app_secret"),
        .label = QStringLiteral("Instagram app secret"),
        .kind = FieldKind::password,
        .help
        = QStringLiteral("Only for browser sign-in. Next to the Instagram app ID, click **Show**. Used once while "
                         "connecting, never stored."),
        .secret = true },
    ConnectField { .key = QStringLiteral("redirect_uri"),
        .label = QStringLiteral("Redirect URI"),
        .kind = FieldKind::url,
        .help
        = QStringLiteral("Only for browser sign-in. Must match an address under **Business login settings > OAuth "
                         "redirect URIs** character for character (https only)."),
        .defaultValue = InstagramAdapter::fixedRedirect },
            },
            .usesBrowser = true,
            .intro = apiIntro(),
            .redirectNote = QStringLiteral(
    "Only for browser sign-in (not needed when you paste a token): register exactly "
    "https://localhost:52771/callback under API setup with Instagram login > Set up Instagram business login > "
    "Business login settings > OAuth redirect URIs. After you approve, the browser shows an error page: copy the "
    "whole address from the address bar and paste it into PELMORA."),
            .fixedRedirect = QUrl(InstagramAdapter::fixedRedirect) },
    };
}

// The checks made on a post before it goes out. An entry either names a function in `run`, for
// what needs code, or declares a check with its limit, its field and a sentence whose
// placeholders, such as {count}, {limit} and {name}, stand for the measured values. `placement`
// and `tiers` narrow an entry to the posts it is meant for, so the story limits do not burden a
// feed post.
QList<ValidationRule> rules()
{
    const QString media = QStringLiteral("media");
    // Severity decides what a finding does when publishing: publishApi() stops at the first one
    // that is an error and lets information and warnings pass. The story caption is therefore a
    // warning, since the frames can go out without it. Units differ between the checks: durations
    // are in milliseconds, so 3 seconds is 3000 and 60 seconds is 60,000, while sizes are in
    // bytes, 100 MB being 100 x 1024 x 1024 = 104,857,600. The minimum length has no placement,
    // whereas the maximum of 60 seconds belongs to stories, because a Reel may run for 15 minutes.
    return {
        ValidationRule { .run = instagramSharedFindings },
        ValidationRule { .run = instagramMentions },
        ValidationRule { .check = RuleCheck::mediaCount,
            .code = QStringLiteral("instagram.carousel_too_big"),
            .sentence = QStringLiteral("{count} files; an Instagram carousel holds at most {limit}"),
            .field = media,
            .limit = 10,
            .placement = PostPlacement::feed },
        ValidationRule { .check = RuleCheck::eachAltText,
            .code = QStringLiteral("instagram.alt_too_long"),
            .sentence = QStringLiteral("Alt text for {name} is {length}/{limit} characters"),
            .field = media,
            .limit = 1000 },
        ValidationRule { .check = RuleCheck::eachVideoMs,
            .code = QStringLiteral("instagram.video_too_short"),
            .sentence = QStringLiteral("{name} is shorter than 3 seconds"),
            .field = media,
            .limit = 3000 },
        ValidationRule { .check = RuleCheck::mediaCount,
            .severity = IssueSeverity::info,
            .code = QStringLiteral("instagram.story_frames"),
            .sentence = QStringLiteral("Each of the {count} files becomes a story frame of its own"),
            .field = media,
            .limit = 1,
            .placement = PostPlacement::story },
        ValidationRule { .check = RuleCheck::text,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("instagram.story_no_caption"),
            .sentence = QStringLiteral("Instagram stories have no caption; the text will not be posted"),
            .field = QStringLiteral("text"),
            .tiers = { PlatformTier::byokApi },
            .placement = PostPlacement::story },
        ValidationRule { .check = RuleCheck::eachVideoOverBytes,
            .code = QStringLiteral("instagram.story_video_too_large"),
            .sentence = QStringLiteral("{name} is larger than 100 MB, the limit for story videos"),
            .field = media,
            .limit = 104'857'600,
            .placement = PostPlacement::story },
        ValidationRule { .check = RuleCheck::eachVideoOverMs,
            .code = QStringLiteral("instagram.story_video_too_long"),
            .sentence = QStringLiteral("{name} is longer than 60 seconds, the limit for story videos"),
            .field = media,
            .limit = 60'000,
            .placement = PostPlacement::story },
        ValidationRule {
            .tiers = { PlatformTier::byokApi }, .placement = PostPlacement::feed, .run = instagramFeedMedia },
    };
}

// Instagram takes files from the share sheet and nothing else: the caption goes on the clipboard, except
// for a story, which has none.
HandoffFacts instagramHandoffFacts(const QString& homepage, const PostVariant& variant)
{
    // Trimming first makes a caption of nothing but spaces or line breaks count as empty, so the
    // person is never told to paste a blank text.
    const QString caption = variant.text.trimmed();
    const PostPlacement placement = placementOf(variant);
    // A post for both feed and story still counts as pasted, because its feed half has a caption.
    // Only a pure story drops the text, even when the person wrote one.
    const bool pasted = !caption.isEmpty() && placement != PostPlacement::story;

    HandoffFacts facts;
    // The mark and the two texts are set together on purpose: the steps marked "pasted" tell the
    // person that the caption is on the clipboard, which would be untrue without a copyText. When
    // the condition fails, both texts stay at their defaults.
    if (pasted) {
        facts.marks << QStringLiteral("pasted");
        facts.copyText = caption;
        facts.shareText = caption;
    }
    // A placement has a single value, so at most one of the marks "story" and "feedAndStory" is
    // set, and a plain feed post gets neither.
    if (placement == PostPlacement::story)
        facts.marks << QStringLiteral("story");
    if (placement == PostPlacement::feedAndStory)
        facts.marks << QStringLiteral("feedAndStory");
    // Set from two files on; it brings in the note about phones that pass on just one of several
    // shared files.
    if (variant.media.size() >= 2)
        facts.marks << QStringLiteral("several");
    // Fills the {files} placeholder of the last step: one attachment gives "share the same file",
    // two give "share the same files". No attachment gives the plural as well.
    facts.values
        = { { QStringLiteral("files"), variant.media.size() == 1 ? QStringLiteral("file") : QStringLiteral("files") } };
    facts.webUrl = homepage;
    return facts;
}

// The steps and notes of the hand-off, each chosen by marks: `when` lists what a post must have
// and `unless` what it must not have. Two sources supply them. instagramHandoffFacts() sets
// "pasted", "story", "feedAndStory" and "several", while onPhone and onDesktop describe the device
// and are not set there. Texts that differ by device come in pairs, so a change to one usually
// needs the same change in its twin.
HandoffRecipe instagramHandoff(const QString& homepage)
{
    const QString pasted = QStringLiteral("pasted");
    const QString story = QStringLiteral("story");
    // The lambda copies the homepage into itself. It has to, because the parameter refers to the
    // descriptor, a local of instagramFamily() that is gone by the time a post is handed off. As
    // for the order of steps, a feed post captioned "Hello" on a computer reads: caption on the
    // clipboard, open the site, pick Feed or Reel and paste, press Share. A story there reads:
    // open the site, pick Story, press Share. A feed post without a caption has neither "story"
    // nor "pasted" and gets the short "Pick Feed or Reel." instead.
    return HandoffRecipe {
        .facts = [homepage](const PostVariant& variant,
                     const ConnectedAccount&) { return instagramHandoffFacts(homepage, variant); },
        .steps = {
            { .when = { pasted }, .text = QStringLiteral("Your caption is already on the clipboard.") },
            { .when = { onPhone },
                .text = QStringLiteral("On a phone choose **Instagram** in the share sheet. On a computer PELMORA opens "
                                       "instagram.com: click **Create** (+) > **Post**, then use **Save media to "
                                       "Downloads** and drag the files into the upload window (or click **Select "
                                       "from computer**).") },
            { .when = { onDesktop },
                .text = QStringLiteral("PELMORA opens instagram.com: click **Create** (+) > **Post**, then use **Save "
                                       "media to Downloads** and drag the files into the upload window (or click "
                                       "**Select from computer**).") },
            { .when = { story }, .text = QStringLiteral("Pick **Story** and add stickers or text if you like.") },
            { .when = { onPhone, pasted },
                .text = QStringLiteral("Pick Feed or Reel, then paste the caption: long-press the caption box and press "
                                       "**Paste** (computer: click it and press Ctrl+V, or ⌘V on a Mac).") },
            { .when = { onDesktop, pasted },
                .text = QStringLiteral("Pick Feed or Reel, then paste the caption: click the caption box and press "
                                       "Ctrl+V (⌘V on a Mac).") },
            { .unless = { story, pasted }, .text = QStringLiteral("Pick Feed or Reel.") },
            { .text = QStringLiteral("Press **Share**.") },
            { .when = { QStringLiteral("feedAndStory") },
                .text = QStringLiteral("For the story, share the same {files} to Instagram once more, pick **Story** "
                                       "and press **Your story** (one frame per file).") },
        },
        .note = {
            { .when = { onPhone, pasted },
                .text = QStringLiteral("Instagram ignores captions sent through the share sheet, so PELMORA put your "
                                       "caption on the clipboard; paste it in Instagram.") },
            { .when = { onDesktop, pasted },
                .text = QStringLiteral("Instagram cannot receive a caption from another app, so PELMORA put your "
                                       "caption on the clipboard; paste it in Instagram.") },
            { .when = { onPhone }, .unless = { pasted },
                .text = QStringLiteral("Instagram takes the photo or video from the share sheet; nothing else can be "
                                       "prefilled.") },
            { .when = { onDesktop }, .unless = { pasted },
                .text = QStringLiteral("Instagram takes only the photo or video you upload; nothing else can be "
                                       "prefilled.") },
            { .when = { onPhone, QStringLiteral("several") },
                .text = QStringLiteral("Sharing several files at once does not work on every phone; if only one "
                                       "arrives, add the rest from your gallery inside Instagram.") },
        },
        .method = { { .method = HandoffMethod::shareSheet } },
        .androidPackage = QStringLiteral("com.instagram.android"),
        .appUrl = QStringLiteral("instagram://"),
    };
}

} // namespace

// Assembles a fresh specification on every call; nothing is cached or shared between calls. The
// descriptor is built first because the hand-off recipe takes its homepage from it, which keeps
// the address opened by the hand-off and the one in the descriptor the same.
FamilySpec instagramFamily()
{
    const PlatformDescriptor descriptor = instagramDescription();
    return FamilySpec {
        .descriptor = descriptor,
        .connectForms = instagramForms(),
        .rules = rules(),
        .handoffRecipe = instagramHandoff(descriptor.homepage),
    };
}

} // namespace pelmora
