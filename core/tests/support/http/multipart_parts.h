#pragma once

// Reading a multipart/form-data body as the fake servers of the tests received it.

#include "loopback_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace pelmora::testing {

/// The parts of a multipart/form-data body: each part's field name, file name (empty for a text field),
/// content type and content, in order.
struct FormPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray content;
};

inline QList<FormPart> multipartOf(const ReceivedRequest& r)
{
    QList<FormPart> out;
    const QByteArray type = r.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return out;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = QByteArray("--" + boundary);
    qsizetype pos = r.body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype start = pos + delimiter.size();
        if (r.body.mid(start, 2) == "--")
            break;
        const qsizetype next = r.body.indexOf(delimiter, start);
        if (next < 0)
            break;
        QByteArray chunk = r.body.mid(start + 2, next - start - 4); // drop the CRLFs around the part
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        const QByteArray head = chunk.left(split);
        FormPart part;
        part.content = chunk.mid(split + 4);
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-type:"))
                part.contentType = l.mid(13).trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                const auto quoted = [&](const QByteArray& key) {
                    const qsizetype k = l.indexOf(QByteArray(key + "=\""));
                    if (k < 0)
                        return QString();
                    const qsizetype from = k + key.size() + 2;
                    return QString::fromUtf8(l.mid(from, l.indexOf('"', from) - from));
                };
                part.name = quoted("name");
                part.fileName = quoted("filename");
            }
        }
        out.append(part);
        pos = next;
    }
    return out;
}

} // namespace pelmora::testing
