/*
 * Turns one TumblrSites value into the FamilySpec that describes Tumblr as data. The builder
 * functions for the descriptor, the connect forms and the token renewal each take the same sites,
 * so the web, API and blog addresses in help texts and messages follow the hosts in use. Nothing
 * here sends a request or reads an account while the spec is built. Control comes back later
 * through functions stored in the spec: the post checks, the OAuth 1.0a test, the client factory
 * for renewals and the getter of the renewal error wording, which is the one lasting object here.
 */
#include "adapters/tumblr/tumblr_family.h"

#include "adapters/failure_funnel.h"
#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/tumblr/tumblr_adapter.h"

#include <chrono>
#include <functional>

namespace pelmora {

namespace {

// Works on a copy of the web host's URL and replaces whatever path it carries, so only scheme,
// host and port survive. The path has to begin with a slash: QUrl treats a host followed by a
// relative path as invalid.
QString websitePage(const TumblrSites& sites, const QString& path)
{
    QUrl url = sites.hosts.web;
    url.setPath(path);
    // A null QString removes the query altogether, whereas an empty but non-null one would leave a
    // bare question mark at the end of the address. The fragment below follows the same rule.
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

/// Tumblr's list of a person's apps, as the forms and messages write it ("tumblr.com/oauth/apps").
QString appsPath(const TumblrSites& sites)
{
    // blogDomain is plain text without a scheme, so this is a string to read and not a link to
    // open. The slash comes from the literal, and the domain must not end in one.
    return sites.hosts.blogDomain + QStringLiteral("/oauth/apps");
}

// Yields a Markdown link with its label, ready to stand in the middle of a sentence. It starts
// from the API host, not the website host that websitePage uses. The intro and the help of the
// OAuth Token field both embed it, so the label has to read well in both.
QString apiConsole(const TumblrSites& sites)
{
    QUrl url = sites.hosts.api;
    url.setPath(QStringLiteral("/console"));
    return QStringLiteral("[Tumblr's API console](") + url.toString() + u')';
}

// The setup steps shown above the API form, in Markdown. The callback port and path written here
// appear again in the help and placeholder of the redirect field and in the form's redirect note,
// so a change to one of them has to be made in all of these places.
QString apiIntro(const TumblrSites& sites)
{
    // Two separate lists: the first leads to the browser sign-in, the second starts at 1 again and
    // leads to the two optional token fields. The blank lines made by "\n\n" keep the paragraphs
    // and lists apart in Markdown. The text is joined from several literals because the two
    // addresses are known only at run time.
    return QStringLiteral(
               "**Post to your Tumblr blog automatically.** You need your own (free, instant) Tumblr app:\n\n"
               "1. Sign in to Tumblr in the browser, open [Tumblr's app registration page](")
        + websitePage(sites, QStringLiteral("/oauth/register"))
        + QStringLiteral(") and click **Register application**.\n"
                         "2. Fill in an application name (e.g. \"PELMORA for <your name>\"), a website, a short "
                         "description and an e-mail address.\n"
                         "3. As **Default callback URL** enter `http://localhost:52771/callback`.\n"
                         "4. As **OAuth2 redirect URLs** enter `http://localhost:52771/callback pelmora://callback/` "
                         "(two addresses separated by a space; keep the slash at the end of the second one). Save.\n"
                         "5. Copy the **OAuth Consumer Key** and, after clicking **Show secret key**, the **Secret "
                         "Key** into the fields below. Leave \"Redirect URI\" empty. Click Connect and allow access "
                         "in the browser.\n\n"
                         "Use `localhost`, not `127.0.0.1`: Tumblr refuses to save 127.0.0.1 addresses (\"The url's "
                         "domain is not valid\").\n\n"
                         "**To stay connected on several devices**, also fill in the OAuth Token and Token Secret. The "
                         "browser sign-in is renewed every 42 minutes and Tumblr ends the previous one each time, so "
                         "it stays connected on only one device; these OAuth 1.0a keys are not renewed, and Tumblr "
                         "publishes no limit on them.\n\n"
                         "1. Open ")
        + apiConsole(sites)
        + QStringLiteral(", enter the same Consumer Key and Secret Key and click **Authenticate**, then **Allow**.\n"
                         "2. The console shows the keys (**Show keys**, and the code examples): copy **Token** and "
                         "**Token Secret** into the fields below and click **Connect**. No browser sign-in needed.");
}

// The extra settings of a Tumblr post. The keys and the stored choice values are a contract with
// the code that reads them, while labels and help texts can be reworded freely.
QList<PostOption> tumblrOptions()
{
    using namespace family_pieces::terms;
    // The values quote, chat and audio are the same words TumblrContent::postType returns, and the
    // hand-off uses them directly as composer page names, so quote leads to /new/quote. Renaming a
    // value here without the readers would break both. Of the six options only "state" has a scope
    // that includes the account; the others belong to a single post.
    return {
        PostOption { .key = QStringLiteral("tumblrPostType"),
            .label = QStringLiteral("Post type"),
            .kind = Kind::choice,
            .help = QStringLiteral("Quote: the text is the quote. Chat: one line per speaker, like \"Alex: hi\". "
                                   "Audio: the post's link is the track."),
            .choices = { { QStringLiteral("quote"), QStringLiteral("Quote") },
                { QStringLiteral("chat"), QStringLiteral("Chat") },
                { QStringLiteral("audio"), QStringLiteral("Audio (a SoundCloud, Spotify or Bandcamp link)") } },
            .unsetLabel = QStringLiteral("Automatic (text, photo, video or link)"),
            .scope = Scope::post,
            .surface = Surface::main,
            .tiers = api,
            .apiField = QStringLiteral("content blocks (NPF)") },
        PostOption { .key = QStringLiteral("tumblrQuoteSource"),
            .label = QStringLiteral("Quote source"),
            .kind = Kind::text,
            .placeholder = QStringLiteral("Who said it (for quote posts; otherwise the title is used)"),
            .scope = Scope::post,
            .surface = Surface::main,
            .tiers = api },
        PostOption { .key = QStringLiteral("state"),
            .label = QStringLiteral("Publish as"),
            .kind = Kind::choice,
            .choices = { { QStringLiteral("published"), QStringLiteral("Published") },
                { QStringLiteral("queue"), QStringLiteral("Queued") },
                { QStringLiteral("draft"), QStringLiteral("Draft") },
                { QStringLiteral("private"), QStringLiteral("Private") } },
            .unsetLabel = QStringLiteral("From the post's visibility"),
            .scope = Scope::postOrAccount,
            .surface = Surface::main,
            .tiers = api,
            .apiField = QStringLiteral("state") },
        PostOption { .key = QStringLiteral("tumblrSourceUrl"),
            .label = QStringLiteral("Source URL"),
            .kind = Kind::text,
            .help = QStringLiteral("The \"source\" link under the post. Empty: the post's link."),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = api,
            .apiField = QStringLiteral("source_url") },
        PostOption { .key = QStringLiteral("linkTitle"),
            .label = QStringLiteral("Link title"),
            .kind = Kind::text,
            .help = QStringLiteral(
                "The title of the post's link card. Empty: the page's own (a sound file's: its artist and title)."),
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = api,
            .apiField = QStringLiteral("link block title") },
        PostOption { .key = QStringLiteral("linkDescription"),
            .label = QStringLiteral("Link description"),
            .kind = Kind::text,
            .scope = Scope::post,
            .surface = Surface::more,
            .tiers = api,
            .apiField = QStringLiteral("link block description") },
    };
}

// The limits and texts that generic code needs to know about Tumblr. The sites affect only the
// homepage, the text notes and the account help; the numbers are the same for all hosts. Limits
// that depend on the kind of file do not fit the single image size here: the 10 MB for GIFs
// appears only in the media notes, and tumblrChecks covers GIF sizes.
PlatformDescriptor tumblrDescription(const TumblrSites& sites)
{
    const QString domain = sites.hosts.blogDomain;
    // Designated initializers have to follow the order in which the struct declares its members,
    // so a new entry goes where its declaration stands. Counting UTF-16 units errs on the strict
    // side: an emoji outside the basic plane is one code point for Tumblr but counts as two here.
    // The image limit is binary (20 x 1,048,576 = 20,971,520 bytes), the video limit decimal
    // (500,000,000). Audio files are not taken (maxAudios is 0); audio goes in as a link instead.
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::tumblrNpf,
        .id = QStringLiteral("tumblr"),
        .name = QStringLiteral("Tumblr"),
        .iconKey = QStringLiteral("tumblr"),
        .homepage = websitePage(sites, QStringLiteral("/")),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = 524288,
            .countingRule = CountingRule::utf16,
            .titleLimit = 4096,
            .supportsTitle = true,
            .hashtagsInText = true,
            .hasTagField = true,
            .maxHashtags = 30,
            .countsFullMentions = true,
            .notes = QStringLiteral(
                "A post can hold up to 524,288 characters; PELMORA turns every line into its own Tumblr text block "
                "(max 4,096 characters each, longer lines are split). Tumblr counts Unicode code points; PELMORA "
                "counts UTF-16 units, which is never less. The title becomes a big heading. Tags go into Tumblr's "
                "tag field (commas are not allowed inside a tag); the link becomes a link card and the post's "
                "source. No threads and no content warnings (Tumblr community labels must be set on ")
                + domain + QStringLiteral(")."),
        },
        .media = MediaRules {
            .maxImages = 30,
            .maxVideos = 1,
            .acceptsGif = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 20'971'520,
            .videoMaxBytes = 500'000'000,
            .videoMaxSeconds = 600,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp"),
                QStringLiteral("image/gif") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .supportsAltText = true,
            .notes = QStringLiteral(
                "Up to 30 images (JPEG, PNG, WEBP up to 20 MB, RGB only; GIF up to 10 MB) and one uploaded MP4/MOV "
                "video (up to 500 MB and 10 minutes) per post. Per user per day: 250 images, 20 videos, 60 minutes "
                "of video. Only one video can be processing at a time."),
            .maxAudios = 0,
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::sections,
        },
        .quotaRules = { QuotaRule { QStringLiteral("tumblr.posts_per_day"), 250, std::chrono::seconds(86400),
            QStringLiteral("New published posts (including reblogs) per Tumblr user per calendar day, across all apps"),
            std::nullopt } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any normal Tumblr account works. For automatic posting you register your own "
                                      "free Tumblr app at ")
            + appsPath(sites) + QStringLiteral(", which takes a minute and needs no review."),
        .costNote = QStringLiteral("Free. Tumblr allows 250 posts a day per user, and your own app gets 1,000 API calls "
                                   "an hour and 5,000 a day, far more than PELMORA needs."),
        .docsPath = QStringLiteral("docs/platforms/tumblr.md"),
        .holdsSchedules = true,
        .hasLinkField = true,
        .options = tumblrOptions(),
    };
}

// One form for each tier the descriptor names, in the same order. The API form serves two ways of
// signing in: with both token fields left empty it uses the browser, with them filled in the four
// OAuth 1.0a keys. That is why only the consumer key and its secret are marked as required.
QList<ConnectSpec> tumblrForms(const TumblrSites& sites)
{
    // Used in the help of the blog field, where the literal before it already ends in a dot: with
    // the domain tumblr.com the sentence reads "the part before .tumblr.com".
    const QString domain = sites.hosts.blogDomain;
    // The field keys are read elsewhere by name: "displayName" returns as the hand-off's nameField
    // and "blog" in reconnectFieldSources, both in tumblrFamily. handoffWording takes a text that
    // mentions phones and the share sheet and one for devices without it, and the choice is made
    // when this list is built.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("consumerKey"),
                    .label = QStringLiteral("OAuth Consumer Key"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = appsPath(sites) + QStringLiteral(" > your app > \"OAuth Consumer Key\"."),
                    .placeholder = QStringLiteral("abc123...") },
                ConnectField { .key = QStringLiteral("consumerSecret"),
                    .label = QStringLiteral("Secret Key"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral(
                        "Same page, click \"Show secret key\" and copy it. It stays on this device."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("oauthToken"),
                    .label = QStringLiteral("OAuth Token"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral("Only to stay connected on several devices: from ") + apiConsole(sites)
                        + QStringLiteral(" after **Authenticate** with the two keys above (see the steps at the "
                                         "top). Leave both token fields empty to sign in with the browser."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("oauthTokenSecret"),
                    .label = QStringLiteral("OAuth Token Secret"),
                    .kind = FieldKind::password,
                    .secret = true },
                ConnectField { .key = QStringLiteral("blog"),
                    .label = QStringLiteral("Blog name"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("Which of your blogs to post to (the part before .") + domain
                        + QStringLiteral("). Leave empty for your main blog."),
                    .placeholder = QStringLiteral("myblog") },
                ConnectField { .key = QStringLiteral("redirectUri"),
                    .label = QStringLiteral("Redirect URI (advanced)"),
                    .kind = FieldKind::url,
                    .help = QStringLiteral(
                        "Leave empty: on a computer PELMORA uses http://localhost:52771/callback. Only if your app "
                        "lists a different address (for example http://127.0.0.1:52771/callback), enter that one "
                        "here. On a computer it must use port 52771 and the path /callback."),
                    .placeholder = QStringLiteral("http://localhost:52771/callback") },
            },
            .usesBrowser = true,
            .intro = apiIntro(sites),
            .redirectNote = QStringLiteral(
                "Only for browser sign-in (not needed when you paste the OAuth Token and Token Secret): under "
                "\"OAuth2 redirect URLs\" register `http://localhost:52771/callback` (computer) and "
                "`pelmora://callback/` (phone, with the trailing slash), separated by a space."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("displayName"),
                .label = QStringLiteral("Name to show in PELMORA"),
                .kind = FieldKind::text,
                .placeholder = QStringLiteral("My Tumblr") } },
            .intro = QStringLiteral("No setup needed. PELMORA opens Tumblr's post composer with your text, title and "
                                    "tags filled in (sign in if asked) and you click **Post** yourself. ")
                + handoffWording(QStringLiteral("Photos and videos go through the share sheet on phones. On a computer "
                                                "you drag them into a new Tumblr post, or, with a media host set up in "
                                                "Settings, PELMORA fills in the photos too."),
                    QStringLiteral("You drag photos and videos into a new Tumblr post, or, with a media host set up "
                                   "in Settings, PELMORA fills in the photos too.")) },
    };
}

/// How a lost connection of a renewal is worded, in the renewal's words.
const NetworkErrors& renewalErrors()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this first construction thread-safe, and the lambda captures
    // nothing that could go out of scope.
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
            // A failure that arrives as an HttpFailure goes through the adapter's shared mapper,
            // with the name of the action passed in so that the message can speak of the renewal.
            // Connections that time out or break use the two wordings below, where {reason} is a
            // placeholder to be filled in later.
            return TumblrApi::mapFailure(failure, QStringLiteral("Renewing the Tumblr sign-in"), now);
        },
        ReachWording { .timedOut = QStringLiteral("Could not reach Tumblr to renew the sign-in: {reason}"),
            .transport = QStringLiteral("Could not reach Tumblr to renew the sign-in: {reason}") });
    return errors;
}

