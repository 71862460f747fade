/*
 * Reads a book by following its chain of references: the container names the package document,
 * whose manifest and spine yield an ordered list of chapter paths. Each chapter's markup goes
 * through one shared HTML block reader, so blocks and warning counts run on across the whole book.
 * References are resolved against the folder of the document they stand in, and a path that climbs
 * above the package's top is dropped. A listed chapter that the package lacks is skipped, but a
 * book from which no chapter could be read ends in an exception.
 */
#include "epub_reader.h"

#include "document_xml.h"
#include "html_block_reader.h"
#include "zip_reader.h"

#include <QHash>
#include <QUrl>

namespace pelmora {

namespace {

QString damaged(const QString& why)
{
    return QStringLiteral("This EPUB file is damaged: ") + why;
}

// "OEBPS/book.opf" gives "OEBPS" and "/book.opf" gives "/". A bare "book.opf" gives ".", which
// epubPackagePath() treats as no folder at all.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
}

// href is already the resolved package path, not the attribute as written; type is empty if the
// manifest names none.
struct ManifestEntry {
    QString href;
    QString type;
};

// The package's entries, each unpacked within the package limits; a limit or a broken entry ends the read
// with the sentence for the person.
class EpubPackage {
public:
    explicit EpubPackage(const QByteArray& bytes)
        : m_archive(opened(bytes))
    { }

    // The name is tried as given before it is decoded, so an entry whose real name contains a
    // percent sequence is found too. None means that neither form is in the package; a broken
    // entry throws instead.
    std::optional<QByteArray> fileBytes(const QString& name)
    {
        if (m_archive.contains(name))
            return unpacked(name);
        const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
        if (m_archive.contains(decoded))
            return unpacked(decoded);
        return std::nullopt;
    }

    XmlElement parsed(const QByteArray& bytes)
    {
        try {
            return parseXml(bytes);
        } catch (const XmlSyntaxError& error) {
            throw DocumentReadException(damaged(error.message));
        }
    }

private:
    static ZipArchive opened(const QByteArray& bytes)
    {
        try {
            return ZipArchive(bytes);
        } catch (const ZipLimitException& limit) {
            throw DocumentReadException(
                QStringLiteral("This EPUB file is too large to read: it ") + limit.message() + u'.');
        } catch (const ZipFormatException&) {
            throw DocumentReadException(QStringLiteral("This EPUB file is damaged: it is not a ZIP package."));
        }
    }

    std::optional<QByteArray> unpacked(const QString& name)
    {
        try {
            return m_archive.read(name);
        } catch (const ZipLimitException& limit) {
            throw DocumentReadException(
                QStringLiteral("This EPUB file is too large to read: it ") + limit.message() + u'.');
        } catch (const ZipFormatException& broken) {
            throw DocumentReadException(damaged(broken.message() + u'.'));
        }
    }

    ZipArchive m_archive;
};

// The first rootfile with the .opf extension wins, and others are passed over. An empty result
// makes readEpub() report that no package document is named.
QString packagePathOf(const XmlElement& container)
{
    for (const XmlElement* rootfile : container.descendants(u"rootfile")) {
        const std::optional<QString> path = rootfile->attributeNamed(u"full-path");
        if (path && path->endsWith(QLatin1String(".opf"), Qt::CaseInsensitive))
            return *path;
    }
    return {};
}

// The manifest only says what exists; the order comes from the itemrefs. They are looked up by id,
// and one with a missing or unknown idref is skipped.
QList<ManifestEntry> readingList(const XmlElement& package, const QString& base)
{
    QHash<QString, ManifestEntry> manifest;
    for (const XmlElement* item : package.descendants(u"item")) {
        const std::optional<QString> id = item->attributeNamed(u"id");
        const std::optional<QString> href = item->attributeNamed(u"href");
        if (!id || !href)
            continue;
        // An item that points above the package's top names nothing in it.
        const std::optional<QString> path = epubPackagePath(base, *href);
        if (!path) {
            // Removing the id keeps the rule that the last item with an id decides, as insert()
            // does for a usable path.
            manifest.remove(*id);
            continue;
        }
        manifest.insert(*id, ManifestEntry { *path, item->attributeNamed(u"media-type").value_or(QString()) });
    }
    QList<ManifestEntry> list;
    for (const XmlElement* itemref : package.descendants(u"itemref")) {
        // The book marks these as lying outside its main reading order.
        if (itemref->attributeNamed(u"linear") == QStringLiteral("no"))
            continue;
        const auto found = manifest.constFind(itemref->attributeNamed(u"idref").value_or(QString()));
        if (found != manifest.constEnd())
            list.append(*found);
    }
    return list;
}

// Either sign is enough, so "ch1.xhtml" counts as a chapter even when its media type is missing.
bool isChapter(const ManifestEntry& entry)
{
    const QString href = entry.href.toLower();
    return entry.type.contains(QLatin1String("html")) || href.endsWith(QLatin1String("html"))
        || href.endsWith(QLatin1String(".htm"));
}

} // namespace

