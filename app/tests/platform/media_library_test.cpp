/*
 * Imports byte arrays through MediaLibrary into a temporary storage and checks the type, name,
 * size and file that result. Pictures are typed by decoding them, videos go to a checker, and
 * sound goes through a prober and then a tag reader; the tests replace these last three with small
 * functions to steer the outcome. Refused media must raise the fitting exception and leave the
 * media folder empty, while trouble with tags or covers must not stop the import. The last tests
 * cover covers, discarding, the total size and the text for byte counts.
 */
#include "platform/media_library.h"

#include "../media/test_photos.h"
#include "platform/debug_console.h"
#include "platform_test_files.h"
#include "util/crypto.h"
#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::encodedPicture;
using testing::fileBytes;
using testing::putFile;
using testing::waitForTask;

// Storage opens inside dir and media is derived from the storage's root, so the order of the
// members matters. Each test gets a fixture, and so a media folder, of its own.
struct MediaLibraryTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<AppStorage> storage = waitForTask(openAppStorage(dir.filePath(QStringLiteral("data"))));
    QString media = storage->root() + QStringLiteral("/media");

    QStringList mediaFiles() const { return QDir(media).entryList(QDir::Files); }
    // Blocks until the import has finished and lets its exceptions through to the test.
    MediaAttachment import(
        MediaLibrary& library, const QByteArray& bytes, const QString& name, std::optional<QString> hint = std::nullopt)
    {
        return waitForTask(library.importBytes(bytes, name, std::move(hint)));
    }
};

TEST_F(MediaLibraryTest, AnUpperCaseJpgIsStoredAsJpgWithItsSize)
{
    MediaLibrary library(storage);
    const QByteArray jpeg = encodedPicture(40, 30, "JPG");

    const MediaAttachment a = import(library, jpeg, QStringLiteral("Holiday.JPG"));

    EXPECT_EQ(a.mimeType, QStringLiteral("image/jpeg"));
    // The stored name is the id with a lower-case extension; the name the user gave survives only
    // in fileName.
    EXPECT_EQ(a.path, media + u'/' + a.id + QStringLiteral(".jpg"));
    EXPECT_EQ(fileBytes(a.path), jpeg);
    EXPECT_EQ(a.sizeBytes, jpeg.size());
    EXPECT_EQ(a.width, 40);
    EXPECT_EQ(a.height, 30);
    EXPECT_EQ(a.fileName, QStringLiteral("Holiday.JPG"));
    EXPECT_FALSE(a.extras->generated);
    EXPECT_FALSE(a.durationMs);
    // A time-ordered id: version 7 in the first digit of the third group.
    ASSERT_EQ(a.id.size(), 36);
    // The groups of an id have 8, 4, 4, 4 and 12 digits with dashes between them, so the third
    // group starts at 8 + 1 + 4 + 1 = 14. The length is asserted first, so that this index exists.
    EXPECT_EQ(a.id[14], u'7');
}

TEST_F(MediaLibraryTest, AStoredFileIsHashedOnTheWaySoItsUploadNeedNotReadItFirst)
{
    MediaLibrary library(storage);
    // The explicit length keeps the leading zero bytes, at which a plain C string would end.
    // Together with the filler the video is 300012 bytes long.
    const QByteArray video = QByteArray("\x00\x00\x00\x18"
                                        "ftypmp42",
                                 12)
        + QByteArray(300000, 'v');

    const MediaAttachment a = import(library, video, QStringLiteral("clip.mp4"));

    ASSERT_EQ(fileBytes(a.path), video);
    // The first check asks only for a digest that is already known, which is there only if the
    // import left it; the second asks for the digest of the file, and both must agree with the
    // bytes.
    EXPECT_EQ(crypto::rememberedFileSha256(a.path), crypto::sha256(video));
    EXPECT_EQ(crypto::fileSha256(a.path), crypto::sha256(video));
}

TEST_F(MediaLibraryTest, APhotosSizeIsTheSizeItIsShownAtAfterItsOrientation)
{
    MediaLibrary library(storage);
    struct Case {
        std::uint16_t orientation;
        int width;
        int height;
    };
    // Stored 40 wide and 30 high; 5 to 8 turn it a quarter, the others keep its sides.
    for (const Case c :
        { Case { 1, 40, 30 }, Case { 3, 40, 30 }, Case { 5, 30, 40 }, Case { 6, 30, 40 }, Case { 8, 30, 40 } }) {
        const QByteArray jpeg = testing::withExif(testing::jpegPhoto(40, 30), c.orientation, false);
        const MediaAttachment a = import(library, jpeg, QStringLiteral("turned.jpg"));
        EXPECT_EQ(a.width, c.width) << "orientation " << c.orientation;
        EXPECT_EQ(a.height, c.height) << "orientation " << c.orientation;
        // The file keeps its bytes: the orientation still turns it wherever it is shown.
        EXPECT_EQ(fileBytes(a.path), jpeg);
    }
}

