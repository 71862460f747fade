/*
 * Turns Markdown into a flat list of blocks by running md4c over the text and gathering its
 * callbacks in one builder. The builder holds at most one open block: a new block flushes the last
 * one, text and spans add to the open one, and a flush moves it to the result. Lists and quotes do
 * not nest in the result: a list leaves a depth and a marker on its blocks, and a quote gathers
 * its paragraphs and items in its own rich text. Counters and flags decide where text goes, so
 * enter and leave calls must pair up.
 */
#include "markdown_blocks.h"

#include <md4c.h>

#include <QHash>

namespace pelmora {
namespace {

// Looks up the name, then tries the numeric forms, and returns an unknown entity unchanged. The
// result is plain text ("&lt;" gives a bare "<"), so a caller building rich text must escape it.
QString markdownEntity(const QString& entity)
{
    static const QHash<QString, QString> named { { QStringLiteral("&amp;"), QStringLiteral("&") },
        { QStringLiteral("&lt;"), QStringLiteral("<") }, { QStringLiteral("&gt;"), QStringLiteral(">") },
        { QStringLiteral("&quot;"), QStringLiteral("\"") }, { QStringLiteral("&apos;"), QStringLiteral("'") },
        { QStringLiteral("&nbsp;"), QString(QChar(0x00A0)) }, { QStringLiteral("&copy;"), QString(QChar(0x00A9)) },
        { QStringLiteral("&ndash;"), QString(QChar(0x2013)) }, { QStringLiteral("&mdash;"), QString(QChar(0x2014)) },
        { QStringLiteral("&hellip;"), QString(QChar(0x2026)) }, { QStringLiteral("&lsquo;"), QString(QChar(0x2018)) },
        { QStringLiteral("&rsquo;"), QString(QChar(0x2019)) }, { QStringLiteral("&ldquo;"), QString(QChar(0x201C)) },
        { QStringLiteral("&rdquo;"), QString(QChar(0x201D)) } };
    const auto found = named.constFind(entity);
    if (found != named.constEnd())
        return *found;
    if (entity.startsWith(u"&#") && entity.endsWith(u';')) {
        bool ok = false;
        const bool hex = entity.size() > 3 && (entity.at(2) == u'x' || entity.at(2) == u'X');
        // The digits start after "&#" or "&#x" and end before the semicolon: "&#65;" has size 5,
        // so mid(2, 2) gives "65"; "&#x41;" has size 6, so mid(3, 2) gives "41" in base 16. Both
        // yield "A".
        const uint code
            = hex ? entity.mid(3, entity.size() - 4).toUInt(&ok, 16) : entity.mid(2, entity.size() - 3).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QString(QChar(0xFFFD));
    }
    return entity;
}

// md4c gives one buffer with a table of offsets and types. Piece i runs from offset i to offset i
// + 1, and the offset equal to size ends the loop: "a&amp;b" has size 7 and offsets 0, 1, 6, 7, so
// three pieces join to "a&b".
QString markdownAttribute(const MD_ATTRIBUTE& attribute)
{
    QString out;
    if (!attribute.text)
        return out;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET from = attribute.substr_offsets[i];
        const MD_OFFSET to = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + from, static_cast<qsizetype>(to - from));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY:
            out += markdownEntity(piece);
            break;
        case MD_TEXT_NULLCHAR:
            out += QChar(0xFFFD);
            break;
        default:
            out += piece;
            break;
        }
    }
    return out;
}

struct MarkdownList {
    bool ordered = false;
    unsigned next = 1;
};

// Builds the blocks while md4c walks the text.
class MarkdownBlockBuilder {
public:
    explicit MarkdownBlockBuilder(const MarkdownInlineStyle& style)
        : m_style(style)
    { }

    QList<MarkdownBlock> take()
    {
        flush();
        return std::move(m_blocks);
    }

