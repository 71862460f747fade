#pragma once

#include "adapters/family_adapter.h"
#include "adapters/misskey/misskey_api.h"
#include "adapters/misskey/misskey_family.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_policies.h"

#include <functional>

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (misskey_family.cpp): the files of each
/// note, the content warning and alt text in code points, the file types the server takes, a public note
/// the account may not post.
PostCheckFunction misskeyFilesPerNote, misskeyWarningLength, misskeyAltText, misskeyFileTypes, misskeyPublicBarred;

/// The adapter of every server of the Misskey API family (Misskey, Sharkey, CherryPick, older Firefish and
/// Iceshrimp-JS). Connecting reads the server's meta and the account's role policies into the account's
/// config, which is where this server's limits come from; publishing uploads the files into the account's
/// Drive and posts one note or a chain of notes that reply to each other. Keeps no per-account state.
class MisskeyAdapter : public HostlessFamilyAdapter<misskeyFamily, SignInPolicies::misskey, misskeyErrors> {
public:
    using SessionIdGenerator = std::function<QString()>;

    /// The permissions asked for, in order; joined with "," wherever they are sent or stored.
    static const QStringList permissions;
    /// The Misskey project's home page: the descriptor's, and the share page of a hand-off without a server.
    static const QString homepage;
    static constexpr int maxFilesPerNote = 16;
    static constexpr int contentWarningLimit = 100;
    static constexpr int altTextLimit = 512;
    static constexpr int defaultTextLimit = 3000;
    static constexpr std::int64_t defaultFileBytes = 31'457'280;

    /// `sessionIds`: the MiAuth session ids, a new random UUID per sign-in by default.
    explicit MisskeyAdapter(SessionIdGenerator sessionIds = {});

    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    /// The constant descriptor with the server's text and file limits from the account's config; the
    /// constant itself when the config holds neither.
    PlatformDescriptor descriptorFor(const ConnectedAccount& account) const;

    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    bool resumesThreads() const override { return true; }
    /// Misskey has no idempotency key: a retry looks among the account's own latest notes first.
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;
    /// Notes read per page, and pages read at most, when looking for a note an attempt made.
    static constexpr int notePageSize = 100;
    static constexpr int notePages = 2;
    /// What the hand-off reads of `variant` for `account`: the share page of the account's server (else the
    /// Misskey Hub's), the content warning and the texts.
    static HandoffFacts handoffFacts(const PostVariant& variant, const ConnectedAccount& account);

    /// The Misskey visibility of a variant for an account ("public", "home", "followers", "specified").
    static QString visibilityFor(const PostVariant& variant, const ConnectedAccount& account);

private:
    QCoro::Task<Json> fetchMeta(QUrl base, AdapterContext& context);
    QCoro::Task<QString> miauth(QUrl base, AdapterContext& context);
    QCoro::Task<Json> verifyToken(QUrl base, QString token, AdapterContext& context);

    SessionIdGenerator m_sessionIds;
};

} // namespace pelmora
