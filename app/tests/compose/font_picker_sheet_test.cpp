#include "ui/compose/font_picker_sheet.h"
#include "ui/compose/text_card_panels.h"

#include "http/pelmora_http.h"
#include "media/font_storage.h"
#include "platform/app_storage.h"
#include "state/font_downloads.h"
#include "state/fonts/font_library.h"
#include "state/settings_notifier.h"
#include "ui/compose/missing_font_button.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitUntil;

const QString kSans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf");

/// The fonts of a workspace whose data folder is the test's.
class FolderFonts final : public FontLibrary {
public:
    FolderFonts(FontDownloadsNotifier* downloads, QString folder)
        : m_downloads(downloads)
        , m_folder(std::move(folder))
    { }

    FontDownloadsNotifier* downloads() const override { return m_downloads; }
    QString folder() const override { return m_folder; }

private:
    FontDownloadsNotifier* m_downloads;
    QString m_folder;
};

class FontPickerSheet : public ::testing::Test {
protected:
    void start(FontDownloadMode mode, FontChoice current = { TextCardFont::timesNewRoman, std::nullopt })
    {
        ASSERT_TRUE(dir.isValid());
        AppSettings initial;
        initial.fontDownloads = mode;
        settings = std::make_unique<SettingsNotifier>(initial, [this](AppSettings s) -> QCoro::Task<void> {
            saved.append(s.fontDownloads);
            co_return;
        });
        FontDownloadsNotifier::Services services;
        services.storage = std::make_shared<IoStorage>(dir.path());
        services.client = std::make_shared<PelmoraHttp>();
        // Nothing listens there: a list read fails at once instead of reaching the service.
        services.endpoints = *FontEndpoints::onHosts(
            QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(QStringLiteral("http://127.0.0.1:9")));
        services.clock = systemClock;
        downloads = std::make_unique<FontDownloadsNotifier>(services, settings.get());
        QObject::connect(&sheet, &FontPickerSheetModel::chosen, [this] { ++chosen; });
        QObject::connect(
            &sheet, &FontPickerSheetModel::consentAsked, [this](const QString& text) { consents << text; });
        QObject::connect(&sheet, &FontPickerSheetModel::toastRequested,
            [this](const QString& text, const QString& icon) { toasts << icon + u':' + text; });
        fonts = std::make_unique<FolderFonts>(downloads.get(), dir.path());
        sheet.open(fonts.get(), settings.get(), current, QStringLiteral("Text card font"));
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const QVariant& row : sheet.rows())
            out << row.toMap().value(QStringLiteral("kind")).toString() + u' '
                    + row.toMap().value(QStringLiteral("name")).toString();
        return out;
    }

    int indexOf(const QString& name) const
    {
        const auto rows = sheet.rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].toMap().value(QStringLiteral("name")).toString() == name)
                return i;
        }
        return -1;
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<FontDownloadsNotifier> downloads;
    std::unique_ptr<FolderFonts> fonts;
    FontPickerSheetModel sheet;
    QList<FontDownloadMode> saved;
    int chosen = 0;
    QStringList consents;
    QStringList toasts;
};

TEST_F(FontPickerSheet, WithDownloadsOffOnlyTheOwnFontsAreOffered)
{
    start(FontDownloadMode::off);
    EXPECT_EQ(sheet.title(), QStringLiteral("Text card font"));
    EXPECT_FALSE(sheet.showFindMore());
    EXPECT_EQ(sheet.intro(), QStringLiteral("The built-in fonts, or a font file you import (.ttf or .otf)."));
    EXPECT_EQ(kinds().first(), QStringLiteral("header Built in"));
    EXPECT_FALSE(kinds().contains(QStringLiteral("header Download")));
    sheet.setSearch(QStringLiteral("nothing like it"));
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_EQ(sheet.noMatchText(), QStringLiteral("No font matches “nothing like it”."));
    sheet.setSearch(QString());

    // The built-in list holds what this device draws, which the application's own Inter always is.
    sheet.choose(indexOf(QStringLiteral("Inter")));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(sheet.result(), (FontChoice { TextCardFont::original, std::nullopt }));
    EXPECT_FALSE(sheet.isOpen());
}

