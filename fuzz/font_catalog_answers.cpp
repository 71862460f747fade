// The public font service's answers as the font downloads read them: the family list (the byte 0x1E, then
// one family's detail, asked for as "bricolage-grotesque"). A usable row reads back the same from its saved
// form and keeps to the identifier patterns; a detail gives ascending weights from 100 to 900, each with
// usable subsets, and a plan of files in those subsets; a manifest reads back from its own JSON.

#include "support/fuzz_support.h"

#include "media/font_catalog.h"
#include "media/font_installer.h"

#include <stdexcept>

using namespace pelmora;
using fuzz::check;

namespace {

void readList(const QByteArray& bytes)
{
    Json answer;
    try {
        answer = decodeFontAnswer(bytes);
    } catch (const std::runtime_error&) {
        return;
    }
    std::optional<FontCatalog> catalog;
    try {
        catalog = FontCatalog::fromAnswer(answer, DateTime::utc(2026, 3, 1, 12));
    } catch (const std::runtime_error&) {
        return;
    }
    check(!catalog->rows.isEmpty(), "a list read is never empty");
    for (const FontCatalogEntry& row : catalog->rows) {
        check(
            isFontId(row.id) && !row.family.isEmpty() && isAllowedFontLicense(row.license), "a row is usable", row.id);
        check(!row.subsets.isEmpty() && !row.weights.isEmpty() && row.subsets.contains(row.defSubset),
            "a row has subsets, weights and a default among its subsets", row.id);
        check(isFontFileName(row.previewFile()), "a preview file has a stored file's name", row.previewFile());
    }
    const auto saved = FontCatalog::fromSaved(catalog->toJson());
    check(saved && saved->rows == catalog->rows, "a list reads back the same from its saved form");
}

void readDetail(const QByteArray& bytes)
{
    Json answer;
    try {
        answer = decodeFontAnswer(bytes);
    } catch (const std::runtime_error&) {
        return;
    }
    std::optional<FontFamilyDetail> detail;
    try {
        detail = FontFamilyDetail::parse(answer, QStringLiteral("bricolage-grotesque"));
    } catch (const FontDownloadException& e) {
        check(!e.message().isEmpty(), "a refusal says why");
        return;
    }
    check(!detail->weights.isEmpty() && isFontVersion(detail->npmVersion), "a detail has weights and a version");
    for (qsizetype i = 0; i < detail->weights.size(); ++i) {
        const int w = detail->weights[i];
        check(w >= 100 && w <= 900 && (i == 0 || detail->weights[i - 1] < w), "weights ascend within range");
        check(!detail->files.value(w).isEmpty(), "every weight has a subset");
    }
    const QList<FontFilePlan> files = detail->filesFor(detail->defaultWeights());
    check(!files.isEmpty(), "the default weights have files");
    DownloadedFont font { detail->id, detail->npmVersion, detail->family, detail->category, detail->license,
        DateTime::utc(2026, 3, 1, 12), detail->subsetsOf(detail->defaultWeights()), {} };
    for (const FontFilePlan& f : files) {
        check(isFontFileName(f.fileName()), "a planned file has a stored file's name", f.fileName());
        font.files.push_back(DownloadedFontFile { f.subset, f.weight, f.fileName(), 1, QString(64, u'0') });
    }
    const auto again = DownloadedFont::tryParse(font.toJson());
    check(again && again->toJson() == font.toJson(), "a manifest reads back from its JSON");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> pieces = fuzz::piecesOf(data, size, '\x1e');
    readList(pieces.value(0));
    if (pieces.size() > 1)
        readDetail(pieces.value(1));
    return 0;
}
