/*
 * Builds the data that defines Facebook as a posting target: its descriptor, connect forms,
 * validation rules and hand-off recipe. facebookFamily calls one helper for each part and returns
 * them together as a FamilySpec. The host set flows into the quoted addresses and, as a copy, into
 * the recipe, whose facts callback later works on a given post and account. The parts are tied
 * together by plain strings: config keys such as page_url, marks such as target and placeholders
 * such as {files} must be spelled alike wherever they appear.
 */
#include "adapters/facebook/facebook_family.h"

#include "adapters/facebook/facebook_adapter.h"
#include "adapters/family_pieces.h"
#include "adapters/graph/graph_options.h"
#include "text/url_detector.h"
#include "util/form_encoding.h"

#include <QStringList>

#include <chrono>

namespace pelmora {

namespace {

// Builds the setup text of the API form. The step numbers are quoted in other text: step 4 sends
// the reader back to step 2, and the token field's help and the redirect note in facebookForms
// both mention steps 4 and 5. Inserting or reordering a step means updating those mentions too.
QString apiIntro(const FacebookHosts& hosts)
{
    const QString explorer = QStringLiteral("https://") + QString::fromLatin1(FacebookPlaces::explorer);
    // The join puts an empty line between entries, which makes each a Markdown paragraph of its
    // own. The return address near the end comes from FacebookEndpoints::loginSuccess, the same
    // call that sets fixedRedirect in facebookForms, so the address shown and the one used stay
    // equal.
    return QStringList {
        QStringLiteral("**Posts to a Facebook Page you manage** (no app can post to personal profiles or groups). You "
                       "need your own free Meta app; you are its admin, so no App Review."),
        QStringLiteral("1. Open <") + QString::fromLatin1(FacebookPlaces::appCreate)
            + QStringLiteral(">, pick the use case **Manage everything on your Page** and finish the wizard. If it "
                             "asks for a business portfolio, **I don't want to connect a business portfolio yet** is "
                             "fine for posting to your own Page."),
        QStringLiteral("2. **Use cases > Manage everything on your Page > Customize**: click **Add** next to "
                       "`pages_read_engagement` (it is not there by default) and next to `pages_manage_posts` if it "
                       "shows **Add**. `pages_show_list` and `business_management` are already there."),
        QStringLiteral("3. **App settings > Basic**: copy the **App ID** and the **App Secret** (click **Show**) into "
                       "the fields below."),
        QStringLiteral("4. Open <") + explorer
            + QStringLiteral(">. Check that **Meta App** shows your app: the Explorer remembers the last app you used. "
                             "Leave **User or Page** as it is (it may say **Get Token**); don't pick a Page there. Add "
                             "the four permissions above. If one is missing from the Explorer's list, it isn't added "
                             "to your app yet: go back to step 2."),
        QStringLiteral("5. Click **Generate Access Token**. It makes a User token, which is what PELMORA needs. In the "
                       "pop-up, approve the app and pick the Pages to share (picking only the Page you post to is "
                       "enough). Copy the token into the **User access token** field."),
        QStringLiteral("6. Press **Connect**. PELMORA turns the token into a Page token with no end date (Meta can "
                       "still end it, see the guide)."),
        QStringLiteral("7. So that people other than you see the posts, **Publish** the app (left menu). As of October "
                       "2026 Meta only requires a privacy policy URL; an app icon and a data deletion URL are "
                       "optional. No policy of your own? Enter PELMORA's, `")
            + QString::fromLatin1(FacebookPlaces::privacyPolicy)
            + QStringLiteral("`, or publish yours from the template in the setup guide."),
        QStringLiteral("**Browser sign-in (not recommended):** if you leave the token field empty, PELMORA opens "
                       "Facebook's sign-in page instead. It returns to `")
            + FacebookEndpoints::loginSuccess(hosts).toString()
            + QStringLiteral("`, and Meta won't let you register that address (\"This can't be a Facebook URL\"), so "
                             "it may not work. If Facebook's sign-in page says the URL is blocked, use the token steps "
                             "above."),
    }
        .join(QStringLiteral("\n\n"));
}

// Describes what a Facebook post may hold and which tiers can send it. Hand-off is the default
// tier and its one field is optional, whereas byokApi requires an app ID and secret. The quota
// rule and the post options name byokApi only, so they do not concern hand-off.
PlatformDescriptor facebookDescription()
{
    // Sizes are in bytes and durations in seconds: 10'485'760 is 10 x 1024 x 1024 (10 MiB),
    // 1'073'741'824 is 1 GiB, 1200 is 20 minutes and 86'400 is 24 hours. An emoji stored as a
    // UTF-16 surrogate pair uses two of the 63206 units. The quota counts posts, not calls: a post
    // with 10 photos counts once but makes 11 calls by the rule's own note. Some limits are
    // repeated in words in the notes, so change both. Designated initializers must follow the
    // order in which the members are declared.
    return PlatformDescriptor {
        .id = QStringLiteral("facebook"),
        .name = QStringLiteral("Facebook"),
        .iconKey = QStringLiteral("facebook"),
        .homepage = QStringLiteral("https://www.facebook.com"),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::handoff,
        .text = TextRules {
            .limit = 63206,
            .countingRule = CountingRule::utf16,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("Feed shows \"See more\" after roughly 477 characters. Facebook does not document how the "
                         "63,206 limit is counted; PELMORA counts UTF-16 code units."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 1,
            .acceptsGif = true,
            .requiresMedia = false,
            .mixesImagesAndVideos = false,
            .imageMaxBytes = 10'485'760,
            .videoMaxBytes = 1'073'741'824,
            .videoMaxSeconds = 1200,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
    QStringLiteral("image/bmp"), QStringLiteral("image/tiff") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/x-m4v"),
    QStringLiteral("video/x-matroska"), QStringLiteral("video/x-msvideo"), QStringLiteral("video/x-ms-wmv"),
    QStringLiteral("video/3gpp"), QStringLiteral("video/x-flv"), QStringLiteral("video/mpeg"),
    QStringLiteral("video/ogg"), QStringLiteral("video/mp2t") },
            .supportsAltText = true,
            .needsMediaHost = false,
            .notes = QStringLiteral("Photos are uploaded directly (no media host needed). Keep PNGs under 1 MB to avoid "
                         "pixelation. One video per post; videos are not mixed with photos."),
            .maxAudios = 0,
            .audioAsVideo = true,
            .audioAsLink = false,
            .paragraphMediaStyle = ParagraphMediaStyle::markers,
        },
        .quotaRules = { QuotaRule { QStringLiteral("facebook.pages_calls_per_day"), 4800, std::chrono::seconds(86'400),
    QStringLiteral("Pages API budget: 4800 calls x engaged users per rolling 24 h (PELMORA counts posts; a "
                   "multi-photo post really uses one call per photo plus one)."),
    PlatformTier::byokApi } },
        .personalAccounts = false,
        .accountHelp = QStringLiteral(
    "Automatic posting works only for Facebook Pages you manage, through a free Meta developer app you create "
    "yourself; personal profiles and groups cannot be posted to by any app. For a personal profile, use "
    "hand-off: PELMORA copies your text and opens Facebook so you can paste and post."),
        .costNote = QStringLiteral(
    "The Graph API is free. Meta allows about 4,800 calls per day multiplied by the number of people who engaged "
    "with your Page, which is plenty for normal posting; new Pages with no engagement get much less."),
        .docsPath = QStringLiteral("docs/platforms/facebook.md"),
        .holdsSchedules = true,
        .hasLinkField = true,
        .options = {
            graphPlacementOption({ PlatformTier::byokApi }),
            graphStoryModeOption({ PlatformTier::byokApi }),
            PostOption { .key = QStringLiteral("videoTitle"),
                .label = QStringLiteral("Video title"),
                .kind = PostOptionKind::text,
                .help = QStringLiteral("The title of a video post. Empty: the post's title."),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::more,
                .tiers = { PlatformTier::byokApi },
                .apiField = QStringLiteral("title (/{page-id}/videos)") },
        },
    };
}

// Returns the API form first and the hand-off form second. Field keys are used elsewhere by name:
// listPages and choosePage attach user_access_token and page to their errors, facebookHandoffFacts
// reads page_url from the account, and facebookFamily pairs page with the stored page_id. Nothing
// checks these strings against each other at compile time, so rename a key in all places at once.
QList<ConnectSpec> facebookForms(const FacebookHosts& hosts)
{
    // Only the app ID and secret are marked required. An empty token field leads to browser
    // sign-in, and an empty Page field makes choosePage take the first Page whose role may create
    // posts. The API form turns off loopback and custom-scheme redirects and fixes one address
    // instead. The hand-off form gives handoffWording two texts: the first mentions the phone's
    // share sheet, the second leaves it out and tells the person to add photos by hand.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
    ConnectField { .key = QStringLiteral("app_id"),
        .label = QStringLiteral("App ID"),
        .kind = FieldKind::text,
        .required = true,
        .help = QStringLiteral("Your app at ") + QString::fromLatin1(FacebookPlaces::appList)
            + QStringLiteral(" > **App settings > Basic** > App ID (also shown at the top of the dashboard)."),
        .placeholder = QStringLiteral("1234567890123456") },
    ConnectField { .key = QStringLiteral("app_secret"),
        .label = QStringLiteral("App Secret"),
        .kind = FieldKind::password,
        .required = true,
        .help = QStringLiteral("**App settings > Basic** > App Secret, click **Show** (Facebook may ask for your "
                               "password). Needed for the long-lived token; stays on this device."),
        .secret = true },
    ConnectField { .key = QStringLiteral("user_access_token"),
        .label = QStringLiteral("User access token from the Graph API Explorer"),
        .kind = FieldKind::password,
        .help = QStringLiteral("**Recommended.** ") + QString::fromLatin1(FacebookPlaces::explorer)
            + QStringLiteral(" > check that **Meta App** shows your app > leave **User or Page** as it is > "
                             "**Generate Access Token** (steps 4 and 5). Leave empty only to try browser sign-in, "
                             "which Meta may block."),
        .secret = true },
    ConnectField { .key = QStringLiteral("page"),
        .label = QStringLiteral("Page name, username, ID or link"),
        .kind = FieldKind::text,
        .help
        = QStringLiteral("Any of these works: the Page's name, its username, its ID or its link (for example `")
            + QString::fromLatin1(facebookMainDomain)
            + QStringLiteral("/YourPage`). Leave empty to use the first Page you can post to. To switch Pages, "
                             "connect again with another one.") },
    ConnectField { .key = QStringLiteral("scopes"),
        .label = QStringLiteral("Permissions (advanced)"),
        .kind = FieldKind::text,
        .help = QStringLiteral("Comma-separated. Remove business_management if Facebook says \"Invalid Scopes\"."),
        .defaultValue = FacebookAdapter::defaultPermissions.join(u',') },
            },
            .usesBrowser = true,
            .intro = apiIntro(hosts),
            .redirectNote = QStringLiteral(
    "Only used by browser sign-in, which is not the recommended route; pasting a token (steps 4 and 5) needs no "
    "redirect. Meta won't let you register this address (its dashboard answers \"This can't be a Facebook URL\" "
    "in Valid OAuth Redirect URIs and Authorize callback URL), so there is nothing to register. If Facebook's "
    "sign-in page says the URL is blocked, paste a token from the Graph API Explorer instead."),
            .allowsLoopback = false,
            .allowsCustomScheme = false,
            .fixedRedirect = FacebookEndpoints::loginSuccess(hosts) },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("page_url"),
    .label = QStringLiteral("Your profile or Page address (optional)"),
    .kind = FieldKind::url,
    .help = QStringLiteral("Opened on desktop when there is no link to share."),
    .placeholder = FacebookEndpoints::web(hosts, QStringLiteral("/YourPage")) } },
            .intro = handoffWording(
                QStringLiteral("Works for **personal profiles and Pages** without any developer setup. When you "
                               "publish, PELMORA copies\nyour text to the clipboard and opens Facebook (the share "
                               "sheet with your photos on a phone, the share window\nfor links, or ")
                    + QString::fromLatin1(facebookMainDomain)
                    + QStringLiteral("). You paste the text and press **Post** yourself: Facebook does not let other "
                                     "apps\nfill in your text.\n"),
                QStringLiteral("Works for **personal profiles and Pages** without any developer setup. When you "
                               "publish, PELMORA copies\nyour text to the clipboard and opens Facebook (the share "
                               "window for links, or ")
                    + QString::fromLatin1(facebookMainDomain)
                    + QStringLiteral("). You paste the text, add any photos and click **Post** yourself: Facebook "
                                     "does not let other apps\nfill in your text.\n")),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

