/*
 * Turns a picture path, a blur and the window's size into a prepared picture, and works out how
 * opaque the page colour must lie over it for the ink colours to stay legible. Setters and window,
 * screen and zoom signals lead to sync(), which tries the shown picture, a running preparation and
 * the process-wide cache before it starts the coroutine that reads and prepares the file. Showing
 * or dropping a picture ends in repaintScrim(), as do the colour setters. The counters m_debounce
 * and m_generation outdate waits and preparations that a later call has replaced. BackdropPicture
 * then draws the shown image through the scene graph.
 */
#include "app_backdrop.h"

#include "zoom_scope.h"

#include "platform/debug_console.h"
#include "platform/storage_maintenance.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>

namespace pelmora {

// One slot shared by all backdrops: a newly prepared picture replaces the former one, and sync()
// empties it when a backdrop's path is empty.
std::optional<BackdropCacheEntry>& backdropCache()
{
    static std::optional<BackdropCacheEntry> entry;
    return entry;
}

namespace {

PmColor pmColorOf(const QColor& colour)
{
    return PmColor { colour.alphaF(), colour.redF(), colour.greenF(), colour.blueF() };
}

} // namespace

AppBackdrop::AppBackdrop(QQuickItem* parent)
    : QQuickItem(parent)
    , m_reader([](QString path) { return readBackgroundImage(std::move(path)); })
    , m_preparer(
          [](QByteArray bytes, QSize bucket, double blur) { return prepareBackdrop(std::move(bytes), bucket, blur); })
    , m_delay(defaultDelay())
{ }

AppBackdrop::~AppBackdrop()
{
    // The QPointer held by the coroutines turns null only in the QObject destructor, which runs
    // after this body; the flag and the raised counters stop a coroutine that resumes before then.
    m_ended = true;
    ++m_debounce;
    ++m_generation;
}

void AppBackdrop::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
    repaintScrim();
    // QML assigns the initial properties one by one; waiting for completion means one preparation
    // with the final values instead of one per property.
    if (isComponentComplete())
        sync();
}

void AppBackdrop::setBlur(double blur)
{
    if (blur == m_blur)
        return;
    m_blur = blur;
    Q_EMIT blurChanged();
    if (isComponentComplete())
        sync();
}

void AppBackdrop::setDim(double dim)
{
    if (dim == m_dim)
        return;
    m_dim = dim;
    Q_EMIT dimChanged();
    // The dim is not part of PictureKey, so the prepared picture stays and only the scrim is
    // worked out again.
    repaintScrim();
}

void AppBackdrop::setPageColor(const QColor& colour)
{
    if (colour == m_page)
        return;
    m_page = colour;
    Q_EMIT coloursChanged();
    repaintScrim();
}

void AppBackdrop::setInkColor(const QColor& colour)
{
    if (colour == m_ink)
        return;
    m_ink = colour;
    Q_EMIT coloursChanged();
    repaintScrim();
}

void AppBackdrop::setInkMutedColor(const QColor& colour)
{
    if (colour == m_inkMuted)
        return;
    m_inkMuted = colour;
    Q_EMIT coloursChanged();
    repaintScrim();
}

void AppBackdrop::setHighContrast(bool on)
{
    if (on == m_highContrast)
        return;
    m_highContrast = on;
    Q_EMIT coloursChanged();
    repaintScrim();
}

double AppBackdrop::scrimOpacity() const
{
    return m_painted;
}

std::optional<BackdropSampling> AppBackdrop::sampling() const
{
    return m_sampling;
}

