/*
 * Turns article blocks into the marked-up text a person edits and back again, changes marks and
 * links in that text, and words the labels and hints shown around it. articleBlockMarkup and
 * articleBlockWithMarkup are the two directions of one round trip, and articleBlockConverted
 * chains them to change a block's kind under the same id. toggleArticleMark and insertArticleLink
 * see only text and a selection and return a new MarkupEdit, so the caller has to read the block
 * again from the result. Nothing is kept between calls except two compiled patterns.
 */
#include "state/composer/article_markup.h"

#include "article/article_links.h"
#include "state/composer/article_mode.h"
#include "text/article_text.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace pelmora {

namespace {

// The selection as [a, b), or the end of the text when it is not valid.
std::pair<int, int> selectionOf(const MarkupEdit& edit)
{
    const int length = int(edit.text.size());
    // One negative offset is enough to drop the whole selection; the caret then counts as standing
    // at the end, so a toolbar action appends.
    if (edit.selectionStart < 0 || edit.selectionEnd < 0)
        return { length, length };
    // A selection dragged backwards is put in order, and offsets past the end are pulled in: with
    // 5 characters, 9 to 3 becomes [3, 5). The callers slice the text with these numbers without
    // checking them again.
    const int a = std::clamp(std::min(edit.selectionStart, edit.selectionEnd), 0, length);
    const int b = std::clamp(std::max(edit.selectionStart, edit.selectionEnd), 0, length);
    return { a, b };
}

// A heading holds one line, so line breaks become spaces before the markup is read: the list text
// "a", "b" on two lines converts to the heading "a b".
ArticleSpans headingSpans(const QString& markup)
{
    QString line = markup;
    line.replace(u'\n', u' ');
    return articleInlineFromMarkup(line);
}

// Each line is one item, blank lines included, so the item count follows the line count of the
// field. Empty markup still gives one item, because split returns a single empty part.
QList<ArticleSpans> listItems(const QString& markup)
{
    QList<ArticleSpans> items;
    for (const QString& line : markup.split(u'\n'))
        items.append(articleInlineFromMarkup(line));
    return items;
}

// The reverse of listItems. A list without items gives empty text, which listItems reads back as
// one empty item.
QString listMarkup(const ArticleList& list)
{
    QStringList lines;
    for (const ArticleSpans& item : list.items)
        lines.append(composerInline(item));
    return lines.join(u'\n');
}

// The words of a label: white space collapsed, trimmed, at most 48 characters.
QString labelWords(const QString& text)
{
    QString words = text.simplified();
    // 47 characters plus the ellipsis make exactly 48; a text of 48 characters is left whole.
    if (words.size() > 48)
        words = words.left(47) + QStringLiteral("…");
    return words;
}

// A caption that is not blank wins, then the file name of the attachment with the same media id.
// An attachment without a file name is passed over, which leads to the general wording.
QString labelFile(const ArticleMediaRef& ref, const MediaList& media)
{
    if (ref.caption && !ref.caption->trimmed().isEmpty())
        return labelWords(*ref.caption);
    for (const MediaAttachment& attachment : media) {
        if (attachment.id == ref.mediaId && attachment.fileName)
            return *attachment.fileName;
    }
    return QStringLiteral("a file");
}

// An empty part leaves the bare name, so no label ends in a dangling colon.
QString labelled(const QString& name, const QString& part)
{
    return part.isEmpty() ? name : name + QStringLiteral(": ") + part;
}

QString counted(qsizetype n, const QString& one, const QString& many)
{
    return QString::number(n) + u' ' + (n == 1 ? one : many);
}

bool startsWithAny(const QString& text, std::initializer_list<QStringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
        [&text](QStringView prefix) { return text.startsWith(prefix, Qt::CaseInsensitive); });
}

// The scheme the text starts with ("javascript" of "javascript:x"), or none. "host:8080/x" has a port, not
// a scheme.
std::optional<QString> schemeOf(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(.?)"));
    const QRegularExpressionMatch match = scheme.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString next = match.captured(2);
    // mailto is exempt from the port test because a mailbox name may begin with a digit.
    if (!next.isEmpty() && next.front().isDigit() && !text.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        return std::nullopt;
    // Lower case lets the caller compare with plain literals, so "HTTPS:" is accepted like
    // "https:".
    return match.captured(1).toLower();
}

} // namespace

