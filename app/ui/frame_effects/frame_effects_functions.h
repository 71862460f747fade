#pragma once

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqml.h>

namespace pelmora {

/// What components read of the effects above them (module Pelmora.FrameEffects, `FrameEffects`).
class FrameEffects : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The effective zoom above the item (1 without a zoom).
    Q_INVOKABLE double zoomOf(QQuickItem* item) const;
    /// The item's rectangle in window coordinates.
    Q_INVOKABLE QRectF windowRectOf(QQuickItem* item) const;
    Q_INVOKABLE QString zoomLabel(double factor) const;
    /// A text colour made legible over the backdrop (see legibility.h).
    Q_INVOKABLE QColor legibleOverBackdrop(
        const QColor& colour, const QColor& ink, const QColor& inkMuted, bool darkPalette) const;
};

} // namespace pelmora
