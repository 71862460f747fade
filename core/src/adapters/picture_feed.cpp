/*
 * Streams the pictures of a multipart body to the connection one at a time and turns a picture
 * that cannot be read back into the failure of the whole attempt. The feed is measured first; then
 * each attempt runs inside `send`, and the streams taken for it ask the feed for bytes when they
 * are first read with nothing buffered. A detached task reads the picture, hands bytes or a
 * failure to the device if it still exists, and completes an entry in `m_reads`. `send` waits for
 * those entries before it closes the feed to reads and decides which failure counts.
 */
#include "adapters/picture_feed.h"

#include "adapters/adapter_context.h"
#include "model/publish_result.h"
#include "util/completion.h"

#include <QIODevice>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace pelmora {

/// One picture of one attempt: reads it through its feed when the connection first asks for its bytes
/// (none are there yet: the connection waits for readyRead), hands them over as they are taken, and lets them
/// go once all are out.
class FedPictureDevice : public QIODevice {
public:
    FedPictureDevice(std::shared_ptr<PictureFeed> feed, qsizetype index, QByteArray ready)
        : m_feed(std::move(feed))
        , m_index(index)
        , m_length(m_feed->length(index))
        , m_bytes(std::move(ready))
    {
        // Unbuffered, so that QIODevice keeps no second copy of the picture and `m_offset` and
        // `m_given` count what was really taken.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_offset + QIODevice::bytesAvailable(); }
    // Judged by the measured length, not by the buffer: a device still waiting for its picture
    // holds no bytes but is not at its end.
    bool atEnd() const override { return m_given >= m_length; }

    /// The picture's bytes have been read.
    void deliver(QByteArray bytes)
    {
        m_bytes = std::move(bytes);
        m_offset = 0;
        wake();
    }
    /// The picture could not be read: the read that meets it fails, and so does every later one.
    void fail(const QString& reason)
    {
        m_failed = true;
        setErrorString(reason);
        wake();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // For a sequential device -1 means nothing more will come, while 0 means nothing is there
        // yet.
        if (m_failed || m_given >= m_length)
            return -1;
        if (m_offset >= m_bytes.size()) {
            if (!m_asked) {
                // Set before the read starts, so that further empty reads while the picture is on
                // its way do not start a second one.
                m_asked = true;
                // The task runs at once up to its first suspension, so `deliver` or `fail` may be
                // called before `read` returns. The flag keeps `wake` quiet then, as the lines
                // below already use the result.
                m_inRead = true;
                m_feed->read(m_index, this);
                m_inRead = false;
            }
            if (m_failed)
                return -1;
            if (m_offset >= m_bytes.size())
                return 0;
        }
        const qint64 n = std::min(maxSize, qint64(m_bytes.size()) - m_offset);
        std::memcpy(data, m_bytes.constData() + m_offset, static_cast<size_t>(n));
        m_offset += n;
        m_given += n;
        // With a length of 10, reads of 6 and 4 bring `m_given` to 10 and the buffer is freed
        // here; the next read stops at the first check and does not ask for the picture again.
        if (m_given >= m_length) {
            m_bytes = QByteArray();
            m_offset = 0;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    /// Tells the connection, from the event loop, that it may read again (not from inside its own read).
    void wake()
    {
        if (m_inRead)
            return;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT readyRead(); }, Qt::QueuedConnection);
    }

    // Keeps the feed alive as long as a stream of it exists; the feed holds no owning pointer
    // back.
    std::shared_ptr<PictureFeed> m_feed;
    qsizetype m_index;
    qint64 m_length;
    QByteArray m_bytes;
    qint64 m_offset = 0;
    qint64 m_given = 0;
    bool m_asked = false;
    bool m_inRead = false;
    bool m_failed = false;
};

namespace {

QString nameOf(const MediaAttachment& media)
{
    return media.fileName.value_or(media.path);
}

QString reasonOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AdapterException& e) {
        return e.error().message;
    } catch (const PelmoraException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("the picture could not be read");
    }
}

