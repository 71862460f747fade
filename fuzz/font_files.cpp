// Font files through the sfnt reader: the faces, each face cut out of a collection, the whole-file check,
// the character map, the sample characters and the renamed font. Every read stays within the file (the
// reader given here aborts on any request past its end), and what is cut out or renamed reads back as the
// face it came from.

#include "support/fuzz_support.h"

#include "media/font_files.h"

#include <set>

using namespace pelmora;
using fuzz::check;

namespace {

QString facesText(const QList<FontFace>& faces)
{
    QStringList lines;
    for (const auto& face : faces)
        lines.append(face.toString());
    return lines.join(u'\n');
}

void checkFace(const FontFace& face)
{
    check(!face.family.isEmpty() && !face.family.startsWith(u'.'), "a face has a family, not a hidden one",
        face.toString());
    check(!face.subfamily.isEmpty(), "a face has a style", face.toString());
    check(face.weight >= 10 && face.weight <= 1000, "a weight lies in 10 to 1000", face.toString());
}

void checkCharacterMap(const QByteArray& bytes)
{
    const CharacterMap map = readCharacterMap(bytes);
    check(map.size() <= 200'000, "a character map holds at most 200,000 entries");
    for (const auto& [code, glyph] : map)
        check(code <= 0x10FFFF && glyph != 0 && glyph <= 0xFFFFFFFFu, "a mapped code point has a glyph");
    const auto samples = fontSampleCodePoints(bytes);
    check(samples.size() <= 8, "at most 8 samples");
    std::set<char32_t> distinct;
    for (char32_t code : samples) {
        check(map.count(code) == 1, "a sample is mapped");
        check(distinct.insert(code).second, "samples do not repeat");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FontByteReader inner = bytesFontReader(bytes);
    const FontByteReader bounded = [&](qint64 offset, qint64 length) {
        auto read = inner(offset, length);
        check(!read || (offset >= 0 && length >= 0 && offset + length <= qint64(size)),
            "the reader gives only bytes within the file");
        check(!read || read->size() == length, "the reader gives exactly the bytes asked for");
        return read;
    };
    const QList<FontFace> faces = readFontFaces(bounded);
    check(faces == readFontFacesFromBytes(bytes), "both forms read the same faces", facesText(faces));
    for (qsizetype k = 0; k < faces.size(); ++k) {
        checkFace(faces[k]);
        const CharacterMap faceMap = readFaceCharacterMap(bounded, faces[k].index);
        check(faceMap.size() <= 200'000, "a face's character map holds at most 200,000 entries");
        check(k == 0 || faces[k].index > faces[k - 1].index, "faces come in file order", facesText(faces));
        const auto cut = extractFontFace(bytes, faces[k].index);
        if (!cut)
            continue;
        const auto again = readFontFacesFromBytes(*cut);
        check(again.size() == 1, "a face cut out is one face", facesText(faces) + u"\n--\n" + facesText(again));
        FontFace expected = faces[k];
        expected.index = 0;
        check(again[0] == expected, "a face cut out reads as the face it came from",
            expected.toString() + u" / " + again[0].toString());
    }
    check(!extractFontFace(bytes, -1) && !extractFontFace(bytes, 256), "no face outside the file's list");

    const bool whole = isWholeFontFile(bytes);
    checkCharacterMap(bytes);
    if (whole) {
        check(!faces.isEmpty() && !readCharacterMap(bytes).empty(), "a whole font has a face and a map");
        const auto renamed = renameFontFamily(bytes, QStringLiteral("PELMORA font: Fuzz"), QStringLiteral("Bold"));
        check(renamed && isWholeFontFile(*renamed), "a whole font renames to a whole font");
        const auto named = readFontFacesFromBytes(*renamed);
        check(named.size() == 1 && named[0].family == u"PELMORA font: Fuzz" && named[0].weight == faces[0].weight,
            "the renamed font names the new family", facesText(named));
        check(readCharacterMap(*renamed) == readCharacterMap(bytes), "renaming keeps the character map");
    } else {
        check(!renameFontFamily(bytes, QStringLiteral("X"), QStringLiteral("Regular")), "only whole fonts rename");
    }
    return 0;
}
