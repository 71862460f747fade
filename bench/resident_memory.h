#pragma once

// The process's resident set as the kernel reports it (VmRSS and VmHWM in /proc/self/status), for the probes.

#include <QByteArray>
#include <QFile>
#include <QList>

namespace pelmora::bench {

/// A "Vm..." line of /proc/self/status in KiB; -1 when it cannot be read.
inline qint64 vmStatusKib(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(head))
            return line.mid(head.size()).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

/// VmRSS in KiB; -1 when it cannot be read.
inline qint64 vmRssKib()
{
    return vmStatusKib("VmRSS");
}

/// VmHWM, the highest resident set so far, in KiB; -1 when it cannot be read.
inline qint64 vmPeakRssKib()
{
    return vmStatusKib("VmHWM");
}

} // namespace pelmora::bench
