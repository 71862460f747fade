#pragma once

// What every document reader shares: the readable formats, the flat block model a read produces, the result
// of a read, the exception that carries a sentence for the person, the test of which pictures can be posted
// and the loader of pictures that lie beside a document on disk.

#include "util/exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace pelmora {

/// The formats document import reads, in the order their extensions are listed.
enum class DocumentFormat { pdf, docx, epub, markdown, text, html };

/// The format's name for people ("Word document").
QString documentFormatLabel(DocumentFormat format);
/// The format's file extensions, lower case, without the dot.
QStringList documentFormatExtensions(DocumentFormat format);
/// The format of a file by the text after the last "." of its name (any case); none without an extension.
std::optional<DocumentFormat> documentFormatOfFileName(const QString& fileName);
/// Every format's extensions in format order: pdf, docx, epub, md, markdown, txt, html, htm, xhtml.
QStringList allDocumentExtensions();

/// A heading: one line of text, never empty, and its level (1 is the top).
struct DocumentHeading {
    QString text;
    int level = 1;

    bool operator==(const DocumentHeading&) const = default;
};

/// A paragraph in normalised form (lines joined by line feeds, never an empty line). A list item's text begins
/// with its marker ("• ", "3. ").
struct DocumentParagraph {
    QString text;
    bool listItem = false;

    bool operator==(const DocumentParagraph&) const = default;
};

/// A picture that can be posted: PNG, JPEG, GIF or WebP bytes, with its alternative text on one line (none
/// rather than empty) and its file name as the document names it (none for a data address).
struct DocumentImage {
    QByteArray bytes;
    QString mimeType;
    std::optional<QString> alt;
    std::optional<QString> fileName;

    bool operator==(const DocumentImage&) const = default;
};

/// One block of a document; a document is a flat sequence of them in reading order.
using DocumentBlock = std::variant<DocumentHeading, DocumentParagraph, DocumentImage>;

/// The block's text form: "DocumentHeading(2, Title)", "DocumentParagraph(text)",
/// "DocumentImage(image/png, 120 bytes, alt: a cat)".
QString documentBlockText(const DocumentBlock& block);

/// The result of one read: the blocks, the sentences about what was left out or changed, and the number of
/// pages (PDF only).
struct IngestedDocument {
    QList<DocumentBlock> blocks;
    QStringList warnings;
    std::optional<int> pageCount;
};

/// A file a reader cannot read, with the sentence the import dialog shows unchanged.
class DocumentReadException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// A picture in a format the networks take.
struct PostableImage {
    QByteArray bytes;
    QString mimeType;
};

/// Finds the bytes of a picture a document refers to by a source text; none when it has none.
using ImageLoader = std::function<std::optional<QByteArray>(const QString& source)>;

/// "image/png", "image/jpeg", "image/gif" or "image/webp" by the first bytes; none for anything else.
std::optional<QString> sniffImageType(const QByteArray& bytes);
/// PNG, JPEG, GIF and WebP unchanged; BMP and TIFF converted to PNG; none for everything else (SVG, EMF, WMF,
/// HEIC, broken files).
std::optional<PostableImage> postableImage(const QByteArray& bytes);

/// The most bytes the local loader reads for one picture.
inline constexpr qint64 localImageByteCap = 64 * 1024 * 1024;

/// Reads pictures beside a document: a relative path (percent-decoded), an absolute path or a "file:" address,
/// each only when it names a regular file inside `folder` (symbolic links resolved) of at most
/// localImageByteCap bytes. Web addresses and anything outside the folder give none; never throws, never
/// blocks on a device or a pipe. Worker threads only (it reads synchronously).
ImageLoader localImageLoader(const QString& folder);

} // namespace pelmora
