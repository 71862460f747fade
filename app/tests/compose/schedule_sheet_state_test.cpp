#include "ui/compose/schedule_sheet_state.h"

#include "adapters/platform_adapter.h"
#include "platform/publish_timer.h"
#include "signin/sign_in_status.h"
#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"

#include "composer_test_support.h"
#include "model_roles.h"
#include "screen_fakes.h"
#include "state_fakes.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace schedule_sheet_state_test {

using testing::composerAccount;

const QString A1 = QStringLiteral("a1");
const QString A2 = QStringLiteral("a2");
const QString A3 = QStringLiteral("a3");

std::string str(const QString& s)
{
    return s.toStdString();
}

qint64 ms(DateTime at)
{
    return at.millisecondsSinceEpoch();
}

/// The world's networks, as the workspace names them to the sheet; no account's hand-offs are posted by the
/// extension.
class WorldNetworks final : public PostWriting {
public:
    explicit WorldNetworks(const std::shared_ptr<AdapterRegistry>& registry)
        : m_registry(registry)
    { }

    std::shared_ptr<AdapterRegistry> registry() const override { return m_registry; }
    std::shared_ptr<SignInStatusStore> signInStatusStore() const override { return statuses; }

    /// The sign-in statuses the notes read.
    std::shared_ptr<SignInStatusStore> statuses = SignInStatusStore::inMemory();

private:
    const std::shared_ptr<AdapterRegistry>& m_registry;
};

// systemd with the publishing timer installed, running or not.
class RunningTimerManager final : public SystemdUserManager {
public:
    bool running = true;

    QCoro::Task<QString> unitFileState(QString) override { co_return QStringLiteral("enabled"); }
    QCoro::Task<QString> activeState(QString) override
    {
        co_return running ? QStringLiteral("active") : QStringLiteral("inactive");
    }
    QCoro::Task<void> linkUnitFiles(QStringList) override { co_return; }
    QCoro::Task<void> enableUnitFiles(QStringList) override { co_return; }
    QCoro::Task<void> reload() override { co_return; }
    QCoro::Task<void> startUnit(QString) override { co_return; }
};

// A real composer and its previews over three text accounts, in Berlin, on a clock the test sets.
class ScheduleSheetStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.accounts = { composerAccount(A1, QStringLiteral("text")), composerAccount(A2, QStringLiteral("text")),
            composerAccount(A3, QStringLiteral("photo")) };
        world.accounts[0].handle = QStringLiteral("@one@example.social");
        world.posts = QList<PostPtr> {};
        composer = std::make_unique<ComposerNotifier>(world.sources());
        ComposerPreviewSources sources;
        sources.accounts = [this] { return world.accounts; };
        sources.registry = world.registry;
        sources.settings = [this] { return world.settings; };
        sources.clock = [this] { return now; };
        previews = std::make_unique<ComposerPreviewsNotifier>(composer.get(), sources);
        composer->setText(QStringLiteral("Hello"));
    }

    ScheduleSheetSeams seams()
    {
        ScheduleSheetSeams s;
        s.desktop = desktop;
        ScheduleSheetEnvironment env = ScheduleSheetEnvironment::system([this] { return now; });
        // The draws the test steers when it does, read at each draw.
        env.random
            = [this, system = env.random](std::uint64_t bound) { return random ? random(bound) : system(bound); };
        s.environment = env;
        return s;
    }
    /// The sheet over the world as the test left it: its posts, accounts and settings in the stores.
    void wire(ScheduleSheetState& sheet)
    {
        catchUp();
        sheet.setComposer(composer.get());
        sheet.setPreviews(previews.get());
        sheet.setPosts(&postStore);
        sheet.setAccounts(&accountStore);
        sheet.setSettings(&settingsStore);
    }
    void catchUp()
    {
        postRepository->posts = world.posts.value_or(QList<PostPtr> {});
        for (const ConnectedAccount& stored : testing::waitForTask(accountRepository->all())) {
            if (!world.accounts.contains(stored))
                testing::waitForTask(accountRepository->delete_(stored.id));
        }
        for (const ConnectedAccount& account : world.accounts)
            testing::waitForTask(accountRepository->upsert(account));
        postRepository->changes().notify();
        settingsStore.adopt(world.settings);
        ASSERT_TRUE(testing::waitUntil([this] {
            return postStore.loaded() && postStore.posts() == postRepository->posts && accountStore.loaded()
                && accountStore.accounts().size() == world.accounts.size();
        }));
    }
    std::unique_ptr<ScheduleSheetState> openSheet(std::optional<DateTime> current = std::nullopt)
    {
        auto sheet = std::make_unique<ScheduleSheetState>(seams());
        wire(*sheet);
        sheet->setWriting(&networks);
        sheet->startComposer(current);
        return sheet;
    }
    QVariant row(ScheduleSheetState& sheet, const QString& accountId, int role)
    {
        ScheduleSheetRowModel* rows = sheet.rows();
        return rows->data(rows->index(rows->rowOf(accountId)), role);
    }
    QVariant pick(ScheduleSheetState& sheet, const QString& label, int role)
    {
        ScheduleQuickPickModel* picks = sheet.quickPicks();
        return picks->data(picks->index(picks->rowOf(label)), role);
    }

    const ScopedLocalZone berlin { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    DateTime now = DateTime::local(2026, 3, 9, 10, 7, 30);
    TimeFormatting formatting { false, true };
    /// The random draws, when a test steers them.
    SecureRandom random;
    testing::ComposerWorld world;
    WorldNetworks networks { world.registry };
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::shared_ptr<testing::RecordingDesktop> desktop = [] {
        auto d = std::make_shared<testing::RecordingDesktop>();
        // A desktop with a tray: the setting decides.
        d->tray = true;
        return d;
    }();
    std::shared_ptr<testing::ScriptedPostRepository> postRepository
        = std::make_shared<testing::ScriptedPostRepository>();
    PostStore postStore { postRepository };
    std::shared_ptr<InMemoryAccountRepository> accountRepository = std::make_shared<InMemoryAccountRepository>();
    AccountStore accountStore { accountRepository };
    SettingsNotifier settingsStore { AppSettings(), [](AppSettings) -> QCoro::Task<void> { co_return; } };
};

