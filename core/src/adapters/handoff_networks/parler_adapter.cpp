/*
 * Hands a post to Parler's web composer for the user to publish, with a text limit that depends on
 * whether the account has Parler Premium. The free and Premium descriptors come from one function
 * and differ only in that limit, and descriptorForAccount() chooses between them by the account's
 * plan. The plan is set through connect() or withSubscriptionTier(), which also keeps a "premium"
 * flag in the account's config that legacySubscriptionTierId() can read. buildHandoff() ignores
 * the account, so the plan affects limits but not the steps.
 */
#include "adapters/handoff_networks/handoff_network_pieces.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/handoff_recipe.h"
#include "text/white_space.h"

namespace pelmora {

namespace {

using namespace handoff_networks;

const QString parlerComposer = QStringLiteral("https://app.parler.com/compose");

// Called with 300 for the free descriptor and 2000 for Premium. Everything else set here applies
// to both plans.
PlatformDescriptor parlerDescription(int limit)
{
    PlatformDescriptor d = handoffNetwork("parler", "Parler", "https://parler.com/");
    d.accountHelp = QStringLiteral(
        "Any Parler account. PELMORA never signs in to Parler; you post from app.parler.com or the Parler app.");
    d.costNote = QStringLiteral("Free. Parler has no public posting API, so PELMORA copies your post and opens "
                                "Parler's composer; you click Post.");
    d.text.limit = limit;
    // Counts an emoji made of one code point as 1, although QString stores it as two UTF-16 units.
    d.text.countingRule = CountingRule::codePoints;
    d.text.hashtagsInText = true;
    d.text.notes = QStringLiteral(
        "Posts take 300 characters on a free account and 2000 with Parler Premium (turn on Premium for the account "
        "in PELMORA). Parler counts every character as one, emoji included. Read from parler.com's composer; its "
        "help centre states no limit.");
    // These two maxima are separate, so 4 photos with 4 videos would satisfy both. The shared
    // limit of 4 is enforced in validate().
    d.media.maxImages = 4;
    d.media.maxVideos = 4;
    d.media.acceptsGif = true;
    d.media.mixesImagesAndVideos = true;
    d.media.imageMaxBytes = 20971520;
    // 500 * 1024 * 1024 bytes; the 3600 seconds below are the 60 minutes in the notes.
    d.media.videoMaxBytes = 524288000;
    d.media.videoMaxSeconds = 3600;
    d.media.imageTypes = types({ "image/jpeg", "image/png", "image/gif", "image/webp" });
    d.media.videoTypes = types({ "video/mp4", "video/quicktime", "video/webm" });
    d.media.audioAsVideo = true;
    d.media.notes = QStringLiteral("Up to 4 photos, GIFs and videos per post, together. Photos (JPEG, PNG, GIF, "
                                   "WebP) up to 20 MB; videos (MP4, MOV, WebM) up to 500 MB and 60 minutes. Read "
                                   "from parler.com's composer.");
    return d;
}

const PlatformDescriptor& parlerPremium()
{
    static const PlatformDescriptor premium = parlerDescription(2000);
    return premium;
}

const SubscriptionPlans& parlerPlans()
{
    // The ids "free" and "premium" are compared as literal strings in connect(),
    // withSubscriptionTier() and descriptorForAccount(), so renaming one here means changing it
    // there too.
    static const SubscriptionPlans plans {
        .tiers
        = { { QStringLiteral("free"), QStringLiteral("Parler free"), QStringLiteral("Posts up to 300 characters") },
            { QStringLiteral("premium"), QStringLiteral("Parler Premium"),
                QStringLiteral("Posts up to 2000 characters") } },
        .fieldLabel = QStringLiteral("Parler Premium"),
        .help = QStringLiteral(
            "Turn on if this account has Parler Premium: posts can then be 2000 characters instead of 300."),
        .defaultTierId = QStringLiteral("free"),
    };
    return plans;
}

} // namespace

const PlatformDescriptor& ParlerAdapter::descriptor() const
{
    // The free variant doubles as the network's general descriptor, so code that has no account at
    // hand sees the 300 limit.
    static const PlatformDescriptor free = parlerDescription(300);
    return free;
}

std::optional<QString> ParlerAdapter::connectIntro() const
{
    return QStringLiteral(
               "**Parler works by hand-off only.** There is nothing to create or sign in to.\n\n"
               "Parler publishes **no API for posting**, and the unofficial tool that posted for you has been "
               "archived. PELMORA does\nnot use your Parler login.\n\n"
               "When you publish, PELMORA copies your text and opens [Parler's composer](")
        + parlerComposer
        + QStringLiteral(
            "). Press\nCtrl+V (⌘V on a Mac), add your photos or video and click **Post**. With the PELMORA browser "
            "extension paired, the\ncomposer is filled in for you.\n\n"
            "Parler posts take 300 characters, or 2000 with **Parler Premium**: turn on **Parler Premium** below if "
            "you have it.");
}

QList<ConnectSpec> ParlerAdapter::connectSpecs() const
{
    QList<ConnectSpec> specs = HandoffOnlyAdapter::connectSpecs();
    // The field comes from the plan list itself, so its label, help and default stay in line with
    // what fromInput() is asked to read in connect().
    specs.first().fields.append(parlerPlans().connectField());
    return specs;
}

QCoro::Task<ConnectResult> ParlerAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    ConnectResult result = co_await HandoffOnlyAdapter::connect(tier, input, context);
    // "subscriptionTier" wins over "premium" when both are given. The older key is tried only if
    // the first is absent; a first key that is present but empty still blocks it.
    auto value = input.constFind(QStringLiteral("subscriptionTier"));
    if (value == input.cend())
        value = input.constFind(QStringLiteral("premium"));
    const std::optional<SubscriptionTier> plan
        = parlerPlans().fromInput(value == input.cend() ? std::nullopt : std::optional<QString>(*value));
    // Only Premium changes the account. A free or unstated plan leaves it as the base class
    // returned it, and descriptorForAccount() then falls back to the 300 limit.
    if (plan && plan->id == u"premium")
        result.account = withSubscriptionTier(result.account, plan->id);
    co_return result;
}

