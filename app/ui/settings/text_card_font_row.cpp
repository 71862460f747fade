/*
 * Reads the stored card font from the settings, words the row's label from it and writes back what
 * the picker chose. The getters work from the settings notifier on each call and keep no copy, so
 * the notifier's change signal is passed on as changed. apply turns the picker's map into a
 * FontChoice and saves it through withCardFont.
 */
#include "text_card_font_row.h"

#include "state/settings_notifier.h"
#include "ui/compose/font_picker_sheet.h"

namespace pelmora {

FontChoice storedCardFont(const AppSettings& settings)
{
    return FontChoice { settings.textCardFont, settings.textCardCustomFontChoice() };
}

AppSettings withCardFont(AppSettings settings, const FontChoice& choice)
{
    // A built-in choice has to empty the custom font, or customFamily would go on naming it and
    // the label with it.
    if (choice.customFont) {
        settings.textCardCustomFont = choice.customFont->toJson();
    } else {
        settings.textCardFont = choice.font;
        settings.textCardCustomFont = Json::object();
    }
    return settings;
}

TextCardFontRowState::TextCardFontRowState(QObject* parent)
    : QObject(parent)
{ }

TextCardFontRowState::~TextCardFontRowState() = default;

SettingsNotifier* TextCardFontRowState::settings() const
{
    return m_settings;
}

void TextCardFontRowState::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    m_watches.drop();
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &TextCardFontRowState::changed));
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

QString TextCardFontRowState::customFamily() const
{
    if (!m_settings)
        return {};
    const auto custom = m_settings->settings().textCardCustomFontChoice();
    return custom ? custom->family : QString();
}

QString TextCardFontRowState::label() const
{
    const QString family = customFamily();
    return family.isEmpty() ? QStringLiteral("More fonts\u2026") : family;
}

QVariantMap TextCardFontRowState::choice() const
{
    return fontChoiceMap(m_settings ? storedCardFont(m_settings->settings()) : FontChoice {});
}

bool TextCardFontRowState::active() const
{
    return m_settings && m_settings->settings().textCards;
}

bool TextCardFontRowState::apply(const QVariantMap& choice)
{
    const auto chosen = fontChoiceFromMap(choice);
    // active() is false without settings too, so m_settings can be used below this check.
    if (!chosen || !active())
        return false;
    auto saving
        = m_settings->update([picked = *chosen](const AppSettings& current) { return withCardFont(current, picked); });
    // The result does not wait for the update: true means it was handed over, not that it has
    // finished.
    Q_UNUSED(saving);
    return true;
}

} // namespace pelmora

#include "moc_text_card_font_row.cpp"
