/*
 * Stands in for a real network adapter in the demo: questions about the network go to the wrapped
 * adapter, while connecting and publishing are played out with timed waits and made-up ids.
 * demoRegistry wraps the adapters of a real registry this way, so the rest of the program can use
 * them through the same interface. Validation runs the real checks and then drops complaints about
 * the account's set-up. The waits go through the caller's context together with the delay given at
 * construction. One connect counter is shared by the demo adapters of the whole process.
 */
#include "state/demo_adapter.h"

#include "model/post_placement.h"

#include <algorithm>
#include <atomic>

namespace pelmora {

namespace {

constexpr std::chrono::milliseconds demoConnectWait { 700 };
// With four steps, one media file takes about 380 ms to "upload", whatever its size.
constexpr std::chrono::milliseconds demoUploadStepWait { 95 };
constexpr int demoUploadSteps = 4;
constexpr std::chrono::milliseconds demoCancelWait { 300 };
constexpr qsizetype demoDisplayNameLimit = 28;

// Shared across networks, so demo numbers run on from one network to the next and start again with
// the process. It is atomic so that two connects cannot get the same number.
std::atomic<int> demoConnects { 0 };

/// The first filled-in form value that reads as a name: not an address, not a switch's "true" or
/// "false". The plan choice is not a name.
std::optional<QString> demoNameFromInput(const ConnectInput& input)
{
    for (auto it = input.cbegin(); it != input.cend(); ++it) {
        if (it.key() == QStringLiteral("subscriptionTier"))
            continue;
        const QString value = it.value().trimmed();
        // The prefix test is case-sensitive and drops whatever starts with "http", not just full
        // addresses.
        if (value.isEmpty() || value.startsWith(QStringLiteral("http")) || value == QStringLiteral("true")
            || value == QStringLiteral("false"))
            continue;
        return value;
    }
    return std::nullopt;
}

/// The first `limit` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString cutDemoName(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    // Looks at the last unit that would be kept. With a limit of 28, an emoji whose two halves are
    // units 28 and 29 is left out whole, and the name ends after 27 units.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

bool demoDropsIssue(const ValidationIssue& issue)
{
    // A demo account has no secrets and a config holding just a demo flag, so complaints about the
    // account, reconnecting or configuration would otherwise block demo posts.
    return issue.field == QStringLiteral("account")
        || issue.message.contains(QStringLiteral("reconnect"), Qt::CaseInsensitive)
        || issue.code.contains(QStringLiteral("config"));
}

} // namespace

// The wrapped adapter must not be null, as the forwarding methods use it without a check.
DemoAdapter::DemoAdapter(std::shared_ptr<PlatformAdapter> real, Delay delay)
    : m_real(std::move(real))
    , m_delay(std::move(delay))
{ }

int DemoAdapter::connectCount()
{
    return demoConnects.load();
}

std::uint32_t DemoAdapter::textHash(const QString& text)
{
    // This is the 32-bit FNV-1a hash. It gives the same value in every run, and the unsigned
    // multiplication is meant to wrap around.
    std::uint32_t hash = 2166136261u;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // Without the cast, a byte above 127 could be a negative char and its sign extension would
        // flip the upper bits of the hash too.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::chrono::milliseconds DemoAdapter::creationWait(const QString& networkId)
{
    // The remainder runs from 0 to 6, so waits range from 500 to 1220 ms; a remainder of 3 gives
    // 860 ms. A network gets the same wait each time.
    return std::chrono::milliseconds(500 + 120 * static_cast<int>(textHash(networkId) % 7u));
}

// ---- forwarded ----

const PlatformDescriptor& DemoAdapter::descriptor() const
{
    // The forwarding methods add nothing of their own, so limits, options and plans in the demo
    // are those of the real network.
    return m_real->descriptor();
}

PlatformDescriptor DemoAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    return m_real->descriptorForAccount(account);
}

PhotoFit DemoAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    return m_real->photoFit(account, variant);
}

QList<PostOption> DemoAdapter::postOptionsFor(const ConnectedAccount& account) const
{
    return m_real->postOptionsFor(account);
}

bool DemoAdapter::supportsStories(const ConnectedAccount& account) const
{
    return m_real->supportsStories(account);
}

QList<ConnectSpec> DemoAdapter::connectSpecs() const
{
    return m_real->connectSpecs();
}

std::optional<HandoffPlan> DemoAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const
{
    return m_real->buildHandoff(variant, account);
}

SignInPolicy DemoAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return m_real->signInPolicyFor(account);
}

std::optional<SubscriptionPlans> DemoAdapter::subscriptionPlansFor(PlatformTier tier) const
{
    return m_real->subscriptionPlansFor(tier);
}

std::optional<QString> DemoAdapter::legacySubscriptionTierId(const ConnectedAccount& account) const
{
    return m_real->legacySubscriptionTierId(account);
}

ConnectedAccount DemoAdapter::withSubscriptionTier(const ConnectedAccount& account, const QString& tierId,
    const std::optional<DateTime>& at, SubscriptionSource source) const
{
    return m_real->withSubscriptionTier(account, tierId, at, source);
}

// ---- the demo's own ----

