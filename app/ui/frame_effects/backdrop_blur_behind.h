#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

namespace pelmora {

class AppBackdrop;

/// The backdrop's picture under this item, blurred by `sigma` logical pixels: what the see-through chrome
/// shows behind its tint. The blur runs on a worker thread once per picture, place and sigma, never while
/// painting.
class BackdropBlurBehind : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double sigma READ sigma WRITE setSigma NOTIFY sigmaChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit BackdropBlurBehind(QQuickItem* parent = nullptr);
    ~BackdropBlurBehind() override;

    double sigma() const { return m_sigma; }
    void setSigma(double sigma);
    bool ready() const { return !m_blurred.isNull(); }
    const QImage& blurred() const { return m_blurred; }

    /// The part of a picture that a cover-fitted, centred drawing into `area` shows inside `rect`, in
    /// the picture's pixels.
    static QRectF pictureRectUnder(QSize picture, QSizeF area, const QRectF& rect);

Q_SIGNALS:
    void sigmaChanged();
    void readyChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void findBackdrop();
    void refresh();
    QCoro::Task<void> blurLater(QImage picture, QRectF source, double sigma, quint64 generation);

    double m_sigma = 0;
    QPointer<AppBackdrop> m_backdrop;
    QImage m_blurred;
    quint64 m_generation = 0;
    qint64 m_textureKey = 0;
};

} // namespace pelmora
