/*
 * Works out the composer's next state for edits of text, fields, thread parts, media and
 * per-account versions. The methods change a copy of the current state and hand it whole to
 * assign, so m_state still holds the old values meanwhile. Part 0 is the main text and part n is
 * additionalParts[n - 1]; an attachment without an entry in mediaParts belongs to part 0. Parts,
 * paragraph links and account versions name attachments by id and have to stay in step with the
 * media list. movePart and fillThread raise the revision, which undoRemovePart checks before it
 * acts.
 */
#include "state/composer/composer_notifier.h"

#include "state/composer/story_placements.h"

#include <algorithm>

namespace pelmora {

namespace {

// Every assignment from part `from` on moved by `by`.
TextKeyedMap<std::int64_t> shiftedParts(const TextKeyedMap<std::int64_t>& parts, std::int64_t from, std::int64_t by)
{
    TextKeyedMap<std::int64_t> out;
    for (const auto& [id, part] : parts)
        out.insert(id, part >= from ? part + by : part);
    return out;
}

bool namesAttachment(const MediaList& media, const QString& id)
{
    return std::any_of(media.begin(), media.end(), [&id](const MediaAttachment& m) { return m.id == id; });
}

qsizetype positionIn(const MediaList& media, const QString& id)
{
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (media.at(i).id == id)
            return i;
    }
    return 0;
}

} // namespace

// Words and simple fields.

void ComposerNotifier::setText(const QString& text)
{
    auto s = *m_state;
    if (!s.paragraphMedia.empty())
        s.paragraphMedia = ParagraphMedia::remap(m_state->text, text, m_state->paragraphMedia);
    s.text = text;
    assign(std::move(s));
}

// An empty title is cleared through its own flag and not stored as an empty string; setLink and
// setContentWarning do likewise.
void ComposerNotifier::setTitle(const QString& title)
{
    assign(title.isEmpty() ? m_state->copyWith({ .clearTitle = true }) : m_state->copyWith({ .title = title }));
}

void ComposerNotifier::setLink(const QString& link)
{
    assign(link.isEmpty() ? m_state->copyWith({ .clearLink = true }) : m_state->copyWith({ .link = link }));
}

void ComposerNotifier::setContentWarning(const std::optional<QString>& warning)
{
    if (!warning || warning->isEmpty())
        assign(m_state->copyWith({ .clearCw = true }));
    else
        assign(m_state->copyWith({ .contentWarning = *warning }));
}

void ComposerNotifier::setPoll(const std::optional<PostPoll>& poll)
{
    assign(poll ? m_state->copyWith({ .poll = *poll }) : m_state->copyWith({ .clearPoll = true }));
}

void ComposerNotifier::setTags(const QStringList& tags)
{
    assign(m_state->copyWith({ .tags = tags }));
}

void ComposerNotifier::setVisibility(Visibility visibility)
{
    assign(m_state->copyWith({ .visibility = visibility }));
}

void ComposerNotifier::setArtwork(const std::optional<ArtworkDetails>& artwork)
{
    assign(artwork ? m_state->copyWith({ .artwork = *artwork }) : m_state->copyWith({ .clearArtwork = true }));
}

// Thread parts.

int ComposerNotifier::addPart()
{
    auto parts = m_state->additionalParts;
    parts.append(QString());
    assign(m_state->copyWith({ .additionalParts = parts }));
    // The size after the append is also the new part's number, since part 0 lies outside this
    // list: the second additional part returns 2.
    return static_cast<int>(parts.size());
}

void ComposerNotifier::setPart(int part, const QString& text)
{
    if (part == 0) {
        setText(text);
        return;
    }
    if (part < 0 || part > m_state->additionalParts.size())
        return;
    auto parts = m_state->additionalParts;
    parts[part - 1] = text;
    assign(m_state->copyWith({ .additionalParts = parts }));
}