void AppBackdrop::repaintScrim()
{
    double painted = 1;
    if (m_shownSamples && !m_shownSamples->isEmpty()) {
        const LegibleInputs inputs { m_shownSamples, m_page, m_ink, m_inkMuted, m_highContrast ? 7.0 : 4.5 };
        // The samples are compared by pointer, not byte by byte, so the check is cheap and a new
        // buffer counts as a change. A mere change of dim reuses m_legible.
        if (m_legibleInputs != inputs) {
            const std::array<PmColor, 2> texts { pmColorOf(m_ink), pmColorOf(m_inkMuted) };
            m_legible = legibleScrimOpacity(*m_shownSamples, pmColorOf(m_page), texts, inputs.target);
            m_legibleInputs = inputs;
        }
        painted = std::max(m_dim, m_legible);
    }
    if (painted != m_painted) {
        m_painted = painted;
        Q_EMIT scrimOpacityChanged();
    }
    // Built after m_painted is settled, because the sampling carries the opacity to the items
    // inside.
    std::optional<BackdropSampling> next;
    if (!m_shownImage.isNull() && m_shownSamples)
        next = BackdropSampling { m_shownSamples, m_shownSampleWidth, pmColorOf(m_page), m_painted };
    if (next != m_sampling) {
        m_sampling = next;
        Q_EMIT samplingChanged();
    }
}

void AppBackdrop::componentComplete()
{
    QQuickItem::componentComplete();
    // The window has to be known first: sync() returns early while m_window is null.
    watchWindow(window());
    sync();
}

void AppBackdrop::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // For a scene change the new window comes in the change data and is null when the item leaves
    // its window.
    if (change == ItemSceneChange && isComponentComplete()) {
        watchWindow(value.window);
        sync();
    } else if (change == ItemParentHasChanged && isComponentComplete()) {
        // A new parent in the same window can still mean another ZoomScope, since that is looked
        // up among the ancestors.
        watchWindow(window());
        sync();
    }
}

void AppBackdrop::watchWindow(QQuickWindow* window)
{
    // The zoom is part of the picture's key (it multiplies the device pixel ratio).
    ZoomScope* scope = nullptr;
    for (QQuickItem* at = parentItem(); at && !scope; at = at->parentItem())
        scope = qobject_cast<ZoomScope*>(at);
    // Handled before the window comparison below, which returns early when the window is the same
    // although the scope may have changed.
    if (scope != m_zoomScope) {
        disconnect(m_zoomWatch);
        m_zoomScope = scope;
        if (scope)
            m_zoomWatch = connect(scope, &ZoomScope::zoomChanged, this, &AppBackdrop::sync);
    }
    if (window == m_window)
        return;
    disconnect(m_widthWatch);
    disconnect(m_heightWatch);
    disconnect(m_screenWatch);
    m_window = window;
    if (!window)
        return;
    m_widthWatch = connect(window, &QWindow::widthChanged, this, &AppBackdrop::sync);
    m_heightWatch = connect(window, &QWindow::heightChanged, this, &AppBackdrop::sync);
    m_screenWatch = connect(window, &QWindow::screenChanged, this, &AppBackdrop::sync);
}

// Safe to call repeatedly with unchanged inputs: the key and bucket checks below return before any
// work is started.
void AppBackdrop::sync()
{
    if (m_path.isEmpty()) {
        // Raising both counters makes a pending wait or a running preparation drop its result, so
        // the removed picture cannot come back.
        ++m_debounce;
        ++m_generation;
        m_preparingKey.reset();
        dropShown();
        backdropCache().reset();
        return;
    }
    if (!m_window)
        return;
    const double windowRatio = m_window->devicePixelRatio();
    const QSize physical(static_cast<int>(std::lround(m_window->width() * windowRatio)),
        static_cast<int>(std::lround(m_window->height() * windowRatio)));
    if (physical.width() <= 0 || physical.height() <= 0)
        return;
    // The size is rounded up in steps, so small resizes keep the same bucket. A window of 1200 by
    // 800 logical pixels at ratio 1.5 is 1800 by 1200 physical, which gives 2048 by 1280. The zoom
    // is left out here, as it does not change the window's own pixels.
    const QSize bucket = backdropBucketOf(physical);
    // The zoom multiplies the layout's device pixel ratio, so a blur in logical pixels grows with it.
    const PictureKey key { m_blur, windowRatio * ZoomScope::of(this), m_path };
    if (m_shownKey == key && bucketCovers(m_shownBucket, bucket))
        return;
    // The same picture is already on its way, so it is left to finish; starting again would
    // outdate it.
    if (m_preparingKey == key && bucketCovers(m_preparingBucket, bucket))
        return;
    const std::optional<BackdropCacheEntry>& cached = backdropCache();
    if (cached && cached->key == key && bucketCovers(cached->bucket, bucket)) {
        ++m_debounce;
        ++m_generation;
        m_preparingKey.reset();
        // show() takes references and emits signals, and a handler that leads back to sync() could
        // reset the cache. The copy keeps the references valid.
        const BackdropCacheEntry entry = *cached;
        show(entry.prepared, entry.key, entry.bucket);
        return;
    }
    ++m_debounce;
    // The same key with a bucket that is too small means the window has grown: the current picture
    // stays while resizing settles. A different blur, ratio or path starts at once.
    if (m_shownKey == key)
        prepareAfterDebounce(key, bucket, m_debounce);
    else
        startPreparing(key, bucket);
}

