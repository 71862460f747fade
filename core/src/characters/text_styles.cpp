/*
 * Turns plain text into styled Unicode forms and back, and answers searches for a style by name.
 * The letter tables, the upside-down map and the zalgo marks come from one JSON document, and a
 * reverse map is derived from them once all are read. Applying a style first takes the text back
 * to plain, so a new style replaces the old one and doesn't pile up on it. The method of the kind
 * then decides between a table lookup, turning each line round, and adding combining marks. Labels
 * and keywords are fixed in the code and don't depend on the document.
 */
#include "characters/text_styles.h"

#include "characters/character_json.h"
#include "characters/graphemes.h"

#include <algorithm>

namespace pelmora {

namespace {

// Holds only pointers to string literals, which live as long as the program, so it owns nothing
// and can be returned by value.
struct StyleInfo {
    const char16_t* label;
    std::array<const char16_t*, 3> keywords; // unused places are null
};

StyleInfo styleInfo(TextStyleKind kind)
{
    switch (kind) {
    case TextStyleKind::bold:
        return { u"Bold", { u"strong", u"heavy", u"serif" } };
    case TextStyleKind::italic:
        return { u"Italic", { u"slanted", u"oblique", u"serif" } };
    case TextStyleKind::boldItalic:
        return { u"Bold italic", { u"strong", u"slanted", u"serif" } };
    case TextStyleKind::script:
        return { u"Script", { u"cursive", u"handwriting", u"calligraphy" } };
    case TextStyleKind::boldScript:
        return { u"Bold script", { u"cursive", u"handwriting", u"calligraphy" } };
    case TextStyleKind::fraktur:
        return { u"Fraktur", { u"gothic", u"blackletter", u"old english" } };
    case TextStyleKind::boldFraktur:
        return { u"Bold fraktur", { u"gothic", u"blackletter", u"old english" } };
    case TextStyleKind::doubleStruck:
        return { u"Double-struck", { u"outline", u"blackboard", u"hollow" } };
    case TextStyleKind::sans:
        return { u"Sans", { u"sans-serif", u"clean" } };
    case TextStyleKind::sansBold:
        return { u"Sans bold", { u"sans-serif", u"strong" } };
    case TextStyleKind::sansItalic:
        return { u"Sans italic", { u"sans-serif", u"slanted" } };
    case TextStyleKind::sansBoldItalic:
        return { u"Sans bold italic", { u"sans-serif", u"strong", u"slanted" } };
    case TextStyleKind::monospace:
        return { u"Monospace", { u"typewriter", u"code", u"fixed width" } };
    case TextStyleKind::fullwidth:
        return { u"Fullwidth", { u"wide", u"vaporwave", u"aesthetic" } };
    case TextStyleKind::circled:
        return { u"Circled", { u"bubble", u"round" } };
    case TextStyleKind::circledNegative:
        return { u"Circled negative", { u"bubble", u"black", u"filled" } };
    case TextStyleKind::squared:
        return { u"Squared", { u"box", u"square" } };
    case TextStyleKind::squaredNegative:
        return { u"Squared negative", { u"box", u"black", u"filled" } };
    case TextStyleKind::parenthesized:
        return { u"Parenthesized", { u"brackets", u"parentheses" } };
    case TextStyleKind::superscript:
        return { u"Superscript", { u"tiny", u"small", u"raised" } };
    case TextStyleKind::subscript:
        return { u"Subscript", { u"tiny", u"small", u"lowered" } };
    case TextStyleKind::smallCaps:
        return { u"Small caps", { u"capitals", u"small capitals" } };
    case TextStyleKind::upsideDown:
        return { u"Upside down", { u"flip", u"turned", u"australia" } };
    case TextStyleKind::strikethrough:
        return { u"Strikethrough", { u"strike", u"crossed out", u"line through" } };
    case TextStyleKind::underline:
        return { u"Underline", { u"underlined", u"line below" } };
    case TextStyleKind::zalgo:
        return { u"Zalgo", { u"glitch", u"creepy", u"cursed" } };
    }
    // Reached only for a value without a case above. It gives an empty label and three null
    // keywords, which textStyleKeywords skips.
    return { u"", {} };
}

// Both marks are combining code points, so they are written after the character they change. The
// function plain drops them wherever they occur, even in text that was never styled here.
constexpr char32_t strikeMark = 0x0336;
constexpr char32_t underlineMark = 0x0332;

// Splits the lowered query at whitespace; start is -1 between words. "Bold  Sc" gives "bold" and
// "sc", since the second space finds no open word. An empty or blank query gives an empty list.
QStringList queryWords(const QString& query)
{
    QStringList words;
    qsizetype start = -1;
    const QString lower = query.toLower();
    // The loop goes one step past the last character and treats the end as a space, which closes a
    // word that runs up to the end. The end test must come first in the condition below, or that
    // step would read outside the string.
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        const bool space = i == lower.size() || characters_detail::isJsWhitespace(lower[i].unicode());
        if (space && start >= 0) {
            words << lower.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// The xorshift step of the zalgo marks, on a 32-bit state.
std::uint32_t step(std::uint32_t x)
{
    // The shifts need an unsigned type of exactly 32 bits, so that the high bits fall away. A
    // state of 1 becomes 8193, stays so after the right shift and ends as 270369. Zero stays zero,
    // and no other state leads to it.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Looks at every unit because CR LF is one cluster of two. An empty view counts as blank.
bool isBlank(QStringView cluster)
{
    for (QChar c : cluster) {
        if (!characters_detail::isJsWhitespace(c.unicode()))
            return false;
    }
    return true;
}

// A code point above U+FFFF takes two units in a QString: U+1D400 is stored as D835 DC00. A plain
// cast to char16_t would cut it to another character.
void appendCodePoint(QString& out, char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        out += QChar(QChar::highSurrogate(cp));
        out += QChar(QChar::lowSurrogate(cp));
    } else {
        out += QChar(static_cast<char16_t>(cp));
    }
}

// Nothing returns after a failed check, so the code relies on fail and failType not coming back.
// An empty list is accepted, and zalgo then adds no marks. A repeated mark stays in the list and
// is picked more often.
QList<char32_t> readMarks(const JsonObjectReader& reader, std::string_view key)
{
    const Json* value = reader.find(key);
    if (!value)
        reader.fail(key, QStringLiteral("is missing"));
    if (!value->is_array())
        reader.failType(key, *value, QStringLiteral("a list"));
    QList<char32_t> marks;
    for (const Json& mark : *value) {
        const auto cp = characters_detail::codePointOf(mark);
        if (!cp)
            reader.fail(
                key, QStringLiteral("must hold code points (numbers), but holds %1").arg(toQString(mark.dump())));
        marks << *cp;
    }
    return marks;
}

// The key is used only for error messages, so a bad table is reported under "tables" and not under
// its style's name.
QHash<QString, QString> readTextMap(const JsonObjectReader& reader, const Json& value, std::string_view key)
{
    if (!value.is_object())
        reader.failType(key, value, QStringLiteral("an object"));
    QHash<QString, QString> map;
    for (auto it = value.begin(); it != value.end(); ++it)
        map.insert(toQString(it.key()), characters_detail::jsonAsText(it.value()));
    return map;
}

} // namespace

const QList<TextStyleKind>& allTextStyleKinds()
{
    // The order is that of enumNames, and it has an effect beyond display: when two styles share a
    // styled character, buildReverseMap lets the later style win.
    static const QList<TextStyleKind> kinds = [] {
        QList<TextStyleKind> out;
        for (const auto& row : enumNames<TextStyleKind>)
            out << row.value;
        return out;
    }();
    return kinds;
}

QString textStyleLabel(TextStyleKind kind)
{
    return QString::fromUtf16(styleInfo(kind).label);
}

// The hash is filled for the listed kinds and read without an end check, so kind must be one that
// allTextStyleKinds returns. The reference points into the static hash, which doesn't change after
// it is built.
const QStringList& textStyleKeywords(TextStyleKind kind)
{
    static const QHash<TextStyleKind, QStringList> all = [] {
        QHash<TextStyleKind, QStringList> out;
        for (TextStyleKind k : allTextStyleKinds()) {
            QStringList words;
            for (const char16_t* word : styleInfo(k).keywords) {
                if (word)
                    words << QString::fromUtf16(word);
            }
            out.insert(k, words);
        }
        return out;
    }();
    return *all.find(kind);
}

// A kind without its own case counts as a letter table style. A new style that works with marks
// must be added here, or apply would look for a table.
TextStyleMethod textStyleMethod(TextStyleKind kind)
{
    switch (kind) {
    case TextStyleKind::upsideDown:
        return TextStyleMethod::upsideDown;
    case TextStyleKind::strikethrough:
    case TextStyleKind::underline:
    case TextStyleKind::zalgo:
        return TextStyleMethod::combiningMarks;
    default:
        return TextStyleMethod::letterTable;
    }
}

// Each word must be part of the label or of one keyword, but different words may match in
// different places: "bold ser" finds Bold through its label and "serif". A query without words
// matches every style. Only the label and the query are lowered, so keywords must be written in
// lower case.
bool textStyleMatches(TextStyleKind kind, const QString& query)
{
    const QString label = textStyleLabel(kind).toLower();
    const QStringList& keywords = textStyleKeywords(kind);
    for (const QString& word : queryWords(query)) {
        const bool found = label.contains(word)
            || std::any_of(keywords.begin(), keywords.end(), [&](const QString& k) { return k.contains(word); });
        if (!found)
            return false;
    }
    return true;
}

// A missing section is an error, but a missing table inside "tables" is not: apply then gives
// plain text for that style. The entry of an unknown style is skipped before its value is looked
// at, so its content is not checked.
TextStyles TextStyles::fromJson(const Json& document)
{
    const JsonObjectReader reader(document, QStringLiteral("the text styles"));
    TextStyles styles;

    const Json* tables = reader.find("tables");
    if (!tables)
        reader.fail("tables", QStringLiteral("is missing"));
    if (!tables->is_object())
        reader.failType("tables", *tables, QStringLiteral("an object"));
    for (auto it = tables->begin(); it != tables->end(); ++it) {
        // A table for a style this version does not know is of no use, and no harm.
        if (auto kind = enumFromName<TextStyleKind>(std::string_view(it.key())))
            styles.m_tables.insert(*kind, readTextMap(reader, it.value(), "tables"));
    }

    const Json* upside = reader.find("upsideDown");
    if (!upside)
        reader.fail("upsideDown", QStringLiteral("is missing"));
    styles.m_upsideDown = readTextMap(reader, *upside, "upsideDown");
    styles.m_zalgoAbove = readMarks(reader, "zalgoAbove");
    styles.m_zalgoBelow = readMarks(reader, "zalgoBelow");
    // Has to come last, since it reads the tables and both mark lists. Without it, plain would
    // recognise no styled letters and no zalgo marks.
    styles.buildReverseMap();
    return styles;
}

void TextStyles::buildReverseMap()
{
    for (TextStyleKind kind : allTextStyleKinds()) {
        const auto table = m_tables.find(kind);
        if (table == m_tables.end())
            continue;
        // A hash gives its keys in no fixed order. Sorting them makes the result the same on each
        // run when two characters share a styled form.
        QStringList plainCharacters = table->keys();
        std::sort(plainCharacters.begin(), plainCharacters.end());
        // The last insert wins, so the order decides which character a shared form turns back
        // into. If A and a have the same form, the reversed order inserts A last and gives A,
        // while small caps keep the rising order and give a.
        if (kind != TextStyleKind::smallCaps)
            std::reverse(plainCharacters.begin(), plainCharacters.end());
        for (const QString& plainCharacter : plainCharacters) {
            const QString& styled = *table->find(plainCharacter);
            qsizetype units = 0;
            // Must stand before codePointAt, which reads the first unit without asking whether
            // there is one.
            if (styled.isEmpty())
                continue;
            const char32_t cp = codePointAt(styled, 0, &units);
            // Lookups go code point by code point, so only one-code-point forms can be turned back.
            if (units == styled.size())
                m_reverse.insert(cp, plainCharacter);
        }
    }
    // One set serves both lists, because plain only needs to know that a mark belongs to zalgo,
    // not where it sits.
    for (char32_t mark : m_zalgoAbove)
        m_zalgoMarks.insert(mark);
    for (char32_t mark : m_zalgoBelow)
        m_zalgoMarks.insert(mark);
}

QString TextStyles::apply(TextStyleKind kind, const QString& text) const
{
    // Tables have plain characters as keys, so bold text could not be found in the italic table
    // unless it were turned back first.
    const QString base = plain(text);
    switch (textStyleMethod(kind)) {
    case TextStyleMethod::letterTable: {
        const auto table = m_tables.find(kind);
        if (table == m_tables.end())
            return base;
        QString out;
        out.reserve(base.size() * 2);
        for (qsizetype i = 0; i < base.size();) {
            qsizetype units = 0;
            codePointAt(base, i, &units);
            // Taken by code point, so a character outside the basic plane is looked up as its
            // whole surrogate pair. One that the table lacks is copied unchanged.
            const QString character = base.mid(i, units);
            const auto styled = table->find(character);
            out += styled == table->end() ? character : *styled;
            i += units;
        }
        return out;
    }
    case TextStyleMethod::upsideDown:
        return upsideDown(base);
    case TextStyleMethod::combiningMarks:
        break;
    }
    if (kind == TextStyleKind::zalgo)
        return zalgo(base);
    const char32_t mark = kind == TextStyleKind::strikethrough ? strikeMark : underlineMark;
    QString out;
    out.reserve(base.size() * 2);
    // The mark goes after the whole cluster, so a letter with a combining accent gets one mark and
    // not two. Line breaks get none, and CR LF needs its own test because it is a single cluster.
    // Spaces do get one, which keeps the line unbroken: "a b" becomes six units.
    forEachCluster(base, [&](qsizetype start, qsizetype end) {
        const QStringView cluster = QStringView(base).mid(start, end - start);
        out += cluster;
        if (cluster != u"\n" && cluster != u"\r\n")
            appendCodePoint(out, mark);
    });
    return out;
}

QString TextStyles::plain(const QString& text) const
{
    QString out;
    out.reserve(text.size());
    forEachCluster(text, [&](qsizetype start, qsizetype end) {
        // The marks of the cluster must be counted before anything is written, because whether the
        // first one is dropped depends on how many follow. Two is enough as a limit, since zalgo
        // puts at least two on each cluster it marks.
        int marks = 0;
        for (qsizetype i = start; i < end;) {
            qsizetype units = 0;
            if (m_zalgoMarks.contains(codePointAt(text, i, &units)))
                ++marks;
            i += units;
        }
        for (qsizetype i = start; i < end;) {
            qsizetype units = 0;
            const char32_t cp = codePointAt(text, i, &units);
            // This test comes first, so these two marks go even when they stand alone in a
            // cluster, where the zalgo rule would keep a single mark.
            if (cp == strikeMark || cp == underlineMark) {
                // dropped: these marks are the strikethrough and underline styles
            } else if (marks >= 2 && m_zalgoMarks.contains(cp)) {
                // dropped: a pile of marks is zalgo, a single one is an accent
            } else if (const auto back = m_reverse.find(cp); back != m_reverse.end()) {
                out += *back;
            } else {
                out += QStringView(text).mid(i, units);
            }
            i += units;
        }
    });
    return out;
}

QString TextStyles::upsideDown(const QString& text) const
{
    // Splitting first keeps the lines in their order and turns each one by itself; reversing the
    // whole text would put the last line on top.
    const QStringList lines = text.split(u'\n');
    QStringList turned;
    turned.reserve(lines.size());
    for (const QString& line : lines) {
        // The views point into the line, which the const list keeps alive and unchanged until the
        // turned text is ready.
        QList<QStringView> clusters;
        forEachCluster(
            line, [&](qsizetype start, qsizetype end) { clusters << QStringView(line).mid(start, end - start); });
        QString out;
        out.reserve(line.size());
        // Going back by clusters keeps an accent behind its own letter; by code units it would
        // land on the neighbour and surrogate pairs would be torn. The map is asked for the whole
        // cluster, and one it lacks is copied as it is.
        for (auto it = clusters.crbegin(); it != clusters.crend(); ++it) {
            const auto over = m_upsideDown.find(it->toString());
            if (over == m_upsideDown.end())
                out += *it;
            else
                out += *over;
        }
        turned << out;
    }
    return turned.join(u'\n');
}

// The marks look random but depend only on the text and the two lists, so the same input gives the
// same output each time. Since the seed is made from the whole text, changing one character can
// change the marks everywhere.
QString TextStyles::zalgo(const QString& text) const
{
    std::uint32_t seed = 625341585u;
    // The seed stays below 2147483648, but 31 times that doesn't fit in 32 bits, so the product is
    // worked out in 64 bits before the remainder is taken.
    for (QChar c : text)
        seed = static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * 31u + c.unicode()) % 2147483648ull);

