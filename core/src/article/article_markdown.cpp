/*
 * Turns an article into Markdown of the chosen dialect and collects a report of what was changed
 * or left out. renderMarkdown makes the asset lookup and the report builder, writes the cover and
 * then the blocks in order, and joins the pieces with empty lines. Text goes through
 * markdownInline, which chooses between escaped text, marked text and links; media blocks look up
 * their asset and record in the shared builder what they could not show. A block that gives an
 * empty string is skipped. Text is escaped before marks and links go around it, because escaping
 * afterwards would break their markers.
 */
#include "article/article_markdown.h"

#include "article/article_html.h"
#include "article/article_links.h"
#include "audio/audio_attachment.h"
#include "text/url_detector.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace pelmora {

namespace {

// Unicode white space such as a no-break space counts too, so an address that holds one is never
// written as an autolink and takes the angle-bracket form in destination.
bool isWhite(QChar c)
{
    return c.isSpace();
}

bool hasWhiteSpace(QStringView text)
{
    return std::any_of(text.begin(), text.end(), isWhite);
}

bool startsEntity(QStringView text, qsizetype i);

// Tab, line feed and carriage return count both as control characters and as white space.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// QChar::isLetter would also accept letters such as "é", which the scheme of an address cannot
// hold.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// An address Markdown reads as an autolink between angle brackets: a scheme (a letter, then 1 to 31
// letters, digits, "+", "." or "-"), a colon, and nothing that ends the autolink. Markdown takes the rest
// as it stands, with no backslash escapes, and some readers decode its character references; an address
// holding one is written as a link instead, where its "&" is escaped.
bool autolinkable(const QString& link)
{
    if (hasWhiteSpace(link) || link.contains(u'<') || link.contains(u'>'))
        return false;
    // Without a colon the index is -1, and the lower bound refuses that, an empty address
    // included, before link[0] is read. The index is also the scheme's length: "mailto:" gives 6
    // and passes, "c:" gives 1 and does not.
    const qsizetype colon = link.indexOf(u':');
    if (colon < 2 || colon > 32 || !isAsciiLetter(link[0]))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = link[i];
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
            return false;
    }
    for (qsizetype i = 0; i < link.size(); ++i) {
        if (isControl(link[i]) || (link[i] == u'&' && startsEntity(link, i)))
            return false;
    }
    return true;
}

// A link destination: as it is, or between angle brackets with what cannot stand there percent-encoded.
// Markdown decodes character references and backslash escapes in both forms, so every "&" is escaped (an
// address "&#106;avascript:..." must not become a javascript: link) and, in the bare form, every backslash.
QString destination(const QString& url)
{
    // The bare form ends at white space or a control character and needs balanced parentheses, so
    // an address with one of these takes the bracket form below. In the bare form "p?a=1&b=2"
    // becomes "p?a=1\&b=2", which Markdown reads back as the address it was.
    if (!hasWhiteSpace(url) && !url.contains(u'(') && !url.contains(u')') && !url.contains(u'<') && !url.contains(u'>')
        && std::none_of(url.begin(), url.end(), isControl)) {
        QString out;
        out.reserve(url.size());
        for (const QChar c : url) {
            if (c == u'&' || c == u'\\')
                out += u'\\';
            out += c;
        }
        return out;
    }
    // Parentheses may stand as they are between the brackets: "a b(c)" becomes "<a%20b(c)>".
    QString out = QStringLiteral("<");
    for (const QChar c : url) {
        if (c == u'&')
            out += QStringLiteral("\\&");
        else if (c == u' ')
            out += QStringLiteral("%20");
        else if (c == u'>' || c == u'<')
            out += c == u'<' ? QStringLiteral("%3C") : QStringLiteral("%3E");
        else if (c == u'\n')
            out += QStringLiteral("%0A"); // a line break would end the destination
        else if (c == u'\r')
            out += QStringLiteral("%0D");
        else if (c == u'\\')
            out += QStringLiteral("%5C"); // a backslash would escape the closing bracket
        else
            out += c;
    }
    return out + u'>';
}

