// Exactly once for a Dribbble shot, under a kill: the shot is one multipart create whose id comes back only in
// the answer's Location. The application's sweep (race_app_child, given the fake's address in its networks
// file) sends the create; the fake holds it, either before making the shot or after, with its answer never
// sent, and the sweep is killed (SIGKILL) meanwhile. Restarted, the next start sends nothing by itself, and the
// person's Retry looks first: the account's shots with the post's title made in the attempt's time are the
// attempt's shot, and only without one is the shot sent again. The fake then holds one shot of the post, and
// the target is stored as published with its id.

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

/// Where the kill falls in the create of the shot.
struct DribbbleKill {
    const char* name;
    /// Whether the fake made the shot of the held create before the kill.
    bool made;
};

void PrintTo(const DribbbleKill& kill, std::ostream* out)
{
    *out << kill.name;
}

class DribbblePublishRace : public RaceFixture, public ::testing::WithParamInterface<DribbbleKill> {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList options;
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1)
            options << QStringLiteral("--trace=") + QDir(home.path()).filePath(QStringLiteral("dribbble.log"));
        fake = std::make_unique<NodeServers>(QStringLiteral("fake_dribbble_server.js"), options);
        ASSERT_TRUE(fake->failure().empty()) << fake->failure();
        const QString networks = QDir(home.path()).filePath(QStringLiteral("networks.json"));
        QFile file(networks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            Json { { "dribbble", fake->server(QStringLiteral("dribbble")).url.toStdString() } }.dump()));
        file.close();
        childArguments = { networks };
        imageFolder = QDir(home.path()).filePath(QStringLiteral("images"));
        ASSERT_TRUE(QDir().mkpath(imageFolder));

        openServices();
        // The account as a finished sign-in with the person's own app stores it: the app's Client ID and return
        // address, Dribbble's word that it may upload shots, and the token.
        account.id = QStringLiteral("dribbble:1");
        account.platformId = QStringLiteral("dribbble");
        account.tier = PlatformTier::byokApi;
        account.displayName = QStringLiteral("pelmora-race");
        account.handle = QStringLiteral("pelmora-race");
        account.profileUrl = fake->server(QStringLiteral("dribbble")).url + QStringLiteral("/pelmora-race");
        account.createdAt = DateTime::utc(2026, 1, 1);
        account.config = Json { { "clientId", "race-dribbble-app" },
            { "redirectUri", "http://127.0.0.1:52771/callback" }, { "canUploadShot", true } };
        waitForTask(services->accounts()->upsert(account));
        waitForTask(services->secrets()->write(account.id,
            SecretMap { { QStringLiteral("access_token"), fake->server(QStringLiteral("dribbble")).token },
                { QStringLiteral("token_type"), QStringLiteral("bearer") } }));
    }

    /// A due artwork post of one still image of the shot's size, 800 x 600, with tags, its mark in its title
    /// and words.
    Post newPost() override
    {
        const int n = ++postCount;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Harbour at dusk %1").arg(partMark(n, 1));
        post.title = QStringLiteral("Race %1").arg(partMark(n, 1));
        post.tags = { QStringLiteral("harbour"), QStringLiteral("dusk") };
        post.artwork = ArtworkDetails {};
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        MediaAttachment image;
        image.id = QStringLiteral("i1");
        image.fileName = post.id + QStringLiteral(".png");
        image.path = QDir(imageFolder).filePath(*image.fileName);
        QImage pixels(800, 600, QImage::Format_RGB32);
        pixels.fill(0xff335577);
        EXPECT_TRUE(pixels.save(image.path, "PNG"));
        image.mimeType = QStringLiteral("image/png");
        image.sizeBytes = QFileInfo(image.path).size();
        image.width = 800;
        image.height = 600;
        post.media.append(image);
        PostTarget target;
        target.accountId = account.id;
        post.targets.append(target);
        return post;
    }

    /// The shots the fake holds, by the mark in their titles.
    std::map<QString, QList<Copy>> readNetworks() override
    {
        std::map<QString, QList<Copy>> held;
        QList<Copy>& copies = held[account.id];
        for (const Json& shot : fake->list("shots", QStringLiteral("dribbble")))
            if (const auto mark = markIn(shot["title"].get<QString>()))
                copies.append({ mark->first, mark->second, shot["id"].get<QString>() });
        return held;
    }

    std::unique_ptr<NodeServers> fake;
    ConnectedAccount account;
    QString imageFolder;
};

TEST_P(DribbblePublishRace, AShotKilledBeforeItsAnswerIsMadeOnce)
{
    const QString server = QStringLiteral("dribbble");
    const Post post = newPost();
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));

    // The sweep sends the shot; its create is held, and the sweep is killed meanwhile.
    fake->list(GetParam().made ? "holdShotsMade" : "holdShots", server);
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
    fake->list("releaseShots", server);
    ASSERT_EQ(fake->list("shots", server).size(), GetParam().made ? 1U : 0U);

    // Restarted, then the person's Retry; everything is let finish.
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::retry }) {
        auto child = makeChild(kind, 0, std::nullopt);
        drive({ child.get() });
    }

    EXPECT_EQ(fake->list("refusals", server), Json::array());
    EXPECT_GE(fake->list("listings", server).get<int>(), 1) << "the Retry did not look at Dribbble first";
    const Json shots = fake->list("shots", server);
    ASSERT_EQ(shots.size(), 1U) << "Dribbble holds " << shots.size() << " shots";
    EXPECT_EQ(fake->list("creates", server).get<int>(), GetParam().made ? 1 : 2);
    const Json& only = shots[0];
    EXPECT_EQ(only["title"].get<QString>(), *post.title);
    EXPECT_EQ(only["filename"].get<QString>(), *post.media.first().fileName);
    EXPECT_EQ(only["tags"], Json::array({ "harbour", "dusk" }));
    EXPECT_EQ(only["width"].get<int>(), 800);
    EXPECT_EQ(only["height"].get<int>(), 600);
    PostPtr stored;
    for (const PostPtr& p : storedPosts())
        if (p->id == post.id)
            stored = p;
    ASSERT_TRUE(stored);
    const auto done = stored->targetFor(account.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TargetStatus::published);
    ASSERT_TRUE(done->result);
    EXPECT_EQ(done->result->remoteId, only["id"].get<QString>());
    EXPECT_EQ(uncleanExits, 0);
}

INSTANTIATE_TEST_SUITE_P(Kills, DribbblePublishRace,
    ::testing::Values(
        DribbbleKill { "BeforeTheShotIsMade", false }, DribbbleKill { "AfterTheShotIsMadeBeforeItsAnswer", true }),
    [](const ::testing::TestParamInfo<DribbbleKill>& kill) { return std::string(kill.param.name); });

} // namespace
} // namespace pelmora
