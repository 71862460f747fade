#pragma once

#include "state/app_router.h"

#include <QObject>
#include <QStringList>

namespace pelmora::testing {

/// A router whose every change of place is written down, in order.
struct RouteLog {
    RouteLog()
    {
        QObject::connect(
            &router, &AppRouter::locationChanged, &router, [this] { went.append(router.currentLocation()); });
    }
    RouteLog(const RouteLog&) = delete;
    RouteLog& operator=(const RouteLog&) = delete;

    AppRouter router;
    QStringList went;
};

} // namespace pelmora::testing
