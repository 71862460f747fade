#pragma once

#include "adapters/deviantart/deviantart_api.h"
#include "adapters/deviantart/deviantart_family.h"
#include "adapters/family_adapter.h"
#include "auth/sign_in_policies.h"

#include <QString>

namespace pelmora {

/// The adapter of DeviantArt. By hand-off the person submits in DeviantArt's studio; with the person's own app
/// a browser sign-in by OAuth 2 with PKCE grants access, and a post's first image becomes a deviation in two
/// steps: the file goes into the person's Sta.sh, then the Sta.sh item is published. An attempt cut off
/// between the two is finished from the item it left in Sta.sh, never uploaded twice.
class DeviantArtAdapter
    : public FamilyAdapter<DeviantArtHosts, deviantArtFamily, SignInPolicies::deviantArt, deviantArtErrors> {
public:
    /// The sign-in's scopes, in the order they are asked for.
    static const QStringList scopes;
    /// What a thread entry of a failed result starts with when it names a Sta.sh item not yet published.
    static QString stashMark(const QString& itemId);
    /// The Sta.sh item an earlier attempt left, from its marks; none when there is none.
    static std::optional<QString> keptStashItem(const QStringList& postedIds);
    /// `secrets` with the sign-in's end set 90 days after `now` ("refresh_expires_at", computed).
    static SecretMap withRefreshEnd(SecretMap secrets, const DateTime& now);

    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// An expired access token is renewed with the refresh token; each renewal moves the sign-in's end.
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// Revokes the refresh token (else the access token); never fails.
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// A retry after a cut-off attempt finishes the Sta.sh item it left.
    bool resumesThreads() const override { return true; }
    /// A retry looks first: a deviation with the post's title published in the attempt's time is the post; an
    /// item with its title in Sta.sh is the upload of the attempt, which the retry publishes.
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// The OAuth 2 client of the person's app at the hosts in use.
    OAuth2Client oauthClient(const QString& clientId, const QString& clientSecret) const;

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
};

} // namespace pelmora
