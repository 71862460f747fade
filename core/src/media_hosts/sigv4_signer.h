#pragma once

// AWS Signature Version 4 for S3: signed request headers and presigned GET links. Shared by every part
// that talks to an S3-compatible storage.

#include "util/date_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace pelmora {

using SigV4Headers = QList<std::pair<QString, QString>>;

/// The three headers a signed request carries: Authorization, x-amz-date, x-amz-content-sha256.
struct SigV4Signature {
    SigV4Headers headers;
};

/// Lower-case hex SHA-256.
QString sha256Hex(const QByteArray& bytes);

class SigV4Signer {
public:
    SigV4Signer(QString accessKeyId, QString secretAccessKey, QString region, QString service = QStringLiteral("s3"));

    const QString& accessKeyId() const { return m_accessKeyId; }
    const QString& region() const { return m_region; }
    const QString& service() const { return m_service; }

    /// `payloadHash` defaults to the hash of the empty body.
    SigV4Signature sign(const QString& method, const DateTime& time, const QUrl& url, const SigV4Headers& headers = {},
        std::optional<QString> payloadHash = std::nullopt) const;
    /// A GET link that works without credentials for `lifetime`.
    QUrl presign(std::chrono::seconds lifetime, const DateTime& time, const QUrl& url) const;

    QByteArray signingKey(const QString& date) const;

    static QString canonicalQuery(const QList<std::pair<QString, QString>>& parameters);
    static QString canonicalQuery(const QUrl& url);
    static QString canonicalUri(const QUrl& url);
    static QString uriEncode(const QString& text);
    static QString hostHeader(const QUrl& url);
    static QString formatAmzDate(const DateTime& time);

private:
    QString signature(const QString& amzDate, const QString& scope, const QString& canonicalRequest) const;

    QString m_accessKeyId;
    QString m_secretAccessKey;
    QString m_region;
    QString m_service;
};

} // namespace pelmora
