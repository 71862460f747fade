#pragma once

// What the sound-tag harnesses share: the properties every reading of a file keeps.

#include "support/fuzz_support.h"

#include "audio/audio_tag_reader.h"
#include "audio/audio_tag_writer.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>

namespace pelmora::fuzz {

inline bool isTrimmedText(const std::optional<QString>& text)
{
    if (!text)
        return true;
    return !text->isEmpty() && !text->front().isSpace() && !text->back().isSpace() && !text->contains(QChar(0));
}

/// Reads the bytes, checks what any reading must keep and gives the extraction.
inline pelmora::AudioTagExtraction readChecked(const QByteArray& bytes)
{
    using pelmora::AudioTags;
    const pelmora::AudioTagExtraction read = pelmora::readAudioTags(bytes);
    const AudioTags& t = read.tags;
    check(read.coverBytes.has_value() == read.coverMimeType.has_value(), "a cover has a type and a type a cover");
    check(
        !read.coverBytes || (!read.coverBytes->isEmpty() && read.coverBytes->size() <= pelmora::audioTagCoverMaxBytes),
        "a cover is not empty and within its cap");
    check(!t.date || (t.year && t.date->startsWith(QString::number(*t.year).rightJustified(4, QLatin1Char('0')))),
        "a date begins with the year", t.date.value_or(QString()));
    for (const auto* field :
        { &t.title, &t.artist, &t.album, &t.albumArtist, &t.genre, &t.composer, &t.comment, &t.lyrics })
        check(isTrimmedText(*field), "a text is trimmed and not empty", field->value_or(QString()));
    for (const auto* number : { &t.year, &t.trackNumber, &t.trackTotal, &t.discNumber })
        check(!*number || **number >= 1, "a number is at least 1");
    check(!t.coverPath && !t.coverMimeType, "the reader sets no cover path");
    QByteArray copy(bytes.constData(), bytes.size());
    check(pelmora::readAudioTags(copy).tags == t, "a reading is the same each time");
    return read;
}

/// The tags the writer is asked to write in every writer check.
inline pelmora::AudioTags writtenTags()
{
    pelmora::AudioTags tags;
    tags.title = QStringLiteral("Title ā");
    tags.artist = QStringLiteral("Artist");
    tags.album = QStringLiteral("Album");
    tags.year = 2001;
    tags.date = QStringLiteral("2001-05-03");
    tags.trackNumber = 3;
    tags.trackTotal = 12;
    tags.comment = QStringLiteral("Comment");
    return tags;
}

} // namespace pelmora::fuzz
