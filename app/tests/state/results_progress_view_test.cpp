/*
 * Checks how publishing progress turns into row text, percentages and time labels, and how the
 * order in which accounts are posted to is worked out and kept current. The row tests build a
 * TargetProgress with stageOf or uploading, change a field or two, and compare what targetRowView
 * returns for the fixed time rowNow, so elapsed times come out exact. The sequence tests feed
 * small account lists to PublishingSequence and publishingOrderAfterMove. The last test connects a
 * repository, an account store and a settings notifier to the provider, and its steps build on one
 * another.
 */
#include "state/results/progress_view.h"
#include "state/results/publishing_sequence.h"

#include "state/account_store.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"

#include "state_fakes.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace results_progress_view_test {

using namespace std::chrono_literals;
using testing::makeAccount;
using testing::settle;
using testing::VirtualTime;

// Stage starts and heartbeats are set relative to this moment, which is also passed in as the
// current time, so a start of rowNow - 75s reads as 1:15 whatever the real clock says.
const DateTime rowNow = DateTime::utc(2026, 3, 1, 12);

TargetProgress stageOf(std::optional<ProgressStage> stage)
{
    TargetProgress t;
    t.accountId = QStringLiteral("a");
    t.name = QStringLiteral("Mastodon");
    t.stage = stage;
    return t;
}

// An upload that is 75 seconds old, at 45.5% of 10 MB. The sent position stays at 3 MB while the
// caller picks the confirmed one, so a test can tell which of the two decides what the row shows.
TargetProgress uploading(std::optional<qint64> confirmedPosition)
{
    TargetProgress t = stageOf(ProgressStage::uploading);
    t.permille = 455;
    t.position = 3 * 1048576;
    t.slotTotal = 10 * 1048576;
    t.confirmedPosition = confirmedPosition;
    t.bytesPerSecond = 512 * 1024;
    t.eta = 14s;
    t.stageStartedAt = rowNow - 75s;
    return t;
}

TEST(ProgressView, LabelsOfPercentagesDurationsAndCounts)
{
    // Permille is cut to whole percent, not rounded: 999 gives 99%, so 100% has to wait for the
    // full 1000.
    EXPECT_EQ(percentLabel(999), QStringLiteral("99%"));
    EXPECT_EQ(percentLabel(1000), QStringLiteral("100%"));
    EXPECT_EQ(percentLabel(0), QStringLiteral("0%"));

    // Fractions of a second are dropped, hours appear once there is a full one, and a negative
    // duration, as from a start time ahead of the clock, reads as 0:00.
    const std::pair<std::chrono::microseconds, const char*> elapsed[] = {
        { 59s, "0:59" },
        { 61s, "1:01" },
        { 3661s, "1:01:01" },
        { -5s, "0:00" },
        { 3599s + 999ms, "59:59" },
        { 36000s, "10:00:00" },
    };
    for (const auto& [duration, text] : elapsed)
        EXPECT_EQ(elapsedLabel(duration), QString::fromUtf8(text)) << text;

    // Minutes round up and one minute is the least shown, so 61 s gives 2 min. At 59 min 1 s the
    // rounded value reaches 60 and the label switches to hours, which go to the nearest with
    // halves up: 89 min is an hour, 90 min is 2 hours, 150 min is 3.
    const std::pair<std::chrono::microseconds, const char*> left[] = {
        { 0s, "about a minute left to send" },
        { 30s, "about a minute left to send" },
        { 60s, "about a minute left to send" },
        { 61s, "about 2 min left to send" },
        { 59min, "about 59 min left to send" },
        { 59min + 1s, "about an hour left to send" },
        { 89min, "about an hour left to send" },
        { 90min, "about 2 hours left to send" },
        { 150min, "about 3 hours left to send" },
    };
    for (const auto& [duration, text] : left)
        EXPECT_EQ(timeLeftLabel(duration), QString::fromUtf8(text)) << text;

    PostProgress progress;
    progress.posted = 2;
    progress.total = 5;
    EXPECT_EQ(postedLabel(progress), QStringLiteral("Posted to 2 of 5"));
}

