#pragma once

#include "adapters/family_adapter.h"
#include "adapters/threads/threads_api.h"
#include "adapters/threads/threads_family.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_policies.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QString>

#include <exception>
#include <optional>

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (threads_family.cpp): a picture's shape,
/// the links and emoji bytes of each part, the reply setting and topic tag, media on a thread.
PostCheckFunction threadsTextParts, threadsPostOptions, threadsThreadMedia;
AttachmentCheckFunction threadsPictureShape;

/// The adapter of Threads through the Threads API with the person's own Meta app (a pasted User Token
/// Generator token or a browser sign-in), or by hand-off to the Threads composer. Images and videos are
/// placed on the person's media host for Threads to fetch, and taken down again after the attempt.
class ThreadsAdapter : public FamilyAdapter<ThreadsHosts, threadsFamily, SignInPolicies::threadsFor, threadsErrors> {
public:
    static constexpr int textLimit = 500;
    static constexpr int maxItems = 20;
    static constexpr int maxLinks = 5;
    static constexpr int altTextLimit = 1000;
    static constexpr int topicTagLimit = 50;
    /// How long a placed copy must stay online at least.
    static constexpr std::chrono::seconds mediaTtl { 21'600 };
    static const QString suggestedRedirectUri;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// A retry skips the parts already live and replies to the last of them.
    bool resumesThreads() const override { return true; }
    /// What the hand-off reads of `variant`: the web intent at `hosts` (text, link, topic tag and reply
    /// control where the intent takes them) and the texts.
    static HandoffFacts handoffFacts(const ThreadsHosts& hosts, const PostVariant& variant);

    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<std::optional<SecretMap>> renewSignInNow(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<std::optional<SignInServerRead>> readSignIn(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// Threads' length of a text: emoji count their UTF-8 bytes, everything else its UTF-16 length.
    static int metaCount(const QString& text);
    /// What is wrong with a topic tag; none when nothing is.
    static std::optional<QString> topicTagProblem(const QString& tag);

    /// For tests: the waits between status reads.
    void setDelay(Delay delay) { m_delay = std::move(delay); }

private:
    struct Attempt;
    /// Places one item on the host and remembers it for the cleanup; its public address.
    QCoro::Task<QString> place(Attempt& a, MediaAttachment item, int k, int m) const;
    /// The container of the first part when it carries media: one item, or a carousel of them.
    QCoro::Task<QString> mediaContainer(Attempt& a, TextPairs params) const;
    static TextPairs partParams(const Attempt& a, int partIndex);
    /// One part's container, published as a reply to the part before.
    QCoro::Task<void> publishPart(Attempt& a, int partIndex) const;
    QCoro::Task<void> removePlaced(Attempt& a) const;
    PublishResult outcome(const Attempt& a, std::exception_ptr failure, const std::optional<QString>& permalink) const;
    QCoro::Task<ConnectResult> connectWithToken(
        QString token, QString appId, QString appSecret, AdapterContext& context);
    QCoro::Task<ConnectResult> connectBrowser(
        QString appId, QString appSecret, QString redirect, AdapterContext& context);
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
    ConnectedAccount apiAccount(
        const Json& profile, const DateTime& now, Json config, const std::optional<QString>& fallbackId) const;
    QString profileUrl(const QString& username) const;
    ThreadsApi apiFor(AdapterContext& context, const QString& token) const;

    Delay m_delay;
};

} // namespace pelmora
