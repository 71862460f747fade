// Exactly once for a Flickr post of several photos, under a kill: each file is its own upload, and the
// application's sweep (race_app_child, given the fake's address in its networks file) is killed (SIGKILL)
// while the fake holds the second upload, either before making it into a photo or after, with its answer never
// sent. Restarted, the next start sends nothing by itself, and the person's Retry looks first: Flickr's search
// of the account's own photos shows the files already up, and the Retry uploads only the rest. The fake then
// holds each file once, and the target is stored as published with the photos' ids in order.

#include "auth/oauth1.h"
#include "model/media_attachment.h"
#include "util/clock.h"

#include "race_support.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

/// Where the kill falls in the second upload.
struct FlickrKill {
    const char* name;
    /// Whether the fake made the held upload into a photo before the kill.
    bool made;
};

void PrintTo(const FlickrKill& kill, std::ostream* out)
{
    *out << kill.name;
}

class FlickrPublishRace : public RaceFixture, public ::testing::WithParamInterface<FlickrKill> {
protected:
    static constexpr int files = 3;

    void SetUp() override
    {
        RaceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList options;
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1)
            options << QStringLiteral("--trace=") + QDir(home.path()).filePath(QStringLiteral("flickr.log"));
        fake = std::make_unique<NodeServers>(QStringLiteral("fake_flickr_server.js"), options);
        ASSERT_TRUE(fake->failure().empty()) << fake->failure();
        const QString networks = QDir(home.path()).filePath(QStringLiteral("networks.json"));
        QFile file(networks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            Json { { "flickr", fake->server(QStringLiteral("flickr")).url.toStdString() } }.dump()));
        file.close();
        childArguments = { networks };
        imageFolder = QDir(home.path()).filePath(QStringLiteral("images"));
        ASSERT_TRUE(QDir().mkpath(imageFolder));

        openServices();
        // The account as a finished OAuth 1.0a sign-in stores it: the person's app Key and Secret and the token.
        const Json keys = fake->list("credentials", QStringLiteral("flickr"));
        ASSERT_TRUE(keys.is_object());
        account.id = QStringLiteral("flickr:") + keys["owner"].get<QString>();
        account.platformId = QStringLiteral("flickr");
        account.tier = PlatformTier::byokApi;
        account.displayName = QStringLiteral("pelmora-race");
        account.handle = QStringLiteral("pelmora-race");
        account.createdAt = DateTime::utc(2026, 1, 1);
        account.config = Json { { "userNsid", keys["owner"].get<std::string>() }, { "username", "pelmora-race" } };
        waitForTask(services->accounts()->upsert(account));
        waitForTask(services->secrets()->write(account.id,
            OAuth1Credentials { keys["consumerKey"].get<QString>(), keys["consumerSecret"].get<QString>(),
                keys["token"].get<QString>(), keys["tokenSecret"].get<QString>() }
                .toSecrets()));
    }

    /// A due artwork post of three photos on the account, its mark in its title and words; each file has its
    /// own name.
    Post newPost() override
    {
        const int n = ++postCount;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Studies in blue %1").arg(partMark(n, 1));
        post.title = QStringLiteral("Race %1").arg(partMark(n, 1));
        post.artwork = ArtworkDetails {};
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        for (int i = 1; i <= files; ++i) {
            MediaAttachment image;
            image.id = QStringLiteral("i%1").arg(i);
            image.fileName = post.id + QStringLiteral("-%1.png").arg(i);
            image.path = QDir(imageFolder).filePath(*image.fileName);
            QImage pixels(32, 24, QImage::Format_RGB32);
            pixels.fill(0xff336699 + i);
            EXPECT_TRUE(pixels.save(image.path, "PNG"));
            image.mimeType = QStringLiteral("image/png");
            image.sizeBytes = QFileInfo(image.path).size();
            image.width = 32;
            image.height = 24;
            post.media.append(image);
        }
        PostTarget target;
        target.accountId = account.id;
        post.targets.append(target);
        return post;
    }

    /// The photos the fake holds, by the mark in their titles; the part is the file's number.
    std::map<QString, QList<Copy>> readNetworks() override
    {
        std::map<QString, QList<Copy>> held;
        QList<Copy>& copies = held[account.id];
        for (const Json& photo : fake->list("photos", QStringLiteral("flickr")))
            if (const auto mark = markIn(photo["title"].get<QString>())) {
                const QString name = photo["filename"].get<QString>();
                copies.append(
                    { mark->first, name.section(u'-', -1).section(u'.', 0, 0).toInt(), photo["id"].get<QString>() });
            }
        return held;
    }

    std::unique_ptr<NodeServers> fake;
    ConnectedAccount account;
    QString imageFolder;
};

TEST_P(FlickrPublishRace, APostOfSeveralPhotosKilledBetweenUploadsHasEachPhotoOnFlickrOnce)
{
    const QString server = QStringLiteral("flickr");
    const Post post = newPost();
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));

    // The sweep uploads the first photo; the second upload is held, and the sweep is killed meanwhile.
    fake->list(GetParam().made ? "holdUploadsMade" : "holdUploads", server);
    auto sweep = makeChild(Child::Kind::sweep, 0, std::nullopt);
    start(*sweep);
    QElapsedTimer waited;
    waited.start();
    while (sweep->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs
        && fake->list("held", server).get<int>() == 0)
        QThread::msleep(5);
    ASSERT_EQ(fake->list("held", server).get<int>(), 1) << logTail(*sweep).toStdString();
    sweep->process->kill();
    sweep->killed = true;
    sweep->process->waitForFinished(testing::processHangLimitMs);
    finish(*sweep);
    fake->list("releaseUploads", server);
    ASSERT_EQ(fake->list("photos", server).size(), GetParam().made ? 2U : 1U);

    // Restarted, then the person's Retry; everything is let finish.
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::retry }) {
        auto child = makeChild(kind, 0, std::nullopt);
        drive({ child.get() });
    }

    EXPECT_EQ(fake->list("refusals", server), Json::array());
    EXPECT_GE(fake->list("searches", server).get<int>(), 1) << "the Retry did not look at Flickr first";
    const Json photos = fake->list("photos", server);
    QStringList names;
    QStringList ids;
    for (const Json& photo : photos) {
        names.append(photo["filename"].get<QString>());
        ids.append(photo["id"].get<QString>());
    }
    QStringList wanted;
    for (const MediaAttachment& image : post.media)
        wanted.append(*image.fileName);
    ASSERT_EQ(names.join(u' ').toStdString(), wanted.join(u' ').toStdString())
        << "Flickr does not hold each photo once, in order";
    PostPtr stored;
    for (const PostPtr& p : storedPosts())
        if (p->id == post.id)
            stored = p;
    ASSERT_TRUE(stored);
    const auto done = stored->targetFor(account.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TargetStatus::published);
    ASSERT_TRUE(done->result);
    EXPECT_EQ(done->result->remoteId, ids.first());
    EXPECT_EQ(done->result->extras->threadRemoteIds.join(u' ').toStdString(), ids.join(u' ').toStdString());
    EXPECT_EQ(uncleanExits, 0);
}

INSTANTIATE_TEST_SUITE_P(Kills, FlickrPublishRace,
    ::testing::Values(FlickrKill { "BeforeTheSecondPhotoIsMade", false },
        FlickrKill { "AfterTheSecondPhotoIsMadeBeforeItsAnswer", true }),
    [](const ::testing::TestParamInfo<FlickrKill>& kill) { return std::string(kill.param.name); });

} // namespace
} // namespace pelmora
