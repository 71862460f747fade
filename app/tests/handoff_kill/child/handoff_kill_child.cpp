// The application's side of the automatic hand-off kill test, killed (SIGKILL) by the test at a point it
// chooses:
//   handoff_kill_child <data folder> <bridge port> <token> <clock offset in seconds>
// It opens the workspace as the application does (the start-up maintenance settles what a killed run left),
// with a keychain in memory that holds one paired browser with that token, the extension's settings on
// (automatic posting of scheduled hand-offs, pages in the system's opener), and hands the container to the
// application state, which wires the scheduler as the window does. A first run over an empty folder makes
// two hand-off accounts, Threads (posted by the extension) and X (which always waits for the person, with a
// time of its own an hour later), and a scheduled post to both that is due now. The system's opener is
// replaced by one that prints "opened <address>": the test plays the browser and its extension over the
// bridge's own protocol. Then one sweep of due posts runs, and every target is printed as
// "target <account> <status> <note>". The clock offset moves the workspace's clock ahead (a restart an hour
// later, when the X target is due and the post runs again). Exit status 0 when the sweep ended.

#include "main/startup.h"
#include "platform/app_storage.h"
#include "platform/io_browser_bridge.h"
#include "platform/url_opener.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/scheduler/app_scheduler.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/enum_names.h"
#include "util/exceptions.h"

#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <optional>

using namespace pelmora;

namespace {

const QString extensionOrigin = QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop");

void say(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Not a coroutine: GCC 12 destroys a default argument's temporary twice inside a coroutine's co_await.
QCoro::Task<std::shared_ptr<AppStorage>> openStorage(const QString& folder)
{
    return openAppStorage(folder);
}

QCoro::Task<void> nextTurn()
{
    auto turn = std::make_shared<Completion>();
    QTimer::singleShot(0, [turn] { turn->complete(); });
    co_await turn->wait();
}

QCoro::Task<void> pairOneBrowser(std::shared_ptr<SecretStore> keychain, QString token)
{
    PairedBrowser browser;
    browser.label = QStringLiteral("Chromium");
    browser.token = token;
    browser.origin = extensionOrigin;
    browser.createdAt = DateTime::utc(2026, 4, 1);
    browser.lastSeen = browser.createdAt;
    auto list = nlohmann::ordered_json::array();
    list.push_back(browser.toJson());
    SecretMap map;
    map.insert(QStringLiteral("browsers"), QString::fromStdString(list.dump()));
    const QString id = pairedBrowsersSecretId;
    co_await keychain->write(id, map);
}

ConnectedAccount handoffAccount(const QString& id, const QString& network)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = PlatformTier::handoff;
    account.displayName = id;
    account.createdAt = DateTime::utc(2026, 1, 1);
    return account;
}

QCoro::Task<void> seed(std::shared_ptr<AppServices> services)
{
    const auto accounts = services->accounts();
    const QList<ConnectedAccount> existing = co_await accounts->all();
    if (!existing.isEmpty())
        co_return;
    const ConnectedAccount threads = handoffAccount(QStringLiteral("threads-1"), QStringLiteral("threads"));
    const ConnectedAccount x = handoffAccount(QStringLiteral("x-1"), QStringLiteral("x"));
    co_await accounts->upsert(threads);
    co_await accounts->upsert(x);
    const DateTime now = services->clock()();
    Post post;
    post.id = QStringLiteral("post-1");
    post.text = QStringLiteral("Posted by the extension at its time");
    post.createdAt = now - std::chrono::minutes(5);
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    post.scheduledAt = now - std::chrono::seconds(30);
    PostTarget first;
    first.accountId = threads.id;
    PostTarget later;
    later.accountId = x.id;
    later.overrides.edit().scheduledAt = now + std::chrono::minutes(30);
    post.targets = { first, later };
    const auto posts = services->posts();
    const PostPtr stored = std::make_shared<const Post>(post);
    co_await posts->upsert(stored);
}

QCoro::Task<void> run(QString folder, quint16 port, QString token, int offset, int* status)
{
    std::shared_ptr<AppServices> services;
    try {
        const auto storage = co_await openStorage(folder);
        const auto keychain = std::make_shared<InMemorySecretStore>();
        co_await pairOneBrowser(keychain, token);
        WorkspaceOptions options;
        options.lastExitReason = [] { return std::optional<int>(); };
        options.services.keychain = keychain;
        options.services.browserBridgePorts = QList<quint16> { port };
        options.services.clock = [offset] { return systemClock() + std::chrono::seconds(offset); };
        services = co_await openWorkspace(storage, options);
        AppSettings settings = services->settings();
        settings.browserExtension = true;
        settings.automaticHandoffPosting = true;
        settings.browserOpenInFirst = false;
        settings.browserQuickPost = false;
        co_await services->saveSettings(settings);
        co_await seed(services);
        co_await services->startBrowserBridge();
        if (!services->extensionFillsHandoffs())
            throw PelmoraException(QStringLiteral("The bridge does not listen with a paired browser"));
        AppState::instance()->setServices(services);
        say(QStringLiteral("ready"));
        co_await AppState::instance()->scheduler()->runDue();
        const auto posts = services->posts();
        const QString postId = QStringLiteral("post-1");
        const PostPtr post = co_await posts->get(postId);
        if (post) {
            for (const PostTarget& target : post->targets)
                say(QStringLiteral("target %1 %2 %3")
                        .arg(target.accountId, enumName(target.status), target.handoffNote.value_or(QString())));
        }
        *status = 0;
    } catch (...) {
        std::fprintf(
            stderr, "handoff_kill_child failed: %s\n", qUtf8Printable(exceptionMessage(std::current_exception())));
        *status = 1;
    }
    if (services)
        co_await services->backgroundWorkEnded();
    if (auto* keeper = AppState::instance()->draftKeeper())
        co_await keeper->close();
    AppState::instance()->setServices(nullptr);
    if (services)
        services->dispose();
    for (int turn = 0; turn < 8; ++turn)
        co_await nextTurn();
    QCoreApplication::exit(*status);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    const QStringList args = QCoreApplication::arguments();
    bool portRead = false;
    bool offsetRead = false;
    const quint16 port = args.size() == 5 ? args[2].toUShort(&portRead) : 0;
    const int offset = args.size() == 5 ? args[4].toInt(&offsetRead) : 0;
    if (!portRead || !offsetRead) {
        std::fprintf(stderr, "usage: handoff_kill_child <data folder> <bridge port> <token> <clock offset>\n");
        return 2;
    }
    // The system's opener would start a browser: the test is the browser.
    setUrlOpener([](const QUrl& address) {
        say(QStringLiteral("opened ") + address.toString());
        return true;
    });
    int status = 4;
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, [&] { task.emplace(run(args[1], port, args[3], offset, &status)); });
    app.exec();
    return status;
}
