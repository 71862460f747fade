/*
 * Parses HTML with Gumbo and flattens the tree into headings, paragraphs and pictures. Inline text
 * gathers in one buffer, and each block boundary flushes it into a paragraph; pictures met in the
 * middle of text wait in a pending list until that text is out, so they follow it. The recursive
 * walk is guarded twice: a rough nesting count rejects extreme markup before parsing, and a depth
 * limit reduces deep branches to their text. Blocks and warning counts are kept between calls to
 * read(), so several documents can be joined into one result.
 */
#include "html_block_reader.h"

#include "document_normalization.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gumbo.h>

#include <algorithm>
#include <functional>

namespace pelmora {

namespace {

// Elements deeper than this are read for their text only: real pages never come near it, and the walk
// recurses.
constexpr int walkDepthLimit = 400;

// Gumbo has no normalised name for a tag it does not know, so the name is cut out of the source
// text and put in lower case. That text lies in the parsed buffer, which must still exist at this
// point.
QString elementName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return QString::fromUtf8(original.data, qsizetype(original.length)).toLower();
}

// None means the attribute is absent; an attribute without a value gives an empty string.
std::optional<QString> attributeOf(const GumboElement& element, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    if (!attribute)
        return std::nullopt;
    return QString::fromUtf8(attribute->value);
}

// "xlink:href", else "href".
std::optional<QString> linkOf(const GumboElement& element)
{
    // In foreign content such as SVG, Gumbo splits "xlink:href" into a namespace and the name
    // "href", so the namespace has to be compared too. Two passes let the xlink form win whatever
    // the order of the attributes.
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK && qstrcmp(attribute->name, "href") == 0)
            return QString::fromUtf8(attribute->value);
    }
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && qstrcmp(attribute->name, "href") == 0)
            return QString::fromUtf8(attribute->value);
    }
    return std::nullopt;
}

