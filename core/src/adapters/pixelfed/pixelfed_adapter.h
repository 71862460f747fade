#pragma once

#include "adapters/mastodon/mastodon_adapter.h"
#include "auth/sign_in_lifetime.h"

#include <QString>

#include <optional>
#include <utility>

namespace pelmora {

/// Pixelfed servers: the Mastodon API's adapter (discovery, registration, browser sign-in, renewal, media,
/// statuses, disconnecting) with Pixelfed's identity as an art network, one caption made of the title, the
/// text and the tags, the artwork checks, a second way in with a personal access token and its end date,
/// early renewal of a browser sign-in near its end, and its own hand-off.
class PixelfedAdapter : public MastodonAdapter {
public:
    const PlatformDescriptor& descriptor() const override;
    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;

    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override;
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    bool renewsEarly(const ConnectedAccount& account, const SecretMap& secrets, const DateTime& now) const override;
    bool rotatesRefreshTokensFor(const ConnectedAccount& account) const override;

    /// The account was connected with a personal access token ("authMethod" "token").
    static bool usesPersonalToken(const ConnectedAccount& account);
    /// A pasted token: trimmed, a leading "Bearer " (any case) taken off.
    static QString personalToken(const QString& text);
    /// The end date typed in the form: none when empty; "YYYY-MM-DD" as that day at 00:00 UTC, or an
    /// ISO-8601 time with "T". Anything else, or a time not after `now`, is a ConnectException on
    /// "token_end_date".
    static std::optional<DateTime> parseTokenEndDate(const QString& text, const DateTime& now);
    /// The end of a personal token and where it comes from: the typed end when it is earlier than the
    /// token's own ("exp" of a JSON Web Token) or the token has none; else the token's; else a year from now.
    static std::pair<DateTime, SignInDateSource> personalTokenEnd(
        const QString& token, const std::optional<DateTime>& entered, const DateTime& now);
    static QString personalTokenEndedMessage(const QString& server);
    /// The post as one caption: the title in front of the text (unless the text begins with it), marked
    /// sensitive when the artwork is not for a general audience.
    static PostVariant captionVariant(const PostVariant& variant);

protected:
    PlatformDescriptor descriptorForProfile(const MastodonInstanceProfile& profile) const override;

private:
    QCoro::Task<std::optional<MastodonInstanceProfile>> softwareOf(QUrl address, AdapterContext& context);
    QCoro::Task<ConnectResult> connectPersonalToken(
        QUrl address, QString token, QString endDate, AdapterContext& context);
};

} // namespace pelmora
