#include "characters/character_catalog.h"

#include "characters/character_json.h"
#include "characters/graphemes.h"
#include "characters/kaomoji.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace pelmora {

using characters_detail::codePointOf;
using characters_detail::isJsWhitespace;
using characters_detail::jsonAsText;

namespace {

QString fromCodePoint(char32_t cp)
{
    // Not QString::fromUcs4: it drops U+FEFF as a byte order mark, and that is a character here.
    if (QChar::requiresSurrogates(cp)) {
        const QChar pair[2] = { QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp)) };
        return QString(pair, 2);
    }
    return QString(QChar(static_cast<char16_t>(cp)));
}

QString withoutVariationSelector(QString text)
{
    return text.remove(QChar(0xFE0F));
}

/// Splits at runs of the given separators, dropping empty words.
template<typename IsSeparator> QStringList splitWords(const QString& text, IsSeparator isSeparator)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || isSeparator(text[i].unicode());
        if (separator && start >= 0) {
            words << text.mid(start, i - start);
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    return words;
}

[[noreturn]] void fail(const QString& what, const QString& problem)
{
    throw JsonReadException(QStringLiteral("Could not read %1: %2.").arg(what, problem));
}

const Json& requireArray(const Json& object, const char* key, const QString& what, const QString& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        fail(what, QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(key)));
    if (!it->is_array())
        fail(what,
            QStringLiteral("\"%1\" of %2 must be a list, but it is %3")
                .arg(QLatin1String(key), where, jsonTypeWords(*it)));
    return *it;
}

QString requireText(const Json& object, const char* key, const QString& what, const QString& where)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        fail(what, QStringLiteral("\"%1\" of %2 must be text").arg(QLatin1String(key), where));
    return toQString(it->get_ref<const std::string&>());
}

void requireNumber(const Json& object, const char* key, const QString& what, const QString& where)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        fail(what, QStringLiteral("\"%1\" of %2 must be a number").arg(QLatin1String(key), where));
}

char32_t requireCodePoint(const Json& value, const QString& what, const QString& where)
{
    if (!value.is_number())
        fail(what, QStringLiteral("%1 must be a code point (a number), but it is %2").arg(where, jsonTypeWords(value)));
    const auto cp = codePointOf(value);
    if (!cp)
        fail(what, QStringLiteral("%1 is %2, which is not a Unicode scalar value").arg(where, toQString(value.dump())));
    return *cp;
}

const QString symbolsWhat = QStringLiteral("the symbol data");

// The search view of one entry: what every query word is compared with, worked out once.
struct SearchItem {
    CharacterEntry entry;
    QString lowerText;
    std::optional<char32_t> singleCodePoint;
    QString lowerName;
    QStringList nameWords;
    QList<QStringList> keywordParts;
};

SearchItem searchItem(const CharacterEntry& entry)
{
    SearchItem item { entry, entry.text.toLower(), std::nullopt, entry.name.toLower(), {}, {} };
    const QList<char32_t> cps = codePointsOf(entry.text);
    if (cps.size() == 1)
        item.singleCodePoint = cps.front();
    item.nameWords = splitWords(item.lowerName, [](char16_t c) { return c == u'-' || isJsWhitespace(c); });
    for (const QString& keyword : entry.keywords)
        item.keywordParts << keyword.split(u' ', Qt::SkipEmptyParts);
    return item;
}

std::optional<char32_t> hexQuery(const QString& word)
{
    // ^(?:u\+|0x)?([0-9a-f]{4,6})$ on the lower-cased word.
    QStringView digits = word;
    if (digits.startsWith(u"u+") || digits.startsWith(u"0x"))
        digits = digits.mid(2);
    if (digits.size() < 4 || digits.size() > 6)
        return std::nullopt;
    char32_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

std::optional<QString> altQuery(const QString& word)
{
    // ^alt\+?(\d+)$ with ASCII digits.
    if (!word.startsWith(u"alt"))
        return std::nullopt;
    QStringView digits = QStringView(word).mid(3);
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    }
    return digits.toString();
}

