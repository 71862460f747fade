#include "adapters/nostr/nostr_adapter.h"

#include "adapters/nostr/nostr_family.h"
#include "adapters/nostr/nostr_relay_list.h"
#include "auth/sign_in_policies.h"
#include "text/rules_validator.h"
#include "text/url_detector.h"
#include "util/date_time.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace pelmora {

namespace {

constexpr int kNoteKind = 1;
constexpr qsizetype kLargeEventBytes = 61440;

QString joinedTexts(const QList<RelayAck>& acks)
{
    QStringList texts;
    for (const RelayAck& ack : acks)
        texts.append(ack.text());
    return texts.join(QStringLiteral("; "));
}

QString noteString(const QString& id)
{
    return Nip19::encode(QStringLiteral("note"), id);
}

/// Whole seconds since the epoch, rounded down also before 1970.
std::int64_t secondsOf(const DateTime& at)
{
    const std::int64_t micros = at.microsecondsSinceEpoch();
    return micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
}

} // namespace

// ---- configuration ----

const QStringList& NostrConfig::defaultRelays()
{
    static const QStringList relays = { QStringLiteral("wss://relay.damus.io"), QStringLiteral("wss://nos.lol"),
        QStringLiteral("wss://relay.nostr.band"), QStringLiteral("wss://relay.primal.net"),
        QStringLiteral("wss://relay.snort.social") };
    return relays;
}
QString NostrConfig::relayListRelay()
{
    return QStringLiteral("wss://purplepag.es");
}
QString NostrConfig::noteViewer()
{
    return QStringLiteral("https://njump.me/");
}
QString NostrConfig::homepage()
{
    return QStringLiteral("https://nostr.com");
}
QString NostrConfig::primalHome()
{
    return QStringLiteral("https://primal.net/home");
}
QString NostrConfig::amethystPackage()
{
    return QStringLiteral("com.vitorpamplona.amethyst");
}

NostrAdapter::NostrAdapter(NostrAdapterOptions options)
    : m_options(std::move(options))
{ }

std::int64_t NostrAdapter::nowSecs() const
{
    if (m_options.nowSecs)
        return m_options.nowSecs();
    return QDateTime::currentMSecsSinceEpoch() / 1000;
}

RetrySafety NostrAdapter::retrySafety() const
{
    return RetrySafety::repeatsAttempt;
}

QStringList NostrAdapter::defaults() const
{
    return m_options.defaultRelays.value_or(NostrConfig::defaultRelays());
}

// ---- description and forms ----

const PlatformDescriptor& NostrAdapter::descriptor() const
{
    static const PlatformDescriptor descriptor = nostrFamily().descriptor;
    return descriptor;
}

QList<ConnectSpec> NostrAdapter::connectSpecs() const
{
    return nostrFamily().connectForms;
}

// ---- relays, servers, keys ----

QStringList NostrAdapter::parseRelays(const QString& text) const
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList out;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString entry = piece.trimmed();
        if (entry.isEmpty())
            continue;
        const std::optional<QString> address = normaliseRelayUrl(entry);
        if (!address)
            throw ConnectException(QLatin1Char('"') + entry
                    + QStringLiteral(
                        "\" is not a relay address. Relay addresses start with wss:// (ws:// only for a relay on this "
                        "computer)"),
                QStringLiteral("relays"));
        if (!out.contains(*address))
            out.append(*address);
    }
    return out.isEmpty() ? defaults() : out;
}

bool NostrAdapter::isDefaultList(const QStringList& relays) const
{
    const QStringList d = defaults();
    if (relays.size() != d.size())
        return false;
    return std::all_of(d.begin(), d.end(), [&](const QString& r) { return relays.contains(r); });
}

QStringList NostrAdapter::mergeRelayLists(const QStringList& found, const QStringList& configured)
{
    QStringList out;
    for (const QString& r : found) {
        if (out.size() >= 6)
            break;
        if (!out.contains(r))
            out.append(r);
    }
    for (const QString& r : configured) {
        if (out.size() >= 8)
            break;
        if (!out.contains(r))
            out.append(r);
    }
    return out;
}

