/*
 * Ties media to the paragraphs of a text and turns those links into an order, markers, sections or
 * stored JSON. find() is the base: the index it gives a paragraph is the key in the map, so
 * split(), withMarkers(), sections() and remap() count paragraphs alike. Newly built maps pass
 * through normalized(), which settles an id placed twice in favour of the lowest paragraph. Media
 * are matched through names(), so a link to an original also reaches copies derived from it, while
 * link(), withoutMedia() and paragraphOf() compare ids as written. Keys hold only for the text
 * they were made for, so an edited text needs remap() before its map is used again.
 */
#include "model/paragraph_media.h"

#include <algorithm>
#include <climits>

namespace pelmora {

namespace {

// White space as the composer's trimming sees it: Unicode spaces and the byte-order mark.
bool isBlankChar(QChar c)
{
    // The byte-order mark is tested on its own because isSpace() does not count it as white space.
    return c.isSpace() || c == QChar(0xfeff);
}

// An empty line is blank too, since all_of is true for an empty range.
bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), isBlankChar);
}

// Text of nothing but blanks gives an empty string: start reaches end in the first loop and the
// second has nothing left to do.
QString trimmedText(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankChar(text[start]))
        ++start;
    while (end > start && isBlankChar(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// The "```" in a line, counted left to right without overlaps ("````" holds one).
qsizetype fenceMarks(QStringView line)
{
    qsizetype count = 0;
    // Stepping on by 3 keeps marks from overlapping: six backticks count as two, so a fence opened
    // and closed on one line leaves the parity in find() unchanged.
    for (qsizetype at = line.indexOf(u"```"); at >= 0; at = line.indexOf(u"```", at + 3))
        ++count;
    return count;
}

// A key of the stored map: an optional sign and ASCII decimal digits that fit a paragraph index.
std::optional<int> decimalKey(const std::string& key)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < key.size() && (key[i] == '-' || key[i] == '+'))
        negative = key[i++] == '-';
    // An empty key or a lone sign has no digits and is refused.
    if (i == key.size())
        return std::nullopt;
    long long value = 0;
    for (; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return std::nullopt;
        value = value * 10 + (key[i] - '0');
        // Checked after each digit, so value is at most INT_MAX before the next multiplication and
        // cannot overflow long long, however long the key is. "2147483648" is refused.
        if (value > INT_MAX)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

// Takes every not-yet-taken attachment the id names, in list order.
void takeNamed(const QString& id, const MediaList& media, QList<bool>& taken, QList<qsizetype>& into)
{
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (!taken[i] && ParagraphMedia::names(id, media[i])) {
            taken[i] = true;
            into.push_back(i);
        }
    }
}

} // namespace

QString ParagraphSection::toString() const
{
    return QStringLiteral("ParagraphSection(") + QString::number(text.size()) + QStringLiteral(" chars, ")
        + QString::number(media.size()) + QStringLiteral(" files)");
}

// Walks the lines while keeping the offset of each in the whole text. "a\n\nb" gives [0, 1) and
// [3, 4). A fence that is never closed makes everything after it part of one paragraph, up to its
// last non-blank line.
QList<ParagraphRange> ParagraphMedia::find(const QString& text)
{
    QList<ParagraphRange> out;
    std::optional<ParagraphRange> current;
    bool inFence = false;
    qsizetype offset = 0;
    for (const QStringView fullLine : QStringView(text).split(u'\n')) {
        const qsizetype lineStart = offset;
        // The added 1 stands for the newline that split() removed; without it each later range
        // would drift one unit to the left.
        offset += fullLine.size() + 1;
        const QStringView line = fullLine.endsWith(u'\r') ? fullLine.chopped(1) : fullLine;
        const bool blank = isBlank(line);
        if (!inFence && blank) {
            if (current)
                out.push_back(*current);
            current.reset();
            continue;
        }
        // An odd number of marks opens or closes a fence. This comes after the blank test above,
        // so a paragraph already under way carries on over blank lines from the next line onwards.
        if (fenceMarks(line) % 2 == 1)
            inFence = !inFence;
        if (blank) // only inside a fence: it neither ends nor extends the paragraph
            continue;
        qsizetype first = 0;
        // No bounds check is needed in these two loops: the line is not blank here, so some
        // character stops each of them.
        while (isBlankChar(line[first]))
            ++first;
        qsizetype last = line.size();
        while (isBlankChar(line[last - 1]))
            --last;
        // Only the first line of a paragraph sets the start; each further line just moves the end.
        if (!current)
            current = ParagraphRange { lineStart + first, 0 };
        current->end = lineStart + last;
    }
    if (current)
        out.push_back(*current);
    return out;
}