// The main text cannot be removed. The removed part's attachments go to the part before it, and
// later parts move down by one: without part 2, {a: 1, b: 2, c: 3} becomes {a: 1, b: 1, c: 2}.
// Attachments of part 1 lose their entry and so return to the main text.
void ComposerNotifier::removePart(int part)
{
    if (part <= 0 || part > m_state->additionalParts.size())
        return;
    auto parts = m_state->additionalParts;
    parts.removeAt(part - 1);
    TextKeyedMap<std::int64_t> moved;
    for (const auto& [id, p] : m_state->mediaParts) {
        if (p == part) {
            if (part > 1)
                moved.insert(id, part - 1);
        } else {
            moved.insert(id, p > part ? p - 1 : p);
        }
    }
    assign(m_state->copyWith({ .additionalParts = parts, .mediaParts = moved }));
}

// Puts a removed part back only while the revision is the one the caller passes, since after a
// reordering or a refill the part number could mean another place. Returns whether it did.
bool ComposerNotifier::undoRemovePart(int part, const QString& text, const QStringList& mediaIds, std::int64_t revision)
{
    if (part < 1 || m_state->revision != revision)
        return false;
    auto parts = m_state->additionalParts;
    // A position past the end becomes an append: part 3 with one additional part left gives index
    // 1, hence number 2.
    const qsizetype index = std::min<qsizetype>(std::max(part - 1, 0), parts.size());
    parts.insert(index, text);
    const std::int64_t number = index + 1;
    auto assignment = shiftedParts(m_state->mediaParts, number, 1);
    for (const auto& id : mediaIds) {
        if (namesAttachment(m_state->media, id))
            assignment.insert(id, number);
    }
    assign(m_state->copyWith({ .additionalParts = parts, .mediaParts = assignment }));
    return true;
}

