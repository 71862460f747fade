/*
 * Builds one line of text from two facts: how the account's plan became known, and the summary of
 * what that plan allows. The adapter supplies the plans and the current plan, while the records on
 * the account tell whether the plan was chosen, detected or never set.
 */
#include "state/signin/subscription_card_line.h"

#include "adapters/platform_adapter.h"
#include "model/connected_account.h"
#include "signin/sign_in_warning_service.h"

namespace pelmora {

QString subscriptionCardLine(const PlatformAdapter* adapter, const ConnectedAccount& account)
{
    if (!adapter)
        return {};
    const std::optional<SubscriptionPlans> plans = adapter->subscriptionPlansFor(account.tier);
    const std::optional<SubscriptionTier> plan = adapter->subscriptionTierOf(account);
    // Both are needed: the plans for the wording, the plan for its summary.
    if (!plans || !plan)
        return {};
    // An id in the older form also counts as recorded; otherwise such an account would be told its
    // plan is not set.
    const bool recorded = AccountSubscription::storedTierId(account).has_value()
        || adapter->legacySubscriptionTierId(account).has_value();
    QString how;
    if (!recorded) {
        how = plans->detectedBy
            ? *plans->detectedBy + QStringLiteral(" has not said yet. Reconnect to ask, or choose it here.")
            : QStringLiteral("Not set: PELMORA uses the free limits. Choose your plan if you pay for one.");
    } else if (AccountSubscription::sourceOf(account) == SubscriptionSource::detected) {
        // A plan read from the network names the network that reported it, else the network itself.
        const QString name = plans->detectedBy.value_or(adapter->descriptor().name);
        const std::optional<DateTime> checked = AccountSubscription::checkedAt(account);
        // The check time may be missing, and then the date is left out. Converting both branches
        // to QString gives them one type even where concatenation yields a builder object.
        how = checked
            ? QString(QStringLiteral("Read from ") + name + QStringLiteral(" on ") + signInDay(*checked) + u'.')
            : QString(QStringLiteral("Read from ") + name + u'.');
    } else {
        how = QStringLiteral("Chosen by you.");
    }
    return how + u' ' + plan->summary + u'.';
}

} // namespace pelmora
