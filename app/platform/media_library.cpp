/*
 * Turns bytes or files into stored media attachments. `importBytes` settles a type, proves a
 * picture by decoding it, then stores and hashes the bytes, while `importFile` looks at the header
 * first and sends sounds and videos to `importStreamed`, which copies the file and probes the
 * stored copy. Both paths run the audio tools, video check and tag reading through shared helpers
 * and end in `importedAttachment`. Slow work runs on worker or storage threads and is awaited.
 * Refused content ends in an exception, while a failure in tags, covers or the video checker
 * itself is logged and the import goes on.
 */
#include "platform/media_library.h"

#include "audio/audio_probe.h"
#include "audio/audio_tag_reader.h"
#include "platform/debug_console.h"
#include "storage/file_system.h"
#include "storage/storage_worker.h"
#include "util/crypto.h"
#include "util/uuid.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSize>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <utility>
#include <variant>

namespace pelmora {

namespace {

// Shared by `importFile`, which reads just this much before choosing a path, and by the type
// lookups on whole byte arrays, so both judge a file by the same prefix.
constexpr qsizetype headerLength = 64;

// The name's extension in lower case without the dot; empty when it has none.
QString extensionOf(const QString& fileName)
{
    // `suffix` is what follows the last dot, so "Song.Live.MP3" gives "mp3". The lower case
    // matters because `isSoundFileExtension` compares exactly.
    return QFileInfo(fileName).suffix().toLower();
}

// The type the lookup finds from the name and the first bytes; none when it recognises neither.
std::optional<QString> lookUpType(const QString& fileName, const QByteArray& header)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(fileName, header);
    // Qt answers application/octet-stream, its default type, for content it does not know. Turning
    // that into none lets `importBytes` fall back to the hint instead of refusing the file at
    // once.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

// Empty when Qt does not know the type or lists no suffix for it, so each caller needs its own
// fallback, "bin" for imports and "jpg" for covers.
QString usualExtensionFor(const QString& mimeType)
{
    return QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
}

bool isMediaType(const QString& type)
{
    return type.startsWith(u"image/") || type.startsWith(u"video/") || type.startsWith(u"audio/");
}

// What decoding a picture's bytes found: its type and encoded size, or the picture type the bytes were
// recognised as when no decoder reads them.
struct PictureDecoding {
    // While this is false the type and sizes are unset, and `knownType` is the one other field
    // that may carry anything.
    bool decoded = false;
    QString mimeType;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<QString> knownType;
};

// The longer side the check decodes at when the format can scale while decoding (JPEG): the whole stream
// is still read, in a fraction of the memory.
constexpr int checkSide = 256;

// The MIME type of a format Qt's reader named, preferring the type the content is known as.
QString mimeTypeOfFormat(const QByteArray& format, const QByteArray& bytes)
{
    // The sniffed type counts only when Qt lists the reader's format under it, so a misleading
    // sniff cannot overrule the decoder that recognised the bytes.
    const QMimeType sniffed = QMimeDatabase().mimeTypeForData(bytes.left(headerLength));
    if (sniffed.isValid() && QImageReader::imageFormatsForMimeType(sniffed.name().toLatin1()).contains(format))
        return sniffed.name();
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
        if (QImageReader::imageFormatsForMimeType(type).contains(format))
            return QString::fromLatin1(type);
    }
    // The last resort when no supported type lists the format. A format "jpg" would come out as
    // image/jpg, which `importBytes` rewrites to image/jpeg.
    return QStringLiteral("image/") + QString::fromLatin1(format);
}

// Decodes the first frame, the format decided by the bytes alone. Runs on a worker thread.
PictureDecoding decodePicture(const QByteArray& bytes)
{
    PictureDecoding result;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return result;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Both are asked before `read()`, because `format()` can come back empty once the image has
    // been read. `size` also keeps the full dimensions when a scaled size is set below.
    const QSize size = reader.size();
    const QByteArray format = reader.format();
    // A format whose size cannot be told before decoding fails here too, since the attachment's
    // width and height come from this value and the scaling below divides by the longer side.
    if (!reader.canRead() || format.isEmpty() || !size.isValid() || size.isEmpty()) {
        // A picture type no installed decoder reads, rather than a damaged picture of a type one does.
        const QMimeType sniffed = QMimeDatabase().mimeTypeForData(bytes.left(headerLength));
        if (sniffed.isValid() && sniffed.name().startsWith(u"image/")
            && QImageReader::imageFormatsForMimeType(sniffed.name().toLatin1()).isEmpty())
            result.knownType = sniffed.name();
        return result;
    }
    const int longer = std::max(size.width(), size.height());
    // Qt gives the limit in megabytes, and 0 means no limit, hence the `limitBytes > 0` test
    // below. The 64-bit type keeps this product and the pixel count from overflowing an int.
    const std::int64_t limitBytes = std::int64_t(QImageReader::allocationLimit()) * 1024 * 1024;
    const bool scales = reader.supportsOption(QImageIOHandler::ScaledSize);
    if (scales && longer > checkSide) {
        // A picture of 4000 by 3000 is decoded at 256 by 192. For 10000 by 10 the short side works
        // out as 2560 / 10000 = 0, which would be an empty size, so it is raised to 1.
        reader.setScaledSize(QSize(std::max(1, int(std::int64_t(size.width()) * checkSide / longer)),
            std::max(1, int(std::int64_t(size.height()) * checkSide / longer))));
    }
    // A picture too large for the reader's memory limit that cannot be scaled while decoding is judged by
    // its header alone, rather than refused or decoded in full.
    const bool tooLarge = !scales && limitBytes > 0 && std::int64_t(size.width()) * size.height() * 4 > limitBytes;
    // `knownType` stays empty on this return: a decoder exists, so the damage is in the content
    // and the message must not blame the computer.
    if (!tooLarge && reader.read().isNull())
        return result;
    result.decoded = true;
    result.mimeType = mimeTypeOfFormat(format, bytes);
    // The size as the picture is shown: an orientation that turns it a quarter swaps the stored sides.
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    result.width = quarterTurn ? size.height() : size.width();
    result.height = quarterTurn ? size.width() : size.height();
    return result;
}

QString unreadableText(const QString& fileName, const std::optional<QString>& knownType)
{
    // A known type means the picture may be fine but has no decoder here; without one the content
    // itself is blamed.
    if (knownType)
        return QStringLiteral("%1 could not be attached: pictures of type %2 cannot be read on this computer.")
            .arg(fileName, *knownType);
    return QStringLiteral("%1 could not be attached: its contents are not a picture that can be read.").arg(fileName);
}

using TagOutcome = std::variant<MediaLibrary::TagExtraction, std::exception_ptr>;

} // namespace

