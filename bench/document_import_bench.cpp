// Reading a 2 MB EPUB book (pandoc's own EPUB of a generated source: 140 chapters of headings, paragraphs,
// lists four deep, tables, links and a few photos) into document blocks, against pandoc reading the same
// file into its own document tree and writing it as JSON (`pandoc -f epub -t json`): both read the package,
// parse every chapter's XHTML and give the whole document's structure. The case reads the file from disk
// and runs the EPUB reader in the process, as the import worker does; the baseline is pandoc's process.
// Wall time; pairs run in turns by bench/interleave.py:
//   taskset -c 11-14 python3 bench/interleave.py build/bench/bench/document_import_bench
//     BM_Documents_ReadEpub2MB BM_Baseline_ReadEpub2MB --pairs 5   (one command line)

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

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(
        QString::fromLatin1(name), { QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin") });
}

bool runProcess(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A source of varied words from a fixed seed, so that every run reads the same book.
QByteArray bookSource()
{
    quint64 x = 88172645463325252ull;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    const auto word = [&next] {
        static const char* const syllables[] = { "ka", "lo", "mi", "ren", "sa", "tor", "vel", "qui", "an", "es", "ul",
            "dra", "pen", "so", "fi", "mar", "gol", "te", "bri", "nu" };
        QByteArray out;
        const int count = 1 + int(next() % 3);
        for (int i = 0; i < count; ++i)
            out += syllables[next() % 20];
        return out;
    };
    const auto sentence = [&] {
        QByteArray out = word();
        out[0] = char(QChar::toUpper(char32_t(out[0])));
        const int words = 6 + int(next() % 14);
        for (int i = 0; i < words; ++i)
            out += ' ' + word();
        return out + '.';
    };
    QByteArray md = "% A generated book\n\n";
    for (int chapter = 1; chapter <= 140; ++chapter) {
        md += "# Chapter " + QByteArray::number(chapter) + "\n\n";
        for (int section = 1; section <= 4; ++section) {
            md += "## Section " + QByteArray::number(section) + "\n\n";
            for (int paragraph = 0; paragraph < 8; ++paragraph) {
                for (int s = 0; s < 5; ++s)
                    md += sentence() + ' ';
                md += "See [the notes](https://example.com/" + word() + ").\n\n";
            }
            md += "- " + sentence() + "\n    - " + sentence() + "\n        - " + sentence() + "\n            - "
                + sentence() + "\n\n";
            md += "| " + word() + " | " + word() + " |\n|---|---|\n| " + word() + " | " + word() + " |\n\n";
        }
        if (chapter % 35 == 0)
            md += "![Photo " + QByteArray::number(chapter) + "](photo" + QByteArray::number(chapter / 35) + ".jpg)\n\n";
    }
    return md;
}

struct Book {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;

    Book()
    {
        QFile source(dir.filePath(QStringLiteral("book.md")));
        if (!source.open(QIODevice::WriteOnly))
            qFatal("cannot write the source");
        source.write(bookSource());
        source.close();
        for (int i = 1; i <= 4; ++i) {
            if (!runProcess(tool("convert"),
                    { QStringLiteral("-size"), QStringLiteral("480x360"), QStringLiteral("xc:"),
                        QStringLiteral("+noise"), QStringLiteral("Random"), QStringLiteral("-quality"),
                        QStringLiteral("90"), QStringLiteral("photo%1.jpg").arg(i) },
                    dir.path()))
                qFatal("ImageMagick made no photo");
        }
        path = dir.filePath(QStringLiteral("book.epub"));
        if (!runProcess(tool("pandoc"),
                { QStringLiteral("book.md"), QStringLiteral("-o"), QStringLiteral("book.epub") }, dir.path()))
            qFatal("pandoc made no book");
        size = QFileInfo(path).size();
    }
};

Book& book()
{
    static Book b;
    return b;
}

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
