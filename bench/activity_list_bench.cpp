// Opening the Activity screen over a history of 200 / 2,000 / 20,000 stored posts (the argument), against
// the same list view of the same screen state with plain rectangles for rows: the time from creating the
// screen to its first frame, and the resident memory it adds by then. The Queue screen opens over the same
// library (a twentieth of it scheduled, a twentieth drafts), and over 2,000 posts all scheduled, against the
// same baseline. A list that makes only the rows in sight, over rows worked out when first read, costs about
// the same whatever the history's length; one that makes every card grows with it. Run the two side by side,
// their repetitions shuffled together:
//   bench/run activity_list_bench --benchmark_enable_random_interleaving=true
// Instructions of the warm openings alone, the steady judge on a busy machine (divide by the iterations),
// in one command:
//   valgrind --tool=callgrind --collect-atstart=no build/bench/bench/activity_list_bench
//     --benchmark_filter='^BM_Activity_OpenWarm/2000/'
// A run that crosses a minute also counts the screen's refresh at the minute's tick: subtract it.

#include "first_frame.h"
#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "storage/storage_worker.h"
#include "ui/root/root_ui.h"

#include "metric.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {
namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 900;

/// The screen itself.
const char* const kScreen = R"(
import QtQuick
import Pelmora.Posts
ActivityScreen {}
)";

/// The Queue screen.
const char* const kQueue = R"(
import QtQuick
import Pelmora.Posts
QueueScreen {}
)";

/// The screen's state and the same list view, with plain rows.
const char* const kPlainRows = R"(
import QtQuick
import Pelmora.State
import Pelmora.Posts
Item {
    id: page
    ActivityScreenState {
        id: ctl
        reading: AppState.postReading
        postStore: AppState.postStore
        accounts: AppState.accountStore
        settings: AppState.settings
        composer: AppState.composer
        router: AppState.router
        navHistory: AppState.navHistory
        signIn: AppState.signIn
        activePublishing: AppState.activePublishing
        publishProgress: AppState.publishProgress
        refreshTick: AppState.refreshTick
        reconnecting: AppState.reconnecting
        accountOperations: AppState.accountOperations
        context: page
    }
    PostListView {
        anchors.fill: parent
        maxContentWidth: 1040
        model: ctl.posts
        spacing: 12
        delegate: Rectangle {
            required property string postId
            x: ListView.view.columnX
            width: ListView.view.columnWidth
            height: 132
            radius: 20
            color: "white"
            border.color: "#e4dfee"
        }
    }
}
)";

