/*
 * Assembles everything the rest of the program needs to know about LinkedIn as data: limits,
 * checks, account forms, hand-off steps and sign-in renewal. `linkedInFamily` calls one builder
 * per part and puts the results into a single `FamilySpec`. Most of that is fixed when the spec is
 * built, but two callables run later: the hand-off facts, worked out from a post, and the renewal
 * client, made from an account and its secrets. Both keep their own copy of the hosts. Parts also
 * refer to each other by plain string keys, such as the marks that select hand-off steps, so a key
 * has to change everywhere at once.
 */
#include "adapters/linkedin/linkedin_family.h"

#include "adapters/linkedin/linkedin_adapter.h"
#include "adapters/linkedin/linkedin_api.h"
#include "util/form_encoding.h"

#include <QStringList>

#include <chrono>
#include <functional>

namespace pelmora {

namespace {

// Writes the setup guide as a list of lines joined with newlines; the two empty entries become the
// blank lines that set the numbered steps apart from the text around them. The callback address in
// step 5 is typed out again in the `redirectNote` of `linkedinForms`, and people register it
// literally, so both texts must change together. The 60 days appear again in the descriptor's cost
// note and in the expiry message of `linkedinRefresh`.
QString apiIntro(const LinkedInHosts& hosts)
{
    // Each link starts as a copy of the web host and replaces just the path, so scheme, host and
    // port follow the injected `LinkedInHosts`. A test host on loopback therefore shows up in the
    // guide too.
    QUrl apps = hosts.web;
    apps.setPath(QStringLiteral("/developers/apps"));
    QUrl page = hosts.web;
    page.setPath(QStringLiteral("/company/setup/new/"));
    return QStringList {
        QStringLiteral("**Post to your own LinkedIn profile automatically.** You need your own (free) LinkedIn "
                       "developer app:"),
        QString(),
        QStringLiteral("1. Go to ") + apps.toString() + QStringLiteral(" and click **Create app**."),
        QStringLiteral("2. Enter an app name (e.g. \"PELMORA for <your name>\"), pick a **LinkedIn Page** you "
                       "administer (create a free one at ")
            + page.toString()
            + QStringLiteral(" if you have none), upload a logo, accept the terms and create the app."),
        QStringLiteral("3. On the app's **Settings** tab click **Verify** next to the Page and approve it (instant "
                       "when you are the Page's admin)."),
        QStringLiteral("4. On the **Products** tab click **Request access** for **Share on LinkedIn** and for **Sign "
                       "In with LinkedIn using OpenID Connect**. Both are approved instantly."),
        QStringLiteral("5. On the **Auth** tab, under \"Authorized redirect URLs for your app\", add exactly "
                       "`http://127.0.0.1:52771/callback` and save. Check that the scopes `openid`, `profile` and "
                       "`w_member_social` are listed."),
        QStringLiteral("6. Copy the **Client ID** and **Primary Client Secret** from the Auth tab into the fields "
                       "below, then click Connect and sign in to LinkedIn in your browser."),
        QString(),
        QStringLiteral("LinkedIn sign-ins expire after **60 days**; PELMORA will ask you to reconnect then. Company "
                       "Pages cannot be posted to with this setup."),
    }
        .join(u'\n');
}

// Lists the checks a post goes through for LinkedIn. Fixed limits are plain data, while the text
// budget, the image pixels and the unused title are handed to functions through `.run` or
// `.eachItem`. The numeric limits come from `LinkedInAdapter`, but the sentences repeat them by
// hand (3000 characters, 75 KB, 3 seconds, 4086 characters), so changing a constant means
// rewording its sentence as well. The connection check and the text budget name the `byokApi`
// tier, since a hand-off account has no `personUrn` or `sub`. The two visibility rules are
// warnings because the post can still go out, just to a different audience.
QList<ValidationRule> rules()
{
    const QString media = QStringLiteral("media");
    return {
        ValidationRule { .check = RuleCheck::thread,
            .code = QStringLiteral("thread.unsupported"),
            .sentence = QStringLiteral("LinkedIn has no threads; shorten the text to 3000 characters"),
            .field = QStringLiteral("text") },
        ValidationRule { .check = RuleCheck::missingConfig,
            .code = QStringLiteral("account.not_connected"),
            .sentence = QStringLiteral("This LinkedIn account is not fully connected; reconnect it"),
            .field = QStringLiteral("account"),
            .configKeys = { QStringLiteral("personUrn"), QStringLiteral("sub") },
            .tiers = { PlatformTier::byokApi } },
        ValidationRule { .tiers = { PlatformTier::byokApi }, .run = linkedInTextBudget },
        ValidationRule { .check = RuleCheck::eachAttachment, .eachItem = linkedInImagePixels },
        ValidationRule { .check = RuleCheck::eachVideoBytes,
            .code = QStringLiteral("media.video_too_small"),
            .sentence = QStringLiteral("{name} is smaller than LinkedIn's 75 KB minimum"),
            .field = media,
            .limit = LinkedInAdapter::smallestVideo },
        ValidationRule { .check = RuleCheck::eachVideoMs,
            .code = QStringLiteral("media.video_too_short"),
            .sentence = QStringLiteral("LinkedIn videos must be at least 3 seconds long"),
            .field = media,
            .limit = LinkedInAdapter::shortestVideoMs },
        ValidationRule { .check = RuleCheck::eachAltText,
            .code = QStringLiteral("media.alt_too_long"),
            .sentence = QStringLiteral("Alt text is longer than LinkedIn's 4086 characters"),
            .field = media,
            .limit = LinkedInAdapter::altTextLimit },
        ValidationRule { .check = RuleCheck::visibility,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("visibility.unlisted"),
            .sentence = QStringLiteral("LinkedIn has no unlisted posts; this will be public"),
            .field = QStringLiteral("visibility"),
            .visibility = Visibility::unlisted },
        ValidationRule { .check = RuleCheck::visibility,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("visibility.private"),
            .sentence = QStringLiteral("LinkedIn has no private posts; this will be visible to your connections"),
            .field = QStringLiteral("visibility"),
            .visibility = Visibility::private_ },
        ValidationRule { .run = linkedInUnusedTitle },
    };
}

// Describes LinkedIn to the rest of the program without looking at the hosts, so the homepage
// stays the public address even in tests. Several figures exist twice, once as a value and once in
// the prose of the notes: 1800 seconds is the "30 min", 500'000'000 bytes the "500 MB", and 150
// requests stand in both the quota rule and the cost note. Counting in UTF-16 makes "Hi" plus one
// emoji 4 units, not 3. By the quota label's own figures, a post with 20 images spends 40 to 60 of
// the day's 150 calls on uploads.
PlatformDescriptor linkedinDescription()
{
    // Designated initializers must follow the order in which the struct declares its members, so a
    // new entry here or in a nested rule has to go in its declared place or the build fails. The
    // four post options name the `byokApi` tier because each maps to an API field; the hand-off
    // address carries nothing but the text or the link.
    return PlatformDescriptor {
        .id = QStringLiteral("linkedin"),
        .name = QStringLiteral("LinkedIn"),
        .iconKey = QStringLiteral("linkedin"),
        .homepage = QStringLiteral("https://www.linkedin.com"),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = LinkedInAdapter::textLimit,
            .countingRule = CountingRule::utf16,
            .supportsTitle = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral(
                "Up to 3000 characters. LinkedIn does not document the counting unit, so PELMORA counts UTF-16 "
                "code units (emoji count as 2). Special characters ( ) [ ] { } < > @ | ~ _ * # are escaped "
                "automatically; the extra backslashes may count toward the limit. The title is only used as the "
                "link-card title or the video title. No threads, no content warnings."),
        },
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 1,
            .acceptsGif = true,
            .videoMaxBytes = 500'000'000,
            .videoMaxSeconds = 1800,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") },
            .videoTypes = { QStringLiteral("video/mp4") },
            .supportsAltText = true,
            .notes = QStringLiteral(
                "JPG, PNG or GIF (GIF up to 250 frames), fewer than 36,152,320 pixels; 1 image, or 2 to 20 images "
                "as a multi-image post. One MP4 video, 3 s to 30 min, 75 KB to 500 MB. Images and video cannot be "
                "mixed."),
            .audioAsVideo = true,
            .paragraphMediaStyle = ParagraphMediaStyle::markers,
        },
        .quotaRules = { QuotaRule { QStringLiteral("linkedin.requests_per_day"), 150, std::chrono::seconds(86'400),
            QStringLiteral("API calls per member per day (resets 00:00 UTC); each image or video upload uses 2-3 "
                           "extra calls"),
            PlatformTier::byokApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "A normal LinkedIn profile is enough. For automatic posting you create a free LinkedIn developer app, "
            "which must be linked to a LinkedIn company Page you administer (creating a Page is free)."),
        .costNote = QStringLiteral(
            "Free. LinkedIn allows about 150 API calls per member per day, and you must reconnect every 60 days "
            "because LinkedIn sign-ins expire and cannot be renewed automatically."),
        .docsPath = QStringLiteral("docs/platforms/linkedin.md"),
        .hasLinkField = true,
        .options = {
            PostOption { .key = QStringLiteral("linkedinVisibility"),
                .label = QStringLiteral("Who can see it"),
                .kind = PostOptionKind::choice,
                .choices = { { QStringLiteral("PUBLIC"), QStringLiteral("Anyone") },
                    { QStringLiteral("CONNECTIONS"), QStringLiteral("Connections only") },
                    { QStringLiteral("LOGGED_IN"), QStringLiteral("Signed-in LinkedIn members") } },
                .unsetLabel = QStringLiteral("From the post's visibility"),
                .scope = PostOptionScope::postOrAccount,
                .tiers = { PlatformTier::byokApi },
                .apiField = QStringLiteral("visibility") },
            PostOption { .key = QStringLiteral("linkedinDisableReshare"),
                .label = QStringLiteral("Turn off reshares"),
                .kind = PostOptionKind::toggle,
                .defaultValue = false,
                .scope = PostOptionScope::postOrAccount,
                .tiers = { PlatformTier::byokApi },
                .apiField = QStringLiteral("isReshareDisabledByAuthor") },
            PostOption { .key = QStringLiteral("linkTitle"),
                .label = QStringLiteral("Link title"),
                .kind = PostOptionKind::text,
                .help = QStringLiteral("The title on the article card of the post's link. Empty: the post's title."),
                .surface = PostOptionSurface::more,
                .tiers = { PlatformTier::byokApi },
                .apiField = QStringLiteral("content.article.title") },
            PostOption { .key = QStringLiteral("linkDescription"),
                .label = QStringLiteral("Link description"),
                .kind = PostOptionKind::text,
                .surface = PostOptionSurface::more,
                .tiers = { PlatformTier::byokApi },
                .apiField = QStringLiteral("content.article.description") },
        },
    };
}

// Gives one form per tier. The field keys are a contract with other functions here:
// `renewalClient` reads `clientId` back from the account's configuration, and `linkedInFamily`
// names `displayName` as the field that labels a hand-off account. Renaming a key breaks that link
// without a compile error.
QList<ConnectSpec> linkedinForms(const LinkedInHosts& hosts)
{
    // The API version field takes both its placeholder and its default from
    // `LinkedInApi::defaultVersion`, so raising that constant updates the form too. The API tier
    // allows the loopback callback but no custom scheme, which is what its redirect note tells the
    // person. The hand-off form gets two wordings, the phone one first and the desktop one second.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("clientId"),
                    .label = QStringLiteral("Client ID"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral("Developer Portal > your app > **Auth** tab > \"Client ID\"."),
                    .placeholder = QStringLiteral("53kwzxqmnrtp47") },
                ConnectField { .key = QStringLiteral("clientSecret"),
                    .label = QStringLiteral("Primary Client Secret"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("Same **Auth** tab, \"Primary Client Secret\" (click the eye icon to "
                                           "reveal it). It stays on this device."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("apiVersion"),
                    .label = QStringLiteral("LinkedIn API version"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("Month of the LinkedIn API to use (YYYYMM). Each version works for at "
                                           "least a year; only change this if PELMORA tells you the version is no "
                                           "longer supported."),
                    .placeholder = LinkedInApi::defaultVersion,
                    .defaultValue = LinkedInApi::defaultVersion },
            },
            .usesBrowser = true,
            .intro = apiIntro(hosts),
            .redirectNote = QStringLiteral(
                "Register exactly http://127.0.0.1:52771/callback under Auth > \"Authorized redirect URLs for your "
                "app\". LinkedIn does not accept app links such as pelmora://callback, so connect LinkedIn from "
                "PELMORA on a computer."),
            .allowsLoopback = true,
            .allowsCustomScheme = false },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My LinkedIn") } },
            .intro = handoffWording(
                QStringLiteral("No setup needed. PELMORA copies your text, opens LinkedIn (app or website) and you "
                               "press **Post** yourself. Photos and videos can be attached through the share sheet "
                               "on phones."),
                QStringLiteral("No setup needed. PELMORA copies your text, opens the LinkedIn website and you click "
                               "**Post** yourself. You attach photos and videos there by hand.")),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

// With media, or without a link, the feed's composer takes the text (with the link added); a link alone
// goes to the share page, which takes only the address.
HandoffFacts linkedinHandoffFacts(const LinkedInHosts& hosts, const PostVariant& variant)
{
    // A missing link and one made of spaces both end up empty here, so `hasLink` below treats them
    // alike.
    const QString link = variant.link.value_or(QString()).trimmed();
    QString text = variant.text;
    // Removes whitespace from the end only, so indentation at the start of the post survives,
    // which `trimmed()` would not allow. The emptiness test has to come first because `back()`
    // must not be called on an empty string. With the end clean, joining a link with two line
    // breaks leaves exactly one blank line.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    const bool media = !variant.media.isEmpty();
    const bool hasLink = !link.isEmpty();

    QUrl compose = hosts.web;
    if (hasLink && !media) {
        compose.setPath(QStringLiteral("/sharing/share-offsite/"));
        // The link is encoded before it joins the query; otherwise an `&` inside it would start a
        // new parameter and cut the shared address short. Strict mode then takes the string as
        // already encoded and does not try to repair it.
        compose.setQuery(QStringLiteral("url=") + percentEncodeComponent(link, false), QUrl::StrictMode);
    } else {
        // This changes `text` itself, so the clipboard copy below carries the link on this path as
        // well. "News" becomes "News", a blank line, then the link; an empty text becomes the link
        // alone, and a text that already holds the link stays as it is.
        if (hasLink && !LinkedInAdapter::textContainsLink(text, link))
            text = text.isEmpty() ? link : text + QStringLiteral("\n\n") + link;
        compose.setPath(QStringLiteral("/feed/"));
        compose.setQuery(
            QStringLiteral("shareActive=true&text=") + percentEncodeComponent(text, false), QUrl::StrictMode);
    }
    // The plain feed address has no query, so unlike `composeUri` it carries none of the post's
    // content.
    QUrl feed = hosts.web;
    feed.setPath(QStringLiteral("/feed/"));

    HandoffFacts facts;
    // These marks are matched by spelling against the `when` and `unless` lists in
    // `linkedinHandoff`. A post with both media and a link gets both marks, and the steps there
    // let media win.
    if (media)
        facts.marks << QStringLiteral("media");
    if (hasLink)
        facts.marks << QStringLiteral("link");
    facts.values = { { QStringLiteral("site"), QString::fromLatin1(linkedInSiteName) } };
    facts.composeUri = compose;
    // On the share page path this text lacks the link, unless the person typed it, because the
    // page already shows a preview of it and the steps ask for the text to be pasted above.
    facts.copyText = text;
    // Shared text has to bring the link along, as there is no compose address beside it. On the
    // share page path "News" gains a blank line and the link here; with an empty text, `trimmed()`
    // removes the leading line breaks and leaves just the link.
    facts.shareText = hasLink
        ? (LinkedInAdapter::textContainsLink(text, link) ? text : QString(text + QStringLiteral("\n\n") + link))
              .trimmed()
        : text;
    facts.webUrl = feed.toString();
    return facts;
}

// Pairs the per-post facts with the wording that depends on them. The lambda captures `hosts` by
// value because it runs long after this function has returned; a captured reference could dangle.
// The account is ignored, since a hand-off depends on the post alone.
HandoffRecipe linkedinHandoff(const LinkedInHosts& hosts)
{
    const QString media = QStringLiteral("media");
    const QString link = QStringLiteral("link");
    // Steps keep their list order, and the conditions pick one path. Media on a desktop gives
    // four: text on the clipboard, open the site, paste and attach, press Post. A link without
    // media gives three, and so does plain text. The link steps exclude media, so a post with both
    // follows the media path. `{site}` is filled from the `values` of the facts. For the method,
    // media calls for the share sheet and the entry without a condition covers the rest.
    return HandoffRecipe {
        .facts = [hosts](const PostVariant& variant,
                     const ConnectedAccount&) { return linkedinHandoffFacts(hosts, variant); },
        .steps = {
            { .when = { media }, .text = QStringLiteral("Your text is on the clipboard.") },
            { .when = { onPhone, media },
                .text = QStringLiteral(
                    "In the share sheet pick **LinkedIn** (on a computer, open {site} and click **Start a post**).") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("In your browser, open {site} and click **Start a post**.") },
            { .when = { onPhone, media },
                .text = QStringLiteral(
                    "If the text is missing, long-press the text box and **Paste**; attach the media if needed.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Click the text box and **Paste**, then attach the files you saved with **Save "
                                       "media to Downloads**.") },
            { .when = { media }, .text = QStringLiteral("Press **Post**.") },
            { .when = { link }, .unless = { media },
                .text = QStringLiteral(
                    "LinkedIn opens with your link ready to share; your text is on the clipboard.") },
            { .when = { link }, .unless = { media },
                .text = QStringLiteral("Click into the text box above the link preview and **Paste**.") },
            { .unless = { media, link },
                .text = QStringLiteral("LinkedIn opens with your text in a new post; it is also on the clipboard.") },
            { .unless = { media, link },
                .text = QStringLiteral(
                    "If the box is empty or an article editor opens, go to {site}, click **Start a post** and "
                    "**Paste**.") },
            { .unless = { media }, .text = QStringLiteral("Click **Post**.") },
        },
        .note = {
            { .when = { onPhone, media },
                .text = QStringLiteral(
                    "LinkedIn's website cannot receive photos or videos from another app. On a phone use the share "
                    "sheet; on a computer attach the files yourself after pasting the text. On iPhone the LinkedIn "
                    "app may only accept the text or link.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("LinkedIn's website cannot receive photos or videos from another app: attach "
                                       "the files yourself after pasting the text.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet }, { .method = HandoffMethod::webIntent } },
        .androidPackage = QStringLiteral("com.linkedin.android"),
        .appUrl = QStringLiteral("linkedin://"),
    };
}

/// The person's own app renews at the hosts in use.
OAuth2Client renewalClient(const LinkedInHosts& hosts, const ConnectedAccount& account, const SecretMap& secrets)
{
    // The client ID comes from the account's configuration and the secret from its secrets, on
    // each call, so a single bound function serves several accounts with different developer apps.
    return LinkedInAdapter::oauthClient(
        hosts, account.configString(QStringLiteral("clientId")), secrets.value(QStringLiteral("client_secret")));
}

// `std::bind_front` stores a copy of `hosts`, which leaves a callable that takes just the account
// and its secrets and stays valid after the reference is gone. Only the `byokApi` tier is listed,
// because a hand-off account never signs in.
TokenRefresh linkedinRefresh(const LinkedInHosts& hosts)
{
    return TokenRefresh { .tiers = { PlatformTier::byokApi },
        .client = std::bind_front(renewalClient, hosts),
        .network = QStringLiteral("LinkedIn"),
        .notSignedIn = QStringLiteral("LinkedIn is not signed in. Reconnect LinkedIn in Accounts."),
        .ended = QStringLiteral(
            "Your LinkedIn sign-in has expired (LinkedIn tokens last 60 days). Reconnect LinkedIn in Accounts."),
        .needsSecret = true,
        .rejectedGrantEnds = true };
}

} // namespace

// Reads `hosts` only while building; whatever runs later holds a copy, so the caller's object need
// not outlive the returned spec. The same hosts go to the forms, the hand-off and the renewal,
// which keeps all three on one site.
FamilySpec linkedInFamily(const LinkedInHosts& hosts)
{
    // Posts with a video get their own progress kind because the upload ends in a wait for
    // LinkedIn's processing, whose length is not known beforehand. With 36 checks and pauses of 5
    // seconds in `LinkedInApi`, that wait can run to about three minutes.
    return FamilySpec {
        .descriptor = linkedinDescription(),
        .connectForms = linkedinForms(hosts),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("linkedin:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("LinkedIn (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("LinkedIn does not support the {tier} tier") },
        .rules = rules(),
        .handoffRecipe = linkedinHandoff(hosts),
        .signInReadTier = PlatformTier::byokApi,
        .photoFit = PhotoFitChanges { .maxPixels = LinkedInAdapter::pixelLimit },
        .progress = ProgressDeclaration { .family = ProgressFamily::direct, .withVideo = ProgressFamily::waitNoNumber },
        .tokenRefresh = linkedinRefresh(hosts),
    };
}

} // namespace pelmora
