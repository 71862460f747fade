#pragma once

#include "adapters/family_spec.h"
#include "adapters/flickr/flickr_api.h"

namespace pelmora {

/// The hand-off through Flickr's uploader, at the hosts in use; none for a post the art sites refuse.
std::optional<HandoffPlan> flickrHandoff(const FlickrHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);
/// "flickr.content_type": a stored content type that is not one of the three Flickr takes.
PostCheckFunction flickrContentTypeCheck;

/// Flickr as data: an art network reached by hand-off, or through its API with the person's own key.
FamilySpec flickrFamily(const FlickrHosts& hosts);

} // namespace pelmora
