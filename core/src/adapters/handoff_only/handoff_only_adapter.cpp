#include "adapters/handoff_only/handoff_only_adapter.h"

#include "text/white_space.h"
#include "util/uuid.h"

namespace pelmora {

using namespace Qt::StringLiterals;

namespace {

const QString labelKey = u"label"_s;

} // namespace

QString HandoffOnlyAdapter::defaultDisplayName() const
{
    return descriptor().name + u" (hand-off)"_s;
}

QString HandoffOnlyAdapter::labelHelp() const
{
    return u"Optional. A name for this account in PELMORA, e.g. your username. PELMORA never signs in to "_s
        + descriptor().name + u"; you post from its own app or website."_s;
}

QList<ConnectSpec> HandoffOnlyAdapter::connectSpecs() const
{
    ConnectField label {
        .key = labelKey,
        .label = u"Label"_s,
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
        throw ConnectException(d.name + u" only supports the \"Hand-off (share sheet)\" tier in PELMORA"_s);

    const QString label = trimmedText(input.value(labelKey));
    if (label.size() > labelLimit)
        throw ConnectException(u"Please keep the label under 80 characters"_s, labelKey);

    ConnectedAccount account;
    account.id = d.id + u":handoff:"_s + uuidV4();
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
    context.log().warn(u"publish() called for hand-off-only platform "_s + d.id + u"; returning unsupported"_s);
    co_return PublishResult::failure(PublishError::of(PublishErrorKind::unsupported,
        d.name
            + u" has no posting API that PELMORA can use. Use the hand-off instead: PELMORA copies your text and opens "_s
            + d.name + u" so you can post it yourself."_s,
        false));
}

} // namespace pelmora
