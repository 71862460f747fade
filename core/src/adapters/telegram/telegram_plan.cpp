#include "adapters/telegram/telegram_plan.h"

#include "adapters/chat/chat_common.h"
#include "adapters/chat/chat_format.h"
#include "model/paragraph_media.h"
#include "text/text_splitter.h"
#include "text/url_detector.h"
#include "text/white_space.h"
#include "util/form_encoding.h"

namespace pelmora {

bool telegramSendsSeparately(const PostVariant& variant)
{
    return variant.media.size() >= 2 && variant.extraAs<QString>("mediaGrouping") == u"separate";
}

TelegramPlan telegramPlan(const PostVariant& variant)
{
    TelegramPlan plan;
    const QStringList candidates = variant.isThread() ? variant.threadParts : QStringList { variant.text };
    for (const QString& text : candidates)
        if (!isBlank(text))
            plan.texts.append(text);
    const QString first = plan.texts.isEmpty() ? QString() : plan.texts.first();
    plan.captioned = !variant.media.isEmpty() && telegramFitsCaption(first);
    if (!variant.media.isEmpty()) {
        if (telegramSendsSeparately(variant) || variant.media.size() == 1) {
            for (const MediaAttachment& item : variant.media)
                plan.mediaMessages.append(MediaList { item });
        } else {
            plan.mediaMessages.append(variant.media);
        }
    }
    plan.textMessages = plan.texts;
    if (plan.captioned)
        plan.textMessages.removeFirst();
    return plan;
}

namespace {

/// A section text as messages: whole when it fits, else cut at 4096 units without part numbers.
QStringList textMessagesOf(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (text.size() <= telegramLimits::textUnits)
        return { text };
    return chatPieces(text, telegramLimits::textUnits);
}

} // namespace

QList<TelegramMessage> telegramSectionMessages(const PostVariant& variant)
{
    const int chunk = telegramSendsSeparately(variant) ? 1 : telegramLimits::albumItems;
    QList<TelegramMessage> out;
    for (const ParagraphSection& section : variant.paragraphSections()) {
        const QString text = trimmedText(section.text);
        if (section.media.isEmpty()) {
            for (const QString& piece : textMessagesOf(text))
                out.append({ {}, piece });
            continue;
        }
        const bool fits = telegramFitsCaption(text);
        if (!fits)
            for (const QString& piece : textMessagesOf(text))
                out.append({ {}, piece });
        for (qsizetype start = 0; start < section.media.size(); start += chunk)
            out.append({ section.media.mid(start, chunk), start == 0 && fits ? text : QString() });
    }
    return out;
}

const QList<PostOption>& telegramPostOptions()
{
    static const QList<PostOption> options = [] {
        const auto option = [](const char* key, const char* label, PostOptionKind kind, PostOptionScope scope,
                                PostOptionSurface surface, const char* help, const char* apiField) {
            PostOption o;
            o.key = QString::fromUtf8(key);
            o.label = QString::fromUtf8(label);
            o.kind = kind;
            o.scope = scope;
            o.surface = surface;
            if (help)
                o.help = QString::fromUtf8(help);
            o.apiField = QString::fromUtf8(apiField);
            o.tiers = { PlatformTier::openApi };
            return o;
        };
        using K = PostOptionKind;
        using S = PostOptionScope;
        using F = PostOptionSurface;
        PostOption silent = option("silent", "Send silently", K::toggle, S::postOrAccount, F::main,
            "Members get the post without a notification sound.", "disable_notification");
        PostOption pin = option("pin", "Pin the post", K::toggle, S::post, F::main,
            "Pins the first message of the post in the chat.", "pinChatMessage");
        pin.note = QStringLiteral("The bot needs the right to pin: \"Edit messages of others\" in a channel, \"Pin "
                                  "messages\" in a group. If Telegram refuses, the post stays up unpinned and "
                                  "PELMORA says why.");
        PostOption above = option("captionAboveMedia", "Caption above the media", K::toggle, S::postOrAccount, F::main,
            "The text shows above the photo, video or album instead of below it.", "show_caption_above_media");
        above.note = QStringLiteral("Photos, videos and GIFs. A sound file always shows its caption below.");
        PostOption spoiler = option("spoilerMedia", "Hide behind a spoiler", K::mediaSelection, S::post, F::main,
            "The chosen photos and videos stay blurred until someone taps them. A post marked sensitive blurs all "
            "of them.",
            "has_spoiler");
        PostOption noPreview = option("disableLinkPreview", "No link preview", K::toggle, S::postOrAccount, F::main,
            "A text message shows its link as plain text, without the preview card.",
            "link_preview_options.is_disabled");
        PostOption protect = option("protectContent", "Protect from forwarding and saving", K::toggle, S::postOrAccount,
            F::more, "Members cannot forward the post or save its photos and videos.", "protect_content");
        PostOption grouping = option("mediaGrouping", "Several photos or videos", K::choice, S::postOrAccount, F::more,
            "One message each keeps GIFs animated; the caption goes with the first one.", "sendMediaGroup");
        grouping.choices = { { QStringLiteral("separate"), QStringLiteral("One message each") } };
        grouping.unsetLabel = QStringLiteral("One album");
        PostOption size = option("linkPreviewSize", "Link preview size", K::choice, S::postOrAccount, F::more,
            "For a text message with a link. Some sites have only one size.",
            "link_preview_options.prefer_small_media / prefer_large_media");
        size.choices = { { QStringLiteral("small"), QStringLiteral("Small picture") },
            { QStringLiteral("large"), QStringLiteral("Large picture") } };
        size.unsetLabel = QStringLiteral("As Telegram chooses");
        PostOption previewAbove = option("linkPreviewAbove", "Link preview above the text", K::toggle, S::postOrAccount,
            F::more, nullptr, "link_preview_options.show_above_text");
        PostOption previewUrl = option("linkPreviewUrl", "Link to preview", K::text, S::post, F::more,
            "Which link gets the preview. Empty: the first link in the text.", "link_preview_options.url");
        previewUrl.placeholder = QStringLiteral("https://blog.example/article");
        PostOption topic = option("topicId", "Topic", K::number, S::postOrAccount, F::more,
            "In a group with topics, the topic's number is in a message link: https://t.me/c/group/TOPIC/message.",
            "message_thread_id");
        topic.placeholder = QStringLiteral("e.g. 42");
        topic.note = QStringLiteral("Groups with topics only.");
        return QList<PostOption> { silent, pin, above, spoiler, noPreview, protect, grouping, size, previewAbove,
            previewUrl, topic };
    }();
    return options;
}

std::optional<std::int64_t> TelegramSendOptions::topic() const
{
    const std::optional<std::int64_t> topic = m_variant.extraAs<std::int64_t>("topicId");
    if (topic && *topic >= 1)
        return topic;
    return std::nullopt;
}

std::optional<QString> TelegramSendOptions::previewUrl() const
{
    const std::optional<QString> url = m_variant.extraAs<QString>("linkPreviewUrl");
    if (!url)
        return std::nullopt;
    const QString trimmed = trimmedText(*url);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

Json TelegramSendOptions::messageFields() const
{
    Json out = Json::object();
    if (silent())
        out["disable_notification"] = true;
    if (protect())
        out["protect_content"] = true;
    if (const auto t = topic())
        out["message_thread_id"] = *t;
    return out;
}

TextPairs TelegramSendOptions::messageFieldsAsText() const
{
    TextPairs out;
    if (silent())
        out.append({ QStringLiteral("disable_notification"), QStringLiteral("true") });
    if (protect())
        out.append({ QStringLiteral("protect_content"), QStringLiteral("true") });
    if (const auto t = topic())
        out.append({ QStringLiteral("message_thread_id"), QString::number(*t) });
    return out;
}

std::optional<Json> TelegramSendOptions::linkPreview(const QString& text, bool previewPart) const
{
    if (flag("disableLinkPreview"))
        return Json { { "is_disabled", true } };
    if (!previewPart)
        return std::nullopt;
    const std::optional<QString> size = m_variant.extraAs<QString>("linkPreviewSize");
    const bool small = size == u"small";
    const bool large = size == u"large";
    std::optional<QString> link = previewUrl();
    if (!link && (small || large)) {
        const QList<UrlMatch> found = UrlDetector::find(text);
        if (!found.isEmpty())
            link = found.first().text;
    }
    Json out = Json::object();
    if (link)
        out["url"] = toStd(*link);
    if (small && link)
        out["prefer_small_media"] = true;
    if (large && link)
        out["prefer_large_media"] = true;
    if (flag("linkPreviewAbove"))
        out["show_above_text"] = true;
    if (out.empty())
        return std::nullopt;
    return out;
}

bool TelegramSendOptions::spoiler(const MediaAttachment& item) const
{
    if (m_variant.sensitive)
        return true;
    const std::optional<Json> chosen = m_variant.extraAs<Json>("spoilerMedia");
    if (!chosen || !chosen->is_array())
        return false;
    for (const Json& id : *chosen) {
        if (!id.is_string())
            continue;
        const QString value = toQString(id.get_ref<const std::string&>());
        if (value == item.id || (item.extras->derivedFrom && value == *item.extras->derivedFrom))
            return true;
    }
    return false;
}

Json telegramCaptionFields(const std::optional<QString>& caption, bool markdown)
{
    Json out = Json::object();
    if (!caption || caption->isEmpty())
        return out;
    const std::optional<QString> html = markdown ? chatMarkdownToHtml(*caption) : std::nullopt;
    out["caption"] = toStd(html.value_or(*caption));
    if (markdown && html)
        out["parse_mode"] = "HTML";
    return out;
}

std::optional<int> telegramPreviewIndex(const QStringList& texts, bool previewUrlSet)
{
    if (texts.isEmpty())
        return std::nullopt;
    if (previewUrlSet)
        return 0;
    for (int i = 0; i < texts.size(); ++i)
        if (!UrlDetector::find(texts.at(i)).isEmpty())
            return i;
    return std::nullopt;
}

} // namespace pelmora
