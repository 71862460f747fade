#pragma once

#include "adapters/bluesky/bluesky_api.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelmora {

/// What the adapter reaches; each part may be swapped, so that tests stay on this machine.
struct BlueskyAdapterOptions {
    /// The hosting provider an empty connect field means.
    QUrl defaultService = blueskyDefaultService();
    QUrl videoService = blueskyVideoService();
    /// The waits between video polls; none: the context's timer.
    Delay delay {};
};

/// The checks of a post that are code, named in the family's rules (bluesky_family.cpp): image sizes in
/// bytes in place of the shared check's, each part's bytes and tags, the content warning and labels, a
/// link card lost to media.
PostCheckFunction blueskyImageBytes, blueskyPartTexts, blueskyWarningAndLabels, blueskyLinkCard;

/// The adapter of Bluesky (AT Protocol): app-password sign-in with renewal, posts and threads with
/// facets, images, one video or a link card, and the composer hand-off. Keeps no per-account state.
class BlueskyAdapter : public PlatformAdapter {
public:
    static constexpr qint64 textByteLimit = 3000;
    /// What the server takes for an image blob in a post (the "maxSize" of app.bsky.embed.images); it
    /// refuses the post record, after the upload, for anything larger.
    static constexpr qint64 imageByteLimit = 1000000;
    static constexpr qint64 videoByteLimit = 100000000;
    static const QString webApp;
    static const QString androidPackage;
    static const QString exampleHandle;

    explicit BlueskyAdapter(BlueskyAdapterOptions options = {});

    const PlatformDescriptor& descriptor() const override;
    /// The shared fit, covering GIFs where posts go out through the API: a GIF over the image limit goes
    /// out as a video, which the network takes.
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override;
    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override;
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<std::optional<SignInServerRead>> readSignIn(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    const NetworkErrors& networkErrors() const override;
    ProgressShape progressShape(const PostVariant& variant) const override;
    bool resumesThreads() const override { return true; }
    /// Every record of an attempt has a key made from the attempt, so a repeat makes no second copy.
    RetrySafety retrySafety() const override { return RetrySafety::repeatsAttempt; }
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

    /// The secrets of a session: the token keys over `base`, and the app password when there is one.
    static SecretMap sessionSecrets(
        const BlueskySession& session, const QString& appPassword, const SecretMap& base = {});

private:
    /// A configuration value that names a usable server.
    static std::optional<QUrl> serverIn(const ConnectedAccount& account, const QString& key);
    QUrl serviceOf(const ConnectedAccount& account) const;
    QUrl parseService(const QString& input) const;
    BlueskyApi api(AdapterContext& context, QUrl service, std::optional<QString> accessJwt = std::nullopt) const;
    QCoro::Task<SecretMap> relogin(ConnectedAccount account, SecretMap secrets, QUrl service, AdapterContext& context);
    QCoro::Task<PublishResult> publishPosts(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// The embed of each part still to post: its media, or the link card; none for the parts before `k`.
    QCoro::Task<QList<std::optional<Json>>> uploadEmbeds(
        PostVariant variant, ConnectedAccount account, BlueskyApi& client, QString did, int k, AdapterContext& context);
    QCoro::Task<std::optional<Json>> mediaEmbed(MediaList media, BlueskyApi& api, QString did, AdapterContext& context);
    QCoro::Task<std::optional<Json>> linkCardEmbed(
        PostVariant variant, ConnectedAccount account, BlueskyApi& api, AdapterContext& context);

    BlueskyAdapterOptions m_options;
};

} // namespace pelmora
