// The sound renditions of saved posts, made by the host's own compositor (FFmpeg's libraries) in this
// process: every file is judged by ffprobe, the sound kept through tagging by ffmpeg's digest of the
// decoded audio, and the written tags by TagLib.

#include "media/audio_renditions.h"

#include "adapters/builtin_adapters.h"
#include "media/card_design_render.h"
#include "media/card_designs.h"
#include "media/card_templates.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/media_library.h"
#include "platform/video_compositor.h"
#include "video_channel.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace audio_renditions_test {

using testing::waitForTask;

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

/// What ffprobe says of a file: its streams' codecs and the frame of its video stream.
struct Probed {
    QStringList codecs;
    int width = 0;
    int height = 0;
    double seconds = 0;
};

Probed ffprobe(const QString& path)
{
    const QJsonObject json = QJsonDocument::fromJson(
        runTool(QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path })
            .value_or("{}"))
                                 .object();
    Probed out;
    for (const auto& value : json[u"streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        out.codecs.append(stream[u"codec_name"].toString());
        if (stream[u"codec_type"].toString() == u"video") {
            out.width = stream[u"width"].toInt();
            out.height = stream[u"height"].toInt();
        }
    }
    out.seconds = json[u"format"].toObject()[u"duration"].toString().toDouble();
    return out;
}

/// The tags ffprobe reads from a file's container ("title", "artist", ...).
QJsonObject containerTags(const QString& path)
{
    const QJsonObject json
        = QJsonDocument::fromJson(runTool(QStringLiteral("ffprobe"),
                                      { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                          QStringLiteral("-of"), QStringLiteral("json"), path })
                                      .value_or("{}"))
              .object();
    return json[u"format"].toObject()[u"tags"].toObject();
}

/// The digest of the decoded sound, which tags never change.
QByteArray soundDigest(const QString& path)
{
    return runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-") })
        .value_or(QByteArray())
        .trimmed();
}

QJsonObject taglibTags(const QString& path)
{
    return QJsonDocument::fromJson(runTool(QStringLiteral(PELMORA_TAGLIB_DUMP), { path }).value_or("{}")).object();
}

ConnectedAccount accountOn(const QString& id, const QString& network)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = PlatformTier::openApi;
    account.displayName = id;
    account.createdAt = DateTime::utc(2026, 12, 1);
    return account;
}

/// The host's compositor behind the application's client, counting the jobs it is given; `afterJob` runs
/// once a job has finished.
class CountingCompositor final : public VideoCompositor {
public:
    explicit CountingCompositor(HostChannel* channel)
        : VideoCompositor(channel)
    { }
    int transcodes = 0;
    int videos = 0;
    std::function<void()> afterJob;

    QCoro::Task<void> transcodeAudio(TranscodeAudioJob job) override
    {
        ++transcodes;
        co_await VideoCompositor::transcodeAudio(std::move(job));
        if (afterJob)
            afterJob();
    }
    QCoro::Task<void> renderAudioVideo(AudioVideoJob job) override
    {
        ++videos;
        co_await VideoCompositor::renderAudioVideo(std::move(job));
        if (afterJob)
            afterJob();
    }
};

class AudioRenditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        library = std::make_shared<MediaLibrary>(
            storage, MediaLibrary::soundFileProber(), MediaLibrary::soundFileTagReader());
        inputs.folder = MediaFolder { storage, library };
        inputs.compositor = &compositor;
        for (const auto& [id, network] : { std::pair { "toot-1", "mastodon" }, std::pair { "toot-2", "mastodon" },
                 std::pair { "sky", "bluesky" }, std::pair { "note", "nostr" }, std::pair { "gram", "instagram" } }) {
            const ConnectedAccount account = accountOn(QString::fromLatin1(id), QString::fromLatin1(network));
            inputs.networks.insert(account.id, TargetNetwork { account, registry->byId(account.platformId) });
        }
        const QString wav = folder.filePath(QStringLiteral("take.wav"));
        ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=3"), QStringLiteral("-metadata"),
                QStringLiteral("title=Harbour Lights"), QStringLiteral("-metadata"),
                QStringLiteral("artist=The Pilots"), QStringLiteral("-y"), wav }));
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        sound = waitForTask(library->importBytes(file.readAll(), QStringLiteral("Take 1.wav")));
        ASSERT_EQ(sound.mimeType, QStringLiteral("audio/wav"));
        ASSERT_TRUE(sound.extras->audioTags);

        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        photo = waitForTask(library->importBytes(png, QStringLiteral("boat.png")));
        photo.altText = QStringLiteral("A boat at dusk");
    }

    Post post(bool withPhoto = true) const
    {
        Post p;
        p.id = QStringLiteral("post-1");
        p.text = QStringLiteral("New song out today\nmore soon");
        p.media = { sound };
        if (withPhoto)
            p.media.append(photo);
        for (const char* id : { "toot-1", "toot-2", "sky" }) {
            PostTarget target;
            target.accountId = QString::fromLatin1(id);
            p.targets.append(target);
        }
        return p;
    }

    Post attached(Post p, AudioRenditionOptions options = {})
    {
        return waitForTask(attachAudioRenditions(inputs, std::move(p), settings, std::move(options)));
    }

    static QStringList feedOf(const Post& p, const char* account)
    {
        return p.targetFor(QString::fromLatin1(account))->overrides->mediaIds.value_or(QStringList());
    }

    static const MediaAttachment& byId(const Post& p, const QString& id)
    {
        for (const MediaAttachment& m : p.media) {
            if (m.id == id)
                return m;
        }
        static const MediaAttachment none;
        ADD_FAILURE() << "no media " << id.toStdString();
        return none;
    }

    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }

    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<MediaLibrary> library;
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    host::VideoChannel channel { QStringLiteral(PELMORA_VIDEO_MODULE) };
    CountingCompositor compositor { &channel };
    RenditionInputs inputs;
    AppSettings settings;
    MediaAttachment sound;
    MediaAttachment photo;
};

