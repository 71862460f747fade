#pragma once

// YouTube's resumable upload: one session per video, the bytes sent from disk in one request per transfer,
// a status probe before every later transfer, and the session kept in the account's config from its opening
// until a later upload finds it expired (a refusal forgets it at once), so that a retry after the process
// ended mid-upload, or after the upload but before its result was stored, resumes or asks that session
// instead of sending a second video.

#include "adapters/adapter_context.h"
#include "adapters/youtube/youtube_api.h"
#include "util/delay.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// The upload session of one attempt, as the account's config keeps it while the upload runs.
struct YouTubeUploadRecord {
    QUrl session {};
    qint64 total = 0;
    /// A transfer began: the session may have made the video even when no answer arrived.
    bool sending = false;
    DateTime openedAt {};

    Json toJson() const;
    /// None for a value that does not read as a record.
    static std::optional<YouTubeUploadRecord> fromJson(const Json& json);
    /// The config key of an attempt's record: "youtubeUpload:<attempt key>".
    static QString configKey(const CreateAttempt& attempt);
    /// The record of the attempt in the config, when there is one for a video of `total` bytes.
    static std::optional<YouTubeUploadRecord> of(const Json& config, const CreateAttempt& attempt, qint64 total);
    /// How long YouTube keeps an upload session ("Resumable uploads": a session URI expires after a week).
    static constexpr std::chrono::hours sessionLifetime { 24 * 7 };
    /// The config keys of the records of other attempts that no retry can use any more: sessions opened
    /// longer ago than YouTube keeps them, and records that do not read.
    static QStringList staleKeys(const Json& config, const CreateAttempt& attempt, const DateTime& now);
};

/// One upload of one video for one attempt.
class YouTubeResumableUpload {
public:
    /// `retries`: resumptions after the first transfer; `retryDelay`: the wait before each one, on `delay`
    /// (none: a timer).
    YouTubeResumableUpload(
        AdapterContext& context, YouTubeApi& api, int retries, std::chrono::milliseconds retryDelay, Delay delay = {});

    /// Uploads the file at `path` (`total` bytes) with the video's metadata and gives the created video's
    /// answer. `earlier`: the session an earlier try of the same attempt left open, resumed or asked first.
    /// Failures are AdapterExceptions; a cancellation that nothing was delivered in passes on.
    QCoro::Task<Json> upload(QString path, qint64 total, Json metadata, QString mimeType, bool notifySubscribers,
        std::optional<YouTubeUploadRecord> earlier = std::nullopt);

private:
    struct Probe {
        std::optional<Json> result {};
        qint64 offset = 0;
        std::optional<PublishError> error {};
        bool sessionGone = false;
    };
    struct Transfer {
        QUrl session {};
        qint64 offset = 0;
        bool resumed = false;
    };

    QCoro::Task<Json> sendBytes(Transfer transfer, QString path, qint64 total, QString mimeType);
    QCoro::Task<Probe> probe(QUrl session, qint64 total);
    /// What the earlier session holds: the finished video, or where to go on; none to open a new one.
    QCoro::Task<std::optional<Json>> resumeEarlier(YouTubeUploadRecord earlier, Transfer& transfer);
    QCoro::Task<void> keep(std::optional<YouTubeUploadRecord> record);
    QCoro::Task<void> forget();

    AdapterContext& m_context;
    YouTubeApi& m_api;
    int m_retries;
    std::chrono::milliseconds m_retryDelay;
    Delay m_delay;
    std::optional<YouTubeUploadRecord> m_record;
};

/// "The YouTube upload session expired; publish again to start over", retryable, with the answer as raw.
PublishError youtubeSessionExpired(const PelmoraResponse& response);

} // namespace pelmora
