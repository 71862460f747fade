/*
 * Describes Bluesky as data: its limits and options, how an account is connected, which checks a
 * post gets and how a post is handed to the web composer. blueskyFamily gathers these pieces from
 * the helpers in the unnamed namespace, and its one argument reaches the connect form. The
 * hand-off takes two steps: blueskyHandoffFacts turns a post into marks and values, and the
 * recipe's conditions and placeholders use those same names. Custom checks are referred to by
 * function name; their bodies are on the publishing side, which also reads back the option keys
 * declared here.
 */
#include "adapters/bluesky/bluesky_family.h"

#include "adapters/bluesky/bluesky_adapter.h"
#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"

#include <QStringList>

#include <chrono>

namespace pelmora {

namespace {

QString appPasswordIntro()
{
    // Each comma-separated entry becomes one line after the join, and an empty QString() gives the
    // blank line that sets the numbered list apart. The pieces joined with + form a single line,
    // so the page address follows BlueskyAdapter::webApp.
    return QStringList {
        QStringLiteral("**Connect Bluesky with an app password** (free, takes a minute):"),
        QString(),
        QStringLiteral("1. Open ") + BlueskyAdapter::webApp
            + QStringLiteral("/settings/app-passwords (Settings > Privacy and security > App passwords)."),
        QStringLiteral("2. Press **Add App Password**, name it `PELMORA`, leave **\"Allow access to your direct "
                       "messages\"** off, and create it."),
        QStringLiteral("3. Copy the password (it looks like `abcd-efgh-ijkl-mnop`) and paste it below together with "
                       "your handle."),
        QString(),
        QStringLiteral("Never use your main Bluesky password here. You can revoke the app password at any time on "
                       "the same page."),
    }
        .join(u'\n');
}

// The byte limits are the BlueskyAdapter constants that the publishing code checks before an
// upload, so both sides move together. The figures inside the notes are prose and need editing by
// hand when a limit changes. The option keys are read back as literal strings when posting, so a
// key has to be renamed on both sides.
PlatformDescriptor blueskyDescription()
{
    // The text rule counts graphemes; blueskyPartTexts checks bytes separately. The quotas divide
    // the write points by the 3 a post costs and round down: 5,000 / 3 gives 1,666 an hour, 35,000
    // / 3 gives 11,666 a day. The content label keys must match selfLabels in the publishing code,
    // because blueskyWarningAndLabels reports a key missing from that list as an error, which
    // stops the post.
    return PlatformDescriptor {
        .id = QStringLiteral("bluesky"),
        .name = QStringLiteral("Bluesky"),
        .iconKey = QStringLiteral("bluesky"),
        .homepage = BlueskyAdapter::webApp,
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = 300,
            .countingRule = CountingRule::graphemes,
            .supportsThreads = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("300 graphemes and at most 3,000 UTF-8 bytes per post. URLs count in full. "
                                    "Links, @mentions and #hashtags become clickable facets."),
        },
        .media = MediaRules {
            .maxImages = 4,
            .maxVideos = 1,
            .acceptsGif = true,
            .imageMaxBytes = BlueskyAdapter::imageByteLimit,
            .videoMaxBytes = BlueskyAdapter::videoByteLimit,
            .videoMaxSeconds = 600,
            .imageTypes = family_pieces::webImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4") },
            .supportsAltText = true,
            .mediaInLaterParts = true,
            .notes = QStringLiteral(
                "Up to 4 images (1,000,000 bytes each) or one MP4 video (100,000,000 bytes, 10 minutes), never "
                "both. GIFs are shown as still images; a GIF over the image limit goes out as a video. Video needs a "
                "verified email and has a daily upload limit."),
            .audioAsVideo = true,
        },
        .quotaRules = {
            QuotaRule { QStringLiteral("bluesky.posts_per_hour"), 1666, std::chrono::seconds(3600),
                QStringLiteral("posts per hour (5,000 write points, 3 per post)"), PlatformTier::openApi },
            QuotaRule { QStringLiteral("bluesky.posts_per_day"), 11666, std::chrono::seconds(86400),
                QStringLiteral("posts per day (35,000 write points, 3 per post)"), PlatformTier::openApi },
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "Any free Bluesky account, including ones on a self-hosted AT Protocol server. You only need to "
            "create an app password in Bluesky settings; no developer account or app review."),
        .costNote = QStringLiteral(
            "Free with no paid tiers. Bluesky only caps how fast you post (about 1,600 posts an hour) and how "
            "many videos you upload per day."),
        .docsPath = QStringLiteral("docs/platforms/bluesky.md"),
        .apiFamily = QStringLiteral("atproto"),
        .options = {
            PostOption { .key = QStringLiteral("bluesky.selfLabel"),
                .label = QStringLiteral("Content label"),
                .kind = PostOptionKind::choice,
                .help = QStringLiteral(
                    "A label on the post's photos or video, so people who hide that content do not see them."),
                .choices = { { QStringLiteral("sexual"), QStringLiteral("Suggestive") },
                    { QStringLiteral("nudity"), QStringLiteral("Nudity") },
                    { QStringLiteral("porn"), QStringLiteral("Adult") },
                    { QStringLiteral("graphic-media"), QStringLiteral("Graphic media") } },
                .unsetLabel = QStringLiteral("None (Graphic media when the post is marked sensitive)"),
                .scope = PostOptionScope::post,
                .surface = PostOptionSurface::main,
                .tiers = { PlatformTier::openApi },
                .note = QStringLiteral("Posts with photos or a video only."),
                .apiField = QStringLiteral("labels (com.atproto.label.defs#selfLabels)") },
            PostOption { .key = QStringLiteral("bluesky.linkCard"),
                .label = QStringLiteral("Link card"),
                .kind = PostOptionKind::toggle,
                .help = QStringLiteral("A preview card for the post's link. Off: the link stays in the text only."),
                .defaultValue = Json(true),
                .scope = PostOptionScope::postOrAccount,
                .surface = PostOptionSurface::more,
                .tiers = { PlatformTier::openApi },
                .apiField = QStringLiteral("embed (app.bsky.embed.external)") },
        },
    };
}

// One form for each of the two tiers in the descriptor. defaultService is shown twice in the
// openApi form, as the preset of the provider field and inside its help text; the handoff form
// does not use it.
QList<ConnectSpec> blueskyForms(const QUrl& defaultService)
{
    // This text is shown on screen, so a user name or password in the address is left out.
    const QString service = defaultService.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("identifier"),
                    .label = QStringLiteral("Handle"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral(
                        "Your Bluesky handle without the @ (or the email address you sign in with)."),
                    .placeholder = BlueskyAdapter::exampleHandle },
                ConnectField { .key = QStringLiteral("app_password"),
                    .label = QStringLiteral("App password"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("Created at ") + BlueskyAdapter::webApp
                        + QStringLiteral(" > Settings > Privacy and security > App passwords."),
                    .placeholder = QStringLiteral("xxxx-xxxx-xxxx-xxxx"),
                    .secret = true },
                ConnectField { .key = QStringLiteral("service"),
                    .label = QStringLiteral("Hosting provider"),
                    .kind = FieldKind::url,
                    .help = QStringLiteral("Leave as ") + service
                        + QStringLiteral(" unless your account lives on your own AT Protocol server (PDS)."),
                    .defaultValue = service },
            },
            .intro = appPasswordIntro() },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { ConnectField { .key = QStringLiteral("handle"),
                .label = QStringLiteral("Handle (optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only used as a label in PELMORA."),
                .placeholder = BlueskyAdapter::exampleHandle } },
            .intro = handoffWording(
                QStringLiteral("No sign-in needed: PELMORA opens the Bluesky composer with your text filled in and you "
                               "press **Post** yourself. Media goes through the share sheet on phones."),
                QStringLiteral("No sign-in needed: PELMORA opens the Bluesky composer with your text filled in and you "
                               "click **Post** yourself. You attach images and videos in the composer.")) },
    };
}

