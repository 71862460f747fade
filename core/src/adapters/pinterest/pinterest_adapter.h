#pragma once

#include "adapters/family_adapter.h"
#include "adapters/pinterest/pinterest_api.h"
#include "adapters/pinterest/pinterest_family.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

#include <chrono>
#include <optional>

namespace pelmora {

/// How Pinterest's failures are worded outside a publish (the engine's funnel, a renewal).
const NetworkErrors& pinterestErrors();

/// The adapter of Pinterest. With the person's own developer app it signs in through the browser (or takes
/// a pasted sandbox token) and creates one Pin per publish on a board of the person's business account: one
/// image, a carousel of two to five, or one video. An app with Trial access may create Pins only in
/// Pinterest's API Sandbox, so such accounts are connected there. Without an app it hands the Pin off to
/// Pinterest's app or website.
///
/// Pinterest takes no idempotency key, so a retry after an attempt cut off while its Pin was being created
/// first looks among the board's latest Pins for it (`RetrySafety::looksFirst`) and makes it again only when
/// it is not there. Such a repeat sends the video only when the cut-off attempt's upload is gone: the media id
/// of the video an attempt uploaded is kept in the account's config under `videoKey` until its Pin is made
/// or refused.
class PinterestAdapter
    : public FamilyAdapter<PinterestSites, pinterestFamily, SignInPolicies::pinterestFor, pinterestErrors> {
public:
    static constexpr std::chrono::seconds renewMargin { 259'200 };
    static constexpr std::chrono::seconds renewalAge { 604'800 };
    static constexpr std::chrono::seconds sandboxTokenLife { 2'592'000 };
    static constexpr std::chrono::seconds signInLife { 5'184'000 };
    static constexpr qint64 imageLimit = 20'971'520;
    static const QStringList scopes;

    explicit PinterestAdapter(std::chrono::milliseconds pollInterval = PinterestApi::defaultPollInterval,
        int maxPolls = PinterestApi::defaultMaxPolls, Delay delay = {});

    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<std::optional<SecretMap>> renewSignInNow(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    std::optional<ConnectInput> reconnectInput(
        const ConnectedAccount& account, const SecretMap& secrets, const QUrl& redirect) const override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// The account config entry where the attempt's uploaded video is kept: "pinterestVideo:<attempt key>".
    static QString videoKey(const CreateAttempt& attempt);

    static bool isTrial(const ConnectedAccount& account);
    static bool isSandbox(const ConnectedAccount& account);
    static bool usesSandboxToken(const ConnectedAccount& account);
    static bool movesToSandbox(const ConnectedAccount& account);

    /// The production board `wanted` names; a ConnectException on the "board" field when none fits.
    QString boardList(const QList<PinterestBoard>& boards) const;
    PinterestBoard resolveBoard(const QList<PinterestBoard>& boards, const QString& wanted) const;
    static std::optional<PinterestBoard> findBoard(const QList<PinterestBoard>& boards, const QString& wanted);
    static QString sandboxBoardNameFor(const QString& wanted);
    static QString slug(const QString& name);
    /// The connect message of a refused sign-in.
    static QString oauthMessage(const OAuthException& refusal, const QUrl& redirect);
    /// The board a post goes to: its option, else the account's board; empty when neither.
    static QString boardFor(const PostVariant& variant, const ConnectedAccount& account);

private:
    struct UserAndBoard {
        PinterestUser user;
        PinterestBoard board;
    };

    PinterestApi apiFor(AdapterContext& context, const QString& token, bool sandbox) const;
    OAuth2Client oauthClient(const QString& appId, const QString& appSecret, bool sandbox, bool continuous) const;
    QUrl redirectFor(AuthBroker& broker, const QString& redirectHost) const;
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    QCoro::Task<ConnectResult> connectWithSandboxToken(
        QString appId, QString appSecret, QString accessLevel, QString board, QString token, AdapterContext& context);
    QCoro::Task<UserAndBoard> userAndBoard(
        PinterestApi& api, QString wanted, std::optional<QString> tokenRefusal, AdapterContext& context);
    QCoro::Task<PinterestBoard> sandboxBoard(PinterestApi& api, QList<PinterestBoard> boards, QString wanted);
    ConnectedAccount accountOf(const PinterestUser& user, const PinterestBoard& board, Json config) const;
    SecretMap secretsFrom(const OAuthTokens& tokens, const SecretMap& base, const DateTime& now) const;
    bool renewalIsOld(const SecretMap& secrets, const OAuthTokens& tokens, const DateTime& now) const;
    QString expiredSandboxToken() const;

    QCoro::Task<PublishResult> publishChecked(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    QCoro::Task<Json> mediaSource(PinterestApi& api, PostVariant variant, ConnectedAccount account, MediaList videos,
        MediaList images, AdapterContext& context);
    QCoro::Task<QString> videoOf(
        PinterestApi& api, MediaAttachment video, ConnectedAccount account, AdapterContext& context);
    QCoro::Task<QByteArray> readImage(MediaAttachment image, AdapterContext& context);
    PublishResult settled(std::exception_ptr failure, const ConnectedAccount& account, AdapterContext& context) const;

    std::chrono::milliseconds m_pollInterval;
    int m_maxPolls;
    Delay m_delay;
};

} // namespace pelmora
