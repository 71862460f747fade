#pragma once

#include "util/enum_names.h"

#include <array>

namespace pelmora {

/// What the resolver does with text longer than a network's limit; stored by name, in this order.
enum class OverflowStrategy {
    threadOrError, ///< split into a thread; an error where no thread is possible
    threadOrTruncate, ///< split into a thread; cut with "…" where no thread is possible
    truncate, ///< always cut with "…"
    error, ///< an error issue, the text unchanged
};

template<>
inline constexpr std::array enumNames<OverflowStrategy> = {
    EnumName<OverflowStrategy> { OverflowStrategy::threadOrError, "threadOrError" },
    EnumName<OverflowStrategy> { OverflowStrategy::threadOrTruncate, "threadOrTruncate" },
    EnumName<OverflowStrategy> { OverflowStrategy::truncate, "truncate" },
    EnumName<OverflowStrategy> { OverflowStrategy::error, "error" },
};

/// The choices the variant resolver holds for every post it resolves.
struct ResolverOptions {
    OverflowStrategy overflow = OverflowStrategy::threadOrError;
    /// End the parts of a thread and the posts of a series with their number label.
    bool threadNumbering = true;
    /// Write the post's tags into the text as hashtags where the network takes that.
    bool appendHashtags = true;
    /// Write the post's link into the text where the network has no link field.
    bool appendLink = true;

    friend bool operator==(const ResolverOptions&, const ResolverOptions&) = default;
};

} // namespace pelmora
