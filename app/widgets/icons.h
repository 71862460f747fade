#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// The icons the shared components draw, by name, as code points of the bundled solid icon font; 0 for
/// a name without one.
char32_t iconCodePoint(const QString& name);
/// Every name with an icon.
QStringList iconNames();

class PmIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The family of the solid icon font.
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    using QObject::QObject;

    static QString family();
    /// The glyph of an icon, or "" for a name without one.
    Q_INVOKABLE QString glyph(const QString& name) const;
};

} // namespace pelmora