// Writes one span with its marks, italic inside bold, so a bold italic "x" becomes "***x***". It
// ignores the span's link; markdownInline puts that around the result.
QString markedMd(const ArticleSpan& span)
{
    const bool bold = span.marks.contains(ArticleMark::bold);
    const bool italic = span.marks.contains(ArticleMark::italic);
    QString out;
    if (span.marks.contains(ArticleMark::code)) {
        // Code is not escaped, since a backslash in a code span is an ordinary character. Line
        // breaks become spaces, so the span stays on one line and later steps that work line by
        // line cannot change it.
        QString text = span.text;
        text.replace(u'\n', u' ').replace(u'\r', u' ');
        // A backtick in the text would close a fence of one backtick, so "a`b" becomes "``a`b``".
        // The padding keeps a backtick at either end apart from the fence, and Markdown strips one
        // space from each side when reading: "`x" becomes "`` `x ``".
        const QString fence = text.contains(u'`') ? QStringLiteral("``") : QStringLiteral("`");
        const QString pad = (text.startsWith(u'`') || text.endsWith(u'`')) ? QStringLiteral(" ") : QString();
        out = fence + pad + text + pad + fence;
        if (italic)
            out = u'*' + out + u'*';
        if (bold)
            out = QStringLiteral("**") + out + QStringLiteral("**");
        return out;
    }
    const QString& text = span.text;
    // White space moves outside the markers, because Markdown opens no emphasis before a space and
    // closes none after one: a bold " hi " becomes " **hi** ".
    qsizetype start = 0;
    while (start < text.size() && isWhite(text[start]))
        ++start;
    // White space alone gets no marks; "** **" would show its asterisks.
    if (start == text.size())
        return markdownEscape(text);
    qsizetype end = text.size();
    while (end > start && isWhite(text[end - 1]))
        --end;
    QString core = markdownEscape(text.mid(start, end - start));
    if (italic)
        core = u'*' + core + u'*';
    if (bold)
        core = QStringLiteral("**") + core + QStringLiteral("**");
    return markdownEscape(text.left(start)) + core + markdownEscape(text.mid(end));
}

// Escapes the text between addresses and writes the addresses unescaped between angle brackets. A
// match that is passed over leaves the cursor in place, so its characters are escaped with the
// next piece and none is lost.
QString plainWithAutolinks(const QString& text)
{
    QString out;
    qsizetype cursor = 0;
    for (const UrlMatch& match : UrlDetector::find(text)) {
        if (!match.hasScheme || match.start < cursor || !autolinkable(match.text))
            continue;
        out += markdownEscape(text.mid(cursor, match.start - cursor)) + u'<' + match.text + u'>';
        cursor = match.end;
    }
    return out + markdownEscape(text.mid(cursor));
}

// A link of a label already written as Markdown to the address, in the shortest form that reads back.
QString linkMd(const QString& label, const QString& plain, const QString& link)
{
    // The comparison needs the raw text: an address with "_" in it has "\_" in the label and would
    // never equal the link.
    if (plain == link && autolinkable(link))
        return u'<' + link + u'>';
    return u'[' + label + QStringLiteral("](") + destination(link) + u')';
}

