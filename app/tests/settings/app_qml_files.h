#pragma once

#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace pelmora::testing {

/// One of the application's own QML files: its path below "app/" and its text.
struct AppQmlFile {
    QString relative;
    QString text;
};

/// Every QML file of the application's modules (the tests' own left out), read from the source tree; a file
/// that cannot be read fails the test.
inline QList<AppQmlFile> appQmlFiles()
{
    const QString app = QStringLiteral(PELMORA_SOURCE_DIR) + QStringLiteral("/app/");
    QList<AppQmlFile> out;
    QDirIterator it(app, { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(app.size());
        if (relative.startsWith(QStringLiteral("tests/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        out.append({ relative, QString::fromUtf8(file.readAll()) });
    }
    return out;
}

} // namespace pelmora::testing
