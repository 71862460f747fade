#include "util/crypto.h"

#include "wait_for.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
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

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(FileDigest, ARememberedDigestAnswersOnlyWhileTheFileStaysAsItWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video.mp4"));
    write(path, "abc");
    // A digest that is not the file's shows that the file was not read.
    const QByteArray marker = crypto::sha256("not the file");
    crypto::rememberFileSha256(path, marker);
    EXPECT_EQ(crypto::rememberedFileSha256(path), marker);
    EXPECT_EQ(crypto::fileSha256(path), marker);

    // Grown in place: read again.
    write(path, "d", QIODevice::Append);
    EXPECT_EQ(crypto::rememberedFileSha256(path), std::nullopt);
    EXPECT_EQ(crypto::fileSha256(path), crypto::sha256("abcd"));

    // Replaced by another file of the same size under the same name: read again.
    crypto::rememberFileSha256(path, marker);
    const QString other = dir.filePath(QStringLiteral("other"));
    write(other, "wxyz");
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(crypto::rememberedFileSha256(path), std::nullopt);
    EXPECT_EQ(crypto::fileSha256(path), crypto::sha256("wxyz"));

    // Gone: nothing remembered, and hashing fails as for any missing file.
    crypto::rememberFileSha256(path, marker);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(crypto::rememberedFileSha256(path), std::nullopt);
    EXPECT_THROW(crypto::fileSha256(path), std::runtime_error);
    crypto::rememberFileSha256(path, marker);
    EXPECT_EQ(crypto::rememberedFileSha256(path), std::nullopt);

    EXPECT_THROW(crypto::rememberFileSha256(other, QByteArray("short")), std::invalid_argument);
}

TEST(FileDigest, OnlyTheLatestFilesAreRemembered)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 257; ++i) {
        paths << dir.filePath(QStringLiteral("f%1").arg(i));
        write(paths.last(), QByteArray::number(i));
        crypto::rememberFileSha256(paths.last(), crypto::sha256(QByteArray::number(i)));
    }
    EXPECT_EQ(crypto::rememberedFileSha256(paths.first()), std::nullopt);
    EXPECT_EQ(crypto::rememberedFileSha256(paths[1]), crypto::sha256("1"));
    EXPECT_EQ(crypto::rememberedFileSha256(paths.last()), crypto::sha256("256"));
}

} // namespace
} // namespace pelmora
