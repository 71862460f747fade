#pragma once

#include "adapters/blog_adapter.h"
#include "adapters/wordpress/wordpress_api.h"
#include "adapters/wordpress/wordpress_family.h"
#include "auth/sign_in_policies.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pelmora {

/// The checks of a WordPress post beyond the descriptor's rules, and the plan of its hand-off to the site's
/// editor (or Press This).
PostCheckFunction wordPressChecks;
HandoffPlanFunction wordPressHandoff;

/// The adapter of self-hosted WordPress sites. With the open API the person signs in with an application
/// password (pasted, or approved in the browser on the site's "Authorize application" page), which is kept in
/// the secrets; the site's REST root, the user and what the user may do are kept in the account's config.
/// With the hand-off PELMORA opens the site's editor (or WordPress.com's Press This page) with the title and
/// text filled in.
///
/// A post is one WordPress post: a title, an HTML body (block markup for an article), its files uploaded to
/// the media library with their alt text, the first image as the featured image, tags and categories found
/// or created by name. A scheduled post is held by WordPress ("future") and taken back by deleting it. The
/// adapter keeps no state between calls.
class WordPressAdapter : public BlogAdapter<wordPressFamily, SignInPolicies::wordPress, wordPressErrors> {
public:
    /// The hosted service: its domain, home page, name and Press This page.
    static const QString hostedDomain;
    static const QString hostedHome;
    static const QString hostedName;
    static const QString pressThisHost;
    /// The Android app hand-offs share to.
    static const QString androidPackage;
    /// The fixed application id sent to the "Authorize application" page (the same on every device).
    static const QString appId;
    /// A body longer than this (UTF-16 code units) stays out of the hand-off link.
    static constexpr qsizetype composeBodyLimit = 6000;
    /// The statuses WordPress takes.
    static const QStringList statuses;
    /// The status of the connect form's "Publish as" choice: a status, or the words the form shows for one
    /// ("Published", "Draft", "Pending review", "Private"); none for anything else.
    static std::optional<QString> statusOfChoice(const QString& choice);
    /// Posts read when looking for what a cut-off attempt made.
    static constexpr int lookupPageSize = 20;

    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// A retry looks among the account's own latest posts.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// The status the post asks for: the option, else private, a draft article, the account's default; a
    /// published post with a time becomes "future".
    static QString requestedStatus(const PostVariant& variant, const ConnectedAccount& account);
    /// The status sent: "pending" instead of publishing for a user who may only submit posts for review.
    static QString statusSent(const PostVariant& variant, const ConnectedAccount& account);
    /// The client of a stored API account. Throws AdapterException.
    static WordPressApi apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context);

    /// The media fields of a sound file with tags (title, caption, description); empty otherwise.
    static Json audioDetails(const MediaAttachment& attachment);
    /// One audio block of an uploaded sound file.
    static QString audioBlock(std::int64_t mediaId, const QString& url, const std::optional<QString>& caption);
    /// A time WordPress wrote in UTC without a zone ("date_gmt"); none when unreadable.
    static std::optional<DateTime> parseGmt(const Json& value);

    /// The tag inputs of a post: its tags, then the hashtags written in its text that are not among them
    /// (the text keeps them as written). A post sent as raw HTML gives only its tags.
    static QList<Json> tagInputs(const PostVariant& variant);
    /// The category inputs of a post: its "categories" option (a list, or names and ids between commas), else
    /// the account's "categories" setting.
    static QList<Json> categoryInputs(const PostVariant& variant, const ConnectedAccount& account);
    /// The ids of the terms named (names looked up, created when missing and allowed), without repeats.
    /// `skipped` gets the names left out because the user may not create them.
    static QCoro::Task<QList<std::int64_t>> resolveTerms(WordPressApi& api, QString taxonomy, QList<Json> inputs,
        AdapterContext& context, QStringList* skipped = nullptr);
    /// The slug WordPress would make of a name, for matching a term by it.
    static QString termSlug(const QString& name);

protected:
    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
};

} // namespace pelmora
