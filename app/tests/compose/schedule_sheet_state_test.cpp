#include "ui/compose/schedule_sheet_state.h"

#include "adapters/platform_adapter.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

#include "composer_test_support.h"
#include "state_fakes.h"

#include <QAbstractItemModelTester>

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
        s.composer = [this] { return composer.get(); };
        s.previews = [this] { return previews.get(); };
        s.postById = [this](const QString& id) {
            for (const PostPtr& post : world.posts.value_or(QList<PostPtr> {})) {
                if (post->id == id)
                    return post;
            }
            return PostPtr();
        };
        s.accountOf = [this](const QString& id) -> std::optional<ConnectedAccount> {
            for (const ConnectedAccount& a : world.accounts) {
                if (a.id == id)
                    return a;
            }
            return std::nullopt;
        };
        s.networkLabelOf = [this](const ConnectedAccount& account) -> std::optional<QString> {
            const auto adapter = world.registry->byId(account.platformId);
            if (!adapter)
                return std::nullopt;
            return adapter->descriptorForAccount(account).name;
        };
        s.formatting = [this] { return formatting; };
        s.environment = [this] { return ScheduleSheetEnvironment::system([this] { return now; }); };
        return s;
    }
    std::unique_ptr<ScheduleSheetState> openSheet(std::optional<DateTime> current = std::nullopt)
    {
        auto sheet = std::make_unique<ScheduleSheetState>(seams());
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
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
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
    ASSERT_TRUE(sheet.open({ { QStringLiteral("current"), ms(current) } }));
    EXPECT_TRUE(sheet.removeOffered());
    EXPECT_EQ(sheet.pickedMs(), ms(current));
    EXPECT_EQ(sheet.calendar()->chosen(), QDate(2026, 3, 12));
    EXPECT_EQ(str(sheet.confirmLabel()), "Schedule for Thu, Mar 12 2:20\u202fPM");
    sheet.setCompact(true);
    EXPECT_EQ(str(sheet.confirmLabel()), "Schedule");
    sheet.chooseTime(14, 20);
    EXPECT_EQ(sheet.pickedMs(), ms(DateTime::local(2026, 3, 12, 14, 20)));
    sheet.chooseDay(2026, 3, 13);
    EXPECT_EQ(sheet.pickedMs(), ms(DateTime::local(2026, 3, 13, 14, 20)));
    EXPECT_EQ(sheet.calendar()->chosen(), QDate(2026, 3, 13));
}

TEST_F(ScheduleSheetStateTest, TheCalendarRunsFromYesterdayToAYearAheadAndYesterdayCannotBeConfirmed)
{
    composer->selectAccounts({ A1 });
    const auto sheet = openSheet();
    ScheduleCalendar* calendar = sheet->calendar();
    EXPECT_EQ(calendar->first(), QDate(2026, 3, 8));
    EXPECT_EQ(calendar->last(), QDate(2027, 3, 9));
    EXPECT_EQ(str(calendar->title()), "March 2026");
    EXPECT_FALSE(calendar->canGoBack());
    EXPECT_TRUE(calendar->offers(2026, 3, 8));
    EXPECT_FALSE(calendar->offers(2026, 3, 7));
    EXPECT_FALSE(calendar->offers(2027, 3, 10));
    EXPECT_FALSE(calendar->offers(2026, 2, 30)) << "no such day";

    for (int i = 0; i < 12; ++i)
        calendar->goForward();
    EXPECT_EQ(str(calendar->title()), "March 2027");
    EXPECT_FALSE(calendar->canGoForward());
    calendar->goForward();
    EXPECT_EQ(calendar->month(), 3) << "the calendar stays within its bounds";

    // A day outside the bounds is not taken; yesterday is, and cannot be confirmed.
    sheet->chooseDay(2026, 3, 7);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 9, 11, 15)));
    sheet->chooseDay(2026, 3, 8);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 8, 11, 15)));
    EXPECT_EQ(calendar->month(), 3) << "choosing a day shows its month again";
    EXPECT_FALSE(sheet->confirmEnabled());
    EXPECT_EQ(str(sheet->confirmLabel()), "Pick a future time");
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_EQ(str(sheet->tooCloseWords()), "That time is too close now. Pick a later one.");
    sheet->chooseTime(9, 0);
    EXPECT_TRUE(sheet->tooCloseWords().isEmpty()) << "choosing a time clears the too-close words";
}

