#pragma once

#include "adapters/dribbble/dribbble_api.h"
#include "adapters/dribbble/dribbble_family.h"
#include "adapters/family_adapter.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

#include <QString>

namespace pelmora {

/// The adapter of Dribbble. By hand-off the person uploads in Dribbble's uploader (the browser extension can
/// fill it); with the person's own Dribbble app a browser sign-in by OAuth 2 grants `public` and `upload`
/// once, and a post of one image of exactly 800 x 600 or 400 x 300 pixels becomes one shot with its title,
/// description and tags.
class DribbbleAdapter : public FamilyAdapter<DribbbleHosts, dribbbleFamily, SignInPolicies::dribbble, dribbbleErrors> {
public:
    /// The website's rules for a hand-off account, the API's for one of the person's own app.
    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    /// Through the API a photo is fitted to 4:3 at 800 x 600 (unless it already has one of the two sizes),
    /// up to 8 MiB; a GIF is never fitted.
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override;
    /// Nothing renews; an API account without its token is not signed in.
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    ProgressShape progressShape(const PostVariant& variant) const override;
    /// A retry looks first: a shot of the account's latest with the post's title, made in the attempt's time,
    /// is the shot the attempt made (the oldest such when there are several).
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// How the connect form words a refused sign-in, given the address it returns to.
    static QString oauthMessage(const OAuthException& refusal, const QUrl& redirect);

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
};

} // namespace pelmora
