#pragma once

#include "adapters/chat/chat_common.h"
#include "adapters/family_adapter.h"
#include "adapters/telegram/telegram_api.h"
#include "adapters/telegram/telegram_family.h"
#include "adapters/telegram/telegram_plan.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_policies.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QString>

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (telegram_family.cpp): photo sizes when
/// each goes alone, the topic, album pictures and GIFs, a caption too long for the media.
PostCheckFunction telegramPhotoSizes, telegramTopic, telegramAlbumPictures, telegramCaptionSplit;

/// The adapter of Telegram: an account is one channel or group reached through a bot the person owns
/// (its token in the secret store, the chat in the account's config), or the share page by hand-off.
/// Stateless between calls.
class TelegramAdapter : public FamilyAdapter<TelegramHosts, telegramFamily, SignInPolicies::telegram> {
public:
    static constexpr qint64 photoLimit = 10'485'760;
    static constexpr qint64 fileLimit = 52'428'800;

    QList<PostOption> postOptionsFor(const ConnectedAccount& account) const override;
    ProgressShape progressShape(const PostVariant& variant) const override;

    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;

    /// Never throws a failure: it comes back as a failed result, logged.
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The chat as the Bot API takes it: a numeric id as typed, or "@username" (from a public link too).
    /// Throws ConnectException on "chat".
    QString normalizeChat(const QString& typed) const;
    /// The public address of a message; none for a private chat without a -100 id.
    std::optional<QString> messageUrl(const ConnectedAccount& account, const QString& messageId) const;
    /// A channel or a basic group has no topics.
    static bool hasNoTopics(const ConnectedAccount& account);

    /// For tests: the delay of flood waits.
    void setWaitDelay(Delay delay) { m_waitDelay = std::move(delay); }

private:
    struct Run;
    /// A post with media between its paragraphs: a message per section, in order.
    static QCoro::Task<void> sendSections(
        Run& run, PostVariant variant, TelegramSendOptions options, AdapterContext& context, ChatMessages& sent);
    /// The media messages first, the first captioned, then the text parts as replies.
    static QCoro::Task<void> sendPlanned(
        Run& run, PostVariant variant, TelegramSendOptions options, AdapterContext& context, ChatMessages& sent);
    QCoro::Task<PublishResult> publishMessages(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context, ChatMessages& sent);

    Delay m_waitDelay;
};

} // namespace pelmora
