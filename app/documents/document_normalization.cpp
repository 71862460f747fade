/*
 * Cleans text in passes whose order matters. normalizeParagraph spells out ligatures, then deletes
 * invisible characters and unifies line ends, and only then collapses and trims each line by
 * itself; singleLine builds on its result. joinWrappedLines stands apart and must run before
 * normalisation, because it needs the soft hyphens and line ends that normalisation removes.
 */
#include "document_normalization.h"

namespace pelmora {

namespace {

bool isLigature(char16_t c)
{
    return c >= 0xFB00 && c <= 0xFB06;
}

const char* ligatureLetters(char16_t c)
{
    switch (c) {
    case 0xFB00:
        return "ff";
    case 0xFB01:
        return "fi";
    case 0xFB02:
        return "fl";
    case 0xFB03:
        return "ffi";
    case 0xFB04:
        return "ffl";
    default:
        return "st"; // U+FB05 (long s t) and U+FB06
    }
}

// The soft hyphen, zero-width characters and byte-order mark. They are deleted rather than made
// spaces, so the letters on both sides come together.
bool isInvisible(char16_t c)
{
    return c == 0x00AD || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

// The line and paragraph separators U+2028 and U+2029 are not in this set, so they stay inside a
// line, though isTrimmedSpace strips them at its ends.
bool isCollapsedSpace(char16_t c)
{
    return c == 0x0020 || c == 0x0009 || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

// White space as Unicode defines it (QChar::isSpace: the Zs, Zl and Zp categories and the control white
// space), and the byte-order mark.
bool isTrimmedSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimmedSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// One line of the paragraph: runs of spaces made one space, then trimmed.
void appendCleanLine(QString& out, QStringView line)
{
    QString cleaned;
    cleaned.reserve(line.size());
    bool inSpace = false;
    for (QChar c : line) {
        if (isCollapsedSpace(c.unicode())) {
            if (!inSpace)
                cleaned.append(u' ');
            inSpace = true;
        } else {
            cleaned.append(c);
            inSpace = false;
        }
    }
    const QStringView trimmed = trimmedView(cleaned);
    if (trimmed.isEmpty())
        return;
    // The line feed goes in before a line, and only when something precedes it, so the result has
    // none at either end and no empty lines.
    if (!out.isEmpty())
        out.append(u'\n');
    out.append(trimmed);
}

// Joins a surrogate pair, so that a lower-case letter outside the basic plane is classed
// correctly. Empty text gives 0.
char32_t firstCodePoint(QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

} // namespace

QString expandLigatures(const QString& text)
{
    bool any = false;
    for (QChar c : text) {
        if (isLigature(c.unicode())) {
            any = true;
            break;
        }
    }
    if (!any)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (isLigature(c.unicode()))
            out.append(QLatin1String(ligatureLetters(c.unicode())));
        else
            out.append(c);
    }
    return out;
}

QString normalizeParagraph(const QString& text)
{
    const QString expanded = expandLigatures(text);
    // Invisible characters deleted and every "\r\n" or lone "\r" made "\n".
    QString unified;
    unified.reserve(expanded.size());
    for (qsizetype i = 0; i < expanded.size(); ++i) {
        const char16_t c = expanded[i].unicode();
        if (isInvisible(c))
            continue;
        if (c == u'\r') {
            // Steps over the "\r" of a pair, so "a\r\nb" gets one line feed and not two.
            if (i + 1 < expanded.size() && expanded[i + 1] == u'\n')
                ++i;
            unified.append(u'\n');
            continue;
        }
        unified.append(QChar(c));
    }
    QString out;
    out.reserve(unified.size());
    qsizetype start = 0;
    // The test is <= so that the piece after the last line feed is handled too, even when empty.
    // For "a\nb" the pieces end at 1 and 3, start becomes 4, and the loop stops.
    while (start <= unified.size()) {
        qsizetype end = unified.indexOf(u'\n', start);
        if (end < 0)
            end = unified.size();
        appendCleanLine(out, QStringView(unified).sliced(start, end - start));
        start = end + 1;
    }
    return out;
}

QString singleLine(const QString& text)
{
    QString line = normalizeParagraph(text);
    // The lines are already trimmed and never empty, so this cannot create a double space.
    line.replace(u'\n', u' ');
    return line;
}

// The character before the hyphen must be a letter: "docu-" counts, but "3-" and a lone "-" do
// not.
bool endsWithBrokenWord(const QString& text)
{
    if (text.size() < 2)
        return false;
    const char16_t last = text.back().unicode();
    return (last == u'-' || last == 0x2010) && text[text.size() - 2].isLetter();
}

QString joinWrappedLines(const QStringList& lines)
{
    QString buffer;
    for (const QString& raw : lines) {
        const QStringView line = trimmedView(raw);
        if (line.isEmpty())
            continue;
        if (!buffer.isEmpty()) {
            // "docu-" followed by "ment" becomes "document". A hyphen before a capital or a digit
            // may belong to the text, so it stays and a space follows. A soft hyphen is dropped
            // whatever comes next, since it marks only a possible break.
            if (endsWithBrokenWord(buffer) && QChar::category(firstCodePoint(line)) == QChar::Letter_Lowercase)
                buffer.chop(1);
            else if (buffer.back().unicode() == 0x00AD)
                buffer.chop(1);
            else
                buffer.append(u' ');
        }
        buffer.append(line);
    }
    return buffer;
}

} // namespace pelmora
