/*
 * Tells what kind of derived file a media attachment is, looks attachments up in a post, and
 * deletes files no longer needed. The kind is read from two marks: the prefix of the fit key for
 * captioned and shrunk copies, the "kind" render parameter for sound renditions. Deletion is
 * either immediate or deferred to a shared collector.
 */
#include "media/renditions.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "util/exceptions.h"

#include <QStringView>

#include <exception>
#include <utility>

namespace pelmora {

namespace {

bool fitKeyStarts(const MediaAttachment& media, QStringView prefix)
{
    return media.extras->derivedFrom && media.extras->fitKey && media.extras->fitKey->startsWith(prefix);
}

} // namespace

// None covers absent parameters, parameters that are not an object, and a "kind" that is missing
// or not a string.
std::optional<QString> renderKindOf(const MediaAttachment& media)
{
    if (!media.extras->renderParameters || !media.extras->renderParameters->is_object())
        return std::nullopt;
    const auto it = media.extras->renderParameters->find("kind");
    if (it == media.extras->renderParameters->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isCaptionedCopy(const MediaAttachment& media)
{
    return fitKeyStarts(media, u"caption|");
}

bool isShrunkCopy(const MediaAttachment& media)
{
    return fitKeyStarts(media, u"shrunk|");
}

// An absent kind equals none of the three names, so it needs no check of its own.
bool isAudioRendition(const MediaAttachment& media)
{
    if (!media.extras->generated || !media.extras->derivedFrom)
        return false;
    const auto kind = renderKindOf(media);
    return kind == QStringLiteral("audioTranscode") || kind == QStringLiteral("audioVideo")
        || kind == QStringLiteral("audioTagged");
}

// The pointer refers into post.media and is valid only while that list is neither changed nor
// destroyed.
const MediaAttachment* mediaById(const Post& post, const QString& id)
{
    for (const auto& m : post.media) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

QStringList ownMediaIdsOf(const Post& post)
{
    QStringList ids;
    for (const auto& m : post.media) {
        if (!m.extras->generated)
            ids << m.id;
    }
    return ids;
}

QCoro::Task<void> UnusedRenditions::discard(std::shared_ptr<AppStorage> storage)
{
    // Emptied before the first suspension, so a file added meanwhile waits for the next call and
    // an overlapping call deletes nothing twice.
    const MediaList media = std::exchange(m_media, {});
    for (const auto& m : media) {
        // Caught per file, so one failed deletion is logged and the rest still go.
        try {
            co_await storage->deleteMedia(m.path);
        } catch (...) {
            debugPrint(QStringLiteral("Could not delete ") + m.fileName.value_or(m.id) + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()));
        }
    }
}

QCoro::Task<void> discardUnused(MediaFolder folder, MediaList media)
{
    // With a collector, nothing is deleted here; the files stay until its discard is called.
    if (folder.unused) {
        for (const auto& m : std::as_const(media))
            folder.unused->add(m);
        co_return;
    }
    UnusedRenditions now;
    for (const auto& m : std::as_const(media))
        now.add(m);
    co_await now.discard(folder.storage);
}

} // namespace pelmora
