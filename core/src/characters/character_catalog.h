#pragma once

#include "characters/text_styles.h"
#include "util/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

/// One character or kaomoji of the insert panel.
struct CharacterEntry {
    QString text; ///< what is inserted: one code point, or a whole kaomoji
    QString name; ///< the character's name; for a kaomoji, its group's title
    std::optional<QString> code; ///< the Alt code digits, when the character has one
    QStringList keywords;

    /// The HTML decimal references of every code point ("&#233;").
    QString htmlCode() const;
    /// Every code point as "U+" and at least four upper-case hex digits, joined by spaces.
    QString codePoints() const;
    /// "CharacterEntry(" + text + ", " + name + ")".
    QString toString() const;

    /// Entries are the same when they insert the same text.
    friend bool operator==(const CharacterEntry& a, const CharacterEntry& b) { return a.text == b.text; }
};

struct CharacterSection {
    QString title;
    QList<CharacterEntry> entries;
};

struct CharacterGroup {
    QString id; ///< "block:<name>", a curated set's id, or "kaomoji:<id>"
    QString name; ///< shown in the group menu
    QList<CharacterSection> sections;
    bool isBlock = false;

    /// All entries of the sections, section by section.
    QList<CharacterEntry> entries() const;
};

enum class CharacterTab { emoji, symbols, kaomoji, textStyles };

template<>
inline constexpr std::array enumNames<CharacterTab> = {
    EnumName<CharacterTab> { CharacterTab::emoji, "emoji" },
    EnumName<CharacterTab> { CharacterTab::symbols, "symbols" },
    EnumName<CharacterTab> { CharacterTab::kaomoji, "kaomoji" },
    EnumName<CharacterTab> { CharacterTab::textStyles, "textStyles" },
};

/// What the insert panel reads: the groups of a tab, search, and the search words of a character.
class CharacterCatalog {
public:
    virtual ~CharacterCatalog() = default;

    /// The symbol groups for `symbols`, the kaomoji groups for `kaomoji`, nothing for the other tabs.
    virtual QList<CharacterGroup> groups(CharacterTab tab) const = 0;
    /// At most 300 entries of the tab that fit every word of the query, best first.
    virtual QList<CharacterEntry> search(const QString& query, CharacterTab tab) const = 0;
    /// The search words of a character (U+FE0F ignored); empty when it has none.
    virtual QStringList keywordsFor(const QString& text) const = 0;
};

/// The catalog built from the character assets delivered with the application and the built-in kaomoji.
class BundledCharacterCatalog final : public CharacterCatalog {
public:
    /// The most entries a search returns.
    static constexpr qsizetype searchLimit = 300;

    /// Builds the catalog from the decoded "keywords.json", "symbols.json" and "text_styles.json".
    /// Throws JsonReadException when a required part is missing or of the wrong type.
    static BundledCharacterCatalog fromJson(const Json& keywords, const Json& symbols, const Json& textStyles);

    /// Reads the three assets compiled into the library (see `characterAssetPath`). Throws
    /// JsonReadException when one is missing or not what the catalog needs. Meant for a worker thread:
    /// it decodes about a megabyte and a half of JSON.
    static std::shared_ptr<const BundledCharacterCatalog> loadBundled();

    QList<CharacterGroup> groups(CharacterTab tab) const override;
    QList<CharacterEntry> search(const QString& query, CharacterTab tab) const override;
    QStringList keywordsFor(const QString& text) const override;

    const QList<CharacterGroup>& symbolGroups() const { return m_symbolGroups; }
    const QList<CharacterGroup>& kaomojiGroups() const { return m_kaomojiGroups; }
    const TextStyles& textStyles() const { return m_textStyles; }

private:
    explicit BundledCharacterCatalog(TextStyles styles)
        : m_textStyles(std::move(styles))
    { }

    /// Every entry of a tab in visit order, with what a query word is compared with worked out once.
    struct SearchIndex;

    QList<CharacterGroup> m_symbolGroups;
    QList<CharacterGroup> m_kaomojiGroups;
    QHash<QString, QStringList> m_keywords;
    TextStyles m_textStyles;
    std::shared_ptr<const SearchIndex> m_symbolIndex;
    std::shared_ptr<const SearchIndex> m_kaomojiIndex;
};

/// Where an asset of the character data lives in the library's resources, e.g.
/// ":/packages/pelmora_core/assets/characters/symbols.json".
QString characterAssetPath(const QString& fileName);

} // namespace pelmora
