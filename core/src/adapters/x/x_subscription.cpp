/*
 * Holds the list of X plans and turns what X's profile says into one of their ids. Both plan sets
 * share that list and differ in their help text and in whether X is named as the source. The ids
 * tie the parts together: tierIdFromProfile returns ids from the list, and isPaid takes any id
 * other than "free" as paid.
 */
#include "adapters/x/x_subscription.h"

namespace pelmora {

namespace {

const QList<SubscriptionTier>& plans()
{
    const QString paid = QStringLiteral("Posts up to 25,000 characters; videos up to 125 minutes and 16 GB");
    static const QList<SubscriptionTier> list = {
        { QStringLiteral("free"), QStringLiteral("X free"),
            QStringLiteral(
                "Posts up to 280 characters (longer text becomes a thread); videos up to 20 minutes and 8 GB") },
        { QStringLiteral("basic"), QStringLiteral("X Premium Basic"), paid },
        { QStringLiteral("premium"), QStringLiteral("X Premium"), paid },
        { QStringLiteral("premium_plus"), QStringLiteral("X Premium+"), paid },
        { QStringLiteral("x_subscription"), QStringLiteral("The X Subscription (Plus, Premium, Super, Ultra)"), paid },
        { QStringLiteral("verified_organization"), QStringLiteral("Verified Organization"), paid },
    };
    return list;
}

const QString helpStart = QStringLiteral(
    "Every X Premium plan takes posts up to 25,000 characters and videos up to 125 minutes, so PELMORA sends long "
    "text as one post instead of a thread. ");

/// Lower case with everything outside a to z removed.
QString normalised(const std::optional<QString>& text)
{
    // Only a to z survive, so spelling variants meet in one word: "Premium_Plus" and "PremiumPlus"
    // both give "premiumplus". A missing value, or one without such letters, gives an empty
    // string.
    QString out;
    for (const QChar c : text.value_or(QString()).toLower())
        if (c >= u'a' && c <= u'z')
            out += c;
    return out;
}

} // namespace

namespace XSubscription {

const SubscriptionPlans& detectedPlans()
{
    static const SubscriptionPlans value { plans(), QStringLiteral("X plan"),
        helpStart + QStringLiteral("PELMORA reads the plan from X when you connect."), QStringLiteral("X"),
        QStringLiteral("free") };
    return value;
}

const SubscriptionPlans& chosenPlans()
{
    static const SubscriptionPlans value { plans(), QStringLiteral("X plan"),
        helpStart + QStringLiteral("Choose the plan this X account has."), std::nullopt, QStringLiteral("free") };
    return value;
}

bool isPaid(const std::optional<SubscriptionTier>& plan)
{
    return plan && plan->id != u"free";
}

std::optional<QString> tierIdFromProfile(
    const std::optional<QString>& subscriptionType, const std::optional<QString>& verifiedType)
{
    // The subscription type decides whenever it has letters; the verified type is then not looked
    // at.
    if (const QString type = normalised(subscriptionType); !type.isEmpty()) {
        if (type == u"none" || type == u"free")
            return QStringLiteral("free");
        if (type == u"basic" || type == u"premium")
            return type;
        if (type == u"premiumplus")
            return QStringLiteral("premium_plus");
        // Any other non-empty type counts as a paid plan, under the general id.
        return QStringLiteral("x_subscription");
    }
    const QString verified = normalised(verifiedType);
    if (verified.isEmpty())
        return std::nullopt;
    if (verified == u"business" || verified == u"government")
        return QStringLiteral("verified_organization");
    if (verified == u"blue")
        return QStringLiteral("x_subscription");
    // A verified type that is none of the above, such as "none", means X free, while an empty one
    // leaves the plan unknown.
    return QStringLiteral("free");
}

MediaRules paidMedia(const MediaRules& rules)
{
    MediaRules out = rules;
    // 125 minutes × 60 = 7500 seconds, and 16 × 1024³ = 17,179,869,184 bytes. The sentence in the
    // notes states the same limits, so they have to change together.
    out.videoMaxSeconds = 7500;
    out.videoMaxBytes = 17'179'869'184;
    // Trimming drops the leading space when the rules had no notes.
    out.notes = QString(
        rules.notes + QStringLiteral(" With this account's X Premium plan: videos up to 125 minutes and 16 GB."))
                    .trimmed();
    return out;
}

} // namespace XSubscription

} // namespace pelmora
