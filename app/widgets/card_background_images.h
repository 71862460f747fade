#pragma once

// The background photos of text cards as the screen shows them: each stored photo read and decoded once, its
// longer side at most `cardBackgroundImageSide`, shared by every card preview that shows it and let go of
// when the last one stops watching it. The previews draw their cards over the decoded photo instead of
// reading and decoding it for every drawing.

#include "media/text_card_render.h"
#include "media/text_card_style.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;

/// The longest side a background photo is decoded at for the screen.
inline constexpr int cardBackgroundImageSide = 720;

/// Reads a stored photo's bytes; throws when it cannot.
using CardBackgroundReader = std::function<QCoro::Task<QByteArray>(std::shared_ptr<AppStorage> storage, QString path)>;

/// Where a watched photo is: being read and decoded, decoded, not a picture, or not readable.
enum class CardBackgroundImageState { loading, ready, undecodable, failed };

class CardBackgroundImages : public QObject {
    Q_OBJECT

public:
    /// Holds one stored photo for its watcher; the photo is let go of once no watch names it.
    class Watch {
    public:
        const QString& path() const { return m_path; }
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class CardBackgroundImages;
        Watch(QPointer<CardBackgroundImages> images, QString path);
        QPointer<CardBackgroundImages> m_images;
        QString m_path;
    };

    /// Without a reader, a photo is read from the storage it is watched with.
    explicit CardBackgroundImages(CardBackgroundReader reader = {}, QObject* parent = nullptr);
    ~CardBackgroundImages() override;

    /// Starts reading the photo at `path` unless it is held already; the photo stays while the watch lives.
    /// Without storage (and without a reader of its own) the photo cannot be read.
    std::shared_ptr<Watch> watch(const QString& path, std::shared_ptr<AppStorage> storage);
    CardBackgroundImageState stateOf(const QString& path) const;
    /// The decoded photo with its mean luminance; none unless it is ready.
    std::optional<PhotoPixels> imageOf(const QString& path) const;
    /// How many photos are held, and how many reads ran: for tests.
    int held() const { return int(m_entries.size()); }
    int reads() const { return m_reads; }

Q_SIGNALS:
    /// The photo at `path` was decoded, or found to be no picture, or could not be read.
    void arrived(const QString& path);

private:
    struct Entry {
        int watchers = 0;
        /// Rises each time the path is held anew, so that a read of an earlier hold changes nothing.
        int generation = 0;
        CardBackgroundImageState state = CardBackgroundImageState::loading;
        std::optional<PhotoPixels> image;
    };
    void release(const QString& path);
    QCoro::Task<void> load(QString path, int generation, std::shared_ptr<AppStorage> storage);

    CardBackgroundReader m_reader;
    QHash<QString, Entry> m_entries;
    int m_generations = 0;
    int m_reads = 0;
};

/// The backdrop a card preview draws its words over: none without a background with a photo, and none while
/// the photo is loading, is no picture or could not be read; else the decoded photo with the background.
/// `watch` is the caller's hold: it is moved to the background's photo (the old one let go of) or dropped.
std::optional<TextCardBackdrop> previewBackdrop(CardBackgroundImages& images,
    const std::optional<TextCardBackground>& background, std::shared_ptr<AppStorage> storage,
    std::shared_ptr<CardBackgroundImages::Watch>& watch);

} // namespace pelmora
