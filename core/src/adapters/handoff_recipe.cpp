#include "adapters/handoff_recipe.h"

#include "adapters/failure_funnel.h"

#include <algorithm>

namespace pelmora {

QString handoffWording(const QString& phone, const QString& desktop)
{
    return currentHandoffDevice() == HandoffDevice::phone ? phone : desktop;
}

namespace {

bool applies(const QStringList& when, const QStringList& unless, const HandoffFacts& facts)
{
    return std::all_of(when.cbegin(), when.cend(), [&](const QString& mark) { return facts.has(mark); })
        && std::none_of(unless.cbegin(), unless.cend(), [&](const QString& mark) { return facts.has(mark); });
}

} // namespace

void markAdditions(HandoffFacts& facts, const PostVariant& variant, const QString& mediaWords)
{
    QStringList additions;
    if (!variant.media.isEmpty()) {
        facts.marks << QStringLiteral("media");
        additions << mediaWords;
    }
    if (variant.isThread()) {
        facts.marks << QStringLiteral("thread");
        additions << QStringLiteral("the other ") + QString::number(variant.threadParts.size() - 1)
                + QStringLiteral(" parts of the thread");
    }
    if (!additions.isEmpty())
        facts.marks << QStringLiteral("adds");
    facts.values.append({ QStringLiteral("additions"), additions.join(QStringLiteral(" and ")) });
}

QStringList handoffLines(const QList<HandoffLine>& lines, const HandoffFacts& facts)
{
    QStringList out;
    for (const HandoffLine& line : lines) {
        if (applies(line.when, line.unless, facts))
            out << fillIn(line.text, facts.values);
    }
    return out;
}

HandoffPlan handoffPlan(const HandoffRecipe& recipe, const QString& platformId, const PostVariant& variant,
    const ConnectedAccount& account, HandoffDevice device)
{
    HandoffFacts facts = recipe.facts(variant, account);
    facts.marks << (device == HandoffDevice::phone ? onPhone : onDesktop);

    HandoffPlan plan;
    plan.platformId = platformId;
    plan.instructions = numberedSteps(handoffLines(recipe.steps, facts));
    plan.composeUri = facts.composeUri;
    plan.copyText = facts.copyText;
    plan.shareText = facts.shareText;
    plan.media = variant.media;
    plan.androidPackage = recipe.androidPackage;
    plan.appUrl = recipe.appUrl;
    plan.webUrl = facts.webUrl;
    for (const HandoffMethodRow& row : recipe.method) {
        if (applies(row.when, {}, facts)) {
            plan.method = row.method;
            break;
        }
    }
    if (const QStringList note = handoffLines(recipe.note, facts); !note.isEmpty())
        plan.note = note.join(u' ');
    plan.extensionUri = facts.extensionUri;
    if (const QStringList steps = handoffLines(recipe.extensionSteps, facts); !steps.isEmpty())
        plan.extensionInstructions = numberedSteps(steps);
    return plan;
}

QString numberedSteps(const QStringList& steps)
{
    QStringList out;
    for (qsizetype i = 0; i < steps.size(); ++i)
        out << QString::number(i + 1) + QStringLiteral(". ") + steps[i];
    return out.join(u'\n');
}

void addTitleAndTags(HandoffPlan& plan, const QString& title, const QStringList& tags, const QString& separator)
{
    if (!title.isEmpty())
        plan.snippets.append(HandoffSnippet { QStringLiteral("Title"), title });
    if (!tags.isEmpty())
        plan.snippets.append(HandoffSnippet { QStringLiteral("Tags"), tags.join(separator) });
}

} // namespace pelmora
