#include "color_choice.h"

namespace pelmora {

const QList<std::uint32_t>& accentSuggestions()
{
    static const QList<std::uint32_t> list = { 0xFF7D00FF, 0xFF5B3CC4, 0xFF3F51B5, 0xFF1677FF, 0xFF0288D1, 0xFF00838F,
        0xFF0F9F6E, 0xFF2E7D32, 0xFF7CB342, 0xFFF9A825, 0xFFC77800, 0xFFEF6C00, 0xFFF2542D, 0xFFD32F2F, 0xFFD6338A,
        0xFF8E24AA, 0xFF6D4C41, 0xFF546E7A };
    return list;
}

const QList<std::uint32_t>& navigationSuggestions()
{
    static const QList<std::uint32_t> list = [] {
        QList<std::uint32_t> all { brandNavigationPurple };
        all.append(accentSuggestions());
        all.append(0xFF000000);
        all.append(0xFFFFFFFF);
        return all;
    }();
    return list;
}

void ColorChoiceState::start(const QVariant& initial, const QString& suggestionSet)
{
    m_suggestions = suggestionSet == QLatin1String("navigation") ? navigationSuggestions() : accentSuggestions();
    m_colour.reset();
    if (initial.isValid() && !initial.isNull()) {
        if (initial.canConvert<QColor>() && initial.metaType().id() == QMetaType::QColor)
            m_colour = 0xFF000000u | (initial.value<QColor>().rgba() & 0xFFFFFFu);
        else
            m_colour = 0xFF000000u | (static_cast<std::uint32_t>(initial.toLongLong()) & 0xFFFFFFu);
    }
    m_hex = m_colour ? hexColor(*m_colour) : QString();
    m_error.clear();
    Q_EMIT changed();
}

void ColorChoiceState::pick(const QColor& colour)
{
    m_colour = 0xFF000000u | (colour.rgba() & 0xFFFFFFu);
    m_hex = hexColor(*m_colour);
    m_error.clear();
    Q_EMIT changed();
}

void ColorChoiceState::typed(const QString& text)
{
    m_hex = text;
    if (const auto parsed = parseHexColor(text)) {
        m_colour = parsed;
        m_error.clear();
    } else {
        m_error = text.trimmed().isEmpty() ? QString() : QStringLiteral("Use six hex digits, like #7D00FF.");
    }
    Q_EMIT changed();
}

bool ColorChoiceState::isChosen(const QColor& colour) const
{
    return m_colour && (colour.rgba() & 0xFFFFFFu) == (*m_colour & 0xFFFFFFu);
}

QVariantList ColorChoiceState::suggestions() const
{
    QVariantList list;
    for (const std::uint32_t argb : m_suggestions)
        list.append(QVariantMap {
            { QStringLiteral("color"), QColor::fromRgba(argb) }, { QStringLiteral("label"), hexColor(argb) } });
    return list;
}

QColor ColorChoiceState::color() const
{
    return m_colour ? QColor::fromRgba(*m_colour) : QColor();
}

QColor ColorChoiceState::wheelColor() const
{
    return QColor::fromRgba(m_colour.value_or(m_suggestions.value(0, 0xFF7D00FF)));
}

} // namespace pelmora

#include "moc_color_choice.cpp"
