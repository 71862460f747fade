// Exactly once, under fire, for the networks at fixed hosts: YouTube, TikTok, Reddit and Tumblr. Their adapters
// talk to the networks' own addresses, which only code sets, so the periodic task (`pelmora --publish-due`) is never
// handed these posts; the application's side runs in race_app_child, which is given the fake servers'
// addresses in a file of its own (see race_app_child.cpp). In each round the application's sweep, the
// person's Retry and a second sweep start at random offsets over one data folder and are mostly killed
// (SIGKILL) at random points, many of them mid-upload: the fakes take each upload's bytes after a seeded
// pause and keep only part of them from a client that went away meanwhile. Each post carries a small video
// (made once by ffmpeg) whose description carries the race mark. At the end everything is let finish and
// the networks are read back: each video exactly once on each of its accounts, no second upload session
// (YouTube) or publish (TikTok) finished for one target, and every target stored as published with the id
// the network shows.
//
// Reddit and Tumblr take a text post (the post's words and title, without the video). Neither takes an
// idempotency key nor can a post be matched back to an attempt, so a create cut off in flight ends with its
// outcome unknown and is never sent again on its own: the person checks the network first, which the race does
// not play (its Retry leaves such a target as it is). For them the race demands that no post is held twice,
// that every target stored as published carries the id of the one post the network holds, and that one the
// network does not hold is never stored as published; the rest end failed or outcome-unknown, counted.
//
// The race's switches are in race_support.h; this race's own default number of kills is
// PELMORA_RACE_HOSTED_DEFAULT_KILLS (CTest sets it), and PELMORA_RACE_KILLS applies to it too.

#include "model/media_attachment.h"
#include "util/clock.h"

#include "race_support.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

/// One account of the race: its id, its report label and the fake server that holds its videos.
struct HostedAccount {
    QString id;
    QString label;
    QString server;
    /// Reddit and Tumblr: a text post (the video is left out), on the fakes of fake_reddit_tumblr_servers.js.
    bool textOnly = false;
};