// These types keep their content in v.text, so that union member may be read after this check.
// Comments are left out on purpose of the result: their content never counts as text.
bool isTextNode(const GumboNode* node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

// After this check v.element may be read; a template node uses the same union member.
bool isElementNode(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Null means the node type cannot have children, and callers treat such a node as a leaf.
const GumboVector* childrenOf(const GumboNode* node)
{
    if (isElementNode(node))
        return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    return nullptr;
}

// Every node below `node` in document order, without recursion.
void forEachDescendant(const GumboNode* node, const std::function<void(const GumboNode*)>& visit)
{
    // Each stack entry holds a node and the index of its next child, so memory on the heap
    // replaces the call stack however deep the tree is.
    std::vector<std::pair<const GumboNode*, unsigned>> stack { { node, 0 } };
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        const GumboVector* children = childrenOf(current);
        if (!children || next >= children->length) {
            stack.pop_back();
            continue;
        }
        // `next` refers into the stack, so it must be advanced before emplace_back(), which may
        // move the elements and leave the reference dangling.
        const auto* child = static_cast<const GumboNode*>(children->data[next++]);
        visit(child);
        stack.emplace_back(child, 0);
    }
}

// Joins the text nodes with nothing between them: bold "a" followed by plain "b" gives "ab".
QString textContent(const GumboNode* node)
{
    QString out;
    forEachDescendant(node, [&out](const GumboNode* descendant) {
        if (isTextNode(descendant))
            out.append(QString::fromUtf8(descendant->v.text.text));
    });
    return out;
}

// JavaScript's \s: the Unicode space separators, the line terminators, the control white space and U+FEFF.
bool isScriptSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// White space at either end shrinks to one space but is not removed, because it may separate this
// text from the next node's. The state starts afresh on each call, so runs across two nodes are
// not joined here.
QString collapsedSpaces(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (QChar c : text) {
        if (isScriptSpace(c.unicode())) {
            if (!inSpace)
                out.append(u' ');
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

// The noun brings its own leading space and must form its plural with "s": " picture" gives "1
// picture was" and "2 pictures were".
QString countSentence(qsizetype count, const char* noun, const char* rest)
{
    return QString::number(count) + QLatin1String(noun)
        + (count == 1 ? QStringLiteral(" was") : QStringLiteral("s were")) + QLatin1String(rest);
}

// True for a bullet or a number such as "3." with nothing after it; flush() uses this to drop list
// items that have no text.
bool isMarkerOnly(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("^(\u2022|[0-9]+\\.)\\z"));
    return marker.match(text).hasMatch();
}

// The strict decoding below rejects white space as well, so it is taken out first. Any other
// foreign character gives none, not a partly decoded picture.
std::optional<QByteArray> base64Body(const QByteArray& body)
{
    QByteArray compact;
    compact.reserve(body.size());
    for (char c : body) {
        if (!QChar::isSpace(static_cast<unsigned char>(c)))
            compact.append(c);
    }
    QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Decodes a "data:" address (RFC 2397); a base64 body broken over lines is read once its white space is gone.
std::optional<QByteArray> decodeDataUri(const QString& uri)
{
    const qsizetype comma = uri.indexOf(u',');
    if (comma < 0 || !uri.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    // The 5 is the length of "data:", so the header is what stands between it and the comma, such
    // as "image/png;base64". The media type in it is not used: image() lets postableImage() judge
    // the bytes.
    const QString header = uri.mid(5, comma - 5);
    // Percent decoding comes before base64, since characters of the base64 alphabet may themselves
    // be escaped, as in "%2B" for "+".
    const QByteArray body = QByteArray::fromPercentEncoding(uri.mid(comma + 1).toUtf8());
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return base64Body(body);
    return body;
}

} // namespace

// The working state of the walk. `buffer` holds the text of the paragraph being built, `listItem`
// says whether that paragraph is a list item, and `pending` holds pictures that must come after
// it. flush() is what closes all three together.
struct HtmlBlockReader::State {
    ImageLoader loader;
    QList<DocumentBlock> blocks;
    QString buffer;
    QList<DocumentImage> pending;
    bool listItem = false;
    qsizetype skippedImages = 0;
    qsizetype tables = 0;
    qsizetype media = 0;

    // Turns the gathered text into a paragraph and then releases the waiting pictures, in that
    // order. With an empty buffer it adds no paragraph, so extra calls at block boundaries do no
    // harm.
    void flush()
    {
        const QString text = normalizeParagraph(buffer);
        buffer.clear();
        if (!text.isEmpty() && !(listItem && isMarkerOnly(text)))
            blocks.append(DocumentParagraph { text, listItem });
        // Reset even when no paragraph was added; otherwise the next ordinary text would be taken
        // for a list item.
        listItem = false;
        emitPending();
    }

    void emitPending()
    {
        for (DocumentImage& image : pending)
            blocks.append(std::move(image));
        pending.clear();
    }

    // A blank source is ignored without being counted. Any other picture that cannot be loaded or
    // posted raises skippedImages, which later becomes a warning.
    void image(std::optional<QString> source, const std::optional<QString>& alt)
    {
        const QString trimmed = source.value_or(QString()).trimmed();
        if (trimmed.isEmpty())
            return;
        std::optional<QByteArray> bytes;
        std::optional<QString> fileName;
        if (trimmed.startsWith(QLatin1String("data:"))) {
            bytes = decodeDataUri(trimmed);
        } else {
            try {
                // A reader without a loader gets no outside pictures. Whatever the loader throws
                // counts as a missing picture, so one failed load does not end the walk.
                bytes = loader ? loader(trimmed) : std::nullopt;
            } catch (...) {
                bytes = std::nullopt;
            }
            const QUrl url(trimmed, QUrl::StrictMode);
            if (url.isValid()) {
                const QString path = url.path(QUrl::FullyDecoded);
                // The last path segment without query or fragment: "img/a.png?v=2" gives "a.png".
                // A path that ends in a slash gives no name.
                const QString last = path.mid(path.lastIndexOf(u'/') + 1);
                if (!last.isEmpty())
                    fileName = last;
            }
        }
        std::optional<PostableImage> postable = bytes ? postableImage(*bytes) : std::nullopt;
        if (!postable) {
            ++skippedImages;
            return;
        }
        const QString altLine = singleLine(alt.value_or(QString()));
        DocumentImage picture { postable->bytes, postable->mimeType,
            altLine.isEmpty() ? std::nullopt : std::optional<QString>(altLine), fileName };
        // If text is already gathered, adding the picture now would put it ahead of the text it
        // follows. In a list item the marker alone is enough to make it wait; flush() then drops
        // the bare marker and adds the picture.
        if (!buffer.trimmed().isEmpty())
            pending.append(std::move(picture));
        else
            blocks.append(std::move(picture));
    }

    // Looks only below the node, not at the node itself. The fallback text is used for an img
    // whose alt is missing or blank, and for each SVG image, whose own attributes are not searched
    // for a description.
    void imagesIn(const GumboNode* node, const std::optional<QString>& fallbackAlt)
    {
        forEachDescendant(node, [this, &fallbackAlt](const GumboNode* descendant) {
            if (!isElementNode(descendant))
                return;
            const GumboElement& element = descendant->v.element;
            const QString name = elementName(element);
            if (name == QLatin1String("image")) {
                image(linkOf(element), fallbackAlt);
            } else if (name == QLatin1String("img")) {
                std::optional<QString> alt = attributeOf(element, "alt");
                if (!alt || alt->trimmed().isEmpty())
                    alt = fallbackAlt;
                image(attributeOf(element, "src"), alt);
            }
        });
    }

    // The list counter is not handed on, because a number belongs only to a direct child of its
    // ordered list.
    void walkChildren(const GumboNode* node, bool pre, int depth)
    {
        const GumboVector* children = childrenOf(node);
        for (unsigned i = 0; children && i < children->length; ++i)
            walk(static_cast<const GumboNode*>(children->data[i]), pre, std::nullopt, depth + 1);
    }

    void walk(const GumboNode* node, bool pre, std::optional<int> listCounter, int depth);
    void walkElement(const GumboNode* node, const QString& name, bool pre, std::optional<int> listCounter, int depth);
    void listItemElement(const GumboNode* node, bool pre, std::optional<int> listCounter, int depth);
    void orderedList(const GumboNode* node, bool pre, int depth);
    void link(const GumboNode* node, bool pre, int depth);
    void figure(const GumboNode* node, bool pre, int depth);
    void table(const GumboNode* node);
};

void HtmlBlockReader::State::walk(const GumboNode* node, bool pre, std::optional<int> listCounter, int depth)
{
    if (isTextNode(node)) {
        const QString text = QString::fromUtf8(node->v.text.text);
        // Preformatted text keeps its line breaks and spaces here; elsewhere a line break in the
        // source is just a space.
        buffer.append(pre ? text : collapsedSpaces(text));
        return;
    }
    if (!isElementNode(node))
        return;
    if (depth > walkDepthLimit) {
        // textContent() uses its own stack, so the rest of the branch costs no further recursion.
        // Pictures, links and block boundaries inside it are not told apart any more.
        buffer.append(collapsedSpaces(textContent(node)));
        return;
    }
    walkElement(node, elementName(node->v.element), pre, listCounter, depth);
}

// Decides by name how an element shapes the output. Ignored elements vanish with all their
// content, block elements close the paragraph on both sides, and unknown or inline ones are looked
// through, so their text joins the current paragraph.
void HtmlBlockReader::State::walkElement(
    const GumboNode* node, const QString& name, bool pre, std::optional<int> listCounter, int depth)
{
    static const QSet<QString> ignored { QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
        QStringLiteral("nav"), QStringLiteral("noscript"), QStringLiteral("template"), QStringLiteral("iframe"),
        QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("form"), QStringLiteral("button"),
        QStringLiteral("select"), QStringLiteral("textarea"), QStringLiteral("input"), QStringLiteral("canvas") };
    static const QSet<QString> blockElements { QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("section"),
        QStringLiteral("article"), QStringLiteral("main"), QStringLiteral("header"), QStringLiteral("footer"),
        QStringLiteral("aside"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("address"),
        QStringLiteral("center"), QStringLiteral("dl"), QStringLiteral("dd"), QStringLiteral("dt"),
        QStringLiteral("ul"), QStringLiteral("hr"), QStringLiteral("body"), QStringLiteral("html") };
    const GumboElement& element = node->v.element;
    if (ignored.contains(name))
        return;
    if (name == QLatin1String("video") || name == QLatin1String("audio")) {
        ++media;
        return;
    }
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
        // Closes the text before the heading. The children are not walked: the heading takes all
        // the text below it in one line, and its pictures are gathered separately afterwards.
        flush();
        const QString text = singleLine(textContent(node));
        // The second character is the level, so "h2" gives 2.
        if (!text.isEmpty())
            blocks.append(DocumentHeading { text, name[1].digitValue() });
        imagesIn(node, std::nullopt);
        emitPending();
    } else if (name == QLatin1String("br")) {
        buffer.append(u'\n');
    } else if (name == QLatin1String("img")) {
        image(attributeOf(element, "src"), attributeOf(element, "alt"));
    } else if (name == QLatin1String("image")) {
        image(linkOf(element), std::nullopt);
    } else if (name == QLatin1String("svg")) {
        // Only bitmaps placed in the drawing are taken; its shapes and its text leave nothing in
        // the output.
        forEachDescendant(node, [this](const GumboNode* descendant) {
            if (isElementNode(descendant) && elementName(descendant->v.element) == QLatin1String("image"))
                image(linkOf(descendant->v.element), std::nullopt);
        });
    } else if (name == QLatin1String("figure")) {
        figure(node, pre, depth);
    } else if (name == QLatin1String("table")) {
        table(node);
    } else if (name == QLatin1String("li")) {
        listItemElement(node, pre, listCounter, depth);
    } else if (name == QLatin1String("ol")) {
        orderedList(node, pre, depth);
    } else if (name == QLatin1String("a")) {
        link(node, pre, depth);
    } else if (blockElements.contains(name)) {
        // The flushes on both sides keep the block's text apart from its neighbours, even if the
        // markup has no white space between them. Once set, `pre` holds for everything below.
        flush();
        walkChildren(node, pre || name == QLatin1String("pre"), depth);
        flush();
    } else {
        walkChildren(node, pre, depth);
    }
}

void HtmlBlockReader::State::listItemElement(const GumboNode* node, bool pre, std::optional<int> listCounter, int depth)
{
    // This flush has to come first, since it clears both the buffer and the listItem flag that are
    // set next.
    flush();
    buffer.append(listCounter ? QString::number(*listCounter) + QStringLiteral(". ") : QStringLiteral("\u2022 "));
    listItem = true;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElementNode(child)) {
            const QString name = elementName(child->v.element);
            // Closes the item's own text before a nested list starts, so "Fruit" with a list below
            // it becomes one item and the entries below become further ones.
            if (name == QLatin1String("ul") || name == QLatin1String("ol"))
                flush();
        }
        walk(child, pre, std::nullopt, depth + 1);
    }
    flush();
}

// Numbers the direct li children from the start attribute: start 5 gives "5.", "6." and so on. A
// start that is missing or no whole number counts as 1.
void HtmlBlockReader::State::orderedList(const GumboNode* node, bool pre, int depth)
{
    flush();
    bool ok = false;
    int counter = attributeOf(node->v.element, "start").value_or(QString()).trimmed().toInt(&ok);
    if (!ok)
        counter = 1;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        // Only an li that is a direct child moves the counter; text and other elements in between
        // are walked without a number.
        if (isElementNode(child) && elementName(child->v.element) == QLatin1String("li"))
            walk(child, pre, counter++, depth + 1);
        else
            walk(child, pre, std::nullopt, depth + 1);
    }
    flush();
}

// Walks the children first and then looks at what they added after `start`. If a block inside the
// link flushed the buffer and left it shorter than `start`, mid() gives empty text and no address
// is added.
void HtmlBlockReader::State::link(const GumboNode* node, bool pre, int depth)
{
    const qsizetype start = buffer.size();
    walkChildren(node, pre, depth);
    const QString address = attributeOf(node->v.element, "href").value_or(QString()).trimmed();
    const QString text = buffer.mid(start).trimmed();
    const bool web = address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"));
    // The address is added in brackets only if the visible text neither contains it nor is part of
    // it, so a link that shows its own address is not repeated. Relative and mail addresses are
    // not added.
    if (web && !text.isEmpty() && !text.contains(address) && !address.contains(text))
        buffer.append(QStringLiteral(" (") + address + u')');
}

void HtmlBlockReader::State::figure(const GumboNode* node, bool pre, int depth)
{
    flush();
    std::optional<QString> caption;
    // The caption has to be known before the pictures are gathered, because it is the alternative
    // text for those without one. Only the first figcaption counts, even if it is empty.
    forEachDescendant(node, [&caption](const GumboNode* descendant) {
        if (!caption && isElementNode(descendant) && elementName(descendant->v.element) == QLatin1String("figcaption"))
            caption = singleLine(textContent(descendant));
    });
    // Comparing the count before and after tells whether any picture came out. If none did, the
    // caption becomes a paragraph so that its text is not lost.
    const qsizetype before = blocks.size();
    imagesIn(node, caption);
    emitPending();
    if (blocks.size() == before && caption && !caption->isEmpty())
        blocks.append(DocumentParagraph { *caption, false });
    // These direct children have been used above as pictures or caption; the others are walked for
    // what else the figure holds.
    static const QSet<QString> shown { QStringLiteral("figcaption"), QStringLiteral("img"), QStringLiteral("picture"),
        QStringLiteral("svg") };
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElementNode(child) && shown.contains(elementName(child->v.element)))
            continue;
        walk(child, pre, std::nullopt, depth + 1);
    }
    flush();
}