UnreadablePictureException::UnreadablePictureException(const QString& fileName, const std::optional<QString>& knownType)
    : UnreadableMediaException(unreadableText(fileName, knownType))
{ }

UnreadableVideoException::UnreadableVideoException(const QString& fileName)
    : UnreadableMediaException(
        QStringLiteral("%1 could not be attached: its contents are not a video that can be read.").arg(fileName))
{ }

MediaLibrary::MediaLibrary(
    std::shared_ptr<AppStorage> storage, AudioProber probeAudio, TagReader readAudioTags, VideoChecker checkVideo)
    : m_storage(std::move(storage))
    , m_probeAudio(std::move(probeAudio))
    , m_readAudioTags(std::move(readAudioTags))
    , m_checkVideo(std::move(checkVideo))
{ }

MediaLibrary::AudioProber MediaLibrary::soundFileProber()
{
    return [](const QByteArray& bytes, const QString& fileName,
               const std::optional<QString>& mimeHint) -> std::optional<AudioProbe> {
        // Qualified because `AudioProbe` alone means the struct nested in `MediaLibrary` here, and
        // the result has to be copied from one into the other.
        const std::optional<pelmora::AudioProbe> probe = probeAudio(bytes, fileName, mimeHint);
        if (!probe)
            return std::nullopt;
        return AudioProbe { probe->mime, probe->codec, probe->durationMs };
    };
}

MediaLibrary::TagReader MediaLibrary::soundFileTagReader()
{
    // Captures nothing, so copies of it can be handed to worker threads without sharing state with
    // the library.
    return [](const QByteArray& bytes) {
        AudioTagExtraction found = readAudioTags(bytes);
        return TagExtraction { std::move(found.tags), std::move(found.coverBytes), std::move(found.coverMimeType) };
    };
}

bool MediaLibrary::isSoundFileExtension(const QString& extension)
{
    // The qualification is needed: the bare name would find this member again and recurse without
    // end.
    return pelmora::isSoundFileExtension(extension);
}

