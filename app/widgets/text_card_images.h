#pragma once

// The pictures of text cards on the compose screen: "image://textcard/<key>", the key a hash of the card's
// request. A picture is drawn after the change that asked for it, one at a time and only the newest wanted
// for each place on the screen, so typing never waits for a card; the place shows its last picture until
// the new one is there. A card over a background photo is drawn over the photo the background images hold
// for the screen, once it is decoded.

#include "media/card_preview_request.h"
#include "media/text_card_render.h"
#include "widgets/card_background_images.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;

/// The key a request's picture is kept and addressed under: the SHA-1 of its identity, in hex.
QString cardPictureKey(const CardPreviewRequest& request);

/// The newest pictures by key, at most `capacity`: a lookup makes its entry the newest, a new key past the
/// capacity pushes out the oldest. The image provider reads from its own thread.
class CardPictureCache {
public:
    explicit CardPictureCache(int capacity = 16)
        : m_capacity(capacity)
    { }

    /// The picture, made the newest; none when it is not kept.
    std::optional<QByteArray> use(const QString& key);
    /// The picture without changing the order.
    std::optional<QByteArray> peek(const QString& key) const;
    void put(const QString& key, QByteArray jpeg);
    bool contains(const QString& key) const;
    /// The keys, oldest first.
    QStringList keys() const;

private:
    mutable QMutex m_lock;
    QList<std::pair<QString, QByteArray>> m_entries;
    int m_capacity;
};

/// Draws a request into JPEG bytes, over the backdrop when one is given (the request's photo is not read).
using CardPictureRenderer = std::function<QCoro::Task<QByteArray>(
    std::shared_ptr<AppStorage> storage, CardPreviewRequest request, std::optional<TextCardBackdrop> backdrop)>;

/// The provider of "textcard": the kept picture of a key, decoded on the engine's loader thread.
class CardPictureImages final : public QQuickImageProvider {
public:
    static constexpr const char* providerName = "textcard";
    explicit CardPictureImages(std::shared_ptr<CardPictureCache> cache);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<CardPictureCache> m_cache;
};

/// The cards' pictures: asked for by place, drawn later, kept by key. Its first use in an engine gives that
/// engine the "textcard" provider.
class TextCardPictures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Changes whenever a picture arrives.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    /// Without background images of its own it makes some that read from each request's storage.
    explicit TextCardPictures(CardPictureRenderer renderer, std::shared_ptr<CardBackgroundImages> backgrounds = nullptr,
        QObject* parent = nullptr);
    static TextCardPictures* instance();
    static TextCardPictures* create(class QQmlEngine* engine, class QJSEngine*);
    static void provideFor(class QQmlEngine* engine);

    /// The address of the picture of `request` for the place `slot` when it is drawn; else the place's last
    /// picture while the new one is drawn (empty before the first). Never draws in the call: the drawing
    /// starts in a later turn of the event loop, and a newer request for the same place replaces one not
    /// yet started. The place holds the request's background photo: while it is decoded nothing is drawn
    /// (its arrival moves `revision`, so the place asks again); a photo that is no picture or cannot be read
    /// leaves the card without it.
    QUrl want(const QString& slot, const CardPreviewRequest& request, std::shared_ptr<AppStorage> storage);
    /// Whether the request's picture is drawn and kept.
    bool has(const CardPreviewRequest& request) const;
    /// The last drawing failed for the place: its words, else empty.
    QString failureOf(const QString& slot) const { return m_failures.value(slot); }

    int revision() const { return m_revision; }
    const std::shared_ptr<CardPictureCache>& cache() const { return m_cache; }
    CardBackgroundImages& backgrounds() const { return *m_backgrounds; }
    /// Keeps a picture drawn elsewhere under `key` (tells the places through `revision`).
    void keep(const QString& key, QByteArray jpeg);
    /// Where a kept picture is read from.
    static QUrl addressOfKept(const QString& key) { return addressOf(key); }
    /// Lets go of what the place holds: its background photo.
    void forget(const QString& slot);
    /// How many drawings ran: for tests.
    int drawings() const { return m_drawings; }

Q_SIGNALS:
    void revisionChanged();

private:
    struct Wanted {
        QString key;
        CardPreviewRequest request;
        std::shared_ptr<AppStorage> storage;
        std::optional<TextCardBackdrop> backdrop;
    };
    QCoro::Task<void> drain();
    static QUrl addressOf(const QString& key);

    CardPictureRenderer m_renderer;
    std::shared_ptr<CardPictureCache> m_cache;
    std::shared_ptr<CardBackgroundImages> m_backgrounds;
    /// The background photo each place holds.
    QHash<QString, std::shared_ptr<CardBackgroundImages::Watch>> m_backdrops;
    /// Places in the order they asked, with what each wants drawn next.
    QList<QString> m_order;
    QHash<QString, Wanted> m_pending;
    /// The key each place showed last.
    QHash<QString, QString> m_shown;
    QHash<QString, QString> m_failures;
    bool m_draining = false;
    int m_revision = 0;
    int m_drawings = 0;
};

} // namespace pelmora
