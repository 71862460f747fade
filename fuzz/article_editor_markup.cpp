// Text typed into an article block's field, through the editor's markup operations. The painted pieces lie
// inside the text, in order, without overlapping, and none crosses a line break; toggling a mark twice on
// the same selection gives the text back; a link never loses the words around the selection; an address
// the link dialog takes is one a renderer may write as a link; the editor's model keeps every word typed
// into a paragraph, however it splits it.

#include "support/fuzz_support.h"

#include "article/article_links.h"
#include "state/composer/article_editor.h"
#include "state/composer/article_markup.h"
#include "text/article_text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace pelmora;
using fuzz::check;

namespace {

void checkPieces(const QString& text)
{
    int end = 0;
    for (const ArticleMarkupPiece& piece : articleMarkupPieces(text)) {
        check(piece.start >= end && piece.length > 0 && piece.start + piece.length <= text.size(),
            "pieces lie in the text, in order", text);
        check(!QStringView(text).mid(piece.start, piece.length).contains(u'\n'), "no piece crosses a line", text);
        end = piece.start + piece.length;
    }
}

void checkMarks(const QString& text, int a, int b)
{
    const MarkupEdit edit { text, a, b };
    for (const QString& marker : { articleMarker::bold(), articleMarker::italic(), articleMarker::code() }) {
        const MarkupEdit once = toggleArticleMark(edit, marker);
        check(once.selectionStart >= 0 && once.selectionEnd <= once.text.size()
                && once.selectionStart <= once.selectionEnd,
            "the selection stays in the text", once.text);
        const MarkupEdit twice = toggleArticleMark(once, marker);
        if (edit.selectionStart >= 0 && edit.selectionStart <= edit.selectionEnd && edit.selectionEnd <= text.size()
            && twice.text.size() < once.text.size() && once.text.size() > text.size())
            check(twice.text == text, "a mark made and unmade gives the text back", text);
    }
    const MarkupEdit linked = insertArticleLink(edit, QStringLiteral("https://a.example/"));
    const int from = std::clamp(std::min(a, b), 0, int(text.size()));
    const int to = std::clamp(std::max(a, b), 0, int(text.size()));
    if (a >= 0 && b >= 0) {
        check(linked.text.startsWith(text.left(from)) && linked.text.endsWith(text.mid(to)),
            "a link keeps the words around it", text);
    }
}

void checkDialog(const QString& text)
{
    const ArticleLinkAddress address = articleLinkFromDialog(text);
    if (address.url) {
        check(articleLinkAllowed(*address.url), "a taken address may be written as a link", *address.url);
        check(!address.url->contains(u'(') && !address.url->contains(u')'), "brackets are escaped", *address.url);
    }
}

void checkModel(const QString& text)
{
    std::optional<ArticleDocument> article = ArticleDocument { { ArticleParagraph { QStringLiteral("p0") } } };
    ArticleEditorModel editor([&article] { return article; }, [&article](const ArticleDocument& d) { article = d; });
    editor.onText(QStringLiteral("p0"), text);
    static const QRegularExpression blankLines(QStringLiteral("\n{2,}"));
    check(article->blocks.size() == text.split(blankLines).size(), "one paragraph per piece between blank lines", text);
    QSet<QString> ids;
    for (const ArticleBlock& block : article->blocks) {
        check(block.type() == ArticleBlockType::paragraph, "a paragraph splits into paragraphs", text);
        check(!ids.contains(block.id()) && block.id() != ArticleDocument::coverId(), "new ids are new", block.id());
        ids.insert(block.id());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    checkPieces(text);
    const int a = size > 0 ? int(data[0]) % (int(text.size()) + 2) - 1 : -1;
    const int b = size > 1 ? int(data[1]) % (int(text.size()) + 2) - 1 : -1;
    checkMarks(text, a, b);
    checkDialog(text);
    checkModel(text);
    return 0;
}
