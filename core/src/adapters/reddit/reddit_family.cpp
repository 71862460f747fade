/*
 * Builds the description of Reddit that the rest of the program works from: its limits and post
 * options, the connect forms, the checks, the hand-off plan and the renewal of sign-ins.
 * redditFamily is the way in, and the helpers before it each build one part. The parts that need
 * addresses take them from the same RedditSites, so links shown to the user and requests sent
 * later agree on the hosts. Building sends no request; the checks, the hand-off and the renewal
 * are stored as functions to be called later.
 */
#include "adapters/reddit/reddit_family.h"

#include "adapters/failure_funnel.h"
#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/reddit/reddit_adapter.h"

#include <chrono>
#include <functional>

namespace pelmora {

namespace {

// Both connect forms use this field, so the setting has the same key whichever tier the account is
// connected with. The "subreddit" post option refers to it: left empty, it means the account's
// default.
ConnectField defaultSubredditField()
{
    return ConnectField { .key = QStringLiteral("default_subreddit"),
        .label = QStringLiteral("Default subreddit (optional)"),
        .kind = FieldKind::text,
        .help = QStringLiteral(
            "Used when a post does not name a subreddit. Without r/. You can choose another one per post."),
        .placeholder = QStringLiteral("e.g. test  or  u_yourname for your profile") };
}

// Replaces only the path, so the scheme, host and port of the web host stay. With the hosts
// pointed at loopback, the link in the instructions points there too.
QString appsPage(const RedditSites& sites)
{
    QUrl url = sites.hosts.web;
    url.setPath(QStringLiteral("/prefs/apps"));
    return url.toString();
}

QString apiIntro(const RedditSites& sites)
{
    const QString apps = appsPage(sites);
    // The text is Markdown, and the address of the apps page is set into two of its links. Both
    // redirect uris appear again in the redirectNote of redditForms and must be changed together
    // with it: Reddit compares the uri exactly, so a user who registers an outdated one cannot
    // sign in. The app type matters as well, because an installed app has no secret and
    // renewalClient passes none. The scopes named at the end should stay in step with those the
    // sign-in requests.
    return QStringLiteral("**Post automatically with your own Reddit app (free, non-commercial).**\n\n"
                          "> Since **11 November 2025** Reddit no longer hands out API access automatically: new "
                          "apps need approval under its *Responsible Builder Policy*, and many requests are "
                          "declined. An app you already have on [your app preferences](")
        + apps
        + QStringLiteral(") keeps working; otherwise use **Hand-off**.\n\n"
                         "1. Open [Reddit's app preferences](")
        + apps
        + QStringLiteral(") signed in and press **create another app...**.\n"
                         "2. Name it `PELMORA` (anything works) and choose the type **installed app** (not *script*, "
                         "not *web app*).\n"
                         "3. As redirect uri enter exactly `http://127.0.0.1:52771/callback` on a computer. A Reddit "
                         "app has only one redirect uri, so for PELMORA on a phone create a second installed app "
                         "with `pelmora://callback`.\n"
                         "4. Press **create app**. The **client ID** is the short code under \"installed app\" at "
                         "the top of the app box; paste it below. There is no secret.\n"
                         "5. Press **Connect**, allow access in the browser, done. PELMORA asks for the scopes "
                         "identity, submit, read, mysubreddits and flair.");
}

// Many limits stand here twice, as numbers for the program and as words for the user: 40000 beside
// "40,000 characters", 300 beside the title's "up to 300 characters", 900 seconds beside "15
// minutes". Change both together, or the user reads one rule and meets another. In the options,
// key is the program's own name, while apiField and some aliases carry Reddit's spelling, as with
// flairId and flair_id. Every option except subreddit is restricted with .tiers = api.
PlatformDescriptor redditDescription(const RedditSites& sites)
{
    QUrl home = sites.hosts.web;
    // The homepage is https with the path "/" even when the web host was given as plain http, as a
    // loopback host may be. appsPage, by contrast, keeps the scheme it was given.
    home.setScheme(QStringLiteral("https"));
    home.setPath(QStringLiteral("/"));
    using namespace family_pieces::terms;
    // The byte limits are binary multiples: 20'971'520 is 20 times 1,048,576, and 1'073'741'824 is
    // 1,024 times 1,048,576. The quota of 100 per 60 seconds belongs to byokApi alone, and as its
    // text says, a post counts once although one with media may use up to 6 requests. The toggles
    // nsfw, spoiler and videogif start off, while bodyAsComment, sendReplies and resubmit start
    // on. Named initialisers must follow the order in which the struct declares its members, so a
    // new entry cannot go just anywhere.
    return PlatformDescriptor {
        .id = QStringLiteral("reddit"),
        .name = QStringLiteral("Reddit"),
        .iconKey = QStringLiteral("reddit"),
        .homepage = home.toString(),
        .tiers = { PlatformTier::byokApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::byokApi,
        .text = TextRules {
            .limit = 40000,
            .countingRule = CountingRule::utf16,
            .titleLimit = 300,
            .requiresTitle = true,
            .supportsTitle = true,
            .supportsContentWarning = true,
            .rendersEmphasis = true,
            .countsFullMentions = true,
            .notes = QStringLiteral(
                "Every post goes to one subreddit (or your profile, u_yourname) and needs a title of up to 300 "
                "characters. The body is Markdown, up to 40,000 characters. Hashtags mean nothing on Reddit. "
                "Subreddits can add their own rules (required flair, no links, title words)."),
        },
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 1,
            .imageMaxBytes = 20'971'520,
            .videoMaxBytes = 1'073'741'824,
            .videoMaxSeconds = 900,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") },
            .notes = QStringLiteral(
                "One image (image post), 2-20 images (gallery) or one MP4/MOV video. JPEG, PNG and GIF only. "
                "Reddit Help states 20 MB per image and 1 GB / 15 minutes per video. No alt text through the API."),
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { QStringLiteral("reddit.requests_per_minute"), 100, std::chrono::seconds(60),
            QStringLiteral("Reddit allows 100 API requests per minute per app (client ID). PELMORA counts one per "
                           "post; a post with media uses up to 6 requests"),
            PlatformTier::byokApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "Any Reddit account. Automatic posting needs your own Reddit \"installed app\" (client ID). Since "
            "November 2025 Reddit approves new API apps by hand, so if you do not have one yet use hand-off."),
        .costNote = QStringLiteral(
            "The Reddit API is free for personal, non-commercial use, up to 100 requests per minute per app. "
            "Hand-off is free because you press Post yourself."),
        .docsPath = QStringLiteral("docs/platforms/reddit.md"),
        .holdsSchedules = false,
        .hasLinkField = true,
        .options = {
            PostOption { .key = QStringLiteral("subreddit"),
                .label = QStringLiteral("Subreddit"),
                .kind = Kind::text,
                .help = QStringLiteral("Empty: the account's default subreddit."),
                .placeholder = QStringLiteral("e.g. selfhosted (without r/)"),
                .scope = Scope::post,
                .surface = Surface::main,
                .aliases = { QStringLiteral("sr") },
                .apiField = QStringLiteral("sr") },
            PostOption { .key = QStringLiteral("flairId"),
                .label = QStringLiteral("Flair ID"),
                .kind = Kind::text,
                .help = QStringLiteral("The ID of one of the subreddit's flairs."),
                .placeholder = QStringLiteral("Some subreddits require one"),
                .scope = Scope::post,
                .surface = Surface::main,
                .tiers = api,
                .aliases = { QStringLiteral("flair_id") },
                .apiField = QStringLiteral("flair_id") },
            PostOption { .key = QStringLiteral("nsfw"),
                .label = QStringLiteral("Mark as NSFW"),
                .kind = Kind::toggle,
                .help = QStringLiteral("A post marked sensitive is NSFW anyway."),
                .defaultValue = Json(false),
                .scope = Scope::post,
                .surface = Surface::main,
                .tiers = api,
                .apiField = QStringLiteral("nsfw") },
            PostOption { .key = QStringLiteral("spoiler"),
                .label = QStringLiteral("Mark as spoiler"),
                .kind = Kind::toggle,
                .help = QStringLiteral("A post with a content warning is a spoiler anyway."),
                .defaultValue = Json(false),
                .scope = Scope::post,
                .surface = Surface::main,
                .tiers = api,
                .apiField = QStringLiteral("spoiler") },
            PostOption { .key = QStringLiteral("flairText"),
                .label = QStringLiteral("Flair text"),
                .kind = Kind::text,
                .help = QStringLiteral("Your own words for a flair that allows them (up to 64 characters)."),
                .scope = Scope::post,
                .surface = Surface::more,
                .tiers = api,
                .aliases = { QStringLiteral("flair_text") },
                .apiField = QStringLiteral("flair_text") },
            PostOption { .key = QStringLiteral("bodyAsComment"),
                .label = QStringLiteral("Text as the first comment"),
                .kind = Kind::toggle,
                .help = QStringLiteral("Link, image and video posts have no text on Reddit. On: your text goes out "
                                       "as your first comment."),
                .defaultValue = Json(true),
                .scope = Scope::postOrAccount,
                .surface = Surface::more,
                .tiers = api },
            PostOption { .key = QStringLiteral("sendReplies"),
                .label = QStringLiteral("Reply notifications"),
                .kind = Kind::toggle,
                .defaultValue = Json(true),
                .scope = Scope::postOrAccount,
                .surface = Surface::more,
                .tiers = api,
                .aliases = { QStringLiteral("sendreplies") },
                .apiField = QStringLiteral("sendreplies") },
            PostOption { .key = QStringLiteral("resubmit"),
                .label = QStringLiteral("Allow a link posted before"),
                .kind = Kind::toggle,
                .help = QStringLiteral("Off: Reddit refuses a link that is already in the subreddit."),
                .defaultValue = Json(true),
                .scope = Scope::postOrAccount,
                .surface = Surface::more,
                .tiers = api,
                .apiField = QStringLiteral("resubmit") },
            PostOption { .key = QStringLiteral("videogif"),
                .label = QStringLiteral("Video as a GIF"),
                .kind = Kind::toggle,
                .help = QStringLiteral("A video plays as a silent, looping GIF."),
                .defaultValue = Json(false),
                .scope = Scope::post,
                .surface = Surface::more,
                .tiers = api,
                .apiField = QStringLiteral("kind: videogif") },
            PostOption { .key = QStringLiteral("videoPoster"),
                .label = QStringLiteral("Video poster (file path)"),
                .kind = Kind::text,
                .help = QStringLiteral("Not offered: a file path on this device. Without it PELMORA makes a plain "
                                       "dark poster, which Reddit replaces with a frame."),
                .scope = Scope::post,
                .surface = Surface::internal,
                .tiers = api,
                .apiField = QStringLiteral("video_poster_url") },
        },
    };
}

// Gives one form for each tier that redditDescription lists, in the same order, with byokApi
// first. A tier added there needs a form here before an account can be connected through it.
QList<ConnectSpec> redditForms(const RedditSites& sites)
{
    // Only the first form opens a browser, and its client ID is the only field marked as required.
    // The form's key is client_id, whereas renewalClient reads clientId from the stored account,
    // so the two names are not interchangeable. The hand-off form asks for a name merely as a
    // label and needs no sign-in. Its intro joins a fixed part with handoffWording, which receives
    // two versions of the advice on media: one that tells phones from computers and one that does
    // not.
    return {
        ConnectSpec { .tier = PlatformTier::byokApi,
            .fields = {
                ConnectField { .key = QStringLiteral("client_id"),
                    .label = QStringLiteral("Client ID of your installed app"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral("On [Reddit's app preferences](") + appsPage(sites)
                        + QStringLiteral("), in the box of your app: the code under \"installed app\"."),
                    .placeholder = QStringLiteral("e.g. p-jcoLKBynTLew") },
                defaultSubredditField(),
            },
            .usesBrowser = true,
            .intro = apiIntro(sites),
            .redirectNote = QStringLiteral(
                "Register http://127.0.0.1:52771/callback (computers) or pelmora://callback (phones) as the "
                "redirect uri of your Reddit installed app. Reddit allows one per app and compares it exactly."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = {
                ConnectField { .key = QStringLiteral("username"),
                    .label = QStringLiteral("Your Reddit username (optional)"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("Only used to label this account in PELMORA."),
                    .placeholder = QStringLiteral("u/yourname") },
                defaultSubredditField(),
            },
            .intro = QStringLiteral(
                         "**No app, no approval.** PELMORA opens Reddit's \"Create post\" page with the title and text "
                         "(or link) filled in, the text is also on your clipboard, and you press **Post** yourself.\n\n")
                + handoffWording(QStringLiteral("On phones, images and videos go through the share sheet to the Reddit "
                                                "app. On a computer you attach them yourself."),
                    QStringLiteral("You attach images and videos yourself.")),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

/// How a lost connection of a renewal is worded; a refusal as the API words it.
const NetworkErrors& renewalErrors()
{
    // Refusals go through the same mapHttpError as in redditErrors, so a 401 reads alike in both.
    // Only the sentences for a connection that fails or times out differ: they name the renewal,
    // which tells the user that the sign-in was being renewed when Reddit could not be reached.
    // The object is built on the first call and lives until the program ends.
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene&,
                                          const DateTime& now) { return RedditApi::mapHttpError(failure, now); },
        ReachWording { .timedOut = QStringLiteral("Could not reach Reddit to renew the sign-in: {reason}"),
            .transport = QStringLiteral("Could not reach Reddit to renew the sign-in: {reason}") });
    return errors;
}

/// The installed app of the account, which has no secret, renews at the hosts in use.
OAuth2Client renewalClient(const RedditSites& sites, const ConnectedAccount& account, const SecretMap&)
{
    // The account's secrets are an unnamed parameter because nothing here reads them. It has to
    // stay in the signature, since the function stored by redditRefresh is called with both the
    // account and its secrets.
    return RedditAdapter::oauthClient(
        sites, account.configString(QStringLiteral("clientId")), RedditAdapter::userAgentFor(account));
}

TokenRefresh redditRefresh(const RedditSites& sites)
{
    // Hand-off is not among the tiers, as such an account has no token to renew. bind_front keeps
    // its own copy of the sites, so the stored function stays valid after the reference passed in
    // is gone, and the account and its secrets are left as its arguments. The three sentences
    // cover separate cases: no sign-in stored, a sign-in that can no longer be renewed, and a
    // missing client ID. reachErrors takes the function itself and not its result, so its table is
    // built only when first needed.
    return TokenRefresh { .tiers = { PlatformTier::byokApi, PlatformTier::openApi },
        .client = std::bind_front(renewalClient, sites),
        .network = QStringLiteral("Reddit"),
        .notSignedIn = QStringLiteral("No Reddit sign-in stored for this account; reconnect it"),
        .ended = QStringLiteral("The Reddit sign-in expired and cannot be renewed; reconnect the account"),
        .noClientId = QStringLiteral("This Reddit account has no client ID stored; reconnect it"),
        .logged = QStringLiteral("Refreshing Reddit access token for "),
        .reachErrors = renewalErrors };
}

} // namespace

// The sites are needed only during the call. The description and the forms turn them into text at
// once, and the hand-off and the renewal keep copies, so the result does not depend on how long
// the caller's object lives. For the same reason a later change to that object has no effect on a
// family already built.
FamilySpec redditFamily(const RedditSites& sites)
{
    // redditChecks is stored without the sites, so its rules cannot depend on the hosts in use.
    // redditHandoff gets them bound as its first argument, ahead of whatever the caller passes.
    return FamilySpec {
        .descriptor = redditDescription(sites),
        .connectForms = redditForms(sites),
        .rules = { ValidationRule { .run = redditChecks } },
        .handoffPlan = std::bind_front(redditHandoff, sites),
        .tokenRefresh = redditRefresh(sites),
    };
}

} // namespace pelmora