TEST_F(ScheduleSheetStateTest, OpensAnHourAheadOnTheQuarterOrOnTheCurrentMomentWithItsSeconds)
{
    composer->selectAccounts({ A1 });
    struct Case {
        DateTime now;
        DateTime shown;
        const char* time;
    };
    for (const Case& c :
        { Case { DateTime::local(2026, 3, 9, 10, 7, 30), DateTime::local(2026, 3, 9, 11, 15), "11:15" },
            Case { DateTime::local(2026, 3, 9, 10, 0, 0), DateTime::local(2026, 3, 9, 11, 0), "11:00" } }) {
        now = c.now;
        const auto sheet = openSheet();
        EXPECT_EQ(sheet->pickedMs(), ms(c.shown)) << c.time;
        EXPECT_EQ(str(sheet->timeText()), c.time);
        EXPECT_FALSE(sheet->removeOffered());
        EXPECT_EQ(str(sheet->title()), "Schedule post");
        EXPECT_EQ(str(sheet->zoneWords()), "Time zone: CET");
        EXPECT_TRUE(sheet->confirmEnabled());
    }

    // The prompt's moment, read as a local time, keeps its seconds until a day or a time is chosen.
    const DateTime current = DateTime::local(2026, 3, 12, 14, 20, 42);
    ScheduleSheetState sheet(seams());
    wire(sheet);
    sheet.setWriting(&networks);
    ASSERT_TRUE(sheet.open({ { QStringLiteral("current"), ms(current) } }));
    EXPECT_TRUE(sheet.removeOffered());
    EXPECT_EQ(sheet.pickedMs(), ms(current));
    EXPECT_EQ(sheet.calendar()->chosen(), QDate(2026, 3, 12));
    EXPECT_EQ(str(sheet.confirmLabel()), "Set time: Thu, Mar 12 2:20\u202fPM");
    sheet.setCompact(true);
    EXPECT_EQ(str(sheet.confirmLabel()), "Set time");
    sheet.chooseTime(14, 20);
    EXPECT_EQ(sheet.pickedMs(), ms(DateTime::local(2026, 3, 12, 14, 20)));
    sheet.chooseDay(2026, 3, 13);
    EXPECT_EQ(sheet.pickedMs(), ms(DateTime::local(2026, 3, 13, 14, 20)));
    EXPECT_EQ(sheet.calendar()->chosen(), QDate(2026, 3, 13));
}

TEST_F(ScheduleSheetStateTest, TheCalendarRunsFromYesterdayToAYearAheadAndPicksOnlyFromToday)
{
    composer->selectAccounts({ A1 });
    const auto sheet = openSheet();
    ScheduleCalendar* calendar = sheet->calendar();
    EXPECT_EQ(calendar->first(), QDate(2026, 3, 8));
    EXPECT_EQ(calendar->last(), QDate(2027, 3, 9));
    EXPECT_EQ(calendar->today(), QDate(2026, 3, 9));
    EXPECT_EQ(str(calendar->title()), "March 2026");
    EXPECT_FALSE(calendar->canGoBack());
    struct Case {
        QDate day;
        bool offered;
        bool pickable;
    };
    for (const Case& c : { Case { QDate(2026, 3, 7), false, false }, Case { QDate(2026, 3, 8), true, false },
             Case { QDate(2026, 3, 9), true, true }, Case { QDate(2027, 3, 9), true, true },
             Case { QDate(2027, 3, 10), false, false } }) {
        SCOPED_TRACE(str(c.day.toString(Qt::ISODate)));
        EXPECT_EQ(calendar->offers(c.day.year(), c.day.month(), c.day.day()), c.offered);
        EXPECT_EQ(calendar->pickable(c.day.year(), c.day.month(), c.day.day()), c.pickable);
    }
    EXPECT_FALSE(calendar->offers(2026, 2, 30)) << "no such day";
    EXPECT_FALSE(calendar->pickable(2026, 2, 30));

    for (int i = 0; i < 12; ++i)
        calendar->goForward();
    EXPECT_EQ(str(calendar->title()), "March 2027");
    EXPECT_FALSE(calendar->canGoForward());
    calendar->goForward();
    EXPECT_EQ(calendar->month(), 3) << "the calendar stays within its bounds";

    // A day outside the bounds is not taken, nor yesterday, which the calendar shows only faint.
    sheet->chooseDay(2026, 3, 7);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 9, 11, 15)));
    sheet->chooseDay(2026, 3, 8);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 9, 11, 15)));
    sheet->chooseDay(2026, 3, 10);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 10, 11, 15)));
    EXPECT_EQ(calendar->month(), 3) << "choosing a day shows its month again";
    // Today at an hour gone by is still refused when confirmed.
    sheet->chooseDay(2026, 3, 9);
    sheet->chooseTime(9, 0);
    EXPECT_FALSE(sheet->confirmEnabled());
    EXPECT_EQ(str(sheet->confirmLabel()), "Pick a future time");
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_EQ(str(sheet->tooCloseWords()), "That time is too close now. Pick a later one.");
    sheet->chooseTime(12, 0);
    EXPECT_TRUE(sheet->tooCloseWords().isEmpty()) << "choosing a time clears the too-close words";

    // Just after midnight the day that ended is the one no longer picked.
    now = DateTime::local(2026, 3, 10, 0, 10);
    const auto later = openSheet();
    EXPECT_FALSE(later->calendar()->pickable(2026, 3, 9));
    EXPECT_TRUE(later->calendar()->pickable(2026, 3, 10));
}

