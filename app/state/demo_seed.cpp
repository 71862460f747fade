#include "state/demo_seed.h"

#include "auth/sign_in_policies.h"
#include "util/exceptions.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

namespace pelmora {

namespace {

// ---- photos ----

constexpr int demoPhotoWidth = 960;
constexpr int demoPhotoHeight = 720;
constexpr int demoPhotoBandTop = 590;
constexpr int demoPhotoQuality = 82;

struct DemoRgb {
    int r, g, b;
};

struct DemoPhotoRow {
    DemoRgb top;
    DemoRgb bottom;
    DemoRgb accent;
    const char16_t* altText;
};

const std::array<DemoPhotoRow, demoPhotoCount> demoPhotoRows = { {
    { { 247, 178, 103 }, { 217, 93, 57 }, { 59, 47, 47 },
        u"A workbench at golden hour with tools hanging on a pegboard" },
    { { 142, 197, 252 }, { 224, 195, 252 }, { 45, 58, 92 }, u"A split keyboard on a desk under soft blue light" },
    { { 168, 230, 207 }, { 46, 139, 87 }, { 30, 43, 36 }, u"Plants on a sunny windowsill next to a soldering iron" },
} };

const DemoPhotoRow& demoPhotoRow(int index)
{
    if (index < 0 || index >= demoPhotoCount)
        throw std::out_of_range("There is no demo photo of that index");
    return demoPhotoRows[static_cast<std::size_t>(index)];
}

int demoChannelAt(int top, int bottom, int y)
{
    return static_cast<int>(std::lround(top + (bottom - top) * static_cast<double>(y) / demoPhotoHeight));
}

// ---- accounts ----

struct DemoAccountRow {
    const char16_t* network;
    PlatformTier tier;
    const char16_t* displayName;
    const char16_t* handle;
};

// One maker across the networks: on Reddit the name is the user and the handle a community, on LinkedIn the
// handle is a headline.
const std::array<DemoAccountRow, 11> demoAccountRows = { {
    { u"mastodon", PlatformTier::openApi, u"Rowan Ashby", u"@rowanmakes@fosstodon.org" },
    { u"bluesky", PlatformTier::openApi, u"Rowan Ashby", u"@rowanmakes.bsky.social" },
    { u"x", PlatformTier::byokApi, u"Rowan Ashby", u"@rowanmakes" },
    { u"threads", PlatformTier::byokApi, u"Rowan Ashby", u"@rowan.makes" },
    { u"instagram", PlatformTier::handoff, u"Rowan Ashby", u"@rowan.makes" },
    { u"linkedin", PlatformTier::byokApi, u"Rowan Ashby", u"Firmware engineer and weekend woodworker" },
    { u"reddit", PlatformTier::openApi, u"rowanmakes", u"r/MechanicalKeyboards" },
    { u"telegram", PlatformTier::openApi, u"Rowan's Workshop", u"@rowansworkshop" },
    { u"tiktok", PlatformTier::handoff, u"Rowan Makes", u"@rowanmakes" },
    { u"youtube_posts", PlatformTier::handoff, u"Rowan Makes", u"@RowanMakes" },
    { u"nostr", PlatformTier::openApi, u"Rowan Ashby", u"rowan@rowanmakes.dev" },
} };

QString demoAccountId(const QString& network)
{
    return QStringLiteral("demo-") + network;
}

DateTime::Micros demoDays(int n)
{
    return std::chrono::hours(24 * n);
}

/// The local moment `days` calendar days after `now`'s date, at the given time of day.
DateTime demoLocalDayAt(const DateTime& now, int days, int hour, int minute)
{
    const DateTime::Fields f = now.toLocal().fields();
    return DateTime::local(f.year, f.month, f.day + days, hour, minute);
}

// ---- posts ----

enum class DemoOutcome { published, failed, held, none };

struct DemoTargetRow {
    const char16_t* network;
    TargetStatus status;
    DemoOutcome outcome;
};

/// What one seed has made so far, for building the posts.
struct DemoSeedState {
    DateTime now;
    std::shared_ptr<const AdapterRegistry> registry;
    QSet<QString> accountNetworks;
    QList<MediaAttachment> photos;
};

PublishResult demoResult(const DemoSeedState& seed, const QString& network, DemoOutcome outcome,
    const std::optional<DateTime>& scheduledAt, const DateTime& postedAt)
{
    const QString home = seed.registry->descriptor(network)->homepage;
    switch (outcome) {
    case DemoOutcome::published: {
        PublishResult::OkDetails details;
        details.remoteUrl = home;
        return PublishResult::ok(postedAt, QStringLiteral("demo-") + network, details);
    }
    case DemoOutcome::failed:
        return PublishResult::failure(
            PublishError::of(PublishErrorKind::quota, QStringLiteral("Monthly post cap reached (500/500)"), true));
    case DemoOutcome::held: {
        PublishResult::ScheduledDetails details;
        details.remoteUrl = home;
        return PublishResult::scheduled(QStringLiteral("demo-held-1"), scheduledAt.value_or(seed.now), details);
    }
    case DemoOutcome::none:
        break;
    }
    return {};
}

/// The sample results of a post went out when the post was last changed.
QList<PostTarget> demoTargets(const DemoSeedState& seed, std::initializer_list<DemoTargetRow> rows,
    const std::optional<DateTime>& scheduledAt, const DateTime& postedAt)
{
    QList<PostTarget> targets;
    for (const DemoTargetRow& row : rows) {
        const QString network = QString::fromUtf16(row.network);
        if (!seed.accountNetworks.contains(network))
            continue;
        PostTarget target;
        target.accountId = demoAccountId(network);
        target.status = row.status;
        if (row.outcome != DemoOutcome::none)
            target.result = demoResult(seed, network, row.outcome, scheduledAt, postedAt);
        targets.append(target);
    }
    return targets;
}

Post demoPost(const QString& id, const QString& text, const DateTime& created, const DateTime& updated)
{
    Post post;
    post.id = id;
    post.text = text;
    post.createdAt = created;
    post.updatedAt = updated;
    return post;
}

QList<PostPtr> demoPosts(const DemoSeedState& seed)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    using S = TargetStatus;
    using O = DemoOutcome;
    const DateTime& now = seed.now;
    QList<PostPtr> posts;

