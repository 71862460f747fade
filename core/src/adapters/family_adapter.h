#pragma once

#include "adapters/adapter_context.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_spec.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"
#include "auth/secret_map.h"
#include "auth/sign_in_lifetime.h"
#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/photo_fit.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "publish/publish_progress.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelmora {

/// Refuses a connect with `tier` unless it is `offered`. `sentence` words the refusal, "{tier}" standing for
/// the tier's label ("X does not support the {tier} tier in PELMORA").
void requireTier(PlatformTier tier, PlatformTier offered, const QString& sentence);

/// The form's `key`, trimmed; refused with `missing`, on that field, when it is empty.
QString requiredInput(const ConnectInput& input, const QString& key, const QString& missing);

/// The renewal of `account`'s sign-in with its stored `secrets` as `family` declares it (`lastingSignIn`,
/// `tokenRefresh`), at the clock's now: the renewed secrets, or none when nothing was due; a refusal is an
/// AdapterException. A family that declares neither renews nothing.
QCoro::Task<std::optional<SecretMap>> renewAsDeclared(
    FamilySpec family, ConnectedAccount account, SecretMap secrets, AdapterContext& context, Clock clock);

/// Whether `family` declares how its sign-in lasts (`lastingSignIn`, `tokenRefresh`); one that does not renews
/// nothing, and its declaration need not be made for a renewal.
inline bool declaresRenewal(const FamilySpec& family)
{
    return family.lastingSignIn || family.tokenRefresh;
}

/// The connect through the network at a family's declared tier (`TierConnect`).
using NetworkConnect = std::function<QCoro::Task<ConnectResult>(ConnectInput input, AdapterContext& context)>;
/// The connect of a hand-off account.
using HandoffConnect = std::function<ConnectResult(const ConnectInput& input)>;

/// The connect `declared` (a family's `tierConnect`) says: with `tier` the hand-off, `handoff`; with the declared
/// network tier, `throughNetwork`; any other tier refused in the declaration's words. Throws std::logic_error
/// where the family declares none: it connects in code.
QCoro::Task<ConnectResult> connectAsDeclared(std::optional<TierConnect> declared, PlatformTier tier, ConnectInput input,
    AdapterContext& context, HandoffConnect handoff, NetworkConnect throughNetwork);

/// The base of every family's adapter: it answers from `declared` (the family's declaration at the network's own
/// hosts) the descriptor, the checks of a post, the sign-in read tier, how photos are fitted, how progress is
/// counted and the fields a reconnect fills; with the sign-in policy (`signIn`), the wording of failures
/// (`errors`; by default the toolkit's, `plainNetworkErrors`) and the clock of every "now", which tests replace.
template<FamilySpec (*declared)(), SignInPolicy (*signIn)(const ConnectedAccount&), const NetworkErrors& (*errors)()>
class FamilyAdapterBase : public PlatformAdapter {
public:
    const PlatformDescriptor& descriptor() const override
    {
        static const PlatformDescriptor d = declared().descriptor;
        return d;
    }
    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override { return signIn(account); }
    const NetworkErrors& networkErrors() const override { return errors(); }
    /// The descriptor's own rules, then the family's checks of a post (`rules`), at the clock's "now".
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        static const QList<ValidationRule> rules = declared().rules;
        return validateWithRules(rules, variant, account, this->descriptorForAccount(account), m_clock(), this);
    }
    /// Whether the server may be asked about `account`'s sign-in: its tier is the declaration's
    /// `signInReadTier`, where it names one, else as the base says.
    bool canReadSignIn(const ConnectedAccount& account) const override
    {
        static const std::optional<PlatformTier> readTier = declared().signInReadTier;
        return readTier ? account.tier == *readTier : PlatformAdapter::canReadSignIn(account);
    }
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override
    {
        static const std::optional<PhotoFitChanges> changes = declared().photoFit;
        const PhotoFit fit = PlatformAdapter::photoFit(account, variant);
        return changes ? fit.copyWith(*changes) : fit;
    }
    ProgressShape progressShape(const PostVariant& variant) const override
    {
        static const std::optional<ProgressDeclaration> progress = declared().progress;
        return progress ? declaredProgress(*progress, variant) : PlatformAdapter::progressShape(variant);
    }
    QMap<QString, QString> reconnectFieldSources() const override
    {
        static const QMap<QString, QString> sources = declared().reconnectFieldSources;
        return sources;
    }

    /// The connect the family declares (`tierConnect`): a hand-off by `connectHandoff`, its network tier by
    /// `connectApi`.
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override
    {
        static const std::optional<TierConnect> declaredConnect = declared().tierConnect;
        HandoffConnect handoff = [this](const ConnectInput& typed) { return connectHandoff(typed); };
        NetworkConnect throughNetwork
            = [this](ConnectInput typed, AdapterContext& at) { return connectApi(std::move(typed), at); };
        return connectAsDeclared(
            declaredConnect, tier, std::move(input), context, std::move(handoff), std::move(throughNetwork));
    }

    /// For tests: the clock of every "now".
    void setClock(Clock clock) { m_clock = std::move(clock); }

