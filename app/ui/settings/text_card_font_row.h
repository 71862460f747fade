#pragma once

#include "settings/app_settings.h"
#include "settings/caption_font.h"
#include "state/font_picker.h"
#include "state/store_watch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

class SettingsNotifier;

/// The default card font as the settings hold it: the built-in font, and the custom font when
/// "textCardCustomFont" reads as a font reference (anything else counts as none).
FontChoice storedCardFont(const AppSettings& settings);
/// The settings after the font picker chose: a custom font is stored with the built-in font left as it
/// was; a built-in font is stored and the custom font emptied.
AppSettings withCardFont(AppSettings settings, const FontChoice& choice);

/// The custom font of the Text cards section's font row: "More fonts…" opens the font picker on the stored
/// choice, and what it chooses becomes the default of new posts' cards.
class TextCardFontRowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    /// The stored custom font's family, empty without one.
    Q_PROPERTY(QString customFamily READ customFamily NOTIFY changed)
    /// "More fonts…", or the custom font's family.
    Q_PROPERTY(QString label READ label NOTIFY changed)
    /// The picker's current choice (`fontChoiceMap`).
    Q_PROPERTY(QVariantMap choice READ choice NOTIFY changed)
    /// The row answers only while text-only posts become cards.
    Q_PROPERTY(bool active READ active NOTIFY changed)

public:
    explicit TextCardFontRowState(QObject* parent = nullptr);
    ~TextCardFontRowState() override;

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    QString customFamily() const;
    QString label() const;
    QVariantMap choice() const;
    bool active() const;

    /// What the picker chose; false when nothing was stored (no choice, or the row is dimmed).
    Q_INVOKABLE bool apply(const QVariantMap& choice);

Q_SIGNALS:
    void storesChanged();
    void changed();

private:
    QPointer<SettingsNotifier> m_settings;
    StoreWatch m_watches;
};

} // namespace pelmora
