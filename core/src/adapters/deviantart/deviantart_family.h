#pragma once

#include "adapters/deviantart/deviantart_api.h"
#include "adapters/family_spec.h"

namespace pelmora {

/// `tag` without every character that is not a Unicode letter, a Unicode digit or "_".
QString deviantArtTag(const QString& tag);
/// The tags as Sta.sh takes them: each cleaned, empty ones dropped, repeats dropped keeping the first.
QStringList deviantArtTags(const QStringList& tags);
/// A description as DeviantArt's HTML comment text: "&", "<" and ">" escaped, each line break "<br />".
QString deviantArtComments(const QString& description);

/// The hand-off through DeviantArt's studio, at the hosts in use.
std::optional<HandoffPlan> deviantArtHandoff(const DeviantArtHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);
/// "deviantart.tags": the post's tags that lose characters DeviantArt does not take.
PostCheckFunction deviantArtTagsCheck;

/// The descriptor of a hand-off account: up to 10 images in one deviation.
PlatformDescriptor deviantArtHandoffDescriptor(const PlatformDescriptor& api);

/// DeviantArt as data: an art network reached through its API with the person's own app, or by hand-off.
FamilySpec deviantArtFamily(const DeviantArtHosts& hosts);

} // namespace pelmora