QString NostrAdapter::normaliseServer(const std::optional<QString>& input) const
{
    if (!input)
        return kNostrDefaultMediaServer;
    const QString text = input->trimmed();
    if (text.isEmpty())
        return {};
    const QString withScheme = text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ConnectException(QLatin1Char('"') + text + QStringLiteral("\" is not a valid media server address."),
            QStringLiteral("nip96Server"));
    // Every request to it carries a signed authorisation: plain http only for this device's own addresses.
    if (!nip96AddressAllowed(url))
        throw ConnectException(QStringLiteral("The media server must be an https address: plain http is only for this "
                                              "device's own addresses."),
            QStringLiteral("nip96Server"));
    QString out = url.toString(QUrl::FullyEncoded);
    if (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QStringList NostrAdapter::relaysOf(const ConnectedAccount& account)
{
    QStringList out;
    const auto it = account.config.find("relays");
    if (it == account.config.end())
        return out;
    if (it->is_array()) {
        for (const Json& entry : *it)
            if (entry.is_string() && !entry.get<QString>().trimmed().isEmpty())
                out.append(entry.get<QString>().trimmed());
    } else if (it->is_string()) {
        static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
        out = it->get<QString>().split(separators, Qt::SkipEmptyParts);
    }
    return out;
}

QString NostrAdapter::nip96Of(const ConnectedAccount& account)
{
    const auto it = account.config.find("nip96Server");
    if (it != account.config.end() && it->is_string())
        return it->get<QString>().trimmed();
    return kNostrDefaultMediaServer;
}

NostrKeys NostrAdapter::keysFrom(const ConnectedAccount& account, const SecretMap& secrets)
{
    const QString stored = secrets.value(QStringLiteral("privateKey"));
    if (stored.isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth,
            QStringLiteral("The Nostr private key is missing. Reconnect this account."), false));
    std::optional<NostrKeys> keys;
    try {
        keys = NostrKeys::parse(stored);
    } catch (const NostrFormatException& e) {
        throw AdapterException(PublishError::of(PublishErrorKind::auth,
            QStringLiteral("The stored Nostr key is unusable (") + e.message()
                + QStringLiteral("). Reconnect this account."),
            false));
    }
    const auto pubkey = account.config.find("pubkey");
    if (pubkey != account.config.end() && pubkey->is_string() && !pubkey->get<QString>().isEmpty()
        && pubkey->get<QString>() != keys->publicKeyHex())
        throw AdapterException(PublishError::of(PublishErrorKind::auth,
            QStringLiteral("The stored Nostr key does not match this account's public key. "
                           "Reconnect this account."),
            false));
    return *keys;
}

QString NostrAdapter::shortKey(const QString& npub)
{
    return npub.left(12) + QChar(0x2026) + npub.right(6);
}

RelayAuthSigner NostrAdapter::authSigner(const NostrKeys& keys) const
{
    const std::function<std::int64_t()> clock = m_options.nowSecs;
    return [keys, clock](const QString& relay, const QString& challenge) {
        const std::int64_t at = clock ? clock() : QDateTime::currentMSecsSinceEpoch() / 1000;
        return keys.sign(
            QString(), at, 22242, { { QStringLiteral("relay"), relay }, { QStringLiteral("challenge"), challenge } });
    };
}

ProgressShape NostrAdapter::progressShape(const PostVariant& variant) const
{
    return ProgressShape::forVariant(variant, ProgressFamily::waitNoNumber);
}

SignInPolicy NostrAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::nostr(account);
}

// ---- connecting ----