TEST_F(ScheduleSheetStateTest, QuickPicksShowWhichOneIsChosen)
{
    now = DateTime::local(2026, 3, 9, 18, 54, 59);
    composer->selectAccounts({ A1 });
    const auto sheet = openSheet();
    QAbstractItemModelTester tester(sheet->quickPicks(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(sheet->quickPicks()->count(), 4);
    EXPECT_TRUE(pick(*sheet, kQuickPickInOneHour, testing::roleOf<ScheduleQuickPickModel>("selected")).toBool())
        << "the opening moment is the hour ahead";
    EXPECT_EQ(str(pick(*sheet, kQuickPickThisEvening, testing::roleOf<ScheduleQuickPickModel>("when")).toString()),
        "Today, 7:00\u202fPM");

    sheet->choosePick(kQuickPickThisEvening);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 9, 19, 0)));
    EXPECT_TRUE(pick(*sheet, kQuickPickThisEvening, testing::roleOf<ScheduleQuickPickModel>("selected")).toBool());
    EXPECT_FALSE(pick(*sheet, kQuickPickInOneHour, testing::roleOf<ScheduleQuickPickModel>("selected")).toBool());
    sheet->chooseDay(2026, 3, 10);
    EXPECT_FALSE(pick(*sheet, kQuickPickThisEvening, testing::roleOf<ScheduleQuickPickModel>("selected")).toBool());
    sheet->choosePick(QStringLiteral("Someday"));
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 10, 19, 0))) << "an unknown pick changes nothing";
}

TEST_F(ScheduleSheetStateTest, ThePerNetworkSwitchNeedsTwoNetworksAndMovesTheTimes)
{
    composer->selectAccounts({ A1 });
    auto sheet = openSheet(DateTime::local(2026, 3, 12, 9, 0));
    EXPECT_FALSE(sheet->eachTargetOffered());
    sheet->setEachTarget(true);
    EXPECT_FALSE(sheet->eachTargetOn()) << "a switch that is not offered takes no taps";

    composer->selectAccounts({ A1, A2 });
    EXPECT_TRUE(sheet->eachTargetOffered()) << "the sheet follows the composer's networks";
    EXPECT_EQ(str(sheet->eachTargetSubtitle()), "Same time for all networks.");
    sheet->setEachTarget(true);
    EXPECT_TRUE(sheet->eachTargetMode());
    EXPECT_EQ(str(sheet->eachTargetSubtitle()), str(kEachTargetOnWords));
    EXPECT_EQ(str(sheet->confirmLabel()), "Set times");
    const QString shared = row(*sheet, A1, testing::roleOf<ScheduleSheetRowModel>("timeLabel")).toString();
    EXPECT_EQ(row(*sheet, A2, testing::roleOf<ScheduleSheetRowModel>("timeLabel")).toString(), shared);
    EXPECT_EQ(str(shared), str(formatting.scheduled(DateTime::local(2026, 3, 12, 9, 0), now)));
    EXPECT_EQ(str(sheet->eachTargetZoneWords()), "Time zone: CET");
    EXPECT_EQ(str(row(*sheet, A1, testing::roleOf<ScheduleSheetRowModel>("handle")).toString()), "@one@example.social");
    EXPECT_EQ(str(row(*sheet, A2, testing::roleOf<ScheduleSheetRowModel>("handle")).toString()), "a2")
        << "else the display name";
    EXPECT_EQ(str(row(*sheet, A1, testing::roleOf<ScheduleSheetRowModel>("label")).toString()), "TEXT");

    // One network's pickers start from its time; a day outside their calendar is not taken.
    const QVariantMap start = sheet->beginTargetPick(A2);
    EXPECT_EQ(start.value(QStringLiteral("hour")).toInt(), 9);
    EXPECT_EQ(sheet->targetCalendar()->chosen(), QDate(2026, 3, 12));
    sheet->setTargetTime(A2, 2026, 3, 1, 8, 0);
    EXPECT_EQ(row(*sheet, A2, testing::roleOf<ScheduleSheetRowModel>("timeLabel")).toString(), shared);
    sheet->setTargetTime(A2, 2026, 3, 11, 7, 45);
    EXPECT_FALSE(row(*sheet, A2, testing::roleOf<ScheduleSheetRowModel>("inPast")).toBool());
    sheet->setEachTarget(false);
    EXPECT_FALSE(sheet->eachTargetMode());
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 11, 7, 45))) << "the main time moves to the earliest";

    // In saved-post mode the switch is never offered.
    world.posts = QList<PostPtr> { testing::makePost(QStringLiteral("p"), PostStatus::scheduled,
        { testing::makeTarget(A1, TargetStatus::pending), testing::makeTarget(A2, TargetStatus::pending),
            testing::makeTarget(QStringLiteral("gone"), TargetStatus::pending) }) };
    ScheduleSheetState saved(seams());
    wire(saved);
    saved.setWriting(&networks);
    ASSERT_TRUE(saved.startSavedPost(QStringLiteral("p"), std::nullopt));
    EXPECT_EQ(saved.rows()->count(), 2) << "a target whose account is gone gets no row";
    EXPECT_FALSE(saved.eachTargetOffered());
    EXPECT_FALSE(saved.composerMode());
    EXPECT_FALSE(saved.startSavedPost(QStringLiteral("missing"), std::nullopt));
}