/// How well one lower-cased query word fits an entry: 0 best, none for no fit.
std::optional<int> fit(const SearchItem& item, const QString& word)
{
    if (item.entry.text == word || item.lowerText == word)
        return 0;
    if (const auto cp = hexQuery(word); cp && item.singleCodePoint == *cp)
        return 0;
    if (const auto alt = altQuery(word)) {
        if (item.entry.code == *alt)
            return 0;
        return std::nullopt;
    }
    const QStringList& keywords = item.entry.keywords;
    if (item.nameWords.contains(word) || keywords.contains(word))
        return 1;
    const auto startsWithWord = [&](const QString& part) { return part.startsWith(word); };
    if (std::any_of(item.nameWords.begin(), item.nameWords.end(), startsWithWord))
        return 2;
    for (const QStringList& parts : item.keywordParts) {
        if (std::any_of(parts.begin(), parts.end(), startsWithWord))
            return 2;
    }
    if (item.lowerName.contains(word))
        return 3;
    if (std::any_of(keywords.begin(), keywords.end(), [&](const QString& k) { return k.contains(word); }))
        return 3;
    return std::nullopt;
}

} // namespace

struct BundledCharacterCatalog::SearchIndex {
    // The entries in visit order, each text once (a repeat keeps its first place), with its visit number.
    std::vector<std::pair<qsizetype, SearchItem>> items;

    explicit SearchIndex(const QList<CharacterGroup>& groups)
    {
        QSet<QString> seen;
        qsizetype visit = 0;
        for (const CharacterGroup& group : groups) {
            for (const CharacterSection& section : group.sections) {
                for (const CharacterEntry& entry : section.entries) {
                    ++visit;
                    if (seen.contains(entry.text))
                        continue;
                    seen.insert(entry.text);
                    items.emplace_back(visit, searchItem(entry));
                }
            }
        }
    }
};

QString CharacterEntry::htmlCode() const
{
    QString out;
    for (char32_t cp : codePointsOf(text))
        out += QStringLiteral("&#%1;").arg(static_cast<uint>(cp));
    return out;
}

QString CharacterEntry::codePoints() const
{
    QStringList parts;
    for (char32_t cp : codePointsOf(text))
        parts << QStringLiteral("U+%1").arg(static_cast<uint>(cp), 4, 16, QChar(u'0')).toUpper();
    return parts.join(u' ');
}

QString CharacterEntry::toString() const
{
    return QStringLiteral("CharacterEntry(") + text + QStringLiteral(", ") + name + QStringLiteral(")");
}

QList<CharacterEntry> CharacterGroup::entries() const
{
    QList<CharacterEntry> out;
    for (const CharacterSection& section : sections)
        out += section.entries;
    return out;
}

