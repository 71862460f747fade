#pragma once

#include "adapters/chat/chat_common.h"
#include "adapters/discord/discord_api.h"
#include "adapters/discord/discord_family.h"
#include "adapters/family_adapter.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_policies.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// One message of a post: its files and its text (possibly empty).
struct DiscordMessage {
    MediaList media;
    QString text;
};

/// The messages a post becomes: thread parts (all media on the first), or with paragraph media each
/// section's text followed by its files in chunks of ten.
QList<DiscordMessage> discordMessages(const PostVariant& variant);
/// The text with "@everyone" in front, cut so that every piece stays within 2000 units.
QStringList discordWithEveryone(const QString& text);

/// The messages of a post as they go out, and the one allowed to notify the channel: with "Mention
/// @everyone" on, the first message that already names @everyone or @here, else a first message that
/// starts with "@everyone" (the files stay where they were).
struct DiscordSending {
    QList<DiscordMessage> messages;
    std::optional<int> notifies;
};
DiscordSending discordSending(const PostVariant& variant);
/// The name of a new forum post: the title, else the first line, else "New post"; at most 100 units.
QString discordThreadName(const PostVariant& variant);

/// The checks of a post that are code, named in the family's rules (discord_family.cpp): the files of
/// one message over 25 MB, a forum post without a title, a post that notifies the channel.
PostCheckFunction discordMessageSizes, discordForumTitle, discordMentionEveryone;

/// The adapter of Discord through a channel's incoming webhook: the webhook address is the account's one
/// secret; a post is a series of execute-webhook requests. No hand-off. Stateless between calls.
class DiscordAdapter : public FamilyAdapter<DiscordHosts, discordFamily, SignInPolicies::discord> {
public:
    static constexpr qint64 fileLimit = 20'971'520;
    static constexpr qint64 messageLimit = 26'214'400;
    static constexpr int filesPerMessage = 10;

    ProgressShape progressShape(const PostVariant& variant) const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    QStringList sentTexts(const PostVariant& variant) const override;
    /// Never throws a failure: it comes back as a failed result, logged.
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// For tests: the delay of rate-limit waits.
    void setWaitDelay(Delay delay) { m_waitDelay = std::move(delay); }

private:
    QCoro::Task<PublishResult> publishMessages(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context, ChatMessages& sent);

    Delay m_waitDelay;
};

} // namespace pelmora
