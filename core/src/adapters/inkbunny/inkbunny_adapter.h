#pragma once

#include "adapters/family_adapter.h"
#include "adapters/inkbunny/inkbunny_api.h"
#include "adapters/inkbunny/inkbunny_family.h"
#include "auth/sign_in_policies.h"

#include <QString>

namespace pelmora {

/// The adapter of Inkbunny. Through the API the person signs in once with their username and password, of
/// which only the session id is kept; a post is made in two steps: the files go up as a new submission, which
/// stays hidden until its details are filled in. A post whose files are up but whose details are not names the
/// hidden submission, and Retry fills it in rather than uploading the files again. By hand-off the person
/// uploads in Inkbunny's upload wizard.
class InkbunnyAdapter : public FamilyAdapter<InkbunnyHosts, inkbunnyFamily, SignInPolicies::inkbunny, inkbunnyErrors> {
public:
    /// The details of submission `id`, text to text, in the order they are sent.
    static TextPairs editForm(const QString& sid, const QString& id, const PostVariant& variant);

    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// A session is never renewed; an API account without one is not signed in.
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// A retry after the files went up fills in the hidden submission instead of uploading them again.
    bool resumesThreads() const override { return true; }

    /// A retry looks first: the submission an attempt uploaded is kept with the account until its details
    /// are filled in, and a cut-off attempt that kept none cannot be told from the network.
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// The account's config entry that keeps the submission attempt `attemptKey` uploaded.
    static QString uploadKey(const QString& attemptKey);
    /// The entry of a result's thread ids naming a hidden submission, and the submission of such an entry.
    static QString hiddenMark(const QString& id);
    static std::optional<QString> hiddenSubmission(const QStringList& postedIds);

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    QCoro::Task<PublishResult> publishFiles(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// The result of a post whose files are submission `id` but whose details failed with `error`.
    PublishResult unfinished(const PublishError& error, const QString& id) const;
};

} // namespace pelmora