QCoro::Task<ConnectResult> DemoAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const Delay delay = m_delay;
    co_await context.wait(demoConnectWait, delay);
    // Counting after the wait means that a connect which fails during it uses up no number. The
    // adapter and the context must both stay alive until the task ends, since they are used after
    // the suspension.
    const int n = ++demoConnects;
    const QString number = QString::number(n);
    const DateTime now = context.clock()();

    ConnectedAccount account;
    account.id = QStringLiteral("demo-") + id() + u'-' + QString::number(now.microsecondsSinceEpoch());
    account.platformId = id();
    account.tier = tier;
    account.displayName
        = cutDemoName(demoNameFromInput(input).value_or(QStringLiteral("Demo user ") + number), demoDisplayNameLimit);
    account.createdAt = now;
    account.handle = QStringLiteral("@demo") + number;
    account.config = Json { { "demo", true } };
    account.enabled = true;
    // The secret map is empty because the demo has no keys to store; the plan chosen in the form
    // is still applied to the account.
    co_return withChosenSubscription(tier, input, ConnectResult { std::move(account), SecretMap() });
}

ValidationIssues DemoAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues kept;
    const ValidationIssues issues = m_real->validate(variant, account);
    for (const ValidationIssue& issue : issues) {
        // The issues that stay keep their order and content.
        if (!demoDropsIssue(issue))
            kept.append(issue);
    }
    return kept;
}

QCoro::Task<PublishResult> DemoAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap, AdapterContext& context)
{
    const Delay delay = m_delay;
    const qsizetype count = variant.media.size();
    for (qsizetype k = 0; k < count; ++k) {
        const MediaAttachment item = variant.media.at(k);
        const QString label
            = QStringLiteral("Uploading ") + QString::number(k + 1) + QStringLiteral(" of ") + QString::number(count);
        context.uploading(item, label);
        // An unknown or zero size counts as one byte, so the total reported is never zero.
        const qint64 total = std::max<qint64>(item.sizeBytes, 1);
        for (int step = 1; step <= demoUploadSteps; ++step) {
            co_await context.wait(demoUploadStepWait, delay);
            // Multiplying before dividing makes the last step land exactly on the total: 1000
            // bytes are reported as 250, 500, 750 and 1000.
            context.confirmedBytes(total * step / demoUploadSteps, total);
        }
    }

    const qsizetype parts = variant.threadParts.size();
    QString label;
    // A schedule takes precedence over the thread label, and a single thread part counts as an
    // ordinary post.
    if (variant.scheduledAt)
        label = QStringLiteral("Handing the schedule to ") + descriptor().name;
    else if (parts >= 2)
        label = QStringLiteral("Posting ") + QString::number(parts) + QStringLiteral("-part thread");
    else
        label = QStringLiteral("Posting");

    const std::chrono::milliseconds wait = creationWait(id());
    AdapterContext* ctx = &context;
    // The captures live in the lambda object rather than in the coroutine it starts, so the lambda
    // is a named local that outlasts the await below.
    auto call = [ctx, wait, delay]() -> QCoro::Task<void> { co_await ctx->wait(wait, delay); };
    const CreateOptions options;
    co_await context.creating(label, call, options);

    const DateTime now = context.clock()();
    const QString remoteId = QStringLiteral("demo") + QString::number(now.millisecondsSinceEpoch());
    const QString home = descriptor().homepage;
    // A scheduled post returns here, without thread or story ids.
    if (variant.scheduledAt) {
        PublishResult::ScheduledDetails details;
        details.remoteUrl = home;
        co_return PublishResult::scheduled(remoteId, *variant.scheduledAt, details);
    }

    PublishResult::OkDetails details;
    details.remoteUrl = home;
    if (parts >= 2) {
        // Three parts give the remote id with "-0", "-1" and "-2" appended.
        for (qsizetype j = 0; j < parts; ++j)
            details.threadRemoteIds.append(remoteId + u'-' + QString::number(j));
    }
    const PostPlacement placement = placementOf(variant);
    if (supportsStories(account) && includesStory(placement)) {
        // The story alone is the main post itself: its first frame carries the remote id.
        const qsizetype stories = storyFrames(variant).size() - (placement == PostPlacement::story ? 1 : 0);
        for (qsizetype j = 0; j < stories; ++j)
            details.additionalRemoteIds.append(remoteId + QStringLiteral("-story-") + QString::number(j));
    }
    co_return PublishResult::ok(now, remoteId, details);
}

QCoro::Task<void> DemoAdapter::cancelScheduled(
    PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Networks that do not hold schedules get the base class's behaviour; for the others, taking a
    // post back is just a short wait.
    if (!descriptor().holdsSchedules) {
        co_await PlatformAdapter::cancelScheduled(std::move(held), std::move(account), std::move(secrets), context);
        co_return;
    }
    const Delay delay = m_delay;
    co_await context.wait(demoCancelWait, delay);
}

// ---- registry ----

std::shared_ptr<AdapterRegistry> demoRegistry(const AdapterRegistry& real, Delay delay)
{
    auto registry = std::make_shared<AdapterRegistry>();
    const QList<std::shared_ptr<PlatformAdapter>> adapters = real.all();
    // Each wrapper shares ownership of its real adapter, so the adapters stay alive even if the
    // real registry goes first.
    for (const auto& adapter : adapters)
        registry->register_(std::make_shared<DemoAdapter>(adapter, delay));
    return registry;
}

} // namespace pelmora
