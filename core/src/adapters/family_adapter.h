#pragma once

#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_spec.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_lifetime.h"
#include "model/connected_account.h"
#include "model/platform_tier.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pelmora {

/// Refuses a connect with `tier` unless it is `offered`. `sentence` words the refusal, "{tier}" standing for
/// the tier's label ("X does not support the {tier} tier in PELMORA").
void requireTier(PlatformTier tier, PlatformTier offered, const QString& sentence);

/// The connect of a family with a hand-off and one tier through the network: the hand-off account `input` asks
/// for, as `family` names it, connected at `now`, when `tier` is the hand-off; none when it is `offered`, which
/// the caller connects through the network; any other tier refused in `refusal`'s words (`requireTier`).
std::optional<ConnectResult> handoffOrOffered(const FamilySpec& family, PlatformTier tier, PlatformTier offered,
    const QString& refusal, const ConnectInput& input, const DateTime& now);

/// The form's `key`, trimmed; refused with `missing`, on that field, when it is empty.
QString requiredInput(const ConnectInput& input, const QString& key, const QString& missing);

/// The base of every family's adapter: the sign-in policy (`signIn`), the wording of failures (`errors`;
/// none: the toolkit's) and the clock of every "now", which tests replace.
template<SignInPolicy (*signIn)(const ConnectedAccount&), const NetworkErrors& (*errors)()>
class FamilyAdapterBase : public PlatformAdapter {
public:
    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override { return signIn(account); }
    const NetworkErrors& networkErrors() const override
    {
        if constexpr (errors != nullptr)
            return errors();
        else
            return PlatformAdapter::networkErrors();
    }

    /// For tests: the clock of every "now".
    void setClock(Clock clock) { m_clock = std::move(clock); }

protected:
    /// Whether the server may be asked about `account`'s sign-in: its tier is `readTier`, where the family names
    /// one, else as the base says.
    bool readsSignIn(std::optional<PlatformTier> readTier, const ConnectedAccount& account) const
    {
        return readTier ? account.tier == *readTier : PlatformAdapter::canReadSignIn(account);
    }

    Clock m_clock = systemClock;
};

/// The base of an adapter whose network is one `FamilySpec` at injectable hosts: it answers the descriptor
/// (the family's declaration at the network's own hosts) and the connect forms (at the hosts in use) from `family`, and
/// keeps the hosts, which tests replace.
template<class Hosts, FamilySpec (*family)(const Hosts&), SignInPolicy (*signIn)(const ConnectedAccount&),
    const NetworkErrors& (*errors)() = nullptr>
class FamilyAdapter : public FamilyAdapterBase<signIn, errors> {
public:
    const PlatformDescriptor& descriptor() const override
    {
        static const PlatformDescriptor d = family(Hosts {}).descriptor;
        return d;
    }
    QList<ConnectSpec> connectSpecs() const override { return family(m_hosts).connectForms; }
    /// The family's hand-off plan at the hosts in use, where it declares one.
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        return familyHandoffPlan(family(m_hosts), variant, account);
    }
    /// The descriptor's own rules, then the family's checks of a post (`rules`).
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        static const QList<ValidationRule> rules = family(Hosts {}).rules;
        return validateWithRules(rules, variant, account, this->descriptorForAccount(account));
    }
    bool canReadSignIn(const ConnectedAccount& account) const override
    {
        static const std::optional<PlatformTier> readTier = family(Hosts {}).signInReadTier;
        return this->readsSignIn(readTier, account);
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
/// connect form, or the adapter keeps hosts of its own): it answers the descriptor and the connect forms from `family`.
template<FamilySpec (*family)(), SignInPolicy (*signIn)(const ConnectedAccount&), const NetworkErrors& (*errors)()>
class HostlessFamilyAdapter : public FamilyAdapterBase<signIn, errors> {
public:
    const PlatformDescriptor& descriptor() const override
    {
        static const PlatformDescriptor d = family().descriptor;
        return d;
    }
    QList<ConnectSpec> connectSpecs() const override { return family().connectForms; }
    /// The family's hand-off plan, where it declares one.
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        return familyHandoffPlan(family(), variant, account);
    }
    /// The descriptor's own rules, then the family's checks of a post (`rules`).
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        static const QList<ValidationRule> rules = family().rules;
        return validateWithRules(rules, variant, account, this->descriptorForAccount(account));
    }
    bool canReadSignIn(const ConnectedAccount& account) const override
    {
        static const std::optional<PlatformTier> readTier = family().signInReadTier;
        return this->readsSignIn(readTier, account);
    }
};

} // namespace pelmora
