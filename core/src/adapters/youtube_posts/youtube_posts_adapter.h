#pragma once

#include "adapters/handoff_only/handoff_only_adapter.h"

#include <QUrl>

#include <optional>

namespace pelmora {

/// The adapter of YouTube Posts, the text, image, poll and quiz posts of a channel's Posts tab. YouTube's
/// API cannot create them, so it is reached only by hand-off: an optional channel makes the hand-off open
/// that channel's Posts tab, and the plan walks the person through each kind of post.
class YouTubePostsAdapter : public HandoffOnlyAdapter {
public:
    /// Tests point YouTube's web host at loopback.
    explicit YouTubePostsAdapter(QUrl web = QUrl(QStringLiteral("https://www.youtube.com")));

    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

    /// "@handle" or "channel/<id>" from a handle, an id or a channel link; none for an empty text. Throws
    /// ConnectException for the field "channel".
    static std::optional<QString> parseChannel(const QString& text);
    /// The channel's Posts tab, when the account names a channel.
    std::optional<QUrl> postsTabUrl(const ConnectedAccount& account) const;
    /// The thread parts joined by a blank line, else the text; trimmed.
    static QString postText(const PostVariant& variant);

private:
    QUrl m_web;
};

} // namespace pelmora