class HostedPublishRace : public RaceFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("PELMORA_RACE_HOSTED_DEFAULT_KILLS"))
            qputenv("PELMORA_RACE_DEFAULT_KILLS", qgetenv("PELMORA_RACE_HOSTED_DEFAULT_KILLS"));
        defaultKills = 60;
        RaceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        ASSERT_FALSE(ffmpeg.isEmpty()) << "the race's video is made by ffmpeg";
        videoFolder = QDir(home.path()).filePath(QStringLiteral("videos"));
        ASSERT_TRUE(QDir().mkpath(videoFolder));
        video = QDir(videoFolder).filePath(QStringLiteral("clip.mp4"));
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(ffmpeg,
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("testsrc=size=360x640:rate=5:duration=1"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-y"), video });
        ASSERT_TRUE(make.waitForFinished(testing::processHangLimitMs));
        ASSERT_EQ(make.exitCode(), 0) << make.readAll().toStdString();

        QStringList options { QStringLiteral("--delay=150"), QStringLiteral("--seed=%1").arg(seed % 1000000007) };
        // Kept with the data folder: every request the fakes answered.
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1)
            options << QStringLiteral("--trace=") + QDir(home.path()).filePath(QStringLiteral("fakes.log"));
        fakes = std::make_unique<NodeServers>(QStringLiteral("fake_video_servers.js"), options);
        ASSERT_TRUE(fakes->failure().empty()) << fakes->failure();
        QStringList textOptions { QStringLiteral("--delay=150"), QStringLiteral("--seed=%1").arg(seed % 999999937) };
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1)
            textOptions << QStringLiteral("--trace=") + QDir(home.path()).filePath(QStringLiteral("text_fakes.log"));
        textFakes = std::make_unique<NodeServers>(QStringLiteral("fake_reddit_tumblr_servers.js"), textOptions);
        ASSERT_TRUE(textFakes->failure().empty()) << textFakes->failure();
        // The children's networks file: the fixed hosts of both networks at their fakes.
        const QString networks = QDir(home.path()).filePath(QStringLiteral("networks.json"));
        QFile file(networks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QByteArray::fromStdString(Json { { "youtube", fakes->server(QStringLiteral("youtube")).url.toStdString() },
                { "tiktok", fakes->server(QStringLiteral("tiktok")).url.toStdString() },
                { "reddit", textFakes->server(QStringLiteral("reddit")).url.toStdString() },
                { "tumblr", textFakes->server(QStringLiteral("tumblr")).url.toStdString() } }
                                          .dump()));
        file.close();
        childArguments = { networks };

        openServices();
        storeAccounts();
    }

    /// The accounts as a finished sign-in stores them (the browser sign-ins are not raced): YouTube's with
    /// the person's own Google client and its tokens, TikTok's with the developer app's client key and the
    /// access token, Reddit's with the installed app's client id, the user and a default subreddit, Tumblr's
    /// with the app's consumer key, the blog and the OAuth 2 tokens, as the adapters' own tests keep them.
    void storeAccounts()
    {
        const QString later = DateTime::utc(2099, 1, 1).toTimestamp();
        {
            ConnectedAccount account;
            account.id = QStringLiteral("youtube:UC_race0000000000000000");
            account.platformId = QStringLiteral("youtube");
            account.tier = PlatformTier::byokApi;
            account.displayName = QStringLiteral("Race channel");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "clientId", "1234-race.apps.googleusercontent.com" } };
            // The race uploads far more than a channel's daily limit lets it.
            account.quotaOverrides = { { QStringLiteral("youtube.uploads_per_day"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), fakes->server(QStringLiteral("youtube")).token },
                    { QStringLiteral("refresh_token"), QStringLiteral("1//race-refresh") },
                    { QStringLiteral("expires_at"), later }, { QStringLiteral("token_type"), QStringLiteral("Bearer") },
                    { QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube.upload") } }));
            accounts.append({ account.id, QStringLiteral("YouTube"), QStringLiteral("youtube") });
        }
        {
            ConnectedAccount account;
            account.id = QStringLiteral("tiktok:race");
            account.platformId = QStringLiteral("tiktok");
            account.tier = PlatformTier::byokApi;
            account.displayName = QStringLiteral("Race creator");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "clientKey", "awx3k9c2m1p7q8z4" } };
            // The race posts far more than TikTok's limits (a day's posts, the inits of a minute) let a creator:
            // over them the post would be handed off to the person, which is not what is raced here.
            account.quotaOverrides = { { QStringLiteral("tiktok.posts_per_day"), 1000000 },
                { QStringLiteral("tiktok.init_per_minute"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), fakes->server(QStringLiteral("tiktok")).token },
                    { QStringLiteral("client_secret"), QStringLiteral("race-secret") },
                    { QStringLiteral("expires_at"), later } }));
            accounts.append({ account.id, QStringLiteral("TikTok"), QStringLiteral("tiktok") });
        }
        {
            ConnectedAccount account;
            account.id = QStringLiteral("reddit-race1");
            account.platformId = QStringLiteral("reddit");
            account.tier = PlatformTier::byokApi;
            account.displayName = QStringLiteral("u/race_pelmora");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "clientId", "p-raceLKBynTLew" }, { "username", "race_pelmora" },
                { "userId", "race1" }, { "defaultSubreddit", "pelmora_test" } };
            account.quotaOverrides = { { QStringLiteral("reddit.requests_per_minute"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), textFakes->server(QStringLiteral("reddit")).token },
                    { QStringLiteral("refresh_token"), QStringLiteral("rd-race-refresh") },
                    { QStringLiteral("token_type"), QStringLiteral("bearer") },
                    { QStringLiteral("expires_at"), later } }));
            accounts.append({ account.id, QStringLiteral("Reddit"), QStringLiteral("reddit"), true });
        }
        {
            ConnectedAccount account;
            account.id = QStringLiteral("tumblr:t:Race-ab_C");
            account.platformId = QStringLiteral("tumblr");
            account.tier = PlatformTier::byokApi;
            account.displayName = QStringLiteral("PELMORA race blog (pelmorarace)");
            account.handle = QStringLiteral("pelmorarace");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "consumerKey", "ck-race" }, { "blogName", "pelmorarace" },
                { "blogUuid", "t:Race-ab_C" }, { "authMode", "oauth2" } };
            // Tumblr's limit is 250 posts a day; the race makes more.
            account.quotaOverrides = { { QStringLiteral("tumblr.posts_per_day"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), textFakes->server(QStringLiteral("tumblr")).token },
                    { QStringLiteral("token_type"), QStringLiteral("Bearer") }, { QStringLiteral("expires_at"), later },
                    { QStringLiteral("consumer_secret"), QStringLiteral("cs-race") },
                    { QStringLiteral("refresh_token"), QStringLiteral("tb-race-refresh") } }));
            accounts.append({ account.id, QStringLiteral("Tumblr"), QStringLiteral("tumblr"), true });
        }
    }

    bool leftToThePerson(const PostTarget& target) const override
    {
        return target.isOutcomeUnknown() && std::any_of(accounts.begin(), accounts.end(), [&](const HostedAccount& a) {
            return a.textOnly && a.id == target.accountId;
        });
    }

    /// A new due post with the video, on some of the accounts; the mark is in its words (YouTube's
    /// description, TikTok's caption, Reddit's and Tumblr's text) and in the title (YouTube, Reddit, Tumblr).
    /// Reddit and Tumblr get the words without the video.
    Post newPost() override
    {
        const int n = ++postCount;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Publish race %1: one video, whoever uploads it").arg(partMark(n, 1));
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        MediaAttachment file;
        file.id = QStringLiteral("v1");
        file.path = QDir(videoFolder).filePath(post.id + QStringLiteral(".mp4"));
        EXPECT_TRUE(QFile::copy(video, file.path));
        file.mimeType = QStringLiteral("video/mp4");
        file.fileName = post.id + QStringLiteral(".mp4");
        file.sizeBytes = QFileInfo(file.path).size();
        file.durationMs = 1000;
        file.width = 360;
        file.height = 640;
        post.media = { file };
        QList<HostedAccount> chosen = accounts;
        std::shuffle(chosen.begin(), chosen.end(), random);
        chosen = chosen.mid(0, pick(1, static_cast<int>(chosen.size())));
        for (const HostedAccount& a : chosen) {
            PostTarget target;
            target.accountId = a.id;
            target.overrides.edit().title = QStringLiteral("Race %1").arg(partMark(n, 1));
            if (a.textOnly)
                target.overrides.edit().mediaIds = QStringList();
            // Now and then a link post on Reddit, its words then a comment under it.
            if (a.server == u"reddit" && chance(35))
                target.overrides.edit().link = QStringLiteral("https://example.org/race/%1").arg(n);
            post.targets.append(target);
        }
        return post;
    }

    /// Every finished video of each account's fake, by the mark in its words.
    std::map<QString, QList<Copy>> readNetworks() override
    {
        std::map<QString, QList<Copy>> held;
        for (const HostedAccount& account : accounts) {
            QList<Copy>& copies = held[account.id];
            const Json made
                = account.textOnly ? textFakes->list("posts", account.server) : fakes->list("videos", account.server);
            for (const Json& upload : made) {
                const QString words = upload["title"].get<QString>() + u'\n' + upload["text"].get<QString>();
                if (const auto mark = markIn(words))
                    copies.append({ mark->first, mark->second, upload["id"].get<QString>() });
            }
        }
        return held;
    }

    /// One round: the application's sweep, the person's Retry and a second sweep at random offsets, each
    /// mostly killed at a random point; then a Retry, now and then killed too.
    void round()
    {
        removeEmptyLocks();
        tidyAndTopUp();
        auto sweep = makeChild(Child::Kind::sweep, pick(0, 300), std::nullopt);
        auto retry = makeChild(Child::Kind::retry, pick(0, 600), std::nullopt);
        auto second = makeChild(Child::Kind::sweep, pick(0, 900), std::nullopt);
        for (Child* child : { sweep.get(), retry.get(), second.get() }) {
            if (chance(75))
                child->killAt = killPoint(child->kind);
        }
        drive({ sweep.get(), retry.get(), second.get() });
        removeEmptyLocks();
        if (anyToRetry()) {
            auto again = makeChild(Child::Kind::retry, 0, std::nullopt);
            if (chance(40))
                again->killAt = killPoint(Child::Kind::retry);
            drive({ again.get() });
        }
        ++rounds;
    }

    /// Lets everything finish: the application's start-up and sweep, then the Retry, until no target is left
    /// to do or to retry.
    void settleEverything()
    {
        for (int pass = 0; pass < 6; ++pass) {
            removeEmptyLocks();
            for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::retry }) {
                auto child = makeChild(kind, 0, std::nullopt);
                drive({ child.get() });
            }
            acceptWhatIsThere();
            bool left = false;
            for (const PostPtr& post : storedPosts()) {
                left = left || post->status == PostStatus::publishing
                    || std::any_of(post->targets.begin(), post->targets.end(),
                        [this](const PostTarget& t) { return unfinished(t) || (retryable(t) && !leftToThePerson(t)); });
            }
            if (!left)
                return;
        }
    }

    /// Whether a process has asked YouTube where a cut-off upload stands.
    bool youtubeWasAsked() const { return fakes->list("probes", QStringLiteral("youtube")).get<int>() > 0; }

    /// Whether a Reddit or Tumblr create was cut short and now waits for the person.
    bool aCreateWaitsForThePerson()
    {
        const QList<PostPtr> posts = storedPosts();
        return std::any_of(posts.begin(), posts.end(), [this](const PostPtr& post) {
            return std::any_of(post->targets.begin(), post->targets.end(),
                [this](const PostTarget& target) { return leftToThePerson(target); });
        });
    }

    std::unique_ptr<NodeServers> fakes;
    std::unique_ptr<NodeServers> textFakes;
    QString videoFolder;
    QString video;
    QList<HostedAccount> accounts;
};

