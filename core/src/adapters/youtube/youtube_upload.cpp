/*
 * Sends one video file through a resumable session and keeps enough in the account's config for a
 * later try to go on with it. `upload` lets `resumeEarlier` ask the session of an earlier record
 * first and otherwise opens a new one, storing its record before the first byte goes out.
 * `sendBytes` then runs the transfers and calls `probe` before each one after the first. The
 * question behind most branches is whether the server may already hold the whole video: if so, the
 * failure is reported as an unknown outcome instead of a plain one. `m_record` mirrors the stored
 * record, and `keep` writes both.
 */
#include "adapters/youtube/youtube_upload.h"

#include "adapters/answer_reader.h"
#include "http/http_errors.h"
#include "http/local_host.h"
#include "util/cancellation.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;

/// What a resumable session's answer says about the upload.
enum class SessionAnswer { complete, incomplete, gone, other };

struct SessionStatus {
    int status;
    SessionAnswer answer;
};

// A status that is not in this table, such as 503, counts as `other` and is left to
// `mapYouTubeError`.
constexpr SessionStatus sessionStatuses[] = {
    { 200, SessionAnswer::complete },
    { 201, SessionAnswer::complete },
    { 308, SessionAnswer::incomplete },
    { 404, SessionAnswer::gone },
    { 410, SessionAnswer::gone },
};

SessionAnswer meaningOf(int status)
{
    for (const SessionStatus& s : sessionStatuses)
        if (s.status == status)
            return s.answer;
    return SessionAnswer::other;
}

// Counts a megabyte as 1024 × 1024 bytes and shows one decimal: 5767168 bytes give "5.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Tells an absent header from an empty one. `probe` needs that for the range header, which a
// session that holds no bytes yet leaves out.
std::optional<QString> header(const PelmoraResponse& response, const QString& name)
{
    const auto it = response.headers.constFind(name);
    if (it == response.headers.cend())
        return std::nullopt;
    return *it;
}

// True only for a cancellation that says so itself. For every other one `sendBytes` has to assume
// that the video may have arrived.
bool deliveredNothing(const std::exception_ptr& error)
{
    const auto cancelled = failureOf<OperationCancelledException>(error);
    return cancelled && cancelled->notDelivered();
}

// Says only that a retry makes sense. Whether bytes may have arrived is tracked apart from it, in
// `mayHaveReached` of `sendBytes`.
PublishError interrupted(const std::exception_ptr& error)
{
    return PublishError::of(K::network, QStringLiteral("YouTube upload interrupted (") + transportMessage(error) + u')',
        true, transportDetails(error));
}

} // namespace

// ---- the kept session ----

Json YouTubeUploadRecord::toJson() const
{
    // The member names must stay those that `fromJson` reads: a record outlives the process that
    // wrote it, so a renamed member would make kept sessions unreadable or lose their details.
    return Json { { "session", toStd(session.toString()) }, { "total", total }, { "sending", sending },
        { "openedAt", toStd(openedAt.toTimestamp()) } };
}

