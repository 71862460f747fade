#pragma once

#include "util/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The emoji categories, in the order the panel shows them.
enum class EmojiCategory {
    smileysEmotion,
    peopleBody,
    animalsNature,
    foodDrink,
    travelPlaces,
    activities,
    objects,
    symbols,
    flags,
};

/// The nine categories in order.
const QList<EmojiCategory>& emojiCategories();
/// The emoji data's description of the category, e.g. "Smileys & Emotion".
QString emojiCategoryLabel(EmojiCategory category);

/// One emoji of the emoji data; read only.
struct EmojiRecord {
    QString name; ///< lower-case English name ("grinning face")
    QString glyph; ///< the emoji as text, one grapheme cluster
    QString code; ///< its code points in upper-case hex joined by "-" ("1F600")
    QStringList shortNames; ///< with underscores ("sweat_smile")
    std::optional<QString> emoticon; ///< the plain-text emoticon it stands for (":D")
    EmojiCategory category = EmojiCategory::smileysEmotion;
    QString subcategory; ///< with hyphens ("face-smiling")
    int sortOrder = 0;
    QString addedIn; ///< the emoji version that brought it, e.g. "12.1"
    QStringList skinVariations; ///< the glyphs of its skin-tone variants, in the data's order
    std::optional<QString> obsoletedBy; ///< the code of the record that replaces it

    bool isFlag() const { return category == EmojiCategory::flags; }
};

/// The skin-tone modifiers: tone t in 1..5 is U+1F3FA + t.
inline constexpr char32_t skinToneModifier(int tone)
{
    return U'\U0001F3FA' + static_cast<char32_t>(tone);
}

/// The search words of a glyph (the character catalog's `keywordsFor`); empty when it has none.
using EmojiKeywords = std::function<QStringList(const QString& glyph)>;

/// The emoji the panel offers, in standard order, with the lookups over them. Immutable once built.
class EmojiCatalog {
public:
    /// Builds the catalog from the decoded "emoji.json". Throws JsonReadException when it is not what the
    /// catalog needs.
    static EmojiCatalog fromJson(const Json& document);
    /// The catalog of the asset compiled into the library, read once per run (the first call reads it).
    static const EmojiCatalog& bundled();
    /// Whether `bundled` has been read in this run (or its reading failed), so that a call does not wait for
    /// the file. A call on another thread while it is being read waits for that reading.
    static bool bundledIsRead();

    /// Every record without obsoletedBy, ascending by sortOrder.
    const QList<EmojiRecord>& all() const { return m_records; }
    /// The records of one category, in `all` order.
    QList<EmojiRecord> emojiOf(EmojiCategory category) const;
    /// The first record whose glyph, or one of whose skin variations, is exactly the text.
    const EmojiRecord* emojiByGlyph(const QString& glyph) const;
    /// Every record that fits every word of the query, best fit first (equal fits in standard order).
    QList<const EmojiRecord*> searchEmoji(const QString& query, const EmojiKeywords& keywords = {}) const;

    /// How well a record fits one lower-case query word: 0 (best) to 4, or nothing.
    static std::optional<int> fit(const EmojiRecord& record, const QString& word, const QStringList& keywords);

private:
    EmojiCatalog() = default;
    /// What a query word is compared with, worked out once per record.
    struct Searchable {
        QStringList shortNames;
        QString emoticon;
        QStringList names; ///< the name and the short names with spaces
        QString subcategory;
        QString category;
    };
    static std::optional<int> fit(const Searchable& record, const QString& word, const QStringList& keywords);

    QList<EmojiRecord> m_records;
    QList<Searchable> m_searchable;
    QHash<QString, qsizetype> m_byGlyph;
};

/// The glyph of a record in a skin tone (0 is the record's own glyph): the first variation whose every
/// skin-tone modifier is the tone's, else the record's glyph.
QString emojiAtTone(const EmojiRecord& record, int tone);

/// The recent list after a pick: the text first, earlier copies removed, at most 32.
QStringList withRecentEmoji(const QStringList& recents, const QString& text);

/// How a sample emoji came out on this device.
enum class EmojiShown { whole, parts, missing };

/// Which emoji this device draws, by emoji version.
struct EmojiDeviceSupport {
    /// The versions (addedIn) whose sample is not drawn whole; nothing when not probed.
    std::optional<QSet<QString>> missingVersions;
    bool flagsAsLetters = false;
    bool hasEmojiFont = true;

    /// Whether the panel may offer the record as drawable.
    bool draws(const EmojiRecord& record) const;

    /// Probes one sample per emoji version (flags skipped), then the grinning face and a flag, in that order,
    /// through `probe`, and builds the support from the answers.
    static EmojiDeviceSupport find(
        const QList<EmojiRecord>& records, const std::function<EmojiShown(const QString&)>& probe);
    /// The glyphs `find` probes, in order: the version samples, then the grinning face and the US flag.
    static QStringList samples(const QList<EmojiRecord>& records);
    /// The support from the answers to `samples`, in the same order.
    static EmojiDeviceSupport fromAnswers(const QList<EmojiRecord>& records, const QList<EmojiShown>& answers);

    friend bool operator==(const EmojiDeviceSupport&, const EmojiDeviceSupport&) = default;
};

/// The licence text of the emoji data (the data source's MIT licence), registered once with the others.
void registerEmojiDataLicense();

} // namespace pelmora
