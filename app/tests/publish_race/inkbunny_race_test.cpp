// Exactly once for Inkbunny's two steps, under a kill: the files go up as a new submission, hidden until its
// details are filled in by a second call. The application's sweep (race_app_child, given the fake's address in
// its networks file) uploads the files; the fake holds the edit of the details, either before applying it or
// after, with its answer never sent, and the sweep is killed (SIGKILL) meanwhile. Restarted, the next start
// sends nothing by itself, and the person's Retry finishes the hidden submission the killed run kept with the
// account. The fake then holds one submission, published with the post's title, and was sent the files once;
// the target is stored as published with the submission's id.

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

/// Where the kill falls in the edit of the details.
struct InkbunnyKill {
    const char* name;
    /// Whether the fake applied the held edit before the kill.
    bool applied;
};

void PrintTo(const InkbunnyKill& kill, std::ostream* out)
{
    *out << kill.name;
}

class InkbunnyPublishRace : public RaceFixture, public ::testing::WithParamInterface<InkbunnyKill> {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList options;
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1)
            options << QStringLiteral("--trace=") + QDir(home.path()).filePath(QStringLiteral("inkbunny.log"));
        fake = std::make_unique<NodeServers>(QStringLiteral("fake_inkbunny_server.js"), options);
        ASSERT_TRUE(fake->failure().empty()) << fake->failure();
        const QString networks = QDir(home.path()).filePath(QStringLiteral("networks.json"));
        QFile file(networks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            Json { { "inkbunny", fake->server(QStringLiteral("inkbunny")).url.toStdString() } }.dump()));
        file.close();
        childArguments = { networks };
        imageFolder = QDir(home.path()).filePath(QStringLiteral("images"));
        ASSERT_TRUE(QDir().mkpath(imageFolder));

        openServices();
        // The account as a finished sign-in stores it: its user id, and the session id as its only secret.
        account.id = QStringLiteral("inkbunny:48392");
        account.platformId = QStringLiteral("inkbunny");
        account.tier = PlatformTier::openApi;
        account.displayName = QStringLiteral("pelmora-race");
        account.handle = QStringLiteral("pelmora-race");
        account.createdAt = DateTime::utc(2026, 1, 1);
        account.config = Json { { "username", "pelmora-race" }, { "userId", "48392" } };
        waitForTask(services->accounts()->upsert(account));
        waitForTask(services->secrets()->write(
            account.id, SecretMap { { QStringLiteral("sid"), fake->server(QStringLiteral("inkbunny")).token } }));
    }

    /// A due artwork post of two images on the account with Inkbunny's four keywords, its mark in its title
    /// and words.
    Post newPost() override
    {
        const int n = ++postCount;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Fox in the snow %1").arg(partMark(n, 1));
        post.title = QStringLiteral("Race %1").arg(partMark(n, 1));
        post.tags = { QStringLiteral("fox"), QStringLiteral("snow"), QStringLiteral("ink"), QStringLiteral("winter") };
        post.artwork = ArtworkDetails {};
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        for (int i = 1; i <= 2; ++i) {
            MediaAttachment image;
            image.id = QStringLiteral("i%1").arg(i);
            image.fileName = post.id + QStringLiteral("-%1.png").arg(i);
            image.path = QDir(imageFolder).filePath(*image.fileName);
            QImage pixels(32, 24, QImage::Format_RGB32);
            pixels.fill(0xff996633 + i);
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

    /// The published submissions the fake holds, by the mark in their titles.
    std::map<QString, QList<Copy>> readNetworks() override
    {
        std::map<QString, QList<Copy>> held;
        QList<Copy>& copies = held[account.id];
        for (const Json& submission : fake->list("submissions", QStringLiteral("inkbunny")))
            if (const auto mark = markIn(submission["title"].get<QString>()))
                copies.append({ mark->first, mark->second, submission["id"].get<QString>() });
        return held;
    }

    std::unique_ptr<NodeServers> fake;
    ConnectedAccount account;
    QString imageFolder;
};

TEST_P(InkbunnyPublishRace, ASubmissionKilledBetweenItsUploadAndItsDetailsGoesOutOnce)
{
    const QString server = QStringLiteral("inkbunny");
    const Post post = newPost();
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));

    // The sweep uploads the files; the edit of the details is held, and the sweep is killed meanwhile.
    fake->list(GetParam().applied ? "holdEditsMade" : "holdEdits", server);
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
    fake->list("releaseEdits", server);
    ASSERT_EQ(fake->list("submissions", server).size(), 1U);

    // Restarted, then the person's Retry; everything is let finish.
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::retry }) {
        auto child = makeChild(kind, 0, std::nullopt);
        drive({ child.get() });
    }

    const Json submissions = fake->list("submissions", server);
    ASSERT_EQ(submissions.size(), 1U) << "Inkbunny holds " << submissions.size() << " submissions";
    EXPECT_EQ(fake->list("uploads", server).get<int>(), 1) << "the files went up more than once";
    const Json& only = submissions[0];
    EXPECT_EQ(only["visibility"].get<std::string>(), "yes") << "the submission was left hidden";
    EXPECT_EQ(only["title"].get<QString>(), *post.title);
    EXPECT_EQ(only["files"].size(), 2U);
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

INSTANTIATE_TEST_SUITE_P(Kills, InkbunnyPublishRace,
    ::testing::Values(InkbunnyKill { "BeforeTheDetailsAreApplied", false },
        InkbunnyKill { "AfterTheDetailsAreAppliedBeforeTheirAnswer", true }),
    [](const ::testing::TestParamInfo<InkbunnyKill>& kill) { return std::string(kill.param.name); });

} // namespace
} // namespace pelmora
