#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

/// The sheets that stand in front of every other one while they are open (a sheet whose answer a running
/// task waits for). A modal sheet beneath one of them stops being modal meanwhile: Qt Quick lets a modal
/// popup hold the wheel even under a popup stacked above it.
class SheetStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// A front sheet is open.
    Q_PROPERTY(bool frontOpen READ frontOpen NOTIFY changed)
    /// The front sheet opened last, or null.
    Q_PROPERTY(QObject* front READ front NOTIFY changed)

public:
    static SheetStack* instance();
    static SheetStack* create(QQmlEngine*, QJSEngine*);

    bool frontOpen() const { return front() != nullptr; }
    QObject* front() const;

    Q_INVOKABLE void frontOpened(QObject* sheet);
    Q_INVOKABLE void frontClosed(QObject* sheet);

Q_SIGNALS:
    void changed();

private:
    SheetStack() = default;

    // In the order they opened; a sheet destroyed while open leaves by itself.
    QList<QObject*> m_front;
};

} // namespace pelmora
