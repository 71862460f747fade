#pragma once

// The pictures of a multipart body, each read through the context's reader (which cleans it of its private
// metadata) only when the connection reaches it: one picture's bytes at most are in memory, and nothing is
// written to disk on the way.

#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "model/media_attachment.h"

#include <QByteArray>
#include <QList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace pelmora {

class AdapterContext;
class Completion;
class FedPictureDevice;

/// The pictures of one multipart request, read as the connection takes them. A request's length goes
/// before its body, so `measure` reads every picture once for the length of its cleaned bytes; it reads them
/// last to first and keeps the first, which the body sends before it needs any other. Every attempt takes
/// fresh streams, each a sequential device that reads its picture when the connection first asks for its
/// bytes and lets them go once they are handed over. A picture that reads back at another length than it was
/// measured fails the attempt before its body is whole (so the site makes nothing of it).
class PictureFeed : public std::enable_shared_from_this<PictureFeed> {
public:
    /// Reads each picture through `context.readMedia` for its length. The context must outlive the feed's
    /// sends (`send` waits for a read in flight before it ends).
    static QCoro::Task<std::shared_ptr<PictureFeed>> measure(QList<MediaAttachment> pictures, AdapterContext& context);

    PictureFeed(QList<MediaAttachment> pictures, AdapterContext& context);
    ~PictureFeed();
    PictureFeed(const PictureFeed&) = delete;
    PictureFeed& operator=(const PictureFeed&) = delete;

    qsizetype size() const { return m_pictures.size(); }
    /// The length of picture `index`'s cleaned bytes.
    qint64 length(qsizetype index) const { return m_lengths.at(index); }
    /// Picture `index` as a stream of one attempt.
    HttpBodyStream stream(qsizetype index);

    /// Runs one attempt: `call` sends streams taken for it. Once the call has ended, a read still in flight
    /// is waited for, so that nothing reads through the context after the attempt; a picture that could not
    /// be read again is the attempt's failure, in place of what the connection made of the short body.
    QCoro::Task<PelmoraResponse> send(std::function<QCoro::Task<PelmoraResponse>()> call);

private:
    friend class FedPictureDevice;
    /// Starts reading picture `index` for `device`.
    void read(qsizetype index, FedPictureDevice* device);
    void failWith(std::exception_ptr error);
    QCoro::Task<void> settled();

    QList<MediaAttachment> m_pictures;
    QList<qint64> m_lengths;
    AdapterContext* m_context;
    /// The first picture's bytes from the measuring, for the first attempt.
    QByteArray m_first;
    /// One for each read started during the attempt, completed when it ends.
    QList<std::shared_ptr<Completion>> m_reads;
    std::exception_ptr m_failure;
    /// Reads may start: an attempt is being sent.
    bool m_sending = false;
};

} // namespace pelmora
