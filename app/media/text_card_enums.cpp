/*
 * Maps the card enums to labels, colours, fonts and sizes through lookups that keep no changing
 * state. For a font, resolvedTextCardFont turns the platform choice into a real font for the
 * network, and textCardFontStyle then joins the constants from textCardFontInfo with the shared
 * fallback list into one CardTextStyle. For a shape, the aspect is computed from the size, so the
 * two cannot drift apart.
 */
#include "media/text_card_enums.h"

namespace pelmora {

QString textCardLabel(TextCardTheme value)
{
    return value == TextCardTheme::dark ? QStringLiteral("White on black") : QStringLiteral("Black on white");
}

QString textCardLabel(TextCardFont value)
{
    // With no default case, compilers can warn about an enumerator left out. A value outside the
    // enum falls through to an empty label, as in the other label switches.
    switch (value) {
    case TextCardFont::original:
        return QStringLiteral("PELMORA (Inter)");
    case TextCardFont::platform:
        return QStringLiteral("Each network's own");
    case TextCardFont::tiktokSans:
        return QStringLiteral("TikTok Sans");
    case TextCardFont::instagramSans:
        return QStringLiteral("Instagram Sans");
    case TextCardFont::timesNewRoman:
        return QStringLiteral("Times New Roman");
    case TextCardFont::arial:
        return QStringLiteral("Arial");
    }
    return {};
}

QString textCardLabel(TextCardTextColor value)
{
    switch (value) {
    case TextCardTextColor::automatic:
        return QStringLiteral("Automatic");
    case TextCardTextColor::white:
        return QStringLiteral("White");
    case TextCardTextColor::black:
        return QStringLiteral("Black");
    }
    return {};
}

QString textCardLabel(TextCardTextPosition value)
{
    switch (value) {
    case TextCardTextPosition::top:
        return QStringLiteral("Top");
    case TextCardTextPosition::center:
        return QStringLiteral("Middle");
    case TextCardTextPosition::bottom:
        return QStringLiteral("Bottom");
    }
    return {};
}

QString textCardLabel(TextCardShape value)
{
    // The ratios named here describe the sizes in textCardShapeSize, so the two change together.
    switch (value) {
    case TextCardShape::automatic:
        return QStringLiteral("Network's own");
    case TextCardShape::square:
        return QStringLiteral("Square 1:1");
    case TextCardShape::landscape:
        return QStringLiteral("Landscape 16:9");
    case TextCardShape::wide:
        return QStringLiteral("Landscape 1.91:1");
    }
    return {};
}

QString textCardLabel(TextCardLayout value)
{
    return value == TextCardLayout::full ? QStringLiteral("Full card") : QStringLiteral("Quote card");
}

QString textCardLabel(TextCardHandlePosition value)
{
    switch (value) {
    case TextCardHandlePosition::automatic:
        return QStringLiteral("Automatic");
    case TextCardHandlePosition::bottomLeft:
        return QStringLiteral("Bottom left");
    case TextCardHandlePosition::bottomCenter:
        return QStringLiteral("Bottom centre");
    case TextCardHandlePosition::bottomRight:
        return QStringLiteral("Bottom right");
    case TextCardHandlePosition::topLeft:
        return QStringLiteral("Top left");
    case TextCardHandlePosition::topCenter:
        return QStringLiteral("Top centre");
    case TextCardHandlePosition::topRight:
        return QStringLiteral("Top right");
    }
    return {};
}

QString textCardLabel(TextCardBackgroundFit value)
{
    return value == TextCardBackgroundFit::cover ? QStringLiteral("Fill the card") : QStringLiteral("Whole photo");
}

std::uint32_t textCardThemeColour(TextCardTheme theme)
{
    return theme == TextCardTheme::light ? 0xFFFFFFFFu : 0xFF000000u;
}

std::uint32_t textCardThemeWordsColour(TextCardTheme theme)
{
    // The reverse of textCardThemeColour; changing one without the other could leave the words in
    // the card's own colour.
    return theme == TextCardTheme::light ? 0xFF000000u : 0xFFFFFFFFu;
}

const QStringList& textCardFallbackFamilies()
{
    // Built on the first call and then shared, so the returned reference stays valid between
    // calls. Emoji families come ahead of the text ones, and Inter closes the list.
    static const QStringList families {
        QStringLiteral("Segoe UI Emoji"),
        QStringLiteral("Apple Color Emoji"),
        QStringLiteral("Noto Color Emoji"),
        QStringLiteral("Segoe UI Symbol"),
        QStringLiteral("Noto Sans"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Microsoft YaHei"),
        QStringLiteral("PingFang SC"),
        QStringLiteral("Inter"),
    };
    return families;
}

TextCardFontInfo textCardFontInfo(TextCardFont font)
{
    switch (font) {
    case TextCardFont::original:
    // Not a font in itself: passed here unresolved it gets Inter's values, so a network's own font
    // needs resolvedTextCardFont first.
    case TextCardFont::platform:
        return { QStringLiteral("Inter"), {}, 600, -0.012, {} };
    case TextCardFont::tiktokSans:
        // The weight stands twice, as the plain weight and as the value of the wght axis, so both
        // numbers change together.
        return { QStringLiteral("TikTok Sans"), { QStringLiteral("Inter") }, 700, -0.01,
            { FontVariation { QStringLiteral("wght"), 700 } } };
    case TextCardFont::instagramSans:
        return { QStringLiteral("Instagram Sans"),
            { QStringLiteral("Instagram Sans Headline"), QStringLiteral("Helvetica Neue"), QStringLiteral("Arial"),
                QStringLiteral("Roboto") },
            700, -0.01, {} };
    case TextCardFont::timesNewRoman:
        return { QStringLiteral("Times New Roman"),
            { QStringLiteral("Times"), QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                QStringLiteral("Noto Serif"), QStringLiteral("serif") },
            400, 0, {} };
    case TextCardFont::arial:
        return { QStringLiteral("Arial"),
            { QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                QStringLiteral("Roboto"), QStringLiteral("sans-serif") },
            700, 0, {} };
    }
    return {};
}

QString textCardFontMarker(TextCardFont font)
{
    // Only the default font goes unmarked. An unresolved platform is marked as platform, not as
    // the font it would resolve to.
    if (font == TextCardFont::original)
        return {};
    return QStringLiteral("font-") + enumName(font);
}

TextCardFont resolvedTextCardFont(TextCardFont font, const QString& networkId)
{
    if (font != TextCardFont::platform)
        return font;
    // Ids are compared exactly, case included. An unlisted or empty id ends at original, so the
    // result is never platform.
    if (networkId == QLatin1String("tiktok"))
        return TextCardFont::tiktokSans;
    if (networkId == QLatin1String("instagram"))
        return TextCardFont::instagramSans;
    return TextCardFont::original;
}

CardTextStyle textCardFontStyle(TextCardFont font, std::uint32_t colour, double fontSize, double lineHeight)
{
    auto info = textCardFontInfo(font);
    CardTextStyle style;
    style.family = info.family;
    // The font's own fallbacks stay ahead of the shared list. For TikTok Sans this puts Inter
    // before the emoji families and once more at the end, as duplicates are not removed.
    style.fallbackFamilies = info.fallbackFamilies + textCardFallbackFamilies();
    style.weight = info.weight;
    // Turns the factor into pixels: Inter at a size of 50 gets -0.012 × 50 = -0.6. A style whose
    // fontSize is changed afterwards needs its spacing worked out again.
    style.letterSpacing = info.letterSpacing * fontSize;
    style.fontSize = fontSize;
    style.lineHeight = lineHeight;
    style.variations = std::move(info.variations);
    style.colour = colour;
    return style;
}

std::optional<QSize> textCardShapeSize(TextCardShape shape)
{
    switch (shape) {
    case TextCardShape::automatic:
        return std::nullopt;
    case TextCardShape::square:
        return QSize(1080, 1080);
    case TextCardShape::landscape:
        return QSize(1920, 1080);
    case TextCardShape::wide:
        // Gives the labelled 1.91 exactly.
        return QSize(1910, 1000);
    }
    return std::nullopt;
}

std::optional<double> textCardShapeAspect(TextCardShape shape)
{
    const auto size = textCardShapeSize(shape);
    if (!size)
        return std::nullopt;
    // The cast avoids an integer division, which would give 1 for 1920 over 1080 instead of about
    // 1.78.
    return static_cast<double>(size->width()) / size->height();
}

} // namespace pelmora