// The compose link carries the first part of the text; files and the other parts of a thread cannot ride on it.
HandoffFacts blueskyHandoffFacts(const PostVariant& variant)
{
    // An unthreaded post becomes a one-part list, so parts.first() below is its text.
    const QStringList parts = variant.isThread() ? variant.threadParts : QStringList { variant.text };
    const bool media = !variant.media.isEmpty();
    const bool thread = parts.size() > 1;
    // Percent-encoding keeps characters such as & and # from ending the text parameter early: "a &
    // b" travels as "a%20%26%20b". The result is pure ASCII, so fromLatin1 loses nothing, whatever
    // script the text is in.
    const QUrl compose(BlueskyAdapter::webApp + QStringLiteral("/intent/compose?text=")
        + QString::fromLatin1(QUrl::toPercentEncoding(parts.first())));

    HandoffFacts facts;
    QStringList extras;
    if (media) {
        facts.marks << QStringLiteral("media");
        extras << QStringLiteral("your images or video");
    }
    // For a thread of four parts the wording is "the other 3 posts of the thread", since the link
    // already carries the first.
    if (thread) {
        facts.marks << QStringLiteral("thread");
        extras << QStringLiteral("the other %1 posts of the thread").arg(parts.size() - 1);
    }
    // Set when media, a thread or both are present, so the recipe can test one mark where either
    // would do.
    if (!extras.isEmpty())
        facts.marks << QStringLiteral("adds");
    // These fill {additions}, {altText} and {button} in the extension steps. Four parts with
    // images give "your images or video and the other 3 posts of the thread"; without media
    // altText is empty, so its sentence closes up without a gap.
    facts.values = { { QStringLiteral("additions"), extras.join(QStringLiteral(" and ")) },
        { QStringLiteral("altText"), media ? QStringLiteral(", add alt text") : QString() },
        { QStringLiteral("button"), thread ? QStringLiteral("Post all") : QStringLiteral("Post") } };
    facts.composeUri = compose;
    facts.extensionUri = compose;
    // The link holds one part, so for a thread the text to copy is the whole thread, with a blank
    // line between parts.
    facts.copyText = thread ? parts.join(QStringLiteral("\n\n")) : parts.first();
    facts.shareText = variant.text;
    facts.webUrl = BlueskyAdapter::webApp;
    return facts;
}

