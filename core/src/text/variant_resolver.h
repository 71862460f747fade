#pragma once

#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "text/resolver_options.h"

namespace pelmora {

/// Turns one post into the variant one target account receives: overrides applied, text adapted to the
/// network, link and hashtags written in, overflow handled, media grouped, title, poll, content warning
/// and options settled. Pure: the same inputs give the same variant, and content never makes it throw;
/// every decision it takes for the person is an issue of the variant.
class VariantResolver {
public:
    explicit VariantResolver(const ResolverOptions& options)
        : m_options(options)
    { }

    const ResolverOptions& options() const { return m_options; }

    PostVariant resolve(const Post& post, const PostTarget& target, const PlatformDescriptor& descriptor,
        const ConnectedAccount& account, bool delegateSchedule = false) const;

    /// The longest prefix of whole grapheme clusters at most `units` UTF-16 code units long.
    static QString cutToUnits(const QString& text, qsizetype units);
    /// A tag trimmed, one leading "#" removed, every run of white space removed.
    static QString cleanTag(const QString& tag);
    /// The title ending with the number label of part i (from 0) of n, cut to the title limit when needed.
    static QString numberedTitle(const QString& title, qsizetype i, qsizetype n, std::optional<int> titleLimit);

private:
    ResolverOptions m_options;
};

} // namespace pelmora