// The scan goes on behind each match, so the pieces come out in text order and never overlap.
// Marks do not nest: asterisks inside code or inside a link's text belong to that piece and get no
// style of their own.
QList<ArticleMarkupPiece> articleMarkupPieces(QStringView text)
{
    using Style = ArticleMarkupPiece::Style;
    // One pattern for the whole scan, compiled once: at each place the first alternative that matches wins.
    static const QRegularExpression tokens(QStringLiteral("(`[^`\\n]+`)"
                                                          "|(\\[[^\\]\\n]+\\]\\([^)\\s]+\\))"
                                                          "|(\\*\\*\\*[^*\\n]+\\*\\*\\*)"
                                                          "|(\\*\\*[^*\\n]+\\*\\*)"
                                                          "|((?<!\\*)\\*[^*\\n]+\\*(?!\\*))"));
    QList<ArticleMarkupPiece> pieces;
    for (QRegularExpressionMatchIterator it = tokens.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int start = int(match.capturedStart());
        const int length = int(match.capturedLength());
        const auto add = [&pieces](int at, int n, Style style) {
            if (n > 0)
                pieces.append({ at, n, style });
        };
        // Each alternative needs at least one character between its markers, so a captured length
        // above zero shows which one matched.
        if (match.capturedLength(1) > 0) {
            add(start, 1, Style::marker);
            add(start + 1, length - 2, Style::code);
            add(start + length - 1, 1, Style::marker);
        } else if (match.capturedLength(2) > 0) {
            // tail is counted from the start of the match. For "[ab](x)" at 0 it is 3: marker (0,
            // 1), link text (1, 2), link tail (3, 4).
            const int tail = int(text.mid(start, length).indexOf(u"]("));
            add(start, 1, Style::marker);
            add(start + 1, tail - 1, Style::linkText);
            add(start + tail, length - tail, Style::linkTail);
        } else {
            // n is the number of asterisks on each side. "**ab**" at 0 has n = 2 and gives marker
            // (0, 2), bold (2, 2), marker (4, 2).
            const int n = match.capturedLength(3) > 0 ? 3 : match.capturedLength(4) > 0 ? 2 : 1;
            const Style inner = n == 3 ? Style::boldItalic : n == 2 ? Style::bold : Style::italic;
            add(start, n, Style::marker);
            add(start + n, length - 2 * n, inner);
            add(start + length - n, n, Style::marker);
        }
    }
    return pieces;
}

// Tests for a marker just outside the selection first, then for one inside its ends, and wraps
// when neither is found. The returned selection covers the same words in each case, so a second
// toggle with the same marker can find and undo the first.
MarkupEdit toggleArticleMark(const MarkupEdit& edit, const QString& marker)
{
    const auto [a, b] = selectionOf(edit);
    const int d = int(marker.size());
    const QString before = edit.text.left(a);
    const QString selected = edit.text.mid(a, b - a);
    const QString after = edit.text.mid(b);

    // With "word" selected in "**word**", the asterisk next to it belongs to the bold pair, so
    // italic must wrap and give "***word***". In "***word***" the third asterisk is the italic
    // one, the flag stays false and the next test takes it away.
    const bool boldAroundItalic = marker == articleMarker::italic() && before.endsWith(QStringLiteral("**"))
        && after.startsWith(QStringLiteral("**")) && !before.endsWith(QStringLiteral("***"));
    // Removing the marker in front shifts both ends left by d: bold on "**word**" with 2 to 6
    // selected gives "word" with 0 to 4.
    if (!boldAroundItalic && before.endsWith(marker) && after.startsWith(marker))
        return { before.left(before.size() - d) + selected + after.mid(d), a - d, b - d };
    // The length test keeps the opening and closing marker from sharing characters: a selected "*"
    // starts and ends with "*" but is no pair.
    if (selected.size() >= 2 * d && selected.startsWith(marker) && selected.endsWith(marker)) {
        const QString inner = selected.mid(d, selected.size() - 2 * d);
        return { before + inner + after, a, a + int(inner.size()) };
    }
    const QString text = before + marker + selected + marker + after;
    // With nothing selected the caret lands between the two new markers, so typing goes on inside
    // the mark.
    if (a == b)
        return { text, a + d, a + d };
    return { text, a + d, b + d };
}

MarkupEdit insertArticleLink(const MarkupEdit& edit, const QString& url)
{
    // Without a valid selection both ends are the text's length and the address is appended.
    const auto [a, b] = selectionOf(edit);
    const QString selected = edit.text.mid(a, b - a);
    const QString inserted = (!selected.trimmed().isEmpty() && selected != url)
        ? QStringLiteral("[") + selected + QStringLiteral("](") + url + u')'
        : url;
    // Counted from the start of the replaced range: "see docs" with 4 to 8 selected and "/d"
    // becomes "see [docs](/d)", caret 4 + 10 = 14.
    const int caret = a + int(inserted.size());
    return { edit.text.left(a) + inserted + edit.text.mid(b), caret, caret };
}

