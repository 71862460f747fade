// The update check's holder on the virtual clock: when the automatic check is armed and fires, what a
// check keeps, a check asked for while one runs, and the banner's rules with dismissing.
#include "state/update_check_notifier.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::drainEvents;
using testing::VirtualTime;
using testing::waitForTask;

LatestRelease releaseOf(const char* version, bool critical = false)
{
    LatestRelease release;
    release.version = QString::fromLatin1(version);
    release.critical = critical;
    return release;
}

class UpdateCheckHolderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        holder.reset();
        time.flush();
        drainEvents();
    }
    void make(bool demo = false, bool available = true)
    {
        UpdateCheckSetup setup;
        setup.demo = demo;
        setup.available = available;
        setup.settings = [this] { return settings; };
        setup.update = [this](std::function<AppSettings(const AppSettings&)> change) -> QCoro::Task<void> {
            settings = change(settings);
            co_return;
        };
        setup.clock = time.clock();
        setup.delay = time.delay();
        setup.fetch = [this]() -> QCoro::Task<LatestRelease> {
            ++fetches;
            // A held answer waits until the test lets it through.
            if (held)
                co_await qCoro(&releaseGate, &QObject::objectNameChanged);
            if (failing)
                throw UpdateFeedException(u"latest.json answered 500"_s);
            const LatestRelease answer = feed;
            co_return answer;
        };
        setup.spread = [this] { return spread; };
        holder = std::make_unique<UpdateCheckNotifier>(std::move(setup));
    }

    VirtualTime time { DateTime::utc(2026, 12, 10, 12) };
    AppSettings settings;
    LatestRelease feed = releaseOf("1.5.0");
    bool failing = false;
    bool held = false;
    QObject releaseGate;
    int fetches = 0;
    int spread = 0;
    std::unique_ptr<UpdateCheckNotifier> holder;
};

TEST_F(UpdateCheckHolderTest, TheAutomaticCheckIsArmedOnlyWhereItApplies)
{
    struct Case {
        const char* what;
        UpdateCheckMode mode;
        bool demo;
        bool available;
        bool armed;
    };
    const Case cases[] = {
        { "automatic", UpdateCheckMode::automatic, false, true, true },
        { "not asked yet", UpdateCheckMode::ask, false, true, false },
        { "off", UpdateCheckMode::off, false, true, false },
        { "demo", UpdateCheckMode::automatic, true, true, false },
        { "installed by a package manager", UpdateCheckMode::automatic, false, false, false },
    };
    for (const Case& c : cases) {
        settings = AppSettings();
        settings.updateCheck = c.mode;
        make(c.demo, c.available);
        holder->schedule();
        EXPECT_EQ(holder->armed(), c.armed) << c.what;
        EXPECT_EQ(holder->applies(), !c.demo && c.available) << c.what;
    }
}

TEST_F(UpdateCheckHolderTest, AnAutomaticCheckComesADayAfterTheLastAndStoresWhatItRead)
{
    settings.updateCheck = UpdateCheckMode::automatic;
    settings.updateCheckedAt = DateTime::utc(2026, 12, 10, 11);
    spread = 100;
    make();
    holder->schedule();
    ASSERT_TRUE(holder->armed());
    // 23 hours and 700 s later, not a second before.
    time.advance(23h + 699s);
    drainEvents();
    EXPECT_EQ(fetches, 0);
    time.advance(1s);
    ASSERT_TRUE(testing::waitUntil([&] { return fetches == 1; }));
    ASSERT_TRUE(testing::waitUntil([&] { return holder->status().release.has_value(); }));
    EXPECT_EQ(holder->status().release->version, u"1.5.0"_s);
    EXPECT_EQ(settings.updateCheckedAt, time.now());
    EXPECT_EQ(settings.updateLatestRelease.dump(), feed.toJson().dump());
    // Armed again for a day later.
    ASSERT_TRUE(holder->armed());
    time.advance(24h + 699s);
    drainEvents();
    EXPECT_EQ(fetches, 1);
    time.advance(1s);
    ASSERT_TRUE(testing::waitUntil([&] { return fetches == 2; }));
}

