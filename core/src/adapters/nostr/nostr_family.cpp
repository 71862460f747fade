/*
 * Describes the platform to the rest of the program as plain data, with no network access and no
 * state kept between calls. `nostrFamily()` is the one way in: it puts together the descriptor,
 * the two connect forms, the validation rules and the hand-off recipe, which the file-local
 * helpers build afresh on each call. The recipe also carries a function, which is run later for a
 * given post and yields the text, link and marks that its steps and note refer to.
 */
#include "adapters/nostr/nostr_family.h"

#include "adapters/family_pieces.h"
#include "adapters/nostr/nostr_adapter.h"
#include "adapters/nostr/nostr_media.h"

namespace pelmora {

namespace {

// Declared ahead because `nostrFamily()` calls it, while the body stands in the second unnamed
// namespace further down. Both blocks are the same namespace within this source file, so this
// declaration and that definition name one function.
HandoffRecipe nostrHandoff();

// The byte limits and the wording have to change together: 20971520 is 20 * 1024 * 1024, which
// `notes` and `costNote` both give as "20 MB". The cap of 20 files is likewise repeated in the
// sentence of the media notes. The server's name comes from `kNostrDefaultMediaServerName`, so a
// change of that constant reaches these texts by itself.
PlatformDescriptor descriptor()
{
    // Designated initializers must follow the order in which the struct declares its members; an
    // entry moved out of order does not compile.
    return PlatformDescriptor {
        .id = QStringLiteral("nostr"),
        .name = QStringLiteral("Nostr"),
        .iconKey = QStringLiteral("nostr"),
        .homepage = NostrConfig::homepage(),
        .tiers = { PlatformTier::openApi, PlatformTier::handoff },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .countingRule = CountingRule::utf8Bytes,
            .supportsThreads = true,
            .supportsContentWarning = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("No protocol limit. Relays cap the whole event, typically at 64 KB (strfry) or "
                                    "128 KB (nostr-rs-relay). Plain text only; hashtags are also added as \"t\" tags."),
        },
        .media = MediaRules {
            .maxImages = 20,
            .maxVideos = 20,
            .acceptsGif = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 20971520,
            .videoMaxBytes = 20971520,
            .imageTypes = family_pieces::webAndAvifImageTypes(),
            .videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm") },
            .supportsAltText = true,
            .notes = QStringLiteral("Media is uploaded to a server and linked by URL (with NIP-92 imeta). The protocol "
                                    "has no count limit; PELMORA caps at 20. Size limit is the free ")
                + kNostrDefaultMediaServerName + QStringLiteral(" plan (20 MB per file)."),
            .audioAsLink = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Just a Nostr key pair (your nsec private key). No email, phone number, sign-up "
                                      "or app review is needed, and any Nostr app can create a key for you."),
        .costNote = QStringLiteral("Free with no quota. Individual relays may rate-limit or charge; free media uploads to ")
            + kNostrDefaultMediaServerName + QStringLiteral(" are limited to 20 MB per file."),
        .docsPath = QStringLiteral("docs/platforms/nostr.md"),
    };
}

// The form for signing in with a key. Only `privateKey` is marked required and secret. The relays
// and the media server come filled in with defaults, so a person who pastes nothing but a key
// still has both.
ConnectSpec keyForm()
{
    return ConnectSpec { .tier = PlatformTier::openApi,
        .fields = {
            ConnectField { .key = QStringLiteral("privateKey"),
                .label = QStringLiteral("Private key (nsec)"),
                .kind = FieldKind::password,
                .required = true,
                .help = QStringLiteral(
                    "Starts with nsec1 (or 64 hex characters). Your public key (npub) will not work: it cannot sign."),
                .placeholder = QStringLiteral("nsec1..."),
                .secret = true },
            ConnectField { .key = QStringLiteral("relays"),
                .label = QStringLiteral("Relays"),
                .kind = FieldKind::multiline,
                .help = QStringLiteral(
                    "One wss:// address per line. A note counts as published when at least one relay has it. With "
                    "the defaults, PELMORA also adds the write relays from your published relay list (NIP-65)."),
                .defaultValue = NostrConfig::defaultRelays().join(QLatin1Char('\n')) },
            ConnectField { .key = QStringLiteral("nip96Server"),
                .label = QStringLiteral("Media server (NIP-96)"),
                .kind = FieldKind::url,
                .help = QStringLiteral("Where images and videos are uploaded. Without one, notes of this account "
                                       "cannot carry images or videos."),
                .defaultValue = kNostrDefaultMediaServer },
        },
        .intro = QStringLiteral(
                     "**Nostr needs no sign-up, no developer app and no API key.** Your identity is a key pair.\n\n"
                     "1. Open your Nostr app (Damus, Amethyst, Primal, ...) and find the setting that shows your "
                     "**private key**. It starts with `nsec1`. If you do not have one yet, any Nostr app can create it "
                     "for you.\n"
                     "2. Paste it below. PELMORA keeps it in your device's secure storage and only uses it to sign "
                     "your notes. Anyone with this key can post as you, so never share it.\n"
                     "3. Optionally list the relays you write to (one per line). Leave the defaults if unsure: PELMORA "
                     "then also uses the relay list you published from another Nostr app.\n\n"
                     "Media is uploaded to a media server (free ")
            + kNostrDefaultMediaServerName + QStringLiteral(" by default, 20 MB per file).") };
}

// The form for an account that holds no key: its single field is an optional name, and nothing
// secret is asked for.
ConnectSpec handoffForm()
{
    // `handoffWording` is given two versions of the same introduction, the first with the share
    // sheet and the second with the web client alone. A change to what the hand-off does has to be
    // made in both.
    return ConnectSpec { .tier = PlatformTier::handoff,
        .fields = { ConnectField { .key = QStringLiteral("label"),
            .label = QStringLiteral("Name (optional)"),
            .kind = FieldKind::text,
            .help = std::nullopt,
            .placeholder = QStringLiteral("My Nostr") } },
        .intro = handoffWording(
            QStringLiteral("**Keep your private key in your own Nostr app.** PELMORA prepares the note, copies the "
                           "text and hands it to\nyour Nostr app (Amethyst, Damus, Primal, ...) through the share "
                           "sheet, or opens a web client on desktop.\nYour app signs and publishes it. Nothing to "
                           "paste here except an optional name for this account."),
            QStringLiteral("**Keep your private key in your own Nostr app.** PELMORA prepares the note, copies the "
                           "text and opens a Nostr web client\n(Primal), where you paste it; your Nostr client signs "
                           "and publishes it. Nothing to paste here except an optional name for this account.")) };
}

// Two kinds of rule stand side by side. An entry with `.run` hands over a function that does its
// own checking, while the visibility entry is pure data: a ready-made check with its severity,
// code, sentence and field. That one is a warning because the setting is merely ignored and the
// note can still be published.
QList<ValidationRule> rules()
{
    return {
        ValidationRule { .run = nostrMediaServerPlan },
        ValidationRule { .run = nostrRelays },
        ValidationRule { .check = RuleCheck::notPublic,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("nostr.public_only"),
            .sentence = QStringLiteral("Nostr notes are always public; the visibility setting is ignored"),
            .field = QStringLiteral("visibility") },
        ValidationRule { .run = nostrMediaHost },
        ValidationRule { .run = nostrEventSize },
    };
}

} // namespace