TEST_F(HostedPublishRace, EveryVideoIsUploadedExactlyOnceHoweverTheProcessesRaceAndDie)
{
    std::printf("hosted publish race: seed %llu (PELMORA_RACE_SEED=%llu replays it), %d kills\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), kills);
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));

    while (killed < kills) {
        // Rounds that keep ending before their kill points would never reach the count.
        ASSERT_LT(rounds, kills * 4 + 10) << "the children ended before they could be killed";
        round();
    }
    // The kills land at random moments, and now and then none of a full run's cuts a YouTube upload or a
    // Reddit or Tumblr create short. The race goes on, for as many rounds again at most, until some have,
    // so that the checks below always see a cut-off upload asked about and a cut-off create left waiting.
    if (kills >= 40) {
        const int enough = rounds * 2;
        while (rounds < enough && !(youtubeWasAsked() && aCreateWaitsForThePerson()))
            round();
    }
    settleEverything();

    QMap<QString, QString> labels;
    QSet<QString> checkedByThePerson;
    for (const HostedAccount& account : accounts) {
        labels.insert(account.id, account.label);
        if (account.textOnly)
            checkedByThePerson.insert(account.id);
    }
    const Tally seen = tally(labels, checkedByThePerson);
    std::printf("hosted publish race: %d kills in %d rounds (%d children), %d posts, %d targets (%d published); %d "
                "duplicates, %d missing, %d not published, %d stored ids unlike the network's, %d unclean exits\n",
        killed, rounds, childCount, static_cast<int>(seen.posts.size()), seen.targets, seen.published,
        static_cast<int>(seen.duplicates.size()), static_cast<int>(seen.missing.size()),
        static_cast<int>(seen.notPublished.size()), static_cast<int>(seen.wrongIds.size()), uncleanExits);
    const int youtubeSessions = fakes->list("sessions", QStringLiteral("youtube")).get<int>();
    const int youtubeProbes = fakes->list("probes", QStringLiteral("youtube")).get<int>();
    const int tiktokInits = fakes->list("sessions", QStringLiteral("tiktok")).get<int>();
    const int tiktokFetches = fakes->list("probes", QStringLiteral("tiktok")).get<int>();
    std::printf("hosted publish race: YouTube opened %d upload sessions and answered %d status requests; TikTok "
                "initialised %d publishes and answered %d status fetches\n",
        youtubeSessions, youtubeProbes, tiktokInits, tiktokFetches);
    const int redditCreates = textFakes->list("creates", QStringLiteral("reddit")).get<int>();
    const int tumblrCreates = textFakes->list("creates", QStringLiteral("tumblr")).get<int>();
    // A link post's words go under it as one comment, never two.
    std::map<QString, int> commentsOn;
    QStringList twice;
    const Json comments = textFakes->list("comments", QStringLiteral("reddit"));
    for (const Json& comment : comments) {
        if (++commentsOn[comment["parent"].get<QString>()] == 2)
            twice << comment["parent"].get<QString>();
    }
    std::printf("hosted publish race: Reddit was sent %d submissions (%d comments under %d posts), Tumblr %d creates\n",
        redditCreates, static_cast<int>(comments.size()), static_cast<int>(commentsOn.size()), tumblrCreates);
    EXPECT_TRUE(twice.isEmpty()) << "Reddit posts with their words commented twice: "
                                 << twice.join(u", ").toStdString();
    for (const auto& [ending, count] : seen.endings)
        std::printf("hosted publish race: %s: %d targets\n", qUtf8Printable(ending), count);
    printDurations("hosted publish race");
    expectEachOnce(seen, "hosted publish race");
    // With as many kills as a full run makes, some surely cut an upload short, which a later process asked
    // YouTube about before it sent anything again.
    if (kills >= 40) {
        EXPECT_GT(youtubeProbes, 0) << "no process asked YouTube where a cut-off upload stands";
        // And some cut a Reddit or Tumblr create short, which then waits for the person.
        int unknown = 0;
        for (const auto& [ending, count] : seen.endings) {
            if (ending.endsWith(QStringLiteral("outcome unknown")))
                unknown += count;
        }
        EXPECT_GT(unknown, 0) << "no kill cut a Reddit or Tumblr create short";
    }
}

} // namespace
} // namespace pelmora
