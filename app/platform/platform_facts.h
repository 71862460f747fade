#pragma once

#include <QString>

namespace pelmora {

/// This process's identity in the publish journal: the operating-system process id as decimal text.
QString publishProcessIdentity();

} // namespace pelmora
