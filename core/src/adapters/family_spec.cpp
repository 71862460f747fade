/*
 * Turns a family's declared data into answers: a new hand-off account, the hand-off plan of a post
 * and the shape of its progress. The functions read the declaration, change nothing in it and keep
 * no state.
 */
#include "adapters/family_spec.h"

#include "util/uuid.h"

#include <algorithm>
#include <stdexcept>

namespace pelmora {

ConnectResult handoffAccount(const FamilySpec& family, const ConnectInput& input, const DateTime& now)
{
    if (!family.handoff)
        throw std::logic_error("handoffAccount: the family " + family.descriptor.id.toStdString()
            + " names its hand-off accounts in code");
    const HandoffNaming& naming = *family.handoff;
    // Trimmed first, so a name of nothing but spaces counts as empty and gets the `unnamed` text.
    const QString name = input.value(naming.nameField).trimmed();
    ConnectedAccount account;
    account.id = naming.idPrefix + uuidV4();
    account.platformId = family.descriptor.id;
    account.tier = PlatformTier::handoff;
    account.displayName = name.isEmpty() ? naming.unnamed : name;
    account.createdAt = now;
    // The secrets stay empty, as this account is made without any sign-in.
    return ConnectResult { account, {} };
}

std::optional<HandoffPlan> familyHandoffPlan(const FamilySpec& family, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    if (family.handoffRecipe)
        return handoffPlan(*family.handoffRecipe, family.descriptor.id, variant, account);
    // An unset std::function tests false here; calling it would throw std::bad_function_call.
    if (family.handoffPlan)
        return family.handoffPlan(variant, account, descriptor);
    return std::nullopt;
}

ProgressShape declaredProgress(const ProgressDeclaration& progress, const PostVariant& variant)
{
    const bool video = std::any_of(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
    // A post with a video keeps the plain family when `withVideo` is not set.
    const ProgressFamily family = video && progress.withVideo ? *progress.withVideo : progress.family;
    return ProgressShape::forVariant(variant, family, false, progress.steps);
}

} // namespace pelmora
