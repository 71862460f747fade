#pragma once

#include "ui/compose/rich_text.h"

#include <QColor>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QSyntaxHighlighter>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Draws the links, hashtags and mentions of an editor's text in their colours, and its emoji with the
/// emoji font, as the person types. Bind `textDocument` to a TextArea's `textDocument` and `composing` to
/// its `inputMethodComposing`.
///
/// Only the drawing changes: the formats are the highlighter's own, laid over the text, so the document's
/// text, its undo history and the cursor are never touched. Each line is highlighted on its own (no entity
/// crosses a line break), so a keystroke redoes the line it falls in.
class EntityHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(bool composing READ composing WRITE setComposing NOTIFY composingChanged)
    Q_PROPERTY(QColor infoColor READ infoColor WRITE setInfoColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY colorsChanged)
    Q_PROPERTY(QString emojiFontFamily READ emojiFontFamily WRITE setEmojiFontFamily NOTIFY emojiFontFamilyChanged)

public:
    explicit EntityHighlighter(QObject* parent = nullptr);

    QQuickTextDocument* textDocument() const { return m_textDocument; }
    /// Highlights the editor's document; none stops highlighting.
    void setTextDocument(QQuickTextDocument* document);

    /// While an input method composes, the text is drawn the ordinary way, without any format of ours, so
    /// that the composition is not disturbed; every change redraws the whole text.
    bool composing() const { return m_composing; }
    void setComposing(bool composing);

    QColor infoColor() const { return m_colors.info; }
    void setInfoColor(const QColor& color);
    QColor accentColor() const { return m_colors.accent; }
    void setAccentColor(const QColor& color);

    QString emojiFontFamily() const { return m_emojiFontFamily; }
    void setEmojiFontFamily(const QString& family);

Q_SIGNALS:
    void textDocumentChanged();
    void composingChanged();
    void colorsChanged();
    void emojiFontFamilyChanged();

protected:
    void highlightBlock(const QString& text) override;

private:
    void rebuildFormats();

    QPointer<QQuickTextDocument> m_textDocument;
    bool m_composing = false;
    HighlightColors m_colors;
    QString m_emojiFontFamily;
    QTextCharFormat m_linkFormat;
    QTextCharFormat m_hashtagFormat;
    QTextCharFormat m_mentionFormat;
    QTextCharFormat m_emojiFormat;
};

} // namespace pelmora
