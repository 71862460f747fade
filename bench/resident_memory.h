#pragma once

// The process's resident set as the kernel reports it (VmRSS in /proc/self/status), for the probes.

#include <QByteArray>
#include <QFile>
#include <QList>

namespace pelmora::bench {

/// VmRSS in KiB; -1 when it cannot be read.
inline qint64 vmRssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace pelmora::bench