QStringList ParagraphMedia::split(const QString& text)
{
    QStringList out;
    for (const auto& range : find(text))
        out.push_back(text.mid(range.start, range.end - range.start));
    return out;
}

Json ParagraphMedia::toJson(const ParagraphMediaMap& map)
{
    Json out = Json::object();
    for (const auto& [key, ids] : normalized(map))
        out[std::to_string(key)] = pelmora::toJson(ids);
    return out;
}

ParagraphMediaMap ParagraphMedia::fromJson(const Json& json)
{
    ParagraphMediaMap map;
    if (!json.is_object())
        return map;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto key = decimalKey(it.key());
        if (!key || !it.value().is_array())
            continue;
        // The list is created even if no usable id follows; normalized() below drops it, along
        // with negative keys, which decimalKey() lets through.
        QStringList& ids = map[*key]; // "1" and "01" name one paragraph: their lists join
        for (const auto& element : it.value()) {
            if (element.is_string() && !element.get_ref<const std::string&>().empty())
                ids.push_back(toQString(element.get_ref<const std::string&>()));
        }
    }
    return normalized(map);
}

// Relies on std::map running through its keys in ascending order, so the lowest paragraph keeps a
// repeated id: {0: [a], 2: [a, b]} becomes {0: [a], 2: [b]}. A repeat within one list is dropped
// the same way.
ParagraphMediaMap ParagraphMedia::normalized(
    const ParagraphMediaMap& map, const std::optional<QSet<QString>>& mediaIds, std::optional<qsizetype> paragraphs)
{
    ParagraphMediaMap out;
    QSet<QString> taken;
    for (const auto& [key, ids] : map) {
        if (key < 0 || (paragraphs && key >= *paragraphs))
            continue;
        QStringList kept;
        for (const auto& id : ids) {
            if ((mediaIds && !mediaIds->contains(id)) || taken.contains(id))
                continue;
            taken.insert(id);
            kept.push_back(id);
        }
        if (!kept.isEmpty())
            out[key] = std::move(kept);
    }
    return out;
}

bool ParagraphMedia::names(const QString& id, const MediaAttachment& attachment)
{
    // An attachment without derivedFrom matches by its own id only, since an empty optional equals
    // no string.
    return attachment.id == id || attachment.extras->derivedFrom == id;
}

ParagraphMediaMap ParagraphMedia::present(const ParagraphMediaMap& map, const MediaList& media)
{
    ParagraphMediaMap reduced;
    for (const auto& [key, ids] : map) {
        QStringList kept;
        for (const auto& id : ids) {
            if (std::any_of(media.begin(), media.end(), [&](const MediaAttachment& a) { return names(id, a); }))
                kept.push_back(id);
        }
        reduced[key] = std::move(kept);
    }
    // Clears the lists that the filter above left empty.
    return normalized(reduced);
}

// Stable for media without a link: with media [A, B, C] and map {0: [C]} the result is [C, A, B].
// An attachment that several ids reach takes the place of the first one.
MediaList ParagraphMedia::ordered(const MediaList& media, const ParagraphMediaMap& map)
{
    if (map.empty() || media.size() < 2)
        return media;
    QList<bool> taken(media.size(), false);
    QList<qsizetype> front;
    for (const auto& [key, ids] : map) {
        for (const auto& id : ids)
            takeNamed(id, media, taken, front);
    }
    if (front.isEmpty())
        return media;
    MediaList out;
    out.reserve(media.size());
    for (qsizetype i : front)
        out.push_back(media[i]);
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (!taken[i])
            out.push_back(media[i]);
    }
    return out;
}

// Compares ids as written, not through names(), so the id of a derived copy is not found by a link
// to its original.
std::optional<int> ParagraphMedia::paragraphOf(const ParagraphMediaMap& map, const QString& id)
{
    for (const auto& [key, ids] : map) {
        if (ids.contains(id))
            return key;
    }
    return std::nullopt;
}

