#pragma once

#include "media/text_card_style.h"
#include "model/article_document.h"
#include "model/audio_tags.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/paragraph_media.h"
#include "model/poll.h"
#include "model/post.h"
#include "model/text_keyed_map.h"
#include "settings/setting_enums.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

class AdapterRegistry;
struct AppSettings;
struct CaptionFont;

/// How an account came to be selected while automatic targets are on.
enum class TargetChoice {
    ticked, ///< the person selected it
    unticked, ///< the person deselected it
    automatic, ///< the automatic rule selected it
};

template<>
inline constexpr std::array enumNames<TargetChoice> = {
    EnumName<TargetChoice> { TargetChoice::automatic, "automatic" },
    EnumName<TargetChoice> { TargetChoice::ticked, "ticked" },
    EnumName<TargetChoice> { TargetChoice::unticked, "unticked" },
};

/// The plain composer as it was on entering article mode.
struct PlainComposerSnapshot {
    QString text;
    QStringList additionalParts;
    TextKeyedMap<std::int64_t> mediaParts;
    ParagraphMediaMap paragraphMedia;
    QStringList mediaIds;

    friend bool operator==(const PlainComposerSnapshot&, const PlainComposerSnapshot&) = default;
};

/// What the composer keeps across switches between plain and article mode.
struct ArticleModeMemory {
    std::optional<PlainComposerSnapshot> plain {};
    std::optional<ArticleDocument> articleAtEntry {};
    std::optional<ArticleDocument> articleAtLeave {};
    std::optional<QString> plainTextAtLeave {};

    friend bool operator==(const ArticleModeMemory&, const ArticleModeMemory&) = default;
};

/// Account id → the account's own version of the post.
using OverridesMap = TextKeyedMap<PostOverrides>;

/// The changes `ComposerState::copyWith` makes: a given value replaces the field; each clear flag wins
/// over a value given for the same field.
struct ComposerStateChanges {
    std::optional<QString> text {};
    std::optional<QString> title {};
    std::optional<QString> link {};
    std::optional<MediaList> media {};
    std::optional<QString> contentWarning {};
    std::optional<Visibility> visibility {};
    std::optional<QStringList> tags {};
    std::optional<QStringList> selected {};
    std::optional<OverridesMap> overrides {};
    std::optional<DateTime> scheduledAt {};
    std::optional<std::int64_t> revision {};
    std::optional<TextCardTheme> textCardTheme {};
    std::optional<TextCardFont> textCardFont {};
    std::optional<NetworkFlags> textCardBranded {};
    std::optional<NetworkFlags> captionOnPhoto {};
    std::optional<PostPoll> poll {};
    std::optional<bool> differentiate {};
    std::optional<QStringList> additionalParts {};
    std::optional<ArtworkDetails> artwork {};
    std::optional<TextCardAlignment> textCardAlignment {};
    std::optional<NetworkFlags> textCardHandle {};
    std::optional<Json> captionStyle {};
    std::optional<Json> textCardBackground {};
    std::optional<AudioQuality> audioQuality {};
    std::optional<bool> textCardEveryNetwork {};
    std::optional<NetworkFlags> textCardWithText {};
    std::optional<TextKeyedMap<std::int64_t>> mediaParts {};
    std::optional<TextKeyedMap<AudioTags>> audioDetails {};
    std::optional<ParagraphMediaMap> paragraphMedia {};
    std::optional<ArticleDocument> article {};
    std::optional<ArticleModeMemory> articleMemory {};
    std::optional<Json> textCardCustomFont {};
    std::optional<Json> textCardDesign {};
    std::optional<Json> audioCardDesign {};
    std::optional<TextCardStyle> textCardStyle {};
    std::optional<Json> textCardDesignBeforeEdits {};
    std::optional<bool> automaticTargets {};
    std::optional<TextKeyedMap<TargetChoice>> targetChoices {};

    bool clearEditingPostId = false;
    bool clearTitle = false;
    bool clearLink = false;
    bool clearCw = false;
    bool clearSchedule = false;
    bool clearPoll = false;
    bool clearArtwork = false;
    bool clearTextCardBackground = false;
    bool clearTextCardDesign = false;
    bool clearTextCardDesignBeforeEdits = false;
    bool clearArticle = false;
};

