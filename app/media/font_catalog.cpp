/*
 * Loads the list of fonts on offer, keeps it in the app's storage and holds the rules for the
 * families, licences and file names that are accepted. `loadFontCatalog` answers from the saved
 * list while it is fresh, fetches a new one otherwise, and returns to the saved one when the
 * download fails. Saved and downloaded rows alike go through `FontCatalogEntry::fromRow`, which
 * turns away those that cannot be used. `fetchFontBytes` translates failed requests into the
 * exceptions that callers here expect, with texts meant for the user.
 */
#include "media/font_catalog.h"

#include "http/http_errors.h"
#include "http/local_host.h"
#include "http/pelmora_http.h"
#include "http/transport.h"
#include "platform/app_storage.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

namespace pelmora {

namespace {

const QString fontUserAgent = QStringLiteral("PELMORA fonts");
const QString unreachable
    = QStringLiteral("PELMORA could not reach the font service. Check your connection and try again.");
const QString tooLarge = QStringLiteral("This font is larger than PELMORA accepts, so it was not downloaded.");
const QString gone = QStringLiteral("The font service no longer has this file.");
const QString unreadableList = QStringLiteral("The font service sent a list PELMORA could not read.");

bool matchesWhole(const QString& text, const QRegularExpression& pattern)
{
    // `hasMatch` is content with a match anywhere in the text. The wholeness comes from the
    // pattern, which must be bound by \A and \z.
    return pattern.match(text).hasMatch();
}

QUrl joined(const QUrl& base, const QString& tail)
{
    QUrl url = base;
    // `setPath` takes its text as decoded, so a "?" or "#" in `tail` becomes part of the path and
    // does not start a query or fragment.
    url.setPath(base.path() + u'/' + tail);
    return url;
}

bool isAcceptableBase(const QUrl& url)
{
    // `withPath` replaces nothing but the path, so a query or fragment on the base would otherwise
    // end up in every address built from it.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // Plain HTTP is accepted for a local host only.
    return url.scheme() == u"https" || (url.scheme() == u"http" && isLocalHost(url.host()));
}

QUrl withPath(const QUrl& origin, const QString& path)
{
    QUrl url = origin;
    url.setPath(path);
    return url;
}

// The subsets or weights of a row: absent is empty, present but not a list refuses the row (none).
std::optional<QStringList> subsetsOf(const Json& row)
{
    QStringList out;
    const auto it = row.find("subsets");
    if (it == row.end() || it->is_null())
        return out;
    if (!it->is_array())
        return std::nullopt;
    for (const auto& v : *it) {
        // An unfit element is passed over without refusing the row; `fromRow` refuses it only if
        // nothing is left.
        if (v.is_string() && isFontSubset(toQString(v.get<std::string>())))
            out.push_back(toQString(v.get<std::string>()));
    }
    return out;
}

std::optional<QList<int>> weightsOf(const Json& row)
{
    QList<int> out;
    const auto it = row.find("weights");
    if (it == row.end() || it->is_null())
        return out;
    if (!it->is_array())
        return std::nullopt;
    for (const auto& v : *it) {
        // The list 400, 1000, "700", 500.0 gives just 400: out of range, text and fractional types
        // are all skipped. The range is tested on 64 bits, before the value is narrowed to int.
        if (v.is_number_integer()) {
            const auto w = v.get<std::int64_t>();
            if (w >= 100 && w <= 900)
                out.push_back(static_cast<int>(w));
        }
    }
    return out;
}

QString stringAt(const Json& row, const char* key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

bool allStrings(const Json& row, std::initializer_list<const char*> keys)
{
    return std::all_of(keys.begin(), keys.end(), [&](const char* k) {
        const auto it = row.find(k);
        return it != row.end() && it->is_string();
    });
}

bool offersNormalStyle(const Json& row)
{
    const auto it = row.find("styles");
    // A row that says nothing of styles is taken to have the normal one.
    // `FontCatalogEntry::toJson` writes no styles, so saved rows depend on this.
    if (it == row.end() || !it->is_array())
        return true;
    return std::any_of(it->begin(), it->end(), [](const Json& s) { return s.is_string() && s == "normal"; });
}

QList<FontCatalogEntry> rowsOf(const Json& array)
{
    QList<FontCatalogEntry> rows;
    for (const auto& element : array) {
        if (auto entry = FontCatalogEntry::fromRow(element))
            rows.push_back(std::move(*entry));
    }
    return rows;
}

QString trimmedText(const QString& text)
{
    QString t = text.trimmed();
    // U+FEFF is not white space to `trimmed`. Alternating the two steps also clears mixtures, such
    // as a space, the mark and another space.
    while (t.startsWith(QChar(0xFEFF)))
        t = t.mid(1).trimmed();
    while (t.endsWith(QChar(0xFEFF)))
        t.chop(1), t = t.trimmed();
    return t;
}

// Turns every failure of one request into the feature's exceptions.
[[noreturn]] void rethrowAsFontFailure(
    const std::exception_ptr& error, const QUrl& url, const Logger& logger, const FontInstallCancelPtr& cancel)
{
    const QString where = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    try {
        // The order of the handlers matters. The feature's own exceptions pass unchanged and come
        // first, and `std::logic_error` has to be caught before its base `std::exception`, so that
        // a programming error is not reported as a connection problem.
        std::rethrow_exception(error);
    } catch (const FontDownloadException&) {
        throw;
    } catch (const FontInstallCancelled&) {
        throw;
    } catch (const AnswerTooLarge&) {
        throw FontDownloadException(tooLarge);
    } catch (const OperationCancelledException&) {
        // Only a cancellation asked for through `cancel` is reported as one. If the request was
        // cancelled for another reason, the user is told that the service could not be reached.
        if (cancel && cancel->cancelled())
            throw FontInstallCancelled();
        logger.debug(u"Font request failed for " + where + u": " + exceptionMessage(error));
        throw FontDownloadException(unreachable);
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::exception&) {
        logger.debug(u"Font request failed for " + where + u": " + exceptionMessage(error));
        throw FontDownloadException(unreachable);
    }
}

} // namespace

FontEndpoints FontEndpoints::standard()
{
    // The optional always holds a value here: both addresses are HTTPS with a host and without
    // query or fragment.
    return *onHosts(
        QUrl(QStringLiteral("https://api.fontsource.org")), QUrl(QStringLiteral("https://cdn.jsdelivr.net")));
}

std::optional<FontEndpoints> FontEndpoints::onHosts(const QUrl& api, const QUrl& content)
{
    if (!isAcceptableBase(api) || !isAcceptableBase(content))
        return std::nullopt;
    return FontEndpoints { withPath(api, QStringLiteral("/v1/fonts")),
        withPath(content, QStringLiteral("/fontsource/fonts")), withPath(content, QStringLiteral("/npm/@fontsource")) };
}

QUrl FontEndpoints::detail(const QString& id) const
{
    return joined(catalog, id);
}

QUrl FontEndpoints::fontFile(const QString& id, const QString& version, const QString& fileName) const
{
    return joined(files, id + u'@' + version + u'/' + fileName);
}

QUrl FontEndpoints::preview(const QString& id, const QString& fileName) const
{
    return joined(files, id + u"@latest/" + fileName);
}

QUrl FontEndpoints::license(const QString& id, const QString& version) const
{
    return joined(packages, id + u'@' + version + u"/LICENSE");
}

bool isFontSubset(const QString& text)
{
    // One to 50 characters, beginning with a lower-case letter. \z is used because $ would also
    // accept a line break at the end.
    static const QRegularExpression p(QStringLiteral("\\A[a-z][a-z0-9-]{0,49}\\z"));
    return matchesWhole(text, p);
}

bool isFontFileName(const QString& text)
{
    // Accepts the names `fontFileNameOf` builds from a valid subset and a weight of three digits,
    // such as "latin-ext-700-normal.ttf".
    static const QRegularExpression p(QStringLiteral("\\A[a-z][a-z0-9-]{0,49}-[0-9]{3}-normal\\.ttf\\z"));
    return matchesWhole(text, p);
}

bool isSha256Hex(const QString& text)
{
    static const QRegularExpression p(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    return matchesWhole(text, p);
}

bool isAllowedFontLicense(const QString& license)
{
    static const QStringList allowed { QStringLiteral("ofl-1.1"), QStringLiteral("apache-2.0"),
        QStringLiteral("ufl-1.0"), QStringLiteral("cc0-1.0"), QStringLiteral("unlicense"), QStringLiteral("mit") };
    // Compared without regard to case or outer spaces, so " OFL-1.1" is allowed. A licence that is
    // not in the list is refused.
    return allowed.contains(license.trimmed().toLower());
}

bool isRefusedFontFamily(const QString& id, const QString& category)
{
    return id == u"noto-color-emoji" || id == u"noto-emoji" || category == u"icons" || category == u"other";
}

QString fontCategoryLabel(const QString& category)
{
    if (category == u"sans-serif")
        return QStringLiteral("Sans serif");
    if (category == u"serif")
        return QStringLiteral("Serif");
    if (category == u"display")
        return QStringLiteral("Display");
    if (category == u"handwriting")
        return QStringLiteral("Handwriting");
    if (category == u"monospace")
        return QStringLiteral("Monospace");
    // An unknown category is shown under its own name.
    return category;
}

QString fontLicenseLabel(const QString& license)
{
    static const QList<std::pair<QString, QString>> labels {
        { QStringLiteral("ofl-1.1"), QStringLiteral("OFL 1.1") },
        { QStringLiteral("apache-2.0"), QStringLiteral("Apache 2.0") },
        { QStringLiteral("ufl-1.0"), QStringLiteral("Ubuntu Font Licence") },
        { QStringLiteral("cc0-1.0"), QStringLiteral("CC0") },
        { QStringLiteral("unlicense"), QStringLiteral("Unlicense") },
        { QStringLiteral("mit"), QStringLiteral("MIT") },
    };
    const QString key = license.trimmed().toLower();
    for (const auto& [id, label] : labels) {
        if (id == key)
            return label;
    }
    // Gives back the licence as it was written, not the lower-case key used for the search.
    return license;
}

int nearestFontWeight(const QList<int>& weights, int target)
{
    if (weights.isEmpty())
        throw std::invalid_argument("nearestFontWeight needs at least one weight");
    QList<int> sorted = weights;
    std::sort(sorted.begin(), sorted.end());
    int best = sorted.front();
    for (int w : sorted) {
        // The weights ascend and only a strictly smaller distance wins, so a tie goes to the
        // lighter one: 300 and 500 for a target of 400 give 300.
        if (std::abs(w - target) < std::abs(best - target))
            best = w;
    }
    return best;
}

QStringList orderSubsets(const QStringList& subsets, const QString& defSubset)
{
    // Latin leads, then the font's default subset, then "latin-ext", then the rest by name. With
    // the default "greek", the list cyrillic, latin-ext, greek, latin becomes latin, greek,
    // latin-ext, cyrillic.
    auto rank = [&](const QString& s) {
        if (s == u"latin")
            return 0;
        if (s == defSubset)
            return 1;
        if (s == u"latin-ext")
            return 2;
        return 3;
    };
    QStringList out = subsets;
    out.removeDuplicates();
    std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        const int ra = rank(a);
        const int rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    return out;
}

QString fontFileNameOf(const QString& subset, int weight)
{
    return subset + u'-' + QString::number(weight) + u"-normal.ttf";
}

QString FontCatalogEntry::previewFile() const
{
    const QString subset = subsets.contains(QStringLiteral("latin")) ? QStringLiteral("latin") : defSubset;
    // Needs at least one weight, or `nearestFontWeight` throws. Entries from `fromRow` always have
    // one.
    return fontFileNameOf(subset, nearestFontWeight(weights, 400));
}

Json FontCatalogEntry::toJson() const
{
    Json weightList = Json::array();
    for (int w : weights)
        weightList.push_back(w);
    // The keys are those `fromRow` reads, so a saved row can be read back by the same checks as a
    // downloaded one. A key renamed on one side alone would lose data or refuse the row.
    return Json { { "id", toStd(id) }, { "family", toStd(family) }, { "category", toStd(category) },
        { "license", toStd(license) }, { "subsets", pelmora::toJson(subsets) }, { "weights", weightList },
        { "defSubset", toStd(defSubset) } };
}

std::optional<FontCatalogEntry> FontCatalogEntry::fromRow(const Json& row)
{
    if (!row.is_object() || !allStrings(row, { "id", "family", "category", "license" }))
        return std::nullopt;
    FontCatalogEntry e;
    e.id = stringAt(row, "id");
    e.family = trimmedText(stringAt(row, "family"));
    e.category = stringAt(row, "category");
    e.license = stringAt(row, "license");
    // One failed test drops this row only; `rowsOf` goes on with the next.
    if (!isFontId(e.id) || e.family.isEmpty() || isRefusedFontFamily(e.id, e.category)
        || !isAllowedFontLicense(e.license) || !offersNormalStyle(row))
        return std::nullopt;
    auto subsets = subsetsOf(row);
    auto weights = weightsOf(row);
    if (!subsets || !weights || subsets->isEmpty() || weights->isEmpty())
        return std::nullopt;
    e.subsets = std::move(*subsets);
    e.weights = std::move(*weights);
    const QString def = stringAt(row, "defSubset");
    // The default must be among the accepted subsets, since `previewFile` builds a file name from
    // it. If it is absent or was filtered out, the first subset takes its place.
    e.defSubset = e.subsets.contains(def) ? def : e.subsets.front();
    return e;
}

bool FontCatalog::isStaleAt(const DateTime& now) const
{
    const std::int64_t age = now.microsecondsSinceEpoch() - fetchedAt.microsecondsSinceEpoch();
    // A negative age means the clock now stands before the time of the download. Such a list
    // counts as stale; otherwise it would stay fresh until the clock caught up.
    return age < 0 || age > freshMicros;
}

QList<FontCatalogEntry> FontCatalog::search(
    const QString& query, const std::optional<QString>& category, const std::optional<QString>& subset) const
{
    const QString q = trimmedText(query).toLower();
    QList<FontCatalogEntry> out;
    for (const auto& row : rows) {
        // An empty query matches every family, and an absent category or subset filters nothing.
        // The conditions that are given must all hold.
        if (!q.isEmpty() && !row.family.toLower().contains(q))
            continue;
        if (category && row.category != *category)
            continue;
        if (subset && !row.subsets.contains(*subset))
            continue;
        out.push_back(row);
    }
    return out;
}

Json FontCatalog::toJson() const
{
    Json list = Json::array();
    for (const auto& row : rows)
        list.push_back(row.toJson());
    return Json { { "version", 1 }, { "fetchedAt", fetchedAt.toTimestampUtf8() }, { "rows", list } };
}

std::optional<FontCatalog> FontCatalog::fromSaved(const Json& document)
{
    if (!document.is_object())
        return std::nullopt;
    const auto at = document.find("fetchedAt");
    QString text;
    if (at != document.end() && at->is_string())
        text = toQString(at->get<std::string>());
    else if (at != document.end() && !at->is_null())
        text = toQString(encodeJson(*at));
    const auto fetchedAt = DateTime::tryParse(text);
    const auto rows = document.find("rows");
    if (!fetchedAt || rows == document.end() || !rows->is_array())
        return std::nullopt;
    // Saved rows are judged again on each load, so a family or licence refused by the current
    // rules disappears from an older list as well.
    FontCatalog catalog { *fetchedAt, rowsOf(*rows) };
    // A list without a usable row counts as no list, which makes `loadFontCatalog` fetch one.
    if (catalog.rows.isEmpty())
        return std::nullopt;
    return catalog;
}

FontCatalog FontCatalog::fromAnswer(const Json& answer, const DateTime& fetchedAt)
{
    // Throws where `fromSaved` answers with none. `fetchCatalog` catches `std::runtime_error` and
    // turns it into the text for the user.
    if (!answer.is_array())
        throw std::runtime_error("The font list is not a list");
    FontCatalog catalog { fetchedAt, rowsOf(answer) };
    if (catalog.rows.isEmpty())
        throw std::runtime_error("The font list holds no usable font");
    return catalog;
}

Json decodeFontAnswer(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to `QString` is what runs the decoder, so `hasError` has nothing to report
    // before it. The text itself is not used further: the JSON is parsed from the original bytes.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error("The answer is not UTF-8 text");
    auto json = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!json)
        throw std::runtime_error("The answer is not JSON");
    (void)text;
    return std::move(*json);
}

QCoro::Task<QByteArray> fetchFontBytes(
    std::shared_ptr<PelmoraHttp> client, QUrl url, qint64 cap, FontFetchOptions options)
{
    const Logger& logger = client->logger();
    // A cancellation that came before the start ends the call without a request.
    if (options.cancel)
        options.cancel->check();
    auto http = options.cancel ? client->withCancellation(options.cancel->signal()) : client;
    SendOptions send;
    send.headers = TextPairs { { QStringLiteral("User-Agent"), fontUserAgent } };
    send.answerLimit = cap;
    // An unwelcome status then comes back as a response, so the code below can tell a 404 from the
    // others.
    send.throwOnError = false;
    send.timeout = options.waits.answer;
    send.stallLimit = options.waits.stall;
    send.answerFile = options.toFile;
    std::exception_ptr failure;
    PelmoraResponse response;
    try {
        response = co_await http->send(QStringLiteral("GET"), url, std::move(send));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowAsFontFailure(failure, url, logger, options.cancel);
    if (response.statusCode != 200) {
        // A 2xx other than 200 was written to the file: it is not what was asked for.
        if (options.toFile && response.statusCode >= 200 && response.statusCode <= 299)
            QFile::remove(*options.toFile);
        logger.debug(u"Font request answered " + QString::number(response.statusCode) + u": "
            + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
        // Only 404 says that the file is gone. Every other status but 200, a 206 included, is
        // reported as an unreachable service.
        throw FontDownloadException(response.statusCode == 404 ? gone : unreachable);
    }
    co_return std::move(response.bodyBytes);
}

std::optional<qint64> sizeFromEntityTag(const QString& tag)
{
    // Reads the hexadecimal digits before the first hyphen as the size: W/"1a2b-xyz" gives 6699. A
    // tag of another form gives none, and so does a number too large for 64 bits.
    static const QRegularExpression p(QStringLiteral("\\A(?:W/)?\"([0-9a-f]+)-"));
    const auto m = p.match(tag);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 size = m.captured(1).toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> fetchFontFileSize(
    std::shared_ptr<PelmoraHttp> client, QUrl url, FontFetchWaits waits)
{
    SendOptions send;
    send.headers = TextPairs { { QStringLiteral("User-Agent"), fontUserAgent } };
    send.throwOnError = false;
    send.timeout = waits.sizing;
    send.answerLimit = 65536;
    try {
        // HEAD asks for the headers alone, so learning the size does not download the font.
        const PelmoraResponse response = co_await client->send(QStringLiteral("HEAD"), url, std::move(send));
        if (response.statusCode != 200)
            co_return std::nullopt;
        co_return sizeFromEntityTag(response.headers.value(QStringLiteral("etag")));
    } catch (const std::logic_error&) {
        // Programming errors pass through. Any other failure is logged and ends as an unknown
        // size, so the caller need not handle a failed request.
        throw;
    } catch (...) {
        client->logger().debug(u"Could not size " + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) + u": "
            + exceptionMessage(std::current_exception()));
    }
    co_return std::nullopt;
}

namespace {

QCoro::Task<std::optional<FontCatalog>> readSavedCatalog(std::shared_ptr<AppStorage> storage, Logger logger)
{
    try {
        const auto document = co_await storage->readJson(fontCatalogDocument);
        if (!document)
            co_return std::nullopt;
        co_return FontCatalog::fromSaved(*document);
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
        // A saved list that cannot be read is treated like one that does not exist, so the caller
        // goes on to fetch.
        logger.debug(u"Could not read the saved font list: " + exceptionMessage(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<FontCatalog> fetchCatalog(std::shared_ptr<AppStorage> storage, std::shared_ptr<PelmoraHttp> client,
    DateTime now, FontEndpoints endpoints, FontFetchWaits waits)
{
    FontFetchOptions options;
    options.waits = waits;
    const QByteArray bytes = co_await fetchFontBytes(client, endpoints.catalog, fontCaps::catalog, options);
    std::optional<FontCatalog> catalog;
    try {
        // The list is stamped with the time `loadFontCatalog` took before the request, so its age
        // includes the time of the download.
        catalog = FontCatalog::fromAnswer(decodeFontAnswer(bytes), now);
    } catch (const std::runtime_error& e) {
        client->logger().debug(u"The font list could not be read: " + QString::fromUtf8(e.what()));
        throw FontDownloadException(unreadableList);
    }
    // Saved only once the answer has proved usable, so an unreadable one leaves the previous list
    // in storage.
    co_await storage->writeJson(fontCatalogDocument, catalog->toJson());
    co_return std::move(*catalog);
}

} // namespace

QCoro::Task<FontCatalogResult> loadFontCatalog(std::shared_ptr<AppStorage> storage, std::shared_ptr<PelmoraHttp> client,
    Clock clock, FontEndpoints endpoints, bool refresh, FontFetchWaits waits)
{
    // Read even when `refresh` is set, because it is the fallback if the download fails.
    std::optional<FontCatalog> saved = co_await readSavedCatalog(storage, client->logger());
    const DateTime now = clock();
    if (saved && !refresh && !saved->isStaleAt(now))
        co_return FontCatalogResult { std::move(*saved), false };
    try {
        FontCatalog fetched = co_await fetchCatalog(storage, client, now, endpoints, waits);
        co_return FontCatalogResult { std::move(fetched), false };
    } catch (const FontDownloadException&) {
        // With nothing to fall back on, the download's exception goes on to the caller unchanged.
        if (!saved)
            throw;
    }
    // Reached only after a failed download with a saved list at hand. The flag is true here alone,
    // which tells the caller that this is the older list.
    co_return FontCatalogResult { std::move(*saved), true };
}

} // namespace pelmora
