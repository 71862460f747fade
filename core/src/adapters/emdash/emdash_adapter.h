#pragma once

#include "adapters/blog_adapter.h"
#include "adapters/emdash/emdash_api.h"
#include "adapters/emdash/emdash_family.h"
#include "auth/sign_in_policies.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace pelmora {

/// The checks of an EmDash post beyond the descriptor's rules, and the plan of its hand-off to the EmDash admin.
PostCheckFunction emdashChecks;
HandoffPlanFunction emdashHandoff;

/// The hash of what is posted: the same account, post, title, text, tags and media give the same 64 hex digits.
QString emdashPostKey(const ConnectedAccount& account, const PostVariant& variant);
/// "pm" and the key's first ten digits: the start of every block key of the post's body.
QString emdashKeyPrefix(const QString& postKey);
/// The address ending of a post made from a text: NFKC, lower case, letters, numbers and marks joined by "-",
/// at most 80 code points; "post-" and eight hex digits of the text's hash when nothing is left.
QString emdashSlug(const QString& text);
/// The slug tried when the first one is taken: the slug cut to 72 code points, "-" and six digits of the key.
QString emdashFallbackSlug(const QString& slug, const QString& postKey);
/// Whether a post the site holds is the one an earlier attempt of this post made: a block key of its body
/// begins with the key prefix; or, under the fallback slug (which carries the key itself), it has no body
/// and the same title.
bool emdashCarriesMark(const Json& post, const QString& keyPrefix, const QString& title, bool isFallback);
/// The terms and all their descendants, parents before their children.
QList<Json> emdashFlattenTerms(const Json& terms);

/// The adapter of EmDash sites. With the API the person pastes the site's address and a personal API token
/// (made by an Administrator in Settings > API Tokens); the token is kept in the secrets and sent as a bearer
/// token. With the hand-off PELMORA copies the post and opens a new post in the site's admin.
///
/// A post is one entry of the site's "posts" collection: a title, a Portable Text body (from the composer's
/// Markdown, or an article through the Portable Text renderer), photos and videos uploaded to the media
/// library with the first photo as the featured image, tags as terms of the "tag" taxonomy (made when
/// missing), an excerpt and a slug. The post is created as a draft and then published. Its body's block keys
/// carry a hash of what is posted, so a retry after a cut-off attempt finds the post it left behind under the
/// slug and finishes it rather than posting twice; the adapter keeps no state between calls.
class EmDashAdapter : public BlogAdapter<emdashFamily, SignInPolicies::emDash, emdashErrors> {
public:
    /// The network's home page.
    static const QString homepage;
    /// EmDash's default upload limit.
    static constexpr std::int64_t fileMaxBytes = 52'428'800;
    /// The statuses a post may ask for.
    static const QStringList statuses;

    /// A retry sends the same post again: the site keeps one, recognised by its key (see the class comment).
    RetrySafety retrySafety() const override { return RetrySafety::repeatsAttempt; }
    /// A retry is handed the draft an earlier attempt kept (`keptDraftMark`) and publishes it.
    bool resumesThreads() const override { return true; }

    /// "published" or "draft": the option, else draft for a draft article or an account set to drafts.
    static QString status(const PostVariant& variant, const ConnectedAccount& account);
    /// The client of a stored API account. Throws AdapterException.
    static EmDashApi apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context);

    /// The mark a failed result carries of a post created and not yet published: a retry of the same post
    /// (same key prefix) publishes that post instead of creating another.
    static QString keptDraftMark(const QString& keyPrefix, const QString& id);
    /// The id of the post a retry finishes, from the marks of the earlier attempt; none when there is none
    /// for this key prefix.
    static std::optional<QString> keptDraft(const QStringList& postedIds, const QString& keyPrefix);

protected:
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
};

} // namespace pelmora
