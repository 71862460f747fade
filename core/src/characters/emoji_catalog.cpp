/*
 * Turns the decoded emoji data into a sorted catalog, searches it, and works out which emoji a
 * device can draw. Rows become records, obsoleted ones are dropped, and the rest are sorted before
 * the search texts and the glyph index are built, since both refer to records by position. A
 * search splits the query into lower-case words, scores each record per word and sorts by the sum,
 * lowest first. Device support rests on one sample glyph per emoji version, and the code that
 * lists the samples and the code that reads the answers must walk the same records in the same
 * way.
 */
#include "characters/emoji_catalog.h"

#include "characters/character_catalog.h"
#include "util/exceptions.h"
#include "util/license_registry.h"

#include <QFile>

#include <algorithm>
#include <atomic>

namespace pelmora {

namespace {

// Splits the code at its hyphens and appends one code point per part, so "1F1FA-1F1F8" gives a
// glyph of two code points. An empty part is no hex number, so an empty code or a doubled hyphen
// throws as well.
QString glyphOfCode(const QString& code)
{
    QString glyph;
    for (const QString& part : code.split(u'-')) {
        bool ok = false;
        const char32_t point = part.toUInt(&ok, 16);
        if (!ok || point == 0 || point > 0x10FFFF)
            throw JsonReadException(QStringLiteral("The emoji data holds a bad code: %1.").arg(code));
        glyph += QString::fromUcs4(&point, 1);
    }
    return glyph;
}

// JavaScript's white space (what the query is split at), which QChar::isSpace does not match exactly.
bool isQuerySpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Lower-cases the query first, because the fit rules compare without folding case: "  Cat :D"
// gives "cat" and ":d". A query of white space alone gives an empty list.
QStringList emojiQueryWords(const QString& query)
{
    QStringList words;
    const QString lower = query.toLower();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        // The loop runs one step past the end and counts that step as a space, which closes a last
        // word with nothing after it. The length test has to come first, as it keeps lower[i]
        // inside the text.
        const bool space = i == lower.size() || isQuerySpace(lower[i].unicode());
        if (space && start >= 0) {
            words << lower.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// The word starts the text or follows a space or a hyphen.
bool startsAWord(const QString& text, const QString& word)
{
    // Later occurrences count too: "at" in "cat at" is first found at 1, after a "c", and then at
    // 4, after a space, which fits.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        if (at == 0 || text[at - 1] == u' ' || text[at - 1] == u'-')
            return true;
    }
    return false;
}

// A null stands for an empty list, while any other value that is not a list of strings throws with
// `what` in the message.
QStringList textList(const Json& value, const QString& what)
{
    QStringList out;
    if (value.is_null())
        return out;
    if (!value.is_array())
        throw JsonReadException(QStringLiteral("The emoji data's %1 is not a list.").arg(what));
    for (const Json& item : value) {
        if (!item.is_string())
            throw JsonReadException(QStringLiteral("The emoji data's %1 holds something else than texts.").arg(what));
        out << toQString(item.get<std::string>());
    }
    return out;
}

QString text(const Json& value, const QString& what)
{
    if (!value.is_string())
        throw JsonReadException(QStringLiteral("The emoji data's %1 is not a text.").arg(what));
    return toQString(value.get<std::string>());
}

// Only null means absent. An empty string remains a present value, which matters for obsoletedBy,
// where presence alone drops the record.
std::optional<QString> optionalText(const Json& value, const QString& what)
{
    if (value.is_null())
        return std::nullopt;
    return text(value, what);
}

// The values are taken by position, so the column order is part of the data format. Values beyond
// the tenth are ignored.
EmojiRecord recordFromJson(const Json& row)
{
    if (!row.is_array() || row.size() < 10)
        throw JsonReadException(QStringLiteral("An emoji record is not a list of ten values."));
    EmojiRecord r;
    r.code = text(row[0], QStringLiteral("code"));
    r.glyph = glyphOfCode(r.code);
    r.name = text(row[1], QStringLiteral("name"));
    r.shortNames = textList(row[2], QStringLiteral("short names"));
    r.emoticon = optionalText(row[3], QStringLiteral("emoticon"));
    // The number is an index into emojiCategories(), 0 for smileys up to 8 for flags, and is
    // range-checked before it is used as one.
    if (!row[4].is_number_integer() || row[4].get<int>() < 0 || row[4].get<int>() >= emojiCategories().size())
        throw JsonReadException(QStringLiteral("The emoji %1 has no known category.").arg(r.code));
    r.category = emojiCategories()[row[4].get<int>()];
    r.subcategory = text(row[5], QStringLiteral("subcategory"));
    if (!row[6].is_number_integer())
        throw JsonReadException(QStringLiteral("The emoji %1 has no sort order.").arg(r.code));
    r.sortOrder = row[6].get<int>();
    r.addedIn = text(row[7], QStringLiteral("version"));
    // Variations go through the same conversion as the main code, so that lookups and tone choice
    // can compare them as glyph text.
    for (const QString& code : textList(row[8], QStringLiteral("skin variations")))
        r.skinVariations << glyphOfCode(code);
    r.obsoletedBy = optionalText(row[9], QStringLiteral("obsoleted-by"));
    return r;
}

QString spaced(QString shortName)
{
    return shortName.replace(u'_', u' ');
}

} // namespace

// The order is shared with the data, whose rows name a category by its index here; moving an entry
// would put records in the wrong category.
const QList<EmojiCategory>& emojiCategories()
{
    static const QList<EmojiCategory> all = { EmojiCategory::smileysEmotion, EmojiCategory::peopleBody,
        EmojiCategory::animalsNature, EmojiCategory::foodDrink, EmojiCategory::travelPlaces, EmojiCategory::activities,
        EmojiCategory::objects, EmojiCategory::symbols, EmojiCategory::flags };
    return all;
}

QString emojiCategoryLabel(EmojiCategory category)
{
    switch (category) {
    case EmojiCategory::smileysEmotion:
        return QStringLiteral("Smileys & Emotion");
    case EmojiCategory::peopleBody:
        return QStringLiteral("People & Body");
    case EmojiCategory::animalsNature:
        return QStringLiteral("Animals & Nature");
    case EmojiCategory::foodDrink:
        return QStringLiteral("Food & Drink");
    case EmojiCategory::travelPlaces:
        return QStringLiteral("Travel & Places");
    case EmojiCategory::activities:
        return QStringLiteral("Activities");
    case EmojiCategory::objects:
        return QStringLiteral("Objects");
    case EmojiCategory::symbols:
        return QStringLiteral("Symbols");
    case EmojiCategory::flags:
        return QStringLiteral("Flags");
    }
    return {};
}

EmojiCatalog EmojiCatalog::fromJson(const Json& document)
{
    if (!document.is_object() || !document.contains("emoji") || !document["emoji"].is_array())
        throw JsonReadException(QStringLiteral("The emoji data has no list of emoji."));
    EmojiCatalog catalog;
    for (const Json& row : document["emoji"]) {
        EmojiRecord record = recordFromJson(row);
        if (!record.obsoletedBy)
            catalog.m_records << std::move(record);
    }
    // The sort is stable, so records with equal sortOrder keep the order of the data.
    std::stable_sort(catalog.m_records.begin(), catalog.m_records.end(),
        [](const EmojiRecord& a, const EmojiRecord& b) { return a.sortOrder < b.sortOrder; });
    for (qsizetype i = 0; i < catalog.m_records.size(); ++i) {
        const EmojiRecord& r = catalog.m_records[i];
        // `value` returns the index already stored, or i when there is none, so the first record
        // to claim a glyph keeps it: a glyph seen at 3 and again at 7 stays at 3.
        catalog.m_byGlyph.insert(r.glyph, catalog.m_byGlyph.value(r.glyph, i));
        for (const QString& variation : r.skinVariations)
            catalog.m_byGlyph.insert(variation, catalog.m_byGlyph.value(variation, i));
        // Exactly one entry is appended per record, in the same order, so m_searchable[i]
        // describes m_records[i]; searchEmoji relies on this.
        Searchable s;
        s.shortNames = r.shortNames;
        s.emoticon = r.emoticon ? r.emoticon->toLower() : QString();
        s.names << r.name;
        for (const QString& shortName : r.shortNames)
            s.names << spaced(shortName);
        s.subcategory = r.subcategory.toLower();
        s.category = emojiCategoryLabel(r.category).toLower();
        catalog.m_searchable << std::move(s);
    }
    return catalog;
}

namespace {

// Set once the bundled catalog has been built or its reading has failed.
std::atomic<bool> bundledRead = false;

} // namespace

const EmojiCatalog& EmojiCatalog::bundled()
{
    // The static's initialisation runs on one thread while others wait for it. When it throws, the
    // static stays unset and the next call reads the asset again.
    static const EmojiCatalog catalog = [] {
        try {
            QFile file(characterAssetPath(QStringLiteral("emoji.json")));
            if (!file.open(QIODevice::ReadOnly))
                throw JsonReadException(QStringLiteral("Could not read emoji.json: it is not part of this build."));
            const QByteArray bytes = file.readAll();
            EmojiCatalog read
                = fromJson(decodeJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    QStringLiteral("emoji.json")));
            bundledRead = true;
            return read;
        } catch (...) {
            // The flag is set on failure too, so a true value says that a reading has ended, not
            // that there is a catalog.
            bundledRead = true;
            throw;
        }
    }();
    return catalog;
}

bool EmojiCatalog::bundledIsRead()
{
    return bundledRead;
}

QList<EmojiRecord> EmojiCatalog::emojiOf(EmojiCategory category) const
{
    QList<EmojiRecord> out;
    for (const EmojiRecord& r : m_records) {
        if (r.category == category)
            out << r;
    }
    return out;
}

// The pointer refers into m_records and is valid only as long as the catalog; an unknown glyph
// gives null. A skin-tone variant leads to its base record.
const EmojiRecord* EmojiCatalog::emojiByGlyph(const QString& glyph) const
{
    const auto it = m_byGlyph.constFind(glyph);
    return it == m_byGlyph.constEnd() ? nullptr : &m_records[*it];
}

// The tests run from best to worst and the first that holds decides. For "cat", the name "cat"
// gives 0, "cat face" 1 and "education" 2; an exact keyword also gives 2, a word start in a
// keyword 3, and the subcategory or category 4.
std::optional<int> EmojiCatalog::fit(const Searchable& s, const QString& word, const QStringList& keywords)
{
    // A record without an emoticon holds an empty string here, and the guard keeps an empty word
    // from matching it exactly.
    if (s.shortNames.contains(word) || (!s.emoticon.isEmpty() && s.emoticon == word) || s.names.contains(word))
        return 0;
    if (std::any_of(s.names.begin(), s.names.end(), [&](const QString& n) { return startsAWord(n, word); }))
        return 1;
    if (std::any_of(s.names.begin(), s.names.end(), [&](const QString& n) { return n.contains(word); }))
        return 2;
    if (keywords.contains(word))
        return 2;
    if (std::any_of(keywords.begin(), keywords.end(), [&](const QString& k) { return startsAWord(k, word); }))
        return 3;
    if (s.subcategory.contains(word) || s.category.contains(word))
        return 4;
    return std::nullopt;
}

// Builds the comparison texts for a single record on the spot. They have to be made as in
// fromJson, or the two overloads would score the same record differently.
std::optional<int> EmojiCatalog::fit(const EmojiRecord& r, const QString& word, const QStringList& keywords)
{
    Searchable s;
    s.shortNames = r.shortNames;
    s.emoticon = r.emoticon ? r.emoticon->toLower() : QString();
    s.names << r.name;
    for (const QString& shortName : r.shortNames)
        s.names << spaced(shortName);
    s.subcategory = r.subcategory.toLower();
    s.category = emojiCategoryLabel(r.category).toLower();
    return fit(s, word, keywords);
}

QList<const EmojiRecord*> EmojiCatalog::searchEmoji(const QString& query, const EmojiKeywords& keywordsFor) const
{
    const QStringList words = emojiQueryWords(query);
    // Without this return a blank query would match every record, as no word would be there to
    // rule one out.
    if (words.isEmpty())
        return {};
    struct Scored {
        int score;
        qsizetype index;
    };
    QList<Scored> kept;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        // An empty std::function throws when called, so a search without a keyword source uses an
        // empty list.
        const QStringList keywords = keywordsFor ? keywordsFor(m_records[i].glyph) : QStringList();
        int score = 0;
        bool fits = true;
        for (const QString& word : words) {
            // Every word must fit, and the scores add up: for "cat face" a record named "cat face"
            // gets 1 for each word, 2 in all.
            const std::optional<int> f = fit(m_searchable[i], word, keywords);
            if (!f) {
                fits = false;
                break;
            }
            score += *f;
        }
        if (fits)
            kept.append({ score, i });
    }
    // Stability keeps equal scores in catalog order, since `kept` was filled by ascending index.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score < b.score; });
    QList<const EmojiRecord*> out;
    out.reserve(kept.size());
    // The results point into the catalog's own records and must not outlive it.
    for (const Scored& s : kept)
        out << &m_records[s.index];
    return out;
}

