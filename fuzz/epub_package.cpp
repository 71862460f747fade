// EPUB books: an input starting "PK" is the file itself; any other is the container document, the package
// document and a chapter, separated by the byte 0x1E, packed into a stored ZIP at the paths the container
// names. A book reads or fails with a sentence for the person, and what it reads keeps the model's promises.

#include "support/fuzz_documents.h"

#include "documents/epub_reader.h"

#include <QRegularExpression>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    QByteArray book(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!book.startsWith("PK")) {
        const QList<QByteArray> pieces = fuzz::piecesOf(data, size, '\x1e');
        static const QRegularExpression fullPath(QStringLiteral("full-path=\"([^\"]*)\""));
        const QByteArray container = pieces.value(0);
        const QString opfPath = fullPath.match(QString::fromUtf8(container)).captured(1);
        QList<std::pair<QByteArray, QByteArray>> entries { { "META-INF/container.xml", container },
            { opfPath.isEmpty() ? QByteArray("content.opf") : opfPath.toUtf8(), pieces.value(1) } };
        const qsizetype slash = opfPath.lastIndexOf(u'/');
        const QByteArray folder = slash < 0 ? QByteArray() : opfPath.left(slash + 1).toUtf8();
        entries.append({ folder + "chapter.xhtml", pieces.value(2) });
        entries.append({ folder + "picture.gif", QByteArray::fromBase64("R0lGODlhAQABAAAAACw=") });
        book = fuzz::storedZip(entries);
    }
    try {
        fuzz::checkBlocks(readEpub(book), 6);
    } catch (const DocumentReadException& error) {
        check(error.message().startsWith(QLatin1String("This EPUB file ")), "a refusal names the EPUB file",
            error.message());
    }
    return 0;
}