    QString out;
    out.reserve(text.size() * 4);
    std::uint32_t state = seed;
    // Both lists must hold something: the index below is a remainder by the list's size, and
    // dividing by zero is undefined.
    const bool haveMarks = !m_zalgoAbove.isEmpty() && !m_zalgoBelow.isEmpty();
    forEachCluster(text, [&](qsizetype start, qsizetype end) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        out += cluster;
        if (!haveMarks || isBlank(cluster))
            return;
        // One step sets the number of marks, 2 for an even value and 3 for an odd one: state 1
        // steps to 270369, so the cluster gets 3.
        const std::uint32_t d = step(state);
        const int count = 2 + static_cast<int>(d % 2);
        std::uint32_t previous = d;
        for (int i = 0; i < count; ++i) {
            // Each mark takes two steps: the first chooses the list by being odd or even, the
            // second the entry. Using one value for both would tie the entry to the list, as in a
            // list of even size, where only half the entries could come up.
            const std::uint32_t r = step(previous);
            const QList<char32_t>& list = (r % 2 == 1) ? m_zalgoBelow : m_zalgoAbove;
            const std::uint32_t s = step(r);
            appendCodePoint(out, list[static_cast<qsizetype>(s % static_cast<std::uint32_t>(list.size()))]);
            previous = s;
        }
        // The next marked cluster goes on from here, so equal letters in a row needn't get equal
        // marks. Blank clusters return earlier and leave the state alone.
        state = previous;
    });
    return out;
}

} // namespace pelmora