TEST(ProgressView, StagesWithoutAnAmountShowTheirWordsAndTime)
{
    EXPECT_EQ(targetRowView(stageOf(std::nullopt), rowNow), (TargetRowView { QStringLiteral("Waiting") }));
    // A target that waits for the user gets fixed words: neither its own label nor its permille
    // reaches the row.
    auto handingOff = stageOf(ProgressStage::handingOff);
    handingOff.label = QStringLiteral("Open the page");
    handingOff.permille = 500;
    EXPECT_EQ(targetRowView(handingOff, rowNow), (TargetRowView { QStringLiteral("Waiting for you") }));

    const std::pair<ProgressStage, const char*> words[] = {
        { ProgressStage::renewingSignIn, "Checking the sign-in" },
        { ProgressStage::reading, "Reading the file" },
        { ProgressStage::uploading, "Uploading" },
        { ProgressStage::posting, "Posting" },
    };
    // A permille of 250 becomes the fraction 0.25, yet there is no percent text, not even for
    // uploading, because no bytes are confirmed here. The time joins the text once stageStartedAt
    // is set, and a label replaces the stage's words but not the time.
    for (const auto& [stage, text] : words) {
        auto t = stageOf(stage);
        t.permille = 250;
        EXPECT_EQ(targetRowView(t, rowNow), (TargetRowView { QString::fromUtf8(text), std::nullopt, 0.25, true }));
        t.stageStartedAt = rowNow - 61s;
        t.label = QStringLiteral("");
        EXPECT_EQ(targetRowView(t, rowNow).text, QString::fromUtf8(text) + QStringLiteral(" · 1:01"));
        t.label = QStringLiteral("Own words");
        EXPECT_EQ(targetRowView(t, rowNow).text, QStringLiteral("Own words · 1:01"));
    }
}

TEST(ProgressView, AServerWaitShowsItsPercentOnce)
{
    // The server's percentage appears in the default words and as the percent text, but gives no
    // fraction. When the label already carries the figure, the text must not repeat it.
    auto t = stageOf(ProgressStage::serverProcessing);
    t.serverPercent = 40;
    t.stageStartedAt = rowNow - 5s;
    EXPECT_EQ(targetRowView(t, rowNow),
        (TargetRowView {
            QStringLiteral("Waiting for Mastodon (40%) · 0:05"), QStringLiteral("40%"), std::nullopt, true }));
    t.label = QStringLiteral("Processing 40%");
    EXPECT_EQ(targetRowView(t, rowNow).text, QStringLiteral("Processing 40% · 0:05"));
    // The percent text comes from serverPercent and is not read out of the label: with the value
    // gone it disappears, although the label still says 40%.
    t.serverPercent.reset();
    t.stageStartedAt.reset();
    EXPECT_EQ(targetRowView(t, rowNow),
        (TargetRowView { QStringLiteral("Processing 40%"), std::nullopt, std::nullopt, true }));
}

TEST(ProgressView, AnUploadShowsBytesOnceTheNetworkConfirmsThem)
{
    // A confirmed position of zero counts the same as none. The row then names the total being
    // sent and the elapsed time, and holds back the percent text even though 3 MB have been handed
    // over.
    EXPECT_EQ(targetRowView(uploading(0), rowNow),
        (TargetRowView {
            QStringLiteral("Uploading · Sending 10.0 MB to Mastodon · 1:15"), std::nullopt, 0.455, true }));
    EXPECT_EQ(targetRowView(uploading(std::nullopt), rowNow).text,
        QStringLiteral("Uploading · Sending 10.0 MB to Mastodon · 1:15"));

    // From the first confirmed bytes on, speed and time left take the place of the elapsed time.
    // The percentage still comes from permille, so it says 45% next to 3.0 MB of 10.0 MB.
    EXPECT_EQ(targetRowView(uploading(3 * 1048576), rowNow),
        (TargetRowView {
            QStringLiteral("Uploading · Mastodon has 3.0 MB of 10.0 MB · 512 KB/s · about a minute left to send"),
            QStringLiteral("45%"), 0.455, false }));

    // A confirmed position beyond the slot's total shows the total.
    EXPECT_EQ(targetRowView(uploading(11 * 1048576), rowNow).text,
        QStringLiteral("Uploading · Mastodon has 10.0 MB of 10.0 MB · 512 KB/s · about a minute left to send"));

    // Without a total there are no byte counts.
    auto noTotal = uploading(1000);
    // The 1000 confirmed bytes do not help without a total: the percent text stays away and the
    // elapsed time is back.
    noTotal.slotTotal = 0;
    EXPECT_EQ(targetRowView(noTotal, rowNow),
        (TargetRowView { QStringLiteral("Uploading · 1:15"), std::nullopt, 0.455, true }));
}

