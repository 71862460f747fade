#pragma once

#include "widgets/hex_colour.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace pelmora {

/// The accent colours offered as swatches in the colour dialogs, all opaque.
const QList<std::uint32_t>& accentSuggestions();
/// The navigation bar's: the brand's navigation purple, the accent suggestions, black and white.
const QList<std::uint32_t>& navigationSuggestions();
/// The brand's navigation purple, shown while no navigation colour is stored.
inline constexpr std::uint32_t brandNavigationPurple = 0xFF16062F;

/// The colour dialog's state: the colour chosen so far (none until a swatch, the wheel or valid hex text
/// gives one), the hex field's text and its error. The dialog only lays these out.
class ColorChoiceState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(bool hasColor READ hasColor NOTIFY changed)
    /// The colour chosen so far; invalid while none is.
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    /// What the wheel shows: the chosen colour, or the first suggestion while none is.
    Q_PROPERTY(QColor wheelColor READ wheelColor NOTIFY changed)
    Q_PROPERTY(QString hex READ hex NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    using QObject::QObject;

    /// Starts afresh from a stored colour (null or undefined for none) with the swatches of one dialog:
    /// "accent" or "navigation".
    Q_INVOKABLE void start(const QVariant& initial, const QString& suggestionSet);
    /// A swatch or the wheel: the colour, its hex text, no error.
    Q_INVOKABLE void pick(const QColor& colour);
    /// Every edit of the hex field: valid text gives the colour; other text keeps the last colour and
    /// shows the error unless it is blank.
    Q_INVOKABLE void typed(const QString& text);
    /// Whether a swatch is the chosen colour.
    Q_INVOKABLE bool isChosen(const QColor& colour) const;

    QVariantList suggestions() const;
    bool hasColor() const { return m_colour.has_value(); }
    QColor color() const;
    QColor wheelColor() const;
    QString hex() const { return m_hex; }
    QString error() const { return m_error; }
    std::optional<std::uint32_t> chosen() const { return m_colour; }

Q_SIGNALS:
    void changed();

private:
    QList<std::uint32_t> m_suggestions = accentSuggestions();
    std::optional<std::uint32_t> m_colour;
    QString m_hex;
    QString m_error;
};

} // namespace pelmora
