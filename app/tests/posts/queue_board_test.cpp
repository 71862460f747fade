// The queue's board and its models, rebuilt from changing posts on an injected present, and its screen
// controller's taps.
#include "platform/publish_timer.h"
#include "ui/posts/queue_board.h"
#include "ui/posts/queue_screen.h"

#include "state/composer/composer_notifier.h"
#include "state/post_store.h"

#include "composer_test_support.h"
#include "model_roles.h"
#include "screen_fakes.h"
#include "state_fakes.h"

#include "wait_for.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono;
using testing::checkModel;
using testing::column;
using testing::makePost;

// Monday 2 March 2026, 10:00 in Berlin.
const DateTime boardNow = DateTime::utc(2026, 3, 2, 9);
const QDate boardToday(2026, 3, 2);

PostPtr at(const char* id, DateTime when)
{
    return makePost(QString::fromLatin1(id), PostStatus::scheduled, {}, when);
}

/// Fails the test on any reset of the model.
void refuseResets(QAbstractItemModel* model)
{
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [] { ADD_FAILURE() << "the model was reset"; });
}

class QueueBoardTest : public ::testing::Test {
protected:
    QueueBoardTest()
    {
        for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*> { board.week(), board.list() }) {
            testers.push_back(checkModel(model));
            refuseResets(model);
        }
    }

    void show(QList<PostPtr> posts, DateTime now = boardNow)
    {
        QueueInputs inputs;
        inputs.posts = std::move(posts);
        inputs.now = now;
        inputs.risksOf = [this](const Post& post) {
            ++risksJudged;
            return risks.value(post.id);
        };
        board.update(std::move(inputs));
    }
    /// The agenda's posts on a day, in list order.
    QStringList postsOn(QDate day) const
    {
        QStringList ids;
        for (const QueueListRow& row : board.list()->rows()) {
            if (row.section == day.toString(Qt::ISODate))
                ids.append(row.postId());
        }
        return ids;
    }
    /// The list's sections in order, each once.
    QStringList sections() const
    {
        QStringList out;
        const QStringList all = column(*board.list(), testing::roleOf<QueueListModel>("section"));
        for (const QString& section : all) {
            if (out.isEmpty() || out.last() != section)
                out.append(section);
        }
        return out;
    }
    QStringList days() const
    {
        QStringList out = sections();
        out.removeAll(QStringLiteral("drafts"));
        return out;
    }
    /// A role of the list's row of a post.
    QVariant ofPost(const char* id, const char* role) const
    {
        const int row = board.list()->rowOf(QStringLiteral("post:") + QString::fromLatin1(id));
        EXPECT_GE(row, 0) << id;
        return board.list()->data(board.list()->index(row), testing::roleOf<QueueListModel>(role));
    }
    QueueDayHeading headingOf(QDate day) const
    {
        return board.list()->headings().value(day.toString(Qt::ISODate)).value<QueueDayHeading>();
    }
    QVariant cell(int row, int role) const { return board.week()->data(board.week()->index(row), role); }

    ScopedLocalZone zone { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    QueueBoard board { boardToday };
    QHash<QString, QList<SignInRisk>> risks;
    /// How many posts' sign-in risks were judged.
    int risksJudged = 0;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(QueueBoardTest, NothingAtAllShowsTheEmptyStateAndNoDrafts)
{
    EXPECT_FALSE(board.loaded()) << "no posts yet";
    show({});
    EXPECT_TRUE(board.loaded());
    EXPECT_EQ(board.subtitle(), QStringLiteral("0 scheduled · 0 drafts"));
    EXPECT_EQ(board.agendaState(), QStringLiteral("empty"));
    EXPECT_FALSE(board.hasDrafts());
    EXPECT_EQ(board.week()->rowCount(), 7);

    show({ makePost(QStringLiteral("d")) });
    EXPECT_EQ(board.subtitle(), QStringLiteral("0 scheduled · 1 draft"));
    EXPECT_TRUE(board.hasDrafts());
    EXPECT_EQ(board.agendaState(), QStringLiteral("empty"));
}

TEST_F(QueueBoardTest, ADayIsSelectedAndClearedByTappingIt)
{
    show({ at("a", boardNow + hours(2)), at("b", boardNow + hours(26)) });
    EXPECT_EQ(days(), (QStringList { QStringLiteral("2026-03-02"), QStringLiteral("2026-03-03") }));

    board.tapDay(QStringLiteral("2026-03-04"));
    EXPECT_EQ(board.agendaState(), QStringLiteral("nothingOnDay"));
    EXPECT_EQ(board.nothingOnDayTitle(), QStringLiteral("Nothing on Wednesday, March 4"));
    EXPECT_TRUE(cell(2, testing::roleOf<QueueWeekModel>("selected")).toBool());

    board.tapDay(QStringLiteral("2026-03-04"));
    EXPECT_EQ(board.selectedDay(), std::nullopt);
    EXPECT_EQ(board.agendaState(), QStringLiteral("agenda"));
    EXPECT_EQ(days().size(), 2) << "every scheduled post again";

    board.tapDay(QStringLiteral("2026-03-03"));
    EXPECT_EQ(days(), QStringList { QStringLiteral("2026-03-03") });
    EXPECT_EQ(cell(0, testing::roleOf<QueueWeekModel>("count")).toInt(), 1)
        << "counts are over all posts, not the listed ones";
}

TEST_F(QueueBoardTest, TheWeekMovesButNeverBeforeTodayAndTheSelectionStays)
{
    show({ at("a", boardNow + hours(24 * 8)) });
    EXPECT_FALSE(board.canMoveEarlier());
    board.moveEarlier();
    EXPECT_EQ(board.weekStart(), boardToday);

    board.tapDay(QDate(2026, 3, 3));
    board.moveLater();
    EXPECT_EQ(board.weekStart(), QDate(2026, 3, 9));
    EXPECT_TRUE(board.canMoveEarlier());
    EXPECT_EQ(board.selectedDay(), QDate(2026, 3, 3)) << "kept when its day leaves the strip";
    EXPECT_EQ(board.agendaState(), QStringLiteral("nothingOnDay"));
    for (int row = 0; row < 7; ++row)
        EXPECT_FALSE(cell(row, testing::roleOf<QueueWeekModel>("selected")).toBool()) << row;
    EXPECT_EQ(cell(1, testing::roleOf<QueueWeekModel>("dots")).toInt(), 1) << "the 10th holds the post";

    board.moveEarlier();
    EXPECT_EQ(board.weekStart(), boardToday);
    EXPECT_FALSE(board.canMoveEarlier());
    EXPECT_TRUE(cell(1, testing::roleOf<QueueWeekModel>("selected")).toBool());
}

TEST_F(QueueBoardTest, ReschedulingMovesAPostBetweenDaysRowByRow)
{
    const PostPtr a = at("a", boardNow + hours(1));
    const PostPtr b = at("b", boardNow + hours(2));
    const PostPtr c = at("c", boardNow + hours(25));
    show({ a, b, c });
    EXPECT_EQ(sections(), (QStringList { QStringLiteral("2026-03-02"), QStringLiteral("2026-03-03") }));
    EXPECT_EQ(headingOf(boardToday).countText, QStringLiteral("2 posts"));
    QSignalSpy removed(board.list(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(board.list(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(board.list(), &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(board.list(), &QAbstractItemModel::dataChanged);

    // b moves to tomorrow after c: one move puts c and b in their new order under the other heading, and a
    // becomes the last of its day. No row is made again.
    show({ a, at("b", boardNow + hours(27)), c });
    EXPECT_EQ(postsOn(boardToday), QStringList { QStringLiteral("a") });
    EXPECT_EQ(postsOn(QDate(2026, 3, 3)), (QStringList { QStringLiteral("c"), QStringLiteral("b") }));
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(changed.size(), 3) << "a, b and c, each once";
    EXPECT_TRUE(ofPost("a", "last").toBool()) << "a is now alone";
    EXPECT_FALSE(ofPost("c", "last").toBool());
    EXPECT_EQ(ofPost("b", "section").toString(), QStringLiteral("2026-03-03"));
    EXPECT_EQ(headingOf(boardToday).countText, QStringLiteral("1 post"));
    EXPECT_EQ(headingOf(QDate(2026, 3, 3)).countText, QStringLiteral("2 posts"));

    // A new post on a new day inserts its row under a new heading, in day order.
    show({ a, at("n", boardNow + hours(50)), at("b", boardNow + hours(27)), c });
    EXPECT_EQ(days(),
        (QStringList { QStringLiteral("2026-03-02"), QStringLiteral("2026-03-03"), QStringLiteral("2026-03-04") }));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(postsOn(QDate(2026, 3, 4)), QStringList { QStringLiteral("n") });
    EXPECT_EQ(headingOf(QDate(2026, 3, 4)).heading, queueDayHeading(QDate(2026, 3, 4), TimeFormatting {}, boardNow));

    // The last post of a day leaves: its row and its heading go.
    show({ at("n", boardNow + hours(50)), at("b", boardNow + hours(27)), c });
    EXPECT_EQ(days(), (QStringList { QStringLiteral("2026-03-03"), QStringLiteral("2026-03-04") }));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(board.list()->headings().contains(QStringLiteral("2026-03-02")));
    EXPECT_EQ(headingOf(QDate(2026, 3, 3)).countText, QStringLiteral("2 posts"));
}

TEST_F(QueueBoardTest, RowsShowHowSoonOnlyWhenDueSoonAndCarryTheirRisks)
{
    risks.insert(QStringLiteral("soon"),
        { SignInRisk { QStringLiteral("Net"), SignInRiskKind::ended, QStringLiteral("Net's sign-in ended.") } });
    const QList<PostPtr> posts { at("late", boardNow - minutes(5)), at("soon", boardNow + minutes(59)),
        at("hour", boardNow + minutes(60)) };
    show(posts);
    QueueListModel* list = board.list();
    const auto role = [](const char* name) { return testing::roleOf<QueueListModel>(name); };
    EXPECT_EQ(column(*list, role("postId")),
        (QStringList { QStringLiteral("late"), QStringLiteral("soon"), QStringLiteral("hour") }));
    EXPECT_EQ(column(*list, role("dueSoon")),
        (QStringList { QStringLiteral("true"), QStringLiteral("true"), QStringLiteral("false") }));
    EXPECT_EQ(column(*list, role("soon")),
        (QStringList { QStringLiteral("any moment"), QStringLiteral("in 59 min"), QString() }));
    EXPECT_EQ(column(*list, role("clock")),
        (QStringList { QStringLiteral("9:55 AM"), QStringLiteral("10:59 AM"), QStringLiteral("11:00 AM") }));

    const auto notes
        = [&](int row) { return list->data(list->index(row), role("risks")).value<SignInRiskNotesView>(); };
    EXPECT_TRUE(notes(0).empty());
    EXPECT_EQ(notes(1).fill, QStringLiteral("warningSoft"));
    EXPECT_EQ(notes(1).lines.size(), 1);

    // A minute later the hour's post is due soon; only its row changes.
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    risks.clear();
    show(posts, boardNow + minutes(1));
    EXPECT_EQ(column(*list, role("soon")),
        (QStringList { QStringLiteral("any moment"), QStringLiteral("in 58 min"), QStringLiteral("in 59 min") }));
    EXPECT_TRUE(notes(1).empty()) << "the risk is gone";
    EXPECT_EQ(changed.size(), 2) << "the late post shows the same";
}

/// `count` posts scheduled half an hour apart from an hour on, latest first, as a store may hold them.
QList<PostPtr> longQueue(int count)
{
    QList<PostPtr> posts;
    for (int i = count - 1; i >= 0; --i) {
        const QByteArray id = "p" + QByteArray::number(i);
        posts.append(at(id.constData(), boardNow + hours(1) + minutes(30 * i)));
    }
    return posts;
}

TEST_F(QueueBoardTest, ALongQueueListsEveryPostInOrderAndWorksOutOnlyTheRowsRead)
{
    constexpr int count = 400;
    risks.insert(QStringLiteral("p399"),
        { SignInRisk { QStringLiteral("Net"), SignInRiskKind::ended, QStringLiteral("Net's sign-in ended.") } });
    const QList<PostPtr> posts = longQueue(count);
    show(posts);
    QueueListModel* list = board.list();
    EXPECT_EQ(risksJudged, 0) << "nothing read yet";
    ASSERT_EQ(list->rowCount(), count);
    EXPECT_EQ(board.subtitle(), queueSubtitle(count, 0));
    QStringList order;
    for (int i = 0; i < count; ++i)
        order.append(QStringLiteral("p%1").arg(i));
    EXPECT_EQ(column(*list, testing::roleOf<QueueListModel>("postId")), order);
    int counted = 0;
    for (const QVariant& heading : list->headings())
        counted += heading.value<QueueDayHeading>().countText.split(QLatin1Char(' ')).first().toInt();
    EXPECT_EQ(counted, count) << "the days' headings count every post";

    // The last row, far beyond the first screen, shows what a row made at once would.
    const QModelIndex last = list->index(count - 1);
    const DateTime when = boardNow + hours(1) + minutes(30 * (count - 1));
    EXPECT_EQ(list->data(last, testing::roleOf<QueueListModel>("clock")).toString(), TimeFormatting {}.clock(when));
    EXPECT_TRUE(samePostCard(list->data(last, testing::roleOf<QueueListModel>("card")).value<PostCardView>(),
        postCardView(*at("p399", when), {})));
    EXPECT_EQ(list->data(last, testing::roleOf<QueueListModel>("risks")).value<SignInRiskNotesView>().lines.size(), 1);
    EXPECT_TRUE(list->data(last, testing::roleOf<QueueListModel>("last")).toBool());
    EXPECT_EQ(risksJudged, 1) << "only the row read";

    // Built again, as each minute: the row read is judged again, the others still not.
    show(posts, boardNow + minutes(1));
    EXPECT_EQ(list->rowCount(), count);
    EXPECT_EQ(risksJudged, 2);
}

TEST_F(QueueBoardTest, AnEditChangesOnlyItsOwnRow)
{
    QList<PostPtr> posts = longQueue(300);
    show(posts);
    QueueListModel* list = board.list();
    // The first screen is in sight: its rows are read.
    for (int row = 0; row < 10; ++row)
        list->data(list->index(row), testing::roleOf<QueueListModel>("card"));
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(list, &QAbstractItemModel::rowsMoved);
    const auto edit = [&](int row) {
        const qsizetype at = posts.size() - 1 - row;
        Post edited = *posts[at];
        edited.text = QStringLiteral("Edited in place");
        posts[at] = std::make_shared<const Post>(edited);
        show(posts);
    };
    const auto excerptAt = [&](int row) {
        return list->data(list->index(row), testing::roleOf<QueueListModel>("card")).value<PostCardView>().excerpt;
    };

    edit(5);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toModelIndex().row(), 5);
    EXPECT_EQ(excerptAt(5), postCardView(*posts[posts.size() - 6], {}).excerpt);
    EXPECT_NE(excerptAt(5), excerptAt(4));

    // A row out of sight, never read, has nothing to tell; read later it shows the edit.
    edit(250);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(excerptAt(250), excerptAt(5));
    EXPECT_EQ(inserted.size() + removed.size() + moved.size(), 0);
    EXPECT_EQ(list->rowCount(), 300);
}

/// The post ids of each line of drafts, top to bottom.
QList<QStringList> draftLines(const QueueListModel& list)
{
    QList<QStringList> lines;
    for (const QueueListRow& row : list.rows()) {
        if (row.draftLine())
            lines.append(row.draftIds());
    }
    return lines;
}

TEST_F(QueueBoardTest, DraftsFollowTheStoredOrderInLinesOfTheGridsColumnsUnderTheDays)
{
    const PostPtr d1 = makePost(QStringLiteral("d1"));
    const PostPtr d2 = makePost(QStringLiteral("d2"));
    const PostPtr d3 = makePost(QStringLiteral("d3"));
    const PostPtr s = at("s", boardNow + hours(3));
    board.setColumnWidth(980);
    show({ d2, s, d1, d3 });
    EXPECT_EQ(board.draftColumns(), 2);
    EXPECT_EQ(sections(), (QStringList { QStringLiteral("2026-03-02"), QStringLiteral("drafts") }));
    EXPECT_EQ(draftLines(*board.list()),
        (QList<QStringList> { { QStringLiteral("d2"), QStringLiteral("d1") }, { QStringLiteral("d3") } }));
    QueueDraftsModel* first = board.list()->draftsOf(0);
    ASSERT_NE(first, nullptr);
    const auto firstTester = checkModel(first);
    refuseResets(first);
    EXPECT_EQ(column(*first, testing::roleOf<QueueDraftsModel>("postId")),
        (QStringList { QStringLiteral("d2"), QStringLiteral("d1") }));
    EXPECT_EQ(board.list()->columnsAt(board.list()->rowOf(QStringLiteral("drafts:0"))), 2);
    EXPECT_EQ(board.list()->columnsAt(board.list()->rowOf(QStringLiteral("drafts:1"))), 1);

    // A draft shown and changed in place changes its card in its line's model only: the line is not touched.
    for (int row = 0; row < first->rowCount(); ++row)
        first->data(first->index(row), testing::roleOf<QueueDraftsModel>("card"));
    QSignalSpy lineChanged(board.list(), &QAbstractItemModel::dataChanged);
    QSignalSpy cardChanged(first, &QAbstractItemModel::dataChanged);
    Post edited = *d1;
    edited.text = QStringLiteral("Edited in place");
    show({ d2, s, std::make_shared<const Post>(edited), d3 });
    EXPECT_EQ(board.list()->draftsOf(0), first) << "a line keeps its drafts model";
    EXPECT_EQ(cardChanged.size(), 1);
    EXPECT_EQ(lineChanged.size(), 0);

    // Reordered: the drafts move within and between the lines, and the lines stay.
    QSignalSpy moved(first, &QAbstractItemModel::rowsMoved);
    show({ d1, d2, d3 });
    EXPECT_EQ(draftLines(*board.list()),
        (QList<QStringList> { { QStringLiteral("d1"), QStringLiteral("d2") }, { QStringLiteral("d3") } }));
    EXPECT_EQ(board.list()->draftsOf(0), first);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(sections(), QStringList { QStringLiteral("drafts") }) << "no agenda, the drafts still listed";

    // A list not laid out yet leaves the lines as they are.
    QSignalSpy relined(board.list(), &QAbstractItemModel::rowsInserted);
    board.setColumnWidth(0);
    EXPECT_EQ(board.draftColumns(), 2);
    EXPECT_EQ(relined.size(), 0);

    // A narrow column takes one draft a line; the last line is marked.
    board.setColumnWidth(500);
    EXPECT_EQ(board.draftColumns(), 1);
    EXPECT_EQ(draftLines(*board.list()),
        (QList<QStringList> { { QStringLiteral("d1") }, { QStringLiteral("d2") }, { QStringLiteral("d3") } }));
    EXPECT_EQ(column(*board.list(), testing::roleOf<QueueListModel>("last")),
        (QStringList { QStringLiteral("false"), QStringLiteral("false"), QStringLiteral("true") }));
}

TEST(QueueScreenController, CardsAndNewPostLeaveForTheComposer)
{
    const ScopedLocalZone zone { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    const PostPtr draft = makePost(QStringLiteral("d"));
    const PostPtr queued = at("s", boardNow + hours(3));
    auto repository = std::make_shared<testing::ScriptedPostRepository>();
    repository->posts = { draft, queued };
    PostStore posts(repository);
    ASSERT_TRUE(testing::waitUntil([&] { return posts.loaded(); }));
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    testing::RecordingRouter router;
    PostScreenSeams seams;
    seams.clock = [] { return boardNow; };
    QueueScreenController screen(seams);
    PostScreenStores stores;
    stores.posts = &posts;
    stores.composer = &composer;
    stores.router = &router;
    screen.setStores(stores);

    EXPECT_EQ(screen.board()->subtitle(), QStringLiteral("1 scheduled · 1 draft"));
    EXPECT_EQ(screen.board()->weekStart(), boardToday) << "today by the injected clock";
    screen.editPost(QStringLiteral("s"));
    EXPECT_EQ(composer.state().editingPostId.value_or(QString()), QStringLiteral("s"));
    screen.newPost();
    EXPECT_TRUE(composer.empty()) << "a new post starts blank";
    screen.editPost(QStringLiteral("gone"));
    EXPECT_TRUE(composer.empty()) << "a post that is gone opens nothing";
    EXPECT_EQ(router.went, (QStringList { QStringLiteral("/compose"), QStringLiteral("/compose") }));

    screen.setWindowWidth(600);
    EXPECT_TRUE(screen.board()->compact());
    EXPECT_EQ(screen.board()->weekButtonSize(), 30);
    EXPECT_EQ(
        screen.board()->week()->data(screen.board()->week()->index(0), testing::roleOf<QueueWeekModel>("weekday")),
        QStringLiteral("M"));
    screen.setWindowWidth(720);
    EXPECT_EQ(screen.board()->weekButtonSize(), 38);
}

TEST(QueueWords, TheTrayAndTheTimerAreNamedOnlyWhereTheyWork)
{
    struct Case {
        QueueBackground background;
        const char16_t* info;
        const char16_t* empty;
    };
    for (const Case& c : {
             Case { { true, true, false },
                 u"Scheduled posts go out while PELMORA runs, even from the tray. When it is closed, the publish-due "
                 u"timer sends what is due every 15 minutes.",
                 u"Write a post and pick a time. PELMORA sends it to every network on schedule, even while it sits in "
                 u"your tray." },
             Case { { true, false, true },
                 u"Scheduled posts go out while PELMORA runs, even from the tray. When it is closed, they wait until "
                 u"you open it again, unless you turn on its publishing timer, which sends what is due every 15 "
                 u"minutes.",
                 u"Write a post and pick a time. PELMORA sends it to every network on schedule, even while it sits in "
                 u"your tray." },
             // A desktop without a tray.
             Case { { false, true, false },
                 u"Scheduled posts go out while PELMORA runs. When it is closed, the publish-due timer sends what is "
                 u"due every 15 minutes.",
                 u"Write a post and pick a time. PELMORA sends it to every network on schedule, even while it is "
                 u"closed." },
             Case { { false, false, false },
                 u"Scheduled posts go out while PELMORA runs. When it is closed, they wait until you open it again.",
                 u"Write a post and pick a time. PELMORA sends it to every network on schedule while it is open." },
         }) {
        EXPECT_EQ(queueInfoLine(c.background), QString::fromUtf16(c.info));
        EXPECT_EQ(queueEmptyBody(c.background), QString::fromUtf16(c.empty));
        EXPECT_EQ(queueInfoLine(c.background).contains(u"tray"), c.background.keepsRunningInTray);
        EXPECT_EQ(queueEmptyBody(c.background).contains(u"tray"), c.background.keepsRunningInTray);
    }
}

// systemd with the timer installed but off; turning it on works, or is refused.
class OffTimerManager final : public SystemdUserManager {
public:
    QString refusal;
    QString active = QStringLiteral("inactive");

    QCoro::Task<QString> unitFileState(QString) override { co_return QStringLiteral("disabled"); }
    QCoro::Task<QString> activeState(QString) override { co_return active; }
    QCoro::Task<void> linkUnitFiles(QStringList) override { co_return; }
    QCoro::Task<void> enableUnitFiles(QStringList) override
    {
        if (!refusal.isEmpty())
            throw SystemdCallException(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), refusal);
        co_return;
    }
    QCoro::Task<void> reload() override { co_return; }
    QCoro::Task<void> startUnit(QString) override
    {
        active = QStringLiteral("active");
        co_return;
    }
};

TEST(QueueScreenController, WithoutATrayTheQueueSaysSoAndOffersTheTimerUntilItRuns)
{
    const ScopedLocalZone zone { QTimeZone(QByteArrayLiteral("Europe/Berlin")) };
    auto manager = std::make_shared<OffTimerManager>();
    PublishTimerWatch watch(std::make_shared<PublishTimer>(manager, QString()));
    auto repository = std::make_shared<testing::ScriptedPostRepository>();
    PostStore posts(repository);
    ASSERT_TRUE(testing::waitUntil([&] { return posts.loaded(); }));
    auto desktop = std::make_shared<testing::RecordingDesktop>();
    desktop->tray = false;
    desktop->timer = &watch;
    PostScreenSeams seams;
    seams.desktop = desktop;
    seams.clock = [] { return boardNow; };
    QueueScreenController screen(seams);
    PostScreenStores stores;
    stores.posts = &posts;
    screen.setStores(stores);
    QStringList toasts;
    QObject::connect(&screen, &PostScreenController::toasted,
        [&toasts](const QString& message, const QString&) { toasts.append(message); });
    ASSERT_TRUE(testing::waitUntil([&] { return screen.board()->timerCanTurnOn(); }));
    EXPECT_FALSE(screen.board()->infoLine().contains(u"tray"));
    EXPECT_FALSE(screen.board()->emptyBody().contains(u"tray"));
    EXPECT_EQ(screen.board()->emptyBody(),
        u"Write a post and pick a time. PELMORA sends it to every network on schedule while it is open.");

    manager->refusal = QStringLiteral("Access denied");
    screen.turnOnTimer();
    ASSERT_TRUE(testing::waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.takeFirst(),
        u"The timer is still off. systemd would not turn on PELMORA's publishing timer: Access denied");
    EXPECT_TRUE(screen.board()->timerCanTurnOn()) << "still off, so still offered";

    manager->refusal.clear();
    screen.turnOnTimer();
    ASSERT_TRUE(testing::waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.takeFirst(),
        u"The publishing timer is on: what is due goes out every 15 minutes while PELMORA is closed.");
    EXPECT_FALSE(screen.board()->timerCanTurnOn());
    EXPECT_EQ(screen.board()->emptyBody(),
        u"Write a post and pick a time. PELMORA sends it to every network on schedule, even while it is closed.");
}

} // namespace

// Back in the queue after a failure: the row shows the time of the retry, not the old "any moment", and
// the card's note gives the error without a way to the sign-ins page it has no business with.
TEST(QueueRows, APostWaitingForARetryShowsWhyAndWhen)
{
    const DateTime now = DateTime::local(2026, 3, 2, 14, 0);
    PostTarget retried = testing::makeTarget(QStringLiteral("a"), TargetStatus::pending,
        PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("The relay went away"))));
    retried.attempts = 1;
    retried.lastAttemptAt = now.subtract(std::chrono::seconds(30));
    QueueShown shown;
    shown.post = makePost(QStringLiteral("p"), PostStatus::scheduled,
        { testing::makeTarget(QStringLiteral("b"), TargetStatus::published), retried },
        now.subtract(std::chrono::seconds(30)));
    shown.context
        = std::make_shared<QueueRowContext>(QueueRowContext { {}, TimeFormatting { .use24Hour = true }, now, {} });
    const QueueMomentView& view = shown.momentView();
    EXPECT_EQ(view.clock, QStringLiteral("14:01"));
    EXPECT_TRUE(view.dueSoon);
    EXPECT_EQ(view.soon, QStringLiteral("Will retry"));
    ASSERT_EQ(view.risks.lines.size(), 1);
    EXPECT_EQ(view.risks.lines[0].message, QStringLiteral("The relay went away. Trying again at 14:01."));
    EXPECT_EQ(view.risks.fill, QStringLiteral("warningSoft"));
    EXPECT_FALSE(view.risks.signIns);
}

} // namespace pelmora
