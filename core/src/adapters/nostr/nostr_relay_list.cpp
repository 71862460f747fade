/*
 * Asks several relays at once for a key's relay list and turns the newest one with a valid
 * signature into write addresses. fetchWriteRelays starts a detached askOne per address; these
 * gather events and sessions in one Lookup, and the last to finish completes allDone. Once that or
 * the deadline comes, `ended` is set and leaves the closing of late sessions to askOne. The chosen
 * event then goes through writeRelaysOf and normaliseRelayUrl.
 */
#include "adapters/nostr/nostr_relay_list.h"

#include "http/local_host.h"

#include "adapters/nostr/nostr_broadcast.h"
#include "util/race.h"

#include <QUrl>

namespace pelmora {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kLookupLimit { 5000 };
constexpr int kRelayListKind = 10002;

// Held by shared_ptr because an askOne that outlasts the deadline still uses it after
// fetchWriteRelays has returned.
struct Lookup {
    QList<NostrEvent> events;
    QList<std::shared_ptr<RelaySession>> sessions;
    bool ended = false;
    qsizetype remaining = 0;
    std::shared_ptr<Completion> allDone = std::make_shared<Completion>();
};

QCoro::Task<void> askOne(QString address, Logger logger, QString pubkey, RelayAuthSigner signer,
    RelayConnector connector, Delay delay, std::shared_ptr<Lookup> lookup)
{
    try {
        auto opening = RelaySession::open(address, logger, signer, kLookupLimit, connector, delay);
        const RelayOpenResult opened = co_await std::move(opening);
        if (opened.session) {
            if (lookup->ended) {
                auto closing = RelayPool::closeQuietly(opened.session);
                co_await std::move(closing);
            } else {
                // Registered before the query, so that the deadline can close a session still
                // waiting for its answer.
                lookup->sessions.append(opened.session);
                Json filter = { { "kinds", Json::array({ kRelayListKind }) }, { "authors", Json::array({ pubkey }) },
                    { "limit", 1 } };
                auto querying = opened.session->query(std::move(filter), kLookupLimit);
                const RelayQueryResult result = co_await std::move(querying);
                if (!lookup->ended)
                    lookup->events.append(result.events);
            }
        }
    } catch (...) {
        logger.debug(QStringLiteral("Relay list lookup failed: ") + exceptionMessage(std::current_exception()));
    }
    // Stands outside the try so that a failed relay counts down as well; otherwise the caller
    // would sit out the whole deadline.
    if (--lookup->remaining == 0)
        lookup->allDone->complete();
}

} // namespace

std::optional<QString> normaliseRelayUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("wss") && scheme != QLatin1String("ws"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    // Plain ws:// only to this computer: elsewhere what is posted and the sign-in challenge travel in the clear.
    if (scheme == QLatin1String("ws") && !isLocalHost(url.host()))
        return std::nullopt;
    QString out = url.toString(QUrl::FullyEncoded);
    // Drops a lone "/" so that both spellings of an address compare equal in writeRelaysOf; a path
    // such as "/inbox/" keeps its slash.
    if (out.endsWith(QLatin1Char('/')) && url.path(QUrl::FullyEncoded) == QLatin1String("/"))
        out.chop(1);
    return out;
}

QStringList writeRelaysOf(const NostrEvent& event)
{
    QStringList out;
    for (const QStringList& tag : event.tags) {
        if (tag.size() < 2 || tag[0] != QLatin1String("r"))
            continue;
        if (tag.size() != 2 && tag[2] != QLatin1String("write"))
            continue;
        const std::optional<QString> address = normaliseRelayUrl(tag[1]);
        if (address && !out.contains(*address))
            out.append(*address);
    }
    return out;
}

QCoro::Task<QStringList> fetchWriteRelays(
    QStringList relays, Logger logger, QString pubkey, RelayAuthSigner signer, RelayConnector connector, Delay delay)
{
    auto lookup = std::make_shared<Lookup>();
    // Set in full before the loop: a task starts running when it is called, and one that finished
    // at once would otherwise bring the count to 0 too early.
    lookup->remaining = relays.size();
    for (const QString& address : relays) {
        auto asking = askOne(address, logger, pubkey, signer, connector, delay, lookup);
        Q_UNUSED(asking)
    }
    if (relays.isEmpty())
        lookup->allDone->complete();
    try {
        auto waiting = awaitCompletion(lookup->allDone);
        std::optional<RaceTimeout> deadline = RaceTimeout { delay, kLookupLimit };
        co_await race(std::move(waiting), nullptr, deadline);
    } catch (...) {
        logger.debug(QStringLiteral("Relay list lookup failed: ") + exceptionMessage(std::current_exception()));
    }
    // Must come before the waits below: a session that opens during them is then closed by its own
    // askOne and not appended to a list already walked.
    lookup->ended = true;
    std::vector<QCoro::Task<void>> closing;
    for (const auto& session : lookup->sessions)
        closing.push_back(RelayPool::closeQuietly(session));
    for (auto& task : closing)
        co_await std::move(task);
    // The losing wait holds its frame until the completion comes; late finishers find it completed.
    lookup->allDone->complete();

    const QString author = pubkey.toLower();
    std::optional<NostrEvent> chosen;
    for (const NostrEvent& event : lookup->events) {
        if (event.kind != kRelayListKind || event.pubkey.toLower() != author)
            continue;
        // On equal times the first one stays. The signature is checked last, and a failure leaves
        // `chosen` alone: with times 100 (valid), 200 (invalid) and 150 (valid), 150 wins.
        if (chosen && event.createdAt <= chosen->createdAt)
            continue;
        if (verifyNostrSignature(event))
            chosen = event;
    }
    co_return chosen ? writeRelaysOf(*chosen) : QStringList();
}

} // namespace pelmora