// Each API rule is bound to one placement, feed or story, so a story limit does not touch a feed
// post. Some entries are pure data, with a check, a code and a sentence; those with a run or
// eachItem function leave the finding to that function and carry no code or sentence here.
QList<ValidationRule> rules()
{
    using namespace family_pieces::terms;
    const QString media = QStringLiteral("media");
    // The story video limits are in milliseconds and are also written out in the sentences: 60'000
    // is the 60 seconds and 3'000 the 3 seconds, so a changed limit needs its sentence changed
    // too. The upper bound uses eachVideoOverMs and the lower one eachVideoMs; the two checks are
    // not interchangeable. The paste reminder and the story frame count are info, since they tell
    // what will happen and do not report a mistake in the post.
    return {
        ValidationRule { .check = RuleCheck::text,
            .severity = IssueSeverity::info,
            .code = QStringLiteral("handoff.paste_text"),
            .sentence = QStringLiteral("Facebook does not let other apps prefill your text; PELMORA copies it to the "
                                       "clipboard for you to paste."),
            .field = QStringLiteral("text"),
            .tiers = { PlatformTier::handoff } },
        ValidationRule { .check = RuleCheck::missingConfig,
            .code = QStringLiteral("account.no_page"),
            .sentence = QStringLiteral("No Facebook Page selected; reconnect the account."),
            .field = QStringLiteral("account"),
            .configKeys = { QStringLiteral("page_id") },
            .tiers = api,
            .placement = PostPlacement::feed },
        ValidationRule { .tiers = api, .placement = PostPlacement::feed, .run = facebookLinkInCaption },
        ValidationRule { .tiers = api, .placement = PostPlacement::feed, .run = facebookSchedule },
        ValidationRule { .tiers = api, .placement = PostPlacement::story, .run = facebookStoryFindings },
        ValidationRule { .tiers = api, .placement = PostPlacement::story, .run = facebookStoryMedia },
        ValidationRule { .check = RuleCheck::mediaCount,
            .severity = IssueSeverity::info,
            .code = QStringLiteral("facebook.story_frames"),
            .sentence = QStringLiteral("Each of the {count} files becomes a story frame of its own"),
            .field = media,
            .limit = 1,
            .tiers = api,
            .placement = PostPlacement::story },
        ValidationRule { .check = RuleCheck::eachAttachment,
            .tiers = api,
            .placement = PostPlacement::story,
            .eachItem = facebookStoryPhotoBytes },
        ValidationRule { .check = RuleCheck::eachVideoOverMs,
            .code = QStringLiteral("facebook.story_video_too_long"),
            .sentence = QStringLiteral("{name} is longer than 60 seconds, the limit for story videos"),
            .field = media,
            .limit = 60'000,
            .tiers = api,
            .placement = PostPlacement::story },
        ValidationRule { .check = RuleCheck::eachVideoMs,
            .code = QStringLiteral("facebook.story_video_too_short"),
            .sentence = QStringLiteral("{name} is shorter than 3 seconds, the minimum for story videos"),
            .field = media,
            .limit = 3'000,
            .tiers = api,
            .placement = PostPlacement::story },
        ValidationRule { .check = RuleCheck::eachAttachment,
            .tiers = api,
            .placement = PostPlacement::story,
            .eachItem = facebookStoryVideoShape },
    };
}

