#include "http/transport.h"

#include <QFileDevice>

namespace pelmora {

AnswerTooLarge::AnswerTooLarge(const QUrl& url, qint64 limit, std::optional<qint64> declared)
    : PelmoraException(u"The answer from " + url.host() + u" is larger than " + QString::number(limit)
        + u" bytes, more than this request accepts.")
    , m_limit(limit)
    , m_declared(declared)
{ }

void ExchangeState::setHead(TransportHead head)
{
    if (m_headReady.isCompleted())
        return;
    m_head = std::move(head);
    m_headReady.complete();
}

void ExchangeState::setBody(QByteArray body)
{
    if (m_bodyReady.isCompleted())
        return;
    m_body = std::move(body);
    m_headReady.complete();
    m_bodyReady.complete();
}

void ExchangeState::fail(std::exception_ptr error)
{
    if (m_bodyReady.isCompleted())
        return;
    m_error = std::move(error);
    m_headReady.complete();
    m_bodyReady.complete();
}

QCoro::Task<TransportHead> ExchangeState::head(std::shared_ptr<void> keepAlive)
{
    co_await m_headReady.wait();
    // An error after the head arrived belongs to the body's wait.
    if (m_error && m_head.status == 0)
        std::rethrow_exception(m_error);
    (void)keepAlive;
    co_return TransportHead(m_head); // a copy: QCoro moves from a plain lvalue it is handed
}

QCoro::Task<QByteArray> ExchangeState::body(std::shared_ptr<void> keepAlive)
{
    co_await m_bodyReady.wait();
    if (m_error)
        std::rethrow_exception(m_error);
    (void)keepAlive;
    co_return QByteArray(m_body);
}

namespace {

bool toSink(const TransportRequest& request, int status)
{
    return request.answerSink && status >= 200 && status <= 299;
}

std::exception_ptr notWritten(const TransportRequest& request, const QString& error)
{
    return std::make_exception_ptr(AnswerWriteFailed(
        u"The answer from " + request.url.host() + u" could not be written to its file: " + error + u'.'));
}

} // namespace

bool AnswerIntake::carriesNoBody(const QByteArray& method, int status)
{
    return method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::exception_ptr AnswerIntake::refusedByLength(
    const TransportRequest& request, int status, std::optional<qint64> declaredLength)
{
    if (!request.answerLimit || !declaredLength || carriesNoBody(request.method, status)
        || *declaredLength <= *request.answerLimit)
        return nullptr;
    return std::make_exception_ptr(AnswerTooLarge(request.url, *request.answerLimit, *declaredLength));
}

void AnswerIntake::reset()
{
    m_received.clear();
    m_receivedBytes = 0;
}

std::exception_ptr AnswerIntake::take(const TransportRequest& request, const QByteArray& piece, int status)
{
    if (piece.isEmpty())
        return nullptr;
    m_receivedBytes += piece.size();
    if (request.answerLimit && m_receivedBytes > *request.answerLimit)
        return std::make_exception_ptr(AnswerTooLarge(request.url, *request.answerLimit));
    if (request.answerReceived)
        request.answerReceived(piece.size());
    if (!toSink(request, status)) {
        m_received += piece;
        return nullptr;
    }
    if (request.answerSink->write(piece) != piece.size())
        return notWritten(request, request.answerSink->errorString());
    return nullptr;
}

std::exception_ptr AnswerIntake::finish(const TransportRequest& request, int status)
{
    if (!toSink(request, status) || request.answerSink->isSequential())
        return nullptr;
    auto* file = qobject_cast<QFileDevice*>(request.answerSink.get());
    if (file && !file->flush())
        return notWritten(request, file->errorString());
    return nullptr;
}

} // namespace pelmora
