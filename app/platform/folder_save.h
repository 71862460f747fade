#pragma once

#include "platform/file_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

/// A copy to keep in a folder of the person's.
struct KeptCopy {
    QString name;
    QByteArray bytes;
};

/// The desktop's downloads folder (XDG_DOWNLOAD_DIR); empty when the platform names none.
QString downloadsFolder();

/// Writes each copy into the folder (made when missing) under a safe form of its name, and never over a
/// file that is there: a taken name gets " (2)", " (3)", … before its extension. Every path stays inside
/// the folder. Answers the paths written, in order; throws FileExportException naming the folder when a
/// copy cannot be written (the copies written before it stay, a half-written one is removed).
QStringList keepCopiesIn(const QString& folder, const QList<KeptCopy>& copies);

} // namespace pelmora
