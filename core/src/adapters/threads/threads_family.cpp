/*
 * Declares what the rest of the program needs to know about Threads as data: limits, validation
 * rules, connect forms, hand-off instructions and help texts. threadsFamily is the one entry
 * point; it calls the private builders and packs their results into a FamilySpec. The hosts reach
 * the description and the hand-off recipe, while the rules and forms do not depend on them. Limits
 * come partly from ThreadsAdapter constants and partly from numbers written here, and several help
 * texts repeat them in words, so a changed limit has to be followed through both.
 */
#include "adapters/threads/threads_family.h"

#include "adapters/threads/threads_adapter.h"

#include <QStringList>

#include <chrono>

namespace pelmora {

namespace {

// Kept apart from the guide's text, which inserts it into step 1; the comma after the address
// belongs to the next literal.
const QString appCreationPage = QStringLiteral("https://developers.facebook.com/apps/creation/");

// Builds the Markdown guide shown with the API form. The callback address is spelled out in its
// last paragraph and again in redirectNote, while the redirect_uri field and fixedRedirect read
// ThreadsAdapter::suggestedRedirectUri. A new address has to reach all of these, because the app's
// registered address must match exactly.
QString byokIntro()
{
    // Each list entry becomes one line of the text, and the empty strings make the blank lines
    // that set off the numbered steps. Literals inside an entry are glued together without a
    // separator, so a piece that ends in mid-sentence needs its own trailing space. A comma put
    // between two pieces would split a step over two lines. The join adds no newline after the
    // last entry, so one is appended.
    return QStringList {
        QStringLiteral("**Post to your Threads profile through your own free Meta app** (about 10 minutes, once). Any "
                       "Threads profile works; no App Review."),
        QString(),
        QStringLiteral("1. Open ") + appCreationPage
            + QStringLiteral(", pick the use case **Access the Threads API** (add **Manage messaging & content on "
                             "Instagram** too if you want one app for both) and finish the wizard. No business "
                             "portfolio? Pick **I don't want to connect a business portfolio yet**."),
        QStringLiteral("2. **Use cases > Access the Threads API > Customize**: click **Add** next to "
                       "`threads_content_publish` (`threads_basic` is already \"Ready for testing\")."),
        QStringLiteral("3. **App roles > Roles > Add People**, choose **Threads Tester** and enter your Threads "
                       "username. Accept the invite in Threads: **Settings > Account > Website permissions > "
                       "Invites**."),
        QStringLiteral("4. Back in the use case open **Settings**. Below the app ID and secret, the **User Token "
                       "Generator** lists your profile: click **Generate Access Token**, allow access in the pop-up, "
                       "copy the token and paste it into the first field below. Your profile must be **public**. The "
                       "token is long-lived (60 days) and PELMORA renews it, so the app ID and secret can stay "
                       "empty."),
        QStringLiteral("5. For images and videos, pick a **media host** in PELMORA **Settings > Media hosting** "
                       "(text-only posts need none). **Litterbox** needs no setup and is fine to start; for regular "
                       "posting a bucket you own (Backblaze B2, Cloudflare R2, Amazon S3) is more reliable. The "
                       "**Guide** button there explains each host."),
        QString(),
        QStringLiteral(
            "**Browser sign-in instead of a token:** on the same Settings page add "
            "`https://127.0.0.1:52771/callback` under **Redirect Callback URLs** (some screens: **Client "
            "OAuth Settings**), put the same address in **Uninstall Callback URL** and **Delete Callback "
            "URL**, click **Save**, copy the **Threads app ID** and **Threads app secret** (not the "
            "Facebook App ID) into the fields below and press **Sign in**. After you allow access, paste "
            "the whole address of the page that does not load (`https://127.0.0.1:52771/callback?code=...`)."),
    }
               .join(u'\n')
        + u'\n';
}

// The checks a post must pass for Threads. Simple ones are given as data, with a check, a code and
// a sentence; those that need real logic name a function in eachItem or run. The numbers come from
// ThreadsAdapter.
QList<ValidationRule> rules()
{
    // The words in braces are filled in when a rule is broken: with a limit of 20, a post with 23
    // items reads "23 media items; a Threads carousel holds at most 20". A sentence can use just
    // the placeholders its check provides, which is why the alt text rule has {name} and {length}
    // where the count rule has {count}. The last rule names a tier, so threadsThreadMedia concerns
    // posting through the API and not the hand-off.
    return {
        ValidationRule { .check = RuleCheck::mediaCount,
            .code = QStringLiteral("threads.too_many_items"),
            .sentence = QStringLiteral("{count} media items; a Threads carousel holds at most {limit}"),
            .field = QStringLiteral("media"),
            .limit = ThreadsAdapter::maxItems },
        ValidationRule { .check = RuleCheck::eachAttachment, .eachItem = threadsPictureShape },
        ValidationRule { .check = RuleCheck::eachAltText,
            .code = QStringLiteral("threads.alt_too_long"),
            .sentence = QStringLiteral("Alt text for {name} is {length}/{limit} characters"),
            .field = QStringLiteral("media"),
            .limit = ThreadsAdapter::altTextLimit },
        ValidationRule { .run = threadsTextParts },
        ValidationRule { .run = threadsPostOptions },
        ValidationRule { .tiers = { PlatformTier::byokApi }, .run = threadsThreadMedia },
    };
}

// Describes the platform for display and for general limits. The homepage follows hosts.website,
// so other hosts passed in change it too. Both tiers are offered, with posting through the user's
// own app as the default.
PlatformDescriptor threadsDescription(const ThreadsHosts& hosts)
{
    // Designated initialisers must follow the order in which the fields are declared, so a new one
    // cannot be put just anywhere. The sizes are binary: 8'388'608 is 8 * 1024 * 1024 bytes and
    // 1'073'741'824 is 1024 to the third power. 300 seconds are the 5 minutes of the note, and
    // 86'400 seconds the 24 hours of the quota. Images and videos may each reach 20, so 15 images
    // with 10 videos stay within both; the total is the business of the mediaCount rule.
    // "Everyone" is the label for no choice and therefore has no value of its own.
    return PlatformDescriptor {
        .id = QStringLiteral("threads"),
        .name = QStringLiteral("Threads"),
        .iconKey = QStringLiteral("threads"),
        .homepage = hosts.website.toString(),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = ThreadsAdapter::textLimit,
            .countingRule = CountingRule::utf16,
            .supportsThreads = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("500 characters per post; Meta counts emoji as their UTF-8 byte length. One "
                                    "optional topic tag per post (extra \"topic_tag\"); at most 5 links."),
        },
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 20,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 8'388'608,
            .videoMaxBytes = 1'073'741'824,
            .videoMaxSeconds = 300,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .needsMediaHost = true,
            .notes = QStringLiteral(
                "JPEG/PNG up to 8 MB (320-1440 px wide, aspect ratio up to 10:1); MP4/MOV up to 1 GB and 5 "
                "minutes. Up to 20 items in a carousel. Meta downloads media from a public URL, so a media host "
                "is required."),
            .maxAudios = 0,
            .audioAsVideo = true,
        },
        .quotaRules = { QuotaRule { QStringLiteral("threads.posts_per_day"), 250, std::chrono::seconds(86'400),
            QStringLiteral("posts per 24 hours (Threads API publishing limit; a carousel counts once)"),
            PlatformTier::byokApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "Any Threads profile works. For automatic posting you create your own free Meta developer app with "
            "the \"Access the Threads API\" use case and add your profile as its Threads Tester, so no App Review "
            "is needed."),
        .costNote = QStringLiteral(
            "The Threads API is free. Each profile can publish up to 250 posts per day through it; images and "
            "videos must first be uploaded to a public media host you configure."),
        .docsPath = QStringLiteral("docs/platforms/threads.md"),
        .options = {
            PostOption { .key = QStringLiteral("reply_control"),
                .label = QStringLiteral("Who can reply"),
                .kind = PostOptionKind::choice,
                .choices = { { QStringLiteral("accounts_you_follow"), QStringLiteral("Accounts you follow") },
                    { QStringLiteral("followers_only"), QStringLiteral("Your followers") },
                    { QStringLiteral("mentioned_only"), QStringLiteral("Only people you mention") },
                    { QStringLiteral("parent_post_author_only"), QStringLiteral("Only you") } },
                .unsetLabel = QStringLiteral("Everyone"),
                .scope = PostOptionScope::postOrAccount,
                .surface = PostOptionSurface::main,
                .note = QStringLiteral("Only you: posting through your own keys; the hand-off cannot set it."),
                .apiField = QStringLiteral("reply_control") },
            PostOption { .key = QStringLiteral("topic_tag"),
                .label = QStringLiteral("Topic"),
                .kind = PostOptionKind::text,
                .help = QStringLiteral("One topic per post: 1 to 50 characters, without periods or ampersands."),
                .placeholder = QStringLiteral("e.g. Photography"),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::main,
                .apiField = QStringLiteral("topic_tag") },
        },
    };
}

// One form for each tier. The API form serves two ways in: a pasted token, for which the first
// field is enough, or a browser sign-in, which uses the app ID, the secret and the redirect
// address. The fields carry no mark for this, so their help texts have to tell the user which ones
// may stay empty.
QList<ConnectSpec> threadsForms()
{
    // The token and the app secret are marked secret as well as being password fields; the app ID
    // is neither. The API form fixes its redirect and allows no loopback or custom scheme, in line
    // with the help text, which asks for an https address that matches the registered one. The
    // hand-off form has no redirect and asks for an optional name used as a label. Its intro comes
    // in two wordings, one that covers phones and one for the browser alone, and handoffWording
    // returns the text to show.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
        ConnectField { .key = QStringLiteral("access_token"),
            .label = QStringLiteral("Access token from the User Token Generator"),
            .kind = FieldKind::password,
            .help = QStringLiteral(
                "**Recommended.** Use cases > Access the Threads API > **Settings** > User Token "
                "Generator > **Generate Access Token**, for a public profile that has accepted its "
                "Threads Tester invite. The token is long-lived; PELMORA checks it and renews it before "
                "it expires (60 days). With a token, the fields below can stay empty."),
            .secret = true },
        ConnectField { .key = QStringLiteral("app_id"),
            .label = QStringLiteral("Threads app ID"),
            .kind = FieldKind::text,
            .help
            = QStringLiteral("Use cases > Access the Threads API > **Settings** > Threads app ID (not the Facebook "
                             "App ID). Only needed for browser sign-in."),
            .placeholder = QStringLiteral("7081552493360718") },
        ConnectField { .key = QStringLiteral("app_secret"),
            .label = QStringLiteral("Threads app secret"),
            .kind = FieldKind::password,
            .help
            = QStringLiteral("Same Settings page, next to the Threads app ID (click **Show**). Needed for browser "
                             "sign-in. Not needed for a User Token Generator token (already long-lived); PELMORA "
                             "only asks for it if a pasted token lasts about an hour. Stays on this device."),
            .secret = true },
        ConnectField { .key = QStringLiteral("redirect_uri"),
            .label = QStringLiteral("Redirect URI you registered"),
            .kind = FieldKind::url,
            .help
            = QStringLiteral("Only for browser sign-in. Must match the address under Redirect Callback URLs (some "
                             "screens: Client OAuth Settings) exactly (watch for a trailing slash) and start with "
                             "https://."),
            .defaultValue = ThreadsAdapter::suggestedRedirectUri },
            },
            .usesBrowser = true,
            .intro = byokIntro(),
            .redirectNote = QStringLiteral(
        "Register exactly https://127.0.0.1:52771/callback in your app under Use cases > Access the Threads API > "
        "Settings > Redirect Callback URLs (called Client OAuth Settings on some screens). Not needed when you "
        "paste a token."),
            .allowsLoopback = false,
            .allowsCustomScheme = false,
            .fixedRedirect = QUrl(ThreadsAdapter::suggestedRedirectUri) },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("username"),
                .label = QStringLiteral("Threads username (optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only used to label this account in PELMORA."),
                .placeholder = QStringLiteral("yourname") } },
            .intro = handoffWording(
                QStringLiteral("**Hand-off: no developer app needed.** PELMORA opens the Threads composer with your "
                               "text already\nfilled in (web intent on desktop, the Threads app on phones) and you "
                               "press **Post** yourself.\nImages and videos cannot be prefilled on the web; on a "
                               "phone they go through the share sheet.\n"),
                QStringLiteral("**Hand-off: no developer app needed.** PELMORA opens the Threads composer in your "
                               "browser with your text already\nfilled in and you click **Post** yourself.\nImages "
                               "and videos cannot be prefilled on the web; you drag them into the composer.\n")),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