QString imageMd(const ArticleMediaRef& ref, const ArticleAsset& asset)
{
    QString alt = ref.altFor(asset.attachment);
    // A bracket could end the alternative text early and a line break would split it, so both
    // become spaces. Backslashes go as well, which leaves only those that markdownEscape adds
    // below.
    for (QChar& c : alt) {
        if (c == u'[' || c == u']' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    alt.remove(u'\\');
    // The alternative text is read as Markdown: its "*", "_", "`", "<" and references stay words.
    return QStringLiteral("![") + markdownEscape(alt.trimmed()) + QStringLiteral("](") + destination(asset.url) + u')';
}

// A paragraph's text with its hard breaks: a line with nothing on it would end the paragraph, so it holds a
// lone backslash, Markdown's other hard break, and the empty line stays a line of the paragraph.
QString keepEmptyLines(const QString& markdown)
{
    if (!markdown.contains(u'\n'))
        return markdown;
    // The first and last lines stay as they are, since only an empty line between two others
    // splits the paragraph. Hard breaks end in two spaces, so "a\n\nb" arrives as the lines "a  ",
    // "  " and "b"; a line of spaces therefore counts as empty, and the middle one becomes "\".
    QStringList lines = markdown.split(u'\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        if (std::all_of(lines[i].begin(), lines[i].end(), [](QChar c) { return c == u' ' || c == u'\t'; }))
            lines[i] = QStringLiteral("\\");
    }
    return lines.join(u'\n');
}

// The marker of a list: an ordered list's delimiter after its numbers, an unordered list's stored bullet.
// Markdown reads two lists with the same marker separated by an empty line as one list, so a list right
// after one with the same marker takes another.
QChar listMarker(const ArticleList& list, std::optional<QChar> previous)
{
    // Only the list directly before matters, so the markers alternate: three ordered lists in a
    // row get ".", ")" and ".", three "-" lists get "-", "*" and "-". A stored bullet that
    // Markdown does not know counts as "-".
    if (list.ordered)
        return previous == u'.' ? u')' : u'.';
    const QChar stored
        = list.marker.size() == 1 && QStringView(u"-*+").contains(list.marker[0]) ? list.marker[0] : QChar(u'-');
    if (previous != stored)
        return stored;
    return stored == u'-' ? u'*' : u'-';
}

// Writes captions and credits in italics. An empty text would give "**", so callers check that
// there is one first.
QString emphasised(const QString& text)
{
    return u'*' + keepEmptyLines(markdownEscape(text)) + u'*';
}

// Joins the tags into one line, in order and without repeats: "web dev" and "webdev" both give
// "#webdev", which is written once. Case is kept, so "Web" and "web" stay two tags.
QString hashtags(const QStringList& tags)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        QString kept;
        // The loop goes by code points, because a letter outside the basic plane is two QChars and
        // neither half counts as a letter.
        for (const char32_t c : tag.toUcs4()) {
            if (QChar::isLetterOrNumber(c) || c == U'_')
                kept += QString::fromUcs4(&c, 1);
        }
        if (kept.isEmpty())
            continue;
        kept.prepend(u'#');
        if (!seen.contains(kept)) {
            seen.insert(kept);
            out.append(kept);
        }
    }
    return out.join(u' ');
}

// Writes single blocks for one render. It holds references, so the lookup and the builder must
// outlive it, and its const methods still add to the report.
struct MarkdownRender {
    const ArticleAssetLookup& assets;
    ArticleReportBuilder& builder;
    ArticleMarkdownDialect dialect;

    // These dialects get an embed as an ordinary link; the others get their own embed tag.
    bool linksOnly() const
    {
        return dialect == ArticleMarkdownDialect::writeFreely || dialect == ArticleMarkdownDialect::commonMark;
    }

    // The image syntax has no place for a visible caption, so the caption follows as a paragraph
    // of its own and is reported as text.
    QString photo(const ArticleBlock& block, const ArticleMediaRef& ref) const
    {
        const ArticleAsset* asset
            = articleUsableAsset(assets, ref.mediaId, [](const MediaAttachment& a) { return a.isImage(); });
        if (!asset) {
            builder.mediaUnavailable(block);
            return {};
        }
        QString out = imageMd(ref, *asset);
        const QString caption = ref.captionLine();
        if (!caption.isEmpty()) {
            builder.captionAsText(block);
            out += QStringLiteral("\n\n") + emphasised(caption);
        }
        return out;
    }

    QString gallery(const ArticleGallery& gallery) const
    {
        const QList<ArticleGalleryItem> items = articleGalleryItems(gallery, assets, builder);
        builder.degraded(QStringLiteral("gallery_as_images"),
            builder.network() + QStringLiteral(" has no galleries; the photos are shown one after the other"),
            gallery.id);
        QStringList lines;
        for (const ArticleGalleryItem& item : items)
            lines.append(imageMd(*item.ref, *item.asset));
        QString out = lines.join(QStringLiteral("\n\n"));
        const QString caption = articleGalleryCaption(gallery, items);
        // Without a photo to show, the caption is dropped too, and the empty result makes
        // renderMarkdown skip the gallery.
        if (!items.isEmpty() && !caption.isEmpty())
            out += QStringLiteral("\n\n") + emphasised(caption);
        return out;
    }

