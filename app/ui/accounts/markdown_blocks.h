#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace pelmora {

/// How inline code looks in the rich text of a block (the rest of the styling is the view's).
struct MarkdownInlineStyle {
    QString codeFamily = QStringLiteral("monospace");
    QString codeColor = QStringLiteral("#000000");
    QString codeBackground = QStringLiteral("#eeeeee");
    QString linkColor = QStringLiteral("#0000ee");
    double codePixelSize = 12.5;

    friend bool operator==(const MarkdownInlineStyle&, const MarkdownInlineStyle&) = default;
};

/// One block of a Markdown text as the view lays it out. Inline content is a Qt rich-text string in which
/// every text of the source is escaped.
struct MarkdownBlock {
    enum class Kind { heading, paragraph, listItem, code, quote, table, rule };
    Kind kind = Kind::paragraph;
    /// Heading level (1 to 6).
    int level = 0;
    /// Nesting of lists around the block: 1 for an item of a top-level list, 0 outside lists.
    int depth = 0;
    /// A list item's marker: "•" or "3.".
    QString marker;
    /// Rich text of headings, paragraphs, list items and quotes.
    QString html;
    /// A code block's text as written.
    QString code;
    /// A table's cells as rich text, row by row; the first headRows rows are its head.
    QList<QStringList> rows;
    int headRows = 0;

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

/// The blocks of a Markdown text (CommonMark with tables and strikethrough; raw HTML is shown as text).
QList<MarkdownBlock> markdownBlocks(const QString& markdown, const MarkdownInlineStyle& style = {});

/// A block as a map for QML: kind (its name), level, depth, marker, html, code, rows, headRows.
QVariantMap markdownBlockMap(const MarkdownBlock& block);

} // namespace pelmora
