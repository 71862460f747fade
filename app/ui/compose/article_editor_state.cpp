/*
 * Connects an article editing view to the composer's article. Edits go through the
 * ArticleEditorModel, whose write callback hands the changed document to the composer; the
 * composer's stateChanged signal leads back here, where the article is compared with the last one
 * seen, synced into the model and turned into rows. Most structural edits then call afterEdit,
 * which announces the active block and passes on a pending focus request. Kinds, types and menu
 * choices travel as strings, and an unknown name leaves the article unchanged.
 */
#include "article_editor_state.h"

#include "state/composer/article_networks.h"
#include "state/composer/composer_notifier.h"
#include "state/json_variant.h"

#include <QScopedValueRollback>

#include <array>

namespace pelmora {

namespace {

struct KindEntry {
    ArticleNewBlock kind;
    const char* name;
    const char* icon;
};

// This order is also the order of newBlockKinds and of the "Add ... below" menu entries. "list"
// and "numbered" are two kinds here but a single block type, so "numbered" has no place in the
// type names below.
constexpr std::array newKinds = {
    KindEntry { ArticleNewBlock::paragraph, "paragraph", "format_paragraph" },
    KindEntry { ArticleNewBlock::heading, "heading", "heading" },
    KindEntry { ArticleNewBlock::image, "image", "image" },
    KindEntry { ArticleNewBlock::gallery, "gallery", "photo_library" },
    KindEntry { ArticleNewBlock::video, "video", "videocam" },
    KindEntry { ArticleNewBlock::audio, "audio", "music_note" },
    KindEntry { ArticleNewBlock::embed, "embed", "globe" },
    KindEntry { ArticleNewBlock::quote, "quote", "format_quote" },
    KindEntry { ArticleNewBlock::list, "list", "list_bulleted" },
    KindEntry { ArticleNewBlock::numbered, "numbered", "list_numbered" },
    KindEntry { ArticleNewBlock::code, "code", "format_code" },
    KindEntry { ArticleNewBlock::divider, "divider", "horizontal_rule" },
};

// Media and embed blocks are edited in bodies of their own, given to the editor by the screen.
bool needsBody(ArticleNewBlock kind)
{
    return articleNewBlockNeedsMedia(kind) || kind == ArticleNewBlock::embed;
}

// The pointer leads into the constant table and stays valid; null means an unknown name, which the
// callers must check.
const KindEntry* kindNamed(const QString& name)
{
    for (const KindEntry& entry : newKinds) {
        if (name == QLatin1StringView(entry.name))
            return &entry;
    }
    return nullptr;
}

// The block types by name, in the order of ArticleBlockType.
constexpr std::array<const char*, 12> typeNames = { "paragraph", "heading", "image", "gallery", "video", "audio",
    "embed", "quote", "list", "code", "divider", "unknown" };

// The position found is cast straight to the enum, so "heading" at index 1 becomes the type with
// value 1. Reordering either side alone would silently give wrong types. "numbered" answers
// nullopt.
std::optional<ArticleBlockType> typeNamed(const QString& name)
{
    for (std::size_t i = 0; i < typeNames.size(); ++i) {
        if (name == QLatin1StringView(typeNames[i]))
            return static_cast<ArticleBlockType>(i);
    }
    return std::nullopt;
}

QString typeName(ArticleBlockType type)
{
    // A value beyond the table makes at() throw instead of reading past its end.
    return QString::fromLatin1(typeNames.at(static_cast<std::size_t>(type)));
}

QVariantMap menuEntry(
    const QString& value, const QString& text, const QString& icon, bool enabled = true, bool danger = false)
{
    return { { QStringLiteral("value"), value }, { QStringLiteral("text"), text }, { QStringLiteral("icon"), icon },
        { QStringLiteral("enabled"), enabled }, { QStringLiteral("danger"), danger },
        { QStringLiteral("divider"), false } };
}

// Carries no value or text, so a reader must test "divider" before using the other keys.
QVariantMap menuDivider()
{
    return { { QStringLiteral("divider"), true } };
}

} // namespace

ArticleEditorState::ArticleEditorState(QObject* parent)
    : QObject(parent)
    , m_rows(this)
{ }

ComposerNotifier* ArticleEditorState::composer() const
{
    return m_composer;
}

// Switches to another composer or to none. The old connections go first, so the old composer can
// no longer drive this object, and the model is rebuilt because its callbacks are bound to one
// composer.
void ArticleEditorState::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    disconnect(m_watch);
    disconnect(m_accountsWatch);
    m_composer = composer;
    m_model.reset();
    // With nothing seen, an article in the new composer counts as changed and reaches the fresh
    // model, even if it equals the previous composer's article.
    m_seen.reset();
    if (composer) {
        // The callbacks live as long as the model, which may outlast the composer; the QPointer
        // turns null then, so reading answers nullopt and writing does nothing.
        QPointer<ComposerNotifier> guarded = composer;
        m_model = std::make_unique<ArticleEditorModel>(
            [guarded]() -> std::optional<ArticleDocument> { return guarded ? guarded->state().article : std::nullopt; },
            [guarded](const ArticleDocument& document) {
                if (guarded)
                    guarded->setArticle(document);
            });
        m_watch = connect(composer, &ComposerNotifier::stateChanged, this, &ArticleEditorState::composerStateChanged);
        // The accounts' networks may arrive after a restored draft's targets: the line names them anew.
        m_accountsWatch
            = connect(composer, &ComposerNotifier::accountListChanged, this, &ArticleEditorState::accountListChanged);
    }
    // The signals report later changes only, so the present state is fetched by hand, before
    // composerChanged lets listeners read it.
    composerStateChanged();
    Q_EMIT composerChanged();
}