QString emojiAtTone(const EmojiRecord& record, int tone)
{
    if (tone < 1 || tone > 5)
        return record.glyph;
    const char32_t wanted = skinToneModifier(tone);
    for (const QString& variation : record.skinVariations) {
        bool any = false;
        bool all = true;
        // The text is walked by code points because the modifiers lie beyond U+FFFF and take two
        // UTF-16 units each.
        for (const char32_t c : variation.toUcs4()) {
            if (c >= U'\U0001F3FB' && c <= U'\U0001F3FF') {
                any = true;
                all = all && c == wanted;
            }
        }
        // `any` rules out a variation without a modifier, and `all` one that mixes tones, such as
        // two people of tones 1 and 5.
        if (any && all)
            return variation;
    }
    return record.glyph;
}

QStringList withRecentEmoji(const QStringList& recents, const QString& text)
{
    QStringList out { text };
    for (const QString& old : recents) {
        // The new text counts towards the limit, so of 32 older entries that differ from it the
        // first 31 stay.
        if (out.size() >= 32)
            break;
        if (old != text)
            out << old;
    }
    return out;
}

bool EmojiDeviceSupport::draws(const EmojiRecord& record) const
{
    if (!hasEmojiFont)
        return false;
    // Flags are accepted whatever their version, even when flagsAsLetters is set, because the
    // samples by version leave them out.
    if (record.isFlag())
        return true;
    if (missingVersions)
        return !missingVersions->contains(record.addedIn);
    bool ok = false;
    const double version = record.addedIn.toDouble(&ok);
    // Without a probe, versions up to and including 12.1 are taken as drawable. A version that is
    // not a number becomes 99.0 and is refused.
    return (ok ? version : 99.0) <= 12.1;
}

