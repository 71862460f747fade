// Reading a 2 MB EPUB book (pandoc's own EPUB of a generated source: 140 chapters of headings, paragraphs,
// lists four deep, tables, links and a few photos) into document blocks, against pandoc reading the same
// file into its own document tree and writing it as JSON (`pandoc -f epub -t json`): both read the package,
// parse every chapter's XHTML and give the whole document's structure. The case reads the file from disk
// and runs the EPUB reader in the process, as the import worker does; the baseline is pandoc's process.
// Wall time; pairs run in turns by bench/interleave.py:
//   taskset -c 11-14 python3 bench/interleave.py build/bench/bench/document_import_bench
//     BM_Documents_ReadEpub2MB BM_Baseline_ReadEpub2MB --pairs 5   (one command line)

#include "document_book.h"
#include "documents/epub_reader.h"
#include "metric.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pelmora;
using namespace pelmora::bench;

void BM_Documents_ReadEpub2MB(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    Book& b = book();
    qsizetype blocks = 0;
    for (auto _ : state) {
        QFile file(b.path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot open the book");
        const IngestedDocument document = readEpub(file.readAll());
        blocks = document.blocks.size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["fileMiB"] = double(b.size) / (1 << 20);
    state.counters["blocks"] = double(blocks);
}

void BM_Baseline_ReadEpub2MB(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    Book& b = book();
    for (auto _ : state) {
        if (!runProcess(tool("pandoc"),
                { QStringLiteral("-f"), QStringLiteral("epub"), QStringLiteral("-t"), QStringLiteral("json"),
                    QStringLiteral("book.epub") },
                b.dir.path()))
            state.SkipWithError("pandoc failed");
    }
    state.counters["fileMiB"] = double(b.size) / (1 << 20);
}

} // namespace

BENCHMARK(BM_Baseline_ReadEpub2MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Documents_ReadEpub2MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
