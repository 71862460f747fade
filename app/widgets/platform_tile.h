#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// A network's square tile: its brand fill (or icon picture) with its mark, or its letters at half the side;
/// round on request, square with square corners; grey and faint when disabled. Follows the theme.
class PlatformTile : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString platformId READ platformId WRITE setPlatformId NOTIFY tileChanged)
    /// Negative: 0.28 × the side.
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY tileChanged)
    Q_PROPERTY(bool round READ round WRITE setRound NOTIFY tileChanged)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY tileChanged)

public:
    explicit PlatformTile(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString platformId() const { return m_platformId; }
    void setPlatformId(const QString& id);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    bool round() const { return m_round; }
    void setRound(bool round);
    bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);

Q_SIGNALS:
    void tileChanged();

private:
    template<typename T> void change(T& field, const T& value);

    QString m_platformId;
    double m_cornerRadius = -1;
    bool m_round = false;
    bool m_disabled = false;
};

/// The brand mark, still, filling its square.
class PmBrandMarkStill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PmBrandMarkStill(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

/// The brand colours that account faces read, for QML.
class PmBrands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The base colour of an initials face: the brand's dark-theme background in the dark theme when it
    /// has one, else its background.
    Q_INVOKABLE QColor faceColor(const QString& platformId, bool dark) const;
    Q_INVOKABLE QColor foreground(const QString& platformId) const;
    /// Whether the network has an icon picture.
    Q_INVOKABLE bool hasIcon(const QString& platformId) const;
};

} // namespace pelmora
