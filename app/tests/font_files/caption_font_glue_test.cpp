#include "media/custom_fonts.h"
#include "media/font_storage.h"
#include "test_font_files.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace pelmora {
namespace {

using test::fileBytes;
using testing::waitForTask;

const QString kSans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const QString kSansBold = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
const QString kSerif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
const QString kMono = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");

struct StoredFile {
    QString subset;
    int weight;
    QString source;
};

// A downloaded family as the installer leaves it: its folder "<id>@<version>" with the files and the manifest.
DownloadedFont storeFamily(const QString& dataDir, const QString& id, const QString& family, const QStringList& subsets,
    const QList<StoredFile>& files)
{
    DownloadedFont font;
    font.id = id;
    font.version = QStringLiteral("5.0.1");
    font.family = family;
    font.category = QStringLiteral("sans-serif");
    font.license = QStringLiteral("OFL-1.1");
    font.installedAt = DateTime::utc(2026, 1, 1);
    font.subsets = subsets;
    const QString folder = catalogFontsDirectory(dataDir) + u'/' + font.directoryName();
    QDir().mkpath(folder);
    for (const auto& stored : files) {
        const QByteArray bytes = fileBytes(stored.source);
        const QString name = fontFileNameOf(stored.subset, stored.weight);
        QFile out(folder + u'/' + name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        font.files.append(DownloadedFontFile { stored.subset, stored.weight, name, bytes.size(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) });
    }
    std::ofstream(QString(folder + QStringLiteral("/manifest.json")).toStdString()) << font.toJson().dump();
    return font;
}

void removeFile(const DownloadedFont& font, const QString& dataDir, const QString& subset)
{
    for (const auto& file : font.files) {
        if (file.subset == subset)
            QFile::remove(catalogFontsDirectory(dataDir) + u'/' + font.directoryName() + u'/' + file.file);
    }
}

QString stored(const QString& dataDir, const CaptionFont& font)
{
    return importedFontPath(dataDir, font.fileId.value_or(QString())).value_or(QString());
}

TEST(CaptionFontGlue, AnImportedFontLoadsOnceAndThenAnswersWithoutItsFile)
{
    QTemporaryDir data;
    const CaptionFont font
        = waitForTask(importCaptionFont(data.path(), QStringLiteral("/picked/My Sans.TTF"), fileBytes(kLiberation)));
    EXPECT_EQ(font.family, QStringLiteral("Liberation Sans"));
    ASSERT_TRUE(font.fileId);
    EXPECT_TRUE(font.fileId->endsWith(QStringLiteral(".ttf"))) << font.fileId->toStdString();
    EXPECT_FALSE(font.path);
    EXPECT_FALSE(CustomFontRegistry::isRegistered(QStringLiteral("PELMORA font: Liberation Sans"))) << "nothing yet";
    const int before = CustomFontRegistry::revision();

    // Two requests while it loads share the one load: one registration, one rise of the revision.
    auto first = prepareCaptionFont(data.path(), font);
    auto second = prepareCaptionFont(data.path(), font);
    EXPECT_TRUE(waitForTask(std::move(first)));
    EXPECT_TRUE(waitForTask(std::move(second)));
    EXPECT_EQ(CustomFontRegistry::revision(), before + 1);
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("PELMORA font: Liberation Sans")));

    // Registered by family: the file is not looked at again.
    ASSERT_TRUE(QFile::remove(stored(data.path(), font)));
    EXPECT_TRUE(waitForTask(prepareCaptionFont(data.path(), font)));
    EXPECT_EQ(CustomFontRegistry::revision(), before + 1);
}

TEST(CaptionFontGlue, ImportRefusalsStoreNothing)
{
    QTemporaryDir data;
    struct Case {
        QString name;
        QByteArray bytes;
        QString message;
    };
    const QList<Case> cases {
        { QStringLiteral("font"), fileBytes(kSans),
            QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)") },
        { QStringLiteral("font.woff2"), fileBytes(kSans),
            QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)") },
        { QStringLiteral("notes.otf"), QByteArray("not a font"),
            QStringLiteral("That file has no font PELMORA can read") },
    };
    for (const auto& c : cases) {
        QString message;
        try {
            waitForTask(importCaptionFont(data.path(), c.name, c.bytes));
        } catch (const FontImportException& e) {
            message = e.message();
        }
        EXPECT_EQ(message, c.message) << c.name.toStdString();
    }
    EXPECT_TRUE(listImportedFonts(data.path()).isEmpty());
}