protected:
    /// The hand-off account `input` asks for, as the family's `handoff` names it, connected at the clock's now; a
    /// family that names its hand-off accounts in code defines it.
    virtual ConnectResult connectHandoff(const ConnectInput& input) const
    {
        return handoffAccount(declared(), input, m_clock());
    }
    /// The connect through the network at the declared `tierConnect` tier; a family that declares one defines it.
    virtual QCoro::Task<ConnectResult> connectApi(ConnectInput, AdapterContext&)
    {
        throw std::logic_error("connectApi: the family " + this->descriptor().id.toStdString()
            + " declares no connect through the network");
    }

    Clock m_clock = systemClock;
};

/// A family's declaration at the network's own hosts.
template<class Hosts, FamilySpec (*family)(const Hosts&)> FamilySpec atOwnHosts()
{
    return family(Hosts {});
}

/// The base of an adapter whose network is one `FamilySpec` at injectable hosts: it answers the descriptor
/// (the family's declaration at the network's own hosts), the connect forms and the hand-off plan (at the hosts in
/// use) from `family`, and keeps the hosts, which tests replace.
template<class Hosts, FamilySpec (*family)(const Hosts&), SignInPolicy (*signIn)(const ConnectedAccount&),
    const NetworkErrors& (*errors)() = plainNetworkErrors>
class FamilyAdapter : public FamilyAdapterBase<atOwnHosts<Hosts, family>, signIn, errors> {
public:
    QList<ConnectSpec> connectSpecs() const override { return family(m_hosts).connectForms; }
    /// The family's hand-off plan at the hosts in use, where it declares one.
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        return familyHandoffPlan(family(m_hosts), variant, account, this->descriptor());
    }
    /// The renewal the family declares, at the hosts in use.
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override
    {
        static const bool renews = declaresRenewal(family(Hosts {}));
        if (!renews)
            return PlatformAdapter::refreshSecrets(std::move(account), std::move(secrets), context);
        FamilySpec declaration = family(m_hosts);
        return renewAsDeclared(std::move(declaration), std::move(account), std::move(secrets), context, this->m_clock);
    }

    /// For tests: the network's hosts.
    void setHosts(Hosts hosts) { m_hosts = std::move(hosts); }
    const Hosts& hosts() const { return m_hosts; }

protected:
    /// The family's declaration at the hosts in use.
    FamilySpec spec() const { return family(m_hosts); }

    Hosts m_hosts;
};

/// The base of an adapter whose family declaration takes no hosts (the server is the one the person types in the
/// connect form, or the adapter keeps hosts of its own): it answers the descriptor, the connect forms and the
/// hand-off plan from `family`.
template<FamilySpec (*family)(), SignInPolicy (*signIn)(const ConnectedAccount&), const NetworkErrors& (*errors)()>
class HostlessFamilyAdapter : public FamilyAdapterBase<family, signIn, errors> {
public:
    QList<ConnectSpec> connectSpecs() const override { return family().connectForms; }
    /// The family's hand-off plan, where it declares one.
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        return familyHandoffPlan(family(), variant, account, this->descriptor());
    }
    /// The renewal the family declares.
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override
    {
        static const bool renews = declaresRenewal(family());
        if (!renews)
            return PlatformAdapter::refreshSecrets(std::move(account), std::move(secrets), context);
        FamilySpec declaration = family();
        return renewAsDeclared(std::move(declaration), std::move(account), std::move(secrets), context, this->m_clock);
    }
};

} // namespace pelmora
