#include "adapters/telegram/telegram_family.h"

#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/telegram/telegram_adapter.h"
#include "adapters/telegram/telegram_plan.h"
#include "text/white_space.h"
#include "util/form_encoding.h"

#include <QStringList>

#include <chrono>

namespace pelmora {

namespace {

const QString tokenPlaceholder = QStringLiteral("987654320:XYmZpQrWvB3nTkLc7GhJdFsE2MaUoYiRtV");

QString botIntro()
{
    return QStringList {
        QStringLiteral("**Telegram posts through a bot that you own. No developer account or review is needed.**"),
        QString(),
        QStringLiteral("1. In Telegram, open a chat with **@BotFather** and send `/newbot`. Pick a name and a username "
                       "ending in `bot`. BotFather replies with a **token** like `")
            + tokenPlaceholder.left(13) + QStringLiteral("…`; copy it."),
        QStringLiteral("2. Open your channel > **Administrators** > **Add Admin**, search for your bot and add it with "
                       "the **Post Messages** right. For a group, just add the bot as a member."),
        QStringLiteral("3. Paste the token below and enter the channel as `@channelusername`. For a private channel or "
                       "group enter its numeric id (channels and supergroups start with `-100`; a small basic group "
                       "has a shorter negative id)."),
        QString(),
        QStringLiteral("Keep the token secret: anyone who has it controls your bot."),
    }
        .join(u'\n');
}

QList<ValidationRule> rules()
{
    const PlatformTiers bot = { PlatformTier::openApi };
    return {
        ValidationRule { .check = RuleCheck::media,
            .severity = IssueSeverity::info,
            .code = QStringLiteral("media.handoff"),
            .sentence = handoffWording(
                QStringLiteral("Media goes through the share sheet; the text is also copied to the clipboard"),
                QStringLiteral("Attach the media in the chat yourself; the text is also copied to the clipboard")),
            .field = QStringLiteral("media"),
            .tiers = { PlatformTier::handoff } },
        ValidationRule { .tiers = bot, .run = telegramPhotoSizes },
        ValidationRule { .tiers = bot, .run = telegramTopic },
        ValidationRule { .check = RuleCheck::mediaCount,
            .code = QStringLiteral("media.too_many"),
            .sentence = QStringLiteral("{count} files; Telegram allows {limit} per album"),
            .field = QStringLiteral("media"),
            .limit = telegramLimits::albumItems,
            .tiers = bot },
        ValidationRule { .tiers = bot, .run = telegramAlbumPictures },
        ValidationRule { .tiers = bot, .run = telegramCaptionSplit },
    };
}

HandoffRecipe telegramHandoff(const TelegramHosts& hosts);

} // namespace

FamilySpec telegramFamily(const TelegramHosts& hosts)
{
    return FamilySpec {
        .descriptor = PlatformDescriptor {
            .id = QStringLiteral("telegram"),
            .name = QStringLiteral("Telegram"),
            .iconKey = QStringLiteral("telegram"),
            .homepage = TelegramHosts().home,
            .tiers = { PlatformTier::openApi, PlatformTier::handoff },
            .defaultTier = PlatformTier::openApi,
            .text = TextRules {
                .limit = telegramLimits::textUnits,
                .countingRule = CountingRule::utf16,
                .supportsThreads = true,
                .rendersEmphasis = true,
                .hashtagsInText = true,
                .countsFullMentions = true,
                .linkInText = true,
                .notes = QStringLiteral(
                    "Messages up to 4096 characters, captions on media up to 1024. When a post with media is longer "
                    "than 1024 characters PELMORA sends the media first and the text as a separate message. Basic "
                    "Markdown (**bold**, *italic*, `code`, [links](https://…)) is converted to Telegram formatting."),
            },
            .media = MediaRules {
                .maxImages = 10,
                .maxVideos = 10,
                .acceptsGif = true,
                .mixesImagesAndVideos = true,
                .imageMaxBytes = TelegramAdapter::photoLimit,
                .videoMaxBytes = TelegramAdapter::fileLimit,
                .imageTypes = family_pieces::webImageTypes(),
                .videoTypes = { QStringLiteral("video/mp4") },
                .notes = QStringLiteral(
                    "Up to 10 photos/videos per post (sent as an album). Photos max 10 MB with width + height at most "
                    "10000 px and a side ratio of at most 20; videos (MP4) and GIFs max 50 MB. No alt text. One sound "
                    "file per post (50 MB): MP3 and M4A play in the chat; lossless and other files go as a document, "
                    "unchanged."),
                .maxAudios = 1,
                .audioMaxBytes = TelegramAdapter::fileLimit,
                .audioTypes = { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/wav"),
                    QStringLiteral("audio/flac"), QStringLiteral("audio/aiff"), QStringLiteral("audio/ogg") },
                .paragraphMediaStyle = ParagraphMediaStyle::sections,
            },
            .quotaRules = { QuotaRule { QStringLiteral("telegram.messages_per_minute_per_chat"), 20,
                std::chrono::seconds(60),
                QStringLiteral("Bot FAQ: about 20 messages per minute to the same group (and ~1 per second per chat)"),
                PlatformTier::openApi } },
            .personalAccounts = true,
            .accountHelp = QStringLiteral(
                "Any Telegram account can create a bot with @BotFather in a minute. The bot then has to be an "
                "administrator (with \"Post Messages\") of your channel, or a member of your group."),
            .costNote = QStringLiteral(
                "Free, with no app review. Telegram only slows down bots that send many messages per minute."),
            .docsPath = QStringLiteral("docs/platforms/telegram.md"),
            .options = telegramPostOptions(),
        },
        .connectForms = {
            ConnectSpec { .tier = PlatformTier::openApi,
                .fields = {
                    ConnectField { .key = QStringLiteral("bot_token"),
                        .label = QStringLiteral("Bot token"),
                        .kind = FieldKind::password,
                        .required = true,
                        .help = QStringLiteral("From @BotFather (`/newbot`, or `/token` for an existing bot)."),
                        .placeholder = tokenPlaceholder,
                        .secret = true },
                    ConnectField { .key = QStringLiteral("chat"),
                        .label = QStringLiteral("Channel or group"),
                        .kind = FieldKind::text,
                        .required = true,
                        .help = QStringLiteral("A public channel: `@username` or `") + hosts.publicLink
                            + QStringLiteral("/username`. Private channel or group: the numeric id, e.g. "
                                             "`-1001234567890` (forward a post to @userinfobot or a similar bot to "
                                             "see it)."),
                        .placeholder = QStringLiteral("@mychannel") },
                    ConnectField { .key = QStringLiteral("formatting"),
                        .label = QStringLiteral("Formatting"),
                        .kind = FieldKind::select,
                        .help = QStringLiteral("`markdown` turns **bold**, *italic*, `code` and [links](https://…) into "
                                               "Telegram formatting. `plain` sends the text exactly as written."),
                        .defaultValue = QStringLiteral("markdown"),
                        .choices = QStringList { QStringLiteral("markdown"), QStringLiteral("plain") } },
                },
                .intro = botIntro(),
                .redirectNote = QStringLiteral("Nothing to register: Telegram bots do not use redirect URIs.") },
            ConnectSpec { .tier = PlatformTier::handoff,
                .fields = {},
                .intro = handoffWording(QStringLiteral("PELMORA opens Telegram's share page (or the share sheet when "
                                                       "you attach media); you pick the chat and press **Send**. "
                                                       "Nothing to set up."),
                    QStringLiteral("PELMORA opens Telegram's share page; you pick the chat, attach any media yourself "
                                   "and click **Send**. Nothing to set up.")) },
        },
        .rules = rules(),
        .handoffRecipe = telegramHandoff(hosts),
        .photoFit = PhotoFitChanges { .minAspect = 0.05, .maxAspect = 20.0, .maxSideSum = 10000 },
    };
}

namespace {

// The share link carries one address and a text: the post's link where it has one, with the rest of the
// text beside it; otherwise the whole text as the address.
HandoffFacts telegramHandoffFacts(const TelegramHosts& hosts, const PostVariant& variant)
{
    const QString text = variant.isThread() ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    const QString link = trimmedText(variant.link.value_or(QString()));
    QString address = text;
    std::optional<QString> shared;
    if (!link.isEmpty()) {
        address = link;
        QString rest = text;
        const qsizetype at = rest.indexOf(link);
        if (at >= 0)
            rest.remove(at, link.size());
        rest = trimmedText(rest);
        if (!rest.isEmpty())
            shared = rest;
    }
    QString compose = QStringLiteral("https://") + hosts.publicLink + QStringLiteral("/share/url?url=")
        + percentEncodeComponent(address, false);
    if (shared)
        compose += QStringLiteral("&text=") + percentEncodeComponent(*shared, false);

    HandoffFacts facts;
    if (!variant.media.isEmpty())
        facts.marks << QStringLiteral("media");
    facts.composeUri = QUrl(compose, QUrl::StrictMode);
    facts.webUrl = compose;
    facts.copyText = text;
    facts.shareText = text;
    return facts;
}

HandoffRecipe telegramHandoff(const TelegramHosts& hosts)
{
    const QString media = QStringLiteral("media");
    return HandoffRecipe {
        .facts = [hosts](const PostVariant& variant,
                     const ConnectedAccount&) { return telegramHandoffFacts(hosts, variant); },
        .steps = {
            { .when = { onPhone, media }, .text = QStringLiteral("Choose Telegram in the share sheet.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Open Telegram's share page; your text is ready (it is also on the "
                                       "clipboard).") },
            { .unless = { media }, .text = QStringLiteral("PELMORA opens Telegram with your text ready.") },
            { .text = QStringLiteral("Pick your channel or group.") },
            { .when = { media },
                .text = QStringLiteral("If the text is missing, paste it from the clipboard as the caption.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Attach the files you saved with **Save media to Downloads**.") },
            { .when = { media }, .text = QStringLiteral("Press **Send**.") },
            { .unless = { media }, .text = QStringLiteral("Check the text and press **Send**.") },
        },
        .note = {
            { .when = { onPhone, media },
                .text = QStringLiteral("Telegram's share link cannot carry files, so media goes through the share "
                                       "sheet. Your full text is on the clipboard.") },
            { .when = { onDesktop, media },
                .text = QStringLiteral("Telegram's share link cannot carry files, so attach them in the chat yourself. "
                                       "Your full text is on the clipboard.") },
        },
        .method = { { .when = { media }, .method = HandoffMethod::shareSheet }, { .method = HandoffMethod::webIntent } },
        .androidPackage = QStringLiteral("org.telegram.messenger"),
        .appUrl = QStringLiteral("tg://"),
    };
}

} // namespace

} // namespace pelmora
