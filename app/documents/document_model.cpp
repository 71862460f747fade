/*
 * Answers questions about formats from one table, recognises pictures that can be posted by their
 * first bytes, and reads pictures from within one folder. The lookup by file name and the
 * extension lists draw on the same table, so they cannot disagree. localImageLoader yields file
 * bytes without looking at their type, while postableImage takes bytes from anywhere and passes
 * them on, converts them to PNG or refuses them.
 */
#include "document_model.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace pelmora {

namespace {

struct FormatInfo {
    DocumentFormat format;
    const char* label;
    std::initializer_list<const char*> extensions;
};

// The rows must stand in the order of the DocumentFormat enumerators, because infoOf uses the
// enumerator's value as the index: epub has the value 2 and finds the third row. A new format
// needs its row at the matching place and a larger array size.
const std::array<FormatInfo, 6>& formatTable()
{
    static const std::array<FormatInfo, 6> table { {
        { DocumentFormat::pdf, "PDF", { "pdf" } },
        { DocumentFormat::docx, "Word document", { "docx" } },
        { DocumentFormat::epub, "EPUB book", { "epub" } },
        { DocumentFormat::markdown, "Markdown", { "md", "markdown" } },
        { DocumentFormat::text, "Plain text", { "txt" } },
        { DocumentFormat::html, "Web page", { "html", "htm", "xhtml" } },
    } };
    return table;
}

const FormatInfo& infoOf(DocumentFormat format)
{
    return formatTable()[static_cast<std::size_t>(format)];
}

// minimumLength can ask for more bytes than the prefix has, so that a caller may look at later
// bytes without a check of its own.
bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix, qsizetype minimumLength)
{
    if (bytes.size() < minimumLength || bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char expected : prefix) {
        // Plain char may be signed, and then a byte such as 0x89 would compare as a negative
        // number without the cast.
        if (static_cast<unsigned char>(bytes[i++]) != expected)
            return false;
    }
    return true;
}

bool isBmp(const QByteArray& bytes)
{
    return startsWith(bytes, { 'B', 'M' }, 3);
}

// The number 42, which is '*', follows the byte-order letters as two bytes: low byte first after
// "II", so it is the third byte, and high byte first after "MM", so it is the fourth. The minimum
// of 5 keeps bytes[3] in range.
bool isTiff(const QByteArray& bytes)
{
    return startsWith(bytes, { 'I', 'I', '*' }, 5) || (startsWith(bytes, { 'M', 'M' }, 5) && bytes[3] == '*');
}

