#include "text_scale.h"

#include "theme/pm_theme_state.h"

namespace pelmora {

QString CombinedTextScaler::description() const
{
    return QStringLiteral("combined (%1 × %2)").arg(platformFactor).arg(factor);
}

TextScale::TextScale(QQuickItem* parent)
    : QQuickItem(parent)
{ }

TextScale::~TextScale()
{
    // The theme's factor is this scope's while it lives.
    PmThemeState::instance()->setTextFactor(1.0);
}

void TextScale::setFactor(double factor)
{
    if (factor == m_factor)
        return;
    m_factor = factor;
    // Text in popups and dialogs sits outside this item but follows the same setting.
    PmThemeState::instance()->setTextFactor(factor);
    Q_EMIT factorChanged();
}

double TextScale::factorOf(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (const auto* scope = qobject_cast<const TextScale*>(at))
            return scope->factor();
    }
    return 1.0;
}

std::optional<CombinedTextScaler> TextScale::scalerFor(double platformFactor, double factor)
{
    if (factor == 1.0)
        return std::nullopt;
    return CombinedTextScaler { platformFactor, factor };
}

} // namespace pelmora

#include "moc_text_scale.cpp"
