#include "media_hosts/fallback_media_host.h"

#include "util/cancellation.h"

#include <algorithm>
#include <stdexcept>

namespace pelmora {

namespace {

const QString fallbackSuffix = QStringLiteral("@fallback");

bool fits(const MediaHost& host, qint64 size)
{
    return !host.maxBytes() || size <= *host.maxBytes();
}

QString label(const MediaAttachment& a)
{
    if (a.fileName && !a.fileName->isEmpty())
        return *a.fileName;
    return a.isVideo() ? QStringLiteral("the video") : QStringLiteral("the image");
}

// Streams where a file is given, so the pair never reads a large video whole either.
QCoro::Task<HostedMedia> sendTo(MediaHostPtr host, MediaAttachment attachment, QByteArray bytes,
    std::optional<QString> sourceFile, MediaUploadOptions options)
{
    if (sourceFile)
        co_return co_await uploadFileTo(std::move(host), std::move(attachment), *sourceFile, std::move(options));
    co_return co_await host->upload(std::move(attachment), std::move(bytes), std::move(options));
}

HostedMedia marked(HostedMedia hosted)
{
    hosted.hostId += fallbackSuffix;
    return hosted;
}

bool isProgramError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

FallbackMediaHost::FallbackMediaHost(
    MediaHostPtr main, MediaHostPtr fallback, std::function<void(QString)> report, std::optional<Logger> log)
    : m_main(std::move(main))
    , m_fallback(std::move(fallback))
    , m_report(std::move(report))
    , m_log(log.value_or(Logger(QStringLiteral("media-host"))))
{ }

QString FallbackMediaHost::id() const
{
    return m_main->id();
}

QString FallbackMediaHost::name() const
{
    return m_main->name();
}

std::optional<qint64> FallbackMediaHost::maxBytes() const
{
    const auto a = m_main->maxBytes();
    const auto b = m_fallback->maxBytes();
    if (!a || !b)
        return std::nullopt;
    return std::max(*a, *b);
}

void FallbackMediaHost::tell(const QString& sentence) const
{
    m_log.warn(sentence);
    if (m_report)
        m_report(sentence);
}

QCoro::Task<HostedMedia> FallbackMediaHost::upload(
    MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options)
{
    co_return co_await uploadFrom(std::move(attachment), std::move(bytes), std::nullopt, std::move(options));
}

QCoro::Task<HostedMedia> FallbackMediaHost::uploadFile(
    MediaAttachment attachment, QString path, MediaUploadOptions options)
{
    co_return co_await uploadFrom(std::move(attachment), {}, std::move(path), std::move(options));
}

QCoro::Task<HostedMedia> FallbackMediaHost::uploadFrom(
    MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile, MediaUploadOptions options)
{
    const qint64 size = uploadSize(bytes, sourceFile);
    if (!fits(*m_main, size)) {
        HostedMedia stored = co_await sendTo(m_fallback, attachment, bytes, sourceFile, options);
        tell(QStringLiteral("%1 is larger than %2 accepts, so %3 stored it.")
                 .arg(label(attachment), m_main->name(), m_fallback->name()));
        co_return marked(std::move(stored));
    }
    std::exception_ptr failure;
    try {
        co_return co_await sendTo(m_main, attachment, bytes, sourceFile, options);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<MediaHostException> mainError;
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const MediaHostException& e) {
        mainError = e;
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
        mainError = MediaHostException(
            QStringLiteral("%1 couldn't store the file: %2").arg(m_main->name(), exceptionMessage(failure)),
            m_main->id(), std::nullopt, true);
    }
    if (!fits(*m_fallback, size))
        throw *mainError;
    std::exception_ptr second;
    try {
        HostedMedia stored = co_await sendTo(m_fallback, attachment, bytes, sourceFile, options);
        tell(QStringLiteral("%1 failed, so %2 stored %3. %4")
                 .arg(m_main->name(), m_fallback->name(), label(attachment), mainError->message()));
        co_return marked(std::move(stored));
    } catch (...) {
        second = std::current_exception();
    }
    if (isCancellation(second) || isProgramError(second))
        std::rethrow_exception(second);
    QString fallbackMessage;
    bool transient = mainError->transient();
    try {
        std::rethrow_exception(second);
    } catch (const MediaHostException& e) {
        fallbackMessage = e.message();
        transient = transient || e.transient();
    } catch (...) {
        fallbackMessage = exceptionMessage(second);
        transient = true;
    }
    throw MediaHostException(QStringLiteral("Neither media host could store the file. %1 The fallback, %2: %3")
                                 .arg(mainError->message(), m_fallback->name(), fallbackMessage),
        m_main->id(), std::nullopt, transient);
}

QCoro::Task<void> FallbackMediaHost::delete_(HostedMedia hosted)
{
    if (hosted.hostId.endsWith(fallbackSuffix)) {
        hosted.hostId.chop(fallbackSuffix.size());
        co_await m_fallback->delete_(std::move(hosted));
        co_return;
    }
    co_await m_main->delete_(std::move(hosted));
}

QCoro::Task<void> FallbackMediaHost::verify()
{
    co_await m_main->verify();
    co_await m_fallback->verify();
}

QString FallbackMediaHost::verifiedMessage() const
{
    return m_main->verifiedMessage() + QStringLiteral(" Fallback: ") + m_fallback->verifiedMessage();
}

} // namespace pelmora