    Post first = demoPost(QStringLiteral("demo-post-1"),
        QStringLiteral("Shipped v2 of my mechanical keyboard firmware today. Per-key RGB is finally smooth at "
                       "1 kHz, and the whole thing is open source.\n\nChangelog and build guide in the repo."),
        now - hours(51), now - hours(51));
    first.link = QStringLiteral("https://rowanmakes.dev/blog/keyboard-firmware-v2");
    first.targets = demoTargets(seed,
        { { u"mastodon", S::published, O::published }, { u"bluesky", S::published, O::published },
            { u"x", S::published, O::published }, { u"linkedin", S::published, O::published },
            { u"reddit", S::published, O::published }, { u"nostr", S::published, O::published } },
        std::nullopt, first.updatedAt);
    first.status = PostStatus::published;
    first.tags = { QStringLiteral("opensource"), QStringLiteral("keyboards") };
    posts.append(std::make_shared<const Post>(std::move(first)));

    Post second = demoPost(QStringLiteral("demo-post-2"),
        QStringLiteral("Workshop tour: the new bench, the old lathe, and way too many clamps."), now - hours(20),
        now - hours(19));
    second.media = { seed.photos.at(0), seed.photos.at(1) };
    second.targets = demoTargets(seed,
        { { u"mastodon", S::published, O::published }, { u"bluesky", S::published, O::published },
            { u"threads", S::published, O::published }, { u"instagram", S::awaitingHandoff, O::none },
            { u"tiktok", S::awaitingHandoff, O::none }, { u"x", S::failed, O::failed } },
        std::nullopt, second.updatedAt);
    // Without the networks that wait for the person, every sample result is live.
    const bool everyTargetLive = std::all_of(second.targets.cbegin(), second.targets.cend(),
        [](const PostTarget& t) { return t.status == TargetStatus::published; });
    second.status = everyTargetLive ? PostStatus::published : PostStatus::partial;
    posts.append(std::make_shared<const Post>(std::move(second)));

    Post third = demoPost(QStringLiteral("demo-post-3"),
        QStringLiteral("Live stream tomorrow at 18:00: building a split keyboard from scratch, start to "
                       "finish. Bring questions!"),
        now - hours(2), now - hours(2));
    third.media = { seed.photos.at(1) };
    third.scheduledAt = demoLocalDayAt(now, 1, 9, 30);
    third.targets = demoTargets(seed,
        { { u"mastodon", S::heldByPlatform, O::held }, { u"bluesky", S::pending, O::none },
            { u"x", S::pending, O::none }, { u"threads", S::pending, O::none }, { u"telegram", S::pending, O::none },
            { u"instagram", S::pending, O::none } },
        third.scheduledAt, third.updatedAt);
    third.status = PostStatus::scheduled;
    third.tags = { QStringLiteral("live"), QStringLiteral("diy") };
    posts.append(std::make_shared<const Post>(std::move(third)));