TEST_F(ScheduleSheetStateTest, ConfirmingPerNetworkWritesEveryTimeIntoTheComposerAndAnswersTheEarliest)
{
    composer->selectAccounts({ A1, A2 });
    const auto sheet = openSheet(DateTime::local(2026, 3, 12, 9, 0));
    sheet->setEachTarget(true);
    sheet->setTargetTime(A2, 2026, 3, 10, 18, 0);
    const QVariant answer = sheet->confirm();
    ASSERT_TRUE(answer.isValid());
    EXPECT_EQ(answer.toLongLong(), ms(DateTime::local(2026, 3, 10, 18, 0)));
    ASSERT_TRUE(composer->state().overrideOf(A1));
    EXPECT_EQ(composer->state().overrideOf(A1)->scheduledAt, DateTime::local(2026, 3, 12, 9, 0));
    EXPECT_EQ(composer->state().overrideOf(A2)->scheduledAt, DateTime::local(2026, 3, 10, 18, 0));
    EXPECT_TRUE(composer->state().schedulesEachTarget());

    // Opening again starts from the composer's own times, switched on; one shared time removes them.
    const auto again = openSheet(DateTime::local(2026, 3, 10, 18, 0));
    EXPECT_TRUE(again->eachTargetMode());
    EXPECT_EQ(again->model()->timeOf(A1), DateTime::local(2026, 3, 12, 9, 0));
    again->setEachTarget(false);
    again->chooseTime(20, 0);
    EXPECT_EQ(again->confirm().toLongLong(), ms(DateTime::local(2026, 3, 10, 20, 0)));
    EXPECT_FALSE(composer->state().schedulesEachTarget());
    EXPECT_FALSE(composer->state().overrideOf(A2) && composer->state().overrideOf(A2)->scheduledAt);
}

TEST_F(ScheduleSheetStateTest, ATimeThatCameTooCloseIsRefusedAndAClosedSheetChangesNothing)
{
    composer->selectAccounts({ A1, A2 });
    const auto sheet = openSheet(now + std::chrono::seconds(90));
    now = now + std::chrono::seconds(31); // the sheet was left open
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_EQ(str(sheet->tooCloseWords()), str(kTooCloseWords));
    EXPECT_FALSE(sheet->confirmEnabled());

    sheet->setEachTarget(true);
    EXPECT_EQ(str(sheet->confirmLabel()), "Pick future times");
    EXPECT_TRUE(row(*sheet, A1, testing::roleOf<ScheduleSheetRowModel>("inPast")).toBool() == false);
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_EQ(str(sheet->tooCloseWords()), str(kTargetTooCloseWords));
    EXPECT_FALSE(composer->state().schedulesEachTarget()) << "a refused confirm writes nothing";
    sheet->setTargetTime(A1, 2026, 3, 8, 9, 0);
    EXPECT_FALSE(row(*sheet, A1, testing::roleOf<ScheduleSheetRowModel>("inPast")).toBool())
        << "yesterday is not picked";
    sheet->setTargetTime(A1, 2026, 3, 9, 9, 0);
    EXPECT_TRUE(row(*sheet, A1, testing::roleOf<ScheduleSheetRowModel>("inPast")).toBool()) << "an hour gone by today";

    // Pickers that answer after the sheet closed change nothing.
    sheet->end();
    const qint64 before = sheet->pickedMs();
    sheet->setEachTarget(false);
    sheet->chooseTime(12, 0);
    sheet->setTargetTime(A2, 2026, 3, 12, 9, 0);
    EXPECT_EQ(sheet->pickedMs(), before);
    EXPECT_TRUE(sheet->eachTargetOn());
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_FALSE(composer->state().schedulesEachTarget());
}

