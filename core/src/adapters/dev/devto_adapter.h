#pragma once

#include "adapters/blog_adapter.h"
#include "adapters/dev/devto_api.h"
#include "adapters/dev/devto_family.h"
#include "auth/sign_in_policies.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The checks of a DEV post beyond the descriptor's rules, and the plan of its hand-off to the editor.
PostCheckFunction devtoChecks;
HandoffPlanFunction devtoHandoff;

/// The adapter of DEV and the other Forem communities. With a personal API key a post is one article made by
/// POST /api/articles: Markdown (the text with its images after it, or an article in DEV's dialect), up to four
/// cleaned tags, the first image as the cover. The API takes no files, so the images go to the person's media
/// host first. The hand-off opens the community's editor with the article filled in. The community's address
/// lives in the account's config; the adapter keeps no state between calls.
class DevtoAdapter : public BlogAdapter<devtoFamily, SignInPolicies::devTo, devtoErrors> {
public:
    static const QString extensionsSettings;
    /// Tags DEV takes at most, and the longest.
    static constexpr int maxTags = 4;
    static constexpr int maxTagLength = 30;
    /// Articles read per page, and pages at most, when looking for what a cut-off attempt made.
    static constexpr int lookupPageSize = 30;
    static constexpr int lookupPages = 3;

    /// The tag in lower case without anything but Unicode letters and digits.
    static QString cleanTag(const QString& tag);
    /// The cleaned tags in order: the empty, the longer than 30 characters and the repeated left out, at most 4.
    static QStringList sendableTags(const QStringList& tags);
    /// The Markdown the editor is prefilled with: front matter (title, tags, canonical address, cover) and text.
    static QString prefillMarkdown(const PostVariant& variant);
    /// The account's community address: its config's "base", else the DEV community.
    static QUrl baseOf(const ConnectedAccount& account);

    /// A retry looks among the account's latest articles for a published one with the title sent, published in
    /// the attempt's time; a draft of that title cannot be told apart from an older one, so the person checks.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

protected:
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
    /// The client of a stored API account. Throws AdapterException.
    static DevtoApi apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context);
};

} // namespace pelmora
