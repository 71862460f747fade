/*
 * Edits an article made of blocks that is held outside the model and reached through the read and
 * write functions. Text blocks also have a field in m_fields: their markup as typed, with a
 * selection. An edit reads a fresh copy of the document, changes it, prepares the fields concerned
 * and hands the result to set(), which writes it, reads it back and lets sync() bring the fields
 * in line. Focus is requested after set(), since sync() may replace a field and its caret.
 * m_active names the block that insertions, marks and links refer to.
 */
#include "state/composer/article_editor.h"

#include "text/article_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

// Gives -1 for an unknown id; callers treat that as nothing to do, except insert(), which then
// appends.
qsizetype indexOfBlock(const ArticleDocument& document, const QString& id)
{
    for (qsizetype i = 0; i < document.blocks.size(); ++i) {
        if (document.blocks[i].id() == id)
            return i;
    }
    return -1;
}

ArticleDocument withBlocks(const ArticleDocument& document, ArticleBlocks blocks)
{
    return document.copyWith({ .blocks = std::move(blocks) });
}

// Both list kinds share one prefix. Divider leaves the switch, so the last return serves it.
QString idPrefix(ArticleNewBlock kind)
{
    switch (kind) {
    case ArticleNewBlock::paragraph:
        return QStringLiteral("p");
    case ArticleNewBlock::heading:
        return QStringLiteral("h");
    case ArticleNewBlock::image:
        return QStringLiteral("m");
    case ArticleNewBlock::gallery:
        return QStringLiteral("g");
    case ArticleNewBlock::video:
        return QStringLiteral("v");
    case ArticleNewBlock::audio:
        return QStringLiteral("a");
    case ArticleNewBlock::embed:
        return QStringLiteral("e");
    case ArticleNewBlock::quote:
        return QStringLiteral("q");
    case ArticleNewBlock::list:
    case ArticleNewBlock::numbered:
        return QStringLiteral("l");
    case ArticleNewBlock::code:
        return QStringLiteral("c");
    case ArticleNewBlock::divider:
        break;
    }
    return QStringLiteral("d");
}

// None means a media kind came without media ids. Photo, video and sound take the first id and
// ignore the rest; a gallery takes them all in order.
std::optional<ArticleBlock> newBlock(ArticleNewBlock kind, const QString& id, const QStringList& mediaIds)
{
    // Reads the front of the list, so each case checks for an empty list before calling it.
    const auto first = [&mediaIds] { return ArticleMediaRef { mediaIds.front() }; };
    switch (kind) {
    case ArticleNewBlock::paragraph:
        return ArticleParagraph { id };
    case ArticleNewBlock::heading:
        // The 2 is the heading level, which setHeadingLevel() can change later.
        return ArticleHeading { id, {}, 2 };
    case ArticleNewBlock::image:
        if (mediaIds.isEmpty())
            return std::nullopt;
        return ArticleImage { id, first() };
    case ArticleNewBlock::gallery: {
        if (mediaIds.isEmpty())
            return std::nullopt;
        ArticleGallery gallery { id };
        for (const QString& mediaId : mediaIds)
            gallery.items.append(ArticleMediaRef { mediaId });
        return gallery;
    }
    case ArticleNewBlock::video:
        if (mediaIds.isEmpty())
            return std::nullopt;
        return ArticleVideo { id, first() };
    case ArticleNewBlock::audio:
        if (mediaIds.isEmpty())
            return std::nullopt;
        return ArticleAudio { id, first() };
    case ArticleNewBlock::embed:
        return ArticleEmbed { id };
    case ArticleNewBlock::quote:
        return ArticleQuote { id };
    case ArticleNewBlock::list:
    case ArticleNewBlock::numbered:
        // One empty item is put in, so a new list does not start without items.
        return ArticleList { id, { ArticleSpans {} }, kind == ArticleNewBlock::numbered, 1, QStringLiteral("-") };
    case ArticleNewBlock::code:
        return ArticleCode { id };
    case ArticleNewBlock::divider:
        break;
    }
    return ArticleDivider { id };
}

// A collapsed selection behind the last character: "abc" gives 3 and 3.
MarkupEdit atEnd(const QString& text)
{
    return { text, int(text.size()), int(text.size()) };
}

} // namespace