TEST_F(ScheduleSheetStateTest, RowsFollowTheComposerWithStableIdentity)
{
    composer->selectAccounts({ A1 });
    const auto sheet = openSheet();
    QAbstractItemModelTester tester(sheet->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    int inserts = 0;
    QObject::connect(sheet->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(sheet->rows(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    composer->selectAccounts({ A1, A2, A3 });
    EXPECT_EQ(sheet->rows()->count(), 3);
    composer->selectAccounts({ A3, A1 });
    EXPECT_EQ(sheet->rows()->count(), 2);
    for (int i = 0; i < previews->previews().size(); ++i)
        EXPECT_EQ(sheet->rows()->rowOf(previews->previews()[i].account.id), i) << "in the previews' order";
    sheet->setEachTarget(true);
    sheet->setTargetTime(A3, 2026, 3, 20, 9, 0);
    EXPECT_EQ(resets, 0);
    EXPECT_GE(inserts, 1);
}

TEST_F(ScheduleSheetStateTest, TimePickerWheelsInEitherClock)
{
    struct Case {
        bool use24Hour;
        int hour;
        int row;
        bool afternoon;
        const char* label;
    };
    const Case cases[] = {
        { true, 0, 0, false, "00" },
        { true, 13, 13, true, "13" },
        { true, 23, 23, true, "23" },
        { false, 0, 0, false, "12" },
        { false, 9, 9, false, "9" },
        { false, 12, 0, true, "12" },
        { false, 13, 1, true, "1" },
        { false, 23, 11, true, "11" },
    };
    for (const Case& c : cases) {
        const TimePickerClock clock { c.use24Hour };
        const int row = clock.rowOf(c.hour);
        EXPECT_EQ(row, c.row) << c.hour;
        EXPECT_EQ(TimePickerClock::afternoon(c.hour), c.afternoon) << c.hour;
        EXPECT_EQ(str(clock.hourLabels().value(row)), c.label) << c.hour;
        EXPECT_EQ(clock.hourOf(row, c.afternoon), c.hour) << "the wheels give the hour back";
    }
    EXPECT_EQ(TimePickerClock { true }.hourLabels().size(), 24);
    EXPECT_EQ(TimePickerClock { false }.hourLabels().size(), 12);
    EXPECT_EQ(TimePickerClock::minuteLabels().value(5), QStringLiteral("05"));

    // The sheet's time button and wheels follow the person's clock.
    composer->selectAccounts({ A1 });
    formatting = TimeFormatting { false, false };
    desktop->use24Hour = false;
    const auto sheet = openSheet(DateTime::local(2026, 3, 12, 14, 5));
    EXPECT_EQ(str(sheet->timeText()), "2:05 PM");
    EXPECT_FALSE(sheet->use24Hour());
    EXPECT_EQ(sheet->hourRow(14), 2);
}

TEST_F(ScheduleSheetStateTest, NotesFollowThePostAtTheChosenTimes)
{
    composer->selectAccounts({ A1, A2 });
    ScheduleSheetSeams s = seams();
    s.device = ScheduleDevice::ios;
    ScheduleSheetState sheet(s);
    wire(sheet);
    sheet.setWriting(&networks);
    ScheduleNoteModel* notes = sheet.notes();
    QAbstractItemModelTester tester(notes, QAbstractItemModelTester::FailureReportingMode::Fatal);
    sheet.startComposer(std::nullopt);

    const QString phone = QStringLiteral("at the scheduled time you get a notification with a Publish now button (iOS "
                                         "does not let apps post on a timer). Posts with photos or video open PELMORA "
                                         "to finish.");
    const QString both = QStringLiteral("TEXT (@one@example.social) and TEXT (a2)");
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("text")).toString(),
        both + QStringLiteral(": ") + phone);
    EXPECT_EQ(
        notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("tone")).toString(), QStringLiteral("info"));
    EXPECT_EQ(
        notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("icon")).toString(), QStringLiteral("devices"));
    const QString deviceKey = notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("key")).toString();

    // A night time on the phone adds a note above; the device note keeps its row.
    sheet.chooseTime(2, 0);
    ASSERT_EQ(notes->count(), 2);
    EXPECT_EQ(notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("text")).toString(),
        both + QStringLiteral(": this lands at 02:00 and needs you to click Post."));
    EXPECT_EQ(
        notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("tone")).toString(), QStringLiteral("warning"));
    EXPECT_EQ(notes->rowOf(deviceKey), 1);

    // Per network, each account's own time counts.
    sheet.setEachTarget(true);
    sheet.setTargetTime(A2, 2026, 3, 10, 12, 0);
    EXPECT_EQ(notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("text")).toString(),
        QStringLiteral("TEXT (@one@example.social): this lands at 02:00 and needs you to click Post."));

    // The statuses are read on every rebuild; without any composer target only the device words remain.
    SignInStatus ended;
    ended.accountId = A2;
    ended.expiresAt = now.add(std::chrono::hours(-1));
    testing::waitForTask(networks.statuses->change(
        A2, [ended](const SignInStatusPtr&) { return std::make_shared<const SignInStatus>(ended); }));
    ASSERT_TRUE(testing::waitUntil([&] {
        return notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("kind")).toString()
            == QStringLiteral("signInEnded");
    })) << "the notes follow the stored statuses";
    EXPECT_EQ(notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("kind")).toString(),
        QStringLiteral("signInEnded"));
    EXPECT_EQ(notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("text")).toString(),
        QStringLiteral("TEXT (a2) needs reconnecting now, or this post fails there."));
    composer->selectAccounts({});
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(sheet.noteList().first().count, 0);
    EXPECT_EQ(notes->data(notes->index(0), testing::roleOf<ScheduleNoteModel>("text")).toString(),
        phone.left(1).toUpper() + phone.mid(1));
}

TEST_F(ScheduleSheetStateTest, TheDesktopNotePromisesTheTrayOnlyWhereThereIsOne)
{
    composer->selectAccounts({ A1 });
    ScheduleSheetSeams s = seams();
    s.device = ScheduleDevice::desktop;
    ScheduleSheetState sheet(s);
    wire(sheet);
    sheet.setWriting(&networks);
    ScheduleNoteModel* notes = sheet.notes();
    sheet.startComposer(std::nullopt);

    const auto deviceNote = [&] {
        sheet.refresh();
        return notes->data(notes->index(notes->count() - 1), testing::roleOf<ScheduleNoteModel>("text")).toString();
    };
    ASSERT_TRUE(world.settings.minimizeToTray);
    EXPECT_TRUE(deviceNote().contains(QStringLiteral("it stays in the tray when you close the window")))
        << str(deviceNote());
    desktop->tray = false;
    EXPECT_TRUE(deviceNote().contains(QStringLiteral("keep PELMORA running with its window open")))
        << str(deviceNote());
    desktop->tray = true;
    AppSettingsChanges noTray;
    noTray.minimizeToTray = false;
    world.settings = world.settings.copyWith(noTray);
    settingsStore.adopt(world.settings);
    EXPECT_TRUE(deviceNote().contains(QStringLiteral("keep PELMORA running with its window open")))
        << str(deviceNote());
}

TEST_F(ScheduleSheetStateTest, WithoutATrayTheDesktopNoteSaysThePeriodicTaskPublishesWhenItRuns)
{
    composer->selectAccounts({ A1 });
    auto manager = std::make_shared<RunningTimerManager>();
    PublishTimerWatch timer(std::make_shared<PublishTimer>(manager, QString()));
    testing::waitForTask(timer.refresh());
    desktop->tray = false;
    desktop->timer = &timer;
    ScheduleSheetSeams s = seams();
    s.device = ScheduleDevice::desktop;
    ScheduleSheetState sheet(s);
    wire(sheet);
    sheet.setWriting(&networks);
    ScheduleNoteModel* notes = sheet.notes();
    sheet.startComposer(std::nullopt);
    const auto deviceNote = [&] {
        sheet.refresh();
        return notes->data(notes->index(notes->count() - 1), testing::roleOf<ScheduleNoteModel>("text")).toString();
    };
    EXPECT_TRUE(deviceNote().contains(QStringLiteral("after you close it: the periodic task publishes it")))
        << str(deviceNote());
    EXPECT_FALSE(deviceNote().contains(QStringLiteral("keep PELMORA running with its window open")));
    manager->running = false;
    testing::waitForTask(timer.refresh());
    EXPECT_TRUE(deviceNote().contains(QStringLiteral("keep PELMORA running with its window open")))
        << str(deviceNote());
}