QCoro::Task<ConnectResult> NostrAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const DateTime now = context.clock()();
    if (tier == PlatformTier::handoff) {
        ConnectedAccount account;
        account.id = QStringLiteral("nostr-handoff-") + QString::number(now.microsecondsSinceEpoch());
        account.platformId = QStringLiteral("nostr");
        account.tier = PlatformTier::handoff;
        const QString label = input.value(QStringLiteral("label")).trimmed();
        account.displayName = label.isEmpty() ? QStringLiteral("Nostr (hand-off)") : label;
        account.createdAt = now;
        co_return ConnectResult { account, SecretMap {} };
    }
    std::optional<NostrKeys> keys;
    try {
        keys = NostrKeys::parse(input.value(QStringLiteral("privateKey")));
    } catch (const NostrFormatException& e) {
        throw ConnectException(e.message(), QStringLiteral("privateKey"));
    }
    QStringList relays = parseRelays(input.value(QStringLiteral("relays")));
    const QString server = normaliseServer(input.contains(QStringLiteral("nip96Server"))
            ? std::optional<QString>(input.value(QStringLiteral("nip96Server")))
            : std::nullopt);
    if (isDefaultList(relays)) {
        context.progress(QStringLiteral("Looking up your relay list"));
        QStringList asked = relays;
        asked.append(m_options.relayListRelay.value_or(NostrConfig::relayListRelay()));
        auto fetching = fetchWriteRelays(
            asked, context.log(), keys->publicKeyHex(), authSigner(*keys), m_options.connector, m_options.timerDelay);
        const QStringList found = co_await std::move(fetching);
        relays = mergeRelayLists(found, relays);
        context.log().info(QStringLiteral("Nostr relay list (NIP-65): ")
            + (found.isEmpty() ? QStringLiteral("none found") : QStringLiteral("%1 write relays").arg(found.size())));
    }
    auto probing = probeRelays(relays, *keys, context);
    std::optional<ConnectDoubt> doubt = co_await std::move(probing);
    const QString npub = keys->npub();
    context.log().info(QStringLiteral("Connected Nostr key %1 with %2 relays").arg(shortKey(npub)).arg(relays.size()));
    ConnectedAccount account;
    account.id = QStringLiteral("nostr-") + keys->publicKeyHex();
    account.platformId = QStringLiteral("nostr");
    account.tier = PlatformTier::openApi;
    account.displayName = QStringLiteral("Nostr (") + shortKey(npub) + QLatin1Char(')');
    account.handle = shortKey(npub);
    account.profileUrl = NostrConfig::noteViewer() + npub;
    account.createdAt = now;
    Json relayList = Json::array();
    for (const QString& r : relays)
        relayList.push_back(r);
    account.config = Json { { "pubkey", keys->publicKeyHex() }, { "npub", npub }, { "relays", relayList },
        { "nip96Server", server } };
    co_return ConnectResult { account, SecretMap { { QStringLiteral("privateKey"), keys->privateKeyHex() } },
        std::move(doubt) };
}

QCoro::Task<std::optional<ConnectDoubt>> NostrAdapter::probeRelays(
    QStringList relays, const NostrKeys& keys, AdapterContext& context) const
{
    context.progress(relays.size() == 1 ? QStringLiteral("Checking the relay") : QStringLiteral("Checking the relays"));
    std::shared_ptr<RelayPool> pool = RelayPool::create(
        context.log(), authSigner(keys), m_options.connector, m_options.timings, m_options.timerDelay);
    std::exception_ptr other;
    try {
        auto opening = pool->openAll(relays);
        auto guarded = context.untilCancelled(std::move(opening));
        co_await std::move(guarded);
    } catch (...) {
        other = std::current_exception();
    }
    const bool answered = !pool->live().isEmpty();
    auto closing = pool->close();
    co_await std::move(closing);
    if (other)
        std::rethrow_exception(other);
    if (answered)
        co_return std::nullopt;
    const QString which = relays.size() == 1 ? QStringLiteral("The relay did not answer")
                                             : QStringLiteral("None of the %1 relays answered").arg(relays.size());
    ConnectDoubt doubt;
    doubt.title = QStringLiteral("No relay answered");
    doubt.question = which
        + QStringLiteral(", so notes cannot be sent now. Keep this account anyway? Posting to it fails until one of "
                         "its relays answers.");
    doubt.keepLabel = QStringLiteral("Keep it");
    doubt.declined = which + QStringLiteral(". Check the addresses and your connection, then connect again.");
    doubt.field = QStringLiteral("relays");
    co_return doubt;
}

