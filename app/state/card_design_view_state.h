#pragma once

// What an on-screen card picture shows while its request keeps changing: at most one drawing at a time, a
// changed request drawn only once it stayed unchanged for the settle delay, only the newest wanted request
// drawn (a drawing that was overtaken is thrown away when it ends, never shown) and the last good picture
// kept until a newer one is ready. The drawing itself runs off the main thread (the renderer's workers).

#include "media/card_preview_request.h"
#include "util/delay.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

class CardDesignViewState : public QObject {
    Q_OBJECT

public:
    /// Draws a request as encoded picture bytes; fails when it cannot.
    using Renderer = std::function<QCoro::Task<QByteArray>(CardPreviewRequest)>;

    CardDesignViewState(Renderer render, Delay delay, std::chrono::milliseconds settle, QObject* parent = nullptr);
    ~CardDesignViewState() override;

    /// The view is shown with its first request: drawn at once, without the settle delay.
    void start(CardPreviewRequest request);
    /// The view's request now; a changed one is drawn after the settle delay.
    void setRequest(CardPreviewRequest request);
    /// The view is gone: no timer fires and a drawing still running is ignored when it ends.
    void close();

    const CardPreviewRequest& request() const { return m_request; }
    const std::optional<CardPreviewRequest>& drawing() const { return m_drawing; }
    const std::optional<CardPreviewRequest>& drawn() const { return m_drawn; }
    /// The picture of the last successful drawing of a wanted request; null until the first one.
    const QImage& picture() const { return m_picture; }
    bool isDrawing() const { return m_drawing.has_value(); }
    bool failed() const { return m_failed; }
    /// Renders started, for tests and the benchmark.
    int renders() const { return m_renders; }

Q_SIGNALS:
    /// Something shown changed: the picture, the drawing mark or the failure.
    void changed();

private:
    void drawNext();
    QCoro::Task<void> settling(int generation);
    QCoro::Task<void> drawing(CardPreviewRequest request);
    void done(const CardPreviewRequest& request, std::optional<QByteArray> bytes);

    Renderer m_render;
    Delay m_delay;
    std::chrono::milliseconds m_settle;
    CardPreviewRequest m_request;
    CardPreviewRequest m_wanted;
    std::optional<CardPreviewRequest> m_drawing;
    std::optional<CardPreviewRequest> m_drawn;
    QImage m_picture;
    bool m_failed = false;
    bool m_closed = false;
    int m_settleGeneration = 0;
    int m_renders = 0;
};

} // namespace pelmora
