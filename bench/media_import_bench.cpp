// Attaching a 4 GiB video to a post: the media library's streamed import (copied a piece at a time on a
// storage thread, hashed as it goes, synced and renamed into the media folder) against `cp` of the same file,
// and against `cp` followed by `sync` of the copy, the same durable copy the import makes. In one process the
// three run in turn, five rounds, the order turned each round; each figure is the median of the five pair
// ratios with their spread. Beside the time:
// - the import's memory above the process's idle state: Private_Dirty of /proc/self/smaps_rollup sampled
//   every 10 ms on the loop (its highest), and the resident high-water mark (VmHWM, reset through
//   /proc/self/clear_refs just before) above the idle resident set;
// - the longest stall of the event loop meanwhile: the largest gap between two ticks of a 1 ms timer, less the
//   tick, so a frame held up by the import shows here.
// `BM_Before_Attach1GiB` is the earlier way (the whole file read on the loop, then stored from memory) on a
// 1 GiB file, for its memory only.
// The source files are written in full (no holes), under a temporary folder, and removed after; each copy is
// removed and the disk synced between runs, untimed.
//   taskset -c 11-14 build/bench/bench/media_import_bench

#include "metric.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "resident_memory.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using namespace pelmora;

constexpr double mebibyte = 1 << 20;

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::homePath() + QStringLiteral("/.cache/pelmora-media-import-bench-XXXXXX"));
    return dir;
}

/// A file of `size` bytes of varied content, every block written (no holes), synced and read once so that
/// every run finds it in the page cache.
QString sourceFile(const QString& name, qint64 size)
{
    const QString path = folder().filePath(name);
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot make the source video");
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 x = 88172645463325252ull;
    for (qint64 written = 0; written < size; written += block.size()) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / qsizetype(sizeof(quint64)); ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        if (written == 0)
            block.replace(0, 12,
                QByteArray("\x00\x00\x00\x18"
                           "ftypmp42",
                    12));
        if (file.write(block) != block.size())
            qFatal("cannot write the source video");
    }
    file.close();
    bench::writeBack(QFile::encodeName(path).constData());
    QFile warm(path);
    warm.open(QIODevice::ReadOnly);
    while (!warm.read(qint64(1) << 20).isEmpty()) { }
    return path;
}

void resetPeak()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        qFatal("cannot reset the resident high-water mark");
}

void settleDisk()
{
    ::sync();
}

struct ImportRun {
    double seconds = 0;
    double privateDirtyExtraMiB = 0;
    double residentPeakExtraMiB = 0;
    double longestStallMs = 0;
};

/// One import of the file into a fresh data folder, the loop watched the while; the stored copy is removed after.
ImportRun importOnce(const QString& source, bool streamed)
{
    const QString root = folder().filePath(QStringLiteral("data"));
    QDir(root).removeRecursively();
    std::shared_ptr<AppStorage> storage = testing::waitForTask(openAppStorage(root));
    MediaLibrary library(storage);
    settleDisk();

    ImportRun run;
    const qint64 idleDirty = bench::processMemory().privateDirtyKib;
    const qint64 idleResident = bench::vmRssKib();
    resetPeak();
    qint64 highestDirty = idleDirty;
    QElapsedTimer sinceTick;
    QElapsedTimer sinceSample;
    qint64 longestGapNs = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        if (sinceSample.elapsed() >= 10) {
            highestDirty = std::max(highestDirty, bench::processMemory().privateDirtyKib);
            sinceSample.restart();
        }
    });
    bool finished = false;
    bool failed = false;
    QString stored;
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    sinceSample.start();
    tick.start();
    auto task
        = [](MediaLibrary& lib, QString path, bool whole, bool& done, bool& fail, QString& out) -> QCoro::Task<void> {
        try {
            MediaAttachment attached;
            if (whole) {
                // The earlier way: the whole file read on the loop, then hashed and stored from memory.
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                QByteArray bytes = file.readAll();
                attached = co_await lib.importBytes(std::move(bytes), QFileInfo(path).fileName());
            } else {
                attached = co_await lib.importFile(path);
            }
            out = attached.path;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the import failed: %s\n", e.what());
            fail = true;
        }
        done = true;
    }(library, source, !streamed, finished, failed, stored);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    highestDirty = std::max(highestDirty, bench::processMemory().privateDirtyKib);
    run.privateDirtyExtraMiB = double(highestDirty - idleDirty) * 1024 / mebibyte;
    run.residentPeakExtraMiB = double(bench::vmPeakRssKib() - idleResident) * 1024 / mebibyte;
    run.longestStallMs = std::max(0.0, double(longestGapNs) / 1e6 - 1.0);
    if (failed)
        qFatal("the import failed");
    QFile::remove(stored);
    QDir(root).removeRecursively();
    settleDisk();
    return run;
}

