#pragma once

#include "model/post.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// The face of an account without a picture: one or two user-perceived characters of its display name,
/// upper-cased, or "?".
QString initialsOf(const QString& displayName);

/// Side of the network badge of an avatar: 0.44 × size, within 14 … 22.
double avatarBadgeSize(double size);
/// Side of the avatar's box: the size, grown by 0.18 × the badge when the badge is drawn.
double avatarBoxSize(double size, bool badge);

/// The geometry of a row of overlapping network tiles.
struct PlatformStackLayout {
    int shown = 0;
    int leftOver = 0;
    /// The step from one tile to the next: the side less the overlap.
    double step = 0;
    double overlap = 0;
    double chipX = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const PlatformStackLayout&, const PlatformStackLayout&) = default;
};
PlatformStackLayout platformStackLayout(int count, double size, int maxShown);
/// The palette token of a tile's ring: danger for a failed target, warning for one awaiting a hand-off.
QString platformStackRing(std::optional<TargetStatus> status);

/// "This month", "Last 24 hours", "Last <d> days", "Last <h> h", "Last <m> min" or "Last <s> s".
QString quotaWindowLabel(std::chrono::seconds window);
/// The meter's palette token for a used fraction.
QString quotaMeterColor(double fraction);

/// A home page's host without "www." and its path without one trailing "/"; none without a host.
std::optional<QString> siteLinkLabel(const QUrl& address);

/// The account component sums for QML.
class PmAccounts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString initials(const QString& displayName) const { return initialsOf(displayName); }
    Q_INVOKABLE double badgeSize(double size) const { return avatarBadgeSize(size); }
    Q_INVOKABLE double boxSize(double size, bool badge) const { return avatarBoxSize(size, badge); }
    /// Whether a picture address is one to load (it starts with "http").
    Q_INVOKABLE bool loadablePicture(const QString& address) const;
    Q_INVOKABLE int stackShown(int count, int maxShown) const;
    Q_INVOKABLE double stackWidth(int count, double size, int maxShown) const;
    Q_INVOKABLE QString windowLabel(double seconds) const;
    Q_INVOKABLE QString meterColor(double fraction) const { return quotaMeterColor(fraction); }
    /// "" when the address has no host.
    Q_INVOKABLE QString siteLabel(const QString& address) const;

    /// How site links open an address: class-wide and replaceable; by default the platform's URL opener.
    static std::function<void(const QUrl&)>& siteOpener();
    /// Opens a site link's address through the opener, and says so.
    Q_INVOKABLE void openSite(const QString& address);

Q_SIGNALS:
    void siteOpened(const QString& address);
};

} // namespace pelmora
