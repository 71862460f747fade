/*
 * Declares Lemmy as data: the descriptor with its limits and post options, the two connect forms,
 * the validation rules and the hand-off recipe, which lemmyFamily() gathers into one FamilySpec.
 * The small builder functions in the unnamed namespace each make one part and touch neither
 * network nor stored state. The data is tied by name to the publishing code: option and config
 * keys, marks and placeholders are plain strings that LemmyAdapter reads or fills. Limits such as
 * the alt text length and the example hosts come from LemmyAdapter constants, so the wording and
 * the checks stay in step.
 */
#include "adapters/lemmy/lemmy_family.h"

#include "adapters/family_pieces.h"
#include "adapters/lemmy/lemmy_adapter.h"

#include <chrono>

namespace pelmora {

namespace {

// Shared by the password login and the hand-off form, so both yield the address under the key
// "instance". That key has to stay as it is: parseLemmyInstance reports its errors on the field
// "instance", and publishing and hand-off read the account's config under the same name. The help
// offers a handle as well as an address because the parser takes an address, a host or a handle.
ConnectField instanceField()
{
    const QString& example = LemmyAdapter::exampleInstance;
    return ConnectField { .key = QStringLiteral("instance"),
        .label = QStringLiteral("Instance"),
        .kind = FieldKind::url,
        .required = true,
        .help = QStringLiteral("The server your account lives on, e.g. `") + example + QStringLiteral("` or `")
            + LemmyAdapter::secondExampleInstance + QStringLiteral("`. You can also paste your handle (`@you@")
            + example + QStringLiteral("`)."),
        .placeholder = example };
}

// Not marked required, because a post can name its own community and a hand-off user can pick one
// on the Create post page. A password account with neither gets the error lemmy.community_required
// from lemmyCommunity. The ways of writing it named in the help are among those
// normalizeLemmyCommunity reads, so a change there belongs in this text too.
ConnectField communityField()
{
    return ConnectField { .key = QStringLiteral("community"),
        .label = QStringLiteral("Default community"),
        .kind = FieldKind::text,
        .help = QStringLiteral(
            "Where posts go unless you pick another community for a post. Write it as `!name@instance` (or paste the "
            "community's web address). Communities on your own instance can be just `name`."),
        .placeholder = QStringLiteral("!technology@") + LemmyAdapter::exampleInstance };
}

// Markdown for the password login form. It promises that the password is used once and not stored,
// as does the help of the password field, so a change to how the login is kept has to change both
// texts. The blank lines between paragraphs and the numbers at line starts are what make the list
// render.
QString loginIntro()
{
    const QString& example = LemmyAdapter::exampleInstance;
    return QStringLiteral(
               "**Lemmy needs no developer account and no app registration.** PELMORA signs in with your normal Lemmy "
               "username (or email) and password, exactly like the website does.\n\n"
               "1. Enter your instance, e.g. `")
        + example
        + QStringLiteral("`.\n"
                         "2. Enter your username or email and your password. The password is used once to get a login "
                         "token and is **not stored**.\n"
                         "3. If you turned on two-factor authentication, also enter the current 6-digit code.\n"
                         "4. Optionally enter a default community such as `!technology@")
        + example
        + QStringLiteral("`.\n\n"
                         "Tip: Lemmy instances let you tick **Bot account** in Settings if you only cross-post; many "
                         "communities welcome that.");
}

// The numbers here drive checks and planning, while the notes repeat some of them in words, so the
// two have to be changed together. The media limit 20'971'520 is 20 x 1024 x 1024 bytes, the "20
// MB" of the note. The quota rule means 6 posts in a window of 600 seconds, for the open API tier.
// A sound of 900 frames at one frame a second lasts at most 15 minutes as a video.
PlatformDescriptor lemmyDescription()
{
    const QString& example = LemmyAdapter::exampleInstance;
    // The option keys "community", "nsfw", "communityId" and "languageId" are the names under
    // which the publishing code reads the post's extra values. Renaming one here alone would make
    // the typed value go unnoticed there. The text under `.apiField` names the field of the create
    // request, which differs from the key: "communityId" is sent as "community_id".
    return PlatformDescriptor {
        .id = QStringLiteral("lemmy"),
        .name = QStringLiteral("Lemmy"),
        .iconKey = QStringLiteral("lemmy"),
        .homepage = QStringLiteral("https://join-lemmy.org"),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = 50000,
            .countingRule = CountingRule::utf16,
            .titleLimit = 200,
            .requiresTitle = true,
            .supportsTitle = true,
            .rendersEmphasis = true,
            .countsFullMentions = true,
            .notes = QStringLiteral(
                "Every post needs a title (3-200 characters, one line) and a community. The body is Markdown, up "
                "to 50000 characters. The link goes into the post's own URL field. No hashtags; NSFW is a flag."),
        },
        .media = MediaRules {
            .maxImages = 1,
            .maxVideos = 1,
            .imageMaxBytes = 20'971'520,
            .videoMaxBytes = 20'971'520,
            .imageTypes = family_pieces::webAndAvifImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/webm") },
            .supportsAltText = true,
            .notes = QStringLiteral(
                "One image per post, uploaded to your instance (pict-rs). The size limit is set by the instance "
                "(20 MB on a stock install, much lower on some). Video only works where the admin allows it."),
            .audioAsLink = true,
            // A sound goes as a video that plays in the post while it fits 900 frames at one a second.
            .audioAsVideoWhenFits = true,
            .audioVideoFps = 1,
            .videoMaxFrames = 900,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { QStringLiteral("lemmy.posts_per_10min"), 6, std::chrono::seconds(600),
            QStringLiteral("posts per 10 minutes per IP (Lemmy default; your instance can change it). Image "
                           "uploads: 6 per hour by default."),
            PlatformTier::openApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any ordinary account on a Lemmy instance (") + example
            + QStringLiteral(", ") + LemmyAdapter::secondExampleInstance
            + QStringLiteral(", ...). No developer account, app or review is needed; you sign in with your "
                             "username and password."),
        .costNote = QStringLiteral(
            "Free. By default an instance allows about 6 posts every 10 minutes and 6 image uploads an hour; each "
            "instance sets its own limits and image size."),
        .docsPath = QStringLiteral("docs/platforms/lemmy.md"),
        .holdsSchedules = false,
        .hasLinkField = true,
        .apiFamily = QStringLiteral("lemmy-api"),
        .options = {
            PostOption { .key = QStringLiteral("community"),
                .label = QStringLiteral("Community"),
                .kind = PostOptionKind::text,
                .help = QStringLiteral("Empty: the account's community."),
                .placeholder = QStringLiteral("e.g. selfhosted@") + example,
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::main,
                .apiField = QStringLiteral("community_id (looked up by name)") },
            PostOption { .key = QStringLiteral("nsfw"),
                .label = QStringLiteral("Mark as NSFW"),
                .kind = PostOptionKind::toggle,
                .help = QStringLiteral("A post marked sensitive is NSFW anyway."),
                .defaultValue = Json(false),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::main,
                .apiField = QStringLiteral("nsfw") },
            PostOption { .key = QStringLiteral("communityId"),
                .label = QStringLiteral("Community ID"),
                .kind = PostOptionKind::number,
                .help = QStringLiteral("Lemmy's number for the community. It wins over the name."),
                .placeholder = QStringLiteral("e.g. 1234"),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::more,
                .apiField = QStringLiteral("community_id") },
            PostOption { .key = QStringLiteral("languageId"),
                .label = QStringLiteral("Language ID"),
                .kind = PostOptionKind::number,
                .help = QStringLiteral("Lemmy's number for the post's language. Empty: the post's language."),
                .placeholder = QStringLiteral("e.g. 37"),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::more,
                .apiField = QStringLiteral("language_id") },
        },
    };
}

// One form for each tier the descriptor lists. The login form asks for instance, name, password
// and an optional two-factor code; the hand-off form has just the instance and the community,
// since the person logs in on the web page and no token is needed. Password and two-factor code
// are both marked secret.
QList<ConnectSpec> lemmyForms()
{
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                instanceField(),
                ConnectField { .key = QStringLiteral("username"),
                    .label = QStringLiteral("Username or email"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral(
                        "Your Lemmy username (without @instance) or the email address you log in with."),
                    .placeholder = QStringLiteral("alice") },
                ConnectField { .key = QStringLiteral("password"),
                    .label = QStringLiteral("Password"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral(
                        "Only sent to your instance to log in; PELMORA keeps the login token, not the password."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("totp"),
                    .label = QStringLiteral("Two-factor code (if enabled)"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("Only needed when your account has two-factor authentication turned on."),
                    .placeholder = QStringLiteral("123456"),
                    .secret = true },
                communityField(),
            },
            .intro = loginIntro(),
            .redirectNote = QStringLiteral("Nothing to register: Lemmy has no OAuth for apps and no redirect URI.") },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { instanceField(), communityField() },
            .intro = QStringLiteral(
                "PELMORA opens your instance's **Create post** page with the title, link, text and community filled "
                "in; you check it and press **Create**. You must be logged in to your instance in the browser. "
                "Images cannot be attached automatically.") },
    };
}

// Two kinds of rule share the list: those with `.run` call a function of the adapter, and those
// with `.check` are described by data alone. A tier list narrows a rule, so the video and embedded
// image notes belong to API posts and the media.handoff warning to the web page. lemmyCommunity
// has no tier list because it has its own answer for hand-off accounts.
QList<ValidationRule> rules()
{
    const QString media = QStringLiteral("media");
    // The alt text rule is a warning and not an error because clipAltText shortens the text while
    // publishing. Both use LemmyAdapter::altTextLimit, so the announced length is the one that is
    // cut to.
    return {
        ValidationRule { .run = lemmyTitle },
        ValidationRule { .run = lemmyCommunity },
        ValidationRule { .run = lemmyLink },
        ValidationRule { .check = RuleCheck::anyAltText,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("media.alt_too_long"),
            .sentence = QStringLiteral("Alt text longer than {limit} characters will be shortened"),
            .field = media,
            .limit = LemmyAdapter::altTextLimit },
        ValidationRule { .tiers = { PlatformTier::openApi }, .run = lemmyVideoUpload },
        ValidationRule { .tiers = { PlatformTier::openApi }, .run = lemmyEmbeddedImage },
        ValidationRule { .check = RuleCheck::media,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("media.handoff"),
            .sentence
            = QStringLiteral("The Lemmy web composer cannot be given files; upload the image yourself on the page"),
            .field = media,
            .tiers = { PlatformTier::handoff } },
    };
}

// The words in `.when` and `.unless` are the marks that LemmyAdapter::handoffFacts sets, and
// {host}, {filled} and {community} are the values it supplies. The mark "instance" splits the
// steps in two: without it the person gets three general steps, with it the steps for the
// prefilled page, plus extra ones for a missing community, text left out of the address, or media.
HandoffRecipe lemmyHandoff()
{
    const QString instance = QStringLiteral("instance");
    // {filled} and {community} stand directly after a word with no space, because their values
    // bring their own comma or blank and may be empty. The method entries go from the narrowest
    // condition to none: instance with media, instance alone, then manual. The first two overlap
    // for a post with media, so their order matters wherever the first match is taken.
    return HandoffRecipe {
        .facts = &LemmyAdapter::handoffFacts,
        .steps = {
            { .unless = { instance }, .text = QStringLiteral("Open your Lemmy instance and choose **Create post**.") },
            { .unless = { instance },
                .text = QStringLiteral(
                    "Type the title, pick the community and paste the text (it is on the clipboard).") },
            { .unless = { instance }, .text = QStringLiteral("Press **Create**.") },
            { .when = { instance },
                .text = QStringLiteral(
                    "PELMORA opens **Create post** on {host} with the title{filled} filled in (log in there if asked).") },
            { .when = { instance, QStringLiteral("noCommunity") }, .text = QStringLiteral("Choose the community{community}.") },
            { .when = { instance, QStringLiteral("pasteBody") },
                .text = QStringLiteral("Paste the text into the body (it is on the clipboard).") },
            { .when = { instance, QStringLiteral("media") },
                .text = QStringLiteral("Upload your image with the image button next to the URL field.") },
            { .when = { instance }, .text = QStringLiteral("Check everything and press **Create**.") },
        },
        .note = {
            { .when = { instance, QStringLiteral("media") },
                .text = QStringLiteral("Lemmy's Create post page cannot receive files. Upload the image on the page, or "
                                       "share it to a Lemmy app such as Jerboa; your text is on the clipboard.") },
        },
        .method = { { .when = { instance, QStringLiteral("media") }, .method = HandoffMethod::shareSheet },
            { .when = { instance }, .method = HandoffMethod::webIntent }, { .method = HandoffMethod::manual } },
        .androidPackage = LemmyAdapter::androidPackage,
    };
}

} // namespace

FamilySpec lemmyFamily()
{
    // The sentence under `.missing` is the same one publishingLogin throws when no token is found,
    // so a person reads one wording in both places; change them together. Both the lasting sign-in
    // and the read tier name the open API tier, as hand-off accounts hold no login.
    return FamilySpec {
        .descriptor = lemmyDescription(),
        .connectForms = lemmyForms(),
        .rules = rules(),
        .handoffRecipe = lemmyHandoff(),
        .signInReadTier = PlatformTier::openApi,
        // A login token lasts until the person logs out or changes the password; older accounts keep it as "jwt".
        .lastingSignIn = LastingSignIn { .tier = PlatformTier::openApi,
            .secrets = { QStringLiteral("access_token"), QStringLiteral("jwt") },
            .missing = QStringLiteral("No Lemmy login stored; reconnect the account") },
    };
}

} // namespace pelmora
