// The application's side of the publish race test, killed at random points:
//   race_app_child sweep|retry <data folder> [<networks file>]
// It starts as the application does (`openWorkspace`: the container over the data folder, its keychain on the
// session bus, the start-up maintenance that settles runs left behind) and hands the container to the
// application state, which wires the scheduler and the post actions as the window does. Then
//   sweep   runs the scheduler's sweep of due posts (`AppScheduler::runDue`) until a sweep changes nothing;
//   retry   does what the person's Retry does on every post that offers it: `PostActions::publishExisting`
//           with the accounts whose targets need a retry; a target whose outcome is unknown on a network
//           that only the person can check (Reddit, Tumblr) is left as it is.
// Prints "ready" once the workspace is open. Exit status 0 when all is done, 1 when a step failed.
// The networks file, a JSON object written by the test ({"youtube": "http://127.0.0.1:<port>", "tiktok": ...,
// "reddit": ..., "tumblr": ..., "deviantart": ..., "flickr": ...,
// "inkbunny": ..., "dribbble": ...}),
// points those networks' fixed hosts at the test's fake servers on this computer: the workspace gets a
// registry of the built-in adapters with those hosts set. Only this test program reads it; the application
// itself always talks to the networks' own hosts.

#include "adapters/builtin_adapters.h"
#include "adapters/deviantart/deviantart_adapter.h"
#include "adapters/dribbble/dribbble_adapter.h"
#include "adapters/flickr/flickr_adapter.h"
#include "adapters/inkbunny/inkbunny_adapter.h"
#include "adapters/reddit/reddit_adapter.h"
#include "adapters/tiktok/tiktok_adapter.h"
#include "adapters/tumblr/tumblr_adapter.h"
#include "adapters/youtube/youtube_adapter.h"
#include "http/local_host.h"
#include "main/startup.h"
#include "platform/app_storage.h"
#include "publish/publish_service.h"
#include "state/actions/post_actions.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/composer/composer_draft.h"
#include "state/post_store.h"
#include "state/scheduler/app_scheduler.h"
#include "storage/account_repository.h"
#include "storage/storage_worker.h"
#include "util/completion.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

using namespace pelmora;