TEST_F(AudioRenditionsTest, EachNetworkGetsItsRenditionSharedAndFoundAgain)
{
    const std::optional<QStringList> formats = waitForTask(compositor.audioOutputFormats());
    ASSERT_TRUE(formats->contains(QStringLiteral("mp3"))) << "the host's FFmpeg writes MP3";

    const Post first = attached(post());
    // Mastodon takes WAV, but standard quality sends the one MP3; both accounts share it.
    const QStringList toot = feedOf(first, "toot-1");
    ASSERT_EQ(toot.size(), 2);
    EXPECT_EQ(feedOf(first, "toot-2"), toot);
    EXPECT_EQ(toot[1], photo.id);
    const MediaAttachment& copy = byId(first, toot[0]);
    EXPECT_EQ(copy.mimeType, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(copy.extras->audioCodec, QStringLiteral("mp3"));
    EXPECT_EQ(copy.extras->derivedFrom, sound.id);
    EXPECT_EQ(copy.fileName, QStringLiteral("Take 1.mp3"));
    EXPECT_TRUE(copy.extras->generated);
    EXPECT_EQ(copy.sizeBytes, QFileInfo(copy.path).size());
    const Probed copyProbe = ffprobe(copy.path);
    EXPECT_EQ(copyProbe.codecs, QStringList { QStringLiteral("mp3") });
    EXPECT_NEAR(copyProbe.seconds, 3.0, 0.15);
    const QJsonObject tags = taglibTags(copy.path);
    EXPECT_EQ(tags[u"title"].toString(), u"Harbour Lights");
    EXPECT_EQ(tags[u"artist"].toString(), u"The Pilots");

    // Bluesky takes sound only as a video: the photo is drawn into it and leaves Bluesky's list.
    const QStringList sky = feedOf(first, "sky");
    ASSERT_EQ(sky.size(), 1);
    const MediaAttachment& video = byId(first, sky[0]);
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(video.width, 1080);
    EXPECT_EQ(video.height, 1080);
    EXPECT_EQ(video.altText, photo.altText);
    EXPECT_EQ(video.fileName, QStringLiteral("The Pilots \u2013 Harbour Lights (video).mp4"));
    const Probed videoProbe = ffprobe(video.path);
    EXPECT_TRUE(videoProbe.codecs.contains(QStringLiteral("h264")));
    EXPECT_TRUE(videoProbe.codecs.contains(QStringLiteral("aac"))) << "the sound is in the video";
    EXPECT_EQ(videoProbe.width, 1080);
    EXPECT_EQ(videoProbe.height, 1080);
    EXPECT_NEAR(videoProbe.seconds, 3.0, 0.3);
    EXPECT_EQ(compositor.transcodes, 1);
    EXPECT_EQ(compositor.videos, 1);
    EXPECT_EQ(first.media.size(), 4);

    // The next pass over the saved post, its lists restored, makes nothing and keeps every file.
    const QStringList filesBefore = mediaFiles();
    const Post second = attached(withoutAudioRenditions(first, true));
    EXPECT_EQ(feedOf(second, "toot-1"), toot);
    EXPECT_EQ(feedOf(second, "sky"), sky);
    EXPECT_EQ(compositor.transcodes, 1);
    EXPECT_EQ(compositor.videos, 1);
    EXPECT_EQ(mediaFiles(), filesBefore);

    // Taken out again, every target uses the post's own media once more.
    const Post plain = withoutAudioRenditions(second);
    EXPECT_EQ(plain.media.size(), 2);
    for (const PostTarget& target : plain.targets) {
        EXPECT_FALSE(target.overrides->mediaIds);
        EXPECT_FALSE(target.overrides->extra.contains("audioReplacedMediaIds"));
    }
}

TEST_F(AudioRenditionsTest, ASoundVideoWithoutAPhotoShowsThePostsAudioCardDesign)
{
    const CardDesign design = cardTemplateById(QStringLiteral("gradientWave"))->design(CardKind::audio);
    const Post designed = withCardDesigns(post(false), design.toJson(), std::nullopt);
    const Post out = attached(designed);
    const QStringList sky = feedOf(out, "sky");
    ASSERT_EQ(sky.size(), 1);
    const MediaAttachment& video = byId(out, sky[0]);
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    ASSERT_TRUE(video.extras->renderParameters);
    EXPECT_EQ(video.extras->renderParameters->value("design", Json()), design.toJson());
    const Probed probed = ffprobe(video.path);
    EXPECT_TRUE(probed.codecs.contains(QStringLiteral("h264")));
    EXPECT_TRUE(probed.codecs.contains(QStringLiteral("aac")));
    EXPECT_EQ(probed.width, 1080);
    EXPECT_EQ(probed.height, 1080);
    EXPECT_NEAR(probed.seconds, 3.0, 0.3);

    // One frame of the video is the designed picture, within the video encoding's loss.
    const QString frame = folder.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QStringLiteral("1"),
            QStringLiteral("-i"), video.path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-y"),
            frame }));
    CardTexts texts;
    for (const auto& [role, text] :
        audioCardTexts(sound.extras->audioTags.value_or(AudioTags {}), QStringLiteral("Take 1")))
        texts.insert(role, text);
    const QList<double> levels = waitForTask(waveformOfSound(sound)).levels;
    const QByteArray expected = waitForTask(renderDesignedAudioCard(
        storage, std::nullopt, design, QStringLiteral("bluesky"), {}, QSizeF(1080, 1080), texts, levels));
    const QString expectedPath = folder.filePath(QStringLiteral("expected.png"));
    {
        QFile file(expectedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(expected);
    }
    // Peak signal-to-noise ratio of the frame against the picture: the video encoding keeps it well above
    // 30 dB, while another picture (the classic card, another design) falls far below.
    const auto psnr = [](const QString& a, const QString& b) {
        QProcess compare;
        compare.start(QStringLiteral("compare"),
            { QStringLiteral("-metric"), QStringLiteral("PSNR"), a, b, QStringLiteral("null:") });
        compare.waitForFinished(120000);
        bool ok = false;
        const double db = QString::fromUtf8(compare.readAllStandardError()).trimmed().section(u' ', 0, 0).toDouble(&ok);
        return ok ? db : -1.0;
    };
    EXPECT_GT(psnr(frame, expectedPath), 30.0);
    if (qEnvironmentVariableIsSet("PELMORA_KEEP_FRAMES")) {
        QFile::copy(frame, QStringLiteral("/tmp/render-frame.png"));
        QFile::copy(expectedPath, QStringLiteral("/tmp/render-expected.png"));
    }
    // The classic picture is another one.
    const Post classic = attached(post(false));
    EXPECT_FALSE(byId(classic, feedOf(classic, "sky")[0]).extras->renderParameters->contains("design"));
}