// Nobody awaits this task; the feed's send waits for `done` instead.
QCoro::Task<void> readInto(AdapterContext* context, MediaAttachment media, qint64 length,
    QPointer<FedPictureDevice> device, std::shared_ptr<Completion> done,
    std::function<void(std::exception_ptr)> failWith)
{
    std::exception_ptr error;
    QByteArray bytes;
    try {
        bytes = co_await context->readMedia(media);
    } catch (...) {
        // Everything is caught, since an exception leaving this unawaited task would skip
        // `complete` and leave `settled` waiting forever.
        error = std::current_exception();
    }
    // The request has already announced the measured length. A picture measured at 1000 bytes that
    // now reads as 998 would leave the body short.
    if (!error && bytes.size() != length)
        error = std::make_exception_ptr(AdapterException(PublishError::of(PublishErrorKind::configuration,
            nameOf(media) + QStringLiteral(" changed while the post was being sent. Attach it again and retry."), false,
            QStringLiteral("read as %1 bytes, then as %2").arg(length).arg(bytes.size()))));
    if (error) {
        // Recorded in the feed first and even when the device is gone, so that `send` can report
        // it.
        failWith(error);
        if (device)
            device->fail(reasonOf(error));
    } else if (device) {
        device->deliver(std::move(bytes));
    }
    done->complete();
}

} // namespace

QCoro::Task<std::shared_ptr<PictureFeed>> PictureFeed::measure(QList<MediaAttachment> pictures, AdapterContext& context)
{
    auto feed = std::make_shared<PictureFeed>(pictures, context);
    // Last to first: the first picture's bytes, read last, are the ones the body needs first.
    for (qsizetype i = pictures.size() - 1; i >= 0; --i) {
        QByteArray bytes = co_await context.readMedia(pictures.at(i));
        feed->m_lengths[i] = bytes.size();
        if (i == 0)
            feed->m_first = std::move(bytes);
    }
    co_return feed;
}

PictureFeed::PictureFeed(QList<MediaAttachment> pictures, AdapterContext& context)
    : m_pictures(std::move(pictures))
    , m_lengths(m_pictures.size(), 0)
    , m_context(&context)
{ }

PictureFeed::~PictureFeed() = default;

HttpBodyStream PictureFeed::stream(qsizetype index)
{
    // Only the first stream of picture 0 gets the measured bytes; a retry finds `m_first` empty
    // and reads the picture again.
    QByteArray ready = index == 0 ? std::exchange(m_first, QByteArray()) : QByteArray();
    auto device = std::make_shared<FedPictureDevice>(shared_from_this(), index, std::move(ready));
    return HttpBodyStream { .device = std::move(device), .start = 0, .length = m_lengths.at(index) };
}

void PictureFeed::read(qsizetype index, FedPictureDevice* device)
{
    if (!m_sending) {
        device->fail(QStringLiteral("the post is no longer being sent"));
        return;
    }
    auto done = std::make_shared<Completion>();
    // Listed before the task starts, so that `settled` cannot miss it.
    m_reads.append(done);
    std::weak_ptr<PictureFeed> weak = weak_from_this();
    auto reading = readInto(m_context, m_pictures.at(index), m_lengths.at(index), QPointer<FedPictureDevice>(device),
        done, [weak](std::exception_ptr error) {
            if (auto self = weak.lock())
                self->failWith(std::move(error));
        });
    Q_UNUSED(reading);
}

void PictureFeed::failWith(std::exception_ptr error)
{
    if (!m_failure)
        m_failure = std::move(error);
}

QCoro::Task<void> PictureFeed::settled()
{
    // Tested anew after each wait, so a read started in the meantime is waited for too.
    while (!m_reads.isEmpty()) {
        const std::shared_ptr<Completion> reading = m_reads.takeFirst();
        if (!reading->isCompleted())
            co_await reading->wait();
    }
}

QCoro::Task<PelmoraResponse> PictureFeed::send(std::function<QCoro::Task<PelmoraResponse>()> call)
{
    m_sending = true;
    // A failure of an earlier attempt must not count against this one.
    m_failure = nullptr;
    std::exception_ptr failure;
    std::optional<PelmoraResponse> answer;
    try {
        answer = co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await settled();
    m_sending = false;
    // Comes before the call's own outcome, so even an answer is dropped when a picture failed.
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*answer);
}

} // namespace pelmora