namespace {

/// The post's state as far as a sweep changes it.
QString fingerprint(const QList<PostPtr>& posts)
{
    QStringList parts;
    for (const PostPtr& post : posts) {
        QString line = post->id + u' ' + enumName(post->status);
        for (const PostTarget& target : post->targets)
            line += u' ' + target.accountId + u'=' + enumName(target.status);
        parts << line;
    }
    parts.sort();
    return parts.join(u'\n');
}

QCoro::Task<void> sweepUntilNothingChanges(AppScheduler* scheduler)
{
    QString last;
    // A post in backoff stays due without changing: a few sweeps are enough to see that.
    for (int sweep = 0; sweep < 4; ++sweep) {
        const QList<PostPtr> results = co_await scheduler->runDue();
        const QString now = fingerprint(results);
        std::printf("sweep %d: %d posts\n", sweep + 1, static_cast<int>(results.size()));
        std::fflush(stdout);
        if (results.isEmpty() || now == last)
            co_return;
        last = now;
    }
}

/// The networks whose create cut off in flight only the person can check (no idempotency key, no lookup).
bool checkedByThePerson(const QString& platformId)
{
    return platformId == u"reddit" || platformId == u"tumblr";
}

QCoro::Task<bool> retryEveryFailedTarget(std::shared_ptr<AppServices> services, std::shared_ptr<PostActions> actions)
{
    const auto posts = services->posts();
    co_await posts->reload();
    QList<PostPtr> all = co_await posts->all();
    std::sort(all.begin(), all.end(), [](const PostPtr& a, const PostPtr& b) { return a->id < b->id; });
    bool clean = true;
    for (const PostPtr& post : all) {
        if (post->status == PostStatus::publishing)
            continue;
        QSet<QString> retry;
        for (const PostTarget& target : post->targets) {
            if (!needsRetry(target))
                continue;
            // For a look at a failed race: what the retry starts from.
            std::optional<PublishError> error;
            if (target.result)
                error = target.result->error;
            const std::optional<CreateAttempt> attempt = error ? error->attempt : std::nullopt;
            const QString accountId = target.accountId;
            auto reading = services->accounts()->get(accountId);
            const std::optional<ConnectedAccount> account = co_await std::move(reading);
            // Where the network offers no way to look the cut-off post up, the person checks it before
            // retrying; that check is not played here, so such a target stays as it ended.
            if (target.isOutcomeUnknown() && account && checkedByThePerson(account->platformId)) {
                std::printf("leaving %s on %s to the person: outcome unknown\n", qUtf8Printable(post->id),
                    qUtf8Printable(accountId));
                continue;
            }
            retry.insert(accountId);
            QStringList kept;
            if (account && account->config.is_object()) {
                for (auto it = account->config.begin(); it != account->config.end(); ++it)
                    kept << QString::fromStdString(it.key());
            }
            std::printf("retrying %s on %s: %s, outcome %s, attempt %s; the account keeps %s\n",
                qUtf8Printable(post->id), qUtf8Printable(target.accountId), qUtf8Printable(enumName(target.status)),
                error && error->outcomeUnknown.value_or(false) ? "unknown" : "known",
                attempt ? qUtf8Printable(attempt->key) : "none", qUtf8Printable(kept.join(u' ')));
        }
        if (retry.isEmpty())
            continue;
        PublishExistingOptions options;
        options.accountIds = retry;
        try {
            const Post done = co_await actions->publishExisting(post->id, options);
            std::printf("retried %s: %s\n", qUtf8Printable(post->id), qUtf8Printable(enumName(done.status)));
        } catch (const PublishAlreadyRunningException&) {
            // A sweep of another process took the post up since it was read: the person is told so, and the
            // run that holds it finishes the targets.
            std::printf("retry of %s: another run holds it\n", qUtf8Printable(post->id));
        } catch (...) {
            std::printf("retry of %s failed: %s\n", qUtf8Printable(post->id),
                qUtf8Printable(exceptionMessage(std::current_exception())));
            clean = false;
        }
        std::fflush(stdout);
    }
    co_return clean;
}

/// The built-in adapters, with the networks the file names at the addresses it gives; none when the file
/// cannot be read or names an address off this computer.
std::shared_ptr<AdapterRegistry> registryAt(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const Json hosts = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!hosts.is_object())
        return nullptr;
    std::map<std::string, QUrl> at;
    for (const auto& [name, value] : hosts.items()) {
        if (name != "youtube" && name != "tiktok" && name != "reddit" && name != "tumblr" && name != "deviantart"
            && name != "flickr" && name != "inkbunny" && name != "dribbble")
            return nullptr;
        const QUrl url(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
        // Fake servers of the test only: a file that sends an account's tokens elsewhere is refused.
        if (!url.isValid() || url.scheme() != u"http" || !isLocalHost(url.host()))
            return nullptr;
        at[name] = url;
    }
    const auto hostOf = [&at](const char* name) { return at.count(name) ? std::optional(at[name]) : std::nullopt; };
    QList<std::shared_ptr<PlatformAdapter>> adapters = builtinAdapters();
    for (auto& adapter : adapters) {
        if (auto youtube = std::dynamic_pointer_cast<YouTubeAdapter>(adapter)) {
            if (const auto url = hostOf("youtube"))
                youtube->setHosts(YouTubeSites {
                    .hosts = YouTubeHosts { .api = *url, .oauth = *url, .accounts = *url, .web = *url } });
        } else if (std::dynamic_pointer_cast<TikTokAdapter>(adapter)) {
            if (const auto url = hostOf("tiktok")) {
                // TikTok's status is asked every 5 s; the fake finishes a video as soon as its bytes are in.
                auto tiktok = std::make_shared<TikTokAdapter>(std::chrono::milliseconds(50), 200);
                tiktok->setHosts(TikTokSites { .hosts = TikTokHosts { .api = *url, .web = *url } });
                adapter = tiktok;
            }
        } else if (auto reddit = std::dynamic_pointer_cast<RedditAdapter>(adapter)) {
            if (const auto url = hostOf("reddit"))
                reddit->setHosts(RedditSites { .hosts = RedditHosts { .api = *url, .web = *url } });
        } else if (auto deviantArt = std::dynamic_pointer_cast<DeviantArtAdapter>(adapter)) {
            if (const auto url = hostOf("deviantart")) {
                DeviantArtHosts deviantArtHosts;
                deviantArtHosts.api = *url;
                deviantArtHosts.web = *url;
                deviantArt->setHosts(deviantArtHosts);
            }
        } else if (auto flickr = std::dynamic_pointer_cast<FlickrAdapter>(adapter)) {
            if (const auto url = hostOf("flickr")) {
                FlickrHosts flickrHosts;
                flickrHosts.api = *url;
                flickrHosts.web = *url;
                flickrHosts.rest = *url;
                flickr->setHosts(flickrHosts);
            }
        } else if (auto inkbunny = std::dynamic_pointer_cast<InkbunnyAdapter>(adapter)) {
            if (const auto url = hostOf("inkbunny")) {
                InkbunnyHosts inkbunnyHosts;
                inkbunnyHosts.api = *url;
                inkbunnyHosts.web = *url;
                inkbunny->setHosts(inkbunnyHosts);
            }
        } else if (auto dribbble = std::dynamic_pointer_cast<DribbbleAdapter>(adapter)) {
            if (const auto url = hostOf("dribbble")) {
                DribbbleHosts dribbbleHosts;
                dribbbleHosts.api = *url;
                dribbbleHosts.web = *url;
                dribbble->setHosts(dribbbleHosts);
            }
        } else if (auto tumblr = std::dynamic_pointer_cast<TumblrAdapter>(adapter)) {
            if (const auto url = hostOf("tumblr")) {
                TumblrHosts tumblrHosts;
                tumblrHosts.api = *url;
                tumblrHosts.web = *url;
                tumblr->setHosts(TumblrSites { .hosts = tumblrHosts });
            }
        }
    }
    return std::make_shared<AdapterRegistry>(adapters);
}

// Not a coroutine: GCC 12 destroys a default argument's temporary twice inside a coroutine's co_await.
QCoro::Task<std::shared_ptr<AppStorage>> openStorage(const QString& folder)
{
    return openAppStorage(folder);
}

QCoro::Task<void> nextTurn(std::chrono::milliseconds after = std::chrono::milliseconds(0))
{
    auto turn = std::make_shared<Completion>();
    QTimer::singleShot(after, [turn] { turn->complete(); });
    co_await turn->wait();
}

bool storageAtWork()
{
    return storageThreadPool()->activeThreadCount() > 0 || storageReleasePool()->activeThreadCount() > 0;
}

QCoro::Task<void> run(QString mode, QString folder, std::shared_ptr<AdapterRegistry> registry, int* status)
{
    std::shared_ptr<AppServices> services;
    try {
        const auto storage = co_await openStorage(folder);
        WorkspaceOptions options;
        options.lastExitReason = [] { return std::optional<int>(); };
        options.services.registry = std::move(registry);
        services = co_await openWorkspace(storage, options);
        AppState::instance()->setServices(services);
        std::printf("ready\n");
        std::fflush(stdout);
        if (mode == u"sweep") {
            co_await sweepUntilNothingChanges(AppState::instance()->scheduler());
            *status = 0;
        } else {
            const bool clean = co_await retryEveryFailedTarget(services, AppState::instance()->postActions());
            *status = clean ? 0 : 1;
        }
    } catch (...) {
        std::fprintf(stderr, "%s failed: %s\n", qUtf8Printable(mode),
            qUtf8Printable(exceptionMessage(std::current_exception())));
        *status = 1;
    }
    // As `--publish-due` does: what the workspace started beside the runs (the start-up step that runs
    // alongside, the runs' sign-in notes) ends first, or it would stay suspended in the ended process.
    if (services)
        co_await services->backgroundWorkEnded();
    // The draft keeper's writes too (the blank composer it wrote when the accounts came, maybe still
    // retrying on a full disk), and the read it began with.
    if (auto* keeper = AppState::instance()->draftKeeper())
        co_await keeper->close();
    AppState::instance()->setServices(nullptr);
    if (services)
        services->dispose();
    // The dropped state goes on the loop (deleteLater), and must go before the process's statics do. A
    // read still on a storage thread (the sign-in statuses a last change asked for, on a busy machine)
    // resumes its coroutine on this loop: the loop turns until the storage threads are idle, then the
    // turns that deliver what they finished, again while those started more (for at most a minute).
    for (int wait = 0; wait < 6000;) {
        for (; wait < 6000 && storageAtWork(); ++wait)
            co_await nextTurn(std::chrono::milliseconds(10));
        for (int turn = 0; turn < 8; ++turn)
            co_await nextTurn();
        if (!storageAtWork())
            break;
    }
    QCoreApplication::exit(*status);
}

} // namespace

int main(int argc, char** argv)
{
    // The application's own kind of process, without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pelmora"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || args.size() > 4 || (args[1] != u"sweep" && args[1] != u"retry")) {
        std::fprintf(stderr, "usage: race_app_child sweep|retry <data folder> [<networks file>]\n");
        return 2;
    }
    std::shared_ptr<AdapterRegistry> registry;
    if (args.size() == 4) {
        registry = registryAt(args[3]);
        if (!registry) {
            std::fprintf(stderr, "race_app_child: %s names no networks on this computer\n", qUtf8Printable(args[3]));
            return 2;
        }
    }
    int status = 4;
    // The task is kept until the loop ends: the coroutine frames live in it.
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, [&] { task.emplace(run(args[1], args[2], registry, &status)); });
    app.exec();
    return status;
}
