#pragma once

#include "adapters/facebook/facebook_api.h"
#include "adapters/facebook/facebook_family.h"
#include "adapters/facebook/facebook_pages.h"
#include "adapters/family_adapter.h"
#include "adapters/validation_rules.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (facebook_family.cpp), each on one
/// placement's form: a link a photo or video post moves into the text, a time Facebook would hold the post
/// to; for a story, the shared findings that do not hold for one, its media, a photo's bytes and a video's
/// shape.
PostCheckFunction facebookLinkInCaption, facebookSchedule, facebookStoryFindings, facebookStoryMedia;
AttachmentCheckFunction facebookStoryPhotoBytes, facebookStoryVideoShape;

/// The adapter of Facebook Pages through the Graph API with the person's own Meta app (a User token turned
/// into the chosen Page's token), or by hand-off to Facebook for profiles and Pages alike. It keeps nothing
/// of its own between calls.
class FacebookAdapter
    : public FamilyAdapter<FacebookHosts, facebookFamily, SignInPolicies::facebookFor, facebookErrors> {
public:
    /// The permissions connecting checks for, in order.
    static const QStringList requiredPermissions;
    /// The permissions asked for when the form names none.
    static const QStringList defaultPermissions;
    /// Facebook's own minimum ahead of a held post, and the margin validation keeps over it.
    static constexpr std::chrono::seconds holdMinimum { 600 };
    static constexpr std::chrono::seconds holdMargin { 900 };
    static constexpr std::chrono::seconds holdVideoMaximum { 15'552'000 };
    static constexpr std::chrono::seconds holdPostMaximum { 2'592'000 };

    ProgressShape progressShape(const PostVariant& variant) const override;
    bool supportsStories(const ConnectedAccount& account) const override;

    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<void> cancelScheduled(
        PublishResult result, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<std::optional<SignInServerRead>> readSignIn(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The error Facebook can hold a post at `at` with; none when it can.
    static std::optional<ValidationIssue> scheduleIssue(const DateTime& at, bool video, const DateTime& now);
    /// Whether the text holds the link, as written or as an address found in it.
    static bool textHasLink(const QString& text, const QString& link);
    /// The text with the link after a blank line, unless the text already holds it.
    static QString withLink(const QString& text, const std::optional<QString>& link);
    /// The permissions of the form's field: split at blanks and commas; the defaults when it names none.
    static QStringList parseScopes(const std::optional<QString>& text);
    /// The parameters a sign-in's redirect (or what the person pasted) carried.
    static QMap<QString, QString> redirectParams(const QUrl& address);

private:
    struct Posted;
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
    ConnectResult pageAccount(const FacebookPage& page, const QList<FacebookPage>& pages, const Json& person,
        const QString& appId, const QString& appSecret, const QStringList& permissions) const;
    QCoro::Task<QString> browserLogin(
        QString appId, QString appSecret, QStringList permissions, AdapterContext& context) const;
    QCoro::Task<void> checkPermissions(FacebookGraph& graph, bool pasted) const;
    QCoro::Task<std::optional<std::pair<QString, std::optional<QString>>>> tokenApp(
        AdapterContext& context, QString userToken, QString appId, QString appSecret) const;
    QCoro::Task<Posted> publishPagePost(
        FacebookGraph& graph, QString pageId, PostVariant variant, TextPairs schedule, AdapterContext& context) const;
    QCoro::Task<Posted> postVideo(FacebookGraph& graph, QString pageId, PostVariant variant, MediaAttachment video,
        TextPairs schedule, AdapterContext& context) const;
    QCoro::Task<Posted> postPhoto(FacebookGraph& graph, QString pageId, PostVariant variant, MediaAttachment photo,
        TextPairs schedule, AdapterContext& context) const;
    /// Several photos: each uploaded unpublished, then one feed post that attaches them.
    QCoro::Task<Posted> postAlbum(FacebookGraph& graph, QString pageId, PostVariant variant, MediaList photos,
        TextPairs schedule, AdapterContext& context) const;
    QCoro::Task<PublishResult> publishStories(FacebookGraph& graph, QString pageId, PostVariant variant,
        std::optional<Posted> post, ConnectedAccount account, AdapterContext& context) const;
    QCoro::Task<QString> publishStory(
        FacebookGraph& graph, QString pageId, MediaAttachment frame, QString label, AdapterContext& context) const;
    QString postAddress(const QString& id) const;
};

} // namespace pelmora
