#include "adapters/matrix/matrix_family.h"

#include "adapters/family_pieces.h"
#include "adapters/matrix/matrix_adapter.h"

#include <chrono>

namespace pelmora {

namespace {

QString signInIntro()
{
    const QString& s = MatrixAdapter::exampleServer;
    return QStringLiteral("**Matrix needs no developer account.** You sign in with a normal Matrix account; a "
                          "separate account just for posting (a \"bot\" user) is a good idea.\n\n")
        + QStringLiteral("1. Enter your homeserver (e.g. `") + s + QStringLiteral("`) and your user id (`@you:") + s
        + QStringLiteral("`).\n")
        + QStringLiteral("2. Either paste an **access token** or enter the **password**. With a password PELMORA "
                         "signs in once as a new device called *PELMORA* and does not store the password.\n"
                         "   To get a token in Element: **Settings > Help & About > Advanced > Access Token** (do "
                         "not sign that session out afterwards, or the token dies with it).\n")
        + QStringLiteral("3. Enter the room as `#alias:server` or by its room id `!…` (Room settings > Advanced). "
                         "The account must be allowed to post there; PELMORA joins public rooms automatically.\n\n")
        + QStringLiteral("End-to-end encrypted rooms cannot be used (PELMORA does not do Matrix encryption).");
}

PlatformDescriptor matrixDescription()
{
    const QString& s = MatrixAdapter::exampleServer;
    return PlatformDescriptor {
        .id = QStringLiteral("matrix"),
        .name = QStringLiteral("Matrix"),
        .iconKey = QStringLiteral("matrix"),
        .homepage = QStringLiteral("https://matrix.org"),
        .tiers = { PlatformTier::openApi },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = std::nullopt,
            .countingRule = CountingRule::utf8Bytes,
            .rendersEmphasis = true,
            .hashtagsInText = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral("No character limit; a message must stay under about 60 KB. Basic Markdown is "
                                    "sent as formatted text with a plain-text fallback."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 10,
            .acceptsGif = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = 52'428'800,
            .videoMaxBytes = 52'428'800,
            .imageTypes = family_pieces::webAndAvifImageTypes(),
            .videoTypes
            = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm") },
            .supportsAltText = false,
            .notes = QStringLiteral(
                "Each file becomes its own message after the text (a sound file as a playable m.audio message). "
                "The size limit is set by your homeserver (Synapse default 50 MB; PELMORA reads the real value "
                "when you connect). Encrypted rooms are not supported."),
            .maxAudios = 10,
            .audioMaxBytes = 52'428'800,
            .audioTypes = family_pieces::playableAudioTypes(),
            .playsAudioAsUploaded = true,
            .audioWithVisuals = true,
            .paragraphMediaStyle = ParagraphMediaStyle::none,
        },
        .quotaRules = { QuotaRule { QStringLiteral("matrix.messages_per_minute"), 12, std::chrono::seconds(60),
            QStringLiteral("Synapse default message rate (0.2 per second, bursts of 10); your homeserver may "
                           "differ"),
            PlatformTier::openApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral("Any account on any Matrix homeserver (") + s
            + QStringLiteral(" or your own) that may post in the room. The room must not be end-to-end encrypted."),
        .costNote = QStringLiteral(
            "Free and open. Your homeserver decides how fast you may post and how large files may be."),
        .docsPath = QStringLiteral("docs/platforms/matrix.md"),
        .holdsSchedules = false,
        .hasLinkField = false,
    };
}

QList<ConnectSpec> matrixForms()
{
    const QString& s = MatrixAdapter::exampleServer;
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("homeserver"),
                    .label = QStringLiteral("Homeserver"),
                    .kind = FieldKind::url,
                    .help = QStringLiteral(
                        "Your server name or URL. Leave empty to use the server part of your user id."),
                    .placeholder = s },
                ConnectField { .key = QStringLiteral("user_id"),
                    .label = QStringLiteral("User id"),
                    .kind = FieldKind::text,
                    .help = QStringLiteral("Needed with a password; optional with an access token."),
                    .placeholder = QStringLiteral("@you:") + s },
                ConnectField { .key = QStringLiteral("access_token"),
                    .label = QStringLiteral("Access token"),
                    .kind = FieldKind::password,
                    .help
                    = QStringLiteral("Preferred. Element: Settings > Help & About > Advanced > Access Token."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("password"),
                    .label = QStringLiteral("Password (instead of a token)"),
                    .kind = FieldKind::password,
                    .help = QStringLiteral("Used once to sign in; never stored. Servers that offer only browser "
                                           "(OAuth) sign-in, such as ")
                        + s + QStringLiteral(" accounts moved to its new sign-in, need a token instead."),
                    .secret = true },
                ConnectField { .key = QStringLiteral("room"),
                    .label = QStringLiteral("Room"),
                    .kind = FieldKind::text,
                    .required = true,
                    .help = QStringLiteral(
                        "Room alias (`#name:server`) or room id (`!abc123:server`; rooms created with room "
                        "version 12 or later have ids without the `:server` part)."),
                    .placeholder = QStringLiteral("#myroom:") + s },
                ConnectField { .key = QStringLiteral("formatting"),
                    .label = QStringLiteral("Formatting"),
                    .kind = FieldKind::select,
                    .help = QStringLiteral(
                        "`markdown` sends **bold**, *italic*, `code` and [links](https://…) as formatted text."),
                    .defaultValue = QStringLiteral("markdown"),
                    .choices = QStringList { QStringLiteral("markdown"), QStringLiteral("plain") } },
            },
            .usesBrowser = false,
            .intro = signInIntro(),
            .redirectNote
            = QStringLiteral("Nothing to register: password and token sign-in need no redirect URI."),
            .allowsLoopback = false,
            .allowsCustomScheme = false },
    };
}

QList<ValidationRule> rules()
{
    return {
        ValidationRule { .run = matrixEventSize },
        ValidationRule { .check = RuleCheck::mediaCount,
            .code = QStringLiteral("media.too_many"),
            .sentence = QStringLiteral("{count} files; PELMORA sends at most {limit} to Matrix at once"),
            .field = QStringLiteral("media"),
            .limit = MatrixAdapter::maxFiles },
        ValidationRule { .run = matrixSeparateEvents },
    };
}

} // namespace

FamilySpec matrixFamily()
{
    return FamilySpec {
        .descriptor = matrixDescription(),
        .connectForms = matrixForms(),
        .rules = rules(),
    };
}

} // namespace pelmora
