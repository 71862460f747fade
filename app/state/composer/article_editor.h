#pragma once

#include "model/article_document.h"
#include "state/composer/article_markup.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelmora {

/// The kinds of block a person adds, in the order of the add menu.
enum class ArticleNewBlock {
    paragraph,
    heading,
    image,
    gallery,
    video,
    audio,
    embed,
    quote,
    list,
    numbered,
    code,
    divider
};

/// The menu label of a kind ("Paragraph", "Photo", "Embed (YouTube, a post, a link)", ...).
QString articleNewBlockLabel(ArticleNewBlock kind);
/// Whether the kind needs files chosen first (photo, gallery, video, sound).
bool articleNewBlockNeedsMedia(ArticleNewBlock kind);

/// Where the editor wants the caret next: the start or the end of a block's field, or the field's own
/// selection (after a mark or a link made from the toolbar).
struct ArticleFocusRequest {
    enum class Where { start, end, selection };
    QString blockId;
    Where where = Where::start;

    friend bool operator==(const ArticleFocusRequest&, const ArticleFocusRequest&) = default;
};

/// The editing side of the article editor: the text and selection of each text block's field and the
/// active block. It keeps no copy of the article: every operation reads the document through `read` and
/// hands the changed one to `write`, then `sync` is called with what the composer holds. Fields of blocks
/// that did not change keep their text and caret across a sync.
class ArticleEditorModel {
public:
    using Read = std::function<std::optional<ArticleDocument>()>;
    using Write = std::function<void(const ArticleDocument&)>;

    ArticleEditorModel(Read read, Write write);

    /// The document worked on: the composer's, or an empty one.
    ArticleDocument document() const;

    /// The field of a text block, made from its markup the first time (none for other blocks and unknown ids).
    const MarkupEdit* field(const QString& id);
    /// The field's selection as the person moved it.
    void select(const QString& id, int start, int end);

    std::optional<QString> activeBlockId() const { return m_active; }
    /// A field gained focus.
    void activate(const QString& id) { m_active = id; }

    /// A text field changed (the caret as the field reports it; -1 puts it at the end). A blank line in a
    /// paragraph splits it into paragraphs.
    void onText(const QString& id, const QString& text, int caret = -1);
    void replace(const ArticleBlock& block);
    /// After the block `after` (the active block when none); at the end when that names no block.
    void insert(const ArticleBlocks& blocks, const std::optional<QString>& after);
    /// A new block of the kind after `after` (the active one when none). Media kinds take the chosen
    /// media ids; with none chosen nothing is added. Answers the new block's id.
    std::optional<QString> add(
        ArticleNewBlock kind, const std::optional<QString>& after, const QStringList& mediaIds = {});
    void remove(const QString& id);
    /// Backspace in a block's field: an empty field's block goes when it is not the article's only block;
    /// at the start of a paragraph that follows a paragraph, the two are joined with the caret where they
    /// meet. Answers whether the key was used.
    bool backspace(const QString& id);
    /// Return in a heading's field: the heading ends at the caret and a paragraph after it takes what
    /// followed the caret (the selection goes), the caret at its start. Answers whether the key was used.
    bool returnKey(const QString& id);
    /// One place up (-1) or down (+1); past either end nothing moves.
    void move(const QString& id, int step);
    /// The active block one place up or down.
    void moveActive(int step);
    /// A drag from one index to another (counted after the block was taken out).
    void reorder(int from, int to);
    /// Toggles a marker in the active text block (not in code).
    void mark(const QString& marker);
    /// Links the active block's selection (the one remembered when the dialog opened, when valid).
    void link(const QString& url, std::optional<std::pair<int, int>> rememberedSelection = std::nullopt);
    /// A text block turned into another kind; its field is made again from the new block.
    void convert(const QString& id, ArticleBlockType target, bool ordered = false);
    /// A heading at another level.
    void setHeadingLevel(const QString& id, std::int64_t level);
    /// A bulleted list made numbered or the other way round (start 1).
    void toggleListOrdered(const QString& id);
    /// A side field: "citation" of a quote, "language" of code.
    void setSideField(const QString& id, const QString& name, const QString& text);

    /// Brings the fields in line with the composer's article.
    void sync(const std::optional<ArticleDocument>& document);

    /// The last focus request an operation made, taken once.
    std::optional<ArticleFocusRequest> takeFocusRequest();

private:
    void set(const ArticleDocument& document);
    void focusLater(const QString& id, ArticleFocusRequest::Where where);
    // The field's new text and selection, and the block read from it.
    void applyEdit(const QString& id, const MarkupEdit& edit);
    std::optional<QString> activeTextBlock() const;

    Read m_read;
    Write m_write;
    QHash<QString, MarkupEdit> m_fields;
    // The article the fields were last brought in line with, and the fields typed in since.
    std::optional<ArticleDocument> m_synced;
    QSet<QString> m_edited;
    std::optional<QString> m_active;
    std::optional<ArticleFocusRequest> m_focus;
};

} // namespace pelmora
