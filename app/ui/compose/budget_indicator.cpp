/*
 * Measures each preview's text against its network's limit and condenses the result into one
 * label, one ring and a short tooltip. Networks without a limit are skipped, and when no network
 * has one the budget stays empty.
 */
#include "budget_indicator.h"

#include "text/text_counter.h"

#include <algorithm>
#include <limits>

namespace pelmora {

namespace {

constexpr qsizetype budgetTooltipLines = 6;

} // namespace

double BudgetRecord::fill() const
{
    // A limit of zero or less cannot be divided by: any text then counts as infinitely full and
    // sorts first, no text as 0.
    if (max <= 0)
        return used > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return static_cast<double>(used) / max;
}

Budget budgetOf(const QList<TargetPreview>& previews)
{
    Budget budget;
    for (const TargetPreview& preview : previews) {
        const TextRules& rules = preview.descriptor.text;
        if (!rules.limit)
            continue;
        BudgetRecord record;
        record.max = *rules.limit;
        record.name = preview.descriptor.name;
        record.parts
            = preview.variant.threadParts.size() >= 2 ? static_cast<int>(preview.variant.threadParts.size()) : 1;
        record.used = TextCounter::count(preview.variant.text, rules);
        budget.records.append(record);
    }
    if (budget.records.isEmpty())
        return budget;
    std::stable_sort(budget.records.begin(), budget.records.end(),
        [](const BudgetRecord& a, const BudgetRecord& b) { return a.fill() > b.fill(); });

    const BudgetRecord& tightest = budget.records.first();
    // The tightest record that threads gives the label and the part count, while the ring keeps
    // the tightest count of all. With A at 270 of 300 and B at 400 of 500 in 3 parts, the label
    // names B's 3-part thread and the ring has 270 of 300.
    const auto thread = std::find_if(
        budget.records.cbegin(), budget.records.cend(), [](const BudgetRecord& r) { return r.parts >= 2; });
    if (thread != budget.records.cend())
        budget.label = QStringLiteral("%1 → %2-part thread").arg(thread->name, QString::number(thread->parts));
    else
        budget.label = QStringLiteral("%1 · %2 left").arg(tightest.name, QString::number(tightest.max - tightest.used));
    budget.used = tightest.used;
    budget.limit = tightest.max;
    budget.parts = thread != budget.records.cend() ? thread->parts : 1;
    for (const BudgetRecord& record : budget.records.first(std::min(budget.records.size(), budgetTooltipLines))) {
        if (record.parts < 2)
            budget.tooltipLines.append(
                QStringLiteral("%1: %2 of %3 left")
                    .arg(record.name, QString::number(record.max - record.used), QString::number(record.max)));
        else
            budget.tooltipLines.append(QStringLiteral("%1: %2 parts").arg(record.name, QString::number(record.parts)));
    }
    return budget;
}

} // namespace pelmora
