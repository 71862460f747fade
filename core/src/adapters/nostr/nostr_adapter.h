#pragma once

#include "adapters/nostr/nostr_broadcast.h"
#include "adapters/nostr/nostr_media.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"

#include <functional>
#include <optional>

namespace pelmora {

/// The configuration values of the Nostr adapter.
struct NostrConfig {
    static const QStringList& defaultRelays();
    static QString relayListRelay();
    /// The public web viewer; an npub or a "note" string appended gives its page.
    static QString noteViewer();
    static QString homepage();
    static QString primalHome();
    static QString amethystPackage();
};

/// What tests inject; production uses the defaults.
struct NostrAdapterOptions {
    RelayConnector connector = webSocketRelayConnector;
    /// The time limits of pools, sessions and broadcasts (empty: platform timers).
    Delay timerDelay {};
    /// The current time in whole seconds since the Unix epoch.
    std::function<std::int64_t()> nowSecs {};
    std::optional<QStringList> defaultRelays {};
    std::optional<QString> relayListRelay {};
    NostrRelayTimings timings = NostrRelayTimings::standard();
};

/// The checks of a post that are code, named in the family's rules (nostr_family.cpp): size findings
/// softened for another media server, an account without relays or media server, a very long note.
PostCheckFunction nostrMediaServerPlan, nostrRelays, nostrMediaHost, nostrEventSize;

/// Nostr: notes signed here with the person's key and sent to relays (openApi), or handed to the
/// person's own Nostr app (handoff). Stateless; everything per account lives in its config and secrets.
class NostrAdapter : public PlatformAdapter {
public:
    explicit NostrAdapter(NostrAdapterOptions options = {});

    const PlatformDescriptor& descriptor() const override;
    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
    ProgressShape progressShape(const PostVariant& variant) const override;
    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override;
    /// Under an attempt every event is made from the attempt alone (its time, the account's first relay as
    /// the hint), so a repeat re-sends the same ids and relays keep one copy.
    RetrySafety retrySafety() const override;

    /// Relay addresses from the form's text; ConnectException on the field "relays".
    QStringList parseRelays(const QString& text) const;
    static QStringList mergeRelayLists(const QStringList& found, const QStringList& configured);
    static NostrTags buildTags(bool first, const QList<NostrUploadedMedia>& media,
        const std::optional<QString>& parentId, const QString& pubkey, const QString& relayHint,
        const std::optional<QString>& rootId, const QString& text, const PostVariant& variant);
    static QString contentFor(const QString& text, const QList<NostrUploadedMedia>& media);
    static QStringList relaysOf(const ConnectedAccount& account);
    static QString nip96Of(const ConnectedAccount& account);
    static NostrKeys keysFrom(const ConnectedAccount& account, const SecretMap& secrets);
    /// The short form of an npub: its first 12 characters, "…" and its last 6.
    static QString shortKey(const QString& npub);

private:
    QString normaliseServer(const std::optional<QString>& text) const;
    bool isDefaultList(const QStringList& relays) const;
    RelayAuthSigner authSigner(const NostrKeys& keys) const;
    /// Opens the relays once and closes them again: none when one answers, else what connecting tells the person.
    QCoro::Task<std::optional<ConnectDoubt>> probeRelays(
        QStringList relays, const NostrKeys& keys, AdapterContext& context) const;
    /// Opens the relays; with none live, the classified error of why.
    static QCoro::Task<void> connectRelays(
        std::shared_ptr<RelayPool> pool, QStringList relays, AdapterContext& context);
    /// The files of the first part as the relays hold it from an earlier try of the attempt; none when no
    /// relay of the pool has that very note.
    QCoro::Task<std::optional<QList<NostrUploadedMedia>>> mediaOfSentNote(std::shared_ptr<RelayPool> pool,
        NostrKeys keys, std::int64_t createdAt, QString text, QString relayHint, PostVariant variant,
        AdapterContext& context) const;
    struct NoteRun;
    /// Signs and sends every part; the pool it opens goes to `opened`, for the caller to close.
    QCoro::Task<PublishResult> publishNotes(PostVariant variant, ConnectedAccount account, SecretMap secrets,
        AdapterContext& context, std::shared_ptr<std::shared_ptr<RelayPool>> opened);
    /// The first part's files, uploaded or taken from the note an earlier try sent, and the relays opened.
    QCoro::Task<void> uploadAndConnect(
        NoteRun& run, QStringList relays, ConnectedAccount account, AdapterContext& context);
    /// Signs one part as a reply to the part before and sends it to the relays.
    QCoro::Task<void> sendPart(NoteRun& run, RelayBroadcast& broadcast, int partIndex, AdapterContext& context);
    std::int64_t nowSecs() const;
    QStringList defaults() const;

    NostrAdapterOptions m_options;
};

/// The error of relays that refused or could not be reached.
PublishError classifyRelayFailures(const QList<RelayAck>& failures);

} // namespace pelmora
