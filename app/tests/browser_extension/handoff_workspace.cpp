/*
 * Runs the application's services over a temporary folder while their pages go to a browser shared
 * by the tests. SetUp() wraps the posts store, starts the bridge and takes over the system's
 * opener; from then on reports, opened addresses and stored versions collect in lists the tests
 * read. lastStored() and changesTo() work from that list of versions, not from the store. pair()
 * needs the listening bridge, so it comes after SetUp().
 */
#include "handoff_workspace.h"

#include "platform/app_storage.h"
#include "platform/io_browser_bridge.h"
#include "platform/url_opener.h"
#include "storage/account_repository.h"

namespace pelmora::testing {

QCoro::Task<PostPtr> KeptPosts::update(QString id, PostUpdate change)
{
    // Both pointers are copied into the coroutine's frame, so they stay valid if this object is
    // destroyed while the write is suspended. The version is logged after the inner store has
    // finished, and a null result adds nothing.
    const auto inner = m_inner;
    const auto stored = m_stored;
    auto updating = inner->update(std::move(id), std::move(change));
    PostPtr post = co_await std::move(updating);
    if (post)
        stored->append(post);
    co_return post;
}

QCoro::Task<QList<PostChange>> KeptPosts::changeMany(PostBatch decide)
{
    const auto inner = m_inner;
    const auto stored = m_stored;
    auto changing = inner->changeMany(std::move(decide));
    const QList<PostChange> changes = co_await std::move(changing);
    for (const PostChange& change : changes) {
        if (change.post)
            stored->append(change.post);
    }
    co_return changes;
}

void HandoffWorkspace::SetUp()
{
    Browser& browser = Browser::instance();
    ASSERT_TRUE(browser.started()) << browser.failure().toStdString();
    ASSERT_TRUE(browser.home()) << "the driver did not come back to its page";
    // The browser outlives a single test, so posts left from an earlier one would upset the
    // counts; they are dropped once it is back on the driver page.
    browser.forgetPosts();
    ASSERT_TRUE(folder.isValid());
    AppServices::Options options;
    options.storage = waitForTask(openAppStorage(folder.path()));
    options.keychain = keychain;
    options.notifications = notifications;
    options.clock = time.clock();
    // Port 0 lets the system choose a free port; pair() asks the bridge for the real one.
    options.browserBridgePorts = QList<quint16> { 0 };
    options.wrapPosts = [this](std::shared_ptr<PostRepository> inner) -> std::shared_ptr<PostRepository> {
        return std::make_shared<KeptPosts>(std::move(inner), stored);
    };
    services = waitForTask(AppServices::create(false, options));
    AppSettings settings = services->settings();
    settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
    settings.browserExtension = true;
    waitForTask(services->saveSettings(settings));
    waitForTask(services->startBrowserBridge());
    const auto bridge = services->browserBridge();
    ASSERT_EQ(bridge->state(), BrowserBridgeState::listening);
    // The pages open through the system's opener, never in a browser program this machine lists.
    bridge->setInstalledBrowsers([] { return QList<InstalledBrowser> {}; });
    QObject::connect(
        bridge.get(), &IoBrowserBridge::reported, [this](const BrowserFillResult& result) { reports.append(result); });
    setUrlOpener([this](const QUrl& address) {
        opened.append(address);
        Browser::instance().open(address);
        return true;
    });

    threads.id = QStringLiteral("threads-1");
    threads.platformId = QStringLiteral("threads");
    threads.tier = PlatformTier::handoff;
    threads.displayName = QStringLiteral("My Threads");
    threads.createdAt = DateTime::utc(2026, 1, 1);
    waitForTask(services->accounts()->upsert(threads));
}

void HandoffWorkspace::TearDown()
{
    // The opener captures this fixture, so it is removed first. services is null when SetUp()
    // stopped early, as TearDown() runs even then.
    setUrlOpener({});
    if (services)
        services->dispose();
    for (int round = 0; round < 5; ++round) {
        time.flush();
        settle();
    }
    drainEvents();
    finishStorageWork();
}

void HandoffWorkspace::allowAutomaticPosting(bool allowed)
{
    // Starts from the current settings, so browserExtension stays on from SetUp().
    AppSettings settings = services->settings();
    settings.automaticHandoffPosting = allowed;
    settings.browserOpenInFirst = false;
    settings.browserQuickPost = false;
    waitForTask(services->saveSettings(settings));
}

void HandoffWorkspace::pair()
{
    const auto bridge = services->browserBridge();
    ASSERT_TRUE(pairTheExtension(bridge->startPairing(), bridge->port(), [this] {
        return services->extensionFillsHandoffs();
    })) << "the extension did not pair";
}

PostPtr HandoffWorkspace::lastStored(const QString& id) const
{
    for (auto it = stored->crbegin(); it != stored->crend(); ++it) {
        if ((*it)->id == id)
            return *it;
    }
    return nullptr;
}

int HandoffWorkspace::changesTo(const QString& postId, TargetStatus status) const
{
    int changes = 0;
    std::optional<TargetStatus> before;
    for (const PostPtr& post : std::as_const(*stored)) {
        if (post->id != postId)
            continue;
        for (const PostTarget& target : post->targets) {
            if (target.accountId != threads.id)
                continue;
            // Counts entries into the status, not versions that hold it: awaitingHandoff,
            // handedOff, handedOff gives 1, and going back to awaitingHandoff and then handedOff
            // makes it 2. An empty before differs from every status, so a post first stored in the
            // status counts too.
            if (target.status == status && before != status)
                ++changes;
            before = target.status;
        }
    }
    return changes;
}

} // namespace pelmora::testing