QCoro::Task<void> AppBackdrop::prepareAfterDebounce(PictureKey key, QSize bucket, quint64 debounce)
{
    QPointer<AppBackdrop> self(this);
    // Copied into the coroutine's frame, so the function outlives the item if that is destroyed
    // during the wait.
    Delay delay = m_delay;
    co_await delay(std::chrono::milliseconds(300));
    // The null check must come first, since the other two read members. A differing counter means
    // that a later sync() has taken over.
    if (!self || self->m_ended || self->m_debounce != debounce)
        co_return;
    self->startPreparing(key, bucket);
}

void AppBackdrop::startPreparing(PictureKey key, QSize bucket)
{
    // Earlier preparations are not cancelled; they run to their end and then find that their
    // generation is outdated.
    const quint64 generation = ++m_generation;
    m_preparingKey = key;
    m_preparingBucket = bucket;
    prepare(std::move(key), bucket, generation);
}

QCoro::Task<void> AppBackdrop::prepare(PictureKey key, QSize bucket, quint64 generation)
{
    QPointer<AppBackdrop> self(this);
    Reader reader = m_reader;
    Preparer preparer = m_preparer;
    QString failure;
    std::optional<PreparedBackdrop> prepared;
    // Errors are caught here because startPreparing() does not await the task, so nothing above
    // could handle them.
    try {
        QCoro::Task<std::optional<QByteArray>> reading = reader(key.path);
        std::optional<QByteArray> bytes = co_await reading;
        if (!bytes)
            throw BackdropException(QStringLiteral("The background picture is gone"));
        // The blur is in physical pixels.
        const double physicalBlur = key.blur * key.devicePixelRatio;
        // The ratio in the key already includes the zoom: a blur of 12 at window ratio 1.5 and
        // zoom 2 arrives here as 36.
        QCoro::Task<PreparedBackdrop> preparing = preparer(*bytes, bucket, physicalBlur);
        prepared = co_await preparing;
    } catch (const PelmoraException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!prepared) {
        debugPrint(QStringLiteral("Could not show the background picture: ") + failure);
        // A failure of an outdated preparation is only logged; it must not remove the picture that
        // a newer one has shown.
        if (!self || self->m_ended || self->m_generation != generation)
            co_return;
        // Remember the failed picture as shown (without a picture), so that it is not tried again until
        // the key or the bucket changes.
        self->m_preparingKey.reset();
        self->dropShown();
        // Written after dropShown(), which clears both fields.
        self->m_shownKey = key;
        self->m_shownBucket = bucket;
        co_return;
    }
    // Checked before the cache is written, so an outdated result cannot replace a newer entry.
    if (!self || self->m_ended || self->m_generation != generation)
        co_return;
    backdropCache() = BackdropCacheEntry { key, bucket, *prepared };
    self->m_preparingKey.reset();
    self->show(*prepared, key, bucket);
}