/// The demo workspace with `posts` more posts: each went to the demo's three networks, one of which
/// failed, and carries three videos (two thumbnails and "+1"), the heaviest card the list shows; one in
/// twenty is a draft and one in twenty is scheduled for the coming weeks (or, for a long queue, every post
/// is scheduled). The posts are stored before the application's state takes the workspace, which then reads
/// them once.
class History {
public:
    History(int posts, bool allScheduled)
    {
        prepareRootUi(AppState::instance());
        AppServices::Options options;
        options.storage = testing::waitForTask(openAppStorage(m_folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        m_services = testing::waitForTask(AppServices::create(true, options));

        const DateTime now = m_services->clock()();
        const QStringList accounts { QStringLiteral("demo-mastodon"), QStringLiteral("demo-bluesky"),
            QStringLiteral("demo-nostr") };
        for (int i = 0; i < posts; ++i) {
            Post post;
            post.id = QStringLiteral("history-%1").arg(i);
            post.text
                = QStringLiteral("Launch day number %1! The new build is out.\n\nRead the notes on the blog.").arg(i);
            post.createdAt = now - std::chrono::minutes(10 * i + 5);
            post.updatedAt = now - std::chrono::minutes(10 * i);
            post.status = PostStatus::partial;
            for (int a = 0; a < accounts.size(); ++a) {
                PostTarget target;
                target.accountId = accounts[a];
                target.status = a == 1 ? TargetStatus::failed : TargetStatus::published;
                if (a == 1)
                    target.result = PublishResult::failure(
                        PublishError::of(PublishErrorKind::network, QStringLiteral("The network did not answer.")));
                target.attempts = 1;
                target.lastAttemptAt = post.updatedAt;
                post.targets.append(target);
            }
            for (int m = 0; m < 3; ++m) {
                MediaAttachment media;
                media.id = QStringLiteral("m%1-%2").arg(i).arg(m);
                media.path = QStringLiteral("media/clip-%1.mp4").arg(m);
                media.mimeType = QStringLiteral("video/mp4");
                media.sizeBytes = 1200000 + 1100000 * m;
                post.media.append(media);
            }
            if (allScheduled || i % 20 == 1) {
                post.status = PostStatus::scheduled;
                post.scheduledAt = now + std::chrono::hours(24 + i);
                for (PostTarget& target : post.targets) {
                    target.status = TargetStatus::pending;
                    target.result.reset();
                    target.attempts = 0;
                }
            } else if (i % 20 == 2) {
                post.status = PostStatus::draft;
                for (PostTarget& target : post.targets) {
                    target.status = TargetStatus::pending;
                    target.result.reset();
                    target.attempts = 0;
                }
            }
            testing::waitForTask(m_services->posts()->upsert(std::make_shared<const Post>(post)));
        }
        AppState::instance()->setServices(m_services);
        testing::drainEvents();
    }
    ~History()
    {
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        AppState::instance()->setServices(nullptr);
        testing::drainEvents();
        m_services->dispose();
        testing::drainEvents();
        do {
            storageThreadPool()->waitForDone();
            testing::drainEvents();
        } while (storageThreadPool()->activeThreadCount() > 0);
    }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<AppServices> m_services;
};

/// A library: its number of posts, and whether every one of them is scheduled.
using Library = std::pair<int, bool>;

/// The library of the running case, made again when a case asks for another; none: let go.
void useHistory(std::optional<Library> library)
{
    static std::unique_ptr<History> current;
    static std::optional<Library> made;
    if (made == library)
        return;
    current.reset();
    made = library;
    if (library)
        current = std::make_unique<History>(library->first, library->second);
}

/// Makes the screen in a fresh window and waits for its first frame; gives the time and the memory added.
/// A cold case has a new QML engine each time, which loads every type the screen uses; a warm one shares an
/// engine whose types were loaded by an earlier opening, as when a person comes back to the screen.
void firstFrame(benchmark::State& state, const char* source, bool warm)
{
    useHistory(Library { int(state.range(0)), state.range(1) != 0 });
    static QQmlEngine* shared = nullptr;
    if (warm && !shared) {
        shared = new QQmlEngine(qApp);
        shared->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // One opening of each source outside the measure loads its types.
        for (const char* each : { kScreen, kQueue, kPlainRows }) {
            QQuickView view(shared, nullptr);
            QQmlComponent component(shared);
            component.setData(QByteArray(each), QUrl());
            std::unique_ptr<QObject> root(component.create());
        }
    }
    bench::timeFirstFrame(state, QByteArray(source), QSize(kWindowWidth, kWindowHeight), bench::RootSize::FillWindow,
        warm ? shared : nullptr);
}

void BM_Activity_Open(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kScreen, false);
}

void BM_Queue_Open(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kQueue, false);
}

void BM_Baseline_Open(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kPlainRows, false);
}

void BM_Activity_OpenWarm(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kScreen, true);
}

void BM_Queue_OpenWarm(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kQueue, true);
}

void BM_Baseline_OpenWarm(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    firstFrame(state, kPlainRows, true);
}

// The cases of each library size, the sizes in order, so that each library is made once; the arguments are
// the number of stored posts and whether all of them are scheduled (the Queue's long case, against the same
// baseline).
void registerCases()
{
    using Case = void (*)(benchmark::State&);
    const std::pair<const char*, Case> cases[] = {
        { "BM_Baseline_Open", BM_Baseline_Open },
        { "BM_Activity_Open", BM_Activity_Open },
        { "BM_Queue_Open", BM_Queue_Open },
        { "BM_Baseline_OpenWarm", BM_Baseline_OpenWarm },
        { "BM_Activity_OpenWarm", BM_Activity_OpenWarm },
        { "BM_Queue_OpenWarm", BM_Queue_OpenWarm },
    };
    for (const int posts : { 200, 2000, 20000 }) {
        for (const auto& [name, run] : cases) {
            benchmark::RegisterBenchmark(name, run)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(10)
                ->Args({ posts, 0 });
        }
    }
    for (const auto& [name, run] : cases) {
        if (QByteArray(name).contains("Activity"))
            continue;
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(10)
            ->Args({ 2000, 1 });
    }
}

} // namespace
} // namespace pelmora

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    pelmora::registerCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    pelmora::useHistory(std::nullopt);
    benchmark::Shutdown();
    return 0;
}
