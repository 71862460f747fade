#pragma once

#include "util/enum_names.h"
#include "util/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

namespace pelmora {

/// The styles of the styled-text panel. The order is meaningful: when two styles share a styled
/// character, turning text back to plain takes the later style's letter.
enum class TextStyleKind {
    bold,
    italic,
    boldItalic,
    script,
    boldScript,
    fraktur,
    boldFraktur,
    doubleStruck,
    sans,
    sansBold,
    sansItalic,
    sansBoldItalic,
    monospace,
    fullwidth,
    circled,
    circledNegative,
    squared,
    squaredNegative,
    parenthesized,
    superscript,
    subscript,
    smallCaps,
    upsideDown,
    strikethrough,
    underline,
    zalgo,
};

/// How a style is made.
enum class TextStyleMethod {
    letterTable, ///< each character through the style's letter table
    upsideDown, ///< the text turned upside down
    combiningMarks, ///< combining marks added after the characters
};

template<>
inline constexpr std::array enumNames<TextStyleKind> = {
    EnumName<TextStyleKind> { TextStyleKind::bold, "bold" },
    EnumName<TextStyleKind> { TextStyleKind::italic, "italic" },
    EnumName<TextStyleKind> { TextStyleKind::boldItalic, "boldItalic" },
    EnumName<TextStyleKind> { TextStyleKind::script, "script" },
    EnumName<TextStyleKind> { TextStyleKind::boldScript, "boldScript" },
    EnumName<TextStyleKind> { TextStyleKind::fraktur, "fraktur" },
    EnumName<TextStyleKind> { TextStyleKind::boldFraktur, "boldFraktur" },
    EnumName<TextStyleKind> { TextStyleKind::doubleStruck, "doubleStruck" },
    EnumName<TextStyleKind> { TextStyleKind::sans, "sans" },
    EnumName<TextStyleKind> { TextStyleKind::sansBold, "sansBold" },
    EnumName<TextStyleKind> { TextStyleKind::sansItalic, "sansItalic" },
    EnumName<TextStyleKind> { TextStyleKind::sansBoldItalic, "sansBoldItalic" },
    EnumName<TextStyleKind> { TextStyleKind::monospace, "monospace" },
    EnumName<TextStyleKind> { TextStyleKind::fullwidth, "fullwidth" },
    EnumName<TextStyleKind> { TextStyleKind::circled, "circled" },
    EnumName<TextStyleKind> { TextStyleKind::circledNegative, "circledNegative" },
    EnumName<TextStyleKind> { TextStyleKind::squared, "squared" },
    EnumName<TextStyleKind> { TextStyleKind::squaredNegative, "squaredNegative" },
    EnumName<TextStyleKind> { TextStyleKind::parenthesized, "parenthesized" },
    EnumName<TextStyleKind> { TextStyleKind::superscript, "superscript" },
    EnumName<TextStyleKind> { TextStyleKind::subscript, "subscript" },
    EnumName<TextStyleKind> { TextStyleKind::smallCaps, "smallCaps" },
    EnumName<TextStyleKind> { TextStyleKind::upsideDown, "upsideDown" },
    EnumName<TextStyleKind> { TextStyleKind::strikethrough, "strikethrough" },
    EnumName<TextStyleKind> { TextStyleKind::underline, "underline" },
    EnumName<TextStyleKind> { TextStyleKind::zalgo, "zalgo" },
};

template<>
inline constexpr std::array enumNames<TextStyleMethod> = {
    EnumName<TextStyleMethod> { TextStyleMethod::letterTable, "letterTable" },
    EnumName<TextStyleMethod> { TextStyleMethod::upsideDown, "upsideDown" },
    EnumName<TextStyleMethod> { TextStyleMethod::combiningMarks, "combiningMarks" },
};

/// Every style, in declared order.
const QList<TextStyleKind>& allTextStyleKinds();

/// The style's name as shown to the person ("Bold", "Small caps").
QString textStyleLabel(TextStyleKind kind);
/// Further lower-case words the style is found by.
const QStringList& textStyleKeywords(TextStyleKind kind);
TextStyleMethod textStyleMethod(TextStyleKind kind);
/// True when every word of the query is part of the lower-cased label or of one of the keywords;
/// a query without words matches every style.
bool textStyleMatches(TextStyleKind kind, const QString& query);

/// The letter tables and mark lists of the styled-text panel, with the operations that apply a style
/// and undo any. Immutable once made.
class TextStyles {
public:
    /// Reads the text-style document ("text_styles.json"). Throws JsonReadException when "tables",
    /// "upsideDown", "zalgoAbove" or "zalgoBelow" is missing or mistyped, or a mark is not a number.
    static TextStyles fromJson(const Json& document);

    /// The styled text; the text is first made plain, so a new style replaces an old one.
    QString apply(TextStyleKind kind, const QString& text) const;
    /// Styled characters back to plain ones, strike and underline marks and zalgo clusters removed.
    QString plain(const QString& text) const;
    /// Each line with its clusters reversed and turned over; lines keep their order.
    QString upsideDown(const QString& text) const;
    /// Two or three combining marks after each visible cluster, the same for the same text.
    QString zalgo(const QString& text) const;

    /// The style's letter table (plain character → styled text); empty for a style without one.
    QHash<QString, QString> table(TextStyleKind kind) const { return m_tables.value(kind); }
    const QList<char32_t>& zalgoAbove() const { return m_zalgoAbove; }
    const QList<char32_t>& zalgoBelow() const { return m_zalgoBelow; }

private:
    TextStyles() = default;
    void buildReverseMap();

    QHash<TextStyleKind, QHash<QString, QString>> m_tables;
    QHash<QString, QString> m_upsideDown;
    QList<char32_t> m_zalgoAbove;
    QList<char32_t> m_zalgoBelow;
    QHash<char32_t, QString> m_reverse;
    QSet<char32_t> m_zalgoMarks;
};

} // namespace pelmora
