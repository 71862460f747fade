#pragma once

// How a post becomes a series of Telegram messages (media first, then text) and how its per-post options
// become fields of the Bot API requests. Validation, progress and publishing share the plan, so that what
// is checked is what is sent.

#include "model/media_attachment.h"
#include "model/post_option.h"
#include "model/post_variant.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// One message of a post: an album or one media item (with `text` as its caption), or a text message.
struct TelegramMessage {
    MediaList media;
    QString text;
};

namespace telegramLimits {
inline constexpr int textUnits = 4096;
inline constexpr int captionUnits = 1024;
inline constexpr int albumItems = 10;
} // namespace telegramLimits

/// Whether a text of this many UTF-16 units can be a caption.
inline bool telegramFitsCaption(const QString& text)
{
    return !text.isEmpty() && text.size() <= telegramLimits::captionUnits;
}

/// Two or more media items with "mediaGrouping" "separate": one message each.
bool telegramSendsSeparately(const PostVariant& variant);

/// The plan of a post without paragraph media.
struct TelegramPlan {
    /// The non-blank texts, untrimmed, in order.
    QStringList texts;
    /// The first text rides on the first media message.
    bool captioned = false;
    /// The media messages in order: one album, or one item each.
    QList<MediaList> mediaMessages;
    /// The texts sent as messages of their own (without the caption).
    QStringList textMessages;

    QString caption() const { return captioned ? texts.first() : QString(); }
    int total() const { return int(mediaMessages.size() + textMessages.size()); }
};

TelegramPlan telegramPlan(const PostVariant& variant);

/// The messages of a post with paragraph media: each section's text, then its media in chunks.
QList<TelegramMessage> telegramSectionMessages(const PostVariant& variant);

/// The per-post options the composer offers, in list order.
const QList<PostOption>& telegramPostOptions();

/// The variant's Telegram options as request fields.
class TelegramSendOptions {
public:
    static TelegramSendOptions of(const PostVariant& variant) { return TelegramSendOptions(variant); }

    bool silent() const { return flag("silent"); }
    bool pin() const { return flag("pin"); }
    bool protect() const { return flag("protectContent"); }
    bool captionAbove() const { return flag("captionAboveMedia"); }
    std::optional<std::int64_t> topic() const;
    std::optional<QString> previewUrl() const;
    bool separate() const { return telegramSendsSeparately(m_variant); }

    /// "disable_notification", "protect_content", "message_thread_id", each only when set.
    Json messageFields() const;
    /// The same, as multipart text fields.
    TextPairs messageFieldsAsText() const;
    /// The link preview of a text message; none where Telegram's own behaviour applies.
    std::optional<Json> linkPreview(const QString& text, bool previewPart) const;
    /// Whether the item goes blurred.
    bool spoiler(const MediaAttachment& item) const;

private:
    explicit TelegramSendOptions(const PostVariant& variant)
        : m_variant(variant)
    { }
    bool flag(const char* key) const { return m_variant.extraAs<bool>(key).value_or(false); }

    const PostVariant& m_variant;
};

/// "caption" (converted in markdown mode, with "parse_mode": "HTML" when it converts); empty for no caption.
Json telegramCaptionFields(const std::optional<QString>& caption, bool markdown);

/// Which message (of the texts sent) gets the link preview: the first with `previewUrl` set, else the first
/// that holds a link; none when no text holds one.
std::optional<int> telegramPreviewIndex(const QStringList& texts, bool previewUrlSet);

} // namespace pelmora
