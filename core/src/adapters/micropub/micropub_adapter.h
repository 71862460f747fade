#pragma once

#include "adapters/blog_adapter.h"
#include "adapters/micropub/micropub_api.h"
#include "adapters/micropub/micropub_family.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelmora {

/// The checks of a Micropub post beyond the descriptor's rules, and the plan of posting it by hand.
PostCheckFunction micropubChecks;
HandoffPlanFunction micropubHandoff;

/// The client id of a loopback redirect ("http://127.0.0.1:52771/" for the standard one); none for others.
std::optional<QUrl> micropubLoopbackClientId(const QUrl& redirect);

/// The adapter of a person's own website (or a Micro.blog blog) through Micropub and IndieAuth. Connecting
/// finds the site's endpoints from its home page, signs in in the system browser with PKCE (or takes a
/// pasted app token) and reads the site's configuration. A post goes as form fields (multipart when files
/// ride along), an article as a JSON h-entry; files go to the media endpoint first when the site has one.
/// The adapter keeps no state between calls.
class MicropubAdapter : public BlogAdapter<micropubFamily, SignInPolicies::micropub, micropubErrors> {
public:
    /// PELMORA's home page: the client id on a phone and when nothing else serves.
    static const QString homepage;
    /// Posts read per page, and pages at most, when looking for what a cut-off attempt made.
    static constexpr int lookupPageSize = 20;
    static constexpr int lookupPages = 2;

    /// The publish settled, a failure logged as "Micropub publish failed: …".
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override
    {
        auto publishing = publishPost(std::move(variant), std::move(account), std::move(secrets), context);
        co_return co_await settledBlogPublish(QStringLiteral("Micropub"), std::move(publishing), context);
    }
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    /// An IndieAuth token renewed with its refresh token once it is due (120 s before its end).
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// Revokes an IndieAuth token as far as the site allows; never fails.
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// A retry asks the site for its latest posts ("q=source", Micropub's post list) and looks for the one
    /// the cut-off attempt sent, by its text, title and time; a site that cannot list its posts cannot tell.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

protected:
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    struct SignedIn {
        OAuthTokens tokens;
        QString clientId;
    };
    QCoro::Task<SignedIn> signIn(MicropubDiscovery discovery, QString typedClientId, AdapterContext& context);
};

} // namespace pelmora
