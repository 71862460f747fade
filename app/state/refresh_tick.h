#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// A counter that screens bind to and bump so that what depends on it is worked out again.
class RefreshTick : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)

public:
    using QObject::QObject;

    int value() const { return m_value; }
    Q_INVOKABLE void bump()
    {
        ++m_value;
        Q_EMIT valueChanged();
    }

Q_SIGNALS:
    void valueChanged();

private:
    int m_value = 0;
};

} // namespace pelmora
