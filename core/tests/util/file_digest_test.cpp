#include "util/crypto.h"

#include "wait_for.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

// Python's hashlib reads each file and prints its SHA-256, one line a file.
QStringList pythonDigests(const QStringList& paths)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_PYTHON3),
        QStringList { QStringLiteral("-c"),
            QStringLiteral("import sys,hashlib\n"
                           "for p in sys.argv[1:]:\n"
                           "  print(hashlib.sha256(open(p,'rb').read()).hexdigest())") }
            + paths);
    EXPECT_TRUE(python.waitForStarted(testing::processHangLimitMs)) << "python3 did not start";
    EXPECT_TRUE(python.waitForFinished(testing::processHangLimitMs));
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(FileDigest, MatchesHashlibAroundThePiecesItReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 piece = 1 << 20;
    const QList<qint64> sizes { 0, 1, piece - 1, piece, piece + 1, 5 * piece + 7 };
    QStringList paths;
    for (const qint64 size : sizes) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), size);
        paths << path;
    }
    const QStringList expected = pythonDigests(paths);
    ASSERT_EQ(expected.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i)
        EXPECT_EQ(QString::fromLatin1(crypto::fileSha256(paths[i]).toHex()), expected[i]) << sizes[i] << " bytes";
}

TEST(FileDigest, TheStandardsShortMessage)
{
    // FIPS 180-2, appendix B.1: "abc".
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("abc")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    EXPECT_EQ(crypto::fileSha256(file.fileName()).toHex(),
        QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(FileDigest, AFileThatCannotBeReadThrows)
{
    QTemporaryDir dir;
    EXPECT_THROW(crypto::fileSha256(dir.filePath(QStringLiteral("missing"))), std::runtime_error);
    // A folder opens but cannot be read.
    EXPECT_THROW(crypto::fileSha256(dir.path()), std::runtime_error);
}

} // namespace
} // namespace pelmora