/// The person's own app renews at the hosts in use.
OAuth2Client renewalClient(const TumblrSites& sites, const ConnectedAccount& account, const SecretMap& secrets)
{
    // The consumer key is ordinary account configuration, while its secret comes from the separate
    // secret map. The stored name there is "consumer_secret", unlike the form's "consumerSecret",
    // so renaming the form field does not rename this one.
    return TumblrAdapter::oauthClient(
        sites, account.configString(QStringLiteral("consumerKey")), secrets.value(QStringLiteral("consumer_secret")));
}

// Describes how the browser sign-in is renewed. Only the API tier is listed, since a hand-off
// account has no sign-in to renew.
TokenRefresh tumblrRefresh(const TumblrSites& sites)
{
    // usesOAuth1 picks out accounts that signed in with OAuth 1.0a keys, which are not renewed.
    // std::bind_front stores its own copy of the sites, so the client factory still works after
    // the referenced argument is gone: calling it with an account and secrets runs
    // renewalClient(sites, account, secrets). renewalErrors is passed as a function, so its table
    // is built only on first use.
    return TokenRefresh { .tiers = { PlatformTier::byokApi },
        .signsInOtherwise = TumblrApi::usesOAuth1,
        .client = std::bind_front(renewalClient, sites),
        .network = QStringLiteral("Tumblr"),
        .notSignedIn = QStringLiteral("Tumblr is not signed in. Reconnect Tumblr in Accounts."),
        .ended = QStringLiteral("Your Tumblr sign-in has expired (not renewed for about 42 days, or revoked). "
                                "Reconnect Tumblr in Accounts."),
        .needsSecret = true,
        .reachErrors = renewalErrors };
}

} // namespace

// Puts the parts together. The result owns its data and keeps no reference to the sites passed in,
// so the caller may drop them afterwards.
FamilySpec tumblrFamily(const TumblrSites& sites)
{
    // nameField has to match the key of the hand-off form's only field, or the name typed there is
    // not found. reconnectFieldSources pairs the form's "blog" with the differently named
    // "blogName". {tier} in the refusal stays as a placeholder until the message is shown.
    return FamilySpec {
        .descriptor = tumblrDescription(sites),
        .connectForms = tumblrForms(sites),
        .handoff = HandoffNaming { .idPrefix = QStringLiteral("tumblr:handoff:"),
            .nameField = QStringLiteral("displayName"),
            .unnamed = QStringLiteral("Tumblr (hand-off)") },
        .tierConnect = TierConnect { .networkTier = PlatformTier::byokApi,
            .refusal = QStringLiteral("Tumblr does not support the {tier} tier") },
        .rules = { ValidationRule { .run = tumblrChecks } },
        .reconnectFieldSources = { { QStringLiteral("blog"), QStringLiteral("blogName") } },
        .tokenRefresh = tumblrRefresh(sites),
    };
}

} // namespace pelmora
