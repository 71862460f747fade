#pragma once

#include <QStringView>

#include <optional>

namespace pelmora {

/// The process id a text names: decimal ASCII digits only, a positive value within the range of
/// process ids; none for anything else.
std::optional<qint64> processIdOf(QStringView text);

/// Whether a process of this id exists now, under any user. Only a definite "no such process" counts
/// as gone.
bool isProcessRunning(qint64 pid);

} // namespace pelmora