QString ArticleEditorState::activeBlockId() const
{
    return m_model ? m_model->activeBlockId().value_or(QString()) : QString();
}

bool ArticleEditorState::articleMode() const
{
    return m_composer && m_composer->state().article.has_value();
}

QString ArticleEditorState::modeLine() const
{
    return articleModeLine(articleMode(), m_networks);
}

QVariantList ArticleEditorState::newBlockKinds() const
{
    QVariantList out;
    for (const KindEntry& entry : newKinds)
        out.append(QVariantMap { { QStringLiteral("name"), QString::fromLatin1(entry.name) },
            { QStringLiteral("label"), articleNewBlockLabel(entry.kind) },
            { QStringLiteral("icon"), QString::fromLatin1(entry.icon) },
            { QStringLiteral("needsBody"), needsBody(entry.kind) } });
    return out;
}

// Makes two separate comparisons, so that a change of targets does not rebuild the rows and typing
// does not look up the network names again.
void ArticleEditorState::composerStateChanged()
{
    const bool mode = articleMode();
    const QStringList selected = m_composer ? m_composer->state().selected : QStringList();
    if (mode != m_seenMode || selected != m_selected) {
        m_seenMode = mode;
        m_selected = selected;
        m_networks = m_composer ? articleNetworkNames(m_composer->accountList(), selected, m_composer->registry())
                                : QStringList();
        Q_EMIT switchChanged();
    }
    const std::optional<ArticleDocument> article = m_composer ? m_composer->state().article : std::nullopt;
    if (article == m_seen)
        return;
    // The order matters: refreshRows reads the blocks from m_seen and their markup from the
    // model's fields, so both must hold the new article before it runs.
    m_seen = article;
    if (m_model)
        m_model->sync(article);
    refreshRows();
}

void ArticleEditorState::accountListChanged()
{
    // Uses the selection remembered by composerStateChanged, and stays quiet when the new account
    // list yields the same names.
    const QStringList networks = m_composer
        ? articleNetworkNames(m_composer->accountList(), m_selected, m_composer->registry())
        : QStringList();
    if (networks == m_networks)
        return;
    m_networks = networks;
    Q_EMIT switchChanged();
}

