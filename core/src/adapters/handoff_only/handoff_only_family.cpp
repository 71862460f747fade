#include "adapters/handoff_only/handoff_only_family.h"

namespace pelmora {

FamilySpec handoffOnlyFamily(PlatformDescriptor descriptor, std::optional<QString> intro)
{
    const QString name = descriptor.name;
    const QString unnamed = name + QStringLiteral(" (hand-off)");
    const QString id = descriptor.id;
    return FamilySpec {
        .descriptor = std::move(descriptor),
        .connectForms = { ConnectSpec {
            .tier = PlatformTier::handoff,
            .fields = { ConnectField {
                .key = QStringLiteral("label"),
                .label = QStringLiteral("Label"),
                .kind = FieldKind::text,
                .required = false,
                .help = QStringLiteral(
                            "Optional. A name for this account in PELMORA, e.g. your username. PELMORA never signs in to ")
                    + name + QStringLiteral("; you post from its own app or website."),
                .placeholder = unnamed,
            } },
            .usesBrowser = false,
            .intro = std::move(intro),
        } },
        .handoff = HandoffNaming {
            .idPrefix = id + QStringLiteral(":handoff:"),
            .nameField = QStringLiteral("label"),
            .unnamed = unnamed,
        },
    };
}

} // namespace pelmora
