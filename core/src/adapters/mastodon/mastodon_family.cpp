/*
 * Describes the Mastodon family as plain data: the descriptor, the two connect forms, the
 * validation rules and the hand-off recipe, gathered into one FamilySpec. Only the descriptor
 * depends on the server's profile; the forms, rules and recipe are built without it. The profile's
 * reported limits go through small builders for name, text and media, which put vanilla defaults
 * where a value is absent. The code here sends no requests and keeps no state beyond one cached
 * default descriptor, and the checks that need logic are referred to by function name.
 */
#include "adapters/mastodon/mastodon_family.h"

#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/mastodon/mastodon_adapter.h"
#include <chrono>

namespace pelmora {

namespace {

// Tests whether a set is present, not whether it has entries. The profile's image and video lists
// are absent when nothing matched, so they get the fallback; its audio list can be present and
// empty, which passes through as "no audio".
QSet<QString> orDefault(const std::optional<QSet<QString>>& set, QSet<QString> fallback)
{
    return set ? *set : std::move(fallback);
}

// Gives plain "Mastodon" for Mastodon itself and for a profile without a server. Other software is
// added in brackets with its version when known, so GoToSocial 0.20.1 becomes "Mastodon
// (GoToSocial 0.20.1)".
QString nameFor(const MastodonInstanceProfile& profile)
{
    return profile.software == u"mastodon" || profile.instance.isEmpty()
        ? QStringLiteral("Mastodon")
        : QStringLiteral("Mastodon (") + profile.softwareLabel() + u')';
}

// Takes the character limit and the link weight from the profile, with 500 and 23 where the server
// gave none. With those defaults a post of 477 code points plus one link is exactly full, however
// long the link is. The notes are fixed wording: a server that reports 5000 changes the limit but
// not the sentence, which therefore speaks of defaults.
TextRules textFor(const MastodonInstanceProfile& profile)
{
    return TextRules {
        .limit = static_cast<int>(profile.maxCharacters.value_or(500)),
        .countingRule = CountingRule::codePointsWithUrlWeight,
        .urlWeight = static_cast<int>(profile.charactersReservedPerUrl.value_or(23)),
        .supportsThreads = true,
        .supportsContentWarning = true,
        .hashtagsInText = true,
        .linkInText = true,
        .notes = QStringLiteral(
            "500 is the vanilla Mastodon default; each server reports its own limit (GoToSocial, Akkoma and Mitra "
            "usually allow 5000). Every link counts as 23 characters, mentions count without their domain, and the "
            "content warning counts toward the same limit."),
    };
}

// Combines what the server reported with the vanilla defaults. Pixelfed differs in three ways: a
// post needs media, later parts of a thread carry none, and video or audio types are not assumed
// but must be listed by the server.
MediaRules mediaFor(const MastodonInstanceProfile& profile)
{
    const bool pixelfed = profile.isPixelfed();
    // Settled before the result is built because three fields depend on it: audioTypes itself,
    // maxAudios and audioAsVideo. If the server lists types but none for audio, the set is empty,
    // maxAudios becomes 0 and audioAsVideo turns on, except on Pixelfed. If it lists nothing at
    // all, the five defaults apply and one sound file is allowed.
    const QSet<QString> audioTypes = orDefault(profile.audioMimeTypes(),
        pixelfed ? QSet<QString> {}
                 : QSet<QString> { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"),
                     QStringLiteral("audio/wav"), QStringLiteral("audio/flac"), QStringLiteral("audio/ogg") });
    // The designated initializers have to follow the order in which MediaRules declares its
    // fields, which is why the audio fields come after the notes. The size defaults are 16 and 99
    // binary megabytes (16,777,216 and 103,809,024 bytes). Sound files share the video limit, so a
    // server that reports 40 MB for video gets 40 MB for audio too.
    return MediaRules {
        .maxImages = static_cast<int>(profile.maxMediaAttachments.value_or(4)),
        .maxVideos = 1,
        .requiresMedia = pixelfed,
        .mixesImagesAndVideos = false,
        .imageMaxBytes = profile.imageSizeLimit.value_or(16'777'216),
        .videoMaxBytes = profile.videoSizeLimit.value_or(103'809'024),
        .imageTypes = orDefault(profile.imageMimeTypes(), family_pieces::webImageTypes()),
        .videoTypes = orDefault(profile.videoMimeTypes(),
            pixelfed ? QSet<QString> {}
                     : QSet<QString> { QStringLiteral("video/mp4"), QStringLiteral("video/webm"),
                         QStringLiteral("video/quicktime"), QStringLiteral("video/ogg") }),
        .supportsAltText = true,
        .mediaInLaterParts = !pixelfed,
        .notes = QStringLiteral(
            "Up to 4 images (16 MB each) or 1 video (99 MB) on vanilla Mastodon; images and video cannot be mixed. "
            "Each server reports its own limits (GoToSocial: 6 files, 40 MB). Pixelfed requires at least one image. "
            "A sound file goes alone, up to the video limit; Mastodon turns it into an MP3 of its own."),
        .maxAudios = audioTypes.isEmpty() ? 0 : 1,
        .audioMaxBytes = profile.videoSizeLimit.value_or(103'809'024),
        .audioTypes = audioTypes,
        .audioWithVisuals = false,
        .audioAsVideo = audioTypes.isEmpty() && !pixelfed,
        .audioAsLink = false,
        .paragraphMediaStyle = ParagraphMediaStyle::none,
    };
}

// Joins the per-server parts with the constant ones. The id and apiFamily are the same whatever
// software the server runs; the name, the text and media rules and holdsSchedules follow the
// profile.
PlatformDescriptor descriptorFor(const MastodonInstanceProfile& profile)
{
    // Both quota rules belong to the openApi tier and are added for any server, including the
    // daily cap that its own sentence ascribes to Pixelfed. The windows are in seconds: 300 is
    // five minutes and 86400 is one day. A post with three pictures uses four of the 300 calls by
    // the counting given in the sentence.
    return PlatformDescriptor {
        .id = QStringLiteral("mastodon"),
        .name = nameFor(profile),
        .iconKey = QStringLiteral("mastodon"),
        .homepage = QStringLiteral("https://joinmastodon.org"),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = textFor(profile),
        .media = mediaFor(profile),
        .quotaRules = {
            QuotaRule { QStringLiteral("mastodon.requests_per_5min"), 300, std::chrono::seconds(300),
                QStringLiteral("Mastodon allows 300 API calls per account every 5 minutes; each post uses one call "
                               "plus one per media file."),
                PlatformTier::openApi },
            QuotaRule { QStringLiteral("mastodon.posts_per_day"), 1000, std::chrono::seconds(86400),
                QStringLiteral("Pixelfed caps posts at 1000 per day; vanilla Mastodon has no daily post cap."),
                PlatformTier::openApi },
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "Any normal account on a Mastodon-compatible server (Mastodon, Pleroma, Akkoma, GoToSocial, Friendica, "
            "Pixelfed, Mitra). You only type your server address and approve PELMORA in the browser."),
        .costNote = QStringLiteral(
            "Free on every server, with no developer account or app review. Mastodon allows about 300 API calls per "
            "5 minutes, 30 media uploads per 30 minutes and 25 scheduled posts per day."),
        .docsPath = QStringLiteral("docs/platforms/mastodon.md"),
        .holdsSchedules = profile.supportsScheduling(),
        .hasLinkField = false,
        .apiFamily = QStringLiteral("mastodon-api"),
    };
}

// The form for the browser sign-in. Only the server address is required; the client id and secret
// are for people who registered an app by hand, and they are left empty when PELMORA registers
// itself.
ConnectSpec signInForm()
{
    // The field keys are identifiers rather than wording, so renaming one also means changing the
    // code that reads it. The client secret is both a password field and marked secret. The scopes
    // and redirect addresses appear here only as text for the user: changing them in these
    // sentences does not change what the sign-in asks for, so the two have to be kept in step by
    // hand.
    return ConnectSpec { .tier = PlatformTier::openApi,
        .fields = {
            ConnectField { .key = QStringLiteral("instance"),
                .label = QStringLiteral("Server address"),
                .kind = FieldKind::url,
                .required = true,
                .help = QStringLiteral("The server your account lives on, such as mastodon.social, fosstodon.org or "
                                       "hachyderm.io. You may paste your full handle (@you@server) instead."),
                .placeholder = QStringLiteral("https://mastodon.social") },
            ConnectField { .key = QStringLiteral("client_id"),
                .label = QStringLiteral("Client ID (advanced, optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral(
                    "Only needed if your server blocks automatic app registration. Create an app under Preferences > "
                    "Development > New application on your server with the scopes `write:statuses write:media "
                    "profile` (other servers: `read write`) and the redirect URI shown above, then paste its Client "
                    "key here.") },
            ConnectField { .key = QStringLiteral("client_secret"),
                .label = QStringLiteral("Client secret (advanced, optional)"),
                .kind = FieldKind::password,
                .help = QStringLiteral("The \"Client secret\" of the app you created yourself. Leave empty to let "
                                       "PELMORA register itself."),
                .secret = true },
        },
        .usesBrowser = true,
        .intro = QStringLiteral(
            "**No developer account needed.** Type the address of your server and press Connect. PELMORA "
            "registers itself on that server as an app called \"PELMORA\", opens your browser, and you approve "
            "it there (sign in first if asked).\n\n"
            "On Mastodon PELMORA asks only to publish posts and upload media (`write:statuses write:media "
            "profile`; `read:accounts` instead of `profile` before Mastodon 4.3). Pixelfed, GoToSocial, "
            "Pleroma/Akkoma, Friendica and Mitra get the broad `read write` permission, because Pixelfed only "
            "accepts that; PELMORA uses it only to publish and to manage the posts it scheduled.\n\n"
            "Works with Mastodon, Pleroma, Akkoma, GoToSocial, Friendica, Pixelfed and Mitra."),
        .redirectNote = QStringLiteral(
            "Registered automatically: http://127.0.0.1:52771/callback on Windows and Linux, pelmora://callback on "
            "Android, iOS and macOS. If you enter your own client ID, register that same address in the app you "
            "created under Preferences > Development on your server."),
        .allowsLoopback = true,
        .allowsCustomScheme = true };
}

// The form for publishing without a sign-in. It asks for no secret: the server address says whose
// share page to open, and the optional handle serves only the account's name.
ConnectSpec handoffForm()
{
    // The two intros differ in how pictures get into the post. The first speaks of the app's share
    // sheet, the second has the user attach them by hand, so the order of the arguments to
    // handoffWording matters. The rest of the wording is meant to be the same in both, and a
    // change to one belongs in the other.
    return ConnectSpec { .tier = PlatformTier::handoff,
        .fields = {
            ConnectField { .key = QStringLiteral("instance"),
                .label = QStringLiteral("Server address"),
                .kind = FieldKind::url,
                .required = true,
                .help = QStringLiteral("The server your account lives on; its share page opens with your text."),
                .placeholder = QStringLiteral("https://mastodon.social") },
            ConnectField { .key = QStringLiteral("handle"),
                .label = QStringLiteral("Your handle (optional)"),
                .kind = FieldKind::text,
                .help = QStringLiteral("Only used in the account's name, such as @you@mastodon.social.") },
        },
        .intro = handoffWording(
            QStringLiteral("PELMORA will not sign in. When you publish, it opens your server's share page "
                           "(`https://mastodon.social/share?text=...`) with the text filled in, or the Mastodon "
                           "app's share sheet with your images attached, and you press **Publish** yourself.\n\n"
                           "The web share page exists only on Mastodon itself; on GoToSocial, Pixelfed and the "
                           "others PELMORA copies the text so you can paste it."),
            QStringLiteral("PELMORA will not sign in. When you publish, it opens your server's share page "
                           "(`https://mastodon.social/share?text=...`) with the text filled in, and you attach any "
                           "images and click **Publish** yourself.\n\n"
                           "The web share page exists only on Mastodon itself; on GoToSocial, Pixelfed and the "
                           "others PELMORA copies the text so you can paste it.")) };
}

// Describes the manual publishing steps as data. Entries carry the facts they need in `when` and
// the facts that rule them out in `unless`, and the facts come from MastodonAdapter::handoffFacts.
// The order of the entries is the order in which the user reads them.
HandoffRecipe mastodonHandoff()
{
    // These names must match the facts that handoffFacts supplies, as must "fills" and "thread"
    // further down. A misspelt name would leave its step out without any error from the compiler.
    const QString compose = QStringLiteral("compose");
    const QString media = QStringLiteral("media");
    const QString warning = QStringLiteral("warning");
    // Three situations share the list. Text only with a composer: open it, check the text,
    // publish. With media: use the share sheet on a phone, or open the server and attach the files
    // on a desktop, pasting the text where needed. Neither: open the server, paste, publish. The
    // compose steps exclude media because the share page cannot take files. For the same reason
    // the method list puts the share sheet before the web intent, and its last entry has no
    // condition, so it must stay last as the fallback.
    return HandoffRecipe {
        .facts = &MastodonAdapter::handoffFacts,
        .steps = {
            { .when = { compose }, .unless = { media },
                .text = QStringLiteral(
                    "PELMORA opens the composer on {server} with your text filled in (sign in there if asked).") },
            { .when = { onPhone, media },
                .text = QStringLiteral(
                    "Pick the Mastodon app (or your usual client) in the share sheet; your images are attached.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Open {server}; your text is on the clipboard.") },
            { .unless = { compose, media }, .text = QStringLiteral("Open {server}; your text is on the clipboard.") },
            { .when = { compose }, .unless = { media }, .text = QStringLiteral("Check the text.") },
            { .when = { media }, .text = QStringLiteral("Paste the text if it is not filled in already.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Attach your images in the composer (**Save media to Downloads** saves them "
                                       "first).") },
            { .unless = { compose, media }, .text = QStringLiteral("Paste the text if it is not filled in already.") },
            { .when = { warning }, .text = QStringLiteral("Add the content warning \"{warning}\" with the CW button.") },
            { .text = QStringLiteral("Press **Publish**.") },
        },
        .extensionSteps = {
            { .when = { compose },
                .text = QStringLiteral(
                    "PELMORA opens the composer on {server} with your text filled in (sign in there if asked).") },
            { .when = { compose, QStringLiteral("fills") },
                .text = QStringLiteral("Click the PELMORA extension's toolbar button and choose **Fill in this "
                                       "page**.{fillsMedia}{fillsThread}") },
            { .when = { compose, warning },
                .text = QStringLiteral("Add the content warning \"{warning}\" with the CW button.") },
            { .when = { compose }, .text = QStringLiteral("Press **Publish**.") },
            { .when = { compose, QStringLiteral("thread") },
                .text = QStringLiteral(
                    "If the other parts are still in the panel, reply to your post and **Insert** the next part.") },
        },
        .note = {
            { .when = { onPhone, media },
                .text = QStringLiteral("The web share page cannot attach files; use the mobile share sheet, or attach "
                                       "them yourself in the composer.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("The web share page cannot attach files; attach them yourself in the "
                                       "composer.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet },
            { .when = { compose }, .method = HandoffMethod::webIntent }, { .method = HandoffMethod::manual } },
        .androidPackage = QStringLiteral("org.joinmastodon.android"),
        .appUrl = QStringLiteral("mastodon://"),
    };
}

// Lists the checks for a draft on this family. Entries with `tiers` belong to that tier only:
// scheduling matters when PELMORA posts through the API, the share page when the user publishes by
// hand.
QList<ValidationRule> rules()
{
    // Most entries hand the work to a function through `run`. The pixel check goes through
    // `eachItem` instead, as it looks at one attachment at a time. The last entry needs no
    // function: its check kind, code, sentence and field say everything, and it is a mere notice
    // with severity info.
    return {
        ValidationRule { .run = mastodonWarningWithText },
        ValidationRule { .run = mastodonWarningLength },
        ValidationRule { .run = mastodonDirectVisibility },
        ValidationRule { .run = mastodonAltText },
        ValidationRule { .check = RuleCheck::eachAttachment, .eachItem = mastodonPixels },
        ValidationRule { .tiers = { PlatformTier::openApi }, .run = mastodonSchedule },
        ValidationRule { .tiers = { PlatformTier::handoff }, .run = mastodonSharePage },
        ValidationRule { .check = RuleCheck::media,
            .severity = IssueSeverity::info,
            .code = QStringLiteral("handoff.media"),
            .sentence = handoffWording(
                QStringLiteral("Images can only be attached through the mobile share sheet, not the web share page"),
                QStringLiteral("The web share page cannot attach images; attach them yourself in the composer")),
            .field = QStringLiteral("media"),
            .tiers = { PlatformTier::handoff } },
    };
}

} // namespace

// Builds a fresh spec on each call, so a profile read again from the server takes effect with the
// next call. The server's software and limits reach the spec through the descriptor alone.
FamilySpec mastodonFamily(const MastodonInstanceProfile& profile)
{
    return FamilySpec {
        .descriptor = descriptorFor(profile),
        .connectForms = { signInForm(), handoffForm() },
        .rules = rules(),
        .handoffRecipe = mastodonHandoff(),
    };
}

// Gives the same descriptor as mastodonFamily for the same profile, without building the forms,
// rules and recipe.
PlatformDescriptor mastodonDescriptorFor(const MastodonInstanceProfile& profile)
{
    return descriptorFor(profile);
}

const PlatformDescriptor& mastodonDescriptor()
{
    // Initialised once, on the first call, and then shared by reference. It never picks up what a
    // server reports; code that has an account's profile needs mastodonDescriptorFor instead.
    static const PlatformDescriptor descriptor = descriptorFor(MastodonInstanceProfile {});
    return descriptor;
}

} // namespace pelmora
