#include "adapters/handoff_only/handoff_only_adapter.h"

#include "text/white_space.h"
#include "util/uuid.h"

namespace pelmora {

namespace {

const QString labelKey = QStringLiteral("label");

} // namespace

QString HandoffOnlyAdapter::defaultDisplayName() const
{
    return descriptor().name + QStringLiteral(" (hand-off)");
}

QString HandoffOnlyAdapter::labelHelp() const
{
    return QStringLiteral(
               "Optional. A name for this account in PELMORA, e.g. your username. PELMORA never signs in to ")
        + descriptor().name + QStringLiteral("; you post from its own app or website.");
}

QList<ConnectSpec> HandoffOnlyAdapter::connectSpecs() const
{
    ConnectField label {
        .key = labelKey,
        .label = QStringLiteral("Label"),
        .kind = FieldKind::text,
        .required = false,
        .help = labelHelp(),
        .placeholder = defaultDisplayName(),
        .defaultValue = std::nullopt,
        .choices = std::nullopt,
        .secret = false,
    };
    ConnectSpec spec {
        .tier = PlatformTier::handoff,
        .fields = { std::move(label) },
        .usesBrowser = false,
        .intro = connectIntro(),
        .redirectNote = std::nullopt,
        .allowsLoopback = false,
        .allowsCustomScheme = false,
        .fixedRedirect = std::nullopt,
    };
    return { std::move(spec) };
}

QCoro::Task<ConnectResult> HandoffOnlyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const PlatformDescriptor& d = descriptor();
    if (tier != PlatformTier::handoff)
        throw ConnectException(
            d.name + QStringLiteral(" only supports the \"Hand-off (share sheet)\" tier in PELMORA"));

    const QString label = trimmedText(input.value(labelKey));
    if (label.size() > labelLimit)
        throw ConnectException(QStringLiteral("Please keep the label under 80 characters"), labelKey);

    ConnectedAccount account;
    account.id = d.id + QStringLiteral(":handoff:") + uuidV4();
    account.platformId = d.id;
    account.tier = PlatformTier::handoff;
    account.displayName = label.isEmpty() ? defaultDisplayName() : label;
    account.createdAt = context.clock()();
    account.config = Json::object();
    if (!label.isEmpty())
        account.config[toStd(labelKey)] = toStd(label);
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
