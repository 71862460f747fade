// Word files: an input starting "PK" is the file itself; any other is word/document.xml, its relationships,
// the styles and the numbering, separated by the byte 0x1E, packed into a stored ZIP with one picture. A
// file reads or fails with a sentence for the person, and what it reads keeps the model's promises.

#include "support/fuzz_documents.h"

#include "documents/docx_reader.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!file.startsWith("PK")) {
        const QList<QByteArray> pieces = fuzz::piecesOf(data, size, '\x1e');
        file = fuzz::storedZip(
            { { "word/document.xml", pieces.value(0) }, { "word/_rels/document.xml.rels", pieces.value(1) },
                { "word/styles.xml", pieces.value(2) }, { "word/numbering.xml", pieces.value(3) },
                { "word/media/image1.gif", QByteArray::fromBase64("R0lGODlhAQABAAAAACw=") } });
    }
    try {
        // Style digits and outline levels give one digit, 0 to 9.
        fuzz::checkBlocks(readDocx(file), 9);
    } catch (const DocumentReadException& error) {
        check(error.message().startsWith(QLatin1String("This Word file ")), "a refusal names the Word file",
            error.message());
    }
    return 0;
}
