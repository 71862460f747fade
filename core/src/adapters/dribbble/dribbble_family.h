#pragma once

#include "adapters/dribbble/dribbble_api.h"
#include "adapters/family_spec.h"

namespace pelmora {

/// The hand-off through Dribbble's uploader, at the hosts in use; none for a post the art sites refuse.
std::optional<HandoffPlan> dribbbleHandoff(const DribbbleHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);
/// "dribbble.adult", "dribbble.mature", "dribbble.ai" on every tier; through the API also "dribbble.image_size"
/// for an image of another size than the API takes and "dribbble.cannot_upload" for an account Dribbble did
/// not yet let upload shots.
PostCheckFunction dribbbleChecks;

/// What the API takes, in place of the website's rules: one image a shot, of exactly 800 x 600 or 400 x 300
/// pixels, up to 8 MiB; no video.
MediaRules dribbbleApiMedia();
/// The largest image the API takes: 8 MiB.
inline constexpr std::int64_t dribbbleApiImageBytes = 8'388'608;
/// The website's address without a trailing slash.
QString dribbbleWebAddress(const DribbbleHosts& hosts);
/// The exact sizes the API takes, the larger first.
QList<PixelSize> dribbbleShotSizes();

/// Dribbble as data: an art network reached by hand-off, or through its API with the person's own app.
FamilySpec dribbbleFamily(const DribbbleHosts& hosts);

} // namespace pelmora
