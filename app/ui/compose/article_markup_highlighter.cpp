/*
 * Colours and styles the markup in an article field while leaving its characters as they are. Each
 * setter ignores an unchanged value, otherwise stores it and has the attached document painted
 * again. Qt then calls highlightBlock() for each line, which asks articleMarkupPieces() for the
 * styled ranges and applies one format to each.
 */
#include "article_markup_highlighter.h"

#include "state/composer/article_markup.h"

#include <QTextCharFormat>
#include <QTextDocument>

namespace pelmora {

ArticleMarkupHighlighter::ArticleMarkupHighlighter(QObject* parent)
    : QSyntaxHighlighter(parent)
{ }

void ArticleMarkupHighlighter::setTextDocument(QQuickTextDocument* document)
{
    if (m_textDocument == document)
        return;
    m_textDocument = document;
    // A null document detaches the highlighter from the one it painted before.
    setDocument(document ? document->textDocument() : nullptr);
    Q_EMIT changed();
}

void ArticleMarkupHighlighter::repaint()
{
    // Properties may be set before a document is attached; the values are kept and used once there
    // is one.
    if (document())
        rehighlight();
    Q_EMIT changed();
}

void ArticleMarkupHighlighter::setPlain(bool plain)
{
    if (m_plain == plain)
        return;
    m_plain = plain;
    repaint();
}

void ArticleMarkupHighlighter::setComposing(bool composing)
{
    if (m_composing == composing)
        return;
    m_composing = composing;
    repaint();
}

void ArticleMarkupHighlighter::setFaintColor(const QColor& color)
{
    if (m_faint == color)
        return;
    m_faint = color;
    repaint();
}

void ArticleMarkupHighlighter::setLinkColor(const QColor& color)
{
    if (m_link == color)
        return;
    m_link = color;
    repaint();
}

void ArticleMarkupHighlighter::setCodeColor(const QColor& color)
{
    if (m_code == color)
        return;
    m_code = color;
    repaint();
}

void ArticleMarkupHighlighter::setCodeFontFamily(const QString& family)
{
    if (m_codeFamily == family)
        return;
    m_codeFamily = family;
    repaint();
}

void ArticleMarkupHighlighter::highlightBlock(const QString& text)
{
    // Qt starts each pass with no formats, so returning early also takes away the styling of an
    // earlier pass.
    if (m_plain || m_composing)
        return;
    using Style = ArticleMarkupPiece::Style;
    // The size is -1 when the font is set in pixels; the scaled sizes below are then left out. At
    // 20 points a link tail gets 17 and code 18.4.
    const qreal size = document() ? document()->defaultFont().pointSizeF() : -1;
    // Each line is parsed alone and no block state is carried over, so a mark cannot span two
    // lines.
    for (const ArticleMarkupPiece& piece : articleMarkupPieces(text)) {
        QTextCharFormat format;
        switch (piece.style) {
        case Style::marker:
            format.setForeground(m_faint);
            format.setFontWeight(QFont::Normal);
            format.setFontItalic(false);
            break;
        case Style::linkTail:
            format.setForeground(m_faint);
            if (size > 0)
                format.setFontPointSize(size * 0.85);
            break;
        case Style::italic:
            format.setFontItalic(true);
            break;
        case Style::bold:
            format.setFontWeight(QFont::Bold);
            break;
        case Style::boldItalic:
            format.setFontWeight(QFont::Bold);
            format.setFontItalic(true);
            break;
        case Style::linkText:
            format.setForeground(m_link);
            format.setFontUnderline(true);
            format.setUnderlineColor(m_link);
            break;
        case Style::code:
            format.setForeground(m_code);
            if (!m_codeFamily.isEmpty())
                format.setFontFamilies({ m_codeFamily });
            if (size > 0)
                format.setFontPointSize(size * 0.92);
            break;
        }
        setFormat(piece.start, piece.length, format);
    }
}

} // namespace pelmora

#include "moc_article_markup_highlighter.cpp"