// Gives a null image when decoding fails, which postableImage tests for.
QImage decodedAs(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// Reads a regular file of at most localImageByteCap bytes. O_NONBLOCK keeps a pipe from holding the open,
// and the type is checked on the opened descriptor, so what is read is what was checked.
std::optional<QByteArray> regularFileBytes(const QString& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last step of the path. The loader passes a
    // resolved path, so a link found there was put in place after the check. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on each return below, whether the read succeeds or not.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > localImageByteCap)
        return std::nullopt;
    QByteArray bytes;
    // The spare byte is how growth shows: a file of 100 bytes gets a buffer of 101, and filling
    // all 101 means it grew after fstat. A file that shrank ends the loop early and is returned at
    // its shorter length.
    bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (got < 0) {
            // A signal interrupted the call before it read anything, so the same read is tried
            // again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    // A file that grew past its size while being read is refused rather than cut.
    if (filled > status.st_size)
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

} // namespace

QString documentFormatLabel(DocumentFormat format)
{
    return QString::fromUtf8(infoOf(format).label);
}

QStringList documentFormatExtensions(DocumentFormat format)
{
    QStringList extensions;
    for (const char* extension : infoOf(format).extensions)
        extensions.append(QString::fromLatin1(extension));
    return extensions;
}

// Only the last dot counts, so "notes.v2.MD" is looked up as "md". A name that is all extension,
// such as ".md", is accepted, while "notes." gives none.
std::optional<DocumentFormat> documentFormatOfFileName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = fileName.mid(dot + 1).toLower();
    if (extension.isEmpty())
        return std::nullopt;
    for (const FormatInfo& info : formatTable()) {
        for (const char* known : info.extensions) {
            if (extension == QLatin1String(known))
                return info.format;
        }
    }
    return std::nullopt;
}

QStringList allDocumentExtensions()
{
    QStringList extensions;
    for (const FormatInfo& info : formatTable())
        extensions.append(documentFormatExtensions(info.format));
    return extensions;
}

QString documentBlockText(const DocumentBlock& block)
{
    if (const auto* heading = std::get_if<DocumentHeading>(&block))
        return QStringLiteral("DocumentHeading(%1, %2)").arg(heading->level).arg(heading->text);
    if (const auto* paragraph = std::get_if<DocumentParagraph>(&block))
        return QStringLiteral("DocumentParagraph(%1)").arg(paragraph->text);
    const auto& image = std::get<DocumentImage>(block);
    return QStringLiteral("DocumentImage(%1, %2 bytes, alt: %3)")
        .arg(image.mimeType)
        .arg(image.bytes.size())
        .arg(image.alt.value_or(QStringLiteral("none")));
}

std::optional<QString> sniffImageType(const QByteArray& bytes)
{
    if (startsWith(bytes, { 0x89, 'P', 'N', 'G' }, 8))
        return QStringLiteral("image/png");
    if (startsWith(bytes, { 0xFF, 0xD8, 0xFF }, 3))
        return QStringLiteral("image/jpeg");
    if (startsWith(bytes, { 'G', 'I', 'F' }, 6))
        return QStringLiteral("image/gif");
    // RIFF is a container that other kinds of file use too, so bytes 8 to 11 must name WebP. The
    // minimum of 12 ensures they exist.
    if (startsWith(bytes, { 'R', 'I', 'F', 'F' }, 12) && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

std::optional<PostableImage> postableImage(const QByteArray& bytes)
{
    // These bytes are never decoded and written again, so an animated GIF keeps its frames and a
    // JPEG loses no quality.
    if (std::optional<QString> type = sniffImageType(bytes))
        return PostableImage { bytes, *type };
    QImage picture;
    if (isBmp(bytes))
        picture = decodedAs(bytes, "bmp");
    if (picture.isNull() && isTiff(bytes))
        picture = decodedAs(bytes, "tiff");
    if (picture.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (!writer.write(picture) || png.isEmpty())
        return std::nullopt;
    return PostableImage { png, QStringLiteral("image/png") };
}

ImageLoader localImageLoader(const QString& folder)
{
    // Resolved once, when the loader is made, and captured by value, so the loader does not depend
    // on the caller's string. The root is empty when the folder does not exist, and then each
    // request gives none.
    const QString root = QFileInfo(folder).canonicalFilePath();
    return [root](const QString& source) -> std::optional<QByteArray> {
        if (root.isEmpty())
            return std::nullopt;
        const QUrl url(source, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        QString path;
        if (url.scheme() == QLatin1String("file")) {
            // A host in a "file:" address can name another machine, so such an address is refused.
            if (!url.host().isEmpty())
                return std::nullopt;
            path = url.toLocalFile();
        } else if (!url.scheme().isEmpty()) {
            return std::nullopt;
        } else {
            // Taking only the path drops a query or fragment, and decoding turns
            // "img/a%20b.png?x=1" into "img/a b.png".
            const QString decoded = url.path(QUrl::FullyDecoded);
            if (decoded.isEmpty())
                return std::nullopt;
            path = QDir::isAbsolutePath(decoded) ? decoded : root + u'/' + decoded;
        }
        // Only files under the document's folder, after every link and ".." is resolved.
        const QString target = QFileInfo(path).canonicalFilePath();
        // The closing slash makes the test stop at a folder boundary: with the root "/docs/a", the
        // file "/docs/ab/x.png" must not pass. A target that does not exist resolves to an empty
        // path and is refused as well.
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (target.isEmpty() || !target.startsWith(prefix))
            return std::nullopt;
        return regularFileBytes(target);
    };
}

} // namespace pelmora
