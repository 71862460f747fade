/*
 * Builds EPUB and ZIP packages in memory and checks what readEpub, ZipArchive and epubPackagePath
 * make of them. The helpers write the layers a reader goes through: the container names the
 * package document, its manifest maps ids to files, and its spine puts ids in reading order.
 * Refused books are compared by their sentence through readFailure. The archive's own errors are
 * told apart by type, one for a limit that was passed and one for a damaged package.
 */
#include "documents/epub_reader.h"
#include "documents/zip_reader.h"

#include "document_tools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::blockTexts;
using testing::lines;
using testing::zipPackage;

using Entries = QList<std::pair<QString, QByteArray>>;

// The path is pasted into an attribute as it stands, so it must not hold a quote, an ampersand or
// an angle bracket. The first literal ends right after the attribute's opening quote, and the last
// one begins with the closing quote.
const QByteArray containerFor(const char* opfPath)
{
    return QByteArray(R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path=")")
        + opfPath + R"(" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";
}

// Both arguments are pasted in as raw XML, item elements for the manifest and itemref elements for
// the spine, so a test can also list ids that lead nowhere.
QByteArray packageWith(const QByteArray& manifest, const QByteArray& spine)
{
    return R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">x</dc:identifier>
    <dc:title>T</dc:title><dc:language>en</dc:language></metadata>
  <manifest>)"
        + manifest + "</manifest><spine>" + spine + "</spine></package>";
}

// The body goes in unchanged; the callers pass well-formed XHTML, with img tags closed.
QByteArray chapter(const QByteArray& body)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body>)"
        + body + "</body></html>";
}

// Other kinds of exception are not caught here and fail the calling test, so a book must be
// refused with a sentence for the reader.
QString readFailure(const QByteArray& bytes)
{
    try {
        readEpub(bytes);
    } catch (const DocumentReadException& error) {
        return error.message();
    }
    return u"(read without an error)"_s;
}

TEST(EpubReaderTest, ReadsTheSpineInOrderFromThePackagesFolder)
{
    const QByteArray red = testing::magickPicture(u"xc:red[3x3]"_s, u"png"_s);
    // Paths in the manifest start from the folder of the package document:
    // "text/ch%201.xhtml#start" loses its fragment, has %20 decoded and becomes "OPS/text/ch
    // 1.xhtml". Picture paths start from the chapter, so "../images/red.png" leads to
    // "OPS/images/red.png".
    const QByteArray book = zipPackage({
        { u"mimetype"_s, "application/epub+zip" },
        { u"META-INF/container.xml"_s, containerFor("OPS/book.opf") },
        { u"OPS/book.opf"_s,
            packageWith(R"(<item id="cover" href="cover.xhtml" media-type="application/xhtml+xml"/>
                <item id="one" href="text/ch%201.xhtml#start" media-type="application/xhtml+xml"/>
                <item id="pic" href="images/red.png" media-type="image/png"/>
                <item id="two" href="text/two.html"/>
                <item id="missing" href="text/none.xhtml" media-type="application/xhtml+xml"/>
                <item id="outside" href="../../../etc/passwd.xhtml" media-type="application/xhtml+xml"/>)",
                R"(<itemref idref="cover" linear="no"/><itemref idref="one"/><itemref idref="pic"/>
                <itemref idref="missing"/><itemref idref="outside"/><itemref idref="unknown"/><itemref idref="two"/>)") },
        { u"OPS/cover.xhtml"_s, chapter("<p>Cover</p>") },
        { u"OPS/text/ch 1.xhtml"_s,
            chapter("<h1>One</h1><p><img src='../images/red.png' alt='dot'/></p><img src='https://example.com/x.png'/>"
                    "<table><tr><td>a</td></tr></table>") },
        { u"OPS/text/two.html"_s, chapter("<h2>Two</h2><img src='gone.png'/><table><tr><td>b</td></tr></table>") },
        { u"OPS/images/red.png"_s, red },
    });
    const IngestedDocument document = readEpub(book);
    // Just two of the seven spine entries give blocks. The cover is marked as not linear, "pic" is
    // no chapter, "missing" has no file, "outside" climbs out of the package and "unknown" is not
    // in the manifest. "two" is read although its item states no media type.
    EXPECT_EQ(blockTexts(document.blocks),
        lines({ u"DocumentHeading(1, One)"_s, u"DocumentImage(image/png, %1 bytes, alt: dot)"_s.arg(red.size()),
            u"DocumentParagraph(a)"_s, u"DocumentHeading(2, Two)"_s, u"DocumentParagraph(b)"_s }));
    // The counts run over the whole book: the web picture of the first chapter and the missing one
    // of the second make 2, and so do the tables, one in each. The skipped spine entries give no
    // warning.
    EXPECT_EQ(lines(document.warnings),
        lines({ u"2 pictures were left out (missing, on the web, or in a format that cannot be posted)"_s,
            u"2 tables were turned into plain text"_s }));
}

