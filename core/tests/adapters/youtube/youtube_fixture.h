#pragma once

// What the YouTube adapter's tests share: the adapter on the fake Data API, a video file on disk, an API
// account with its keys, and a context of one attempt whose config changes are kept.

#include "adapters/youtube/youtube_adapter.h"

#include "youtube_fake.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace youtube_test {

using namespace std::chrono_literals;

constexpr qint64 mebibyte = 1048576;

class YouTubeTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        const QUrl local(fake.base());
        adapter.setHosts(YouTubeSites { .hosts = YouTubeHosts { .api = local,
                                            .oauth = local,
                                            .accounts = local,
                                            .web = local,
                                            .shortLink = QUrl(QStringLiteral("https://youtu.be")) } });
        adapter.setClock(time.clock());
        adapter.setWaitDelay(time.delay());
        bytes.resize(3 * mebibyte + 123);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7919) % 251);
        path = dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    MediaAttachment video() const
    {
        MediaAttachment m = media(QStringLiteral("v1"), QStringLiteral("video/mp4"), bytes.size());
        m.path = path;
        m.durationMs = 60'000;
        return m;
    }
    PostVariant videoPost(const QString& title = QStringLiteral("My clip")) const
    {
        PostVariant v = post(QStringLiteral("What happened <today>"));
        v.title = title;
        v.media = { video() };
        return v;
    }
    static ConnectedAccount account(Json config = Json::object())
    {
        ConnectedAccount a = accountOf(QStringLiteral("youtube:UC_x5XG1OV2P6uZZ5FSM9Ttw"), QStringLiteral("youtube"),
            PlatformTier::byokApi, QStringLiteral("My channel"));
        config["clientId"] = "1234-abc.apps.googleusercontent.com";
        config["canDeleteVideos"] = true;
        a.config = config;
        a.enabled = true;
        return a;
    }
    SecretMap keys(const QString& scope = QStringLiteral("https://www.googleapis.com/auth/youtube.upload "
                                                         "https://www.googleapis.com/auth/youtube.force-ssl")) const
    {
        return { { QStringLiteral("access_token"), QString::fromLatin1(fake.token) },
            { QStringLiteral("refresh_token"), QStringLiteral("1//refresh") },
            { QStringLiteral("expires_at"), time.now().add(1h).toTimestamp() },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") }, { QStringLiteral("scope"), scope } };
    }
    /// A context of the attempt "attempt-1" whose config changes land in `config`.
    std::shared_ptr<AdapterContext> attemptContext(bool repeats, CancellationSignalPtr cancel = {})
    {
        AdapterContextOptions options;
        options.attempt = CreateAttempt { .key = QStringLiteral("attempt-1"), .at = time.now() };
        options.repeatsAttempt = repeats;
        options.cancellation = std::move(cancel);
        options.onAccountConfig = [this](Json change) -> QCoro::Task<void> {
            mergeConfig(config, change);
            co_return;
        };
        return contextFor(QStringLiteral("YouTube"), std::move(options));
    }
    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, std::shared_ptr<AdapterContext> c = {})
    {
        return publishThrough(adapter, v, a, keys(), c ? c : contextFor(QStringLiteral("YouTube")));
    }
    Json metadataSent(const QByteArray& session = "session1")
    {
        return Json::parse(fake.sessions()[session].metadata.toStdString(), nullptr, false);
    }
    static QByteArray backendError(int status)
    {
        return R"({"error": {"code": )" + QByteArray::number(status)
            + R"(, "message": "Backend Error", "errors": [{"reason": "backendError"}]}})";
    }

    FakeYouTube fake { server };
    YouTubeAdapter adapter;
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
    Json config = Json::object();
};

} // namespace youtube_test
} // namespace pelmora::testing
