/*
 * Turns the font service's JSON answer about one family into a checked detail, chooses weights and
 * subsets from it, and downloads the files into a staging folder. A file is kept when it is a
 * whole font and draws on this device; its size and SHA-256 then go into the manifest, which the
 * same types later read back from disk. A first install moves the staging folder into place as one
 * family, while added weights are moved into the family's existing folder. Refusals meant for the
 * person are thrown as FontDownloadException, and after a throw the staging object's destructor
 * clears the folder.
 */
#include "media/font_installer.h"

#include "http/pelmora_http.h"
#include "media/font_storage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

namespace pelmora {

namespace {

const QString unreadableAnswer = QStringLiteral("The font service sent an answer PELMORA could not read.");

QString notOffered(const QString& family)
{
    return family + u" is not offered as a file PELMORA can use.";
}

// A missing key and a value that is not a string both give an empty string, so a caller that must
// tell them from a real empty string asks isString as well.
QString text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

bool isString(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

QString keyText(const std::string& key)
{
    return toQString(key);
}

// The subsets of one weight's "normal" style that offer a TrueType file.
QSet<QString> normalSubsets(const Json& styles)
{
    QSet<QString> out;
    if (!styles.is_object())
        return out;
    // Walks one weight's object of the form {"normal": {"latin": {"url": {"ttf": "..."}}}}. The
    // address under "ttf" is tested for being there and then dropped, since the download address
    // is built from the id, the version and the file name.
    const auto normal = styles.find("normal");
    if (normal == styles.end() || !normal->is_object())
        return out;
    for (auto it = normal->begin(); it != normal->end(); ++it) {
        const QString subset = keyText(it.key());
        if (!isFontSubset(subset) || !it.value().is_object())
            continue;
        const auto url = it.value().find("url");
        if (url != it.value().end() && url->is_object() && isString(*url, "ttf"))
            out.insert(subset);
    }
    return out;
}

// Accepts 32 or more characters after the leading white space, provided the first is not '<'. An
// error page that begins with "<!DOCTYPE html>" is therefore refused however long it is, and so is
// an empty answer.
bool looksLikeLicenseText(const QByteArray& bytes)
{
    QString t = QString::fromUtf8(bytes);
    qsizetype start = 0;
    while (start < t.size() && t.at(start).isSpace())
        ++start;
    t = t.mid(start);
    return t.size() >= 32 && !t.startsWith(u'<');
}

struct FetchedFile {
    FontFilePlan plan;
    QString path;
    qint64 bytes = 0;
};

} // namespace

// Picks one regular weight and, when there is one, a heavier weight. Weights 300, 400, 600 and 700
// give 400 and 700, while a family with 700 alone gives just 700, because the weight already
// picked is kept out of the heavy list. parse never leaves the weights empty.
QList<int> FontFamilyDetail::defaultWeights() const
{
    QList<int> out { nearestFontWeight(weights, 400) };
    QList<int> heavy;
    for (int w : weights) {
        if (w >= 600 && w != out.front())
            heavy.push_back(w);
    }
    if (!heavy.isEmpty())
        out.push_back(nearestFontWeight(heavy, 700));
    return out;
}

QStringList FontFamilyDetail::subsetsOf(const QList<int>& chosen) const
{
    QStringList all;
    for (int w : chosen) {
        for (const QString& s : files.value(w))
            all.push_back(s);
    }
    return orderSubsets(all, defSubset);
}

// Plans just the pairs that exist: with weights 400 and 700, latin in both and greek in 400 alone,
// no plan is made for greek at 700. A weight the family lacks adds nothing, as value() gives an
// empty set for it.
QList<FontFilePlan> FontFamilyDetail::filesFor(const QList<int>& chosen) const
{
    QList<FontFilePlan> out;
    for (const QString& subset : subsetsOf(chosen)) {
        for (int w : chosen) {
            if (files.value(w).contains(subset))
                out.push_back(FontFilePlan { subset, w });
        }
    }
    return out;
}

// Checks run from the shape of the answer to the licence, the refused families and the files, and
// the first that fails throws. The id must be the one asked for, so an answer about another family
// is not taken for this one.
FontFamilyDetail FontFamilyDetail::parse(const Json& answer, const QString& askedId)
{
    if (!answer.is_object() || text(answer, "id") != askedId || !isString(answer, "id"))
        throw FontDownloadException(unreadableAnswer);
    FontFamilyDetail d;
    d.id = askedId;
    d.family = text(answer, "family").trimmed();
    d.npmVersion = text(answer, "npmVersion");
    d.category = text(answer, "category");
    d.license = text(answer, "license");
    const auto variants = answer.find("variants");
    if (d.family.isEmpty() || !isString(answer, "npmVersion") || !isString(answer, "category")
        || !isString(answer, "license") || variants == answer.end() || !variants->is_object()
        || !isFontVersion(d.npmVersion))
        throw FontDownloadException(unreadableAnswer);
    if (!isAllowedFontLicense(d.license))
        throw FontDownloadException(
            u"PELMORA does not offer " + d.family + u": its licence is not on the list it accepts.");
    if (isRefusedFontFamily(d.id, d.category))
        throw FontDownloadException(u"PELMORA does not offer " + d.family + u'.');
    for (auto it = variants->begin(); it != variants->end(); ++it) {
        bool ok = false;
        // Keys that are not whole numbers from 100 to 900 are skipped without failing the answer,
        // so "400" is taken and "950" is not. A weight whose normal style has no usable subset is
        // left out too.
        const int weight = keyText(it.key()).toInt(&ok);
        if (!ok || weight < 100 || weight > 900)
            continue;
        const QSet<QString> subsets = normalSubsets(it.value());
        if (!subsets.isEmpty())
            d.files[weight] = subsets;
    }
    if (d.files.isEmpty())
        throw FontDownloadException(notOffered(d.family));
    d.defSubset = text(answer, "defSubset");
    // QMap gives its keys in ascending order, so weights is sorted and names exactly the weights
    // that files holds.
    d.weights = d.files.keys();
    return d;
}

bool isLargeFontSubset(const QString& subset)
{
    static const QStringList large { QStringLiteral("japanese"), QStringLiteral("korean"),
        QStringLiteral("chinese-simplified"), QStringLiteral("chinese-traditional"),
        QStringLiteral("chinese-hongkong") };
    return large.contains(subset);
}

// A total that is not known counts as large, and so does one over 5242880 bytes; exactly 5242880
// does not. Without a subset from the large list the answer is false whatever the sizes are.
bool FontInstallPlan::isLarge() const
{
    const bool anyLarge
        = std::any_of(files.begin(), files.end(), [](const FontFilePlan& f) { return isLargeFontSubset(f.subset); });
    return anyLarge && (!totalBytes || *totalBytes > largeBytes);
}

Json DownloadedFontFile::toJson() const
{
    return Json { { "subset", toStd(subset) }, { "weight", weight }, { "file", toStd(file) }, { "bytes", bytes },
        { "sha256", toStd(sha256) } };
}

std::optional<DownloadedFontFile> DownloadedFontFile::tryParse(const Json& value)
{
    if (!value.is_object() || !isString(value, "subset") || !isString(value, "file") || !isString(value, "sha256"))
        return std::nullopt;
    const auto weight = value.find("weight");
    const auto bytes = value.find("bytes");
    if (weight == value.end() || !weight->is_number_integer() || bytes == value.end() || !bytes->is_number_integer())
        return std::nullopt;
    DownloadedFontFile f { text(value, "subset"), static_cast<int>(weight->get<std::int64_t>()), text(value, "file"),
        bytes->get<std::int64_t>(), text(value, "sha256") };
    if (!isFontFileName(f.file) || !isSha256Hex(f.sha256) || !isFontSubset(f.subset))
        return std::nullopt;
    return f;
}

QList<int> DownloadedFont::weights() const
{
    QList<int> out;
    for (const auto& f : files) {
        if (!out.contains(f.weight))
            out.push_back(f.weight);
    }
    std::sort(out.begin(), out.end());
    return out;
}

qint64 DownloadedFont::totalBytes() const
{
    qint64 sum = 0;
    for (const auto& f : files)
        sum += f.bytes;
    return sum;
}

DownloadedFont DownloadedFont::withFiles(QList<DownloadedFontFile> other) const
{
    DownloadedFont copy = *this;
    copy.files = std::move(other);
    return copy;
}

Json DownloadedFont::toJson() const
{
    Json fileList = Json::array();
    for (const auto& f : files)
        fileList.push_back(f.toJson());
    return Json { { "schema", 1 }, { "provider", "fontsource" }, { "id", toStd(id) }, { "version", toStd(version) },
        { "family", toStd(family) }, { "category", toStd(category) }, { "license", toStd(license) },
        { "installedAt", installedAt.toTimestampUtf8() }, { "subsets", pelmora::toJson(subsets) },
        { "files", fileList } };
}

// A bad value in the family's own required fields refuses the whole manifest, while a bad file or
// subset entry is only dropped. What is left must hold at least one file and one subset.
std::optional<DownloadedFont> DownloadedFont::tryParse(const Json& value)
{
    if (!value.is_object() || text(value, "provider") != u"fontsource")
        return std::nullopt;
    for (const char* key : { "id", "version", "family", "category", "license" }) {
        if (!isString(value, key))
            return std::nullopt;
    }
    const auto fileList = value.find("files");
    const auto subsetList = value.find("subsets");
    if (fileList == value.end() || !fileList->is_array() || subsetList == value.end() || !subsetList->is_array())
        return std::nullopt;
    DownloadedFont font;
    font.id = text(value, "id");
    font.version = text(value, "version");
    font.family = text(value, "family").trimmed();
    font.category = text(value, "category");
    font.license = text(value, "license");
    if (!isFontId(font.id) || !isFontVersion(font.version) || font.family.isEmpty())
        return std::nullopt;
    font.installedAt
        = DateTime::tryParse(text(value, "installedAt")).value_or(DateTime::fromMicrosecondsSinceEpoch(0, true));
    for (const auto& f : *fileList) {
        if (auto file = DownloadedFontFile::tryParse(f))
            font.files.push_back(std::move(*file));
    }
    for (const auto& s : *subsetList) {
        if (s.is_string() && isFontSubset(toQString(s.get<std::string>())))
            font.subsets.push_back(toQString(s.get<std::string>()));
    }
    if (font.files.isEmpty() || font.subsets.isEmpty())
        return std::nullopt;
    // The first subset needs a file of its own. With subsets latin and greek, a manifest whose
    // latin entries were all dropped above is refused even though greek files remain.
    const QString first = font.subsets.front();
    if (std::none_of(
            font.files.begin(), font.files.end(), [&](const DownloadedFontFile& f) { return f.subset == first; }))
        return std::nullopt;
    return font;
}

QList<DownloadedFont> listDownloadedFonts(const QString& dataDir)
{
    QList<DownloadedFont> out;
    for (const Json& manifest : readCatalogManifests(dataDir)) {
        if (auto font = DownloadedFont::tryParse(manifest))
            out.push_back(std::move(*font));
    }
    std::stable_sort(out.begin(), out.end(),
        [](const DownloadedFont& a, const DownloadedFont& b) { return a.family.toLower() < b.family.toLower(); });
    return out;
}

QCoro::Task<FontFamilyDetail> FontInstaller::detail(QString id) const
{
    if (!isFontId(id))
        throw FontDownloadException(unreadableAnswer);
    FontFetchOptions options;
    options.waits = waits;
    const QByteArray bytes = co_await fetchFontBytes(client, endpoints.detail(id), fontCaps::detail, options);
    Json answer;
    try {
        answer = decodeFontAnswer(bytes);
    } catch (const std::runtime_error& e) {
        client->logger().debug(
            u"The answer about the font " + id + u" could not be read: " + QString::fromUtf8(e.what()));
        throw FontDownloadException(unreadableAnswer);
    }
    co_return FontFamilyDetail::parse(answer, id);
}

// Works out what install will fetch without fetching a font file. Sizes are asked for large
// subsets alone, so totalBytes is the sum of those files and not of the whole plan.
QCoro::Task<FontInstallPlan> FontInstaller::plan(QString id) const
{
    FontInstallPlan plan;
    plan.detail = co_await detail(id);
    plan.files = plan.detail.filesFor(plan.detail.defaultWeights());
    if (plan.files.isEmpty())
        throw FontDownloadException(notOffered(plan.detail.family));
    if (plan.files.size() > mostFiles)
        throw FontDownloadException(plan.detail.family + u" comes in too many files for PELMORA to use.");
    qint64 total = 0;
    bool anyLarge = false;
    bool allSized = true;
    for (const FontFilePlan& f : plan.files) {
        if (!isLargeFontSubset(f.subset))
            continue;
        anyLarge = true;
        const auto size = co_await fetchFontFileSize(
            client, endpoints.fontFile(plan.detail.id, plan.detail.npmVersion, f.fileName()), waits);
        // One unknown size makes the sum useless, so the loop stops asking and totalBytes stays
        // empty. It is also empty when no large subset is planned; isLarge tells the two apart by
        // looking at the subsets.
        if (!size) {
            allSized = false;
            break;
        }
        total += *size;
    }
    if (anyLarge && allSized)
        plan.totalBytes = total;
    co_return plan;
}

namespace {

struct DownloadJob {
    QString id;
    QString version;
    QString family;
    QList<FontFilePlan> files;
    qint64 alreadyBytes = 0;
};

// Streams every file of the job into the staging folder, then checks each one (whole font file, draws
// here). Gives the files kept, in order; a file that does not draw is deleted from the staging folder.
// Every argument by value: a coroutine must not hold references into its caller's frame.
QCoro::Task<QList<DownloadedFontFile>> download(FontInstaller installer, DownloadJob job, QString stagingPath,
    FontInstallCancelPtr cancel, FontProgressFunction progress)
{
    const int n = static_cast<int>(job.files.size());
    if (progress)
        progress(FontInstallProgress { 0, n });
    qint64 fetched = 0;
    QList<FetchedFile> got;
    for (const FontFilePlan& f : job.files) {
        cancel->check();
        // What the family may still take. With 10000000 bytes stored and 50000000 fetched,
        // 62914560 leaves 2914560 for the next file. The result drops below zero when the stored
        // files already pass the budget, so the cap below is held at 0 or more.
        const qint64 room = FontInstaller::familyBudget - job.alreadyBytes - fetched;
        FontFetchOptions options { cancel, QString(stagingPath + u'/' + f.fileName()), installer.waits };
        // The family's budget caps the file as much as the file's own cap does.
        const qint64 cap = std::max<qint64>(0, std::min(fontCaps::fontFile, room));
        co_await fetchFontBytes(
            installer.client, installer.endpoints.fontFile(job.id, job.version, f.fileName()), cap, options);
        const qint64 size = QFileInfo(QString(stagingPath + u'/' + f.fileName())).size();
        fetched += size;
        got.push_back(FetchedFile { f, QString(stagingPath + u'/' + f.fileName()), size });
        if (progress)
            progress(FontInstallProgress { static_cast<int>(got.size()), n });
    }
    QList<DownloadedFontFile> kept;
    for (const FetchedFile& f : got) {
        cancel->check();
        QFile file(f.path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // A file that is not a whole font stops the job, unlike one that is whole but draws
        // nothing, which is just left out. A file that could not be opened gets here as an empty
        // array.
        if (!installer.wholeFontCheck(bytes)) {
            installer.client->logger().debug(u"Refused " + f.plan.fileName() + u" of " + job.id + u'@' + job.version
                + u": not a whole font file (" + QString::number(bytes.size()) + u" bytes)");
            throw FontDownloadException(
                u"PELMORA could not use the file it got for " + job.family + u", so it was not installed.");
        }
        const bool draws = co_await installer.drawCheck(bytes);
        if (!draws) {
            installer.client->logger().debug(
                u"Left out " + f.plan.fileName() + u" of " + job.id + u'@' + job.version + u": it draws nothing here");
            QFile::remove(f.path);
            continue;
        }
        // The digest is taken from the file on disk after both checks. It goes into the manifest
        // as the value a later read of the file can be compared with.
        const auto digest = co_await sha256OfFontFile(f.path);
        if (!digest)
            throw FontDownloadException(
                u"PELMORA could not use the file it got for " + job.family + u", so it was not installed.");
        kept.push_back(DownloadedFontFile { f.plan.subset, f.plan.weight, f.plan.fileName(), f.bytes, *digest });
    }
    if (kept.isEmpty())
        throw FontDownloadException(
            QStringLiteral("This font cannot be drawn on this device, so it was not installed."));
    co_return kept;
}

QByteArray manifestBytes(const DownloadedFont& font)
{
    return encodeJsonBytes(font.toJson());
}

} // namespace

// Runs in a fixed order: font files, licence, manifest, commit. No stored family is replaced
// before commit, so a throw or a cancel ahead of it costs only the staging folder.
QCoro::Task<DownloadedFont> FontInstaller::install(
    FontInstallPlan plan, FontInstallCancelPtr cancel, FontProgressFunction progress) const
{
    // Both checks are fields a caller can set, also to an empty function, and calling one would
    // fail only after the downloads. Throwing here shows the mistake before anything is fetched.
    if (!wholeFontCheck || !drawCheck)
        throw std::logic_error("A font installer needs its font checks");
    if (!cancel)
        cancel = std::make_shared<FontInstallCancel>();
    // d refers to the plan held by value in the coroutine's frame, so it stays valid across the
    // co_awaits below.
    const FontFamilyDetail& d = plan.detail;
    FontStaging staging = FontStaging::begin(directory, clock());
    DownloadJob job { d.id, d.npmVersion, d.family, plan.files, 0 };
    const QList<DownloadedFontFile> files = co_await download(*this, std::move(job), staging.path(), cancel, progress);

    // The subsets come from the files kept, not from the plan, so a subset whose files all drew
    // nothing is not listed. tryParse would refuse a manifest whose first subset has no file.
    QStringList subsets;
    for (const auto& f : files)
        subsets.push_back(f.subset);
    subsets = orderSubsets(subsets, d.defSubset);

    FontFetchOptions licenseOptions { cancel, std::nullopt, waits };
    const QByteArray license
        = co_await fetchFontBytes(client, endpoints.license(d.id, d.npmVersion), fontCaps::license, licenseOptions);
    if (!looksLikeLicenseText(license))
        throw FontDownloadException(u"The licence of " + d.family + u" could not be read, so it was not installed.");
    // Last chance to cancel: the steps below run without waiting and do not look at cancel again.
    cancel->check();

    DownloadedFont font { d.id, d.npmVersion, d.family, d.category, d.license, clock(), subsets, files };
    QStringList replaced;
    // Collects the stored versions of this id, including the one being installed if it is there
    // already; commit passes over the name it has just put in place.
    for (const DownloadedFont& stored : listDownloadedFonts(directory)) {
        if (stored.id == d.id)
            replaced.push_back(stored.directoryName());
    }
    staging.writeFile(QStringLiteral("LICENSE"), license);
    staging.writeFile(QStringLiteral("manifest.json"), manifestBytes(font));
    staging.commit(font.directoryName(), replaced);
    client->logger().debug(u"Downloaded the font " + font.directoryName() + u": " + QString::number(files.size())
        + u" files, " + QString::number(font.totalBytes()) + u" bytes, " + QString::number(subsets.size())
        + u" subsets");
    co_return font;
}

// Extends a stored family in place. The files are fetched at font.version, and detail is used to
// see which pairs of subset and weight exist. Only subsets the family already has are considered.
QCoro::Task<std::pair<DownloadedFont, QList<DownloadedFontFile>>> FontInstaller::addWeights(DownloadedFont font,
    FontFamilyDetail detail, QList<int> weights, FontInstallCancelPtr cancel, FontProgressFunction progress) const
{
    if (!wholeFontCheck || !drawCheck)
        throw std::logic_error("A font installer needs its font checks");
    if (!cancel)
        cancel = std::make_shared<FontInstallCancel>();
    QList<FontFilePlan> planned;
    for (const QString& subset : font.subsets) {
        for (int w : weights) {
            const FontFilePlan p { subset, w };
            // Stored files are recognised by file name. The later test against planned catches a
            // weight passed in twice: 700 and 700 plan one file for a subset.
            const bool stored = std::any_of(font.files.begin(), font.files.end(),
                [&](const DownloadedFontFile& f) { return f.file == p.fileName(); });
            if (detail.files.value(w).contains(subset) && !stored && !planned.contains(p))
                planned.push_back(p);
        }
    }
    // Stored and new files count together: 58 stored and 3 planned make 61, which is over the 60
    // allowed.
    if (font.files.size() + planned.size() > mostFiles)
        throw FontDownloadException(font.family + u" would be too many files for PELMORA to use.");
    if (planned.isEmpty())
        co_return std::pair { font, QList<DownloadedFontFile> {} };
    FontStaging staging = FontStaging::begin(directory, clock());
    DownloadJob job { font.id, font.version, font.family, planned, font.totalBytes() };
    const QList<DownloadedFontFile> added = co_await download(*this, std::move(job), staging.path(), cancel, progress);
    cancel->check();
    DownloadedFont updated = font.withFiles(font.files + added);
    QStringList names;
    for (const auto& f : added)
        names.push_back(f.file);
    // commit is not called on this path: the kept files are moved out one by one, and the staging
    // destructor removes the folder that remains.
    addCatalogFontFiles(directory, font.directoryName(), staging, names, manifestBytes(updated));
    co_return std::pair { updated, added };
}

} // namespace pelmora
