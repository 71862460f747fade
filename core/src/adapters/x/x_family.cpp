/*
 * Assembles everything the rest of the program needs to know about X apart from the API calls: the
 * platform description, the connect forms, the validation rules and the hand-off recipe. `xFamily`
 * is the entry point and calls one builder for each of these. The hosts passed in reach the forms
 * and the recipe, while the description and the rules are the same for every host. Most of it is
 * data; the one piece that works on a post is `xHandoffFacts`, which the recipe runs later through
 * a stored lambda. `xPaidText` derives the text rules of a paying account from the same
 * description, so the two sets differ only where it overrides them.
 */
#include "adapters/x/x_family.h"

#include "adapters/family_pieces.h"
#include "adapters/x/x_adapter.h"
#include "text/url_detector.h"
#include "util/form_encoding.h"

#include <QStringList>

#include <algorithm>

#include <chrono>

namespace pelmora {

namespace {

QString console()
{
    return QString::fromLatin1(xDeveloperConsole);
}

// Shared by the classic notes and the paid ones, each of which appends its own sentence directly,
// hence the space at the end. As an example of the count, 250 plain Latin characters, a space and
// a link of 90 characters weigh 250 + 1 + 23 = 274, although the text is 341 characters long. The
// 23 here has to agree with `urlWeight` in `xDescription`.
const QString weightedNote = QStringLiteral(
    "Weighted count: most Latin/Cyrillic characters count 1, CJK and emoji count 2, every link counts 23. ");

// Builds one quota row from plain literals. The window is given in seconds: 900 is 15 minutes,
// 86'400 is 24 hours and 2'592'000 is 30 days. Each row is tied to the developer-app tier, because
// a hand-off makes no API call that could use up a quota.
QuotaRule rule(const char* id, std::int64_t limit, std::int64_t seconds, const char* what)
{
    return QuotaRule { QString::fromLatin1(id), limit, std::chrono::seconds(seconds), QString::fromUtf8(what),
        PlatformTier::byokApi };
}

// The setup guide above the key form, in Markdown. The four keys and the browser sign-in share
// this one guide because they share one form. The callback addresses also appear in the form's
// `redirectNote`, and the prices in the `costNote` of `xDescription`, so a change to either has to
// be made in both places.
QString keysIntro()
{
    // Each entry is one line of the Markdown. The empty strings become blank lines after the join
    // and so separate paragraphs, and the three leading spaces nest the dashed items under their
    // numbered step.
    return QStringList {
        QStringLiteral("**Post automatically with your own X developer app.** X charges per post (about $0.015, or "
                       "$0.20 when the post contains a link), paid from credits on *your* developer account. PELMORA "
                       "never sees any money."),
        QString(),
        QStringLiteral("Paste the four keys from the X developer portal (Keys and tokens: API Key and Secret, Access "
                       "Token and Secret, with Read and write permission) to stay connected on every device; or leave "
                       "them empty and sign in with the browser."),
        QString(),
        QStringLiteral("1. Open **https://") + console()
            + QStringLiteral("** and sign in with your X account. Accept the Developer Agreement and the pay-per-use "
                             "terms."),
        QStringLiteral("2. Add credits under billing (a few dollars last a long time for normal posting)."),
        QStringLiteral("3. Create a **Project** and an **App** inside it."),
        QStringLiteral("4. In the app's **User authentication settings** choose:"),
        QStringLiteral("   - App permissions: **Read and write**"),
        QStringLiteral("   - Type of app: **Native App** (a public client, no secret needed)"),
        QStringLiteral("   - Callback URI / Redirect URL: add **both** `http://127.0.0.1:52771/callback` and "
                       "`pelmora://callback` exactly as written (no trailing slash; X does not accept `localhost`)"),
        QStringLiteral("   - Website URL: any page about you or `https://pelmora.app`"),
        QStringLiteral("5. Save. Then either:"),
        QStringLiteral("   - **Keys (every device):** on the app's *Keys and tokens* page copy the **API Key and "
                       "Secret**, and generate the **Access Token and Secret** (regenerate them if they were made "
                       "before you chose Read and write: old ones stay read-only). Paste all four below and press "
                       "**Connect**. No browser needed. X stops accepting these keys on 31 January 2027, so use "
                       "browser sign-in if you can."),
        QStringLiteral("   - **Browser sign-in (one device):** copy the **OAuth 2.0 Client ID** from *Keys and "
                       "tokens*, paste it below and press **Sign in with X**. Only if you chose *Web App* or "
                       "*Automated App or Bot* instead of Native App, also paste the **Client Secret**. X replaces "
                       "this sign-in every time PELMORA renews it, so it stays connected on only one device."),
    }
        .join(u'\n');
}

// The fixed facts about X: text limits, media, quotas, help texts and the options of a post. It
// takes no hosts, so the homepage stays the public one even when the calls go elsewhere. The text
// limit here is the classic one; accounts with a paid plan get `xPaidText` instead.
PlatformDescriptor xDescription()
{
    // Designated initializers have to follow the order in which the struct declares its fields, so
    // an entry cannot be moved for readability. The key "xArticle" occurs twice, as
    // `articleOptionKey` and as the key of the toggle, and `xGoesAsArticle` reads the post's
    // extras under the same string. Renaming it in one place would cut the toggle off from the
    // publishing path. Its default of false matches that function, which treats a missing value as
    // false.
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::xArticle,
        .articleOptionKey = QStringLiteral("xArticle"),
        .id = QStringLiteral("x"),
        .name = QStringLiteral("X (Twitter)"),
        .shortName = QStringLiteral("X"),
        .iconKey = QStringLiteral("x"),
        .homepage = QStringLiteral("https://x.com"),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = XAdapter::classicTextLimit,
            .countingRule = CountingRule::weightedX,
            .urlWeight = 23,
            .supportsThreads = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = weightedNote
                + QStringLiteral(
                    "Longer posts need X Premium on the posting account, so PELMORA splits long text into a "
                    "thread unless the account has an X Premium plan (read from X, or set on the account card)."),
        },
        .media = XMediaCapacity::classicMedia(),
        .quotaRules = {
            rule("x.posts_per_15min", 100, 900, "posts per 15 minutes per user (X API rate limit)"),
            rule("x.posts_per_day_app", 10000, 86'400, "posts per 24 hours per developer app (X API rate limit)"),
            rule("x.posts_per_month", 500, 2'592'000,
                "posts per 30 days; 500 mirrors the old X Free tier. Pay-per-use has no fixed cap, so raise this "
                "in the account settings to match the credits you buy"),
        },
        .personalAccounts = true,
        .accountHelp
        = QStringLiteral("Any X account works. Automatic posting needs your own X developer app (created at ")
            + console() + QStringLiteral(", no review) with credits on it; hand-off needs only the X app or website."),
        .costNote = QStringLiteral(
                        "Since February 2026 new X developer accounts are pay-per-use with no free tier: each post "
                        "costs about $0.015, or $0.20 if it contains a link, paid from credits you buy at ")
            + console() + QStringLiteral(". Hand-off is free because you press Post yourself."),
        .docsPath = QStringLiteral("docs/platforms/x.md"),
        .options = {
            PostOption { .key = QStringLiteral("replySettings"),
                .label = QStringLiteral("Who can reply"),
                .kind = PostOptionKind::choice,
                .choices = { { QStringLiteral("following"), QStringLiteral("People you follow") },
                    { QStringLiteral("mentionedUsers"), QStringLiteral("Only people you mention") },
                    { QStringLiteral("verified"), QStringLiteral("Verified accounts") },
                    { QStringLiteral("subscribers"), QStringLiteral("Your subscribers") } },
                .unsetLabel = QStringLiteral("Everyone"),
                .scope = PostOptionScope::postOrAccount,
                .tiers = { PlatformTier::byokApi },
                .note = QStringLiteral("Your subscribers: accounts with subscriptions only."),
                .apiField = QStringLiteral("reply_settings") },
            PostOption { .key = QStringLiteral("xArticle"),
                .label = QStringLiteral("Post as an X Article"),
                .kind = PostOptionKind::toggle,
                .help = QStringLiteral(
                    "The post's article goes to X as an Article (a long post with headings, photos and links), "
                    "which needs X Premium. Off: X gets the short version."),
                .defaultValue = false,
                .scope = PostOptionScope::postOrAccount,
                .tiers = { PlatformTier::byokApi },
                .note = QStringLiteral("Only when the post has an article.") },
        },
    };
}

// Two forms, one per tier: the developer app and the hand-off. The hosts matter only to the
// hand-off intro, which names the website's host (x.com by default); the key form points to the
// developer console through `console()`.
QList<ConnectSpec> xForms(const XHosts& hosts)
{
    // The first form holds two ways to connect, the four keys or a client ID for the browser
    // sign-in, so the help texts say which fields to leave empty for which way. The field keys are
    // the names under which the entered values are known, so they should stay stable while labels
    // may change. Secret values are marked `.secret` as well as being password fields; the API key
    // and the client ID are plain text. The hand-off intro comes in two wordings, the first
    // covering phones and computers, the second the browser alone.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
    ConnectField { .key = QStringLiteral("api_key"),
        .label = QStringLiteral("API Key"),
        .kind = FieldKind::text,
        .help = QStringLiteral("For staying connected on every device. ") + console()
            + QStringLiteral(" > your app > Keys and tokens > **API Key and Secret** (also called Consumer Key and "
                             "Secret). Leave the four keys empty to sign in with the browser instead.") },
    ConnectField { .key = QStringLiteral("api_key_secret"),
        .label = QStringLiteral("API Key Secret"),
        .kind = FieldKind::password,
        .secret = true },
    ConnectField { .key = QStringLiteral("access_token"),
        .label = QStringLiteral("Access Token"),
        .kind = FieldKind::password,
        .help = QStringLiteral(
            "Same page > **Access Token and Secret** > Generate. X must show them as made with **Read and "
            "write** permission; regenerate them after changing the permission. Not the Bearer Token."),
        .placeholder = QStringLiteral("starts with your numeric user id and a dash"),
        .secret = true },
    ConnectField { .key = QStringLiteral("access_token_secret"),
        .label = QStringLiteral("Access Token Secret"),
        .kind = FieldKind::password,
        .secret = true },
    ConnectField { .key = QStringLiteral("client_id"),
        .label = QStringLiteral("OAuth 2.0 Client ID"),
        .kind = FieldKind::text,
        .help = QStringLiteral("Only for browser sign-in, with the four keys above left empty. ") + console()
            + QStringLiteral(" > your app > Keys and tokens > OAuth 2.0 Client ID and Client Secret."),
        .placeholder = QStringLiteral("e.g. Kp7TqW2xZr4NvB9sYh3LmD6cFj8GtR5wEa") },
    ConnectField { .key = QStringLiteral("client_secret"),
        .label = QStringLiteral("Client Secret (only for Web App / Bot apps)"),
        .kind = FieldKind::password,
        .help
        = QStringLiteral("Leave empty for a Native App (recommended). Confidential apps send it with HTTP Basic "
                         "auth."),
        .secret = true },
            },
            .usesBrowser = true,
            .intro = keysIntro(),
            .redirectNote = QStringLiteral(
    "Only for browser sign-in (not needed when you paste the four keys): register both "
    "http://127.0.0.1:52771/callback (computers) and pelmora://callback (phones) as callback URLs in your X app. "
    "They must match exactly."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("handle"),
                       .label = QStringLiteral("Your X username (optional)"),
                       .kind = FieldKind::text,
                       .help = QStringLiteral("Only used to label this account in PELMORA."),
                       .placeholder = QStringLiteral("@yourname") },
    XSubscription::chosenPlans().connectField() },
            .intro = handoffWording(
                QStringLiteral("**No developer account, no cost.** PELMORA opens the X composer with your text "
                               "already filled in (the X app on phones, ")
                    + hosts.web.host()
                    + QStringLiteral(" in the browser on computers) and you press **Post** yourself.\n\nPhotos and "
                                     "videos are attached through the share sheet on Android and iOS. On Windows and "
                                     "macOS the browser composer cannot receive files, so you attach them by hand."),
                QStringLiteral("**No developer account, no cost.** PELMORA opens the X composer on ")
                    + hosts.web.host()
                    + QStringLiteral(" in your browser with your text already filled in, and you click **Post** "
                                     "yourself.\n\nThe browser composer cannot receive files, so you attach photos "
                                     "and videos by hand.")),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

