// Reading a 200-page text PDF (a heading, 50 lines of running text and a page number on each page, made by
// reportlab through app/tests/pdf/make_pdfs.py) into a document: `readPdf` on the PDF engine's worker (every
// page's characters, drawn objects and figures, then the layout pass) against `pdftotext -bbox-layout` on
// the same file as a process (Poppler's own text layer with its word boxes, written out). In one process the
// two run in turn, five rounds, the order turned each round; the figure is the median of the five pair
// ratios with their spread. Beside the time, the read's memory above the process's idle state, from a read
// of its own before the timed rounds (the first of the process, nothing warmed): Private_Dirty of
// /proc/self/smaps_rollup sampled every 10 ms on the loop (its highest), and the resident high-water mark
// (VmHWM, reset through /proc/self/clear_refs just before) above the idle resident set. The timed rounds
// sample nothing: reading smaps_rollup walks every page of the process under its memory map's lock, which
// took a fifth of the processor time and held up the worker's page faults; they keep the high-water mark.
//   taskset -c 11-14 build/bench/bench/pdf_import_bench

#include "documents/pdf_reader.h"
#include "metric.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace pelmora;

constexpr double mebibyte = 1 << 20;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString sourcePdf()
{
    const QString path = folder().filePath(QStringLiteral("text-200.pdf"));
    if (QFile::exists(path))
        return path;
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(PELMORA_PDF_MAKER), QStringLiteral("text"), QStringLiteral("200"), path });
    if (!maker.waitForFinished(-1) || maker.exitCode() != 0)
        qFatal("reportlab could not make the PDF: %s", maker.readAllStandardError().constData());
    return path;
}

void resetPeak()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        qFatal("cannot reset the resident high-water mark");
}

struct ReadRun {
    double seconds = 0;
    double privateDirtyExtraMiB = 0;
    double residentPeakExtraMiB = 0;
    qsizetype blocks = 0;
};

ReadRun readOnce(const QString& path, bool sampled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the PDF");
    QByteArray bytes = file.readAll();
    ReadRun run;
    const qint64 idleDirty = bench::processMemory().privateDirtyKib;
    const qint64 idleResident = bench::vmRssKib();
    resetPeak();
    qint64 highestDirty = idleDirty;
    QTimer sample;
    sample.setInterval(10);
    QObject::connect(&sample, &QTimer::timeout,
        [&] { highestDirty = std::max(highestDirty, bench::processMemory().privateDirtyKib); });
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    if (sampled)
        sample.start();
    auto task = [](QByteArray pdf, bool& done, qsizetype& blocks) -> QCoro::Task<void> {
        try {
            const IngestedDocument document = co_await readPdf(std::move(pdf), {});
            blocks = document.blocks.size();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the read failed: %s\n", error.what());
        }
        done = true;
    }(std::move(bytes), finished, run.blocks);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    sample.stop();
    if (sampled)
        highestDirty = std::max(highestDirty, bench::processMemory().privateDirtyKib);
    run.privateDirtyExtraMiB = double(highestDirty - idleDirty) * 1024 / mebibyte;
    run.residentPeakExtraMiB = double(bench::vmPeakRssKib() - idleResident) * 1024 / mebibyte;
    if (run.blocks == 0)
        qFatal("the read gave no blocks");
    return run;
}

double pdftotextOnce(const QString& path)
{
    const QString out = folder().filePath(QStringLiteral("boxes.html"));
    QElapsedTimer clock;
    clock.start();
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox-layout"), path, out });
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        qFatal("pdftotext failed");
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QFile::remove(out);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_PdfImport_Read200Pages(benchmark::State& state)
{
    const QString path = sourcePdf();
    constexpr int rounds = 5;
    std::vector<double> ratios;
    std::vector<double> readSeconds;
    std::vector<double> toolSeconds;
    ReadRun first;
    double resident = 0;
    for (auto _ : state) {
        first = readOnce(path, true);
        std::printf("memory read: readPdf %.3f s, Private_Dirty +%.1f MiB, VmHWM +%.1f MiB\n", first.seconds,
            first.privateDirtyExtraMiB, first.residentPeakExtraMiB);
        for (int round = 0; round < rounds; ++round) {
            ReadRun run;
            double tool = 0;
            // The order turns each round, so that neither side always runs in the other's warm caches.
            if (round % 2 == 0) {
                run = readOnce(path, false);
                tool = pdftotextOnce(path);
            } else {
                tool = pdftotextOnce(path);
                run = readOnce(path, false);
            }
            resident = std::max(resident, run.residentPeakExtraMiB);
            std::printf("round %d: readPdf %.3f s, pdftotext -bbox-layout %.3f s, ratio %.3f, VmHWM +%.1f MiB, %lld "
                        "blocks\n",
                round, run.seconds, tool, run.seconds / tool, run.residentPeakExtraMiB,
                static_cast<long long>(run.blocks));
            std::fflush(stdout);
            ratios.push_back(run.seconds / tool);
            readSeconds.push_back(run.seconds);
            toolSeconds.push_back(tool);
        }
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_min"] = *low;
    state.counters["ratio_max"] = *high;
    state.counters["read_s_median"] = median(readSeconds);
    state.counters["pdftotext_s_median"] = median(toolSeconds);
    state.counters["first_private_dirty_extra_MiB"] = first.privateDirtyExtraMiB;
    state.counters["first_resident_peak_extra_MiB"] = first.residentPeakExtraMiB;
    state.counters["resident_peak_extra_MiB_max"] = resident;
    // The rounds set the read against pdftotext inside the case, interleaved: its ratios are its figure.
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
}

} // namespace

BENCHMARK(BM_PdfImport_Read200Pages)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Poppler's painter output loads the page's fonts as the toolkit's raw fonts, which want the application.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
