#include "adapters/handoff_only/handoff_only_adapter.h"

#include "adapters/handoff_only/handoff_only_family.h"
#include "text/white_space.h"
#include "util/uuid.h"

namespace pelmora {

FamilySpec HandoffOnlyAdapter::family() const
{
    return handoffOnlyFamily(descriptor(), connectIntro());
}

QString HandoffOnlyAdapter::defaultDisplayName() const
{
    return family().handoff->unnamed;
}

QString HandoffOnlyAdapter::labelHelp() const
{
    return family().connectForms.first().fields.first().help.value_or(QString());
}

QList<ConnectSpec> HandoffOnlyAdapter::connectSpecs() const
{
    return family().connectForms;
}

QCoro::Task<ConnectResult> HandoffOnlyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const FamilySpec spec = family();
    const PlatformDescriptor& d = spec.descriptor;
    if (tier != PlatformTier::handoff)
        throw ConnectException(
            d.name + QStringLiteral(" only supports the \"Hand-off (share sheet)\" tier in PELMORA"));

    const HandoffNaming& naming = *spec.handoff;
    const QString label = trimmedText(input.value(naming.nameField));
    if (label.size() > labelLimit)
        throw ConnectException(QStringLiteral("Please keep the label under 80 characters"), naming.nameField);

    ConnectedAccount account;
    account.id = naming.idPrefix + uuidV4();
    account.platformId = d.id;
    account.tier = PlatformTier::handoff;
    account.displayName = label.isEmpty() ? naming.unnamed : label;
    account.createdAt = context.clock()();
    account.config = Json::object();
    if (!label.isEmpty())
        account.config[toStd(naming.nameField)] = toStd(label);
    co_return ConnectResult { std::move(account), SecretMap {} };
}

QCoro::Task<PublishResult> HandoffOnlyAdapter::publish(
    PostVariant, ConnectedAccount, SecretMap, AdapterContext& context)
{
    const PlatformDescriptor& d = descriptor();
    context.log().warn(QStringLiteral("publish() called for hand-off-only platform ") + d.id
        + QStringLiteral("; returning unsupported"));
    co_return PublishResult::failure(PublishError::of(PublishErrorKind::unsupported,
        d.name
            + QStringLiteral(" has no posting API that PELMORA can use. Use the hand-off instead: PELMORA copies your "
                             "text and opens ")
            + d.name + QStringLiteral(" so you can post it yourself."),
        false));
}

} // namespace pelmora
