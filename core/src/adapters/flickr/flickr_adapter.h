#pragma once

#include "adapters/family_adapter.h"
#include "adapters/flickr/flickr_api.h"
#include "adapters/flickr/flickr_family.h"
#include "auth/sign_in_policies.h"

#include <QString>

namespace pelmora {

/// The adapter of Flickr. By hand-off the person uploads in Flickr's uploader; with the person's own API key
/// (which only Pro members can request) a browser sign-in by OAuth 1.0a grants write access once, and each
/// file of a post becomes its own Flickr photo with the same title, description, tags, privacy, safety level
/// and content type. A post that broke after some files went up names them and is partly live: Retry uploads
/// only the rest.
class FlickrAdapter : public FamilyAdapter<FlickrHosts, flickrFamily, SignInPolicies::flickr, flickrErrors> {
public:
    /// The upload fields of a post, text to text, in the order they are sent.
    static TextPairs uploadFields(const PostVariant& variant);

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// Nothing renews; an API account without its four OAuth keys is not signed in.
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    ProgressShape progressShape(const PostVariant& variant) const override;
    /// A retry after a file failed uploads only the files not yet on Flickr.
    bool resumesThreads() const override { return true; }

    /// A retry looks first: the account's photos uploaded in the attempt's time with the post's title are
    /// the files already on Flickr, in order.
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    /// For tests: the nonce of every signature.
    void setNonce(FlickrApi::Nonce nonce) { m_nonce = std::move(nonce); }

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;

    FlickrApi::Nonce m_nonce = OAuth1::randomNonce;
};

} // namespace pelmora
