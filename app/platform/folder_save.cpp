#include "platform/folder_save.h"

#include "platform/contained_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace pelmora {

namespace {

constexpr int maxNameTries = 1000;

QString numberedName(const QString& name, int number)
{
    if (number < 2)
        return name;
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

FileExportException cannotWrite(const QString& folder, const QString& why)
{
    return FileExportException(QStringLiteral("Could not save in %1: %2").arg(folder, why));
}

} // namespace

QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QStringList keepCopiesIn(const QString& folder, const QList<KeptCopy>& copies)
{
    if (folder.isEmpty())
        throw FileExportException(QStringLiteral("There is no downloads folder on this computer."));
    if (!QDir().mkpath(folder))
        throw cannotWrite(folder, QStringLiteral("the folder cannot be made."));
    QStringList written;
    for (const KeptCopy& copy : copies) {
        QString safe = FileExport::safeName(copy.name);
        // No hidden files: a name left over from "../x" would vanish from the person's view.
        while (safe.startsWith(u'.') || safe.startsWith(u' '))
            safe.remove(0, 1);
        if (safe.isEmpty())
            safe = FileExport::safeName(QString());
        bool done = false;
        for (int number = 1; number <= maxNameTries && !done; ++number) {
            const QString path = folder + u'/' + numberedName(safe, number);
            // A name that would lead out of the folder is refused, however it came about.
            if (!entryInsideFolder(folder, path))
                throw cannotWrite(folder, QStringLiteral("the name %1 leads outside it.").arg(safe));
            QFile file(path);
            // NewOnly never opens what is there: no file is replaced and no link followed.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                    continue;
                throw cannotWrite(folder, file.errorString());
            }
            const bool ok = file.write(copy.bytes) == copy.bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
            if (!ok) {
                const QString why = file.errorString();
                file.close();
                file.remove();
                throw cannotWrite(folder, why);
            }
            file.close();
            written.append(path);
            done = true;
        }
        if (!done)
            throw cannotWrite(folder, QStringLiteral("every name for %1 is taken.").arg(safe));
    }
    return written;
}

} // namespace pelmora