/// One `cp` of the file (and `sync` of the copy when `durable`), timed from start to end; the copy is removed.
double copyOnce(const QString& source, bool durable)
{
    const QString target = folder().filePath(QStringLiteral("copy.mp4"));
    QFile::remove(target);
    settleDisk();
    QElapsedTimer clock;
    clock.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), { source, target });
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0)
        qFatal("cp failed");
    if (durable) {
        QProcess sync;
        sync.start(QStringLiteral("sync"), { target });
        if (!sync.waitForFinished(-1) || sync.exitCode() != 0)
            qFatal("sync failed");
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QFile::remove(target);
    settleDisk();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_MediaImport_Attach4GiB(benchmark::State& state)
{
    constexpr qint64 size = qint64(4) << 30;
    const QString source = sourceFile(QStringLiteral("video-4g.mp4"), size);
    constexpr int rounds = 5;
    std::vector<double> toCp;
    std::vector<double> toDurable;
    std::vector<double> importSeconds;
    std::vector<double> cpSeconds;
    std::vector<double> durableSeconds;
    double dirty = 0;
    double resident = 0;
    double stall = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            ImportRun run;
            double cp = 0;
            double durable = 0;
            // The order turns each round, so that neither side always meets the disk after the other.
            if (round % 2 == 0) {
                run = importOnce(source, true);
                cp = copyOnce(source, false);
                durable = copyOnce(source, true);
            } else {
                durable = copyOnce(source, true);
                cp = copyOnce(source, false);
                run = importOnce(source, true);
            }
            std::printf("round %d: import %.3f s, cp %.3f s, cp+sync %.3f s, Private_Dirty +%.1f MiB, "
                        "VmHWM +%.1f MiB, longest stall %.1f ms\n",
                round, run.seconds, cp, durable, run.privateDirtyExtraMiB, run.residentPeakExtraMiB,
                run.longestStallMs);
            std::fflush(stdout);
            importSeconds.push_back(run.seconds);
            cpSeconds.push_back(cp);
            durableSeconds.push_back(durable);
            toCp.push_back(run.seconds / cp);
            toDurable.push_back(run.seconds / durable);
            dirty = std::max(dirty, run.privateDirtyExtraMiB);
            resident = std::max(resident, run.residentPeakExtraMiB);
            stall = std::max(stall, run.longestStallMs);
        }
    }
    state.counters["import_s"] = median(importSeconds);
    state.counters["cp_s"] = median(cpSeconds);
    state.counters["cp_sync_s"] = median(durableSeconds);
    state.counters["ratio_to_cp"] = median(toCp);
    state.counters["ratio_to_cp_min"] = *std::min_element(toCp.begin(), toCp.end());
    state.counters["ratio_to_cp_max"] = *std::max_element(toCp.begin(), toCp.end());
    state.counters["ratio_to_cp_sync"] = median(toDurable);
    state.counters["ratio_to_cp_sync_min"] = *std::min_element(toDurable.begin(), toDurable.end());
    state.counters["ratio_to_cp_sync_max"] = *std::max_element(toDurable.begin(), toDurable.end());
    state.counters["private_dirty_extra_MiB"] = dirty;
    state.counters["resident_peak_extra_MiB"] = resident;
    state.counters["longest_stall_ms"] = stall;
    // The rounds set the import against cp inside the case, interleaved: its ratios are its figure.
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    QFile::remove(source);
}

void BM_Before_Attach1GiB(benchmark::State& state)
{
    constexpr qint64 size = qint64(1) << 30;
    const QString source = sourceFile(QStringLiteral("video-1g.mp4"), size);
    ImportRun before;
    ImportRun after;
    for (auto _ : state) {
        before = importOnce(source, false);
        after = importOnce(source, true);
    }
    state.counters["before_private_dirty_extra_MiB"] = before.privateDirtyExtraMiB;
    state.counters["before_longest_stall_ms"] = before.longestStallMs;
    state.counters["after_private_dirty_extra_MiB"] = after.privateDirtyExtraMiB;
    state.counters["after_longest_stall_ms"] = after.longestStallMs;
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    QFile::remove(source);
}

} // namespace

BENCHMARK(BM_MediaImport_Attach4GiB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Before_Attach1GiB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
