#include "data_privacy.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pelmora {

namespace {

QString personalFolderPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}

} // namespace

QUrl personalFolder()
{
    return QUrl::fromLocalFile(personalFolderPath());
}

QUrl saveSuggestion(const QString& fileName)
{
    return QUrl::fromLocalFile(QDir(personalFolderPath()).filePath(fileName));
}

QString everythingDeletedMessage(int copiesLeft)
{
    if (copiesLeft <= 0)
        return QStringLiteral("Everything was deleted");
    const bool one = copiesLeft == 1;
    return QStringLiteral("Everything was deleted. ") + QString::number(copiesLeft) + QStringLiteral(" scheduled ")
        + (one ? QStringLiteral("copy") : QStringLiteral("copies"))
        + QStringLiteral(" could not be removed from the platforms; delete ")
        + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" there.");
}

} // namespace pelmora
