/*
 * Keeps one decoded copy of each watched photo, counted by its watchers. `watch` adds an entry and
 * starts a coroutine that reads, decodes and stores the outcome, then signals `arrived`;
 * destroying the last watch removes the entry. The owner or the entry may vanish while a read is
 * suspended, so the coroutine checks both before it writes.
 */
#include "widgets/card_background_images.h"

#include "media/photo_decoding.h"
#include "platform/app_storage.h"
#include "util/exceptions.h"
#include "util/logger.h"

#include <exception>
#include <utility>

namespace pelmora {

CardBackgroundImages::Watch::Watch(QPointer<CardBackgroundImages> images, QString path)
    : m_images(std::move(images))
    , m_path(std::move(path))
{ }

CardBackgroundImages::Watch::~Watch()
{
    // The guarded pointer lets a watch outlive the image store; then there is nothing left to
    // release.
    if (m_images)
        m_images->release(m_path);
}

CardBackgroundImages::CardBackgroundImages(CardBackgroundReader reader, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{ }

CardBackgroundImages::~CardBackgroundImages() = default;

std::shared_ptr<CardBackgroundImages::Watch> CardBackgroundImages::watch(
    const QString& path, std::shared_ptr<AppStorage> storage)
{
    std::shared_ptr<Watch> held(new Watch(QPointer<CardBackgroundImages>(this), path));
    const auto found = m_entries.find(path);
    if (found != m_entries.end()) {
        ++found->watchers;
        return held;
    }
    Entry entry;
    entry.watchers = 1;
    entry.generation = ++m_generations;
    // The entry must be in the table before the read starts, because `load` finds it by path to
    // store its result, and may run to its end before returning here.
    m_entries.insert(path, entry);
    // Dropping the task object does not stop the read: QCoro starts the coroutine at once and lets
    // it run on by itself.
    auto loading = load(path, entry.generation, std::move(storage));
    return held;
}

void CardBackgroundImages::release(const QString& path)
{
    const auto found = m_entries.find(path);
    if (found == m_entries.end())
        return;
    if (--found->watchers <= 0)
        m_entries.erase(found);
}

CardBackgroundImageState CardBackgroundImages::stateOf(const QString& path) const
{
    const auto found = m_entries.constFind(path);
    return found == m_entries.constEnd() ? CardBackgroundImageState::loading : found->state;
}

std::optional<PhotoPixels> CardBackgroundImages::imageOf(const QString& path) const
{
    const auto found = m_entries.constFind(path);
    if (found == m_entries.constEnd() || found->state != CardBackgroundImageState::ready)
        return std::nullopt;
    return found->image;
}

QCoro::Task<void> CardBackgroundImages::load(QString path, int generation, std::shared_ptr<AppStorage> storage)
{
    // Taken before the first suspension; after each co_await, members may be touched only once
    // this has been found non-null.
    const QPointer<CardBackgroundImages> self(this);
    std::optional<PhotoPixels> image;
    bool failed = false;
    try {
        ++m_reads;
        QByteArray bytes;
        if (m_reader) {
            auto reading = m_reader(storage, path);
            bytes = co_await std::move(reading);
        } else {
            if (!storage)
                throw PelmoraException(QStringLiteral("no media folder to read the photo from"));
            auto reading = storage->readMedia(path);
            bytes = co_await std::move(reading);
        }
        if (!self)
            co_return;
        auto decoding = decodePhotoPixels(std::move(bytes), cardBackgroundImageSide);
        image = co_await std::move(decoding);
    } catch (const std::exception&) {
        Logger(QStringLiteral("cards"))
            .warn(QStringLiteral("Could not read the card's background photo"), std::current_exception());
        failed = true;
    }
    if (!self)
        co_return;
    // If a path is let go of and watched again during a read, its entry carries a newer
    // generation, say 2, and the result of read 1 is dropped. The lookup is done here because an
    // iterator kept across a suspension could be stale.
    const auto found = self->m_entries.find(path);
    // Let go of meanwhile, or held anew by a later watch whose own read counts.
    if (found == self->m_entries.end() || found->generation != generation)
        co_return;
    found->state = failed ? CardBackgroundImageState::failed
        : image           ? CardBackgroundImageState::ready
                          : CardBackgroundImageState::undecodable;
    found->image = std::move(image);
    // Emitted last, so that handlers asking for the state or image already see the outcome.
    Q_EMIT self->arrived(path);
}

std::optional<TextCardBackdrop> previewBackdrop(CardBackgroundImages& images,
    const std::optional<TextCardBackground>& background, std::shared_ptr<AppStorage> storage,
    std::shared_ptr<CardBackgroundImages::Watch>& watch)
{
    if (!background || !background->photo || background->photo->path.isEmpty()) {
        watch.reset();
        return std::nullopt;
    }
    const QString& path = background->photo->path;
    // Keeping the watch while the path is unchanged avoids a new read on each preview update. On a
    // change the new watch is taken before the assignment drops the old one.
    if (!watch || watch->path() != path)
        watch = images.watch(path, std::move(storage));
    std::optional<PhotoPixels> image = images.imageOf(path);
    if (!image)
        return std::nullopt;
    return TextCardBackdrop { std::move(*image), *background };
}

} // namespace pelmora

#include "moc_card_background_images.cpp"
