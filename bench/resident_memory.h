#pragma once

// What the process holds, for the probes: Private_Dirty of /proc/self/smaps_rollup, the pages no other
// process and no file on disk has (its heap, stacks, malloc's arenas, the relocated data of its libraries and
// the pages of files it wrote to), with Pss and Rss beside it. Private_Dirty is the figure: the clean pages of
// a mapped file (code, read-only data, the loader's tables) are the page cache's, kept or dropped by the
// kernel without the machine's memory changing, so a count that holds them moves with how the kernel maps a
// file, not with what the program allocates.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>

#include <cstdio>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace pelmora::bench {

/// A process's memory in KiB; -1 where it could not be read.
struct ProcessMemory {
    qint64 privateDirtyKib = -1;
    qint64 pssKib = -1;
    qint64 rssKib = -1;
};

/// The process's own memory from /proc/self/smaps_rollup.
inline ProcessMemory processMemory()
{
    ProcessMemory memory;
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return memory;
    const auto kib = [](const QByteArray& line, const QByteArray& head) {
        return line.mid(head.size()).simplified().split(' ').value(0).toLongLong();
    };
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Private_Dirty:"))
            memory.privateDirtyKib = kib(line, "Private_Dirty:");
        else if (line.startsWith("Pss:"))
            memory.pssKib = kib(line, "Pss:");
        else if (line.startsWith("Rss:"))
            memory.rssKib = kib(line, "Rss:");
    }
    return memory;
}

/// Prints one labelled line "<label> <Private_Dirty> <Pss> <Rss>" (KiB), the probes' form.
inline void printMemory(const char* label, const ProcessMemory& memory)
{
    std::printf("%s %lld %lld %lld\n", label, static_cast<long long>(memory.privateDirtyKib),
        static_cast<long long>(memory.pssKib), static_cast<long long>(memory.rssKib));
}

/// Writes the file's pages back to disk, so that a probe mapping it does not count them as its own: the
/// page cache's pages of a file just written (a library the linker has just made) are dirty until written
/// back, and Private_Dirty counts the dirty pages of a mapped file that only this process maps (a freshly
/// linked App library read 21 MiB more at the first frame than the same file written back). False when the
/// file cannot be opened or written back.
inline bool writeBack(const char* path)
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = ::fdatasync(file) == 0;
    ::close(file);
    return written;
}

/// The probes' labelled lines ("<label> <figure> ..."), their figures by label; a line without figures is
/// left out.
inline QHash<QByteArray, QList<qint64>> labelledFigures(const QByteArray& printed)
{
    QHash<QByteArray, QList<qint64>> figures;
    for (const QByteArray& line : printed.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        QList<qint64> values;
        bool ok = fields.size() > 1;
        for (qsizetype i = 1; ok && i < fields.size(); ++i)
            values.append(fields[i].toLongLong(&ok));
        if (ok)
            figures.insert(fields[0], values);
    }
    return figures;
}

/// Adds a probe's "<label> <Private_Dirty> <Pss> <Rss>" line to the sums of the "pd_", "pss_" and "rss_"
/// counters named `name` (in MiB); false when the line is missing.
inline bool addMemoryLine(const QList<qint64>& line, const std::string& name, std::map<std::string, double>& sums)
{
    if (line.size() != 3 || line.at(0) < 0)
        return false;
    sums["pd_" + name + "_MiB"] += double(line.at(0)) / 1024.0;
    sums["pss_" + name + "_MiB"] += double(line.at(1)) / 1024.0;
    sums["rss_" + name + "_MiB"] += double(line.at(2)) / 1024.0;
    return true;
}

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

/// VmHWM, the highest resident set so far, in KiB; -1 when it cannot be read. The switches' earlier figure.
inline qint64 vmPeakRssKib()
{
    return vmStatusKib("VmHWM");
}

} // namespace pelmora::bench