// The checks X adds for a post. An entry either names a function for the whole post (`run`) or for
// each item (`eachItem`), or describes a simple limit as data, with a code, a sentence and a
// number.
QList<ValidationRule> rules()
{
    using namespace family_pieces::terms;
    // The alt text limit is the client's own constant, so the {limit} in the warning follows
    // `XApi::altTextLimit` (1000) when that changes. The warning about very large videos is
    // confined to the `api` tier because its reason, loading the file into memory for the upload,
    // does not arise when the person attaches the file in X's composer.
    return {
        ValidationRule { .tiers = api, .run = xMediaCapacity },
        ValidationRule { .run = xLongPost },
        ValidationRule { .run = xGifAlone },
        ValidationRule { .check = RuleCheck::eachAttachment, .eachItem = xPhotoBytes },
        ValidationRule { .check = RuleCheck::eachAltText,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("x.alt_too_long"),
            .sentence = QStringLiteral("Alt text of {name} will be cut to {limit} characters"),
            .field = QStringLiteral("media"),
            .limit = XApi::altTextLimit },
        ValidationRule { .check = RuleCheck::eachAttachment, .eachItem = xVideoAspect },
        ValidationRule { .check = RuleCheck::eachVideoOverBytes,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("x.video_large"),
            .sentence = QStringLiteral("{name} is very large; PELMORA loads it into memory to upload, which may fail"),
            .field = QStringLiteral("media"),
            .limit = XAdapter::largeVideo,
            .tiers = api },
        ValidationRule { .tiers = api, .run = xClientId },
        ValidationRule { .tiers = api, .run = xLinkCost },
    };
}

