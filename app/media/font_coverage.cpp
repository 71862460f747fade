#include "media/font_coverage.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora {

// The union of the character sets of one fontconfig font set; null when the set could not be read.
struct FontCoverage::Sets {
    FcCharSet* chars = nullptr;

    Sets() = default;
    Sets(const Sets&) = delete;
    Sets& operator=(const Sets&) = delete;
    ~Sets()
    {
        if (chars)
            FcCharSetDestroy(chars);
    }
};

namespace {

// How far a face is from the regular upright one of its family, which the toolkit picks from each family it
// falls back on for text in the regular style.
int distanceFromRegular(FcPattern* face)
{
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(face, FC_SLANT, 0, &slant);
    FcPatternGetInteger(face, FC_WIDTH, 0, &width);
    return (slant != FC_SLANT_ROMAN ? 100000 : 0) + std::abs(width - FC_WIDTH_NORMAL) * 100
        + std::abs(weight - FC_WEIGHT_REGULAR);
}

// Merges the character sets of the fonts of `which` (the system's fonts or the application's): of each
// family, those of its faces nearest the regular upright one.
std::shared_ptr<FontCoverage::Sets> readSets(FcSetName which)
{
    auto sets = std::make_shared<FontCoverage::Sets>();
    // A reference keeps the configuration alive while its fonts are read, whatever another thread does.
    FcConfig* config = FcConfigReference(nullptr);
    if (!config)
        return sets;
    sets->chars = FcCharSetCreate();
    if (FcFontSet* fonts = FcConfigGetFonts(config, which)) {
        FcPattern* any = FcPatternCreate();
        FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_CHARSET, nullptr);
        FcFontSet* listed = FcFontSetList(config, &fonts, 1, any, wanted);
        if (listed) {
            std::map<std::string, std::vector<FcPattern*>> nearest;
            std::map<std::string, int> distance;
            for (int i = 0; i < listed->nfont; ++i) {
                FcPattern* face = listed->fonts[i];
                FcChar8* family = nullptr;
                FcPatternGetString(face, FC_FAMILY, 0, &family);
                const std::string name = family ? reinterpret_cast<const char*>(family) : std::string();
                const int d = distanceFromRegular(face);
                const auto known = distance.find(name);
                if (known == distance.end() || d < known->second) {
                    distance[name] = d;
                    nearest[name] = { face };
                } else if (d == known->second) {
                    nearest[name].push_back(face);
                }
            }
            for (const auto& [name, faces] : nearest) {
                for (FcPattern* face : faces) {
                    FcCharSet* chars = nullptr;
                    if (FcPatternGetCharSet(face, FC_CHARSET, 0, &chars) == FcResultMatch && chars)
                        FcCharSetMerge(sets->chars, chars, nullptr);
                }
            }
            FcFontSetDestroy(listed);
        }
        FcObjectSetDestroy(wanted);
        FcPatternDestroy(any);
    }
    FcConfigDestroy(config);
    return sets;
}

// A character that puts no ink of its own: white space, controls, format characters and the marks that
// only choose how their neighbours are drawn.
bool inkless(char32_t c)
{
    // The blank braille pattern and the object replacement character draw nothing; the Ogham space mark and
    // the soft hyphen, standing alone, draw a line.
    if (c == 0x2800 || c == 0xFFFC)
        return true;
    if (c == 0x1680 || c == 0x00AD)
        return false;
    const auto type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR
        || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE)
        || u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Joiners, variation selectors and tags are drawn as part of the sequence they are in, not on their own.
bool partOfASequence(char32_t c)
{
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F)
        || (c >= 0xE0100 && c <= 0xE01EF);
}

const std::shared_ptr<FontCoverage::Sets>& systemSets()
{
    // The system's fonts do not change while the process runs (fontconfig does not rescan on its own here).
    static std::once_flag once;
    static std::shared_ptr<FontCoverage::Sets> sets;
    std::call_once(once, [] { sets = readSets(FcSetSystem); });
    return sets;
}

} // namespace

FontCoverage FontCoverage::ofThisProcess()
{
    FontCoverage coverage;
    coverage.m_application = readSets(FcSetApplication);
    return coverage;
}

bool FontCoverage::available()
{
    return systemSets() && systemSets()->chars;
}

bool FontCoverage::maps(char32_t c) const
{
    const auto& system = systemSets();
    if (system && system->chars && FcCharSetHasChar(system->chars, FcChar32(c)))
        return true;
    return m_application && m_application->chars && FcCharSetHasChar(m_application->chars, FcChar32(c));
}

QList<bool> FontCoverage::covers(const QList<QString>& texts) const
{
    QList<bool> out;
    out.reserve(texts.size());
    const bool known = available();
    for (const QString& text : texts) {
        if (!known) {
            out << true;
            continue;
        }
        bool ink = false;
        bool mapped = true;
        for (const char32_t c : text.toUcs4()) {
            if (partOfASequence(c))
                continue;
            if (inkless(c))
                continue;
            ink = true;
            if (!maps(c)) {
                mapped = false;
                break;
            }
        }
        out << (ink && mapped);
    }
    return out;
}

} // namespace pelmora
