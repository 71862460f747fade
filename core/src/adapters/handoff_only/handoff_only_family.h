#pragma once

#include "adapters/family_spec.h"

namespace pelmora {

/// A network reached only by hand-off, as data: its descriptor, and one connect form, the hand-off tier with
/// one optional text field, "label", under `intro`. The account is named `<id>:handoff:` and a fresh UUID,
/// after its label, else "<name> (hand-off)".
FamilySpec handoffOnlyFamily(PlatformDescriptor descriptor, std::optional<QString> intro);

} // namespace pelmora