    void enterBlock(MD_BLOCKTYPE type, void* detail)
    {
        // Blocks inside a quote shape its text instead of starting their own. A nested quote still
        // has to reach the switch, where m_quote counts it.
        if (m_quote > 0 && type != MD_BLOCK_QUOTE && type != MD_BLOCK_CODE) {
            enterQuoted(type);
            return;
        }
        switch (type) {
        case MD_BLOCK_QUOTE:
            if (m_quote++ == 0) {
                flush();
                start(MarkdownBlock::Kind::quote);
            }
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            flush();
            MarkdownList list;
            if (type == MD_BLOCK_OL) {
                list.ordered = true;
                list.next = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
            }
            m_lists.append(list);
            break;
        }
        case MD_BLOCK_LI: {
            flush();
            start(MarkdownBlock::Kind::listItem);
            // A reference, because next must advance in the stack: a list starting at 3 marks its
            // items "3.", then "4.". last() relies on md4c entering a list before its items.
            MarkdownList& list = m_lists.last();
            m_block->marker = list.ordered ? QString::number(list.next++) + u'.' : QString(QChar(0x2022));
            m_itemOwnsText = true;
            break;
        }
        case MD_BLOCK_P:
            // The first paragraph of a loose list item is the item's own text.
            if (m_itemOwnsText && m_block && m_block->html.isEmpty())
                break;
            flush();
            start(MarkdownBlock::Kind::paragraph);
            break;
        case MD_BLOCK_H:
            flush();
            start(MarkdownBlock::Kind::heading);
            m_block->level = static_cast<int>(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE:
            if (m_quote > 0)
                break;
            flush();
            start(MarkdownBlock::Kind::code);
            m_inCode = true;
            break;
        case MD_BLOCK_HR:
            flush();
            start(MarkdownBlock::Kind::rule);
            flush();
            break;
        case MD_BLOCK_TABLE:
            flush();
            start(MarkdownBlock::Kind::table);
            m_block->headRows = static_cast<int>(static_cast<const MD_BLOCK_TABLE_DETAIL*>(detail)->head_row_count);
            break;
        case MD_BLOCK_TR:
            if (m_block)
                m_block->rows.append(QStringList());
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            m_cell.clear();
            m_inCell = true;
            break;
        case MD_BLOCK_DOC:
        case MD_BLOCK_HTML:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            break;
        }
    }

    // Undoes what enterBlock() did. The list, item and code cases test m_quote because inside a
    // quote their enter side pushed no list and set no flag; without the test, removeLast() could
    // drop a list that encloses the quote.
    void leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
            if (--m_quote == 0)
                flush();
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (m_quote == 0) {
                flush();
                m_lists.removeLast();
            }
            break;
        case MD_BLOCK_LI:
            if (m_quote == 0) {
                flush();
                m_itemOwnsText = false;
            }
            break;
        case MD_BLOCK_CODE:
            if (m_quote == 0) {
                // md4c ends the last code line with a newline too, so one is cut: "a\nb\n" becomes
                // "a\nb". Blank lines at the end of the code stay.
                if (m_block && m_block->code.endsWith(u'\n'))
                    m_block->code.chop(1);
                m_inCode = false;
                flush();
            }
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (m_block && !m_block->rows.isEmpty())
                m_block->rows.last().append(m_cell);
            m_inCell = false;
            break;
        case MD_BLOCK_TABLE:
        case MD_BLOCK_H:
            flush();
            break;
        case MD_BLOCK_P:
            // While the item owns its text the block stays open; the next block to start, or the
            // end of the item, flushes it.
            if (m_quote == 0 && !m_itemOwnsText)
                flush();
            break;
        default:
            break;
        }
    }

    void enterSpan(MD_SPANTYPE type, void* detail)
    {
        switch (type) {
        case MD_SPAN_EM:
            out() += QStringLiteral("<i>");
            break;
        case MD_SPAN_STRONG:
            out() += QStringLiteral("<b>");
            break;
        case MD_SPAN_DEL:
            out() += QStringLiteral("<s>");
            break;
        case MD_SPAN_U:
            out() += QStringLiteral("<u>");
            break;
        case MD_SPAN_CODE:
            // All four values go in through one arg() call, which fills the places in a single
            // pass, so a percent sign in the font name is not taken for a place.
            out() += QStringLiteral(
                "<span style=\"font-family:'%1'; font-size:%2px; color:%3; background-color:%4;\">&nbsp;")
                         .arg(m_style.codeFamily.toHtmlEscaped(), QString::number(m_style.codePixelSize),
                             m_style.codeColor, m_style.codeBackground);
            break;
        case MD_SPAN_A: {
            // Entities are decoded first and the result is escaped once, so "a&amp;b" becomes
            // "a&b" and enters the attribute as "a&amp;b" again.
            const QString href = markdownAttribute(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href);
            out() += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">")
                         .arg(href.toHtmlEscaped(), m_style.linkColor);
            break;
        }
        default:
            break; // images show their alternative text
        }
    }

    void leaveSpan(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
            out() += QStringLiteral("</i>");
            break;
        case MD_SPAN_STRONG:
            out() += QStringLiteral("</b>");
            break;
        case MD_SPAN_DEL:
            out() += QStringLiteral("</s>");
            break;
        case MD_SPAN_U:
            out() += QStringLiteral("</u>");
            break;
        case MD_SPAN_CODE:
            out() += QStringLiteral("&nbsp;</span>");
            break;
        case MD_SPAN_A:
            out() += QStringLiteral("</a>");
            break;
        default:
            break;
        }
    }

    void text(MD_TEXTTYPE type, const QString& piece)
    {
        // Code goes into its own plain-text field, so it gets neither escaping nor tags.
        if (m_inCode && m_block) {
            m_block->code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : piece;
            return;
        }
        switch (type) {
        case MD_TEXT_BR:
            out() += QStringLiteral("<br>");
            break;
        case MD_TEXT_SOFTBR:
            out() += u' ';
            break;
        case MD_TEXT_NULLCHAR:
            out() += QChar(0xFFFD);
            break;
        case MD_TEXT_ENTITY:
            out() += markdownEntity(piece).toHtmlEscaped();
            break;
        default:
            out() += piece.toHtmlEscaped();
            break;
        }
    }

