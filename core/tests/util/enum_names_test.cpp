#include "util/enum_names.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {

namespace {

// A forgotten name table must not build: an empty table would write every value as "".
TEST(EnumNames, AnEnumerationWithoutATableDoesNotCompile)
{
    // The compiler that builds the project, and its sources.
    const QString compiler = QStringLiteral(PELMORA_CXX);
    const QString root = QStringLiteral(PELMORA_SOURCE_DIR);
    ASSERT_TRUE(QFile::exists(compiler)) << PELMORA_CXX;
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