TEST_F(ScheduleSheetStateTest, QuickPicksShowWhichOneIsChosen)
{
    now = DateTime::local(2026, 3, 9, 18, 54, 59);
    composer->selectAccounts({ A1 });
    const auto sheet = openSheet();
    QAbstractItemModelTester tester(sheet->quickPicks(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(sheet->quickPicks()->count(), 4);
    EXPECT_TRUE(pick(*sheet, kQuickPickInOneHour, ScheduleQuickPickModel::SelectedRole).toBool())
        << "the opening moment is the hour ahead";
    EXPECT_EQ(
        str(pick(*sheet, kQuickPickThisEvening, ScheduleQuickPickModel::WhenRole).toString()), "Today, 7:00\u202fPM");

    sheet->choosePick(kQuickPickThisEvening);
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 9, 19, 0)));
    EXPECT_TRUE(pick(*sheet, kQuickPickThisEvening, ScheduleQuickPickModel::SelectedRole).toBool());
    EXPECT_FALSE(pick(*sheet, kQuickPickInOneHour, ScheduleQuickPickModel::SelectedRole).toBool());
    sheet->chooseDay(2026, 3, 10);
    EXPECT_FALSE(pick(*sheet, kQuickPickThisEvening, ScheduleQuickPickModel::SelectedRole).toBool());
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
    EXPECT_EQ(str(sheet->confirmLabel()), "Schedule");
    const QString shared = row(*sheet, A1, ScheduleSheetRowModel::TimeLabelRole).toString();
    EXPECT_EQ(row(*sheet, A2, ScheduleSheetRowModel::TimeLabelRole).toString(), shared);
    EXPECT_EQ(str(shared), str(formatting.scheduled(DateTime::local(2026, 3, 12, 9, 0), now)));
    EXPECT_EQ(str(sheet->eachTargetZoneWords()), "Time zone: CET");
    EXPECT_EQ(str(row(*sheet, A1, ScheduleSheetRowModel::HandleRole).toString()), "@one@example.social");
    EXPECT_EQ(str(row(*sheet, A2, ScheduleSheetRowModel::HandleRole).toString()), "a2") << "else the display name";
    EXPECT_EQ(str(row(*sheet, A1, ScheduleSheetRowModel::LabelRole).toString()), "TEXT");

    // One network's pickers start from its time; a day outside their calendar is not taken.
    const QVariantMap start = sheet->beginTargetPick(A2);
    EXPECT_EQ(start.value(QStringLiteral("hour")).toInt(), 9);
    EXPECT_EQ(sheet->targetCalendar()->chosen(), QDate(2026, 3, 12));
    sheet->setTargetTime(A2, 2026, 3, 1, 8, 0);
    EXPECT_EQ(row(*sheet, A2, ScheduleSheetRowModel::TimeLabelRole).toString(), shared);
    sheet->setTargetTime(A2, 2026, 3, 11, 7, 45);
    EXPECT_FALSE(row(*sheet, A2, ScheduleSheetRowModel::InPastRole).toBool());
    sheet->setEachTarget(false);
    EXPECT_FALSE(sheet->eachTargetMode());
    EXPECT_EQ(sheet->pickedMs(), ms(DateTime::local(2026, 3, 11, 7, 45))) << "the main time moves to the earliest";

    // In saved-post mode the switch is never offered.
    world.posts = QList<PostPtr> { testing::makePost(QStringLiteral("p"), PostStatus::scheduled,
        { testing::makeTarget(A1, TargetStatus::pending), testing::makeTarget(A2, TargetStatus::pending),
            testing::makeTarget(QStringLiteral("gone"), TargetStatus::pending) }) };
    ScheduleSheetState saved(seams());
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
    EXPECT_TRUE(row(*sheet, A1, ScheduleSheetRowModel::InPastRole).toBool() == false);
    EXPECT_FALSE(sheet->confirm().isValid());
    EXPECT_EQ(str(sheet->tooCloseWords()), str(kTargetTooCloseWords));
    EXPECT_FALSE(composer->state().schedulesEachTarget()) << "a refused confirm writes nothing";
    sheet->setTargetTime(A1, 2026, 3, 8, 9, 0);
    EXPECT_TRUE(row(*sheet, A1, ScheduleSheetRowModel::InPastRole).toBool());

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
    const auto sheet = openSheet(DateTime::local(2026, 3, 12, 14, 5));
    EXPECT_EQ(str(sheet->timeText()), "2:05 PM");
    EXPECT_FALSE(sheet->use24Hour());
    EXPECT_EQ(sheet->hourRow(14), 2);
}

