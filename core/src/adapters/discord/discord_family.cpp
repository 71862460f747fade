/*
 * Describes Discord as data for the shared adapter code: its limits, options, checks and connect
 * form. discordFamily puts the parts together, and only the connect form depends on the hosts
 * passed in. The byte limits and the file count of the first rule come from DiscordAdapter's
 * constants, the count being the one publishMessages enforces too. The keys "webhook_url",
 * "username", "forum" and "disableLinkPreview" are read back by name in discord_publish.cpp, so
 * renaming one here means renaming it there.
 */
#include "adapters/discord/discord_family.h"

#include "adapters/discord/discord_adapter.h"
#include "adapters/family_pieces.h"

#include <QStringList>

#include <chrono>

namespace pelmora {

namespace {

// The empty entries turn into blank lines once joined, which sets the numbered steps apart from
// the paragraphs as a Markdown list.
QString webhookIntro()
{
    return QStringList {
        QStringLiteral("**Discord posts through a channel webhook. No bot or developer account is needed.**"),
        QString(),
        QStringLiteral("1. In Discord, hover the channel and click the gear (**Edit Channel**) > **Integrations** > "
                       "**Webhooks** > **New Webhook**. (You need the *Manage Webhooks* permission.)"),
        QStringLiteral("2. Give it a name and avatar; this is how your posts will appear."),
        QStringLiteral("3. Click **Copy Webhook URL** and paste it below."),
        QString(),
        QStringLiteral("Treat the URL like a password: anyone who has it can post in the channel. One webhook = one "
                       "channel; add another account for each channel."),
    }
        .join(u'\n');
}

// Rows with a check are plain data, with {count} and {limit} as placeholders in their sentences;
// rows with run point to a function for what data cannot express. The size of a message needs such
// a function because the per-file limit does not cover it: two files of 13 MiB each pass the 20
// MiB limit, but together exceed the 25 MiB of messageLimit. Long alt text is only a warning since
// Execute::send cuts it to 1024 units, so a text of 1030 loses its last 6 and the post still goes
// out.
QList<ValidationRule> rules()
{
    return {
        ValidationRule { .check = RuleCheck::mediaCount,
            .code = QStringLiteral("media.too_many"),
            .sentence = QStringLiteral("{count} files; Discord allows {limit} per message"),
            .field = QStringLiteral("media"),
            .limit = DiscordAdapter::filesPerMessage },
        ValidationRule { .run = discordMessageSizes },
        ValidationRule { .check = RuleCheck::anyAltText,
            .severity = IssueSeverity::warning,
            .code = QStringLiteral("media.alt_too_long"),
            .sentence = QStringLiteral("Alt text longer than {limit} characters will be shortened"),
            .field = QStringLiteral("media"),
            .limit = 1024 },
        ValidationRule { .run = discordForumTitle },
        ValidationRule { .run = discordMentionEveryone },
    };
}

// The text limit counts UTF-16 units, the same units QString::size() gives, so an emoji outside
// the basic plane takes two and 1000 of them fill a message. The media limits have to agree with
// the code that splits and sends: paragraph media uses the sections style because discordMessages
// follows each section's text with that section's files.
PlatformDescriptor discordDescription()
{
    // Designated initialisers must follow the order in which the members are declared, so a new
    // entry goes at its declared place and not simply at the end. The notes repeat limits as
    // prose, so changing a number such as fileLimit means changing the sentences that mention it
    // as well.
    return PlatformDescriptor {
        .id = QStringLiteral("discord"),
        .name = QStringLiteral("Discord"),
        .iconKey = QStringLiteral("discord"),
        .homepage = DiscordHosts().home,
        .tiers = { PlatformTier::openApi },
        .defaultTier = PlatformTier::openApi,
        .text = TextRules {
            .limit = 2000,
            .countingRule = CountingRule::utf16,
            .supportsThreads = true,
            .rendersEmphasis = true,
            .countsFullMentions = true,
            .linkInText = true,
            .notes = QStringLiteral(
                "Messages up to 2000 characters; longer posts are sent as several messages in a row. Discord "
                "Markdown (**bold**, *italic*, `code`, > quote) is shown as-is. With \"Mention @everyone\" on (off "
                "unless you turn it on: Settings > Posting, or per post in Customize) the first message starts "
                "with @everyone and notifies the channel once. Otherwise @everyone/@here and role mentions are not "
                "pinged."),
        },
        .media = MediaRules {
            .maxImages = 10,
            .maxVideos = 10,
            .acceptsGif = true,
            .mixesImagesAndVideos = true,
            .imageMaxBytes = DiscordAdapter::fileLimit,
            .videoMaxBytes = DiscordAdapter::fileLimit,
            .imageTypes = family_pieces::webAndAvifImageTypes(),
            .videoTypes
            = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm") },
            .supportsAltText = true,
            .notes = QStringLiteral(
                "Up to 10 files per message, 20 MiB each by default (more on boosted servers) and 25 MiB per "
                "message in total. Alt text up to 1024 characters. Sensitive media is sent as a spoiler. Sound "
                "files are attachments that play in the channel."),
            .maxAudios = 10,
            .audioMaxBytes = DiscordAdapter::fileLimit,
            .audioTypes = family_pieces::playableAudioTypes(),
            .audioWithVisuals = true,
            .paragraphMediaStyle = ParagraphMediaStyle::sections,
        },
        .quotaRules = { QuotaRule { QStringLiteral("discord.webhook_messages_per_minute"), 30,
            std::chrono::seconds(60),
            QStringLiteral("approximate per-webhook limit (community-documented, not in the official docs); "
                           "Discord answers 429 with the exact wait"),
            PlatformTier::openApi } },
        .personalAccounts = true,
        .accountHelp = QStringLiteral(
            "You need the \"Manage Webhooks\" permission in the Discord server. One webhook posts into one "
            "channel; no bot or developer account is needed."),
        .costNote = QStringLiteral(
            "Free. Discord limits how fast a webhook may post (it tells PELMORA how long to wait) and how big "
            "files may be (20 MiB each unless the server is boosted)."),
        .docsPath = QStringLiteral("docs/platforms/discord.md"),
        .options = {
            PostOption { .key = QStringLiteral("mentionEveryone"),
                .label = QStringLiteral("Mention @everyone"),
                .kind = PostOptionKind::toggle,
                .help = QStringLiteral("The first message starts with @everyone, which notifies everyone in the "
                                       "channel. The default is in Settings > Posting."),
                .scope = PostOptionScope::post,
                .apiField = QStringLiteral("content, allowed_mentions.parse") },
            PostOption { .key = QStringLiteral("disableLinkPreview"),
                .label = QStringLiteral("No link preview"),
                .kind = PostOptionKind::toggle,
                .help = QStringLiteral("Links stay plain text, without embeds."),
                .scope = PostOptionScope::postOrAccount,
                .apiField = QStringLiteral("flags: SUPPRESS_EMBEDS") },
        },
    };
}

// The webhook address is a required password field marked secret because its path contains the
// token; publishing takes it from the secrets map, while "username" and "forum" come from the
// account's config. The default of "forum" is written as text here, but publishMessages reads the
// setting as a boolean, so it has to be stored as a JSON boolean.
QList<ConnectSpec> discordForms(const DiscordHosts& hosts)
{
    // The example address uses hosts.host, one of the names DiscordWebhook::parse accepts, so what
    // the form shows matches what it takes. Without a username the payload leaves that member out,
    // and Discord shows the webhook's own name.
    return {
        ConnectSpec { .tier = PlatformTier::openApi,
            .fields = {
                ConnectField { .key = QStringLiteral("webhook_url"),
                    .label = QStringLiteral("Webhook URL"),
                    .kind = FieldKind::password,
                    .required = true,
                    .help = QStringLiteral("Edit Channel > Integrations > Webhooks > Copy Webhook URL."),
                    .placeholder = QStringLiteral("https://") + hosts.host
                        + QStringLiteral("/api/webhooks/123456789012345678/AbCdEf…"),
                    .secret = true },
                ConnectField { .key = QStringLiteral("username"),
                    .label = QStringLiteral("Post as (optional)"),
                    .help = QStringLiteral(
                        "Overrides the webhook's name for PELMORA posts (up to 80 characters, without \"discord\" "
                        "or \"clyde\"). Leave empty to use the webhook's own name.") },
                ConnectField { .key = QStringLiteral("forum"),
                    .label = QStringLiteral("Forum or media channel"),
                    .kind = FieldKind::boolean,
                    .help = QStringLiteral(
                        "Turn on when the webhook belongs to a forum/media channel: every post then starts a new "
                        "forum post, named after the title (or the first line)."),
                    .defaultValue = QStringLiteral("false") },
            },
            .intro = webhookIntro(),
            .redirectNote = QStringLiteral("Nothing to register: webhooks do not use redirect URIs.") },
    };
}

} // namespace

// Builds a fresh spec on each call and keeps nothing between calls. DiscordAdapter names this
// function as a template argument of FamilyAdapter, so its signature has to keep fitting that
// parameter.
FamilySpec discordFamily(const DiscordHosts& hosts)
{
    return FamilySpec {
        .descriptor = discordDescription(),
        .connectForms = discordForms(hosts),
        .rules = rules(),
    };
}

} // namespace pelmora