void ComposerNotifier::movePart(int from, int to)
{
    QStringList all { m_state->text };
    all.append(m_state->additionalParts);
    const int count = static_cast<int>(all.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order.append(i);
    order.move(from, to);
    // Turns order, which lists old positions by new one, into new positions by old one. Moving 0
    // to 2 among three parts makes order {1, 2, 0} and newPosition {2, 0, 1}: the main text
    // becomes part 2 and part 1 the main text.
    QList<int> newPosition(count);
    for (int i = 0; i < count; ++i)
        newPosition[order.at(i)] = i;
    // Attachments of the main text may have no entry in mediaParts, so the media list is walked
    // too; otherwise they would stay at 0 when the main text moves away.
    QStringList ids;
    for (const auto& m : m_state->media)
        ids.append(m.id);
    for (const auto& [id, p] : m_state->mediaParts) {
        if (!ids.contains(id))
            ids.append(id);
    }
    TextKeyedMap<std::int64_t> assignment;
    for (const auto& id : ids) {
        const auto old = std::clamp<std::int64_t>(m_state->partOfMedia(id), 0, count - 1);
        const int moved = newPosition.at(static_cast<int>(old));
        if (moved > 0)
            assignment.insert(id, moved);
    }
    QStringList reordered;
    for (int i : order)
        reordered.append(all.at(i));
    auto s = *m_state;
    s.text = reordered.takeFirst();
    s.additionalParts = reordered;
    s.mediaParts = assignment;
    // A part removed before the reordering can no longer be put back, as undoRemovePart compares
    // this number.
    s.revision = m_state->revision + 1;
    assign(std::move(s));
}

// Replaces the written content with a ready thread. It starts from an empty state and copies over
// only what is listed here, so the title, link, poll, tags and content warning fall back to their
// defaults.
void ComposerNotifier::fillThread(
    const QStringList& parts, const MediaList& media, const TextKeyedMap<std::int64_t>& assignment)
{
    const auto& c = *m_state;
    ComposerState s;
    s.editingPostId = c.editingPostId;
    s.visibility = c.visibility;
    s.selected = c.selected;
    s.automaticTargets = c.automaticTargets;
    s.targetChoices = c.targetChoices;
    s.scheduledAt = c.scheduledAt;
    s.artwork = c.artwork;
    // Of an account's version only its own time and a non-empty extra object survive; its text,
    // media list and excluded blocks are dropped. A version with neither is left out.
    for (const auto& [id, o] : c.overrides) {
        const bool extra = o.extra.is_object() && !o.extra.empty();
        if (!o.scheduledAt && !extra)
            continue;
        PostOverrides kept;
        if (extra)
            kept.extra = o.extra;
        kept.scheduledAt = o.scheduledAt;
        s.overrides.insert(id, kept);
    }
    s.text = parts.isEmpty() ? QString() : parts.first();
    s.additionalParts = parts.mid(1);
    s.media = media;
    for (const auto& [id, p] : assignment) {
        if (p > 0)
            s.mediaParts.insert(id, p);
    }
    s.revision = c.revision + 1;
    assign(std::move(s));
}

// Media.

void ComposerNotifier::addMedia(const MediaList& media, int part)
{
    if (media.isEmpty())
        return;
    // A part that does not exist is brought to the nearest one: with two additional parts, 5
    // becomes 2 and -1 becomes 0.
    const auto clamped = std::clamp<std::int64_t>(part, 0, m_state->additionalParts.size());
    auto s = *m_state;
    for (const auto& m : media) {
        s.media.append(m);
        if (clamped != 0)
            s.mediaParts.insert(m.id, clamped);
    }
    assign(std::move(s));
}

void ComposerNotifier::removeMedia(const QString& mediaId)
{
    // The article is changed first and the copy below is taken afterwards, so that it starts from
    // the state this step leaves.
    if (m_state->article && m_state->article->mediaIds().contains(mediaId))
        assign(withArticle(*m_state, m_state->article->withoutMedia(mediaId), &m_articleText));
    auto s = *m_state;
    s.media.removeIf([&mediaId](const MediaAttachment& m) { return m.id == mediaId; });
    s.audioDetails = withoutKey(s.audioDetails, mediaId);
    s.mediaParts = withoutKey(s.mediaParts, mediaId);
    s.paragraphMedia = ParagraphMedia::withoutMedia(s.paragraphMedia, mediaId);
    OverridesMap overrides;
    for (const auto& [id, o] : s.overrides) {
        auto copy = o;
        // A version without its own media list stays without one; a list that loses its last id
        // stays set, but empty.
        if (copy.mediaIds)
            copy.mediaIds->removeAll(mediaId);
        overrides.insert(id, copy);
    }
    s.overrides = overrides;
    assign(std::move(s));
}

void ComposerNotifier::moveMedia(int from, int to)
{
    if (from < 0 || from >= m_state->media.size())
        return;
    auto s = *m_state;
    const auto item = s.media.takeAt(from);
    // The item is already out, so the upper bound is the end of the shortened list: moving 0 to 5
    // among three attachments clamps to 2 and makes it last.
    s.media.insert(std::clamp<qsizetype>(to, 0, s.media.size()), item);
    for (auto& [paragraph, ids] : s.paragraphMedia) {
        std::stable_sort(ids.begin(), ids.end(),
            [&s](const QString& a, const QString& b) { return positionIn(s.media, a) < positionIn(s.media, b); });
    }
    assign(std::move(s));
}

// Reorders one part's attachments within the slots they already hold in the whole list, leaving
// those of other parts in place. With a and c in part 0 and b and d in part 1, moving 0 to 1 in
// part 1 turns a b c d into a d c b.
void ComposerNotifier::moveMediaInPart(int part, int from, int to)
{
    auto list = m_state->mediaOfPart(part);
    if (from < 0 || from >= list.size())
        return;
    list.move(from, std::clamp<qsizetype>(to, 0, list.size() - 1));
    auto s = *m_state;
    const auto inPart = m_state->mediaOfPart(part);
    qsizetype next = 0;
    for (qsizetype i = 0; i < s.media.size() && next < list.size(); ++i) {
        const auto& id = s.media.at(i).id;
        if (std::any_of(inPart.begin(), inPart.end(), [&id](const MediaAttachment& m) { return m.id == id; }))
            s.media[i] = list.at(next++);
    }
    assign(std::move(s));
}

void ComposerNotifier::setMediaPart(const QString& mediaId, int part)
{
    const auto count = m_state->additionalParts.size();
    // Without thread parts there is no part to go to: the attachment stays with the main text.
    if (part <= 0 || count == 0)
        assign(m_state->copyWith({ .mediaParts = withoutKey(m_state->mediaParts, mediaId) }));
    else {
        auto parts = m_state->mediaParts;
        parts.insert(mediaId, std::clamp<std::int64_t>(part, 1, count));
        assign(m_state->copyWith({ .mediaParts = parts }));
    }
}

// Empty text clears the description. The state handed to assign is also returned, so it is copied
// there and not moved.
ComposerState ComposerNotifier::setAltText(const QString& mediaId, const QString& text)
{
    auto s = *m_state;
    for (auto& m : s.media) {
        if (m.id == mediaId)
            m = text.isEmpty() ? m.copyWith({ .clearAltText = true }) : m.copyWith({ .altText = text });
    }
    assign(s);
    return s;
}

void ComposerNotifier::toggleParagraphMedia(int paragraph, const QString& mediaId)
{
    const auto found = m_state->paragraphMedia.find(paragraph);
    QStringList linked = found != m_state->paragraphMedia.end() ? found->second : QStringList {};
    if (linked.contains(mediaId))
        linked.removeAll(mediaId);
    else
        linked.append(mediaId);
    // Rebuilt in the order of the media list, which also drops ids no longer attached: toggling a
    // on a paragraph that has c gives {a, c}.
    QStringList ordered;
    for (const auto& m : m_state->media) {
        if (linked.contains(m.id) && !ordered.contains(m.id))
            ordered.append(m.id);
    }
    assign(m_state->copyWith({ .paragraphMedia = ParagraphMedia::link(m_state->paragraphMedia, paragraph, ordered) }));
}

ComposerState ComposerNotifier::clearParagraphMedia()
{
    auto s = m_state->copyWith({ .paragraphMedia = ParagraphMediaMap {} });
    assign(s);
    return s;
}

// Per-account versions.

ComposerState ComposerNotifier::setOverride(const QString& accountId, const PostOverrides& overrides)
{
    auto map = m_state->overrides;
    map.insert(accountId, overrides);
    auto s = m_state->copyWith({ .overrides = map });
    assign(s);
    return s;
}

// What placementOnly keeps of the version outlives the clearing; an account without a version goes
// through with an empty one.
void ComposerNotifier::clearOverride(const QString& accountId)
{
    const auto* current = m_state->overrides.find(accountId);
    const auto reduced = current ? placementOnly(*current) : PostOverrides {};
    assign(m_state->copyWith({ .overrides = withOverride(m_state->overrides, accountId, reduced) }));
}

void ComposerNotifier::setVersionText(const QString& accountId, const std::optional<QString>& text)
{
    setVersionTexts({ { accountId, text } });
}

// Changes several accounts' texts in a single assign. Each round builds on the map of the round
// before, and a missing text leaves that account without words of its own.
void ComposerNotifier::setVersionTexts(const QList<std::pair<QString, std::optional<QString>>>& texts)
{
    auto map = m_state->overrides;
    for (const auto& [accountId, text] : texts) {
        const auto* current = map.find(accountId);
        auto o = current ? *current : PostOverrides {};
        o.text = text;
        map = withOverride(map, accountId, o);
    }
    assign(m_state->copyWith({ .overrides = map }));
}

void ComposerNotifier::setDifferentiate(bool on)
{
    if (m_state->differentiate == on)
        return;
    assign(m_state->copyWith({ .differentiate = on }));
}

void ComposerNotifier::setExcludedBlocks(const QString& accountId, const QStringList& blockIds)
{
    const auto* current = m_state->overrides.find(accountId);
    auto o = current ? *current : PostOverrides {};
    o.excludedBlockIds = blockIds;
    assign(m_state->copyWith({ .overrides = withOverride(m_state->overrides, accountId, o) }));
}

} // namespace pelmora
