#pragma once

#include "model/article_document.h"
#include "state/composer/article_editor.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")

namespace pelmora {

class ComposerNotifier;

/// One block of the article editor as its row shows it.
struct ArticleBlockRow {
    Q_GADGET
    Q_PROPERTY(QString blockId MEMBER blockId CONSTANT)
    /// The block's type name: "paragraph", "heading", "image", ..., "unknown".
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    /// "Paragraph", "Photo", ...
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    /// The text of the block's field (text blocks only).
    Q_PROPERTY(QString markup MEMBER markup CONSTANT)
    Q_PROPERTY(bool textBlock MEMBER textBlock CONSTANT)
    Q_PROPERTY(int level MEMBER level CONSTANT)
    Q_PROPERTY(bool ordered MEMBER ordered CONSTANT)
    Q_PROPERTY(QString citation MEMBER citation CONSTANT)
    Q_PROPERTY(QString language MEMBER language CONSTANT)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT)
    Q_PROPERTY(int rowIndex MEMBER index CONSTANT)
    Q_PROPERTY(int rowCount MEMBER count CONSTANT)
    Q_PROPERTY(bool canMoveUp READ canMoveUp CONSTANT)
    Q_PROPERTY(bool canMoveDown READ canMoveDown CONSTANT)
    /// The drag handle's name: "Paragraph 2 of 5. Drag to move."
    Q_PROPERTY(QString handleName MEMBER handleName CONSTANT)
    /// The block as stored (for the media bodies).
    Q_PROPERTY(QVariant block MEMBER block CONSTANT)

public:
    QString blockId;
    QString kind;
    QString name;
    QString markup;
    bool textBlock = false;
    int level = 2;
    bool ordered = false;
    QString citation;
    QString language;
    QString hint;
    int index = 0;
    int count = 1;
    QString handleName;
    QVariant block;

    bool canMoveUp() const { return index > 0; }
    bool canMoveDown() const { return index < count - 1; }
    friend bool operator==(const ArticleBlockRow&, const ArticleBlockRow&) = default;
};

class ArticleBlockRowModel : public KeyedRows<ArticleBlockRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const ArticleBlockRow& row) const override { return row.blockId; }
    bool sameRow(const ArticleBlockRow& a, const ArticleBlockRow& b) const override { return a == b; }
};

/// The rows of the article editor and the operations its controls call. It reads and writes the composer's
/// article only: every edit goes to the composer, and the rows follow the composer's article.
class ArticleEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY composerChanged)
    Q_PROPERTY(pelmora::ArticleBlockRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString activeBlockId READ activeBlockId NOTIFY activeBlockChanged)
    Q_PROPERTY(bool articleMode READ articleMode NOTIFY switchChanged)
    /// The mode switch is shown: article mode is on, or a selected network takes articles.
    Q_PROPERTY(bool switchShown READ switchShown NOTIFY switchChanged)
    Q_PROPERTY(QString modeLine READ modeLine NOTIFY switchChanged)
    /// The kinds of block the add menu offers, in order: {"name", "label", "icon", "needsBody"}; a kind
    /// that needs a body of its own (media, embeds) is offered only where the screen gives those bodies.
    Q_PROPERTY(QVariantList newBlockKinds READ newBlockKinds CONSTANT)

public:
    explicit ArticleEditorState(QObject* parent = nullptr);

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    ArticleBlockRowModel* rows() { return &m_rows; }
    QString activeBlockId() const;
    bool articleMode() const;
    bool switchShown() const { return articleMode() || !m_networks.isEmpty(); }
    QString modeLine() const;
    QVariantList newBlockKinds() const;

    Q_INVOKABLE void enterArticleMode();
    Q_INVOKABLE void leaveArticleMode();

    /// A block's field changed; `caret` is where the field's cursor stands.
    Q_INVOKABLE void typed(const QString& id, const QString& text, int caret);
    Q_INVOKABLE void selected(const QString& id, int start, int end);
    Q_INVOKABLE void activated(const QString& id);
    /// Adds a block of a kind ("paragraph", "image", ...) after a block ("" for the active block, "end"
    /// for the end of the article). Kinds that need files ask for them with `mediaRequested`.
    Q_INVOKABLE void addBlock(const QString& kind, const QString& after);
    /// A block of a media kind with the files chosen for it.
    Q_INVOKABLE void addMediaBlock(const QString& kind, const QString& after, const QStringList& mediaIds);
    Q_INVOKABLE void removeBlock(const QString& id);
    Q_INVOKABLE void moveBlock(const QString& id, int step);
    Q_INVOKABLE void moveActive(int step);
    Q_INVOKABLE void reorder(int from, int to);
    /// "**", "*" or "`" in the active block.
    Q_INVOKABLE void mark(const QString& marker);
    /// What the link dialog makes of its text: {"url": address or "", "problem": text or ""}.
    Q_INVOKABLE QVariantMap linkAddress(const QString& typed) const;
    /// Links the selection the field had when the dialog opened.
    Q_INVOKABLE void link(const QString& url, int start, int end);
    Q_INVOKABLE void convert(const QString& id, const QString& type, bool ordered);
    Q_INVOKABLE void setLevel(const QString& id, int level);
    Q_INVOKABLE void toggleList(const QString& id);
    Q_INVOKABLE void setSideField(const QString& id, const QString& name, const QString& text);
    /// The active text block as a heading of the level (2 to 4), or back to a paragraph (0).
    Q_INVOKABLE void setActiveHeading(int level);
    /// Backspace in a block's field; answers whether the editor used the key.
    Q_INVOKABLE bool backspace(const QString& id);
    /// Return in a single-line field (a heading's): a paragraph after it; answers whether the editor used
    /// the key.
    Q_INVOKABLE bool returnKey(const QString& id);
    /// The entries of a block's menu: {"value", "text", "icon", "enabled", "danger", "divider"}.
    Q_INVOKABLE QVariantList menuEntries(const QString& id) const;
    /// Runs a menu entry's value ("up", "down", "remove", "add:<kind>", "into:<type>", "numbered").
    Q_INVOKABLE void menuChosen(const QString& id, const QString& value);

Q_SIGNALS:
    void composerChanged();
    void activeBlockChanged();
    void switchChanged();
    /// The caret is to go to this block's field, selecting [start, end).
    void focusRequested(const QString& blockId, int start, int end);
    /// The files for a new block of a media kind are to be chosen ("photo", "photos", "video", "sound").
    void mediaRequested(const QString& kind, const QString& chooserKind, const QString& after);

private:
    void composerStateChanged();
    void accountListChanged();
    void refreshRows();
    void afterEdit();
    std::optional<QString> afterId(const QString& after) const;

    QPointer<ComposerNotifier> m_composer;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_accountsWatch;
    std::unique_ptr<ArticleEditorModel> m_model;
    std::optional<ArticleDocument> m_seen;
    QStringList m_selected;
    QStringList m_networks;
    bool m_seenMode = false;
    // The rows are being brought in step: the fields take their new markup and move their carets, which
    // is not the person moving them.
    bool m_refreshing = false;
    ArticleBlockRowModel m_rows;
};

} // namespace pelmora
