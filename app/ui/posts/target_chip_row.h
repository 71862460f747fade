#pragma once

#include "post_views.h"
#include "widgets/shared_drawing.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class QAccessibleInterface;
class QPainter;

namespace pelmora {

class PmChipLabel;

/// A post card's target chips in one drawing, wrapped as a flow of chips 6 apart: each chip the account's
/// network tile, the network's name, the status icon and the status, in a stadium with a hairline border
/// (the danger colour at half opacity when the target failed) and the hover fill on a chip that can be
/// tapped. It takes the presses, hovers and screen-reader questions of its chips: `tapped` names the
/// account of a tappable chip pressed, `hoveredIndex` the chip under the pointer, and each chip is a
/// button (or a text) of its own for a screen reader. Avatars that show a picture or initials are not
/// drawn here: `avatarSpots` says where they stand, for items of their own.
class PmTargetChipRow : public PmSharedPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// `NetworkChipView`s in publishing order.
    Q_PROPERTY(QVariantList chips READ chips WRITE setChips NOTIFY rowChanged)
    /// The palette (`PmColors`): ink by tone, `ink`, `hover`, `divider`, `danger`.
    Q_PROPERTY(QObject* colors READ colors WRITE setColors NOTIFY rowChanged)
    Q_PROPERTY(bool squareCorners READ squareCorners WRITE setSquareCorners NOTIFY rowChanged)
    Q_PROPERTY(QFont nameFont READ nameFont WRITE setNameFont NOTIFY rowChanged)
    Q_PROPERTY(double nameLineHeight READ nameLineHeight WRITE setNameLineHeight NOTIFY rowChanged)
    Q_PROPERTY(QFont statusFont READ statusFont WRITE setStatusFont NOTIFY rowChanged)
    Q_PROPERTY(double statusLineHeight READ statusLineHeight WRITE setStatusLineHeight NOTIFY rowChanged)
    Q_PROPERTY(int count READ count NOTIFY rowChanged)
    /// The chip under the pointer, or -1; its tooltip ("" for none) and its box.
    Q_PROPERTY(int hoveredIndex READ hoveredIndex NOTIFY hoveredChanged)
    Q_PROPERTY(QString hoveredTooltip READ hoveredTooltip NOTIFY hoveredChanged)
    Q_PROPERTY(QRectF hoveredBox READ hoveredBox NOTIFY hoveredChanged)
    /// [{x, y, platformId, displayName, pictureUrl}] of the avatars drawn by items of their own.
    Q_PROPERTY(QVariantList avatarSpots READ avatarSpots NOTIFY rowChanged)

public:
    explicit PmTargetChipRow(QQuickItem* parent = nullptr);
    ~PmTargetChipRow() override;
    void paint(QPainter* painter) override;

    QVariantList chips() const { return m_chipValues; }
    void setChips(const QVariantList& chips);
    QObject* colors() const { return m_colors; }
    void setColors(QObject* colors);
    bool squareCorners() const { return m_squareCorners; }
    void setSquareCorners(bool square);
    QFont nameFont() const { return m_nameFont; }
    void setNameFont(const QFont& font);
    double nameLineHeight() const { return m_nameLineHeight; }
    void setNameLineHeight(double lineHeight);
    QFont statusFont() const { return m_statusFont; }
    void setStatusFont(const QFont& font);
    double statusLineHeight() const { return m_statusLineHeight; }
    void setStatusLineHeight(double lineHeight);
    int count() const { return int(m_chips.size()); }
    int hoveredIndex() const { return m_hovered; }
    QString hoveredTooltip() const;
    QRectF hoveredBox() const;
    QVariantList avatarSpots() const;

    /// The chip at `index` for QML and tests: {accountId, x, y, width, height, name, status, tappable,
    /// border (its colour), hovered}; empty past the last.
    Q_INVOKABLE QVariantMap chipAt(int index) const;
    /// The chip under a point of the row, or -1.
    Q_INVOKABLE int chipIndexAt(double x, double y) const;
    /// Taps the chip at `index` as a press on it would: only a tappable chip emits `tapped`.
    Q_INVOKABLE void tap(int index);

    /// The chip a screen reader sees at `index`: its view and its box in the row.
    const NetworkChipView* chipView(int index) const;
    QRectF chipBox(int index) const;
    /// The screen reader's interface of the chip at `index`, made at the first question.
    QAccessibleInterface* accessibleChip(int index) const;

Q_SIGNALS:
    void rowChanged();
    void hoveredChanged();
    /// A tappable chip was pressed, by the account of its target.
    void tapped(const QString& accountId);

protected:
    void componentComplete() override;
    QByteArray drawingKey() const override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private Q_SLOTS:
    // The palette changed: the chips take its colours anew.
    void repaint();

private:
    struct Chip {
        NetworkChipView view;
        std::unique_ptr<PmChipLabel> label;
        QColor ink;
        bool tilePainted = false;
        QRectF box;
    };
    template<typename T> void change(T& field, const T& value);
    void rebuild();
    void reflow();
    void setHovered(int index);
    QColor color(const char* name) const;
    QColor borderOf(const Chip& chip) const;

    QVariantList m_chipValues;
    std::vector<Chip> m_chips;
    QPointer<QObject> m_colors;
    QMetaObject::Connection m_colorsChanged;
    bool m_squareCorners = false;
    QFont m_nameFont;
    double m_nameLineHeight = 1;
    QFont m_statusFont;
    double m_statusLineHeight = 1;
    int m_hovered = -1;
    int m_pressed = -1;
    // Ids of the chips' screen-reader interfaces, dropped when the chips change.
    mutable QList<unsigned> m_accessibleIds;
    void dropAccessibleChips();
};

} // namespace pelmora
