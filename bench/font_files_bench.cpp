// Reading the faces and the character map of every font file under /usr/share/fonts with our sfnt reader
// (through the file reader: each file's headers, names and OS/2 table, then each face's cmap table),
// against fontconfig's fc-scan doing the same in one child process over the same files (the baseline: it
// reads each face's names, weight, style and character set; it pays for starting one process too). Both
// run on one thread over a warm page cache. Run the two side by side, their repetitions shuffled together:
//   bench/run font_files_bench --benchmark_enable_random_interleaving=true

#include "media/font_files.h"
#include "metric.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

const QStringList& fontPaths()
{
    static const QStringList paths = [] {
        QStringList found;
        QDirIterator it(QStringLiteral("/usr/share/fonts"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (pelmora::isFontFilePath(path))
                found.append(path);
        }
        found.sort();
        return found;
    }();
    return paths;
}

void BM_Fonts_FacesAndMaps(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    std::size_t faces = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        faces = 0;
        entries = 0;
        for (const auto& path : fontPaths()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const auto reader = pelmora::fileFontReader(file);
            for (const auto& face : pelmora::readFontFaces(reader)) {
                ++faces;
                entries += pelmora::readFaceCharacterMap(reader, face.index).size();
            }
        }
        benchmark::DoNotOptimize(entries);
    }
    state.counters["files"] = double(fontPaths().size());
    state.counters["faces"] = double(faces);
    state.counters["map_entries"] = double(entries);
}

void BM_Baseline_FacesAndMaps(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    qsizetype lines = 0;
    for (auto _ : state) {
        QProcess scan;
        scan.start(QStringLiteral("fc-scan"),
            QStringList { QStringLiteral("--format"), QStringLiteral("%{index}|%{family}|%{charset}\\n") }
                + fontPaths());
        scan.waitForFinished(-1);
        lines = scan.readAllStandardOutput().count('\n');
    }
    state.counters["files"] = double(fontPaths().size());
    state.counters["faces"] = double(lines); // named instances of variable fonts count here too
}

BENCHMARK(BM_Fonts_FacesAndMaps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Baseline_FacesAndMaps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
