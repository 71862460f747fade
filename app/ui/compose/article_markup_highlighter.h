#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Paints an article block's field as the person types: the marks' inner text bold, italic or as code, link
/// texts in the link colour, every marker faint (see `articleMarkupPieces`). Nothing is hidden or removed,
/// so the caret moves over the markers as over any character. A code block's field, and a field while an
/// input method composes, are painted plainly.
class ArticleMarkupHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY changed)
    Q_PROPERTY(bool plain READ plain WRITE setPlain NOTIFY changed)
    Q_PROPERTY(bool composing READ composing WRITE setComposing NOTIFY changed)
    Q_PROPERTY(QColor faintColor MEMBER m_faint WRITE setFaintColor NOTIFY changed)
    Q_PROPERTY(QColor linkColor MEMBER m_link WRITE setLinkColor NOTIFY changed)
    Q_PROPERTY(QColor codeColor MEMBER m_code WRITE setCodeColor NOTIFY changed)
    Q_PROPERTY(QString codeFontFamily MEMBER m_codeFamily WRITE setCodeFontFamily NOTIFY changed)

public:
    explicit ArticleMarkupHighlighter(QObject* parent = nullptr);

    QQuickTextDocument* textDocument() const { return m_textDocument; }
    void setTextDocument(QQuickTextDocument* document);
    bool plain() const { return m_plain; }
    void setPlain(bool plain);
    bool composing() const { return m_composing; }
    void setComposing(bool composing);
    void setFaintColor(const QColor& color);
    void setLinkColor(const QColor& color);
    void setCodeColor(const QColor& color);
    void setCodeFontFamily(const QString& family);

Q_SIGNALS:
    void changed();

protected:
    void highlightBlock(const QString& text) override;

private:
    void repaint();

    QPointer<QQuickTextDocument> m_textDocument;
    bool m_plain = false;
    bool m_composing = false;
    QColor m_faint;
    QColor m_link;
    QColor m_code;
    QString m_codeFamily;
};

} // namespace pelmora