// ---- validation ----

ValidationIssues NostrAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    static const QList<ValidationRule> rules = nostrFamily().rules;
    return validateWithRules(rules, variant, account, descriptorForAccount(account));
}

void nostrMediaServerPlan(const ValidationScene& scene, ValidationIssues& issues)
{
    if (NostrAdapter::nip96Of(scene.account) == kNostrDefaultMediaServer)
        return;
    for (ValidationIssue& issue : issues) {
        if (issue.code == QLatin1String("media.image_too_large")
            || issue.code == QLatin1String("media.video_too_large")) {
            issue.severity = IssueSeverity::warning;
            issue.message += QStringLiteral(" (") + kNostrDefaultMediaServerName
                + QStringLiteral(" free plan; your server may allow more)");
        }
    }
}

void nostrRelays(const ValidationScene& scene, ValidationIssues& issues)
{
    if (NostrAdapter::relaysOf(scene.account).isEmpty())
        issues.append({ IssueSeverity::error, QStringLiteral("nostr.no_relays"),
            QStringLiteral("This Nostr account has no relays configured"), QStringLiteral("account") });
}

void nostrMediaHost(const ValidationScene& scene, ValidationIssues& issues)
{
    if (!scene.variant.media.isEmpty() && NostrAdapter::nip96Of(scene.account).isEmpty())
        issues.append({ IssueSeverity::warning, QStringLiteral("nostr.media_host"),
            QStringLiteral("No NIP-96 media server is set for this account, so its notes cannot carry media"),
            QStringLiteral("media") });
}

void nostrEventSize(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const QStringList parts = variant.threadParts.size() >= 2 ? variant.threadParts : QStringList { variant.text };
    for (const QString& part : parts) {
        if (part.toUtf8().size() > kLargeEventBytes) {
            issues.append({ IssueSeverity::warning, QStringLiteral("nostr.event_large"),
                QStringLiteral("This note is very long; some relays reject events larger than 64 KB"),
                QStringLiteral("text") });
            break;
        }
    }
}

// ---- notes ----