TEST_F(MediaLibraryTest, APictureWithoutAnExtensionIsKnownByItsHeader)
{
    MediaLibrary library(storage);
    // Neither the name nor a hint gives a type here, so both the type and the .png extension have
    // to come from the bytes.
    const MediaAttachment a = import(library, encodedPicture(5, 8, "PNG"), QStringLiteral("pasted"));
    EXPECT_EQ(a.mimeType, QStringLiteral("image/png"));
    EXPECT_TRUE(a.path.endsWith(a.id + QStringLiteral(".png")));
    EXPECT_EQ(a.width, 5);
    EXPECT_EQ(a.height, 8);
}

TEST_F(MediaLibraryTest, TheHintDecidesWhenNameAndHeaderSayNothing)
{
    // The three bytes match no known header and the name has no extension, so the hint's type is
    // taken as it is. No extension belongs to that made-up type, and the file is stored as .bin.
    MediaLibrary library(storage);
    const MediaAttachment odd
        = import(library, "\x01\x02\x03", QStringLiteral("clip"), QStringLiteral("video/x-made-up"));
    EXPECT_EQ(odd.mimeType, QStringLiteral("video/x-made-up"));
    EXPECT_TRUE(odd.path.endsWith(odd.id + QStringLiteral(".bin")));
    EXPECT_FALSE(odd.width); // a video is not decoded as a picture

    // A picture's type is its decoded format's, whatever the hint says.
    const MediaAttachment pasted
        = import(library, encodedPicture(4, 3, "JPG"), QStringLiteral("blob"), QStringLiteral("image/png"));
    EXPECT_EQ(pasted.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(pasted.path.endsWith(pasted.id + QStringLiteral(".jpg")));
}

TEST_F(MediaLibraryTest, APicturesTypeAndSizeComeFromItsDecodedBytesNotItsName)
{
    MediaLibrary library(storage);
    // The name's extension is kept only where it fits the decoded type: photo.jpeg stays jpeg, but
    // a JPEG named photo.png is stored as jpg and a PNG named scan.JPG as png.
    const struct {
        QByteArray bytes;
        const char* name;
        const char* mimeType;
        const char* extension;
        int width;
        int height;
    } cases[] = {
        { encodedPicture(7, 5, "PNG"), "shot.png", "image/png", "png", 7, 5 },
        { encodedPicture(7, 5, "JPG"), "photo.jpeg", "image/jpeg", "jpeg", 7, 5 },
        // Named as another format: typed and stored as what the bytes are.
        { encodedPicture(7, 5, "JPG"), "photo.png", "image/jpeg", "jpg", 7, 5 },
        { encodedPicture(9, 4, "PNG"), "scan.JPG", "image/png", "png", 9, 4 },
        { encodedPicture(6, 2, "WEBP"), "sticker.webp", "image/webp", "webp", 6, 2 },
        { encodedPicture(6, 2, "TIFF"), "page.gif", "image/tiff", "tif", 6, 2 },
        { encodedPicture(3, 8, "BMP"), "icon.bmp", "image/bmp", "bmp", 3, 8 },
        // Decoded at a reduced scale for the check; the size is still the picture's own.
        { encodedPicture(1600, 900, "JPG"), "wide.jpg", "image/jpeg", "jpg", 1600, 900 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WEBP and TIFF are written by image plugins of Qt. If one is absent there may be nothing
        // to import, and the case should fail here and not at the checks on the import.
        ASSERT_FALSE(c.bytes.isEmpty());
        const MediaAttachment a = import(library, c.bytes, QString::fromLatin1(c.name));
        EXPECT_EQ(a.mimeType.toStdString(), c.mimeType);
        EXPECT_EQ(
            a.path.toStdString(), QString(media + u'/' + a.id + u'.' + QString::fromLatin1(c.extension)).toStdString());
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        // The user's own name is kept even where it contradicts the type, as with page.gif, which
        // holds a TIFF.
        EXPECT_EQ(a.fileName, QString::fromLatin1(c.name));
        EXPECT_EQ(fileBytes(a.path), c.bytes);
    }
}

TEST_F(MediaLibraryTest, APictureWhoseBytesDoNotDecodeIsRefusedAndNothingIsStored)
{
    MediaLibrary library(storage);
    const QByteArray png = encodedPicture(64, 64, "PNG");
    // Proves the premise of the cut-off cases with Qt's own decoder. The closing chunk of a PNG
    // takes 12 bytes, so dropping 24 also cuts into the chunk before it; the whole picture must
    // still decode, or the cases would show nothing.
    ASSERT_TRUE(QImage::fromData(png.left(png.size() - 24)).isNull());
    ASSERT_FALSE(QImage::fromData(png).isNull());
    const QString unreadable
        = QStringLiteral(" could not be attached: its contents are not a picture that can be read.");
    // Being called a picture, by name or by hint, is enough to send the bytes to the decoder; the
    // hint image/jpg counts although the usual spelling is image/jpeg. The HEIC case is refused
    // with its type in the message instead of a remark on its contents.
    const struct {
        QByteArray bytes;
        const char* name;
        std::optional<QString> hint;
        QString message;
    } cases[] = {
        { "plain words, not a picture\n", "notes.png", std::nullopt, QStringLiteral("notes.png") + unreadable },
        { "plain words, not a picture\n", "notes.JPG", QStringLiteral("image/jpeg"),
            QStringLiteral("notes.JPG") + unreadable },
        // Cut off in its header, and in its pixels after a header that gives the size.
        { png.left(60), "cut.png", std::nullopt, QStringLiteral("cut.png") + unreadable },
        { png.left(png.size() - 24), "half.png", std::nullopt, QStringLiteral("half.png") + unreadable },
        { "\x01\x02\x03", "blob", QStringLiteral("image/jpg"), QStringLiteral("blob") + unreadable },
        { QByteArray("\x00\x00\x00\x18"
                     "ftypheic\x00\x00\x00\x00mif1heic",
              24),
            "IMG_0001.HEIC", std::nullopt,
            QStringLiteral("IMG_0001.HEIC could not be attached: pictures of type image/heif cannot be read on this "
                           "computer.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the picture exception is caught. An exception of another type leaves the loop and
        // fails the test, and an import that succeeds is recorded as a failure.
        try {
            import(library, c.bytes, QString::fromLatin1(c.name), c.hint);
            ADD_FAILURE() << "imported";
        } catch (const UnreadablePictureException& e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
    }
    EXPECT_TRUE(mediaFiles().isEmpty());
}

TEST_F(MediaLibraryTest, AVideoTheCheckerCannotReadIsRefusedAndNothingIsStored)
{
    const QByteArray video = QByteArray("\x00\x00\x00\x18"
                                        "ftypmp42",
                                 12)
        + QByteArray(4000, 'v');
    // A false verdict refuses the video, but a checker that throws has given no verdict, and the
    // video is then attached as if it had been readable.
    struct Case {
        const char* name;
        std::function<bool(const QString&)> verdict; // throws to stand for a checker that failed
        bool attached;
    };
    const Case cases[] = {
        { "readable", [](const QString&) { return true; }, true },
        { "unreadable", [](const QString&) { return false; }, false },
        { "the checker failed", [](const QString&) -> bool { throw std::runtime_error("no answer"); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList checked;
        QList<QByteArray> seen;
        // The path is taken by value so that the coroutine has its own copy for as long as it
        // runs. What verdict throws leaves through the task, which is how the import meets a
        // failing checker.
        MediaLibrary library(storage, {}, {}, [&](QString path) -> QCoro::Task<bool> {
            checked.append(path);
            // Read here, while the checker is running, because a refused video is gone from the
            // folder by the time the import returns.
            seen.append(fileBytes(path));
            co_return c.verdict(path);
        });
        DebugConsoleCapture console;
        std::optional<MediaAttachment> attached;
        try {
            attached = import(library, video, QStringLiteral("clip.mp4"));
        } catch (const UnreadableVideoException& e) {
            EXPECT_EQ(e.message(),
                QStringLiteral("clip.mp4 could not be attached: its contents are not a video that can be read."));
        }
        EXPECT_EQ(attached.has_value(), c.attached);
        // The checker reads the stored file, the very bytes that were attached.
        ASSERT_EQ(checked.size(), 1);
        EXPECT_EQ(seen, QList<QByteArray> { video });
        // An attached video leaves its one file, the one that was checked; a refused one leaves an
        // empty folder.
        EXPECT_EQ(mediaFiles(), c.attached ? QStringList { QFileInfo(checked[0]).fileName() } : QStringList());
        if (attached) {
            EXPECT_EQ(attached->path, checked[0]);
        }
        // The cases share one storage, so the folder is emptied and made again; otherwise the next
        // case would also list this one's file.
        QDir(media).removeRecursively();
        QDir().mkpath(media);
    }

    // Pictures and sound never go to the video checker.
    int asked = 0;
    // This checker would refuse whatever it is given, so a picture or sound sent to it by mistake
    // would make the import throw as well as raise the count.
    MediaLibrary library(storage, {}, {}, [&](QString) -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    });
    import(library, encodedPicture(8, 8, "PNG"), QStringLiteral("a.png"));
    import(library, QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + QByteArray(64, 'x'), QStringLiteral("a.mp3"));
    EXPECT_EQ(asked, 0);
}

TEST_F(MediaLibraryTest, WhatIsNoPictureVideoOrSoundIsRefusedAndNothingIsStored)
{
    MediaLibrary library(storage);
    // The message closes with the type that was recognised, or with unknown type. Lengths are
    // given for the byte strings that contain zeros, since a plain C string would end at the first
    // one.
    const struct {
        QByteArray bytes;
        const char* name;
        std::optional<QString> hint;
        const char* message;
    } cases[] = {
        { "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "report.pdf", std::nullopt,
            "report.pdf is not an image, video or sound file (application/pdf)" },
        { "plain words\n", "notes.txt", std::nullopt, "notes.txt is not an image, video or sound file (text/plain)" },
        { QByteArray("PK\x03\x04\x14\x00\x00\x00", 8), "bundle.zip", std::nullopt,
            "bundle.zip is not an image, video or sound file (application/zip)" },
        { QByteArray("\x00\x01\x02\x03", 4), "mystery", std::nullopt,
            "mystery is not an image, video or sound file (unknown type)" },
        { QByteArray("\x00\x01\x02\x03", 4), "mystery", QStringLiteral(""),
            "mystery is not an image, video or sound file (unknown type)" },
        // A sound type no network takes has no canonical form.
        { QByteArray("\x00\x01\x02\x03", 4), "tune", QStringLiteral("audio/x-made-up"),
            "tune is not an image, video or sound file (unknown type)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            import(library, c.bytes, QString::fromLatin1(c.name), c.hint);
            ADD_FAILURE() << "imported";
        } catch (const UnsupportedMediaException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
    EXPECT_TRUE(mediaFiles().isEmpty());
}

TEST_F(MediaLibraryTest, AProbedSoundFileTakesTheProbesTypeDurationAndCodec)
{
    // Atomic, so the count holds whichever thread the library runs the probe on.
    std::atomic<int> probes = 0;
    // Answers only for names ending in .wav, in either case, and counts the call before that
    // decision. A probe without a result is therefore counted too.
    MediaLibrary::AudioProber probe = [&probes](const QByteArray&, const QString& name, const std::optional<QString>&) {
        ++probes;
        return name.toLower().endsWith(QStringLiteral(".wav"))
            ? std::optional(MediaLibrary::AudioProbe { QStringLiteral("audio/x-wav"), QStringLiteral("pcm"), 2000 })
            : std::nullopt;
    };
    MediaLibrary library(storage, probe, [](const QByteArray&) { return MediaLibrary::TagExtraction {}; });

    const MediaAttachment wav = import(library, "RIFF....WAVE", QStringLiteral("Take 1.WAV"));
    // The probe said audio/x-wav; the attachment carries the canonical name of that type.
    EXPECT_EQ(wav.mimeType, QStringLiteral("audio/wav"));
    EXPECT_EQ(wav.durationMs, 2000);
    EXPECT_EQ(wav.extras->audioCodec, QStringLiteral("pcm"));
    EXPECT_FALSE(wav.extras->audioTags); // the reader found nothing
    EXPECT_TRUE(wav.path.endsWith(QStringLiteral(".wav")));
    EXPECT_EQ(probes, 1);

    // A hint of a sound type sends a file without a sound extension through the probe too.
    import(library, "ID3", QStringLiteral("voice"), QStringLiteral("audio/mpeg"));
    // The probe gives no result for the file called voice, yet the import goes through: otherwise
    // its exception would have ended the test.
    EXPECT_EQ(probes, 2);
    // A picture never goes through it.
    import(library, encodedPicture(2, 2, "PNG"), QStringLiteral("p.png"));
    EXPECT_EQ(probes, 2);
}

TEST_F(MediaLibraryTest, WithoutAProbeASoundFileIsTypedByItsNameAndGetsNoTags)
{
    bool read = false;
    // The reader is present but must stay unused: without a probe the library has only the name to
    // go by, and it doesn't look for tags in such a file. The flag would show a call.
    MediaLibrary library(storage, {}, [&read](const QByteArray&) {
        read = true;
        return MediaLibrary::TagExtraction {};
    });
    const MediaAttachment mp3 = import(library, "not really mp3", QStringLiteral("song.mp3"));
    EXPECT_EQ(mp3.mimeType, QStringLiteral("audio/mpeg"));
    EXPECT_FALSE(mp3.durationMs);
    EXPECT_FALSE(mp3.extras->audioTags);
    EXPECT_FALSE(read);
}

TEST_F(MediaLibraryTest, TagsAndTheirCoverAreKeptAndTheirFailuresNeverFailTheImport)
{
    const MediaLibrary::AudioProber probe = [](const QByteArray&, const QString&, const std::optional<QString>&) {
        return std::optional(MediaLibrary::AudioProbe { QStringLiteral("audio/flac"), QStringLiteral("flac"), 1000 });
    };
    const QByteArray cover = encodedPicture(3, 3, "PNG");
    // The lambda holds its own copy of the cover bytes and hands them out with the tags. The
    // library has to store them as a second file in the media folder and put its path into the
    // tags.
    MediaLibrary withCover(storage, probe, [cover](const QByteArray&) {
        MediaLibrary::TagExtraction found;
        found.tags.title = QStringLiteral("Night");
        found.coverBytes = cover;
        found.coverMimeType = QStringLiteral("image/png");
        return found;
    });
    const MediaAttachment tagged = import(withCover, "fLaC", QStringLiteral("night.flac"));
    ASSERT_TRUE(tagged.extras->audioTags);
    EXPECT_EQ(tagged.extras->audioTags->title, QStringLiteral("Night"));
    ASSERT_TRUE(tagged.extras->audioTags->coverPath);
    EXPECT_TRUE(tagged.extras->audioTags->coverPath->startsWith(media + u'/'));
    EXPECT_TRUE(tagged.extras->audioTags->coverPath->endsWith(QStringLiteral(".png")));
    EXPECT_EQ(fileBytes(*tagged.extras->audioTags->coverPath), cover);
    EXPECT_EQ(tagged.extras->audioTags->coverMimeType, QStringLiteral("image/png"));

    // Same probe, but a reader that throws. The sound file must stay attached without tags, and
    // the failure goes to the debug console instead of to the caller.
    MediaLibrary failing(storage, probe,
        [](const QByteArray&) -> MediaLibrary::TagExtraction { throw std::runtime_error("broken frame"); });
    // Capture starts after the first import, so the single line expected below can only come from
    // the failing one.
    DebugConsoleCapture console;
    const MediaAttachment untagged = import(failing, "fLaC", QStringLiteral("broken.flac"));
    EXPECT_FALSE(untagged.extras->audioTags);
    EXPECT_TRUE(QFileInfo::exists(untagged.path));
    EXPECT_EQ(console.lines(), QStringList { QStringLiteral("Could not read the tags of a sound file: broken frame") });
}

TEST_F(MediaLibraryTest, ACoverThatCannotBeStoredLeavesTheTagsWithoutIt)
{
    // A storage whose media saves fail after the sound file itself is stored.
    class FailingSecondSave final : public AppStorage {
    public:
        // Forwards all calls to the real storage except the second and later saves, so the sound
        // file itself really lands in the media folder.
        explicit FailingSecondSave(std::shared_ptr<AppStorage> real)
            : m_real(std::move(real))
        { }
        QString root() const override { return m_real->root(); }
        QCoro::Task<std::optional<Json>> readJson(QString name) override { return m_real->readJson(name); }
        QCoro::Task<void> writeJson(QString name, Json d) override { return m_real->writeJson(name, std::move(d)); }
        QCoro::Task<QString> saveMedia(QString id, QString extension, QByteArray bytes) override
        {
            // The first save is the sound file and the second its cover. This function is no
            // coroutine, so the exception leaves the call itself and not the awaiting of a task;
            // nothing of the cover reaches the real storage.
            if (++m_saves > 1)
                throw FileSystemException(FileSystemErrorKind::generic, id, QStringLiteral("The disk is full."));
            return m_real->saveMedia(id, extension, bytes);
        }
        QCoro::Task<QByteArray> readMedia(QString path) override { return m_real->readMedia(path); }
        QCoro::Task<void> deleteMedia(QString path) override { return m_real->deleteMedia(path); }
        QCoro::Task<std::int64_t> mediaBytes() override { return m_real->mediaBytes(); }

    private:
        std::shared_ptr<AppStorage> m_real;
        int m_saves = 0;
    };
    MediaLibrary library(
        std::make_shared<FailingSecondSave>(storage),
        [](const QByteArray&, const QString&, const std::optional<QString>&) {
            return std::optional(MediaLibrary::AudioProbe { QStringLiteral("audio/mpeg"), QStringLiteral("mp3"), 5 });
        },
        [](const QByteArray&) {
            MediaLibrary::TagExtraction found;
            found.tags.artist = QStringLiteral("Someone");
            found.coverBytes = QByteArray("cover");
            found.coverMimeType = QStringLiteral("image/jpeg");
            return found;
        });
    DebugConsoleCapture console;
    const MediaAttachment a = import(library, "ID3", QStringLiteral("a.mp3"));
    // The tags must survive the lost cover: the artist is still there, and only coverPath stays
    // empty.
    ASSERT_TRUE(a.extras->audioTags);
    EXPECT_EQ(a.extras->audioTags->artist, QStringLiteral("Someone"));
    EXPECT_FALSE(a.extras->audioTags->coverPath);
    EXPECT_EQ(
        console.lines(), QStringList { QStringLiteral("Could not keep the cover of a sound file: The disk is full.") });
}

TEST_F(MediaLibraryTest, CoversReadDiscardAndTotal)
{
    MediaLibrary library(storage);
    // The bytes are not looked at: the extension follows the given type, and an unknown type falls
    // back to .jpg.
    EXPECT_TRUE(waitForTask(library.saveCover("png", QStringLiteral("image/png"))).endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(waitForTask(library.saveCover("jpg", QStringLiteral("image/jpeg"))).endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(
        waitForTask(library.saveCover("?", QStringLiteral("image/x-made-up"))).endsWith(QStringLiteral(".jpg")));
    // Three covers of 3, 3 and 1 bytes make 7. This is asked before the picture is imported, whose
    // encoded size would add to the sum.
    EXPECT_EQ(waitForTask(library.totalBytes()), 7);

    const MediaAttachment a = import(library, encodedPicture(2, 2, "PNG"), QStringLiteral("a.png"));
    EXPECT_EQ(waitForTask(library.read(a)), fileBytes(a.path));

    // Keeps the id of the attachment and changes only its path, so what happens next depends on
    // the path: a file outside the media folder must survive discard, while the one inside is
    // deleted.
    MediaAttachment elsewhere = a;
    elsewhere.path = dir.filePath(QStringLiteral("keep.png"));
    putFile(elsewhere.path, "keep");
    waitForTask(library.discard(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path));
    waitForTask(library.discard(a));
    EXPECT_FALSE(QFileInfo::exists(a.path));
}

// The unit is chosen from the exact byte count before rounding, so one byte short of a megabyte
// reads 1024 KB and not 1.0 MB. Kilobytes have no decimals, megabytes one and gigabytes two.
// Halves round up: 2560 / 1024 = 2.5 gives 3 KB. Gigabytes are the largest unit, so 5 * 1024 of
// them read 5120.00 GB.
TEST(MediaLibraryFormat, SizesAsAPersonReadsThem)
{
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        { 0, "0 B" },
        { 1023, "1023 B" },
        { 1024, "1 KB" },
        { 1535, "1 KB" },
        { 1536, "2 KB" },
        { 2560, "3 KB" }, // halves go up
        { 1024 * 1024 - 1, "1024 KB" },
        { 1024 * 1024, "1.0 MB" },
        { 1310720, "1.3 MB" }, // 1.25 MB
        { 1024 * 1024 * 1024 - 1, "1024.0 MB" },
        { 1024LL * 1024 * 1024, "1.00 GB" },
        { 1610612736, "1.50 GB" },
        { 1024LL * 1024 * 1024 * 5 + 10737418, "5.01 GB" },
        { 5LL * 1024 * 1024 * 1024 * 1024, "5120.00 GB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaLibrary::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

} // namespace
} // namespace pelmora