ParagraphMediaMap ParagraphMedia::link(const ParagraphMediaMap& map, int paragraph, const QStringList& ids)
{
    ParagraphMediaMap out;
    for (const auto& [key, list] : map) {
        // The paragraph's old list is left out because `ids` replaces it as a whole rather than
        // adding to it.
        if (key == paragraph)
            continue;
        QStringList kept = list;
        // The ids must leave the other paragraphs before normalized() runs. It keeps the lowest
        // paragraph, so moving an id from 1 to 3 would otherwise leave it at 1.
        kept.removeIf([&](const QString& id) { return ids.contains(id); });
        out[key] = std::move(kept);
    }
    if (!ids.isEmpty())
        out[paragraph] = ids;
    return normalized(out);
}

ParagraphMediaMap ParagraphMedia::withoutMedia(const ParagraphMediaMap& map, const QString& id)
{
    ParagraphMediaMap out = map;
    for (auto& [key, list] : out)
        list.removeAll(id);
    return normalized(out);
}

QString ParagraphMedia::rangeText(const QList<qsizetype>& positions)
{
    QStringList runs;
    qsizetype i = 0;
    while (i < positions.size()) {
        qsizetype j = i;
        // Extends the run while the next number is one higher: for 1, 2, 3, 5 the first run ends
        // at 3 and gives "1-3", the second is the single "5".
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1)
            ++j;
        runs.push_back(i == j ? QString::number(positions[i])
                              : QString::number(positions[i]) + u'-' + QString::number(positions[j]));
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}

// Positions count within `media` as passed, since ordered() is not called here; the list must
// already be in the order the reader will see. With "One\n\nTwo", map {1: [b]} and media [b, a]
// the result is "One\n\nTwo (1/2)".
QString ParagraphMedia::withMarkers(const QString& text, const ParagraphMediaMap& map, const MediaList& media)
{
    if (media.size() < 2)
        return text;
    const auto paragraphs = find(text);
    QString out;
    qsizetype cursor = 0;
    bool marked = false;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const auto entry = map.find(static_cast<int>(i));
        if (entry == map.end())
            continue;
        QList<qsizetype> positions;
        for (qsizetype m = 0; m < media.size(); ++m) {
            const bool named = std::any_of(
                entry->second.begin(), entry->second.end(), [&](const QString& id) { return names(id, media[m]); });
            if (named)
                positions.push_back(m + 1);
        }
        if (positions.isEmpty())
            continue;
        // Copies from the original text up to the paragraph's end. Cursor and ranges both refer to
        // that text, so markers already written do not shift later ones.
        out += QStringView(text).mid(cursor, paragraphs[i].end - cursor);
        out += QStringLiteral(" (") + rangeText(positions) + u'/' + QString::number(media.size()) + u')';
        cursor = paragraphs[i].end;
        marked = true;
    }
    if (!marked)
        return text;
    out += QStringView(text).mid(cursor);
    return out;
}

// Each linked paragraph closes a section that began after the previous one. Four paragraphs with
// map {1: [x]} and media [x, y] give paragraphs 0 to 1 with x, then 2 to 3 with y. Without a
// usable link or any paragraph, the whole text and all media form one section.
QList<ParagraphSection> ParagraphMedia::sections(
    const QString& text, const ParagraphMediaMap& map, const MediaList& media)
{
    const auto paragraphs = find(text);
    const ParagraphMediaMap reduced = present(map, media);
    if (reduced.empty() || paragraphs.isEmpty())
        return { ParagraphSection { trimmedText(text), media } };

    // Cuts from the original text, so blank lines between paragraphs of one section survive while
    // those between two sections are dropped.
    auto textOf = [&](qsizetype from, qsizetype to) {
        return text.mid(paragraphs[from].start, paragraphs[to].end - paragraphs[from].start);
    };
    QList<ParagraphSection> out;
    QList<bool> taken(media.size(), false);
    qsizetype start = 0;
    for (const auto& [key, ids] : reduced) {
        // A link beyond the last paragraph (a map that no longer fits its text) places nothing; its media
        // join the last section below instead of reaching past the text.
        if (key >= paragraphs.size())
            continue;
        QList<qsizetype> picked;
        // An attachment already taken through another id is not picked again, so a section can end
        // up without media here; the text is still cut at that paragraph.
        for (const auto& id : ids)
            takeNamed(id, media, taken, picked);
        MediaList sectionMedia;
        for (qsizetype i : picked)
            sectionMedia.push_back(media[i]);
        out.push_back({ textOf(start, key), std::move(sectionMedia) });
        start = key + 1;
    }
    // Takes the paragraphs after the last link, or the whole text when every link was out of
    // range. Either way `out` has a section by the time the leftover media are added to its last
    // one.
    if (start < paragraphs.size())
        out.push_back({ textOf(start, paragraphs.size() - 1), {} });
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (!taken[i])
            out.last().media.push_back(media[i]);
    }
    return out;
}