NostrTags NostrAdapter::buildTags(bool first, const QList<NostrUploadedMedia>& media,
    const std::optional<QString>& parentId, const QString& pubkey, const QString& relayHint,
    const std::optional<QString>& rootId, const QString& text, const PostVariant& variant)
{
    NostrTags tags;
    if (rootId) {
        tags.append({ QStringLiteral("e"), *rootId, relayHint, QStringLiteral("root"), pubkey });
        if (parentId && *parentId != *rootId)
            tags.append({ QStringLiteral("e"), *parentId, relayHint, QStringLiteral("reply"), pubkey });
        tags.append({ QStringLiteral("p"), pubkey });
    }
    static const QRegularExpression hashtag(
        QStringLiteral("(?<![\\p{L}\\p{N}_&/#])#([\\p{L}\\p{N}_]+)"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    QStringList hashtags;
    for (auto it = hashtag.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured(1);
        // "^\d+$" of the pattern means ASCII digits only.
        if (digits.match(word).hasMatch())
            continue;
        const QString lower = word.toLower();
        if (!hashtags.contains(lower))
            hashtags.append(lower);
    }
    if (first) {
        for (const QString& tag : variant.tags) {
            QString t = tag.trimmed();
            if (t.startsWith(QLatin1Char('#')))
                t = t.mid(1);
            t = t.toLower();
            if (!t.isEmpty() && !hashtags.contains(t))
                hashtags.append(t);
        }
    }
    for (const QString& t : hashtags)
        tags.append({ QStringLiteral("t"), t });
    QStringList links;
    for (const UrlMatch& match : UrlDetector::find(text))
        if (match.hasScheme && !links.contains(match.text))
            links.append(match.text);
    if (first && variant.link && !variant.link->trimmed().isEmpty() && !links.contains(variant.link->trimmed()))
        links.append(variant.link->trimmed());
    for (const QString& link : links)
        tags.append({ QStringLiteral("r"), link });
    for (const NostrUploadedMedia& m : media)
        tags.append(m.imeta);
    const QString warning = variant.contentWarning.value_or(QString()).trimmed();
    if (!warning.isEmpty())
        tags.append({ QStringLiteral("content-warning"), warning });
    else if (variant.sensitive)
        tags.append({ QStringLiteral("content-warning") });
    return tags;
}

QString NostrAdapter::contentFor(const QString& text, const QList<NostrUploadedMedia>& media)
{
    if (media.isEmpty())
        return text;
    QStringList urls;
    for (const NostrUploadedMedia& m : media)
        urls.append(m.url);
    const QString joined = urls.join(QLatin1Char('\n'));
    return text.trimmed().isEmpty() ? joined : text + QStringLiteral("\n\n") + joined;
}

PublishError classifyRelayFailures(const QList<RelayAck>& failures)
{
    const QString detail = joinedTexts(failures);
    const bool anyRejected = std::any_of(
        failures.begin(), failures.end(), [](const RelayAck& a) { return a.status == RelayAckStatus::rejected; });
    if (!failures.isEmpty() && !anyRejected) {
        const bool anyTimeout = std::any_of(
            failures.begin(), failures.end(), [](const RelayAck& a) { return a.status == RelayAckStatus::timeout; });
        return PublishError::of(PublishErrorKind::network,
            anyTimeout ? QStringLiteral("No relay confirmed the note, and none of them has it, so nothing was "
                                        "posted. Try again, or add other relays to the account.")
                       : QStringLiteral("Could not reach any Nostr relay."),
            true, detail);
    }
    const auto has = [&](std::initializer_list<const char*> prefixes) {
        return std::any_of(failures.begin(), failures.end(), [&](const RelayAck& a) {
            const QString p = a.prefix();
            return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* x) { return p == QLatin1String(x); });
        });
    };
    if (has({ "rate-limited" }))
        return PublishError::of(PublishErrorKind::quota,
            QStringLiteral("Relays are rate limiting your key; try again in a few minutes."), true, detail);
    if (has({ "invalid" }))
        return PublishError::of(
            PublishErrorKind::validation, QStringLiteral("Relays rejected the note as invalid."), false, detail);
    if (has({ "blocked", "restricted", "auth-required", "mute" }))
        return PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("Your relays do not accept notes from this key (they may be paid, invite-only or "
                           "need sign-in). Add free public relays to the account."),
            false);
    if (has({ "pow" }))
        return PublishError::of(PublishErrorKind::platform,
            QStringLiteral("Your relays require proof-of-work, which PELMORA does not do yet."), false, detail);
    return PublishError::of(PublishErrorKind::platform, QStringLiteral("No relay accepted the note."), false, detail);
}

// ---- publishing ----

QCoro::Task<void> NostrAdapter::connectRelays(
    std::shared_ptr<RelayPool> pool, QStringList relays, AdapterContext& context)
{
    const qsizetype relayCount = relays.size();
    context.progress(relayCount == 1 ? QStringLiteral("Connecting to 1 relay")
                                     : QStringLiteral("Connecting to %1 relays").arg(relayCount));
    auto opening = pool->openAll(relays);
    auto guarded = context.untilCancelled(std::move(opening));
    co_await std::move(guarded);
    if (pool->live().isEmpty())
        throw AdapterException(classifyRelayFailures(pool->openFailures()));
}

