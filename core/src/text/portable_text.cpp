/*
 * Turns Markdown into a JSON array of Portable Text blocks in two layers. BlockParser goes through
 * the lines, tells fences, lists, breaks, headings, quotes and images apart, and holds back an
 * open paragraph or list item until something ends it. The held text then goes through a new
 * InlineParser, which cuts it into marked spans and collects link definitions. Keys tie the result
 * together: a block's key comes from a running counter, and the keys of its spans and links are
 * built on it. Blocks must therefore be emitted in document order, with pending text flushed
 * before a new block takes its key.
 */
#include "text/portable_text.h"

#include "text/url_detector.h"
#include "text/white_space.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>
#include <unordered_map>

namespace pelmora {
namespace {

// The line patterns expect a line whose trailing white space is gone, and most of them must match
// up to its end. A fence line may hold no further backtick after its marker, so "```a```" on one
// line is not a fence but inline code.
struct LinePatterns {
    // JavaScript: /^ {0,3}(`{3,}|~{3,})\s*([^`\s]*)[^`]*$/
    QRegularExpression fence = jsPattern(QStringLiteral("^ {0,3}(`{3,}|~{3,})[{ws}]*([^`{ws}]*)[^`]*\\z"));
    // /^([ \t]*)([-*+]|(\d{1,9})[.)])(?:[ \t]+(.*)|$)/ — group 4 is taken to the end of the line (below)
    QRegularExpression listItem
        = jsPattern(QStringLiteral("^([ \\t]*)([-*+]|([0-9]{1,9})[.)])(?:[ \\t]+({dot}*)|\\z)"));
    // The back reference demands three or more of the same character: "- - -" is a break, "-*-" is
    // not.
    QRegularExpression thematicBreak = jsPattern(QStringLiteral("^ {0,3}([-*_])(?:[ \\t]*\\1){2,}[ \\t]*\\z"));
    // The lazy text group leaves closing hashes to the group after it, so "## Title ##" gives
    // "Title". "#tag" is no heading, since a blank must follow the hashes.
    QRegularExpression heading
        = jsPattern(QStringLiteral("^ {0,3}(#{1,6})(?:[ \\t]+({dot}*?))?(?:[ \\t]+#+)?[ \\t]*\\z"));
    QRegularExpression quote = jsPattern(QStringLiteral("^ {0,3}>[ ]?({dot}*)\\z"));
    // Only an image that fills its whole line matches; one inside a sentence is read as a link by
    // InlineParser.
    QRegularExpression image = jsPattern(QStringLiteral(
        "^ {0,3}!\\[([^\\]]*)\\]\\([{ws}]*<?((?:https?://|/)[^{ws}>)]+)>?(?:[{ws}]+(?:\"[^\"]*\"|'[^']*'))?[{ws}]*"
        "\\)[{ws}]*\\z"));
    QRegularExpression quoteBreak = QRegularExpression(QStringLiteral("\\n[ \\t]*\\n+"));
    // /<((?:https?:\/\/|mailto:)[^\s<>]+)>/ at the parser's position
    QRegularExpression angleLink = jsPattern(QStringLiteral("<((?:https?://|mailto:)[^{ws}<>]+)>"));
};

const LinePatterns& patterns()
{
    // Compiled once on first use and then only read.
    static const LinePatterns shared;
    return shared;
}

// The characters a backslash can escape.
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Single code units, as the Unicode-mode classes [\p{P}\p{S}] and [\p{L}\p{N}] test them.
bool isPunctuation(QChar c)
{
    // Half of a surrogate pair is neither, so an emoji beside a marker counts as an ordinary
    // character.
    return c.isPunct() || c.isSymbol();
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

// A piece of text with its marks in nesting order, outermost first; spans() compares that order
// when it joins neighbours.
struct Segment {
    QString text;
    QStringList marks;
};

// Positions in the text that was read: labelEnd is the index of the closing bracket, end the index
// just past the closing parenthesis. The target is still unchecked.
struct ReadLink {
    qsizetype labelStart = 0;
    qsizetype labelEnd = 0;
    QString target;
    qsizetype end = 0;
};

// Gives `start` itself when no `c` stands there.
qsizetype runEnd(QStringView text, qsizetype start, QChar c)
{
    qsizetype end = start;
    while (end < text.size() && text[end] == c)
        ++end;
    return end;
}

// After a run of backticks at `start`: the start of the next run of exactly the same length, or -1.
qsizetype closingBackticks(QStringView text, qsizetype start, qsizetype* openEnd)
{
    const qsizetype end = runEnd(text, start, u'`');
    *openEnd = end;
    // Runs of another length are passed over whole. In "`` a ` b ``" the opener has length 2, the
    // single backtick at 5 is skipped and the result is 9. openEnd is set even when nothing
    // closes, so callers can step over the opener.
    const qsizetype n = end - start;
    for (qsizetype i = end; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        const qsizetype e = runEnd(text, i, u'`');
        if (e - i == n)
            return i;
        i = e;
    }
    return -1;
}

// Reads "[label](target "title")" from the bracket at `open` and gives nothing when any part is
// missing. CloserSearch uses it too, to jump over links, so both passes agree on where a link
// ends.
std::optional<ReadLink> readLink(QStringView text, qsizetype open)
{
    qsizetype i = open + 1;
    int depth = 1;
    qsizetype close = -1;
    while (i < text.size()) {
        const QChar c = text[i];
        // An escaped bracket does not count. The step may go past the end, which ends the loop
        // without a closing bracket.
        if (c == u'\\') {
            i += 2;
        } else if (c == u'`') {
            qsizetype openEnd = 0;
            const qsizetype closing = closingBackticks(text, i, &openEnd);
            // Jumps behind the closing run, which is as long as the opening one, so a bracket
            // inside code does not change the depth.
            i = closing < 0 ? openEnd : closing + (openEnd - i);
        } else if (c == u'[') {
            ++depth;
            ++i;
        } else if (c == u']') {
            if (--depth == 0) {
                close = i;
                break;
            }
            ++i;
        } else {
            ++i;
        }
    }
    // The parenthesis must follow the bracket directly; "[a] (b)" stays text.
    if (close < 0 || close + 1 >= text.size() || text[close + 1] != u'(')
        return std::nullopt;
    qsizetype p = close + 2;
    const auto skipBlanks = [&] {
        while (p < text.size() && (text[p] == u' ' || text[p] == u'\t'))
            ++p;
    };
    skipBlanks();
    ReadLink link { open + 1, close, QString(), 0 };
    if (p < text.size() && text[p] == u'<') {
        const qsizetype gt = text.indexOf(u'>', p + 1);
        if (gt < 0)
            return std::nullopt;
        // The form in angle brackets may hold blanks and unbalanced parentheses, but no line feed.
        const QStringView inside = text.mid(p + 1, gt - p - 1);
        if (inside.contains(u'\n'))
            return std::nullopt;
        link.target = inside.toString();
        p = gt + 1;
    } else {
        const qsizetype start = p;
        int parens = 0;
        // Parentheses may nest in a bare target. For "[x](/a_(b))" the inner pair raises the count
        // to 1 and lowers it to 0, and the next ")" finds 0 and stops, leaving "/a_(b)".
        while (p < text.size() && !isWhiteSpace(text[p].unicode())) {
            if (text[p] == u'(')
                ++parens;
            else if (text[p] == u')' && parens-- == 0)
                break;
            ++p;
        }
        link.target = text.mid(start, p - start).toString();
    }
    skipBlanks();
    // A title is checked for its closing character and then dropped; no block carries it.
    if (p < text.size() && (text[p] == u'"' || text[p] == u'\'' || text[p] == u'(')) {
        const QChar closer = text[p] == u'(' ? QChar(u')') : text[p];
        const qsizetype end = text.indexOf(closer, p + 1);
        if (end < 0)
            return std::nullopt;
        p = end + 1;
        skipBlanks();
    }
    if (p >= text.size() || text[p] != u')')
        return std::nullopt;
    link.end = p + 1;
    return link;
}

// Decides which targets become links: a path that starts with a single slash, http or https with a
// host, and mailto with an "@" in its path. The trimmed text is returned as written, not in QUrl's
// normalized form.
std::optional<QString> safeTarget(const QString& target)
{
    const QString trimmed = trimmedText(target);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Two slashes start a host name rather than a path on the same site, so that form is refused.
    if (trimmed.startsWith(u'/'))
        return trimmed.startsWith(QStringLiteral("//")) ? std::nullopt : std::optional<QString>(trimmed);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return trimmed;
    if (scheme == u"mailto" && url.path().contains(u'@'))
        return trimmed;
    return std::nullopt;
}

// One block's inline parse: its segments, link definitions and the key of each target.
class InlineParser {
public:
    explicit InlineParser(QString blockKey)
        : m_blockKey(std::move(blockKey))
    { }

    // Appends the segments of `text` in order. Emphasis and links call it again with the inner
    // text and one more mark, and every level writes to the same segment list. Indices, autolinks
    // and the closer search belong to one call, because the inner text is a copy that counts from
    // 0. `insideLink` stays set all the way down, so a label never gets a second link.
    void parse(const QString& text, const QStringList& marks, bool insideLink)
    {
        CloserSearch closers(text);
        QList<UrlMatch> autolinks;
        if (!insideLink) {
            for (const UrlMatch& link : UrlDetector::find(text)) {
                // Addresses written without a scheme stay plain text.
                if (link.hasScheme)
                    autolinks.append(link);
            }
        }
        QString buffer;
        qsizetype i = 0;
        // The order of the tests decides who owns a character: escapes come first so "\*" opens
        // nothing, code comes before addresses so an address in backticks stays code, and
        // addresses come before emphasis so their underscores are not read as markers. Whatever no
        // test takes is gathered in `buffer`.
        while (i < text.size()) {
            const QChar c = text[i];
            // 1. escapes
            if (c == u'\\' && i + 1 < text.size() && (isAsciiPunctuation(text[i + 1]) || text[i + 1] == u'\n')) {
                // An escaped line feed loses its backslash and stays a line feed.
                buffer += text[i + 1];
                i += 2;
                continue;
            }
            // 2. code spans
            if (c == u'`') {
                i = readCodeSpan(text, i, marks, buffer);
                continue;
            }
            // 3. addresses written with a scheme, 4. <https://…> and <mailto:…>
            if (!insideLink) {
                if (const std::optional<qsizetype> next = readAddress(text, i, marks, autolinks, buffer)) {
                    i = *next;
                    continue;
                }
            }
            // 5. links, also written as images inside a sentence
            if (c == u'[' || (c == u'!' && i + 1 < text.size() && text[i + 1] == u'[')) {
                if (const std::optional<qsizetype> next = readLinkAt(text, i, marks, insideLink, buffer)) {
                    i = *next;
                    continue;
                }
            }
            // 6. emphasis and strike-through
            if (c == u'*' || c == u'_' || c == u'~') {
                i = readEmphasis(text, i, marks, insideLink, closers, buffer);
                continue;
            }
            buffer += c;
            ++i;
        }
        flush(buffer, marks);
    }

    // To be called after parse(). Keys are numbered after joining, so they run without gaps: block
    // "k3" has "k3s0", "k3s1" and so on.
    Json spans() const
    {
        // Empty segments go; neighbours with the same marks in the same order become one span.
        QList<Segment> merged;
        for (const Segment& segment : m_segments) {
            if (segment.text.isEmpty())
                continue;
            if (!merged.isEmpty() && merged.back().marks == segment.marks)
                merged.back().text += segment.text;
            else
                merged.append(segment);
        }
        Json children = Json::array();
        for (qsizetype i = 0; i < merged.size(); ++i) {
            Json span = Json::object();
            span["_type"] = "span";
            span["_key"] = QString(m_blockKey + u's' + QString::number(i));
            span["text"] = merged[i].text;
            Json marks = Json::array();
            for (const QString& mark : merged[i].marks)
                marks.push_back(mark);
            span["marks"] = marks;
            children.push_back(span);
        }
        return children;
    }

    const Json& markDefs() const { return m_markDefs; }

private:
    // Takes the list by value, so the caller's marks stay as they are for the text that follows. A
    // mark already present is not added twice, as with strong inside strong.
    static QStringList withMark(QStringList marks, const QString& mark)
    {
        if (!marks.contains(mark))
            marks.append(mark);
        return marks;
    }

    // Gives the key of the definition for this target and creates it on first use. Two links to
    // one target in a block share a definition; in block "k3" the first target gets "k3m0", the
    // next different one "k3m1".
    QString linkMark(const QString& target)
    {
        for (const auto& [known, key] : m_linkKeys) {
            if (known == target)
                return key;
        }
        const QString key = m_blockKey + u'm' + QString::number(m_linkKeys.size());
        m_linkKeys.append({ target, key });
        Json def = Json::object();
        def["_type"] = "link";
        def["_key"] = key;
        def["href"] = target;
        m_markDefs.push_back(def);
        return key;
    }

    // What stands beside a run of markers; the edge of the text counts as white space.
    enum class Beside { space, punctuation, other };

    static Beside besideAt(QStringView text, qsizetype index)
    {
        if (index < 0 || index >= text.size() || isWhiteSpace(text[index].unicode()))
            return Beside::space;
        return isPunctuation(text[index]) ? Beside::punctuation : Beside::other;
    }

    // CommonMark's flanking rule. A run that touches a word on its inner side flanks it; one that
    // touches punctuation does so only with white space or punctuation on its outer side. The
    // asterisk in "2 * 3" therefore flanks neither way, and the run in "a**(b)" cannot open.
    static bool flanks(QStringView text, qsizetype start, qsizetype end, bool left)
    {
        const Beside before = besideAt(text, start - 1);
        const Beside after = besideAt(text, end);
        const auto space = [](Beside side) { return side == Beside::space; };
        const auto punct = [](Beside side) { return side == Beside::punctuation; };
        if (left)
            return !space(after) && (!punct(after) || space(before) || punct(before));
        return !space(before) && (!punct(before) || space(after) || punct(after));
    }

    // An underscore right after a letter or digit cannot open, which leaves snake_case names
    // alone; canClose has the mirrored rule.
    static bool canOpen(QStringView text, qsizetype start, qsizetype end, QChar c)
    {
        return flanks(text, start, end, true) && (c != u'_' || start == 0 || !isWordCharacter(text[start - 1]));
    }

    static bool canClose(QStringView text, qsizetype start, qsizetype end, QChar c)
    {
        return flanks(text, start, end, false) && (c != u'_' || end >= text.size() || !isWordCharacter(text[end]));
    }

    // Finds closers for openers of one text. A search depends only on where it starts, the count and the
    // character, so results are kept; and no search can succeed past the last run that can close at all,
    // which keeps long texts full of unclosed markers from costing more than a scan.
    class CloserSearch {
    public:
        explicit CloserSearch(QStringView text)
            : m_text(text)
        {
            // Notes where the last run that can close begins, for each character, once for runs of
            // any length and once for runs of two or more. Escapes, code and links are ignored
            // here, since the result only limits the search.
            for (qsizetype i = 0; i < text.size();) {
                const QChar c = text[i];
                const int slot = slotOf(c);
                if (slot < 0) {
                    ++i;
                    continue;
                }
                const qsizetype e = runEnd(text, i, c);
                if (canClose(text, i, e, c)) {
                    m_lastClosing[slot][0] = i;
                    if (e - i >= 2)
                        m_lastClosing[slot][1] = i;
                }
                i = e;
            }
        }

        // Gives the start of the run that closes an opener whose content begins at `p`, or -1. `n`
        // is the number of marker characters needed.
        qsizetype find(qsizetype p, qsizetype n, QChar c)
        {
            const int slot = slotOf(c);
            if (slot < 0 || m_lastClosing[slot][n >= 2 ? 1 : 0] <= p)
                return -1;
            // The slot takes 0 to 2 and the count adds 4, so eight values per position keep the
            // keys apart: position 5, two underscores gives 5 * 8 + 4 + 1 = 45.
            const qint64 key = qint64(p) * 8 + (n >= 2 ? 4 : 0) + slot;
            if (const auto it = m_known.find(key); it != m_known.end())
                return it->second;
            m_known[key] = -1; // a search that reaches itself again finds nothing there
            const qsizetype found = search(p, n, c);
            m_known[key] = found;
            return found;
        }

    private:
        static int slotOf(QChar c) { return c == u'*' ? 0 : c == u'_' ? 1 : c == u'~' ? 2 : -1; }

        // Walks on from `p` and steps over escapes, code, links and complete inner emphasis, so
        // that a marker belonging to one of them does not close the outer one.
        qsizetype search(qsizetype p, qsizetype n, QChar c)
        {
            const QStringView text = m_text;
            qsizetype i = p;
            while (i < text.size()) {
                const QChar ch = text[i];
                if (ch == u'\\') {
                    i += 2;
                } else if (ch == u'`') {
                    qsizetype openEnd = 0;
                    const qsizetype closing = closingBackticks(text, i, &openEnd);
                    i = closing < 0 ? openEnd : closing + (openEnd - i);
                } else if (ch == u'[') {
                    const auto link = readLink(text, i);
                    i = link ? link->end : i + 1;
                } else if (ch == c) {
                    const qsizetype e = runEnd(text, i, c);
                    // The position test refuses empty emphasis: markers directly at the start of
                    // the content close nothing.
                    if (e - i >= n && canClose(text, i, e, c) && i > p)
                        return i;
                    const qsizetype inner = (c == u'~' || e - i >= 2) ? 2 : 1;
                    // An inner opener of the same character is resolved first. In "*a **b** c*"
                    // the run at 3 opens, its closer is found at 6, the walk goes on at 8 and the
                    // outer closer is the asterisk at 10. Without this step the pair at 6 would
                    // end the outer emphasis.
                    const qsizetype nested = canOpen(text, i, e, c) ? find(e, inner, c) : -1;
                    i = nested >= 0 ? nested + inner : e;
                } else {
                    ++i;
                }
            }
            return -1;
        }

        // Only a view: the text given to parse() has to live as long as the search.
        QStringView m_text;
        // By character slot, then by length (any, two or more); -1 means no such run, and find()
        // gives up at once.
        qsizetype m_lastClosing[3][2] = { { -1, -1 }, { -1, -1 }, { -1, -1 } };
        std::unordered_map<qint64, qsizetype> m_known;
    };

    // Turns the gathered plain text into a segment. It has to run before another segment is
    // appended or parse() is called again, or the text would land behind what follows it.
    void flush(QString& buffer, const QStringList& marks)
    {
        if (!buffer.isEmpty())
            m_segments.append({ buffer, marks });
        buffer.clear();
    }

    // A code span from the backticks at i, or the backticks as text when none close them; gives the index
    // after what it read.
    qsizetype readCodeSpan(const QString& text, qsizetype i, const QStringList& marks, QString& buffer)
    {
        const QStringView view(text);
        qsizetype openEnd = 0;
        const qsizetype closing = closingBackticks(view, i, &openEnd);
        // The whole run becomes text, so a shorter part of it is not tried as an opener.
        if (closing < 0) {
            buffer += view.mid(i, openEnd - i);
            return openEnd;
        }
        QString code = text.mid(openEnd, closing - openEnd);
        code.replace(u'\n', u' ');
        // One space on each side is padding that lets code begin or end with a backtick: "`` `a`
        // ``" gives "`a`". Code made only of blanks keeps them.
        if (code.size() >= 3 && code.startsWith(u' ') && code.endsWith(u' ') && !isBlank(code))
            code = code.mid(1, code.size() - 2);
        flush(buffer, marks);
        m_segments.append({ code, withMark(marks, QStringLiteral("code")) });
        return closing + (openEnd - i);
    }

    // An address with a scheme, or one in angle brackets, starting at i.
    std::optional<qsizetype> readAddress(
        const QString& text, qsizetype i, const QStringList& marks, const QList<UrlMatch>& autolinks, QString& buffer)
    {
        const UrlMatch* autolink = nullptr;
        // Only an address starting exactly at i counts; one whose start was already consumed by
        // other markup is passed by.
        for (const UrlMatch& link : autolinks) {
            if (link.start == i)
                autolink = &link;
        }
        if (autolink) {
            flush(buffer, marks);
            m_segments.append({ autolink->text, withMark(marks, linkMark(autolink->text)) });
            return autolink->end;
        }
        if (text[i] == u'<') {
            // Anchored at i, so a later address in brackets is not found from here. The brackets
            // themselves are dropped and the address serves as both text and target.
            const auto match = patterns().angleLink.match(
                text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch()) {
                flush(buffer, marks);
                m_segments.append({ match.captured(1), withMark(marks, linkMark(match.captured(1))) });
                return match.capturedEnd();
            }
        }
        return std::nullopt;
    }

    // A link (or an image written inside a sentence) starting at i: its label parsed with the link's mark
    // when the target is safe.
    std::optional<qsizetype> readLinkAt(
        const QString& text, qsizetype i, const QStringList& marks, bool insideLink, QString& buffer)
    {
        // For an image the alternative text takes the place of the label, and the exclamation mark
        // disappears.
        const qsizetype open = text[i] == u'!' ? i + 1 : i;
        const auto link = readLink(QStringView(text), open);
        if (!link)
            return std::nullopt;
        flush(buffer, marks);
        const QString label = text.mid(link->labelStart, link->labelEnd - link->labelStart);
        const auto safe = safeTarget(link->target);
        // A refused target leaves the label as ordinary text without a link. Inside another link
        // the label keeps the outer link's mark.
        if (!safe || insideLink)
            parse(label, marks, insideLink);
        else
            parse(label.isEmpty() ? link->target : label, withMark(marks, linkMark(*safe)), true);
        return link->end;
    }

    // Emphasis or strike-through opening at i, or its marker as text when nothing closes it.
    qsizetype readEmphasis(const QString& text, qsizetype i, const QStringList& marks, bool insideLink,
        CloserSearch& closers, QString& buffer)
    {
        const QStringView view(text);
        const QChar c = text[i];
        const qsizetype end = runEnd(view, i, c);
        // Takes two markers at most, and the rest of a longer run is left to the inner text. For
        // "***a***" the closer of the outer pair is found at 5, the inner text is "*a*", and "a"
        // ends up with strong and em.
        const qsizetype used = (c == u'~' || end - i >= 2) ? 2 : 1;
        // Strike-through needs exactly two tildes; "~a~" and "~~~" stay text.
        if ((c != u'~' || end - i == 2) && canOpen(view, i, end, c)) {
            const qsizetype closer = closers.find(i + used, used, c);
            if (closer >= 0) {
                flush(buffer, marks);
                const QString mark = c == u'~' ? QStringLiteral("strike-through")
                    : used == 2                ? QStringLiteral("strong")
                                               : QStringLiteral("em");
                parse(text.mid(i + used, closer - i - used), withMark(marks, mark), insideLink);
                return closer + used;
            }
        }
        // Only one marker becomes text, so the rest of the run gets its own try: "**a*" gives a
        // plain "*" and then "a" as em.
        buffer += c;
        return i + 1;
    }

    QString m_blockKey;
    QList<Segment> m_segments;
    QList<std::pair<QString, QString>> m_linkKeys;
    Json m_markDefs = Json::array();
};

// One open list. `indent` is the column of its markers, `start` the number of its first item;
// listId is set for numbered lists only.
struct ListFrame {
    int indent = 0;
    QString kind;
    std::optional<QString> listId;
    int start = 1;
};

// A list item whose following lines are still being gathered, with the list data copied from its
// frame.
struct PendingItem {
    QStringList lines;
    QString listItem;
    int level = 1;
    std::optional<QString> listId;
    std::optional<int> listStart;
};

// Holds the state of one run. A paragraph and a list item are never pending together: starting an
// item flushes the paragraph, and text goes to the item while one is open. The counters and blocks
// are not reset, so each text needs a new parser.
class BlockParser {
public:
    explicit BlockParser(QString prefix)
        : m_prefix(std::move(prefix))
    { }

    Json run(const QString& markdown)
    {
        QString text = markdown;
        // The pair is replaced first; otherwise each CRLF would become two line feeds and split
        // paragraphs.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        const QStringList lines = text.split(u'\n');
        const LinePatterns& p = patterns();
        qsizetype index = 0;
        while (index < lines.size()) {
            // From here `index` points to the line after `line`, which is what the helpers that
            // read ahead expect and return.
            const QString line = trimmedEndView(lines[index]).toString();
            ++index;
            if (const auto fence = p.fence.match(line); fence.hasMatch()) {
                closeBlocks();
                index = readFence(lines, index, fence);
                continue;
            }
            if (isBlank(line)) {
                blankLine(lines, index);
                continue;
            }
            const auto item = p.listItem.match(line);
            const bool isBreak = p.thematicBreak.match(line).hasMatch();
            // "* * *" fits both patterns and counts as a break. Within a paragraph a numbered item
            // must start with 1, so a wrapped line such as "1998. It was" stays part of the
            // sentence.
            if (item.hasMatch() && !isBreak
                && (m_paragraph.isEmpty() || item.captured(3).isEmpty() || item.captured(3).toInt() == 1)) {
                startItem(line, item);
                continue;
            }
            if (isBreak) {
                closeBlocks();
                Json block = Json::object();
                block["_type"] = "break";
                block["_key"] = nextKey();
                block["style"] = "lineBreak";
                m_blocks.push_back(block);
                continue;
            }
            if (const auto heading = p.heading.match(line); heading.hasMatch()) {
                closeBlocks();
                // The number of hashes gives the style, "##" becoming h2. A heading without text
                // produces no block.
                emitText(u'h' + QString::number(heading.capturedLength(1)), trimmedText(heading.captured(2)), nullptr);
                continue;
            }
            if (const auto quote = p.quote.match(line); quote.hasMatch()) {
                closeBlocks();
                index = readQuote(lines, index, quote);
                continue;
            }
            if (const auto image = p.image.match(line); image.hasMatch()) {
                closeBlocks();
                addImage(image);
                continue;
            }
            // A plain line continues the open item whatever its indentation; without an item it
            // joins the paragraph.
            const QString content = leadingTrimmed(line);
            if (m_item) {
                m_item->lines.append(content);
            } else {
                m_frames.clear();
                m_paragraph.append(content);
            }
        }
        flushParagraph();
        flushItem();
        return m_blocks;
    }

private:
    // A block of another kind ends the paragraph, the list item and the lists around it.
    void closeBlocks()
    {
        flushParagraph();
        flushItem();
        m_frames.clear();
    }

    // A fenced code block whose opening line was just read; gives the index of the line after it.
    qsizetype readFence(const QStringList& lines, qsizetype index, const QRegularExpressionMatch& fence)
    {
        const QString marker = fence.captured(1);
        QStringList code;
        while (index < lines.size()) {
            const QString closing = trimmedText(lines[index]);
            // The closing line holds nothing but the marker character and is at least as long as
            // the opening one, so "```" does not end a block opened with "````". Without such a
            // line the code runs to the end of the text.
            if (closing.size() >= marker.size() && closing.startsWith(marker)
                && closing.count(marker[0]) == closing.size()) {
                ++index;
                break;
            }
            // Taken from the untrimmed line, so indentation and trailing blanks survive.
            code.append(lines[index]);
            ++index;
        }
        QString language;
        // Keeps ASCII letters and digits and a few signs, so "c++" stays whole and "{.js}" becomes
        // ".js".
        for (QChar c : fence.captured(2)) {
            if ((c.unicode() < 128 && c.isLetterOrNumber()) || QStringView(u"_+#.-").contains(c))
                language += c;
        }
        Json block = Json::object();
        block["_type"] = "code";
        block["_key"] = nextKey();
        block["code"] = code.join(u'\n');
        if (!language.isEmpty())
            block["language"] = language;
        m_blocks.push_back(block);
        return index;
    }

    // A blank line ends the paragraph; a list goes on only when a list item follows the blank lines.
    void blankLine(const QStringList& lines, qsizetype index)
    {
        flushParagraph();
        if (!m_item && m_frames.isEmpty())
            return;
        flushItem();
        // Only looks ahead; run() still reads these lines itself. When an item follows, the frames
        // stay, and it continues its list with the same listId and level.
        qsizetype next = index;
        while (next < lines.size() && isBlank(lines[next]))
            ++next;
        if (next >= lines.size() || !patterns().listItem.match(trimmedEndView(lines[next]).toString()).hasMatch())
            m_frames.clear();
    }

    // A quote and the quoted lines after it, one block per paragraph; gives the index after them.
    qsizetype readQuote(const QStringList& lines, qsizetype index, const QRegularExpressionMatch& quote)
    {
        const LinePatterns& p = patterns();
        // Every line of the quote needs its own ">". "> a", ">", "> b" join to "a", an empty line
        // and "b", which the split turns into two blocks. Only inline markup is read in them, so a
        // "#" at the start stays text.
        QStringList quoted { quote.captured(1) };
        while (index < lines.size()) {
            const auto more = p.quote.match(trimmedEndView(lines[index]).toString());
            if (!more.hasMatch())
                break;
            quoted.append(more.captured(1));
            ++index;
        }
        for (const QString& piece : quoted.join(u'\n').split(p.quoteBreak))
            emitText(QStringLiteral("blockquote"), trimmedText(piece), nullptr);
        return index;
    }

    void addImage(const QRegularExpressionMatch& image)
    {
        Json block = Json::object();
        block["_type"] = "image";
        block["_key"] = nextKey();
        // The address stands both as reference and as url.
        block["asset"] = Json { { "_ref", image.captured(2) }, { "url", image.captured(2) } };
        if (const QString alt = trimmedText(image.captured(1)); !alt.isEmpty())
            block["alt"] = alt;
        m_blocks.push_back(block);
    }

    static QString leadingTrimmed(const QString& line)
    {
        qsizetype start = 0;
        while (start < line.size() && isWhiteSpace(line[start].unicode()))
            ++start;
        return line.mid(start);
    }

    QString nextKey() { return m_prefix + QString::number(m_keyCounter++); }

    // Ends whatever is pending, finds the list the item belongs to by its indentation and leaves
    // the item open for further lines.
    void startItem(const QString& line, const QRegularExpressionMatch& item)
    {
        flushParagraph();
        flushItem();
        int indent = 0;
        // A tab counts as four columns, wherever it stands.
        for (QChar c : item.captured(1))
            indent += c == u'\t' ? 4 : 1;
        const bool numbered = !item.captured(3).isEmpty();
        const QString kind = numbered ? QStringLiteral("number") : QStringLiteral("bullet");
        // Deeper lists end here, and so does one at the same indentation but of the other kind.
        // For "- a", "  - b", "- c" the frames grow to indents 0 and 2 and shrink to 0 again,
        // giving levels 1, 2, 1.
        while (!m_frames.isEmpty() && m_frames.back().indent > indent)
            m_frames.removeLast();
        if (!m_frames.isEmpty() && m_frames.back().indent == indent && m_frames.back().kind != kind)
            m_frames.removeLast();
        if (m_frames.isEmpty() || m_frames.back().indent < indent) {
            // The number of the first item alone sets the start; later numbers are not used. The
            // pattern allows nine digits at most, which fit an int.
            ListFrame frame { indent, kind, std::nullopt, numbered ? item.captured(3).toInt() : 1 };
            if (numbered)
                frame.listId = m_prefix + u'l' + QString::number(m_listCounter++);
            m_frames.append(frame);
        }
        const ListFrame& top = m_frames.back();
        PendingItem pending;
        pending.listItem = top.kind;
        // The frames run from the outermost list inwards, so their count is the nesting level.
        pending.level = int(m_frames.size());
        pending.listId = top.listId;
        if (top.listId)
            pending.listStart = top.start;
        // The item's text runs to the end of the line, also past a U+2028 that JavaScript's "." stops at.
        pending.lines.append(item.capturedStart(4) >= 0 ? line.mid(item.capturedStart(4)) : QString());
        m_item = pending;
    }

    void flushParagraph()
    {
        if (m_paragraph.isEmpty())
            return;
        emitText(QStringLiteral("normal"), m_paragraph.join(u'\n'), nullptr);
        m_paragraph.clear();
    }

    void flushItem()
    {
        if (!m_item)
            return;
        // Copied before the reset, because emitText() still needs the list data.
        const PendingItem item = *m_item;
        m_item.reset();
        emitText(QStringLiteral("normal"), item.lines.join(u'\n'), &item);
    }

    // Builds one text block. The key is taken before parsing because span and link keys are made
    // from it. Text that yields no spans gives no block, except for a list item, which keeps its
    // place in the list with a single empty span.
    void emitText(const QString& style, const QString& text, const PendingItem* item)
    {
        const QString key = nextKey();
        InlineParser inline_(key);
        inline_.parse(text, {}, false);
        Json children = inline_.spans();
        if (children.empty() && !item) {
            // Possible only because nothing else has taken a key since nextKey(); this keeps block
            // keys free of gaps.
            --m_keyCounter; // the next block takes this key
            return;
        }
        if (children.empty())
            children.push_back({ { "_type", "span" }, { "_key", toStd(key + QStringLiteral("s0")) }, { "text", "" },
                { "marks", Json::array() } });
        Json block = Json::object();
        block["_type"] = "block";
        block["_key"] = key;
        block["style"] = style;
        if (item) {
            block["listItem"] = item->listItem;
            block["level"] = item->level;
            if (item->listId) {
                block["listId"] = *item->listId;
                block["listStart"] = item->listStart.value_or(1);
            }
        }
        block["markDefs"] = inline_.markDefs();
        block["children"] = children;
        m_blocks.push_back(block);
    }

    QString m_prefix;
    Json m_blocks = Json::array();
    // Counts blocks, while m_listCounter counts numbered lists; the "l" in list ids keeps the two
    // kinds of key apart.
    int m_keyCounter = 0;
    int m_listCounter = 0;
    QStringList m_paragraph;
    std::optional<PendingItem> m_item;
    QList<ListFrame> m_frames;
};

} // namespace

// Each call uses a new parser whose counters start at 0, so the same text and prefix give the same
// keys. Empty or blank text gives an empty array.
Json markdownToPortableText(const QString& markdown, const QString& keyPrefix)
{
    return BlockParser(keyPrefix).run(markdown);
}

} // namespace pelmora