QString articleNewBlockLabel(ArticleNewBlock kind)
{
    switch (kind) {
    case ArticleNewBlock::paragraph:
        return QStringLiteral("Paragraph");
    case ArticleNewBlock::heading:
        return QStringLiteral("Heading");
    case ArticleNewBlock::image:
        return QStringLiteral("Photo");
    case ArticleNewBlock::gallery:
        return QStringLiteral("Gallery");
    case ArticleNewBlock::video:
        return QStringLiteral("Video");
    case ArticleNewBlock::audio:
        return QStringLiteral("Sound");
    case ArticleNewBlock::embed:
        return QStringLiteral("Embed (YouTube, a post, a link)");
    case ArticleNewBlock::quote:
        return QStringLiteral("Quote");
    case ArticleNewBlock::list:
        return QStringLiteral("List");
    case ArticleNewBlock::numbered:
        return QStringLiteral("Numbered list");
    case ArticleNewBlock::code:
        return QStringLiteral("Code");
    case ArticleNewBlock::divider:
        break;
    }
    return QStringLiteral("Divider");
}

// Must name the same kinds for which newBlock() gives none without media ids; otherwise add()
// would fail for a kind that this calls free of media.
bool articleNewBlockNeedsMedia(ArticleNewBlock kind)
{
    return kind == ArticleNewBlock::image || kind == ArticleNewBlock::gallery || kind == ArticleNewBlock::video
        || kind == ArticleNewBlock::audio;
}

ArticleEditorModel::ArticleEditorModel(Read read, Write write)
    : m_read(std::move(read))
    , m_write(std::move(write))
{ }

// Returns a copy, an empty document when the owner has none. Block pointers taken from it last as
// long as that copy, which is why callers keep it in a local variable.
ArticleDocument ArticleEditorModel::document() const
{
    return m_read().value_or(ArticleDocument {});
}

// Fields are made at first use from the block's markup, with the caret at the end. Null means the
// id is unknown or the block has no markup. The pointer leads into m_fields, so finish with it
// before fields are added, removed or synced.
const MarkupEdit* ArticleEditorModel::field(const QString& id)
{
    if (const auto it = m_fields.constFind(id); it != m_fields.constEnd())
        return &*it;
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(id);
    if (!block)
        return nullptr;
    const std::optional<QString> markup = articleBlockMarkup(*block);
    if (!markup)
        return nullptr;
    return &*m_fields.insert(id, atEnd(*markup));
}

// Accepts the ends in either order and clamps them to the text: 9 and 2 on a text of 5 characters
// become 2 to 5. The document is not written.
void ArticleEditorModel::select(const QString& id, int start, int end)
{
    if (!field(id))
        return;
    MarkupEdit& edit = m_fields[id];
    const int length = int(edit.text.size());
    edit.selectionStart = std::clamp(std::min(start, end), 0, length);
    edit.selectionEnd = std::clamp(std::max(start, end), 0, length);
}

// Syncs with what the owner holds after the write, not with the argument, so a document the owner
// adjusted or refused still reaches the fields.
void ArticleEditorModel::set(const ArticleDocument& document)
{
    m_write(document);
    sync(m_read());
}

// Start and end also move the caret of an existing field; selection leaves it where the caller put
// it. Without a field just the request is noted, so callers wanting the caret moved create the
// field first. A newer request replaces a pending one.
void ArticleEditorModel::focusLater(const QString& id, ArticleFocusRequest::Where where)
{
    if (where != ArticleFocusRequest::Where::selection) {
        if (const auto it = m_fields.find(id); it != m_fields.end()) {
            const int at = where == ArticleFocusRequest::Where::end ? int(it->text.size()) : 0;
            it->selectionStart = at;
            it->selectionEnd = at;
        }
    }
    m_focus = ArticleFocusRequest { id, where };
}

// Hands the request out once; the next call gives none until focusLater() runs again.
std::optional<ArticleFocusRequest> ArticleEditorModel::takeFocusRequest()
{
    return std::exchange(m_focus, std::nullopt);
}

