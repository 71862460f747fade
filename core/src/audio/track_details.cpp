/*
 * Gives the track details one uniform way to treat tag fields as text, and turns the edited texts
 * back into a sparse set of edits. Two lookup helpers map a field to its text or number member,
 * and reading, comparing and writing all go through them. An edit set holds only what differs from
 * the file.
 */
#include "audio/track_details.h"

namespace pelmora {

namespace {

// Each field has a member in exactly one of textField and numberField; the other returns null, and
// callers use that to tell text from numbers. The pointer leads into `tags` and is valid only as
// long as that object.
std::optional<QString>* textField(AudioTags& tags, TrackDetail detail)
{
    switch (detail) {
    case TrackDetail::title:
        return &tags.title;
    case TrackDetail::artist:
        return &tags.artist;
    case TrackDetail::album:
        return &tags.album;
    case TrackDetail::albumArtist:
        return &tags.albumArtist;
    case TrackDetail::genre:
        return &tags.genre;
    case TrackDetail::composer:
        return &tags.composer;
    case TrackDetail::comment:
        return &tags.comment;
    case TrackDetail::lyrics:
        return &tags.lyrics;
    case TrackDetail::year:
    case TrackDetail::trackNumber:
    case TrackDetail::trackTotal:
    case TrackDetail::discNumber:
        return nullptr;
    }
    return nullptr;
}

std::optional<std::int64_t>* numberField(AudioTags& tags, TrackDetail detail)
{
    switch (detail) {
    case TrackDetail::year:
        return &tags.year;
    case TrackDetail::trackNumber:
        return &tags.trackNumber;
    case TrackDetail::trackTotal:
        return &tags.trackTotal;
    case TrackDetail::discNumber:
        return &tags.discNumber;
    // A new number field needs a case here, or isNumberDetail reports it as no number.
    default:
        return nullptr;
    }
}

} // namespace

// The labels also appear in lower case in the undo tooltip.
QString trackDetailLabel(TrackDetail detail)
{
    switch (detail) {
    case TrackDetail::title:
        return QStringLiteral("Title");
    case TrackDetail::artist:
        return QStringLiteral("Artist");
    case TrackDetail::album:
        return QStringLiteral("Album");
    case TrackDetail::albumArtist:
        return QStringLiteral("Album artist");
    case TrackDetail::year:
        return QStringLiteral("Year");
    case TrackDetail::genre:
        return QStringLiteral("Genre");
    case TrackDetail::trackNumber:
        return QStringLiteral("Track");
    case TrackDetail::trackTotal:
        return QStringLiteral("Total tracks");
    case TrackDetail::discNumber:
        return QStringLiteral("Disc");
    case TrackDetail::composer:
        return QStringLiteral("Composer");
    case TrackDetail::comment:
        return QStringLiteral("Comment");
    case TrackDetail::lyrics:
        return QStringLiteral("Lyrics");
    }
    return {};
}

bool isNumberDetail(TrackDetail detail)
{
    // Only the member's address matters, so empty tags will do.
    AudioTags probe;
    return numberField(probe, detail) != nullptr;
}

QString trackDetailOf(const AudioTags& tags, TrackDetail detail)
{
    // The lookup helpers need a non-const object, hence the copy.
    AudioTags copy = tags;
    if (auto* text = textField(copy, detail))
        return text->value_or(QString());
    if (auto* number = numberField(copy, detail))
        return *number ? QString::number(**number) : QString();
    return {};
}

std::optional<AudioTags> trackDetailsEdits(const AudioTags& file, const QHash<TrackDetail, QString>& texts,
    TrackCoverChoice cover, const std::optional<QString>& pickedCoverPath,
    const std::optional<QString>& pickedCoverType)
{
    AudioTags edits;
    bool any = false;
    for (const TrackDetail detail : allTrackDetails) {
        // A field absent from `texts` falls back to the file's value and so makes no edit.
        const QString typed = texts.value(detail, trackDetailOf(file, detail)).trimmed();
        const QString own = trackDetailOf(file, detail).trimmed();
        if (typed == own)
            continue;
        // The lookup runs on the empty `edits`, so untouched fields stay unset there.
        if (auto* text = textField(edits, detail)) {
            *text = typed;
            any = true;
        } else if (auto* number = numberField(edits, detail)) {
            bool ok = false;
            const qlonglong value = typed.toLongLong(&ok);
            // Reached only when the file has a number, since an empty text equal to an empty value
            // was skipped above; 0 is the mark for clearing.
            if (typed.isEmpty()) {
                *number = 0;
                any = true;
            } else if (ok && value > 0) {
                *number = value;
                any = true;
            }
        }
    }
    // Stays unset when nothing about the cover changes: the file's own is kept, none was there to
    // remove, or `picked` came without a path. An empty path is the mark for removal.
    std::optional<QString> coverEdit;
    if (cover == TrackCoverChoice::picked)
        coverEdit = pickedCoverPath;
    else if (cover == TrackCoverChoice::removed && file.hasCover())
        coverEdit = QString();
    if (coverEdit) {
        edits.coverPath = coverEdit;
        // A removed cover gets no type, even if the caller passed one.
        if (!coverEdit->isEmpty())
            edits.coverMimeType = pickedCoverType;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return edits;
}

// Compares trimmed texts, as trackDetailsEdits does, so added outer spaces still read as the
// file's value; the quoted value is shown untrimmed.
std::optional<QString> trackDetailHelp(const AudioTags& file, TrackDetail detail, const QString& text)
{
    const QString own = trackDetailOf(file, detail);
    if (own.isEmpty())
        return std::nullopt;
    if (text.trimmed() == own.trimmed())
        return QStringLiteral("From the file");
    return QStringLiteral("Edited \u00b7 the file says \"") + own + u'"';
}

QString trackDetailUndoTooltip(TrackDetail detail)
{
    return QStringLiteral("Back to the file's ") + trackDetailLabel(detail).toLower();
}

} // namespace pelmora