TEST_F(FontPickerSheet, FindMoreAsksForConsentFirstAndRefusingChangesNothing)
{
    start(FontDownloadMode::ask);
    ASSERT_TRUE(sheet.showFindMore());
    EXPECT_EQ(sheet.findMoreLabel(), QStringLiteral("Find more fonts"));
    sheet.pressFindMore();
    ASSERT_TRUE(waitUntil([&] { return consents.size() == 1; }));
    EXPECT_TRUE(consents[0].startsWith(QStringLiteral("PELMORA can find free fonts")));
    EXPECT_TRUE(consents[0].contains(QStringLiteral("it contacts 127.0.0.1 and 127.0.0.1.")));
    sheet.answerConsent(false);
    testing::drainEvents();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(sheet.findMoreLabel(), QStringLiteral("Find more fonts"));

    sheet.pressFindMore();
    ASSERT_TRUE(waitUntil([&] { return consents.size() == 2; }));
    sheet.answerConsent(true);
    ASSERT_TRUE(waitUntil([&] { return sheet.findMoreLabel() == QStringLiteral("Show all my fonts"); }));
    EXPECT_EQ(saved, QList<FontDownloadMode> { FontDownloadMode::on });
    // Only the list's section is left, its status row first.
    EXPECT_EQ(kinds().mid(0, 2), (QStringList { QStringLiteral("header Download"), QStringLiteral("catalogStatus ") }));
    sheet.pressFindMore();
    EXPECT_EQ(sheet.findMoreLabel(), QStringLiteral("Find more fonts"));
    sheet.chooseScript(9); // Japanese
    EXPECT_EQ(sheet.scriptLabel(), QStringLiteral("Japanese"));
    sheet.chooseScript(0);
    EXPECT_EQ(sheet.scriptLabel(), QStringLiteral("Any script"));
    // The list read that find-more started fails at the closed port and says so in the status row.
    ASSERT_TRUE(waitUntil([&] { return !sheet.loadingCatalog() && !sheet.catalogProblem().isEmpty(); }));
}

TEST_F(FontPickerSheet, AnImportedFileIsChosenKeepingTheBuiltInFont)
{
    start(FontDownloadMode::off);
    sheet.importFile(QUrl::fromLocalFile(kSans));
    ASSERT_TRUE(waitUntil([&] { return chosen == 1; }));
    ASSERT_TRUE(sheet.result());
    EXPECT_EQ(sheet.result()->font, TextCardFont::timesNewRoman);
    ASSERT_TRUE(sheet.result()->customFont);
    EXPECT_EQ(sheet.result()->customFont->family, QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(sheet.result()->customFont->fileId);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(FontPickerSheet, ARefusedImportIsToldAndTheSheetStaysOpen)
{
    start(FontDownloadMode::off);
    const QString path = dir.filePath(QStringLiteral("notes.ttf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a font");
    file.close();
    sheet.importFile(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !sheet.importing(); }));
    EXPECT_EQ(toasts, QStringList { QStringLiteral("information:That file has no font PELMORA can read") });
    EXPECT_TRUE(sheet.isOpen());
    EXPECT_EQ(chosen, 0);
}

TEST_F(FontPickerSheet, AFileNotNamedAsAFontIsRefusedBeforeItIsRead)
{
    // A folder stands for a file that cannot be read: refused by its name, it is never opened.
    start(FontDownloadMode::off);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("holiday.mp4")));
    sheet.importFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("holiday.mp4"))));
    ASSERT_TRUE(waitUntil([&] { return !sheet.importing(); }));
    EXPECT_EQ(
        toasts, QStringList { QStringLiteral("information:Choose a TrueType or OpenType font file (.ttf or .otf)") });
    // Said in the sheet too: the window's toasts sit under an open sheet.
    EXPECT_EQ(sheet.notice(), QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)"));
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(FontPickerSheetModel::importFilters().first().startsWith(QStringLiteral("Font files (*.ttf *.otf")));
}