TEST_F(AudioRenditionsTest, NewTagsAreWrittenIntoTheKeptEncodingAndTheOldFileGoes)
{
    const Post first = attached(post(false));
    const MediaAttachment copy = byId(first, feedOf(first, "toot-1")[0]);
    const QByteArray digest = soundDigest(copy.path);
    ASSERT_FALSE(digest.isEmpty());

    Post edited = withoutAudioRenditions(first, true);
    AudioTags edit;
    edit.title = QStringLiteral("Harbour Lights (Live)");
    edited.audioDetails.insert(sound.id, edit);
    const Post second = attached(edited);
    const MediaAttachment retagged = byId(second, feedOf(second, "toot-1")[0]);
    EXPECT_NE(retagged.id, copy.id);
    EXPECT_EQ(compositor.transcodes, 1) << "tags need no new encoding";
    EXPECT_FALSE(QFileInfo::exists(copy.path));
    EXPECT_EQ(taglibTags(retagged.path)[u"title"].toString(), u"Harbour Lights (Live)");
    EXPECT_EQ(soundDigest(retagged.path), digest) << "the sound is the same";
    // The classic card holds the title, so the video is made anew and the old one deleted.
    EXPECT_EQ(compositor.videos, 2);
    EXPECT_FALSE(QFileInfo::exists(byId(first, feedOf(first, "sky")[0]).path));
}

