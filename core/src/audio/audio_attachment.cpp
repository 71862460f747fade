#include "audio/audio_attachment.h"

#include "model/audio_tags.h"

namespace pelmora {

namespace {

constexpr qsizetype maxStemLength = 120;

bool isUnsafeInFileName(QChar c)
{
    return c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c);
}

bool isDotOrSpace(QChar c)
{
    return c == u'.' || c == u' ';
}

} // namespace

std::optional<QString> AudioTagsOfAttachment::audioCaption(const MediaAttachment& attachment)
{
    if (!attachment.extras->audioTags)
        return std::nullopt;
    return attachment.extras->audioTags->artistAndTitle();
}

std::optional<MediaAttachment> AudioTagsOfAttachment::audioCover(const MediaAttachment& attachment)
{
    if (!attachment.extras->audioTags || !attachment.extras->audioTags->hasCover())
        return std::nullopt;
    const AudioTags& tags = *attachment.extras->audioTags;
    MediaAttachment cover;
    cover.id = attachment.id + QStringLiteral("-cover");
    cover.path = *tags.coverPath;
    cover.mimeType = tags.coverMimeType.value_or(QStringLiteral("image/jpeg"));
    cover.sizeBytes = 0;
    cover.fileName = cover.mimeType == u"image/png" ? QStringLiteral("cover.png") : QStringLiteral("cover.jpg");
    return cover;
}

std::optional<QString> AudioTagsOfAttachment::audioTaggedFileName(const MediaAttachment& attachment)
{
    if (!attachment.extras->audioTags || attachment.kind() != MediaKind::audio)
        return std::nullopt;
    const QString artist = attachment.extras->audioTags->artist.value_or(QString()).trimmed();
    const QString title = attachment.extras->audioTags->title.value_or(QString()).trimmed();
    QString name = artist;
    if (!artist.isEmpty() && !title.isEmpty())
        name += QStringLiteral(" - ");
    name += title;

    const QString stem = safeAudioFileStem(name);
    if (stem.isEmpty())
        return std::nullopt;
    const std::optional<QString> type = canonicalAudioMimeType(attachment.mimeType);
    return stem + u'.' + (type ? audioExtensionFor(*type) : QStringLiteral("bin"));
}

QString safeAudioFileStem(const QString& name)
{
    QString stem = name;
    for (QChar& c : stem) {
        if (isUnsafeInFileName(c))
            c = u' ';
    }
    stem = stem.simplified();

    qsizetype begin = 0;
    qsizetype end = stem.size();
    while (begin < end && isDotOrSpace(stem[begin]))
        ++begin;
    while (end > begin && isDotOrSpace(stem[end - 1]))
        --end;
    stem = stem.sliced(begin, end - begin);

    if (stem.size() > maxStemLength) {
        // Never keep half of a surrogate pair: the name would no longer be valid text.
        qsizetype cut = maxStemLength;
        if (stem[cut - 1].isHighSurrogate() && stem[cut].isLowSurrogate())
            --cut;
        stem.truncate(cut);
        while (!stem.isEmpty() && stem.back().isSpace())
            stem.chop(1);
    }
    return stem;
}

} // namespace pelmora
