#pragma once

#include "util/date_time.h"

#include <QString>

namespace pelmora {

/// The last problem met while building the media host.
struct MediaHostProblem {
    DateTime at;
    QString message;
};

} // namespace pelmora