TEST_F(AudioRenditionsTest, EditedTagsReachTheFileItselfAndTheSoundVideo)
{
    const QString mp3 = folder.filePath(QStringLiteral("take.mp3"));
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-metadata"),
            QStringLiteral("title=Harbour Lights"), QStringLiteral("-metadata"), QStringLiteral("artist=The Pilots"),
            QStringLiteral("-y"), mp3 }));
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MediaAttachment song = waitForTask(library->importBytes(file.readAll(), QStringLiteral("Take 2.mp3")));
    ASSERT_EQ(song.mimeType, QStringLiteral("audio/mpeg"));
    Post p = post(false);
    p.media = { song, photo };
    p.targets.clear();
    for (const char* id : { "toot-1", "note", "gram" }) {
        PostTarget target;
        target.accountId = QString::fromLatin1(id);
        p.targets.append(target);
    }

    // Untouched tags: Mastodon and Nostr take the MP3 itself; Instagram's video, the photo drawn into it,
    // carries the file's tags.
    const Post plain = attached(p);
    EXPECT_FALSE(plain.targetFor(QStringLiteral("note"))->overrides->mediaIds);
    EXPECT_FALSE(plain.targetFor(QStringLiteral("toot-1"))->overrides->mediaIds);
    const MediaAttachment firstVideo = byId(plain, feedOf(plain, "gram")[0]);
    EXPECT_EQ(containerTags(firstVideo.path)[u"title"].toString(), u"Harbour Lights");
    const QByteArray firstSound = soundDigest(firstVideo.path);
    ASSERT_FALSE(firstSound.isEmpty());
    EXPECT_EQ(compositor.videos, 1);

    Post edited = withoutAudioRenditions(plain, true);
    AudioTags edit;
    edit.title = QStringLiteral("Harbour Lights (Live)");
    edit.genre = QStringLiteral("Folk");
    edited.audioDetails.insert(song.id, edit);
    const Post second = attached(edited);
    const QStringList note = feedOf(second, "note");
    ASSERT_EQ(note.size(), 2);
    EXPECT_EQ(note[1], photo.id);
    EXPECT_NE(note[0], song.id) << "the edited tags go in a copy; the person's file stays as it was";
    EXPECT_EQ(feedOf(second, "toot-1"), note) << "one tagged copy serves every network that takes the file";
    const MediaAttachment copy = byId(second, note[0]);
    EXPECT_EQ(copy.extras->derivedFrom, song.id);
    EXPECT_EQ(copy.mimeType, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(copy.sizeBytes, QFileInfo(copy.path).size());
    const QJsonObject copyTags = taglibTags(copy.path);
    EXPECT_EQ(copyTags[u"title"].toString(), u"Harbour Lights (Live)");
    EXPECT_EQ(copyTags[u"artist"].toString(), u"The Pilots");
    EXPECT_EQ(copyTags[u"genre"].toString(), u"Folk");
    EXPECT_EQ(soundDigest(copy.path), soundDigest(song.path)) << "the sound is the same";
    EXPECT_EQ(taglibTags(song.path)[u"title"].toString(), u"Harbour Lights");

    const MediaAttachment video = byId(second, feedOf(second, "gram")[0]);
    const QJsonObject videoTags = containerTags(video.path);
    EXPECT_EQ(videoTags[u"title"].toString(), u"Harbour Lights (Live)");
    EXPECT_EQ(videoTags[u"artist"].toString(), u"The Pilots");
    EXPECT_EQ(videoTags[u"genre"].toString(), u"Folk");
    EXPECT_NE(video.id, firstVideo.id);
    EXPECT_EQ(video.fileName, QStringLiteral("The Pilots \u2013 Harbour Lights (Live) (video).mp4"));
    EXPECT_EQ(video.altText, photo.altText);
    EXPECT_EQ(compositor.videos, 1) << "the picture is the same: the kept video is tagged anew, not encoded";
    EXPECT_TRUE(ffprobe(video.path).codecs.contains(QStringLiteral("h264"))) << "tagging keeps the video whole";
    EXPECT_NEAR(ffprobe(video.path).seconds, 2.0, 0.3);
    EXPECT_EQ(soundDigest(video.path), firstSound);
    EXPECT_FALSE(QFileInfo::exists(firstVideo.path));

    // The same edits again: everything is found again, nothing is written.
    const QStringList filesBefore = mediaFiles();
    const Post third = attached(withoutAudioRenditions(second, true));
    EXPECT_EQ(feedOf(third, "note"), note);
    EXPECT_EQ(feedOf(third, "gram"), feedOf(second, "gram"));
    EXPECT_EQ(mediaFiles(), filesBefore);

    // Edits taken back: the file itself goes again and the copy is deleted.
    Post undone = withoutAudioRenditions(third, true);
    undone.audioDetails = {};
    const Post fourth = attached(undone);
    EXPECT_FALSE(fourth.targetFor(QStringLiteral("note"))->overrides->mediaIds);
    EXPECT_FALSE(QFileInfo::exists(copy.path));
}

TEST_F(AudioRenditionsTest, ARemovedSoundTakesItsRenditionFilesAlong)
{
    const Post first = attached(post());
    ASSERT_EQ(first.media.size(), 4);
    Post without = withoutAudioRenditions(first, true);
    without.media.removeIf([this](const MediaAttachment& m) { return m.id == sound.id; });
    const Post second = attached(without);
    EXPECT_EQ(second.media.size(), 1);
    EXPECT_EQ(second.media[0].id, photo.id);
    QStringList expected { QFileInfo(sound.path).fileName(), QFileInfo(photo.path).fileName() };
    expected.sort();
    EXPECT_EQ(mediaFiles(), expected);
}