// The random time --------------------------------------------------------------------------------------------

// Draws that run through 0, 1, 2, ... of every bound: each draw is a minute later than the one before.
SecureRandom countingRandom(std::shared_ptr<std::uint64_t> next)
{
    return [next](std::uint64_t bound) { return (*next)++ % bound; };
}

QString presetSelected(ScheduleSheetState& sheet)
{
    RandomPresetModel* presets = sheet.randomPresets();
    for (int i = 0; i < presets->rowCount(); ++i) {
        const QModelIndex at = presets->index(i);
        if (at.data(testing::roleOf<RandomPresetModel>("selected")).toBool())
            return at.data(testing::roleOf<RandomPresetModel>("key")).toString();
    }
    return {};
}

TEST_F(ScheduleSheetStateTest, TheRandomCardDrawsAndEachNetworkDrawsItsOwnTimeWhenSwitchedOn)
{
    const auto next = std::make_shared<std::uint64_t>(40);
    random = countingRandom(next);
    composer->selectAccounts({ A1, A2, A3 });
    const auto sheet = openSheet(DateTime::local(2026, 3, 12, 9, 0));
    QAbstractItemModelTester presetsTester(
        sheet->randomPresets(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester rowsTester(sheet->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy toTop(sheet.get(), &ScheduleSheetState::scrollToTop);
    EXPECT_FALSE(sheet->randomMode());
    EXPECT_EQ(sheet->randomPresets()->rowCount(), 6);
    EXPECT_EQ(str(sheet->randomPresets()->index(0).data(testing::roleOf<RandomPresetModel>("label")).toString()),
        "Next 24 hours");
    EXPECT_EQ(
        str(sheet->randomPresets()->index(5).data(testing::roleOf<RandomPresetModel>("label")).toString()), "Custom");

    sheet->enterRandomMode();
    EXPECT_EQ(toTop.count(), 1);
    EXPECT_TRUE(sheet->randomMode());
    EXPECT_EQ(str(presetSelected(*sheet)), "next7Days");
    // The 41st minute of the range, which starts at 10:23.
    const DateTime drawn = DateTime::local(2026, 3, 9, 11, 3);
    EXPECT_EQ(sheet->model()->drawnMoment(), drawn);
    EXPECT_TRUE(sheet->randomMomentShown());
    EXPECT_EQ(str(sheet->randomMomentText()), "Mon, Mar 9, 2026, 11:03");
    EXPECT_EQ(str(sheet->randomZoneWords()), "Time zone: CET");
    EXPECT_EQ(str(sheet->randomRangeWords()),
        "Any minute from Mon, Mar 9, 2026, 10:23 to Mon, Mar 16, 2026, 10:07, CET. Every minute is equally likely.");
    EXPECT_TRUE(sheet->randomRangeFits());
    EXPECT_TRUE(sheet->confirmEnabled());
    EXPECT_TRUE(str(sheet->confirmLabel()).starts_with("Set time: Mon, Mar 9 11:03")) << str(sheet->confirmLabel());

    // Switching each network on draws again: three times, one per network, and the moment is the earliest.
    sheet->setEachTarget(true);
    EXPECT_TRUE(sheet->eachTargetMode());
    EXPECT_FALSE(sheet->randomMomentShown()) << "the networks' lines show their own times";
    const auto label = [&](const QString& id) {
        return str(row(*sheet, id, testing::roleOf<ScheduleSheetRowModel>("randomTimeLabel")).toString());
    };
    EXPECT_EQ(label(A1), "Mon, Mar 9, 2026, 11:04");
    EXPECT_EQ(label(A2), "Mon, Mar 9, 2026, 11:05");
    EXPECT_EQ(label(A3), "Mon, Mar 9, 2026, 11:06");
    EXPECT_EQ(str(row(*sheet, A2, testing::roleOf<ScheduleSheetRowModel>("anotherTimeTip")).toString()),
        "Another time for TEXT");
    EXPECT_EQ(sheet->model()->drawnMoment(), DateTime::local(2026, 3, 9, 11, 4));

    // Another time for the first network: it alone moves and the earliest is now the second's.
    sheet->drawAgainFor(A1);
    EXPECT_EQ(label(A1), "Mon, Mar 9, 2026, 11:07");
    EXPECT_EQ(label(A2), "Mon, Mar 9, 2026, 11:05");
    EXPECT_EQ(sheet->model()->drawnMoment(), DateTime::local(2026, 3, 9, 11, 5));
    sheet->drawAgainFor(QStringLiteral("nobody"));
    EXPECT_EQ(label(A1), "Mon, Mar 9, 2026, 11:07") << "an account without a row draws nothing";

    // A preset chip draws from its range; "Custom" goes through the range picker, an unknown name nowhere.
    EXPECT_TRUE(sheet->choosePreset(QStringLiteral("next24Hours")));
    EXPECT_EQ(str(presetSelected(*sheet)), "next24Hours");
    EXPECT_FALSE(sheet->choosePreset(QStringLiteral("custom")));
    EXPECT_FALSE(sheet->choosePreset(QStringLiteral("next2Days")));
    EXPECT_EQ(str(presetSelected(*sheet)), "next24Hours");

    // Confirming writes every network's drawn time into the composer and answers the earliest.
    const DateTime t1 = sheet->model()->timeOf(A1);
    const DateTime t3 = sheet->model()->timeOf(A3);
    const QVariant answer = sheet->confirm();
    ASSERT_TRUE(answer.isValid());
    EXPECT_EQ(answer.toLongLong(), ms(*sheet->model()->drawnMoment()));
    EXPECT_EQ(composer->state().overrideOf(A1)->scheduledAt, t1);
    EXPECT_EQ(composer->state().overrideOf(A3)->scheduledAt, t3);
}

TEST_F(ScheduleSheetStateTest, ChooseADateGoesBackAsItWasAndTheNextVisitDrawsAnew)
{
    random = countingRandom(std::make_shared<std::uint64_t>(0));
    composer->selectAccounts({ A1, A2 });
    const auto sheet = openSheet(DateTime::local(2026, 3, 12, 9, 0));
    QSignalSpy toTop(sheet.get(), &ScheduleSheetState::scrollToTop);
    sheet->enterRandomMode();
    const std::optional<DateTime> first = sheet->model()->drawnMoment();
    sheet->leaveRandomMode();
    EXPECT_EQ(toTop.count(), 2);
    EXPECT_FALSE(sheet->randomMode());
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 12, 9, 0)));
    EXPECT_TRUE(str(sheet->confirmLabel()).starts_with("Set time: Thu, Mar 12")) << str(sheet->confirmLabel());
    EXPECT_EQ(sheet->model()->drawnMoment(), first) << "the draw is kept";
    sheet->enterRandomMode();
    EXPECT_NE(sheet->model()->drawnMoment(), first) << "a new visit draws anew";

    // A draw that has come within a minute is refused with the random panel's words.
    now = *sheet->model()->drawnMoment() - std::chrono::seconds(20);
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_EQ(str(sheet->tooCloseWords()), "That time is too close now. Try another.");
    EXPECT_EQ(str(sheet->confirmLabel()), "Try another first");
    sheet->drawAgain();
    EXPECT_TRUE(sheet->tooCloseWords().isEmpty());
    EXPECT_TRUE(sheet->confirmEnabled());
}