// The web intent carries the text, and the link where the text does not hold it already.
HandoffFacts xHandoffFacts(const XHosts& hosts, const PostVariant& variant)
{
    // Trimmed first, so that a text of nothing but spaces or line breaks counts as empty below and
    // adds no `text` parameter.
    const QString text = variant.text.trimmed();
    const QString link = variant.link.value_or(QString()).trimmed();
    // True when there is nothing left to add: no link at all, or a link the text already holds. An
    // empty link has to count as covered, otherwise an empty `url` parameter and two stray line
    // breaks would follow.
    bool covered = link.isEmpty() || text.contains(link);
    if (!covered) {
        const auto found = UrlDetector::find(text);
        covered = std::any_of(found.cbegin(), found.cend(), [&](const UrlMatch& m) { return m.text == link; });
    }
    // Starts from the injected website, so scheme, host and port follow `XHosts` and a test can
    // point the composer at loopback; only the path is replaced.
    QUrl compose = hosts.web;
    compose.setPath(QStringLiteral("/intent/tweet"));
    QStringList query;
    // The values are encoded one by one before the join, so that an ampersand or a hash sign in
    // the person's text cannot end the parameter early.
    if (!text.isEmpty())
        query << QStringLiteral("text=") + percentEncodeComponent(text, false);
    if (!covered)
        query << QStringLiteral("url=") + percentEncodeComponent(link, false);
    // The query is already encoded, so strict mode takes it as it stands instead of repairing it
    // as tolerant parsing would. With neither text nor link the address stays without a query and
    // opens an empty composer.
    if (!query.isEmpty())
        compose.setQuery(query.join(u'&'), QUrl::StrictMode);
    // The link follows after a blank line, as in "New post", an empty line, then the link. The
    // trim handles a post that is only a link: its text is empty, and without the trim the result
    // would begin with two line breaks.
    const QString postText = covered ? text : QString(text + QStringLiteral("\n\n") + link).trimmed();

    HandoffFacts facts;
    markAdditions(facts, variant, QStringLiteral("your photos or video"));
    facts.composeUri = compose;
    // A thread puts its parts on the clipboard, separated by blank lines, because the composer
    // address carries only `variant.text` and the later parts have to be pasted as replies. A
    // single post copies the same words that are shared.
    facts.copyText = variant.isThread() ? variant.threadParts.join(QStringLiteral("\n\n")) : postText;
    facts.shareText = postText;
    // Fully encoded, because the default string form of a QUrl decodes some escapes for display,
    // and this string is meant to be opened as an address.
    facts.webUrl = compose.toString(QUrl::FullyEncoded);
    facts.extensionUri = compose;
    return facts;
}

