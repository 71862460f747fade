#pragma once

#include <QObject>
#include <QString>

namespace pelmora {

/// What navigation history needs of the application's router.
class NavRouter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// The current location: a path with its query ("/compose?draft=1").
    virtual QString currentLocation() const = 0;
    /// Navigates to the location; `locationChanged` follows once the router is there.
    virtual void go(const QString& location) = 0;

Q_SIGNALS:
    void locationChanged();
};

} // namespace pelmora