TEST(ProgressView, SpeedAndTimeLeftGoStaleAfterTwentySeconds)
{
    // The third argument is the time from which staleness is measured. Exactly 20 seconds still
    // counts as fresh and one microsecond more does not. Going stale removes speed and time left,
    // while byte counts and percentage stay.
    const auto t = uploading(1048576);
    const QString counts = QStringLiteral("Uploading · Mastodon has 1.0 MB of 10.0 MB");
    const QString live = counts + QStringLiteral(" · 512 KB/s · about a minute left to send");
    EXPECT_EQ(targetRowView(t, rowNow, rowNow - 20s).text, live);
    EXPECT_EQ(targetRowView(t, rowNow, rowNow - 20s - 1us).text, counts);
    EXPECT_EQ(targetRowView(t, rowNow, rowNow - 21s).text, counts);
    EXPECT_EQ(targetRowView(t, rowNow, rowNow - 21s).percentText, QStringLiteral("45%"));
}

TEST(ProgressView, AResentUploadSaysSo)
{
    // The notice about sending again replaces the whole text, including counts and times. Whether
    // the percentage shows still depends on the confirmed position.
    auto confirmed = uploading(1048576);
    confirmed.resending = true;
    EXPECT_EQ(targetRowView(confirmed, rowNow),
        (TargetRowView { QStringLiteral("Connection dropped, sending again"), QStringLiteral("45%"), 0.455, false }));
    auto unconfirmed = uploading(0);
    unconfirmed.resending = true;
    EXPECT_EQ(targetRowView(unconfirmed, rowNow),
        (TargetRowView { QStringLiteral("Connection dropped, sending again"), std::nullopt, 0.455, true }));
}

TEST(ProgressView, ABackgroundRunIsAnotherProcessWithALiveHeartbeat)
{
    const auto journal = PublishJournal::inMemory();
    PublishJournalEntry entry;
    entry.postId = QStringLiteral("p1");
    entry.owner = QStringLiteral("someone else");
    // The limit is inclusive: a heartbeat 120 seconds old is alive, one of 121 seconds is not.
    entry.heartbeatAt = rowNow - 120s;
    EXPECT_TRUE(isBackgroundRun(entry, *journal, rowNow));
    entry.heartbeatAt = rowNow - 121s;
    EXPECT_FALSE(isBackgroundRun(entry, *journal, rowNow));
    // With a fresh heartbeat the owner alone decides, so an entry written under this journal's own
    // owner is not a background run.
    entry.heartbeatAt = rowNow;
    entry.owner = journal->owner();
    EXPECT_FALSE(isBackgroundRun(entry, *journal, rowNow));
    EXPECT_FALSE(isBackgroundRun(std::nullopt, *journal, rowNow));
}

// The minute sets when the account was connected, which orders accounts that the saved order does
// not name.
ConnectedAccount sequenceAccount(const char* id, PlatformTier tier, int minute)
{
    auto account = makeAccount(QString::fromUtf8(id), QStringLiteral("test"), {}, minute);
    account.tier = tier;
    return account;
}

QStringList idsOf(const QList<ConnectedAccount>& accounts)
{
    QStringList ids;
    for (const auto& a : accounts)
        ids.append(a.id);
    return ids;
}

QStringList ids(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* id : list)
        out.append(QString::fromUtf8(id));
    return out;
}

TEST(PublishingSequence, OrdersAccountsIdsAndTargetsTheWayARunPostsThem)
{
    // The saved order puts c first. The rest go by time of connection, b at minute 2 before a at
    // minute 3, with both automatic tiers mixed together. The handoff account h comes last
    // although it was connected first.
    const QList<ConnectedAccount> accounts { sequenceAccount("h", PlatformTier::handoff, 1),
        sequenceAccount("a", PlatformTier::openApi, 3), sequenceAccount("b", PlatformTier::byokApi, 2),
        sequenceAccount("c", PlatformTier::openApi, 4) };
    const auto sequence = PublishingSequence::of(accounts, ids({ "c" }));
    EXPECT_EQ(idsOf(sequence.orderedAccounts(accounts)), ids({ "c", "b", "a", "h" }));
    // An unknown account counts as automatic, without a time of connection.
    EXPECT_EQ(sequence.accountIds(ids({ "h", "gone", "a", "c", "b" })), ids({ "c", "b", "a", "gone", "h" }));
    const auto targets = sequence.targets({ testing::makeTarget(QStringLiteral("h"), TargetStatus::pending),
        testing::makeTarget(QStringLiteral("a"), TargetStatus::pending) });
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].accountId, QStringLiteral("a"));
    EXPECT_EQ(targets[1].accountId, QStringLiteral("h"));
}