// A blank line typed or pasted into a paragraph splits it: "one\n\ntwo\n\n\nthree" becomes three
// paragraphs, the first keeping the id. The given caret is then ignored and focus goes to the
// start of the last piece. Text ending in a blank line yields an empty last paragraph to type in.
void ArticleEditorModel::onText(const QString& id, const QString& text, int caret)
{
    const ArticleDocument doc = document();
    const qsizetype index = indexOfBlock(doc, id);
    if (index < 0)
        return;
    const ArticleBlock& block = doc.blocks[index];
    if (block.type() == ArticleBlockType::paragraph && text.contains(QStringLiteral("\n\n"))) {
        static const QRegularExpression blankLines(QStringLiteral("\n{2,}"));
        const QStringList pieces = text.split(blankLines);
        ArticleDocument grown = doc;
        grown.blocks[index] = ArticleParagraph { id, articleInlineFromMarkup(pieces.front()) };
        m_fields[id] = atEnd(pieces.front());
        QString last = id;
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            // Asked of the growing copy, not of the original, so that ids given to earlier pieces
            // are taken into account.
            const QString newId = grown.newBlockId(QStringLiteral("p"));
            grown.blocks.insert(index + i, ArticleParagraph { newId, articleInlineFromMarkup(pieces[i]) });
            m_fields[newId] = MarkupEdit { pieces[i], 0, 0 };
            last = newId;
        }
        m_active = last;
        set(grown);
        focusLater(last, ArticleFocusRequest::Where::start);
        return;
    }
    // A negative caret means the end of the text; one beyond the end is pulled back to it.
    const int at = caret < 0 ? int(text.size()) : std::min(caret, int(text.size()));
    applyEdit(id, { text, at, at });
}

// The field keeps the markup exactly as typed while the document gets the block parsed from it.
// The id is noted in m_edited before the write, because sync() must check this field even if the
// block comes back unchanged.
void ArticleEditorModel::applyEdit(const QString& id, const MarkupEdit& edit)
{
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(id);
    if (!block)
        return;
    m_fields[id] = edit;
    m_edited.insert(id);
    replace(articleBlockWithMarkup(*block, edit.text));
}

// Finds the block by id, so the replacement must carry the id of the one it replaces. An equal
// block causes no write and no sync.
void ArticleEditorModel::replace(const ArticleBlock& block)
{
    const ArticleDocument doc = document();
    const qsizetype index = indexOfBlock(doc, block.id());
    if (index < 0 || doc.blocks[index] == block)
        return;
    ArticleBlocks blocks = doc.blocks;
    blocks[index] = block;
    set(withBlocks(doc, std::move(blocks)));
}

// Places the blocks in order behind the anchor, `after` or else the active block. With the anchor
// at index 2 they land at 3, 4 and so on; an anchor no longer in the document puts them at the
// end.
void ArticleEditorModel::insert(const ArticleBlocks& inserted, const std::optional<QString>& after)
{
    const ArticleDocument doc = document();
    const std::optional<QString> anchor = after ? after : m_active;
    qsizetype at = anchor ? indexOfBlock(doc, *anchor) : -1;
    at = at < 0 ? doc.blocks.size() : at + 1;
    ArticleBlocks blocks = doc.blocks;
    for (const ArticleBlock& block : inserted)
        blocks.insert(at++, block);
    set(withBlocks(doc, std::move(blocks)));
}

// Gives the new block's id, or none, with the document untouched, when needed media is missing.
std::optional<QString> ArticleEditorModel::add(
    ArticleNewBlock kind, const std::optional<QString>& after, const QStringList& mediaIds)
{
    const ArticleDocument doc = document();
    const QString id = doc.newBlockId(idPrefix(kind));
    const std::optional<ArticleBlock> block = newBlock(kind, id, mediaIds);
    if (!block)
        return std::nullopt;
    insert({ *block }, after ? after : m_active);
    // Set after the insertion, because field() and later commands need a block that is already in
    // the document.
    m_active = id;
    if (isArticleTextBlock(*block))
        field(id);
    // Every new block takes the keyboard focus: its text field, or for a block without one its first control,
    // so that a person adding blocks by keys keeps their place.
    focusLater(id, ArticleFocusRequest::Where::start);
    return id;
}

// If the removed block was active, the one before it takes over, or none when it was the first.
// `previous` points into the local copy and so stays valid after set().
void ArticleEditorModel::remove(const QString& id)
{
    const ArticleDocument doc = document();
    const qsizetype index = indexOfBlock(doc, id);
    if (index < 0)
        return;
    const ArticleBlock* previous = index > 0 ? &doc.blocks[index - 1] : nullptr;
    if (m_active == id)
        m_active = previous ? std::optional<QString>(previous->id()) : std::nullopt;
    set(doc.withoutBlocks({ id }));
    if (previous && isArticleTextBlock(*previous)) {
        field(previous->id());
        focusLater(previous->id(), ArticleFocusRequest::Where::end);
    }
}

