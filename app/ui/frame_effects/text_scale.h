#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqml.h>

namespace pelmora {

/// The platform's text scaling times the person's text factor: text grows, the layout's measures do not.
struct CombinedTextScaler {
    /// The platform's own factor (1 where the platform does not scale text).
    double platformFactor = 1.0;
    double factor = 1.0;

    double scale(double fontSize) const { return fontSize * platformFactor * factor; }
    double textScaleFactor() const { return platformFactor * factor; }
    /// "combined (<platform scaler> × <factor>)".
    QString description() const;
    friend bool operator==(const CombinedTextScaler&, const CombinedTextScaler&) = default;
};

/// Gives the items inside it the text factor ("mobileTextScale"); it is also the theme's text factor, by
/// which the text components multiply their font sizes (popups and dialogs included).
class TextScale : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY factorChanged)

public:
    explicit TextScale(QQuickItem* parent = nullptr);
    ~TextScale() override;

    double factor() const { return m_factor; }
    void setFactor(double factor);

    /// The text factor above the item, 1 without a scope.
    static double factorOf(const QQuickItem* item);
    /// The scaler the subtree gets: none when the factor is 1, else the combined one.
    static std::optional<CombinedTextScaler> scalerFor(double platformFactor, double factor);

Q_SIGNALS:
    void factorChanged();

private:
    double m_factor = 1.0;
};

} // namespace pelmora
