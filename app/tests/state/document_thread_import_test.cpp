/*
 * Checks how a document is cut into the parts of a thread and handed to the composer with its
 * pictures. The fixture writes real files to a temporary folder, and readDocument() opens one and
 * waits until it is read. storeAndFill() then copies the pictures into the media library and fills
 * the composer, and it can be cancelled or lose its owner on the way. Because the composer and
 * library are shared with the import, the tests can check what it left behind in both.
 */
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/composer/composer_notifier.h"
#include "state/document_thread_import.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace document_thread_import_test {

using testing::waitForTask;
using testing::waitUntil;

// A target's limit counts when its first flag is true and its second false, and the smallest such
// limit less 8 is the part length. With none that counts, the length is 500.
TEST(DocumentPartLength, TakesTheTightestThreadingNetworkLessEight)
{
    const struct {
        QList<DocumentPartTarget> targets;
        int length;
    } cases[] = {
        { {}, 500 },
        { { { 300, true, true } }, 500 },
        { { { std::nullopt, true, false }, { 280, false, false } }, 500 },
        { { { 300, true, false }, { 500, true, false } }, 292 },
        { { { 50, true, false } }, 100 },
    };
    // Worked through: limits of 300 and 500 give 300 - 8 = 292. A limit of 50 would give 42, which
    // is raised to the floor of 100.
    for (const auto& c : cases)
        EXPECT_EQ(documentPartLength(c.targets), c.length);
    // The folder and the last extension are cut from the document's name, so "book.v2.epub" keeps
    // its "v2". The picture's own extension follows from its MIME type.
    EXPECT_EQ(documentPictureFileName(QStringLiteral("/home/me/Notes.docx"), 2, QStringLiteral("image/png")),
        QStringLiteral("Notes picture 2.png"));
    EXPECT_EQ(documentPictureFileName(QStringLiteral("book.v2.epub"), 1, QStringLiteral("image/jpeg")),
        QStringLiteral("book.v2 picture 1.jpg"));
}

class DocumentThreadImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both folders must exist before anything is opened in them. A fatal failure here skips
        // the test body, which would otherwise use null pointers.
        ASSERT_TRUE(m_data.isValid() && m_documents.isValid());
        storage = waitForTask(openAppStorage(m_data.path()));
        library = std::make_shared<MediaLibrary>(storage);
        composer = std::make_unique<ComposerNotifier>(world.sources());
        import = std::make_unique<DocumentThreadImport>(library, composer.get());
        // Two pictures in the second part of a page, the first with a description.
        write(QStringLiteral("red.png"), picture(QStringLiteral("xc:red[4x4]")));
        write(QStringLiteral("blue.png"), picture(QStringLiteral("xc:blue[4x4]")));
        // Each heading starts a part, and the picture paths are relative, so the PNG files must
        // lie beside the page. The second picture has no alt text and the table has one cell, to
        // cover the missing description and the table warning.
        write(QStringLiteral("page.html"),
            "<h1>First</h1><p>Opening words.</p><h2>Second</h2><p>More words.</p>"
            "<p><img src='red.png' alt='A red square'><img src='blue.png'></p><table><tr><td>x</td></tr></table>");
    }

    // Runs ImageMagick's convert, which writes a PNG to its standard output, so the tests need
    // that program on the path. If it is missing the check fails but the function still returns,
    // with no bytes.
    static QByteArray picture(const QString& source)
    {
        QProcess convert;
        convert.start(QStringLiteral("convert"), { source, QStringLiteral("png:-") });
        EXPECT_TRUE(convert.waitForFinished(testing::processHangLimitMs));
        return convert.readAllStandardOutput();
    }

    // The file is flushed and closed when the QFile goes out of scope, so its bytes are on disk
    // once this returns.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_documents.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // open() returns before the document is read, hence the wait. The file need not exist: a
    // failed read also ends reading() and leaves its reason in error().
    void readDocument(const QString& name)
    {
        import->open(m_documents.filePath(name), 500);
        ASSERT_TRUE(waitUntil([this] { return !import->reading(); }));
    }

    // Hidden files are not listed, and a folder that does not exist gives an empty list.
    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }

    QTemporaryDir m_data;
    QTemporaryDir m_documents;
    // Members are destroyed in reverse order. The import goes first, then the composer it points
    // to, then the world whose sources the composer was built from, so this order must be kept.
    testing::ComposerWorld world;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<MediaLibrary> library;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<DocumentThreadImport> import;
};