// The recipe is fixed; what varies by post comes from the facts callback, which ignores the
// account. A step applies when its "when" marks are present and its "unless" marks absent: a plain
// text post gets the two steps about the prefilled composer, and a text-only thread gets a third
// about replying with the rest.
HandoffRecipe blueskyHandoff()
{
    // Conditions are tied to marks by their text, so these must be spelled as blueskyHandoffFacts
    // writes them.
    const QString media = QStringLiteral("media");
    const QString thread = QStringLiteral("thread");
    const QString adds = QStringLiteral("adds");
    // The manual steps split on media, which the user attaches by hand, while the extension steps
    // split on adds, because the extension supplies thread parts too. Under method, the entry
    // without a condition covers posts without media and stays last.
    return HandoffRecipe {
        .facts = [](const PostVariant& variant, const ConnectedAccount&) { return blueskyHandoffFacts(variant); },
        .steps = {
            { .when = { onPhone, media },
                .text = QStringLiteral(
                    "Share the media to **Bluesky** from the share sheet (or open the composer on desktop).") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Open the Bluesky composer and attach your images or video (**Save media to "
                                       "Downloads** saves them for you).") },
            { .when = { media }, .text = QStringLiteral("If the text is missing, paste it (it is on your clipboard).") },
            { .when = { media }, .text = QStringLiteral("Check the images or video, add alt text, and press **Post**.") },
            { .unless = { media },
                .text = QStringLiteral("The Bluesky composer opens with your text filled in (sign in if asked).") },
            { .unless = { media }, .text = QStringLiteral("Check the text and press **Post**.") },
            { .when = { thread }, .unless = { media },
                .text = QStringLiteral(
                    "Only the first part is prefilled; reply to your post with the rest (copied to your clipboard).") },
        },
        .extensionSteps = {
            { .unless = { adds },
                .text = QStringLiteral("The Bluesky composer opens with your text filled in (sign in if asked).") },
            { .unless = { adds }, .text = QStringLiteral("Check the text and select **Post**.") },
            { .when = { adds },
                .text = QStringLiteral("The Bluesky composer opens with your text filled in (sign in if asked), and "
                                       "the PELMORA browser extension adds {additions}.") },
            { .when = { adds }, .text = QStringLiteral("Check the post{altText} and select **{button}**.") },
        },
        .note = {
            { .when = { onPhone, media },
                .text = QStringLiteral("The Bluesky compose link cannot carry images or video. On a phone, pick Bluesky "
                                       "in the share sheet; on desktop, attach the files in the composer yourself.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("The Bluesky compose link cannot carry images or video: attach the files in the "
                                       "composer yourself.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet }, { .method = HandoffMethod::webIntent } },
        .androidPackage = BlueskyAdapter::androidPackage,
        .appUrl = QStringLiteral("bluesky://"),
    };
}

// The Bluesky checks that follow the shared validation, whose issues BlueskyAdapter::validate
// passes in. Entries with run call a function; entries with check are complete as data.
QList<ValidationRule> rules()
{
    // blueskyImageBytes rewrites issues the shared check has already added, whereas the other
    // functions append. publishPosts stops on errors, so the always-public warning informs without
    // blocking. The last entry is limited to the handoff tier, as the openApi tier uploads media
    // itself.
    return {
        ValidationRule { .run = blueskyImageBytes },
        ValidationRule { .run = blueskyPartTexts },
        ValidationRule { .check = RuleCheck::notPublic,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("bluesky.always_public"),
            .sentence = QStringLiteral("Bluesky has no private or followers-only posts; this will be public"),
            .field = QStringLiteral("text") },
        ValidationRule { .run = blueskyWarningAndLabels },
        ValidationRule { .run = blueskyLinkCard },
        ValidationRule { .check = RuleCheck::media,
            .severity = IssueSeverity::info,
            .code = QStringLiteral("bluesky.handoff_media"),
            .sentence = handoffWording(
                QStringLiteral(
                    "The Bluesky compose link cannot carry media; attach it in the composer or use the share sheet"),
                QStringLiteral("The Bluesky compose link cannot carry media; attach it in the composer yourself")),
            .field = QStringLiteral("media"),
            .tiers = { PlatformTier::handoff } },
    };
}

} // namespace

// defaultService influences the connect forms alone, so a caller that wants the rules or the
// recipe gets the same ones whatever address it passes.
FamilySpec blueskyFamily(const QUrl& defaultService)
{
    return FamilySpec {
        .descriptor = blueskyDescription(),
        .connectForms = blueskyForms(defaultService),
        .rules = rules(),
        .handoffRecipe = blueskyHandoff(),
    };
}

} // namespace pelmora
