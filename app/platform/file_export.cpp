#include "platform/file_export.h"

#include "platform/contained_path.h"
#include "platform/storage_maintenance.h"
#include "storage/file_system.h"
#include "storage/storage_worker.h"
#include "text/white_space.h"

#include <QDesktopServices>
#include <QUrl>

namespace pelmora {

namespace {

constexpr qsizetype maxStemLength = 80;
constexpr qsizetype maxExtensionLength = 5;

bool isForbidden(char16_t c)
{
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'/':
    case u'\\':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return c <= 0x1F;
    }
}

QString trimmedEnd(QString text, bool alsoDots)
{
    qsizetype end = text.size();
    while (end > 0 && (isWhiteSpace(text[end - 1].unicode()) || (alsoDots && text[end - 1] == u'.')))
        --end;
    text.truncate(end);
    return text;
}

} // namespace

FileExport::FileExport(std::optional<QString> temporaryDir, Opener opener)
    : m_temporaryDir(temporaryDir.value_or(defaultTemporaryDir()))
    , m_opener(opener ? std::move(opener) : Opener(&FileExport::openInFileManager))
{ }

QString FileExport::safeName(const QString& name)
{
    // Forbidden characters become spaces; each run of white space becomes one space.
    QString cleaned;
    cleaned.reserve(name.size());
    bool inSpace = false;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (isForbidden(c) || isWhiteSpace(c)) {
            inSpace = true;
            continue;
        }
        if (inSpace && !cleaned.isEmpty())
            cleaned += u' ';
        inSpace = false;
        cleaned += ch;
    }

    QString stem = cleaned;
    QString extension;
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    if (dot > 0 && cleaned.size() - dot - 1 >= 1 && cleaned.size() - dot - 1 <= maxExtensionLength) {
        stem = cleaned.left(dot);
        extension = cleaned.mid(dot);
    }
    if (stem.size() > maxStemLength) {
        qsizetype cut = maxStemLength;
        // Never split a character written as a surrogate pair.
        if (stem[cut - 1].isHighSurrogate())
            --cut;
        stem = trimmedEnd(stem.left(cut), false);
    }
    stem = trimmedEnd(stem, true);
    return (stem.isEmpty() ? QStringLiteral("PELMORA") : stem) + extension;
}

QCoro::Task<ExportResult> FileExport::save(
    QString folderName, QList<ExportFile> files, std::optional<QRectF> shareOrigin)
{
    const QString folder = shareFolderIn(m_temporaryDir) + u'/' + safeName(folderName);
    QList<WrittenFile> written;
    QList<std::pair<QString, QByteArray>> contents;
    for (const ExportFile& file : files) {
        const QString path = folder + u'/' + safeName(file.name);
        written.push_back({ path, file.mimeType });
        contents.push_back({ path, file.bytes });
    }
    auto writing = [share = shareFolderIn(m_temporaryDir), folder, contents = std::move(contents)] {
        // Made for other programs of the person's to open, with the modes any program of theirs would use.
        const std::shared_ptr<FileSystem> fs = localFileSystem(FileModes::usual);
        // The temporary folder is shared with other users: write only into folders of our own, never
        // through a link someone put there.
        for (const QString& step : { share, folder }) {
            fs->createFolders(step);
            if (!isOwnRealFolder(step))
                throw FileExportException(QStringLiteral("The folder %1 belongs to someone else.").arg(step));
        }
        for (const auto& [path, bytes] : contents)
            fs->writeDurably(path, bytes);
    };
    co_await onStorageThread(std::move(writing));
    const Opener opener = m_opener;
    co_await opener(folder, written, shareOrigin);
    co_return ExportResult { folder, {} };
}

QCoro::Task<void> FileExport::openInFileManager(QString folder, QList<WrittenFile>, std::optional<QRectF>)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        throw FileExportException(QStringLiteral("The folder %1 could not be opened.").arg(folder));
    co_return;
}

} // namespace pelmora
