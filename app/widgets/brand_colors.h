#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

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