// Writes one plain paragraph per row with " | " between the cells that have text, followed by the
// pictures of that row.
void HtmlBlockReader::State::table(const GumboNode* node)
{
    flush();
    ++tables;
    std::vector<const GumboNode*> rows;
    // Rows are searched below the table at any depth, because the parser places them inside a
    // tbody, thead or tfoot and not directly under the table.
    forEachDescendant(node, [&rows](const GumboNode* descendant) {
        if (isElementNode(descendant) && elementName(descendant->v.element) == QLatin1String("tr"))
            rows.push_back(descendant);
    });
    for (const GumboNode* row : rows) {
        QStringList cells;
        const GumboVector& children = row->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* cell = static_cast<const GumboNode*>(children.data[i]);
            if (!isElementNode(cell))
                continue;
            const QString name = elementName(cell->v.element);
            if (name != QLatin1String("td") && name != QLatin1String("th"))
                continue;
            QString text = normalizeParagraph(textContent(cell));
            // A line break inside a cell becomes a space, so that each row stays on one line.
            text.replace(u'\n', u' ');
            if (!text.isEmpty())
                cells.append(text);
        }
        if (!cells.isEmpty())
            blocks.append(DocumentParagraph { cells.join(QStringLiteral(" | ")), false });
        imagesIn(row, std::nullopt);
        emitPending();
    }
}

