#pragma once

#include "adapters/family_adapter.h"
#include "adapters/linkedin/linkedin_api.h"
#include "adapters/linkedin/linkedin_family.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (linkedin_family.cpp): the text with its
/// link and escaping against 3000 characters, an image's pixels, a title LinkedIn would not show.
PostCheckFunction linkedInTextBudget, linkedInUnusedTitle;
AttachmentCheckFunction linkedInImagePixels;

/// The adapter of LinkedIn member posts through the Posts REST API with the person's own developer app
/// (OpenID Connect sign-in in the browser), or by hand-off to LinkedIn's share pages. LinkedIn has no
/// threads, and a sign-in lasts 60 days: the person reconnects.
class LinkedInAdapter
    : public FamilyAdapter<LinkedInHosts, linkedInFamily, SignInPolicies::linkedInFor, linkedInErrors> {
public:
    static constexpr int textLimit = 3000;
    static constexpr std::int64_t pixelLimit = 36'152'320;
    static constexpr std::int64_t smallestVideo = 75'000;
    static constexpr std::int64_t shortestVideoMs = 3000;
    static constexpr int altTextLimit = 4086;
    /// How long LinkedIn's refresh tokens last, for apps that get them.
    static constexpr std::chrono::seconds refreshLifetime { 31'536'000 };
    /// The scopes of the sign-in.
    static const QStringList scopes;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<std::optional<SignInServerRead>> readSignIn(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The commentary before escaping: the text, plus the link when the post carries media and the text
    /// lacks the link (without media the link becomes the card instead).
    static QString commentaryFor(const PostVariant& variant);
    /// "PUBLIC", "CONNECTIONS" or "LOGGED_IN".
    static QString visibilityFor(const PostVariant& variant);
    /// Whether the text already holds the link, literally or as a detected address.
    static bool textContainsLink(const QString& text, const QString& link);
    /// The address of a post on LinkedIn's web site.
    QString postUrl(const QString& postUrn) const;
    /// The OAuth 2 client of a developer app.
    static OAuth2Client oauthClient(const LinkedInHosts& hosts, const QString& clientId, const QString& clientSecret);
    /// The secrets with the refresh token's end when LinkedIn gave one.
    static SecretMap withPartnerRefreshEnd(SecretMap secrets, const DateTime& connectedAt);

    /// For tests: the waits between video checks.
    void setPollDelay(Delay delay) { m_pollDelay = std::move(delay); }

private:
    QCoro::Task<PublishResult> publishChecked(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    QCoro::Task<std::optional<Json>> content(
        const PostVariant& variant, const QString& author, LinkedInApi& api, AdapterContext& context) const;
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;

    Delay m_pollDelay;
};

} // namespace pelmora
