/*
 * Turns a window width into a size class and the navigation's width, and builds the section list
 * and account summaries that QML binds to.
 */
#include "shell_layout.h"

#include "state/app_router.h"

#include <QVariantMap>

namespace pelmora {

// Each limit belongs to the larger class: 719.5 is compact, 720 medium, 1180 expanded.
WindowSizeClass windowSizeClassOf(double width)
{
    if (width < 720)
        return WindowSizeClass::compact;
    if (width < 1180)
        return WindowSizeClass::medium;
    return WindowSizeClass::expanded;
}

double sideChromeWidth(WindowSizeClass sizeClass)
{
    switch (sizeClass) {
    case WindowSizeClass::compact:
        return 0;
    case WindowSizeClass::medium:
        return 88;
    case WindowSizeClass::expanded:
        break;
    }
    // Serves `expanded` and any value outside the enum.
    return 264;
}

QString connectedSummaryLine(int connected)
{
    return QStringLiteral("%1 connected").arg(connected);
}

// 3 and 0 give "3 automatic"; 3 and 2 give "3 automatic · 2 hand-off".
QString automaticSummaryLine(int automatic, int handoff)
{
    QString line = QStringLiteral("%1 automatic").arg(automatic);
    if (handoff >= 1)
        line += QStringLiteral(" · %1 hand-off").arg(handoff);
    return line;
}

QVariantList ShellLayout::sections() const
{
    // Both arrays are read by the section's number, so they must follow the order of AppSection
    // and have at least appSectionCount entries. A new section needs an entry in each, or the loop
    // reads past their end.
    static const char* const keys[] = { "compose", "queue", "activity", "accounts", "settings" };
    static const char* const icons[] = { "edit_note", "schedule", "inbox", "group", "settings" };
    QVariantList list;
    for (int i = 0; i < appSectionCount; ++i) {
        const auto section = static_cast<AppSection>(i);
        list.append(QVariantMap { { QStringLiteral("key"), QString::fromLatin1(keys[i]) },
            { QStringLiteral("label"), appSectionLabel(section) },
            { QStringLiteral("icon"), QString::fromLatin1(icons[i]) },
            { QStringLiteral("location"), appSectionLocation(section) } });
    }
    return list;
}

QString ShellLayout::sizeClass(double width) const
{
    switch (windowSizeClassOf(width)) {
    case WindowSizeClass::compact:
        return QStringLiteral("compact");
    case WindowSizeClass::medium:
        return QStringLiteral("medium");
    case WindowSizeClass::expanded:
        break;
    }
    return QStringLiteral("expanded");
}

} // namespace pelmora

#include "moc_shell_layout.cpp"
