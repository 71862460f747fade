/*
 * Sorts media by MIME type and copies, stores and reads back a single attachment. Both writers go
 * through one template, so the two stored forms hold the same fields, and hasSameFields compares
 * attachments by that written form. The rarer fields sit in a separate extras value, which is
 * changed by building a whole new one and assigning it back.
 */
#include "model/media_attachment.h"

#include "model/field_change.h"
#include "util/shared_text.h"

namespace pelmora {

// Matches exactly and in lower case. The GIF test stands before the fallback, which would call it
// a plain image. Everything unmatched, even an empty text or "application/pdf", comes out as an
// image, so this result does not show that a type is supported.
MediaKind mediaKindOf(const QString& mimeType)
{
    if (mimeType == u"image/gif")
        return MediaKind::gif;
    if (mimeType.startsWith(u"video/"))
        return MediaKind::video;
    if (mimeType.startsWith(u"audio/"))
        return MediaKind::audio;
    return MediaKind::image;
}

QString noun(const MediaAttachment& attachment)
{
    switch (attachment.kind()) {
    case MediaKind::video:
        return QStringLiteral("video");
    case MediaKind::audio:
        return QStringLiteral("sound file");
    case MediaKind::image:
    case MediaKind::gif:
        break;
    }
    return QStringLiteral("image");
}

MediaAttachment MediaAttachment::copyWith(const MediaAttachmentChanges& changes) const
{
    MediaAttachment out = *this;
    changeField(out.altText, changes.altText, changes.clearAltText);
    if (changes.audioTags || changes.clearAudioTags) {
        // Through a copy, so that clearing the tags of a photo leaves it holding nothing apart.
        MediaExtras extras = *out.extras;
        // Tags given with no field set still count as given and are stored as empty tags; only the
        // clear flag leaves none, and it wins over tags given beside it.
        changeField(extras.audioTags, changes.audioTags, changes.clearAudioTags);
        out.extras = std::move(extras);
    }
    return out;
}

namespace {

// Written once for both writers (JsonObjectWriter and StoredObjectWriter).
template<typename W> void writeFields(W& w, const MediaAttachment& m)
{
    w.set("id", m.id).set("path", m.path).set("mimeType", m.mimeType).set("sizeBytes", Json(m.sizeBytes));
    // Only absent values are skipped; a width of 0 is written.
    for (const auto& [key, value] :
        { std::pair { "width", m.width }, { "height", m.height }, { "durationMs", m.durationMs } }) {
        if (value)
            w.set(key, Json(*value));
    }
    w.setIf("altText", m.altText).setIf("fileName", m.fileName);
    const MediaExtras& extras = *m.extras;
    w.setIfTrue("generated", extras.generated);
    w.setIf("derivedFrom", extras.derivedFrom).setIf("fitKey", extras.fitKey);
    if (extras.renderParameters)
        w.set("renderParameters", *extras.renderParameters);
    w.setIf("audioCodec", extras.audioCodec);
    // Tags with no field set are written as an empty object, so reading them back gives empty tags
    // and not none.
    if (extras.audioTags)
        w.set("audioTags", extras.audioTags->toJson());
}

} // namespace

Json MediaAttachment::toJson() const
{
    JsonObjectWriter w(16);
    writeFields(w, *this);
    return w.take();
}

void MediaAttachment::writeStored(StoredObjectWriter& writer) const
{
    writeFields(writer, *this);
}

MediaAttachment MediaAttachment::fromJson(const Json& json, const QString& what)
{
    JsonObjectReader r(json, what);
    MediaAttachment m;
    m.id = r.requiredString("id");
    // From here on errors name the attachment, and the tags below build on this: for the id "a1"
    // theirs speak of the sound tags of the media attachment "a1".
    r.setWhat(QStringLiteral("the media attachment \"%1\"").arg(m.id));
    m.path = r.requiredString("path");
    m.mimeType = sharedText(r.requiredString("mimeType"));
    m.sizeBytes = r.requiredInteger("sizeBytes");
    m.width = r.optionalInteger("width");
    m.height = r.optionalInteger("height");
    m.durationMs = r.optionalInteger("durationMs");
    m.altText = r.optionalString("altText");
    m.fileName = r.optionalString("fileName");
    MediaExtras extras;
    extras.generated = r.boolean("generated");
    extras.derivedFrom = r.optionalString("derivedFrom");
    extras.fitKey = r.optionalString("fitKey");
    extras.audioCodec = r.optionalString("audioCodec");
    if (const Json* parameters = r.optionalObject("renderParameters"))
        extras.renderParameters = *parameters;
    if (const Json* tags = r.optionalObject("audioTags"))
        extras.audioTags = AudioTags::fromJson(*tags, QStringLiteral("the sound tags of %1").arg(r.what()));
    // Assigned once, after all the fields are read, so the box receives a finished value.
    m.extras = std::move(extras);
    return m;
}

// Builds both JSON objects in full, so a field that writeFields does not write is not compared,
// and the cost grows with the tags and render parameters.
bool MediaAttachment::hasSameFields(const MediaAttachment& other) const
{
    return toJson() == other.toJson();
}

namespace {
// For "notes.pdf" without a type the text ends in "(unknown type)".
QString unsupportedText(const QString& fileName, const std::optional<QString>& mimeType)
{
    return fileName + QStringLiteral(" is not an image, video or sound file (")
        + mimeType.value_or(QStringLiteral("unknown type")) + u')';
}
} // namespace

// The base class is initialised before the members, so the message is built while both arguments
// still hold their values; the moves come after it.
UnsupportedMediaException::UnsupportedMediaException(QString fileName, std::optional<QString> mimeType)
    : PelmoraException(unsupportedText(fileName, mimeType))
    , m_fileName(std::move(fileName))
    , m_mimeType(std::move(mimeType))
{ }

} // namespace pelmora