// Blank text returns neither an address nor a problem, so a caller has to tell that case apart
// from a refusal.
ArticleLinkAddress articleLinkFromDialog(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    // Runs after trimming, so only white space and control characters inside the address are
    // refused.
    if (std::any_of(
            text.begin(), text.end(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }))
        return { std::nullopt, QStringLiteral("An address has no spaces in it.") };
    const bool relative = startsWithAny(text, { u"/", u"#", u"?", u"./", u"../" });
    if (!relative) {
        const std::optional<QString> scheme = schemeOf(text);
        // A text without a scheme is completed, other schemes are named in the refusal. The 7 is
        // the length of "mailto:", so that word alone is refused, and "https:example.com" is
        // refused for its missing "://".
        if (!scheme)
            text = QStringLiteral("https://") + text;
        else if (*scheme != u"http" && *scheme != u"https" && *scheme != u"mailto")
            return { std::nullopt,
                QStringLiteral("Links start with http://, https:// or mailto:. \"") + *scheme
                    + QStringLiteral(":\" addresses are not sent.") };
        else if (*scheme == u"mailto" ? text.size() <= 7 : !text.contains(QStringLiteral("://")))
            return { std::nullopt, QStringLiteral("Type the whole address, for example https://example.com.") };
    }
    // The link pattern ends an address at the first ")", so "/a(b)" has to become "/a%28b%29" to
    // stay whole.
    text.replace(u'(', QStringLiteral("%28"));
    text.replace(u')', QStringLiteral("%29"));
    // Comes last so that it judges the exact text returned, with the added scheme and the
    // written-out brackets.
    if (!articleLinkAllowed(text))
        return { std::nullopt, QStringLiteral("Links start with http://, https:// or mailto:.") };
    return { text, {} };
}

// These kinds must stay the same as those articleBlockMarkup gives text for; a new text kind needs
// a case in both, and in articleBlockWithMarkup.
bool isArticleTextBlock(const ArticleBlock& block)
{
    switch (block.type()) {
    case ArticleBlockType::paragraph:
    case ArticleBlockType::heading:
    case ArticleBlockType::quote:
    case ArticleBlockType::list:
    case ArticleBlockType::code:
        return true;
    default:
        return false;
    }
}

std::optional<QString> articleBlockMarkup(const ArticleBlock& block)
{
    if (const auto* p = block.as<ArticleParagraph>())
        return composerInline(p->spans);
    if (const auto* h = block.as<ArticleHeading>())
        return composerInline(h->spans);
    if (const auto* q = block.as<ArticleQuote>())
        return composerInline(q->spans);
    if (const auto* l = block.as<ArticleList>())
        return listMarkup(*l);
    // Code is handed over as it stands: asterisks and backquotes in it are characters, not marks.
    if (const auto* c = block.as<ArticleCode>())
        return c->code;
    return std::nullopt;
}

// A block is rebuilt from its old fields and the new spans, so any field added to one of these
// types has to be passed on here or an edit drops it.
ArticleBlock articleBlockWithMarkup(const ArticleBlock& block, const QString& markup)
{
    if (const auto* p = block.as<ArticleParagraph>())
        return ArticleParagraph { p->id, articleInlineFromMarkup(markup) };
    if (const auto* h = block.as<ArticleHeading>())
        return ArticleHeading { h->id, headingSpans(markup), h->level };
    if (const auto* q = block.as<ArticleQuote>())
        return ArticleQuote { q->id, articleInlineFromMarkup(markup), q->citation };
    if (const auto* l = block.as<ArticleList>()) {
        // Copying the whole list first keeps its numbering and other settings; only the items are
        // replaced.
        ArticleList list = *l;
        list.items = listItems(markup);
        return list;
    }
    if (const auto* c = block.as<ArticleCode>())
        return ArticleCode { c->id, markup, c->language };
    return block;
}

// The words travel as markup, so a bold word turned into code shows its asterisks, and code turned
// into a paragraph has its asterisks read as marks.
ArticleBlock articleBlockConverted(const ArticleBlock& block, ArticleBlockType target, bool ordered)
{
    // A block without markup, such as a divider, converts to an empty text block.
    const QString m = articleBlockMarkup(block).value_or(QString());
    const QString& id = block.id();
    switch (target) {
    case ArticleBlockType::heading: {
        const auto* h = block.as<ArticleHeading>();
        // A block that is already a heading keeps its level; any other starts at level 2.
        return ArticleHeading { id, headingSpans(m), h ? h->level : 2 };
    }
    case ArticleBlockType::quote: {
        const auto* q = block.as<ArticleQuote>();
        return ArticleQuote { id, articleInlineFromMarkup(m), q ? q->citation : std::nullopt };
    }
    case ArticleBlockType::list:
        return ArticleList { id, listItems(m), ordered, 1, QStringLiteral("-") };
    case ArticleBlockType::code:
        return ArticleCode { id, m, std::nullopt };
    // Any target without a case above, media kinds included, ends as a paragraph.
    default:
        return ArticleParagraph { id, articleInlineFromMarkup(m) };
    }
}