std::optional<SubscriptionPlans> ParlerAdapter::subscriptionPlansFor(PlatformTier tier) const
{
    if (tier != PlatformTier::handoff)
        return std::nullopt;
    return parlerPlans();
}

// Derives a plan from the "premium" entry in the config. The boolean true, or the text "true" in
// any case and with spaces around it, means premium; any other value that is present, such as
// false or "yes", means free. A missing or null entry gives nullopt, which says "not known" and
// not "free".
std::optional<QString> ParlerAdapter::legacySubscriptionTierId(const ConnectedAccount& account) const
{
    if (!account.config.is_object())
        return std::nullopt;
    const auto found = account.config.find("premium");
    if (found == account.config.end() || found->is_null())
        return std::nullopt;
    // Each type is tested before its get(), so an entry of an unexpected type, such as a number,
    // ends as free.
    const bool premium = (found->is_boolean() && found->get<bool>())
        || (found->is_string() && trimmedText(toQString(found->get<std::string>())).toLower() == u"true");
    return premium ? QStringLiteral("premium") : QStringLiteral("free");
}

ConnectedAccount ParlerAdapter::withSubscriptionTier(const ConnectedAccount& account, const QString& tierId,
    const std::optional<DateTime>& at, SubscriptionSource source) const
{
    // The base class records the tier first, and the config is then copied from its result and not
    // from the account passed in, so whatever the base class changed there is kept.
    const ConnectedAccount planned = HandoffOnlyAdapter::withSubscriptionTier(account, tierId, at, source);
    Json config = planned.config;
    // Keeps the flag in step with the tier. Going back to free removes the entry, so
    // legacySubscriptionTierId() finds nothing afterwards, where a stored false would make it
    // answer "free".
    if (tierId == u"premium")
        config["premium"] = true;
    else
        config.erase("premium");
    ConnectedAccountChanges changes;
    changes.config = std::move(config);
    return planned.copyWith(changes);
}

// Returns a copy with the 2000 limit for Premium accounts. An account without a known plan gets
// the free descriptor.
PlatformDescriptor ParlerAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    const std::optional<SubscriptionTier> plan = subscriptionTierOf(account);
    return plan && plan->id == u"premium" ? parlerPremium() : descriptor();
}

ValidationIssues ParlerAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = HandoffOnlyAdapter::validate(variant, account);
    constexpr int most = 4;
    // Counts all attachments together: 3 photos and 2 videos fit the separate maxima but make 5,
    // which is an error here.
    if (variant.media.size() > most)
        issues.append(networkIssue(IssueSeverity::error, "parler.too_many_attachments",
            QString::number(variant.media.size()) + QStringLiteral(" photos and videos; Parler takes at most ")
                + QString::number(most) + QStringLiteral(" per post, together"),
            "media"));
    return issues;
}

std::optional<HandoffPlan> ParlerAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    const std::optional<QString> text = copiedText(variant);
    const bool media = !variant.media.isEmpty();
    QStringList steps { QStringLiteral("Parler's composer opens at app.parler.com (sign in if asked).") };
    // Without text nothing is put on the clipboard, so the paste step is left out and the later
    // steps move up a number.
    if (text)
        steps.append(QStringLiteral(
            "Click **What's on your mind?** and press Ctrl+V (⌘V on a Mac): your text is on the clipboard."));
    if (media)
        steps.append(QStringLiteral("Add your photos or video: click **Save media to Downloads** here, then **Attach "
                                    "media** in Parler and pick them (or drag them in)."));
    steps.append(QStringLiteral("Click **Post**."));

    HandoffPlan plan;
    // Both descriptors carry the same id, so using the free one here is right for Premium accounts
    // too.
    plan.platformId = descriptor().id;
    plan.instructions = numberedSteps(steps);
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.webUrl = parlerComposer;
    plan.method = HandoffMethod::manual;
    plan.note = QStringLiteral("Parler has no posting API and documents no link that fills in its composer, so your "
                               "text is on the clipboard")
        + (media ? QStringLiteral(" and you add the media yourself") : QString())
        + QStringLiteral(". With the PELMORA browser extension paired, it fills in the composer for you.");
    return plan;
}

} // namespace pelmora