/// The post being written: its words, media, thread parts, per-account versions, the chosen accounts and
/// how they were chosen, its schedule, its card, caption and sound choices and, in article mode, its
/// article. An immutable value; every view here is a pure function of the record and its arguments.
/// A text is blank when it is empty after trimming white space.
struct ComposerState {
    /// The saved post being edited; none for a new post.
    std::optional<QString> editingPostId {};
    /// The main text (thread part 0).
    QString text;
    std::optional<QString> title {};
    std::optional<QString> link {};
    /// The post's media in order, generated ones included.
    MediaList media;
    std::optional<QString> contentWarning {};
    /// Carried from a loaded post into the saved one; the composer never sets it.
    bool sensitive = false;
    Visibility visibility = Visibility::public_;
    QStringList tags;
    /// The target accounts, without repeats; their order is the order of the saved post's targets.
    QStringList selected;
    /// Per-account versions, placements and times; an account may have one while not selected.
    OverridesMap overrides;
    std::optional<DateTime> scheduledAt {};
    /// Rises whenever the text is replaced wholesale, so that text editors reload it.
    std::int64_t revision = 0;
    std::optional<TextCardTheme> textCardTheme {};
    std::optional<TextCardFont> textCardFont {};
    NetworkFlags textCardBranded;
    NetworkFlags captionOnPhoto;
    std::optional<PostPoll> poll {};
    bool differentiate = false;
    /// Thread parts 1, 2, ... after the main text.
    QStringList additionalParts;
    /// Present for an artwork post, which switches automatic targets to art networks.
    std::optional<ArtworkDetails> artwork {};
    std::optional<TextCardAlignment> textCardAlignment {};
    NetworkFlags textCardHandle;
    std::optional<Json> captionStyle {};
    std::optional<Json> textCardBackground {};
    AudioQuality audioQuality = AudioQuality::standard;
    std::optional<bool> textCardEveryNetwork {};
    NetworkFlags textCardWithText;
    /// Media id → thread part; an attachment without an entry belongs to the main text.
    TextKeyedMap<std::int64_t> mediaParts;
    /// Media id → the person's edits of the sound file's tags.
    TextKeyedMap<AudioTags> audioDetails;
    ParagraphMediaMap paragraphMedia;
    /// Present exactly while the composer is in article mode.
    std::optional<ArticleDocument> article {};
    ArticleModeMemory articleMemory;
    /// A caption font map; an empty map means explicitly no custom font.
    std::optional<Json> textCardCustomFont {};
    /// None: the setting's design; an empty map: explicitly no design; else a design map.
    std::optional<Json> textCardDesign {};
    std::optional<Json> audioCardDesign {};
    TextCardStyle textCardStyle;
    /// While a run of design edits is open: {"design": the design before the first edit, or null}.
    std::optional<Json> textCardDesignBeforeEdits {};
    bool automaticTargets = false;
    TextKeyedMap<TargetChoice> targetChoices;

    ComposerState copyWith(const ComposerStateChanges& changes) const;

    // Derived views.
    bool isEmpty() const;
    bool hasContent() const;
    /// The main text and the thread parts, blank ones skipped, each right-trimmed, joined by blank lines.
    QString joinedParts() const;
    QStringList paragraphs() const;
    /// The person's own photos, GIFs and videos, in media order.
    MediaList linkableMedia() const;
    bool canLinkParagraphs() const;
    ParagraphMediaMap postParagraphMedia() const;
    MediaList mediaOfPart(std::int64_t part) const;
    std::int64_t partOfMedia(const QString& mediaId) const;
    /// The part assignment as a saved post stores it, where blank thread parts are dropped.
    TextKeyedMap<std::int64_t> postMediaParts() const;
    bool schedulesEachTarget() const;
    /// The first sound file of the person's own.
    std::optional<MediaAttachment> audio() const;
    std::optional<AudioTags> effectiveAudioTagsOf(const QString& mediaId) const;
    /// The post's design map, else the setting's; none when that holds no design.
    std::optional<Json> textDesign(const AppSettings& settings) const;
    std::optional<CaptionFont> cardCustomFont(const AppSettings& settings) const;
    bool cardOnEveryNetwork(const AppSettings& settings) const;
    std::optional<Json> audioCardDesignToSave(const AppSettings& settings) const;
    /// Why the account cannot take the post, or none when it can (or its network is not registered).
    std::optional<QString> skipReasonFor(
        const ConnectedAccount& account, const AdapterRegistry& registry, const AppSettings& settings) const;

    /// The post saving, previews and the draft use; the card choices are not part of it.
    Post toPost(const QString& id, const DateTime& now, PostStatus status,
        std::optional<DateTime> createdAt = std::nullopt) const;

    /// The account's override, or none.
    const PostOverrides* overrideOf(const QString& accountId) const { return overrides.find(accountId); }
};

using ComposerStatePtr = std::shared_ptr<const ComposerState>;

/// Whether the text is empty after trimming white space.
bool isBlank(const QString& text);
bool isBlank(const std::optional<QString>& text);

/// The map without the key (the same map when it has none).
template<typename V> TextKeyedMap<V> withoutKey(const TextKeyedMap<V>& map, const QString& key)
{
    if (!map.contains(key))
        return map;
    TextKeyedMap<V> out;
    for (const auto& [k, v] : map) {
        if (k != key)
            out.insert(k, v);
    }
    return out;
}

/// The overrides map with the account's entry replaced, or removed when the override is empty.
OverridesMap withOverride(const OverridesMap& overrides, const QString& accountId, const PostOverrides& value);

} // namespace pelmora