    QString sound(const ArticleBlock& block, const ArticleMediaRef& ref) const
    {
        const ArticleAsset* asset
            = articleUsableAsset(assets, ref.mediaId, [](const MediaAttachment& a) { return a.isAudio(); });
        if (!asset) {
            builder.mediaUnavailable(block);
            return {};
        }
        builder.degraded(QStringLiteral("audio_as_link"),
            builder.network() + QStringLiteral(" has no sound player; the sound file is a link"), block.id());
        // The link's label is the first of these that has text: the block's caption, the caption
        // from the file's audio tags, the file name, and at last "Listen".
        std::optional<QString> label = articleText(ref.caption);
        if (!label)
            label = articleText(AudioTagsOfAttachment::audioCaption(asset->attachment));
        if (!label)
            label = articleText(asset->attachment.fileName);
        QString out = u'[' + keepEmptyLines(markdownEscape(label.value_or(QStringLiteral("Listen"))))
            + QStringLiteral("](") + destination(asset->url) + u')';
        if (!ref.captionLine().isEmpty()) {
            if (const auto credit = articleText(ref.credit))
                out += QStringLiteral("  \n") + emphasised(*credit);
        }
        return out;
    }

    // An embed becomes a link or a dialect's tag, and its text when the address is refused. In a
    // link the caption is the label; a tag has no room for one, so there it follows as an italic
    // paragraph.
    QString embed(const ArticleBlock& block, const ArticleEmbed& embed) const
    {
        const QString url = embed.url.trimmed();
        const std::optional<QString> caption = articleText(embed.caption);
        if (linksOnly()) {
            builder.degraded(QStringLiteral("embed_as_link"),
                builder.network() + QStringLiteral(" has no embeds; the embed is a link"), block.id());
            if (!articleWebAddressAllowed(url))
                return markdownEscape(caption.value_or(url));
            return caption ? linkMd(markdownEscape(*caption), *caption, url) : linkMd(markdownEscape(url), url, url);
        }
        // DEV and Hashnode make the embed themselves, from a web address only. Where the tag is not read
        // the line is Markdown, so an address that could end the tag or start a link, an image or markup
        // ("%}", "]", "[", "<", ">") is written as text.
        QString out;
        if (!articleWebAddressAllowed(url) || hasWhiteSpace(url) || url.contains(u'[') || url.contains(u']')
            || url.contains(u'<') || url.contains(u'>') || url.contains(QStringLiteral("%}"))
            || std::any_of(url.begin(), url.end(), isControl))
            out = markdownEscape(url);
        else if (dialect == ArticleMarkdownDialect::devto)
            out = QStringLiteral("{% embed ") + url + QStringLiteral(" %}");
        else
            out = QStringLiteral("%[") + url + u']';
        if (caption) {
            builder.captionAsText(block);
            out += QStringLiteral("\n\n") + emphasised(*caption);
        }
        return out;
    }

    QString media(const ArticleBlock& block) const
    {
        if (const auto* image = block.as<ArticleImage>())
            return photo(block, image->media);
        if (const auto* g = block.as<ArticleGallery>())
            return gallery(*g);
        // A video is recorded as unavailable without looking for its asset, since no dialect here
        // gets a form for it.
        if (block.as<ArticleVideo>()) {
            builder.mediaUnavailable(block);
            return {};
        }
        if (const auto* audio = block.as<ArticleAudio>())
            return sound(block, audio->media);
        if (const auto* e = block.as<ArticleEmbed>())
            return embed(block, *e);
        builder.unknown(block);
        return {};
    }

    QString block(const ArticleBlock& block) const
    {
        if (const auto* p = block.as<ArticleParagraph>())
            return keepEmptyLines(markdownInline(p->spans));
        if (const auto* h = block.as<ArticleHeading>()) {
            // A "#" heading ends with its line, so hard breaks, which markdownEscape writes as two
            // spaces and a line feed, become single spaces. The level is kept within Markdown's 1
            // to 6: a 9 gives "######".
            QString text = markdownInline(h->spans);
            text.replace(QStringLiteral("  \n"), QStringLiteral(" "));
            return QString(std::clamp<std::int64_t>(h->level, 1, 6), u'#') + u' ' + text;
        }
        if (const auto* q = block.as<ArticleQuote>())
            return quote(*q);
        if (const auto* list = block.as<ArticleList>())
            return listMd(*list, listMarker(*list, std::nullopt));
        if (const auto* code = block.as<ArticleCode>())
            return codeMd(*code);
        if (block.as<ArticleDivider>())
            return QStringLiteral("***");
        return media(block);
    }

