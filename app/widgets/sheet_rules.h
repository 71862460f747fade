#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Whether a sheet holds something the person typed that closing it would throw away: some text differs
/// from the one it started with, ignoring spaces around it (a list that grew or shrank differs too).
/// Escape and a press outside close only a sheet with nothing to lose; its own buttons close any.
bool sheetHoldsTyping(const QStringList& started, const QStringList& now);

/// The rule above for QML.
class SheetRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static bool holdsTyping(const QStringList& started, const QStringList& now)
    {
        return sheetHoldsTyping(started, now);
    }
};

} // namespace pelmora