namespace {

/// Every event the live relays of the pool hold for the filter, each relay asked once, all at once.
QCoro::Task<QList<NostrEvent>> eventsOnRelays(
    QList<std::shared_ptr<RelaySession>> sessions, Json filter, std::chrono::milliseconds limit)
{
    std::vector<QCoro::Task<RelayQueryResult>> asking;
    for (const std::shared_ptr<RelaySession>& session : sessions)
        asking.push_back(session->query(filter, limit));
    QList<NostrEvent> events;
    for (auto& task : asking) {
        const RelayQueryResult result = co_await std::move(task);
        events.append(result.events);
    }
    co_return events;
}

/// The files of a note as its "imeta" tags name them; none when a tag names no address.
std::optional<QList<NostrUploadedMedia>> filesNamedBy(const NostrEvent& event)
{
    QList<NostrUploadedMedia> files;
    for (const QStringList& tag : event.tags) {
        if (tag.value(0) != QLatin1String("imeta"))
            continue;
        const auto url = std::find_if(
            tag.begin() + 1, tag.end(), [](const QString& entry) { return entry.startsWith(QLatin1String("url ")); });
        if (url == tag.end())
            return std::nullopt;
        files.append(NostrUploadedMedia { url->mid(4), tag });
    }
    return files;
}

} // namespace

QCoro::Task<std::optional<QList<NostrUploadedMedia>>> NostrAdapter::mediaOfSentNote(std::shared_ptr<RelayPool> pool,
    NostrKeys keys, std::int64_t createdAt, QString text, QString relayHint, PostVariant variant,
    AdapterContext& context) const
{
    context.progress(QStringLiteral("Checking whether the relays already have the note"));
    const QString pk = keys.publicKeyHex();
    Json filter = { { "authors", Json::array({ pk }) }, { "kinds", Json::array({ kNoteKind }) }, { "since", createdAt },
        { "until", createdAt } };
    auto asking = eventsOnRelays(pool->live(), std::move(filter), m_options.timings.lookupTimeout);
    auto guarded = context.untilCancelled(std::move(asking));
    const QList<NostrEvent> events = co_await std::move(guarded);
    for (const NostrEvent& event : events) {
        if (event.pubkey != pk || event.kind != kNoteKind || event.createdAt != createdAt)
            continue;
        const std::optional<QList<NostrUploadedMedia>> files = filesNamedBy(event);
        if (!files || files->size() != variant.media.size())
            continue;
        // Only the very note this attempt makes from those files counts, not another note of the same second.
        if (contentFor(text, *files) != event.content
            || buildTags(true, *files, std::nullopt, pk, relayHint, std::nullopt, text, variant) != event.tags
            || !verifyNostrSignature(event))
            continue;
        context.log().info(QStringLiteral("Nostr note %1 is already on a relay; its %2 files are not uploaded again")
                               .arg(noteString(event.id))
                               .arg(files->size()));
        co_return files;
    }
    co_return std::nullopt;
}

/// What one publish carries from note to note.
struct NostrAdapter::NoteRun {
    NostrKeys keys;
    PostVariant variant;
    QStringList parts {};
    std::shared_ptr<RelayPool> pool {};
    /// Whether the run belongs to an attempt, which fixes the events' times and relay hint.
    bool attempted = false;
    std::int64_t base = 0;
    QString relayHint {};
    int relayCount = 0;
    QList<NostrUploadedMedia> uploaded {};
    QStringList posted {};

    int count() const { return static_cast<int>(parts.size()); }
};

namespace {

QString liveParts(const QStringList& posted, int k)
{
    return QStringLiteral("The first %1 part%2 already live at %3")
        .arg(k)
        .arg(k == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
        .arg(NostrConfig::noteViewer() + noteString(posted.first()));
}

} // namespace

QCoro::Task<PublishResult> NostrAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::unsupported,
            QStringLiteral("This Nostr account uses hand-off: your Nostr app signs the note"), false));
    // The pool outlives the notes' steps so that it is closed whatever happened.
    auto pool = std::make_shared<std::shared_ptr<RelayPool>>();
    std::optional<PublishError> failed;
    std::optional<PublishResult> result;
    std::exception_ptr other;
    try {
        auto publishing = publishNotes(std::move(variant), std::move(account), std::move(secrets), context, pool);
        result = co_await std::move(publishing);
    } catch (const AdapterException& e) {
        failed = e.error();
    } catch (...) {
        other = std::current_exception();
    }
    if (*pool) {
        auto closing = (*pool)->close();
        co_await std::move(closing);
    }
    if (other)
        std::rethrow_exception(other);
    if (failed)
        co_return PublishResult::failure(*failed);
    co_return *result;
}