    Post fourth = demoPost(QStringLiteral("demo-post-4"),
        QStringLiteral("Weekly roundup #42: three community builds, one cursed PCB, and a soldering tip that "
                       "changed my life."),
        now - hours(1), now - hours(1));
    fourth.scheduledAt = demoLocalDayAt(now, 3, 12, 0);
    fourth.targets = demoTargets(seed,
        { { u"mastodon", S::pending, O::none }, { u"bluesky", S::pending, O::none },
            { u"linkedin", S::pending, O::none }, { u"reddit", S::pending, O::none } },
        fourth.scheduledAt, fourth.updatedAt);
    fourth.status = PostStatus::scheduled;
    posts.append(std::make_shared<const Post>(std::move(fourth)));

    Post fifth = demoPost(QStringLiteral("demo-post-5"),
        QStringLiteral("Draft: thinking about switching the whole shop to solar. Anyone done this for a garage "
                       "workshop?"),
        now - minutes(30), now - minutes(30));
    fifth.targets = demoTargets(seed, { { u"mastodon", S::pending, O::none }, { u"bluesky", S::pending, O::none } },
        std::nullopt, fifth.updatedAt);
    fifth.status = PostStatus::draft;
    posts.append(std::make_shared<const Post>(std::move(fifth)));

    return posts;
}

QCoro::Task<void> demoRecordQuota(std::shared_ptr<QuotaRepository> quota, QString accountId, QString ruleId,
    DateTime now, int count, DateTime::Micros step)
{
    for (int j = 0; j < count; ++j) {
        QuotaEvent event;
        event.accountId = accountId;
        event.ruleId = ruleId;
        event.at = now - step * j;
        event.count = 1;
        co_await quota->record(event);
    }
}

} // namespace

QByteArray demoPhoto(int index)
{
    const DemoPhotoRow& row = demoPhotoRow(index);
    QImage image(demoPhotoWidth, demoPhotoHeight, QImage::Format_RGB32);
    for (int y = 0; y < demoPhotoHeight; ++y) {
        const QRgb colour = qRgb(demoChannelAt(row.top.r, row.bottom.r, y), demoChannelAt(row.top.g, row.bottom.g, y),
            demoChannelAt(row.top.b, row.bottom.b, y));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + demoPhotoWidth, colour);
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    std::mt19937 generator(static_cast<std::mt19937::result_type>(index) * 7919u);
    const auto next = [&generator](std::uint32_t n) { return static_cast<int>(generator() % n); };
    for (int circle = 0; circle < 5; ++circle) {
        const int radius = 40 + next(140);
        const int x = next(demoPhotoWidth);
        const int y = 252 + next(432);
        const int alpha = 70 + next(90);
        painter.setBrush(QColor(row.accent.r, row.accent.g, row.accent.b, alpha));
        painter.drawEllipse(QPointF(x, y), radius, radius);
    }
    painter.fillRect(QRect(0, demoPhotoBandTop, demoPhotoWidth, demoPhotoHeight - demoPhotoBandTop),
        QColor(row.accent.r, row.accent.g, row.accent.b, 140));
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", demoPhotoQuality))
        throw PelmoraException(QStringLiteral("Could not encode the demo photo as JPEG."));
    return bytes;
}

const QByteArray& drawnDemoPhoto(int index)
{
    // Drawn once per process: every demo start imports the very same pictures, and a fresh drawing at
    // each start would leave its full-size canvas to the allocator every time.
    static std::array<QByteArray, demoPhotoCount> drawn;
    demoPhotoRow(index); // refuses an index out of range
    QByteArray& bytes = drawn.at(static_cast<std::size_t>(index));
    if (bytes.isEmpty())
        bytes = demoPhoto(index);
    return bytes;
}

QString demoPhotoAltText(int index)
{
    return QString::fromUtf16(demoPhotoRow(index).altText);
}