// True means the key was used up here; false leaves the document unchanged. An empty text block is
// removed unless it is the last one left. Otherwise two neighbouring paragraphs are joined,
// provided the caret stands at 0 with nothing selected.
bool ArticleEditorModel::backspace(const QString& id)
{
    const MarkupEdit* edit = field(id);
    if (!edit)
        return false;
    const ArticleDocument doc = document();
    if (edit->text.isEmpty()) {
        if (doc.blocks.size() <= 1)
            return false;
        remove(id);
        return true;
    }
    const qsizetype index = indexOfBlock(doc, id);
    if (edit->selectionStart != 0 || edit->selectionEnd != 0 || index < 1
        || doc.blocks[index].type() != ArticleBlockType::paragraph
        || doc.blocks[index - 1].type() != ArticleBlockType::paragraph)
        return false;
    const QString previousId = doc.blocks[index - 1].id();
    const QString before = articleBlockMarkup(doc.blocks[index - 1]).value_or(QString());
    const QString joined = before + edit->text;
    ArticleBlocks blocks = doc.blocks;
    blocks[index - 1] = ArticleParagraph { previousId, articleInlineFromMarkup(joined) };
    blocks.removeAt(index);
    // The caret goes to the seam: joining "Hello " and "world" puts it at 6. The field of the
    // vanished paragraph is dropped by sync().
    m_fields[previousId] = MarkupEdit { joined, int(before.size()), int(before.size()) };
    if (m_active == id)
        m_active = previousId;
    set(withBlocks(doc, std::move(blocks)));
    // Asks for the selection, as start or end would move the caret away from the seam.
    focusLater(previousId, ArticleFocusRequest::Where::selection);
    return true;
}

// Works in headings alone: the text before the selection stays, the rest goes to a new paragraph,
// and selected text is dropped. "One two three" with 4 to 7 selected gives "One " and " three".
bool ArticleEditorModel::returnKey(const QString& id)
{
    const MarkupEdit* edit = field(id);
    const ArticleDocument doc = document();
    const qsizetype index = indexOfBlock(doc, id);
    if (!edit || index < 0 || doc.blocks[index].type() != ArticleBlockType::heading)
        return false;
    const QString before = edit->text.left(edit->selectionStart);
    const QString after = edit->text.mid(edit->selectionEnd);
    const QString newId = doc.newBlockId(QStringLiteral("p"));
    ArticleBlocks blocks = doc.blocks;
    blocks[index] = articleBlockWithMarkup(blocks[index], before);
    blocks.insert(index + 1, ArticleParagraph { newId, articleInlineFromMarkup(after) });
    m_fields[id] = atEnd(before);
    m_fields[newId] = MarkupEdit { after, 0, 0 };
    m_edited.insert(id);
    m_active = newId;
    set(withBlocks(doc, std::move(blocks)));
    focusLater(newId, ArticleFocusRequest::Where::start);
    return true;
}

// A step that would leave the document is ignored, not shortened.
void ArticleEditorModel::move(const QString& id, int step)
{
    const ArticleDocument doc = document();
    const qsizetype index = indexOfBlock(doc, id);
    if (index < 0 || index + step < 0 || index + step >= doc.blocks.size())
        return;
    ArticleBlocks blocks = doc.blocks;
    blocks.move(index, index + step);
    // Looked up at the new index, since the block has already moved in this copy.
    const bool text = isArticleTextBlock(blocks[index + step]);
    set(withBlocks(doc, std::move(blocks)));
    if (text) {
        field(id);
        focusLater(id, ArticleFocusRequest::Where::start);
    }
}

void ArticleEditorModel::moveActive(int step)
{
    if (m_active)
        move(*m_active, step);
}

// `to` counts in the list without the moved block: from 0 to 2 turns A, B, C, D into B, C, A, D. A
// bad `from` is ignored, a bad `to` clamped.
void ArticleEditorModel::reorder(int from, int to)
{
    const ArticleDocument doc = document();
    if (from < 0 || from >= doc.blocks.size())
        return;
    ArticleBlocks blocks = doc.blocks;
    const ArticleBlock block = blocks.takeAt(from);
    blocks.insert(std::clamp<qsizetype>(to, 0, blocks.size()), block);
    set(withBlocks(doc, std::move(blocks)));
}

// Checks m_active against the document, because sync() does not clear it when its block
// disappears. Code blocks are left out, so mark() and link() do not touch them.
std::optional<QString> ArticleEditorModel::activeTextBlock() const
{
    if (!m_active)
        return std::nullopt;
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(*m_active);
    if (!block || !isArticleTextBlock(*block) || block->type() == ArticleBlockType::code)
        return std::nullopt;
    return m_active;
}

// Works on a copy of the field, which applyEdit() then stores together with the selection the
// toggle gives back.
void ArticleEditorModel::mark(const QString& marker)
{
    const std::optional<QString> id = activeTextBlock();
    if (!id || !field(*id))
        return;
    applyEdit(*id, toggleArticleMark(m_fields.value(*id), marker));
    focusLater(*id, ArticleFocusRequest::Where::selection);
}