std::optional<QString> epubPackagePath(const QString& base, const QString& reference)
{
    // Without a "#", indexOf() gives -1 and left() then returns the whole string. The cut comes
    // before decoding, so "%23" stays part of a file name.
    QString path = QUrl::fromPercentEncoding(reference.left(reference.indexOf(u'#')).toUtf8());
    if (!base.isEmpty() && base != QLatin1String("."))
        path = base + u'/' + path;
    const bool absolute = path.startsWith(u'/');
    QStringList segments;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // With base "OEBPS/text", "../images/a.png" gives "OEBPS/images/a.png", while
            // "../../../a.png" runs out of segments and gives none.
            if (segments.isEmpty())
                return std::nullopt;
            segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    const QString joined = segments.join(u'/');
    return absolute ? u'/' + joined : (joined.isEmpty() ? QStringLiteral(".") : joined);
}

IngestedDocument readEpub(const QByteArray& bytes)
{
    EpubPackage package(bytes);
    const std::optional<QByteArray> container = package.fileBytes(QStringLiteral("META-INF/container.xml"));
    if (!container)
        throw DocumentReadException(QStringLiteral("This EPUB file has no META-INF/container.xml."));
    const QString packagePath = packagePathOf(package.parsed(*container));
    const std::optional<QByteArray> opf = packagePath.isEmpty() ? std::nullopt : package.fileBytes(packagePath);
    if (!opf)
        throw DocumentReadException(QStringLiteral("This EPUB file does not name its package document."));
    const QString base = folderOf(packagePath);
    const QList<ManifestEntry> chapters = readingList(package.parsed(*opf), base);

    HtmlBlockReader reader;
    int read = 0;
    for (const ManifestEntry& chapter : chapters) {
        if (!isChapter(chapter))
            continue;
        const std::optional<QByteArray> markup = package.fileBytes(chapter.href);
        if (!markup)
            continue;
        const QString folder = folderOf(chapter.href);
        // Pictures only from inside the package; a web address or a path above its top gives none.
        const ImageLoader loader = [&package, folder](const QString& source) -> std::optional<QByteArray> {
            const QUrl url(source, QUrl::StrictMode);
            if (!url.isValid() || !url.scheme().isEmpty())
                return std::nullopt;
            // The path is taken in encoded form because epubPackagePath() decodes it; decoding
            // twice would turn "%2520" into a space instead of "%20". Taking only the path also
            // drops a query or fragment.
            const std::optional<QString> path = epubPackagePath(folder, url.path(QUrl::FullyEncoded));
            return path ? package.fileBytes(*path) : std::nullopt;
        };
        try {
            reader.read(QString::fromUtf8(*markup), loader);
        } catch (const HtmlNestingException& deep) {
            throw DocumentReadException(
                damaged(QStringLiteral("the chapter %1 ").arg(chapter.href) + deep.message() + u'.'));
        }
        // Counts chapters whose markup was read, even those that produced no blocks.
        ++read;
    }
    if (read == 0)
        throw DocumentReadException(QStringLiteral("This EPUB file lists no chapters to read."));
    return IngestedDocument { reader.blocks(), reader.warnings(), std::nullopt };
}

} // namespace pelmora