// The instructions and addresses for posting by hand. The texts are chosen by conditions such as
// "media" and "thread", and the addresses come from `xHandoffFacts` for the post at hand.
HandoffRecipe xHandoff(const XHosts& hosts)
{
    // The lambda keeps its own copy of the hosts, since the recipe outlives this call and a
    // captured reference could dangle. In `extensionSteps` the entries come in pairs, one with
    // `when` and one with `unless` on the same condition, so that exactly one of each pair fits: a
    // thread ends with "Post all", a single post with "Post". In `method`, the share sheet stands
    // first for posts with media, as the web composer's address cannot carry files; the entry
    // without a condition covers the rest.
    return HandoffRecipe {
        .facts = [hosts](const PostVariant& variant, const ConnectedAccount&) { return xHandoffFacts(hosts, variant); },
        .steps = {
            { .text = QStringLiteral("PELMORA opens the X composer with your text filled in (it is also on your "
                                     "clipboard).") },
            { .when = { onPhone, QStringLiteral("media") },
                .text = QStringLiteral("Check that your photos or video are attached; on a computer, attach them "
                                       "yourself.") },
            { .when = { onDesktop, QStringLiteral("media") },
                .text = QStringLiteral("Attach your photos or video in the composer: save them with **Save media to "
                                       "Downloads**, then drag them in.") },
            { .text = QStringLiteral("Read it over and press **Post**.") },
            { .when = { QStringLiteral("thread") },
                .text = QStringLiteral("For the rest of the thread, reply to your post and paste the next part.") },
        },
        .extensionSteps = {
            { .unless = { QStringLiteral("adds") },
                .text = QStringLiteral("PELMORA opens the X composer with your text filled in.") },
            { .when = { QStringLiteral("adds") },
                .text = QStringLiteral("PELMORA opens the X composer with your text filled in, and the PELMORA browser "
                                       "extension adds {additions}.") },
            { .unless = { QStringLiteral("thread") }, .text = QStringLiteral("Read it over and press **Post**.") },
            { .when = { QStringLiteral("thread") }, .text = QStringLiteral("Read it over and press **Post all**.") },
        },
        .note = {
            { .when = { onPhone, QStringLiteral("media") },
                .text = QStringLiteral("The X website composer cannot receive files. On Android and iOS the share "
                                       "sheet attaches them; on a computer attach them by hand in the composer.") },
            { .when = { onDesktop, QStringLiteral("media") },
                .text = QStringLiteral("The X website composer cannot receive files, so attach them by hand in the "
                                       "composer.") },
        },
        .method = { { .when = { QStringLiteral("media") }, .method = HandoffMethod::shareSheet },
            { .method = HandoffMethod::webIntent } },
        .androidPackage = QStringLiteral("com.twitter.android"),
        .appUrl = QStringLiteral("twitter://"),
    };
}

} // namespace