TEST_F(AudioRenditionsTest, WhatMayNotBeMadeLeavesTheSoundInPlace)
{
    // Without rendering nothing new is made.
    const Post unrendered = attached(post(), AudioRenditionOptions { false, nullptr, std::nullopt });
    for (const PostTarget& target : unrendered.targets)
        EXPECT_FALSE(target.overrides->mediaIds);
    EXPECT_EQ(compositor.transcodes + compositor.videos, 0);

    // Only Bluesky's account may cause new files; a published Mastodon target causes none either.
    Post p = post();
    p.targets[1].status = TargetStatus::published;
    const Post only = attached(p, AudioRenditionOptions { true, nullptr, QSet { QStringLiteral("sky") } });
    EXPECT_FALSE(only.targetFor(QStringLiteral("toot-1"))->overrides->mediaIds);
    EXPECT_FALSE(only.targetFor(QStringLiteral("toot-2"))->overrides->mediaIds);
    EXPECT_EQ(feedOf(only, "sky").size(), 1);
    EXPECT_EQ(compositor.transcodes, 0);
    EXPECT_EQ(compositor.videos, 1);

    // A sound the compositor cannot read fails alone: logged, no file left, the sound stays.
    MediaAttachment broken = sound;
    broken.id = QStringLiteral("broken");
    broken.path = storage->root() + QStringLiteral("/media/missing.wav");
    Post q = post(false);
    q.media = { broken };
    const DebugConsoleCapture console;
    const QStringList filesBefore = mediaFiles();
    const Post failed = attached(q);
    EXPECT_EQ(feedOf(failed, "toot-1"), QStringList());
    EXPECT_FALSE(failed.targetFor(QStringLiteral("toot-1"))->overrides->mediaIds);
    EXPECT_EQ(failed.media.size(), 1);
    EXPECT_EQ(mediaFiles(), filesBefore);
    EXPECT_EQ(console.lines().filter(QStringLiteral("Could not convert Take 1.wav to mp3: ")).size(), 1)
        << "the second Mastodon account does not try again";
    EXPECT_TRUE(console.printed(QStringLiteral("Could not make a video of Take 1.wav for bluesky: ")));
}

TEST_F(AudioRenditionsTest, ACancelStopsBeforeTheNextFileAndTakesBackWhatThePassMade)
{
    const auto signal = std::make_shared<CancellationSignal>();
    compositor.afterJob = [signal] { signal->cancel(); };
    const QStringList filesBefore = mediaFiles();
    EXPECT_THROW(attached(post(), AudioRenditionOptions { true, signal, std::nullopt }), OperationCancelledException);
    EXPECT_EQ(compositor.transcodes + compositor.videos, 1);
    EXPECT_EQ(mediaFiles(), filesBefore);
}

TEST_F(AudioRenditionsTest, FilesAPassStopsUsingWaitForTheSave)
{
    const Post first = attached(post());
    const QString copyPath = byId(first, feedOf(first, "toot-1")[0]).path;
    inputs.folder.unused = std::make_shared<UnusedRenditions>();
    Post without = withoutAudioRenditions(first, true);
    without.media.removeIf([this](const MediaAttachment& m) { return m.id == sound.id; });
    attached(without);
    EXPECT_TRUE(QFileInfo::exists(copyPath)) << "kept until the post that no longer names it is saved";
    waitForTask(inputs.folder.unused->discard(storage));
    EXPECT_FALSE(QFileInfo::exists(copyPath));
}

TEST(AudioCardWords, TheFirstLineUnlessItIsTheTitleCutAt160)
{
    EXPECT_EQ(audioCardWords(QStringLiteral("\n  Out today \nmore"), QStringLiteral("Song")), u"Out today");
    EXPECT_EQ(audioCardWords(QStringLiteral("Song\nmore"), QStringLiteral("Song")), std::nullopt);
    EXPECT_EQ(audioCardWords(QStringLiteral(" \n "), QStringLiteral("Song")), std::nullopt);
    const QString longLine(170, u'a');
    EXPECT_EQ(audioCardWords(longLine, QStringLiteral("Song")), QString(159, u'a') + u'\u2026');
    EXPECT_EQ(audioCardWords(QString(160, u'b'), QStringLiteral("Song")), QString(160, u'b'));
}

} // namespace audio_renditions_test
} // namespace pelmora