    // Each line gets its own "> ". An empty one becomes a lone ">", because a line without the
    // sign would end the quote.
    static QString quote(const ArticleQuote& quote)
    {
        QStringList lines;
        for (const QString& line : markdownInline(quote.spans).split(u'\n')) {
            qsizetype end = line.size();
            while (end > 0 && isWhite(line[end - 1]))
                --end;
            lines.append(end == 0 ? QStringLiteral(">") : QStringLiteral("> ") + line.left(end));
        }
        // The lone ">" makes the citation a paragraph of its own inside the quote.
        if (const auto citation = articleText(quote.citation))
            lines << QStringLiteral(">") << QStringLiteral("> ") + markdownEscape(*citation);
        return lines.join(u'\n');
    }

    static QString listMd(const ArticleList& list, QChar delimiter)
    {
        QStringList lines;
        for (qsizetype i = 0; i < list.items.size(); ++i) {
            // Empty lines must be filled before the indent is added, or they would end the item's
            // paragraph. The indent keeps the further lines with their item.
            QString text = keepEmptyLines(markdownInline(list.items[i]));
            text.replace(u'\n', QStringLiteral("\n   "));
            // Numbers run on from the stored start: a list that starts at 3 writes "3.", "4." and
            // so on.
            const QString marker = list.ordered ? QString::number(list.start + i) + delimiter : QString(delimiter);
            lines.append(marker + u' ' + text);
        }
        return lines.join(u'\n');
    }

    static QString codeMd(const ArticleCode& code)
    {
        // The fence must be longer than every run of backticks in the code, or the code could
        // close it: a longest run of 3 gives a fence of 4, and code without backticks gets the
        // minimum of 3.
        qsizetype longest = 0;
        qsizetype run = 0;
        for (const QChar c : code.code) {
            run = c == u'`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
        return fence + articleCodeLanguage(code.language) + u'\n' + code.code + u'\n' + fence;
    }
};

// The entity-like run "&", optional "#", letters or digits, ";" starting at i.
bool startsEntity(QStringView text, qsizetype i)
{
    // "&#38;" and "&amp;" pass; "&;" and "& b;" do not. Names are not checked against a list, so
    // "&foo;" passes too, which costs no more than a backslash that Markdown drops.
    qsizetype j = i + 1;
    if (j < text.size() && text[j] == u'#')
        ++j;
    const qsizetype first = j;
    while (j < text.size() && text[j].unicode() < 128 && text[j].isLetterOrNumber())
        ++j;
    return j > first && j < text.size() && text[j] == u';';
}

// Escapes what has a meaning only at the start of a line. The "*" bullet, ">" and backtick fences
// are missing here because markdownEscape has already escaped those characters.
QString escapeLineStart(QString line)
{
    qsizetype at = 0;
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
        ++at;
    if (at < line.size()) {
        const QChar c = line[at];
        // A "-" or "+" is a bullet only before white space or the line's end, so "-5" stays as it
        // is while "- 5" becomes "\- 5".
        const bool spaced = at + 1 == line.size() || isWhite(line[at + 1]);
        bool marker = c == u'#' || ((c == u'-' || c == u'+') && spaced);
        // A line of nothing but "-" or "=" would turn the line above it into a heading, or draw a
        // divider, so "---" becomes "\---".
        if (!marker && (c == u'-' || c == u'=')) {
            qsizetype j = at;
            while (j < line.size() && line[j] == c)
                ++j;
            while (j < line.size() && isWhite(line[j]))
                ++j;
            marker = j == line.size();
        }
        if (marker)
            line.insert(at, u'\\');
    }
    // An ordered list marker: 1 to 9 digits, then "." or ")", then white space or the end.
    qsizetype digits = at;
    while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9')
        ++digits;
    // The backslash goes before the delimiter, as a digit cannot be escaped: "1. May" becomes "1\.
    // May", while "1.5" stays. After an escape above, the line has a backslash at this position,
    // so the count is 0 and nothing is added twice.
    const qsizetype count = digits - at;
    if (count >= 1 && count <= 9 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')')
        && (digits + 1 == line.size() || isWhite(line[digits + 1])))
        line.insert(digits, u'\\');
    return line;
}

} // namespace

QString toString(ArticleMarkdownDialect dialect)
{
    return QStringLiteral("ArticleMarkdownDialect.") + enumName(dialect);
}

const ArticleFieldSupport& markdownFieldSupport(ArticleMarkdownDialect dialect)
{
    switch (dialect) {
    case ArticleMarkdownDialect::devto:
        return articleFields::devto;
    case ArticleMarkdownDialect::hashnode:
        return articleFields::hashnode;
    case ArticleMarkdownDialect::writeFreely:
        return articleFields::writeFreely;
    case ArticleMarkdownDialect::commonMark:
        break;
    }
    return articleFields::commonMark;
}

