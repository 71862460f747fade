#pragma once

// The host's side of a live activity on the desktop: the content state it makes of each "update"
// snapshot, and how the desktop shows what the activity's views would show: the run's notification and
// the tray icon's tooltip and overlay.

#include "live_activity.h"
#include "presentation.h"

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace pelmora::host {

/// The content state of a snapshot of the publish surface, as the host received it with "update".
/// `updatedAt` is when the host applies it. The labels the snapshot leaves null (it does while a run
/// prepares, once it stopped and once it was closed) are filled in: the headline with the snapshot's own
/// headline (else `fallbackLabel`), the count with "<posted>/<total>", each paused variant with its plain
/// one.
live_activity::ContentState contentStateOfSnapshot(
    const QVariantMap& snapshot, double updatedAt, const QString& fallbackLabel);

/// The content state a run starts with, before its first update: the run's title and "0/<networks>".
live_activity::ContentState beginningContentState(const QString& label, int networks, double updatedAt);

/// The icon theme's name (a freedesktop standard icon name) for a symbol of the phone system's name;
/// empty for a symbol it has no counterpart of.
QString iconNameOfSymbol(const QString& symbol);

/// How a notification server shows an activity.
struct ActivityNotification {
    /// The headline.
    QString summary;
    /// The stage line, then the failure line, one a line.
    QString body;
    /// The progress bar in percent, 0 to 100 (the "value" hint); none without a bar.
    std::optional<int> percent;
    /// The mark's icon.
    QString iconName;
    friend bool operator==(const ActivityNotification&, const ActivityNotification&) = default;
};
ActivityNotification notificationOf(const live_activity::Presentation& shown);

/// How the tray shows an activity: the tooltip, and a picture laid over the corner of the application's
/// icon (the progress ring with the mark inside, and the failure badge).
struct TrayActivity {
    QString toolTip;
    QImage overlay;
};
/// The tooltip: "PELMORA" and the count, the headline, the stage line and the failure line, one a line.
QString trayToolTipOf(const live_activity::Presentation& shown);
/// The ring, the mark and the badge, drawn in a square of `size` pixels.
QImage trayOverlayOf(const live_activity::Presentation& shown, int size = 64);
TrayActivity trayActivityOf(const live_activity::Presentation& shown);

} // namespace pelmora::host
