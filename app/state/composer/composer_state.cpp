#include "state/composer/composer_state.h"

#include "adapters/adapter_registry.h"
#include "media/card_designs.h"
#include "settings/app_settings.h"
#include "settings/caption_font.h"
#include "state/composer/automatic_targets.h"
#include "state/composer/story_placements.h"

#include <algorithm>

namespace pelmora {

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool isBlank(const std::optional<QString>& text)
{
    return !text || isBlank(*text);
}

OverridesMap withOverride(const OverridesMap& overrides, const QString& accountId, const PostOverrides& value)
{
    if (value.isEmpty())
        return withoutKey(overrides, accountId);
    auto out = overrides;
    out.insert(accountId, value);
    return out;
}

namespace {

QString rightTrimmed(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

bool isOwnAudio(const MediaAttachment& m)
{
    return !m.extras->generated && m.kind() == MediaKind::audio;
}

} // namespace

ComposerState ComposerState::copyWith(const ComposerStateChanges& c) const
{
    ComposerState s = *this;
#define PELMORA_TAKE(field)                                                                                            \
    if (c.field)                                                                                                       \
        s.field = *c.field;
    PELMORA_TAKE(text)
    PELMORA_TAKE(title)
    PELMORA_TAKE(link)
    PELMORA_TAKE(media)
    PELMORA_TAKE(contentWarning)
    PELMORA_TAKE(visibility)
    PELMORA_TAKE(tags)
    PELMORA_TAKE(selected)
    PELMORA_TAKE(overrides)
    PELMORA_TAKE(scheduledAt)
    PELMORA_TAKE(revision)
    PELMORA_TAKE(textCardTheme)
    PELMORA_TAKE(textCardFont)
    PELMORA_TAKE(textCardBranded)
    PELMORA_TAKE(captionOnPhoto)
    PELMORA_TAKE(poll)
    PELMORA_TAKE(differentiate)
    PELMORA_TAKE(additionalParts)
    PELMORA_TAKE(artwork)
    PELMORA_TAKE(textCardAlignment)
    PELMORA_TAKE(textCardHandle)
    PELMORA_TAKE(captionStyle)
    PELMORA_TAKE(textCardBackground)
    PELMORA_TAKE(audioQuality)
    PELMORA_TAKE(textCardEveryNetwork)
    PELMORA_TAKE(textCardWithText)
    PELMORA_TAKE(mediaParts)
    PELMORA_TAKE(audioDetails)
    PELMORA_TAKE(paragraphMedia)
    PELMORA_TAKE(article)
    PELMORA_TAKE(articleMemory)
    PELMORA_TAKE(textCardCustomFont)
    PELMORA_TAKE(textCardDesign)
    PELMORA_TAKE(audioCardDesign)
    PELMORA_TAKE(textCardStyle)
    PELMORA_TAKE(textCardDesignBeforeEdits)
    PELMORA_TAKE(automaticTargets)
    PELMORA_TAKE(targetChoices)
#undef PELMORA_TAKE
    if (c.clearEditingPostId)
        s.editingPostId.reset();
    if (c.clearTitle)
        s.title.reset();
    if (c.clearLink)
        s.link.reset();
    if (c.clearCw)
        s.contentWarning.reset();
    if (c.clearSchedule)
        s.scheduledAt.reset();
    if (c.clearPoll)
        s.poll.reset();
    if (c.clearArtwork)
        s.artwork.reset();
    if (c.clearTextCardBackground)
        s.textCardBackground.reset();
    if (c.clearTextCardDesign)
        s.textCardDesign.reset();
    if (c.clearTextCardDesignBeforeEdits)
        s.textCardDesignBeforeEdits.reset();
    if (c.clearArticle)
        s.article.reset();
    return s;
}

bool ComposerState::isEmpty() const
{
    if (!isBlank(text) || !media.isEmpty() || !isBlank(title) || !isBlank(link))
        return false;
    return std::all_of(additionalParts.begin(), additionalParts.end(), [](const QString& p) { return isBlank(p); });
}

bool ComposerState::hasContent() const
{
    if (!isEmpty())
        return true;
    if (!additionalParts.isEmpty() || poll || contentWarning || !tags.isEmpty())
        return true;
    if (article && !(*article == ArticleDocument {}))
        return true;
    for (const auto& [id, o] : overrides) {
        if (!withoutPlacement(o).isEmpty())
            return true;
    }
    return false;
}

QString ComposerState::joinedParts() const
{
    QStringList parts;
    auto take = [&parts](const QString& p) {
        if (!isBlank(p))
            parts.append(rightTrimmed(p));
    };
    take(text);
    for (const auto& p : additionalParts)
        take(p);
    return parts.join(QStringLiteral("\n\n"));
}

QStringList ComposerState::paragraphs() const
{
    return ParagraphMedia::split(text);
}

MediaList ComposerState::linkableMedia() const
{
    MediaList out;
    for (const auto& m : media) {
        if (!m.extras->generated && m.kind() != MediaKind::audio)
            out.append(m);
    }
    return out;
}

bool ComposerState::canLinkParagraphs() const
{
    return additionalParts.isEmpty() && !linkableMedia().isEmpty() && paragraphs().size() >= 2;
}

ParagraphMediaMap ComposerState::postParagraphMedia() const
{
    if (paragraphMedia.empty())
        return {};
    QSet<QString> ids;
    for (const auto& m : linkableMedia())
        ids.insert(m.id);
    return ParagraphMedia::normalized(paragraphMedia, ids, paragraphs().size());
}

MediaList ComposerState::mediaOfPart(std::int64_t part) const
{
    const std::int64_t last = additionalParts.size();
    MediaList out;
    for (const auto& m : media) {
        if (std::clamp<std::int64_t>(partOfMedia(m.id), 0, last) == part)
            out.append(m);
    }
    return out;
}

std::int64_t ComposerState::partOfMedia(const QString& mediaId) const
{
    const auto* p = mediaParts.find(mediaId);
    return p ? *p : 0;
}

TextKeyedMap<std::int64_t> ComposerState::postMediaParts() const
{
    TextKeyedMap<std::int64_t> out;
    if (mediaParts.isEmpty())
        return out;
    const std::int64_t last = additionalParts.size();
    QList<std::int64_t> renumbered { 0 };
    std::int64_t kept = 0;
    for (const auto& p : additionalParts) {
        if (!isBlank(p))
            ++kept;
        renumbered.append(kept);
    }
    for (const auto& [id, k] : mediaParts) {
        const bool present = std::any_of(
            media.begin(), media.end(), [&wanted = id](const MediaAttachment& m) { return m.id == wanted; });
        if (!present || k <= 0)
            continue;
        const auto number = renumbered.at(std::clamp<std::int64_t>(k, 0, last));
        if (number > 0)
            out.insert(id, number);
    }
    return out;
}

bool ComposerState::schedulesEachTarget() const
{
    return std::any_of(selected.begin(), selected.end(), [this](const QString& id) {
        const auto* o = overrides.find(id);
        return o && o->scheduledAt;
    });
}

std::optional<MediaAttachment> ComposerState::audio() const
{
    for (const auto& m : media) {
        if (isOwnAudio(m))
            return m;
    }
    return std::nullopt;
}

std::optional<AudioTags> ComposerState::effectiveAudioTagsOf(const QString& mediaId) const
{
    for (const auto& m : media) {
        if (m.id == mediaId && isOwnAudio(m)) {
            const auto* edits = audioDetails.find(mediaId);
            return m.extras->audioTags.value_or(AudioTags {})
                .overriddenBy(edits ? std::optional<AudioTags>(*edits) : std::nullopt);
        }
    }
    return std::nullopt;
}

std::optional<Json> ComposerState::textDesign(const AppSettings& settings) const
{
    const auto design = effectiveCardDesign(textCardDesign, settings.textCardDesign);
    return design ? std::optional<Json>(design->toJson()) : std::nullopt;
}

std::optional<CaptionFont> ComposerState::cardCustomFont(const AppSettings& settings) const
{
    return CaptionFont::tryParse(textCardCustomFont ? *textCardCustomFont : settings.textCardCustomFont);
}

bool ComposerState::cardOnEveryNetwork(const AppSettings& settings) const
{
    return textCardEveryNetwork.value_or(settings.textCardEveryNetwork);
}

std::optional<Json> ComposerState::audioCardDesignToSave(const AppSettings& settings) const
{
    if (audioCardDesign)
        return audioCardDesign;
    // An empty settings map is the setting left unset.
    if (audio() && settings.audioCardDesign.is_object() && !settings.audioCardDesign.empty())
        return settings.audioCardDesign;
    return std::nullopt;
}

std::optional<QString> ComposerState::skipReasonFor(
    const ConnectedAccount& account, const AdapterRegistry& registry, const AppSettings& settings) const
{
    const auto adapter = registry.byId(account.platformId);
    if (!adapter)
        return std::nullopt;
    const auto* o = overrides.find(account.id);
    MediaList considered;
    if (o && o->mediaIds) {
        for (const auto& m : media) {
            if (o->mediaIds->contains(m.id))
                considered.append(m);
        }
    } else {
        considered = media;
    }
    const QString words = o && o->text ? *o->text : joinedParts();
    return automaticSkipReason(adapter->descriptorForAccount(account), !isBlank(words), considered, settings.textCards);
}

Post ComposerState::toPost(
    const QString& id, const DateTime& now, PostStatus status, std::optional<DateTime> createdAt) const
{
    Post post;
    const bool eachTarget = schedulesEachTarget();
    for (const auto& accountId : selected) {
        PostTarget target;
        target.accountId = accountId;
        const auto* o = overrides.find(accountId);
        target.overrides = o ? *o : PostOverrides {};
        if (eachTarget && !target.overrides->scheduledAt && scheduledAt)
            target.overrides.edit().scheduledAt = scheduledAt;
        post.targets.append(std::move(target));
    }
    post.id = id;
    post.text = text;
    if (!isBlank(title))
        post.title = title->trimmed();
    if (!isBlank(link))
        post.link = link->trimmed();
    post.media = media;
    if (!isBlank(contentWarning))
        post.contentWarning = contentWarning;
    post.sensitive = sensitive;
    post.visibility = visibility;
    post.tags = tags;
    post.poll = poll;
    post.artwork = artwork;
    post.audioQuality = audioQuality;
    post.article = article;
    post.scheduledAt = scheduledAt;
    for (const auto& p : additionalParts) {
        if (!isBlank(p))
            post.additionalParts.append(p);
    }
    post.mediaParts = postMediaParts();
    post.paragraphMedia = postParagraphMedia();
    for (const auto& [mediaId, tags] : audioDetails) {
        const bool own = std::any_of(media.begin(), media.end(),
            [&wanted = mediaId](const MediaAttachment& m) { return m.id == wanted && isOwnAudio(m); });
        if (own && !tags.isEmpty())
            post.audioDetails.insert(mediaId, tags);
    }
    post.status = status;
    post.createdAt = createdAt.value_or(now);
    post.updatedAt = now;
    return post.withScheduleFromTargets();
}

} // namespace pelmora
