// Exactly once for DeviantArt's two steps, under a kill: the image goes into the person's Sta.sh, then the Sta.sh
// item is published. The application's sweep (race_app_child, given the fake's address in its networks file)
// uploads the image; the fake holds the publish call, and the sweep is killed (SIGKILL) meanwhile. Restarted,
// the next start sends nothing by itself, and the person's Retry looks first: the gallery does not show the
// deviation, Sta.sh holds the item, and the Retry publishes that item. The fake then holds one deviation and
// was sent the image once; the target is stored as published with the deviation's id.

#include "model/media_attachment.h"
#include "util/clock.h"

#include "race_support.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

class DeviantArtPublishRace : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList options;
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1)
            options << QStringLiteral("--trace=") + QDir(home.path()).filePath(QStringLiteral("deviantart.log"));
        fake = std::make_unique<NodeServers>(QStringLiteral("fake_deviantart_server.js"), options);
        ASSERT_TRUE(fake->failure().empty()) << fake->failure();
        const QString networks = QDir(home.path()).filePath(QStringLiteral("networks.json"));
        QFile file(networks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            Json { { "deviantart", fake->server(QStringLiteral("deviantart")).url.toStdString() } }.dump()));
        file.close();
        childArguments = { networks };
        imageFolder = QDir(home.path()).filePath(QStringLiteral("images"));
        ASSERT_TRUE(QDir().mkpath(imageFolder));

        openServices();
        // The account as a finished sign-in stores it: the person's app and its tokens.
        account.id = QStringLiteral("deviantart:race-artist");
        account.platformId = QStringLiteral("deviantart");
        account.tier = PlatformTier::byokApi;
        account.displayName = QStringLiteral("pelmora-race");
        account.handle = QStringLiteral("pelmora-race");
        account.createdAt = DateTime::utc(2026, 1, 1);
        account.config = Json { { "clientId", "12345" }, { "redirectUri", "http://127.0.0.1:52771/callback" },
            { "userId", "race-artist" } };
        waitForTask(services->accounts()->upsert(account));
        waitForTask(services->secrets()->write(account.id,
            SecretMap { { QStringLiteral("access_token"), fake->server(QStringLiteral("deviantart")).token },
                { QStringLiteral("refresh_token"), QStringLiteral("da-race-refresh") },
                { QStringLiteral("token_type"), QStringLiteral("Bearer") },
                { QStringLiteral("expires_at"), DateTime::utc(2099, 1, 1).toTimestamp() } }));
    }

    /// A due artwork post of one image on the account, its mark in its title and words.
    Post newPost() override
    {
        const int n = ++postCount;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Ink on paper %1").arg(partMark(n, 1));
        post.title = QStringLiteral("Race %1").arg(partMark(n, 1));
        post.artwork = ArtworkDetails {};
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        MediaAttachment image;
        image.id = QStringLiteral("i1");
        image.path = QDir(imageFolder).filePath(post.id + QStringLiteral(".png"));
        QImage pixels(32, 24, QImage::Format_RGB32);
        pixels.fill(0xff336699);
        EXPECT_TRUE(pixels.save(image.path, "PNG"));
        image.mimeType = QStringLiteral("image/png");
        image.fileName = post.id + QStringLiteral(".png");
        image.sizeBytes = QFileInfo(image.path).size();
        image.width = 32;
        image.height = 24;
        post.media = { image };
        PostTarget target;
        target.accountId = account.id;
        post.targets.append(target);
        return post;
    }

    /// The deviations the fake holds, by the mark in their titles.
    std::map<QString, QList<Copy>> readNetworks() override
    {
        std::map<QString, QList<Copy>> held;
        QList<Copy>& copies = held[account.id];
        for (const Json& deviation : fake->list("deviations", QStringLiteral("deviantart")))
            if (const auto mark = markIn(deviation["title"].get<QString>()))
                copies.append({ mark->first, mark->second, deviation["id"].get<QString>() });
        return held;
    }

    std::unique_ptr<NodeServers> fake;
    ConnectedAccount account;
    QString imageFolder;
};

TEST_F(DeviantArtPublishRace, ADeviationKilledBetweenItsStashUploadAndItsPublishGoesOutOnce)
{
    const QString server = QStringLiteral("deviantart");
    const Post post = newPost();
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));

    // The sweep puts the image into Sta.sh; its publish call is held, and the sweep is killed meanwhile.
    fake->list("holdPublishes", server);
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
    fake->list("releasePublishes", server);
    ASSERT_EQ(fake->list("stash", server).size(), 1U);
    ASSERT_TRUE(fake->list("deviations", server).empty());

    // Restarted, then the person's Retry; everything is let finish.
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::retry }) {
        auto child = makeChild(kind, 0, std::nullopt);
        drive({ child.get() });
    }

    const Json deviations = fake->list("deviations", server);
    ASSERT_EQ(deviations.size(), 1U) << "DeviantArt holds the deviation " << deviations.size() << " times";
    EXPECT_EQ(fake->list("submits", server).get<int>(), 1) << "the image went into Sta.sh more than once";
    EXPECT_TRUE(fake->list("stash", server).empty()) << "the item left in Sta.sh was not the one published";
    PostPtr stored;
    for (const PostPtr& p : storedPosts())
        if (p->id == post.id)
            stored = p;
    ASSERT_TRUE(stored);
    const auto done = stored->targetFor(account.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TargetStatus::published);
    ASSERT_TRUE(done->result);
    EXPECT_EQ(done->result->remoteId, deviations[0]["id"].get<QString>());
    EXPECT_EQ(uncleanExits, 0);
}

} // namespace
} // namespace pelmora
