#include "http/transport.h"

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

} // namespace pelmora