TEST_F(FontPickerSheet, TheMenuOfADownloadedFont)
{
    // A family as the installer stores it, without its licence file.
    DownloadedFont font;
    font.id = QStringLiteral("kept-sans");
    font.version = QStringLiteral("1.0.0");
    font.family = QStringLiteral("Kept Sans");
    font.category = QStringLiteral("sans-serif");
    font.license = QStringLiteral("OFL-1.1");
    font.installedAt = DateTime::utc(2026, 1, 1);
    font.subsets = { QStringLiteral("latin") };
    font.files = { DownloadedFontFile {
        QStringLiteral("latin"), 400, QStringLiteral("latin-400-normal.ttf"), 10, QString(64, u'a') } };
    const QString folder = catalogFontsDirectory(dir.path()) + u'/' + font.directoryName();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile manifest(folder + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QByteArray::fromStdString(font.toJson().dump()));
    manifest.close();

    start(FontDownloadMode::on);
    QStringList licences;
    QObject::connect(&sheet, &FontPickerSheetModel::licenceShown,
        [&licences](const QString& title, const QString& text) { licences << title + u'|' + text; });
    const int row = indexOf(QStringLiteral("Kept Sans"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(sheet.rows()[row].toMap().value(QStringLiteral("menu")).toStringList().first(),
        QStringLiteral("Add more weights…"));
    sheet.showLicence(QStringLiteral("kept-sans"));
    EXPECT_EQ(licences, QStringList { QStringLiteral("Kept Sans: OFL 1.1|The licence text could not be read.") });

    // The family's detail cannot be had (nothing listens at the service's port): its sentence is told.
    sheet.addWeights(QStringLiteral("kept-sans"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("error:"))) << toasts[0].toStdString();

    sheet.removeDownloaded(QStringLiteral("kept-sans"));
    EXPECT_EQ(indexOf(QStringLiteral("Kept Sans")), -1);
    EXPECT_FALSE(QDir(folder).exists());
    ASSERT_TRUE(waitUntil([&] { return !sheet.loadingCatalog(); }));
}

TEST(FontChoiceMaps, AChoiceGoesToQmlAndBackWhole)
{
    const CaptionFont far { QStringLiteral("Far Sans"), std::nullopt, std::nullopt,
        CatalogFontSource { QStringLiteral("far-sans"), QStringLiteral("1.0.0"), 2048 } };
    for (const FontChoice& choice :
        { FontChoice { TextCardFont::platform, std::nullopt }, FontChoice { TextCardFont::arial, far } })
        EXPECT_EQ(fontChoiceFromMap(fontChoiceMap(choice)), choice);
    EXPECT_FALSE(fontChoiceFromMap({}));
    EXPECT_FALSE(fontChoiceFromMap({ { QStringLiteral("font"), QStringLiteral("comic") } }));
    // A custom font that is no font reference is not taken for no custom font.
    EXPECT_FALSE(fontChoiceFromMap({ { QStringLiteral("font"), QStringLiteral("arial") },
        { QStringLiteral("customFont"), QVariantMap { { QStringLiteral("family"), 7 } } } }));
}

// A catalog row asks for its preview once it has been shown for 300 ms while the list is still: a row
// removed sooner never asks, and a row shown while the list scrolls waits until the list rests.
TEST_F(FontPickerSheet, ACatalogRowArmsItsPreviewOnlyOnceTheListRests)
{
    testing::VirtualTime time;
    QStringList registered;
    AppSettings initial;
    initial.fontDownloads = FontDownloadMode::on;
    settings = std::make_unique<SettingsNotifier>(initial, [](AppSettings) -> QCoro::Task<void> { co_return; });
    const auto storage = std::make_shared<IoStorage>(dir.path());
    FontCatalog list { systemClock(), {} };
    for (const char* id : { "far-sans", "near-serif", "mid-mono" }) {
        list.rows.append(FontCatalogEntry { QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("serif"),
            QStringLiteral("OFL-1.1"), QStringLiteral("latin"), { QStringLiteral("latin") }, { 400 } });
        // Each preview is on disk already, so no request leaves the machine.
        saveFontPreview(dir.path(), QString::fromLatin1(id), QByteArray("font bytes"));
    }
    testing::waitForTask(storage->writeJson(fontCatalogDocument, list.toJson()));
    FontDownloadsNotifier::Services services;
    services.storage = storage;
    services.client = std::make_shared<PelmoraHttp>();
    services.endpoints = *FontEndpoints::onHosts(
        QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(QStringLiteral("http://127.0.0.1:9")));
    services.clock = systemClock;
    services.wholeFontCheck = [](const QByteArray&) { return true; };
    services.registerPreview = [&registered](QByteArray, QString family) -> QCoro::Task<void> {
        registered << family;
        co_return;
    };
    downloads = std::make_unique<FontDownloadsNotifier>(services, settings.get());
    sheet.setDelay(time.delay());
    fonts = std::make_unique<FolderFonts>(downloads.get(), dir.path());
    sheet.open(fonts.get(), settings.get(), FontChoice {});
    ASSERT_TRUE(waitUntil([&] { return sheet.catalogLoaded(); }));

    sheet.rowShown(QStringLiteral("far-sans"));
    sheet.rowShown(QStringLiteral("near-serif"));
    time.advance(std::chrono::milliseconds(299));
    testing::drainEvents();
    EXPECT_TRUE(registered.isEmpty());
    sheet.rowGone(QStringLiteral("near-serif"));
    time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return registered.size() == 1; }));
    EXPECT_EQ(registered, QStringList { QStringLiteral("PELMORA font preview: far-sans") });

    sheet.setScrolling(true);
    sheet.rowShown(QStringLiteral("mid-mono"));
    time.advance(std::chrono::milliseconds(900));
    testing::drainEvents();
    EXPECT_EQ(registered.size(), 1) << "no preview while the list scrolls";
    sheet.setScrolling(false);
    time.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitUntil([&] { return registered.size() == 2; }));
    EXPECT_EQ(registered.last(), QStringLiteral("PELMORA font preview: mid-mono"));
    time.advance(std::chrono::seconds(5));
    testing::drainEvents();
    EXPECT_EQ(registered.size(), 2) << "a row never asks twice and the removed row never asks";
    EXPECT_TRUE(time.waits().size() >= 3);
}