void ArticleEditorState::refreshRows()
{
    QList<ArticleBlockRow> rows;
    // Without a model or an article the list stays empty, and setting it below clears the rows.
    if (m_model && m_seen) {
        const ArticleDocument& doc = *m_seen;
        const int count = int(doc.blocks.size());
        rows.reserve(count);
        for (int i = 0; i < count; ++i) {
            const ArticleBlock& block = doc.blocks[i];
            ArticleBlockRow row;
            row.blockId = block.id();
            row.kind = typeName(block.type());
            row.name = articleBlockName(block.type());
            row.textBlock = isArticleTextBlock(block);
            // A text block shows the model's field text rather than the document's content;
            // without a field the markup stays empty.
            if (const MarkupEdit* field = row.textBlock ? m_model->field(block.id()) : nullptr)
                row.markup = field->text;
            if (const auto* h = block.as<ArticleHeading>())
                row.level = int(h->level);
            if (const auto* l = block.as<ArticleList>())
                row.ordered = l->ordered;
            if (const auto* q = block.as<ArticleQuote>())
                row.citation = q->citation.value_or(QString());
            if (const auto* c = block.as<ArticleCode>())
                row.language = c->language.value_or(QString());
            // The longer prompt appears only while the paragraph is the sole block of the article.
            if (block.type() == ArticleBlockType::paragraph)
                row.hint = count == 1 ? QStringLiteral("Start writing your article…") : QStringLiteral("Paragraph");
            row.index = i;
            row.count = count;
            // The position is counted from 1 for people: index 1 of 5 blocks reads "2 of 5. Drag
            // to move." after the block's name.
            row.handleName = row.name + u' ' + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(count)
                + QStringLiteral(". Drag to move.");
            // Blocks without a text field hand their whole content over as JSON, for the body that
            // edits them.
            if (!row.textBlock)
                row.block = variantFromJson(block.toJson());
            rows.append(std::move(row));
        }
    }
    // Replacing rows can make fields report selections that nobody made. While this flag is set,
    // selected() drops them; the rollback restores the flag on every way out of the scope.
    const QScopedValueRollback<bool> refreshing(m_refreshing, true);
    m_rows.setRows(rows);
}

// Runs after an edit has gone through the model, since the focus request and the field's selection
// are read from the model's new state.
void ArticleEditorState::afterEdit()
{
    if (!m_model)
        return;
    Q_EMIT activeBlockChanged();
    if (const std::optional<ArticleFocusRequest> focus = m_model->takeFocusRequest()) {
        int start = 0, end = 0;
        if (const MarkupEdit* field = m_model->field(focus->blockId)) {
            // A negative offset becomes 0, so a field with selection -1, -1 gets its caret at the
            // start. A block without a field also gets 0, 0.
            start = std::max(0, field->selectionStart);
            end = std::max(0, field->selectionEnd);
        }
        Q_EMIT focusRequested(focus->blockId, start, end);
    }
}

// Resolves where a new block goes: "end" means after the last block, an empty string after the
// active one, and other text is taken as a block id. Nullopt means there is no such block, and the
// model gets no position.
std::optional<QString> ArticleEditorState::afterId(const QString& after) const
{
    if (after == u"end")
        return m_seen && !m_seen->blocks.isEmpty() ? std::optional<QString>(m_seen->blocks.back().id()) : std::nullopt;
    if (after.isEmpty())
        return m_model ? m_model->activeBlockId() : std::nullopt;
    return after;
}

void ArticleEditorState::enterArticleMode()
{
    if (m_composer)
        m_composer->enterArticleMode();
}

void ArticleEditorState::leaveArticleMode()
{
    if (m_composer)
        m_composer->leaveArticleMode();
}

void ArticleEditorState::typed(const QString& id, const QString& text, int caret)
{
    if (!m_model)
        return;
    // Equal text means that only the caret moved or that the field echoed what it was given.
    // Recording just the selection keeps this from counting as an edit.
    if (const MarkupEdit* field = m_model->field(id); field && field->text == text) {
        m_model->select(id, caret, caret);
        return;
    }
    m_model->onText(id, text, caret);
    afterEdit();
}

void ArticleEditorState::selected(const QString& id, int start, int end)
{
    if (m_model && !m_refreshing)
        m_model->select(id, start, end);
}

void ArticleEditorState::activated(const QString& id)
{
    // Repeated reports for the block that is already active end here, so activeBlockChanged is not
    // sent again.
    if (!m_model || m_model->activeBlockId() == id)
        return;
    m_model->activate(id);
    Q_EMIT activeBlockChanged();
}

void ArticleEditorState::addBlock(const QString& kind, const QString& after)
{
    const KindEntry* entry = kindNamed(kind);
    if (!m_model || !entry)
        return;
    // A media block cannot be added before its files are chosen. The request carries the kind and
    // the resolved position, and addMediaBlock finishes the job with them. Embeds do not take this
    // way and are added at once.
    if (articleNewBlockNeedsMedia(entry->kind)) {
        const QString chooser = entry->kind == ArticleNewBlock::gallery ? QStringLiteral("photos")
            : entry->kind == ArticleNewBlock::video                     ? QStringLiteral("video")
            : entry->kind == ArticleNewBlock::audio                     ? QStringLiteral("sound")
                                                                        : QStringLiteral("photo");
        // The position is resolved now because the active block may change while the chooser is
        // open.
        Q_EMIT mediaRequested(kind, chooser, afterId(after).value_or(QString()));
        return;
    }
    m_model->add(entry->kind, afterId(after));
    afterEdit();
}

