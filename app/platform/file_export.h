#pragma once

#include "util/exceptions.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// A file to export.
struct ExportFile {
    QString name;
    QByteArray bytes;
    QString mimeType;
};

/// Where an export went: a text naming the place, and the paths written to a place the person chose
/// (none for copies in the share folder, which is emptied after a day).
struct ExportResult {
    QString destination;
    QStringList savedPaths;
};

/// Opening the exported copies failed.
class FileExportException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// Saves files for the person. There is no share sheet on this platform: the copies go into an export
/// folder inside the share folder ("pelmora-share" in the temporary folder), which is then shown.
class FileExport {
public:
    /// A written copy, as the opener gets it.
    struct WrittenFile {
        QString path;
        QString mimeType;
    };
    /// Shows the export folder with its copies (anchored at the rectangle when there is one) and completes
    /// when that is done; throws when it cannot.
    using Opener
        = std::function<QCoro::Task<void>(QString folder, QList<WrittenFile> files, std::optional<QRectF> shareOrigin)>;

    /// Without `temporaryDir` the platform's temporary folder; without `opener` the export folder is
    /// opened in the desktop's file manager.
    explicit FileExport(std::optional<QString> temporaryDir = std::nullopt, Opener opener = {});

    /// Makes the folder name and every file name safe, writes each file (replacing one of the same name,
    /// flushed) into the export folder and opens it. The destination is the export folder's path; the
    /// copies are temporary, so no saved paths are given. Errors while writing or opening reach the caller.
    QCoro::Task<ExportResult> save(
        QString folderName, QList<ExportFile> files, std::optional<QRectF> shareOrigin = std::nullopt);

    /// A file name every platform accepts: forbidden and control characters become spaces, runs of white
    /// space one space, the stem at most 80 characters without trailing dots or spaces, "PELMORA" when
    /// nothing is left; an extension of 1 to 5 characters after the last dot is kept.
    static QString safeName(const QString& name);

    /// Opens the folder in the desktop's file manager.
    static QCoro::Task<void> openInFileManager(
        QString folder, QList<WrittenFile> files, std::optional<QRectF> shareOrigin);

private:
    QString m_temporaryDir;
    Opener m_opener;
};

} // namespace pelmora
