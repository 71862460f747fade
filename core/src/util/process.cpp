#include "util/process.h"

#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/types.h>

namespace pelmora {

std::optional<qint64> processIdOf(QStringView text)
{
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 pid = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        pid = pid * 10 + (c.unicode() - u'0');
    }
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return pid;
}

bool isProcessRunning(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 only asks: EPERM means the process exists under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

} // namespace pelmora