void ArticleEditorState::addMediaBlock(const QString& kind, const QString& after, const QStringList& mediaIds)
{
    const KindEntry* entry = kindNamed(kind);
    if (!m_model || !entry || mediaIds.isEmpty())
        return;
    // An empty position means none here, unlike in addBlock, where it stands for the active block:
    // mediaRequested sends an already resolved id, or empty if there was none.
    m_model->add(entry->kind, after.isEmpty() ? std::nullopt : std::optional<QString>(after), mediaIds);
    afterEdit();
}

void ArticleEditorState::removeBlock(const QString& id)
{
    if (!m_model)
        return;
    m_model->remove(id);
    afterEdit();
}

void ArticleEditorState::moveBlock(const QString& id, int step)
{
    if (!m_model)
        return;
    m_model->move(id, step);
    afterEdit();
}

void ArticleEditorState::moveActive(int step)
{
    if (!m_model)
        return;
    m_model->moveActive(step);
    afterEdit();
}

// Skips afterEdit, so a drag asks for no focus and sends no activeBlockChanged from here, unlike
// moveBlock.
void ArticleEditorState::reorder(int from, int to)
{
    if (m_model)
        m_model->reorder(from, to);
}

void ArticleEditorState::mark(const QString& marker)
{
    if (!m_model)
        return;
    m_model->mark(marker);
    afterEdit();
}

// Checks a typed address without touching the article. An empty "url" means it was not accepted,
// and link() ignores an empty url.
QVariantMap ArticleEditorState::linkAddress(const QString& typed) const
{
    const ArticleLinkAddress address = articleLinkFromDialog(typed);
    return { { QStringLiteral("url"), address.url.value_or(QString()) },
        { QStringLiteral("problem"), address.problem } };
}

void ArticleEditorState::link(const QString& url, int start, int end)
{
    if (!m_model || url.isEmpty())
        return;
    // The range comes from the caller, so the link lands on the given characters whatever the
    // field's selection is by now.
    m_model->link(url, std::pair { start, end });
    afterEdit();
}

// `type` is a name from the block types, not from the new kinds: a numbered list is "list" with
// `ordered` set.
void ArticleEditorState::convert(const QString& id, const QString& type, bool ordered)
{
    const std::optional<ArticleBlockType> target = typeNamed(type);
    if (!m_model || !target)
        return;
    m_model->convert(id, *target, ordered);
    afterEdit();
}

void ArticleEditorState::setLevel(const QString& id, int level)
{
    if (m_model)
        m_model->setHeadingLevel(id, level);
}

void ArticleEditorState::toggleList(const QString& id)
{
    if (m_model)
        m_model->toggleListOrdered(id);
}

void ArticleEditorState::setSideField(const QString& id, const QString& name, const QString& text)
{
    if (m_model)
        m_model->setSideField(id, name, text);
}

// Level 0 or below turns a heading back into a paragraph and leaves other types as they are; a
// higher level makes the active text block a heading of that level. Code and non-text blocks are
// refused.
void ArticleEditorState::setActiveHeading(int level)
{
    if (!m_model || !m_model->activeBlockId() || !m_seen)
        return;
    const QString id = *m_model->activeBlockId();
    // This points into m_seen, which a conversion can replace through composerStateChanged. It
    // must not be read after convert(); the copied id stays usable.
    const ArticleBlock* block = m_seen->blockById(id);
    if (!block || !isArticleTextBlock(*block) || block->type() == ArticleBlockType::code)
        return;
    if (level <= 0) {
        if (block->type() == ArticleBlockType::heading)
            m_model->convert(id, ArticleBlockType::paragraph);
    } else {
        // Converting comes first, so that the level is set on a block that is already a heading.
        if (block->type() != ArticleBlockType::heading)
            m_model->convert(id, ArticleBlockType::heading);
        m_model->setHeadingLevel(id, level);
    }
    // Puts the caret behind the last character: a text of 12 units asks for 12, 12, which selects
    // nothing.
    if (const MarkupEdit* field = m_model->field(id))
        Q_EMIT focusRequested(id, int(field->text.size()), int(field->text.size()));
}