QStringList EmojiDeviceSupport::samples(const QList<EmojiRecord>& records)
{
    QStringList out;
    QSet<QString> seen;
    for (const EmojiRecord& r : records) {
        if (r.isFlag() || seen.contains(r.addedIn))
            continue;
        seen.insert(r.addedIn);
        out << r.glyph;
    }
    // These two must stay last and in this order: fromAnswers finds them right after the version
    // samples, so with three versions at indexes 3 and 4.
    out << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F1FA\U0001F1F8");
    return out;
}

EmojiDeviceSupport EmojiDeviceSupport::fromAnswers(const QList<EmojiRecord>& records, const QList<EmojiShown>& answers)
{
    // Repeats the walk of `samples`, skipping flags and taking each version at its first record,
    // so that versions[i] belongs to answers[i]. Both need the same records in the same order.
    QStringList versions;
    QSet<QString> seen;
    for (const EmojiRecord& r : records) {
        if (!r.isFlag() && !seen.contains(r.addedIn)) {
            seen.insert(r.addedIn);
            versions << r.addedIn;
        }
    }
    EmojiDeviceSupport support;
    // An empty set means probed with nothing missing; leaving it unset would make `draws` fall
    // back to its version limit.
    support.missingVersions = QSet<QString>();
    for (qsizetype i = 0; i < versions.size() && i < answers.size(); ++i) {
        if (answers[i] != EmojiShown::whole)
            support.missingVersions->insert(versions[i]);
    }
    // With too few answers the face and the flag count as missing, whereas a version without an
    // answer is not added to the missing ones.
    const EmojiShown face = answers.value(versions.size(), EmojiShown::missing);
    const EmojiShown flag = answers.value(versions.size() + 1, EmojiShown::missing);
    // A face drawn in parts still proves a font, but a flag has to come out whole or
    // flagsAsLetters is set.
    support.hasEmojiFont = face != EmojiShown::missing;
    if (!support.hasEmojiFont)
        support.missingVersions = QSet<QString>();
    support.flagsAsLetters = flag != EmojiShown::whole;
    return support;
}

EmojiDeviceSupport EmojiDeviceSupport::find(
    const QList<EmojiRecord>& records, const std::function<EmojiShown(const QString&)>& probe)
{
    QList<EmojiShown> answers;
    for (const QString& sample : samples(records))
        answers << probe(sample);
    return fromAnswers(records, answers);
}

void registerEmojiDataLicense()
{
    static const bool registered = [] {
        LicenseRegistry::addLicense({ QStringLiteral("emoji-datasource") }, [] {
            QFile file(characterAssetPath(QStringLiteral("LICENSE-emoji-datasource.txt")));
            // If the asset cannot be opened, the entry still shows the introduction, followed by
            // nothing.
            const QString licence = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return QStringLiteral(
                       "The emoji of the Emoji tab, their short names, order, versions and skin-tone variants come "
                       "from the npm package emoji-datasource (emoji.json), their names from the Unicode emoji list "
                       "emoji-test.txt, reshaped by the generator tools/generate_emoji_data.py into emoji.json, which "
                       "records the version and SHA-256 of each. The emoji-datasource licence follows.\n\n")
                + licence;
        });
        return true;
    }();
    (void)registered;
}

} // namespace pelmora
