#pragma once

#include "model/media_attachment.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")

namespace pelmora {

class ComposerNotifier;
struct ComposerState;

/// The summary line under the editor about paragraph links.
struct ParagraphMediaRowView {
    bool shown = false;
    QString label;
    /// The label in the ink colour (links that count); faint otherwise.
    bool strong = false;
    QString button;
    bool enabled = false;
    friend bool operator==(const ParagraphMediaRowView&, const ParagraphMediaRowView&) = default;
};
ParagraphMediaRowView paragraphMediaRow(const ComposerState& state);

/// One photo or video as a paragraph's box offers it.
struct ParagraphPickTile {
    MediaAttachment attachment;
    bool selected = false;
    /// The other paragraph it is linked to.
    std::optional<int> elsewhere;
    bool dimmed() const { return elsewhere && !selected; }
    QString elsewhereChip() const;
    QString accessibleName() const;
};

/// One paragraph of the main text with what it is linked to.
struct ParagraphBox {
    int index = 0;
    QString text;
    bool open = false;
    /// Its linkable attachments, in the order of the links.
    MediaList linked;
    /// Filled only while the box is open: every linkable attachment, in post order.
    QList<ParagraphPickTile> picks;
    bool active() const { return open || !linked.isEmpty(); }
    QString buttonTooltip() const;
};

/// The boxes of the sheet (none when linking needs more paragraphs or media), `open` the open paragraph.
QList<ParagraphBox> paragraphBoxes(const ComposerState& state, std::optional<int> open);
/// The body's text when there are no boxes.
QString paragraphSheetHint();
QString paragraphSheetExplanation();

/// The paragraph links sheet and the summary row for QML, following the composer.
class ParagraphMediaModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder WRITE setMediaFolder NOTIFY sourcesChanged)
    // The summary row.
    Q_PROPERTY(bool rowShown READ rowShown NOTIFY changed)
    Q_PROPERTY(QString rowLabel READ rowLabel NOTIFY changed)
    Q_PROPERTY(bool rowStrong READ rowStrong NOTIFY changed)
    Q_PROPERTY(QString rowButton READ rowButton NOTIFY changed)
    Q_PROPERTY(bool rowEnabled READ rowEnabled NOTIFY changed)
    // The sheet.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(bool hasBoxes READ hasBoxes NOTIFY changed)
    Q_PROPERTY(bool clearShown READ clearShown NOTIFY changed)
    /// The open paragraph, -1 for none.
    Q_PROPERTY(int openParagraph READ openParagraph NOTIFY changed)
    /// [{index, number, key, linkKey, text, open, active, badge, tooltip, icon, linked: [thumb views],
    ///   picks: [{mediaId, key, view, selected, dimmed, chip, accessibleName}]}]
    Q_PROPERTY(QVariantList boxes READ boxes NOTIFY changed)

public:
    using QObject::QObject;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    QUrl mediaFolder() const { return m_folder; }
    void setMediaFolder(const QUrl& folder);
    bool rowShown() const { return m_row.shown; }
    QString rowLabel() const { return m_row.label; }
    bool rowStrong() const { return m_row.strong; }
    QString rowButton() const { return m_row.button; }
    bool rowEnabled() const { return m_row.enabled; }
    static QString title() { return QStringLiteral("Link paragraphs to media"); }
    static QString explanation() { return paragraphSheetExplanation(); }
    static QString hint() { return paragraphSheetHint(); }
    bool hasBoxes() const { return !m_boxes.isEmpty(); }
    bool clearShown() const { return m_clearShown; }
    int openParagraph() const { return m_open.value_or(-1); }
    QVariantList boxes() const;

    /// A box's link button: opens it (closing any other) or, when open, closes it.
    Q_INVOKABLE void toggleOpen(int paragraph);
    /// A pick tile: links the attachment to the paragraph, or unlinks it when it already is.
    Q_INVOKABLE void pick(int paragraph, const QString& mediaId);
    Q_INVOKABLE void clearAll();
    /// The sheet closed: no paragraph stays open for the next time.
    Q_INVOKABLE void closed();

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    void recompute();

    QPointer<ComposerNotifier> m_composer;
    QMetaObject::Connection m_watch;
    QUrl m_folder;
    std::optional<int> m_open;
    ParagraphMediaRowView m_row;
    QList<ParagraphBox> m_boxes;
    bool m_clearShown = false;
};

} // namespace pelmora
