#pragma once

#include <QObject>
#include <Qt>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Where a key press moves the keyboard focus.
enum class FocusStep { none, next, previous };

/// Tab steps forward and Shift+Tab (Backtab) back, with or without Control; text editors take no tab
/// character, so the keyboard never stays caught in one. Alt or Meta with Tab belong to the desktop.
FocusStep focusStepOf(int key, Qt::KeyboardModifiers modifiers);

/// Space, Return and Enter with no modifier press the control that has the focus (the keypad flag of the
/// Enter key is not a modifier).
bool activatesControl(int key, Qt::KeyboardModifiers modifiers);

/// The keys the design system's controls answer, for QML: `PmKeys.focusStep(event.key, event.modifiers)`
/// gives 1 (next), -1 (previous) or 0, `PmKeys.activates(...)` whether the key presses the control.
class PmKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static int focusStep(int key, int modifiers);
    Q_INVOKABLE static bool activates(int key, int modifiers);
};

} // namespace pelmora