TEST(CaptionFontGlue, ImportedFontsAreListedByFamilyWithoutUnreadableFiles)
{
    QTemporaryDir data;
    const auto serif = waitForTask(importCaptionFont(data.path(), QStringLiteral("b.ttf"), fileBytes(kSerif)));
    const auto sans = waitForTask(importCaptionFont(data.path(), QStringLiteral("a.ttf"), fileBytes(kSans)));
    // A file that lost its tables since it was imported is left out.
    ASSERT_TRUE(saveImportedFont(data.path(), QStringLiteral("broken.ttf"), QByteArray("junk")));
    const QList<ImportedFont> listed = waitForTask(loadImportedFonts(data.path()));
    EXPECT_EQ(listed, (QList<ImportedFont> { { sans }, { serif } }));
    EXPECT_TRUE(waitForTask(loadInstalledFonts(data.path())).faces.isEmpty());
}

TEST(CaptionFontGlue, AMissingImportedFontIsReportedOncePerUsage)
{
    QTemporaryDir data;
    const CaptionFont gone { QStringLiteral("Gone Sans"), std::nullopt, QStringLiteral("0190.ttf"), std::nullopt };
    QStringList warnings;
    CaptionFontRenderWait wait;
    wait.renderWarning = [&warnings](const QString& text) { warnings << text; };
    EXPECT_FALSE(waitForTask(prepareCaptionFontForRender(data.path(), gone, QStringLiteral("the text card"), wait)));
    EXPECT_FALSE(waitForTask(prepareCaptionFontForRender(data.path(), gone, QStringLiteral("the text card"), wait)));
    EXPECT_FALSE(waitForTask(prepareCaptionFontForRender(data.path(), gone, QStringLiteral("the audio card"), wait)));
    EXPECT_EQ(warnings,
        (QStringList { QStringLiteral("The font Gone Sans is not on this device, so the text card uses the default "
                                      "font. Install or import Gone Sans here to use it."),
            QStringLiteral("The font Gone Sans is not on this device, so the audio card uses the default font. "
                           "Install or import Gone Sans here to use it.") }));
}

