#include "adapters/audio_links.h"

#include "test_media_host.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

MediaAttachment sound(
    const QString& id, const QString& mime, std::optional<QString> name, std::optional<AudioTags> tags = std::nullopt)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/media/") + id;
    m.mimeType = mime;
    m.sizeBytes = 100;
    m.fileName = std::move(name);
    m.extras.edit().audioTags = std::move(tags);
    return m;
}

AudioTags tagged(const char* artist, const char* title, const char* album = nullptr, std::int64_t year = 0)
{
    AudioTags t;
    t.artist = QString::fromUtf8(artist);
    t.title = QString::fromUtf8(title);
    if (album)
        t.album = QString::fromUtf8(album);
    if (year)
        t.year = year;
    return t;
}

MediaAttachment photo(const QString& id)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/media/") + id;
    m.mimeType = QStringLiteral("image/jpeg");
    m.sizeBytes = 10;
    return m;
}

class AudioLinksTest : public ::testing::Test {
protected:
    std::shared_ptr<AdapterContext> context(bool withHost = true)
    {
        AdapterContextOptions options;
        options.log = Logger(QStringLiteral("adapter"), [this](const LogRecord& r) {
            if (r.level == LogLevel::warn)
                warnings << r.message;
        });
        return std::make_shared<AdapterContext>(
            nullptr, std::make_shared<PelmoraHttp>(), withHost ? host : nullptr, StatusCallback {},
            [this](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                reads << m.id;
                if (m.id.endsWith(u"-cover"))
                    co_return QByteArray("not a picture");
                co_return QByteArray(static_cast<qsizetype>(m.sizeBytes), 's');
            },
            std::move(options));
    }
    PostVariant links(PostVariant v, bool markdown, AudioLinkOptions options = {}, bool withHost = true)
    {
        auto c = context(withHost);
        return testing::waitForTask(withAudioLinks(std::move(v), *c, markdown, QStringLiteral("Lemmy"), options));
    }
    PublishError refusal(PostVariant v, bool withHost = true)
    {
        try {
            links(std::move(v), true, {}, withHost);
        } catch (const AdapterException& e) {
            return e.error();
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    std::shared_ptr<testing::TestMediaHost> host = std::make_shared<testing::TestMediaHost>();
    QStringList reads;
    QStringList warnings;
};

TEST_F(AudioLinksTest, LinkWords)
{
    const struct {
        MediaAttachment file;
        const char* label;
    } cases[] = {
        { sound(QStringLiteral("a"), QStringLiteral("audio/mpeg"), QStringLiteral("x.mp3"),
              tagged("Nina", "Blue [live]")),
            "Nina – Blue live (MP3)" },
        { sound(QStringLiteral("b"), QStringLiteral("audio/wav"), QStringLiteral("[demo].wav")), "demo (WAV)" },
        { sound(QStringLiteral("c"), QStringLiteral("audio/wav"), QStringLiteral(".wav")), ".wav (WAV)" },
        { sound(QStringLiteral("d"), QStringLiteral("audio/flac"), std::nullopt), "Listen (FLAC)" },
        { sound(QStringLiteral("e"), QStringLiteral("audio/x-unknown"), QStringLiteral("  take.two.ogg ")),
            "take.two (audio/x-unknown)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(audioLinkLabel(c.file).toStdString(), c.label);
}

TEST_F(AudioLinksTest, SoundFilesBecomeLinksInTheText)
{
    PostVariant v;
    v.postId = QStringLiteral("p");
    v.text = QStringLiteral("My new song   ");
    v.media = { photo(QStringLiteral("pic")),
        sound(QStringLiteral("s1"), QStringLiteral("audio/mpeg"), QStringLiteral("song.mp3"), tagged("Nina", "Blue")) };
    const auto out = links(v, true);
    EXPECT_EQ(out.text, u"My new song\n\n[Nina – Blue (MP3)](https://media.test/1/s1)");
    ASSERT_EQ(out.media.size(), 1);
    EXPECT_EQ(out.media[0].id, u"pic");
    ASSERT_EQ(host->uploads.size(), 1u);
    EXPECT_EQ(host->uploads[0].options.via != nullptr, true);

    // Two files, bare addresses, under the last part of a thread; the first part stays.
    PostVariant thread;
    thread.postId = QStringLiteral("p");
    thread.text = QStringLiteral("one");
    thread.threadParts = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("  ") };
    thread.media = { sound(QStringLiteral("a"), QStringLiteral("audio/wav"), QStringLiteral("a.wav")),
        sound(QStringLiteral("b"), QStringLiteral("audio/ogg"), QStringLiteral("b.ogg")) };
    const auto threaded = links(thread, false);
    EXPECT_EQ(threaded.text, u"one");
    EXPECT_EQ(threaded.threadParts,
        (QStringList { QStringLiteral("one"), QStringLiteral("two"),
            QStringLiteral("https://media.test/2/a\nhttps://media.test/3/b") }));
    EXPECT_TRUE(threaded.media.isEmpty());
}

TEST_F(AudioLinksTest, LinkCardForASingleFile)
{
    PostVariant v;
    v.postId = QStringLiteral("p");
    v.text = QStringLiteral("Listen");
    v.media = { sound(QStringLiteral("s1"), QStringLiteral("audio/mpeg"), QStringLiteral("song.mp3"),
        tagged("Nina", "Blue", "Sea", 2024)) };
    auto out = links(v, false, { .linkCard = true });
    EXPECT_EQ(out.text, u"Listen");
    EXPECT_EQ(out.link, u"https://media.test/1/s1");
    EXPECT_EQ(out.extra["linkTitle"], "Nina – Blue");
    EXPECT_EQ(out.extra["linkDescription"], "Sea · 2024");
    // A title of the person's own wins; without an album no description.
    v.extra = Json { { "linkTitle", "My title" } };
    v.media[0].extras.edit().audioTags = tagged("Nina", "Blue");
    out = links(v, false, { .linkCard = true });
    EXPECT_EQ(out.extra["linkTitle"], "My title");
    EXPECT_FALSE(out.extra.contains("linkDescription"));
    // With a link already set the address goes into the text; so with two files.
    v.link = QStringLiteral("https://elsewhere.example");
    out = links(v, false, { .linkCard = true });
    EXPECT_EQ(out.link, u"https://elsewhere.example");
    EXPECT_EQ(out.text, u"Listen\n\nhttps://media.test/3/s1");
}

TEST_F(AudioLinksTest, NothingToDoAndRefusals)
{
    PostVariant plain;
    plain.postId = QStringLiteral("p");
    plain.text = QStringLiteral("no sound");
    plain.media = { photo(QStringLiteral("pic")) };
    EXPECT_EQ(links(plain, true, {}, false).text, u"no sound"); // no host needed
    PostVariant article = plain;
    article.media.append(sound(QStringLiteral("s"), QStringLiteral("audio/mpeg"), QStringLiteral("s.mp3")));
    article.article = ArticleDocument {};
    EXPECT_EQ(links(article, true, {}, false).media.size(), 2);
    EXPECT_TRUE(host->uploads.empty());

    PostVariant v = plain;
    v.media = { sound(QStringLiteral("s"), QStringLiteral("audio/mpeg"), QStringLiteral("s.mp3")) };
    auto e = refusal(v, false);
    EXPECT_EQ(e.kind, PublishErrorKind::configuration);
    EXPECT_EQ(e.message,
        u"Lemmy takes a sound file only as a link, so the file must be on a media host first. Set one up in "
        "Settings > Media hosting.");
    host->limit = 50;
    e = refusal(v);
    EXPECT_EQ(e.kind, PublishErrorKind::validation);
    EXPECT_EQ(e.message, u"s.mp3 is larger than Test host accepts.");
    EXPECT_TRUE(host->uploads.empty());
    host->limit.reset();
    host->expiresAt = DateTime::utc(2026, 3, 2);
    e = refusal(v);
    EXPECT_EQ(e.kind, PublishErrorKind::configuration);
    EXPECT_EQ(e.message,
        u"Test host only makes temporary links, but the link in a Lemmy post stays. Choose a media host with "
        "lasting links in Settings > Media hosting.");
    EXPECT_EQ(host->uploads.size(), 1u);
    EXPECT_EQ(host->deleted.size(), 1u);
    host->expiresAt.reset();
    host->failure
        = MediaHostException(QStringLiteral("The host is busy."), QStringLiteral("test"), QStringLiteral("503"), true);
    e = refusal(v);
    EXPECT_EQ(e.kind, PublishErrorKind::network);
    EXPECT_TRUE(e.retryable);
}

TEST_F(AudioLinksTest, CoverPartsAndHostedArticleAudio)
{
    AudioTags tags = tagged("Nina", "Blue");
    tags.coverPath = QStringLiteral("/media/cover.jpg");
    const MediaAttachment withCover
        = sound(QStringLiteral("s"), QStringLiteral("audio/mpeg"), QStringLiteral("s.mp3"), tags);
    auto c = context();
    // A cover that cannot be decoded gives no part, and says so.
    EXPECT_EQ(testing::waitForTask(audioCoverUploadPart(withCover, *c)).has_value(), false);
    EXPECT_EQ(warnings,
        QStringList {
            QStringLiteral("The cover of s.mp3 is not a picture PELMORA can read; the file goes without it") });
    EXPECT_EQ(reads, QStringList { QStringLiteral("s-cover") });
    EXPECT_EQ(
        testing::waitForTask(
            audioCoverUploadPart(sound(QStringLiteral("t"), QStringLiteral("audio/mpeg"), QStringLiteral("t.mp3")), *c))
            .has_value(),
        false);

    PostVariant v;
    v.postId = QStringLiteral("p");
    v.text = QStringLiteral("article");
    v.media = { sound(QStringLiteral("a"), QStringLiteral("audio/wav"), QStringLiteral("a.wav")),
        photo(QStringLiteral("pic")),
        sound(QStringLiteral("b"), QStringLiteral("audio/ogg"), QStringLiteral("b.ogg")) };
    const auto assets = testing::waitForTask(hostArticleAudio(v, *c, QStringLiteral("DEV")));
    ASSERT_EQ(assets.size(), 2);
    EXPECT_EQ(assets[0].attachment.id, u"a");
    EXPECT_EQ(assets[1].url, u"https://media.test/2/b");
    EXPECT_TRUE(assets[1].remoteId.is_null());
}

} // namespace
} // namespace pelmora
