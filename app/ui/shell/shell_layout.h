#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// The window size classes by width in logical pixels: compact under 720 (bottom bar), medium under
/// 1180 (rail), expanded from 1180 (sidebar).
enum class WindowSizeClass { compact, medium, expanded };

WindowSizeClass windowSizeClassOf(double width);
/// The width the section navigation takes beside the page: 0 (the bar lies under it), 88 or 264.
double sideChromeWidth(WindowSizeClass sizeClass);

/// "<N> connected".
QString connectedSummaryLine(int connected);
/// "<A> automatic", then " · <H> hand-off" when there is a hand-off account.
QString automaticSummaryLine(int automatic, int handoff);

/// The shell's layout sums, for QML to bind to.
class ShellLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// "compact", "medium" or "expanded".
    Q_INVOKABLE QString sizeClass(double width) const;
    /// The sections in branch order: {key, label, icon, location}.
    Q_INVOKABLE QVariantList sections() const;
    Q_INVOKABLE QString connectedLine(int connected) const { return connectedSummaryLine(connected); }
    Q_INVOKABLE QString automaticLine(int automatic, int handoff) const
    {
        return automaticSummaryLine(automatic, handoff);
    }
};

} // namespace pelmora
