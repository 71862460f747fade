/*
 * Describes WordPress to the rest of the program as data: what a post may hold, which options it
 * offers, and which forms connect an account. The public function at the end gathers the
 * descriptor, the forms, the post checks and the hand-off plan into one FamilySpec, which
 * BlogAdapter receives as a template argument through WordPressAdapter. The pieces are built anew
 * on each call and keep no state. Option and field keys are the names under which values are later
 * looked up, so a key changed here must change where it is read too.
 */
#include "adapters/wordpress/wordpress_family.h"

#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/wordpress/wordpress_adapter.h"

namespace pelmora {

namespace {

// The post options: the four statuses, then the categories field. In each status pair the first
// text is the value WordPress takes and the second the words shown;
// WordPressAdapter::statusOfChoice accepts both, so new wording here has to be known there as
// well.
QList<PostOption> postOptions()
{
    // "categories" is a text option, so several entries arrive as one string such as "News, 12",
    // which categoryInputs takes apart at the commas. Its scope covers post and account: a post
    // without the option falls back to the account's setting, as the help text promises.
    return family_pieces::blogPostOptions({
        .statuses = { { QStringLiteral("publish"), QStringLiteral("Published") },
            { QStringLiteral("draft"), QStringLiteral("Draft") },
            { QStringLiteral("pending"), QStringLiteral("Pending review") },
            { QStringLiteral("private"), QStringLiteral("Private") } },
        .afterStatus = { PostOption { .key = QStringLiteral("categories"),
            .label = QStringLiteral("Categories"),
            .kind = PostOptionKind::text,
            .help = QStringLiteral("Separated by commas. Empty: the account's categories."),
            .placeholder = QStringLiteral("News, Photos (names or IDs)"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::main,
            .apiField = QStringLiteral("categories") } },
    });
}

// Reads WordPressAdapter::hostedHome, a static string defined outside this file. It must therefore
// not be called while other statics are still being initialised, when that string may not exist
// yet.
PlatformDescriptor wordPressDescription()
{
    // Designated initialisers must follow the order in which the members are declared, so a new
    // entry goes in its member's place and not simply at the end. Each tier listed here has its
    // form in wordPressForms, and the default tier is one of them. The media counts stand apart
    // for each kind: 20 images, 5 videos and 5 sound files. holdsSchedules goes with the adapter's
    // cancelScheduled, which takes back a post WordPress is holding.
    return PlatformDescriptor {
        .articleFormat = ArticleFormat::gutenberg,
        .id = QStringLiteral("wordpress"),
        .name = QStringLiteral("WordPress"),
        .iconKey = QStringLiteral("wordpress"),
        .homepage = WordPressAdapter::hostedHome,
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = family_pieces::blogText(QStringLiteral(
            "No length limit. Text is converted to HTML paragraphs (blank line = new paragraph, URLs become links); "
            "set the \"html\" option to send your own HTML. Tags go into the WordPress tags field and are created "
            "when missing.")),
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 5,
            .acceptsGif = true,
            .mixesImagesAndVideos = true,
            .imageTypes = family_pieces::webImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm") },
            .supportsAltText = true,
            .notes = QStringLiteral(
                "WordPress itself has no per-post limit (the counts here are PELMORA's). The maximum file size is "
                "your host's PHP upload_max_filesize. The first image becomes the featured image; other files are "
                "placed in the post. Sound files go to the media library unchanged and play in an audio block."),
            .maxAudios = 5,
            .audioTypes = { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/wav"),
                QStringLiteral("audio/ogg"), QStringLiteral("audio/flac") },
            .playsAudioAsUploaded = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "A self-hosted WordPress 5.6 or newer site served over https, and a user with at least the Author role "
            "(Contributors can only submit drafts for review). No developer account or app review is needed."),
        .costNote = QStringLiteral(
            "Free. WordPress has no API quota of its own; your web host may limit uploads or requests."),
        .docsPath = QStringLiteral("docs/platforms/wordpress.md"),
        .holdsSchedules = true,
        .hasLinkField = false,
        .apiFamily = QStringLiteral("wordpress"),
        .options = postOptions(),
    };
}

// Markdown shown above the API form. It covers both ways in: pasting a password, or leaving it
// empty and approving in the browser. The remark that spaces do not matter holds because the
// WordPressApi constructor drops them.
QString apiIntro()
{
    return QStringLiteral(
        "**WordPress needs no developer account.** PELMORA signs in with an *application password*, a separate "
        "password that only works for apps and that you can revoke at any time.\n\n"
        "1. In your WordPress dashboard open **Users > Profile** (or **Users > Your Profile**).\n"
        "2. Scroll to **Application Passwords**, type `PELMORA` as the name and press **Add New Application "
        "Password**.\n"
        "3. Copy the password WordPress shows (spaces do not matter) and paste it below with your WordPress "
        "username.\n\n"
        "Or leave the password empty: PELMORA then opens WordPress's **Authorize application** page in your browser "
        "and you press **Yes, I approve of this connection**.\n\n"
        "Your site must use **https://**. If the Application Passwords section is missing, a security plugin or your "
        "host has turned it off.");
}

// One form for each tier of the descriptor. The API form leaves the username and password
// optional, since an empty password means approval in the browser; only the site address is
// required. The hand-off form asks for nothing but a site, and even that may stay empty, in which
// case Press This is used.
QList<ConnectSpec> wordPressForms()
{
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("site"),
                    .label = QStringLiteral("Site address"),
                    .kind = FieldKind::url,
                    .required = true,
                    .help = QStringLiteral(
                        "The address of your WordPress site. If WordPress lives in a folder, include it, e.g. "
                        "`https://example.com/blog`."),
                    .placeholder = QStringLiteral("https://example.com") },
                ConnectField { .key = QStringLiteral("username"),
                    .label = QStringLiteral("WordPress username"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral(
                        "The name you log in with (not the display name). Needed when you paste a password.") },
                ConnectField { .key = QStringLiteral("password"),
                    .label = QStringLiteral("Application password"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral("From Users > Profile > Application Passwords. Not your normal login "
                                           "password. Leave empty to approve PELMORA in the browser."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("defaultStatus"),
                    .label = QStringLiteral("Publish as"),
                    .kind = FieldKind::select,
                    .help = QStringLiteral("Published: the post goes live at once. Draft: it waits in WordPress, "
                                           "visible only to you, until you finish it. Pending review: it waits for "
                                           "an editor to publish it."),
                    .defaultValue = QStringLiteral("Published"),
                    .choices = QStringList { QStringLiteral("Published"), QStringLiteral("Draft"),
                        QStringLiteral("Pending review") } },
                ConnectField { .key = QStringLiteral("categories"),
                    .label = QStringLiteral("Categories"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("The categories your posts go in, separated by commas: names or IDs. A "
                                           "missing one is created when your WordPress role may create categories. "
                                           "Empty: the site's default category."),
                    .placeholder = QStringLiteral("News, Photos") },
            },
            .usesBrowser = true,
            .intro = apiIntro(),
            .redirectNote = QStringLiteral(
                "Nothing to register. The browser approval returns to pelmora://callback; on desktops where that "
                "cannot be caught, PELMORA asks you to copy the password from the WordPress page instead."),
            .allowsLoopback = false,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("site"),
                .label = QStringLiteral("Site address (optional)"),
                .kind = FieldKind::url,
                .help = QStringLiteral("Your self-hosted WordPress site. Leave it empty for a site on WordPress.com."),
                .placeholder = QStringLiteral("https://example.com") } },
            .intro = QStringLiteral(
                         "PELMORA opens the WordPress editor with the title and text filled in; you add your images and "
                         "press **Publish**. With the address left empty, WordPress.com's **Press This** page is used.")
                + handoffWording(QStringLiteral(" You can also share the post to the WordPress or Jetpack app."),
                    QString()) },
    };
}

} // namespace

// Gives a complete, independent value on each call, so a caller may change its copy without
// affecting others.
FamilySpec wordPressFamily()
{
    // wordPressChecks and wordPressHandoff are functions declared in the adapter's header; they
    // are only referred to here and not run. The open API is named as the network tier, the
    // hand-off being the one that needs no sign-in. {tier} in the refusal is a placeholder and
    // must stay as written.
    return FamilySpec {
        .descriptor = wordPressDescription(),
        .connectForms = wordPressForms(),
        .tierConnect = TierConnect { .networkTier = PlatformTier::openApi,
            .refusal = QStringLiteral("WordPress does not support the {tier} tier in PELMORA") },
        .rules = { ValidationRule { .run = wordPressChecks } },
        .handoffPlan = wordPressHandoff,
    };
}

} // namespace pelmora