TextRules xPaidText()
{
    // Taking the classic rules as the base keeps the weighted count, the link weight, threads and
    // the other settings identical. Default hosts are enough, because the descriptor does not
    // depend on them.
    TextRules t = xFamily(XHosts {}).descriptor.text;
    t.limit = XAdapter::paidTextLimit;
    // Replaces the classic notes instead of extending them, since those say that long text is
    // split into a thread. The 25,000 in the sentence is written out by hand and has to be kept in
    // step with `paidTextLimit`.
    t.notes = weightedNote
        + QStringLiteral("This account has an X Premium plan, so posts take up to 25,000 characters and long text goes "
                         "as one post; timelines show the first 280 before \"Show more\".");
    return t;
}

// Builds a fresh specification on each call and keeps no reference to `hosts`: the forms use it
// while they are built, and the recipe copies it. The `{tier}` in the refusal is a placeholder for
// the tier that was asked for, and `networkTier` names the developer-app tier as the one that
// connects over the network.
FamilySpec xFamily(const XHosts& hosts)
{
    return FamilySpec {
        .descriptor = xDescription(),
        .connectForms = xForms(hosts),
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("X does not support the {tier} tier in PELMORA") },
        .rules = rules(),
        .handoffRecipe = xHandoff(hosts),
        .photoFit = PhotoFitChanges { .maxBytes = XAdapter::photoLimit },
    };
}

} // namespace pelmora
