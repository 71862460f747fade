#pragma once

// The outside tools the document tests make their files with: pandoc, python-docx and Python's zipfile
// (Debian's Python), ImageMagick, and epubcheck to prove an EPUB valid.

#include "documents/document_model.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace pelmora::testing {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
    const QString& workingDirectory = {})
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted(processHangLimitMs))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(processHangLimitMs))
        process.kill();
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

/// Runs a Python program on Debian's Python (which has python-docx); its standard output is the result.
inline QByteArray python(const QString& program, const QStringList& arguments = {}, const QByteArray& input = {})
{
    const ToolRun run = runTool(
        QStringLiteral(PELMORA_SYSTEM_PYTHON3), QStringList { QStringLiteral("-c"), program } + arguments, input);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    return run.out;
}

/// Converts `source` (Markdown) with pandoc to `format` in `folder`, where the source's pictures lie; gives the
/// file's bytes.
inline QByteArray pandoc(const QString& folder, const QByteArray& source, const QString& format, const QString& outName,
    const QStringList& extra = {})
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    EXPECT_FALSE(program.isEmpty()) << "pandoc is installed by tools/setup";
    QFile in(QDir(folder).filePath(QStringLiteral("source.md")));
    EXPECT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(source);
    in.close();
    const ToolRun run = runTool(program,
        QStringList { QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-t"), format,
            QStringLiteral("-o"), outName, QStringLiteral("source.md") }
            + extra,
        {}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    QFile out(QDir(folder).filePath(outName));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

/// epubcheck's verdict on the file: empty when valid, else its report.
inline QString epubcheckReport(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral(PELMORA_JAVA),
        { QStringLiteral("-jar"), QStringLiteral("/usr/bin/epubcheck"), QStringLiteral("-q"), path });
    return run.exitCode == 0 ? QString() : QString::fromUtf8(run.out + run.err);
}

/// A ZIP package made by Python's zipfile: each entry a name and its bytes, deflated unless `stored`.
inline QByteArray zipPackage(const QList<std::pair<QString, QByteArray>>& entries, bool stored = false)
{
    QJsonArray list;
    for (const auto& [name, bytes] : entries)
        list.append(QJsonArray { name, QString::fromLatin1(bytes.toBase64()) });
    const QByteArray spec = QJsonDocument(list).toJson(QJsonDocument::Compact);
    return python(
        QStringLiteral(
            "import sys, json, zipfile, io, base64\n"
            "entries = json.load(sys.stdin)\n"
            "buf = io.BytesIO()\n"
            "with zipfile.ZipFile(buf, 'w', zipfile.ZIP_STORED if sys.argv[1] == 's' else zipfile.ZIP_DEFLATED) as z:\n"
            "    for name, data in entries:\n"
            "        z.writestr(name, base64.b64decode(data))\n"
            "sys.stdout.buffer.write(buf.getvalue())\n"),
        { stored ? QStringLiteral("s") : QStringLiteral("d") }, spec);
}

/// A picture made by ImageMagick, e.g. ("rose:", "bmp") or ("xc:red[8x8]", "png").
inline QByteArray magickPicture(const QString& source, const QString& format)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("convert"));
    EXPECT_FALSE(program.isEmpty()) << "ImageMagick is installed by tools/setup";
    const ToolRun run = runTool(program, { source, format + QStringLiteral(":-") });
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    return run.out;
}

/// The blocks' text forms, one a line, as a string GoogleTest prints readably.
inline std::string blockTexts(const QList<DocumentBlock>& blocks)
{
    QStringList texts;
    for (const DocumentBlock& block : blocks)
        texts.append(documentBlockText(block));
    return texts.join(u'\n').toStdString();
}

inline std::string lines(const QStringList& texts)
{
    return texts.join(u'\n').toStdString();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

} // namespace pelmora::testing
