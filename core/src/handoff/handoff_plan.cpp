/*
 * Turns a filled-in HandoffPlan into what a screen or an extension uses: clipboard content, share
 * content, a link and steps. These methods are const and read the plan's optional fields in a
 * fixed order of preference. Clipboard and share text fall back through textFor, so a change of
 * order there reaches both.
 */
#include "handoff/handoff_plan.h"

namespace pelmora {

HandoffDevice currentHandoffDevice()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return HandoffDevice::phone;
#else
    return HandoffDevice::desktop;
#endif
}

HandoffPlan HandoffPlan::copyWith(const QString& newInstructions) const
{
    // Copying the whole value copies the release pointer too: plan and copy share one
    // HandoffRelease, which lives until its last owner is gone.
    HandoffPlan out = *this;
    out.instructions = newInstructions;
    return out;
}

QString HandoffPlan::textFor(const QString& variantText) const
{
    if (copyText)
        return *copyText;
    if (shareText)
        return *shareText;
    return variantText;
}

HandoffClipboard HandoffPlan::clipboardFor(const QString& variantText, bool clipboardTakesHtml) const
{
    HandoffClipboard out { textFor(variantText) };
    if (clipboardTakesHtml && clipboardHtml && !clipboardHtml->isEmpty())
        out.html = clipboardHtml;
    return out;
}

HandoffShare HandoffPlan::shareFor(const QString& variantText) const
{
    if (hasMedia())
        return { media, shareText };
    return { {}, shareText ? *shareText : textFor(variantText) };
}

std::optional<QUrl> HandoffPlan::openLink(HandoffDevice device) const
{
    const std::optional<QString>& first = device == HandoffDevice::phone ? appUrl : webUrl;
    const std::optional<QString>& second = device == HandoffDevice::phone ? webUrl : appUrl;
    const std::optional<QString>& address = first ? first : second;
    if (!address || address->trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(address->trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

HandoffSteps HandoffPlan::stepsFor(bool extensionFills) const
{
    // A caller's extensionFills is not enough by itself: without extensionUri the plain steps and
    // their note are returned.
    if (extensionFills && extensionCanFill())
        return { extensionInstructions.value_or(instructions) };
    return { instructions, note };
}

} // namespace pelmora
