#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace pelmora::test {

/// A file's bytes, or none when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace pelmora::test
