#include "util/enum_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {

namespace {

/// The folder holding core/src, found upwards from the test binary.
QString sourceRoot()
{
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFile::exists(dir.filePath(QStringLiteral("core/src/util/enum_names.h"))))
            return dir.absolutePath();
    } while (dir.cdUp());
    return {};
}

// A forgotten name table must not build: an empty table would write every value as "".
TEST(EnumNames, AnEnumerationWithoutATableDoesNotCompile)
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("c++"));
    const QString root = sourceRoot();
    if (compiler.isEmpty() || root.isEmpty())
        GTEST_SKIP() << "no compiler or no sources next to the test";
    QTemporaryDir dir;
    const auto compiles = [&](const QByteArray& declarations, QString* errors) {
        const QString path = dir.filePath(QStringLiteral("probe.cpp"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("#include \"util/enum_names.h\"\nenum class Untabled { a, b };\n" + declarations
            + "\nint main() { return int(pelmora::enumName(Untabled::b).size()); }\n");
        file.close();
        const QString qt = QLibraryInfo::path(QLibraryInfo::HeadersPath);
        QProcess process;
        process.start(compiler,
            { QStringLiteral("-std=c++20"), QStringLiteral("-fsyntax-only"), QStringLiteral("-fPIC"),
                u"-I" + root + u"/core/src", QStringLiteral("-isystem"), qt, QStringLiteral("-isystem"),
                qt + u"/QtCore", path });
        process.waitForFinished(120000);
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    QString errors;
    // The probe itself builds once the table is there...
    ASSERT_TRUE(
        compiles("template <> inline constexpr std::array pelmora::enumNames<Untabled> = {"
                 "pelmora::EnumName<Untabled>{Untabled::a, \"a\"}, pelmora::EnumName<Untabled>{Untabled::b, \"b\"}};",
            &errors))
        << errors.toStdString();
    // ... and stops with the reason without it.
    EXPECT_FALSE(compiles({}, &errors));
    EXPECT_TRUE(errors.contains(u"This enumeration has no name table")) << errors.toStdString();
}

} // namespace
} // namespace pelmora
