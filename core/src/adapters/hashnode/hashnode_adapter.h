#pragma once

#include "adapters/blog_adapter.h"
#include "adapters/hashnode/hashnode_api.h"
#include "adapters/hashnode/hashnode_family.h"
#include "auth/sign_in_policies.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The checks of a Hashnode post beyond the descriptor's rules, and the plan of its hand-off.
PostCheckFunction hashnodeChecks;
HandoffPlanFunction hashnodeHandoff;

/// One tag as Hashnode takes it.
struct HashnodeTag {
    QString slug;
    QString name;
    friend bool operator==(const HashnodeTag&, const HashnodeTag&) = default;
};

/// The adapter of Hashnode blogs ("publications"). With a personal access token an account is bound to one
/// publication and a post is one `publishPost` mutation: Markdown (the text with its images after it, or an
/// article in Hashnode's dialect), tags by slug, the first image as the cover, every image uploaded to
/// Hashnode's store through a presigned upload first. The hand-off copies the article and opens Hashnode. The
/// adapter keeps no state between calls.
class HashnodeAdapter : public BlogAdapter<hashnodeFamily, SignInPolicies::hashnode, hashnodeErrors> {
public:
    static const QString homepage;
    static const QString developerSettings;
    /// The domain of the blogs Hashnode hosts.
    static const QString blogDomain;
    /// Request bytes Hashnode takes at most, and what a request holds besides the text and the title.
    static constexpr qint64 requestLimit = 102400;
    static constexpr qint64 requestOverhead = 2048;
    /// Posts read per page, and pages at most, when looking for what a cut-off attempt made.
    static constexpr int lookupPageSize = 20;
    static constexpr int lookupPages = 3;

    /// The tags sent: slugs of Unicode letters and digits joined by "-", a repeated or empty slug skipped, at
    /// most 15.
    static QList<HashnodeTag> tagsOf(const QStringList& tags);
    /// The size validation counts: the JSON array [text, title] in UTF-8, and the rest of the request.
    static qint64 requestBytes(const PostVariant& variant);

    /// A retry looks among the publication's latest posts for the title the cut-off attempt sent, published
    /// within the attempt's time.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// The client of a stored API account. Throws AdapterException.
    static HashnodeApi apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context);

protected:
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
};

} // namespace pelmora