std::optional<YouTubeUploadRecord> YouTubeUploadRecord::fromJson(const Json& json)
{
    const auto session = answer::nonEmptyText(answer::member(json, "session"));
    const auto total = answer::integer(answer::member(json, "total"));
    // A record without a session or with a size of zero or less cannot be resumed, so it reads as
    // none.
    if (!session || !total || *total <= 0)
        return std::nullopt;
    // Strict mode refuses a malformed address instead of repairing it, and the scheme test below
    // refuses a relative one.
    const QUrl url(*session, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    YouTubeUploadRecord record { .session = url, .total = *total };
    // A record that lacks the flag counts as having sent bytes. Taking it for false would let
    // `resumeEarlier` replace a gone session with a new one, and so risk a second video.
    record.sending = answer::flag(answer::member(json, "sending")).value_or(true);
    const auto opened = answer::text(answer::member(json, "openedAt"));
    // A missing or unreadable time does not spoil the record: `openedAt` keeps its default, which
    // `staleKeys` takes as no time given.
    if (const auto at = opened ? DateTime::tryParse(*opened) : std::nullopt)
        record.openedAt = *at;
    return record;
}

QString YouTubeUploadRecord::configKey(const CreateAttempt& attempt)
{
    // `staleKeys` finds upload records by this same prefix, so the two literals must change
    // together.
    return QStringLiteral("youtubeUpload:") + attempt.key;
}

QStringList YouTubeUploadRecord::staleKeys(const Json& config, const CreateAttempt& attempt, const DateTime& now)
{
    QStringList out;
    if (!config.is_object())
        return out;
    const std::string own = toStd(configKey(attempt));
    // The oldest opening time that still counts. With a lifetime of seven days, a session opened
    // eight days ago is stale, and one opened exactly seven days ago is kept.
    const DateTime before = now.add(-std::chrono::duration_cast<DateTime::Micros>(sessionLifetime));
    for (auto it = config.begin(); it != config.end(); ++it) {
        // The config holds other settings too, hence the prefix test. The attempt's own record is
        // passed over however old it is, since this attempt may still ask its session.
        if (!it.key().starts_with("youtubeUpload:") || it.key() == own)
            continue;
        const auto record = fromJson(*it);
        // A record that does not read is of no use to any retry; one that names no time is kept.
        if (!record || (record->openedAt != DateTime {} && record->openedAt < before))
            out << toQString(it.key());
    }
    return out;
}

std::optional<YouTubeUploadRecord> YouTubeUploadRecord::of(
    const Json& config, const CreateAttempt& attempt, qint64 total)
{
    const Json* kept = answer::member(config, toStd(configKey(attempt)).c_str());
    if (!kept)
        return std::nullopt;
    auto record = fromJson(*kept);
    // Another size means another file. Going on at an offset of the old one would join bytes of
    // two videos in one session.
    if (!record || record->total != total)
        return std::nullopt;
    return record;
}

PublishError youtubeSessionExpired(const PelmoraResponse& response)
{
    PublishError error = PublishError::of(K::platform,
        QStringLiteral("The YouTube upload session expired; publish again to start over"), true,
        JsonApi::rawText(response.body()));
    error.statusCode = response.statusCode;
    return error;
}

// ---- the upload ----

YouTubeResumableUpload::YouTubeResumableUpload(
    AdapterContext& context, YouTubeApi& api, int retries, std::chrono::milliseconds retryDelay, Delay delay)
    : m_context(context)
    , m_api(api)
    , m_retries(retries)
    , m_retryDelay(retryDelay)
    , m_delay(std::move(delay))
{ }

QCoro::Task<Json> YouTubeResumableUpload::upload(QString path, qint64 total, Json metadata, QString mimeType,
    bool notifySubscribers, std::optional<YouTubeUploadRecord> earlier)
{
    Transfer transfer;
    // `resumeEarlier` reports through both its result and `transfer`: a video ends the upload
    // here, a filled `transfer` goes on in the old session, and an untouched one leads to a new
    // session below.
    if (earlier) {
        auto found = resumeEarlier(*earlier, transfer);
        if (std::optional<Json> video = co_await std::move(found))
            co_return std::move(*video);
    }
    if (transfer.session.isEmpty()) {
        m_context.progress(QStringLiteral("Starting YouTube upload"));
        auto opening = m_api.openSession(std::move(metadata), total, mimeType, notifySubscribers);
        transfer.session = co_await std::move(opening);
        // Stored with `sending` still false. If the process ends before the first transfer, the
        // next try knows that this session received nothing and may be replaced.
        YouTubeUploadRecord record { .session = transfer.session, .total = total, .openedAt = m_context.clock()() };
        co_await keep(record);
    }

    // The lambda holds a plain pointer, so this object must outlive the transfer.
    YouTubeResumableUpload* self = this;
    // Not a coroutine itself: the transfer's values are copied into the transfer's own frame.
    const auto call = [self, transfer, path, total, mimeType]() -> QCoro::Task<Json> {
        return self->sendBytes(transfer, path, total, mimeType);
    };
    // C++ allows no `co_await` inside a catch handler, so the failure is held here and `forget`
    // runs after the handler has ended.
    std::exception_ptr failure;
    Json video;
    try {
        const QString label = QStringLiteral("Uploading video to YouTube");
        const CreateOptions options { .idempotent = true, .uploads = true };
        auto creating = m_context.creating(label, call, options);
        video = co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    // An outcome nobody knows keeps the session for the retry to ask; a refusal is final for it. A finished
    // video keeps it too: until the engine has stored the result, a process ended now leaves the attempt to
    // be made again, and only the session's answer (the same video) keeps that from uploading a second one.
    // Old sessions go when a later upload of the account begins (`staleUploadKeys`).
    const auto decided = failureOf<AdapterException>(failure);
    // A failure that is no AdapterException, such as a cancellation passed on because nothing was
    // delivered, counts as known and drops the record as well.
    const bool unknown = decided && decided->error().outcomeUnknown.value_or(false);
    if (failure && !unknown)
        co_await forget();
    if (failure)
        std::rethrow_exception(failure);
    co_return video;
}

// Runs before the try block of `upload`, so whatever it throws skips the clean-up there. Each
// branch therefore decides for itself whether to call `forget`.
QCoro::Task<std::optional<Json>> YouTubeResumableUpload::resumeEarlier(YouTubeUploadRecord earlier, Transfer& transfer)
{
    // The record comes from the account's config, which other devices write too: its session gets the token
    // only where a fresh one may. One that fails is refused with what to do and stays in the config (until
    // it is stale like any other); the refusal is no unknown outcome, so publishing again is a new attempt.
    if (!isNetworksOwnAddress(earlier.session, m_api.base()))
        throw AdapterException(PublishError::of(K::configuration,
            QStringLiteral("The YouTube upload this post kept from an earlier try is not on Google's upload address "
                           "over https (%1), so PELMORA did not send your sign-in there. Check YouTube for the "
                           "video before you publish again: that starts a new upload.")
                .arg(earlier.session.host().isEmpty() ? QStringLiteral("no host") : earlier.session.host().left(80)),
            false));
    m_context.uploadingAll(QStringLiteral("Checking the earlier YouTube upload"));
    auto asking = probe(earlier.session, earlier.total);
    const Probe found = co_await std::move(asking);
    if (found.result)
        co_return found.result;
    if (found.sessionGone) {
        // Without a single byte sent the session made nothing: a new one is safe. Otherwise the video
        // may be on YouTube already, and only the person can tell.
        co_await forget();
        if (!earlier.sending)
            co_return std::nullopt;
        // `probe` sets `error` whenever it sets `sessionGone`, so the dereference holds.
        throw AdapterException(m_context.outcomeUnknownError(found.error->raw.value_or(QString()), true));
    }
    if (found.error) {
        // The session could not be asked. After bytes were sent it may hold the video: the attempt stays
        // the same (and keeps its session) until it can tell, instead of a fresh one sending a second copy.
        if (earlier.sending)
            throw AdapterException(
                m_context.outcomeUnknownError(found.error->raw.value_or(found.error->message), true));
        // No transfer began in this session, so nothing is lost with it, and the error can be
        // reported as it is.
        co_await forget();
        throw AdapterException(*found.error);
    }
    transfer = Transfer { .session = earlier.session, .offset = found.offset, .resumed = true };
    // The config already holds this record, so only the copy in memory is set. `sendBytes` reads
    // its `sending` flag before the first transfer.
    m_record = earlier;
    m_context.confirmedBytes(found.offset, earlier.total);
    co_return std::nullopt;
}

// Makes up to `m_retries` + 1 rounds: with 3 retries, one transfer at once and three more, each
// after a wait and a probe. A round whose probe fails in a retryable way is used up without
// sending a byte.
QCoro::Task<Json> YouTubeResumableUpload::sendBytes(Transfer transfer, QString path, qint64 total, QString mimeType)
{
    const QUrl session = transfer.session;
    qint64 offset = transfer.offset;
    std::optional<PublishError> last;
    // True while a transfer broke off after bytes may have arrived and the server has not answered
    // since. A probe that gives an offset, or any answer that leads to another round, clears it; a
    // failed probe leaves it as it was.
    bool mayHaveReached = false;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (attempt >= 1) {
            std::exception_ptr stopped;
            Probe found;
            try {
                co_await m_context.wait(m_retryDelay, m_delay);
                m_context.uploadingAll(
                    QStringLiteral("Resuming YouTube upload (attempt %1)").arg(QString::number(attempt + 1)));
                found = co_await probe(session, total);
            } catch (...) {
                stopped = std::current_exception();
            }
            if (stopped) {
                // A cancellation during the wait or the probe does not undo the transfer before
                // it, so one that may have arrived is reported as unconfirmed.
                if (isCancellation(stopped) && mayHaveReached)
                    throw AdapterException(m_context.cancelledUnconfirmedError());
                std::rethrow_exception(stopped);
            }
            // The transfer before had arrived whole and only its answer was lost, so this is the
            // finished video.
            if (found.result)
                co_return *found.result;
            if (found.error) {
                // An expired session is marked retryable because publishing again can help. Asking
                // the same session again cannot, hence the second test.
                if (found.error->retryable && !found.sessionGone) {
                    last = found.error;
                    continue;
                }
                // A gone session after bytes that may have arrived whole: the video may exist.
                if (found.sessionGone && mayHaveReached)
                    throw AdapterException(
                        m_context.outcomeUnknownError(last ? last->raw.value_or(QString()) : QString(), true));
                throw AdapterException(*found.error);
            }
            if (m_context.openSlot())
                m_context.confirmedBytes(found.offset, total);
            // The server's own count replaces the local one, since a broken transfer does not tell
            // how much of it was stored.
            offset = found.offset;
            mayHaveReached = false;
        }

        // With 10485760 bytes in all and 4194304 stored, this reads "Uploading the remaining 6.0
        // MB to YouTube".
        m_context.uploadingAll(offset == 0
                ? QString(QStringLiteral("Uploading video to YouTube (") + megabytes(total) + u')')
                : QString(QStringLiteral("Uploading the remaining ") + megabytes(total - offset)
                    + QStringLiteral(" to YouTube")));
        // The flag must be stored before bytes leave. If the process ended during the transfer
        // with the record still at false, a later try could take a gone session for an unused one.
        // `keep` updates `m_record`, so this runs once per session.
        if (m_record && !m_record->sending) {
            YouTubeUploadRecord record = *m_record;
            record.sending = true;
            co_await keep(record);
        }
        std::exception_ptr failed;
        PelmoraResponse response;
        try {
            response = co_await m_api.sendFrom(session, path, offset, total, mimeType);
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed) {
            if (isCancellation(failed)) {
                if (deliveredNothing(failed))
                    std::rethrow_exception(failed);
                throw AdapterException(m_context.cancelledUnconfirmedError());
            }
            if (!isTransportError(failed))
                std::rethrow_exception(failed);
            m_context.log().warn(QStringLiteral("YouTube upload interrupted: ") + errorText(failed));
            last = interrupted(failed);
            // Only a failure that surely came before the server was reached, such as a refused
            // connection, leaves no doubt about the video.
            mayHaveReached = !neverReachedServer(failed);
            continue;
        }
        // Inside this switch `continue` starts the next round of the loop, while `break` only
        // leaves the switch for the error mapping below.
        switch (meaningOf(response.statusCode)) {
        case SessionAnswer::complete:
            co_return response.jsonMap();
        case SessionAnswer::incomplete:
            last = PublishError::of(K::network, QStringLiteral("YouTube upload incomplete"), true);
            mayHaveReached = false;
            continue;
        case SessionAnswer::gone:
            throw AdapterException(youtubeSessionExpired(response));
        case SessionAnswer::other:
            break;
        }
        PublishError refused = mapYouTubeError(response, QStringLiteral("YouTube video upload"), m_context.clock()());
        if (!refused.retryable)
            throw AdapterException(refused);
        last = std::move(refused);
        mayHaveReached = false;
    }
    // Reached when the rounds are used up. With 0 retries, a single transfer that broke off midway
    // ends here as an unknown outcome, because no probe follows it.
    if (mayHaveReached)
        throw AdapterException(m_context.outcomeUnknownError(last ? last->raw.value_or(QString()) : QString(), true));
    // Every round that goes on sets `last`, so the fallback applies only when no round ran, which
    // takes a negative `m_retries`.
    throw AdapterException(last.value_or(PublishError::of(K::network, QStringLiteral("YouTube upload failed"), true)));
}

// Gives a transport failure back as a retryable `error` instead of throwing, so that callers can
// weigh it against what was sent before. Other exceptions pass through.
QCoro::Task<YouTubeResumableUpload::Probe> YouTubeResumableUpload::probe(QUrl session, qint64 total)
{
    std::exception_ptr failed;
    PelmoraResponse response;
    try {
        response = co_await m_api.probe(session, total);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        if (!isTransportError(failed))
            std::rethrow_exception(failed);
        co_return Probe { .error = PublishError::of(K::network,
                              QStringLiteral("YouTube upload status check failed (") + transportMessage(failed) + u')',
                              true, transportDetails(failed)) };
    }
    switch (meaningOf(response.statusCode)) {
    case SessionAnswer::complete:
        co_return Probe { .result = response.jsonMap() };
    case SessionAnswer::incomplete: {
        const qint64 offset = parseUploadedOffset(header(response, QStringLiteral("range")));
        // An offset beyond the end would make the remaining length negative, and asking again
        // would not settle it, so the error is not retryable.
        if (offset > total)
            co_return Probe { .error = PublishError::of(K::platform,
                                  QStringLiteral("YouTube reported more of the upload than the video holds"), false,
                                  header(response, QStringLiteral("range"))) };
        co_return Probe { .offset = offset };
    }
    case SessionAnswer::gone:
        co_return Probe { .error = youtubeSessionExpired(response), .sessionGone = true };
    case SessionAnswer::other:
        break;
    }
    co_return Probe { .error = mapYouTubeError(response, QStringLiteral("YouTube video upload"), m_context.clock()()) };
}

QCoro::Task<void> YouTubeResumableUpload::forget()
{
    const std::optional<YouTubeUploadRecord> none;
    co_await keep(none);
}

// Replaces the record in memory and in the config; none clears it.
QCoro::Task<void> YouTubeResumableUpload::keep(std::optional<YouTubeUploadRecord> record)
{
    m_record = record;
    const auto& attempt = m_context.attempt();
    // Without an attempt there is no key to store under. `m_record` is set already, so the
    // `sending` check still works within this run.
    if (!attempt)
        co_return;
    Json change = Json::object();
    // No record is written as null under the key, so the change still names the entry it is about.
    // It holds this one key only.
    change[toStd(YouTubeUploadRecord::configKey(*attempt))] = record ? record->toJson() : Json();
    co_await m_context.updateAccountConfig(std::move(change));
}

} // namespace pelmora