TEST_F(ScheduleSheetStateTest, TheRangePickerTakesTwoTapsAndADismissedOneChangesNothing)
{
    composer->selectAccounts({ A1 });
    const auto sheet = openSheet();
    sheet->enterRandomMode();
    const std::optional<DateTime> drawn = sheet->model()->drawnMoment();

    sheet->beginCustomRange();
    ScheduleCalendar* cal = sheet->rangeCalendar();
    EXPECT_EQ(cal->first(), QDate(2026, 3, 9));
    EXPECT_EQ(cal->last(), QDate(2027, 3, 9));
    EXPECT_FALSE(sheet->rangePickReady());
    EXPECT_FALSE(sheet->applyCustomRange()) << "no day yet";
    sheet->tapRangeDay(2026, 3, 8);
    EXPECT_FALSE(sheet->rangePickReady()) << "yesterday is not offered";
    sheet->tapRangeDay(2026, 3, 10);
    EXPECT_EQ(str(sheet->rangePickWords()), "Tue, Mar 10, 2026. Click the last day");
    // Dismissed: the preset and the draw stay.
    EXPECT_EQ(str(presetSelected(*sheet)), "next7Days");
    EXPECT_EQ(sheet->model()->drawnMoment(), drawn);

    sheet->beginCustomRange();
    EXPECT_FALSE(sheet->rangePickReady()) << "a dismissed pick leaves nothing behind";
    sheet->tapRangeDay(2026, 3, 10);
    sheet->tapRangeDay(2026, 3, 12);
    EXPECT_TRUE(cal->inSpan(2026, 3, 11));
    EXPECT_TRUE(cal->isSpanEnd(2026, 3, 12));
    EXPECT_EQ(str(sheet->rangePickWords()), "Tue, Mar 10, 2026 to Thu, Mar 12, 2026");
    ASSERT_TRUE(sheet->applyCustomRange());
    EXPECT_EQ(str(presetSelected(*sheet)), "custom");
    const DateTime at = *sheet->model()->drawnMoment();
    EXPECT_TRUE(DateTime::local(2026, 3, 10, 0, 0) <= at && at < DateTime::local(2026, 3, 13, 0, 0));

    // Opened again, the picker shows the range chosen before.
    sheet->beginCustomRange();
    EXPECT_EQ(cal->span(), (DaySpan { QDate(2026, 3, 10), QDate(2026, 3, 12) }));
    EXPECT_EQ(cal->month(), 3);

    // Today only, at 23:50: no minute fits.
    now = DateTime::local(2026, 3, 9, 23, 50);
    sheet->beginCustomRange();
    sheet->tapRangeDay(2026, 3, 9);
    ASSERT_TRUE(sheet->applyCustomRange());
    EXPECT_FALSE(sheet->randomRangeFits());
    EXPECT_EQ(str(sheet->randomRangeWords()), "No time fits this range. Choose another one.");
    EXPECT_FALSE(sheet->randomMomentShown());
    EXPECT_FALSE(sheet->confirmEnabled());
    EXPECT_FALSE(sheet->confirm().isValid());
}

// The calendar by keys: the arrows move the chosen day, never onto a day that cannot be picked.
TEST(ScheduleCalendarKeys, ArrowsMoveTheChosenDayWithinTheBounds)
{
    ScheduleCalendar cal;
    const QDate today(2026, 3, 9);
    cal.set(today.addDays(-1), today.addDays(365), QDate(2026, 3, 12), today);
    struct Case {
        int key;
        QDate expected; // invalid: the key does nothing
    };
    const Case cases[] = { { Qt::Key_Left, QDate(2026, 3, 11) }, { Qt::Key_Right, QDate(2026, 3, 13) },
        { Qt::Key_Down, QDate(2026, 3, 19) }, { Qt::Key_PageDown, QDate(2026, 4, 12) },
        { Qt::Key_Home, QDate() } /* March 1 is past */, { Qt::Key_End, QDate(2026, 3, 31) },
        { Qt::Key_Up, QDate() } /* March 5 is past */, { Qt::Key_PageUp, QDate() }, { Qt::Key_A, QDate() } };
    for (const Case& c : cases) {
        const std::optional<QDate> day = cal.dayForKey(c.key);
        EXPECT_EQ(day.value_or(QDate()), c.expected) << c.key;
        EXPECT_EQ(cal.keyDay(c.key).isEmpty(), !c.expected.isValid()) << c.key;
    }
    cal.set(today.addDays(-1), today.addDays(365), QDate(2027, 3, 9), today);
    EXPECT_FALSE(cal.dayForKey(Qt::Key_Right)) << "the last day of the bounds goes no further";
    EXPECT_EQ(cal.dayForKey(Qt::Key_Left), QDate(2027, 3, 8));
}

