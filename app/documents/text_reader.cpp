/*
 * Turns the bytes of plain text, Markdown and HTML files into an IngestedDocument. Each reader
 * starts with decodeDocumentText, so the later steps see only Unicode text. Plain text is judged
 * as a whole file first and then cut into paragraphs, because the line lengths of the file decide
 * how breaks inside a paragraph are treated. Markdown is rendered to HTML and joins the HTML path
 * in readHtmlText, where too deep nesting becomes a DocumentReadException.
 */
#include "text_reader.h"

#include "document_normalization.h"
#include "html_block_reader.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <md4c-html.h>

#include <algorithm>

namespace pelmora {

namespace {

// The caller has matched the two-byte mark, so the size is at least 2. Seven bytes give (7 - 2) /
// 2 = 2 units and the last byte is never read. Surrogates are copied unit by unit.
QString utf16Of(const QByteArray& bytes, bool littleEndian)
{
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 + 2 * i]);
        const auto second = static_cast<unsigned char>(bytes[3 + 2 * i]);
        // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in the other.
        text[i] = QChar(littleEndian ? char16_t(first | (second << 8)) : char16_t((first << 8) | second));
    }
    return text;
}

// md_html delivers its output in pieces that are not NUL-terminated, so each is appended by its
// size.
void appendHtml(const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(text, qsizetype(size));
}

// Swaps an empty loader for one that finds no picture, so the block reader gets something it can
// call.
ImageLoader orNone(const ImageLoader& loader)
{
    if (loader)
        return loader;
    return [](const QString&) -> std::optional<QByteArray> { return std::nullopt; };
}

IngestedDocument readHtmlText(const QString& html, const ImageLoader& loader, const char* what)
{
    HtmlBlockReader reader;
    try {
        reader.read(html, orNone(loader));
    } catch (const HtmlNestingException& deep) {
        // Only the nesting failure is reworded, with `what` naming the kind of file; other
        // exceptions pass through unchanged.
        throw DocumentReadException(
            QStringLiteral("PELMORA cannot read this %1: ").arg(QLatin1String(what)) + deep.message() + u'.');
    }
    return IngestedDocument { reader.blocks(), reader.warnings(), std::nullopt };
}

QString withoutTrailingSpace(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1].isSpace() || line[end - 1].unicode() == 0xFEFF))
        --end;
    return line.left(end);
}

// An empty line is blank too, and so is one that holds nothing but a byte-order mark.
bool isBlank(const QString& line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; });
}

} // namespace

QString decodeDocumentText(const QByteArray& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return utf16Of(bytes, true);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE
        && static_cast<unsigned char>(bytes[1]) == 0xFF)
        return utf16Of(bytes, false);
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder works lazily: the conversion to QString does the decoding, so hasError() means
    // something only after this line. Stateless makes a sequence cut off at the end an error as
    // well.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

bool looksHardWrapped(const QStringList& lines)
{
    if (lines.size() < 4)
        return false;
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    // A longest line outside this range speaks against wrapping by hand, for example when each
    // paragraph is one long line.
    if (longest < 50 || longest > 110)
        return false;
    // With a longest line of 80, lines from 56 characters count as full; of 10 lines, 5 must be
    // full.
    const auto full = std::count_if(lines.begin(), lines.end(),
        [longest](const QString& line) { return double(line.size()) >= 0.7 * double(longest); });
    return double(full) >= 0.5 * double(lines.size());
}

IngestedDocument readPlainText(const QByteArray& bytes)
{
    QString text = decodeDocumentText(bytes);
    // The pairs go first: replacing lone carriage returns before them would turn each "\r\n" into
    // two breaks, and so into a paragraph end.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    QStringList allLines;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = withoutTrailingSpace(line);
        if (!isBlank(trimmed))
            allLines.append(trimmed);
    }
    // Decided once for the whole file, without blank lines and trailing space, which would distort
    // the lengths.
    const bool hardWrapped = looksHardWrapped(allLines);

    static const QRegularExpression blankLine(QStringLiteral("\\n[ \\t]*\\n"));
    IngestedDocument document;
    for (const QString& chunk : text.split(blankLine)) {
        QStringList lines;
        // Three breaks in a row leave one at the start of the next chunk; the empty line it makes
        // is dropped here.
        for (const QString& line : chunk.split(u'\n')) {
            if (!isBlank(line))
                lines.append(line);
        }
        if (lines.isEmpty())
            continue;
        const QString paragraph = normalizeParagraph(hardWrapped ? joinWrappedLines(lines) : lines.join(u'\n'));
        if (!paragraph.isEmpty())
            document.blocks.append(DocumentParagraph { paragraph, false });
    }
    return document;
}

IngestedDocument readMarkdown(const QByteArray& bytes, const ImageLoader& loader)
{
    const QByteArray markdown = decodeDocumentText(bytes).toUtf8();
    // md_html writes only what belongs inside the body, so the page around it is added by hand.
    QByteArray html = "<html><body>";
    md_html(markdown.constData(), MD_SIZE(markdown.size()), appendHtml, &html, MD_DIALECT_GITHUB, 0);
    html.append("</body></html>");
    return readHtmlText(QString::fromUtf8(html), loader, "Markdown file");
}

IngestedDocument readHtml(const QByteArray& bytes, const ImageLoader& loader)
{
    return readHtmlText(decodeDocumentText(bytes), loader, "web page");
}

} // namespace pelmora