TEST_F(DocumentThreadImportTest, ReadsThePickedFileIntoPartsAndFillsTheComposer)
{
    readDocument(QStringLiteral("page.html"));
    EXPECT_EQ(import->error(), QString());
    EXPECT_EQ(import->summary(), QStringLiteral("2 parts · 2 pictures"));
    EXPECT_EQ(import->warnings(), QStringList { QStringLiteral("1 table was turned into plain text") });
    ASSERT_EQ(import->parts().size(), 2);
    const QVariantMap second = import->parts()[1].toMap();
    EXPECT_EQ(second.value(QStringLiteral("title")).toString(), QStringLiteral("Part 2"));
    EXPECT_EQ(second.value(QStringLiteral("images")).toList().size(), 2);
    // The placeholder is for display. The stored attachment's altText stays empty, as checked
    // further down.
    EXPECT_EQ(second.value(QStringLiteral("images")).toList()[1].toMap().value(QStringLiteral("alt")).toString(),
        QStringLiteral("No description"));
    EXPECT_EQ(import->replaceQuestion(), QString()) << "an empty composer is not asked about";

    const QString toast = waitForTask(import->storeAndFill());
    EXPECT_EQ(toast, QStringLiteral("Thread of 2 parts ready to check"));
    const ComposerState& state = composer->state();
    EXPECT_EQ(state.text, QStringLiteral("First\n\nOpening words."));
    // The composer's own text holds the first part and additionalParts the rest. Blocks are joined
    // by a blank line, and the table's cell ends up as a plain last paragraph.
    EXPECT_EQ(state.additionalParts, QStringList { QStringLiteral("Second\n\nMore words.\n\nx") });
    ASSERT_EQ(state.media.size(), 2);
    EXPECT_EQ(state.media[0].altText, QStringLiteral("A red square"));
    EXPECT_EQ(state.media[0].fileName, QStringLiteral("page picture 1.png"));
    EXPECT_EQ(state.media[1].altText, std::nullopt);
    // mediaParts maps an attachment's id to a part index counted from 0, so 1 is the second part.
    // The fallback of -1 turns a missing entry into a failed check instead of a null dereference.
    EXPECT_EQ(state.mediaParts.find(state.media[1].id) ? *state.mediaParts.find(state.media[1].id) : -1, 1);
    EXPECT_EQ(mediaFiles().size(), 2);

    readDocument(QStringLiteral("page.html"));
    EXPECT_FALSE(import->replaceQuestion().isEmpty()) << "a composer with words is asked about first";
}

TEST_F(DocumentThreadImportTest, CancellingWhilePicturesAreStoredLeavesNoFileAndTheComposerAsItWas)
{
    readDocument(QStringLiteral("page.html"));
    // The task is kept instead of waited for, so cancel() comes before the event loop runs again.
    // Cancelling ends it with an empty message, not an exception.
    auto making = import->storeAndFill();
    import->cancel();
    EXPECT_EQ(waitForTask(std::move(making)), QString());
    EXPECT_TRUE(composer->state().isEmpty());
    // Polls because the stored files may be removed after the task itself has ended.
    EXPECT_TRUE(waitUntil([this] { return mediaFiles().isEmpty(); }));

    // The same import can read again after a cancel. This time it is destroyed while its task is
    // still pending, and the task must end quietly without filling the composer, which is still
    // alive.
    readDocument(QStringLiteral("page.html"));
    auto gone = import->storeAndFill();
    import.reset(); // the screen went away
    EXPECT_EQ(waitForTask(std::move(gone)), QString());
    EXPECT_TRUE(composer->state().isEmpty());
    EXPECT_TRUE(waitUntil([this] { return mediaFiles().isEmpty(); }));
}

TEST_F(DocumentThreadImportTest, ShowsWhyADocumentCannotBeRead)
{
    write(QStringLiteral("notes.xlsx"), "x");
    write(QStringLiteral("book.epub"), "not a zip");
    write(QStringLiteral("empty.txt"), " \n\n ");
    const struct {
        const char* name;
        const char* error;
        const char* summary;
    } cases[] = {
        { "notes.xlsx",
            "PELMORA cannot read notes.xlsx. It reads .pdf, .docx, .epub, .md, .markdown, .txt, .html, .htm, .xhtml.",
            "" },
        { "book.epub", "This EPUB file is damaged: it is not a ZIP package.", "" },
        { "missing.md", "PELMORA could not read missing.md: No such file or directory", "" },
        { "empty.txt", "", "Nothing to make a thread from." },
    };
    for (const auto& c : cases) {
        // One import object serves all the rows, so opening a file must clear the error and
        // summary of the one before: "empty.txt" expects no error right after "missing.md" left
        // one.
        readDocument(QString::fromUtf8(c.name));
        EXPECT_EQ(import->error().toStdString(), c.error) << c.name;
        EXPECT_EQ(import->summary().toStdString(), c.summary) << c.name;
        EXPECT_FALSE(import->canConfirm()) << c.name;
    }
    EXPECT_FALSE(import->extensions().contains(QStringLiteral("pdf"))) << "no PDF import is built in here";
    EXPECT_FALSE(import->isDocumentFile(QStringLiteral("scan.pdf")));
    // The extension is matched without regard to case.
    EXPECT_TRUE(import->isDocumentFile(QStringLiteral("Notes.DOCX")));
}

} // namespace document_thread_import_test
} // namespace pelmora
