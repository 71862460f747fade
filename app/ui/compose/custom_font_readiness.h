#pragma once

#include "settings/caption_font.h"
#include "state/fonts/font_library.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// Whether this device can draw a custom font a screen names. Checked when the font or the library
/// changes, and again when a font is downloaded, imported or removed; only the newest check answers.
/// `missing` holds only once a finished check said no: while one runs, and without a font, it is false.
class CustomFontReadiness : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::FontLibrary* fonts READ fonts WRITE setFonts NOTIFY changed)
    /// The font as its stored map ("family" and what else it has); empty for none.
    Q_PROPERTY(QVariantMap font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(bool missing READ missing NOTIFY changed)

public:
    explicit CustomFontReadiness(QObject* parent = nullptr);

    FontLibrary* fonts() const { return m_fonts; }
    void setFonts(FontLibrary* fonts);
    QVariantMap font() const { return m_map; }
    void setFont(const QVariantMap& font);
    bool missing() const { return m_ready == false; }

Q_SIGNALS:
    void changed();

private:
    void check();

    QPointer<FontLibrary> m_fonts;
    QMetaObject::Connection m_downloads;
    QVariantMap m_map;
    std::optional<CaptionFont> m_font;
    std::optional<bool> m_ready;
    int m_check = 0;
};

} // namespace pelmora