// Makes plain text read back as itself: "a*b" becomes "a\*b", and an "&" is escaped only where it
// starts a reference, so "AT&T" stays. Callers pass pieces of a line as well; each is treated as a
// line start, which at worst adds a backslash that Markdown drops.
QString markdownEscape(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\\':
        case u'`':
        case u'*':
        case u'_':
        case u'[':
        case u']':
        case u'<':
        case u'>':
        case u'~':
        case u'|':
            escaped += u'\\';
            break;
        case u'&':
            if (startsEntity(text, i))
                escaped += u'\\';
            break;
        default:
            break;
        }
        escaped += c;
    }
    // A carriage return ends a line in Markdown as a line feed does.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = escaped.split(u'\n');
    for (QString& line : lines)
        line = escapeLineStart(std::move(line));
    // Two spaces before the line feed make a hard break; a bare line feed would be shown as a
    // space.
    return lines.join(QStringLiteral("  \n"));
}

// Writes spans as Markdown on one or more lines. Callers still have to deal with the line breaks:
// paragraphs and list items fill empty lines, headings join them and quotes prefix them.
QString markdownInline(const ArticleSpans& spans)
{
    QString out;
    for (qsizetype i = 0; i < spans.size();) {
        const ArticleSpan& span = spans[i];
        // A refused link is written as marked text and not searched for addresses, so its text
        // cannot become an autolink. Only a span without marks or a link is searched.
        if (!span.link || !articleLinkAllowed(*span.link)) {
            out += span.marks.empty() && !span.link ? plainWithAutolinks(span.text) : markedMd(span);
            ++i;
            continue;
        }
        QString label;
        QString plain;
        qsizetype j = i;
        // Neighbouring spans with the same link share one pair of brackets: "see " and a bold
        // "docs" become "[see **docs**](...)". The first span equals itself, so j always moves
        // past i and the outer loop ends.
        for (; j < spans.size() && spans[j].link == span.link; ++j) {
            label += markedMd(spans[j]);
            plain += spans[j].text;
        }
        out += linkMd(label, plain, *span.link);
        i = j;
    }
    return out;
}

ArticleRender<QString> renderMarkdown(const ArticleDocument& article, const ArticleAssets& assetList,
    ArticleMarkdownDialect dialect, const QString& network, const std::optional<QString>& excerptOverride,
    const QStringList& tags)
{
    const ArticleAssetLookup assets(assetList);
    ArticleReportBuilder builder(network);
    const ArticleFieldSupport& support = markdownFieldSupport(dialect);
    support.reportFields(article, builder, excerptOverride);
    QStringList pieces;
    if (article.cover) {
        const ArticleAsset* cover
            = articleUsableAsset(assets, article.cover->mediaId, [](const MediaAttachment& a) { return a.isImage(); });
        // A missing cover is reported even for a dialect that does not place the cover in the
        // body.
        if (!cover) {
            builder.coverUnavailable();
        } else if (support.coverInBody) {
            pieces.append(imageMd(*article.cover, *cover));
            const QString caption = article.cover->captionLine();
            if (!caption.isEmpty())
                pieces.append(emphasised(caption));
        }
    }
    const MarkdownRender render { assets, builder, dialect };
    std::optional<QChar> previousList; // the marker of the list written last, while it is the last piece
    for (const ArticleBlock& block : article.blocks) {
        const auto* list = block.as<ArticleList>();
        const QChar marker = list ? listMarker(*list, previousList) : QChar();
        QString markdown = list ? MarkdownRender::listMd(*list, marker) : render.block(block);
        // A block that writes nothing leaves previousList alone: two "-" lists around a photo
        // without a file end up next to each other, and the second must still take "*".
        if (markdown.isEmpty())
            continue;
        pieces.append(std::move(markdown));
        previousList = list ? std::optional<QChar>(marker) : std::nullopt;
    }
    if (dialect == ArticleMarkdownDialect::writeFreely) {
        // A "#" with no space after it starts no heading in CommonMark, so the line of tags stays
        // a paragraph.
        const QString line = hashtags(tags);
        if (!line.isEmpty())
            pieces.append(line);
    }
    return { pieces.join(QStringLiteral("\n\n")), builder.build() };
}

} // namespace pelmora