QCoro::Task<PublishResult> NostrAdapter::publishNotes(PostVariant variant, ConnectedAccount account, SecretMap secrets,
    AdapterContext& context, std::shared_ptr<std::shared_ptr<RelayPool>> opened)
{
    NoteRun run { keysFrom(account, secrets), std::move(variant) };
    const QStringList relays = relaysOf(account);
    if (relays.isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("No relays configured for this Nostr account. Add at least one wss:// relay."), false));
    run.parts = run.variant.threadParts.size() >= 2 ? run.variant.threadParts : QStringList { run.variant.text };
    const int n = run.count();
    // An attempt fixes everything its events are made of: their times come from it and the relay hint
    // from the account, not from which relay happened to answer first, so that repeating the attempt
    // signs the same ids again. Without one, the clock and the first relay to accept decide.
    const std::optional<CreateAttempt>& attempt = context.attempt();
    run.attempted = attempt.has_value();
    run.base = attempt ? secondsOf(attempt->at) : nowSecs();
    run.relayHint = attempt ? relays.first() : QString();
    run.relayCount = static_cast<int>(relays.size());
    run.pool = RelayPool::create(
        context.log(), authSigner(run.keys), m_options.connector, m_options.timings, m_options.timerDelay);
    *opened = run.pool;

    auto preparing = uploadAndConnect(run, relays, account, context);
    co_await std::move(preparing);

    std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait
        = [&context, delay = m_options.timerDelay](std::chrono::milliseconds d) { return context.wait(d, delay); };
    RelayBroadcast broadcast(
        run.pool, m_options.timings, context.log(), [&context](const QString& line) { context.progress(line); }, wait,
        [&context] { context.throwIfCancelled(); }, m_options.timerDelay);
    for (int i = 0; i < n; ++i) {
        auto sending = sendPart(run, broadcast, i, context);
        co_await std::move(sending);
    }
    PublishResult::OkDetails details;
    details.remoteUrl = NostrConfig::noteViewer() + noteString(run.posted.first());
    if (n >= 2)
        details.threadRemoteIds = run.posted;
    co_return PublishResult::ok(context.clock()(), run.posted.first(), details);
}

QCoro::Task<void> NostrAdapter::uploadAndConnect(
    NoteRun& run, QStringList relays, ConnectedAccount account, AdapterContext& context)
{
    // Uploading again may give the files new addresses and so the note a new id: a repeat first asks
    // the relays for the note the cut-off attempt sent and takes its files from there.
    const bool reuseMedia = run.attempted && context.repeatsAttempt() && !run.variant.media.isEmpty();
    std::optional<QList<NostrUploadedMedia>> sentMedia;
    if (reuseMedia) {
        auto connecting = connectRelays(run.pool, relays, context);
        co_await std::move(connecting);
        auto finding
            = mediaOfSentNote(run.pool, run.keys, run.base, run.parts.first(), run.relayHint, run.variant, context);
        sentMedia = co_await std::move(finding);
    }
    if (sentMedia) {
        run.uploaded = *sentMedia;
    } else {
        const std::function<std::int64_t()> clock = [this] { return nowSecs(); };
        NostrMediaUploader uploader(
            context, run.keys, nip96Of(account), clock, std::chrono::milliseconds(2000), 15, m_options.timerDelay);
        auto uploading = uploader.uploadAll(run.variant.media);
        run.uploaded = co_await std::move(uploading);
    }
    if (!reuseMedia) {
        auto connecting = connectRelays(run.pool, relays, context);
        co_await std::move(connecting);
    }
}