TEST(CaptionFontGlue, ARenderWaitsNoLongerThanItsLimit)
{
    QTemporaryDir data;
    const CaptionFont font = waitForTask(importCaptionFont(data.path(), QStringLiteral("s.ttf"), fileBytes(kMono)));
    // The limit is spent at once: the render goes on with the default font, the load still registers.
    // The workers are held meanwhile, so that a quick load cannot finish before the limit is looked at.
    // The semaphores are shared with the workers: a worker lets go of them only once it has been released,
    // which may be after this test has returned, and the test waits for every worker to be let go before
    // the pool is handed on.
    struct Hold {
        QSemaphore held;
        QSemaphore released;
        QSemaphore gone;
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const int workers = pool->maxThreadCount();
    const auto hold = std::make_shared<Hold>();
    for (int i = 0; i < workers; ++i) {
        pool->start([hold] {
            hold->held.release();
            hold->released.acquire();
            hold->gone.release();
        });
    }
    hold->held.acquire(workers);
    CaptionFontRenderWait wait;
    wait.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    QStringList warnings;
    wait.renderWarning = [&warnings](const QString& text) { warnings << text; };
    const bool ready
        = waitForTask(prepareCaptionFontForRender(data.path(), font, QStringLiteral("the text card"), wait));
    hold->released.release(workers);
    hold->gone.acquire(workers);
    EXPECT_FALSE(ready);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(waitForTask(prepareCaptionFont(data.path(), font)));
}

TEST(CaptionFontGlue, ADownloadedFontRegistersTheSubsetsItHas)
{
    QTemporaryDir data;
    const DownloadedFont font = storeFamily(data.path(), QStringLiteral("tri-sans"), QStringLiteral("Tri Sans"),
        { QStringLiteral("latin"), QStringLiteral("cyrillic"), QStringLiteral("greek") },
        { { QStringLiteral("latin"), 400, kSans }, { QStringLiteral("cyrillic"), 400, kSans },
            { QStringLiteral("greek"), 400, kSans } });
    removeFile(font, data.path(), QStringLiteral("cyrillic"));
    const int before = CustomFontRegistry::revision();
    EXPECT_TRUE(waitForTask(prepareCaptionFont(data.path(), captionFontOf(font))));
    EXPECT_EQ(CustomFontRegistry::revision(), before + 2) << "the greek family, then the font's own";
    EXPECT_TRUE(CustomFontRegistry::isRegistered(QStringLiteral("PELMORA font: Tri Sans/greek")));
    EXPECT_FALSE(CustomFontRegistry::isRegistered(QStringLiteral("PELMORA font: Tri Sans/cyrillic")));
    EXPECT_EQ(CustomFontRegistry::subsetAliases(QStringLiteral("Tri Sans")),
        QStringList { QStringLiteral("PELMORA font: Tri Sans/greek") });

    // Forgotten, then asked for again: registered afresh (one rise for the forget, one per family).
    forgetDownloadedFont(QStringLiteral("Tri Sans"));
    EXPECT_EQ(CustomFontRegistry::revision(), before + 3);
    EXPECT_FALSE(CustomFontRegistry::registeredAlias(QStringLiteral("Tri Sans")));
    EXPECT_TRUE(waitForTask(prepareCaptionFont(data.path(), captionFontOf(font))));
    EXPECT_EQ(CustomFontRegistry::revision(), before + 5);
}

TEST(CaptionFontGlue, ADownloadedFontWithoutItsFirstSubsetIsNotUsable)
{
    QTemporaryDir data;
    const DownloadedFont font = storeFamily(data.path(), QStringLiteral("half-sans"), QStringLiteral("Half Sans"),
        { QStringLiteral("latin"), QStringLiteral("greek") },
        { { QStringLiteral("latin"), 400, kSans }, { QStringLiteral("greek"), 400, kSans } });
    removeFile(font, data.path(), QStringLiteral("latin"));
    EXPECT_FALSE(waitForTask(prepareCaptionFont(data.path(), captionFontOf(font))));
    EXPECT_FALSE(CustomFontRegistry::registeredAlias(QStringLiteral("Half Sans")));

    // A stored file whose bytes changed no longer counts either.
    const DownloadedFont changed = storeFamily(data.path(), QStringLiteral("changed-sans"),
        QStringLiteral("Changed Sans"), { QStringLiteral("latin") }, { { QStringLiteral("latin"), 400, kSans } });
    QFile file(catalogFontsDirectory(data.path()) + u'/' + changed.directoryName() + u'/' + changed.files[0].file);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    EXPECT_FALSE(waitForTask(prepareCaptionFont(data.path(), captionFontOf(changed))));
}

TEST(CaptionFontGlue, AMissingDownloadedFontIsOfferedLaterAndOnce)
{
    QTemporaryDir data;
    const CaptionFont font { QStringLiteral("Far Sans"), std::nullopt, std::nullopt,
        CatalogFontSource { QStringLiteral("far-sans"), QStringLiteral("1.0.0"), 1234 } };
    std::vector<MissingCaptionFont> offers;
    const int listener = onMissingCaptionFont([&offers](const MissingCaptionFont& offer) { offers.push_back(offer); });
    QStringList warnings;
    CaptionFontRenderWait wait;
    wait.renderWarning = [&warnings](const QString& text) { warnings << text; };
    EXPECT_FALSE(waitForTask(prepareCaptionFontForRender(data.path(), font, QStringLiteral("the text card"), wait)));
    EXPECT_TRUE(offers.empty()) << "the offer comes in a later turn";
    QCoreApplication::processEvents();
    EXPECT_FALSE(waitForTask(prepareCaptionFontForRender(data.path(), font, QStringLiteral("the text card"), wait)));
    QCoreApplication::processEvents();
    removeMissingCaptionFontListener(listener);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].font, font);
    EXPECT_EQ(offers[0].usage, QStringLiteral("the text card"));
    EXPECT_TRUE(warnings.isEmpty()) << "a downloaded font is offered, not warned about";
}

TEST(CaptionFontGlue, AddedWeightsJoinARegisteredFontOnly)
{
    QTemporaryDir data;
    const QString family = QStringLiteral("Grow Sans");
    const DownloadedFont font = storeFamily(data.path(), QStringLiteral("grow-sans"), family,
        { QStringLiteral("latin") }, { { QStringLiteral("latin"), 400, kSans } });
    ASSERT_TRUE(waitForTask(prepareCaptionFont(data.path(), captionFontOf(font))));
    EXPECT_EQ(QFontDatabase::styles(captionFontEngineFamily(family)).size(), 1);

    // The bold file arrives; the manifest now lists it.
    const DownloadedFont wider
        = storeFamily(data.path(), QStringLiteral("grow-sans"), family, { QStringLiteral("latin") },
            { { QStringLiteral("latin"), 400, kSans }, { QStringLiteral("latin"), 700, kSansBold } });
    const int before = CustomFontRegistry::revision();
    waitForTask(registerAddedFontWeights(data.path(), wider, { wider.files[1] }));
    EXPECT_EQ(CustomFontRegistry::revision(), before + 1);
    EXPECT_EQ(QFontDatabase::styles(captionFontEngineFamily(family)).size(), 2);

    // A font that is not registered is left alone: it picks the weights up when it is next loaded.
    const DownloadedFont other = storeFamily(data.path(), QStringLiteral("other-sans"), QStringLiteral("Other Sans"),
        { QStringLiteral("latin") }, { { QStringLiteral("latin"), 700, kSansBold } });
    waitForTask(registerAddedFontWeights(data.path(), other, other.files));
    EXPECT_FALSE(CustomFontRegistry::registeredAlias(QStringLiteral("Other Sans")));
}

} // namespace
} // namespace pelmora