TEST_F(UpdateCheckHolderTest, AFailedCheckKeepsTheStoredReleaseAndTheNextWaitsADayFromTheAttempt)
{
    settings.updateLatestRelease = releaseOf("1.4.9").toJson();
    settings.updateCheck = UpdateCheckMode::automatic;
    make();
    ASSERT_TRUE(holder->status().release);
    failing = true;
    EXPECT_THROW(waitForTask(holder->checkNow()), UpdateFeedException);
    EXPECT_FALSE(holder->status().checking);
    EXPECT_EQ(holder->status().release->version, u"1.4.9"_s);
    EXPECT_FALSE(settings.updateCheckedAt);
    holder->schedule();
    time.advance(24h + 599s);
    drainEvents();
    EXPECT_EQ(fetches, 1);
    time.advance(1s);
    ASSERT_TRUE(testing::waitUntil([&] { return fetches == 2; }));
}

TEST_F(UpdateCheckHolderTest, TurningTheModeOnArmsAndOffDisarms)
{
    make();
    EXPECT_FALSE(holder->armed());
    waitForTask(holder->setMode(UpdateCheckMode::automatic));
    EXPECT_EQ(settings.updateCheck, UpdateCheckMode::automatic);
    EXPECT_TRUE(holder->armed());
    waitForTask(holder->setMode(UpdateCheckMode::off));
    EXPECT_FALSE(holder->armed());
    time.advance(48h);
    drainEvents();
    EXPECT_EQ(fetches, 0);

    // A disposed holder's waiting check never runs, nor is it armed again.
    waitForTask(holder->setMode(UpdateCheckMode::automatic));
    ASSERT_TRUE(holder->armed());
    holder->dispose();
    EXPECT_FALSE(holder->armed());
    time.flush();
    drainEvents();
    holder->schedule();
    EXPECT_FALSE(holder->armed());
    EXPECT_EQ(fetches, 0);
}

TEST_F(UpdateCheckHolderTest, ACheckAskedForWhileOneRunsGivesTheKnownReleaseWithoutAnotherRequest)
{
    settings.updateLatestRelease = releaseOf("1.4.9").toJson();
    make();
    held = true;
    auto first = holder->checkNow();
    drainEvents();
    EXPECT_TRUE(holder->status().checking);
    const std::optional<LatestRelease> second = waitForTask(holder->checkNow());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->version, u"1.4.9"_s);
    EXPECT_EQ(fetches, 1);
    releaseGate.setObjectName(u"go"_s);
    const std::optional<LatestRelease> done = waitForTask(std::move(first));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->version, u"1.5.0"_s);
    EXPECT_FALSE(holder->status().checking);
}

TEST_F(UpdateCheckHolderTest, TheBannerHidesForAVersionOrForThisRunWhenCritical)
{
    struct Case {
        const char* what;
        LatestRelease release;
        std::optional<QString> dismissed;
        bool shows;
        bool storesDismissal;
        bool showsAfterRestart;
    };
    const Case cases[] = {
        { "newer", releaseOf("1.5.0"), std::nullopt, true, true, false },
        { "dismissed before", releaseOf("1.5.0"), u"1.5.0"_s, false, false, false },
        { "an even newer one", releaseOf("1.6.0"), u"1.5.0"_s, true, true, false },
        { "critical", releaseOf("1.5.0", true), u"1.5.0"_s, true, false, true },
        { "this version", releaseOf("1.4.4"), std::nullopt, false, false, false },
        { "older", releaseOf("1.3.0"), std::nullopt, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings = AppSettings();
        settings.updateLatestRelease = c.release.toJson();
        settings.updateDismissedVersion = c.dismissed;
        make();
        EXPECT_EQ(holder->status().showsBanner(settings), c.shows);
        waitForTask(holder->dismiss());
        EXPECT_FALSE(holder->status().showsBanner(settings));
        EXPECT_EQ(settings.updateDismissedVersion == c.release.version && c.dismissed != c.release.version,
            c.storesDismissal);
        // A restart reads the stored release again, with nothing hidden for the run.
        make();
        EXPECT_EQ(holder->status().showsBanner(settings), c.showsAfterRestart);
    }
}

TEST_F(UpdateCheckHolderTest, ANewVersionFromACheckBringsTheHiddenBannerBack)
{
    settings.updateLatestRelease = releaseOf("1.5.0", true).toJson();
    make();
    waitForTask(holder->dismiss());
    EXPECT_TRUE(holder->status().hiddenThisRun);
    feed = releaseOf("1.5.0", true);
    waitForTask(holder->checkNow());
    EXPECT_TRUE(holder->status().hiddenThisRun);
    feed = releaseOf("1.6.0", true);
    waitForTask(holder->checkNow());
    EXPECT_FALSE(holder->status().hiddenThisRun);
    EXPECT_TRUE(holder->status().showsBanner(settings));
}

} // namespace
} // namespace pelmora