// The time picker by keys: arrows turn a wheel, typed digits set it, Return answers.
TEST(TimePickerKeys, ArrowsDigitsAndLetters)
{
    struct Case {
        bool use24Hour;
        TimeWheel wheel;
        int row;
        const char* typed;
        int key;
        const char* text;
        bool handled;
        int row2; // -1: the wheel stays
        const char* typed2;
        bool advance;
        bool accept;
    };
    const Case cases[] = {
        // Arrows: round the hours and minutes, AM and PM stop at the ends.
        { true, TimeWheel::hour, 0, "", Qt::Key_Up, "", true, 23, "", false, false },
        { true, TimeWheel::hour, 23, "", Qt::Key_Down, "", true, 0, "", false, false },
        { false, TimeWheel::hour, 11, "", Qt::Key_Down, "", true, 0, "", false, false },
        { true, TimeWheel::minute, 30, "", Qt::Key_Up, "", true, 29, "", false, false },
        { true, TimeWheel::minute, 59, "", Qt::Key_Down, "", true, 0, "", false, false },
        { false, TimeWheel::period, 0, "", Qt::Key_Up, "", true, 0, "", false, false },
        { false, TimeWheel::period, 0, "", Qt::Key_Down, "", true, 1, "", false, false },
        { true, TimeWheel::minute, 30, "", Qt::Key_Home, "", true, 0, "", false, false },
        { true, TimeWheel::minute, 30, "", Qt::Key_End, "", true, 59, "", false, false },
        // Digits of a 24-hour clock: "1" waits for a second digit, "14" is complete, "3" cannot grow.
        { true, TimeWheel::hour, 9, "", Qt::Key_1, "1", true, 1, "1", false, false },
        { true, TimeWheel::hour, 1, "1", Qt::Key_4, "4", true, 14, "14", true, false },
        { true, TimeWheel::hour, 9, "", Qt::Key_3, "3", true, 3, "3", true, false },
        { true, TimeWheel::hour, 2, "2", Qt::Key_5, "5", true, 5, "5", true, false },
        { true, TimeWheel::hour, 9, "", Qt::Key_0, "0", true, 0, "0", false, false },
        { true, TimeWheel::hour, 0, "0", Qt::Key_9, "9", true, 9, "09", true, false },
        // Minutes: "5" waits (50 to 59), "7" is complete, "14" then "2" starts anew.
        { true, TimeWheel::minute, 0, "", Qt::Key_5, "5", true, 5, "5", false, false },
        { true, TimeWheel::minute, 5, "5", Qt::Key_9, "9", true, 59, "59", true, false },
        { true, TimeWheel::minute, 0, "", Qt::Key_7, "7", true, 7, "7", true, false },
        { true, TimeWheel::minute, 14, "14", Qt::Key_2, "2", true, 2, "2", false, false },
        // A 12-hour clock: hours 1 to 12, "12" on the first row, "0" alone is no hour yet.
        { false, TimeWheel::hour, 3, "", Qt::Key_1, "1", true, 1, "1", false, false },
        { false, TimeWheel::hour, 1, "1", Qt::Key_2, "2", true, 0, "12", true, false },
        { false, TimeWheel::hour, 1, "1", Qt::Key_3, "3", true, 3, "3", true, false },
        { false, TimeWheel::hour, 5, "", Qt::Key_0, "0", true, -1, "0", false, false },
        { false, TimeWheel::hour, 5, "0", Qt::Key_8, "8", true, 8, "08", true, false },
        // AM and PM by their letters; digits mean nothing there.
        { false, TimeWheel::period, 0, "", Qt::Key_P, "p", true, 1, "", true, false },
        { false, TimeWheel::period, 1, "", Qt::Key_A, "A", true, 0, "", true, false },
        { false, TimeWheel::period, 0, "", Qt::Key_1, "1", false, -1, "", false, false },
        // Return answers the picker; other keys are left to the rest of the window.
        { true, TimeWheel::minute, 30, "3", Qt::Key_Return, "\r", true, -1, "", false, true },
        { true, TimeWheel::minute, 30, "", Qt::Key_Enter, "\r", true, -1, "", false, true },
        { true, TimeWheel::minute, 30, "", Qt::Key_Escape, "", false, -1, "", false, false },
        { true, TimeWheel::minute, 30, "", Qt::Key_Tab, "\t", false, -1, "", false, false },
        { true, TimeWheel::minute, 30, "", Qt::Key_X, "x", false, -1, "", false, false },
    };
    for (const Case& c : cases) {
        const TimeWheelKey out = timeWheelKey(TimePickerClock { c.use24Hour }, c.wheel, c.row,
            QString::fromLatin1(c.typed), c.key, QString::fromLatin1(c.text));
        SCOPED_TRACE(::testing::Message() << c.use24Hour << " wheel " << int(c.wheel) << " row " << c.row << " typed '"
                                          << c.typed << "' text '" << c.text << "'");
        EXPECT_EQ(out.handled, c.handled);
        EXPECT_EQ(out.row.value_or(-1), c.row2);
        EXPECT_EQ(out.typed, QString::fromLatin1(c.typed2));
        EXPECT_EQ(out.advance, c.advance);
        EXPECT_EQ(out.accept, c.accept);
    }
}
} // namespace schedule_sheet_state_test
} // namespace pelmora