QString articleBlockName(ArticleBlockType type)
{
    switch (type) {
    case ArticleBlockType::paragraph:
        return QStringLiteral("Paragraph");
    case ArticleBlockType::heading:
        return QStringLiteral("Heading");
    case ArticleBlockType::image:
        return QStringLiteral("Photo");
    case ArticleBlockType::gallery:
        return QStringLiteral("Gallery");
    case ArticleBlockType::video:
        return QStringLiteral("Video");
    case ArticleBlockType::audio:
        return QStringLiteral("Sound");
    case ArticleBlockType::embed:
        return QStringLiteral("Embed");
    case ArticleBlockType::quote:
        return QStringLiteral("Quote");
    case ArticleBlockType::list:
        return QStringLiteral("List");
    case ArticleBlockType::code:
        return QStringLiteral("Code");
    case ArticleBlockType::divider:
        return QStringLiteral("Divider");
    case ArticleBlockType::unknown:
        break;
    }
    return QStringLiteral("Unknown block");
}

// The tests run in order and the first that fits decides: a block with text of its own is named by
// its words before its type is looked at.
QString articleBlockLabel(const ArticleBlock& block, const MediaList& media)
{
    const QString name = articleBlockName(block.type());
    if (block.text())
        return labelled(name, labelWords(*block.text()));
    if (const auto* l = block.as<ArticleList>())
        return labelled(l->ordered ? QStringLiteral("Numbered list") : name,
            counted(l->items.size(), QStringLiteral("item"), QStringLiteral("items")));
    if (const auto* c = block.as<ArticleCode>())
        return labelled(name, c->language.value_or(QString()));
    if (const auto* g = block.as<ArticleGallery>())
        return labelled(name, counted(g->items.size(), QStringLiteral("photo"), QStringLiteral("photos")));
    if (const auto* e = block.as<ArticleEmbed>()) {
        if (e->url.isEmpty())
            return name;
        // Strict parsing rejects a malformed address; the host is then empty and the label shows
        // the address as it was entered.
        const QUrl url(e->url, QUrl::StrictMode);
        QString host = url.isValid() ? url.host() : QString();
        if (host.isEmpty())
            return labelled(name, e->url);
        if (const qsizetype www = host.indexOf(QStringLiteral("www.")); www >= 0)
            host.remove(www, 4);
        return labelled(name, host);
    }
    if (block.type() == ArticleBlockType::unknown)
        return QStringLiteral("A block from a newer PELMORA");
    // Galleries were answered above with a count, so this names a remaining media block by its
    // first reference.
    const QList<ArticleMediaRef> refs = block.mediaRefs();
    if (!refs.isEmpty())
        return labelled(name, labelFile(refs.front(), media));
    return name;
}

// Walks the article and not the set, which gives a stable order and drops ids whose block has
// since been removed.
QStringList articleExcludedList(const std::set<QString>& excluded, const ArticleDocument& article)
{
    QStringList list;
    if (article.cover && excluded.contains(ArticleDocument::coverId()))
        list.append(ArticleDocument::coverId());
    for (const ArticleBlock& block : article.blocks) {
        // The list check keeps an id from being stored twice, even if two blocks carry it.
        if (excluded.contains(block.id()) && !list.contains(block.id()))
            list.append(block.id());
    }
    return list;
}

// The title "Été à Paris" with an empty field gives the suggestion "ete-a-paris" and the line
// "Empty: made from the title (ete-a-paris)".
ArticleSlugHelp articleSlugHelp(const QString& title, const QString& slugText)
{
    ArticleSlugHelp help;
    help.suggestion = slugFromTitle(title);
    help.hint = help.suggestion.isEmpty() ? QStringLiteral("made from the title") : help.suggestion;
    // Once the field holds text, the suggestion and hint are still filled, but the help line stays
    // empty and the button is not offered. White space alone counts as empty.
    if (!slugText.trimmed().isEmpty())
        return help;
    help.helpLine = QStringLiteral("Empty: made from the title");
    if (!help.suggestion.isEmpty())
        help.helpLine += QStringLiteral(" (") + help.suggestion + u')';
    help.canUseSuggestion = !help.suggestion.isEmpty();
    return help;
}

} // namespace pelmora
