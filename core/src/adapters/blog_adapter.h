#pragma once

// The base of a blog's adapter (Ghost, WordPress): what a blog's publish does around the blog's own steps.

#include "adapters/blog_common.h"
#include "adapters/family_adapter.h"

#include <QCoro/QCoroTask>

#include <utility>

namespace pelmora {

/// A `HostlessFamilyAdapter` whose publish is the blog's `publishPost` settled (`settledBlogPublish`, in
/// the descriptor's name), and whose retry first looks for what a cut-off attempt made: a blog takes no
/// idempotency key, so the blog answers `findPublished`.
template<FamilySpec (*family)(), SignInPolicy (*signIn)(const ConnectedAccount&), const NetworkErrors& (*errors)()>
class BlogAdapter : public HostlessFamilyAdapter<family, signIn, errors> {
public:
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override
    {
        auto publishing = publishPost(std::move(variant), std::move(account), std::move(secrets), context);
        auto settled = settledBlogPublish(this->descriptor().name, std::move(publishing), context);
        co_return co_await std::move(settled);
    }
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }

protected:
    /// The blog's own steps of a publish; a failure is thrown.
    virtual QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
        = 0;
};

} // namespace pelmora