// The new order lists the automatic accounts, then the handoffs, then those saved ids that are in
// neither list, once each: gone is saved twice but kept once. Keeping them means that a move does
// not lose the ids of accounts that are not on view.
TEST(PublishingSequence, TheSavedOrderAfterAMove)
{
    const QList<ConnectedAccount> automatic { sequenceAccount("a", PlatformTier::openApi, 1),
        sequenceAccount("b", PlatformTier::openApi, 2), sequenceAccount("c", PlatformTier::openApi, 3) };
    const QList<ConnectedAccount> handoffs { sequenceAccount("x", PlatformTier::handoff, 1),
        sequenceAccount("y", PlatformTier::handoff, 2) };
    const QStringList saved = ids({ "gone", "b", "hidden", "gone", "x" });
    struct Case {
        bool handoff;
        qsizetype to;
        qsizetype from;
        QStringList order;
    };
    // The target index comes before the source index. A target outside the list is clamped, so 99
    // moves a to the end and -3 moves b to the front. A source outside the list, such as 5 or -1,
    // moves nothing.
    const Case cases[] = {
        { false, 0, 2, ids({ "c", "a", "b", "x", "y", "gone", "hidden" }) },
        { false, 99, 0, ids({ "b", "c", "a", "x", "y", "gone", "hidden" }) },
        { false, -3, 1, ids({ "b", "a", "c", "x", "y", "gone", "hidden" }) },
        { true, 0, 1, ids({ "a", "b", "c", "y", "x", "gone", "hidden" }) },
        { true, 1, 5, ids({ "a", "b", "c", "x", "y", "gone", "hidden" }) },
        { false, 1, -1, ids({ "a", "b", "c", "x", "y", "gone", "hidden" }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(publishingOrderAfterMove(automatic, handoffs, c.handoff, c.to, c.from, saved), c.order)
            << c.handoff << " " << c.to << " " << c.from;
}

TEST(PublishingSequence, TheProviderFollowsTheAccountsAndTheSavedOrder)
{
    VirtualTime time;
    auto repository = std::make_shared<InMemoryAccountRepository>();
    testing::waitForTask(repository->upsert(sequenceAccount("a", PlatformTier::openApi, 1)));
    testing::waitForTask(repository->upsert(sequenceAccount("b", PlatformTier::openApi, 2)));
    AccountStore store(repository, time.delay());
    // The callback ignores the settings it receives and finishes at once, so an update here
    // changes just the notifier.
    SettingsNotifier settings(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
    PublishingSequenceProvider provider(&store, &settings);
    // The spy has to be attached before settle() runs the pending work, or it would miss the
    // signal sent when the accounts arrive.
    QSignalSpy changed(&provider, &PublishingSequenceProvider::sequenceChanged);
    settle();
    ASSERT_TRUE(store.loaded());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider.sequence()->accounts.size(), 2);
    EXPECT_EQ(provider.sequence()->accountIds(ids({ "b", "a" })), ids({ "a", "b" }));

    testing::waitForTask(settings.update([](const AppSettings& s) {
        AppSettings next = s;
        // Only b is named, which is enough to put it ahead of a despite its later connection.
        next.publishingOrder = ids({ "b" });
        return next;
    }));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(provider.sequence()->accountIds(ids({ "a", "b" })), ids({ "b", "a" }));

    // Another setting leaves the sequence alone.
    const auto before = provider.sequence();
    testing::waitForTask(settings.update([](const AppSettings& s) {
        AppSettings next = s;
        next.notifyOnPublish = !s.notifyOnPublish;
        return next;
    }));
    EXPECT_EQ(provider.sequence(), before);

    testing::waitForTask(repository->upsert(sequenceAccount("c", PlatformTier::openApi, 3)));
    settle();
    // The count goes from 2 to 3, so the new account sent one signal and the notification setting
    // before it sent none.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(provider.sequence()->accountsById.contains(QStringLiteral("c")));
}

} // namespace results_progress_view_test
} // namespace pelmora