// A remembered selection replaces the field's own when neither end is negative; otherwise the
// current selection is used.
void ArticleEditorModel::link(const QString& url, std::optional<std::pair<int, int>> rememberedSelection)
{
    const std::optional<QString> id = activeTextBlock();
    if (!id || !field(*id))
        return;
    MarkupEdit edit = m_fields.value(*id);
    if (rememberedSelection && rememberedSelection->first >= 0 && rememberedSelection->second >= 0) {
        edit.selectionStart = rememberedSelection->first;
        edit.selectionEnd = rememberedSelection->second;
    }
    applyEdit(*id, insertArticleLink(edit, url));
    focusLater(*id, ArticleFocusRequest::Where::selection);
}

void ArticleEditorModel::convert(const QString& id, ArticleBlockType target, bool ordered)
{
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(id);
    if (!block || !isArticleTextBlock(*block))
        return;
    const ArticleBlock converted = articleBlockConverted(*block, target, ordered);
    // Dropping the field first makes the next field() call build it from the converted block's
    // markup, with the caret at the end.
    m_fields.remove(id);
    replace(converted);
}

// Levels outside 1 to 6 are ignored. The spans carry over unchanged, so the text stays as it was.
void ArticleEditorModel::setHeadingLevel(const QString& id, std::int64_t level)
{
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(id);
    const auto* heading = block ? block->as<ArticleHeading>() : nullptr;
    if (!heading || level < 1 || level > 6)
        return;
    replace(ArticleHeading { heading->id, heading->spans, level });
}

void ArticleEditorModel::toggleListOrdered(const QString& id)
{
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(id);
    const auto* list = block ? block->as<ArticleList>() : nullptr;
    if (!list)
        return;
    replace(ArticleList { list->id, list->items, !list->ordered, 1, list->marker });
}

// Sets a quote's citation or a code block's language; other pairs of block and name do nothing.
// Empty text clears the value. A citation keeps its spaces, while a language is trimmed: " cpp "
// becomes "cpp" and spaces alone clear it.
void ArticleEditorModel::setSideField(const QString& id, const QString& name, const QString& text)
{
    const ArticleDocument doc = document();
    const ArticleBlock* block = doc.blockById(id);
    if (!block)
        return;
    const std::optional<QString> value = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (const auto* q = block->as<ArticleQuote>(); q && name == u"citation")
        replace(ArticleQuote { q->id, q->spans, value });
    else if (const auto* c = block->as<ArticleCode>(); c && name == u"language") {
        const QString trimmed = text.trimmed();
        replace(ArticleCode { c->id, c->code, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed) });
    }
}

// Without a document nothing changes: fields, edit marks and the last synced document all stay.
void ArticleEditorModel::sync(const std::optional<ArticleDocument>& document)
{
    if (!document)
        return;
    // A block equal to the one the fields were last brought in line with still matches its field: only the
    // blocks that changed are read back from their fields.
    QHash<QString, const ArticleBlock*> before;
    if (m_synced) {
        before.reserve(m_synced->blocks.size());
        for (const ArticleBlock& block : m_synced->blocks)
            before.insert(block.id(), &block);
    }
    QSet<QString> present;
    present.reserve(document->blocks.size());
    for (const ArticleBlock& block : document->blocks) {
        present.insert(block.id());
        const auto it = m_fields.find(block.id());
        if (it == m_fields.end())
            continue;
        // A block that kept its id but no longer holds text loses its field.
        if (!isArticleTextBlock(block)) {
            m_fields.erase(it);
            continue;
        }
        // An edited block is compared even when it equals the earlier one: if the owner refused
        // the edit, the block is the same but its field holds the refused text.
        if (const ArticleBlock* earlier = before.value(block.id());
            earlier && *earlier == block && !m_edited.contains(block.id()))
            continue;
        // As long as the typed markup still parses to this block, text and caret stay, even if the
        // block's own markup is spelled differently. Otherwise the field is rewritten with the
        // caret at the end.
        if (articleBlockWithMarkup(block, it->text) != block)
            *it = atEnd(articleBlockMarkup(block).value_or(QString()));
    }
    m_edited.clear();
    // Assigned after the loop, because the pointers in `before` lead into the old m_synced.
    m_synced = document;
    // field() returns a stored entry without looking at the document, so entries of blocks that
    // are gone must be removed here.
    for (auto it = m_fields.begin(); it != m_fields.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_fields.erase(it);
    }
}

} // namespace pelmora