private:
    // Inside a quote everything joins the one quote block: paragraphs and items start new lines.
    void enterQuoted(MD_BLOCKTYPE type)
    {
        if (!m_block)
            start(MarkdownBlock::Kind::quote);
        const bool startsLine = type == MD_BLOCK_P || type == MD_BLOCK_LI || type == MD_BLOCK_H;
        // The html test keeps a break off the top: paragraphs "a" and "b" give "a<br><br>b", with
        // nothing before "a".
        if (startsLine && !m_block->html.isEmpty())
            m_block->html += type == MD_BLOCK_LI ? QStringLiteral("<br>") : QStringLiteral("<br><br>");
        if (type == MD_BLOCK_LI)
            m_block->html += QString(QChar(0x2022)) + u' ';
    }

    // Replaces the open block without saving it, so a block worth keeping has to be flushed first.
    void start(MarkdownBlock::Kind kind)
    {
        m_block = MarkdownBlock {};
        m_block->kind = kind;
        m_block->depth = static_cast<int>(m_lists.size());
    }

    void flush()
    {
        if (!m_block)
            return;
        // Only a blank paragraph is dropped. An item without text still needs its marker, and
        // rules, code and tables have no html to test.
        const bool empty = m_block->kind == MarkdownBlock::Kind::paragraph && m_block->html.trimmed().isEmpty();
        if (!empty)
            m_blocks.append(*m_block);
        m_block.reset();
    }

    // Picks where inline content goes: the cell, else the open block, else a new paragraph. The
    // last case occurs in tight lists, where md4c sends no paragraph blocks: text after a code
    // block in an item finds the item already flushed.
    QString& out()
    {
        if (m_inCell)
            return m_cell;
        if (!m_block)
            start(MarkdownBlock::Kind::paragraph);
        return m_block->html;
    }

    MarkdownInlineStyle m_style;
    QList<MarkdownBlock> m_blocks;
    std::optional<MarkdownBlock> m_block;
    QList<MarkdownList> m_lists;
    QString m_cell;
    int m_quote = 0;
    bool m_inCode = false;
    bool m_inCell = false;
    // Set when an item starts and cleared when it, or an item nested in it, ends. While set, a
    // paragraph joins the item as long as the item's html is empty.
    bool m_itemOwnsText = false;
};

} // namespace

// The builder travels as md4c's user pointer, since its callbacks are plain function pointers and
// the lambdas can capture nothing. Each returns 0 because another value would stop the parse. The
// blocks gathered are returned whatever md_parse() reports.
QList<MarkdownBlock> markdownBlocks(const QString& markdown, const MarkdownInlineStyle& style)
{
    const QByteArray utf8 = markdown.toUtf8();
    MarkdownBlockBuilder builder(style);
    MD_PARSER parser {};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        static_cast<MarkdownBlockBuilder*>(self)->enterBlock(type, detail);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
        static_cast<MarkdownBlockBuilder*>(self)->leaveBlock(type);
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        static_cast<MarkdownBlockBuilder*>(self)->enterSpan(type, detail);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
        static_cast<MarkdownBlockBuilder*>(self)->leaveSpan(type);
        return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
        static_cast<MarkdownBlockBuilder*>(self)->text(type, QString::fromUtf8(text, static_cast<qsizetype>(size)));
        return 0;
    };
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &builder);
    return builder.take();
}

QVariantMap markdownBlockMap(const MarkdownBlock& block)
{
    // Indexed by the enum's value, so the names must keep the order of MarkdownBlock::Kind, and a
    // new kind needs its name at the same place.
    static const char* const kinds[] = { "heading", "paragraph", "listItem", "code", "quote", "table", "rule" };
    QVariantList rows;
    for (const QStringList& row : block.rows)
        rows.append(QVariant(row));
    return { { QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(block.kind)]) },
        { QStringLiteral("level"), block.level }, { QStringLiteral("depth"), block.depth },
        { QStringLiteral("marker"), block.marker }, { QStringLiteral("html"), block.html },
        { QStringLiteral("code"), block.code }, { QStringLiteral("rows"), rows },
        { QStringLiteral("headRows"), block.headRows } };
}

} // namespace pelmora
