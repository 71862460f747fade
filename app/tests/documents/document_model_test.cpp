/*
 * Checks the helpers that classify documents by file name, recognise pictures by their first
 * bytes, bring pictures into a postable form and load the pictures a document refers to. A loader
 * is bound to one folder when it is made and is then called with a source string, giving back
 * bytes or nothing. Its tests share a fixture that builds a temporary tree with two pictures
 * inside the document's folder and one beside it.
 */
#include "documents/document_model.h"

#include "document_tools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

using testing::magickPicture;
using testing::writeFile;

TEST(DocumentFormatTest, FindsTheFormatByTheLastExtensionInAnyCase)
{
    // Only the text after the last dot counts: "notes.tar.md" is Markdown, while "trailing." has
    // an empty extension and gives no format, just like a name without a dot.
    const struct {
        const char* name;
        std::optional<DocumentFormat> format;
    } cases[] = {
        { "report.PDF", DocumentFormat::pdf },
        { "notes.tar.md", DocumentFormat::markdown },
        { "book.epub", DocumentFormat::epub },
        { "letter.Docx", DocumentFormat::docx },
        { "read.markdown", DocumentFormat::markdown },
        { "plain.txt", DocumentFormat::text },
        { "page.xhtml", DocumentFormat::html },
        { "page.htm", DocumentFormat::html },
        { "README", std::nullopt },
        { "trailing.", std::nullopt },
        { "archive.zip", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentFormatOfFileName(QString::fromUtf8(c.name)), c.format) << c.name;
    // The order matters too, since list equality compares position by position; the sentence for
    // an unreadable file names the extensions in this same order.
    EXPECT_EQ(allDocumentExtensions(),
        QStringList(
            { u"pdf"_s, u"docx"_s, u"epub"_s, u"md"_s, u"markdown"_s, u"txt"_s, u"html"_s, u"htm"_s, u"xhtml"_s }));
    EXPECT_EQ(documentFormatLabel(DocumentFormat::docx), QStringLiteral("Word document"));
}

TEST(PostableImageTest, SniffsByTheFirstBytesWithTheirMinimumLengths)
{
    // A QByteArray made from a literal without a length stops at the first NUL, so the first RIFF
    // case holds just 4 bytes. With the length 12 the four zero bytes stay in and "WEBP" is
    // reached at offset 8. PNG needs its whole signature of 8 bytes; the first 4 are not enough.
    const struct {
        QByteArray bytes;
        std::optional<QString> type;
    } cases[] = {
        { QByteArray::fromHex("FFD8FF"), QStringLiteral("image/jpeg") },
        { QByteArray::fromHex("89504E47"), std::nullopt },
        { QByteArray::fromHex("89504E470D0A1A0A"), QStringLiteral("image/png") },
        { QByteArray("GIF89a"), QStringLiteral("image/gif") },
        { QByteArray("GIF8"), std::nullopt },
        { QByteArray("RIFF\0\0\0\0WEBP"), std::nullopt },
        { QByteArray("RIFF\0\0\0\0WEBP", 12), QStringLiteral("image/webp") },
        { QByteArray("BM"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniffImageType(c.bytes), c.type) << c.bytes.toHex().constData();
}

TEST(PostableImageTest, ConvertsBmpAndTiffToPngAndRefusesTheRest)
{
    for (const char* format : { "bmp", "tiff" }) {
        const QByteArray source = magickPicture(QStringLiteral("rose:"), QString::fromLatin1(format));
        const std::optional<PostableImage> postable = postableImage(source);
        ASSERT_TRUE(postable) << format;
        EXPECT_EQ(postable->mimeType, QStringLiteral("image/png"));
        const QImage decoded = QImage::fromData(postable->bytes, "PNG");
        // Decoding the result as PNG proves that the bytes match the stated type, and the size of
        // 70 by 46 that the picture came through whole.
        EXPECT_EQ(decoded.size(), QSize(70, 46)) << format;
    }
    const QByteArray jpeg = magickPicture(QStringLiteral("rose:"), QStringLiteral("jpeg"));
    EXPECT_EQ(postableImage(jpeg)->bytes, jpeg) << "JPEG passes through unchanged";
    EXPECT_FALSE(postableImage(QByteArray("BM")));
    // With 202 bytes there is room for the 14-byte file header and a 40-byte info header, so this
    // case differs from the bare "BM" above, which is merely too short.
    EXPECT_FALSE(postableImage(QByteArray("BM") + QByteArray(200, 'x'))) << "a BMP that does not decode";
    EXPECT_FALSE(postableImage(QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>")));
}

// GoogleTest makes a new fixture object for each test, so the links, the pipe and the large file
// that one test adds to the tree are not there for the other.
class LocalImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure during SetUp, also one inside writeFile, keeps GoogleTest from running
        // the test body on a half-built tree.
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.filePath(QStringLiteral("doc"));
        QDir().mkpath(m_folder);
        writeFile(m_folder + QStringLiteral("/my picture.png"), m_png);
        writeFile(m_folder + QStringLiteral("/sub/inner.png"), m_png);
        writeFile(m_root.filePath(QStringLiteral("secret.png")), m_png);
    }

    QTemporaryDir m_root;
    QString m_folder;
    // Made with the fixture object, thus before SetUp writes it into the three files.
    QByteArray m_png = magickPicture(QStringLiteral("xc:red[4x4]"), QStringLiteral("png"));
};

TEST_F(LocalImageLoaderTest, ReadsPicturesInsideTheDocumentsFolderOnly)
{
    // The link's own path lies inside the folder and only its target lies outside, so comparing
    // the path text would not be enough to refuse it.
    ASSERT_EQ(::symlink(m_root.filePath(QStringLiteral("secret.png")).toUtf8().constData(),
                  (m_folder + QStringLiteral("/link-out.png")).toUtf8().constData()),
        0);
    // Reading this device never reaches an end, so a loader that followed the link and read to the
    // end would hang the test.
    ASSERT_EQ(::symlink("/dev/zero", (m_folder + QStringLiteral("/zero.png")).toUtf8().constData()), 0);
    ImageLoader loader = localImageLoader(m_folder);
    const QString secret = m_root.filePath(QStringLiteral("secret.png"));
    // A source may wander as long as it ends inside: "./sub/../my%20picture.png" comes back to the
    // folder, while "sub/../../secret.png" goes down one level and up two and lands beside it.
    // Absolute paths and file URLs follow the same rule. A web address is refused even though its
    // last part names a picture that exists here.
    const struct {
        QString source;
        bool found;
    } cases[] = {
        { QStringLiteral("my%20picture.png"), true },
        { QStringLiteral("sub/inner.png"), true },
        { QStringLiteral("./sub/../my%20picture.png"), true },
        { QUrl::fromLocalFile(m_folder + QStringLiteral("/sub/inner.png")).toString(), true },
        { m_folder + QStringLiteral("/sub/inner.png"), true },
        { QStringLiteral("https://example.com/my%20picture.png"), false },
        { QStringLiteral("../secret.png"), false },
        { QStringLiteral("sub/../../secret.png"), false },
        { secret, false },
        { QUrl::fromLocalFile(secret).toString(), false },
        { QStringLiteral("file:///etc/passwd"), false },
        { QStringLiteral("/etc/passwd"), false },
        { QStringLiteral("link-out.png"), false },
        { QStringLiteral("zero.png"), false },
        { QStringLiteral("sub"), false },
        { QStringLiteral("missing.png"), false },
        { QStringLiteral("%zz"), false },
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> bytes = loader(c.source);
        EXPECT_EQ(bytes.has_value(), c.found) << qPrintable(c.source);
        // EXPECT_EQ does not stop the test, so the optional is checked again before it is
        // dereferenced.
        if (c.found && bytes) {
            EXPECT_EQ(*bytes, m_png) << qPrintable(c.source);
        }
    }
}

TEST_F(LocalImageLoaderTest, NeitherAPipeNorAnOversizedFileHoldsTheReader)
{
    const QString fifo = m_folder + QStringLiteral("/pipe.png");
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here; a plain open would never return.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    // A sparse file one byte over the cap: nothing of it is read.
    const QString huge = m_folder + QStringLiteral("/huge.png");
    {
        // The inner scope closes the file before the loader looks at it.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(localImageByteCap + 1));
    }
    ImageLoader loader = localImageLoader(m_folder);
    EXPECT_FALSE(loader(QStringLiteral("pipe.png"))) << "a FIFO with no writer neither blocks nor reads";
    EXPECT_FALSE(loader(QStringLiteral("huge.png")));
    // A loader for a folder that does not exist can still be made and called; it finds nothing,
    // although the same source is found in the real folder.
    EXPECT_FALSE(localImageLoader(m_folder + QStringLiteral("/gone"))(QStringLiteral("my%20picture.png")));
}

} // namespace
} // namespace pelmora
