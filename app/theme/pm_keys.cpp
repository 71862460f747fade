#include "theme/pm_keys.h"

namespace pelmora {

namespace {

Qt::KeyboardModifiers withoutKeypad(Qt::KeyboardModifiers modifiers)
{
    return modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
}

} // namespace

FocusStep focusStepOf(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = withoutKeypad(modifiers);
    if (held & (Qt::AltModifier | Qt::MetaModifier))
        return FocusStep::none;
    // Shift+Tab arrives as Backtab on most platforms and as Tab with Shift on some.
    if (key == Qt::Key_Backtab)
        return FocusStep::previous;
    if (key != Qt::Key_Tab)
        return FocusStep::none;
    return held & Qt::ShiftModifier ? FocusStep::previous : FocusStep::next;
}

bool activatesControl(int key, Qt::KeyboardModifiers modifiers)
{
    if (withoutKeypad(modifiers) != Qt::NoModifier)
        return false;
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

int PmKeys::focusStep(int key, int modifiers)
{
    switch (focusStepOf(key, Qt::KeyboardModifiers(modifiers))) {
    case FocusStep::next:
        return 1;
    case FocusStep::previous:
        return -1;
    case FocusStep::none:
        break;
    }
    return 0;
}

bool PmKeys::activates(int key, int modifiers)
{
    return activatesControl(key, Qt::KeyboardModifiers(modifiers));
}

} // namespace pelmora

#include "moc_pm_keys.cpp"
