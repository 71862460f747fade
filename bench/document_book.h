#pragma once

// The 2 MB EPUB book the document benchmarks read: pandoc's own EPUB of a generated source (140 chapters of
// headings, paragraphs, lists four deep, tables, links and four photos that ImageMagick makes), made once a
// process in a temporary folder.

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelmora::bench {

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(
        QString::fromLatin1(name), { QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin") });
}

inline bool runProcess(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A source of varied words from a fixed seed, so that every run reads the same book.
inline QByteArray bookSource()
{
    quint64 x = 88172645463325252ull;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    const auto word = [&next]() -> QByteArray {
        static const char* const syllables[] = { "ka", "lo", "mi", "ren", "sa", "tor", "vel", "qui", "an", "es", "ul",
            "dra", "pen", "so", "fi", "mar", "gol", "te", "bri", "nu" };
        QByteArray out;
        const int count = 1 + int(next() % 3);
        for (int i = 0; i < count; ++i)
            out += syllables[next() % 20];
        return out;
    };
    // The lambdas name their result: with the string builder, `out + '.'` is an expression that refers to
    // `out` and would outlive it.
    const auto sentence = [&]() -> QByteArray {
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

inline Book& book()
{
    static Book b;
    return b;
}

} // namespace pelmora::bench