TEST_F(ScheduleSheetStateTest, NotesFollowThePostAtTheChosenTimes)
{
    composer->selectAccounts({ A1, A2 });
    QHash<QString, SignInStatus> statuses;
    ScheduleSheetSeams s = seams();
    s.accounts = [this] { return world.accounts; };
    s.registry = [this] { return world.registry; };
    s.settings = [this] { return world.settings; };
    s.automaticHandoff = [](const ConnectedAccount&, const QList<ConnectedAccount>&) { return false; };
    s.signInStatuses = [&statuses] { return statuses; };
    s.device = ScheduleDevice::ios;
    ScheduleSheetState sheet(s);
    ScheduleNoteModel* notes = sheet.notes();
    QAbstractItemModelTester tester(notes, QAbstractItemModelTester::FailureReportingMode::Fatal);
    sheet.startComposer(std::nullopt);

    const QString phone = QStringLiteral("at the scheduled time you get a notification with a Publish now button (iOS "
                                         "does not let apps post on a timer). Posts with photos or video open PELMORA "
                                         "to finish.");
    const QString both = QStringLiteral("TEXT (@one@example.social) and TEXT (a2)");
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(
        notes->data(notes->index(0), ScheduleNoteModel::TextRole).toString(), both + QStringLiteral(": ") + phone);
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::ToneRole).toString(), QStringLiteral("info"));
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::IconRole).toString(), QStringLiteral("devices"));
    const QString deviceKey = notes->data(notes->index(0), ScheduleNoteModel::KeyRole).toString();

    // A night time on the phone adds a note above; the device note keeps its row.
    sheet.chooseTime(2, 0);
    ASSERT_EQ(notes->count(), 2);
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::TextRole).toString(),
        both + QStringLiteral(": this lands at 02:00 and needs you to tap."));
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::ToneRole).toString(), QStringLiteral("warning"));
    EXPECT_EQ(notes->rowOf(deviceKey), 1);

    // Per network, each account's own time counts.
    sheet.setEachTarget(true);
    sheet.setTargetTime(A2, 2026, 3, 10, 12, 0);
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::TextRole).toString(),
        QStringLiteral("TEXT (@one@example.social): this lands at 02:00 and needs you to tap."));

    // The statuses are read on every rebuild; without any composer target only the device words remain.
    SignInStatus ended;
    ended.accountId = A2;
    ended.expiresAt = now.add(std::chrono::hours(-1));
    statuses.insert(A2, ended);
    sheet.refresh();
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::KindRole).toString(), QStringLiteral("signInEnded"));
    EXPECT_EQ(notes->data(notes->index(0), ScheduleNoteModel::TextRole).toString(),
        QStringLiteral("TEXT (a2) needs reconnecting now, or this post fails there."));
    composer->selectAccounts({});
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(sheet.noteList().first().count, 0);
    EXPECT_EQ(
        notes->data(notes->index(0), ScheduleNoteModel::TextRole).toString(), phone.left(1).toUpper() + phone.mid(1));
}

} // namespace schedule_sheet_state_test
} // namespace pelmora