TEST(EpubReaderTest, RefusesBooksItCannotReadWithTheirSentence)
{
    const QByteArray container = containerFor("book.opf");
    // The package document lies at the top, so "../outside.xhtml" points above the package. The
    // test puts an outside.xhtml at the top to show that the two dots are not simply dropped,
    // which would find that file.
    const QByteArray onlyOutside = packageWith(
        R"(<item id="a" href="../outside.xhtml" media-type="application/xhtml+xml"/><item id="b" href="/etc/hostname" media-type="application/xhtml+xml"/>)",
        R"(<itemref idref="a"/><itemref idref="b"/>)");
    // The cases follow the reader's way in: the ZIP itself, the container, the package document,
    // the chapters. The words after "damaged:" in the third one are the XML parser's own. A
    // container that names book.xml and one that names a book.opf the package lacks end in the
    // same sentence.
    const struct {
        QByteArray bytes;
        QString message;
    } cases[] = {
        { QByteArray("plain text"), u"This EPUB file is damaged: it is not a ZIP package."_s },
        { zipPackage({ { u"mimetype"_s, "application/epub+zip" } }),
            u"This EPUB file has no META-INF/container.xml."_s },
        { zipPackage({ { u"META-INF/container.xml"_s, "<container><rootfiles>" } }),
            u"This EPUB file is damaged: Premature end of document."_s },
        { zipPackage({ { u"META-INF/container.xml"_s, containerFor("book.xml") } }),
            u"This EPUB file does not name its package document."_s },
        { zipPackage({ { u"META-INF/container.xml"_s, container } }),
            u"This EPUB file does not name its package document."_s },
        { zipPackage({ { u"META-INF/container.xml"_s, container }, { u"book.opf"_s, onlyOutside },
              { u"outside.xhtml"_s, chapter("<p>at the top, not above it</p>") } }),
            u"This EPUB file lists no chapters to read."_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFailure(c.bytes).toStdString(), c.message.toStdString()) << c.bytes.left(30).toHex().constData();
}

TEST(EpubReaderTest, AZipBombGetsAClearErrorInsteadOfGigabytes)
{
    // 100 MiB of zeros deflate to about 100 KiB.
    const QByteArray bomb = testing::python(u"import io, sys, zipfile\n"
                                            "buf = io.BytesIO()\n"
                                            "with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                            "    z.writestr('META-INF/container.xml', b'\\0' * (100 * 1024 * 1024))\n"
                                            "sys.stdout.buffer.write(buf.getvalue())\n"_s);
    // Shows that the file itself is small, so the refusal has to come from the unpacked size.
    ASSERT_LT(bomb.size(), 1024 * 1024);
    EXPECT_EQ(readFailure(bomb).toStdString(),
        "This EPUB file is too large to read: it holds an entry larger than 64 MiB unpacked "
        "(META-INF/container.xml).");
}

TEST(ZipArchiveTest, KeepsToItsLimitsAndFindsEntriesThatLieAboutTheirSize)
{
    // Four entries, because the folder "dir/" counts towards the entry limit even though fileNames
    // leaves it out.
    const QByteArray three = zipPackage({ { u"a"_s, QByteArray(600, 'a') }, { u"b"_s, QByteArray(600, 'b') },
        { u"dir/"_s, {} }, { u"c"_s, QByteArray(600, 'c') } });
    EXPECT_THROW(ZipArchive(three, ZipLimits { 3, 1000, 10000 }), ZipLimitException) << "four entries";
    // The limits are the number of entries, the bytes of one entry and the bytes of all reads
    // together. The last is summed up in the archive across calls, so the order of the reads below
    // matters: a makes 600, b makes 1200, and c would make 1800, which is over 1500.
    ZipArchive archive(three, ZipLimits { 4, 1000, 1500 });
    EXPECT_EQ(archive.fileNames(), QStringList({ u"a"_s, u"b"_s, u"c"_s }));
    EXPECT_EQ(archive.read(u"a"_s), QByteArray(600, 'a'));
    EXPECT_EQ(archive.read(u"missing"_s), std::nullopt);
    EXPECT_EQ(archive.read(u"b"_s), QByteArray(600, 'b'));
    EXPECT_THROW(archive.read(u"c"_s), ZipLimitException) << "1800 bytes in all";
    // Here the 600 bytes pass the limit for a single entry, 500, while the total of 10000 is far
    // off.
    EXPECT_THROW(ZipArchive(three, ZipLimits { 4, 500, 10000 }).read(u"a"_s), ZipLimitException);

    // An entry whose directory says 10 bytes but whose data inflate to 600 is refused as damaged.
    const QByteArray liar = testing::python(u"import io, struct, sys, zipfile\n"
                                            "buf = io.BytesIO()\n"
                                            "with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                            "    z.writestr('a', b'a' * 600)\n"
                                            "data = bytearray(buf.getvalue())\n"
                                            "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
                                            "    i = data.find(sig)\n"
                                            "    struct.pack_into('<I', data, i + at, 10)\n"
                                            "sys.stdout.buffer.write(bytes(data))\n"_s);
    // A ZIP states the unpacked size at offset 22 of the local header and at offset 24 of the
    // directory entry. Both are set to 10, so the two agree and only unpacking the data shows that
    // they are wrong.
    EXPECT_THROW(ZipArchive(liar).read(u"a"_s), ZipFormatException);
    // The four bytes are the signature of the end record alone; a whole end record takes at least
    // 22.
    EXPECT_THROW(ZipArchive(QByteArray("PK\x05\x06", 4)), ZipFormatException);
}

TEST(EpubReaderTest, JoinsReferencesInsideThePackageOnly)
{
    // An empty base and "." both stand for the top of the package, and empty or "." segments fall
    // away. Each ".." takes off one folder: from "OPS" the first one reaches the top and the
    // second has nothing left to take, so there is no path.
    const struct {
        const char* base;
        const char* reference;
        std::optional<QString> path;
    } cases[] = {
        { "OPS", "text/a%20b.xhtml#frag", u"OPS/text/a b.xhtml"_s },
        { ".", "ch.xhtml", u"ch.xhtml"_s },
        { "", "./x//y.xhtml", u"x/y.xhtml"_s },
        { "OPS/text", "../images/p.png", u"OPS/images/p.png"_s },
        { "OPS", "../../etc/passwd", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(epubPackagePath(QString::fromUtf8(c.base), QString::fromUtf8(c.reference)), c.path) << c.reference;
}

} // namespace
} // namespace pelmora
