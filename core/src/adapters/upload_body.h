#pragma once

#include "http/pelmora_http.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pelmora {

/// What an upload sends of one media item, made by `AdapterContext::uploadBody`. A video or sound file
/// stored on disk is sent from the file as the connection takes it, whole or a range at a time for a chunked
/// protocol, and is never read into memory; a picture is sent as the bytes the context's reader gives, cleaned
/// of its location and other private metadata. Copies share the bytes or name the same file; every request
/// made from a file body opens the file afresh, so each reads its own range from its start.
class UploadBody {
public:
    UploadBody() = default;
    /// Bytes in memory (a picture as the reader cleaned it, a text the family made).
    UploadBody(QByteArray bytes) // NOLINT(google-explicit-constructor): bytes are a body as they are
        : m_bytes(std::move(bytes))
    { }
    static UploadBody fromBytes(QByteArray bytes) { return UploadBody(std::move(bytes)); }
    /// `length` bytes of the file at `path` from `offset`; `name` says which file in a message.
    static UploadBody fromFile(QString path, qint64 offset, qint64 length, QString name);

    qint64 size() const { return m_path.isEmpty() ? m_bytes.size() : m_length; }
    bool isEmpty() const { return size() == 0; }
    /// Sent from a file rather than from memory.
    bool fromFile() const { return !m_path.isEmpty(); }

    /// `length` bytes of this body from `offset`, both cut to what the body holds; shares its bytes or file.
    UploadBody slice(qint64 offset, qint64 length) const;
    /// The bytes of a body in memory. A body from a file has none in memory: asking is a programming error
    /// (std::logic_error), since reading the file whole is what the body exists to avoid.
    const QByteArray& bytes() const;

    /// Sets this body as the raw body of a request: `options.bytes`, or `options.stream` from the file.
    void sendAsBody(SendOptions& options) const;
    /// This body as the file of a multipart request.
    HttpFilePart part(QString field, QString filename, std::optional<QString> contentType) const;
    /// This body as a stream (a file's range, or the bytes behind a read-only buffer), for calls that take
    /// one.
    HttpBodyStream stream() const;
    /// The SHA-256 of the body, read from the file a piece at a time for a file body.
    QByteArray sha256() const;

    /// The pieces one after another as one stream (a multipart body a family lays out itself: its head
    /// texts and its files), each file read as the connection takes it.
    static HttpBodyStream joined(const QList<UploadBody>& pieces);

private:
    /// Opens the file's range; a file that cannot be opened or has shrunk is the configuration error
    /// "Could not read <name>. Attach it again and retry.".
    HttpBodyStream openRange() const;

    QByteArray m_bytes;
    QString m_path;
    qint64 m_offset = 0;
    qint64 m_length = 0;
    QString m_name;
};

} // namespace pelmora
