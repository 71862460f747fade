#pragma once

// What the document harnesses share: the properties every block a reader gives must have, and a ZIP
// package of stored entries built from the pieces of an input, so that the fuzzer mutates the XML of a
// package directly (a mutated deflated entry would only ever fail its checksum).

#include "support/fuzz_support.h"

#include "documents/document_model.h"
#include "documents/document_normalization.h"

#include <zlib.h>

namespace pelmora::fuzz {

/// The block model's promises: headings on one non-empty line, paragraphs non-empty and already
/// normalised, pictures of a postable type with their bytes
/// and an alternative text on one line when there is one.
inline void checkBlocks(const IngestedDocument& document, int maxHeadingLevel)
{
    for (const DocumentBlock& block : document.blocks) {
        if (const auto* heading = std::get_if<DocumentHeading>(&block)) {
            check(!heading->text.isEmpty() && !heading->text.contains(u'\n'), "a heading is one non-empty line",
                heading->text);
            check(heading->text == singleLine(heading->text), "a heading is normalised", heading->text);
            check(heading->level >= 0 && heading->level <= maxHeadingLevel, "a heading's level is in range");
        } else if (const auto* paragraph = std::get_if<DocumentParagraph>(&block)) {
            check(!paragraph->text.isEmpty(), "a paragraph is not empty");
            check(normalizeParagraph(paragraph->text) == paragraph->text, "a paragraph is normalised", paragraph->text);
        } else {
            const auto& image = std::get<DocumentImage>(block);
            check(sniffImageType(image.bytes) == image.mimeType, "a picture is of the type it names", image.mimeType);
            if (image.alt)
                check(!image.alt->isEmpty() && *image.alt == singleLine(*image.alt), "alt text is one clean line",
                    *image.alt);
        }
    }
    for (const QString& warning : document.warnings)
        check(!warning.isEmpty() && warning[0].isDigit(), "a warning begins with its count", warning);
}

/// A ZIP package of stored entries, each a name and its bytes.
inline QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    QByteArray out;
    QByteArray directory;
    const auto u16 = [](QByteArray& to, quint16 v) {
        to.append(char(v & 0xFF));
        to.append(char(v >> 8));
    };
    const auto u32 = [&u16](QByteArray& to, quint32 v) {
        u16(to, quint16(v & 0xFFFF));
        u16(to, quint16(v >> 16));
    };
    for (const auto& [name, bytes] : entries) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
        const quint32 offset = quint32(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0);
        u16(out, 0);
        u32(out, 0);
        u32(out, crc);
        u32(out, quint32(bytes.size()));
        u32(out, quint32(bytes.size()));
        u16(out, quint16(name.size()));
        u16(out, 0);
        out.append(name);
        out.append(bytes);
        u32(directory, 0x02014b50);
        u16(directory, 20);
        u16(directory, 20);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, 0);
        u32(directory, crc);
        u32(directory, quint32(bytes.size()));
        u32(directory, quint32(bytes.size()));
        u16(directory, quint16(name.size()));
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, 0);
        u32(directory, offset);
        directory.append(name);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint16(entries.size()));
    u16(out, quint16(entries.size()));
    u32(out, quint32(directory.size()));
    u32(out, directoryOffset);
    u16(out, 0);
    return out;
}

} // namespace pelmora::fuzz