QCoro::Task<void> NostrAdapter::sendPart(NoteRun& run, RelayBroadcast& broadcast, int i, AdapterContext& context)
{
    const int n = run.count();
    const QList<NostrUploadedMedia> partMedia = i == 0 ? run.uploaded : QList<NostrUploadedMedia> {};
    const QString content = contentFor(run.parts[i], partMedia);
    const std::optional<QString> parent
        = run.posted.isEmpty() ? std::nullopt : std::optional<QString>(run.posted.last());
    const std::optional<QString> root
        = run.posted.isEmpty() ? std::nullopt : std::optional<QString>(run.posted.first());
    const NostrTags tags
        = buildTags(i == 0, partMedia, parent, run.keys.publicKeyHex(), run.relayHint, root, run.parts[i], run.variant);
    const NostrEvent event = run.keys.sign(content, run.base + i, kNoteKind, tags);
    const QString label = n == 1 ? QStringLiteral("the note") : QStringLiteral("part %1 of %2").arg(i + 1).arg(n);
    const int live = static_cast<int>(run.pool->live().size());
    const QString status = n == 1 ? (live == 1 ? QStringLiteral("Sending note to 1 relay")
                                               : QStringLiteral("Sending note to %1 relays").arg(live))
                                  : QStringLiteral("Sending part %1 of %2 to %3 relays").arg(i + 1).arg(n).arg(live);
    const std::shared_ptr<RelayPool> pool = run.pool;
    const QStringList posted = run.posted;
    const auto step = [&, event, label, i]() -> QCoro::Task<BroadcastOutcome> {
        auto sending = broadcast.send(event, label);
        auto guardedSend = context.untilCancelled(std::move(sending));
        BroadcastOutcome outcome = co_await std::move(guardedSend);
        if (outcome.accepted.isEmpty() && outcome.definitelyUnposted) {
            for (const RelayAck& f : outcome.failures)
                context.log().warn(QStringLiteral("Nostr relay ") + f.text());
            QList<RelayAck> all = outcome.failures;
            all.append(pool->openFailures());
            PublishError e = classifyRelayFailures(all);
            if (i > 0) {
                e.message = QStringLiteral("Part %1 of %2 was not accepted by any relay (%3). %4")
                                .arg(i + 1)
                                .arg(n)
                                .arg(e.clause(), liveParts(posted, i));
                e.retryable = false;
            }
            throw AdapterException(e);
        }
        co_return outcome;
    };
    CreateOptions options;
    options.countsAsPosted = true;
    auto creating = context.creating(status, step, options);
    const BroadcastOutcome outcome = co_await std::move(creating);
    for (const RelayAck& f : outcome.failures)
        context.log().warn(QStringLiteral("Nostr relay ") + f.text());
    if (outcome.accepted.isEmpty()) {
        PublishError e = context.outcomeUnknownError(joinedTexts(outcome.failures));
        if (i > 0)
            e.message += QLatin1Char(' ') + liveParts(run.posted, i);
        e.retryable = false;
        throw AdapterException(e);
    }
    if (i == 0 && !run.attempted)
        run.relayHint = outcome.accepted.first().relay;
    run.posted.append(event.id);
    QStringList list;
    for (const RelayAck& a : outcome.accepted)
        list.append(a.message.isEmpty() ? a.relay : a.relay + QStringLiteral(": ") + a.message);
    context.log().info(QStringLiteral("Nostr note %1 accepted by %2/%3 relays (%4)")
                           .arg(noteString(event.id))
                           .arg(outcome.accepted.size())
                           .arg(run.relayCount)
                           .arg(list.join(QStringLiteral(", "))));
}

std::optional<HandoffPlan> NostrAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const
{
    return handoffPlan(*nostrFamily().handoffRecipe, QStringLiteral("nostr"), variant, account);
}

} // namespace pelmora
