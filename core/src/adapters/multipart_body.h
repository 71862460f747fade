#pragma once

#include "adapters/upload_body.h"
#include "http/pelmora_http.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

/// A "multipart/form-data" body laid out part by part in the order a network expects, for upload calls that
/// send their fields and files as one form. Text parts are collected in memory; a file part keeps the
/// `UploadBody` it is given (a video's range of its file, or a picture's bytes), so a large file is read as
/// the connection takes it and never held whole. Names and file names are quoted with `formDataQuoted`.
/// The caller owns the body and sends it once: `close` gives the finished pieces.
class MultipartBody {
public:
    /// A body with a fresh boundary: "pelmora-" and 12 characters of 0-9 and a-z from a secure random source.
    MultipartBody();
    /// A body with the given boundary, for a caller that must know it beforehand.
    explicit MultipartBody(QString boundary);

    /// One text part.
    void field(const QString& name, const QString& value);
    /// One text part with a Content-Type of its own (a JSON document, say).
    void field(const QString& name, const QByteArray& value, const QString& contentType);
    /// One file part. A content type that is not a media type on one line goes as "application/octet-stream".
    void file(const QString& name, const UploadBody& body, const QString& contentType, const QString& fileName);

    const QString& boundary() const { return m_boundary; }
    /// "multipart/form-data; boundary=" and the boundary, for the request's Content-Type.
    QString contentType() const;

    /// Closes the body and hands over its pieces: the texts in memory and the files as they were given, to
    /// be sent one after another (`UploadBody::joined`). The body is left empty; a second close gives only
    /// another closing line.
    QList<UploadBody> close();
    /// Closes the body as `close` does and sets it as the raw body of a request with its Content-Type.
    void sendAsBody(SendOptions& options);

private:
    void head(const QByteArray& disposition, const QString& contentType);

    QString m_boundary;
    QList<UploadBody> m_pieces;
    QByteArray m_text; // the text since the last file
};

/// One part of a multipart body read back: its name, its file name when it is a file, its Content-Type
/// when it has one, and its content.
struct MultipartPart {
    QString name;
    std::optional<QString> fileName;
    std::optional<QString> contentType;
    QByteArray content;

    friend bool operator==(const MultipartPart&, const MultipartPart&) = default;
};

/// The parts of a whole multipart body with the given boundary, in order; none when the body is not laid
/// out as one (a missing dash line or closing line, a part without a Content-Disposition naming it).
std::optional<QList<MultipartPart>> readMultipart(const QByteArray& body, const QByteArray& boundary);

} // namespace pelmora
