// The rows for moving to another device in the settings window, and the export and import sheets they open,
// over a data folder of the person's own.
#include "main_window_fixture.h"

#include "state/transfer/device_transfer.h"
#include "ui/settings/settings_screen.h"
#include "widgets/icons.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QRectF>
#include <QUrl>

// Drives one long walk through the settings window, first the export sheet and then the import
// sheet, and reads every result from the items on screen by their object names. The fixture opens
// a workspace over a temporary data folder with secrets kept in memory, and each step waits for
// the item it needs before touching it. The import half reads a backup built from a second set of
// repositories, so an account can arrive that this device lacks. Later steps rely on the state
// left by earlier ones.
void qml_register_types_Pelmora_Settings();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class MoveDeviceWindowTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Settings();
        // The workspace is first opened without services and the pending events run, before the
        // services over the temporary folder are built and put in their place.
        testing::openWorkspace(nullptr);
        drainEvents();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
        setSetting(QStringLiteral("syncOfferAnsweredAt"), QStringLiteral("2026-12-01T10:00:00.000Z"));
    }
    // A failed ASSERT in here leaves only this helper and the test body runs on, which is why the
    // test guards against a missing screen itself.
    void openSettings()
    {
        open(1100, 900);
        testing::openedWorkspace().router->go(QStringLiteral("/settings"));
        ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("SettingsScreen")) != nullptr; }));
    }
    QStringList textsOf(const QString& name) const
    {
        return textsUnder(testing::findQuickItem(window->contentItem(), name));
    }
    /// Checks that the button of that name draws the icon of the font before its words, inside it, and
    /// both in the style's ink for the button's state; returns that ink.
    QColor expectIconBeforeWords(const QString& buttonName, const QString& icon) const
    {
        SCOPED_TRACE(buttonName.toStdString());
        QQuickItem* button = shownNamed(buttonName);
        QQuickItem* glyph = testing::findQuickItem(button, u"button-icon"_s);
        QQuickItem* words = testing::findQuickItem(button, u"button-words"_s);
        if (!button || !glyph || !words) {
            // ASSERT macros return without a value, so they cannot be used in a function returning
            // a colour; the failure is recorded and an invalid colour goes back.
            ADD_FAILURE() << "no icon and words in the button";
            return {};
        }
        const char32_t code = iconCodePoint(icon);
        EXPECT_NE(code, 0u);
        // The glyph's text must be exactly this one code point; above 0xFFFF, fromUcs4 stores it
        // as two UTF-16 units.
        EXPECT_EQ(glyph->property("text").toString(), QString::fromUcs4(&code, 1));
        EXPECT_EQ(glyph->property("font").value<QFont>().family(), PmIcons::family());
        EXPECT_TRUE(glyph->isVisible());
        // Both boxes are mapped into the button's coordinates, since boxes taken from different
        // parents could not be compared.
        const QRectF iconBox = glyph->mapRectToItem(button, glyph->boundingRect());
        const QRectF wordsBox = words->mapRectToItem(button, words->boundingRect());
        // A glyph of no width would still pass the order and containment checks below.
        EXPECT_GT(iconBox.width(), 0);
        EXPECT_LE(iconBox.right(), wordsBox.left());
        EXPECT_TRUE(button->boundingRect().contains(iconBox.united(wordsBox)));
        const QColor ink = button->property("inkColor").value<QColor>();
        // A missing property reads as an invalid colour, and two invalid colours are equal, so
        // without this check the two comparisons below could pass on nothing.
        EXPECT_TRUE(ink.isValid()) << "the style's ink";
        EXPECT_EQ(glyph->property("color").value<QColor>(), ink);
        EXPECT_EQ(words->property("color").value<QColor>(), ink);
        return ink;
    }

    // Lives as long as the fixture object, so the folder under the storage outlasts the test body
    // and is removed with the object.
    QTemporaryDir data;
};

