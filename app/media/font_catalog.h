#pragma once

#include "settings/caption_font.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;
class PelmoraHttp;

/// An expected failure of the font downloads; its message is the sentence the person reads.
class FontDownloadException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// A download stopped because its owner cancelled it: a quiet stop, not a failure.
class FontInstallCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The font download was cancelled"; }
};

/// The cancel flag of one download, shared between its owner and the download. Setting it also ends a
/// request in flight at once, not only at its next chunk.
class FontInstallCancel {
public:
    FontInstallCancel()
        : m_signal(std::make_shared<CancellationSignal>())
    { }
    bool cancelled() const { return m_signal->isCancelled(); }
    void cancel() { m_signal->cancel(); }
    const CancellationSignalPtr& signal() const { return m_signal; }
    /// Throws FontInstallCancelled once set.
    void check() const
    {
        if (cancelled())
            throw FontInstallCancelled();
    }

private:
    CancellationSignalPtr m_signal;
};
using FontInstallCancelPtr = std::shared_ptr<FontInstallCancel>;

/// The three base addresses of the public font service. The hosts are the application's choice, so tests
/// and a person who mirrors the service can point them elsewhere; the paths are the service's.
struct FontEndpoints {
    QUrl catalog;
    QUrl files;
    QUrl packages;

    /// The service's own hosts.
    static FontEndpoints standard();
    /// The service's paths on other origins: `api` for the list, `content` for files and licences
    /// ("https://host[:port]"). Only https, or http on a loopback host (tests), is accepted; anything
    /// else gives none.
    static std::optional<FontEndpoints> onHosts(const QUrl& api, const QUrl& content);

    QUrl detail(const QString& id) const;
    QUrl fontFile(const QString& id, const QString& version, const QString& fileName) const;
    QUrl preview(const QString& id, const QString& fileName) const;
    QUrl license(const QString& id, const QString& version) const;
};

/// The identifier patterns shared by the catalog, the installer and the storage (the font id and version
/// patterns are beside `CatalogFontSource`).
bool isFontSubset(const QString& text);
bool isFontFileName(const QString& text);
bool isSha256Hex(const QString& text);

bool isAllowedFontLicense(const QString& license);
/// Emoji families and icon or "other" categories are never offered.
bool isRefusedFontFamily(const QString& id, const QString& category);
QString fontCategoryLabel(const QString& category);
QString fontLicenseLabel(const QString& license);

/// The weight nearest the target; on a tie the lower one. `weights` must not be empty.
int nearestFontWeight(const QList<int>& weights, int target);
/// "latin" first, then the default subset, then "latin-ext", then the rest by name.
QStringList orderSubsets(const QStringList& subsets, const QString& defSubset);

/// The file name subset + "-" + weight + "-normal.ttf".
QString fontFileNameOf(const QString& subset, int weight);

/// One family of the public list.
struct FontCatalogEntry {
    QString id;
    QString family;
    QString category;
    QString license;
    QString defSubset;
    QStringList subsets;
    QList<int> weights;

    QString previewFile() const;
    Json toJson() const;
    /// One row of the service's list or of the saved list; none when the row is refused.
    static std::optional<FontCatalogEntry> fromRow(const Json& row);

    friend bool operator==(const FontCatalogEntry&, const FontCatalogEntry&) = default;
};

/// The list as fetched.
struct FontCatalog {
    static constexpr std::int64_t freshMicros = 1209600000000LL; // 14 days

    DateTime fetchedAt;
    QList<FontCatalogEntry> rows;

    bool isStaleAt(const DateTime& now) const;
    QList<FontCatalogEntry> search(const QString& query, const std::optional<QString>& category = std::nullopt,
        const std::optional<QString>& subset = std::nullopt) const;

    /// The saved form ("font-catalog.json").
    Json toJson() const;
    /// The saved form; none when it is not a usable list.
    static std::optional<FontCatalog> fromSaved(const Json& document);
    /// The service's answer (already UTF-8 checked and JSON-parsed). Throws std::runtime_error with the reason
    /// ("The font list is not a list", "The font list holds no usable font").
    static FontCatalog fromAnswer(const Json& answer, const DateTime& fetchedAt);
};

struct FontCatalogResult {
    FontCatalog catalog;
    /// A refresh failed and the saved list is given instead.
    bool stale = false;
};

/// The waits of one font request; tests shorten them.
struct FontFetchWaits {
    /// The head of the answer must arrive within this.
    std::chrono::milliseconds answer { 30000 };
    /// A size probe must be over within this.
    std::chrono::milliseconds sizing { 15000 };
    /// Then the body may take as long as it needs while its bytes keep coming: it fails only when nothing of
    /// it arrives for this long.
    std::chrono::milliseconds stall { 60000 };
};

/// The byte caps of the font requests.
namespace fontCaps {
inline constexpr qint64 catalog = 8388608;
inline constexpr qint64 detail = 2097152;
inline constexpr qint64 fontFile = 31457280;
inline constexpr qint64 license = 1048576;
inline constexpr qint64 preview = 31457280;
} // namespace fontCaps

/// Where `fetchFontBytes` sends the body, and what it may stop it.
struct FontFetchOptions {
    FontInstallCancelPtr cancel;
    /// The body goes to this file (replaced only once the whole body is there) instead of memory.
    std::optional<QString> toFile;
    FontFetchWaits waits;
};

/// The body of a GET of `url` (empty when it went to `options.toFile`), at most `cap` bytes: refused before
/// reading when the answer announces more, and as soon as it passes the cap while streaming. Throws
/// FontDownloadException or FontInstallCancelled only.
QCoro::Task<QByteArray> fetchFontBytes(
    std::shared_ptr<PelmoraHttp> client, QUrl url, qint64 cap, FontFetchOptions options = {});

/// The size of a file of the store from its weak tag; none on any failure. Never throws.
QCoro::Task<std::optional<qint64>> fetchFontFileSize(
    std::shared_ptr<PelmoraHttp> client, QUrl url, FontFetchWaits waits = {});
/// The size a tag tells ("W/\"1a2b-…\"" gives 6699); none when it does not have that form.
std::optional<qint64> sizeFromEntityTag(const QString& tag);

/// The saved list when it is fresh, else the service's list (saved for next time); the saved list marked
/// stale when a fetch fails and one is saved. Throws FontDownloadException when no list can be had.
QCoro::Task<FontCatalogResult> loadFontCatalog(std::shared_ptr<AppStorage> storage, std::shared_ptr<PelmoraHttp> client,
    Clock clock, FontEndpoints endpoints, bool refresh = false, FontFetchWaits waits = {});

inline const QString fontCatalogDocument = QStringLiteral("font-catalog.json");

/// Strict UTF-8 then JSON (nesting-limited); throws std::runtime_error with the reason.
Json decodeFontAnswer(const QByteArray& bytes);

} // namespace pelmora