namespace {

// The keyword map: the words of each character, by the character without its variation selector.
QHash<QString, QStringList> keywordMapOf(const Json& keywords)
{
    QHash<QString, QStringList> keywordMap;
    const JsonObjectReader reader(keywords, QStringLiteral("the keyword data"));
    if (const Json* map = reader.find("keywords")) {
        if (!map->is_object())
            reader.failType("keywords", *map, QStringLiteral("an object"));
        for (auto it = map->begin(); it != map->end(); ++it) {
            QStringList words;
            if (it->is_array()) {
                for (const Json& word : *it)
                    words << jsonAsText(word);
            } else if (!it->is_null()) {
                words << jsonAsText(*it);
            }
            keywordMap.insert(withoutVariationSelector(toQString(it.key())), words);
        }
    }
    return keywordMap;
}

// One Unicode block (the `blockNumber`th) with its sections; every character it defines goes into
// `byCodePoint`.
CharacterGroup blockGroupOf(const Json& block, qsizetype blockNumber, const QHash<QString, QStringList>& keywordMap,
    QHash<char32_t, CharacterEntry>& byCodePoint)
{
    QString where = QStringLiteral("block %1").arg(blockNumber);
    if (!block.is_object())
        fail(symbolsWhat, QStringLiteral("%1 must be an object, but it is %2").arg(where, jsonTypeWords(block)));
    const QString name = requireText(block, "name", symbolsWhat, where);
    where = QStringLiteral("the block \"%1\"").arg(name);
    requireNumber(block, "first", symbolsWhat, where);
    requireNumber(block, "last", symbolsWhat, where);
    CharacterGroup group { QStringLiteral("block:") + name, name, {}, true };
    qsizetype sectionNumber = 0;
    for (const Json& section : requireArray(block, "sections", symbolsWhat, where)) {
        ++sectionNumber;
        const QString sectionWhere = QStringLiteral("section %1 of %2").arg(sectionNumber).arg(where);
        if (!section.is_object())
            fail(symbolsWhat,
                QStringLiteral("%1 must be an object, but it is %2").arg(sectionWhere, jsonTypeWords(section)));
        CharacterSection out { requireText(section, "title", symbolsWhat, sectionWhere), {} };
        for (const Json& row : requireArray(section, "chars", symbolsWhat, sectionWhere)) {
            if (!row.is_array() || row.size() < 2)
                fail(symbolsWhat,
                    QStringLiteral("a character of %1 must be a list of a code point and a name, but it is %2")
                        .arg(sectionWhere, toQString(row.dump())));
            const char32_t cp = requireCodePoint(row[0], symbolsWhat, QStringLiteral("a character of ") + sectionWhere);
            CharacterEntry entry { fromCodePoint(cp), jsonAsText(row[1]), std::nullopt, {} };
            if (row.size() >= 3)
                entry.code = jsonAsText(row[2]);
            entry.keywords = keywordMap.value(withoutVariationSelector(entry.text));
            byCodePoint.insert(cp, entry);
            out.entries << entry;
        }
        group.sections << out;
    }
    return group;
}

// One curated set (the `setNumber`th), made of characters the blocks define.
CharacterGroup setGroupOf(const Json& set, qsizetype setNumber, const QHash<char32_t, CharacterEntry>& byCodePoint)
{
    QString where = QStringLiteral("set %1").arg(setNumber);
    if (!set.is_object())
        fail(symbolsWhat, QStringLiteral("%1 must be an object, but it is %2").arg(where, jsonTypeWords(set)));
    const QString id = requireText(set, "id", symbolsWhat, where);
    const QString title = requireText(set, "title", symbolsWhat, where);
    where = QStringLiteral("the set \"%1\"").arg(id);
    CharacterSection section { title, {} };
    for (const Json& value : requireArray(set, "chars", symbolsWhat, where)) {
        const char32_t cp = requireCodePoint(value, symbolsWhat, QStringLiteral("a character of ") + where);
        if (const auto found = byCodePoint.find(cp); found != byCodePoint.end())
            section.entries << *found;
    }
    return CharacterGroup { id, title, { section }, false };
}

} // namespace