void AppBackdrop::show(const PreparedBackdrop& prepared, const PictureKey& key, QSize bucket)
{
    const bool wasShown = shown();
    m_shownImage = prepared.image;
    m_shownSamples = prepared.samples;
    m_shownSampleWidth = prepared.sampleWidth;
    // Stored before the signal below, so that a handler leading back to sync() finds this picture
    // as the shown one.
    m_shownKey = key;
    m_shownBucket = bucket;
    // Also emitted when one picture replaces another, because BackdropPicture and
    // BackdropBlurBehind redraw on this signal. It stays silent only if there was no picture
    // before and there is none now.
    if (shown() != wasShown || shown())
        Q_EMIT shownChanged();
    repaintScrim();
}

void AppBackdrop::dropShown()
{
    const bool wasShown = shown();
    m_shownImage = QImage();
    m_shownSamples.reset();
    m_shownSampleWidth = 0;
    m_shownKey.reset();
    m_shownBucket = QSize();
    if (wasShown)
        Q_EMIT shownChanged();
    repaintScrim();
}

AppBackdrop* AppBackdrop::of(const QQuickItem* item)
{
    // The search starts at the parent, so a backdrop never finds itself, and the nearest one wins.
    // A null item gives null.
    for (const QQuickItem* at = item ? item->parentItem() : nullptr; at; at = at->parentItem()) {
        if (auto* backdrop = qobject_cast<AppBackdrop*>(const_cast<QQuickItem*>(at)))
            return backdrop;
    }
    return nullptr;
}

bool AppBackdrop::activeOf(const QQuickItem* item)
{
    const AppBackdrop* backdrop = of(item);
    return backdrop && backdrop->active();
}

std::optional<BackdropSampling> AppBackdrop::samplingOf(const QQuickItem* item)
{
    const AppBackdrop* backdrop = of(item);
    return backdrop ? backdrop->sampling() : std::nullopt;
}

BackdropPicture::BackdropPicture(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents, true);
}

void BackdropPicture::setBackdrop(AppBackdrop* backdrop)
{
    if (backdrop == m_backdrop)
        return;
    if (m_backdrop)
        disconnect(m_backdrop, nullptr, this, nullptr);
    m_backdrop = backdrop;
    if (backdrop)
        connect(backdrop, &AppBackdrop::shownChanged, this, &QQuickItem::update);
    Q_EMIT backdropChanged();
    update();
}

void BackdropPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The node is drawn in the item's own coordinates, so a mere move needs no new node data.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Runs while the scene graph synchronises, with the GUI thread blocked, which is why it may read
// the item and the backdrop. The old node comes back in and is reused until there is nothing to
// draw.
QSGNode* BackdropPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    const QImage image = m_backdrop ? m_backdrop->shownImage() : QImage();
    if (image.isNull() || width() <= 0 || height() <= 0 || !window()) {
        delete node;
        // Forgetting the key makes a later node receive its texture even if the same image
        // returns.
        m_imageKey = 0;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when another replaces it or when the node itself goes.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    // A texture is created only for a different image; a resize changes just the rectangles below.
    if (m_imageKey != image.cacheKey()) {
        node->setTexture(window()->createTextureFromImage(image));
        m_imageKey = image.cacheKey();
    }
    // Cover: scale until both sides fill the item, centred; the picture's overflow is cut off.
    const double scale = std::max(width() / image.width(), height() / image.height());
    // An item of 800 by 600 with a picture of 1600 by 900 has scale 0.667, so 1200 by 900 picture
    // pixels are visible and 200 are cut off at the left and right.
    const QSizeF visible(width() / scale, height() / scale);
    node->setSourceRect(
        QRectF(QPointF((image.width() - visible.width()) / 2, (image.height() - visible.height()) / 2), visible));
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace pelmora

#include "moc_app_backdrop.cpp"