// False means that the model did not take the key; then nothing is announced and the caller may
// treat it as ordinary typing.
bool ArticleEditorState::backspace(const QString& id)
{
    if (!m_model || !m_model->backspace(id))
        return false;
    afterEdit();
    return true;
}

bool ArticleEditorState::returnKey(const QString& id)
{
    if (!m_model || !m_model->returnKey(id))
        return false;
    afterEdit();
    return true;
}

// Builds the block's menu; each "value" is a command that menuChosen parses, so the two must
// change together. An unknown id or a missing article gives an empty menu.
QVariantList ArticleEditorState::menuEntries(const QString& id) const
{
    QVariantList out;
    if (!m_seen)
        return out;
    const ArticleDocument& doc = *m_seen;
    const ArticleBlock* block = doc.blockById(id);
    if (!block)
        return out;
    const qsizetype index = doc.blocks.indexOf(*block);
    const QString name = articleBlockName(block->type()).toLower();
    // The ends of the article disable a direction instead of hiding it; a lone block has both
    // switched off.
    out.append(menuEntry(QStringLiteral("up"), QStringLiteral("Move up"), QStringLiteral("arrow_up"), index > 0));
    out.append(menuEntry(QStringLiteral("down"), QStringLiteral("Move down"), QStringLiteral("arrow_down"),
        index < doc.blocks.size() - 1));
    out.append(menuDivider());
    for (const KindEntry& entry : newKinds) {
        QVariantMap add = menuEntry(QStringLiteral("add:") + QString::fromLatin1(entry.name),
            QStringLiteral("Add ") + articleNewBlockLabel(entry.kind).toLower() + QStringLiteral(" below"),
            QString::fromLatin1(entry.icon));
        add.insert(QStringLiteral("needsBody"), needsBody(entry.kind));
        out.append(add);
    }
    if (isArticleTextBlock(*block)) {
        out.append(menuDivider());
        const struct {
            ArticleBlockType type;
            const char* icon;
        } targets[] = { { ArticleBlockType::paragraph, "format_paragraph" }, { ArticleBlockType::heading, "heading" },
            { ArticleBlockType::quote, "format_quote" }, { ArticleBlockType::list, "list_bulleted" },
            { ArticleBlockType::code, "format_code" } };
        const auto* list = block->as<ArticleList>();
        for (const auto& target : targets) {
            const QString icon = QString::fromLatin1(target.icon);
            // A list block is offered the other list style: a numbered one gets "into:list", a
            // bulleted one gets "numbered". Other blocks fall through to the plain "into:list"
            // entry below.
            if (target.type == ArticleBlockType::list && list) {
                if (list->ordered)
                    out.append(
                        menuEntry(QStringLiteral("into:list"), QStringLiteral("Turn into a bulleted list"), icon));
                else
                    out.append(
                        menuEntry(QStringLiteral("numbered"), QStringLiteral("Turn into a numbered list"), icon));
                continue;
            }
            // A block is not offered its own type, so a paragraph gets four conversions: heading,
            // quote, list and code.
            if (target.type == block->type())
                continue;
            out.append(menuEntry(QStringLiteral("into:") + typeName(target.type),
                QStringLiteral("Turn into ") + articleBlockName(target.type).toLower(), icon));
        }
    }
    out.append(menuDivider());
    out.append(menuEntry(
        QStringLiteral("remove"), QStringLiteral("Remove this ") + name, QStringLiteral("delete"), true, true));
    return out;
}

// Splits prefixed commands by length: "add:image" asks for a photo to put below this block, and
// "into:list" converts to a bulleted list. Numbered lists have their own command because "into:"
// always passes `ordered` as false. Values that match nothing are ignored.
void ArticleEditorState::menuChosen(const QString& id, const QString& value)
{
    if (value == u"up")
        moveBlock(id, -1);
    else if (value == u"down")
        moveBlock(id, +1);
    else if (value == u"remove")
        removeBlock(id);
    else if (value == u"numbered")
        convert(id, QStringLiteral("list"), true);
    else if (value.startsWith(QStringLiteral("add:")))
        addBlock(value.mid(4), id);
    else if (value.startsWith(QStringLiteral("into:")))
        convert(id, value.mid(5), false);
}

} // namespace pelmora

#include "moc_article_editor_state.cpp"