// The share window takes a link (the post's, else the first in its text) and, while the address stays
// short, the text as a quote; the extension opens the Page the account posts as, else the feed.
HandoffFacts facebookHandoffFacts(
    const FacebookHosts& hosts, const PostVariant& variant, const ConnectedAccount& account)
{
    // With fewer than two thread parts the post is a single text, so variant.text is used. More
    // parts are joined with an empty line between them, because hand-off fills one composer: "A"
    // and "B" give "A", an empty line, then "B".
    const QString text
        = variant.threadParts.size() < 2 ? variant.text : variant.threadParts.join(QStringLiteral("\n\n"));
    // A missing link and one made of spaces both become an empty string, so isEmpty() is the one
    // test for a link from here on.
    const QString link = variant.link.value_or(QString()).trimmed();
    // The post's own link wins, and the text is searched only when there is none. Without either,
    // target stays empty and no share window address is built.
    std::optional<QString> target;
    if (!link.isEmpty())
        target = link;
    else if (const auto found = UrlDetector::find(text); !found.isEmpty())
        target = found.first().normalized();
    // Two versions of the text are kept: postText, which withLink makes from the text and the
    // link, is for copying and sharing, while the plain text serves as the quote, because the
    // share address already carries the link in u.
    const QString postText = FacebookAdapter::withLink(text, link);

    std::optional<QUrl> share;
    if (target) {
        // Builds the share window address with or without the quote. It dereferences target, so it
        // may be called only inside this branch. Text of nothing but spaces adds no quote even
        // when one is asked for.
        const auto build = [&](bool quote) {
            QUrl url = hosts.web;
            url.setPath(QStringLiteral("/sharer/sharer.php"));
            TextPairs query { { QStringLiteral("u"), *target } };
            if (quote && !text.trimmed().isEmpty())
                query.append({ QStringLiteral("quote"), text });
            // encodeForm has already encoded the pairs, so the query is parsed strictly; tolerant
            // mode would try to repair percent signs instead of taking the query as written.
            url.setQuery(encodeForm(query), QUrl::StrictMode);
            return url;
        };
        // The quoted form is tried first and measured fully encoded, because encoding lengthens
        // text: each "é" becomes the six characters %C3%A9, so 400 of them alone pass the limit.
        // An address of exactly 2000 characters keeps its quote. Above that the quote is dropped
        // whole, not cut, and the full text is still available in copyText.
        share = build(true);
        if (share->toString(QUrl::FullyEncoded).size() > 2000)
            share = build(false);
    }
    // Comes from the optional field of the hand-off form. When it is empty, the root of hosts.web
    // is opened and {place} reads "your feed" instead of "your Page".
    const QString pageUrl = account.configString(QStringLiteral("page_url"));
    QUrl root = hosts.web;
    root.setPath(QStringLiteral("/"));
    const QString webUrl = pageUrl.isEmpty() ? root.toString() : pageUrl;

    // Collects the phrases that fill {added}. A post with text, a link and three files gives "your
    // text with the link and your 3 files"; an empty list falls back to "your post" below.
    QStringList adds;
    if (!postText.trimmed().isEmpty())
        adds << (link.isEmpty() ? QStringLiteral("your text") : QStringLiteral("your text with the link"));
    // A single file is called a photo unless isVideo() says otherwise. Several files are only
    // counted, so their kinds do not matter to the wording.
    if (variant.media.size() == 1)
        adds << (variant.media.first().isVideo() ? QStringLiteral("your video") : QStringLiteral("your photo"));
    else if (variant.media.size() > 1)
        adds << QStringLiteral("your ") + QString::number(variant.media.size()) + QStringLiteral(" files");

    HandoffFacts facts;
    // Marks are the conditions that the steps in facebookHandoff test, so the strings must match
    // those used there. An address found only in the text sets target but not link: the share
    // window is still offered, while the extension step about the preview card is tied to a link
    // set on the post itself.
    if (!variant.media.isEmpty())
        facts.marks << QStringLiteral("media");
    if (target)
        facts.marks << QStringLiteral("target");
    if (!link.isEmpty())
        facts.marks << QStringLiteral("link");
    // Each key fills the placeholder of the same name in the recipe's texts. {files} holds noun
    // and verb together, so the step reads "your file is attached" or "your files are attached".
    facts.values = {
        { QStringLiteral("files"),
            variant.media.size() == 1 ? QStringLiteral("file is") : QStringLiteral("files are") },
        { QStringLiteral("place"), pageUrl.isEmpty() ? QStringLiteral("your feed") : QStringLiteral("your Page") },
        { QStringLiteral("added"), adds.isEmpty() ? QStringLiteral("your post") : adds.join(QStringLiteral(" and ")) },
    };
    facts.composeUri = share;
    // A blank post leaves both texts unset, so no bare whitespace is offered for the clipboard or
    // the share sheet.
    if (!postText.trimmed().isEmpty()) {
        facts.copyText = postText;
        facts.shareText = postText;
    }
    facts.webUrl = webUrl;
    facts.extensionUri = QUrl(webUrl);
    return facts;
}

