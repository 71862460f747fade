#pragma once

#include "http/http_errors.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "util/date_time.h"
#include "util/json.h"

#include <optional>

namespace pelmora {

/// The outcome of the account's last post with more media than a classic X post takes, kept in the
/// account's config under "largeMediaPosts": X decides per account whether it takes up to 20.
struct XLargeMediaRecord {
    bool accepted = false;
    DateTime at;

    /// None when the config holds no well-formed record.
    static std::optional<XLargeMediaRecord> fromConfig(const ConnectedAccount& account);
    Json toConfig() const;
};

/// What X takes in one post: 4 photos or 1 video for every account (classic), up to 20 mixed for the
/// accounts it lets (large). A refusal keeps the account on classic posts for 7 days.
namespace XMediaCapacity {

inline constexpr int largeItems = 20;
inline constexpr std::int64_t refusalSeconds = 604'800;

const MediaRules& classicMedia();
const MediaRules& largeMedia();
/// Whether the account may put up to 20 media in one post now.
bool usesLarge(const ConnectedAccount& account, const DateTime& now);
/// Whole days until a refused account tries 20 again (1 to 7); none without a recent refusal.
std::optional<int> daysUntilRetry(const ConnectedAccount& account, const DateTime& now);
/// The media make at most one classic post.
bool fitsClassicPost(const MediaList& media);
/// Whether a failed create refused the number or mix of its media (not its text).
bool refusesLargePost(const HttpFailure& failure);

} // namespace XMediaCapacity

} // namespace pelmora
