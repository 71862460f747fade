#pragma once

// An HTTP/1.1 answer read as its bytes arrive from a connection: the status line and the header fields, then
// the body framed as the head says (a Content-Length, chunks, or everything until the connection closes).
// The reader holds no more than the piece it was given and the part of a head or a chunk line not yet
// complete; the head and each line have a limit, so a server that never ends its head ends the request
// with a clear error instead of filling the memory.

#include "util/form_encoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pelmora {

class Http1AnswerReader {
public:
    /// The longest head accepted (status line and header fields together).
    static constexpr qsizetype headLimit = 64 * 1024;
    /// The most header fields accepted.
    static constexpr int fieldLimit = 256;
    /// The longest chunk-size line or trailer line accepted.
    static constexpr qsizetype lineLimit = 4096;

    /// `headRequest`: the request was HEAD, so the answer has no body whatever its head says.
    explicit Http1AnswerReader(bool headRequest = false);

    /// Takes the next bytes of the connection; the body bytes among them are added to `takeBody`. False
    /// when the bytes break HTTP (`error` says how); nothing more is read then. Bytes after the end of the
    /// answer are kept in `leftover`.
    bool feed(QByteArrayView bytes);
    /// The connection ended: completes a body that runs to the end of the connection. False when the
    /// answer was cut off before its end.
    bool finish();

    bool hasHead() const { return m_phase > Phase::head; }
    bool isComplete() const { return m_phase == Phase::done; }
    bool failed() const { return m_phase == Phase::failed; }
    const QString& error() const { return m_error; }

    int status() const { return m_status; }
    /// The header fields in the order they came, names as sent, values trimmed.
    const TextPairs& headers() const { return m_headers; }
    /// The length the head announced, when it gave one (not for chunks).
    std::optional<qint64> declaredLength() const { return m_declared; }
    /// True when the connection may carry another request after this answer.
    bool keepsConnection() const { return m_keepAlive; }

    /// The body bytes decoded since the last call.
    QByteArray takeBody();
    /// Body bytes decoded so far, in all.
    qint64 bodyBytes() const { return m_bodyBytes; }
    /// What came after the end of the answer.
    const QByteArray& leftover() const { return m_leftover; }

private:
    enum class Phase { head, fixed, chunkSize, chunkData, chunkDataEnd, trailer, untilClose, done, failed };

    bool fail(const QString& text);
    bool readHead(const QByteArray& head);
    bool startBody();
    bool readChunks(QByteArrayView& bytes);
    /// Takes one line ending in CRLF (or LF) from `m_pending` + `bytes`; nullopt when it is not complete.
    std::optional<QByteArray> takeLine(QByteArrayView& bytes);

    bool m_headRequest;
    Phase m_phase = Phase::head;
    QString m_error;
    QByteArray m_pending;
    int m_interim = 0;
    int m_status = 0;
    bool m_http10 = false;
    TextPairs m_headers;
    std::optional<qint64> m_declared;
    bool m_keepAlive = true;
    qint64 m_remaining = 0;
    QByteArray m_body;
    qint64 m_bodyBytes = 0;
    QByteArray m_leftover;
};

} // namespace pelmora
