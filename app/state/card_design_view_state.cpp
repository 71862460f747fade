/*
 * Draws a card preview through the given renderer, one picture at a time, once the request has
 * stopped changing for the settle time; start skips that wait. Three requests carry the state: the
 * latest given, the one wanted after settling and the last one finished. setRequest and settling
 * move the first into the second, and drawNext and done repeat until the third catches up.
 */
#include "state/card_design_view_state.h"

#include <QPointer>
#include <QtDebug>

#include <exception>
#include <utility>

namespace pelmora {

CardDesignViewState::CardDesignViewState(
    Renderer render, Delay delay, std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent)
    , m_render(std::move(render))
    , m_delay(delay ? std::move(delay) : defaultDelay())
    , m_settle(settle)
{ }

CardDesignViewState::~CardDesignViewState()
{
    m_closed = true;
}

void CardDesignViewState::start(CardPreviewRequest request)
{
    m_request = request;
    m_wanted = std::move(request);
    drawNext();
}

void CardDesignViewState::setRequest(CardPreviewRequest request)
{
    if (m_closed)
        return;
    m_request = std::move(request);
    // A request equal to the wanted one leaves a pending settle running: it then finds nothing new to draw.
    if (m_request == m_wanted)
        return;
    // Only the newest wait may act: of two waits holding 1 and 2, the first ends without drawing.
    const int generation = ++m_settleGeneration;
    QCoro::Task<void> task = settling(generation);
    Q_UNUSED(task);
}

void CardDesignViewState::close()
{
    m_closed = true;
    ++m_settleGeneration;
}

QCoro::Task<void> CardDesignViewState::settling(int generation)
{
    const QPointer<CardDesignViewState> self(this);
    co_await m_delay(m_settle);
    if (!self || self->m_closed || generation != self->m_settleGeneration)
        co_return;
    self->m_wanted = self->m_request;
    self->drawNext();
}

void CardDesignViewState::drawNext()
{
    if (m_closed || m_drawing)
        return;
    if (m_drawn && *m_drawn == m_wanted)
        return;
    m_drawing = m_wanted;
    ++m_renders;
    Q_EMIT changed();
    QCoro::Task<void> task = drawing(m_wanted);
    Q_UNUSED(task);
}

QCoro::Task<void> CardDesignViewState::drawing(CardPreviewRequest request)
{
    const QPointer<CardDesignViewState> self(this);
    // A copy keeps the renderer alive if this object is deleted while the coroutine waits.
    const Renderer render = m_render;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await render(request.scaledToFit());
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Could not draw the card preview: %1").arg(QString::fromUtf8(e.what()));
    }
    if (self)
        self->done(request, std::move(bytes));
}

void CardDesignViewState::done(const CardPreviewRequest& request, std::optional<QByteArray> bytes)
{
    if (m_closed)
        return;
    m_drawing.reset();
    if (!(request == m_wanted)) {
        // Overtaken: its picture is never shown, also when it succeeded.
        drawNext();
        // When the wanted request has gone back to the one already drawn, drawNext starts nothing,
        // so the end of the drawing is announced here.
        if (!m_drawing)
            Q_EMIT changed();
        return;
    }
    // A failed drawing also counts as drawn, so drawNext does not repeat the same request; the
    // previous picture stays.
    m_drawn = request;
    QImage decoded;
    if (bytes)
        decoded = QImage::fromData(*bytes);
    m_failed = decoded.isNull();
    if (!m_failed)
        m_picture = std::move(decoded);
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_card_design_view_state.cpp"
