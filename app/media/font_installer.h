#pragma once

#include "media/font_catalog.h"
#include "media/font_drawing.h"
#include "media/font_files.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

/// The service's answer about one family, checked.
struct FontFamilyDetail {
    QString id;
    QString family;
    QString npmVersion;
    QString category;
    QString license;
    QString defSubset;
    QList<int> weights; // ascending
    QMap<int, QSet<QString>> files; // weight → subsets with a normal TrueType file

    QList<int> defaultWeights() const;
    QStringList subsetsOf(const QList<int>& weights) const;
    QList<struct FontFilePlan> filesFor(const QList<int>& weights) const;

    /// Throws FontDownloadException with the sentence for the person.
    static FontFamilyDetail parse(const Json& answer, const QString& askedId);
};

struct FontFilePlan {
    QString subset;
    int weight = 400;
    QString fileName() const { return fontFileNameOf(subset, weight); }
    friend bool operator==(const FontFilePlan&, const FontFilePlan&) = default;
};

struct FontInstallPlan {
    static constexpr qint64 largeBytes = 5242880;
    FontFamilyDetail detail;
    QList<FontFilePlan> files;
    std::optional<qint64> totalBytes;
    bool isLarge() const;
};

bool isLargeFontSubset(const QString& subset);

struct FontInstallProgress {
    int done = 0;
    int total = 0;
    friend bool operator==(const FontInstallProgress&, const FontInstallProgress&) = default;
};
using FontProgressFunction = std::function<void(const FontInstallProgress&)>;

struct DownloadedFontFile {
    QString subset;
    int weight = 400;
    QString file;
    qint64 bytes = 0;
    QString sha256;

    Json toJson() const;
    static std::optional<DownloadedFontFile> tryParse(const Json& value);
    friend bool operator==(const DownloadedFontFile&, const DownloadedFontFile&) = default;
};

struct DownloadedFont {
    QString id;
    QString version;
    QString family;
    QString category;
    QString license;
    DateTime installedAt;
    QStringList subsets;
    QList<DownloadedFontFile> files;

    QString directoryName() const { return id + u'@' + version; }
    QList<int> weights() const;
    qint64 totalBytes() const;
    CatalogFontSource source() const { return CatalogFontSource { id, version, totalBytes() }; }
    DownloadedFont withFiles(QList<DownloadedFontFile> other) const;

    /// The compact manifest.
    Json toJson() const;
    static std::optional<DownloadedFont> tryParse(const Json& value);
};

/// Every readable stored family, by family name ignoring case.
QList<DownloadedFont> listDownloadedFonts(const QString& dataDir);

/// Whether bytes are a whole font file (the font file reader's check).
using WholeFontCheck = std::function<bool(const QByteArray&)>;
/// Whether the font draws on this device.
using FontDrawCheck = std::function<QCoro::Task<bool>(QByteArray)>;

/// Plans, fetches, checks and stores one family. Made for each operation; holds no other state.
struct FontInstaller {
    static constexpr qint64 familyBudget = 62914560;
    static constexpr int mostFiles = 60;

    std::shared_ptr<PelmoraHttp> client;
    QString directory;
    FontEndpoints endpoints;
    Clock clock;
    WholeFontCheck wholeFontCheck = isWholeFontFile;
    FontDrawCheck drawCheck = fontFileDraws;
    FontFetchWaits waits {};

    QCoro::Task<FontFamilyDetail> detail(QString id) const;
    QCoro::Task<FontInstallPlan> plan(QString id) const;
    /// The family stored whole, older versions of the id gone. Nothing is stored unless every file was
    /// fetched and checked and the licence read; a stored family of the id stays as it was until then.
    QCoro::Task<DownloadedFont> install(
        FontInstallPlan plan, FontInstallCancelPtr cancel, FontProgressFunction progress) const;
    /// More weights of a stored family: the updated family and the new files' paths.
    QCoro::Task<std::pair<DownloadedFont, QList<DownloadedFontFile>>> addWeights(DownloadedFont font,
        FontFamilyDetail detail, QList<int> weights, FontInstallCancelPtr cancel, FontProgressFunction progress) const;
};

} // namespace pelmora
