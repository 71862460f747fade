// The compose screen's operations: what each workspace hands the screen, and what an operation without a
// workspace answers.
#include "state/app_state.h"

#include "media/custom_fonts.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/app_services.h"
#include "state/composer/composer_files.h"
#include "state/composer/post_writing.h"
#include "state/font_downloads.h"
#include "state/fonts/font_library.h"
#include "storage/post_repository.h"
#include "util/exceptions.h"

#include "folder_fonts.h"
#include "services_fixture.h"
#include "state_fakes.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

// Gives the tests build(), whose flag picks a demo workspace when true, and the workspace's
// storage. What build() returns is handed to AppState by the test itself, so each test also has to
// take it away again.
class ComposeOperations : public testing::ServicesTest { };

// Walks the shared AppState through none, a first workspace, a demo workspace and none again. The
// instance outlives a single test, so the opening null checks hold only if earlier tests left it
// without services.
TEST_F(ComposeOperations, EachWorkspaceHandsTheComposeScreenItsOwnOperationsAndTheOldOnesGoWithIt)
{
    auto* state = AppState::instance();
    EXPECT_EQ(state->postWriting(), nullptr);
    EXPECT_EQ(state->composerFiles(), nullptr);
    EXPECT_EQ(state->fonts(), nullptr);

    auto own = build(false);
    state->setServices(own);
    // QPointer rather than a plain pointer: it turns null when its object is destroyed, which is
    // how the end of the test can ask whether the first workspace's operations are gone without
    // touching freed memory.
    QPointer<PostWriting> writing = state->postWriting();
    QPointer<ComposerFiles> files = state->composerFiles();
    QPointer<FontLibrary> fonts = state->fonts();
    ASSERT_NE(writing, nullptr);
    ASSERT_NE(files, nullptr);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(writing->registry(), own->registry());
    // Checked for null before the comparison, because two null pointers would compare equal and
    // the next line would pass without any post actions at all.
    ASSERT_NE(writing->postActions(), nullptr);
    EXPECT_EQ(writing->postActions(), state->postActions());
    EXPECT_EQ(writing->signInStatusStore(), own->signInStatusStore());
    EXPECT_EQ(files->mediaFolder(), mediaFolderAddress(own->storage().get()));
    // Guards the line above: two empty addresses would be equal as well, so equality alone does
    // not show that a folder was found.
    EXPECT_FALSE(files->mediaFolder().isEmpty());
    EXPECT_EQ(fonts->folder(), own->storage()->root());
    EXPECT_EQ(fonts->downloads(), own->fontDownloads().get());

    // A stored post is read as stored now; one that is not stored is none.
    testing::waitForTask(own->posts()->upsert(testing::makePost(QStringLiteral("p1"))));
    // The upsert has been awaited by now, so this read cannot run ahead of the write. An unknown
    // id, tried below, answers null and does not throw.
    const PostPtr stored = testing::waitForTask(writing->storedPost(QStringLiteral("p1")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->id, QStringLiteral("p1"));
    EXPECT_EQ(testing::waitForTask(writing->storedPost(QStringLiteral("none"))), nullptr);
    EXPECT_TRUE(testing::waitForTask(writing->signInStatuses()).isEmpty());

    // Created after the first workspace was set, so the count covers the swap alone: replacing one
    // workspace by another is announced once, not once for leaving and once for arriving.
    QSignalSpy changed(state, &AppState::servicesChanged);
    auto demo = build(true);
    state->setServices(demo);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_NE(state->postWriting(), nullptr);
    EXPECT_NE(state->postWriting(), writing.data());
    EXPECT_EQ(state->postWriting()->registry(), demo->registry());
    EXPECT_EQ(state->postWriting()->postActions(), state->postActions());
    EXPECT_NE(state->composerFiles(), files.data());
    EXPECT_NE(state->fonts(), fonts.data());

    // The first workspace's operations go with it once the loop has turned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions are normally carried out by a running event loop. The call above delivers
    // them directly, and only then can the three pointers be expected to be null.
    EXPECT_TRUE(writing.isNull());
    EXPECT_TRUE(files.isNull());
    EXPECT_TRUE(fonts.isNull());
    // Setting no services takes the three operations away again and puts the shared instance back
    // into the condition that the first lines of this test require.
    state->setServices(nullptr);
    EXPECT_EQ(state->postWriting(), nullptr);
    EXPECT_EQ(state->composerFiles(), nullptr);
    EXPECT_EQ(state->fonts(), nullptr);
}

// Follows a cover through both steps of the screen: readPicked turns the chosen path into bytes,
// and saveCover takes those bytes with their type and answers where it put them.
TEST_F(ComposeOperations, APickedCoverIsReadAndKeptInTheWorkspacesMediaFolder)
{
    auto own = build(false);
    AppState::instance()->setServices(own);
    ComposerFiles* files = AppState::instance()->composerFiles();
    ASSERT_NE(files, nullptr);
    QTemporaryDir picked;
    ASSERT_TRUE(picked.isValid());
    // The 32 hex digits make 16 bytes, some of them zero. Handling them as zero-terminated text
    // would cut them short, and the two comparisons below would show it.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const QString path = picked.filePath(QStringLiteral("cover.png"));
    {
        // The inner scope destroys f, which flushes and closes the file before readPicked opens
        // the same path. Without it the bytes could still sit in the write buffer.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    const QByteArray bytes = testing::waitForTask(files->readPicked(path));
    EXPECT_EQ(bytes, png);
    const QString stored = testing::waitForTask(files->saveCover(bytes, QStringLiteral("image/png")));
    ASSERT_FALSE(stored.isEmpty());
    const QString inFolder = QDir(own->storage()->root()).filePath(stored);
    // saveCover may answer an absolute path or one relative to the storage root, and both are
    // accepted. With root "/r", an answer of "media/c.png" is opened as "/r/media/c.png".
    QFile kept(QFileInfo(stored).isAbsolute() ? stored : inFolder);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
    EXPECT_EQ(kept.readAll(), png);
    AppState::instance()->setServices(nullptr);
}

// Without a workspace nothing is written, read or kept, and each refusal says why.
TEST(ComposeOperationsWithoutAWorkspace, RefuseWhatNeedsOneAndReadWhatDoesNot)
{
    // Built directly, with no AppState involved. Questions about the workspace get a null, empty
    // or false answer that a screen can show, while the three actions that would change something
    // throw.
    PostWriting writing;
    EXPECT_EQ(writing.registry(), nullptr);
    EXPECT_EQ(writing.postActions(), nullptr);
    EXPECT_TRUE(writing.networkName(QStringLiteral("mastodon")).isEmpty());
    EXPECT_FALSE(writing.automaticHandoffApplies(ConnectedAccount {}, {}));
    // waitForTask passes on an exception that ends the task, so the refusal reaches EXPECT_THROW
    // whether it is raised at the call or inside the coroutine.
    EXPECT_THROW(testing::waitForTask(writing.publishNow()), std::logic_error);
    EXPECT_THROW(testing::waitForTask(writing.schedule()), std::logic_error);
    EXPECT_THROW(testing::waitForTask(writing.saveDraft()), std::logic_error);
    EXPECT_TRUE(testing::waitForTask(writing.signInStatuses()).isEmpty());
    EXPECT_EQ(testing::waitForTask(writing.storedPost(QStringLiteral("p1"))), nullptr);

    ComposerFiles files;
    EXPECT_TRUE(files.mediaFolder().isEmpty());
    EXPECT_EQ(files.cardFonts(), nullptr);
    // A runtime_error here, unlike the logic_error of the writing actions. The two types are
    // unrelated siblings, so a caller that catches one does not catch the other.
    EXPECT_THROW(
        testing::waitForTask(files.saveCover(QByteArray("x"), QStringLiteral("image/png"))), std::runtime_error);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Reading a picked file needs no workspace: this fails because gone.png was never created in
    // the folder, not because services are absent.
    EXPECT_THROW(testing::waitForTask(files.readPicked(dir.filePath(QStringLiteral("gone.png")))), std::runtime_error);

    FontLibrary fonts;
    EXPECT_EQ(fonts.downloads(), nullptr);
    EXPECT_TRUE(fonts.folder().isEmpty());
    // a.ttf does not exist either, yet a logic_error is expected, so the absent workspace takes
    // precedence over the unreadable file.
    EXPECT_THROW(testing::waitForTask(fonts.importFile(dir.filePath(QStringLiteral("a.ttf")))), std::logic_error);
}

// Tells two failures apart: a file that cannot be read gives a general exception with a message, a
// file that is read but holds no font gives FontImportException.
TEST(FontLibraryImport, AFileThatCannotBeReadOrIsNoFontIsRefusedAndNothingIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testing::FolderFonts fonts(dir.path());
    // The first handler that matches wins, so the narrower FontImportException stands before the
    // general one. In the other order a refused font could pass as a read failure.
    try {
        testing::waitForTask(fonts.importFile(dir.filePath(QStringLiteral("missing.ttf"))));
        FAIL() << "a missing file was imported";
    } catch (const FontImportException&) {
        FAIL() << "a missing file is a read failure, not a refused font";
    } catch (const PelmoraException& e) {
        // The message names the file without its folder, so the text does not depend on where the
        // temporary directory lies.
        EXPECT_EQ(e.message(), QStringLiteral("Could not read missing.ttf"));
    }
    const QString notAFont = dir.filePath(QStringLiteral("notes.ttf"));
    {
        QFile f(notAFont);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just words");
    }
    EXPECT_THROW(testing::waitForTask(fonts.importFile(notAFont)), FontImportException);
    // notes.ttf lies in this very folder and has a font's suffix, but the list still comes back
    // empty: a file counts as imported only through a successful import.
    EXPECT_TRUE(testing::waitForTask(loadImportedFonts(dir.path())).isEmpty());
}

} // namespace
} // namespace pelmora