// Estimates the deepest nesting in one pass over the bytes, without building a tree or matching
// tags by name. For a div holding a p holding a b, the div counts 1, the p nothing and the b 2, so
// the result is 2.
int htmlNestingEstimate(QByteArrayView utf8)
{
    // Elements without content, and those whose end tag is often left out. Counting them would
    // make a long run of unclosed paragraphs or list items look like deep nesting.
    static const QSet<QByteArray> notNesting { "area", "base", "br", "col", "embed", "hr", "img", "input", "link",
        "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
        "tbody", "thead", "tfoot", "colgroup", "rt", "rp", "caption", "image" };
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    int depth = 0;
    int deepest = 0;
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (utf8[i] != '<' || i + 1 >= size)
            continue;
        if (utf8.sliced(i).startsWith("<!--")) {
            // An unclosed comment swallows the rest, so the scan ends. Otherwise i is set to the
            // comment's last character and the loop's own step moves past it, so tags inside
            // comments do not count.
            const qsizetype end = utf8.indexOf("-->", i + 4);
            if (end < 0)
                break;
            i = end + 2;
            continue;
        }
        const bool closing = utf8[i + 1] == '/';
        qsizetype at = i + (closing ? 2 : 1);
        // Without a letter here it is no element tag: this passes over the doctype and a plain "<"
        // in text.
        if (at >= size || !isLetter(utf8[at]))
            continue;
        const qsizetype nameStart = at;
        while (at < size && (isLetter(utf8[at]) || (utf8[at] >= '0' && utf8[at] <= '9') || utf8[at] == '-'))
            ++at;
        const QByteArray name = utf8.sliced(nameStart, at - nameStart).toByteArray().toLower();
        const qsizetype end = utf8.indexOf('>', at);
        if (end < 0)
            break;
        const bool selfClosed = utf8[end - 1] == '/';
        i = end;
        if (notNesting.contains(name))
            continue;
        // Stray closing tags stop at 0; a negative depth would hide the same amount of real
        // nesting further on.
        if (closing)
            depth = std::max(0, depth - 1);
        else if (!selfClosed)
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

HtmlBlockReader::HtmlBlockReader()
    : m_state(std::make_unique<State>())
{ }

// Defined here, where State is a complete type, because the owning pointer needs that to delete
// it.
HtmlBlockReader::~HtmlBlockReader() = default;

// May be called again for the next document: blocks and counts carry on from where they stood. The
// loader is replaced on each call.
void HtmlBlockReader::read(const QString& html, const ImageLoader& loader)
{
    m_state->loader = loader;
    const QByteArray utf8 = html.toUtf8();
    // Checked before parsing, so the exception leaves no parser output to free and adds nothing to
    // the blocks gathered so far.
    if (htmlNestingEstimate(utf8) > htmlNestingLimit)
        throw HtmlNestingException(QStringLiteral("it nests its elements more than %1 deep").arg(htmlNestingLimit));
    GumboOptions options = kGumboDefaultOptions;
    // The parse errors are never read; keeping none spares memory on broken markup.
    options.max_errors = 0;
    // The tree keeps pointers into utf8, which elementName() follows for unknown tags, so the byte
    // array has to live until the walk is over.
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), std::size_t(utf8.size()));
    const GumboNode* body = nullptr;
    // Only the body is walked, and it is looked for among the direct children of the root; the
    // head therefore adds nothing.
    if (output->root && output->root->type == GUMBO_NODE_ELEMENT) {
        const GumboVector& children = output->root->v.element.children;
        for (unsigned i = 0; i < children.length && !body; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
                body = child;
        }
    }
    if (body)
        m_state->walk(body, false, std::nullopt, 0);
    // Closes text left at the end of the body, so the next document read does not continue this
    // one's last paragraph.
    m_state->flush();
    m_state->emitPending();
    // Frees the tree with the same options it was parsed with. The blocks remain valid, as their
    // text was copied into strings during the walk.
    gumbo_destroy_output(&options, output);
}

QList<DocumentBlock> HtmlBlockReader::blocks() const
{
    return m_state->blocks;
}

// The counts cover all documents read so far, and a count of zero adds no sentence.
QStringList HtmlBlockReader::warnings() const
{
    QStringList sentences;
    if (m_state->skippedImages > 0)
        sentences.append(countSentence(m_state->skippedImages, " picture",
            " left out (missing, on the web, or in a format that cannot be posted)"));
    if (m_state->tables > 0)
        sentences.append(countSentence(m_state->tables, " table", " turned into plain text"));
    if (m_state->media > 0)
        sentences.append(countSentence(m_state->media, " video or sound clip", " left out"));
    return sentences;
}

} // namespace pelmora
