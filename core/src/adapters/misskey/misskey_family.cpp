/*
 * Declares the Misskey platform as data: what it can post, how an account is connected, what is
 * checked before posting and how a post is handed to the browser. misskeyFamily is the only
 * function visible outside and gathers the values of the builders above it. Two tiers run through
 * all parts: openApi posts with a token, handoff opens the server's share page. The parts refer to
 * each other and to the adapter by plain text keys and by tier, so a renamed key has to change
 * everywhere. Numbers written out in help texts do not follow the MisskeyAdapter constants and
 * need changing by hand.
 */
#include "adapters/misskey/misskey_family.h"

#include "adapters/family_pieces.h"
#include "adapters/misskey/misskey_adapter.h"
#include "adapters/misskey/misskey_api.h"

#include <chrono>

namespace pelmora {

namespace {

// Set up during static initialisation, and the builders below read it. Calling misskeyFamily from
// a static initialiser of another file could find it still empty, since the order between files is
// not fixed.
const QString exampleHost = QString::fromLatin1(misskeyExampleHost);

// Shared by both connect forms, so the instance is asked for in the same way in either tier. The
// key "instance" is also the field name that parseMisskeyInstance puts into its ConnectException;
// with another key here the error would name a field the form does not have.
ConnectField instanceField()
{
    // The help may promise a handle as well as an address because MisskeyInstance::read accepts
    // both, although the field kind is url.
    return ConnectField { .key = QStringLiteral("instance"),
        .label = QStringLiteral("Instance"),
        .kind = FieldKind::url,
        .required = true,
        .help = QStringLiteral("The server your account lives on, e.g. `") + exampleHost
            + QStringLiteral("`, `misskey.design` or a Sharkey server. You can also paste your handle (`@you@")
            + exampleHost + QStringLiteral("`)."),
        .placeholder = exampleHost };
}

// Each option's key equals its apiField, the name the note carries in the API. An option without a
// default shows its unsetLabel, if it has one, as the meaning of no choice: an unset "visibility"
// follows the post's own visibility, and an unset "reactionAcceptance" stands for all reactions.
QList<PostOption> misskeyOptions()
{
    // Scope follows what a value belongs to. "replyId" and "visibleUserIds" concern a single post
    // and have the scope post; the others may also be set for the whole account. Four entries are
    // tied to the openApi tier, while "visibility" and "localOnly" name no tier. "visibleUserIds"
    // is listed with the surface internal, and its help says why it is not offered.
    return {
        PostOption { .key = QStringLiteral("visibility"),
            .label = QStringLiteral("Who can see it"),
            .kind = PostOptionKind::choice,
            .choices = { { QStringLiteral("public"), QStringLiteral("Public") },
                { QStringLiteral("home"), QStringLiteral("Home (not on the public timelines)") },
                { QStringLiteral("followers"), QStringLiteral("Followers") },
                { QStringLiteral("specified"), QStringLiteral("Direct (the people you mention)") } },
            .unsetLabel = QStringLiteral("From the post's visibility"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::main,
            .apiField = QStringLiteral("visibility") },
        PostOption { .key = QStringLiteral("localOnly"),
            .label = QStringLiteral("This server only"),
            .kind = PostOptionKind::toggle,
            .help = QStringLiteral("The note is not sent to other servers: only people on yours see it."),
            .defaultValue = Json(false),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::main,
            .apiField = QStringLiteral("localOnly") },
        PostOption { .key = QStringLiteral("reactionAcceptance"),
            .label = QStringLiteral("Reactions"),
            .kind = PostOptionKind::choice,
            .choices = { { QStringLiteral("likeOnly"), QStringLiteral("Likes only") },
                { QStringLiteral("likeOnlyForRemote"), QStringLiteral("Likes only from other servers") },
                { QStringLiteral("nonSensitiveOnly"), QStringLiteral("No sensitive reactions") },
                { QStringLiteral("nonSensitiveOnlyForLocalLikeOnlyForRemote"),
                    QStringLiteral("No sensitive reactions, likes only from other servers") } },
            .unsetLabel = QStringLiteral("All reactions"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::more,
            .tiers = { PlatformTier::openApi },
            .apiField = QStringLiteral("reactionAcceptance") },
        PostOption { .key = QStringLiteral("channelId"),
            .label = QStringLiteral("Channel ID"),
            .kind = PostOptionKind::text,
            .help
            = QStringLiteral("Posts the note in a Misskey channel. The ID is the last part of the channel's address."),
            .placeholder = QStringLiteral("e.g. 9xyz1abc2d"),
            .scope = PostOptionScope::postOrAccount,
            .surface = PostOptionSurface::more,
            .tiers = { PlatformTier::openApi },
            .apiField = QStringLiteral("channelId") },
        PostOption { .key = QStringLiteral("visibleUserIds"),
            .label = QStringLiteral("Visible to (user IDs)"),
            .kind = PostOptionKind::text,
            .help = QStringLiteral("Not offered: a Direct note reaches the people it mentions, which needs no IDs."),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::internal,
            .tiers = { PlatformTier::openApi },
            .apiField = QStringLiteral("visibleUserIds") },
        PostOption { .key = QStringLiteral("replyId"),
            .label = QStringLiteral("Reply to (note ID)"),
            .kind = PostOptionKind::text,
            .help = QStringLiteral("Posts the note (or the first note of a thread) as a reply to this note. "
                                   "The ID is the last part of the note's address."),
            .placeholder = QStringLiteral("e.g. 9xyz1abc2d"),
            .scope = PostOptionScope::post,
            .surface = PostOptionSurface::more,
            .tiers = { PlatformTier::openApi },
            .apiField = QStringLiteral("replyId") },
    };
}

// The limits here are starting values, not facts about a given server: each instance sets its own
// text length, file size and storage, and the notes tell the person so. Raising a number here does
// not make a server accept more.
PlatformDescriptor misskeyDescription()
{
    // One constant caps images, videos and sound files alike because a note may mix them; the
    // three limits describe the same slots and do not add up. Text is counted in UTF-16 units, so
    // an emoji outside the basic plane takes two. The quota of 300 notes per 3600 seconds is tied
    // to openApi and is repeated in words in costNote. C++20 wants designated initialisers in the
    // order of declaration, which is why the audio members come after the notes of MediaRules.
    return PlatformDescriptor {
        .id = QStringLiteral("misskey"),
        .name = QStringLiteral("Misskey"),
        .iconKey = QStringLiteral("misskey"),
        .homepage = MisskeyAdapter::homepage,
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = MisskeyAdapter::defaultTextLimit,
            .countingRule = CountingRule::utf16,
            .supportsThreads = true,
            .supportsContentWarning = true,
            .rendersEmphasis = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("Limit is per instance (3000 on ") + exampleHost
                + QStringLiteral(", up to 100000 on some Sharkey servers); PELMORA reads it when you connect. "
                                 "Text is MFM (Markdown-like). URLs count at full length. Content warning max 100 "
                                 "characters."),
        },
        .media = MediaRules {
            .maxImages = MisskeyAdapter::maxFilesPerNote,
            .maxVideos = MisskeyAdapter::maxFilesPerNote,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = MisskeyAdapter::defaultFileBytes,
            .videoMaxBytes = MisskeyAdapter::defaultFileBytes,
            .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
                QStringLiteral("image/webp"), QStringLiteral("image/avif"), QStringLiteral("image/apng"),
                QStringLiteral("image/bmp"), QStringLiteral("image/tiff") },
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"),
                QStringLiteral("video/webm"), QStringLiteral("video/ogg"), QStringLiteral("video/mpeg"),
                QStringLiteral("video/x-m4v"), QStringLiteral("video/3gpp") },
            .supportsAltText = true,
            .mediaInLaterParts = true,
            .notes = QStringLiteral(
                "Up to 16 files per note, images, videos and sound files mixed. Per-file size and Drive capacity "
                "are set by your instance (default 30 MB per file, 100 MB Drive). Alt text max 512 characters."),
            .maxAudios = MisskeyAdapter::maxFilesPerNote,
            .audioMaxBytes = MisskeyAdapter::defaultFileBytes,
            .audioTypes = family_pieces::playableAudioTypes(),
            .playsAudioAsUploaded = true,
            .audioWithVisuals = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { QStringLiteral("misskey.notes_per_hour"), 300, std::chrono::seconds(3600),
            QStringLiteral("notes per hour (upstream Misskey default; instances can scale it)"),
            PlatformTier::openApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "Any ordinary account on a Misskey, Sharkey, CherryPick, Firefish or Iceshrimp-JS server. No "
            "developer account or app review is needed."),
        .costNote = QStringLiteral(
            "Free. Your server allows about 300 notes and 120 file uploads per hour, and sets its own file-size "
            "and storage limits."),
        .docsPath = QStringLiteral("docs/platforms/misskey.md"),
        .apiFamily = QStringLiteral("misskey-api"),
        .options = misskeyOptions(),
    };
}

// One form for each tier the descriptor lists. The permissions named in the token help and the
// intro, write:notes, write:drive and read:account, also appear in the PERMISSION_DENIED message
// of misskey_api.cpp; a change to one needs the others changed too.
QList<ConnectSpec> misskeyForms()
{
    // The token field is not marked required, because leaving it empty is how a person chooses the
    // browser sign-in; marking it required would close that way. It is marked secret, unlike the
    // instance. The handoff form asks for the instance alone: the share page relies on the
    // person's own browser session, so no token is needed.
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                instanceField(),
                ConnectField { .key = QStringLiteral("token"),
                    .label = QStringLiteral("Access token (optional)"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral(
                        "Leave empty to sign in through the browser. Otherwise: Settings > API > Generate access "
                        "token, with the permissions write:notes, write:drive and read:account."),
                    .secret = true },
            },
            .usesBrowser = true,
            .intro = QStringLiteral(
                "**Misskey needs no developer account.** Choose one way to sign in:\n\n"
                "1. **Browser sign-in (MiAuth, easiest):** enter your instance and leave the token empty. PELMORA "
                "opens your server in the browser; check that it asks for *Compose or delete notes*, *Edit or "
                "delete your Drive files* and *View your account information*, then press **Allow**.\n\n"
                "2. **Paste a token:** on your server open **Settings > API > Generate access token**, name it "
                "`PELMORA`, tick **write:notes**, **write:drive** and **read:account**, create it and paste the "
                "token below.\n\n"
                "Works with Misskey, Sharkey, CherryPick and older Firefish / Iceshrimp-JS servers. Iceshrimp.NET "
                "servers: use the Mastodon option instead."),
            .redirectNote = QStringLiteral(
                "Nothing to register: Misskey has no developer portal. The browser sign-in returns to "
                "http://127.0.0.1:52771/callback on desktop and pelmora://callback on mobile automatically."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
        ConnectSpec { .tier = PlatformTier::handoff,
            .fields = { instanceField() },
            .intro = QStringLiteral(
                "PELMORA opens your server's share page with the text filled in; you check it and press **Note**. "
                "You must be signed in to your server in the browser. Media cannot be attached automatically."),
            .allowsLoopback = true,
            .allowsCustomScheme = true },
    };
}

// Mixes two kinds of rule: those with run hand the check to a function, while the last one is pure
// data with its severity, code and sentence given in place.
QList<ValidationRule> rules()
{
    // The first four rules name no tier. misskeyPublicBarred is limited to openApi, and the media
    // rule to handoff, where it is only a warning: the post can still go out, since the person can
    // attach the files in the composer.
    return {
        ValidationRule { .run = misskeyFilesPerNote },
        ValidationRule { .run = misskeyWarningLength },
        ValidationRule { .run = misskeyAltText },
        ValidationRule { .run = misskeyFileTypes },
        ValidationRule { .tiers = { PlatformTier::openApi }, .run = misskeyPublicBarred },
        ValidationRule { .check = RuleCheck::media,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("media.handoff"),
            .sentence
            = QStringLiteral("The Misskey share page cannot take files; attach them yourself in the composer"),
            .field = QStringLiteral("media"),
            .tiers = { PlatformTier::handoff } },
    };
}

// Steps, note and method are chosen by facts about the post, named in when; an entry without when
// has no condition. The names "media" and "warning" and the placeholders in braces have to agree
// with what MisskeyAdapter::handoffFacts supplies.
HandoffRecipe misskeyHandoff()
{
    const QString media = QStringLiteral("media");
    // A plain text post gets two steps, opening the page and pressing Note; one with media and a
    // content warning gets all four. The method splits the same way: the entry for media leads to
    // the share sheet, and the one without a condition stands last as the fallback, the web page.
    // The order of the steps is the order in which the person carries them out.
    return HandoffRecipe {
        .facts = &MisskeyAdapter::handoffFacts,
        .steps = {
            { .text = QStringLiteral(
                  "PELMORA opens the share page on {place} with your text filled in (sign in there if asked).") },
            { .when = { media }, .text = QStringLiteral("Attach your media with the paperclip button in the composer.") },
            { .when = { QStringLiteral("warning") },
                .text = QStringLiteral("Turn on the content warning and paste: \"{warning}\".") },
            { .text = QStringLiteral("Check the text and press **Note**.") },
        },
        .note = {
            { .when = { media },
                .text = QStringLiteral("Misskey's share page cannot receive files. Your text is on the clipboard; "
                                       "attach the media in the composer, or share it to a Misskey app such as "
                                       "Milktea.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet }, { .method = HandoffMethod::webIntent } },
    };
}

} // namespace

FamilySpec misskeyFamily()
{
    // All four parts are built anew on every call; nothing is cached here, so the caller owns what
    // it gets and can change it without touching another caller's copy.
    return FamilySpec {
        .descriptor = misskeyDescription(),
        .connectForms = misskeyForms(),
        .rules = rules(),
        .handoffRecipe = misskeyHandoff(),
    };
}

} // namespace pelmora
