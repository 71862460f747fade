#include "text_card_images.h"

#include "platform/app_storage.h"
#include "util/logger.h"

#include <QCryptographicHash>
#include <QImage>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QTimer>

#include <exception>
#include <utility>

namespace pelmora {

QString cardPictureKey(const CardPreviewRequest& request)
{
    // The words, which may be a long post's, are hashed as they are held rather than written into the
    // identity's text and encoded again; the rest of the identity comes first, then their length.
    CardPreviewRequest rest = request;
    rest.text.clear();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(rest.identity().toUtf8());
    hash.addData(QByteArray(QByteArray::number(request.text.size()) + '\n'));
    hash.addData(QByteArrayView(
        reinterpret_cast<const char*>(request.text.utf16()), request.text.size() * qsizetype(sizeof(QChar))));
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QByteArray> CardPictureCache::use(const QString& key)
{
    const QMutexLocker locked(&m_lock);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key) {
            auto entry = m_entries.takeAt(i);
            m_entries.append(entry);
            return entry.second;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> CardPictureCache::peek(const QString& key) const
{
    const QMutexLocker locked(&m_lock);
    for (const auto& [k, bytes] : m_entries) {
        if (k == key)
            return bytes;
    }
    return std::nullopt;
}

void CardPictureCache::put(const QString& key, QByteArray jpeg)
{
    const QMutexLocker locked(&m_lock);
    m_entries.removeIf([&key](const auto& entry) { return entry.first == key; });
    m_entries.append({ key, std::move(jpeg) });
    while (m_entries.size() > m_capacity)
        m_entries.removeFirst();
}

bool CardPictureCache::contains(const QString& key) const
{
    return peek(key).has_value();
}

QStringList CardPictureCache::keys() const
{
    const QMutexLocker locked(&m_lock);
    QStringList out;
    for (const auto& entry : m_entries)
        out.append(entry.first);
    return out;
}

CardPictureImages::CardPictureImages(std::shared_ptr<CardPictureCache> cache)
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
    , m_cache(std::move(cache))
{ }

QImage CardPictureImages::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const std::optional<QByteArray> bytes = m_cache ? m_cache->peek(id) : std::nullopt;
    QImage image;
    if (bytes)
        image = QImage::fromData(*bytes, "JPEG");
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

TextCardPictures::TextCardPictures(
    CardPictureRenderer renderer, std::shared_ptr<CardBackgroundImages> backgrounds, QObject* parent)
    : QObject(parent)
    , m_renderer(std::move(renderer))
    , m_cache(std::make_shared<CardPictureCache>())
    , m_backgrounds(backgrounds ? std::move(backgrounds) : std::make_shared<CardBackgroundImages>())
{
    connect(m_backgrounds.get(), &CardBackgroundImages::arrived, this, [this] {
        ++m_revision;
        Q_EMIT revisionChanged();
    });
}

TextCardPictures* TextCardPictures::instance()
{
    static TextCardPictures* one
        = new TextCardPictures([](std::shared_ptr<AppStorage> storage, CardPreviewRequest request,
                                   std::optional<TextCardBackdrop> backdrop) -> QCoro::Task<QByteArray> {
              return renderCardPreviewOver(std::move(storage), std::move(request), std::move(backdrop));
          });
    return one;
}

void TextCardPictures::provideFor(QQmlEngine* engine)
{
    const QString name = QLatin1String(CardPictureImages::providerName);
    if (!engine || engine->imageProvider(name))
        return;
    engine->addImageProvider(name, new CardPictureImages(instance()->cache()));
}

TextCardPictures* TextCardPictures::create(QQmlEngine* engine, QJSEngine*)
{
    TextCardPictures* one = instance();
    QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    provideFor(engine);
    return one;
}

QUrl TextCardPictures::addressOf(const QString& key)
{
    return QUrl(QStringLiteral("image://") + QLatin1String(CardPictureImages::providerName) + u'/' + key);
}

bool TextCardPictures::has(const CardPreviewRequest& request) const
{
    return m_cache->contains(cardPictureKey(request));
}

void TextCardPictures::keep(const QString& key, QByteArray jpeg)
{
    m_cache->put(key, std::move(jpeg));
    ++m_revision;
    Q_EMIT revisionChanged();
}

void TextCardPictures::forget(const QString& slot)
{
    m_backdrops.remove(slot);
}

QUrl TextCardPictures::want(const QString& slot, const CardPreviewRequest& request, std::shared_ptr<AppStorage> storage)
{
    CardPreviewRequest drawn = request;
    std::optional<TextCardBackdrop> backdrop;
    if (drawn.background) {
        std::shared_ptr<CardBackgroundImages::Watch>& held = m_backdrops[slot];
        backdrop = previewBackdrop(*m_backgrounds, drawn.background, storage, held);
        if (!backdrop) {
            const CardBackgroundImageState state
                = held ? m_backgrounds->stateOf(held->path()) : CardBackgroundImageState::undecodable;
            if (state == CardBackgroundImageState::loading) {
                // Nothing to draw until the photo is there: the place keeps its last picture.
                m_pending.remove(slot);
                m_order.removeAll(slot);
                const QString last = m_shown.value(slot);
                return !last.isEmpty() && m_cache->contains(last) ? addressOf(last) : QUrl();
            }
            drawn.background.reset();
        }
    } else {
        m_backdrops.remove(slot);
    }
    const QString key = cardPictureKey(drawn);
    if (m_cache->use(key)) {
        m_pending.remove(slot);
        m_order.removeAll(slot);
        m_shown.insert(slot, key);
        return addressOf(key);
    }
    if (!m_pending.contains(slot) || m_pending.value(slot).key != key) {
        m_pending.insert(slot, Wanted { key, drawn, std::move(storage), std::move(backdrop) });
        m_order.removeAll(slot);
        m_order.append(slot);
    }
    if (!m_draining) {
        m_draining = true;
        QTimer::singleShot(0, this, [this] { auto running = drain(); });
    }
    const QString last = m_shown.value(slot);
    return !last.isEmpty() && m_cache->contains(last) ? addressOf(last) : QUrl();
}

QCoro::Task<void> TextCardPictures::drain()
{
    const QPointer<TextCardPictures> self(this);
    while (self && !self->m_order.isEmpty()) {
        const QString slot = self->m_order.takeFirst();
        const Wanted wanted = self->m_pending.take(slot);
        QString failure;
        std::optional<QByteArray> drawn;
        try {
            ++self->m_drawings;
            auto drawing = self->m_renderer(wanted.storage, wanted.request, wanted.backdrop);
            drawn = co_await std::move(drawing);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (drawn && !drawn->isEmpty()) {
            self->m_cache->put(wanted.key, std::move(*drawn));
            self->m_shown.insert(slot, wanted.key);
            self->m_failures.remove(slot);
        } else {
            Logger(QStringLiteral("cards")).warn(QStringLiteral("Could not draw the card preview: ") + failure);
            self->m_failures.insert(slot, failure.isEmpty() ? QStringLiteral("no picture") : failure);
        }
        ++self->m_revision;
        Q_EMIT self->revisionChanged();
    }
    if (self)
        self->m_draining = false;
}

} // namespace pelmora

#include "moc_text_card_images.cpp"