QList<std::pair<QString, QString>> ParagraphMedia::wordsByMedia(
    const QString& text, const ParagraphMediaMap& map, const MediaList& media)
{
    QList<std::pair<QString, QString>> entries;
    // Needed because sections() would otherwise fall back to one section and give the whole text
    // to the first attachment, although nothing links them.
    if (present(map, media).empty())
        return entries;
    // The returned reference points into `entries`, so it must be used before the next call, which
    // may append and move the elements.
    auto entryOf = [&entries](const QString& id) -> QString& {
        for (auto& [key, value] : entries) {
            if (key == id)
                return value;
        }
        entries.push_back({ id, QString() });
        return entries.last().second;
    };
    std::optional<QString> last;
    for (const auto& section : sections(text, map, media)) {
        if (!section.media.isEmpty()) {
            // The key is the attachment's own id, which differs from the id in the map when the
            // link names the original of a copy.
            last = section.media.first().id;
            entryOf(*last) = section.text;
        } else if (last && !section.text.isEmpty()) {
            // Trailing text with no media of its own joins the section before it: "One\n\nTwo"
            // with map {0: [a]} and only a as media gives a the words "One\n\nTwo".
            QString& words = entryOf(*last);
            words = trimmedText(QString(words + QStringLiteral("\n\n") + section.text));
        }
    }
    entries.removeIf([](const std::pair<QString, QString>& e) { return isBlank(e.second); });
    return entries;
}

qsizetype ParagraphMedia::likeness(const QString& a, const QString& b)
{
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may use only what the prefix left of the shorter text, so no unit counts twice:
    // "aa" against "aaa" scores 2, not 4.
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix;
}

ParagraphMediaMap ParagraphMedia::remap(const QString& oldText, const QString& newText, const ParagraphMediaMap& map)
{
    // Returned exactly as passed in, without normalising.
    if (map.empty() || oldText == newText)
        return map;
    const QStringList o = split(oldText);
    const QStringList n = split(newText);
    const qsizetype m = o.size();
    const qsizetype count = n.size();
    qsizetype p = 0;
    while (p < m && p < count && o[p] == n[p])
        ++p;
    qsizetype s = 0;
    // The bounds keep the unchanged tail from overlapping the unchanged head, which matters when
    // equal paragraphs repeat.
    while (s < m - p && s < count - p && o[m - 1 - s] == n[count - 1 - s])
        ++s;

    ParagraphMediaMap out;
    for (const auto& [k, ids] : map) {
        if (k < 0 || k >= m)
            continue;
        qsizetype target = 0;
        if (k < p) {
            target = k;
        } else if (k >= m - s) {
            // Keeps the distance from the end: with old A, B, C and new A, X, B, C, p is 1 and s
            // is 2, so C moves from 2 to 2 - 3 + 4 = 3.
            target = k - m + count;
        } else {
            const qsizetype c = count - p - s;
            if (c < 1)
                continue; // the edited span is gone: its media lose their paragraph
            // The fallback when nothing is alike: the same place within the edited span, or its
            // last paragraph if the span got shorter.
            qsizetype offset = std::min(c - 1, k - p);
            qsizetype best = 0;
            for (qsizetype t = 0; t < c; ++t) {
                const qsizetype like = likeness(o[k], n[p + t]);
                // Strictly greater, so the first of equally alike paragraphs wins. "Hello world"
                // against "Intro" scores 0 and against "Hello there world" 11, so its media go to
                // the latter.
                if (like > best) {
                    best = like;
                    offset = t;
                }
            }
            target = p + offset;
        }
        // Several old paragraphs can land on one new paragraph; their lists join in the old
        // paragraph order.
        QStringList& list = out[static_cast<int>(target)];
        for (const auto& id : ids) {
            if (!list.contains(id))
                list.push_back(id);
        }
    }
    return normalized(out, std::nullopt, count);
}

} // namespace pelmora