bool isSoundFileExtension(const QString& extension)
{
    // The match is exact, so callers pass a lower-case extension without a dot, as `extensionOf`
    // gives it. "MP3" and an empty string are both no sound file.
    static const QStringList extensions { QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
        QStringLiteral("flac"), QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("aifc"),
        QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus") };
    return extensions.contains(extension);
}

namespace {

/// The attachment of a file stored under `path`, with a sound's length, codec and tags.
MediaAttachment importedAttachment(const QString& id, const QString& path, const QString& type, std::int64_t size,
    const QString& fileName, const std::optional<MediaLibrary::AudioProbe>& probe, std::optional<AudioTags> tags)
{
    MediaAttachment attachment;
    attachment.id = id;
    attachment.path = path;
    attachment.mimeType = type;
    attachment.sizeBytes = size;
    attachment.fileName = fileName;
    // Without a probe the tags are dropped along with length and codec, so a sound that could not
    // be recognised is described by type, size and name alone.
    if (probe) {
        attachment.durationMs = probe->durationMs;
        attachment.extras.edit().audioCodec = probe->codec;
        attachment.extras.edit().audioTags = std::move(tags);
    }
    return attachment;
}

} // namespace

// Everything that can refuse a file, except the video check, happens before `saveMedia`, so a
// refusal there leaves nothing to clean up. The type is taken from the probe first, then from name
// and header, then from the hint, and for a picture the decoder has the last word.
QCoro::Task<MediaAttachment> MediaLibrary::importBytes(
    QByteArray bytes, QString fileName, std::optional<QString> mimeHint)
{
    if (mimeHint && mimeHint->trimmed().isEmpty())
        mimeHint.reset(); // an empty hint says nothing
    const QString extension = extensionOf(fileName);
    // Either sign is enough: a file named "voice.bin" with an audio hint is still probed. The
    // prober runs directly on the calling thread here, unlike the picture decoding below.
    const bool soundFile = isSoundFileExtension(extension) || canonicalAudioMimeType(mimeHint).has_value();
    std::optional<AudioProbe> probe;
    if (soundFile && m_probeAudio)
        probe = m_probeAudio(bytes, fileName, mimeHint);

    std::optional<QString> type = probe ? std::optional<QString>(probe->mimeType) : std::nullopt;
    if (!type)
        type = lookUpType(fileName, bytes.left(headerLength));
    // The hint comes last, because the name and bytes are evidence from the file itself while the
    // hint is only what the caller was told.
    if (!type)
        type = mimeHint;
    if (type == QStringLiteral("image/jpg"))
        type = QStringLiteral("image/jpeg");
    // May empty `type` when the audio type has no canonical form, and the next check then refuses
    // the file.
    if (type && type->startsWith(u"audio/"))
        type = canonicalAudioMimeType(type);
    if (!type || !isMediaType(*type))
        throw UnsupportedMediaException(fileName, type);

    std::optional<PictureDecoding> picture;
    if (type->startsWith(u"image/")) {
        // The capture copies the `QByteArray`, which shares its data, so the worker holds its own
        // reference without duplicating the content.
        QFuture<PictureDecoding> decoding = QtConcurrent::run([bytes] { return decodePicture(bytes); });
        picture = co_await decoding;
        if (!picture->decoded)
            throw UnreadablePictureException(fileName, picture->knownType);
        // Replaces the type guessed earlier. JPEG bytes named "photo.png" become image/jpeg, and
        // the extension is corrected to match below.
        type = picture->mimeType == QStringLiteral("image/jpg") ? QStringLiteral("image/jpeg") : picture->mimeType;
    }

    const QString id = uuidV7();
    QString storedExtension = extension;
    // A picture named as another format is stored under its own format's extension.
    if (picture && !QMimeDatabase().mimeTypeForName(*type).suffixes().contains(storedExtension))
        storedExtension.clear();
    if (storedExtension.isEmpty())
        storedExtension = usualExtensionFor(*type);
    // Reached when the name has no usable extension and Qt knows none for the type either. The
    // stored name still gets one.
    if (storedExtension.isEmpty())
        storedExtension = QStringLiteral("bin");
    // Hashed while it is stored: an upload signs the digest before its first byte, and a remembered one
    // spares it reading the whole file first.
    QFuture<QByteArray> hashing = QtConcurrent::run([bytes] { return crypto::sha256(bytes); });
    const QString path = co_await m_storage->saveMedia(id, storedExtension, bytes);
    // Awaited after the save because the digest is remembered under the stored path. When the save
    // throws, no digest is recorded.
    const QByteArray digest = co_await hashing;
    crypto::rememberFileSha256(path, digest);
    // The checker takes a path, not bytes, so a video has to be stored before it can be judged;
    // `checkStoredVideo` removes it again when it fails.
    if (type->startsWith(u"video/"))
        co_await checkStoredVideo(path, fileName);

    std::optional<AudioTags> tags;
    // Tags are read only for a sound the prober recognised, as `importedAttachment` has no use for
    // them otherwise.
    if (probe)
        tags = co_await readTags(bytes);
    MediaAttachment attachment = importedAttachment(id, path, *type, bytes.size(), fileName, probe, std::move(tags));
    if (picture) {
        attachment.width = picture->width;
        attachment.height = picture->height;
    }
    co_return attachment;
}

QCoro::Task<void> MediaLibrary::checkStoredVideo(QString path, QString fileName)
{
    // The compositor reads the stored file; a video it cannot read goes again, as a broken picture never came.
    if (!m_checkVideo)
        co_return;
    // Starts as true so that a checker that throws, and so says nothing about the video, does not
    // cost the user the file. Only a plain false leads to removal.
    bool readable = true;
    try {
        readable = co_await m_checkVideo(path);
    } catch (...) {
        debugPrint(QStringLiteral("Could not check the video ") + fileName + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
    if (readable)
        co_return;
    // A failed delete is logged rather than passed on, so the caller still hears that the video is
    // unreadable, which is the reason the import ended.
    try {
        co_await m_storage->deleteMedia(path);
    } catch (...) {
        debugPrint(QStringLiteral("Could not remove the unreadable video ") + path + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
    throw UnreadableVideoException(fileName);
}

// Reads only the header to choose a path. Sounds and videos go to `importStreamed` along with
// `control`; a picture is read whole and handed to `importBytes`.
QCoro::Task<MediaAttachment> MediaLibrary::importFile(QString path, FileImport control)
{
    const QString fileName = QFileInfo(path).fileName();
    // The path is captured by value because the lambda runs on another thread. An exception thrown
    // there surfaces at the `co_await`.
    auto reading = onStorageThread([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw PelmoraException(
                QStringLiteral("%1 could not be read (%2)").arg(QFileInfo(path).fileName(), file.errorString()));
        return file.read(headerLength);
    });
    const QByteArray header = co_await std::move(reading);
    const QString extension = extensionOf(fileName);
    std::optional<QString> type = lookUpType(fileName, header);
    // An audio type without a canonical form leaves `type` empty. Such a file still counts as
    // sound through a listed extension, and is otherwise refused below.
    if (type && type->startsWith(u"audio/"))
        type = canonicalAudioMimeType(type);
    // The extension alone is enough, even with no type found, because the prober in
    // `importStreamed` may still recognise the content.
    const bool sound = isSoundFileExtension(extension) || (type && type->startsWith(u"audio/"));
    if (sound || (type && type->startsWith(u"video/"))) {
        auto importing = importStreamed(path, fileName, type, std::move(control));
        MediaAttachment attachment = co_await std::move(importing);
        co_return attachment;
    }
    if (!type || !isMediaType(*type))
        throw UnsupportedMediaException(fileName, type);
    // A picture is decoded from its bytes anyway, and is small next to a video.
    auto whole = onStorageThread([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw PelmoraException(
                QStringLiteral("%1 could not be read (%2)").arg(QFileInfo(path).fileName(), file.errorString()));
        return file.readAll();
    });
    QByteArray bytes = co_await std::move(whole);
    auto importing = importBytes(std::move(bytes), fileName);
    MediaAttachment attachment = co_await std::move(importing);
    co_return attachment;
}

namespace {

// What the audio tools read from a stored sound file.
struct SoundReading {
    std::optional<MediaLibrary::AudioProbe> probe;
    // Holds either what was found or the exception the reader threw, so that a failure in the tags
    // does not lose the probe result beside it.
    TagOutcome tags;
};

// Runs the prober and the tag reader over the stored file, mapped rather than read: the pages are the
// file's own, not the process's memory. On a worker thread.
SoundReading readStoredSound(const QString& path, const QString& fileName, const MediaLibrary::AudioProber& prober,
    const MediaLibrary::TagReader& tagReader)
{
    // The empty extraction is the answer when no tags are read; `keepTags` turns it into none.
    SoundReading reading { std::nullopt, MediaLibrary::TagExtraction {} };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileSystemError(ENOENT, path, QStringLiteral("open"));
    const qint64 size = file.size();
    // An empty file cannot be mapped, so mapping is not tried. A null pointer, for that reason or
    // because mapping failed, leads to an ordinary read instead.
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    // `fromRawData` does not copy: the array points into the mapping and is valid only until
    // `unmap`. Whatever the prober and tag reader return must therefore own its data.
    QByteArray bytes
        = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size)) : file.readAll();
    if (prober)
        reading.probe = prober(bytes, fileName, std::nullopt);
    if (reading.probe && tagReader) {
        try {
            reading.tags = tagReader(bytes);
        } catch (...) {
            reading.tags = std::current_exception();
        }
    }
    // Must stay after both tools have run. If the prober throws, this line is skipped and `QFile`
    // drops the mapping when it is destroyed.
    if (mapped)
        file.unmap(mapped);
    return reading;
}

} // namespace

// Copies first and examines the stored copy afterwards, so each refusal after the copy has to
// remove that file. `type` arrives as the guess from name and header and may be empty for a file
// known as sound by its extension.
QCoro::Task<MediaAttachment> MediaLibrary::importStreamed(
    QString path, QString fileName, std::optional<QString> type, FileImport control)
{
    const QString id = uuidV7();
    QString storedExtension = extensionOf(fileName);
    if (storedExtension.isEmpty() && type)
        storedExtension = usualExtensionFor(*type);
    if (storedExtension.isEmpty())
        storedExtension = QStringLiteral("bin");
    const QString stored = newMediaFilePath(m_storage->root(), id, storedExtension);
    MediaCopyOptions options;
    options.progress = std::move(control.progress);
    options.progressStep = control.progressStep;
    options.cancelled = std::move(control.cancelled);
    // Empty unless `setPieceWriter` was called.
    options.write = m_writePiece;
    auto copying = onStorageThread([path, stored, options] { return copyMediaFile(path, stored, options); });
    const MediaCopyResult copied = co_await std::move(copying);
    // The digest was computed during the copy, so the file does not have to be read a second time.
    crypto::rememberFileSha256(stored, copied.sha256);

    const bool soundFile = isSoundFileExtension(extensionOf(fileName)) || (type && type->startsWith(u"audio/"));
    std::optional<AudioProbe> probe;
    std::optional<AudioTags> tags;
    if (soundFile && m_probeAudio) {
        std::optional<SoundReading> reading;
        try {
            // The tools are copied into the lambda, so the storage thread works on its own copies
            // and does not reach into this object.
            auto probing = onStorageThread([stored, fileName, prober = m_probeAudio, tagReader = m_readAudioTags] {
                return readStoredSound(stored, fileName, prober, tagReader);
            });
            reading = co_await std::move(probing);
        } catch (...) {
            // Logged only: `reading` stays empty and the import goes on with the type found from
            // the name and header, without length or tags.
            debugPrint(QStringLiteral("Could not read the sound file ") + fileName + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()));
        }
        if (reading && reading->probe) {
            probe = reading->probe;
            // The probe looked at the content, so its type replaces the guess made from name and
            // header.
            type = probe->mimeType;
            if (const auto* error = std::get_if<std::exception_ptr>(&reading->tags)) {
                debugPrint(QStringLiteral("Could not read the tags of a sound file: ") + exceptionMessage(*error));
            } else {
                auto keeping = keepTags(std::get<TagExtraction>(std::move(reading->tags)));
                tags = co_await std::move(keeping);
            }
        }
    }
    // Needed again although `importFile` already did it, since the probe may just have supplied a
    // new type.
    if (type && type->startsWith(u"audio/"))
        type = canonicalAudioMimeType(type);
    if (!type || !isMediaType(*type)) {
        // Unlike in `importBytes`, the file is already in the media folder here and has to go
        // before the exception leaves.
        co_await m_storage->deleteMedia(stored);
        throw UnsupportedMediaException(fileName, type);
    }
    if (type->startsWith(u"video/"))
        co_await checkStoredVideo(stored, fileName);

    co_return importedAttachment(id, stored, *type, copied.size, fileName, probe, std::move(tags));
}

QCoro::Task<std::optional<AudioTags>> MediaLibrary::readTags(QByteArray bytes)
{
    if (!m_readAudioTags)
        co_return std::nullopt;
    // Caught on the worker: a QFuture would turn the exception into QUnhandledException.
    QFuture<TagOutcome> reading = QtConcurrent::run([reader = m_readAudioTags, bytes]() -> TagOutcome {
        try {
            return reader(bytes);
        } catch (...) {
            return std::current_exception();
        }
    });
    const TagOutcome outcome = co_await reading;
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        debugPrint(QStringLiteral("Could not read the tags of a sound file: ") + exceptionMessage(*error));
        // Missing tags do not fail the import; the sound is attached without them.
        co_return std::nullopt;
    }
    auto keeping = keepTags(std::get<TagExtraction>(outcome));
    std::optional<AudioTags> kept = co_await std::move(keeping);
    co_return kept;
}

// Saves an embedded cover as a media file of its own and returns the tags pointing at it. The tags
// survive whatever happens to the cover.
QCoro::Task<std::optional<AudioTags>> MediaLibrary::keepTags(TagExtraction found)
{
    if (found.isEmpty())
        co_return std::nullopt;
    // A cover needs both parts, as the type decides its extension and is recorded with its path.
    // With one missing, the tags are kept without a cover.
    if (!found.coverBytes || !found.coverMimeType)
        co_return found.tags;
    try {
        const QByteArray coverBytes = *found.coverBytes;
        const QString coverType = *found.coverMimeType;
        const QString coverPath = co_await saveCover(coverBytes, coverType);
        co_return found.tags.withCover(coverPath, found.coverMimeType);
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not keep the cover of a sound file: ") + exceptionMessage(std::current_exception()));
    }
    co_return found.tags;
}

QCoro::Task<QString> MediaLibrary::saveCover(QByteArray bytes, QString mimeType)
{
    QString extension = usualExtensionFor(mimeType);
    if (extension.isEmpty())
        extension = QStringLiteral("jpg");
    const QString id = uuidV7();
    // No coroutine of its own: the storage's task is handed straight to the caller, and a failure
    // shows up when that is awaited, as `keepTags` does inside its try block.
    return m_storage->saveMedia(id, extension, std::move(bytes));
}

QCoro::Task<QByteArray> MediaLibrary::read(MediaAttachment attachment)
{
    return m_storage->readMedia(attachment.path);
}

QCoro::Task<void> MediaLibrary::discard(MediaAttachment attachment)
{
    // Passes on the attachment's own path alone. A sound's cover is stored as a separate file,
    // which this call does not name.
    return m_storage->deleteMedia(attachment.path);
}

QCoro::Task<std::int64_t> MediaLibrary::totalBytes()
{
    return m_storage->mediaBytes();
}

QString MediaLibrary::formatBytes(std::int64_t bytes)
{
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = kib * kib;
    constexpr std::int64_t gib = mib * kib;
    // Rounded to the nearest shown digit in whole numbers, halves up, so no binary fraction leaks in.
    const auto rounded
        = [](std::int64_t n, std::int64_t unit, std::int64_t scale) { return (n * scale + unit / 2) / unit; };
    // The fill character keeps leading zeros of the fraction: 105 at scale 100 gives 1 and 5,
    // shown as "1.05" and not "1.5".
    const auto withDecimals = [](std::int64_t scaled, int decimals, std::int64_t scale) -> QString {
        return QString::number(scaled / scale) + u'.'
            + QStringLiteral("%1").arg(scaled % scale, decimals, 10, QLatin1Char('0'));
    };
    // The unit is chosen from the unrounded count, so 1048575 bytes is still below a megabyte and
    // shows as "1024 KB".
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    // 1536 bytes gives (1536 + 512) / 1024 = 2, shown as "2 KB".
    if (bytes < mib)
        return QString::number(rounded(bytes, kib, 1)) + QStringLiteral(" KB");
    // Scale 10 keeps one decimal: 1500000 bytes gives (15000000 + 524288) / 1048576 = 14, shown as
    // "1.4 MB".
    if (bytes < gib)
        return withDecimals(rounded(bytes, mib, 10), 1, 10) + QStringLiteral(" MB");
    return withDecimals(rounded(bytes, gib, 100), 2, 100) + QStringLiteral(" GB");
}

} // namespace pelmora
