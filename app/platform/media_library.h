#pragma once

#include "model/audio_tags.h"
#include "model/media_attachment.h"
#include "platform/app_storage.h"
#include "platform/media_file_copy.h"
#include "platform/media_import_errors.h"
#include "util/exceptions.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// How an import of a file runs; every member is optional.
struct MediaFileImport {
    /// Told how many of the file's bytes are stored so far and how many there are; called on a worker
    /// thread, every `progressStep` bytes and once at the end.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    std::int64_t progressStep = 16 * 1024 * 1024;
    /// Once set, the import stops, leaves nothing stored and throws CopyCancelledException.
    std::shared_ptr<const std::atomic_bool> cancelled;
};

/// Turns picked, dropped and pasted files into media attachments stored in the data folder's media
/// folder, and reads, measures and discards stored media.
class MediaLibrary {
public:
    /// What the audio probe recognised in a sound file.
    struct AudioProbe {
        QString mimeType;
        std::optional<QString> codec {};
        std::optional<std::int64_t> durationMs {};
    };
    /// Looks at a sound file's bytes (with its name and the platform's type hint); none when it is no
    /// sound file it knows.
    using AudioProber = std::function<std::optional<AudioProbe>(
        const QByteArray& bytes, const QString& fileName, const std::optional<QString>& mimeHint)>;

    /// What the tag reader found in a sound file.
    struct TagExtraction {
        AudioTags tags;
        std::optional<QByteArray> coverBytes {};
        std::optional<QString> coverMimeType {};

        bool isEmpty() const { return tags.isEmpty() && !coverBytes; }
    };
    /// Reads the tags and cover art of a sound file; runs on a worker thread, so it shares nothing.
    using TagReader = std::function<TagExtraction(const QByteArray& bytes)>;

    /// Whether a stored video can be read; false only when it surely cannot (true when nobody can tell).
    using VideoChecker = std::function<QCoro::Task<bool>(QString path)>;

    /// The sound-file tools are optional: without a prober a sound file is typed by its name and header
    /// and not measured; without a tag reader it gets no tags. Without a video checker every video is taken.
    explicit MediaLibrary(std::shared_ptr<AppStorage> storage, AudioProber probeAudio = {},
        TagReader readAudioTags = {}, VideoChecker checkVideo = {});

    /// The header probe of WAV, AIFF, FLAC, Ogg, MP4 and MP3 files.
    static AudioProber soundFileProber();
    /// The reader of the tags and embedded cover of every common sound container.
    static TagReader soundFileTagReader();

    /// Stores the bytes as a new media file named by a fresh UUID version 7 and describes it. Throws
    /// UnsupportedMediaException, before storing anything, for what is not a picture, video or sound file,
    /// UnreadablePictureException for a picture whose bytes do not decode, and UnreadableVideoException,
    /// leaving nothing stored, for a video the checker cannot read. A picture's type and size
    /// come from its decoded bytes, never from its name.
    QCoro::Task<MediaAttachment> importBytes(
        QByteArray bytes, QString fileName, std::optional<QString> mimeHint = std::nullopt);
    using FileImport = MediaFileImport;
    /// Stores the file at the path as `importBytes` stores its bytes, without reading it whole: a video or
    /// sound file is copied a piece at a time on a worker thread and hashed as it is copied (a picture is
    /// small and read to be decoded). Throws what `importBytes` throws, DiskFullException when the disk
    /// fills up and FileSystemException when the file cannot be read or stored; a failed or cancelled
    /// import leaves nothing in the media folder.
    QCoro::Task<MediaAttachment> importFile(QString path, FileImport control = {});
    /// The writer of copied pieces, for tests that make the disk fail; write(2) by default.
    void setPieceWriter(PieceWriter write) { m_writePiece = std::move(write); }

    /// Stores cover art as "<new UUID v7>.<the type's usual extension, else jpg>" and gives its path.
    QCoro::Task<QString> saveCover(QByteArray bytes, QString mimeType);
    QCoro::Task<QByteArray> read(MediaAttachment attachment);
    /// Deletes the attachment's file when it lies in the media folder.
    QCoro::Task<void> discard(MediaAttachment attachment);
    /// The size of the media folder.
    QCoro::Task<std::int64_t> totalBytes();

    /// A size as a person reads it: "1023 B", "2 KB", "1.0 MB", "1.00 GB".
    static QString formatBytes(std::int64_t bytes);

    /// The file name extensions that send a file through the audio probe.
    static bool isSoundFileExtension(const QString& extension);

private:
    QCoro::Task<std::optional<AudioTags>> readTags(QByteArray bytes);
    QCoro::Task<std::optional<AudioTags>> keepTags(TagExtraction found);
    QCoro::Task<MediaAttachment> importStreamed(
        QString path, QString fileName, std::optional<QString> type, FileImport control);
    /// Removes a stored video the checker says cannot be read, then throws UnreadableVideoException.
    QCoro::Task<void> checkStoredVideo(QString path, QString fileName);

    std::shared_ptr<AppStorage> m_storage;
    AudioProber m_probeAudio;
    TagReader m_readAudioTags;
    VideoChecker m_checkVideo;
    PieceWriter m_writePiece;
};

} // namespace pelmora