QCoro::Task<void> seedDemo(std::shared_ptr<AccountRepository> accounts, DemoMediaImport importMedia,
    std::shared_ptr<PostRepository> posts, std::shared_ptr<QuotaRepository> quota,
    std::shared_ptr<const AdapterRegistry> registry, Clock clock)
{
    DemoSeedState seed;
    seed.now = clock().toLocal();
    seed.registry = registry;

    for (int i = 0; i < demoPhotoCount; ++i) {
        const QByteArray bytes = drawnDemoPhoto(i);
        const QString fileName = QStringLiteral("demo-") + QString::number(i) + QStringLiteral(".jpg");
        const std::optional<QString> hint = QStringLiteral("image/jpeg");
        const MediaAttachment imported = co_await importMedia(bytes, fileName, hint);
        MediaAttachmentChanges changes;
        changes.altText = demoPhotoAltText(i);
        seed.photos.append(imported.copyWith(changes));
    }

    int added = 0;
    for (const DemoAccountRow& row : demoAccountRows) {
        const QString network = QString::fromUtf16(row.network);
        const std::optional<PlatformDescriptor> descriptor = registry->descriptor(network);
        if (!descriptor)
            continue;
        ConnectedAccount account;
        account.id = demoAccountId(network);
        account.platformId = network;
        account.tier = descriptor->supportsTier(row.tier) ? row.tier : descriptor->defaultTier;
        account.displayName = QString::fromUtf16(row.displayName);
        account.handle = QString::fromUtf16(row.handle);
        account.createdAt = seed.now - demoDays(30 - added);
        account.config = Json { { "demo", true } };
        // A Reddit account posts to a subreddit: the demo's is the community its handle names.
        if (network == u"reddit")
            account.config["defaultSubreddit"] = toStd(account.handle->mid(2));
        account.enabled = true;
        co_await accounts->upsert(account);
        seed.accountNetworks.insert(network);
        ++added;
    }

    const QList<PostPtr> samples = demoPosts(seed);
    for (const PostPtr& post : samples)
        co_await posts->upsert(post);

    if (seed.accountNetworks.contains(QStringLiteral("x"))) {
        const QString accountId = demoAccountId(QStringLiteral("x"));
        const QString rule = QStringLiteral("x.posts_per_month");
        const DateTime::Micros step = std::chrono::hours(17);
        co_await demoRecordQuota(quota, accountId, rule, seed.now, 37, step);
    }
    if (seed.accountNetworks.contains(QStringLiteral("threads"))) {
        const QString accountId = demoAccountId(QStringLiteral("threads"));
        const QString rule = QStringLiteral("threads.posts_per_day");
        const DateTime::Micros step = std::chrono::minutes(90);
        co_await demoRecordQuota(quota, accountId, rule, seed.now, 12, step);
    }
}

QCoro::Task<void> seedDemoSignIns(std::shared_ptr<AccountRepository> accounts,
    std::shared_ptr<const AdapterRegistry> registry, std::shared_ptr<SignInStatusStore> statuses, Clock clock)
{
    const QList<ConnectedAccount> all = co_await accounts->all();
    for (const ConnectedAccount& account : all) {
        const DateTime now = clock();
        const auto adapter = registry->byId(account.platformId);
        const SignInPolicy policy = adapter ? adapter->signInPolicyFor(account) : SignInPolicies::none();

        SecretMap keys;
        if (policy.hasConnection)
            keys.insert(QStringLiteral("access_token"), QStringLiteral("demo"));
        if (policy.renewal == SignInRenewal::credential)
            keys.insert(QStringLiteral("app_password"), QStringLiteral("demo"));
        if (policy.renewal == SignInRenewal::onUse) {
            keys.insert(QStringLiteral("refresh_token"), QStringLiteral("demo"));
            keys.insert(QStringLiteral("last_renewed_at"), (now - demoDays(3)).toTimestamp());
        }
        if (policy.limit == SignInLimit::date && policy.renewal == SignInRenewal::never)
            keys.insert(QStringLiteral("expires_at"), (now + demoDays(45)).toTimestamp());

        const SignInLifetime lifetime = deriveSignInLifetime(policy, keys, now);
        SignInStatusObserved observed;
        observed.lastConfirmedAt = now - demoDays(2);
        const auto status = std::make_shared<const SignInStatus>(
            SignInStatus::fromLifetime(account.id, lifetime, policy.hasConnection, observed));
        const QString accountId = account.id;
        SignInStatusStore::Update update = [status](const SignInStatusPtr&) { return status; };
        co_await statuses->change(accountId, std::move(update));
    }
}

} // namespace pelmora
