/*
 * Reads, writes, edits and describes the tags of a sound file, and sorts sound types into a few
 * known formats. fromJson and toJson carry the tags in and out of storage, and isEmpty and qHash
 * are worked out from what toJson writes. overriddenBy lays edits over tags and returns a new
 * value, leaving both inputs as they were. canonicalAudioMimeType reduces many spellings to one,
 * and the extension and label lookups then match that spelling exactly against one shared table.
 */
#include "model/audio_tags.h"

#include "model/media_attachment.h"

#include <QHashFunctions>

namespace pelmora {

namespace {

// The text fields in stored order, so the writer, the reader and the edits walk one list.
using TextField = std::optional<QString> AudioTags::*;
using NumberField = std::optional<std::int64_t> AudioTags::*;

// A text edit: set and not empty replaces, the empty text clears, absent keeps.
std::optional<QString> editedText(const std::optional<QString>& old, const std::optional<QString>& edit)
{
    if (!edit)
        return old;
    if (edit->isEmpty())
        return std::nullopt;
    return edit;
}

// A number edit: 1 or more replaces, 0 or below clears, absent keeps.
std::optional<std::int64_t> editedNumber(
    const std::optional<std::int64_t>& old, const std::optional<std::int64_t>& edit)
{
    if (!edit)
        return old;
    if (*edit < 1)
        return std::nullopt;
    return edit;
}

} // namespace

// A field left out here would be lost from storage and also go unseen by isEmpty and qHash, so a
// new field belongs here and in fromJson under the same key.
Json AudioTags::toJson() const
{
    JsonObjectWriter w;
    auto text = [&w](std::string_view key, const std::optional<QString>& value) { w.setIf(key, value); };
    auto number = [&w](std::string_view key, const std::optional<std::int64_t>& value) {
        if (value)
            w.set(key, Json(*value));
    };
    text("title", title);
    text("artist", artist);
    text("album", album);
    text("albumArtist", albumArtist);
    number("year", year);
    text("date", date);
    text("genre", genre);
    number("trackNumber", trackNumber);
    number("trackTotal", trackTotal);
    number("discNumber", discNumber);
    text("composer", composer);
    text("comment", comment);
    text("lyrics", lyrics);
    text("coverPath", coverPath);
    text("coverMimeType", coverMimeType);
    return w.take();
}

AudioTags AudioTags::fromJson(const Json& json, const QString& what)
{
    const JsonObjectReader r(json, what);
    AudioTags t;
    t.title = r.optionalString("title");
    t.artist = r.optionalString("artist");
    t.album = r.optionalString("album");
    t.albumArtist = r.optionalString("albumArtist");
    t.year = r.optionalInteger("year");
    t.date = r.optionalString("date");
    t.genre = r.optionalString("genre");
    t.trackNumber = r.optionalInteger("trackNumber");
    t.trackTotal = r.optionalInteger("trackTotal");
    t.discNumber = r.optionalInteger("discNumber");
    t.composer = r.optionalString("composer");
    t.comment = r.optionalString("comment");
    t.lyrics = r.optionalString("lyrics");
    t.coverPath = r.optionalString("coverPath");
    t.coverMimeType = r.optionalString("coverMimeType");
    return t;
}

// Unlike in overriddenBy, none here removes the old value instead of keeping it, so passing none
// twice drops the cover.
AudioTags AudioTags::withCover(const std::optional<QString>& path, const std::optional<QString>& mimeType) const
{
    AudioTags out = *this;
    out.coverPath = path;
    out.coverMimeType = mimeType;
    return out;
}

AudioTags AudioTags::overriddenBy(const std::optional<AudioTags>& edits) const
{
    if (!edits)
        return *this;
    const AudioTags& e = *edits;
    AudioTags out = *this;
    // The date and the two cover fields are not in these lists because their outcome depends on
    // other fields; they are handled below.
    for (const TextField field : { &AudioTags::title, &AudioTags::artist, &AudioTags::album, &AudioTags::albumArtist,
             &AudioTags::genre, &AudioTags::composer, &AudioTags::comment, &AudioTags::lyrics })
        out.*field = editedText(this->*field, e.*field);
    for (const NumberField field :
        { &AudioTags::year, &AudioTags::trackNumber, &AudioTags::trackTotal, &AudioTags::discNumber })
        out.*field = editedNumber(this->*field, e.*field);

    // A given date wins whatever the year says. Otherwise a year edit is checked against the old
    // date, using out.year, which the loop above has already edited. With the date "2020-05-01",
    // an edit to 2020 keeps it, while 2021 drops it, and so does 0, because that clears the year.
    if (e.date) {
        out.date = e.date->isEmpty() ? std::nullopt : e.date;
    } else if (e.year) {
        // A new year keeps the old date only when that date still begins with it.
        if (!out.year || !date || !date->startsWith(QString::number(*out.year)))
            out.date.reset();
    }

    // An edit that holds only a cover MIME type changes nothing, since the path decides.
    if (e.coverPath) {
        if (e.coverPath->isEmpty()) {
            out.coverPath.reset();
            out.coverMimeType.reset();
        } else {
            out.coverPath = e.coverPath;
            // Taken even when it is none, so the type of the old picture never stays beside the
            // path of a new one.
            out.coverMimeType = e.coverMimeType;
        }
    }
    return out;
}

std::optional<QString> AudioTags::artistAndTitle() const
{
    // Trimming comes before the tests, so a text of blanks counts as missing: artist "  " with
    // title " Song " gives "Song".
    const QString a = artist.value_or(QString()).trimmed();
    const QString t = title.value_or(QString()).trimmed();
    if (a.isEmpty() && t.isEmpty())
        return std::nullopt;
    if (a.isEmpty())
        return t;
    if (t.isEmpty())
        return a;
    return a + QStringLiteral(" \u2013 ") + t;
}

bool AudioTags::isEmpty() const
{
    return toJson().empty();
}

// Each step feeds the hash so far into the next, so the order of entries matters; toJson writes
// them in a fixed order. The key is hashed with its value, so the same text as title or as artist
// gives different input.
size_t qHash(const AudioTags& tags, size_t seed)
{
    const Json json = tags.toJson();
    for (auto it = json.begin(); it != json.end(); ++it) {
        seed = qHashMulti(seed, QByteArray::fromStdString(it.key()), QByteArray::fromStdString(it.value().dump()));
    }
    return seed;
}

std::optional<QString> canonicalAudioMimeType(const std::optional<QString>& mimeType)
{
    if (!mimeType)
        return std::nullopt;
    // Parameters go first, then blanks and case: "Audio/X-M4A; x=1" becomes "audio/x-m4a", which
    // the table turns into "audio/mp4".
    const QString type = mimeType->section(u';', 0, 0).trimmed().toLower();
    struct Row {
        const char16_t* canonical;
        std::initializer_list<const char16_t*> forms;
    };
    static const Row rows[] = {
        { u"audio/mpeg", { u"audio/mpeg", u"audio/mp3", u"audio/mpeg3", u"audio/x-mpeg", u"audio/x-mp3" } },
        { u"audio/mp4",
            { u"audio/mp4", u"audio/x-m4a", u"audio/m4a", u"audio/aac", u"audio/x-aac", u"audio/mp4a-latm" } },
        { u"audio/wav", { u"audio/wav", u"audio/x-wav", u"audio/wave", u"audio/vnd.wave", u"audio/x-pn-wav" } },
        { u"audio/flac", { u"audio/flac", u"audio/x-flac" } },
        { u"audio/aiff", { u"audio/aiff", u"audio/x-aiff", u"audio/aif", u"audio/x-aifc" } },
        { u"audio/ogg", { u"audio/ogg", u"audio/opus", u"audio/vorbis", u"audio/x-ogg" } },
    };
    for (const auto& row : rows) {
        for (const char16_t* form : row.forms) {
            if (type == QStringView(form))
                return QString::fromUtf16(row.canonical);
        }
    }
    return std::nullopt;
}

namespace {
struct FormatRow {
    const char16_t* mimeType;
    const char16_t* label;
    const char16_t* extension;
};
// Keyed by the canonical names that canonicalAudioMimeType returns. A type added there but not
// here would get the extension "bin" and show its raw MIME type as its label.
constexpr FormatRow formatRows[] = {
    { u"audio/mpeg", u"MP3", u"mp3" },
    { u"audio/mp4", u"M4A", u"m4a" },
    { u"audio/wav", u"WAV", u"wav" },
    { u"audio/flac", u"FLAC", u"flac" },
    { u"audio/aiff", u"AIFF", u"aiff" },
    { u"audio/ogg", u"Ogg", u"ogg" },
};
// The result points into the constant table, so it stays valid for the whole run; it is null when
// no row matches.
const FormatRow* formatRowOf(const QString& mimeType)
{
    for (const auto& row : formatRows) {
        if (mimeType == QStringView(row.mimeType))
            return &row;
    }
    return nullptr;
}
} // namespace

QString audioExtensionFor(const QString& mimeType)
{
    if (const FormatRow* row = formatRowOf(mimeType))
        return QString::fromUtf16(row->extension);
    return QStringLiteral("bin");
}

QString audioFormatLabel(const MediaAttachment& attachment)
{
    // The codec is asked first because the MIME type is coarser: ALAC inside "audio/mp4" would
    // otherwise read "M4A", and Opus inside "audio/ogg" would read "Ogg". An absent codec equals
    // neither text and falls through to the table.
    if (attachment.extras->audioCodec == QStringLiteral("alac"))
        return QStringLiteral("Apple Lossless");
    if (attachment.extras->audioCodec == QStringLiteral("opus"))
        return QStringLiteral("Opus");
    if (const FormatRow* row = formatRowOf(attachment.mimeType))
        return QString::fromUtf16(row->label);
    return attachment.mimeType;
}

bool isLosslessAudio(const MediaAttachment& attachment)
{
    if (attachment.kind() != MediaKind::audio)
        return false;
    // A known codec settles the answer alone, so "aac" gives false even under "audio/wav".
    if (const auto& codec = attachment.extras->audioCodec)
        return *codec == u"alac" || *codec == u"pcm" || *codec == u"flac";
    // Without a codec, "audio/mp4" counts as lossy, though it may hold ALAC.
    const QString& type = attachment.mimeType;
    return type == u"audio/wav" || type == u"audio/flac" || type == u"audio/aiff";
}

bool isMp3(const MediaAttachment& attachment)
{
    return attachment.kind() == MediaKind::audio && attachment.mimeType == u"audio/mpeg";
}

} // namespace pelmora
