#pragma once

#include "adapters/family_adapter.h"
#include "adapters/writefreely/writefreely_api.h"
#include "adapters/writefreely/writefreely_family.h"
#include "auth/sign_in_policies.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelmora {

/// The checks of a WriteFreely post beyond the descriptor's rules, and the plan of its hand-off to the editor
/// (at the hosts in use: a blank server is the main hosted instance).
PostCheckFunction writeFreelyChecks;
std::optional<HandoffPlan> writeFreelyHandoff(const WriteFreelyHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

/// The adapter of WriteFreely servers (the main hosted instance, or any other). A signed-in account swaps the
/// user name and password for an access token once at connect (the password is never kept) and posts to one
/// of the user's blogs; an anonymous account posts to no blog and keeps nothing; a hand-off account copies
/// the post for the server's editor. Disconnecting revokes the token.
///
/// A post is one Markdown post: the text (an article through the WriteFreely renderer) with its images placed
/// at a public address first (the hosted instance's image host for accounts that switched it on, else the
/// media host) and embedded, sound files as links, the language and writing direction, the font and the slug.
/// A retry after a cut-off create first looks among the user's posts for the one it made. The adapter keeps no
/// state between calls.
class WriteFreelyAdapter
    : public FamilyAdapter<WriteFreelyHosts, writeFreelyFamily, SignInPolicies::writeFreely, writeFreelyErrors> {
public:
    /// The hosted instance's and its image host's names as every text shows them.
    static const QString hostedName;
    static const QString imageHostName;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    /// A signed-in account's posts are listed and searched for the cut-off attempt's title (or text), made in
    /// the attempt's time; an anonymous account's posts cannot be listed, so it cannot tell.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;
    /// Revokes the token of a signed-in account. A revoke that fails is logged and thrown, worded for the
    /// person; the account is forgotten all the same.
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The server a connect form's "Server" names: the main hosted instance when blank. Throws ConnectException
    /// on the field "instance".
    QUrl serverOf(const QString& typed) const;
    /// The two- or three-letter code of a language tag ("pt-BR" gives "pt"); none for anything else.
    static std::optional<QString> languageCode(const std::optional<QString>& language);
    /// Whether the post is written right to left: the option switched on, else when its language is.
    static bool rightToLeft(const PostVariant& variant, const std::optional<QString>& code);
    /// The public address of a created post: the blog's address and the slug, else "<server>/<id>".
    static QString postUrl(
        const QUrl& server, const WriteFreelyPost& post, const ConnectedAccount& account, bool anonymous);

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
};

} // namespace pelmora