// The forms stand in the same order as the descriptor's `tiers`, `openApi` and then `handoff`, and
// each form also names its own tier.
FamilySpec nostrFamily()
{
    return FamilySpec {
        .descriptor = descriptor(),
        .connectForms = { keyForm(), handoffForm() },
        .rules = rules(),
        .handoffRecipe = nostrHandoff(),
    };
}

namespace {

// A Nostr app takes the text (a thread as one note) and the files from the share sheet.
HandoffFacts nostrHandoffFacts(const PostVariant& variant)
{
    // Two or more thread parts become one text with a blank line between them, so "A" and "B" give
    // "A", an empty line, "B". With one part or none, the variant's own text is used and
    // `threadParts` is left aside.
    const QString text
        = variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    HandoffFacts facts;
    // This mark is the same string that the recipe's note lists under `.when`. The two spellings
    // must stay equal, or the note about uploaded photos loses its condition.
    if (!variant.media.isEmpty())
        facts.marks << QStringLiteral("media");
    // Copied and shared text are the same, so it makes no difference whether the person shares or
    // pastes.
    facts.copyText = text;
    facts.shareText = text;
    // The web address is requested without the text, which is why a later step tells the person to
    // paste it.
    facts.webUrl = NostrConfig::primalHome();
    return facts;
}

// The first two steps are tied to a phone and to a desktop, and the last two have no condition. A
// desktop user therefore reads "Open Primal…", the paste step and the attach step.
HandoffRecipe nostrHandoff()
{
    // The lambda captures nothing, so the recipe can be copied and kept after this call. It drops
    // the account, since the facts depend on the post alone.
    return HandoffRecipe {
        .facts = [](const PostVariant& variant, const ConnectedAccount&) { return nostrHandoffFacts(variant); },
        .steps = {
            { .when = { onPhone },
                .text = QStringLiteral("Share to your Nostr app (Amethyst, Damus, Primal, …), or open Primal on the "
                                       "web.") },
            { .when = { onDesktop }, .text = QStringLiteral("Open Primal on the web, or your own Nostr app.") },
            { .text = QStringLiteral("If the text is not filled in, paste it: PELMORA copied it for you.") },
            { .text = QStringLiteral("Attach the media if needed, then post.") },
        },
        .note = {
            { .when = { QStringLiteral("media") },
                .text = QStringLiteral("Most Nostr apps upload the shared photos to their own media server.") },
        },
        .method = { { .method = HandoffMethod::shareSheet } },
        .androidPackage = NostrConfig::amethystPackage(),
    };
}

} // namespace

} // namespace pelmora