TEST_F(MoveDeviceWindowTest, theRowsSitInDataAndPrivacyAndOpenTheExportAndImportSheets)
{
    ConnectedAccount a;
    a.id = u"m1"_s;
    a.platformId = u"mastodon"_s;
    a.displayName = u"Me on Mastodon"_s;
    waitForTask(services->accounts()->upsert(a));
    openSettings();
    clickShown(u"settings-toc-Data & privacy"_s);
    // The jump's scroll passes the button on its way: it is pressed once the page stands.
    QQuickItem* screen = shownNamed(u"SettingsScreen"_s);
    auto* page = screen ? screen->findChild<SettingsScreenController*>() : nullptr;
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([this, page] {
        if (!page->jumpTarget().isEmpty())
            return false;
        QQuickItem* exportButton = shownNamed(u"move-device-export"_s);
        if (!exportButton)
            return false;
        // The centre is what must lie inside the window: a button of 120 by 40 is tested at its
        // own point (60, 20), mapped to the window's content.
        const QPointF centre = exportButton->mapToItem(
            window->contentItem(), QPointF(exportButton->width() / 2, exportButton->height() / 2));
        return window->contentItem()->contains(centre);
    }));
    QQuickItem* section = testing::findQuickItem(window->contentItem(), u"settings-section-Data & privacy"_s);
    ASSERT_TRUE(section);
    // Searched for inside the section, not the whole window, so rows placed elsewhere on the page
    // fail here.
    QQuickItem* rows = testing::findQuickItem(section, u"move-device-rows"_s);
    ASSERT_TRUE(rows) << "the rows belong to the Data & privacy section";
    EXPECT_TRUE(textsUnder(rows).contains(u"Move to another device"_s));
    EXPECT_FALSE(shown(u"move-device-moved-card"_s));
    expectIconBeforeWords(u"move-device-export"_s, u"upload_file"_s);
    expectIconBeforeWords(u"move-device-import"_s, u"download"_s);
    snapshot(u"move-device-rows"_s);

    clickShown(u"move-device-export"_s);
    ASSERT_TRUE(waitUntil([this] { return shown(u"export-backup-dialog"_s) || shownNamed(u"export-save"_s); }));
    QQuickItem* save = shownNamed(u"export-save"_s);
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled()) << "not before the written-down box";
    QQuickItem* generated = shownNamed(u"export-generated"_s);
    ASSERT_TRUE(generated);
    // The generated passphrase has six groups of four characters and five dashes: 24 + 5 = 29.
    EXPECT_EQ(generated->property("text").toString().size(), 29);
    // The icons follow their buttons' state: the chosen mode is filled, the other outlined, and the
    // save is greyed until the box is ticked.
    const QColor filled = expectIconBeforeWords(u"export-mode-copy"_s, u"copy"_s);
    const QColor outlined = expectIconBeforeWords(u"export-mode-move"_s, u"move_up"_s);
    const QColor disabled = expectIconBeforeWords(u"export-save"_s, u"lock"_s);
    // The three inks must differ pairwise, because the checks further down tell a button's state
    // by comparing its ink with these samples.
    EXPECT_NE(filled, outlined);
    EXPECT_NE(disabled, filled);
    EXPECT_NE(disabled, outlined);
    snapshot(u"export-dialog"_s);
    // Every button of the sheet says what it does to a screen reader, the icon-only ones too; the eye's
    // name follows what a press does.
    EXPECT_EQ(namelessButtonsUnder(window->contentItem()).join(u", "_s).toStdString(), "");
    EXPECT_EQ(accessibleNameOf(shownNamed(u"export-copy-generated"_s)), u"Copy"_s);
    clickShown(u"export-written-down"_s);
    EXPECT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    EXPECT_EQ(expectIconBeforeWords(u"export-save"_s, u"lock"_s), filled);
    clickShown(u"export-mode-move"_s);
    // The sentence under the modes shows that the switch has taken effect; only then are the inks
    // read, which must now have changed places.
    ASSERT_TRUE(waitUntil([this] {
        QQuickItem* line = shownNamed(u"export-mode-line"_s);
        return line && line->property("text").toString().startsWith(u"After saving"_s);
    }));
    EXPECT_EQ(expectIconBeforeWords(u"export-mode-move"_s, u"move_up"_s), filled);
    EXPECT_EQ(expectIconBeforeWords(u"export-mode-copy"_s, u"copy"_s), outlined);
    snapshot(u"export-dialog-move"_s);
    // A passphrase of the person's own: its field's eye is named for what a press does.
    clickShown(u"export-switch-passphrase"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"export-eye"_s) != nullptr; }));
    // Checked again because the passphrase field brings a new icon-only button. Joining the names
    // makes a failure print the buttons at fault.
    EXPECT_EQ(namelessButtonsUnder(window->contentItem()).join(u", "_s).toStdString(), "");
    const QString eyeBefore = accessibleNameOf(shownNamed(u"export-eye"_s));
    ASSERT_TRUE(QMetaObject::invokeMethod(shownNamed(u"export-eye"_s), "clicked"));
    drainEvents();
    const QString eyeAfter = accessibleNameOf(shownNamed(u"export-eye"_s));
    // Either starting state is accepted as long as one press flips it: from "Show" the pair must
    // read "Show/Hide", otherwise "Hide/Show".
    EXPECT_EQ(
        QStringList({ eyeBefore, eyeAfter }).join(u'/'), eyeBefore == u"Show"_s ? u"Show/Hide"_s : u"Hide/Show"_s);
    clickShown(u"export-cancel"_s);
    // The sheet has to be gone before the import begins, and the pointers to its items are not
    // used past this point.
    ASSERT_TRUE(waitUntil([this] { return !shownNamed(u"export-save"_s); }));

    // A transfer file from another device, opened through the rows.
    auto otherAccounts = std::make_shared<InMemoryAccountRepository>();
    auto otherKeys = std::make_shared<InMemorySecretStore>();
    ConnectedAccount b;
    b.id = u"m2"_s;
    b.platformId = u"mastodon"_s;
    b.displayName = u"Second account"_s;
    // The account this device already holds goes into the file too, so the import meets one known
    // account and one new one.
    waitForTask(otherAccounts->upsert(a));
    waitForTask(otherAccounts->upsert(b));
    waitForTask(otherKeys->write(u"m2"_s, { { u"accessToken"_s, u"t"_s } }));
    const QByteArray bytes = waitForTask(buildDeviceBackup(otherAccounts, std::make_shared<InMemoryPostRepository>(),
        otherKeys, {}, ExportOptions {}, u"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"_s, DateTime::local(2026, 12, 15)));
    // Must outlive the import, as the file is deleted along with this folder at the end of the
    // test.
    QTemporaryDir carried;
    const QString path = carried.filePath(backupFileName(DateTime::local(2026, 12, 15)));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Closing flushes the bytes to disk before the window reads the file.
    out.close();

    // Hands the file's URL straight to the rows, with no file picker. Functions written in QML
    // take their arguments as QVariant, hence the double wrapping.
    QMetaObject::invokeMethod(rows, "openImport", Q_ARG(QVariant, QVariant(QUrl::fromLocalFile(path))));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"import-passphrase"_s) != nullptr; }));
    snapshot(u"import-passphrase"_s);
    // Typed keys reach the item with active focus, so the window and the field are made active
    // first.
    window->requestActivate();
    shownNamed(u"import-passphrase"_s)->forceActiveFocus();
    typeText(u"abcdefghjklmnpqrstuvwxyz"_s);
    // The 24 lower-case letters typed without dashes must appear in capitals and in groups of
    // four, matching the passphrase the file was built with.
    EXPECT_EQ(shownNamed(u"import-passphrase"_s)->property("text").toString(), u"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"_s);
    clickShown(u"import-primary"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"import-row-m2"_s) != nullptr; }));
    // If no texts are found under the dialog's name, the whole window's texts are searched
    // instead.
    const QStringList preview = textsOf(u"import-backup-dialog"_s).isEmpty() ? textsUnder(window->contentItem())
                                                                             : textsOf(u"import-backup-dialog"_s);
    EXPECT_TRUE(preview.contains(u"Second account"_s));
    EXPECT_TRUE(preview.contains(u"From Linux, Dec 15, 2026"_s));
    snapshot(u"import-preview"_s);
    clickShown(u"import-primary"_s);
    // The count of 2 takes in both accounts of the file, including the one that was here before.
    ASSERT_TRUE(waitUntil([this] {
        QQuickItem* report = shownNamed(u"import-report"_s);
        return report && report->property("text").toString() == u"Imported 2 accounts and settings."_s;
    }));
    snapshot(u"import-done"_s);
    // Read from this device's own repository, so the new account must really be stored and not
    // just reported.
    EXPECT_TRUE(waitForTask(services->accounts()->get(u"m2"_s)));
    clickShown(u"import-primary"_s);
}

} // namespace
} // namespace pelmora
