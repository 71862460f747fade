#pragma once

#include "model/article_document.h"
#include "model/media_attachment.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace pelmora {

/// The text of one block's field with its selection, as the field reports it: offsets in UTF-16 code
/// units, start at or before end once normalised; a negative offset stands for no selection.
struct MarkupEdit {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;

    friend bool operator==(const MarkupEdit&, const MarkupEdit&) = default;
};

/// The inline markers a person toggles in a text block: bold, italic and inline code.
namespace articleMarker {
inline QString bold()
{
    return QStringLiteral("**");
}
inline QString italic()
{
    return QStringLiteral("*");
}
inline QString code()
{
    return QStringLiteral("`");
}
} // namespace articleMarker

/// One painted piece of a field's markup: offsets in UTF-16 code units of the text painted.
struct ArticleMarkupPiece {
    enum class Style { marker, italic, bold, boldItalic, linkText, linkTail, code };
    int start = 0;
    int length = 0;
    Style style = Style::marker;

    friend bool operator==(const ArticleMarkupPiece&, const ArticleMarkupPiece&) = default;
};

/// The styled pieces of a text as the field paints it: code between backquotes, "[text](address)" links
/// and one, two or three asterisks on each side, tried in that order at each place, never across a line
/// break. The markers stay in the text (painted faint), so offsets are the text's own; text outside the
/// pieces keeps the field's style.
QList<ArticleMarkupPiece> articleMarkupPieces(QStringView text);

/// Wraps the selection in the marker, or unwraps it when the marker already stands around or inside it.
/// Around a word that is bold ("**word**"), italic adds a third asterisk instead of reading the bold's
/// inner asterisks as its own. Without a valid selection it acts at the end of the text.
MarkupEdit toggleArticleMark(const MarkupEdit& edit, const QString& marker);

/// "[selection](url)" in place of the selection, or the bare address when the selection is blank or is the
/// address; the caret goes after what was inserted.
MarkupEdit insertArticleLink(const MarkupEdit& edit, const QString& url);

/// What the link dialog makes of the typed text.
struct ArticleLinkAddress {
    /// The address to link, when the text gives one.
    std::optional<QString> url;
    /// Why the text was refused; empty when it was accepted or blank.
    QString problem;
};

/// The address of the link dialog's text: trimmed; an address of http, https or mailto, or a relative
/// one (starting with "/", "#", "?", "./" or "../"), as typed; a host without a scheme gets "https://"
/// in front; any other scheme, and an address with white space inside, is refused with a reason.
/// Brackets are written as %28 and %29 so that the link markup stays one link.
ArticleLinkAddress articleLinkFromDialog(const QString& typed);

/// The markup text of a text block (paragraph, heading, quote, list, code), none for any other block.
std::optional<QString> articleBlockMarkup(const ArticleBlock& block);

/// The block with its text read from markup, its id and other fields kept; other blocks come back as they are.
ArticleBlock articleBlockWithMarkup(const ArticleBlock& block, const QString& markup);

/// Whether the block has a markup form.
bool isArticleTextBlock(const ArticleBlock& block);

/// A block of the target type holding the block's words, with the same id; `ordered` matters for lists.
ArticleBlock articleBlockConverted(const ArticleBlock& block, ArticleBlockType target, bool ordered = false);

/// The name of a kind of block ("Paragraph", "Photo", "Unknown block", ...).
QString articleBlockName(ArticleBlockType type);

/// A one-line label of the block: its name, then ": " and its words, item count, file or host.
QString articleBlockLabel(const ArticleBlock& block, const MediaList& media);

/// The blocks a target leaves out, as stored: "cover" first when it is in the set and the article has a
/// cover, then the ids of the article's blocks that are in the set, in block order.
QStringList articleExcludedList(const std::set<QString>& excluded, const ArticleDocument& article);

/// What the address-ending field shows for a title and the field's text.
struct ArticleSlugHelp {
    /// The slug made from the title; empty when the title gives none.
    QString suggestion;
    /// The line under the field; empty once the field holds text.
    QString helpLine;
    /// The hint shown while the field is empty.
    QString hint;
    /// Whether the button that puts the suggestion into the field is offered.
    bool canUseSuggestion = false;
};

ArticleSlugHelp articleSlugHelp(const QString& title, const QString& slugText);

} // namespace pelmora