// The button under a caption's missing font: only for a font of the list while downloads may be offered,
// reading its download label, and "Downloading <family>…" while the install runs.
TEST_F(FontPickerSheet, TheMissingFontButtonOffersOnlyAListFontWhileDownloadsMayBeAskedFor)
{
    start(FontDownloadMode::ask);
    const CaptionFont far { QStringLiteral("Far Sans"), std::nullopt, std::nullopt,
        CatalogFontSource { QStringLiteral("far-sans"), QStringLiteral("1.0.0"), 2048 } };
    const CaptionFont mine { QStringLiteral("Mine"), std::nullopt, QStringLiteral("0190.ttf") };
    MissingFontDownloadModel button;
    button.use(downloads.get(), settings.get());
    button.setFontMap(
        fontChoiceMap(FontChoice { TextCardFont::original, mine }).value(QStringLiteral("customFont")).toMap());
    EXPECT_FALSE(button.shown()) << "an imported font cannot be downloaded";
    button.setFontMap(
        fontChoiceMap(FontChoice { TextCardFont::original, far }).value(QStringLiteral("customFont")).toMap());
    EXPECT_TRUE(button.shown());
    EXPECT_EQ(button.label(), QStringLiteral("Download Far Sans (2 KB)"));
    EXPECT_EQ(missingFontButtonLabel(far, true), QStringLiteral("Downloading Far Sans…"));

    QStringList asked;
    QObject::connect(
        &button, &MissingFontDownloadModel::consentAsked, [&asked](const QString& text) { asked << text; });
    button.press();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    button.answerConsent(false);
    testing::drainEvents();
    EXPECT_TRUE(saved.isEmpty()) << "refusing keeps the setting at ask";

    testing::waitForTask(settings->update([](AppSettings s) {
        s.fontDownloads = FontDownloadMode::off;
        return s;
    }));
    EXPECT_FALSE(button.shown());
    EXPECT_TRUE(button.label().isEmpty());
}

QStringList& qmlWarnings()
{
    static QStringList list;
    return list;
}

void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings().append(message);
}

// The sheet in a real offscreen window lays out the model's rows and says nothing amiss.
TEST(FontPickerSheetQml, TheSheetShowsTheModelsRows)
{
    qmlWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectQmlWarnings);
    QTemporaryDir dir;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.Compose\n"
                      "Window { width: 600; height: 800; visible: true\n property alias sheet: picker\n"
                      " FontPickerSheet { id: picker } }",
        QUrl(QStringLiteral("qrc:/font_picker_sheet_test.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* sheet = window->property("sheet").value<QObject*>();
    ASSERT_NE(sheet, nullptr);
    auto* model = sheet->property("model").value<FontPickerSheetModel*>();
    ASSERT_NE(model, nullptr);
    FolderFonts fonts(nullptr, dir.path());
    model->open(&fonts, nullptr, FontChoice {});
    QMetaObject::invokeMethod(sheet, "open");
    testing::drainEvents();
    QTest::qWait(50);
    // The header and the built-in fonts this device draws.
    const auto builtIns = offeredCardFonts(cardFontFaces(), { QStringLiteral("instagram"), QStringLiteral("tiktok") });
    EXPECT_EQ(model->rows().size(), 1 + builtIns.size());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(u'\n').toStdString();
}

} // namespace
} // namespace pelmora
