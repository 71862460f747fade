#pragma once

#include "adapters/blog_adapter.h"
#include "adapters/ghost/ghost_api.h"
#include "adapters/ghost/ghost_family.h"
#include "auth/sign_in_policies.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace pelmora {

/// The checks of a Ghost post beyond the descriptor's rules, and the plan of its hand-off to the Ghost editor.
PostCheckFunction ghostChecks;
HandoffPlanFunction ghostHandoff;

/// The adapter of Ghost sites. With the open API the person pastes the API URL and the Admin API key of a
/// custom integration; the key is kept in the secrets and every request is signed with a token made from it
/// as the request goes out. With the hand-off PELMORA copies the post and opens the site's editor.
///
/// A post is one Ghost post: a title, an HTML body (Ghost turns it into editor cards; an article through the
/// Ghost renderer), its images uploaded with the first as the feature image, sound files as audio cards with
/// their cover as the player's picture, tags by name (Ghost creates missing ones), excerpt, canonical
/// address and slug. A scheduled post is held by Ghost ("scheduled") and taken back by deleting it. The
/// adapter keeps no state between calls.
class GhostAdapter : public BlogAdapter<ghostFamily, SignInPolicies::ghost, ghostErrors> {
public:
    /// The network's home page and the hosted service's domain.
    static const QString homepage;
    static const QString hostedDomain;
    /// The statuses a post may ask for, and the visibilities.
    static const QStringList statuses;
    static const QStringList visibilities;
    /// Posts read per page, and pages at most, when looking for what a cut-off attempt made.
    static constexpr int lookupPageSize = 15;
    static constexpr int lookupPages = 3;

    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// A retry looks among the site's latest posts for the title the cut-off attempt sent, made in the
    /// attempt's time.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// The status sent: the option, else draft (the account's default, a draft article), else published;
    /// a published post with a time becomes "scheduled".
    static QString status(const PostVariant& variant, const ConnectedAccount& account);
    /// Who may read the post: the option, else from the post's visibility; none when it says nothing.
    static std::optional<QString> visibility(const PostVariant& variant);
    /// The client of a stored API account. Throws AdapterException.
    static GhostApi apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context);
    /// Whether the key may travel to `address`: https, or plain http to this computer (isLocalDevHost);
    /// never to a ".test" or ".local" name that the network answers.
    static bool keyMayGoTo(const QUrl& address);

    /// One sound file as Ghost's audio card; `wrap` puts it in an HTML card of its own.
    static QString audioHtml(
        const QString& url, const std::optional<QString>& caption, bool wrap, const std::optional<QString>& thumbnail);
    /// "Artist – Title (Album, Year)" from a sound file's tags; none without tags.
    static std::optional<QString> audioCaption(const MediaAttachment& attachment);

protected:
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
};

} // namespace pelmora
