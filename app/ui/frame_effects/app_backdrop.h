#pragma once

#include "backdrop_picture.h"
#include "legibility.h"

#include "util/delay.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <functional>
#include <optional>

namespace pelmora {

/// Which picture a preparation is of: equal when blur, device pixel ratio and path are equal.
struct PictureKey {
    double blur = 0;
    double devicePixelRatio = 1;
    QString path;
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

/// The one prepared picture kept for the process, so that a backdrop built again shows it at once.
struct BackdropCacheEntry {
    PictureKey key;
    QSize bucket;
    PreparedBackdrop prepared;
};
std::optional<BackdropCacheEntry>& backdropCache();

/// The person's background picture behind the shell: decoded for the window's size, blurred, covering the
/// window, with a scrim of the page colour just strong enough for the ink colours to read over it. It
/// tells the items inside whether a picture is active and offers them samples of what is shown.
class AppBackdrop : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppBackdropBase)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(double dim READ dim WRITE setDim NOTIFY dimChanged)
    Q_PROPERTY(QColor pageColor READ pageColor WRITE setPageColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor inkColor READ inkColor WRITE setInkColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor inkMutedColor READ inkMutedColor WRITE setInkMutedColor NOTIFY coloursChanged)
    Q_PROPERTY(bool highContrast READ highContrast WRITE setHighContrast NOTIFY coloursChanged)
    Q_PROPERTY(bool active READ active NOTIFY pathChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(double scrimOpacity READ scrimOpacity NOTIFY scrimOpacityChanged)

public:
    using Reader = std::function<QCoro::Task<std::optional<QByteArray>>(QString)>;
    using Preparer = std::function<QCoro::Task<PreparedBackdrop>(QByteArray, QSize, double)>;

    explicit AppBackdrop(QQuickItem* parent = nullptr);
    ~AppBackdrop() override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    double blur() const { return m_blur; }
    void setBlur(double blur);
    double dim() const { return m_dim; }
    void setDim(double dim);
    QColor pageColor() const { return m_page; }
    void setPageColor(const QColor& colour);
    QColor inkColor() const { return m_ink; }
    void setInkColor(const QColor& colour);
    QColor inkMutedColor() const { return m_inkMuted; }
    void setInkMutedColor(const QColor& colour);
    bool highContrast() const { return m_highContrast; }
    void setHighContrast(bool on);

    bool active() const { return !m_path.isEmpty(); }
    bool shown() const { return !m_shownImage.isNull(); }
    double scrimOpacity() const;
    const QImage& shownImage() const { return m_shownImage; }
    /// What the items inside read; none while no picture is shown. The same object while it stays equal.
    std::optional<BackdropSampling> sampling() const;

    /// Whether a picture is active above the item (false without a backdrop).
    static bool activeOf(const QQuickItem* item);
    /// The backdrop above the item, or none (as in dialogs, which live outside it).
    static AppBackdrop* of(const QQuickItem* item);
    /// The sampling of the backdrop above the item, or none.
    static std::optional<BackdropSampling> samplingOf(const QQuickItem* item);

    // Seams for tests: how the picture's bytes are read and prepared, and the 300 ms wait.
    void setReader(Reader reader) { m_reader = std::move(reader); }
    void setPreparer(Preparer preparer) { m_preparer = std::move(preparer); }
    void setDelay(Delay delay) { m_delay = std::move(delay); }

Q_SIGNALS:
    void pathChanged();
    void blurChanged();
    void dimChanged();
    void coloursChanged();
    void shownChanged();
    void scrimOpacityChanged();
    void samplingChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void sync();
    void startPreparing(PictureKey key, QSize bucket);
    QCoro::Task<void> prepare(PictureKey key, QSize bucket, quint64 generation);
    QCoro::Task<void> prepareAfterDebounce(PictureKey key, QSize bucket, quint64 debounce);
    void show(const PreparedBackdrop& prepared, const PictureKey& key, QSize bucket);
    void dropShown();
    void repaintScrim();
    void watchWindow(QQuickWindow* window);

    QString m_path;
    double m_blur = 0;
    double m_dim = 0.4;
    QColor m_page = Qt::white;
    QColor m_ink = Qt::black;
    QColor m_inkMuted = Qt::darkGray;
    bool m_highContrast = false;

    QImage m_shownImage;
    std::shared_ptr<const QByteArray> m_shownSamples;
    int m_shownSampleWidth = 0;
    std::optional<PictureKey> m_shownKey;
    QSize m_shownBucket;
    std::optional<PictureKey> m_preparingKey;
    QSize m_preparingBucket;
    quint64 m_generation = 0;
    quint64 m_debounce = 0;
    bool m_ended = false;

    struct LegibleInputs {
        std::shared_ptr<const QByteArray> samples;
        QColor page, ink, inkMuted;
        double target = 0;
        friend bool operator==(const LegibleInputs&, const LegibleInputs&) = default;
    };
    std::optional<LegibleInputs> m_legibleInputs;
    double m_legible = 0;
    double m_painted = 1;
    std::optional<BackdropSampling> m_sampling;

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_widthWatch, m_heightWatch, m_screenWatch, m_zoomWatch;
    QPointer<QQuickItem> m_zoomScope;
    Reader m_reader;
    Preparer m_preparer;
    Delay m_delay;
};

/// Paints the backdrop's picture, scaled to cover the item and centred. Its own layer: it repaints only
/// when the picture or the size changes.
class BackdropPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::AppBackdrop* backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)

public:
    explicit BackdropPicture(QQuickItem* parent = nullptr);
    AppBackdrop* backdrop() const { return m_backdrop; }
    void setBackdrop(AppBackdrop* backdrop);

Q_SIGNALS:
    void backdropChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QPointer<AppBackdrop> m_backdrop;
    qint64 m_imageKey = 0;
};

} // namespace pelmora