// The steps split posts into three cases: with media, with a link target but no media, and with
// neither. Every step after the first belongs to one of these cases, so a new step needs its when
// and unless set to keep them apart. A post with both a file and a link follows the media steps.
HandoffRecipe facebookHandoff(const FacebookHosts& hosts)
{
    const QString media = QStringLiteral("media");
    const QString target = QStringLiteral("target");
    // The lambda holds its own copy of hosts, because it is called after this function has
    // returned and a captured reference could dangle. In method, media stands before target and
    // the entry without a condition comes last, in line with the steps: files go through the share
    // sheet even if there is a link, a link without files uses the share window, and plain text is
    // pasted by hand.
    return HandoffRecipe {
        .facts = [hosts](const PostVariant& variant,
                     const ConnectedAccount& account) { return facebookHandoffFacts(hosts, variant, account); },
        .steps = {
            { .text = QStringLiteral("Your text is already on the clipboard.") },
            { .when = { onPhone, media },
                .text = QStringLiteral("Choose **Facebook** in the share sheet; your {files} attached.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Open Facebook and click **What's on your mind?**, then add the media you saved "
                                       "with **Save media to Downloads**.") },
            { .when = { media },
                .text = QStringLiteral("To post as your Page, switch to the Page profile in the composer.") },
            { .when = { onPhone, media }, .text = QStringLiteral("Tap the text box, paste, and press **Post**.") },
            { .when = { onDesktop, media }, .text = QStringLiteral("Click the text box, paste, and press **Post**.") },
            { .unless = { media, target },
                .text = QStringLiteral(
                    "Facebook opens; click **What's on your mind?** (on your Page if you post as a Page).") },
            { .unless = { media, target }, .text = QStringLiteral("Paste and press **Post**.") },
            { .when = { target }, .unless = { media },
                .text = QStringLiteral("Facebook's share window opens with your link.") },
            { .when = { target }, .unless = { media },
                .text = QStringLiteral(
                    "Paste your text into the message box (Facebook ignores prefilled text) and press **Post**.") },
        },
        .extensionSteps = {
            { .text = QStringLiteral("Facebook opens {place} (sign in if asked), and the PELMORA browser extension "
                                     "opens **What's on your mind?** and adds {added}.") },
            { .when = { QStringLiteral("link") },
                .text = QStringLiteral("Facebook turns the link into a preview card below the text.") },
            { .text = QStringLiteral(
                  "To post as your Page, check that the composer shows the Page, then press **Post**.") },
        },
        .note = {
            { .when = { media },
                .text = QStringLiteral("Facebook never accepts a caption from other apps; PELMORA put your text on the "
                                       "clipboard so you can paste it.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet },
            { .when = { target }, .method = HandoffMethod::webIntent }, { .method = HandoffMethod::manual } },
        .androidPackage = QStringLiteral("com.facebook.katana"),
        .appUrl = QStringLiteral("fb://"),
    };
}

} // namespace

// The forms build their addresses from hosts during this call and the recipe copies it, so the
// caller's object need not outlive the returned spec.
FamilySpec facebookFamily(const FacebookHosts& hosts)
{
    // Network connecting, sign-in reading and the lasting sign-in all name byokApi, the tier that
    // posts with a Page token. reconnectFieldSources pairs the page field with the stored page_id,
    // the same key the account.no_page rule looks for; an ID is valid input there because
    // choosePage compares IDs before usernames, links and names.
    return FamilySpec {
        .descriptor = facebookDescription(),
        .connectForms = facebookForms(hosts),
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Facebook does not support the \"{tier}\" tier in PELMORA") },
        .rules = rules(),
        .handoffRecipe = facebookHandoff(hosts),
        .signInReadTier = PlatformTier::byokApi,
        .reconnectFieldSources = { { QStringLiteral("page"), QStringLiteral("page_id") } },
        // A Page token does not renew; without one there is nothing to post with.
        .lastingSignIn = LastingSignIn { .tier = PlatformTier::byokApi,
            .secrets = { QStringLiteral("access_token") },
            .missing = QStringLiteral("No Facebook Page token stored; reconnect the account.") },
    };
}

} // namespace pelmora