// Describes how the user finishes a post by hand in the Threads composer. Texts are chosen by
// facts about the post and the device: `when` lists facts that must hold, `unless` facts that must
// not. The steps are written in the order in which the user follows them.
HandoffRecipe threadsHandoff(const ThreadsHosts& hosts)
{
    // The fact names are spelled once here and reused in the conditions below; a condition with
    // another spelling would ask for a different fact.
    const QString media = QStringLiteral("media");
    const QString thread = QStringLiteral("thread");
    // Used by the extension steps alone, where it separates a post to which the browser extension
    // adds something from one that needs just the text.
    const QString adds = QStringLiteral("adds");
    // The facts function captures hosts by value, because it is called after this function has
    // returned and a reference could dangle. Each kind of post must end up with one complete list.
    // Media on a desktop gives: open the composer, save and drag the files, press Post. A thread
    // without media gives: first part filled in, add the remaining parts, press Post. A thread
    // with media follows the media steps, since its own steps exclude media. In method, the entry
    // without a condition stands last as the fallback for posts without media.
    return HandoffRecipe {
        .facts = [hosts](const PostVariant& variant,
                     const ConnectedAccount&) { return ThreadsAdapter::handoffFacts(hosts, variant); },
        .steps = {
            { .when = { onPhone, media },
                .text = QStringLiteral("Pick **Threads** in the share sheet (your media is attached).") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Open the Threads composer; your text is filled in (sign in if asked).") },
            { .when = { onPhone, media },
                .text = QStringLiteral("If the caption is empty, long-press the text box and paste (it is on your "
                                       "clipboard).") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Save your media with **Save media to Downloads** and drag the files into the "
                                       "composer.") },
            { .when = { thread }, .unless = { media },
                .text = QStringLiteral("The Threads composer opens with the first part filled in.") },
            { .when = { thread }, .unless = { media },
                .text = QStringLiteral("Press **Add to thread** and paste the remaining parts from your clipboard.") },
            { .unless = { media, thread },
                .text = QStringLiteral("The Threads composer opens with your text filled in (sign in if asked).") },
            { .unless = { media, thread }, .text = QStringLiteral("Check the text and press **Post**.") },
            { .when = { media }, .text = QStringLiteral("Press **Post**.") },
            { .when = { thread }, .unless = { media }, .text = QStringLiteral("Press **Post**.") },
        },
        .extensionSteps = {
            { .unless = { adds },
                .text = QStringLiteral("The Threads composer opens with your text filled in (sign in if asked).") },
            { .unless = { adds }, .text = QStringLiteral("Check the text and select **Post**.") },
            { .when = { adds },
                .text = QStringLiteral("The Threads composer opens with your text filled in (sign in if asked), and "
                                       "the PELMORA browser extension adds {additions}.") },
            { .when = { adds }, .text = QStringLiteral("Check the post and select **Post**.") },
        },
        .note = {
            { .when = { onPhone, media },
                .text = QStringLiteral("Threads cannot prefill images or videos from a link. On a phone they travel "
                                       "through the share sheet; on a computer, drag the files into the composer. Your "
                                       "text is on the clipboard.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Threads cannot prefill images or videos from a link: drag the files into the "
                                       "composer. Your text is on the clipboard.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet }, { .method = HandoffMethod::webIntent } },
        .androidPackage = QStringLiteral("com.instagram.barcelona"),
        .appUrl = QStringLiteral("barcelona://"),
    };
}

} // namespace

// The only function here that other code can call. It builds a new FamilySpec on each call and
// keeps no reference to hosts in it.
FamilySpec threadsFamily(const ThreadsHosts& hosts)
{
    // The API tier is the one that connects over the network; {tier} in the refusal stands for the
    // tier that was asked for. The aspect limits are the two ends of the 10:1 in the media note:
    // 0.1 is a picture ten times as tall as wide, 10.0 one ten times as wide as tall. A picture of
    // 4000 x 200 has an aspect of 20 and lies outside, one of 2000 x 200 lies just on the limit.
    // pullFromUrl fits the way media travels here, as Threads downloads it from a public address.
    return FamilySpec {
        .descriptor = threadsDescription(hosts),
        .connectForms = threadsForms(),
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Threads does not support the {tier} tier") },
        .rules = rules(),
        .handoffRecipe = threadsHandoff(hosts),
        .signInReadTier = PlatformTier::byokApi,
        .photoFit = PhotoFitChanges { .minAspect = 0.1, .maxAspect = 10.0 },
        .progress = ProgressDeclaration { .family = ProgressFamily::pullFromUrl },
    };
}

} // namespace pelmora
