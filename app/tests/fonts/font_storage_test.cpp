#include "media/font_catalog.h"
#include "media/font_storage.h"
#include "util/clock.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Folders too, which QFile cannot open.
void setAge(const QString& path, qint64 seconds)
{
    std::filesystem::last_write_time(
        path.toStdString(), std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

class FontStorage : public ::testing::Test {
protected:
    QString catalog() const { return catalogFontsDirectory(dir.path()); }
    QTemporaryDir dir;
};

TEST_F(FontStorage, NamesThatAreNotPlainAreRefusedEverywhere)
{
    for (const QString& name : { QStringLiteral(".."), QStringLiteral(".staging-1"), QStringLiteral("a/b"),
             QStringLiteral(""), QStringLiteral("a\\b") }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(isPlainFontName(name));
        EXPECT_FALSE(readCatalogFontLicense(dir.path(), name));
        EXPECT_EQ(waitForTask(readCatalogFontFile(dir.path(), name, QStringLiteral("x.ttf"), QString())), std::nullopt);
        FontStaging staging = FontStaging::begin(dir.path(), systemClock());
        EXPECT_THROW(staging.writeFile(name, "x"), std::invalid_argument);
        EXPECT_THROW(staging.commit(name, {}), std::invalid_argument);
    }
    // Deleting ".." does nothing: the catalog folder and what is beside it stay.
    writeFile(catalog() + u"/a@1.0.0/manifest.json", "{}");
    deleteCatalogFont(dir.path(), QStringLiteral(".."));
    EXPECT_TRUE(QFileInfo::exists(catalog() + u"/a@1.0.0/manifest.json"));
}

TEST_F(FontStorage, OldStagingGoesAndASetAsideFamilyComesBack)
{
    writeFile(catalog() + u"/.staging-59/f", "x");
    writeFile(catalog() + u"/.staging-61/f", "x");
    setAge(catalog() + u"/.staging-59", 59 * 60);
    setAge(catalog() + u"/.staging-61", 61 * 60);
    // A store that stopped between setting the old family aside and moving the new one in.
    writeFile(catalog() + u"/.replaced-inter@5.0.0/manifest.json", "{\"kept\":true}");
    // One whose new family did arrive: the copy aside is the old one.
    writeFile(catalog() + u"/.replaced-roboto@1.0.0/manifest.json", "{}");
    writeFile(catalog() + u"/roboto@1.0.0/manifest.json", "{\"new\":true}");
    {
        FontStaging staging = FontStaging::begin(dir.path(), systemClock());
        EXPECT_TRUE(QFileInfo::exists(staging.path()));
    }
    const QStringList left = QDir(catalog()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left,
        QStringList({ QStringLiteral(".staging-59"), QStringLiteral("inter@5.0.0"), QStringLiteral("roboto@1.0.0") }));
    const QList<Json> manifests = readCatalogManifests(dir.path());
    EXPECT_EQ(manifests.size(), 2); // the staging folder is never read
}

TEST_F(FontStorage, ACommitReplacesTheFamilyWholeAndRemovesTheOtherVersions)
{
    writeFile(catalog() + u"/inter@5.0.0/manifest.json", "{\"v\":0}");
    writeFile(catalog() + u"/inter@5.0.1/manifest.json", "{\"v\":1}");
    writeFile(catalog() + u"/inter@5.0.1/old-only.ttf", "x");
    FontStaging staging = FontStaging::begin(dir.path(), systemClock());
    staging.writeFile(QStringLiteral("manifest.json"), "{\"v\":2}");
    staging.commit(QStringLiteral("inter@5.0.1"), { QStringLiteral("inter@5.0.0"), QStringLiteral("inter@5.0.1") });
    EXPECT_EQ(QDir(catalog()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ QStringLiteral("inter@5.0.1") }));
    EXPECT_EQ(
        QDir(catalog() + u"/inter@5.0.1").entryList(QDir::Files), QStringList({ QStringLiteral("manifest.json") }));
}

TEST_F(FontStorage, PreviewsAreTrimmedOldestFirstAndTheNewOneStays)
{
    const QString folder = fontPreviewsDirectory(dir.path());
    const QByteArray mib(1048576, 'p');
    for (int i = 0; i < 24; ++i) {
        writeFile(folder + u"/old" + QString::number(i) + u".ttf", mib);
        setAge(folder + u"/old" + QString::number(i) + u".ttf", 1000 - i);
    }
    EXPECT_TRUE(readFontPreview(dir.path(), QStringLiteral("old0"))); // read a moment ago: kept
    saveFontPreview(dir.path(), QStringLiteral("new"), mib);
    const QStringList left = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(left.size(), 20);
    EXPECT_TRUE(left.contains(u"new.ttf"_qs));
    EXPECT_TRUE(left.contains(u"old0.ttf"_qs));
    for (const char* gone : { "old1.ttf", "old2.ttf", "old3.ttf", "old4.ttf", "old5.ttf" })
        EXPECT_FALSE(left.contains(QString::fromLatin1(gone))) << gone;

    saveFontPreview(dir.path(), QStringLiteral("huge"), QByteArray(fontPreviewBudget + 1, 'h'));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({ QStringLiteral("huge.ttf") }));
    saveFontPreview(dir.path(), QStringLiteral("../escape"), "x");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/escape.ttf"));
}

TEST_F(FontStorage, DeletingAllDownloadDataKeepsImportedFonts)
{
    writeFile(importedFontsDirectory(dir.path()) + u"/Mine.TTF", "mine");
    writeFile(catalog() + u"/inter@5.0.1/manifest.json", "{}");
    writeFile(fontPreviewsDirectory(dir.path()) + u"/inter.ttf", "p");
    writeFile(dir.path() + u"/font-catalog.json", "{}");
    deleteFontDownloadData(dir.path());
    EXPECT_TRUE(QFileInfo::exists(importedFontsDirectory(dir.path()) + u"/Mine.TTF"));
    EXPECT_FALSE(QFileInfo::exists(catalog()));
    EXPECT_FALSE(QFileInfo::exists(fontPreviewsDirectory(dir.path())));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/font-catalog.json"));
}

TEST_F(FontStorage, ImportedFontsAreListedByTheirExtensionOnly)
{
    for (const char* name : { "Font.TTF", "other.otc", "notes.txt" })
        ASSERT_TRUE(saveImportedFont(dir.path(), QString::fromLatin1(name), "bytes"));
    writeFile(catalog() + u"/inter@5.0.1/latin-400-normal.ttf", "x");
    EXPECT_FALSE(saveImportedFont(dir.path(), QStringLiteral("../up.ttf"), "bytes"));
    EXPECT_FALSE(saveImportedFont(dir.path(), QStringLiteral(".hidden.ttf"), "bytes"));
    QStringList names;
    for (const auto& [name, path] : listImportedFonts(dir.path())) {
        names << name;
        EXPECT_TRUE(fontFileExists(path));
    }
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("Font.TTF"), QStringLiteral("other.otc") }));
    EXPECT_FALSE(fontFileExists(catalog()));
}

} // namespace
