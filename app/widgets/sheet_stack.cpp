#include "sheet_stack.h"

#include <QJSEngine>

namespace pelmora {

SheetStack* SheetStack::instance()
{
    static SheetStack* stack = new SheetStack;
    return stack;
}

SheetStack* SheetStack::create(QQmlEngine*, QJSEngine*)
{
    SheetStack* stack = instance();
    QJSEngine::setObjectOwnership(stack, QJSEngine::CppOwnership);
    return stack;
}

QObject* SheetStack::front() const
{
    return m_front.isEmpty() ? nullptr : m_front.last();
}

void SheetStack::frontOpened(QObject* sheet)
{
    if (!sheet || m_front.contains(sheet))
        return;
    m_front.append(sheet);
    connect(sheet, &QObject::destroyed, this, [this, sheet] {
        if (m_front.removeAll(sheet) != 0)
            Q_EMIT changed();
    });
    Q_EMIT changed();
}

void SheetStack::frontClosed(QObject* sheet)
{
    if (m_front.removeAll(sheet) == 0)
        return;
    disconnect(sheet, &QObject::destroyed, this, nullptr);
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_sheet_stack.cpp"