BundledCharacterCatalog BundledCharacterCatalog::fromJson(
    const Json& keywords, const Json& symbols, const Json& textStyles)
{
    // 1. The keyword map.
    const QHash<QString, QStringList> keywordMap = keywordMapOf(keywords);

    TextStyles styles = TextStyles::fromJson(textStyles);
    BundledCharacterCatalog catalog(std::move(styles));
    catalog.m_keywords = keywordMap;

    // 2. The Unicode blocks.
    const JsonObjectReader mustBeObject(symbols, symbolsWhat); // throws for a document that is no object
    const Json& blocks = requireArray(symbols, "blocks", symbolsWhat, QStringLiteral("the document"));
    const Json& sets = requireArray(symbols, "sets", symbolsWhat, QStringLiteral("the document"));
    QHash<char32_t, CharacterEntry> byCodePoint;
    QList<CharacterGroup> blockGroups;
    qsizetype blockNumber = 0;
    for (const Json& block : blocks)
        blockGroups << blockGroupOf(block, ++blockNumber, keywordMap, byCodePoint);

    // 3. The curated sets, made of characters the blocks define.
    qsizetype setNumber = 0;
    for (const Json& set : sets)
        catalog.m_symbolGroups << setGroupOf(set, ++setNumber, byCodePoint);
    catalog.m_symbolGroups += blockGroups;

    // 4. The kaomoji groups.
    for (const KaomojiGroup& g : pelmora::kaomojiGroups()) {
        CharacterSection section { g.title, {} };
        for (const QString& k : g.kaomoji)
            section.entries << CharacterEntry { k, g.title, std::nullopt, g.keywords };
        catalog.m_kaomojiGroups << CharacterGroup { QStringLiteral("kaomoji:") + g.id, g.title, { section }, false };
    }
    catalog.m_symbolIndex = std::make_shared<const SearchIndex>(catalog.m_symbolGroups);
    catalog.m_kaomojiIndex = std::make_shared<const SearchIndex>(catalog.m_kaomojiGroups);
    return catalog;
}

QList<CharacterGroup> BundledCharacterCatalog::groups(CharacterTab tab) const
{
    switch (tab) {
    case CharacterTab::symbols:
        return m_symbolGroups;
    case CharacterTab::kaomoji:
        return m_kaomojiGroups;
    case CharacterTab::emoji:
    case CharacterTab::textStyles:
        break;
    }
    return {};
}

QList<CharacterEntry> BundledCharacterCatalog::search(const QString& query, CharacterTab tab) const
{
    const QStringList words = splitWords(query.toLower(), isJsWhitespace);
    if (words.isEmpty())
        return {};
    const SearchIndex* index = nullptr;
    if (tab == CharacterTab::symbols)
        index = m_symbolIndex.get();
    else if (tab == CharacterTab::kaomoji)
        index = m_kaomojiIndex.get();
    if (!index)
        return {};

    struct Hit {
        int score;
        qsizetype visit;
        const CharacterEntry* entry;
    };
    std::vector<Hit> hits;
    for (const auto& [visit, item] : index->items) {
        int score = 0;
        bool kept = true;
        for (const QString& word : words) {
            const auto f = fit(item, word);
            if (!f) {
                kept = false;
                break;
            }
            score += *f;
        }
        if (kept)
            hits.push_back({ score, visit, &item.entry });
    }
    std::stable_sort(hits.begin(), hits.end(),
        [](const Hit& a, const Hit& b) { return a.score != b.score ? a.score < b.score : a.visit < b.visit; });
    QList<CharacterEntry> out;
    for (const Hit& hit : hits) {
        if (out.size() == searchLimit)
            break;
        out << *hit.entry;
    }
    return out;
}

QStringList BundledCharacterCatalog::keywordsFor(const QString& text) const
{
    return m_keywords.value(withoutVariationSelector(text));
}

QString characterAssetPath(const QString& fileName)
{
    return QStringLiteral(":/packages/pelmora_core/assets/characters/") + fileName;
}

std::shared_ptr<const BundledCharacterCatalog> BundledCharacterCatalog::loadBundled()
{
    const auto read = [](const QString& name) {
        QFile file(characterAssetPath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw JsonReadException(QStringLiteral("Could not read %1: it is not part of this build.").arg(name));
        const QByteArray bytes = file.readAll();
        return decodeJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), name);
    };
    const Json keywords = read(QStringLiteral("keywords.json"));
    const Json symbols = read(QStringLiteral("symbols.json"));
    const Json styles = read(QStringLiteral("text_styles.json"));
    return std::make_shared<const BundledCharacterCatalog>(fromJson(keywords, symbols, styles));
}

} // namespace pelmora
