#pragma once

// PDFs made at test time by reportlab (make_pdfs.py beside the tests) in a temporary folder of the test's own.

#include "wait_for.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {

class PdfFixtures {
public:
    /// Runs make_pdfs.py with the arguments; "{out}" in them names the output file. Gives its bytes.
    QByteArray make(QStringList arguments)
    {
        const QString out = m_dir.filePath(QStringLiteral("fixture%1.pdf").arg(++m_count));
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("{out}"), out);
        return run(arguments) ? read(out) : QByteArray();
    }

    /// A file of the folder with the given text, for sources the maker reads.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        return file.readAll();
    }

    /// Runs a tool to its end; its standard output, or an empty array when it failed.
    static QByteArray tool(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(processHangLimitMs)) << qPrintable(program);
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(program) << process.readAllStandardError().constData();
        return process.readAllStandardOutput();
    }

private:
    bool run(const QStringList& arguments)
    {
        QProcess process;
        process.start(
            QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral(PELMORA_PDF_MAKER) } + arguments);
        const bool finished = process.waitForFinished(processHangLimitMs);
        EXPECT_TRUE(finished);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        return finished && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

} // namespace pelmora::testing
