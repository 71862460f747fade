#pragma once

// A media host for tests: it keeps what it was given and answers with addresses of its own, or fails as
// the test says.

#include "media_hosts/media_host.h"

#include <functional>
#include <optional>
#include <vector>

namespace pelmora::testing {

class TestMediaHost final : public MediaHost {
public:
    QString hostName = QStringLiteral("Test host");
    std::optional<qint64> limit;
    /// When set, uploads fail with it.
    std::optional<MediaHostException> failure;
    /// Set for a temporary host: every address ends then.
    std::optional<DateTime> expiresAt;

    struct Upload {
        MediaAttachment attachment;
        QByteArray bytes;
        MediaUploadOptions options;
    };
    std::vector<Upload> uploads;
    std::vector<HostedMedia> deleted;

    QString id() const override { return QStringLiteral("test"); }
    QString name() const override { return hostName; }
    std::optional<qint64> maxBytes() const override { return limit; }
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options) override
    {
        if (failure)
            throw *failure;
        uploads.push_back(Upload { attachment, bytes, options });
        co_return HostedMedia { id(),
            QUrl(QStringLiteral("https://media.test/%1/%2").arg(uploads.size()).arg(attachment.id)),
            QString::number(uploads.size()), expiresAt };
    }
    QCoro::Task<void> delete_(HostedMedia hosted) override
    {
        deleted.push_back(hosted);
        co_return;
    }
    QCoro::Task<void> verify() override
    {
        if (failure)
            throw *failure;
        co_return;
    }
    QString verifiedMessage() const override { return QStringLiteral("The test host works."); }
};

} // namespace pelmora::testing
